#include "ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace shared {

namespace {

// A title bar and a thin border, as window managers draw them, for a window not yet decorated.
constexpr QMargins kTypicalFrame(4, 30, 4, 4);

bool undecorated(const QWidget& window)
{
    const Qt::WindowType type = window.windowType();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop
           || window.windowFlags().testFlag(Qt::FramelessWindowHint);
}

QMargins systemFrame(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

QScreen* screenOf(const QWidget& widget)
{
    if (QScreen* s = widget.screen())
        return s;
    return QGuiApplication::primaryScreen();
}

QSize frameExtent(const QMargins& m)
{
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

// The room a title bar's icon and its three buttons take beside the title.
constexpr int kTitleBarButtons = 110;

// How wide the window must be for its title bar to show the whole title.
int titleWidth(const QWidget& window)
{
    QString title = window.windowTitle();
    const QString program = QGuiApplication::applicationDisplayName();
    // The window system adds the program's name, as the windows' titles show it.
    if (!program.isEmpty() && !title.endsWith(program))
        title += (title.isEmpty() ? QString() : QStringLiteral(" — ")) + program;
    if (title.isEmpty())
        return 0;
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarButtons;
}

class ScreenFitter : public QObject {
public:
    explicit ScreenFitter(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && widget->windowType() != Qt::ToolTip && widget->windowType() != Qt::Desktop
                && !widget->inherits("QMenu") && !widget->inherits("QComboBoxPrivateContainer"))
                FitOnScreen(*widget);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QMargins WindowFrameMargins(const QWidget& window)
{
    if (undecorated(window))
        return {};
    if (const QMargins own = systemFrame(window); !own.isNull())
        return own;
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != &window && other->isVisible() && !undecorated(*other))
            if (const QMargins m = systemFrame(*other); !m.isNull())
                return m;
    return kTypicalFrame;
}

QRect FitFrame(const QRect& available, const QRect& wanted)
{
    QRect frame = wanted;
    frame.setSize(wanted.size().boundedTo(available.size()));
    frame.moveLeft(std::clamp(wanted.left(), available.left(), available.right() + 1 - frame.width()));
    frame.moveTop(std::clamp(wanted.top(), available.top(), available.bottom() + 1 - frame.height()));
    return frame;
}

void FitOnScreen(QWidget& window)
{
    if (!window.isWindow() || window.isMaximized() || window.isFullScreen())
        return;
    QScreen* screen = screenOf(window);
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins margins = WindowFrameMargins(window);
    // The client area as large as the screen leaves it, never below the window's own minimum.
    const QSize room = (available.size() - frameExtent(margins)).expandedTo(QSize(1, 1));
    QSize size = window.size();
    // A small window is made wide enough for its title, unless its width is fixed.
    if (!undecorated(window))
        size.setWidth(std::max(size.width(), std::min(titleWidth(window) - margins.left() - margins.right(), window.maximumWidth())));
    size = size.boundedTo(room).expandedTo(window.minimumSize());
    if (size != window.size())
        window.resize(size);
    // A top-level window's position is that of its frame.
    const QRect wanted(window.pos(), size + frameExtent(margins));
    const QRect fitted = FitFrame(available, wanted);
    if (fitted.topLeft() != wanted.topLeft())
        window.move(fitted.topLeft());
}

void PlaceBelow(QWidget& window, const QWidget& anchor)
{
    QScreen* screen = screenOf(anchor);
    const QRect field(anchor.mapToGlobal(QPoint(0, 0)), anchor.size());
    const QMargins margins = WindowFrameMargins(window);
    if (!screen) {
        window.move(field.left(), field.bottom() + 1);
        return;
    }
    const QRect available = screen->availableGeometry();
    const QSize extent = frameExtent(margins);
    const QSize smallest = window.minimumSize().expandedTo(window.minimumSizeHint());
    QSize size = window.size().boundedTo((available.size() - extent).expandedTo(QSize(1, 1))).expandedTo(smallest);
    const int below = available.bottom() - field.bottom();
    const int above = field.top() - available.top();
    int top = field.bottom() + 1;
    if (size.height() + extent.height() > below) {
        if (size.height() + extent.height() <= above) {
            top = field.top() - size.height() - extent.height();
        } else if (std::max(below, above) - extent.height() >= smallest.height()) {
            // Lower, on the side with more room, rather than over the field.
            size.setHeight(std::max(below, above) - extent.height());
            top = below >= above ? field.bottom() + 1 : available.top();
        }
    }
    if (size != window.size())
        window.resize(size);
    window.move(FitFrame(available, QRect(QPoint(field.left(), top), size + extent)).topLeft());
}

void InstallScreenFitter()
{
    static QPointer<QObject> installed;
    if (installed || !qApp)
        return;
    installed = new ScreenFitter(qApp);
    qApp->installEventFilter(installed);
}

} // namespace shared
