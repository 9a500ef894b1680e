/*
 * Works out where data and settings live, letting an environment variable win over the default,
 * and makes sure that a folder can be used.
 */
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <stdexcept>

namespace platform {

QString dataDirectory()
{
    const QString fromEnv = qEnvironmentVariable("NORVIKA_DATA_DIR");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(fromEnv);
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    // With neither variable set and the home folder /home/anna this gives
    // /home/anna/.local/share/norvika.
    return QDir::cleanPath(base + QStringLiteral("/norvika"));
}

QString configDirectory()
{
    const QString fromEnv = qEnvironmentVariable("NORVIKA_CONFIG_DIR");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(fromEnv);
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object the program's folder is unknown, so the working directory
    // serves.
    return QDir::currentPath();
}

void ensureDirectory(const QString& path)
{
    QFileInfo info(path);
    if (info.isDir() && info.isWritable())
        return;
    if (info.exists() && !info.isDir())
        throw std::runtime_error(("Sökvägen " + path + " finns men är ingen mapp").toStdString());
    if (!info.exists() && !QDir().mkpath(path))
        throw std::runtime_error(("Kunde inte skapa mappen " + path).toStdString());
    // A new QFileInfo, because info may have cached its answers from before mkpath. An existing
    // folder that is not writable also ends here.
    if (!QFileInfo(path).isWritable())
        throw std::runtime_error(("Mappen " + path + " är inte skrivbar").toStdString());
}

} // namespace platform
