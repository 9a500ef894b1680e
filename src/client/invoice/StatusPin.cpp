/*
 * Looks up the PIN host in the installation settings and compares a typed PIN with the reply of a
 * page on that host. The user's right and the host are tested before any request goes out, so a
 * refusal there causes no network traffic. A refusal leaves as an EmyException, so a normal return
 * means that the PIN matched.
 */
#include "StatusPin.h"

#include "vbFunc.h"

#include "core/Settings.h"
#include "net/HttpClient.h"
#include "log/DiagnosticLog.h"

namespace norvika::invoice {

QString PinHost()
{
    return platform::installationIni()->value(QStringLiteral("system/pinhost")).toString().trimmed();
}

void KontrolleraPin(const data::TvbnData& data, const QString& host, const QString& entered)
{
    if (!data.UserInformation.Authorised.Administrator)
        throw shared::EmyException(QStringLiteral("Statusmenyn kräver administratörsbehörighet."));
    if (host.trimmed().isEmpty())
        throw shared::EmyException(QStringLiteral("Statusmenyn är inte inställd i den här installationen."));
    QString base = host.trimmed();
    if (base.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        throw shared::EmyException(QStringLiteral("PIN-sidan måste nås över https."));
    if (!base.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        base = QStringLiteral("https://") + base;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString url = base + QStringLiteral("/quvemtablosnekifra/pin/index.php");
    QString pin;
    try {
        net::HttpClient http;
        const int timeout = data.UserInformation.httpTimeOut > 0 ? data.UserInformation.httpTimeOut : 5000;
        http.setConnectTimeout(timeout);
        http.setTimeout(timeout * 2);
        http.setMaxDownloadBytes(4096);
        pin = http.get(url).text().trimmed();
        // This inner try keeps a failed flush from reaching the outer catch, which would report
        // the page as out of reach although the PIN has been read.
        try {
            http.get(url + QStringLiteral("?flush"));
        } catch (const std::exception&) {
            // The flush only renews the PIN at the maker; the check does not depend on it.
            diag::caught(QStringLiteral("PIN-koden kunde inte förnyas"));
        }
    } catch (const std::exception& e) {
        throw shared::EmyException(QStringLiteral("PIN-sidan kunde inte nås: %1").arg(QString::fromUtf8(e.what())));
    }
    // An empty reply must stop here, since a blank entry would otherwise equal it.
    if (pin.isEmpty() || pin.size() > 64 || pin.contains(QLatin1Char('\n')))
        throw shared::EmyException(QStringLiteral("PIN-sidan gav inget giltigt svar."));
    if (entered.trimmed().compare(pin, Qt::CaseInsensitive) != 0)
        throw shared::EmyException(QStringLiteral("Felaktig PIN!"));
}

} // namespace norvika::invoice
