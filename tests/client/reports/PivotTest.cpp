// The panel "Pivot" on the seeded company: sheets stored in `defaults` and found again, their
// names and order, the analysis data with the discretion rule, periods, the details and the jump
// to an invoice, and bad stored layouts.

#include "PivotF.h"
#include "PivotSheets.h"
#include "rbPreviewExportF.h"

#include "Msgdlg.h"
#include "TestCompany.h"
#include "vbDefault.h"
#include "AnsweringBoxes.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace norvika::reports;
using companytest::CompanyTest;

namespace {

// Pure functions, tried without a database or a form. The dates are passed in rather than read
// from the clock, so the results hold on whatever day the test runs.
TEST(PivotSheets, NamesAndPeriods)
{
    // A sheet name keeps A-Z and digits only: lower case is raised, while spaces, hyphens,
    // underscores and å, ä, ö are dropped and not transliterated, so "åäö-x_y" leaves just "XY".
    EXPECT_EQ(CleanSheetName(QStringLiteral("Kostnader 2024")), QStringLiteral("KOSTNADER2024"));
    EXPECT_EQ(CleanSheetName(QStringLiteral("åäö-x_y")), QStringLiteral("XY"));
    // The key is "TS_", the cleaned name and a running number from 1, so "KOSTNADER2024" becomes
    // "TS_KOSTNADER20241", where the last 1 is the counter and not part of the year.
    EXPECT_EQ(UniqueSheetName(QStringLiteral("KOSTNADER2024"), {QStringLiteral("TS_STANDARD1")}), QStringLiteral("TS_KOSTNADER20241"));
    // Names already taken are compared without regard to case: the lower-case key occupies number
    // 1 and the next free number is 2.
    EXPECT_EQ(UniqueSheetName(QStringLiteral("KOSTNADER2024"), {QStringLiteral("ts_kostnader20241")}), QStringLiteral("TS_KOSTNADER20242"));

    // Weeks run from Monday to Sunday, so Wednesday the 13th belongs to 11-17 March and the week
    // before starts on the 4th.
    const QDate wednesday(2024, 3, 13);
    EXPECT_EQ(ThisWeek(wednesday).Start, QDate(2024, 3, 11));
    EXPECT_EQ(ThisWeek(wednesday).Slut, QDate(2024, 3, 17));
    EXPECT_EQ(LastWeek(wednesday).Start, QDate(2024, 3, 4));
    // 2024 is a leap year, so the month's end must be calculated and not assumed to be the 28th.
    EXPECT_EQ(ThisMonth(QDate(2024, 2, 10)).Slut, QDate(2024, 2, 29));
    // The 31st of January tests two edges at once: the step back must cross into the previous
    // year, and the month must be taken whole, from its first day to its last.
    EXPECT_EQ(LastMonth(QDate(2024, 1, 31)).Start, QDate(2023, 12, 1));
    EXPECT_EQ(LastMonth(QDate(2024, 1, 31)).Slut, QDate(2023, 12, 31));
    // With no fiscal years to go by, the periods are calendar years.
    const TUrvalPeriod calendar = PeriodsFor(norvika::data::erptCompact, {}, wednesday);
    EXPECT_EQ(calendar.DettaYear.Start, QDate(2024, 1, 1));
    EXPECT_EQ(calendar.ForraYear.Slut, QDate(2023, 12, 31));
    // With fiscal years given, the current year is the one that contains the date, not the one
    // named after it: 13 March 2024 falls in 1 May 2023 - 30 April 2024, and the year before it in
    // the list becomes the previous year.
    const TUrvalPeriod fiscal = PeriodsFor(norvika::data::erptAdmin,
                                           {{QDate(2022, 5, 1), QDate(2023, 4, 30)}, {QDate(2023, 5, 1), QDate(2024, 4, 30)}}, wednesday);
    EXPECT_EQ(fiscal.DettaYear.Start, QDate(2023, 5, 1));
    EXPECT_EQ(fiscal.ForraYear.Slut, QDate(2023, 4, 30));
}

// Each test starts with no stored sheets and the same three invoices with four coding rows. The
// expected totals follow from the rows: 1125 for all, 125 without the discreet invoice 3, and 1085
// without account 5410 (40).
class Pivot : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        exec(QStringLiteral("DELETE FROM defaults WHERE grupp = 'pivot'"));
        exec(QStringLiteral("DELETE FROM levtransar"));
        exec(QStringLiteral("DELETE FROM levfakturor"));
        exec(QStringLiteral("DELETE FROM attest"));
        // Yesterday rather than a fixed date, so the invoices are recent on every run and lie well
        // outside the period in 2020 that a test below chooses.
        const QDate day = QDate::currentDate().addDays(-1);
        // Every invoice has the head amount 100 whatever its rows add up to (100, 25 and 1000), so
        // a total taken from the heads cannot pass for one taken from the rows. The last argument
        // goes to `authorised`, where 1 makes the invoice discreet.
        auto invoice = [&](int n, const char* lev, int discreet) {
            exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, cbelopp, status, authorised) VALUES (?, ?, ?, 100, 100, 'psReady', ?)"),
                 {n, QString::fromLatin1(lev), QDateTime(day, QTime(0, 0)), discreet});
        };
        invoice(1, "L100", 0);
        invoice(2, "L200", 0);
        invoice(3, "L100", 1);
        // Captured by reference by the lambda below, which counts it up once per row to keep the
        // row numbers unique across invoices.
        int sysnr = 1;
        // The exchange rate 1 makes the amount in SEK the same as the row's amount.
        auto row = [&](int invoice, const char* konto, double belopp) {
            exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, debet, kredit, exchangerate) VALUES (?, ?, ?, ?, ?, 0, 1)"),
                 {sysnr++, invoice, QString::fromLatin1(konto), belopp, belopp});
        };
        row(1, "6110", 60);
        row(1, "5410", 40);
        row(2, "6110", 25);
        row(3, "6110", 1000);
    }

    // The column names do not tell what they hold: `data` takes the tab's caption, `texter` its
    // position as text and `databinary` the sheet's XML.
    void storeRow(const QString& id, const QString& caption, const QString& position, const QByteArray& xml)
    {
        exec(QStringLiteral("INSERT INTO defaults (grupp, id, userid, data, texter, databinary) VALUES ('pivot', ?, '  ', ?, ?, ?)"),
             {id, caption, position, xml});
    }
    int storedRows() { return count(QStringLiteral("SELECT COUNT(*) FROM defaults WHERE grupp = 'pivot'")); }
    // The grand total is the cell in the last row and last column; data field 0 is "Belopp". The
    // sheet's data must be open and the result must have rows, as the engine pointer is followed
    // unchecked and the indexes are counted back from the sizes.
    static QVariant grand(const TPivotGrundForm& s, int data = 0)
    {
        const auto& r = s.PivotModel->engine()->result();
        return r.cell(r.rows.size() - 1, r.columns.size() - 1, static_cast<size_t>(data));
    }
};

TEST_F(Pivot, ACompanyWithoutSheetsGetsTheStandardSheetStoredAtOnce)
{
    TPivotForm form(*data);
    form.LoadSheets();
    ASSERT_EQ(form.PageControl->count(), 1);
    EXPECT_EQ(form.PageControl->tabText(0), QStringLiteral("Standard"));
    TPivotGrundForm* s = form.Sheet(0);
    EXPECT_EQ(s->TabName, QStringLiteral("TS_STANDARD1"));
    EXPECT_EQ(storedRows(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT data FROM defaults WHERE grupp = 'pivot' AND id = 'TS_STANDARD1'")).toString(), QStringLiteral("Standard"));
    // ANNA sees every invoice: 60 + 40 + 25 + 1000 in "Belopp".
    ASSERT_TRUE(s->PivotModel->engine());
    EXPECT_DOUBLE_EQ(grand(*s).toDouble(), 1125.0);
    // Creating and storing the standard sheet does not count as a change the user has to save.
    EXPECT_FALSE(s->isChanged);
    EXPECT_FALSE(form.isChanged());
    // Leaving the panel closes the data; showing it again re-opens it.
    form.Deaktivera();
    EXPECT_FALSE(s->PivotModel->engine());
    form.Uppdatera(true);
    ASSERT_TRUE(s->PivotModel->engine());
    EXPECT_DOUBLE_EQ(grand(*s).toDouble(), 1125.0);
}

TEST_F(Pivot, StoredSheetsOpenInTextOrderBlankCaptionsSkippedShortXmlStoredAgain)
{
    // Positions are sorted as text, so "10" and "11" come before "2". The four bytes of "<x/>" are
    // too short to be a sheet.
    for (const QString& pos : {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("2")})
        storeRow(QStringLiteral("TS_P") + pos, QStringLiteral("Flik ") + pos, pos, QByteArray("<x/>"));
    // Position 3 would put this one last, but a blank caption gives it no tab.
    storeRow(QStringLiteral("TS_BLANK1"), QStringLiteral(" "), QStringLiteral("3"), QByteArray());
    TPivotForm form(*data);
    form.LoadSheets();
    QStringList captions;
    for (int i = 0; i < form.PageControl->count(); ++i)
        captions << form.PageControl->tabText(i);
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Flik 0"), QStringLiteral("Flik 1"), QStringLiteral("Flik 10"), QStringLiteral("Flik 11"),
                                     QStringLiteral("Flik 2")}));
    // The short XML was replaced by a whole sheet.
    EXPECT_GT(value(QStringLiteral("SELECT OCTET_LENGTH(databinary) FROM defaults WHERE grupp = 'pivot' AND id = 'TS_P10'")).toInt(), 100);
}

TEST_F(Pivot, AMovedFieldIsSavedAndFoundAgainAndUndoAsks)
{
    testenv::AnsweringBoxes boxes;
    {
        // The inner scope destroys this form before the next one opens, so what the second form
        // shows can only come from the database.
        TPivotForm form(*data);
        form.LoadSheets();
        TPivotGrundForm* s = form.Sheet(0);
        EXPECT_FALSE(s->MoveField(QStringLiteral("BELOPP"), pivot::Area::Row)) << "amounts only in the data area";
        ASSERT_TRUE(s->MoveField(QStringLiteral("KONTO"), pivot::Area::Row, 0));
        EXPECT_TRUE(s->isChanged);
        EXPECT_TRUE(form.isChanged());
        EXPECT_TRUE(s->aSpara->isEnabled());
        // Leaving out 5410 takes away its single row of 40: 1125 - 40 = 1085.
        s->SetExcluded(QStringLiteral("KONTO"), {QStringLiteral("5410")});
        EXPECT_DOUBLE_EQ(grand(*s).toDouble(), 1085.0);
        s->Spara();
        EXPECT_FALSE(s->isChanged);
        // A change after saving is undone back to what was saved.
        s->MoveField(QStringLiteral("ID"), pivot::Area::Filter);
        // The answer must be queued before Undo, which asks its question during the call.
        boxes.answers = {shared::mbYes};
        s->Undo();
        EXPECT_EQ(boxes.texts.last(), QStringLiteral("Ångra ändringarna i pivottabellen?"));
        // Undo goes back to the last save and not to the standard layout: ID is hidden again,
        // while KONTO keeps the row area it was saved with.
        EXPECT_EQ(s->Layout.field(QStringLiteral("ID"))->area, pivot::Area::Hidden);
        EXPECT_EQ(s->Layout.field(QStringLiteral("KONTO"))->area, pivot::Area::Row);
    }
    // Reopened: the stored layout.
    TPivotForm again(*data);
    again.LoadSheets();
    TPivotGrundForm* s = again.Sheet(0);
    EXPECT_EQ(s->Layout.field(QStringLiteral("KONTO"))->area, pivot::Area::Row);
    EXPECT_EQ(s->Layout.field(QStringLiteral("KONTO"))->areaIndex, 0);
    // The excluded values are stored with the layout, which is why the total below is 1085 again
    // and not 1125.
    EXPECT_EQ(s->Layout.field(QStringLiteral("KONTO"))->excluded, QSet<QString>{QStringLiteral("5410")});
    EXPECT_DOUBLE_EQ(grand(*s).toDouble(), 1085.0);
    EXPECT_FALSE(s->isChanged);
}

// The value columns' titles ("6110 / Konto 6110 - Belopp SEK") show whole.
TEST_F(Pivot, TheValueColumnsAreAsWideAsTheirTitles)
{
    TPivotForm form(*data);
    form.resize(1280, 800);
    // The form is shown and the events are run before measuring, so that the widths are those of a
    // laid-out view.
    form.show();
    form.LoadSheets();
    TPivotGrundForm* s = form.Sheet(0);
    ASSERT_TRUE(s);
    s->Uppdatera();
    QApplication::processEvents();
    QTableView& view = *s->cxPivot;
    const int columns = s->PivotModel->columnCount();
    // Without a value column the loop below would check nothing and still pass.
    ASSERT_GT(columns, s->PivotModel->labelColumns());
    for (int c = s->PivotModel->labelColumns(); c < columns; ++c) {
        const QString title = s->PivotModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        SCOPED_TRACE(title.toStdString());
        EXPECT_GE(view.columnWidth(c), view.horizontalHeader()->fontMetrics().horizontalAdvance(title) + 8);
    }
}

TEST_F(Pivot, NewTabsRenamingAndClosing)
{
    testenv::AnsweringBoxes boxes;
    TPivotForm form(*data);
    form.LoadSheets();
    // The answer hook is shared by all name dialogs in the process, so it is put back after use;
    // otherwise later tests would get this one's reply.
    auto previous = TNamnForm::Answer();
    TNamnForm::Answer() = [](const QString&) { return std::optional<QString>(QStringLiteral("Kostnader 2024")); };
    // Two tabs may share a caption, since the stored key and not the caption tells them apart: the
    // second gets number 2.
    form.NyFlik();
    form.NyFlik();
    TNamnForm::Answer() = previous;
    ASSERT_EQ(form.PageControl->count(), 3);
    EXPECT_EQ(form.Sheet(1)->TabName, QStringLiteral("TS_KOSTNADER20241"));
    EXPECT_EQ(form.Sheet(2)->TabName, QStringLiteral("TS_KOSTNADER20242"));
    EXPECT_EQ(form.PageControl->currentIndex(), 2);
    EXPECT_EQ(storedRows(), 3);

    TNamnForm::Answer() = [](const QString& old) { return std::optional<QString>(old + QStringLiteral(" (ny)")); };
    // Renaming changes the caption only. The row is still found under its old key, which was
    // formed from the first name.
    form.BytNamn(1);
    TNamnForm::Answer() = previous;
    EXPECT_EQ(form.PageControl->tabText(1), QStringLiteral("Kostnader 2024 (ny)"));
    EXPECT_EQ(value(QStringLiteral("SELECT data FROM defaults WHERE grupp = 'pivot' AND id = 'TS_KOSTNADER20241'")).toString(),
              QStringLiteral("Kostnader 2024 (ny)"));

    // Answering no must leave the tab in place; the same call answered with yes removes both the
    // tab and its stored row.
    boxes.answers = {shared::mbNo};
    form.StangFlik(2);
    EXPECT_EQ(form.PageControl->count(), 3);
    EXPECT_EQ(boxes.texts.last(), QStringLiteral("Radera fliken Kostnader 2024 och allt dess innehåll?"));
    boxes.answers = {shared::mbYes};
    form.StangFlik(2);
    EXPECT_EQ(form.PageControl->count(), 2);
    EXPECT_EQ(storedRows(), 2);
    // Unlike StangFlik, this only hides the tab, so index 1 still exists and can be asked whether
    // it is visible.
    form.Radera(1);
    EXPECT_FALSE(form.PageControl->isTabVisible(1));
    EXPECT_EQ(storedRows(), 2) << "hiding keeps the stored sheet";
}

TEST_F(Pivot, DiscreetInvoicesPeriodsDetailsAndTheJumpToAnInvoice)
{
    testenv::AnsweringBoxes boxes;
    // A session of its own for another user. It must outlive the form, which works on its data
    // module.
    auto carl = login(QStringLiteral("CARL"));
    TPivotForm form(*carl->data);
    form.LoadSheets();
    TPivotGrundForm* s = form.Sheet(0);
    EXPECT_DOUBLE_EQ(grand(*s).toDouble(), 125.0) << "the discreet invoice is not CARL's to see";

    // A period that ends before the invoices leaves nothing.
    s->Today = [] { return QDate(2020, 6, 10); };
    // June 2020 as a whole, set from the replaced clock. The new period reaches the result through
    // the Uppdatera below.
    s->SetPeriod(true, ThisMonth(s->Today()).Start, ThisMonth(s->Today()).Slut);
    EXPECT_TRUE(s->isChanged);
    s->Uppdatera();
    // The test for no cells comes first, so the grand total is not looked up in an empty result.
    EXPECT_TRUE(s->PivotModel->engine()->result().cells.empty() || !grand(*s).isValid());
    s->SetPeriod(false, s->dtpStart->date(), s->dtpSlut->date());
    s->Uppdatera();

    // The details of the grand total, and a double click on a row opens its invoice.
    const QModelIndex last = s->PivotModel->index(s->PivotModel->rowCount() - 1, s->PivotModel->columnCount() - 1);
    // ShowDetails works from the selected cell, so the selection has to be made first.
    s->cxPivot->selectionModel()->select(last, QItemSelectionModel::ClearAndSelect);
    s->ShowDetails(true);
    // The rows of 60, 40 and 25 behind CARL's 125; the discreet row of 1000 must not turn up here
    // either.
    ASSERT_EQ(s->Detaljer->rowCount(), 3);
    EXPECT_TRUE(s->lDetaljerSum->text().contains(QStringLiteral("Belopp: 125")));
    QList<int> opened;
    auto previous = TPivotForm::HittaFaktura();
    // Records the invoice numbers instead of opening anything. The lambda refers to a local list,
    // so the earlier hook must be restored before the test ends.
    TPivotForm::HittaFaktura() = [&](int n) { opened << n; };
    s->DetailsDoubleClicked(0);
    s->DetailsDoubleClicked(2);
    TPivotForm::HittaFaktura() = previous;
    ASSERT_EQ(opened.size(), 2);
    // The order of the detail rows is not promised, so either of the two visible invoices will do,
    // but never number 3.
    for (int n : opened)
        EXPECT_TRUE(n == 1 || n == 2) << n;
    s->tcDetails->setCurrentIndex(1);
    EXPECT_GE(s->Lista->rowCount(), 2);

    // The pivot to a spreadsheet.
    QTemporaryDir dir;
    s->ExportExcel(dir.filePath(QStringLiteral("VebroNorvika.xlsx")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("VebroNorvika.xlsx"))));
}

TEST_F(Pivot, BadStoredLayoutsAndOversizedPivots)
{
    testenv::AnsweringBoxes boxes;
    TPivotSheetState bad;
    bad.tabName = QStringLiteral("TS_TRASIG1");
    bad.caption = QStringLiteral("Trasig");
    bad.formName = QStringLiteral("TS_TRASIG11");
    // Wrapped by BuildSheetXml this gives a well-formed sheet whose layout decodes but cannot be
    // read. The second sheet fails one step earlier, as its layout text is not even base64.
    bad.layout = "this is no layout at all";
    storeRow(bad.tabName, bad.caption, QStringLiteral("0"), BuildSheetXml(bad));
    QByteArray notBase64 = BuildSheetXml(bad);
    notBase64.replace(bad.layout.toBase64(), "!!!not base64!!!");
    storeRow(QStringLiteral("TS_B64"), QStringLiteral("B64"), QStringLiteral("1"), notBase64);
    {
        TPivotForm form(*data);
        form.LoadSheets();
        ASSERT_EQ(form.PageControl->count(), 2);
        // One message per bad sheet, and both tabs open all the same.
        EXPECT_EQ(boxes.texts.size(), 2);
        EXPECT_TRUE(boxes.texts.first().contains(QStringLiteral("Trasig")));
        EXPECT_EQ(form.Sheet(0)->Layout.field(QStringLiteral("LEVNAMN"))->area, pivot::Area::Row) << "the design layout";
    }
    // Compared after the form is gone, so a write on closing would show as well. Short XML is
    // replaced on loading, but a full sheet that cannot be read is kept byte for byte.
    EXPECT_EQ(value(QStringLiteral("SELECT databinary FROM defaults WHERE id = 'TS_TRASIG1'")).toByteArray(), BuildSheetXml(bad))
        << "nothing written over the stored sheet";

    boxes.texts.clear();
    const size_t limit = TPivotGrundForm::CellLimit();
    // CellLimit returns a reference to a shared setting. Five cells is less than the standard
    // sheet needs; the old limit is restored before the assertion that could end the test early.
    TPivotGrundForm::CellLimit() = 5;
    exec(QStringLiteral("DELETE FROM defaults WHERE grupp = 'pivot'"));
    {
        TPivotForm form(*data);
        form.LoadSheets();
        // Over the limit the sheet still gets its tab but no engine, so there is no partial result
        // to show.
        EXPECT_FALSE(form.Sheet(0)->PivotModel->engine());
    }
    TPivotGrundForm::CellLimit() = limit;
    ASSERT_FALSE(boxes.texts.isEmpty());
    EXPECT_TRUE(boxes.texts.first().startsWith(QStringLiteral("Matrisen blir för stor")));
}

} // namespace
