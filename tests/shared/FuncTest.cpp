/*
 * Pins down a set of free helper functions for texts, numbers, paths, variants, file filters,
 * versions, forms, focus, pictures, error boxes, character sets and zip files. Most tests are
 * tables or short sequences that feed a helper edge cases and compare the result exactly. The zip
 * tests share one path: writeZip packs entries into a temporary folder, UnzipFile unpacks them and
 * filesBelow lists what really arrived. Failures that a user can cause are expected as
 * EmyException, and errorOf is used where its text matters.
 */
#include "Msgdlg.h"
#include "TestSupport.h"
#include "vbFunc.h"
#include "AnsweringBoxes.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

using namespace shared;

using testsupport::errorOf;
using testsupport::LocaleScope;
using testsupport::readFile;
using testsupport::writeFile;

TEST(Func, IsBlankTrimsCodesUpTo32)
{
    EXPECT_TRUE(IsBlank(QString()));
    EXPECT_TRUE(IsBlank(QStringLiteral(" \t \r\n")));
    // Code 31 is a control character that Qt does not count as white space, so QString::trimmed
    // would leave it. The helper goes by the code instead: everything up to 32 is blank.
    EXPECT_TRUE(IsBlank(QString(QChar(31))));
    EXPECT_FALSE(IsBlank(QStringLiteral(" a ")));
    EXPECT_EQ(TrimBlanks(QStringLiteral("\t åäö \n")), QStringLiteral("åäö"));
}

TEST(Func, CountSubStrCountsNonOverlappingCaseSensitive)
{
    struct Case {
        const char* sub;
        const char* text;
        int count;
    };
    // A hit is passed over whole before the search goes on. In "aaa" the hit at 0 moves on to 2,
    // where one letter is left, so the count is 1; "aaaa" gives hits at 0 and 2. An empty search
    // text gives 0, and so does a single space, although "a b c" has two of them.
    const Case cases[] = {{"ab", "abab", 2}, {"aa", "aaa", 1}, {"aa", "aaaa", 2}, {"A", "aaa", 0},
                          {"", "abc", 0},    {"a", "", 0},     {" ", "a b c", 0}, {";", "ANNA;BO;", 2}};
    for (const Case& c : cases)
        EXPECT_EQ(CountSubStr(QString::fromUtf8(c.sub), QString::fromUtf8(c.text)), c.count) << c.sub << " in " << c.text;
}

TEST(Func, CommaNumbersReadAndWriteTheSameUnderSwedishAndEnglish)
{
    // The comma is the decimal sign in Swedish but the thousands separator in English. Running the
    // same checks under both shows that the helpers do not follow the current locale.
    for (const char* locale : {"sv_SE", "en_US"}) {
        SCOPED_TRACE(locale);
        LocaleScope scope(locale);
        EXPECT_DOUBLE_EQ(StrToFloatComma(QStringLiteral("1,5")), 1.5);
        EXPECT_DOUBLE_EQ(StrToFloatComma(QStringLiteral("-2,25")), -2.25);
        EXPECT_DOUBLE_EQ(StrToFloatComma(QStringLiteral("x")), 0);
        EXPECT_DOUBLE_EQ(StrToFloatComma(QString()), 0);
        // No thousands separators: "1,500" is one and a half, never fifteen hundred.
        EXPECT_DOUBLE_EQ(StrToFloatComma(QStringLiteral("1,500")), 1.5);
        EXPECT_EQ(FloatToStrComma(1.5), QStringLiteral("1,5"));
        EXPECT_EQ(FloatToStrComma(-1234.5), QStringLiteral("-1234,5"));
        // The sum is not exactly 0.3 in binary, and all 17 digits are written out. Fewer digits
        // would read back as a different number.
        EXPECT_EQ(FloatToStrComma(0.1 + 0.2), QStringLiteral("0,30000000000000004"));
        EXPECT_DOUBLE_EQ(StrToFloatComma(FloatToStrComma(-1234.5)), -1234.5);
    }
}

TEST(Func, PasswordCharFilter)
{
    for (QChar c : QStringLiteral("Az5@!-#$%&+"))
        EXPECT_TRUE(IsPasswordChar(c)) << int(c.unicode());
    // Code 8 is the backspace character. It passes the filter together with the printable
    // characters.
    EXPECT_TRUE(IsPasswordChar(QChar(8)));
    // Three of these stand right beside the letter ranges: [ follows Z, ` comes before a and {
    // follows z. A range that is one step too wide would let them in. Swedish letters are refused
    // as well.
    for (QChar c : QStringLiteral(" [_{~åäöÅ`"))
        EXPECT_FALSE(IsPasswordChar(c)) << int(c.unicode());
}

TEST(Func, PathDelimiterAndVariants)
{
    EXPECT_EQ(AddPathDelimiter(QStringLiteral("/tmp/a")), QStringLiteral("/tmp/a/"));
    EXPECT_EQ(AddPathDelimiter(QStringLiteral("/tmp/a/")), QStringLiteral("/tmp/a/"));
    // A blank path comes back untouched. Adding a delimiter would turn "no folder" into a path.
    EXPECT_EQ(AddPathDelimiter(QStringLiteral("  ")), QStringLiteral("  "));

    EXPECT_EQ(VarToStrEmpty(QVariant()), QString());
    // This variant has a type and is therefore valid, yet it is null. Testing isValid alone would
    // miss it.
    EXPECT_EQ(VarToStrEmpty(QVariant::fromValue(nullptr)), QString());
    EXPECT_EQ(VarToStrEmpty(QVariant(42)), QStringLiteral("42"));
    EXPECT_EQ(VarToFloatZero(QVariant()), 0);
    // Text that is no number gives 0 like a null does, so a caller cannot tell the two from a real
    // zero.
    EXPECT_EQ(VarToFloatZero(QVariant(QStringLiteral("inte ett tal"))), 0);
    EXPECT_EQ(VarToFloatZero(QVariant(2.5)), 2.5);
}

TEST(Func, WindowsFileFiltersBecomeQtNameFilters)
{
    struct Case {
        const char* windows;
        const char* qt;
    };
    // The Windows form alternates between name and patterns, separated by |. In the result a
    // repeated pattern appears once, compared without regard to case, so *.JPG disappears beside
    // *.jpg. *.* becomes *, which also takes names without a dot. A name without patterns gives
    // nothing, and text already in Qt's form passes unchanged.
    const Case cases[] = {
        {"Alla bilder|*.tif;*.png;*.pdf|Pdf-Dokument|*.pdf;*.pdf|Alla filer|*.*",
         "Alla bilder (*.tif *.png *.pdf);;Pdf-Dokument (*.pdf);;Alla filer (*)"},
        {"Bilder| *.jpg ; *.JPG ;;", "Bilder (*.jpg)"},
        {"Tom|", ""},
        {"Konteringsmallar (*.kml);;Alla filer (*)", "Konteringsmallar (*.kml);;Alla filer (*)"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtFileFilter(QString::fromUtf8(c.windows)), QString::fromUtf8(c.qt)) << c.windows;
}

TEST(Func, GuidInRegistryForm)
{
    const QString guid = CreateGuidString();
    static const QRegularExpression form(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(form.match(guid).hasMatch()) << guid.toStdString();
    EXPECT_NE(guid, CreateGuidString());
}

TEST(Func, VersionOfTheRunningProgramComesFromTheBuild)
{
    int build = -1;
    // The version is handed back through reference parameters. The -1 makes it visible whether the
    // call has written to build.
    QString text;
    GetFileVersionEx(QString(), build, text);
    EXPECT_EQ(build, NORVIKA_BUILD);
    // NORVIKA_VERSION has to be a string literal, since the compiler joins it with the text after
    // it. An empty path above and the program's own path below both stand for the running program.
    EXPECT_EQ(text, QStringLiteral(NORVIKA_VERSION " (%1)").arg(NORVIKA_BUILD));
    EXPECT_EQ(GetFileVersionText(QCoreApplication::applicationFilePath()), text);

    // For a file without version information the text is emptied, though it still held the
    // program's version from the call above, while build keeps the value it came in with.
    build = -1;
    GetFileVersionEx(QStringLiteral("/bin/sh"), build, text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(build, -1);
    EXPECT_TRUE(GetFileVersionText(QStringLiteral("/finns/inte")).isEmpty());
}

TEST(Func, FindParentFormWalksThroughFramesToTheNamedOrOutermostForm)
{
    QWidget main;
    main.setObjectName(QStringLiteral("MainForm"));
    auto* list = new QWidget(&main);
    list->setObjectName(QStringLiteral("frmAlla"));
    // The list is a child widget, not a window, so this property is what marks it as a form. The
    // main widget has no such mark and is still found, as it is the outermost one. The children
    // are owned by their parents and go when main does.
    list->setProperty(kFormProperty, true);
    auto* frame = new QFrame(list);
    frame->setObjectName(QStringLiteral("FrameKontering"));
    auto* edit = new QLineEdit(frame);

    // The search climbs from the edit field through the frame and compares names without regard to
    // case. When no form has the name, as with the frame's own name below, the outermost form is
    // the answer rather than null.
    EXPECT_EQ(FindParentForm(edit, QStringLiteral("FRMALLA")), list);
    EXPECT_EQ(FindParentForm(edit, QStringLiteral("MainForm")), &main);
    EXPECT_EQ(FindParentForm(edit, QStringLiteral("FrameKontering")), &main); // a frame is no form
    EXPECT_EQ(FindParentForm(nullptr, QStringLiteral("MainForm")), nullptr);
}

TEST(Func, TryFocusOnlyWhenTheControlCanTakeIt)
{
    QWidget window;
    auto* edit = new QLineEdit(&window);
    EXPECT_FALSE(TryFocus(edit)); // window not shown
    window.show();
    EXPECT_TRUE(TryFocus(edit));
    // One condition at a time is taken away and then put back. Without enabling the field again,
    // the focus policy check below would pass for the wrong reason.
    edit->setEnabled(false);
    EXPECT_FALSE(TryFocusCx(edit));
    edit->setEnabled(true);
    edit->setFocusPolicy(Qt::NoFocus);
    EXPECT_FALSE(TryFocus(edit));
    EXPECT_FALSE(TryFocus(nullptr));
}

TEST(Func, ImageListPictureFillsTheImageControl)
{
    QPixmap red(16, 16);
    red.fill(Qt::red);
    // An empty icon stands first, so an index that is off by one would show nothing instead of
    // red.
    const QList<QIcon> images{QIcon(), QIcon(red)};
    QLabel image;
    image.resize(24, 20);
    ImageListToCxImage(images, 1, &image);
    // The 16 by 16 picture must fill the whole 24 by 20 control, so the image is compared with the
    // control's size and sampled in the middle at (12, 10).
    const QImage shown = image.pixmap().toImage();
    EXPECT_EQ(shown.size(), QSize(24, 20));
    EXPECT_EQ(shown.pixelColor(12, 10), QColor(Qt::red));
    // An index beyond the list clears the control: the same pixel is now fully transparent, so the
    // earlier red picture has not been left standing.
    ImageListToCxImage(images, 7, &image);
    EXPECT_EQ(image.pixmap().toImage().pixelColor(12, 10).alpha(), 0);
}

TEST(Func, ExpectedFailureCarriesItsMessageUnchanged)
{
    // Quotation marks, a line break and Swedish letters are what could get changed on the way.
    // fromStdString reads UTF-8, so what() must give the text in that encoding.
    const QString text = QStringLiteral("Fältet \"LEVNR\" finns inte i \"cxgListaDBV\"!\r\nÅtgärda och försök igen.");
    try {
        throw EmyException(text);
    } catch (const EmyException& e) {
        EXPECT_EQ(e.message(), text);
        EXPECT_EQ(QString::fromStdString(e.what()), text);
        EXPECT_EQ(e.ErrorCode, 0);
    }
    EmyException withCode(QStringLiteral("Fel i affärssystemet"), -1042);
    EXPECT_EQ(withCode.ErrorCode, -1042);
}

TEST(Func, ShowErrorIsAnErrorBoxWithOnlyAvbryt)
{
    // Stands in for the user while it is in scope: it answers with Cancel and notes the text, type
    // and buttons of each box.
    testenv::AnsweringBoxes boxes(mbCancel);
    ShowError(QStringLiteral("Kunde inte spara fakturan"));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Kunde inte spara fakturan")});
    EXPECT_EQ(boxes.types, QList<TMsgDlgType>{mtError});
    EXPECT_EQ(boxes.buttons, QList<TMsgDlgButtons>{TMsgDlgButtons{mbCancel}});
}

TEST(Func, Windows1252KeepsEveryCharacterItHasAndRefusesOthers)
{
    const QString text = QStringLiteral("Åkerlund & Söner – 100 € “bäst”");
    const QByteArray bytes = ToWindows1252(text);
    // One byte for each character. The dash, the euro sign and the curly quotation marks have
    // places in Windows-1252 but not in Latin-1, so a Latin-1 conversion would lose them.
    EXPECT_EQ(bytes.size(), text.size());
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(0)), 0xC5);
    EXPECT_EQ(bytes.count('\x80'), 1); // the euro sign
    EXPECT_EQ(FromWindows1252(bytes), text);

    // All 256 byte values must survive the way to text and back, including the few to which
    // Windows-1252 assigns no character. Bytes of any content can therefore pass through a string
    // unchanged.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    EXPECT_EQ(ToWindows1252(FromWindows1252(all)), all);

    try {
        // The ó exists in Windows-1252 but Ł and ź do not. The message names the first character
        // that cannot be written, together with its code point.
        ToWindows1252(QStringLiteral("Łódź"));
        FAIL() << "a character outside Windows-1252 was accepted";
    } catch (const EmyException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"Ł\" (U+0141)"))) << e.message().toStdString();
    }
    // The emoji lies outside the basic plane and takes two QChars in a QString, so this also
    // covers surrogate pairs.
    EXPECT_THROW(ToWindows1252(QStringLiteral("ok 😀")), EmyException);
}

// ---- UnzipFile -------------------------------------------------------------------------------

namespace {

// Packs the entries in the given order and under the given names, even names that lead out of a
// folder. It returns void because the ASSERT macros leave a function with a plain return. A
// failure here therefore ends only this helper, and the calling test goes on.
void writeZip(const QString& path, const QList<QPair<QByteArray, QByteArray>>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(archive);
    for (const auto& [name, data] : entries) {
        if (name.endsWith('/')) {
            ASSERT_GE(zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        // libzip keeps the buffer until zip_close; the entries list outlives it.
        zip_source_t* source = zip_source_buffer(archive, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        ASSERT_TRUE(source);
        ASSERT_GE(zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0)
            << zip_strerror(archive);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Lists files by path relative to root, hidden ones and broken links included, so that nothing
// unpacked goes unnoticed. Linked folders are not entered. The iterator promises no order, hence
// the sorting before a comparison.
QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

TEST(FuncUnzip, ExtractsEntriesAndReplacesExistingFiles)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("verktyg.zip"));
    const QList<QPair<QByteArray, QByteArray>> entries = {
        {"gbak", "ny gbak"}, {"lib/", {}}, {"lib/libfb.so", "bibliotek"}, {"läsmig.txt", "åäö"}};
    writeZip(zip, entries);
    const QString target = dir.filePath(QStringLiteral("program"));
    QDir().mkpath(target);
    // The old content is longer than the new. If the file were overwritten without being cut off
    // first, the end of the old text would remain and the comparison would fail.
    writeFile(target + QStringLiteral("/gbak"), "gammal gbak som är längre");

    UnzipFile(zip, target);
    EXPECT_EQ(filesBelow(target), (QStringList{"gbak", "lib/libfb.so", "läsmig.txt"}));
    EXPECT_EQ(readFile(target + QStringLiteral("/gbak")), QByteArray("ny gbak"));
    EXPECT_EQ(readFile(target + QStringLiteral("/läsmig.txt")), QByteArray("åäö"));
}

TEST(FuncUnzip, HostileEntryNamesStayInsideTheFolder)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("ond.zip"));
    // Parts that lead upwards are dropped, not resolved: "a/../../evil3" ends up as ut/a/evil3,
    // while resolving it would lose the a. Leading slashes and drive letters are dropped too, and
    // backslashes count as separators. The last entry has nothing left after this and creates
    // nothing.
    const QList<QPair<QByteArray, QByteArray>> entries = {{"../evil", "1"},
                                                          {"../../evil2", "2"},
                                                          {"/tmp/absolut", "3"},
                                                          {"a/../../evil3", "4"},
                                                          {"..\\..\\evil4", "5"},
                                                          {"C:/Windows/evil5", "6"},
                                                          {"../", {}}};
    writeZip(zip, entries);
    const QString target = dir.filePath(QStringLiteral("ut"));

    UnzipFile(zip, target);
    // Lists from the folder above the target, so a file that landed beside ut would show up in the
    // comparison.
    EXPECT_EQ(filesBelow(dir.path()), (QStringList{"ond.zip", "ut/Windows/evil5", "ut/a/evil3", "ut/evil", "ut/evil2",
                                                   "ut/evil4", "ut/tmp/absolut"}));
}

TEST(FuncUnzip, LinksInTheFolderLeadNowhereOutside)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("utanför"));
    QDir().mkpath(outside);
    writeFile(outside + QStringLiteral("/fil"), "orörd");
    const QString target = dir.filePath(QStringLiteral("mål"));
    QDir().mkpath(target);
    // Two kinds of link wait in the target: one to a file and one to a folder, both pointing
    // outside.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/fil"), target + QStringLiteral("/länkfil")));
    ASSERT_TRUE(QFile::link(outside, target + QStringLiteral("/länkmapp")));

    const QString zip1 = dir.filePath(QStringLiteral("1.zip"));
    writeZip(zip1, {{"länkfil", "ersatt"}});
    UnzipFile(zip1, target);
    EXPECT_EQ(readFile(outside + QStringLiteral("/fil")), QByteArray("orörd"));
    // The link itself is replaced by an ordinary file. Writing through it would have changed the
    // file outside.
    EXPECT_FALSE(QFileInfo(target + QStringLiteral("/länkfil")).isSymLink());
    EXPECT_EQ(readFile(target + QStringLiteral("/länkfil")), QByteArray("ersatt"));

    const QString zip2 = dir.filePath(QStringLiteral("2.zip"));
    writeZip(zip2, {{"länkmapp/ny", "x"}});
    // A link in the folder part of a path is treated more strictly than one in the last part: it
    // is not replaced, and the unpacking fails before anything is written behind it.
    EXPECT_THROW(UnzipFile(zip2, target), EmyException);
    EXPECT_EQ(filesBelow(outside), QStringList{"fil"});
}

TEST(FuncUnzip, AnArchiveLargerThanTheLimitIsNotUnpacked)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("stor.zip"));
    // Compresses to almost nothing: the size on disk says nothing of what comes out.
    writeZip(zip, {{"a.bin", QByteArray(60000, '\0')}, {"b.bin", QByteArray(60000, '\0')}});
    ASSERT_LT(QFileInfo(zip).size(), 2000);
    struct Case {
        const char* what;
        qint64 limit;
        QStringList files;
    };
    // The limit applies to the sum of the unpacked sizes, here 60000 + 60000. Exactly 120000 is
    // allowed. At 100000 the first entry would fit, but the second brings the sum to 120000, and
    // the empty list demands that a.bin is not left behind either. At 50000 the first is already
    // too large.
    const Case cases[] = {
        {"within the limit", 120000, {"a.bin", "b.bin"}},
        {"the second entry is too much", 100000, {}},
        {"the first entry is too much", 50000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own folder, so files from one cannot be counted in the next.
        const QString target = dir.filePath(QString::fromLatin1(c.what));
        if (c.files.isEmpty()) {
            const QString message = errorOf([&] { UnzipFile(zip, target, c.limit); });
            // The message must name the setting that raises the limit, so that the user knows what
            // to change.
            EXPECT_TRUE(message.contains(QStringLiteral("maxfilemb"))) << message.toStdString();
        } else {
            UnzipFile(zip, target, c.limit);
        }
        EXPECT_EQ(filesBelow(target), c.files);
    }
}

TEST(FuncUnzip, NotAZipFileIsAnExpectedFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trasig.zip"));
    // The file starts with the signature of a zip archive but holds nothing more of one, so
    // looking at the first bytes alone would accept it.
    writeFile(path, "PK\x03\x04 inte alls en zip");
    const QString message = errorOf([&] { UnzipFile(path, dir.filePath(QStringLiteral("ut"))); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Kunde inte öppna zip-filen"))) << message.toStdString();
    EXPECT_THROW(UnzipFile(dir.filePath(QStringLiteral("saknas.zip")), dir.path()), EmyException);
}
