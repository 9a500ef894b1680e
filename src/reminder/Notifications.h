#pragma once

// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications), and the reminder's own alert window for desktops without one.

#include <QDBusConnection>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace norvika::reminder {

class TDesktopNotifications : public QObject {
    Q_OBJECT
public:
    // The session bus unless another connection is given (tests use a private bus).
    explicit TDesktopNotifications(QObject* parent = nullptr);
    TDesktopNotifications(const QDBusConnection& bus, QObject* parent = nullptr);

    // True when a notification service runs on the bus or the bus can start one.
    bool Available() const;

    // Sends one notification with the default action (a click on it); returns at once. False
    // when the bus is not connected.
    bool Show(const QString& Title, const QString& Body);

    // Runs when the user clicks one of this program's notifications.
    std::function<void()> OnActivated;

private slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    void connectSignals();

    QDBusConnection m_bus;
    QSet<uint> m_ids;      // notifications of ours still on screen
    QSet<uint> m_clicked;  // clicks that arrived before the id of their notification
};

// A small frameless window in a corner of the screen with a caption, a text and one button
// (index 0: show the main window). The caption's menu button opens the tray menu.
class TAlertWindow : public QFrame {
    Q_OBJECT
public:
    TAlertWindow(const QString& Caption, const QString& Text, QMenu* Menu, QWidget* parent = nullptr);

    QLabel* lCaption = nullptr;
    QLabel* lText = nullptr;
    QToolButton* bMenu = nullptr;
    QPushButton* bVisa = nullptr;

signals:
    void buttonClicked(int index);
};

// At most one alert window at a time, closed after DisplayTime milliseconds.
class TAlertWindowManager : public QObject {
    Q_OBJECT
public:
    explicit TAlertWindowManager(QObject* parent = nullptr);
    ~TAlertWindowManager() override;

    int DisplayTime = 10000;
    QMenu* Menu = nullptr;    // the tray menu behind the caption button

    // Replaces a window on screen by the new one.
    void Show(const QString& Caption, const QString& Text);
    void Hide();
    TAlertWindow* Current() const { return m_window.data(); }

signals:
    void buttonClicked(int index);

private:
    QPointer<TAlertWindow> m_window;
    QTimer m_timer;
};

} // namespace norvika::reminder
