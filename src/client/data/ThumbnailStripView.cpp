/*
 * Shows a strip's thumbnails as a scrolling grid that wraps to the viewport width, with selection,
 * zoom and reordering by drag. No cell positions are stored: CellRect computes them from index,
 * zoom and scroll value, and painting, hit testing and key scrolling share it. relayout must
 * follow a change of count, zoom or viewport size, since it sets the scroll range. A press records
 * where it began, moves choose an insertion gap, and the release either moves the thumbnail or
 * changes the selection.
 */
#include "ThumbnailStripView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace norvika::data {

TThumbnailStripView::TThumbnailStripView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

void TThumbnailStripView::SetStrip(TThumbnailStrip* strip)
{
    // Without this the former strip's changes would still reset the view.
    if (m_strip)
        disconnect(m_strip, nullptr, this, nullptr);
    m_strip = strip;
    if (m_strip)
        connect(m_strip, &TThumbnailStrip::thumbnailsChanged, this, &TThumbnailStripView::reset);
    reset();
}

// Brings selection and current index back in range after the strip changed. Indexes are kept by
// position, not by image: with 3 thumbnails left, a selection of 1 and 4 becomes 1. An empty strip
// gives m_current -1.
void TThumbnailStripView::reset()
{
    const int n = m_strip ? m_strip->Count() : 0;
    QList<int> kept;
    for (int i : m_selected)
        if (i < n)
            kept << i;
    const bool changed = kept != m_selected;
    m_selected = kept;
    if (m_current >= n)
        m_current = n - 1;
    relayout();
    if (changed)
        emit selectionChanged();
}

void TThumbnailStripView::SetZoom(int percent)
{
    m_zoom = std::clamp(percent, 25, 400);
    relayout();
}

QSize TThumbnailStripView::CellSize() const
{
    return QSize(kCellWidth * m_zoom / 100, kCellHeight * m_zoom / 100);
}

int TThumbnailStripView::columns() const
{
    const int w = viewport()->width();
    // At least one column even in a very narrow viewport, because CellRect and relayout divide by
    // this value.
    return std::max(1, w / (CellSize().width() + kBorder));
}

void TThumbnailStripView::relayout()
{
    const int n = m_strip ? m_strip->Count() : 0;
    // Rounds up so a partly filled row counts: 7 thumbnails in 3 columns give (7 + 2) / 3 = 3
    // rows.
    const int rows = (n + columns() - 1) / columns();
    const int h = rows * (CellSize().height() + kBorder) + kBorder;
    verticalScrollBar()->setRange(0, std::max(0, h - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(CellSize().height() / 4 + 1);
    viewport()->update();
}

// The result is in viewport coordinates with the scroll value subtracted, so a cell scrolled off
// the top has a negative top.
QRect TThumbnailStripView::CellRect(int index) const
{
    const QSize c = CellSize();
    const int col = index % columns();
    const int row = index / columns();
    return QRect(kBorder + col * (c.width() + kBorder), kBorder + row * (c.height() + kBorder) - verticalScrollBar()->value(), c.width(),
                 c.height());
}

int TThumbnailStripView::IndexAt(const QPoint& pos) const
{
    const int n = m_strip ? m_strip->Count() : 0;
    for (int i = 0; i < n; ++i)
        if (CellRect(i).contains(pos))
            return i;
    return -1;
}

// Returns a gap, not a cell: 0 is before the first thumbnail and n after the last, which is also
// the answer for a point outside the grid.
int TThumbnailStripView::InsertionAt(const QPoint& pos) const
{
    const int n = m_strip ? m_strip->Count() : 0;
    for (int i = 0; i < n; ++i) {
        // Growing the cell by the border leaves no dead space between neighbours. Where two grown
        // cells overlap, the lower index wins.
        const QRect r = CellRect(i).adjusted(-kBorder, -kBorder, kBorder, kBorder);
        if (r.contains(pos))
            return pos.x() < r.center().x() ? i : i + 1;
    }
    return n;
}

QList<qint64> TThumbnailStripView::SelectedIds() const
{
    QList<qint64> ids;
    for (int i : m_selected)
        ids << m_strip->At(i).ImageId;
    return ids;
}

// Stores the selection sorted and without duplicates, and makes its first index current: {4, 1, 4}
// becomes {1, 4} with 1 current. An empty list leaves the current index alone. selectionChanged is
// emitted even when nothing differs.
void TThumbnailStripView::SetSelected(const QList<int>& indexes)
{
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    m_selected = sorted;
    if (!sorted.isEmpty() && m_current != sorted.first()) {
        m_current = sorted.first();
        emit currentChanged(m_current);
    }
    viewport()->update();
    emit selectionChanged();
}

void TThumbnailStripView::SelectAll()
{
    QList<int> all;
    for (int i = 0; m_strip && i < m_strip->Count(); ++i)
        all << i;
    SetSelected(all);
}

void TThumbnailStripView::MoveThumbnail(int from, int to)
{
    if (!m_strip || from < 0 || from >= m_strip->Count())
        return;
    to = std::clamp(to, 0, m_strip->Count());
    // The gaps on either side of a thumbnail both mean its present place.
    if (to == from || to == from + 1)
        return;
    // Removing the thumbnail shifts later ones down by one, so a gap behind it loses one: from 1
    // to gap 4 ends at index 3, while from 4 to gap 1 ends at 1.
    const int target = to > from ? to - 1 : to;
    m_strip->Move(from, target);
    m_selected = {target};
    m_current = target;
    viewport()->update();
    emit selectionChanged();
    emit thumbnailMoved(from, target);
}

void TThumbnailStripView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const int n = m_strip ? m_strip->Count() : 0;
    const QFontMetrics fm(font());
    for (int i = 0; i < n; ++i) {
        const QRect cell = CellRect(i);
        if (!cell.intersects(viewport()->rect()))
            continue;
        const TStripThumbnail& t = m_strip->At(i);
        const int textH = t.BottomText.isEmpty() ? 0 : fm.height();
        const QRect area = cell.adjusted(2, 2, -2, -2 - textH);
        if (!t.Image.isNull()) {
            const QImage scaled = t.Image.scaled(area.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            p.drawImage(area.x() + (area.width() - scaled.width()) / 2, area.y() + (area.height() - scaled.height()) / 2, scaled);
        }
        if (textH)
            p.drawText(QRect(cell.left(), cell.bottom() - textH, cell.width(), textH), Qt::AlignCenter,
                       fm.elidedText(t.BottomText, Qt::ElideRight, cell.width()));
        const bool selected = m_selected.contains(i);
        p.setPen(QPen(selected ? QColor(Qt::red) : palette().color(QPalette::Mid), selected ? kBorder : 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(cell.adjusted(selected ? -kBorder / 2 : 0, selected ? -kBorder / 2 : 0, selected ? kBorder / 2 : 0, selected ? kBorder / 2 : 0));
    }
    if (m_dragging && m_insertAt >= 0 && n > 0) {
        // Gap n has no cell of its own, so its mark is drawn to the right of the last one.
        QRect r = m_insertAt < n ? CellRect(m_insertAt) : CellRect(n - 1);
        const int x = m_insertAt < n ? r.left() - kBorder / 2 - 1 : r.right() + kBorder / 2 + 1;
        p.setPen(QPen(Qt::red, 3));
        p.drawLine(x, r.top(), x, r.bottom());
    }
}

void TThumbnailStripView::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    if (event->button() != Qt::LeftButton)
        return;
    m_pressPos = event->position().toPoint();
    m_pressIndex = IndexAt(m_pressPos);
    m_dragging = false;
}

void TThumbnailStripView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !AllowReorder || m_pressIndex < 0)
        return;
    // The distance is tested only until the drag begins; after that, moving back near the start
    // still updates the gap.
    if (!m_dragging && (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragging = true;
    m_insertAt = InsertionAt(event->position().toPoint());
    viewport()->update();
}

void TThumbnailStripView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_dragging) {
        m_dragging = false;
        const int to = m_insertAt;
        m_insertAt = -1;
        MoveThumbnail(m_pressIndex, to);
        // MoveThumbnail returns early when the place is unchanged, and the insertion mark must be
        // erased then too.
        viewport()->update();
        return;
    }
    // Selection takes effect on release, so a press that starts a drag does not change it.
    const int i = IndexAt(event->position().toPoint());
    if (i < 0)
        return;
    QList<int> sel = m_selected;
    if (event->modifiers() & Qt::ControlModifier) {
        if (sel.contains(i))
            sel.removeAll(i);
        else
            sel << i;
    } else if ((event->modifiers() & Qt::ShiftModifier) && m_anchor >= 0) {
        // Shift replaces the selection with the range from the anchor, in either direction: anchor
        // 5 and a click on 2 select 2 to 5. The anchor stays, so the next Shift click measures
        // from the same thumbnail.
        sel.clear();
        for (int k = std::min(m_anchor, i); k <= std::max(m_anchor, i); ++k)
            sel << k;
    } else {
        sel = {i};
        m_anchor = i;
    }
    if (m_current != i) {
        m_current = i;
        emit currentChanged(i);
    }
    SetSelected(sel);
}

void TThumbnailStripView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int i = IndexAt(event->position().toPoint());
    if (i >= 0 && !m_selected.isEmpty())
        emit thumbnailDoubleClicked(i);
}

void TThumbnailStripView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // Ctrl with the wheel zooms in steps of 10 percent; SetZoom keeps the result within 25 to
        // 400.
        SetZoom(m_zoom + (event->angleDelta().y() > 0 ? 10 : -10));
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void TThumbnailStripView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The width decides the number of columns, so a resize can change the row count and the scroll
    // range.
    relayout();
}

void TThumbnailStripView::keyPressEvent(QKeyEvent* event)
{
    const int n = m_strip ? m_strip->Count() : 0;
    // With no current thumbnail this is -1, so Right selects index 0. Steps stop at the ends: with
    // 8 thumbnails in 3 columns, Down from 6 gives min(7, 9) = 7. An empty strip fails the range
    // test below.
    int i = m_current;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down: i = std::min(n - 1, i + (event->key() == Qt::Key_Down ? columns() : 1)); break;
    case Qt::Key_Left:
    case Qt::Key_Up: i = std::max(0, i - (event->key() == Qt::Key_Up ? columns() : 1)); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    if (i >= 0 && i < n) {
        m_anchor = i;
        SetSelected({i});
        const QRect r = CellRect(i);
        // Scrolls just far enough to show the whole cell, with a border's width to spare.
        if (r.top() < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + r.top() - kBorder);
        else if (r.bottom() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + r.bottom() - viewport()->height() + kBorder);
    }
}

} // namespace norvika::data
