/*
 * Performs HTTP GET requests through one CurlSession, into memory with get() or into a file with
 * download(). Both let prepareRequest() reset the handle and set address, TLS, redirects and
 * proxy, then add their write target and the headers from m_headers before perform(). libcurl
 * treats an answer such as 404 as a completed transfer, so the status is read afterwards and
 * throwStatus() turns it into a NetError. The status line, header list and write target are locals
 * that libcurl points to, so they must outlive perform().
 */
#include "HttpClient.h"

#include "CurlSession_p.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace net {

using detail::CurlSession;
using detail::FailureContext;

namespace {

// Keeps the last status line: with redirects and proxy handshakes there is one per response.
size_t onHeader(char* data, size_t size, size_t count, void* userdata)
{
    // The data is not null-terminated, so its length comes from the two arguments. libcurl aborts
    // the transfer unless the same number is returned.
    const size_t bytes = size * count;
    const QByteArray line(data, static_cast<qsizetype>(bytes));
    if (line.startsWith("HTTP/"))
        *static_cast<QByteArray*>(userdata) = line.trimmed();
    return bytes;
}

QString reasonOf(const QByteArray& statusLine)
{
    // "HTTP/1.1 404 Not Found" -> "Not Found"
    const QList<QByteArray> parts = statusLine.split(' ');
    // HTTP/2 sends no reason text: "HTTP/2 200" has two parts and gives an empty reason.
    if (parts.size() < 3)
        return {};
    // Skips version, code and the two spaces around the code: 8 + 3 + 2 = 13 for the example, so a
    // reason of several words stays whole.
    return QString::fromLatin1(statusLine.mid(parts[0].size() + parts[1].size() + 2)).trimmed();
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curlApi().slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist headerList(const QList<QPair<QByteArray, QByteArray>>& headers)
{
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
        // On failure slist_append returns null and leaves the old list intact. Assigning the
        // result straight to list would lose the pointer needed to free it.
        curl_slist* grown = curlApi().slist_append(list, (name + ": " + value).constData());
        if (!grown) {
            curlApi().slist_free_all(list);
            throw std::bad_alloc();
        }
        list = grown;
    }
    return Slist(list);
}

QByteArray userAgent()
{
    return QByteArrayLiteral("Norvika/" NORVIKA_VERSION);
}

} // namespace

QString HttpReply::text() const
{
    const QString type = contentType.toLower();
    const qsizetype at = type.indexOf(QLatin1String("charset="));
    if (at >= 0) {
        // The 8 is the length of "charset=". From charset="utf-8"; x=1 this takes the part before
        // the semicolon and then drops the quotes, leaving utf-8.
        QString charset = type.mid(at + 8).section(QLatin1Char(';'), 0, 0).trimmed();
        charset.remove(QLatin1Char('"'));
        if (charset == QLatin1String("iso-8859-1") || charset == QLatin1String("latin1")
            || charset == QLatin1String("windows-1252") || charset == QLatin1String("cp1252"))
            return QString::fromLatin1(body);
        // A name Qt does not know gives no encoding, and the body is then handled as if no charset
        // had been declared.
        if (auto encoding = QStringConverter::encodingForName(charset.toLatin1().constData())) {
            QStringDecoder decoder(*encoding);
            return decoder.decode(body);
        }
    }
    // Without a usable charset, UTF-8 is tried first because Latin-1 text with accented letters
    // seldom passes as valid UTF-8. Stateless makes a sequence cut off at the end count as an
    // error too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing into a QString forces the decoding here. decode() returns a lazy object, so with
    // auto the hasError() below would be asked before anything was decoded.
    const QString decoded = utf8.decode(body);
    return utf8.hasError() ? QString::fromLatin1(body) : decoded;
}

HttpClient::HttpClient()
    : m_session(std::make_unique<CurlSession>())
{
    // Kept in the ordinary header list, so setHeader() can replace it instead of sending a second
    // one.
    m_headers.append({QByteArrayLiteral("User-Agent"), userAgent()});
}

HttpClient::~HttpClient() = default;

void HttpClient::setConnectTimeout(int milliseconds) { m_connectTimeoutMs = qMax(0, milliseconds); }
void HttpClient::setTimeout(int milliseconds) { m_timeoutMs = qMax(0, milliseconds); }
void HttpClient::setProxy(const ProxySettings& proxy) { m_proxy = proxy; }
void HttpClient::setMaxRedirects(int count) { m_maxRedirects = qMax(0, count); }
void HttpClient::setHooks(TransferHooks hooks) { m_hooks = std::move(hooks); }

// Line breaks, or a colon in the name, would change where the header ends or its value begins, so
// they are refused. Names match without regard to case: setting "user-agent" replaces the existing
// value but keeps the spelling "User-Agent".
void HttpClient::setHeader(const QByteArray& name, const QByteArray& value)
{
    if (name.contains('\r') || name.contains('\n') || name.contains(':') || value.contains('\r')
        || value.contains('\n'))
        throw NetError(NetError::Kind::InvalidRequest, QStringLiteral("Ogiltigt huvudfält i HTTP-begäran."));
    for (auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    m_headers.append({name, value});
}

// The caller owns statusLine. libcurl keeps its address and onHeader() fills it during perform(),
// so it must live at least that long.
void HttpClient::prepareRequest(const QString& url, QByteArray& statusLine)
{
    CurlSession& s = *m_session;
    s.prepare(m_connectTimeoutMs, m_timeoutMs, &m_hooks);
    const QByteArray address = url.toUtf8();
    s.set(CURLOPT_URL, address.constData()); // libcurl copies option strings
    s.set(CURLOPT_PROTOCOLS_STR, "http,https");
    // The limit is repeated for redirects, so a server cannot send the client on to another
    // scheme.
    s.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // With a maximum of 0 redirects are not followed, and the 3xx answer itself becomes the
    // result.
    s.set(CURLOPT_FOLLOWLOCATION, m_maxRedirects > 0 ? 1L : 0L);
    s.set(CURLOPT_MAXREDIRS, static_cast<long>(m_maxRedirects));
    // Peer checks that the certificate chains to a trusted root; the host value 2 requires that it
    // was issued for the requested name. Both are needed to know which server answered.
    s.set(CURLOPT_SSL_VERIFYPEER, 1L);
    s.set(CURLOPT_SSL_VERIFYHOST, 2L);
    // The roots the mail engine trusts too: the PEM bundle SSL_CERT_FILE names, else the system's.
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    if (!caFile.isEmpty())
        s.set(CURLOPT_CAINFO, caFile.constData());
    s.set(CURLOPT_COOKIEFILE, ""); // cookies kept in memory for the client's lifetime
    s.set(CURLOPT_ACCEPT_ENCODING, "");
    s.set(CURLOPT_HEADERFUNCTION, &onHeader);
    s.set(CURLOPT_HEADERDATA, &statusLine);

    if (m_proxy.isEnabled()) {
        // A bare host name is taken as an HTTP proxy, while a server given with its own scheme,
        // such as socks5, keeps it.
        QString server = m_proxy.server.trimmed();
        if (!server.contains(QLatin1String("://")))
            server.prepend(QLatin1String("http://"));
        s.set(CURLOPT_PROXY, server.toUtf8().constData());
        // With port 0 the option is left out, so a port in the server text or libcurl's default
        // applies.
        if (m_proxy.port > 0)
            s.set(CURLOPT_PROXYPORT, static_cast<long>(m_proxy.port));
        if (!m_proxy.username.isEmpty()) {
            s.set(CURLOPT_PROXYUSERNAME, m_proxy.username.toUtf8().constData());
            s.set(CURLOPT_PROXYPASSWORD, m_proxy.password.toUtf8().constData());
            // Basic only: libcurl then sends the credentials with the first request.
            s.set(CURLOPT_PROXYAUTH, m_proxy.basicAuthentication ? CURLAUTH_BASIC : CURLAUTH_ANY);
        }
    } else {
        s.set(CURLOPT_PROXY, ""); // direct, also when http_proxy is set in the environment
    }
}

void HttpClient::throwStatus(const QString& url, int status, const QString& reason) const
{
    // 407 comes from the proxy and not the web server, so the message points to the proxy settings
    // instead of naming the host.
    if (status == 407)
        throw NetError(NetError::Kind::HttpStatus,
                       QStringLiteral("Proxyservern kräver inloggning (HTTP-status 407). Kontrollera proxyinställningarna i norvika.ini."),
                       0, status);
    const QString host = detail::hostOf(url);
    QString text = QStringLiteral("Servern \"%1\" svarade med HTTP-status %2").arg(host).arg(status);
    if (!reason.isEmpty())
        text += QStringLiteral(" (%1)").arg(reason);
    text += QLatin1Char('.');
    throw NetError(NetError::Kind::HttpStatus, text, 0, status);
}

HttpReply HttpClient::get(const UrlBuilder& url, StatusPolicy policy)
{
    return get(url.toString(), policy);
}

HttpReply HttpClient::get(const QString& url, StatusPolicy policy)
{
    QByteArray statusLine;
    prepareRequest(url, statusLine);
    HttpReply reply;
    m_session->set(CURLOPT_WRITEFUNCTION, &detail::writeToBuffer);
    m_session->set(CURLOPT_WRITEDATA, &reply.body);

    // libcurl does not copy the list, so it is held here until the function returns, after
    // perform().
    const Slist headers = headerList(m_headers);
    m_session->set(CURLOPT_HTTPHEADER, headers.get());

    FailureContext context{detail::hostOf(url), {}, {}, {}};
    m_session->perform(context);

    long status = 0;
    curlApi().easy_getinfo(m_session->handle(), CURLINFO_RESPONSE_CODE, &status);
    // The text belongs to the handle and is copied below, before another request can replace it.
    // It stays null when the server sent no content type.
    char* type = nullptr;
    curlApi().easy_getinfo(m_session->handle(), CURLINFO_CONTENT_TYPE, &type);
    reply.status = static_cast<int>(status);
    reply.reason = reasonOf(statusLine);
    reply.contentType = type ? QString::fromLatin1(type) : QString();
    // Under any other policy an error answer is returned like a normal one, with its page in body,
    // and the caller must check status.
    if (reply.status >= 400 && policy == StatusPolicy::FailOnError)
        throwStatus(url, reply.status, reply.reason);
    return reply;
}

qint64 HttpClient::download(const QString& url, const QString& targetPath)
{
    // Opened before the request, so an unwritable target fails without any traffic. The data goes
    // to a temporary file, and an existing target stays untouched until commit().
    QSaveFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly))
        throw NetError(NetError::Kind::LocalFile,
                       QStringLiteral("Filen \"%1\" kunde inte skapas: %2").arg(targetPath, file.errorString()));

    QByteArray statusLine;
    prepareRequest(url, statusLine);
    FailureContext context{detail::hostOf(url), {}, {}, {}};
    detail::FileSink sink;
    sink.file = &file;
    sink.context = &context;
    CURL* curl = m_session->handle();
    // An error page must not end up in the file: its bytes are read and dropped.
    sink.accept = [curl] {
        // Asked while the body arrives. The headers come first, so the code of the current
        // response is already known.
        long status = 0;
        curlApi().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return status < 400;
    };
    m_session->set(CURLOPT_WRITEFUNCTION, &detail::writeToFile);
    m_session->set(CURLOPT_WRITEDATA, &sink);

    const Slist headers = headerList(m_headers);
    m_session->set(CURLOPT_HTTPHEADER, headers.get());

    try {
        m_session->perform(context);
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    long status = 0;
    curlApi().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Also catches codes below 200, including the 0 libcurl gives when no response code was
    // received. Cancelling before the throw leaves the target as it was.
    if (status >= 400 || status < 200) {
        file.cancelWriting();
        throwStatus(url, static_cast<int>(status), reasonOf(statusLine));
    }
    // Puts the finished file in place of the target. It also fails if an earlier write to the file
    // went wrong.
    if (!file.commit())
        throw NetError(NetError::Kind::LocalFile,
                       QStringLiteral("Filen \"%1\" kunde inte sparas: %2").arg(targetPath, file.errorString()));
    return sink.written;
}

void HttpClient::setMaxDownloadBytes(qint64 bytes)
{
    m_session->setMaxDownloadBytes(bytes);
}

} // namespace net
