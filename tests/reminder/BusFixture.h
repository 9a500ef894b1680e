/*
 * Starts a private dbus-daemon, opens named connections to it, and offers an object that records
 * the Notify calls sent to it. A test builds PrivateBus first and checks error before it calls
 * connect, because address stays empty when the daemon did not start. Two connections to the same
 * bus let one process play both sides, the caller on one and FakeNotifications exported on the
 * other. The test itself must export the object at kPath and claim the name kService.
 */
#pragma once

// A session bus of the test's own (dbus-daemon) and a stand-in for the desktop's notification
// service on it.

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

namespace remindertest {

inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A session bus of the test's own.
class PrivateBus {
public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            error = QStringLiteral("dbus-daemon saknas (scripts/setup installerar det)");
            return;
        }
        m_process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                                 QStringLiteral("--address=unix:dir=") + m_dir.path()});
        if (!m_process.waitForStarted(10000)) {
            error = QStringLiteral("dbus-daemon startade inte");
            return;
        }
        // With --print-address the daemon writes its address to standard output. The loop ends at
        // the first non-empty line, or when ten seconds pass without output or the process exits.
        while (address.isEmpty() && m_process.waitForReadyRead(10000))
            address = QString::fromUtf8(m_process.readLine()).trimmed();
        if (address.isEmpty())
            error = QStringLiteral("dbus-daemon gav ingen adress: ") + QString::fromUtf8(m_process.readAllStandardError());
    }
    ~PrivateBus()
    {
        // Qt keeps named connections in a table for the whole process, so a later bus that reuses
        // a name would otherwise get the old, dead connection back.
        for (const QString& name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QDBusConnection connect(const QString& name)
    {
        m_connections << name;
        return QDBusConnection::connectToBus(address, name);
    }

    QString address;
    QString error;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QStringList m_connections;
};

// The notification service as a desktop runs it, reduced to what the test looks at.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Note {
        QString app, summary, body;
        QStringList actions;
    };
    QList<Note> notes;

public slots:
    uint Notify(const QString& app_name, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int)
    {
        notes << Note{app_name, summary, body, actions};
        // The size is taken after the append, so the first note gets id 41 and the second 42. A
        // simulated click must carry that id.
        return 40 + static_cast<uint>(notes.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
};

} // namespace remindertest
