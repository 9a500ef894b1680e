// Pictures of the report and pivot windows for the documentation: made only when
// NORVIKA_SCREENSHOT_DIR names a folder (run under Xvfb), skipped otherwise.

#include "EpostRapportF.h"
#include "PivotF.h"
#include "ReportsModule.h"
#include "UtskriftF.h"
#include "UtskriftUrvalF.h"
#include "WaybillF.h"
#include "rbPreviewExportF.h"
#include "rbPrvDlg.h"

#include "ScreenShots.h"
#include "TestCompany.h"
#include "TestEnvironment.h"

#include "report/RapFunctions.h"

#include <QComboBox>
#include <QSpinBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace norvika::reports;

namespace {

// Seeds a company with sixty invoices, one coding line on each, then opens the print, selection,
// preview, export, mail and pivot windows and hands each to shots::shoot under its own picture
// name. SetUp fills the tables with rows derived from a counter, so the pictures come out with the
// same figures from run to run. The single test walks through the windows in turn. The export and
// mail windows take their document from the preview, which therefore has to generate first.
class ReportPictures : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp here, so no company is built and the test body does not
        // run.
        if (qEnvironmentVariable("NORVIKA_SCREENSHOT_DIR").isEmpty())
            GTEST_SKIP() << "NORVIKA_SCREENSHOT_DIR not set";
        CompanyTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        report::RegisterRapFunctions();
        // Coding lines go before the invoices they point at through fakturasystem, so none is left
        // pointing at a missing one.
        exec(QStringLiteral("DELETE FROM levtransar"));
        exec(QStringLiteral("DELETE FROM levfakturor"));
        exec(QStringLiteral("DELETE FROM defaults WHERE grupp = 'pivot'"));
        const char* levs[] = {"L100", "L200", "L300", "L400"};
        const char* konton[] = {"6110", "5410", "4010"};
        const char* objekt[] = {"P100", "P200"};
        int sysnr = 1;
        for (int n = 1; n <= 60; ++n) {
            // The factor wraps after 17 steps: n = 1 gives 250 * 2 + 0.25 = 500.25, n = 17 gives
            // 250 * 1 + 4.25 = 254.25.
            const double amount = 250.0 * (n % 17 + 1) + n * 0.25;
            // Every third invoice is psAttest, the others psReady. The same n % 3 picks the
            // account below, so the psAttest ones all land on 6110.
            exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, duedatum, belopp, cbelopp, moms, valuta, status, authorised, levfaktnr)"
                                " VALUES (?, ?, ?, ?, ?, ?, ?, 'SEK', ?, 0, ?)"),
                 {n, QString::fromLatin1(levs[n % 4]), QDateTime(QDate(2024, 3, 1).addDays(n), QTime(0, 0)),
                  QDateTime(QDate(2024, 4, 1).addDays(n), QTime(0, 0)), amount, amount, amount / 5,
                  n % 3 ? QStringLiteral("psReady") : QStringLiteral("psAttest"), QStringLiteral("F-%1").arg(1000 + n)});
            exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, objekt1, belopp, debet, kredit, exchangerate) VALUES (?, ?, ?, ?, ?, ?, 0, 1)"),
                 {sysnr++, n, QString::fromLatin1(konton[n % 3]), QString::fromLatin1(objekt[n % 2]), amount, amount});
        }
    }
    static QString templates() { return testenv::sourcePath(QStringLiteral("rapporter")); }
};

TEST_F(ReportPictures, PrintSelectionPreviewExportAndPivot)
{
    // Printers() hands out one shared source, so the two dialogs below see the invented printers
    // whatever the machine has installed, and the saved source goes back afterwards.
    TPrinterSource saved = Printers();
    Printers() = {[] { return QStringList{QStringLiteral("Kontorsskrivaren"), QStringLiteral("PDF")}; },
                  [] { return QStringLiteral("Kontorsskrivaren"); }, [](const QString&) { return true; }};
    {
        TUtskriftForm form(nullptr, data);
        form.LoadReport(templates() + QStringLiteral("/Kontering per objekt1.rtm"));
        // The callback ignores the size it is offered and answers with the form's own.
        shots::shoot(form, QStringLiteral("rapport-utskrift"), [&](QSize) { return form.size(); });
    }
    {
        TUtskriftUrvalForm form(nullptr, data);
        form.LoadReport(templates() + QStringLiteral("/Fakturajournal.rtm"));
        form.eSysNrTo->setValue(500);
        shots::shoot(form, QStringLiteral("rapport-urval"), [&](QSize) { return form.size(); });
    }
    Printers() = saved;

    TvbReport journal(TReportEnvironment::FromDataModule(*data));
    journal.LoadReport(templates() + QStringLiteral("/Fakturajournal.rtm"));
    journal.ShowAutoSearchDialog = false;
    {
        TrbPrintPreview preview(journal);
        // preview.Document() feeds the export and mail forms below, so a failed run must end the
        // test here.
        ASSERT_TRUE(preview.Generate());
        shots::shoot(preview, QStringLiteral("rapport-forhandsgranska"));
        // As in the program, with "&Epost".
        RegisterReports();
        TrbPreviewExportForm exportForm(preview.Document());
        exportForm.eFilnamn->setText(QStringLiteral("/home/ekonomi/Fakturajournal"));
        shots::shoot(exportForm, QStringLiteral("rapport-exportera"), [&](QSize) { return exportForm.sizeHint(); });
        TEpostRapportForm mailForm(*data, QStringLiteral("/tmp/Fakturajournal.pdf"), TExportFormat::Pdf, preview.Document().name);
        mailForm.eTill->setText(QStringLiteral("revisor@byran.se; ekonomichef@foretaget.se"));
        shots::shoot(mailForm, QStringLiteral("rapport-epost"), [&](QSize) { return mailForm.sizeHint(); });
    }
    {
        TPivotForm pivotForm(*data);
        pivotForm.LoadSheets();
        TPivotGrundForm* sheet = pivotForm.Sheet(0);
        sheet->MoveField(QStringLiteral("OBJEKT1"), pivot::Area::Row, 1);
        sheet->ShowFieldList(true);
        // Last row and last column, the corner where both totals meet. It is selected before
        // ShowDetails, so that the details have a cell to belong to.
        const QModelIndex total = sheet->PivotModel->index(sheet->PivotModel->rowCount() - 1, sheet->PivotModel->columnCount() - 1);
        sheet->cxPivot->selectionModel()->select(total, QItemSelectionModel::ClearAndSelect);
        sheet->ShowDetails(true);
        shots::shoot(pivotForm, QStringLiteral("pivot-detaljer"));
    }
}

} // namespace
