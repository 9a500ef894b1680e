#pragma once

// The widget that shows a thumbnail strip: cells of 105 x 148 pixels (scaled with the zoom) with
// a 4-pixel border, laid out in rows that wrap at the widget's width (a single column in a narrow
// strip). Several thumbnails can be selected (red frame); the wheel scrolls and, with Ctrl held,
// zooms; a thumbnail dragged to another place shows a red insertion line and is moved there when
// reordering is allowed. The page strip of the invoice card, the picker of unregistered pages and
// the list of unregistered pages share it.

#include "PictureView.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QPoint>

namespace norvika::data {

class TThumbnailStripView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TThumbnailStripView(QWidget* parent = nullptr);

    void SetStrip(TThumbnailStrip* strip);
    TThumbnailStrip* Strip() const { return m_strip; }

    static constexpr int kCellWidth = 105;
    static constexpr int kCellHeight = 148;
    static constexpr int kBorder = 4;

    // The zoom in percent of the cell size (25 to 400).
    int Zoom() const { return m_zoom; }
    void SetZoom(int percent);
    bool AllowReorder = false;

    QList<int> SelectedIndexes() const { return m_selected; }
    QList<qint64> SelectedIds() const;
    void SetSelected(const QList<int>& indexes);
    void SelectAll();
    int CurrentIndex() const { return m_current; }
    // The cell's rectangle in viewport coordinates; the index at a viewport point (-1: none).
    QRect CellRect(int index) const;
    int IndexAt(const QPoint& pos) const;
    // Where a drop at pos would insert (0..Count).
    int InsertionAt(const QPoint& pos) const;
    // Moves thumbnail from before position to (as the drag does).
    void MoveThumbnail(int from, int to);
    QSize CellSize() const;

signals:
    void selectionChanged();
    void thumbnailDoubleClicked(int index);
    void currentChanged(int index);
    // A thumbnail was moved by dragging.
    void thumbnailMoved(int from, int to);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int columns() const;
    void relayout();
    void reset();

    TThumbnailStrip* m_strip = nullptr;
    int m_zoom = 100;
    QList<int> m_selected;
    int m_current = -1;
    int m_anchor = -1;
    QPoint m_pressPos;
    int m_pressIndex = -1;
    bool m_dragging = false;
    int m_insertAt = -1;
};

} // namespace norvika::data
