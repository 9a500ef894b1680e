/*
 * Shows one page in a graphics view, with a movable note and an optional lens stacked above it in
 * the same scene. The scene has a fixed page height whatever the page's pixels, so zooming changes
 * only the view's transform. Signals from the document lead to pageChanged, notisChanged and
 * ApplyZoomMode, which carry its state into the items; a dragged note and a turned wheel report
 * back to the document. The page item keeps its last rendering and a natural-size image, which the
 * lens reads. Background and page together must cover the whole viewport, since Qt does not clear
 * it first.
 */
#include "PageView.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>

#include <cmath>

namespace norvika::pages {

namespace {

// A picture is never enlarged into a cache of its own beyond its pixels, and a PDF page never
// rendered larger than this many pixels high: above that the painter scales.
constexpr int kMaxRenderHeight = 8000;

// Scales the page to the scene's fixed height and lets the width follow: 2480 x 3508 pixels give
// 777.65 x 1100. No source or an empty size gives an empty rectangle, which the view treats as no
// page.
QRectF pageRectOf(const TPageSource* source)
{
    if (!source)
        return {};
    const QSize natural = source->NaturalSize();
    if (natural.isEmpty())
        return {};
    return {0, 0, double(natural.width()) * kNotisPageHeight / natural.height(), double(kNotisPageHeight)};
}

} // namespace

// ---- page --------------------------------------------------------------------------------------

TPageItem::TPageItem(QGraphicsItem* parent)
    : QGraphicsItem(parent)
{
}

void TPageItem::SetSource(std::shared_ptr<const TPageSource> source)
{
    // Must come before m_rect changes, because the scene still has the item filed under its old
    // rectangle.
    prepareGeometryChange();
    m_source = std::move(source);
    m_rect = pageRectOf(m_source.get());
    m_cache = QImage();
    // The size has to go with the image: a new page shown at the same size would otherwise count
    // as already rendered.
    m_cacheSize = QSize();
    m_natural = QImage();
    update();
}

const QImage& TPageItem::NaturalImage() const
{
    // Filled on first use and kept until SetSource. A picture shares its pixels with the source; a
    // PDF page costs one full rendering. A rendering that failed stays null and is tried again at
    // the next call.
    if (m_natural.isNull() && m_source) {
        if (const auto* image = dynamic_cast<const TImagePageSource*>(m_source.get()))
            m_natural = image->Image();
        else
            m_natural = m_source->Render(m_source->NaturalSize());
    }
    return m_natural;
}

void TPageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!m_source || m_rect.isEmpty())
        return;
    const QTransform transform = painter->worldTransform();
    // The device pixels the page covers, widened to whole ones; the cache is made for exactly this
    // size.
    const QRect device = transform.mapRect(m_rect).toAlignedRect();
    const QSize natural = m_source->NaturalSize();
    const bool enlarging = device.height() >= natural.height();
    // A PDF page is rendered anew when enlarged and so stays sharp; a picture has no more detail
    // to give. A rotated view cannot use the cache, which is drawn upright and pixel for pixel.
    if (transform.isRotating() || (enlarging && !m_source->IsPdf())) {
        // Larger than its own pixels: the painter scales the picture itself.
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(m_rect, NaturalImage());
        return;
    }
    QSize target = device.size();
    // A device size of 7000 x 10000 becomes 5600 x 8000. It then differs from device.size(), so
    // the drawing below goes through the scaling branch.
    if (target.height() > kMaxRenderHeight)
        target.scale(target.width(), kMaxRenderHeight, Qt::KeepAspectRatio);
    // Compared with the size asked for, not the size received: a renderer that returns a pixel
    // less would otherwise be called at every paint. A failed rendering is remembered too, and the
    // page stays white until the size or source changes.
    if (m_cacheSize != target) {
        m_cache = m_source->Render(target);
        m_cacheSize = target;
    }
    if (m_cache.isNull()) {
        painter->fillRect(m_rect, Qt::white);
        return;
    }
    painter->save();
    // The cache fits the device to within a pixel, so it is copied without scaling. The transform
    // is reset because device.topLeft() is already in device pixels.
    if (target == device.size() && qAbs(m_cache.width() - target.width()) <= 1 && qAbs(m_cache.height() - target.height()) <= 1) {
        painter->resetTransform();
        painter->drawImage(device.topLeft(), m_cache);
    } else {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(m_rect, m_cache);
    }
    painter->restore();
}

// ---- note --------------------------------------------------------------------------------------

namespace {
// The grip at the lower right corner, in page pixels.
constexpr double kGrip = 14;
} // namespace

TNotisItem::TNotisItem(QGraphicsItem* parent)
    : QGraphicsObject(parent)
{
    // Without hover events hoverMoveEvent is not called, and the cursor would not change over the
    // grip.
    setAcceptHoverEvents(true);
    // Above the page, which stays at 0, and below the lens at 2.
    setZValue(1);
    setCursor(Qt::SizeAllCursor);
}

void TNotisItem::SetBox(const QRectF& box)
{
    if (box == m_box)
        return;
    prepareGeometryChange();
    m_box = box;
    update();
}

void TNotisItem::SetText(const QString& text)
{
    m_text = text;
    update();
}

QRectF TNotisItem::boundingRect() const
{
    return m_box.adjusted(-1, -1, 1, 1);
}

void TNotisItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    QColor fill = kNotisColour;
    fill.setAlpha(kNotisOpacity);
    QPen border(Qt::black);
    border.setCosmetic(true);
    painter->setPen(border);
    painter->setBrush(fill);
    painter->drawRect(m_box);

    QFont font(NotisFontFamily());
    font.setPixelSize(kNotisFontPixels);
    painter->setFont(font);
    painter->setPen(Qt::black);
    QString text = m_text;
    // Stored line ends of two characters are reduced to one, so that a carriage return is not
    // drawn as a character of its own.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    painter->drawText(m_box.adjusted(kNotisMargin + 1, kNotisMargin + 1, -2, -2),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);

    // The resize grip.
    QPen grip(QColor(0, 0, 0, 140));
    grip.setCosmetic(true);
    painter->setPen(grip);
    const QPointF c = m_box.bottomRight();
    // Gives three slanted lines, at 4, 8 and 12 units from the corner.
    for (double d = 4; d <= kGrip - 2; d += 4)
        painter->drawLine(QPointF(c.x() - d, c.y() - 1), QPointF(c.x() - 1, c.y() - d));
}

bool TNotisItem::inResizeCorner(const QPointF& p) const
{
    // For a box that ends at (300, 200) this is the square from (286, 186) to that corner.
    return p.x() >= m_box.right() - kGrip && p.y() >= m_box.bottom() - kGrip && m_box.contains(p);
}

void TNotisItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    setCursor(inResizeCorner(event->pos()) ? Qt::SizeFDiagCursor : Qt::SizeAllCursor);
    QGraphicsObject::hoverMoveEvent(event);
}

void TNotisItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // An ignored press passes on to whatever lies under the note, and no drag starts.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_drag = inResizeCorner(event->pos()) ? Drag::Resize : Drag::Move;
    // Moves are measured from the press in scene coordinates and applied to the box as it was
    // then, so rounding does not add up over many small moves.
    m_pressPos = event->scenePos();
    m_pressBox = m_box;
    event->accept();
}

void TNotisItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF delta = event->scenePos() - m_pressPos;
    if (m_drag == Drag::Move) {
        SetBox(m_pressBox.translated(delta));
    } else if (m_drag == Drag::Resize) {
        // The top left corner stays put. Each side stops at kNotisMinSide, so dragging past the
        // corner cannot turn the box inside out.
        SetBox(QRectF(m_pressBox.topLeft(), QSizeF(qMax<double>(kNotisMinSide, m_pressBox.width() + delta.x()),
                                                   qMax<double>(kNotisMinSide, m_pressBox.height() + delta.y()))));
    }
}

void TNotisItem::mouseReleaseEvent(QGraphicsSceneMouseEvent*)
{
    // A plain click leaves the box as it was and reports nothing. m_drag is cleared before the
    // signal, so that slots find the drag finished.
    const bool changed = m_drag != Drag::None && m_box != m_pressBox;
    m_drag = Drag::None;
    if (changed)
        emit boxChanged(m_box);
}

void TNotisItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    // The base class would treat the double click as another press. With no drag set, the release
    // that follows emits no boxChanged.
    m_drag = Drag::None;
    event->accept();
    emit doubleClicked();
}

// ---- magnifier ---------------------------------------------------------------------------------

TMagnifierItem::TMagnifierItem(TPageItem& page, const QRectF& box, QGraphicsItem* parent)
    : QGraphicsObject(parent)
    , m_page(page)
    , m_box(box)
{
    setZValue(2);
    setCursor(Qt::SizeAllCursor);
}

void TMagnifierItem::SetBox(const QRectF& box)
{
    prepareGeometryChange();
    m_box = box;
    update();
}

void TMagnifierItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QImage& image = m_page.NaturalImage();
    const QRectF page = m_page.boundingRect();
    painter->fillRect(m_box, Qt::white);
    if (!image.isNull() && page.height() > 0) {
        // Image pixels per scene unit: 3508 pixels over 1100 units give 3.19. The lens needs this
        // factor because its box is in scene units while drawImage wants the source in pixels.
        const double f = image.height() / page.height();
        // At double magnification a lens of 300 x 200 shows the 150 x 100 units around its own
        // centre. Where that reaches past the page, the white fill remains.
        const QSizeF seen = m_box.size() / kMagnification;
        const QRectF under(m_box.center() - QPointF(seen.width() / 2, seen.height() / 2), seen);
        const QRectF source(under.x() * f, under.y() * f, under.width() * f, under.height() * f);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(m_box, image, source);
    }
    QPen frame(Qt::black);
    frame.setCosmetic(true);
    frame.setWidth(2);
    painter->setPen(frame);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(m_box);
}

void TMagnifierItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF p = event->pos();
    // Decided once at the press, so a resize goes on when the pointer leaves the corner.
    m_resizing = p.x() >= m_box.right() - kGrip && p.y() >= m_box.bottom() - kGrip;
    m_pressPos = event->scenePos();
    m_pressBox = m_box;
    event->accept();
}

void TMagnifierItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF delta = event->scenePos() - m_pressPos;
    // A resize keeps the top left corner and at least 40 x 30 units; a move is not held inside the
    // page.
    if (m_resizing)
        SetBox(QRectF(m_pressBox.topLeft(), QSizeF(qMax(40.0, m_pressBox.width() + delta.x()), qMax(30.0, m_pressBox.height() + delta.y()))));
    else
        SetBox(m_pressBox.translated(delta));
}

void TMagnifierItem::mouseReleaseEvent(QGraphicsSceneMouseEvent*)
{
    m_resizing = false;
}

// ---- view --------------------------------------------------------------------------------------

TPageView::TPageView(QWidget* parent)
    : QGraphicsView(parent)
{
    setScene(&m_scene);
    // The scene owns the items added to it and deletes them; the view keeps plain pointers.
    m_page = new TPageItem;
    m_scene.addItem(m_page);
    m_notis = new TNotisItem;
    m_notis->hide();
    m_scene.addItem(m_notis);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setDragMode(QGraphicsView::ScrollHandDrag);
    // Scaling by the wheel keeps the point under the pointer in place.
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    // The background and the page cover the whole window between them (drawBackground).
    viewport()->setAutoFillBackground(false);
    // Qt erases nothing before a paint now: a pixel that neither background nor page covers would
    // keep its old content.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setCacheMode(QGraphicsView::CacheNone);
    // The document takes whole units, so the box is rounded on its way there.
    connect(m_notis, &TNotisItem::boxChanged, this, [this](const QRectF& box) {
        if (m_document)
            m_document->MoveNotis(box.toRect());
    });
    connect(m_notis, &TNotisItem::doubleClicked, this, &TPageView::notisDoubleClicked);
}

TPageView::~TPageView()
{
    // Cut before the members go, so that no signal of the document reaches a view that is half
    // destroyed.
    for (const auto& c : m_connections)
        disconnect(c);
}

void TPageView::SetDocument(TPageDocument* document)
{
    // The former document must not go on driving this view. Passing null is allowed: the two calls
    // at the end then empty the page and hide the note.
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_document = document;
    if (document) {
        m_connections << connect(document, &TPageDocument::pageChanged, this, &TPageView::pageChanged);
        m_connections << connect(document, &TPageDocument::notisChanged, this, &TPageView::notisChanged);
        m_connections << connect(document, &TPageDocument::zoomModeChanged, this, &TPageView::ApplyZoomMode);
    }
    pageChanged();
    notisChanged();
}

void TPageView::pageChanged()
{
    m_page->SetSource(m_document ? m_document->SharedSource() : nullptr);
    const QRectF page = m_page->boundingRect();
    // An empty scene rectangle would make Qt use the bounds of all items, so one unit stands in
    // for a missing page.
    m_scene.setSceneRect(page.isEmpty() ? QRectF(0, 0, 1, 1) : page);
    if (m_magnifier)
        m_magnifier->update();
    // Has to follow SetSource, since the fits and the 100 % scale are worked out from the new
    // page.
    ApplyZoomMode();
    viewport()->update();
}

void TPageView::notisChanged()
{
    if (!m_document || !m_document->HasNotis()) {
        m_notis->hide();
        return;
    }
    m_notis->SetBox(m_document->NotisBox());
    m_notis->SetText(m_document->NotisText());
    m_notis->setVisible(m_document->NotisVisible());
}

QRectF TPageView::pageRect() const
{
    return m_page->boundingRect();
}

double TPageView::Zoom() const
{
    const QSize natural = m_page->Source() ? m_page->Source()->NaturalSize() : QSize();
    if (natural.isEmpty())
        return 1.0;
    // The inverse of SetZoom. For a page 3508 pixels high a transform of 3.19 is zoom 1.0; without
    // a page the answer is 1.0.
    return transform().m11() * kNotisPageHeight / natural.height();
}

void TPageView::SetZoom(double zoom)
{
    const QSize natural = m_page->Source() ? m_page->Source()->NaturalSize() : QSize();
    if (natural.isEmpty() || zoom <= 0)
        return;
    const double scale = zoom * natural.height() / kNotisPageHeight;
    setTransform(QTransform::fromScale(scale, scale));
}

void TPageView::FitWhole()
{
    const QRectF page = pageRect();
    if (page.isEmpty())
        return;
    // This is the viewport's size without scroll bars, so the result does not depend on whether
    // they happen to show.
    const QSize area = maximumViewportSize();
    // The tighter side decides: a page of 777.65 x 1100 in an area of 800 x 600 gives 1.03 across
    // and 0.55 down, so 0.55 is used.
    const double scale = qMin(area.width() / page.width(), area.height() / page.height());
    setTransform(QTransform::fromScale(scale, scale));
}

void TPageView::FitWidth()
{
    const QRectF page = pageRect();
    if (page.isEmpty())
        return;
    const QSize area = maximumViewportSize();
    double scale = area.width() / page.width();
    // A page too high at full width brings up the vertical bar, whose width is taken off first.
    // With 800 x 600 and a bar of 16, the scale drops from 1.029 to 1.008 and no horizontal bar is
    // needed.
    if (page.height() * scale > area.height())
        scale = (area.width() - verticalScrollBar()->sizeHint().width()) / page.width();
    setTransform(QTransform::fromScale(scale, scale));
}

void TPageView::Zoom100()
{
    SetZoom(1.0);
}

void TPageView::ScrollTopLeft()
{
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void TPageView::ApplyZoomMode()
{
    if (!m_document)
        return;
    switch (m_document->ZoomMode()) {
    case TZoomMode::Whole:
        FitWhole();
        break;
    case TZoomMode::Width:
        FitWidth();
        break;
    case TZoomMode::Percent100:
        Zoom100();
        break;
    // Keeps the transform as it is, so a resize does not undo the user's own zoom.
    case TZoomMode::Free:
        break;
    }
}

void TPageView::SetCentred(bool centred)
{
    setAlignment(centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignTop));
}

void TPageView::AddMagnifier()
{
    if (m_magnifier || pageRect().isEmpty())
        return;
    const QRectF page = pageRect();
    QRectF box(700, 1000, 300, 200);
    // The size is limited before the moves, so that pushing the lens back from the right or bottom
    // edge cannot take it out on the opposite side.
    box.setSize(box.size().boundedTo(page.size()));
    // On a page of 777.65 x 1100 the lens would reach 1000 and 1200; it moves to 477.65 across and
    // 900 down.
    if (box.right() > page.right())
        box.moveRight(page.right());
    if (box.bottom() > page.bottom())
        box.moveBottom(page.bottom());
    m_magnifier = new TMagnifierItem(*m_page, box);
    m_scene.addItem(m_magnifier);
}

void TPageView::RemoveMagnifier()
{
    // Deleting the item also takes it out of the scene. The pointer must be cleared, as
    // LayerCount, pageChanged and AddMagnifier test it.
    delete m_magnifier;
    m_magnifier = nullptr;
}

void TPageView::SetBackgroundStyle(TBackgroundStyle style)
{
    m_backgroundStyle = style;
    viewport()->update();
}

void TPageView::SetBackgroundColour(const QColor& colour)
{
    m_background = colour;
    viewport()->update();
}

QRect TPageView::NotisOnScreen() const
{
    if (!m_notis->isVisible())
        return {};
    return mapFromScene(m_notis->Box()).boundingRect();
}

void TPageView::wheelEvent(QWheelEvent* event)
{
    // Sideways turns, and all turns while there is no page, keep the view's normal scrolling.
    if (pageRect().isEmpty() || event->angleDelta().y() == 0) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    const double steps = event->angleDelta().y() / 120.0;
    // A notch is 120 units. Two notches give 1.15 squared, 1.3225, and one notch back divides by
    // 1.15, so equal turns cancel out.
    const double factor = std::pow(1.0 + WheelStep, steps);
    if (m_document)
        m_document->SetZoomMode(TZoomMode::Free);
    scale(factor, factor);
    event->accept();
    emit wheelZoomed();
}

void TPageView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // The fit may itself change the scroll bars and resize the viewport again. It ends there,
    // because the fits measure the area without bars and reach the same scale.
    ApplyZoomMode();
}

void TPageView::focusInEvent(QFocusEvent* event)
{
    QGraphicsView::focusInEvent(event);
    // The shadow marks the view that has the keyboard focus; losing the focus takes it away.
    SetBackgroundStyle(TBackgroundStyle::SoftShadow);
}

void TPageView::focusOutEvent(QFocusEvent* event)
{
    QGraphicsView::focusOutEvent(event);
    SetBackgroundStyle(TBackgroundStyle::Solid);
}

void TPageView::drawBackground(QPainter* painter, const QRectF& rect)
{
    // Only what the page leaves free is filled: the page is opaque and drawn over the rest, and
    // a fill of the whole window would cost as much again as drawing the page. The strips are
    // filled in whole window pixels: a fill in scene units under the view's scaling goes
    // through the rasteriser and Qt's thread pool, whose waking costs more than the fill. A
    // strip widened to whole pixels reaches under the page's edge, which the page covers.
    const QRectF page = pageRect();
    // Taken before the reset, since the strips are still given in scene units and are mapped by
    // hand.
    const QTransform toWindow = painter->worldTransform();
    painter->save();
    painter->resetTransform();
    const auto fill = [&](const QRectF& r) {
        // A strip has a negative size where the page reaches past the exposed area, and is left
        // out.
        if (r.width() > 0 && r.height() > 0)
            painter->fillRect(toWindow.mapRect(r).toAlignedRect(), m_background);
    };
    if (page.isEmpty() || !page.intersects(rect)) {
        fill(rect);
    } else {
        // The strips above and below take the full width, those at the sides only the page's
        // height, so no corner is filled twice.
        fill(QRectF(rect.left(), rect.top(), rect.width(), page.top() - rect.top()));
        fill(QRectF(rect.left(), page.bottom(), rect.width(), rect.bottom() - page.bottom()));
        fill(QRectF(rect.left(), page.top(), page.left() - rect.left(), page.height()));
        fill(QRectF(page.right(), page.top(), rect.right() - page.right(), page.height()));
    }
    painter->restore();
    if (m_backgroundStyle != TBackgroundStyle::SoftShadow || page.isEmpty())
        return;
    // A soft shadow right of and below the page, drawn in window pixels from an image made once
    // per shown size: thin translucent fills, one per shade, cost more than the page itself.
    const QRect onScreen = transform().mapRect(page).toAlignedRect();
    if (m_shadow.isNull() || m_shadowFor != onScreen.size()) {
        m_shadowFor = onScreen.size();
        m_shadow = QImage(onScreen.size() + QSize(kShadow, kShadow), QImage::Format_ARGB32_Premultiplied);
        m_shadow.fill(Qt::transparent);
        QPainter p(&m_shadow);
        for (int i = 1; i <= kShadow; ++i) {
            // The opacity falls from 40 next to the page to 10 at the sixth pixel; a larger
            // kShadow needs a smaller step, or the value drops below 0.
            const QColor shade(0, 0, 0, 46 - i * 6);
            p.fillRect(QRect(onScreen.width() + i - 1, i, 1, onScreen.height()), shade);
            p.fillRect(QRect(i, onScreen.height() + i - 1, onScreen.width() - 1, 1), shade);
        }
    }
    painter->save();
    painter->resetTransform();
    const QPoint origin = mapFromScene(page.topLeft());
    painter->drawImage(QRect(origin + QPoint(onScreen.width(), 0), QSize(kShadow, m_shadow.height())), m_shadow,
                       QRect(onScreen.width(), 0, kShadow, m_shadow.height()));
    painter->drawImage(QRect(origin + QPoint(0, onScreen.height()), QSize(onScreen.width(), kShadow)), m_shadow,
                       QRect(0, onScreen.height(), onScreen.width(), kShadow));
    painter->restore();
}

} // namespace norvika::pages
