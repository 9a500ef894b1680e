// Searching a column as the search boxes of the lists and the lookup popup do, sort orders as
// XML, and the small column, editor and menu chores.
#include "GridTestData.h"
#include "TestSupport.h"
#include "vbDevExpress.h"
#include "vbDocument.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using shared::TvbDevExpress;

// Each test gets a fresh fixture: a dataset with the shared sample records, a grid that shows it
// and the helper under test. Tests change sorting, focus and records freely, since nothing of that
// reaches the next test.
class DevExpressSearch : public ::testing::Test {
protected:
    DevExpressSearch()
    {
        // The default locale belongs to the whole process, so it outlives the fixture unless it is
        // changed again. The destructor sets it to C for the tests that run afterwards.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        gridtest::fillInvoices(ds);
        // The name is part of a tested result: the error for an unknown field quotes it.
        grid.setObjectName(QStringLiteral("cxgListaDBV"));
        grid.setDataSet(&ds);
        grid.model().addFieldColumns();
        grid.setKeyFieldNames(QStringLiteral("SYSTEMNR"));
        grid.resize(500, 200);
        dx.setObjectName(QStringLiteral("vbDevExpress"));
        dx.RegistryKey = QStringLiteral("\\Software\\Vebro\\Norvika");
    }
    ~DevExpressSearch() override { QLocale::setDefault(QLocale::c()); }

    // Dereferences the result of the lookup at once, so the columns must have been added and the
    // field must exist. A misspelt field name ends in a null reference, not in a failed
    // expectation.
    grid::GridColumn& column(const char* field) { return *grid.columnByField(QString::fromLatin1(field)); }
    // Gives the SYSTEMNR of the focused record, or -1 when no record has focus. Comparing by key
    // keeps the expectations independent of the order in which the rows are shown.
    int focused() { return grid.focusedRecord() < 0 ? -1 : grid.model().value(grid.focusedRecord(), column("SYSTEMNR")).toInt(); }

    // Declared before the grid because members are destroyed in reverse order: the grid holds a
    // pointer to this dataset and has to go first.
    db::ClientDataSet ds;
    grid::DataGrid grid;
    TvbDevExpress dx;
};

TEST_F(DevExpressSearch, SearchColumnLocatesNumbersAndFindsTextAnywhereInTheSortedColumn)
{
    // The search without a column index looks in the first sorted column, so this click decides
    // that the texts below are looked for in NAMN. The dataset is then put on its last record, so
    // that the searches do not start from the top.
    grid.model().clickSort(column("NAMN"));
    grid.setMultiSelect(true);
    grid.setRecordSelected(1, true);
    ds.Last();

    int index = -1;
    EXPECT_EQ(dx.GetFirstSortedColumn(grid, index), QStringLiteral("NAMN"));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(dx.SearchColumn(grid, QStringLiteral("ärl")));
    EXPECT_EQ(focused(), 6);
    // The hit shows two things at once: the text lies at the end of the name, and "Ab" matches
    // "AB", so case is ignored.
    EXPECT_TRUE(dx.SearchColumn(grid, QStringLiteral("Ab"))) << "Östen AB: the text may lie anywhere";
    EXPECT_EQ(focused(), 1);
    // selectedKeys gives key values, not record indexes: record 1, selected at the start, has
    // SYSTEMNR 2.
    EXPECT_EQ(grid.selectedKeys(), QVariantList{2}) << "the selection is left as it was";

    // A failed search can still move the focus. The search before left it on 1, and the blank text
    // returns false but moves it to 7, the first row in NAMN order.
    EXPECT_FALSE(dx.SearchColumn(grid, QStringLiteral("   ")));
    EXPECT_EQ(focused(), 7) << "a blank text leaves the focus on the first row";
    EXPECT_FALSE(dx.SearchColumn(grid, QStringLiteral("qqq")));

    // Integer and float columns: the number's record.
    EXPECT_TRUE(dx.SearchColumn(grid, 0, QStringLiteral("5")));
    EXPECT_EQ(focused(), 5);
    // The index given here overrides the sorted column: 3 is BELOPP, though the view is still
    // sorted by NAMN. The text is read as a number, and the next search shows that a minus sign
    // and a decimal comma are accepted.
    EXPECT_TRUE(dx.SearchColumn(grid, 3, QStringLiteral("12")));
    EXPECT_EQ(focused(), 7);
    EXPECT_TRUE(dx.SearchColumn(grid, 3, QStringLiteral("-10,00")));
    EXPECT_EQ(focused(), 2);
    EXPECT_FALSE(dx.SearchColumn(grid, 0, QStringLiteral("x"))) << "no number reads as 0, which no record has";

    // Without a sorted column the first column is searched.
    grid.model().setSorting({});
    // Put back because it still holds 1 from the first call, which would hide what the unsorted
    // case gives.
    index = -1;
    EXPECT_EQ(dx.GetFirstSortedColumn(grid, index), QString());
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(dx.SearchColumn(grid, QStringLiteral("3")));
    EXPECT_EQ(focused(), 3);
}

TEST_F(DevExpressSearch, AFoundRowIsNotLeftAtTheBottomEdge)
{
    // Adds 290 rows, far more than fit in the window. The padding gives "Lev 010" to "Lev 299",
    // all equally long, so no such name is contained in another and a search for the whole text
    // has one hit among them.
    for (int nr = 10; nr < 300; ++nr) {
        ds.Append();
        ds.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(nr);
        ds.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Lev %1").arg(nr, 3, 10, QLatin1Char('0')));
        ds.Post();
    }
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    ds.First();
    // Counted after the window is exposed, when the viewport has its real height. With 8 visible
    // rows from the top, indexes 0 to 7 are in view and index 8 is the first one below.
    const int visible = grid.visibleRowCount();
    ASSERT_GT(visible, 3);
    // The row just below the window: scrolling it in puts it on the bottom edge.
    const QString target = grid.model().displayText(grid.model().sourceRowAt(visible), column("NAMN"));
    EXPECT_TRUE(dx.SearchColumn(grid, 1, target));
    EXPECT_EQ(grid.focusedRecord(), visible);
    // The bottom edge is topRowIndex + visible - 1. With 8 visible rows and top row 2 that is row
    // 9, so the found row must lie at 8 or higher up, and the next line keeps it from passing the
    // top.
    EXPECT_LT(grid.focusedRowIndex(), grid.topRowIndex() + visible - 1);
    EXPECT_GE(grid.focusedRowIndex(), grid.topRowIndex());
    EXPECT_TRUE(dx.SearchColumn(grid, 1, QStringLiteral("Lev 299")));
    // The last row has nothing below it that could be scrolled in, so here it is enough that the
    // focus reaches it.
    EXPECT_TRUE(grid.focusedRowIsLast());
}

TEST_F(DevExpressSearch, SortOrderTravelsAsXmlAndGroupsWhenTheViewGroupsBySorting)
{
    // Two columns with opposite directions, so that both the order of the items and the two
    // direction names are seen in the XML.
    grid.model().setSorting({{"NAMN", grid::SortOrder::Ascending}, {"DATUM", grid::SortOrder::Descending}});
    const QString xml = dx.ViewSortToXML(grid);
    shared::TvbXMLDocument doc;
    doc.LoadFromXML(xml);
    const QDomElement orders = doc.documentElement().firstChildElement(QStringLiteral("sortorders"));
    EXPECT_EQ(doc.documentElement().tagName(), QStringLiteral("viewsettings"));
    const QDomElement first = orders.firstChildElement(QStringLiteral("sortorder"));
    EXPECT_EQ(first.firstChildElement(QStringLiteral("columname")).text(), QStringLiteral("NAMN"));
    EXPECT_EQ(first.firstChildElement(QStringLiteral("order")).text(), QStringLiteral("soAscending"));
    EXPECT_EQ(first.nextSiblingElement().firstChildElement(QStringLiteral("order")).text(), QStringLiteral("soDescending"));

    db::ClientDataSet other;
    gridtest::fillInvoices(other);
    grid::DataGrid copy;
    copy.setDataSet(&other);
    copy.model().addFieldColumns();
    // The copy starts out grouped by another column, so that the check below can tell a grouping
    // that was removed from one that never existed.
    copy.setGroupColumn(copy.columnByField(QStringLiteral("BELOPP")));
    dx.SetViewSortFromXML(copy, xml);
    EXPECT_EQ(copy.model().sorting(), grid.model().sorting());
    EXPECT_FALSE(copy.model().grouped()) << "the text's sorting replaces sorting and grouping";

    copy.setGroupBySorting(true);
    // Of the three entries one survives. SAKNAS is no column of the view and is passed over
    // without an error, and soNone leaves DATUM unsorted. STATUS remains and, with grouping by
    // sorting switched on, also becomes the group column.
    dx.SetViewSortFromXML(copy, QStringLiteral("<viewsettings><sortorders>"
                                               "<sortorder><columname>STATUS</columname><order>soDescending</order></sortorder>"
                                               "<sortorder><columname>SAKNAS</columname><order>soAscending</order></sortorder>"
                                               "<sortorder><columname>DATUM</columname><order>soNone</order></sortorder>"
                                               "</sortorders></viewsettings>"));
    EXPECT_EQ(copy.model().sorting(), (QList<grid::GridModel::SortItem>{{"STATUS", grid::SortOrder::Descending}}));
    EXPECT_EQ(copy.model().groupColumn(), copy.columnByField(QStringLiteral("STATUS")));
    // Unknown columns are tolerated, but text that is not well-formed XML is not: the root element
    // is never closed.
    EXPECT_THROW(dx.SetViewSortFromXML(copy, QStringLiteral("<viewsettings>")), shared::EmyException);
}

TEST_F(DevExpressSearch, ColumnsAreFoundByFieldAndCaption)
{
    // Field names are matched without regard to case, unlike captions further down. An unknown
    // field raises an error instead of giving an index such as -1.
    EXPECT_EQ(dx.GetColumnIndex(grid, QStringLiteral("belopp")), 3);
    EXPECT_EQ(testsupport::errorOf([&] { dx.GetColumnIndex(grid, QStringLiteral("MOMS")); }),
              QStringLiteral("Fältet \"MOMS\" finns inte i \"cxgListaDBV\"!"));
    // NAMN already has this caption, so two columns now share it and the lookup has to choose.
    column("STATUS").setCaption(QStringLiteral("Leverantörsnamn"));
    EXPECT_EQ(dx.ColumnByCaption(grid, QStringLiteral("Leverantörsnamn")), &column("NAMN")) << "the first by index";
    EXPECT_EQ(dx.ColumnByCaption(grid, QStringLiteral("leverantörsnamn")), nullptr) << "captions match exactly";
}

// A drop-down editor bound to a dataset.
class BoundEdit : public QLineEdit, public grid::DataSetControl {
public:
    explicit BoundEdit(db::ClientDataSet* ds) : m_ds(ds) {}
    db::ClientDataSet* boundDataSet() const override { return m_ds; }

private:
    // Borrowed, never deleted here. The dataset must live longer than the editor, which the test
    // ensures by declaring it first.
    db::ClientDataSet* m_ds;
};

TEST_F(DevExpressSearch, EditorsLeadToTheirDatasetAndEmptyListsGetTheirFirstRow)
{
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    ds.First();
    grid.showEditor();
    QWidget* editor = grid.view()->indexWidget(grid.view()->currentIndex());
    ASSERT_TRUE(editor) << "the cell editor is open";
    // Three cases: an editor inside the grid leads to the grid's dataset, a plain editor without a
    // parent gives null, and a control that implements DataSetControl gives its own dataset. The
    // last one has no parent either, so the answer can come only from boundDataSet.
    EXPECT_EQ(TvbDevExpress::GetParentDataSet(editor), &ds);
    QLineEdit plain;
    EXPECT_EQ(TvbDevExpress::GetParentDataSet(&plain), nullptr);
    db::ClientDataSet other;
    BoundEdit bound(&other);
    EXPECT_EQ(TvbDevExpress::GetParentDataSet(&bound), &other);

    // The grid under the mouse.
    QCursor::setPos(grid.view()->viewport()->mapToGlobal(grid.view()->visualRect(grid.model().indexOfSourceRow(2, 2)).center()));
    const grid::HitTest hit = dx.GetClicked(grid);
    EXPECT_EQ(hit.code, grid::HitCode::Cell);
    EXPECT_EQ(hit.sourceRow, 2);

    // Ends any edit that the open cell editor has started, before the records are removed.
    ds.Cancel();
    ds.EmptyDataSet();
    // The empty record is posted at once, hence Browse. AddEmptyLine below differs: it leaves the
    // new record in Insert with its editor open, ready for typing.
    dx.AddEmptyPost(ds);
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.State(), db::DataSetState::Browse);
    dx.AddEmptyPost(ds);
    EXPECT_EQ(ds.RecordCount(), 1) << "only an empty dataset gets one";

    ds.EmptyDataSet();
    grid.setEditable(false);
    dx.AddEmptyLine(grid);
    EXPECT_TRUE(ds.IsEmpty()) << "a read-only view adds nothing";
    grid.setEditable(true);
    dx.AddEmptyLine(grid);
    EXPECT_EQ(ds.State(), db::DataSetState::Insert);
    EXPECT_TRUE(grid.view()->indexWidget(grid.view()->currentIndex())) << "with its cell editor open";
}

TEST_F(DevExpressSearch, MenusOpenAlignedToTheirButtons)
{
    QWidget window;
    window.resize(400, 300);
    auto* button = new QPushButton(QStringLiteral("Skriv"), &window);
    button->setGeometry(250, 20, 80, 24);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMenu menu;
    menu.addAction(QStringLiteral("Till &skrivare..."));
    menu.addAction(QStringLiteral("S&para som Pdf-dokument"));

    // The coordinates are relative to the button, which is 80 wide, so x = 500 lies outside and x
    // = 10, y = 5 inside.
    TvbDevExpress::PopUpSkinnedMenu(*button, Qt::LeftButton, {}, 500, 5, menu);
    EXPECT_FALSE(menu.isVisible()) << "a press outside the button";
    TvbDevExpress::PopUpSkinnedMenu(*button, Qt::LeftButton, {}, 10, 5, menu);
    ASSERT_TRUE(menu.isVisible());
    // The menu's top left corner meets the button's bottom right corner: in the window that is 250
    // + 80 = 330 across and 20 + 24 = 44 down.
    EXPECT_EQ(menu.pos(), button->mapToGlobal(QPoint(button->width(), button->height())));

    TvbDevExpress::ShowSkinnedPopUpMenu(menu, *button);
    // This call aligns differently: the menu ends where the button ends, at 330 in the window, so
    // its left edge depends on how wide the menu is.
    EXPECT_EQ(menu.x() + menu.width(), button->mapToGlobal(QPoint(button->width(), 0)).x()) << "right edges line up";
    menu.hide();
}

} // namespace
