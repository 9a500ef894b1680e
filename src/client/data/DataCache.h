#pragma once

// The session's cache of suppliers, users, cost objects and shown page images, so that each is
// fetched from the application server once. Every Find positions its dataset on the found row;
// callers read the row's fields from that dataset.

#include "LookupCache.h"
#include "db/ClientDataSet.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

namespace norvika::data {

class TvbnData;

class TCache : public QObject, public TLookupCache {
    Q_OBJECT
public:
    // The caches start empty; server fetches go through data's connection.
    explicit TCache(TvbnData& data, QObject* owner = nullptr);
    // Deletes every cached picture with its files.
    ~TCache() override;
    TCache(const TCache&) = delete;
    TCache& operator=(const TCache&) = delete;

    db::ClientDataSet cdsLev;      // suppliers, index levnr
    db::ClientDataSet cdsUsers;    // users, unique index on userid
    db::ClientDataSet cdsObjekt;   // cost objects with their approvers
    db::ClientDataSet cdsPicture;  // page images held in temporary files, index systemnr;sida
    db::ClientDataSet cdsTemp;     // dspTemp: the single-row fetches
    // In memory for the program run: filename (an interpreted XML file's path) -> levnr, the
    // supplier the user named for it after a failed import; consumed by the next import.
    db::ClientDataSet cdsFelaktiga;

    // ---- TLookupCache
    bool FindLev(const QString& LevNr) override;
    db::ClientDataSet& LevData() override { return cdsLev; }
    bool FindUser(const QString& UserId) override;
    db::ClientDataSet& UserData() override { return cdsUsers; }
    bool FindObjekt(const QDate& Datum, int Typ, const QString& Nummer) override;
    // Empties the supplier, user and object caches (not the pictures).
    void ClearCache() override;

    // The active object of dimension Typ (1 or 2) and that number valid at Datum; true for a
    // blank number (nothing to check).
    bool FindObjekt(const QDateTime& Datum, int Typ, const QString& nummer);

    // The stored image of a picture (bilder.JPEG) into stream; true when it holds more than 100
    // bytes. A picture not cached yet is fetched from the server once.
    bool FindPicture(int SystemNr, QByteArray& stream);
    // Page PageNo of a picture (0: its stored image). A page the caller rendered arrives in a
    // filled stream and is kept when the page is not cached yet. True when the stream holds more
    // than 100 bytes.
    bool FindPictureEX(int SystemNr, int PageNo, QByteArray& stream);

    // Deletes every cached picture and its files.
    void ClearPicture();
    // Deletes the cached pictures with a permanent number (1 or more); those with a temporary
    // number stay.
    void PictureClearNonePdf();

private:
    void appendPicture(int systemNr, int page, const QByteArray& bytes, const db::ClientDataSet* serverRow);
    void deletePictureFiles();
    static QByteArray readFile(const QString& path, bool& ok);

    TvbnData& m_data;
};

// The program's cache, created by the program body after the data module; nullptr before.
extern TCache* Cache;

} // namespace norvika::data
