// The reports from the main window, end to end, on a real embedded installation logged in through
// the window: "Utskrift" lists the shipped templates, "Fakturajournal" is chosen, its selection
// filled, the report previewed and paged, and exported to PDF (read back with poppler) and xlsx;
// a new "Pivot" sheet made and saved there is found again after leaving the panel and logging in anew.

#include "PivotF.h"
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
#include <QTreeWidget>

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
    // A child of the preview, so it is destroyed with it and cannot call work on a closed window.
    auto* poll = new QTimer(&preview);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, &preview, [&preview, poll, work = std::move(work)] {
        // Pages may already exist while the report is still being built, so both conditions are
        // needed.
        if (preview.Busy() || preview.PageCount() == 0)
            return;
        // Stopped before work runs, since work opens modal dialogs whose event loops would let the
        // timer fire again and start work a second time.
        poll->stop();
        work();
    });
    poll->start();
}

// SetUp fills an installation with one supplier and 120 invoices and lays out a program folder; a
// test then calls openAndLogIn() and works through the window's own widgets. Printers, locale,
// registry keys and the program's data module are shared by the whole process, which is why much
// of the setup is about replacing and restoring.
class ReportsFromTheMainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The tests close the main window and go on; Qt would otherwise end the application with
        // the last window.
        QApplication::setQuitOnLastWindowClosed(false);
        norvika::erp::RegisterErpConnectors();
        RegisterReports();
    }

    void SetUp() override
    {
        // Set for the whole process and put back to the C locale in TearDown.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        // Settings left by an earlier run must not reach the window; TearDown clears the same keys
        // again.
        platform::registry()->remove(QStringLiteral("config"));
        platform::registry()->remove(QStringLiteral("forms"));
        platform::registry()->remove(QStringLiteral("rapporter"));
        // A desk with one printer, as the print dialog finds it.
        savedPrinters = Printers();
        // Replaces the source for the whole process, after the old one was saved for TearDown. The
        // three functions give the list, the default printer, and a yes for whatever name is asked
        // about.
        Printers() = {[] { return QStringList{QStringLiteral("Kontorsskrivare")}; }, [] { return QStringLiteral("Kontorsskrivare"); },
                      [](const QString&) { return true; }};
        // Created before the window and released after it. The program gets a plain pointer, so
        // the fixture remains the owner.
        data = std::make_unique<TvbnData>();
        data->sqlcDataSnap.setLocalDataFolder(install.folder());
        TvbnData::SetProgramDataModule(data.get());
        // The program's folder with the shipped templates beside it.
        ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("rapporter")));
        // Copied to a temporary folder, so the program works beside copies and not in the source
        // tree.
        const QString shipped = testenv::sourcePath(QStringLiteral("rapporter"));
        for (const QString& f : QDir(shipped).entryList({QStringLiteral("*.rtm")}))
            ASSERT_TRUE(QFile::copy(shipped + u'/' + f, root.filePath(QStringLiteral("rapporter/") + f)));
        execSql(install.company(), QStringLiteral("INSERT INTO leverantorer (levnr, namn) VALUES ('L100', 'Kontorsvaror AB')"));
        // The serial number n also makes the supplier's number F-n, so a range of serial numbers
        // can be checked by the F-numbers in the output. Dates run over 1 to 28 March and the
        // state alternates. Invoice 55, for example, is dated the 28th (1 + 55 % 28), has amount
        // 5500.25 and VAT 1100, and is psReceived because 55 is odd.
        for (int n = 1; n <= 120; ++n)
            execSql(install.company(),
                    QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, cbelopp, moms, valuta, status, authorised, levfaktnr)"
                                   " VALUES (?, 'L100', ?, ?, ?, ?, 'SEK', ?, 0, ?)"),
                    {n, QDateTime(QDate(2024, 3, 1 + n % 28), QTime(0, 0)), n * 100.0 + 0.25, n * 100.0 + 0.25, n * 20.0,
                     n % 2 ? QStringLiteral("psReceived") : QStringLiteral("psReady"), QStringLiteral("F-%1").arg(n)});
    }

    void TearDown() override
    {
        // Still empty when a test stopped before opening the window.
        if (window)
            window->close();
        // The window uses the data module, so it goes first.
        window.reset();
        data.reset();
        Printers() = savedPrinters;
        QLocale::setDefault(QLocale::c());
        platform::registry()->remove(QStringLiteral("config"));
        platform::registry()->remove(QStringLiteral("forms"));
        platform::registry()->remove(QStringLiteral("rapporter"));
    }

    // The command line of the test program is cleared away, and RootPath points to the temporary
    // folder with the templates before the window is shown.
    TMainForm& openAndLogIn()
    {
        window = std::make_unique<TMainForm>();
        window->Arguments.clear();
        window->RootPath = root.path() + u'/';
        window->show();
        logIn();
        return *window;
    }

    // Separate from opening the window, so a test can log out and in again in the same one. A
    // failed login reports the message boxes that were shown.
    void logIn()
    {
        window->frmLogin->eHost->setEditText(QString());
        window->frmLogin->eUser->setText(kAdmin);
        window->frmLogin->ePassword->setText(kAdminPassword);
        EXPECT_TRUE(window->frmLogin->bOkClick()) << boxes.texts.join(u'|').toStdString();
    }

    // Clicks the navigation tree's entry under its parent, as the user does.
    void clickNavigation(const QString& parent, const QString& caption)
    {
        // The same caption may stand under several parents, so the search covers the whole tree
        // and the parent decides. An empty parent accepts top-level entries alone. The signal is
        // emitted directly; no mouse event is sent.
        for (QTreeWidgetItem* item : window->TreeView->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive))
            if (parent.isEmpty() ? !item->parent() : item->parent() && item->parent()->text(0) == parent) {
                emit window->TreeView->itemClicked(item, 0);
                return;
            }
        ADD_FAILURE() << "no entry " << caption.toStdString() << " under " << parent.toStdString();
    }

    // Declared first and so destroyed last, after the data module and the window that use it.
    datatest::Installation install;
    TPrinterSource savedPrinters;
    std::unique_ptr<TvbnData> data;
    std::unique_ptr<TMainForm> window;
    datatest::MessageBoxes boxes;
    QTemporaryDir root;
    QTemporaryDir out;
};

// Three modal dialogs are nested here: the selection opens the preview, and the preview opens the
// export dialog. Each is driven from inside the one before, and the checks on the files come after
// all have closed.
TEST_F(ReportsFromTheMainWindow, JournalChosenSelectedPreviewedPagedAndExported)
{
    QStringList opened;
    // Taken as a copy; a reference would follow the replacement on the next line. The replacement
    // records the file names, so no outside program is started.
    const auto openFile = TrbPreviewExportForm::OpenFile();
    TrbPreviewExportForm::OpenFile() = [&](const QString& f) { opened << f; };
    // Puts the old function back also when an ASSERT returns early, and before opened, which the
    // replacement refers to, is destroyed.
    struct Restore {
        std::function<void(const QString&)> previous;
        ~Restore() { TrbPreviewExportForm::OpenFile() = previous; }
    } restore{openFile};
    TMainForm& w = openAndLogIn();
    ASSERT_TRUE(w.InLoggad);

    // "Utskrift" lists the shipped templates.
    w.nbiUtskriftClick();
    ASSERT_TRUE(w.pmUtskrifter->isVisible());
    // The menu is just hidden, so its actions remain and can be triggered later.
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

    // Given without an extension, which the export adds; the xlsx name already has one and must
    // not get a second.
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
    // Going to the second page shows that there is one. The status text is read on the last page,
    // and the preview is closed last, because closing it ends the modal loop that the exports run
    // in.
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
        // The seeded invoices alternate between two states, and both must be in the report for all
        // 80 to appear.
        urval.SetAllStatus(true);
        // The preview is seen while it still builds the report (its progress lets events
        // through): the rest waits for the finished pages, outside that building.
        EXPECT_TRUE(dialogtest::withModal<TrbPrintPreview>([&] { urval.bForhandsgranska->click(); },
                                                           [&](TrbPrintPreview& preview) { whenReady(preview, [&] { inPreview(preview); }); }));
    });
    ASSERT_TRUE(selectionShown);
    EXPECT_GE(pages, 2) << "80 invoices fill more than one page";
    // arg() replaces both places, so four pages would give "Sida 4 av 4".
    EXPECT_TRUE(statusText.startsWith(QStringLiteral("Sida %1 av %1").arg(pages))) << statusText.toStdString();
    // One question for each of the two exports.
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("Starta programmet?"), QStringLiteral("Starta programmet?")}));
    EXPECT_EQ(opened, (QStringList{pdf + QStringLiteral(".pdf"), xlsx})) << "Yes opens each file";

    const QString text = reporttest::pdfText(pdf + QStringLiteral(".pdf"));
    // Both ends of the selected range and one invoice from the middle.
    for (const char* present : {"Fakturajournal", "Kontorsvaror AB", "F-11", "F-55", "F-90"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(present))) << present;
    // The search matches parts of numbers: "F-10" would also be found in F-100 to F-109, which are
    // outside the range as well. "F-1" could not be used, since it is part of F-11.
    for (const char* absent : {"F-10", "F-91", "F-120"})
        EXPECT_FALSE(text.contains(QString::fromLatin1(absent))) << absent;
    EXPECT_TRUE(text.contains(QStringLiteral("Sida 1 av %1").arg(pages))) << "page numbers";
    QFile sheet(xlsx);
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    // An xlsx file is a zip archive, and these are the first two bytes of one.
    EXPECT_EQ(sheet.read(2), QByteArray("PK"));
}

TEST_F(ReportsFromTheMainWindow, ANewPivotSheetWithAMovedFieldIsSavedAndFoundAgain)
{
    // Coding rows of the first 30 invoices on two accounts, one row without an amount.
    execSql(install.company(), QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES ('2024', '2024-01-01', '2024-12-31')"));
    execSql(install.company(), QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES ('2024', '6110', 'Kontorsmateriel')"));
    execSql(install.company(), QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES ('2024', '5410', 'Förbrukningsinventarier')"));
    // The expected sum per account, added up as the rows are inserted.
    QMap<QString, double> perKonto;
    int sysnr = 0;
    // The amount goes into both belopp and debet, with kredit 0 and rate 1. The row key is counted
    // up across all calls, starting at 1. A null amount is stored but adds nothing to the expected
    // sums.
    auto codingRow = [&](int invoice, const QString& konto, const QVariant& belopp) {
        execSql(install.company(),
                QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, debet, kredit, exchangerate) VALUES (?, ?, ?, ?, ?, 0, 1)"),
                {++sysnr, invoice, konto, belopp, belopp});
        if (!belopp.isNull())
            perKonto[konto] += belopp.toDouble();
    };
    // Account 6110 gets 10.5 * 465 = 4882.5 over thirty rows, and 5410 gets -2.25 * 165 = -371.25
    // over every third invoice, so the grand total is 4511.25.
    for (int n = 1; n <= 30; ++n) {
        codingRow(n, QStringLiteral("6110"), n * 10.5);
        if (n % 3 == 0)
            codingRow(n, QStringLiteral("5410"), -n * 2.25);
    }
    // A null typed as a number. The row must count as nothing in the sums and not disturb the
    // account it belongs to.
    codingRow(7, QStringLiteral("5410"), QVariant(QMetaType(QMetaType::Double)));
    const double total = perKonto.value(QStringLiteral("6110")) + perKonto.value(QStringLiteral("5410"));

    TMainForm& w = openAndLogIn();
    ASSERT_TRUE(w.InLoggad);
    // Goes through the navigation each time and looks the form up anew, because the panel's form
    // may have been freed since. The result is null if the panel holds another kind of form, so
    // callers check it.
    auto openPivot = [&]() -> TPivotForm* {
        clickNavigation(QStringLiteral("Alla fakturor"), QStringLiteral("Pivot"));
        EXPECT_EQ(w.AktivPanel, w.Panel(QStringLiteral("pPivot")));
        return qobject_cast<TPivotForm*>(w.FormOf(w.Panel(QStringLiteral("pPivot"))));
    };

    TPivotForm* panel = openPivot();
    ASSERT_TRUE(panel);
    // A new installation starts with the standard sheet alone.
    ASSERT_EQ(panel->PageControl->count(), 1);
    EXPECT_EQ(panel->PageControl->tabText(0), QStringLiteral("Standard"));
    // "+" asks for the new sheet's name.
    const bool asked = dialogtest::withModal<TNamnForm>([&] { panel->bNyFlik->click(); }, [&](TNamnForm& namn) {
        EXPECT_FALSE(namn.bOK->isEnabled()) << "no name yet";
        namn.eNamn->setText(QStringLiteral("Kostnader per konto"));
        namn.bOK->click();
    });
    ASSERT_TRUE(asked);
    ASSERT_EQ(panel->PageControl->count(), 2);
    // The new sheet is selected at once, which is why ActiveSheet() below returns it.
    EXPECT_EQ(panel->PageControl->currentIndex(), 1);
    TPivotGrundForm* sheet = panel->ActiveSheet();
    ASSERT_TRUE(sheet);
    // The name in capitals without its spaces, between "TS_" and "1". The stored row is looked up
    // by this id at the end.
    EXPECT_EQ(sheet->TabName, QStringLiteral("TS_KOSTNADERPERKONTO1"));
    // In the field list "Konto Nr" is dropped first into the rows, and the sheet saved.
    sheet->aRedigera->trigger();
    // Each field list serves one area; the one for rows is needed here.
    TPivotFieldList* rowList = nullptr;
    for (TPivotFieldList* list : sheet->FieldLists)
        if (list->area() == pivot::Area::Row)
            rowList = list;
    ASSERT_TRUE(rowList && rowList->OnDrop);
    // Calls the drop handler directly instead of simulating a drag. Index 0 puts the account
    // before the fields already in the rows.
    rowList->OnDrop(QStringLiteral("KONTO"), pivot::Area::Row, 0);
    EXPECT_TRUE(sheet->isChanged);
    ASSERT_TRUE(sheet->aSpara->isEnabled());
    sheet->aSpara->trigger();
    // Saving clears the mark that the drop had set.
    EXPECT_FALSE(sheet->isChanged);

    // The sheet as found again: its tab, the moved field, and the sums of the seeded rows.
    auto expectFound = [&](TPivotForm* again, const char* when) {
        SCOPED_TRACE(when);
        // An ASSERT in this lambda leaves the lambda and not the test, so the callers check the
        // panel again before they use it.
        ASSERT_TRUE(again);
        QStringList captions;
        for (int i = 0; i < again->PageControl->count(); ++i)
            captions << again->PageControl->tabText(i);
        ASSERT_EQ(captions, (QStringList{QStringLiteral("Standard"), QStringLiteral("Kostnader per konto")}));
        again->PageControl->setCurrentIndex(1);
        TPivotGrundForm* s = again->ActiveSheet();
        EXPECT_EQ(s->TabName, QStringLiteral("TS_KOSTNADERPERKONTO1"));
        const pivot::PivotField* konto = s->Layout.field(QStringLiteral("KONTO"));
        ASSERT_TRUE(konto);
        EXPECT_EQ(konto->area, pivot::Area::Row);
        EXPECT_EQ(konto->areaIndex, 0);
        // The supplier was not moved and must still be in the rows, now behind the account.
        EXPECT_EQ(s->Layout.field(QStringLiteral("LEVNAMN"))->area, pivot::Area::Row);
        EXPECT_FALSE(s->isChanged);
        ASSERT_TRUE(s->PivotModel->engine());
        const pivot::PivotResult& r = s->PivotModel->engine()->result();
        // With no rows or columns the "size minus one" below would wrap around to a huge index.
        ASSERT_FALSE(r.rows.empty());
        ASSERT_FALSE(r.columns.empty());
        // The last row and the last column hold the grand totals, so their crossing is the sum of
        // all coding rows, 4511.25.
        EXPECT_NEAR(r.cell(r.rows.size() - 1, r.columns.size() - 1, 0).toDouble(), total, 1e-6);
        // Rows at level 1 hold the account in the first part of their path; other levels are left
        // out, so no amount is taken twice.
        QMap<QString, double> sums;
        for (size_t row = 0; row < r.rows.size(); ++row)
            if (r.rows[row].level == 1)   // one line per account, its sub-total
                sums[r.rows[row].path.value(0)] = r.cell(row, r.columns.size() - 1, 0).toDouble();
        // Shows that no account is missing or extra. Both maps keep their keys sorted, so the
        // lists can be compared directly.
        EXPECT_EQ(sums.keys(), perKonto.keys());
        for (auto it = perKonto.cbegin(); it != perKonto.cend(); ++it)
            EXPECT_NEAR(sums.value(it.key()), it.value(), 1e-6) << it.key().toStdString();
    };

    // Leaving the panel for the list of all invoices frees it; the navigation opens it anew.
    clickNavigation(QString(), QStringLiteral("Alla fakturor"));
    // Proves that what is checked next was read back from storage and not kept in a living form.
    EXPECT_FALSE(w.FormOf(w.Panel(QStringLiteral("pPivot")))) << "a saved panel is not kept when left";
    panel = openPivot();
    expectFound(panel, "the panel opened again");
    // Saved a second time: the stored row changes and keeps its position.
    ASSERT_TRUE(panel && panel->ActiveSheet());
    // Another field is moved so the second save has something to write. It filters nothing out, so
    // the same sums are expected afterwards.
    ASSERT_TRUE(panel->ActiveSheet()->MoveField(QStringLiteral("ID"), pivot::Area::Filter));
    panel->ActiveSheet()->aSpara->trigger();

    // And in a new session of the program.
    w.LoggaUt();
    // The window stays open after logging out, and the new login is made in it.
    ASSERT_FALSE(w.InLoggad);
    logIn();
    ASSERT_TRUE(w.InLoggad);
    panel = openPivot();
    expectFound(panel, "after logging in again");
    ASSERT_TRUE(panel && panel->ActiveSheet());
    // The change from the second save has survived too.
    EXPECT_EQ(panel->ActiveSheet()->Layout.field(QStringLiteral("ID"))->area, pivot::Area::Filter);
    // A second save that inserted a new row instead of changing the old one would make this three.
    EXPECT_EQ(datatest::queryValue(install.company(), QStringLiteral("SELECT COUNT(*) FROM defaults WHERE grupp = 'pivot'")).toInt(), 2);
    // The stored position, equal to the sheet's tab index of 1 behind "Standard".
    EXPECT_EQ(datatest::queryValue(install.company(),
                                   QStringLiteral("SELECT texter FROM defaults WHERE grupp = 'pivot' AND id = 'TS_KOSTNADERPERKONTO1'"))
                  .toString()
                  .trimmed(),
              QStringLiteral("1"));
}

} // namespace
