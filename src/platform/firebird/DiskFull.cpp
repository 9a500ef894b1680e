/*
 * Decides from an engine error text, and if need be from the free space of the database's folder,
 * whether a write failed for lack of room, and words the Swedish message for it. explainFailure
 * ties the steps together: reportsDiskFull judges the text, and only on a yes does diskFullText
 * replace it. Both split the connection string with placeOf, since free space can be measured only
 * for a local database.
 */
#include "DiskFull.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>

namespace fb {

namespace {

// Below this much room an I/O error on writing is taken for a full disk: the engine writes pages
// of 4 KB and grows a database by several at once.
constexpr qint64 kNextToNothing = 1024 * 1024;

struct Place {
    QString server; // blank: this computer
    QString path;
};

// "host/port:path" or "host:path" of a server, or a local path.
Place placeOf(const QString& databaseName)
{
    // Tested first so that an absolute local path with a colon in it is not split.
    if (databaseName.startsWith(u'/') || databaseName.isEmpty())
        return {QString(), databaseName};
    const qsizetype colon = databaseName.indexOf(u':');
    if (colon <= 0)
        return {QString(), databaseName};
    QString server = databaseName.left(colon);
    // The port is dropped: "srv/3050:/data/a.fdb" gives server "srv" and path "/data/a.fdb".
    const qsizetype slash = server.indexOf(u'/');
    if (slash > 0)
        server = server.left(slash);
    return {server, databaseName.mid(colon + 1)};
}

bool holdsSystemText(const QString& text, int error)
{
    const QString localised = QString::fromLocal8Bit(std::strerror(error));
    // An empty search text is contained in any text, so without the first test every error would
    // count as a full disk.
    return !localised.isEmpty() && text.contains(localised, Qt::CaseInsensitive);
}

} // namespace

bool reportsDiskFull(const QString& engineText, const QString& databaseName)
{
    if (engineText.contains(QLatin1String("No space left on device"), Qt::CaseInsensitive)
        || engineText.contains(QLatin1String("Disk quota exceeded"), Qt::CaseInsensitive)
        || engineText.contains(QLatin1String("There is not enough space on the disk"), Qt::CaseInsensitive)
        || holdsSystemText(engineText, ENOSPC) || holdsSystemText(engineText, EDQUOT))
        return true;
    const bool writing = engineText.contains(QLatin1String("I/O error during \"write\""))
                         || engineText.contains(QLatin1String("I/O error during \"extend\""));
    const Place place = placeOf(databaseName);
    // This computer's free space says nothing of a server's disk, so for a server the text alone
    // decides.
    if (!writing || !place.server.isEmpty() || place.path.isEmpty())
        return false;
    const QStorageInfo storage(QFileInfo(place.path).absolutePath());
    return storage.isValid() && storage.bytesAvailable() < kNextToNothing;
}

QString diskFullText(const QString& databaseName)
{
    const Place place = placeOf(databaseName);
    const QString folder = QDir::toNativeSeparators(QFileInfo(place.path).absolutePath());
    // Server and folder go in through one arg call, so a "%2" inside the server's name is not
    // replaced in turn.
    if (!place.server.isEmpty())
        return QStringLiteral("Disken är full på databasservern %1: det finns inte plats kvar i mappen %2. "
                              "Det som skulle sparas har inte sparats; be den som sköter servern att frigöra utrymme och försök sedan igen.")
            .arg(place.server, folder);
    return QStringLiteral("Disken är full: det finns inte plats kvar i mappen %1. "
                          "Det som skulle sparas har inte sparats; frigör utrymme på disken och försök sedan igen.")
        .arg(folder);
}

QString explainFailure(const QString& engineText, const QString& databaseName)
{
    return reportsDiskFull(engineText, databaseName) ? diskFullText(databaseName) : engineText;
}

} // namespace fb
