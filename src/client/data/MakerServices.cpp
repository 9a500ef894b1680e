/*
 * Reads the maker's service settings from section `system` of the installation's ini file and
 * turns them into values ready for a web request. The address getters share one path: systemValue
 * fetches and trims the text, then ServiceBaseUrl completes it with the scheme that the getter
 * passes as default. A blank setting comes out blank, which callers can test before making a
 * request.
 */
#include "MakerServices.h"

#include "core/Paths.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>

namespace norvika::data {

namespace {

QString systemValue(const QString& key)
{
    auto ini = platform::installationIni();
    return ini->value(QStringLiteral("system/") + key).toString().trimmed();
}

} // namespace

int HttpTimeoutMs()
{
    auto ini = platform::installationIni();
    const int value = platform::readInt(*ini, QStringLiteral("system/httptimeout"), 5000);
    // 0 or less would mean "wait for ever" to the HTTP client.
    return value > 0 ? value : 5000;
}

QString ServiceBaseUrl(const QString& setting, const QString& defaultScheme)
{
    QString base = setting.trimmed();
    if (base.isEmpty())
        return {};
    if (!base.contains(QLatin1String("://")))
        base = defaultScheme + QStringLiteral("://") + base;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString UpdateServiceUrl()
{
    return ServiceBaseUrl(systemValue(QStringLiteral("updatehost")), QStringLiteral("http"));
}

QByteArray UpdatePublicKey()
{
    const QString value = systemValue(QStringLiteral("updatekey"));
    if (value.isEmpty())
        return {};
    // A value holding the PEM marker is the key itself; anything else is taken as a file path.
    // absoluteFilePath leaves an absolute path unchanged.
    if (value.contains(QLatin1String("BEGIN PUBLIC KEY")))
        return value.toLatin1();
    QFile file(QDir(platform::configDirectory()).absoluteFilePath(value));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString RemoteSupportUrl()
{
    return ServiceBaseUrl(systemValue(QStringLiteral("remotesupporthost")), QStringLiteral("https"));
}

QString ToolsServiceUrl()
{
    return ServiceBaseUrl(systemValue(QStringLiteral("toolshost")), QStringLiteral("https"));
}

QString TableVersionServiceUrl()
{
    return ServiceBaseUrl(systemValue(QStringLiteral("tableversionhost")), QStringLiteral("http"));
}

QString InterpretationServiceUrl()
{
    return ServiceBaseUrl(systemValue(QStringLiteral("tolkhost")), QStringLiteral("http"));
}

QString InterpretationAccessKey()
{
    // Returned without ServiceBaseUrl, which would put a scheme in front of the key.
    return systemValue(QStringLiteral("tolknyckel"));
}

QString MakerWebUrl()
{
    return ServiceBaseUrl(systemValue(QString::fromLatin1(kMakerWebKey)), QStringLiteral("https"));
}

QString SocialPageUrl()
{
    return ServiceBaseUrl(systemValue(QString::fromLatin1(kSocialPageKey)), QStringLiteral("https"));
}

QString NotConfiguredMessage(const QString& service, const QString& key)
{
    // The two-argument arg fills both places in one pass, so a "%2" inside service is not replaced
    // by key.
    return QStringLiteral("%1 är inte inställd.\r\n\r\nAnge adressen i norvika.ini, avsnitt [system], nyckel %2.")
        .arg(service, key);
}

} // namespace norvika::data
