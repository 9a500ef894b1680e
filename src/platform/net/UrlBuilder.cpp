/*
 * Collects query items in the order they are added and joins them to the base only when the
 * address is asked for. toString() and toLogString() share build(), so both forms differ only in
 * the masked values.
 */
#include "UrlBuilder.h"

namespace net {

UrlBuilder::UrlBuilder(QString base)
    : m_base(std::move(base))
{
}

UrlBuilder& UrlBuilder::addQuery(const QString& key, const QString& value)
{
    m_items.append({key, value});
    return *this;
}

UrlBuilder& UrlBuilder::addQuery(const QString& key, qint64 value)
{
    return addQuery(key, QString::number(value));
}

QString UrlBuilder::encodeComponent(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        // A plain char may be signed; without the cast, bytes from 0x80 up could give a negative
        // index into hex. The letter å is C3 A5 in UTF-8 and becomes "%C3%A5".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out += QLatin1Char(c);
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 0x0F]);
        }
    }
    return out;
}

QString UrlBuilder::build(const QStringList& hiddenKeys) const
{
    QString url = m_base;
    if (m_items.isEmpty())
        return url;
    // A base "p" gets "?", "p?x=1" gets "&", and "p?" or "p?x=1&" gets nothing.
    if (!url.contains(QLatin1Char('?')))
        url += QLatin1Char('?');
    else if (!url.endsWith(QLatin1Char('?')) && !url.endsWith(QLatin1Char('&')))
        url += QLatin1Char('&');
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (i > 0)
            url += QLatin1Char('&');
        const auto& [key, value] = m_items.at(i);
        url += encodeComponent(key);
        url += QLatin1Char('=');
        // Keys are compared unencoded and with case.
        url += hiddenKeys.contains(key) ? QStringLiteral("***") : encodeComponent(value);
    }
    return url;
}

QString UrlBuilder::toString() const
{
    return build({});
}

QString UrlBuilder::toLogString(const QStringList& hiddenKeys) const
{
    return build(hiddenKeys);
}

} // namespace net
