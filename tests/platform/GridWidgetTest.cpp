// The grid widget driven as a user drives it: focus and cursor, check-box selection, typing to
// search, column titles, the filter row, grouping, hit tests and layouts.
#include "DbTestSupport.h"
#include "GridTestData.h"
#include "grid/DataGrid.h"

#include "db/ClientDataSet.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using grid::DataGrid;
using grid::SortOrder;

// Shows a real grid over the seven invoices and sends it mouse and key events. Records are named
// by SYSTEMNR throughout, because row numbers can change with each sorting; the helpers below turn
// numbers into rows and points in the view, and rows back into numbers. View column 0 is the
// indicator, so SYSTEMNR to STATUS are columns 1 to 5.
class GridWidgetTest : public ::testing::Test {
protected:
    GridWidgetTest()
    {
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        gridtest::fillInvoices(ds);
        grid.setObjectName(QStringLiteral("cxgListaDBV"));
        grid.setDataSet(&ds);
        grid.addColumn(QStringLiteral("SYSTEMNR"), {}, 60);
        grid.addColumn(QStringLiteral("NAMN"), {}, 140);
        grid.addColumn(QStringLiteral("DATUM"), {}, 90);
        grid.addColumn(QStringLiteral("BELOPP"), {}, 90);
        grid.addColumn(QStringLiteral("STATUS"), {}, 90);
        grid.setKeyFieldNames(QStringLiteral("SYSTEMNR"));
        grid.setEditable(false);
        grid.resize(640, 360);
        grid.show();
        // Mouse points and header sizes need a window that is laid out. EXPECT is used because
        // ASSERT returns from the function in a way a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    ~GridWidgetTest() override { QLocale::setDefault(QLocale::c()); }

    grid::GridColumn& column(const char* field) { return *grid.columnByField(QString::fromLatin1(field)); }
    // A row of -1 stands for no record and passes through as -1, so a missing record fails a
    // comparison instead of reading a row that is not there.
    int systemnr(int sourceRow) { return sourceRow < 0 ? -1 : grid.model().value(sourceRow, column("SYSTEMNR")).toInt(); }
    int focused() { return systemnr(grid.focusedRecord()); }
    // A row is a record's place in the dataset's current order. Ask again after each sort or
    // delete; a kept row could point at another record.
    int rowOf(int nr)
    {
        for (int row = 0; row < ds.RecordCount(); ++row)
            if (systemnr(row) == nr)
                return row;
        return -1;
    }
    QList<int> selected()
    {
        QList<int> nrs;
        for (const QVariant& key : grid.selectedKeys())
            nrs << key.toInt();
        return nrs;
    }
    // The point is in the viewport's coordinates. The record must be on show, since visualRect()
    // gives an empty rectangle for an index the view does not display.
    QPoint cellCenter(int nr, int modelColumn)
    {
        return grid.view()->visualRect(grid.model().indexOfSourceRow(rowOf(nr), modelColumn)).center();
    }
    // The height is fixed at 8 pixels to hit the title: with the filter row on, the middle of the
    // header could lie on an editor.
    QPoint sectionCenter(int section)
    {
        QHeaderView* header = grid.view()->header();
        return QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, 8);
    }

    db::ClientDataSet ds;
    DataGrid grid;
};

TEST_F(GridWidgetTest, FocusedRowAndDatasetCursorFollowEachOther)
{
    ds.Locate(QStringLiteral("SYSTEMNR"), 4);
    EXPECT_EQ(focused(), 4);
    grid.view()->setCurrentIndex(grid.model().indexOfSourceRow(rowOf(6), 2));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), 6);

    grid.model().clickSort(column("NAMN"));
    EXPECT_EQ(focused(), 6) << "sorting keeps the focused record";
    EXPECT_EQ(grid.model().sourceRow(grid.view()->currentIndex()), ds.RecNo() - 1);

    column("NAMN").setFilterRowOperator(grid::FilterOperator::Contains);
    // Record 6 is Ärlig, without an e. Of bertil, Zeta and Östen AB, bertil comes first by name,
    // so record 5 takes over and the dataset's cursor goes with it.
    grid.model().setFilterRowText(column("NAMN"), QStringLiteral("e"));
    EXPECT_EQ(focused(), 5) << "the cursor's record went out of sight: the first shown record takes the focus";
    EXPECT_EQ(ds.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), 5);

    QSignalSpy activated(&grid, &DataGrid::recordActivated);
    // Return acts on the focused record and a double click on the one under the mouse. The signal
    // carries a source row, hence the step through systemnr().
    QTest::keyClick(grid.view(), Qt::Key_Return);
    QTest::mouseDClick(grid.view()->viewport(), Qt::LeftButton, {}, cellCenter(1, 2));
    ASSERT_EQ(activated.size(), 2);
    EXPECT_EQ(systemnr(activated[0][0].toInt()), 5);
    EXPECT_EQ(systemnr(activated[1][0].toInt()), 1);
}

TEST_F(GridWidgetTest, CheckBoxSelectionKeepsItsOrderThroughSortingAndFiltering)
{
    grid.setMultiSelect(true);
    ds.Locate(QStringLiteral("SYSTEMNR"), 2);
    QSignalSpy changed(&grid, &DataGrid::selectionChanged);
    // Record 3 is ticked before record 1, so the expected order 3, 1 is that of the clicks and not
    // of the numbers.
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, cellCenter(3, 0));
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, cellCenter(1, 0));
    EXPECT_EQ(selected(), (QList<int>{3, 1}));
    EXPECT_EQ(focused(), 2) << "a check box leaves the focus alone";
    EXPECT_EQ(changed.size(), 2);

    grid.model().clickSort(column("NAMN"));
    EXPECT_EQ(selected(), (QList<int>{3, 1}));
    EXPECT_TRUE(grid.view()->selectionModel()->isRowSelected(grid.model().indexOfSourceRow(rowOf(1), 0).row(), {}));
    QList<int> records;
    for (int row : grid.selectedRecords())
        records << systemnr(row);
    EXPECT_EQ(records, (QList<int>{3, 1}));

    column("NAMN").setFilterRowOperator(grid::FilterOperator::Contains);
    // Only Zeta, record 3, holds a z. Record 1 is dropped for good: taking the filter away does
    // not select it again.
    grid.model().setFilterRowText(column("NAMN"), QStringLiteral("z"));
    EXPECT_EQ(selected(), QList<int>{3}) << "records out of sight leave the selection";
    grid.model().clearFilter();
    EXPECT_EQ(selected(), QList<int>{3});

    // The check box over the indicator: one row selected selects all, more than one clears.
    const QPoint corner = sectionCenter(0);
    // The same click does two things: with one of seven selected it selects all, and with all
    // seven selected it clears.
    QTest::mouseClick(grid.view()->header()->viewport(), Qt::LeftButton, {}, corner);
    EXPECT_EQ(grid.selectedCount(), 7);
    QTest::mouseClick(grid.view()->header()->viewport(), Qt::LeftButton, {}, corner);
    EXPECT_EQ(grid.selectedCount(), 0);

    // A plain click selects the row alone; Ctrl adds.
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, cellCenter(4, 2));
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCenter(6, 2));
    EXPECT_EQ(selected(), (QList<int>{4, 6}));
}

TEST_F(GridWidgetTest, TypingSearchesTheSortedColumnFromTheTop)
{
    grid.setMultiSelect(true);
    grid.setRecordSelected(rowOf(7), true);
    grid.model().clickSort(column("NAMN"));
    // The cursor starts on the last name, Östen AB, so finding Ärlig above it shows that a search
    // does not go on from the focus.
    ds.Last();
    grid.view()->setFocus();
    QTest::sendKeyEvent(QTest::Click, grid.view(), Qt::Key_Adiaeresis, QStringLiteral("ä"), Qt::NoModifier);
    EXPECT_EQ(focused(), 6) << "Ärlig, not Åsa";
    // Letters typed within the input interval are joined into one search. Without this pause the
    // next text would be äbe and find nothing.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClicks(grid.view(), QStringLiteral("be"));
    EXPECT_EQ(focused(), 5);
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClicks(grid.view(), QStringLiteral("q"));
    EXPECT_EQ(focused(), 5) << "no match leaves the focus";
    EXPECT_EQ(selected(), QList<int>{7}) << "searching leaves the selection alone";

    EXPECT_TRUE(grid.locateText(column("NAMN"), QStringLiteral("AB"), grid::TextMatch::Anywhere));
    EXPECT_EQ(focused(), 1);
    grid.model().clickSort(column("SYSTEMNR"));
    EXPECT_EQ(grid.searchColumn(), &column("SYSTEMNR"));
}

TEST_F(GridWidgetTest, ColumnTitlesSortFilterRowFiltersAndTheBarTellsIt)
{
    QWidget* titles = grid.view()->header()->viewport();
    const int namn = grid.model().modelColumnOf(&column("NAMN"));
    QTest::mouseClick(titles, Qt::LeftButton, {}, sectionCenter(namn));
    EXPECT_EQ(ds.IndexName(), QStringLiteral("A_NAMN"));
    QTest::mouseClick(titles, Qt::LeftButton, {}, sectionCenter(namn));
    EXPECT_EQ(ds.IndexName(), QStringLiteral("D_NAMN"));
    QTest::mouseClick(titles, Qt::LeftButton, Qt::ShiftModifier, sectionCenter(grid.model().modelColumnOf(&column("STATUS"))));
    EXPECT_EQ(ds.IndexName(), QStringLiteral("D_NAMN;A_STATUS"));

    column("NAMN").setFilterRowOperator(grid::FilterOperator::Contains);
    grid.setFilterRowVisible(true);
    QLineEdit* nameFilter = nullptr;
    QLineEdit* amountFilter = nullptr;
    for (QLineEdit* e : grid.findChildren<QLineEdit*>()) {
        if (e->accessibleName() == QStringLiteral("Filter Leverantörsnamn"))
            nameFilter = e;
        if (e->accessibleName() == QStringLiteral("Filter BELOPP"))
            amountFilter = e;
    }
    ASSERT_TRUE(nameFilter && amountFilter);
    EXPECT_TRUE(nameFilter->isVisible());
    // The point lies one pixel below the editor's lower edge and must fall on the header's height.
    // An editor 22 high with its top at 23 gives 23 + 22 + 1 = 46 in a header of 46.
    EXPECT_EQ(nameFilter->mapTo(grid.view()->header(), QPoint(0, nameFilter->height() + 1)).y(), grid.view()->header()->height())
        << "under the titles";
    QTest::keyClicks(nameFilter, QStringLiteral("ST"));
    QTest::keyClick(nameFilter, Qt::Key_Return);
    EXPECT_EQ(grid.model().recordCount(), 1);
    bool told = false;
    for (const QLabel* label : grid.findChildren<QLabel*>())
        told = told || (label->isVisible() && label->text() == QStringLiteral("Leverantörsnamn innehåller ST"));
    EXPECT_TRUE(told) << "the bar under the rows tells the filter";

    // An x is no amount: the editor turns red and the name filter stays as it was, so one record
    // is still shown.
    QTest::keyClicks(amountFilter, QStringLiteral("x"));
    QTest::keyClick(amountFilter, Qt::Key_Return);
    EXPECT_EQ(amountFilter->styleSheet(), QStringLiteral("color: red"));
    EXPECT_EQ(grid.model().recordCount(), 1);

    grid.model().clearFilter();
    EXPECT_EQ(nameFilter->text(), QString()) << "the row shows the filter as it now is";
    EXPECT_EQ(grid.model().recordCount(), 7);
}

// A column laid out narrower than its title is widened to show it: a default layout shows every
// title whole ("Leverantörsnummer" in a column of 90 pixels); a wide column keeps its width.
TEST_F(GridWidgetTest, ADefaultWidthShowsTheWholeTitle)
{
    QHeaderView* header = grid.view()->header();
    const QString title = QStringLiteral("Leverantörsnummer");
    grid::GridColumn& narrow = grid.addColumn(QStringLiteral("NAMN"), title, 40);
    EXPECT_GT(narrow.width(), header->fontMetrics().horizontalAdvance(title));
    grid::GridColumn& wide = grid.addColumn(QStringLiteral("STATUS"), QStringLiteral("Status"), 300);
    EXPECT_EQ(wide.width(), 300);
}

// The sort arrow points the way the values go: up over rising rows, down over falling ones, in
// every style the skins offer.
TEST_F(GridWidgetTest, TheSortArrowPointsTheWayTheValuesGo)
{
    // Dark pixels in the upper and the lower half of the arrow at the section's right end.
    const auto arrowWeight = [&](int section) {
        QHeaderView* header = grid.view()->header();
        const QImage shot = header->viewport()->grab().toImage();
        const int right = header->sectionViewportPosition(section) + header->sectionSize(section);
        const int h = header->viewport()->height();
        // With a header 24 high this covers 20 pixels across, from right - 24 to right - 5, and y
        // from 3 to 20.
        const QRect area(right - h, 3, h - 4, h - 6);   // inside the section's border
        int top = 0, bottom = 0, rows = 0;
        int first = -1, last = -1;
        // The first pass finds the dark rows the arrow spans, so the halves are those of the arrow
        // and not of the header.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(shot.pixel(x, y)) < 110) {
                    first = first < 0 ? y : first;
                    last = y;
                }
        rows = last - first + 1;
        // The second pass counts each half, an odd middle row going to the lower. Rows 8 to 12
        // with 1, 3, 5, 7 and 9 dark pixels give 4 above and 21 below; the same arrow turned over
        // gives 16 and 9.
        for (int y = first; y <= last && rows > 0; ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(shot.pixel(x, y)) < 110)
                    (y < first + rows / 2 ? top : bottom) += 1;
        return std::pair{top, bottom};
    };
    column("SYSTEMNR").setWidth(160);   // the title well clear of the arrow
    const int nr = grid.model().modelColumnOf(&column("SYSTEMNR"));
    const QStringList styles{QStringLiteral("Fusion"), QStringLiteral("Windows")};
    QStyle* before = QApplication::style();
    // The name is kept as text, since setting another style deletes the one that before points to.
    const QString beforeName = before ? before->name() : QString();
    for (const QString& name : styles) {
        SCOPED_TRACE(name.toStdString());
        QApplication::setStyle(name);
        grid.model().setSorting({{QStringLiteral("SYSTEMNR"), SortOrder::Ascending}});
        QApplication::processEvents();
        const auto [upTop, upBottom] = arrowWeight(nr);
        EXPECT_LT(upTop, upBottom) << "an arrow pointing up is wide at its foot";
        grid.model().setSorting({{QStringLiteral("SYSTEMNR"), SortOrder::Descending}});
        QApplication::processEvents();
        const auto [downTop, downBottom] = arrowWeight(nr);
        EXPECT_GT(downTop, downBottom) << "an arrow pointing down is wide at its top";
    }
    // The style belongs to the application and would otherwise carry over to later tests.
    if (!beforeName.isEmpty())
        QApplication::setStyle(beforeName);
}

TEST_F(GridWidgetTest, GroupsKeepTheirExpansionAndHitTestsNameWhatLiesUnderAPoint)
{
    grid.setGroupColumn(&column("STATUS"));
    ASSERT_EQ(grid.model().groupCount(), 3);
    EXPECT_TRUE(grid.isGroupExpanded(1)) << "the focused record's group is open";
    EXPECT_FALSE(grid.isGroupExpanded(0));
    EXPECT_FALSE(grid.isGroupExpanded(2));
    grid.setGroupExpanded(0, true);
    // Sorting by name leaves the groups in the order of their values, so number 0 is still
    // psGodkand; the next line makes sure the same group is being asked about.
    grid.model().clickSort(column("NAMN"), false);
    EXPECT_EQ(grid.model().groupValueText(0), QStringLiteral("psGodkand"));
    EXPECT_TRUE(grid.isGroupExpanded(0)) << "a group stays open when the list is sorted again";

    ds.Locate(QStringLiteral("SYSTEMNR"), 2);
    EXPECT_TRUE(grid.isGroupExpanded(2)) << "focusing a record opens its group";

    QHeaderView* header = grid.view()->header();
    // hitTest() takes points in the grid's coordinates, so header and viewport points are mapped
    // first.
    const QPoint corner = header->mapTo(&grid, QPoint(4, 4));
    EXPECT_EQ(grid.hitTest(corner).code, grid::HitCode::IndicatorHeader);
    const QPoint title = header->mapTo(&grid, sectionCenter(2));
    EXPECT_EQ(grid.hitTest(title).code, grid::HitCode::ColumnHeader);
    EXPECT_EQ(grid.hitTest(title).column, &column("NAMN"));

    QTreeView* view = grid.view();
    const QPoint cell = view->viewport()->mapTo(&grid, cellCenter(2, 2));
    const grid::HitTest hit = grid.hitTest(cell);
    EXPECT_EQ(hit.code, grid::HitCode::Cell);
    // Fixes the code's number as well as its name, so renumbering the enum fails here.
    EXPECT_EQ(int(hit.code), 107);
    EXPECT_EQ(systemnr(hit.sourceRow), 2);
    const QPoint group = view->viewport()->mapTo(&grid, view->visualRect(grid.model().indexOfGroup(0, 1)).center());
    EXPECT_EQ(grid.hitTest(group).code, grid::HitCode::GroupRow);
}

TEST_F(GridWidgetTest, LayoutsCaptureColumnsSortingAndGroupingAndPutThemBack)
{
    // Two layouts are taken, the first untouched and the second with columns, sorting and grouping
    // changed, and each is put back over the other. Comparing whole layouts then covers the parts
    // not tested one by one.
    const grid::ViewLayout design = grid.captureLayout();
    column("BELOPP").setVisible(false);
    column("STATUS").setIndex(0);
    column("NAMN").setWidth(222);
    grid.model().setSorting({{"DATUM", SortOrder::Descending}});
    grid.setGroupColumn(&column("STATUS"));
    grid.setGroupByBoxVisible(true);
    const grid::ViewLayout changed = grid.captureLayout();
    EXPECT_EQ(grid.view()->header()->sectionSize(grid.model().modelColumnOf(&column("NAMN"))), 222);

    grid.applyLayout(design);
    EXPECT_EQ(grid.captureLayout(), design);
    EXPECT_EQ(ds.IndexName(), QString()) << "the grid's own sorting goes with its layout";
    EXPECT_FALSE(grid.model().grouped());
    EXPECT_EQ(grid.model().visibleColumns().size(), 5);

    grid.applyLayout(changed);
    EXPECT_EQ(grid.captureLayout(), changed);
    EXPECT_EQ(grid.model().visibleColumns().first(), &column("STATUS"));
    EXPECT_EQ(ds.IndexName(), QStringLiteral("D_DATUM"));

    // The bytes form, and the stored-properties handler leaving view properties out.
    EXPECT_EQ(grid::ViewLayout::fromBytes(changed.toBytes()), changed);
    // The handler edits the list of names before they are captured. GroupByBox is the only view
    // property here, so none is left.
    grid.OnGetStoredProperties = [](DataGrid&, QStringList& names) { names.removeAll(QStringLiteral("GroupByBox")); };
    EXPECT_TRUE(grid.captureLayout().viewProperties.isEmpty());

    // A column dragged to another place moves in the grid's order.
    QHeaderView* header = grid.view()->header();
    const int from = grid.model().modelColumnOf(&column("NAMN"));
    // moveSection() takes visual places, so the section's own number is turned into one first.
    // Place 1 is the first after the indicator.
    header->moveSection(header->visualIndex(from), 1);
    EXPECT_EQ(grid.model().visibleColumns().first(), &column("NAMN"));
    // The model takes the new order and the header's sections return to matching places, so a
    // section's number and its place stay equal.
    EXPECT_EQ(header->visualIndex(1), 1) << "the header keeps the model's order";
}

} // namespace
