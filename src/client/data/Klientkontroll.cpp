/*
 * Keeps a local table of the client and server versions that fit each database version, and judges
 * a given pair against one row of it. FetchTableVersions downloads a semicolon-separated list and
 * ParseTableVersions turns it into rows. WriteKlientkontroll then makes the table match those
 * rows, while an empty list leaves it untouched. CompatibilityCode works on numbers alone and
 * needs neither network nor table.
 */
#include "Klientkontroll.h"

#include "ReadTimeout.h"

#include "db/ClientDataSet.h"
#include "log/DiagnosticLog.h"

#include <QRegularExpression>
#include <QSet>

namespace norvika::data {

namespace {

const QString kProdukt = QStringLiteral("norvika");

bool toInt(const QString& text, int& value)
{
    // On failure value is overwritten with 0, so callers must drop the result when this returns
    // false.
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

} // namespace

// The limits are inclusive and the client is judged before the server. With client limits 10 to 20
// and server limits 5 to 8, client 9 with server 4 gives ucClientTooOld, and client 15 with server
// 4 gives ucServerTooOld.
TUpdateCode CompatibilityCode(const TKlientkontroll& limits, int verKlient, int verNasServer)
{
    const bool clientInRange = limits.KlientMin <= verKlient && verKlient <= limits.KlientMax;
    const bool serverInRange = limits.ServerMin <= verNasServer && verNasServer <= limits.ServerMax;
    if (clientInRange && serverInRange)
        return ucOk;
    if (verKlient < limits.KlientMin)
        return ucClientTooOld;
    if (verKlient > limits.KlientMax)
        return ucClientNewer;
    return verNasServer < limits.ServerMin ? ucServerTooOld : ucOk;
}

QList<TKlientkontroll> ParseTableVersions(const QString& reply)
{
    static const QRegularExpression br(QStringLiteral("<br>"), QRegularExpression::CaseInsensitiveOption);
    // The two-character break comes first in the pattern, so it is matched as one break and not as
    // two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QString text = reply;
    // The tags are removed, not turned into line breaks, so rows must be separated by real line
    // breaks in the reply.
    text.remove(br);

    QList<TKlientkontroll> rows;
    for (const QString& line : text.split(lineBreak)) {
        const QStringList fields = line.split(QLatin1Char(';'));
        // Seven fields are required but only the second to sixth are read. A closing semicolon
        // yields an empty last field, so a;1;2;3;4;5; has seven.
        if (fields.size() != 7)
            continue;
        TKlientkontroll row;
        // One unreadable number drops the whole line without a message, which also passes over
        // headings and other text.
        if (toInt(fields.at(1), row.Databas) && toInt(fields.at(2), row.KlientMin) && toInt(fields.at(3), row.KlientMax)
            && toInt(fields.at(4), row.ServerMin) && toInt(fields.at(5), row.ServerMax))
            rows << row;
    }
    return rows;
}

QString TableVersionUrl(const QString& serviceUrl)
{
    return serviceUrl + QStringLiteral("/quvemtablosnekifra/tabellversion.php");
}

QList<TKlientkontroll> FetchTableVersions(const QString& serviceUrl, const RProxyData& proxy, int timeoutMs)
{
    const QString url = TableVersionUrl(serviceUrl);
    net::HttpClient http;
    http.setProxy(ProxySettingsOf(proxy));
    ReadTimeout limit(http, timeoutMs);
    const net::HttpReply reply = limit.run(url, [&] { return http.get(url); });
    const QList<TKlientkontroll> rows = ParseTableVersions(reply.text());
    // The empty list is returned, not thrown; passed on to WriteKlientkontroll, it makes that
    // return false without a change.
    if (rows.isEmpty())
        diag::warning(QStringLiteral("Tabellversionstjänsten gav ingen giltig rad; klientkontrollen lämnas orörd."));
    return rows;
}

bool WriteKlientkontroll(db::ClientDataSet& cds, const QList<TKlientkontroll>& rows)
{
    // Without this test the clean-up loop below would find no row listed and delete the whole
    // table.
    if (rows.isEmpty())
        return false;
    cds.Close();
    cds.Open();

    QSet<int> listed;
    for (const TKlientkontroll& row : rows) {
        // Rows are matched on DATABAS alone, so if the list names a database version twice, the
        // later line overwrites the earlier.
        if (cds.Locate(QStringLiteral("DATABAS"), row.Databas))
            cds.Edit();
        else
            cds.Append();
        cds.FieldByName(QStringLiteral("PRODUKT")).SetAsString(kProdukt);
        cds.FieldByName(QStringLiteral("DATABAS")).SetAsInteger(row.Databas);
        cds.FieldByName(QStringLiteral("KLIENTMIN")).SetAsInteger(row.KlientMin);
        cds.FieldByName(QStringLiteral("KLIENTMAX")).SetAsInteger(row.KlientMax);
        cds.FieldByName(QStringLiteral("SERVERMIN")).SetAsInteger(row.ServerMin);
        cds.FieldByName(QStringLiteral("SERVERMAX")).SetAsInteger(row.ServerMax);
        cds.Post();
        listed.insert(row.Databas);
    }

    cds.First();
    // Removes rows the list no longer names. Next is called only for a row that stays, as the loop
    // relies on Delete moving on to the following row; calling both would skip one.
    while (!cds.Eof()) {
        if (listed.contains(cds.FieldByName(QStringLiteral("DATABAS")).AsInteger()))
            cds.Next();
        else
            cds.Delete();
    }

    // The edits above are sent here, with 0 errors tolerated; a positive count of failed rows
    // becomes an exception.
    if (cds.ApplyUpdates(0) > 0)
        throw db::Error(QStringLiteral("Klientkontrollen kunde inte sparas."));
    return true;
}

net::ProxySettings ProxySettingsOf(const RProxyData& proxy)
{
    net::ProxySettings settings;
    settings.basicAuthentication = proxy.Authentication;
    settings.username = proxy.Username;
    settings.password = proxy.Password;
    settings.server = proxy.Server;
    settings.port = proxy.Port;
    return settings;
}

} // namespace norvika::data
