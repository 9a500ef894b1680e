/*
 * Reads the proxy section of an INI store into a ProxySettings and describes the result in
 * Swedish. Unusable values fall back to defaults instead of raising an error.
 */
#include "ProxySettings.h"

#include "core/Settings.h"

#include <QSettings>

namespace net {

namespace {

// An INI Boolean as the installation tools write it: a number (non-zero is true) or a word.
bool readBool(const QSettings& ini, const QString& key, bool defaultValue)
{
    // "2" and " JA " give true and "0" gives false; a blank or unknown word gives the caller's
    // default.
    const QString text = ini.value(key).toString().trimmed().toLower();
    if (text.isEmpty())
        return defaultValue;
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    if (isNumber)
        return number != 0;
    if (text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("ja")
        || text == QLatin1String("j"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("no") || text == QLatin1String("nej")
        || text == QLatin1String("n"))
        return false;
    return defaultValue;
}

} // namespace

ProxySettings ProxySettings::fromIni(QSettings& ini)
{
    ProxySettings proxy;
    ini.beginGroup(QStringLiteral("proxy"));
    proxy.basicAuthentication = readBool(ini, QStringLiteral("authenticate"), false);
    proxy.username = ini.value(QStringLiteral("username")).toString();
    proxy.password = ini.value(QStringLiteral("password")).toString();
    // Trimmed, unlike the user name and password, where blanks may belong to the value.
    proxy.server = ini.value(QStringLiteral("server")).toString().trimmed();
    const int port = platform::readInt(ini, QStringLiteral("port"), 0);
    // Ports outside 1 to 65535 count as not given, so 70000 becomes 0.
    proxy.port = (port > 0 && port <= 65535) ? port : 0;
    ini.endGroup();
    return proxy;
}

ProxySettings ProxySettings::fromInstallation()
{
    auto ini = platform::installationIni();
    return fromIni(*ini);
}

QString ProxySettings::describe() const
{
    if (!isEnabled())
        return QStringLiteral("ingen proxy");
    // One arg() call fills all places in a single pass, so a "%1" inside the user name is not
    // replaced in turn.
    return QStringLiteral("proxy %1:%2, användare \"%3\", lösenord %4, grundläggande autentisering %5")
        .arg(server, QString::number(port), username,
             password.isEmpty() ? QStringLiteral("(tomt)") : QStringLiteral("(satt)"),
             basicAuthentication ? QStringLiteral("ja") : QStringLiteral("nej"));
}

} // namespace net
