/*
 * Runs each FTP operation as one transfer on a single CurlSession, which keeps the login
 * connection between calls. Operations that take a remote name check it first, then open their
 * local file if they have one, so bad input fails before the server is contacted. prepare() then
 * clears the previous request's options and sets address and login, so operation-specific options
 * must follow it. perform() runs the transfer and throws NetError on failure. Buffers, sinks and
 * command lists handed to libcurl are locals of the operation and must stay alive until perform()
 * returns.
 */
#include "FtpClient.h"

#include "CurlSession_p.h"
#include "UrlBuilder.h"

#include <QFile>
#include <QSaveFile>

namespace net {

using detail::CurlSession;
using detail::FailureContext;

namespace {

struct SlistDeleter {
    void operator()(curl_slist* list) const { curlApi().slist_free_all(list); }
};

// Accepts ASCII letters, digits, dot, hyphen and underscore. The host goes unescaped into the
// address, where a colon, slash or @ would shift what libcurl reads as port, path or login. The
// colon rule also excludes IPv6 literals.
bool isValidHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-')
            || c == QLatin1Char('_');
        if (!ok)
            return false;
    }
    return true;
}

struct UploadSource {
    QFile* file;
    FailureContext* context;
};

// libcurl calls this for the next piece of an upload. Returning 0 at end of file ends the data. A
// read error gives -1, and its text is stored in the context that perform() receives before the
// abort code stops the transfer.
size_t readFromFile(char* buffer, size_t size, size_t count, void* userdata)
{
    auto* source = static_cast<UploadSource*>(userdata);
    const qint64 read = source->file->read(buffer, static_cast<qint64>(size * count));
    if (read >= 0)
        return static_cast<size_t>(read);
    source->context->localError = QStringLiteral("Filen \"%1\" kunde inte läsas: %2")
                                      .arg(source->file->fileName(), source->file->errorString());
    return CURL_READFUNC_ABORT;
}

} // namespace

FtpClient::FtpClient(FtpAccount account)
    : m_account(std::move(account))
    , m_session(std::make_unique<CurlSession>())
{
    m_account.host = m_account.host.trimmed();
    if (!isValidHost(m_account.host))
        throw NetError(NetError::Kind::InvalidRequest,
                       QStringLiteral("Ogiltigt värdnamn för FTP-servern: \"%1\".").arg(m_account.host));
    // A port outside 1 to 65535 is replaced, not refused: 0 and 70000 both become 21.
    if (m_account.port <= 0 || m_account.port > 65535)
        m_account.port = 21;
    m_baseUrl = QStringLiteral("ftp://%1:%2/").arg(m_account.host).arg(m_account.port).toUtf8();
}

// Defined here because the header only forward-declares CurlSession, and unique_ptr needs the
// complete type to delete it.
FtpClient::~FtpClient() = default;

void FtpClient::setConnectTimeout(int milliseconds) { m_connectTimeoutMs = qMax(0, milliseconds); }
void FtpClient::setTimeout(int milliseconds) { m_timeoutMs = qMax(0, milliseconds); }
void FtpClient::setHooks(TransferHooks hooks) { m_hooks = std::move(hooks); }
void FtpClient::setStatusHandler(std::function<void(const QString&)> handler) { m_status = std::move(handler); }

void FtpClient::status(const QString& text) const
{
    if (m_status)
        m_status(text);
}

// Refusing the slash and the dot names keeps operations inside the login folder. Control
// characters are refused because remove() puts the name into a raw DELE line, where a line break
// would start a second command.
void FtpClient::checkRemoteName(const QString& name)
{
    bool ok = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/'));
    for (const QChar c : name)
        ok = ok && c.unicode() >= 0x20 && c.unicode() != 0x7F;
    if (!ok)
        throw NetError(NetError::Kind::InvalidRequest,
                       QStringLiteral("Ogiltigt filnamn på FTP-servern: \"%1\".").arg(name.simplified()));
}

void FtpClient::prepare(const QString& remoteName, bool folder)
{
    CurlSession& s = *m_session;
    s.prepare(m_connectTimeoutMs, m_timeoutMs, &m_hooks);
    // An empty name leaves the login folder itself. For "arkiv" the path is "arkiv", a file to
    // transfer; with folder set it is "arkiv/", which makes libcurl change into it.
    const QByteArray url = m_baseUrl + UrlBuilder::encodeComponent(remoteName).toLatin1() + (folder ? "/" : "");
    s.set(CURLOPT_URL, url.constData());
    s.set(CURLOPT_PROTOCOLS_STR, "ftp");
    s.set(CURLOPT_PROXY, "");
    s.set(CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    // libcurl copies string options, so these temporaries may die at the end of their statements.
    s.set(CURLOPT_USERNAME, m_account.username.toUtf8().constData());
    s.set(CURLOPT_PASSWORD, m_account.password.toUtf8().constData());
}

void FtpClient::connect()
{
    status(QStringLiteral("Ansluter till %1").arg(m_account.host));
    prepare({});
    // Without this, the folder address would make libcurl fetch a listing after the login.
    m_session->set(CURLOPT_NOBODY, 1L);
    FailureContext context{m_account.host, {}, {}, {}};
    m_session->perform(context);
    status(QStringLiteral("Ansluten till %1").arg(m_account.host));
}

QStringList FtpClient::listNames()
{
    status(QStringLiteral("Hämtar fillistan"));
    prepare({});
    QByteArray listing;
    // Asks for bare names instead of the detailed listing, whose format varies between servers.
    m_session->set(CURLOPT_DIRLISTONLY, 1L);
    m_session->set(CURLOPT_WRITEFUNCTION, &detail::writeToBuffer);
    m_session->set(CURLOPT_WRITEDATA, &listing);
    FailureContext context{m_account.host, {}, {}, {}};
    m_session->perform(context);

    QStringList names;
    // A listing "a\r\nb\r\n" splits into "a\r", "b\r" and an empty piece, giving the names "a" and
    // "b". Lines ending in a bare line feed work too.
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            names.append(QString::fromUtf8(line));
    }
    return names;
}

qint64 FtpClient::download(const QString& remoteName, const QString& localPath)
{
    checkRemoteName(remoteName);
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly))
        throw NetError(NetError::Kind::LocalFile,
                       QStringLiteral("Filen \"%1\" kunde inte skapas: %2").arg(localPath, file.errorString()));
    status(QStringLiteral("Hämtar %1").arg(remoteName));
    prepare(remoteName);
    FailureContext context{m_account.host, remoteName, {}, {}};
    // The accept filter stays unset: FTP reports errors on the control connection, so no error
    // page arrives as file data.
    detail::FileSink sink;
    sink.file = &file;
    sink.context = &context;
    m_session->set(CURLOPT_WRITEFUNCTION, &detail::writeToFile);
    m_session->set(CURLOPT_WRITEDATA, &sink);
    try {
        m_session->perform(context);
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit())
        throw NetError(NetError::Kind::LocalFile,
                       QStringLiteral("Filen \"%1\" kunde inte sparas: %2").arg(localPath, file.errorString()));
    return sink.written;
}

void FtpClient::remove(const QString& remoteName)
{
    checkRemoteName(remoteName);
    status(QStringLiteral("Raderar %1").arg(remoteName));
    prepare({});
    // The command is sent after login, relative to the login folder, which is why prepare() got no
    // name. libcurl keeps the list's pointer without copying it, so the list must outlive
    // perform(). A null result means memory ran out.
    const std::unique_ptr<curl_slist, SlistDeleter> commands(
        curlApi().slist_append(nullptr, ("DELE " + remoteName.toUtf8()).constData()));
    if (!commands)
        throw std::bad_alloc();
    m_session->set(CURLOPT_NOBODY, 1L);
    m_session->set(CURLOPT_QUOTE, commands.get());
    FailureContext context{m_account.host, remoteName, {},
                           QStringLiteral("Filen \"%1\" kunde inte raderas på \"%2\".").arg(remoteName, m_account.host)};
    m_session->perform(context);
}

bool FtpClient::isFolder(const QString& remoteName)
{
    checkRemoteName(remoteName);
    // A folder address without a transfer: the client only changes into the folder, which the
    // server refuses for a file.
    prepare(remoteName, true);
    m_session->set(CURLOPT_NOBODY, 1L);
    FailureContext context{m_account.host, remoteName, {}, {}};
    try {
        m_session->perform(context);
    } catch (const NetError& e) {
        // These two kinds count as the server's answer "not a folder", so false does not prove
        // that a file of that name exists. Other failures, such as a lost connection, are passed
        // on rather than mistaken for that answer.
        if (e.kind() == NetError::Kind::RemoteNotFound || e.kind() == NetError::Kind::RemoteRefused)
            return false;
        throw;
    }
    return true;
}

qint64 FtpClient::upload(const QString& localPath, const QString& remoteName)
{
    checkRemoteName(remoteName);
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        throw NetError(NetError::Kind::LocalFile,
                       QStringLiteral("Filen \"%1\" kunde inte läsas: %2").arg(localPath, file.errorString()));
    status(QStringLiteral("Skickar %1").arg(remoteName));
    prepare(remoteName);
    FailureContext context{m_account.host, remoteName, {},
                           QStringLiteral("Filen \"%1\" kunde inte skickas till \"%2\".").arg(remoteName, m_account.host)};
    // Shares the context with perform(), so a local read error noted in readFromFile() is there
    // when the failure is reported.
    UploadSource source{&file, &context};
    m_session->set(CURLOPT_UPLOAD, 1L);
    m_session->set(CURLOPT_READFUNCTION, &readFromFile);
    m_session->set(CURLOPT_READDATA, &source);
    // Announces the length in advance, taken from the open file.
    m_session->set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(file.size()));
    m_session->perform(context);
    return file.size();
}

void FtpClient::disconnect()
{
    // The session opens a fresh handle at once, so the client stays usable and its next operation
    // logs in again.
    m_session->close();
    status(QStringLiteral("Frånkopplad"));
}

void FtpClient::setMaxDownloadBytes(qint64 bytes)
{
    m_session->setMaxDownloadBytes(bytes);
}

} // namespace net
