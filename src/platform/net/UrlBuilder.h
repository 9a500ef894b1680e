#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace net {

// Builds a request address from a base ("http://host", "http://host/tp/version.php") and query
// items. Each key and value is percent-encoded on its own (UTF-8, everything but the unreserved
// characters A-Z a-z 0-9 - . _ ~), so a value holding "&", "=", "+", "/", ":", blanks or åäö arrives
// at the server exactly as given; the "?", "&" and "=" separators are the builder's own.
class UrlBuilder {
public:
    explicit UrlBuilder(QString base);

    UrlBuilder& addQuery(const QString& key, const QString& value);
    UrlBuilder& addQuery(const QString& key, qint64 value);

    QString toString() const;
    // The same address with the values of the given keys (an access key, a password) replaced by
    // "***", for diagnostic logs.
    QString toLogString(const QStringList& hiddenKeys) const;

    // Percent-encodes one query component.
    static QString encodeComponent(const QString& text);

private:
    QString build(const QStringList& hiddenKeys) const;

    QString m_base;
    QList<QPair<QString, QString>> m_items;
};

} // namespace net
