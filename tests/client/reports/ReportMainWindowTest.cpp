// The reports from the main window, end to end, on a real embedded installation logged in through
// the window: "Utskrift" lists the shipped templates, "Fakturajournal" is chosen, its selection
// filled, the report previewed and paged, and exported to PDF (read back with poppler) and xlsx.

#include "ReportsModule.h"
#include "UtskriftUrvalF.h"
#include "rbPreviewExportF.h"
#include "UtskriftF.h"
#include "rbPrvDlg.h"

#include "../data/DataModuleFixture.h"
#include "../data/SessionDialogFixture.h"

#include "ErpSys.h"
#include "LoginF.h"
#include "MainF.h"
#include "ReportTestSupport.h"
#include "TestEnvironment.h"
#include "vbnDataM.h"

#include "core/Paths.h"
#include "core/Settings.h"
#include "report/RapFunctions.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace norvika::reports;
using datatest::execSql;
using datatest::kAdmin;
using datatest::kAdminPassword;
using norvika::data::TvbnData;
using norvika::main::TMainForm;

namespace {

// Runs work once the preview holds its pages and is idle; nothing when it closes before.
void whenReady(TrbPrintPreview& preview, std::function<void()> work)
{
    auto* poll = new QTimer(&preview);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, &preview, [&preview, poll, work = std::move(work)] {
        if (preview.Busy() || preview.PageCount() == 0)
            return;
        poll->stop();
        work();
    });
    poll->start();
}

class ReportsFromTheMainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        norvika::erp::RegisterErpConnectors();
        RegisterReports();
    }

    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        platform::registry()->remove(QStringLiteral("config"));
        platform::registry()->remove(QStringLiteral("forms"));
        platform::registry()->remove(QStringLiteral("rapporter"));
        // A desk with one printer, as the print dialog finds it.
        savedPrinters = Printers();
        Printers() = {[] { return QStringList{QStringLiteral("Kontorsskrivare")}; }, [] { return QStringLiteral("Kontorsskrivare"); },
                      [](const QString&) { return true; }};
        data = std::make_unique<TvbnData>();
        data->sqlcDataSnap.setLocalDataFolder(install.folder());
        TvbnData::SetProgramDataModule(data.get());
        // The program's folder with the shipped templates beside it.
        ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("rapporter")));
        const QString shipped = testenv::sourcePath(QStringLiteral("rapporter"));
        for (const QString& f : QDir(shipped).entryList({QStringLiteral("*.rtm")}))
            ASSERT_TRUE(QFile::copy(shipped + u'/' + f, root.filePath(QStringLiteral("rapporter/") + f)));
        execSql(install.company(), QStringLiteral("INSERT INTO leverantorer (levnr, namn) VALUES ('L100', 'Kontorsvaror AB')"));
        for (int n = 1; n <= 120; ++n)
            execSql(install.company(),
                    QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, cbelopp, moms, valuta, status, authorised, levfaktnr)"
                                   " VALUES (?, 'L100', ?, ?, ?, ?, 'SEK', ?, 0, ?)"),
                    {n, QDateTime(QDate(2024, 3, 1 + n % 28), QTime(0, 0)), n * 100.0 + 0.25, n * 100.0 + 0.25, n * 20.0,
                     n % 2 ? QStringLiteral("psReceived") : QStringLiteral("psReady"), QStringLiteral("F-%1").arg(n)});
    }

    void TearDown() override
    {
        if (window)
            window->close();
        window.reset();
        data.reset();
        Printers() = savedPrinters;
        QLocale::setDefault(QLocale::c());
        platform::registry()->remove(QStringLiteral("config"));
        platform::registry()->remove(QStringLiteral("forms"));
        platform::registry()->remove(QStringLiteral("rapporter"));
    }

    TMainForm& openAndLogIn()
    {
        window = std::make_unique<TMainForm>();
        window->Arguments.clear();
        window->RootPath = root.path() + u'/';
        window->show();
        window->frmLogin->eHost->setEditText(QString());
        window->frmLogin->eUser->setText(kAdmin);
        window->frmLogin->ePassword->setText(kAdminPassword);
        EXPECT_TRUE(window->frmLogin->bOkClick()) << boxes.texts.join(u'|').toStdString();
        return *window;
    }

    datatest::Installation install;
    TPrinterSource savedPrinters;
    std::unique_ptr<TvbnData> data;
    std::unique_ptr<TMainForm> window;
    datatest::MessageBoxes boxes;
    QTemporaryDir root;
    QTemporaryDir out;
};

TEST_F(ReportsFromTheMainWindow, JournalChosenSelectedPreviewedPagedAndExported)
{
    QStringList opened;
    const auto openFile = TrbPreviewExportForm::OpenFile();
    TrbPreviewExportForm::OpenFile() = [&](const QString& f) { opened << f; };
    struct Restore {
        std::function<void(const QString&)> previous;
        ~Restore() { TrbPreviewExportForm::OpenFile() = previous; }
    } restore{openFile};
    TMainForm& w = openAndLogIn();
    ASSERT_TRUE(w.InLoggad);

    // "Utskrift" lists the shipped templates.
    w.nbiUtskriftClick();
    ASSERT_TRUE(w.pmUtskrifter->isVisible());
    w.pmUtskrifter->hide();
    QStringList captions;
    QAction* journal = nullptr;
    for (QAction* a : w.pmUtskrifter->actions()) {
        captions << a->text();
        if (a->text() == u"Fakturajournal")
            journal = a;
    }
    EXPECT_EQ(captions.size(), 3) << captions.join(u'|').toStdString();
    EXPECT_TRUE(captions.contains(QStringLiteral("Attesterade fakturor")));
    ASSERT_TRUE(journal);

    const QString pdf = out.filePath(QStringLiteral("journal"));
    const QString xlsx = out.filePath(QStringLiteral("journal.xlsx"));
    int pages = 0;
    QString statusText;
    // In the preview: paged to the end, then exported as PDF and as xlsx, then closed.
    auto exportAs = [&](TrbPrintPreview& preview, TExportFormat format, const QString& file) {
        EXPECT_TRUE(dialogtest::withModal<TrbPreviewExportForm>([&] { preview.sbExport->click(); }, [&](TrbPreviewExportForm& exp) {
            exp.SetFormat(format);
            exp.eFilnamn->setText(file);
            exp.bOK->click();
        }));
    };
    auto inPreview = [&](TrbPrintPreview& preview) {
        pages = preview.PageCount();
        preview.spbPreviewNext->click();
        EXPECT_EQ(preview.AbsolutePageNo(), 2);
        preview.spbPreviewLast->click();
        EXPECT_EQ(preview.AbsolutePageNo(), pages);
        statusText = preview.StatusBar->currentMessage();
        exportAs(preview, TExportFormat::Pdf, pdf);
        exportAs(preview, TExportFormat::Excel, xlsx);
        preview.spbPreviewClose->click();
    };
    const bool selectionShown = dialogtest::withModal<TUtskriftUrvalForm>([&] { journal->trigger(); }, [&](TUtskriftUrvalForm& urval) {
        // Löp Nr 11 to 90, every state.
        urval.eSysNrFrom->setValue(11);
        urval.eSysNrTo->setValue(90);
        urval.SetAllStatus(true);
        // The preview is seen while it still builds the report (its progress lets events
        // through): the rest waits for the finished pages, outside that building.
        EXPECT_TRUE(dialogtest::withModal<TrbPrintPreview>([&] { urval.bForhandsgranska->click(); },
                                                           [&](TrbPrintPreview& preview) { whenReady(preview, [&] { inPreview(preview); }); }));
    });
    ASSERT_TRUE(selectionShown);
    EXPECT_GE(pages, 2) << "80 invoices fill more than one page";
    EXPECT_TRUE(statusText.startsWith(QStringLiteral("Sida %1 av %1").arg(pages))) << statusText.toStdString();
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("Starta programmet?"), QStringLiteral("Starta programmet?")}));
    EXPECT_EQ(opened, (QStringList{pdf + QStringLiteral(".pdf"), xlsx})) << "Yes opens each file";

    const QString text = reporttest::pdfText(pdf + QStringLiteral(".pdf"));
    for (const char* present : {"Fakturajournal", "Kontorsvaror AB", "F-11", "F-55", "F-90"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(present))) << present;
    for (const char* absent : {"F-10", "F-91", "F-120"})
        EXPECT_FALSE(text.contains(QString::fromLatin1(absent))) << absent;
    EXPECT_TRUE(text.contains(QStringLiteral("Sida 1 av %1").arg(pages))) << "page numbers";
    QFile sheet(xlsx);
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    EXPECT_EQ(sheet.read(2), QByteArray("PK"));
}

} // namespace
