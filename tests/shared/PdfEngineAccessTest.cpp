#include "PdfEngineAccess.h"
#include "TestSupport.h"

#include "core/LazyLibrary.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <dlfcn.h>

using namespace shared;

namespace {

// Without its module no PDF work can be done; the user is told why in Swedish, the program
// goes on.
TEST(PdfEngineAccessTest, AModuleThatCannotBeUsedIsASwedishError)
{
    QTemporaryDir modules;
    const QByteArray previous = qgetenv("NORVIKA_MODULE_DIR");
    qputenv("NORVIKA_MODULE_DIR", QFile::encodeName(modules.path()));
    struct RestoreEnvironment {
        QByteArray value;
        ~RestoreEnvironment() { value.isEmpty() ? qunsetenv("NORVIKA_MODULE_DIR") : qputenv("NORVIKA_MODULE_DIR", value); }
    } restore{previous};

    testsupport::writeFile(modules.filePath(QStringLiteral("libnorvika_trasig.so")), QByteArray("inget bibliotek\n"));
    // A real library of another kind: the system's maths library under a module's name.
    Dl_info maths{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cbrt)), &maths), 0);
    ASSERT_TRUE(QFile::link(QFile::decodeName(maths.dli_fname), modules.filePath(QStringLiteral("libnorvika_annan.so"))));

    struct Case {
        const char* fileName;
        QString message;  // the start of the text
    };
    const std::vector<Case> cases = {
        {"libnorvika_finnsinte.so", QStringLiteral("Kunde inte läsa in PDF-motorn (libnorvika_finnsinte.so finns inte i %1").arg(modules.path())},
        {"libnorvika_trasig.so",
         QStringLiteral("Kunde inte läsa in PDF-motorn (%1").arg(modules.filePath(QStringLiteral("libnorvika_trasig.so")))},
        {"libnorvika_annan.so", QStringLiteral("PDF-motorn saknar funktionen norvika_pdfengine")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        platform::LazyLibrary module(QString::fromLatin1(c.fileName), QStringLiteral("PDF-motorn"), true);
        const QString error = testsupport::errorOf([&] { loadPdfEngine(module); });
        EXPECT_TRUE(error.startsWith(c.message)) << error.toStdString();
    }
}

} // namespace
