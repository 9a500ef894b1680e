// The page "Mallar" and its editor on a real company database: temporary keys, the numbers of
// the series on save, changing a template saved in an earlier visit, deleting, and the validity
// of the rows the editor lets through.
#include "PopupF.h"
#include "PropMallarFrame.h"
#include "Msgdlg.h"
#include "TestCompany.h"
#include "vbFunc.h"

#include "db/Reconcile.h"
#include "grid/DataGrid.h"
#include "AnsweringBoxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

using namespace norvika::admin;
using companytest::CompanyTest;

namespace {

using Row = TEditMallForm::Row;

// Drives the template page through its actions against a company database and then reads the
// tables back with SQL. Before each test the fixture strips the database down to template 1 with
// the series counter at 1, then builds and loads a page. A test stores the editor's answer with
// answer(), triggers aNy, aChange or aDelete, and calls Spara; locate() chooses the record that
// the next field read, change or delete works on. Later tests build TEditMallForm directly and
// type into its grid.
class PropMallar : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        // Rows are deleted before their templates, so at no point does a row refer to a template
        // that is gone.
        exec(QStringLiteral("DELETE FROM mallrader WHERE mall <> 1"));
        exec(QStringLiteral("DELETE FROM mallar WHERE nummer <> 1"));
        // The seeded template was written without the series.
        exec(QStringLiteral("UPDATE OR INSERT INTO nummer (id, nummer) VALUES ('MALLAR', 1) MATCHING (id)"));
        // Opened last, so that Ladda reads the tables after the cleaning above.
        openPage();
    }
    void TearDown() override
    {
        // The page was built with data, so it has to be gone before the base class tears its part
        // down.
        page.reset();
        CompanyTest::TearDown();
    }
    void openPage()
    {
        // Destroys the old page before the next one is built. The assignment below would by itself
        // build the new page first, and for a moment two pages would work on the same data.
        page.reset();
        page = std::make_unique<TFramePropMallar>(nullptr, data);
        // Set before Initiera and Ladda, so events raised while loading are recorded too. The
        // vector is not emptied when a page is reopened, so tests look at edits.back() rather than
        // at the whole list.
        page->EditEvent = [this](QObject*, bool inEdit) { edits.push_back(inEdit); };
        page->Initiera();
        page->Ladda();
    }
    // The editor's answer for the next "&Ny" or "&Ändra".
    void answer(const QString& namn, const QList<Row>& rows, const QString& externId = QString())
    {
        // Captures by value, because the function runs long after the arguments of answer() are
        // gone. It stays in place until the next call, so every opening of the editor in between
        // gets the same answer.
        page->RunEditor = [=](TEditMallForm& editor) {
            editor.eNamn->setText(namn);
            editor.eBeskrivning->setPlainText(QStringLiteral("Beskrivning av ") + namn);
            // Without an id the editor keeps whatever ExternId it already has; the field is not
            // blanked.
            if (!externId.isEmpty())
                editor.ExternId = externId;
            editor.SetRows(rows);
            // No dialog loop runs here, so TryOk is called directly and its verdict becomes the
            // dialog code. Rows that fail the editor's check therefore reach the page as if the
            // user had cancelled.
            return editor.TryOk() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }
    // Besides answering whether the name exists, this moves the dataset to that record. Tests that
    // read a field or trigger an action afterwards depend on the move.
    bool locate(const QString& namn) { return page->Mallar().Locate(QStringLiteral("BENAMNING"), namn); }

    std::unique_ptr<TFramePropMallar> page;
    std::vector<bool> edits;
};

// A new template carries a negative key until it is saved, counted down in the order of creation.
// With the counter at 1, "Hyra" goes from -1 to 2 and "Tom" from -2 to 3.
TEST_F(PropMallar, NewTemplatesGetTemporaryKeysAndThenNumbersOfTheSeries)
{
    // Read before anything is added, since the numbers expected after the save are counted from
    // it.
    const int before = value(QStringLiteral("SELECT nummer FROM nummer WHERE id = 'MALLAR'")).toInt();
    answer(QStringLiteral("Hyra"), {{QStringLiteral("5410"), QStringLiteral("P100"), QString(), QStringLiteral("{Total}*4/5")},
                                    {QStringLiteral("{Kost.Konto}"), QString(), QStringLiteral("R10"), QStringLiteral("{Netto}-{Total}*4/5")}});
    page->aNy->trigger();
    answer(QStringLiteral("Tom"), {});
    page->aNy->trigger();
    ASSERT_FALSE(edits.empty());
    EXPECT_TRUE(edits.back()) << "a new template starts the edit";
    ASSERT_TRUE(locate(QStringLiteral("Hyra")));
    EXPECT_EQ(page->Mallar().FieldByName(QStringLiteral("NUMMER")).AsInteger(), -1);
    ASSERT_TRUE(locate(QStringLiteral("Tom")));
    EXPECT_EQ(page->Mallar().FieldByName(QStringLiteral("NUMMER")).AsInteger(), -2);

    // Turns a record the database refuses into a test failure that shows its message and field;
    // otherwise only the failed save below would be seen.
    data->cdsMallar.OnReconcileError = [](db::ClientDataSet&, db::ReconcileError& e) {
        ADD_FAILURE() << e.message.toStdString() << " " << e.detailField.toStdString();
        return db::ReconcileAction::Skip;
    };
    ASSERT_TRUE(page->Spara());
    EXPECT_FALSE(edits.back());
    EXPECT_EQ(value(QStringLiteral("SELECT nummer FROM mallar WHERE benamning = 'Hyra'")).toInt(), before + 1);
    EXPECT_EQ(value(QStringLiteral("SELECT nummer FROM mallar WHERE benamning = 'Tom'")).toInt(), before + 2);
    // The rows were entered under the temporary key -1. Finding them under before + 1 shows that
    // they followed their template to its final number.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallrader WHERE mall = ?"), {before + 1}), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallrader WHERE mall = ?"), {before + 2}), 0) << "a template without rows";
    EXPECT_EQ(value(QStringLiteral("SELECT formel FROM mallrader WHERE mall = ? AND konto = '5410'"), {before + 1}).toString(),
              QStringLiteral("{Total}*4/5"));
    // Drops whatever is uncommitted on this connection, so the two templates counted next can only
    // come from a committed save.
    data->Rollback();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallar WHERE benamning IN ('Hyra', 'Tom')")), 2)
        << "the page's save is committed";
}

// A change replaces the rows of the template as a whole but leaves its number alone. Each round
// opens a fresh page, changes and saves, then opens another page to see what a later visit would
// load.
TEST_F(PropMallar, ATemplateSavedInAnEarlierVisitCanBeChangedAgain)
{
    answer(QStringLiteral("Tre"), {{QStringLiteral("5410"), {}, {}, QStringLiteral("{Total}")},
                                   {QStringLiteral("6110"), {}, {}, QStringLiteral("{Moms}")},
                                   {QStringLiteral("4010"), {}, {}, QStringLiteral("1")}});
    page->aNy->trigger();
    page->Spara();
    const int nummer = value(QStringLiteral("SELECT nummer FROM mallar WHERE benamning = 'Tre'")).toInt();

    // Two later visits: the counter starts again, so the new rows get the keys of the old ones.
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        openPage();
        ASSERT_TRUE(locate(QStringLiteral("Tre")));
        // The accounts are the saved ones in another order. The formula of 4010 is the round's
        // number, going from 1 to 0 and then back to 1, so a round that wrote nothing would leave
        // the previous value and fail.
        answer(QStringLiteral("Tre"), {{QStringLiteral("6110"), {}, {}, QStringLiteral("{Netto}")},
                                       {QStringLiteral("5410"), {}, {}, QStringLiteral("2")},
                                       {QStringLiteral("4010"), {}, {}, QString::number(visit)}});
        // Changes the record that locate() landed on, so the Locate has to come first.
        page->aChange->trigger();
        ASSERT_TRUE(page->Spara());
        EXPECT_EQ(value(QStringLiteral("SELECT nummer FROM mallar WHERE benamning = 'Tre'")).toInt(), nummer) << "it keeps its number";
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallrader WHERE mall = ?"), {nummer}), 3);
        EXPECT_EQ(value(QStringLiteral("SELECT formel FROM mallrader WHERE mall = ? AND konto = '4010'"), {nummer}).toString(),
                  QString::number(visit));
        // The rows come back, and run, in the order the user gave them.
        openPage();
        ASSERT_TRUE(locate(QStringLiteral("Tre")));
        QStringList konton;
        // Walks the detail rows in dataset order. The expected list fits only if MallRader holds
        // just the rows of the located template, in the order given to the editor and not sorted
        // by account.
        for (page->MallRader().First(); !page->MallRader().Eof(); page->MallRader().Next())
            konton << page->MallRader().FieldByName(QStringLiteral("KONTO")).AsString();
        EXPECT_EQ(konton, (QStringList{QStringLiteral("6110"), QStringLiteral("5410"), QStringLiteral("4010")}));
    }
}

// The same saved template passes through three deletions: answered No, answered Yes and then
// cancelled, and answered Yes and saved. Only the last may reach the database.
TEST_F(PropMallar, DeletingAsksAndCancelDropsEveryChange)
{
    answer(QStringLiteral("Bort"), {{QStringLiteral("5410"), {}, {}, QStringLiteral("{Total}")}});
    page->aNy->trigger();
    page->Spara();
    openPage();
    ASSERT_TRUE(locate(QStringLiteral("Bort")));
    // Takes the place of the question box, so the test can check the text and choose the answer
    // without a dialog on screen.
    page->Confirm = [](const QString& question) {
        EXPECT_EQ(question, QStringLiteral("Radera konteringsmallen Bort?"));
        return false;
    };
    page->aDelete->trigger();
    EXPECT_TRUE(locate(QStringLiteral("Bort"))) << "No keeps it";
    page->Confirm = [](const QString&) { return true; };
    page->aDelete->trigger();
    EXPECT_FALSE(locate(QStringLiteral("Bort")));
    // The deletion has so far been made only in the page's dataset, so dropping the unsaved
    // changes brings the template back.
    page->Avbryt();
    EXPECT_TRUE(locate(QStringLiteral("Bort"))) << "cancel reads the list again";
    // Deletes the record that the Locate above landed on; Confirm still answers Yes from before.
    page->aDelete->trigger();
    page->Spara();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallar WHERE benamning = 'Bort'")), 0);
    // Looks for rows without a template in the whole table, because the number of "Bort" was never
    // read and its rows could not be asked for directly.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallrader r WHERE NOT EXISTS (SELECT 1 FROM mallar m WHERE m.nummer = r.mall)")), 0);
}

// With the counter at 0 the first number drawn is 1, which the kept template already has. Once the
// counter is back at 1, the same two pending templates draw 2 and 3. A failed save must therefore
// leave them in the page, ready for new numbers.
TEST_F(PropMallar, ARefusedSaveWritesNothingAndTheNextSaveDrawsNumbersAgain)
{
    // The series hands out a number that is taken: the first template is refused.
    exec(QStringLiteral("UPDATE nummer SET nummer = 0 WHERE id = 'MALLAR'"));
    answer(QStringLiteral("Först"), {{QStringLiteral("5410"), {}, {}, QStringLiteral("{Total}")}});
    page->aNy->trigger();
    answer(QStringLiteral("Sedan"), {{QStringLiteral("6110"), {}, {}, QStringLiteral("{Moms}")}});
    page->aNy->trigger();
    // The refusal arrives as an exception here, not as a false return value.
    EXPECT_ANY_THROW(page->Spara());
    EXPECT_TRUE(edits.back()) << "the page stays in edit";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallar WHERE benamning IN ('Först', 'Sedan')")), 0);
    // Only the rows of template 1 may remain, so this also catches rows written under a temporary
    // key or under a number from the failed attempt.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallrader WHERE mall <> 1")), 0);

    exec(QStringLiteral("UPDATE nummer SET nummer = 1 WHERE id = 'MALLAR'"));
    // Nothing is entered again: this saves what the failed attempt left in the page.
    ASSERT_TRUE(page->Spara());
    // Asks for the pair of numbers without saying which template got which, so the order of the
    // draw is left open.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallar WHERE benamning IN ('Först', 'Sedan') AND nummer IN (2, 3)")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallrader WHERE mall IN (2, 3)")), 2);
}

TEST_F(PropMallar, TheVismaIdIsStoredInUpperCase)
{
    // The id is assigned to the editor's ExternId as lower case and not typed, so the conversion
    // cannot depend on key handling in an input field.
    answer(QStringLiteral("Extern"), {{QStringLiteral("5410"), {}, {}, QStringLiteral("{Total}")}}, QStringLiteral("abc1"));
    page->aNy->trigger();
    page->Spara();
    EXPECT_EQ(value(QStringLiteral("SELECT externid FROM mallar WHERE benamning = 'Extern'")).toString(), QStringLiteral("ABC1"));
    EXPECT_TRUE(page->aImport->isVisible());
}

// Sets one cell at a time in an otherwise valid row and compares the verdict on the cell with the
// verdict on all rows. The editor is never shown; SetRows, CellValid and TryOk work without a
// window.
TEST_F(PropMallar, TheEditorLetsOnlyValidRowsThrough)
{
    TEditMallForm editor(*data);
    struct Case {
        const char* what;
        int column;
        QString text;
        bool valid;
    };
    // The account is the one column here where a blank is refused. Blanks around a variable are
    // accepted, as in " {Konto} ". An object has to belong to the dimension of its column, so R10
    // fails under colObjekt1.
    const Case cases[] = {
        {"account in the chart", TEditMallForm::colKonto, QStringLiteral("6110"), true},
        {"account not in the chart", TEditMallForm::colKonto, QStringLiteral("9999"), false},
        {"blank account", TEditMallForm::colKonto, QString(), false},
        {"supplier's account", TEditMallForm::colKonto, QStringLiteral("{Kost.Konto}"), true},
        {"account variable", TEditMallForm::colKonto, QStringLiteral(" {Konto} "), true},
        {"object of dimension 1", TEditMallForm::colObjekt1, QStringLiteral("P100"), true},
        {"object of the other dimension", TEditMallForm::colObjekt1, QStringLiteral("R10"), false},
        {"object variable", TEditMallForm::colObjekt2, QStringLiteral("{Enhet}"), true},
        {"blank object", TEditMallForm::colObjekt2, QString(), true},
        {"formula", TEditMallForm::colFormel, QStringLiteral("{Total}*2-{Moms}"), true},
        {"unclosed brace", TEditMallForm::colFormel, QStringLiteral("{Total*2"), false},
        {"no expression", TEditMallForm::colFormel, QStringLiteral("{Total}*"), false},
        {"blank formula", TEditMallForm::colFormel, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Account 6110 with everything else blank is valid by itself, so the cell changed below is
        // the only thing that can make RowsValid fail.
        Row row{QStringLiteral("6110"), {}, {}, {}};
        // Indexed by c.column, so the order must follow the values of colKonto, colObjekt1,
        // colObjekt2 and colFormel. A new or moved column has to be changed here as well.
        QString* cell[] = {&row.Konto, &row.Objekt1, &row.Objekt2, &row.Formel};
        *cell[c.column] = c.text;
        editor.SetRows({row});
        EXPECT_EQ(editor.CellValid(0, c.column), c.valid);
        EXPECT_EQ(editor.RowsValid(), c.valid);
    }

    // Answers the message box that TryOk raises and keeps its text; without it the test would stop
    // and wait for a user.
    testenv::AnsweringBoxes answerer(shared::mbCancel);
    QStringList& shown = answerer.texts;
    editor.SetRows({{QStringLiteral("6110"), {}, {}, QStringLiteral("{Total}")}, {QStringLiteral("9999"), {}, {}, {}}});
    // The first row is valid and the second is not. One bad row refuses the whole template, with a
    // single box.
    EXPECT_FALSE(editor.TryOk());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QStringLiteral("Mallen är felaktig och kan inte sparas!"));

    // The numbers are the start and length of the selection. In "2*x+1", position 2 with length 1
    // is the x, which gives way to {Total}. Length 0 replaces nothing and only inserts, as the
    // empty text below shows.
    EXPECT_EQ(TEditMallForm::InsertVariable(QStringLiteral("2*x+1"), 2, 1, QStringLiteral("Total")), QStringLiteral("2*{Total}+1"));
    EXPECT_EQ(TEditMallForm::InsertVariable(QString(), 0, 0, QStringLiteral("Kost.Konto")), QStringLiteral("{Kost.Konto}"));
}

TEST_F(PropMallar, ATemplateWithoutNameIsRefusedAndTheOthersStillSave)
{
    answer(QString(), {{QStringLiteral("5410"), {}, {}, QStringLiteral("{Total}")}});
    // Called directly and not through the action, so the exception reaches the macro without
    // passing through Qt's signal delivery, which does not support exceptions.
    EXPECT_ANY_THROW(page->EditTemplate(false));
    // The refused record is still open in the dataset. Cancel drops it, so that the save below has
    // only the named template to write.
    page->Mallar().Cancel();
    answer(QStringLiteral("Namngiven"), {});
    page->EditTemplate(false);
    EXPECT_TRUE(page->Spara());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallar WHERE benamning = 'Namngiven'")), 1);
}

// The line edit of the rows grid's open cell editor.
QLineEdit* cellEdit(TEditMallForm& editor)
{
    // The open editor can be the line edit itself or a widget that contains one. The result is
    // null when no cell is open or no line edit is found, so callers check it before sending keys.
    QWidget* open = editor.cxgRader->activeEditor();
    if (!open)
        return nullptr;
    if (auto* line = qobject_cast<QLineEdit*>(open))
        return line;
    return open->findChild<QLineEdit*>();
}

// Opens the lookup popup with F4 from an open cell, lets RunPopup act as the user, and compares
// the cell afterwards. A search text that matches a number in the list gives that number; other
// text is taken as it stands.
TEST_F(PropMallar, TheAccountAndObjectCellsLookUpANumberOrTakeTheTextAsTyped)
{
    TEditMallForm editor(*data);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    struct Case {
        const char* what;
        int column;
        QString cell;        // the cell's text when the popup opens
        bool clearSearch;    // the user moves into the list: the search text is dropped
        QString typed;       // else what the user types into the search field
        bool ok;
        QString placedOn;    // the list's row when the popup opens (blank: not checked)
        QString result;
    };
    // With "54" in the cell the list opens on 5410, and accepting with a blank search takes that
    // row. "p200" finds P200 and takes the list's spelling. R10 is not offered for dimension 1, so
    // it comes back as plain text, just as {Hyra} does.
    const Case cases[] = {
        {"account placed on the cell's text, taken from the list", TEditMallForm::colKonto, QStringLiteral("54"), true, {}, true,
         QStringLiteral("5410"), QStringLiteral("5410")},
        {"account typed as its number", TEditMallForm::colKonto, {}, false, QStringLiteral("6110"), true, {}, QStringLiteral("6110")},
        {"a variable typed into the search", TEditMallForm::colKonto, QStringLiteral("6110"), false, QStringLiteral("{Hyra}"), true, {},
         QStringLiteral("{Hyra}")},
        {"object of dimension 1 in other case", TEditMallForm::colObjekt1, {}, false, QStringLiteral("p200"), true, {}, QStringLiteral("P200")},
        {"object of dimension 2 from the cell's text", TEditMallForm::colObjekt2, QStringLiteral("R1"), true, {}, true, QStringLiteral("R10"),
         QStringLiteral("R10")},
        {"an object of the other dimension is no number here", TEditMallForm::colObjekt1, {}, false, QStringLiteral("R10"), true, {},
         QStringLiteral("R10")},
        {"cancel keeps the cell", TEditMallForm::colObjekt1, QStringLiteral("P100"), false, QStringLiteral("P200"), false, {},
         QStringLiteral("P100")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Row row{QStringLiteral("6110"), {}, {}, {}};
        QString* cells[] = {&row.Konto, &row.Objekt1, &row.Objekt2, &row.Formel};
        *cells[c.column] = c.cell;
        editor.SetRows({row});
        // editCell opens a cell of the focused record, so the new row has to be focused first.
        editor.cxgRader->focusFirstRecord();
        ASSERT_TRUE(editor.cxgRader->editCell(editor.ColumnOf(c.column)));
        QLineEdit* line = cellEdit(editor);
        ASSERT_NE(line, nullptr);

        bool shown = false;
        QStringList offered;
        // Stands in for showing the popup and returns the dialog's code. It captures this round's
        // variables by reference, which is why it is assigned anew in each round.
        editor.RunPopup = [&](norvika::data::TPopupForm& popup, QWidget*) {
            shown = true;
            const bool konto = c.column == TEditMallForm::colKonto;
            EXPECT_EQ(popup.CurrentView(), konto ? norvika::data::TPopupView::Konto : norvika::data::TPopupView::Objekt);
            db::ClientDataSet& list = popup.Lookup().DataSet();
            EXPECT_TRUE(list.Active());
            if (!c.placedOn.isEmpty()) {
                EXPECT_EQ(list.FieldByName(QStringLiteral("NUMMER")).AsString().trimmed(), c.placedOn);
            }
            // Reads the rows by index and not with First and Next, so the list stays on the row
            // where the popup placed it. When the search is blank, that row is the answer.
            for (int r = 0; r < list.RecordCount(); ++r)
                offered << list.viewValue(r, list.FieldByName(QStringLiteral("NUMMER"))).toString().trimmed();
            popup.eSearch->setText(c.clearSearch ? QString() : c.typed);
            return c.ok ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        // The key is delivered at once, so the popup function has already run and filled shown and
        // offered when the next line is reached.
        QTest::keyClick(line, Qt::Key_F4);
        EXPECT_TRUE(shown);
        if (c.column == TEditMallForm::colObjekt1) {
            EXPECT_EQ(offered, (QStringList{QStringLiteral("P100"), QStringLiteral("P200")})) << "only objects of its dimension";
        }
        // The search lists belong to the shared data module and not to the editor. An open list or
        // a filter left behind would meet whoever uses them next.
        EXPECT_FALSE(data->cdsSearchKonto.Active()) << "the lists are closed again";
        EXPECT_FALSE(data->cdsSearchObjekt.Active());
        EXPECT_FALSE(data->cdsSearchKonto.Filtered());
        EXPECT_TRUE(editor.Popup().cxcbAlla->isHidden());
        const QList<Row> rows = editor.Rows();
        ASSERT_EQ(rows.size(), 1);
        // Same order as the cells array above, again because c.column is the index.
        const QString got[] = {rows[0].Konto, rows[0].Objekt1, rows[0].Objekt2, rows[0].Formel};
        EXPECT_EQ(got[c.column], c.result);
    }
}

// Types a template with the keyboard alone. Enter goes through account, object 1, object 2 and
// formula, and from the formula to the account of the next row, which is created if there is none.
TEST_F(PropMallar, EnterMovesToTheNextCellAndAfterTheLastToANewRow)
{
    TEditMallForm editor(*data);
    editor.show();
    // Waits for the window to be active and not merely exposed, because keyboard focus depends on
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    bool closed = false;
    // finished is emitted for both accepting and rejecting, so any way of closing the dialog is
    // caught.
    QObject::connect(&editor, &QDialog::finished, [&closed] { closed = true; });

    // Entering the empty grid starts the first row in its first cell.
    editor.cxgRader->view()->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(editor.cdsRader.RecordCount(), 1);
    // The line edit is fetched anew in each call, because Enter closes one cell and opens another.
    // A failed ASSERT leaves only this lambda, not the whole test.
    auto typeAndEnter = [&](const QString& text, int nextColumn) {
        QLineEdit* line = cellEdit(editor);
        ASSERT_NE(line, nullptr);
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_EQ(editor.cxgRader->editingColumn(), &editor.ColumnOf(nextColumn));
    };
    typeAndEnter(QStringLiteral("6110"), TEditMallForm::colObjekt1);
    typeAndEnter(QStringLiteral("p100"), TEditMallForm::colObjekt2);
    typeAndEnter(QString(), TEditMallForm::colFormel);
    typeAndEnter(QStringLiteral("{Total}*2"), TEditMallForm::colKonto);
    EXPECT_EQ(editor.cdsRader.RecordCount(), 2) << "a new row after the last cell";
    typeAndEnter(QStringLiteral("5410"), TEditMallForm::colObjekt1);
    typeAndEnter(QString(), TEditMallForm::colObjekt2);
    typeAndEnter(QString(), TEditMallForm::colFormel);
    typeAndEnter(QStringLiteral("{moms}"), TEditMallForm::colKonto);
    // An empty row left again is dropped.
    for (int c : {TEditMallForm::colObjekt1, TEditMallForm::colObjekt2, TEditMallForm::colFormel, TEditMallForm::colKonto})
        typeAndEnter(QString(), c);
    EXPECT_FALSE(closed) << "Enter never closes the editor";

    // The third row was walked through with nothing typed, so only the two filled rows are
    // expected.
    const QList<Row> rows = editor.Rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].Konto, QStringLiteral("6110"));
    EXPECT_EQ(rows[0].Objekt1, QStringLiteral("P100")) << "object numbers are upper-cased as typed";
    EXPECT_EQ(rows[0].Formel, QStringLiteral("{Total}*2")) << "formulas keep their case";
    EXPECT_EQ(rows[1].Konto, QStringLiteral("5410"));
    EXPECT_EQ(rows[1].Formel, QStringLiteral("{moms}"));

    // Enter in the last cell of an earlier row goes on to the next row, without a new one.
    editor.cxgRader->focusFirstRecord();
    ASSERT_TRUE(editor.cxgRader->editCell(editor.ColumnOf(TEditMallForm::colFormel)));
    QTest::keyClick(cellEdit(editor), Qt::Key_Return);
    QApplication::processEvents();
    // RecNo counts from 1, so this is the second row, reached from the formula of the first.
    EXPECT_EQ(editor.cdsRader.RecNo(), 2);
    EXPECT_EQ(editor.cdsRader.RecordCount(), 2);
    // No name has been entered, yet TryOk passes. A blank name is refused later, by the page's
    // EditTemplate.
    EXPECT_TRUE(editor.TryOk());
}

// A template typed as users type it, Enter after each "Formel", then "Ok" clicked while the new
// blank row's editor is still open (the blank row was once cancelled past the end of the rows,
// which corrupted the heap).
TEST_F(PropMallar, OkRightAfterEnterInTheLastFormulaSavesTheRowsTyped)
{
    TEditMallForm editor(*data);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    // Listens to accepted and not finished, so that a dialog closed by rejection fails the test.
    bool accepted = false;
    QObject::connect(&editor, &QDialog::accepted, [&accepted] { accepted = true; });
    editor.eNamn->setText(QStringLiteral("Två rader"));
    editor.cxgRader->view()->setFocus();
    QApplication::processEvents();
    // Eight texts for two rows of four cells. No column is named, because each Enter opens the
    // cell that the next text belongs in.
    for (const QString& text : {QStringLiteral("6110"), QString(), QString(), QStringLiteral("{netto}*4/5"), QStringLiteral("5410"), QString(),
                                QString(), QStringLiteral("{netto}/5")}) {
        QLineEdit* line = cellEdit(editor);
        ASSERT_NE(line, nullptr);
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Return);
        QApplication::processEvents();
    }
    ASSERT_EQ(editor.cdsRader.RecordCount(), 3) << "Enter after the last formula starts a third, blank row";
    // The blank row's cell must still be open at the click; that is the state this test is about.
    ASSERT_NE(cellEdit(editor), nullptr);
    QTest::mouseClick(editor.bOk, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(accepted);
    const QList<Row> rows = editor.Rows();
    // Three records were in the grid before the click, and the blank one is not among the rows
    // returned.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].Konto, QStringLiteral("6110"));
    EXPECT_EQ(rows[1].Formel, QStringLiteral("{netto}/5"));
}

} // namespace
