// What coding grids ask of the grid beyond lists: footer summaries a handler may restyle, cells
// that are read-only, skipped by the focus or pictures, styles and hints per cell, edits allowed
// per row, and the combo, popup and ellipsis editors with the grid's key hook.
#include "DbTestSupport.h"
#include "GridTestData.h"
#include "grid/DataGrid.h"
#include "grid/DataGrid_p.h"
#include "grid/GridModel.h"

#include "db/ClientDataSet.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using grid::CellEditorKind;
using grid::CellStyle;
using grid::DataGrid;
using grid::FooterSummary;
using grid::GridColumn;
using grid::GridModel;
using grid::SummaryKind;

// Drives the model without a widget. The data set is filled before the model gets it, and the
// columns are then made from its fields, so the tests can address cells by SYSTEMNR and field name
// instead of by position.
class GridCellsModelTest : public ::testing::Test {
protected:
    GridCellsModelTest()
    {
        // The expected texts use a decimal comma and Swedish grouping. The default locale is
        // shared by the whole process, so the destructor puts the C locale back for the tests that
        // follow.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        gridtest::fillInvoices(ds);
        model.setDataSet(&ds);
        model.addFieldColumns();
    }
    ~GridCellsModelTest() override { QLocale::setDefault(QLocale::c()); }

    // The pointer is followed unchecked, so the field must have a column.
    GridColumn& column(const char* field) { return *model.columnByField(QString::fromLatin1(field)); }
    // Looks through the data set's own rows, not those shown, and gives the zero-based row, or -1
    // when no row has the number.
    int rowOf(int nr)
    {
        for (int row = 0; row < ds.RecordCount(); ++row)
            if (model.value(row, column("SYSTEMNR")).toInt() == nr)
                return row;
        return -1;
    }
    // Goes from the number to the data set's row and from there to the model's index, since a
    // filter can make the two row numbers differ.
    QModelIndex cell(int nr, const char* field) { return model.indexOfSourceRow(rowOf(nr), model.modelColumnOf(&column(field))); }

    // Members are destroyed in reverse order, so the tester goes before the model it watches and
    // the model before the data set it points at. Keep them in this order.
    db::ClientDataSet ds;
    GridModel model;
    // Fatal ends the test program at the first breach of Qt's item model rules, so a wrong signal
    // or index is caught in any test using this fixture.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(GridCellsModelTest, FooterSumsUpTheRowsShownAndTheHandlerHasTheLastWord)
{
    // BELOPP: 1234.5, -10, 500, null, 75.25, 0, 12 (null left out everywhere).
    struct Case {
        // An empty format means that the column's own display format is used; value is compared as
        // a number and text as the footer shows it.
        SummaryKind kind;
        QString format;
        bool filtered;        // only the "psNew" rows: 1234.5, 500, 0, 12
        QVariant value;
        QString text;
    };
    // All rows: 1234.5 - 10 + 500 + 75.25 + 0 + 12 = 1811.75, and the count is 6 of seven because
    // null is left out. Filtered: 1234.5 + 500 + 0 + 12 = 1746.5, divided by 4 gives 436.625,
    // shown with two decimals as 436,63. The zero takes part in the average, the null does not.
    const Case cases[] = {
        {SummaryKind::Sum, QStringLiteral("###,###,##0.00"), false, 1811.75, QStringLiteral("1 811,75")},
        {SummaryKind::Sum, QString(), true, 1746.5, QStringLiteral("1 746,50")},   // the column's format
        {SummaryKind::Count, QStringLiteral("0"), false, 6, QStringLiteral("6")},
        {SummaryKind::Min, QString(), false, -10.0, QStringLiteral("-10,00")},
        {SummaryKind::Max, QString(), true, 1234.5, QStringLiteral("1 234,50")},
        {SummaryKind::Average, QStringLiteral("0.00"), true, 436.625, QStringLiteral("436,63")},
        {SummaryKind::None, QString(), false, QVariant(), QString()},
    };
    // Stands in for the rows of the table that give no format of their own.
    column("BELOPP").setDisplayFormat(QStringLiteral("###,###,##0.00"));
    for (const Case& c : cases) {
        column("BELOPP").setSummary(c.kind, c.format);
        grid::GridFilter filter;
        if (c.filtered)
            filter.conditions.append({QStringLiteral("STATUS"), grid::FilterOperator::Equal, QStringLiteral("psNew"), {}});
        // Set for the unfiltered cases too: an active filter without conditions replaces the one
        // left by the case before and lets all rows through.
        filter.active = true;
        model.setFilter(filter);
        const FooterSummary s = model.footerSummary(column("BELOPP"));
        if (c.value.isValid()) {
            EXPECT_DOUBLE_EQ(s.value.toDouble(), c.value.toDouble()) << int(c.kind);
        } else {
            EXPECT_FALSE(s.value.isValid());
        }
        // The table is written with ordinary spaces, while the locale may group digits with
        // another kind of space, so they are exchanged before the comparison.
        EXPECT_EQ(s.text.toStdString(), QString(c.text).replace(QChar(' '), QLocale().groupSeparator()).toStdString()) << int(c.kind);
        EXPECT_TRUE(s.style.isDefault());
    }
    // The last case set the kind to None, so no column has a summary at this point.
    EXPECT_FALSE(model.hasSummaries());

    // The coding grid's difference: the handler replaces the value and marks it red bold when it
    // is not zero; a text of its own stands as given.
    column("BELOPP").setSummary(SummaryKind::Sum, QStringLiteral("0.00"));
    EXPECT_TRUE(model.hasSummaries());
    // Brings back all rows, so the handler starts from 1811.75 and not from the filtered sum.
    model.clearFilter();
    double difference = 0;
    // The handler is called with the computed summary already filled in. NAMN has no summary kind,
    // yet it gets the text set here, so the handler is asked for such columns too.
    model.OnGetFooterSummary = [&](const GridColumn& col, FooterSummary& s) {
        if (col.fieldName() == QLatin1String("NAMN")) {
            s.text = QStringLiteral("Diff:");
            return;
        }
        if (col.fieldName() != QLatin1String("BELOPP"))
            return;
        // Only the value is replaced; the text is made from it afterwards with the summary's
        // format. 2000 - 1811.75 gives 188.25, shown as 188,25.
        s.value = 2000.0 - s.value.toDouble() + difference;
        s.style = s.value.toDouble() != 0 ? CellStyle::RedBold() : CellStyle::Bold();
    };
    FooterSummary s = model.footerSummary(column("BELOPP"));
    EXPECT_EQ(s.text, QStringLiteral("188,25"));
    EXPECT_EQ(s.style, CellStyle::RedBold());
    // The handler holds this variable by reference, so the next call gives 188.25 - 188.25 = 0 and
    // takes the plain bold style.
    difference = -188.25;
    s = model.footerSummary(column("BELOPP"));
    EXPECT_EQ(s.text, QStringLiteral("0,00"));
    EXPECT_EQ(s.style, CellStyle::Bold());
    EXPECT_EQ(model.footerSummary(column("NAMN")).text, QStringLiteral("Diff:"));
    // No summary kind and a handler that returns without touching it leave the cell empty.
    EXPECT_TRUE(model.footerSummary(column("DATUM")).text.isEmpty());

    // An edit of a value changes the sum at once.
    difference = 0;
    // This row holds 500. With 688.25 in its place the sum becomes 2000 and the difference 0, and
    // this is read before any Post, so the value being edited has to count. Cancel then drops the
    // edit.
    ds.Locate(QStringLiteral("SYSTEMNR"), 3);
    ds.Edit();
    ds.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(688.25);
    EXPECT_EQ(model.footerSummary(column("BELOPP")).text, QStringLiteral("0,00"));
    ds.Cancel();
}

TEST_F(GridCellsModelTest, StylesHintsAndEditPermissionPerCell)
{
    // The first test that matches decides. Row 2 has a negative amount, so its BELOPP is red and
    // bold while its other cells are grey.
    model.OnGetCellStyle = [&](int row, const GridColumn& col, CellStyle& style) {
        const int nr = model.value(row, column("SYSTEMNR")).toInt();
        if (col.fieldName() == QLatin1String("BELOPP") && model.value(row, col).toDouble() < 0)
            style = CellStyle::RedBold();
        else if (nr == 2)
            style = CellStyle::Grey();
        else if (nr == 3)
            style = CellStyle::Bold();
    };
    model.OnGetCellHint = [&](int row, const GridColumn& col) {
        return col.fieldName() == QLatin1String("NAMN") && model.value(row, column("SYSTEMNR")).toInt() == 1
                   ? QStringLiteral("Konto saknas\r\nObjekt saknas")
                   : QString();
    };
    struct Case {
        int nr;
        const char* field;
        bool bold;
        QColor color;
    };
    // An invalid colour means that the cell asks for none of its own, as for bold text and for an
    // untouched row.
    const Case cases[] = {
        {2, "BELOPP", true, Qt::red}, {2, "NAMN", false, QColor(128, 128, 128)},
        {3, "NAMN", true, QColor()},  {1, "NAMN", false, QColor()},
    };
    for (const Case& c : cases) {
        const QModelIndex index = cell(c.nr, c.field);
        EXPECT_EQ(index.data(Qt::FontRole).value<QFont>().bold(), c.bold) << c.nr << c.field;
        // A missing brush is turned into an invalid colour, so that both kinds of row can be
        // compared in the same way.
        const QVariant brush = index.data(Qt::ForegroundRole);
        EXPECT_EQ(brush.isValid() ? brush.value<QBrush>().color() : QColor(), c.color) << c.nr << c.field;
    }
    // The handler's line break of two characters reaches the tooltip as a single one.
    EXPECT_EQ(cell(1, "NAMN").data(Qt::ToolTipRole).toString(), QStringLiteral("Konto saknas\nObjekt saknas"));
    // An empty hint gives no value at all, not an empty string.
    EXPECT_FALSE(cell(2, "NAMN").data(Qt::ToolTipRole).isValid());

    // Editable unless the column is read-only or takes no focus, or the row handler says no.
    column("DATUM").setReadOnly(true);
    column("STATUS").setFocusable(false);
    // Row 1 has the status psNew and passes for any column; row 2 has another status and passes
    // only for NAMN. DATUM and STATUS stay closed in row 1 although this handler allows them,
    // because the column's own settings count as well.
    model.OnEditing = [&](int row, const GridColumn& col) {
        return model.value(row, column("STATUS")).toString() == QLatin1String("psNew") || col.fieldName() == QLatin1String("NAMN");
    };
    const auto editable = [&](int nr, const char* field) { return bool(model.flags(cell(nr, field)) & Qt::ItemIsEditable); };
    EXPECT_TRUE(editable(1, "BELOPP"));
    EXPECT_FALSE(editable(1, "DATUM"));
    EXPECT_FALSE(editable(1, "STATUS"));
    EXPECT_FALSE(editable(2, "BELOPP")) << "psReady row";
    EXPECT_TRUE(editable(2, "NAMN"));
    // The switch for the whole model wins over the handler: this cell was editable a few lines up.
    model.setEditable(false);
    EXPECT_FALSE(editable(1, "BELOPP"));
}

TEST_F(GridCellsModelTest, ImageColumnsGiveTheIndexAndNoText)
{
    QPixmap red(16, 16);
    red.fill(Qt::red);
    // The cell's value is the position in the list, counted from zero, so SYSTEMNR 1 picks the
    // second image.
    column("SYSTEMNR").setImages({QIcon(red), QIcon(red)});
    EXPECT_FALSE(cell(1, "SYSTEMNR").data(Qt::DisplayRole).isValid());
    EXPECT_EQ(cell(1, "SYSTEMNR").data(GridModel::ImageIndexRole).toInt(), 1);
    EXPECT_FALSE(model.flags(cell(1, "SYSTEMNR")) & Qt::ItemIsEditable);
    // The column has no images, so the role gives nothing, whatever the row.
    EXPECT_FALSE(cell(7, "NAMN").data(GridModel::ImageIndexRole).isValid());
}

// Runs the whole grid in a real window, since focus, editors and painting need one. The columns
// are 470 wide together and the window 640, which leaves them all in view, so the tests can click
// and read pixels without scrolling.
class GridCellsWidgetTest : public ::testing::Test {
protected:
    GridCellsWidgetTest()
    {
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        gridtest::fillInvoices(ds);
        grid.setDataSet(&ds);
        grid.addColumn(QStringLiteral("SYSTEMNR"), {}, 60);
        grid.addColumn(QStringLiteral("NAMN"), {}, 140);
        grid.addColumn(QStringLiteral("DATUM"), {}, 90);
        grid.addColumn(QStringLiteral("BELOPP"), {}, 90);
        grid.addColumn(QStringLiteral("STATUS"), {}, 90);
        grid.resize(640, 360);
        grid.show();
        // Cell rectangles, focus and grabbed pictures are only dependable once the window has been
        // shown.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&grid));
        // The tests rely on starting at the first record, as in the expected record numbers of the
        // key steps.
        ds.First();
    }
    ~GridCellsWidgetTest() override { QLocale::setDefault(QLocale::c()); }

    GridColumn& column(const char* field) { return *grid.columnByField(QString::fromLatin1(field)); }
    // Gives an empty string when no column has the focus.
    QString focusedField() { return grid.focusedColumn() ? grid.focusedColumn()->fieldName() : QString(); }
    // The rectangle is in the viewport's coordinates, as mouse clicks and the grabbed picture need
    // it. The row is the data set's own, counted from zero.
    QRect cellRect(int sourceRow, const char* field)
    {
        return grid.view()->visualRect(grid.model().indexOfSourceRow(sourceRow, grid.model().modelColumnOf(&column(field))));
    }

    // Declared before the grid, so that the grid is destroyed first and does not outlive the data
    // it shows.
    db::ClientDataSet ds;
    DataGrid grid;
};

TEST_F(GridCellsWidgetTest, FocusSkipsColumnsThatTakeNone)
{
    // This leaves NAMN, BELOPP and STATUS to move between, with DATUM as a gap in the middle and
    // SYSTEMNR as one at the left edge.
    column("DATUM").setFocusable(false);
    column("SYSTEMNR").setFocusable(false);
    grid.setTabMovesBetweenCells(true);
    grid.setFocusedColumn(column("NAMN"));
    grid.view()->setFocus();
    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* field;
        int recNo;
    };
    // The steps build on each other: each begins where the one before ended, so a step put in or
    // taken out shifts the rest. Arrow keys stay within the row, while Tab from STATUS goes to
    // NAMN in record 2 and Backtab returns to STATUS in record 1.
    const Step steps[] = {
        {Qt::Key_Right, Qt::NoModifier, "BELOPP", 1}, {Qt::Key_Right, Qt::NoModifier, "STATUS", 1},
        {Qt::Key_Right, Qt::NoModifier, "STATUS", 1},  // the last column: stays
        {Qt::Key_Tab, Qt::NoModifier, "NAMN", 2},      // Tab goes on to the next row
        {Qt::Key_Left, Qt::NoModifier, "NAMN", 2},     // nothing focusable to the left
        {Qt::Key_Backtab, Qt::ShiftModifier, "STATUS", 1},
        {Qt::Key_Left, Qt::NoModifier, "BELOPP", 1},   {Qt::Key_Left, Qt::NoModifier, "NAMN", 1},
    };
    for (const Step& s : steps) {
        QTest::keyClick(grid.view(), Qt::Key(s.key), s.modifiers);
        EXPECT_EQ(focusedField(), QString::fromLatin1(s.field)) << s.key;
        EXPECT_EQ(ds.RecNo(), s.recNo) << s.key;
    }
    // A click on a column that takes no focus lands on its neighbour.
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, cellRect(3, "DATUM").center());
    // Source row 3 is record 4, as record numbers start at 1. The row follows the click even
    // though the column does not.
    EXPECT_EQ(ds.RecNo(), 4);
    EXPECT_TRUE(focusedField() == QLatin1String("NAMN") || focusedField() == QLatin1String("BELOPP")) << focusedField().toStdString();
    // SYSTEMNR is the leftmost column, so its only possible neighbour is on the right and the
    // result is certain.
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, cellRect(4, "SYSTEMNR").center());
    EXPECT_EQ(focusedField(), QStringLiteral("NAMN"));
}

TEST_F(GridCellsWidgetTest, ImagesSitCentredAtTheTopOfTheirCells)
{
    // One plain colour an image, so that a single pixel tells which image was drawn.
    const auto filled = [](Qt::GlobalColor color) {
        QPixmap p(8, 8);
        p.fill(color);
        return QIcon(p);
    };
    // The list has the positions 0 to 2. SYSTEMNR 3 therefore points past its end, and green at
    // position 0 would show up if a bad index fell back to the first image.
    column("SYSTEMNR").setImages({filled(Qt::green), filled(Qt::blue), filled(Qt::red)});
    ds.Last();   // no row of interest selected
    const QImage shot = grid.view()->viewport()->grab().toImage();
    // Reads the pixel dx from the cell's centre and dy below its top. The grabbed picture is in
    // device pixels, so the position is multiplied by its pixel ratio; without that, a high
    // resolution screen would give the wrong place.
    const auto at = [&](int sourceRow, int dx, int dy) {
        const QRect cell = cellRect(sourceRow, "SYSTEMNR");
        return shot.pixelColor(QPoint(cell.center().x() + dx, cell.top() + dy) * shot.devicePixelRatio());
    };
    // The images are 8 pixels high and wide, so 4 below the top lies inside one. The later checks
    // look outside it: 2 pixels above the bottom edge, and 10 to the left of the centre where the
    // image reaches only about 4.
    EXPECT_EQ(at(0, 0, 4), QColor(Qt::blue)) << "SYSTEMNR 1: the second image";
    EXPECT_EQ(at(1, 0, 4), QColor(Qt::red)) << "SYSTEMNR 2: the third image";
    EXPECT_NE(at(1, 0, cellRect(1, "SYSTEMNR").height() - 2), QColor(Qt::red)) << "at the top, not the middle";
    EXPECT_NE(at(1, -10, 4), QColor(Qt::red)) << "centred";
    EXPECT_NE(at(2, 0, 4), QColor(Qt::green)) << "SYSTEMNR 3: no such image";
    EXPECT_NE(at(2, 0, 4), QColor(Qt::red));
}

TEST_F(GridCellsWidgetTest, ComboPopupAndEllipsisEditorsWriteTheirValues)
{
    GridColumn& status = column("STATUS");
    status.setEditorKind(CellEditorKind::Combo);
    // Each pair holds the value stored in the field and then the text shown in the list.
    status.comboItems = {{QStringLiteral("psNew"), QStringLiteral("Ny")}, {QStringLiteral("psReady"), QStringLiteral("Klar")}};
    ASSERT_TRUE(grid.editCell(status));
    auto* combo = qobject_cast<QComboBox*>(grid.activeEditor());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Ny"));
    combo->setCurrentIndex(1);
    QTest::keyClick(combo, Qt::Key_Return);
    QCoreApplication::processEvents();   // the view closes its editor through a posted call
    EXPECT_EQ(grid.activeEditor(), nullptr);
    // The field gets the stored value psReady and not the text Klar the user picked.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("STATUS")).AsString(), QStringLiteral("psReady"));

    // Popup: the button, Alt+Down and F4 run the handler; what it leaves goes into the cell.
    GridColumn& namn = column("NAMN");
    namn.setEditorKind(CellEditorKind::Popup);
    int popups = 0;
    // The running number in the text tells which call wrote it, so a missed or doubled call shows
    // in the value and not only in the count.
    namn.OnEditButtonClick = [&](GridColumn& col, QLineEdit& editor) {
        EXPECT_EQ(&col, &namn);
        ++popups;
        editor.setText(QStringLiteral("Vald %1").arg(popups));
    };
    ASSERT_TRUE(grid.editCell(namn));
    auto* editor = grid.activeEditor();
    ASSERT_NE(editor, nullptr);
    QLineEdit* line = editor->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("Östen AB"));
    // Checked while the editor is still open: what the handler leaves goes to the field without
    // waiting for Return.
    editor->findChild<QToolButton*>()->click();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Vald 1")) << "handed on at once";
    QTest::keyClick(line, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(line, Qt::Key_F4);
    // One call each from the button, Alt+Down and F4.
    EXPECT_EQ(popups, 3);
    EXPECT_EQ(line->text(), QStringLiteral("Vald 3"));
    QTest::keyClick(line, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.activeEditor(), nullptr);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Vald 3"));

    // Ellipsis: the button only; the keys are the line edit's.
    namn.setEditorKind(CellEditorKind::Ellipsis);
    ASSERT_TRUE(grid.editCell(namn));
    line = grid.activeEditor()->findChild<QLineEdit*>();
    QTest::keyClick(line, Qt::Key_F4);
    EXPECT_EQ(popups, 3);
    EXPECT_EQ(grid.activeEditor()->findChild<QToolButton*>()->text(), QStringLiteral("..."));
    QTest::keyClick(line, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.activeEditor(), nullptr);

    // No editor on a read-only cell or a row the handler refuses.
    column("DATUM").setReadOnly(true);
    EXPECT_FALSE(grid.editCell(column("DATUM")));
    // The same column was edited a moment ago, so the refusal can only come from this handler.
    grid.model().OnEditing = [](int, const GridColumn&) { return false; };
    EXPECT_FALSE(grid.editCell(namn));
}

TEST_F(GridCellsWidgetTest, KeyHookSeesEditorKeysFirst)
{
    // The coding grid's keypad plus: the amount takes what is left and the key goes no further.
    QStringList seen;
    // Returning true keeps the key from the editor, and returning false lets it go on as usual.
    // The key is noted before that choice, so the list holds the swallowed ones too.
    grid.OnEditKeyDown = [&](int row, GridColumn& col, QWidget& editor, QKeyEvent& event) {
        seen << QStringLiteral("%1:%2:%3").arg(row).arg(col.fieldName()).arg(event.key());
        if (event.key() == Qt::Key_Plus && event.modifiers() & Qt::KeypadModifier) {
            // The editor is either a line edit itself or a widget with one inside, such as a spin
            // box, and the text has to be set in whichever is there.
            if (auto* line = qobject_cast<QLineEdit*>(&editor))
                line->setText(QStringLiteral("99"));
            else if (auto* spin = editor.findChild<QLineEdit*>())
                spin->setText(QStringLiteral("99"));
            return true;
        }
        return false;
    };
    // Record 2 is row 1 to the hook, which counts from zero; the noted keys therefore begin with
    // 1.
    ds.SetRecNo(2);
    ASSERT_TRUE(grid.editCell(column("NAMN")));
    QWidget* editor = grid.activeEditor();
    QTest::keyClick(editor, Qt::Key_Plus, Qt::KeypadModifier);
    QTest::keyClick(editor, Qt::Key_A);
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    // Setting the text leaves the cursor at its end, so the letter typed next lands after 99. A
    // plus that had passed would have stood in between.
    EXPECT_EQ(line->text(), QStringLiteral("99a")) << "the plus was taken, the letter passed";
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("99a"));
    // Return is in the list as well: the hook sees the key that closes the editor before the
    // editor acts on it.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("1:NAMN:%1").arg(int(Qt::Key_Plus)), QStringLiteral("1:NAMN:%1").arg(int(Qt::Key_A)),
                                 QStringLiteral("1:NAMN:%1").arg(int(Qt::Key_Return))}));
}

TEST_F(GridCellsWidgetTest, FooterCellsLineUpWithTheirColumns)
{
    EXPECT_FALSE(grid.footerVisible());
    column("BELOPP").setSummary(SummaryKind::Sum, QStringLiteral("###,###,##0.00"));
    grid.setFooterVisible(true);
    // Lets waiting events run, so the layout has placed the newly shown footer before it is
    // measured.
    QTest::qWait(0);
    auto* footer = grid.findChild<grid::GridFooter*>();
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->isVisible());
    const QRect cell = footer->cellRect(column("BELOPP"));
    const QRect title = cellRect(0, "BELOPP");
    // The title's rectangle belongs to the viewport and is moved into the grid's coordinates
    // first; otherwise the view's frame or offset would be missing from the comparison.
    EXPECT_EQ(grid.view()->viewport()->mapTo(&grid, title.topLeft()).x(), cell.x());
    EXPECT_EQ(cell.width(), title.width());
    EXPECT_GT(footer->geometry().top(), grid.view()->geometry().top());
}

} // namespace
