/*
 * Alerts the user in two ways: through the desktop's notification service on D-Bus, or in a small
 * window of the program's own. TDesktopNotifications sends a message, learns its id from the
 * asynchronous reply and matches later click signals against that id before calling OnActivated.
 * TAlertWindowManager shows one TAlertWindow at a time in the corner of the primary screen, passes
 * on its button clicks and closes it when the display time runs out.
 */
#include "Notifications.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::reminder {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Sent in the action list by Show and compared in actionInvoked, so both must use the same key.
// The notification standard reserves this one for a click on the notification itself.
const QString kDefaultAction = QStringLiteral("default");

} // namespace

TDesktopNotifications::TDesktopNotifications(QObject* parent)
    : TDesktopNotifications(QDBusConnection::sessionBus(), parent)
{
}

TDesktopNotifications::TDesktopNotifications(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus)
{
    connectSignals();
}

void TDesktopNotifications::connectSignals()
{
    if (!m_bus.isConnected())
        return;
    // The slots are looked up by text at run time, so their names and parameter types must match
    // the declarations and the signals' arguments; a mismatch gives no compile error.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

bool TDesktopNotifications::Available() const
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    if (m_bus.interface()->isServiceRegistered(kService))
        return true;
    // A service the bus starts on the first call counts as running.
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                             QStringLiteral("org.freedesktop.DBus"),
                                                             QStringLiteral("ListActivatableNames"));
    // Blocks the caller for up to 2000 ms. A timeout or an error is not a ReplyMessage and so
    // gives false.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().first().toStringList().contains(kService);
}

// True means only that the call was sent. An error from the service arrives later and is dropped
// in the reply handler.
bool TDesktopNotifications::Show(const QString& Title, const QString& Body)
{
    if (!m_bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The order and the exact types follow Notify: program name, id to replace (0 for a new one),
    // icon, title, body, actions as pairs of key and label, hints, and timeout, where -1 leaves
    // the time to the service. The casts keep the two numbers unsigned and signed as the call
    // requires.
    call << QStringLiteral("Vebro Norvika") << uint(0) << QString() << Title << Body
         << QStringList{kDefaultAction, QStringLiteral("Öppna Vebro Norvika")} << QVariantMap() << int(-1);
    // Asynchronous: the window stays responsive however slow the service is.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        if (reply.isError())
            return;
        const uint id = reply.value();
        // If the click on notification 7 came before this reply, actionInvoked has put 7 in
        // m_clicked. It is taken out and acted on here, and stays out of m_ids because the click
        // is already handled.
        if (m_clicked.remove(id)) {
            if (OnActivated)
                OnActivated();
            return;
        }
        m_ids.insert(id);
    });
    return true;
}

void TDesktopNotifications::actionInvoked(uint id, const QString& actionKey)
{
    if (actionKey != kDefaultAction)
        return;
    if (!m_ids.contains(id)) {
        // Other programs' notifications share the signal; a click can also beat our own reply.
        m_clicked.insert(id);
        return;
    }
    // Removed before the callback, so a repeated signal for the same id does not call OnActivated
    // again from here.
    m_ids.remove(id);
    if (OnActivated)
        OnActivated();
}

// Closings of other programs' notifications arrive here too; removing an unknown id does nothing.
// The second argument, the reason for closing, is not used.
void TDesktopNotifications::notificationClosed(uint id, uint)
{
    m_ids.remove(id);
}

// ---------------------------------------------------------------------------------------------

TAlertWindow::TAlertWindow(const QString& Caption, const QString& Text, QMenu* Menu, QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("awmPopUp"));
    // Keeps the keyboard focus in the window the user is working in when the alert appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFrameShape(QFrame::Box);
    setLineWidth(1);

    lCaption = new QLabel(Caption, this);
    lCaption->setObjectName(QStringLiteral("lCaption"));
    QFont bold = lCaption->font();
    bold.setBold(true);
    lCaption->setFont(bold);
    bMenu = new QToolButton(this);
    bMenu->setObjectName(QStringLiteral("bMenu"));
    bMenu->setAutoRaise(true);
    bMenu->setText(QStringLiteral("▾"));
    bMenu->setPopupMode(QToolButton::InstantPopup);
    // The button does not take ownership of the menu, so the same Menu can serve one alert window
    // after another.
    if (Menu)
        bMenu->setMenu(Menu);
    else
        bMenu->hide();
    lText = new QLabel(QString(Text).replace(QLatin1String("\r\n"), QLatin1String("\n")), this);
    lText->setObjectName(QStringLiteral("lText"));
    // Without this, QLabel could take text that looks like markup for rich text.
    lText->setTextFormat(Qt::PlainText);
    bVisa = new QPushButton(QStringLiteral("Visa"), this);
    bVisa->setObjectName(QStringLiteral("bVisa"));
    connect(bVisa, &QPushButton::clicked, this, [this] { emit buttonClicked(0); });

    auto* caption = new QHBoxLayout;
    caption->addWidget(lCaption, 1);
    caption->addWidget(bMenu);
    auto* button = new QHBoxLayout;
    button->addStretch();
    button->addWidget(bVisa);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(caption);
    layout->addWidget(lText);
    layout->addLayout(button);
    // Fitted to the text.
    adjustSize();
}

TAlertWindowManager::TAlertWindowManager(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TAlertWindowManager::Hide);
}

TAlertWindowManager::~TAlertWindowManager()
{
    // The alert window has no parent, so nothing else would close it when the manager goes.
    Hide();
}

void TAlertWindowManager::Show(const QString& Caption, const QString& Text)
{
    Hide();
    auto* window = new TAlertWindow(Caption, Text, Menu);
    // Closing also deletes the window, whether Hide or the user closes it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &TAlertWindow::buttonClicked, this, &TAlertWindowManager::buttonClicked);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The constructor has already fitted the size, so it can be used before show. With an
        // available area of 1920 x 1040 at 0,0 and a window of 300 x 120, this gives x = 1919 -
        // 300 - 8 = 1611 and y = 1039 - 120 - 8 = 911.
        window->move(area.right() - window->width() - 8, area.bottom() - window->height() - 8);
    }
    m_window = window;
    window->show();
    // DisplayTime is in milliseconds; at zero or below no timer starts and the window stays until
    // it is closed or replaced.
    if (DisplayTime > 0)
        m_timer.start(DisplayTime);
}

void TAlertWindowManager::Hide()
{
    // Otherwise the time left from an earlier alert could close the next one too soon.
    m_timer.stop();
    if (m_window) {
        TAlertWindow* window = m_window.data();
        // Cleared before close, so a call to Hide made while the window closes finds nothing to
        // do.
        m_window.clear();
        window->close();
    }
}

} // namespace norvika::reminder
