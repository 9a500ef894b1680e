/*
 * Builds and sends the GET requests of the interpretation service and turns the replies into file
 * names, counts or bytes. A request starts in Request, gets its own keys from the calling method
 * and is sent by GetBytes, the one place that checks the configuration, logs the address and
 * applies proxy and time-out. Replies to the list request then pass ListReply, which raises on a
 * status reply before ReplyLines splits the names. Nothing is kept between calls except the public
 * settings, which are used afresh for each request.
 */
#include "Tolkat.h"

#include "Klientkontroll.h"
#include "MakerServices.h"
#include "ReadTimeout.h"
#include "vbFunc.h"

#include "core/Settings.h"
#include "log/DiagnosticLog.h"
#include "net/HttpClient.h"

#include <QRegularExpression>

#include <cmath>

namespace norvika::data {

// The setting is looked up at each call. A value of spaces only comes back empty, and ListReply
// then words its message without a number.
QString SupportTelephone()
{
    auto ini = platform::installationIni();
    return ini->value(QStringLiteral("system/supporttelefon")).toString().trimmed();
}

QString SupportEmail()
{
    auto ini = platform::installationIni();
    return ini->value(QStringLiteral("system/supportepost")).toString().trimmed();
}

TTolkat::TTolkat()
    : ServiceUrl(InterpretationServiceUrl()), AccessKey(InterpretationAccessKey()), httpTimeOut(HttpTimeoutMs())
{
}

net::UrlBuilder TTolkat::Request(const QString& SerialNo, const QString& TolkId) const
{
    net::UrlBuilder url(ServiceUrl + QLatin1Char('/'));
    url.addQuery(QStringLiteral("nyckel"), AccessKey)
        .addQuery(QStringLiteral("licensnr"), SerialNo)
        .addQuery(QStringLiteral("bgnr"), TolkId);
    return url;
}

// The bytes are put in a fresh HttpReply only to use its text() conversion. The real reply's
// headers are not carried over, so they cannot influence the decoding.
QString TTolkat::Get(const net::UrlBuilder& Url, const QString& LogName)
{
    net::HttpReply reply;
    reply.body = GetBytes(Url, LogName);
    return reply.text();
}

QByteArray TTolkat::GetBytes(const net::UrlBuilder& Url, const QString& LogName)
{
    // Both settings are checked before anything is logged or sent. An address of spaces only
    // counts as missing; the key counts as missing only when it is empty.
    if (ServiceUrl.trimmed().isEmpty())
        throw shared::EmyException(NotConfiguredMessage(QStringLiteral("Tolkningstjänsten"), QStringLiteral("tolkhost")));
    if (AccessKey.isEmpty())
        throw shared::EmyException(NotConfiguredMessage(QStringLiteral("Tolkningstjänstens nyckel"), QStringLiteral("tolknyckel")));
    diag::value(LogName, Url.toLogString({QStringLiteral("nyckel")}));
    net::HttpClient http;
    http.setProxy(ProxySettingsOf(ProxyData));
    // The service's silence must not hold the caller (a tray program's refresh) for ever.
    ReadTimeout limit(http, httpTimeOut);
    const QString address = Url.toString();
    const net::HttpReply reply = limit.run(address, [&] { return http.get(address); });
    return reply.body;
}

QStringList TTolkat::ReplyLines(const QString& Body)
{
    // The marks are deleted, not turned into line breaks: "A.PDF<br>\r\nA.XML<br>\r\n" gives two
    // names, while "A.PDF<br>A.XML" would give one.
    static const QRegularExpression br(QStringLiteral("<br>"), QRegularExpression::CaseInsensitiveOption);
    QString text = Body;
    text.remove(br);
    if (text.isEmpty())
        return {};
    // CR LF stands first so that the pair counts as one break; tried last, it would add an empty
    // line after each name.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    // A final line break ends the last line; it does not begin another.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList TTolkat::ListReply(const QString& Body, const QString& TolkId)
{
    // The status is read from the raw start of the body, before any mark is removed and before the
    // characters are checked.
    if (Body.startsWith(QLatin1String("00"))) {
        const QString phone = SupportTelephone();
        throw shared::EmyException(
            QStringLiteral("Tolknings ID:et %1 hör inte till kundnumret hos tolkningstjänsten.\r\n\r\n"
                           "Kontrollera Tolknings ID:et och om det ÄR RÄTT, %2")
                .arg(TolkId, phone.isEmpty() ? QStringLiteral("kontakta VEBRO Supporten.")
                                             : QStringLiteral("kontakta VEBRO Supporten på telefon ") + phone));
    }
    if (Body.startsWith(QLatin1String("01")))
        throw shared::EmyException(Body.mid(2));
    // A binary reply must not be counted as names. Control characters other than CR, LF and tab
    // give it away, and so does U+FFFD, which decoders put in place of bytes they cannot read.
    for (const QChar c : Body) {
        if (c.unicode() < 0x20 && c != u'\r' && c != u'\n' && c != u'\t')
            throw shared::EmyException(QStringLiteral("Tolkningstjänsten svarade med något som inte är en fillista."));
        if (c == QChar::ReplacementCharacter)
            throw shared::EmyException(QStringLiteral("Tolkningstjänsten svarade med något som inte är en fillista."));
    }
    return ReplyLines(Body);
}

// Dividing by 2.0 keeps the half for nearbyint, whose default rounding mode goes to the even
// neighbour. Seven lines give 3.5 and so 4, where integer division would give 3.
int TTolkat::AntalFromLines(int Lines)
{
    return static_cast<int>(std::nearbyint(Lines / 2.0));
}

int TTolkat::GetAntal(const QString& SerialNo, const QString& TolkId)
{
    const QString body = Get(Request(SerialNo, TolkId), QStringLiteral("URLFilLista"));
    const QStringList lines = ListReply(body, TolkId);
    diag::value(QStringLiteral("Body"), lines.join(QStringLiteral("\r\n")));
    return AntalFromLines(static_cast<int>(lines.size()));
}

QStringList TTolkat::Lista(const QString& SerialNo, const QString& TolkId)
{
    return ListReply(Get(Request(SerialNo, TolkId), QStringLiteral("URLFilLista")), TolkId);
}

// The bytes are returned as they came: ListReply's checks are not applied to them.
QByteArray TTolkat::Download(const QString& SerialNo, const QString& TolkId, const QString& Name)
{
    net::UrlBuilder url = Request(SerialNo, TolkId);
    url.addQuery(QStringLiteral("download"), Name.trimmed().toUpper());
    return GetBytes(url, QStringLiteral("URLHamta"));
}

void TTolkat::Radera(const QString& SerialNo, const QString& TolkId, const QString& Name, const QString& UserId,
                     const QString& Path)
{
    net::UrlBuilder url = Request(SerialNo, TolkId);
    url.addQuery(QStringLiteral("radera"), Name.trimmed().toUpper())
        .addQuery(QStringLiteral("userid"), UserId)
        .addQuery(QStringLiteral("path"), Path);
    GetBytes(url, QStringLiteral("URLRadera"));
}

// Only builds the address; the configuration checks in GetBytes do not run here. The result holds
// the access key, so it may be logged only through toLogString with that key named, as GetBytes
// does.
net::UrlBuilder TTolkat::LogRequest(const QString& SerialNo, const QString& TolkId, const QString& UserId,
                                    const QString& Path, int LopNr, const QString& FilNamn) const
{
    net::UrlBuilder url = Request(SerialNo, TolkId);
    url.addQuery(QStringLiteral("userid"), UserId)
        .addQuery(QStringLiteral("path"), Path)
        .addQuery(QStringLiteral("lopnr"), LopNr)
        .addQuery(QStringLiteral("filnamn"), FilNamn)
        .addQuery(QStringLiteral("log"), QStringLiteral("J"));
    return url;
}

// Folder and file name are joined with nothing between them, so the result relies on
// GetDatabasePath ending in a separator.
QString TTolkat::DatabaseLocation(const TUserInformation& UserInformation)
{
    return TvbnData::GetDatabaseHost(UserInformation) + QLatin1Char(':') + TvbnData::GetDatabasePath(UserInformation)
        + UserInformation.DatabaseName;
}

} // namespace norvika::data
