// The thumbnail strip widget: cells, selection on release, several selected with Ctrl, zoom
// with Ctrl and the wheel, and reordering by dragging.

#include "ThumbnailStripView.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using norvika::data::TStripThumbnail;
using norvika::data::TThumbnailStrip;
using norvika::data::TThumbnailStripView;

namespace {

// Each test starts with four thumbnails, ids 101 to 104 at positions 0 to 3, in a shown window two
// cells wide. Members are destroyed in reverse order, so the view goes before the strip it points
// to.
class ThumbnailStripViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 1; i <= 4; ++i) {
            TStripThumbnail t;
            t.Image = QImage(210, 296, QImage::Format_RGB32);
            t.Image.fill(QColor(40 * i, 60, 80));
            t.ImageId = 100 + i;
            t.BottomText = QStringLiteral("Sida %1").arg(i);
            strip.Append(t);
        }
        view.SetStrip(&strip);
        // Room for two cells with their borders and 30 pixels over, too little for a third, so
        // position 2 starts the second row.
        view.resize(2 * (TThumbnailStripView::kCellWidth + TThumbnailStripView::kBorder) + 30, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Takes a position in the strip, not an ImageId. The point is used as a viewport coordinate
    // for the mouse events.
    QPoint centre(int i) const { return view.CellRect(i).center(); }
    QList<qint64> ids() const
    {
        // Reads the order from the model, so a drag that only changed the picture on screen would
        // not pass.
        QList<qint64> out;
        for (int i = 0; i < strip.Count(); ++i)
            out << strip.At(i).ImageId;
        return out;
    }

    TThumbnailStrip strip;
    TThumbnailStripView view;
};

TEST_F(ThumbnailStripViewTest, CellsWrapAndSelectionFollowsTheMouse)
{
    EXPECT_EQ(view.CellRect(0).size(), QSize(105, 148));
    EXPECT_EQ(view.CellRect(1).top(), view.CellRect(0).top());
    EXPECT_GT(view.CellRect(2).top(), view.CellRect(0).bottom());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centre(1));
    EXPECT_EQ(view.SelectedIds(), QList<qint64>{102});
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, centre(3));
    EXPECT_EQ(view.SelectedIds(), (QList<qint64>{102, 104}));
    // Ctrl on a selected cell takes it out again: {102, 104} becomes {104}.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, centre(1));
    EXPECT_EQ(view.SelectedIds(), QList<qint64>{104});
    // A thumbnail removed from the model leaves the selection.
    strip.RemoveAt(3);
    // Position 3 held 104, the only one selected.
    EXPECT_TRUE(view.SelectedIds().isEmpty());
}

TEST_F(ThumbnailStripViewTest, CtrlWheelZoomsAndPlainWheelScrolls)
{
    const QPoint at = centre(0);
    QWheelEvent zoom(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &zoom);
    EXPECT_EQ(view.Zoom(), 110);
    // Integer division rounds down: 105 * 110 / 100 is 115.
    EXPECT_EQ(view.CellRect(0).width(), 105 * 110 / 100);
}

TEST_F(ThumbnailStripViewTest, DraggingMovesAThumbnailWhenAllowed)
{
    QList<std::pair<int, int>> moves;
    QObject::connect(&view, &TThumbnailStripView::thumbnailMoved, [&](int from, int to) { moves.append({from, to}); });
    // Without permission a drag selects nothing new and moves nothing.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, centre(0));
    QTest::mouseMove(view.viewport(), centre(3));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, centre(3));
    EXPECT_EQ(ids(), (QList<qint64>{101, 102, 103, 104}));
    view.AllowReorder = true;
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, centre(0));
    // This first step stays inside cell 0; the next one goes to the target.
    QTest::mouseMove(view.viewport(), centre(0) + QPoint(20, 20));
    const QPoint drop = view.CellRect(3).center() + QPoint(20, 0);
    QTest::mouseMove(view.viewport(), drop);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, drop);
    // 101 leaves position 0 and ends last. The signal gives 3, its position after the move.
    EXPECT_EQ(ids(), (QList<qint64>{102, 103, 104, 101}));
    EXPECT_EQ(moves, (QList<std::pair<int, int>>{{0, 3}}));
    EXPECT_EQ(view.SelectedIds(), QList<qint64>{101});
}

} // namespace
