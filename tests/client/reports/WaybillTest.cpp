// "Inkommande följesedlar" over a fake accounting-system side: notes another invoice uses left
// out, view mode, unit prices and the error style, the connector's own refusal, and the take-over
// into coding rows keyed by FROMDOCNO and FROMDOCROW.

#include "WaybillF.h"

#include "Msgdlg.h"
#include "ScreenShots.h"
#include "XlsxPackage.h"
#include "vbDevExpress.h"
#include "TestCompany.h"
#include "vbFunc.h"

#include "db/Field.h"
#include "db/Format.h"
#include "grid/DataGrid.h"
#include "grid/GridColumn.h"
#include "grid/GridModel.h"
#include "AnsweringBoxes.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace norvika::reports;
using companytest::CompanyTest;

namespace {

// One delivery row as a test writes it. The texts are pointers to literals, which outlive the
// fake. An antal1 of 0 stands for nothing delivered, the case where no unit price can be worked
// out.
struct NoteRow {
    const char* artnr;
    double antal1;
    double beloppV;
    int radnr;
    const char* projekt;
};
// A note head with its rows. GetWaybills takes the supplier from its argument, so a note here
// belongs to whichever supplier is asked for.
struct Note {
    int loepnr;
    const char* foeljNr;
    QList<NoteRow> rows;
};

// Plays the accounting system from plain lists, so the window's rules are tested without a
// connector. The window loads through GetWaybills, has accounts filled in by GetArticleAccounts
// and ends with CloseAPI; a test sets notes, accounts or refusal beforehand and reads askedFor and
// closed afterwards.
class FakeWaybills : public TWaybillSource {
public:
    QList<Note> notes;
    QHash<QString, QString> accounts;   // article -> purchase account
    QString refusal;                    // set: GetWaybills throws the connector's message
    QString askedFor;
    // Counts of calls. A test compares closed before and after a load to see that the binding was
    // let go.
    int opened = 0, closed = 0;

    void CreateSPCSAdk() override { ++opened; }
    void GetWaybills(const QString& Id, db::ClientDataSet& heads, db::ClientDataSet& rows) override
    {
        askedFor = Id;
        // Thrown before a single record is appended, so a refusal leaves both datasets as they
        // were.
        if (!refusal.isEmpty())
            throw shared::EmyException(refusal);
        for (const Note& n : notes) {
            heads.Append();
            heads.FieldByName(QStringLiteral("LOEPNR")).SetAsFloat(n.loepnr);
            heads.FieldByName(QStringLiteral("LEVNR")).SetAsString(Id);
            heads.FieldByName(QStringLiteral("FOELJ_NR")).SetAsString(QString::fromLatin1(n.foeljNr));
            for (const NoteRow& r : n.rows) {
                // The rows get no note number of their own. They are added and posted while their
                // head is still being inserted, so the nesting and the late heads.Post() are what
                // tie them to it here.
                rows.Append();
                rows.FieldByName(QStringLiteral("ARTNR")).SetAsString(QString::fromLatin1(r.artnr));
                rows.FieldByName(QStringLiteral("ANTAL1")).SetAsFloat(r.antal1);
                rows.FieldByName(QStringLiteral("BELOPP_V")).SetAsFloat(r.beloppV);
                rows.FieldByName(QStringLiteral("RADNR")).SetAsFloat(r.radnr);
                rows.FieldByName(QStringLiteral("PROJEKT")).SetAsString(QString::fromLatin1(r.projekt));
                // The same value on each row, which is why the tests expect R10 in OBJEKT2 on
                // every row taken over from this fake.
                rows.FieldByName(QStringLiteral("RESENH")).SetAsString(QStringLiteral("R10"));
                rows.FieldByName(QStringLiteral("TXT")).SetAsString(QStringLiteral("Rad %1").arg(r.radnr));
                rows.Post();
            }
            heads.Post();
        }
    }
    void GetArticleAccounts(db::ClientDataSet& items) override
    {
        for (items.First(); !items.Eof(); items.Next()) {
            const QString art = items.FieldByName(QStringLiteral("ARTNR")).AsString();
            // The lookup is case-sensitive and an article without an account keeps the KONTO it
            // had. Note 103 says art1 but the map says ART1, so its row gets 4010 only if the
            // window treats the two spellings as one article.
            if (accounts.contains(art)) {
                items.Edit();
                items.FieldByName(QStringLiteral("KONTO")).SetAsString(accounts.value(art));
                items.Post();
            }
        }
        // Leaves the cursor on the first record again, as the loop ran it to the end.
        items.First();
    }
    void CloseAPI() override { ++closed; }
};

// Gives the window what a card would: a posted invoice head and its coding rows, as plain
// in-memory datasets. Invoice 5 exists only there, while invoice 6 exists only in the database, so
// the window has to combine both to decide which notes are free. The tests build TWaybillForm on
// these and call OpenWaybill before LoadWaybills.
class Waybills : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        // Both tables are emptied so that invoice 6, added below, is the only one in the database
        // with a claim on a note.
        exec(QStringLiteral("DELETE FROM levtransar"));
        exec(QStringLiteral("DELETE FROM levfakturor"));
        // Invoice 6 already uses delivery note 101.
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, status) VALUES (6, 'L100', 'psReceived')"));
        exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, fromdocno, fromdocrow) VALUES (1, 6, '6110', 5, '101', '1')"));
        // One note for each case: 101 is taken by invoice 6, 102 is partly on this invoice
        // already, and 103 is free.
        fake.notes = {
            {101, "A-101", {{"ART1", 1, 5, 1, "P100"}}},
            {102, "A-102", {{"ART1", 4, 100, 1, "P100"}, {"ART2", 0, 30, 2, "P200"}}},
            {103, "A-103", {{"art1", 2, 50, 1, "P100"}}},
        };
        // ART2 is left out on purpose of the expected result: its row comes over with an empty
        // KONTO.
        fake.accounts = {{QStringLiteral("ART1"), QStringLiteral("4010")}};

        head.AddField(QStringLiteral("SYSTEMNR"), db::FieldType::Integer);
        head.AddField(QStringLiteral("ID"), db::FieldType::String, 16);
        head.AddField(QStringLiteral("LEVNAMN"), db::FieldType::String, 50);
        head.AddField(QStringLiteral("VALUTAKURS"), db::FieldType::Float);
        head.CreateDataSet();
        head.Append();
        head.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(5);
        head.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("L100"));
        head.FieldByName(QStringLiteral("LEVNAMN")).SetAsString(QStringLiteral("Kontorsvaror AB"));
        // The rate behind BeloppUniversal: an amount of 100 is shown as 150.
        head.FieldByName(QStringLiteral("VALUTAKURS")).SetAsFloat(1.5);
        head.Post();
        rows.AddField(QStringLiteral("SYSNR"), db::FieldType::Integer);
        for (const char* f : {"KONTO", "OBJEKT1", "OBJEKT2", "INFO", "FROMDOCNO", "FROMDOCROW"})
            rows.AddField(QString::fromLatin1(f), db::FieldType::String, 60);
        rows.AddField(QStringLiteral("BELOPP"), db::FieldType::Float);
        rows.CreateDataSet();
        // This invoice has row 1 of note 102 already, with its own amount.
        rows.Append();
        // A positive key marks a row that is already stored; rows added by the take-over get
        // negative ones. The test also uses this key to find the row again.
        rows.FieldByName(QStringLiteral("SYSNR")).SetAsInteger(5);
        rows.FieldByName(QStringLiteral("KONTO")).SetAsString(QStringLiteral("6110"));
        // Differs from the 100 on the note, so an overwritten amount would be noticed.
        rows.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(77);
        rows.FieldByName(QStringLiteral("FROMDOCNO")).SetAsString(QStringLiteral("102"));
        rows.FieldByName(QStringLiteral("FROMDOCROW")).SetAsString(QStringLiteral("1"));
        rows.Post();
    }

    static QStringList listed(TWaybillForm& form)
    {
        // Goes by the places shown in the grid, so notes that were filtered away do not appear.
        QStringList out;
        grid::GridModel& m = form.cxgWaybill->model();
        for (int r = 0; r < m.recordCount(); ++r)
            out << m.displayText(m.sourceRowAt(r), *form.cxgWaybill->columnByField(QStringLiteral("LOEPNR")));
        return out;
    }
    // A cell of the rows grid at a place shown, as text, and whether it is in the error style.
    static QString cell(TWaybillForm& form, int row, const char* field)
    {
        grid::GridModel& m = form.cxgRows->model();
        return m.displayText(m.sourceRowAt(row), *form.cxgRows->columnByField(QString::fromLatin1(field)));
    }
    static bool errorStyle(TWaybillForm& form, int row, const char* field)
    {
        grid::GridModel& m = form.cxgRows->model();
        // The error style is recognised by its red text alone.
        return m.cellStyle(m.sourceRowAt(row), *form.cxgRows->columnByField(QString::fromLatin1(field))).textColor == QColor(Qt::red);
    }

    FakeWaybills fake;
    db::ClientDataSet head, rows;
};

// Takes notes 102 and 103 over in one go, where 102 is half present already. It checks the list,
// the prices and the styles first, since they depend on the window still being open.
TEST_F(Waybills, NotesOfOtherInvoicesAreLeftOutAndTakingOverKeysTheRows)
{
    TWaybillForm form(*data, fake);
    form.OpenWaybill(head, rows);
    form.SetViewMode(false);
    EXPECT_EQ(form.Logic.Heading, QStringLiteral("L100 - Kontorsvaror AB"));
    // The coding row that is current when the window opens names note 102 in FROMDOCNO, and this
    // is known before the notes are loaded.
    EXPECT_EQ(form.Logic.ALoepNr, QStringLiteral("102"));
    form.LoadWaybills();
    EXPECT_EQ(fake.askedFor, QStringLiteral("L100"));
    // The source is closed as soon as the load is done; the take-over further down works on what
    // was read.
    EXPECT_EQ(fake.closed, 1);
    EXPECT_EQ(listed(form), (QStringList{QStringLiteral("102"), QStringLiteral("103")}));
    EXPECT_EQ(form.lLoepNr->text(), QStringLiteral("102")) << "the note of the current coding row";
    EXPECT_FALSE(form.bOk->isEnabled()) << "nothing checked";

    // Unit prices: 100 for 4 is 25 a piece; nothing delivered shows none.
    ASSERT_EQ(form.cxgRows->model().recordCount(), 2);
    EXPECT_EQ(cell(form, 0, "prelprisst"), db::formatFloat(QStringLiteral("###,###,##0.00"), 25));
    // With ANTAL1 0 there is nothing to divide by, so both price cells stay empty instead of
    // showing 30 or zero, and two empty prices do not count as a difference.
    EXPECT_TRUE(cell(form, 1, "prelprisst").isEmpty());
    EXPECT_TRUE(cell(form, 1, "prisperstyck").isEmpty());
    EXPECT_FALSE(errorStyle(form, 0, "prisperstyck"));
    EXPECT_FALSE(errorStyle(form, 1, "prisperstyck"));
    EXPECT_EQ(cell(form, 0, "BeloppUniversal"), db::formatFloat(QStringLiteral("###,###,##0.00"), 150)) << "in the company currency";
    // Only the current price follows the amount: 120 / 4 = 30, while prelprisst stays at the
    // note's 100 / 4 = 25. The mismatch turns prisperstyck red.
    form.SetBelopp(0, 120);
    EXPECT_EQ(cell(form, 0, "prisperstyck"), db::formatFloat(QStringLiteral("###,###,##0.00"), 30));
    EXPECT_TRUE(errorStyle(form, 0, "prisperstyck"));
    EXPECT_FALSE(errorStyle(form, 0, "prelprisst"));
    EXPECT_EQ(cell(form, 0, "prelprisst"), db::formatFloat(QStringLiteral("###,###,##0.00"), 25));

    // Places in the list of notes, not note numbers: 0 is 102 and 1 is 103.
    form.SetChecked(0, true);
    form.SetChecked(1, true);
    EXPECT_TRUE(form.bOk->isEnabled());
    form.bOk->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);

    // Note 102 row 1 existed: kept at 77. Its row 2 and note 103's row are new.
    ASSERT_EQ(rows.RecordCount(), 3);
    ASSERT_TRUE(rows.Locate(QStringLiteral("SYSNR"), 5));
    // Neither the note's 100 nor the 120 typed above replaces it, because a row whose FROMDOCNO
    // and FROMDOCROW are already there is skipped.
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("BELOPP")).AsFloat(), 77);
    struct Expected {
        const char* docno;
        const char* docrow;
        const char* konto;
        const char* objekt1;
        double belopp;
    };
    // 102/2 has no account from the article or the note, so KONTO is empty. 103/1 has 4010 from
    // ART1.
    for (const Expected& e : {Expected{"102", "2", "", "P200", 30}, Expected{"103", "1", "4010", "P100", 50}}) {
        SCOPED_TRACE(e.docno);
        bool found = false;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            // Both keys are compared, as row 1 occurs in both notes and 102 has two rows.
            if (rows.FieldByName(QStringLiteral("FROMDOCNO")).AsString() != QLatin1String(e.docno)
                || rows.FieldByName(QStringLiteral("FROMDOCROW")).AsString() != QLatin1String(e.docrow))
                continue;
            found = true;
            EXPECT_LT(rows.FieldByName(QStringLiteral("SYSNR")).AsInteger(), 0) << "a temporary key";
            EXPECT_EQ(rows.FieldByName(QStringLiteral("KONTO")).AsString(), QString::fromLatin1(e.konto));
            EXPECT_EQ(rows.FieldByName(QStringLiteral("OBJEKT1")).AsString(), QString::fromLatin1(e.objekt1));
            EXPECT_EQ(rows.FieldByName(QStringLiteral("OBJEKT2")).AsString(), QStringLiteral("R10"));
            EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("BELOPP")).AsFloat(), e.belopp);
        }
        // Without this a missing row would pass, since the checks above run only on a match.
        EXPECT_TRUE(found);
    }

    // Taken over again: nothing changes.
    TWaybillForm again(*data, fake);
    again.OpenWaybill(head, rows);
    again.LoadWaybills();
    // Each row of both notes is now on the invoice, so the count stays at the one original plus
    // two added.
    again.SetChecked(0, true);
    again.SetChecked(1, true);
    again.bOk->click();
    EXPECT_EQ(rows.RecordCount(), 3);
}

// Two ways of getting less than the full window: view mode narrows the list and hides OK, and a
// refusal from the source ends the window without touching the coding rows.
TEST_F(Waybills, ViewModeListsOnlyTheInvoicesOwnNotesAndTheConnectorsRefusalAborts)
{
    TWaybillForm view(*data, fake);
    view.OpenWaybill(head, rows);
    view.SetViewMode(true);
    view.LoadWaybills();
    // Note 103 is free but on no row of this invoice, so view mode leaves it out.
    EXPECT_EQ(listed(view), QStringList{QStringLiteral("102")});
    // Asked relative to the window, because this window is never shown and isVisible() would be
    // false in any case.
    EXPECT_FALSE(view.bOk->isVisibleTo(&view));

    // Answers the message box and keeps its text; a real box would wait for a user.
    testenv::AnsweringBoxes answer(shared::mbCancel);
    QStringList& told = answer.texts;
    fake.refusal = QStringLiteral("Inkommande följesedklar fungerar bara med version 2018.6 och senare av Visma Administration!");
    const int closedBefore = fake.closed;
    TWaybillForm refused(*data, fake);
    refused.OpenWaybill(head, rows);
    // The exception does not come out of LoadWaybills. It is told in a box, and the window's
    // result becomes mrAbort.
    refused.LoadWaybills();
    EXPECT_EQ(refused.result(), shared::mrAbort);
    EXPECT_EQ(told, QStringList{fake.refusal});
    EXPECT_EQ(fake.closed, closedBefore + 1) << "the binding is closed after a refusal too";
    EXPECT_EQ(rows.RecordCount(), 1);
}

} // namespace

namespace {

// Uses two windows in turn, the second seeing only what the first stored when it closed. In
// between, the export actions are tried on each grid, as they act on the grid last given to
// PreparePopup.
TEST_F(Waybills, BothGridsKeepTheirLayoutsAndOfferTheExportMenu)
{
    const int wide = 260;
    {
        TWaybillForm form(*data, fake);
        form.OpenWaybill(head, rows);
        form.show();
        form.LoadWaybills();
        // Widths are changed after show() and the load, so neither of them can put other values
        // back before the window is closed.
        form.cxgWaybill->columnByField(QStringLiteral("FOELJ_NR"))->setWidth(wide);
        form.cxgRows->columnByField(QStringLiteral("TXT"))->setWidth(333);
        // Hidden fields are kept out of the column chooser; the shown ones are offered.
        EXPECT_FALSE(form.cxgRows->columnByField(QStringLiteral("RADNR"))->visible());
        EXPECT_FALSE(form.cxgRows->columnByField(QStringLiteral("RADNR"))->customizable());
        EXPECT_TRUE(form.cxgRows->columnByField(QStringLiteral("KONTO"))->customizable());

        QList<grid::DataGrid*> exported;
        // Takes the place of the real export and notes which grid it was handed, so the order of
        // the list shows that each popup led to its own grid.
        form.ExportGrid = [&](grid::DataGrid& g) { exported << &g; };
        for (grid::DataGrid* g : {form.cxgWaybill, form.cxgRows}) {
            form.PreparePopup(*g);
            EXPECT_TRUE(form.aExport->isEnabled());
            form.aExport->trigger();
        }
        EXPECT_EQ(exported, (QList<grid::DataGrid*>{form.cxgWaybill, form.cxgRows}));
        EXPECT_EQ(form.aExport->toolTip(), QStringLiteral("Exporterar direkt till MS Excel"));
        // "&Spara som Excel...": the rows of the grid clicked, in a workbook.
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("rader.xlsx"));
        // Supplies the file name directly, so no file dialog opens and the workbook lands in the
        // temporary folder.
        form.DevExpress().AskExportFileName = [&](QWidget*) { return book; };
        form.PreparePopup(*form.cxgRows);
        form.aSparaExcel->trigger();
        const QStringList cells = xlsxtest::cellTexts(xlsxtest::packageMember(book, "xl/worksheets/sheet1.xml"));
        EXPECT_TRUE(cells.contains(QStringLiteral("Artikelnr"))) << cells.join(u'|').toStdString();
        EXPECT_TRUE(cells.contains(QStringLiteral("ART2"))) << cells.join(u'|').toStdString();
        EXPECT_FALSE(cells.contains(QStringLiteral("A-102"))) << "the notes' grid is not in it";
        // Closing is what stores the layouts, so it must happen before the next window is made.
        form.bAvbryt->click();
    }
    {
        // Stored on closing, put back on the next opening.
        TWaybillForm again(*data, fake);
        again.OpenWaybill(head, rows);
        again.show();
        // Read before LoadWaybills, so the stored widths are already back once the window is
        // shown.
        EXPECT_EQ(again.cxgWaybill->columnByField(QStringLiteral("FOELJ_NR"))->width(), wide);
        EXPECT_EQ(again.cxgRows->columnByField(QStringLiteral("TXT"))->width(), 333);
        // "&Återställ" gives the focused grid its first layout back.
        again.PreparePopup(*again.cxgRows);
        again.aAterstall->trigger();
        // 200 is the width the column starts with, not the 333 stored by the first window.
        EXPECT_EQ(again.cxgRows->columnByField(QStringLiteral("TXT"))->width(), 200);
        EXPECT_EQ(again.cxgWaybill->columnByField(QStringLiteral("FOELJ_NR"))->width(), wide) << "the other grid keeps its own";
        again.LoadWaybills();
        again.bAvbryt->click();
    }
}

} // namespace

namespace {

// The window for the documentation, with a changed amount in the error style (made only when
// NORVIKA_SCREENSHOT_DIR names a folder).
TEST_F(Waybills, Picture)
{
    // Skipped and not failed without the variable, so an ordinary run needs no folder for
    // pictures.
    if (qEnvironmentVariable("NORVIKA_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "NORVIKA_SCREENSHOT_DIR not set";
    for (Note& n : fake.notes)
        for (NoteRow& r : n.rows)
            r.projekt = "P100";
    // Joins the list as its third note, since 101 is held by invoice 6; places 0 and 1 are still
    // 102 and 103.
    fake.notes.append({104, "A-104", {{"ART3", 12, 360, 1, "P200"}, {"ART1", 2, 50, 2, "P100"}, {"ART4", 1, 1250, 3, "P200"}}});
    TWaybillForm form(*data, fake);
    form.OpenWaybill(head, rows);
    form.SetViewMode(false);
    form.show();
    form.LoadWaybills();
    form.SetChecked(0, true);
    // Gives 120 / 4 = 30 against the note's 25, which puts the price in red for the picture.
    form.SetBelopp(0, 120);
    // Moves the focus to the second row, away from the changed one.
    form.cxgRows->focusRecord(form.cxgRows->model().sourceRowAt(1));
    shots::shoot(form, QStringLiteral("inkommande-foljesedlar"));
    form.bAvbryt->click();
}

} // namespace
