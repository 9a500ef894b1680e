/*
 * Runs transfers one at a time on a pair of libcurl handles and turns failures into NetError with
 * a Swedish text. prepare() comes first, because it wipes the options of the previous transfer;
 * options for the new one follow, and perform() then drives it through run(). The progress
 * callback and run() leave the reason for a stop in m_cancelled and m_tooLarge, which perform()
 * reads before it falls back on the libcurl code. The file callback passes its reason on through
 * the FailureContext instead, and errorFor() puts that ahead of the code.
 */
#include "CurlSession_p.h"

#include "core/Settings.h"

#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <tuple>
#include <utility>

namespace net::detail {

// A multi handle and an easy handle, or NetError when libcurl cannot make them.
static std::pair<CURLM*, CURL*> newHandles()
{
    CURLM* multi = curlApi().multi_init();
    CURL* easy = curlApi().easy_init();
    // One handle may exist although the other failed, so whichever was made is freed before the
    // throw.
    if (!multi || !easy) {
        if (easy)
            curlApi().easy_cleanup(easy);
        if (multi)
            curlApi().multi_cleanup(multi);
        throw NetError(NetError::Kind::Other, QStringLiteral("Nätverksbiblioteket kunde inte startas."));
    }
    return {multi, easy};
}

// If newHandles() throws here the destructor does not run, but nothing is lost, since newHandles()
// has freed its own handles.
CurlSession::CurlSession()
    : m_maxDownloadBytes(platform::maxFileBytes())
{
    std::tie(m_multi, m_curl) = newHandles();
}

// The easy handle can go first because run() takes it out of the multi handle before returning.
CurlSession::~CurlSession()
{
    curlApi().easy_cleanup(m_curl);
    curlApi().multi_cleanup(m_multi); // closes the cached connections (FTP: QUIT)
}

// Drops the cached connections but leaves the session usable. The new pair is made before the old
// one is freed, so a throw from newHandles() leaves the members pointing at the old, still valid
// handles. The new easy handle has no options yet, so prepare() must run before the next transfer.
void CurlSession::close()
{
    const auto [multi, easy] = newHandles();
    curlApi().easy_cleanup(m_curl);
    curlApi().multi_cleanup(m_multi);
    m_multi = multi;
    m_curl = easy;
}

void CurlSession::failSetup(CURLoption option, CURLcode rc)
{
    throw NetError(NetError::Kind::Other,
                   QStringLiteral("Nätverksbiblioteket saknar en nödvändig funktion (inställning %1: %2).")
                       .arg(static_cast<int>(option))
                       .arg(QString::fromUtf8(curlApi().easy_strerror(rc))),
                   rc);
}

// Only the hooks pointer is stored, so the object must outlive the transfer. Negative timeouts
// become 0, which libcurl takes as no limit for the whole transfer and as its built-in default for
// connecting. CURLOPT_NOPROGRESS has to be 0, or libcurl would not call onProgress() and both the
// size check and the hooks there would be dead.
void CurlSession::prepare(int connectTimeoutMs, int timeoutMs, const TransferHooks* hooks)
{
    curlApi().easy_reset(m_curl);
    m_errorBuffer[0] = '\0';
    m_hooks = hooks;
    m_cancelled = false;
    m_tooLarge = false;
    set(CURLOPT_NOSIGNAL, 1L);
    // A size the server announces is refused at once; one it does not is watched as it arrives.
    if (m_maxDownloadBytes > 0)
        set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxDownloadBytes));
    set(CURLOPT_ERRORBUFFER, m_errorBuffer);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(qMax(0, connectTimeoutMs)));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(qMax(0, timeoutMs)));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &CurlSession::onProgress);
    set(CURLOPT_XFERINFODATA, this);
}

int CurlSession::onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
{
    auto* session = static_cast<CurlSession*>(self);
    const curl_off_t limit = static_cast<curl_off_t>(session->m_maxDownloadBytes);
    // With a limit of 1000, an announced 5000 stops the transfer at once, while an unannounced
    // size (dlTotal 0) stops it when dlNow passes 1000; exactly 1000 is accepted. A limit of 0 or
    // less turns the check off.
    if (limit > 0 && (dlNow > limit || dlTotal > limit)) {
        // Returning 1 gives the same libcurl code as a cancel, so the flag is what lets perform()
        // tell the two apart.
        session->m_tooLarge = true;
        return 1;
    }
    const TransferHooks* hooks = session->m_hooks;
    if (!hooks)
        return 0;
    if (hooks->progress) {
        // Any upload figure selects the upload counts: ulNow 0 with ulTotal 500 reports (0, 500).
        // A total of 0 means that the size is not known.
        if (ulTotal > 0 || ulNow > 0)
            hooks->progress(static_cast<qint64>(ulNow), static_cast<qint64>(ulTotal));
        else
            hooks->progress(static_cast<qint64>(dlNow), static_cast<qint64>(dlTotal));
    }
    if (hooks->cancelRequested && hooks->cancelRequested()) {
        session->m_cancelled = true;
        return 1; // libcurl ends the transfer with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

// Drives the transfer through the multi interface with a short poll: libcurl 7.88 otherwise waits a
// full second before connecting the data channel of most FTP transfers, and the cancel hook gets
// polled at least every 100 ms while a server keeps quiet.
CURLcode CurlSession::run()
{
    CURLMcode mc = curlApi().multi_add_handle(m_multi, m_curl);
    // The handle was not added, so there is nothing to remove on this path.
    if (mc != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_GOT_NOTHING; // stays so only if libcurl never reports the end
    bool done = false;
    while (!done) {
        int running = 0;
        mc = curlApi().multi_perform(m_multi, &running);
        if (mc != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curlApi().multi_info_read(m_multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == m_curl) {
                // Copied out at once, as the message is no longer valid after
                // multi_remove_handle().
                result = message->data.result;
                done = true;
            }
        }
        // Tested before the cancel hook, so a transfer that finished in this round keeps its
        // result even if a cancel was just requested.
        if (done || running == 0)
            break;
        if (m_hooks && m_hooks->cancelRequested && m_hooks->cancelRequested()) {
            m_cancelled = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Waits for at most 100 ms and returns earlier when a socket has something to do.
        mc = curlApi().multi_poll(m_multi, nullptr, 0, 100, nullptr);
        if (mc != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    // Each way out of the loop passes here, so the easy handle can be added again next time, while
    // the multi handle keeps its connections for reuse.
    curlApi().multi_remove_handle(m_multi, m_curl);
    return result;
}

void CurlSession::perform(FailureContext& context)
{
    const CURLcode rc = run();
    if (rc == CURLE_OK)
        return;
    if (m_cancelled)
        throw NetError(NetError::Kind::Cancelled, QStringLiteral("Överföringen avbröts."), rc);
    // The limit shows up in two ways: libcurl refuses an announced size itself, or onProgress()
    // stops the transfer and sets the flag.
    if (m_tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        throw tooLargeError(context, m_maxDownloadBytes, rc);
    throw errorFor(rc, m_curl, context);
}

// The limit is shown in whole megabytes, rounded down but at least 1: 52428800 bytes gives 50, and
// 500000 bytes gives 1 instead of 0.
NetError tooLargeError(const FailureContext& context, qint64 limit, CURLcode code)
{
    const QString host = context.host.isEmpty() ? QStringLiteral("servern") : context.host;
    return NetError(NetError::Kind::TooLarge,
                    QStringLiteral("Filen från \"%1\" är större än %2 MB och hämtades inte. Gränsen sätts med "
                                   "maxfilemb i norvika.ini.")
                        .arg(host)
                        .arg(std::max<qint64>(1, limit / (1024 * 1024))),
                    code);
}

NetError errorFor(CURLcode code, CURL* curl, const FailureContext& context)
{
    using Kind = NetError::Kind;
    const QString host = context.host.isEmpty() ? QStringLiteral("servern") : context.host;
    long status = 0;
    // Stays 0 when no response arrived, for example when the connection failed.
    curlApi().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const int httpStatus = static_cast<int>(status);

    // Comes before the switch because a failed local write reaches this point as
    // CURLE_WRITE_ERROR, whose general text names neither the file nor the cause.
    if (!context.localError.isEmpty())
        return NetError(Kind::LocalFile, context.localError, code, httpStatus);

    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return NetError(Kind::HostNotFound,
                        QStringLiteral("Värden \"%1\" hittades inte. Kontrollera adressen och nätverksanslutningen.").arg(host),
                        code);
    case CURLE_COULDNT_RESOLVE_PROXY:
        return NetError(Kind::ProxyNotFound,
                        QStringLiteral("Proxyservern hittades inte. Kontrollera proxyinställningarna i norvika.ini."),
                        code);
    case CURLE_COULDNT_CONNECT: {
        long osErrno = 0;
        curlApi().easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
        // Both outcomes have the same kind; the system error only selects the more exact text.
        if (osErrno == ECONNREFUSED)
            return NetError(Kind::ConnectionRefused,
                            QStringLiteral("Anslutningen till \"%1\" nekades. Servern tar inte emot anslutningar.").arg(host),
                            code);
        return NetError(Kind::ConnectionRefused,
                        QStringLiteral("Kunde inte ansluta till \"%1\". Kontrollera nätverksanslutningen.").arg(host), code);
    }
    case CURLE_OPERATION_TIMEDOUT:
        return NetError(Kind::TimedOut,
                        QStringLiteral("Tidsgränsen överskreds. \"%1\" svarade inte i tid.").arg(host), code, httpStatus);
    case CURLE_ABORTED_BY_CALLBACK:
        return NetError(Kind::Cancelled, QStringLiteral("Överföringen avbröts."), code, httpStatus);
    case CURLE_PEER_FAILED_VERIFICATION:
        return NetError(Kind::TlsFailure,
                        QStringLiteral("Serverns certifikat för \"%1\" kunde inte verifieras. Anslutningen avbröts.").arg(host),
                        code);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return NetError(Kind::TlsFailure,
                        QStringLiteral("Den säkra anslutningen till \"%1\" kunde inte upprättas.").arg(host), code);
    case CURLE_LOGIN_DENIED:
        return NetError(Kind::LoginFailed,
                        QStringLiteral("Inloggningen på \"%1\" misslyckades. Kontrollera användarnamn och lösenord.").arg(host),
                        code);
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return NetError(Kind::RemoteNotFound,
                        QStringLiteral("Filen \"%1\" finns inte på \"%2\".").arg(context.remoteName, host), code);
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
        return NetError(Kind::RemoteRefused,
                        context.refusedText.isEmpty()
                            ? QStringLiteral("\"%1\" nekade åtgärden.").arg(host)
                            : context.refusedText,
                        code);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return NetError(Kind::InvalidRequest,
                        QStringLiteral("Ogiltig adress. Endast adresser som börjar med http:// eller https:// kan hämtas."),
                        code);
    case CURLE_TOO_MANY_REDIRECTS:
        return NetError(Kind::Other, QStringLiteral("\"%1\" skickade vidare för många gånger.").arg(host), code,
                        httpStatus);
    // Reached only when no callback left a text in localError.
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
        return NetError(Kind::LocalFile, QStringLiteral("Den lokala filen kunde inte skrivas eller läsas."), code);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    // Also the starting value in run(), so a loop that ended without a result is reported as a
    // broken connection.
    case CURLE_GOT_NOTHING:
        return NetError(Kind::Other,
                        QStringLiteral("Anslutningen till \"%1\" bröts under överföringen.").arg(host), code, httpStatus);
    default:
        return NetError(Kind::Other,
                        QStringLiteral("Nätverksfel vid kontakt med \"%1\": %2")
                            .arg(host, QString::fromUtf8(curlApi().easy_strerror(code))),
                        code, httpStatus);
    }
}

// Appends to the QByteArray given as userdata, keeping what it already holds. libcurl treats a
// return value other than the size of the block as a write error.
size_t writeToBuffer(char* data, size_t size, size_t count, void* userdata)
{
    const size_t bytes = size * count;
    static_cast<QByteArray*>(userdata)->append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

size_t writeToFile(char* data, size_t size, size_t count, void* userdata)
{
    auto* sink = static_cast<FileSink*>(userdata);
    const size_t bytes = size * count;
    // Claiming the whole block keeps the transfer going while its data is dropped; neither the
    // file nor written changes.
    if (sink->accept && !sink->accept())
        return bytes;
    // A short write counts as a failure too, not only -1.
    if (sink->file->write(data, static_cast<qint64>(bytes)) != static_cast<qint64>(bytes)) {
        sink->context->localError = QStringLiteral("Filen \"%1\" kunde inte skrivas: %2")
                                        .arg(sink->file->fileName(), sink->file->errorString());
        return 0; // libcurl stops with CURLE_WRITE_ERROR
    }
    sink->written += static_cast<qint64>(bytes);
    return bytes;
}

// Gives the host without port or user name. An address without a scheme, such as a bare host and
// path, is parsed as a path and gives an empty string, the case where the error texts say
// "servern".
QString hostOf(const QString& url)
{
    const QUrl parsed(url);
    return parsed.host();
}

} // namespace net::detail
