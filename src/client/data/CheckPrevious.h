#pragma once

// Lets at most a given number of instances of a program run per program file and user session.
// A start beyond that asks the instance that entered last to come to the front, over a local
// socket, and is refused. The socket is the system's own (no network library), as every start
// passes through here before its first window is shown.
//
// Each place is a kernel lock (flock) on a file in the user's private runtime folder: taking it
// is atomic, so two simultaneous starts cannot both run, and the kernel drops it when its process
// ends in any way, so a crashed instance never blocks the next start.

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;
class QWidget;

namespace norvika::data {

class TSingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstanceGuard(QObject* parent = nullptr);
    ~TSingleInstanceGuard() override; // releases the place

    // The program file whose instances are counted; the running program's own file by default.
    void setProgramPath(const QString& path) { m_programPath = path; }
    QString programPath() const;
    // The user session; the current one (currentSessionId) by default.
    void setSessionId(const QString& session) { m_sessionId = session; }
    QString sessionId() const;

    // The session of this process: the user id and the display the program shows on (Wayland
    // display, else X display without its screen number, else the login session id).
    static QString currentSessionId();

    // The name shared by all instances of one program file in one session (a hash of both).
    QString instanceName() const;

    // Result false: this process may run; it holds a place and, from its event loop on, runs
    // activate whenever a later start is refused. Result true: refused; the instance that entered
    // last has been asked to come to the front and the caller must end without creating anything.
    // While every place is taken, the places are tried again for up to waitMs, so that a start
    // made just as an instance is closing (a restart after an update) gets in.
    // Throws std::system_error when no place can be made at all (runtime folder not usable).
    bool CheckSingleInstance(std::function<void()> activate, int MaxInstances = 1, int waitMs = 0);

    // Gives the place up (also done by the destructor). Never throws.
    void Release();

    // True once this process holds a place.
    bool counted() const { return m_lockFd >= 0; }

    // How long a refused start tries to reach the running instance (3 s by default).
    void setContactTimeout(int milliseconds) { m_contactTimeoutMs = milliseconds; }

signals:
    // A later start was refused and asked this instance to the front (after activate has run).
    void activationRequested();

private:
    QString lockPath(int slot) const;
    QString socketPath(int slot) const;
    QString lastEnteredPath() const;
    void listen(int slot);
    void notifyRunningInstance(int MaxInstances) const;
    void onNewConnection();
    void onRequestData(int fd);
    void closeRequest(int fd);
    void stopListening();

    QString m_programPath;
    QString m_sessionId;
    QString m_folder;
    int m_lockFd = -1;
    int m_listenFd = -1;
    QString m_socketPath;
    QSocketNotifier* m_listenNotifier = nullptr;
    // Connections of later starts whose request has not yet arrived whole: descriptor, what has
    // been read, and its notifier.
    struct Request {
        QByteArray data;
        QSocketNotifier* notifier = nullptr;
    };
    std::map<int, Request> m_requests;
    std::function<void()> m_activate;
    int m_contactTimeoutMs = 3000;
};

// Restores the window when it is minimised and brings it to the front.
void BringToFront(QWidget* window);

} // namespace norvika::data
