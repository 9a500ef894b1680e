// Grids over client datasets: the item model and the reconcile-error dialog.
#include "DbTestSupport.h"
#include "db/ClientDataSet.h"
#include "db/DataSetModel.h"
#include "db/ReconcileErrorDialog.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QLocale>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

using db::ClientDataSet;
using db::DataSetModel;
using db::FieldDef;
using db::FieldType;

// Fixture for the model tests: it fills one client dataset with three rows under a Swedish default
// locale. Google Test builds a new fixture object for each test, so edits, deletes, sorting and
// filters in one test don't reach the next.
class DataSetModelTest : public ::testing::Test {
protected:
    DataSetModelTest()
    {
        // The default locale is process-wide. The decimal commas expected below depend on it, and
        // the destructor puts the C locale back so that later tests don't inherit it.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        ds.setObjectName(QStringLiteral("cdsLista"));
        db::DataPacket p;
        auto def = [](const char* n, FieldType t, int size = 0) {
            FieldDef d;
            d.name = QString::fromLatin1(n);
            d.type = t;
            d.size = size;
            return d;
        };
        // NAMN gets size 10, which the edit test relies on to have an 18-character name refused.
        p.fields = {def("SYSTEMNR", FieldType::Integer), def("NAMN", FieldType::String, 10), def("CBELOPP", FieldType::Float),
                    def("DATUM", FieldType::DateTime), def("STATUS", FieldType::String, 16), def("KLAR", FieldType::Boolean)};
        // Values are positional and must keep the order of p.fields. The third row leaves CBELOPP
        // and DATUM null to cover empty cells.
        p.rows = {
            {1, QStringLiteral("Östen"), 1234.5, QDateTime(QDate(2024, 1, 2), QTime(0, 0)), QStringLiteral("psNew"), false},
            {2, QStringLiteral("Åsa"), -10.0, QDateTime(QDate(2024, 2, 3), QTime(13, 45)), QStringLiteral("psReady"), true},
            {3, QStringLiteral("adam"), QVariant(), QVariant(), QStringLiteral("psNew"), false},
        };
        ds.SetData(p);
        ds.FieldByName(QStringLiteral("SYSTEMNR")).SetDisplayLabel(QStringLiteral("Löp Nr"));
        // The pattern is written with a comma for grouping and a point for decimals, but the
        // output uses the locale's own signs: 1234.5 shows as 1 234,50.
        ds.FieldByName(QStringLiteral("CBELOPP")).SetDisplayFormat(QStringLiteral("###,###,##0.00"));
        ds.FieldByName(QStringLiteral("CBELOPP")).SetReadOnly(true);
        // In this pattern mm is the month and nn the minutes, so the second row shows 2024-02-03
        // 13:45.
        ds.FieldByName(QStringLiteral("DATUM")).SetDisplayFormat(QStringLiteral("yyyy-mm-dd hh:nn"));
        // Hiding STATUS shifts the model columns: KLAR is the sixth field but sits at model column
        // 4.
        ds.FieldByName(QStringLiteral("STATUS")).SetVisible(false);
    }
    ~DataSetModelTest() override { QLocale::setDefault(QLocale::c()); }

    ClientDataSet ds;
};

TEST_F(DataSetModelTest, ShowsVisibleFieldsWithLabelsAndFormats)
{
    DataSetModel model(&ds);
    // The tester listens to the model's signals for the rest of the test and aborts on an
    // inconsistent one, so the later changes to the dataset are also checked for correct row and
    // column notifications.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.columnCount(), 5) << "STATUS is hidden";
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Löp Nr"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("NAMN"));
    EXPECT_EQ(model.rowCount(), 3);
    // The thousands separator is a no-break space, so an ordinary space here would fail the
    // comparison.
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("1\u00a0234,50"));
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), QStringLiteral("-10,00"));
    EXPECT_FALSE(model.data(model.index(2, 2)).isValid()) << "null shows nothing";
    EXPECT_EQ(model.data(model.index(1, 3)).toString(), QStringLiteral("2024-02-03 13:45"));
    EXPECT_EQ(model.data(model.index(1, 4), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // The mask ignores any vertical alignment flag combined with the horizontal one.
    EXPECT_EQ(model.data(model.index(0, 2), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
    EXPECT_FALSE(model.flags(model.index(0, 2)) & Qt::ItemIsEditable) << "read-only field";
    EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);

    // Visibility is changed after the model was built, so the model has to pick up field changes
    // from a live dataset.
    ds.FieldByName(QStringLiteral("STATUS")).SetVisible(true);
    EXPECT_EQ(model.columnCount(), 6);
}

TEST_F(DataSetModelTest, EditsGoThroughTheDatasetAndRefusalsAreReported)
{
    DataSetModel model(&ds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy errors(&model, &DataSetModel::errorOccurred);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // One setData call moves the dataset cursor and opens the edit, but leaves it pending until
    // submit. Model rows count from 0 and RecNo from 1, so row 2 is record 3.
    EXPECT_TRUE(model.setData(model.index(2, 1), QStringLiteral("Adam")));
    EXPECT_EQ(ds.State(), db::DataSetState::Edit);
    EXPECT_EQ(ds.RecNo(), 3) << "the cursor moved to the edited row";
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), QStringLiteral("Adam")) << "the view sees the edit buffer";
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(model.submit());
    EXPECT_EQ(ds.State(), db::DataSetState::Browse);
    EXPECT_EQ(ds.ChangeCount(), 1);

    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("alldeles för långt")));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0][0].toString().contains(QStringLiteral("för lång")));
    // The cursor has moved to the refused row, and its field still holds the old name.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Östen"));
    model.revert();

    // A check box and a typed date.
    EXPECT_TRUE(model.setData(model.index(0, 4), Qt::Checked, Qt::CheckStateRole));
    // This joins the pending edit begun by the check box on the same row, so both fields count as
    // one change.
    EXPECT_TRUE(model.setData(model.index(0, 3), QStringLiteral("2024-05-06 07:08")));
    // Editing another row posts the pending one first.
    EXPECT_TRUE(model.setData(model.index(1, 1), QStringLiteral("Åsa B")));
    // Two changes are posted: the renamed third row and the first row with its two fields. The
    // edit of the second row is still pending and makes it three after submit.
    EXPECT_EQ(ds.ChangeCount(), 2);
    model.submit();
    // The cursor is on the second row after the last edit, so it must go back before the first
    // row's fields are read.
    ds.First();
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("KLAR")).AsBoolean());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DATUM")).AsDateTime(), QDateTime(QDate(2024, 5, 6), QTime(7, 8)));
    EXPECT_EQ(ds.ChangeCount(), 3);
}

TEST_F(DataSetModelTest, FollowsInsertsDeletesSortingFilteringAndTheCursor)
{
    DataSetModel model(&ds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTableView view;
    view.setModel(&model);
    // The binding works both ways; the checks below move the cursor from the dataset first and
    // then from the view.
    model.bindSelection(view.selectionModel());

    model.sort(1);
    EXPECT_EQ(ds.IndexName(), QStringLiteral("A_NAMN"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("adam"));
    model.sort(1, Qt::DescendingOrder);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("Östen"));

    ds.Append();
    // The appended record takes up a row before it is posted, so Post must not add another.
    EXPECT_EQ(model.rowCount(), 4);
    ds.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(4);
    ds.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Bengt"));
    ds.Post();
    EXPECT_EQ(model.rowCount(), 4);
    // Descending order is now Östen, Åsa, Bengt, adam. Comparing by character code would put Bengt
    // last, since capital B comes before small a.
    EXPECT_EQ(model.data(model.index(3, 1)).toString(), QStringLiteral("adam"));
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), QStringLiteral("Bengt"));
    EXPECT_EQ(model.currentRow(), 2);
    EXPECT_EQ(view.selectionModel()->currentIndex().row(), 2) << "the view follows the cursor";

    view.selectionModel()->setCurrentIndex(model.index(0, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Östen")) << "the cursor follows the view";

    // This deletes Östen, number 1, which the selection above made current. Numbers 2, 3 and 4
    // remain, so the first filter keeps all three rows and the second keeps two.
    ds.Delete();
    EXPECT_EQ(model.rowCount(), 3);
    ds.SetFilter(QStringLiteral("SYSTEMNR > 1"));
    ds.SetFiltered(true);
    EXPECT_EQ(model.rowCount(), 3);
    // Filtering is already on, so a new expression must take effect without setting it again.
    ds.SetFilter(QStringLiteral("SYSTEMNR > 2"));
    EXPECT_EQ(model.rowCount(), 2);
    ds.Close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
}

TEST(ReconcileErrorDialogTest, ShowsTheRowAndReturnsTheChosenAction)
{
    db::ReconcileError e;
    e.kind = db::ChangeKind::Modify;
    e.message = QStringLiteral("Posten har ändrats");
    e.fieldNames = {QStringLiteral("NR"), QStringLiteral("NAMN"), QStringLiteral("BELOPP")};
    e.oldValues = {{QStringLiteral("NR"), 1}, {QStringLiteral("NAMN"), QStringLiteral("Gammal")}, {QStringLiteral("BELOPP"), 5.0}};
    e.newValues = {{QStringLiteral("NR"), 1}, {QStringLiteral("NAMN"), QStringLiteral("Ny")}, {QStringLiteral("BELOPP"), 5.0}};
    // BELOPP differs only in the current values, while old and new are both 5.0. It gets no row in
    // the table, because a field counts as changed when the user's own edit altered it.
    e.currentValues = {{QStringLiteral("NR"), 1}, {QStringLiteral("NAMN"), QStringLiteral("Annans")}, {QStringLiteral("BELOPP"), 7.0}};

    db::ReconcileErrorDialog dialog(QStringLiteral("cdsLev"), e);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Uppdateringsfel – cdsLev"));
    EXPECT_EQ(dialog.action(), db::ReconcileAction::Skip);
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("fields"));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rowCount(), 1) << "changed fields only";
    // Column 1 holds the new value, column 2 the current one and column 3 the old one.
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Ny"));
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("Annans"));
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("Gammal"));

    QStringList offered;
    for (QRadioButton* b : dialog.findChildren<QRadioButton*>())
        offered << b->text();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Hoppa över"), QStringLiteral("Avbryt"), QStringLiteral("Sammanfoga"),
                                    QStringLiteral("Korrigera"), QStringLiteral("Ångra ändringen"), QStringLiteral("Läs om posten")}));

    // Choosing to correct leaves the new-value cell editable, and corrected() picks up the text
    // typed there.
    dialog.setAction(db::ReconcileAction::Correct);
    EXPECT_TRUE(table->item(0, 1)->flags() & Qt::ItemIsEditable);
    table->item(0, 1)->setText(QStringLiteral("Rättad"));
    EXPECT_EQ(dialog.corrected().value(QStringLiteral("NAMN")).toString(), QStringLiteral("Rättad"));
    EXPECT_EQ(dialog.action(), db::ReconcileAction::Correct);

    // Only the kind changes and the old and current values stay filled in, so the drop from six
    // choices to four comes from the kind alone.
    e.kind = db::ChangeKind::Insert;
    db::ReconcileErrorDialog insertDialog(QStringLiteral("cdsLev"), e);
    EXPECT_EQ(insertDialog.findChildren<QRadioButton*>().size(), 4) << "nothing to merge with or read again";
}

} // namespace
