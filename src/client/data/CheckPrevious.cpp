#include "CheckPrevious.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSaveFile>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvika::data {

namespace {

const QByteArray kActivateRequest = QByteArrayLiteral("activate\n");
const QByteArray kActivateReply = QByteArrayLiteral("ok\n");

[[noreturn]] void raiseSystemError(int error, const QString& what)
{
    throw std::system_error(error, std::generic_category(),
                            QStringLiteral("Kunde inte kontrollera om programmet redan är igång (%1)").arg(what).toStdString());
}

// A folder only this user can enter: the lock files and sockets must not be reachable, or
// replaceable, by other users.
bool isPrivateFolder(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString privateRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return runtime;
    const QString folder = QDir::tempPath() + QStringLiteral("/norvika-") + QString::number(::getuid());
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        raiseSystemError(errno, folder);
    if (!isPrivateFolder(folder))
        raiseSystemError(EACCES, folder);
    return folder;
}

int lockSlot(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        raiseSystemError(errno, path);
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return fd;
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return -1;
    raiseSystemError(error, path);
}

} // namespace

TSingleInstanceGuard::TSingleInstanceGuard(QObject* parent)
    : QObject(parent)
{
}

TSingleInstanceGuard::~TSingleInstanceGuard()
{
    Release();
}

QString TSingleInstanceGuard::programPath() const
{
    if (!m_programPath.isEmpty())
        return m_programPath;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString TSingleInstanceGuard::sessionId() const
{
    return m_sessionId.isEmpty() ? currentSessionId() : m_sessionId;
}

QString TSingleInstanceGuard::currentSessionId()
{
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) {
        display = qEnvironmentVariable("DISPLAY");
        // ":0" and ":0.1" are one session.
        const qsizetype colon = display.lastIndexOf(u':');
        const qsizetype dot = display.indexOf(u'.', colon < 0 ? 0 : colon);
        if (colon >= 0 && dot > colon)
            display.truncate(dot);
    }
    if (display.isEmpty())
        display = QStringLiteral("session ") + qEnvironmentVariable("XDG_SESSION_ID");
    return QString::number(::getuid()) + u'/' + display;
}

QString TSingleInstanceGuard::instanceName() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(programPath().toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(sessionId().toUtf8());
    return QStringLiteral("norvika-") + QString::fromLatin1(hash.result().toHex().left(24));
}

QString TSingleInstanceGuard::lockPath(int slot) const
{
    return QStringLiteral("%1/%2-%3.lock").arg(m_folder, instanceName()).arg(slot);
}

QString TSingleInstanceGuard::socketPath(int slot) const
{
    return QStringLiteral("%1/%2-%3.sock").arg(m_folder, instanceName()).arg(slot);
}

QString TSingleInstanceGuard::lastEnteredPath() const
{
    return QStringLiteral("%1/%2.last").arg(m_folder, instanceName());
}

bool TSingleInstanceGuard::CheckSingleInstance(std::function<void()> activate, int MaxInstances, int waitMs)
{
    if (counted())
        return false;
    m_folder = privateRuntimeFolder();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        for (int slot = 0; slot < MaxInstances; ++slot) {
            const int fd = lockSlot(lockPath(slot));
            if (fd < 0)
                continue;
            m_lockFd = fd;
            m_activate = std::move(activate);
            listen(slot);
            return false;
        }
        if (waited.elapsed() >= waitMs)
            break;
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(50, waitMs - waited.elapsed())));
    }
    notifyRunningInstance(MaxInstances);
    return true;
}

void TSingleInstanceGuard::listen(int slot)
{
    const QString path = socketPath(slot);
    // Holding the slot's lock makes its socket path ours: a file there is left by an instance
    // that crashed.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qWarning("Kan inte ta emot begäran från senare starter: %s", qPrintable(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &TSingleInstanceGuard::onNewConnection);

    QSaveFile last(lastEnteredPath());
    if (last.open(QIODevice::WriteOnly)) {
        last.write(QByteArray::number(slot));
        last.commit();
    }
}

void TSingleInstanceGuard::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto handle = [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kActivateRequest.size())
                    socket->abort();
                return;
            }
            const QByteArray request = socket->readLine(64);
            if (request == kActivateRequest) {
                socket->write(kActivateReply);
                socket->flush();
                if (m_activate)
                    m_activate();
                emit activationRequested();
            }
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, socket, handle);
        // The request may have arrived before the connection was taken up.
        if (socket->bytesAvailable() > 0)
            handle();
    }
}

void TSingleInstanceGuard::notifyRunningInstance(int MaxInstances) const
{
    QList<int> order;
    QFile last(lastEnteredPath());
    if (last.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int slot = last.readAll().trimmed().toInt(&ok);
        if (ok && slot >= 0 && slot < MaxInstances)
            order << slot;
    }
    for (int slot = 0; slot < MaxInstances; ++slot) {
        if (!order.contains(slot))
            order << slot;
    }

    if (order.isEmpty())
        return;
    // The running instance may have taken its place a moment ago and not yet be listening.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < m_contactTimeoutMs) {
        for (int slot : order) {
            QLocalSocket socket;
            socket.connectToServer(socketPath(slot));
            if (!socket.waitForConnected(200))
                continue;
            socket.write(kActivateRequest);
            socket.waitForBytesWritten(1000);
            // The answer only tells that the request arrived; an instance still starting up takes
            // it from its queue later, so a missing answer is no failure.
            while (socket.state() == QLocalSocket::ConnectedState && !socket.canReadLine()
                   && clock.elapsed() < m_contactTimeoutMs) {
                socket.waitForReadyRead(100);
            }
            return;
        }
        QThread::msleep(50);
    }
}

void TSingleInstanceGuard::Release()
{
    // The socket goes before the lock: the next instance that takes the place removes and
    // re-creates the socket path, which must not race with our own removal.
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    m_activate = nullptr;
}

void BringToFront(QWidget* window)
{
    if (!window)
        return;
    if (window->isMinimized()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
    }
    window->raise();
    window->activateWindow();
}

} // namespace norvika::data
