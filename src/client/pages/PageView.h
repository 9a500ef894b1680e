#pragma once

// The page view: a graphics view of the document's shown page with the note drawn over it and
// an optional magnifier lens. The scene is measured in the note's coordinates (the page scaled
// to 1100 pixels high), so the note is placed exactly where its stored numbers say while the
// page is drawn from its own pixels, or for a PDF page rendered at the size shown.

#include "PageDocument.h"

#include <QColor>
#include <QGraphicsObject>
#include <QGraphicsView>
#include <QPointer>

namespace norvika::pages {

// The shown page, drawn at the device size it covers.
class TPageItem : public QGraphicsItem {
public:
    explicit TPageItem(QGraphicsItem* parent = nullptr);
    void SetSource(std::shared_ptr<const TPageSource> source);
    const TPageSource* Source() const { return m_source.get(); }
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // The page at its own size (a PDF page rendered once at its natural size), for the lens.
    const QImage& NaturalImage() const;

private:
    std::shared_ptr<const TPageSource> m_source;
    QRectF m_rect;
    mutable QImage m_cache;        // the page at the last device size drawn
    mutable QSize m_cacheSize;     // the size it was asked for (the renderer may give a pixel less)
    mutable QImage m_natural;
};

// The yellow note box: moved with the mouse and resized at its lower right corner, never
// edited in place.
class TNotisItem : public QGraphicsObject {
    Q_OBJECT
public:
    explicit TNotisItem(QGraphicsItem* parent = nullptr);
    void SetBox(const QRectF& box);
    QRectF Box() const { return m_box; }
    void SetText(const QString& text);
    QString Text() const { return m_text; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    // After a move or resize: the box where the user left it.
    void boxChanged(const QRectF& box);
    void doubleClicked();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    bool inResizeCorner(const QPointF& p) const;

    QRectF m_box;
    QString m_text;
    enum class Drag { None, Move, Resize } m_drag = Drag::None;
    QPointF m_pressPos;
    QRectF m_pressBox;
};

// The magnifier lens: shows the page under it enlarged; moved and resized with the mouse.
class TMagnifierItem : public QGraphicsObject {
    Q_OBJECT
public:
    TMagnifierItem(TPageItem& page, const QRectF& box, QGraphicsItem* parent = nullptr);
    QRectF Box() const { return m_box; }
    void SetBox(const QRectF& box);
    QRectF boundingRect() const override { return m_box.adjusted(-2, -2, 2, 2); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    static constexpr double kMagnification = 2.0;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    TPageItem& m_page;
    QRectF m_box;
    bool m_resizing = false;
    QPointF m_pressPos;
    QRectF m_pressBox;
};

class TPageView : public QGraphicsView {
    Q_OBJECT
public:
    explicit TPageView(QWidget* parent = nullptr);
    ~TPageView() override;

    // The document shown; the view follows its page, note and zoom mode.
    void SetDocument(TPageDocument* document);
    TPageDocument* Document() const { return m_document; }

    // ---- zoom
    // 1.0 shows the page at its own pixels.
    double Zoom() const;
    void SetZoom(double zoom);
    void FitWhole();
    void FitWidth();
    void Zoom100();
    void ScrollTopLeft();
    // Applies the document's zoom mode again (after a resize or a new page).
    void ApplyZoomMode();
    // The wheel's step (0.15: 15 % a step); the wheel's direction is inverted: turning it away
    // zooms in.
    double WheelStep = 0.15;
    // Centre the page in the view (the full-screen window) or keep it at the top left.
    void SetCentred(bool centred);

    // ---- layers
    // 1 for the page, 2 while the magnifier is on.
    int LayerCount() const { return m_magnifier ? 2 : 1; }
    // The lens at (700, 1000) of the page, 300 x 200, kept inside the page.
    void AddMagnifier();
    void RemoveMagnifier();
    TMagnifierItem* Magnifier() const { return m_magnifier; }

    // ---- look
    enum class TBackgroundStyle { Solid, SoftShadow };
    void SetBackgroundStyle(TBackgroundStyle style);
    TBackgroundStyle BackgroundStyle() const { return m_backgroundStyle; }
    void SetBackgroundColour(const QColor& colour);
    QColor BackgroundColour() const { return m_background; }

    TPageItem* PageItem() const { return m_page; }
    TNotisItem* NotisItem() const { return m_notis; }
    // The note's box in viewport coordinates (for tests and the screenshots).
    QRect NotisOnScreen() const;

signals:
    void notisDoubleClicked();
    // The wheel zoomed: automatic fit is off now.
    void wheelZoomed();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    void pageChanged();
    void notisChanged();
    QRectF pageRect() const;

    QPointer<TPageDocument> m_document;
    QGraphicsScene m_scene;
    TPageItem* m_page = nullptr;
    TNotisItem* m_notis = nullptr;
    TMagnifierItem* m_magnifier = nullptr;
    TBackgroundStyle m_backgroundStyle = TBackgroundStyle::SoftShadow;
    static constexpr int kShadow = 6;
    QImage m_shadowRight;     // the shadow right of the page at m_shadowFor, corner included
    QImage m_shadowBelow;     // the shadow below it, in window pixels
    QSize m_shadowFor;
    QColor m_background = Qt::white;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace norvika::pages
