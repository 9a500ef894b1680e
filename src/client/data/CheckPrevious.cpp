/*
 * Limits how many instances of the program run at once in a user's session, and lets a start that
 * finds no place ask a running instance to come forward. Each place is a numbered slot: a locked
 * file proves it is taken, and a local socket beside it receives the request. CheckSingleInstance
 * takes the first free slot and listens there, or else contacts a running instance and returns
 * true. Incoming requests are handled through socket notifiers, so they are answered only while
 * the owning thread runs its event loop. Release gives up the socket and then the lock.
 */
#include "CheckPrevious.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvika::data {

namespace {

// The newline ends a message, so the reader can tell a whole request from a part of one.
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
    // lstat does not follow a symbolic link, so a link to a folder is refused as not being a
    // folder. Any permission bit for group or others also refuses it: 0700 passes, 0750 does not.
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
    // The temporary folder is shared between users, so the name carries the user id. An existing
    // folder is accepted by mkdir's EEXIST and then has to pass the same ownership and permission
    // check, since someone else may have created it.
    const QString folder = QDir::tempPath() + QStringLiteral("/norvika-") + QString::number(::getuid());
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        raiseSystemError(errno, folder);
    if (!isPrivateFolder(folder))
        raiseSystemError(EACCES, folder);
    return folder;
}

// Returns a descriptor that holds the slot for as long as it stays open, or -1 when another holder
// has it; other errors are thrown. The kernel drops the lock when the process ends, even by a
// crash, so a lock file left on disk does not block the slot. O_CLOEXEC keeps programs started
// from here from inheriting the descriptor and holding the slot after this one has ended.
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
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return -1;
    raiseSystemError(error, path);
}

// The address of a socket path; false when the path does not fit in one.
bool socketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray native = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    // A path as long as the array is refused too, which leaves room for the terminating zero that
    // clearing the address has already put there.
    if (native.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    return true;
}

void closeDescriptor(int fd)
{
    while (::close(fd) != 0 && errno == EINTR) {
    }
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
    // Qt knows the file path only once the application object exists; before that the link in
    // /proc gives it.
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
        // The dot is looked for only after the last colon, so dots in a host name before it stay.
        // For ":0.1" the colon is at 0 and the dot at 2, which leaves ":0".
        const qsizetype dot = display.indexOf(u'.', colon < 0 ? 0 : colon);
        if (colon >= 0 && dot > colon)
            display.truncate(dot);
    }
    if (display.isEmpty())
        display = QStringLiteral("session ") + qEnvironmentVariable("XDG_SESSION_ID");
    return QString::number(::getuid()) + u'/' + display;
}

// The same program file in the same session gives the same name, and another file or session gives
// its own set of slots. Hashing to 24 hex digits keeps the name free of slashes and short enough
// to help the socket path fit its address.
QString TSingleInstanceGuard::instanceName() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(programPath().toUtf8());
    // The zero byte separates the two parts, so "ab" with "c" does not hash like "a" with "bc".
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

// False means this process may go on, either with a newly taken slot or because it was counted
// already; true means every slot stayed taken for waitMs and the caller is surplus. With
// MaxInstances 2 and slot 0 locked, slot 1 is taken. A waitMs of 0 gives a single pass over the
// slots. Throws std::system_error when the folder or a lock file cannot be used.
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

// Failure here is only a warning: the slot's lock is still held, so the instance goes on counting
// but cannot be reached by later starts.
void TSingleInstanceGuard::listen(int slot)
{
    const QString path = socketPath(slot);
    sockaddr_un address;
    int fd = -1;
    auto fail = [&](const QString& why) {
        qWarning("Kan inte ta emot begäran från senare starter: %s", qPrintable(why));
        if (fd >= 0)
            closeDescriptor(fd);
    };
    if (!socketAddress(path, address))
        return fail(QStringLiteral("sökvägen är för lång (%1)").arg(path));
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Holding the slot's lock makes its socket path ours: a file there is left by an instance
    // that crashed.
    ::unlink(address.sun_path);
    // Permissions are narrowed between bind and listen, because connections are refused until
    // listen has been called.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::chmod(address.sun_path, 0600) != 0
        || ::listen(fd, 8) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    m_listenFd = fd;
    m_socketPath = path;
    m_listenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, &TSingleInstanceGuard::onNewConnection);

    // Tells later starts which slot was taken most recently. QSaveFile replaces the file in one
    // step, so a reader does not meet a half-written number.
    QSaveFile last(lastEnteredPath());
    if (last.open(QIODevice::WriteOnly)) {
        last.write(QByteArray::number(slot));
        last.commit();
    }
}

void TSingleInstanceGuard::onNewConnection()
{
    // One signal may stand for several waiting callers, so accept runs until it fails; the
    // non-blocking listener makes that happen instead of hanging.
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return; // EAGAIN: none waiting; anything else: that caller tries again
        Request& request = m_requests[fd];
        request.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(request.notifier, &QSocketNotifier::activated, this, [this, fd] { onRequestData(fd); });
        // The request may have arrived together with the connection.
        onRequestData(fd);
    }
}

// Collects a request that may come in pieces, "act" and then "ivate" with its newline, in the
// buffer kept for this descriptor. The request is nine bytes, so a tenth closes the connection.
void TSingleInstanceGuard::onRequestData(int fd)
{
    const auto found = m_requests.find(fd);
    if (found == m_requests.end())
        return;
    QByteArray& data = found->second.data;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, n);
            // Nothing but the one short request is ever sent; anything longer is not a start of ours.
            if (data.size() > kActivateRequest.size())
                return closeRequest(fd);
            if (data.endsWith('\n'))
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // the rest comes later
        return closeRequest(fd); // ended before a whole request
    }
    const bool activate = data == kActivateRequest;
    // The reply goes out and the connection is closed before the callback runs, so the caller does
    // not wait for whatever the callback does. MSG_NOSIGNAL turns a caller that has already left
    // into an error result instead of a fatal SIGPIPE.
    if (activate)
        (void)::send(fd, kActivateReply.constData(), static_cast<size_t>(kActivateReply.size()), MSG_NOSIGNAL);
    closeRequest(fd);
    if (activate) {
        if (m_activate)
            m_activate();
        emit activationRequested();
    }
}

void TSingleInstanceGuard::closeRequest(int fd)
{
    const auto found = m_requests.find(fd);
    if (found == m_requests.end())
        return;
    // This may run inside the notifier's own signal: it goes once that has returned.
    found->second.notifier->setEnabled(false);
    found->second.notifier->deleteLater();
    // The entry goes before the descriptor is closed, because the system may give the same number
    // to the next connection.
    m_requests.erase(found);
    closeDescriptor(fd);
}

void TSingleInstanceGuard::stopListening()
{
    // closeRequest erases the entry it is given, which is what ends this loop.
    while (!m_requests.empty())
        closeRequest(m_requests.begin()->first);
    delete m_listenNotifier;
    m_listenNotifier = nullptr;
    if (m_listenFd >= 0) {
        closeDescriptor(m_listenFd);
        m_listenFd = -1;
        ::unlink(QFile::encodeName(m_socketPath).constData());
    }
}

// Asks one running instance to come forward, trying the most recently entered slot first. With
// three slots and "1" in the file the order is 1, 0, 2; a missing, unreadable or out-of-range
// number leaves 0, 1, 2.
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
    // The one clock limits both the search for a listener and the wait for its answer.
    while (clock.elapsed() < m_contactTimeoutMs) {
        for (int slot : order) {
            sockaddr_un address;
            if (!socketAddress(socketPath(slot), address))
                continue;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return;
            // No socket file, or one left without a listener, fails here and the next slot is
            // tried.
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                closeDescriptor(fd);
                continue;
            }
            (void)::send(fd, kActivateRequest.constData(), static_cast<size_t>(kActivateRequest.size()), MSG_NOSIGNAL);
            // The answer only tells that the request arrived; an instance still starting up takes
            // it from its queue later, so a missing answer is no failure.
            QByteArray reply;
            while (!reply.contains('\n') && clock.elapsed() < m_contactTimeoutMs) {
                pollfd waiting{fd, POLLIN, 0};
                const int ready = ::poll(&waiting, 1, 100);
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready <= 0)
                    continue;
                char buffer[16];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                reply.append(buffer, n);
            }
            closeDescriptor(fd);
            // Once a request has been sent no other slot is tried, answer or not, so one start
            // does not bring several instances forward.
            return;
        }
        QThread::msleep(50);
    }
}

void TSingleInstanceGuard::Release()
{
    // The socket goes before the lock: the next instance that takes the place removes and
    // re-creates the socket path, which must not race with our own removal.
    stopListening();
    // The lock file stays on disk. Removing it could let one process hold a lock on the deleted
    // file while another locks a new file of the same name, and both would own the slot.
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
        // Clears only the minimized bit, so a window that was maximized before comes back
        // maximized.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
    }
    window->raise();
    window->activateWindow();
}

} // namespace norvika::data
