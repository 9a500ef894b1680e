/*
 * Reads the FTP settings of a company into one TFtpKonto, splitting the host text and decoding the
 * password on the way.
 */
#include "FtpKonto.h"

#include "Twofish.h"
#include "vbnDataM.h"

#include <exception>

namespace norvika::data {

// "server:2121" gives server and 2121. "server:70000" and "server:21:x" keep port 21, since the
// text after the first colon must be one number in 1 to 65535.
void SplitFtpHost(const QString& text, QString& host, int& port)
{
    const QString t = text.trimmed();
    const qsizetype colon = t.indexOf(QLatin1Char(':'));
    port = 21;
    if (colon < 0) {
        host = t;
        return;
    }
    host = t.left(colon).trimmed();
    bool ok = false;
    const int p = t.mid(colon + 1).trimmed().toInt(&ok);
    if (ok && p > 0 && p <= 65535)
        port = p;
}

QString ReadFtpPassword(const QString& stored)
{
    if (stored.trimmed().isEmpty())
        return stored;
    QString decoded;
    try {
        decoded = shared::DecodeString(stored);
    } catch (const std::exception&) {
        return stored;
    }
    if (decoded.isEmpty())
        return stored;
    // Control characters or a replacement character show that the text was not encoded to begin
    // with, so the stored value is the password.
    for (const QChar c : decoded)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0) || c == QChar::ReplacementCharacter)
            return stored;
    return decoded;
}

TFtpKonto ReadFtpKonto(TvbnData& data)
{
    TFtpKonto k;
    const QString group = QStringLiteral("config");
    SplitFtpHost(data.GetUserDefault(QString(), group, QStringLiteral("ftphost"), QString()), k.host, k.port);
    k.user = data.GetUserDefault(QString(), group, QStringLiteral("ftpusername"), QString()).trimmed();
    k.password = ReadFtpPassword(data.GetUserDefault(QString(), group, QStringLiteral("ftppassword"), QString()));
    return k;
}

} // namespace norvika::data
