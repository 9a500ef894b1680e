/*
 * Decides which database engine and folder a connection uses, and builds the database targets from
 * that. The typed text is split into host and port, and resolve then chooses between the embedded
 * engine and a Firebird server. Both routes fill the same structure, where a blank engineHost
 * marks the embedded case, and systemDatabase and companyDatabase combine its engine fields with a
 * file in the folder.
 */
#include "ServerLocation.h"

#include "ServerError.h"
#include "core/Paths.h"

#include <QDir>
#include <QSettings>

#include <algorithm>

namespace server {

namespace {

QString joinPath(const QString& folder, const QString& file)
{
    // Either kind of slash counts as a separator, since the folder may be a path on another
    // machine. "D:\data" gives "D:\data/licenser.fdb", while "D:\data\" gets no extra slash.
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
    // "server:" yields an empty port, which onServer replaces with the default. "a:1:2" yields
    // port "1:2", which checkedPort refuses.
    return {trimmed.left(colon), trimmed.mid(colon + 1)};
}

bool isPlainFileName(const QString& name)
{
    // Names with outer blanks are refused, not trimmed, so an accepted name is used exactly as
    // given.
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
    // Checked before joining, so that a name such as "../x.fdb" cannot lead out of the folder.
    if (!isPlainFileName(fileName))
        throw ServerError(QStringLiteral("Ogiltigt databasnamn för företaget: \"%1\".").arg(fileName));
    return fb::Target{engineHost, enginePort, joinPath(folder, fileName)};
}

QString ServerLocation::describe() const
{
    return isEmbedded() ? QStringLiteral("den lokala databasen") : engineHost + u':' + enginePort;
}

std::optional<int> portNumber(const QString& port)
{
    const QString text = port.trimmed();
    bool ok = false;
    const int number = text.toInt(&ok);
    // toInt takes a leading sign; a port is digits only.
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    // The range is inclusive: "1" and "65535" pass, "0" and "65536" do not. An empty text fails as
    // well.
    if (!ok || !digitsOnly || number < 1 || number > 65535)
        return std::nullopt;
    return number;
}

int checkedPort(const QString& port)
{
    const std::optional<int> number = portNumber(port);
    if (!number)
        throw ServerError(QStringLiteral("Ogiltigt portnummer \"%1\" i serveradressen. Porten ska vara ett tal från 1 till 65535, "
                                         "till exempel server:8790.")
                              .arg(port.left(40)));
    return *number;
}

ServerLocation ServerLocation::embedded(const QString& dataFolder)
{
    // engineHost and enginePort stay blank, which is what isEmbedded tests.
    ServerLocation location;
    location.folder = QDir::cleanPath(dataFolder);
    return location;
}

ServerLocation ServerLocation::onServer(const QString& host, const QString& port, const QString& folder)
{
    ServerLocation location;
    location.host = host.trimmed();
    if (location.host.isEmpty())
        throw ServerError(QStringLiteral("Databasserverns namn saknas."));
    location.port = port.trimmed().isEmpty() ? QString::fromLatin1(kDefaultServerPort) : port.trimmed();
    location.engineHost = location.host;
    // The engine gets the port in normal form while port keeps the typed digits: "08790" is stored
    // as typed but becomes "8790" here.
    location.enginePort = QString::number(checkedPort(location.port));
    location.folder = folder.trimmed();
    if (location.folder.isEmpty())
        throw ServerError(QStringLiteral("Databasmappen på servern %1 är inte angiven.").arg(location.host));
    return location;
}

ServerLocation ServerLocation::resolve(const QString& host, const QString& port)
{
    const QString trimmedHost = host.trimmed();
    if (trimmedHost.isEmpty()) {
        ServerLocation location = embedded(platform::dataDirectory());
        // Without a host the port is only kept, not checked, because the embedded engine does not
        // use it.
        location.port = port.isEmpty() ? QString::fromLatin1(kDefaultServerPort) : port;
        return location;
    }

    QSettings ini(QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")), QSettings::IniFormat);
    QString folder = ini.value(QStringLiteral("server/databasepath")).toString().trimmed();
    if (folder.isEmpty())
        folder = platform::dataDirectory();
    return onServer(trimmedHost, port, folder);
}

} // namespace server
