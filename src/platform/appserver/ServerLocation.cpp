#include "ServerLocation.h"

#include "ServerError.h"
#include "core/Paths.h"

#include <QDir>
#include <QSettings>

namespace server {

namespace {

QString joinPath(const QString& folder, const QString& file)
{
    if (folder.isEmpty() || folder.endsWith(u'/') || folder.endsWith(u'\\'))
        return folder + file;
    return folder + u'/' + file;
}

} // namespace

std::pair<QString, QString> splitHostPort(const QString& text)
{
    const QString trimmed = text.trimmed();
    const qsizetype colon = trimmed.indexOf(u':');
    if (colon < 0)
        return {trimmed, QString::fromLatin1(kDefaultServerPort)};
    return {trimmed.left(colon), trimmed.mid(colon + 1)};
}

bool isPlainFileName(const QString& name)
{
    if (name.trimmed().isEmpty() || name != name.trimmed())
        return false;
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20)
            return false;
    }
    return true;
}

fb::Target ServerLocation::systemDatabase() const
{
    return fb::Target{engineHost, enginePort, joinPath(folder, QStringLiteral("licenser.fdb"))};
}

fb::Target ServerLocation::companyDatabase(const QString& fileName) const
{
    if (!isPlainFileName(fileName))
        throw ServerError(QStringLiteral("Ogiltigt databasnamn för företaget: \"%1\".").arg(fileName));
    return fb::Target{engineHost, enginePort, joinPath(folder, fileName)};
}

ServerLocation ServerLocation::embedded(const QString& dataFolder)
{
    ServerLocation location;
    location.folder = QDir::cleanPath(dataFolder);
    location.service = fb::Credentials{QStringLiteral("SYSDBA"), QString()};
    return location;
}

ServerLocation ServerLocation::resolve(const QString& host, const QString& port, const CredentialDecoder& decode)
{
    const QString trimmedHost = host.trimmed();
    if (trimmedHost.isEmpty()) {
        ServerLocation location = embedded(platform::dataDirectory());
        location.port = port.isEmpty() ? QString::fromLatin1(kDefaultServerPort) : port;
        return location;
    }

    QSettings ini(QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("server"));
    ServerLocation location;
    location.host = trimmedHost;
    location.port = port.isEmpty() ? QString::fromLatin1(kDefaultServerPort) : port;
    location.engineHost = trimmedHost;
    const int enginePort = ini.value(QStringLiteral("ipport"), 0).toInt();
    if (enginePort > 0)
        location.enginePort = QString::number(enginePort);
    location.folder = ini.value(QStringLiteral("databasepath")).toString().trimmed();
    if (location.folder.isEmpty())
        location.folder = platform::dataDirectory();
    location.service.user = ini.value(QStringLiteral("fbuser"), QStringLiteral("SYSDBA")).toString().trimmed();
    const QString encoded = ini.value(QStringLiteral("fbpassword")).toString().trimmed();
    if (!encoded.isEmpty()) {
        if (!decode)
            throw ServerError(QStringLiteral("Serverns lösenord i norvika.ini kan inte avkodas."));
        location.service.password = decode(encoded);
    }
    return location;
}

} // namespace server
