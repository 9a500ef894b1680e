/*
 * Answers lookups of suppliers, users, cost objects and page images from in-memory datasets and
 * asks the server only on a miss. The three row lookups share cdsTemp: each runs its query there,
 * copies the row by field name into its own dataset, which leaves the cursor on it, and closes
 * cdsTemp again. Images are kept as temporary files whose paths stand in cdsPicture, and the
 * BeforeDelete handler removes those files. Picture rows must therefore go through Delete, as
 * emptying the dataset in one step could leave files behind.
 */
#include "DataCache.h"

#include "Funkp.h"
#include "vbnDataM.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace norvika::data {

TCache* Cache = nullptr;

namespace {

using db::FieldType;

void addText(db::ClientDataSet& ds, const char* name, int size)
{
    ds.AddField(QString::fromLatin1(name), FieldType::String, size);
}

// Every field of target that source also has gets source's value.
void copyRow(const db::ClientDataSet& source, db::ClientDataSet& target)
{
    for (int i = 0; i < target.FieldCount(); ++i) {
        db::Field& field = target.Fields(i);
        // Calculated fields get their values from other fields, so they are not written. A target
        // field that the source lacks is left as it is, blank in a newly appended row. The caller
        // must have put the target in append or edit state and must post it.
        if (field.IsCalculated())
            continue;
        if (const db::Field* from = source.FindField(field.FieldName()))
            field.SetValue(from->Value());
    }
}

// Closes the dataset however the scope ends.
struct CloseAfter {
    db::ClientDataSet& ds;
    ~CloseAfter() { ds.Close(); }
};

const QString kPng = QStringLiteral("PNGFILENAME");
const QString kPdf = QStringLiteral("PDFFILENAME");

} // namespace

TCache::TCache(TvbnData& data, QObject* owner) : QObject(owner), m_data(data)
{
    setObjectName(QStringLiteral("Cache"));

    // Text widths follow the company database, so that no stored value is cut or refused.
    addText(cdsLev, "LEVNR", 16);
    addText(cdsLev, "NAMN", 50);
    addText(cdsLev, "ADRESS1", 50);
    addText(cdsLev, "ADRESS2", 50);
    addText(cdsLev, "ADRESS3", 50);
    addText(cdsLev, "POSTNR", 16);
    addText(cdsLev, "ORT", 50);
    addText(cdsLev, "LAND", 50);
    addText(cdsLev, "RADERAD", 1);
    addText(cdsLev, "VALUTA", 3);
    addText(cdsLev, "BETVILLK", 8);
    addText(cdsLev, "ATTEST1", 1024);
    addText(cdsLev, "ATTEST2", 1024);
    cdsLev.AddField(QStringLiteral("AUTHORISED"), FieldType::Integer);
    addText(cdsLev, "KONTO", 16);
    addText(cdsLev, "KONTOKOST", 16);
    cdsLev.AddField(QStringLiteral("MALL"), FieldType::Integer);
    // Not unique, as two suppliers may have numbers that differ only in case, such as "ab1" and
    // "AB1". User ids below are unique without regard to case.
    cdsLev.AddIndex(QStringLiteral("levnr"), QStringLiteral("LEVNR"), db::IndexOption::CaseInsensitive);
    cdsLev.SetIndexName(QStringLiteral("levnr"));

    addText(cdsUsers, "USERID", 6);
    addText(cdsUsers, "NAMN", 30);
    for (const char* flag : {"ATTEST", "SCANNING", "OVERFORING", "ADMINISTATOR", "AKTIV", "KONTERING"})
        addText(cdsUsers, flag, 1);
    addText(cdsUsers, "OBJEKT1", 16);
    addText(cdsUsers, "OBJEKT2", 16);
    cdsUsers.AddField(QStringLiteral("ATTESTBELOPP"), FieldType::Float);
    addText(cdsUsers, "EPOST", 200);
    addText(cdsUsers, "EPOSTATTEST", 1);
    cdsUsers.AddIndex(QStringLiteral("userid"), QStringLiteral("USERID"),
                      db::IndexOption::Unique | db::IndexOption::CaseInsensitive);
    cdsUsers.SetIndexName(QStringLiteral("userid"));

    addText(cdsObjekt, "YEARID", 16);
    cdsObjekt.AddField(QStringLiteral("TYP"), FieldType::Integer);
    addText(cdsObjekt, "NUMMER", 16);
    addText(cdsObjekt, "BENAMNING", 80);
    addText(cdsObjekt, "AKTIV", 1);
    addText(cdsObjekt, "ATTEST1", 1024);
    addText(cdsObjekt, "ATTEST2", 1024);

    cdsPicture.AddField(QStringLiteral("SYSTEMNR"), FieldType::Integer);
    addText(cdsPicture, "ID", 16);
    cdsPicture.AddField(QStringLiteral("SIDA"), FieldType::Integer);
    cdsPicture.AddField(QStringLiteral("SIDOR"), FieldType::Integer);
    cdsPicture.AddField(kPdf, FieldType::String, 1024);
    cdsPicture.AddField(kPng, FieldType::String, 1024);
    cdsPicture.AddIndex(QStringLiteral("systemnr;sida"), QStringLiteral("SYSTEMNR;SIDA"));
    cdsPicture.SetIndexName(QStringLiteral("systemnr;sida"));
    // A cached page lives in files; whatever removes its row removes them.
    cdsPicture.BeforeDelete = [](db::ClientDataSet& ds) {
        for (const QString& name : {kPng, kPdf}) {
            const QString path = ds.FieldByName(name).AsString();
            if (!path.isEmpty() && QFileInfo::exists(path))
                QFile::remove(path);
        }
    };

    // Lives for the program run: the supplier numbers the user gave for failed import files,
    // each file known by its name and a hash of its content (see the import's memory helpers).
    addText(cdsFelaktiga, "filename", 255);
    addText(cdsFelaktiga, "levnr", 16);
    addText(cdsFelaktiga, "innehall", 64);

    // CreateDataSet opens each dataset empty in memory. The change log is off because the rows are
    // local copies that this class sends nowhere, and a log would only grow with each append and
    // delete.
    for (db::ClientDataSet* ds : {&cdsLev, &cdsUsers, &cdsObjekt, &cdsPicture, &cdsFelaktiga}) {
        ds->CreateDataSet();
        ds->SetLogChanges(false);
    }

    // No fields are defined for cdsTemp, since each lookup's query brings its own columns.
    cdsTemp.setObjectName(QStringLiteral("cdsTemp"));
    cdsTemp.SetRemoteServer(&m_data.dspcNorvika);
    cdsTemp.SetProviderName(QStringLiteral("dspTemp"));
}

TCache::~TCache()
{
    // Clears the global pointer only when it refers to this object, so destroying another instance
    // leaves the program's cache reachable.
    if (Cache == this)
        Cache = nullptr;
    deletePictureFiles();
}

// ---- suppliers, users, cost objects ---------------------------------------------------------

bool TCache::FindLev(const QString& LevNr)
{
    // One rule in memory and in the database: the number without regard to case, and where two
    // suppliers differ only in case, the one written exactly as asked.
    const QString levNr = LevNr.trimmed();
    // A blank number is answered without a query and leaves the cursor where it was.
    if (levNr.isEmpty())
        return false;
    // Only an exact match ends the search here. If memory holds "ab1" and "AB1" is asked for, the
    // database may have a supplier written just so, and the server must decide.
    if (cdsLev.Locate(QStringLiteral("LEVNR"), levNr))
        return true;

    {
        // The inner scope closes cdsTemp before the last lookup below, and also when Open or Post
        // throws.
        CloseAfter closer{cdsTemp};
        cdsTemp.Close();
        cdsTemp.SetCommandText(QStringLiteral("SELECT * FROM leverantorer WHERE UPPER(levnr) = UPPER(:LevNr) ORDER BY levnr"));
        cdsTemp.Params().ParamByName(QStringLiteral("LevNr")).SetAsString(levNr);
        cdsTemp.Open();
        if (!cdsTemp.IsEmpty()) {
            // The query can return several spellings. The one written as asked wins; otherwise the
            // first in levnr order is taken.
            if (!cdsTemp.Locate(QStringLiteral("LEVNR"), levNr))
                cdsTemp.First();
            // The chosen spelling may already be in memory: asking for "AB1" when only "ab1"
            // exists comes here each time. Positioning on the cached row avoids a second copy.
            if (cdsLev.Locate(QStringLiteral("LEVNR"), cdsTemp.FieldByName(QStringLiteral("LEVNR")).AsString()))
                return true;
            cdsLev.Append();
            copyRow(cdsTemp, cdsLev);
            // The cached BETVILLK is stored without surrounding blanks; the other fields are kept
            // as copied.
            cdsLev.FieldByName(QStringLiteral("BETVILLK")).SetAsString(cdsLev.FieldByName(QStringLiteral("BETVILLK")).AsString().trimmed());
            cdsLev.Post();
            return true;
        }
    }
    // Known to the session though gone from the database since.
    return cdsLev.Locate(QStringLiteral("LEVNR"), levNr, db::LocateOption::CaseInsensitive);
}

bool TCache::FindUser(const QString& UserId)
{
    cdsTemp.Close();
    const QString userId = UserId.trimmed();
    if (userId.isEmpty())
        return false;
    // Checking memory without regard to case matches the unique index on userid, which would
    // refuse a second row such as "ANNA" beside "anna".
    if (cdsUsers.Locate(QStringLiteral("USERID"), userId, db::LocateOption::CaseInsensitive))
        return true;

    CloseAfter closer{cdsTemp};
    cdsTemp.SetCommandText(QStringLiteral("SELECT * FROM users WHERE UPPER(userid) = UPPER(:UserId)"));
    cdsTemp.Params().ParamByName(QStringLiteral("UserId")).SetAsString(userId);
    cdsTemp.Open();
    // The row must carry the id asked for, apart from case and surrounding blanks; any other
    // answer counts as not found. A miss is not remembered, so a user added later is found by the
    // next call.
    if (cdsTemp.IsEmpty()
        || cdsTemp.FieldByName(QStringLiteral("USERID")).AsString().trimmed().compare(userId, Qt::CaseInsensitive) != 0)
        return false;
    cdsUsers.Append();
    copyRow(cdsTemp, cdsUsers);
    cdsUsers.Post();
    return true;
}

bool TCache::FindObjekt(const QDate& Datum, int Typ, const QString& Nummer)
{
    // Midnight is enough here, because the query below uses only the date part.
    return FindObjekt(QDateTime(Datum, QTime(0, 0)), Typ, Nummer);
}

bool TCache::FindObjekt(const QDateTime& Datum, int Typ, const QString& nummer)
{
    const QString number = nummer.trimmed();
    if (number.isEmpty())
        return true;
    const QString year = m_data.GetYearId(Datum);
    const QString keys = QStringLiteral("YEARID;TYP;NUMMER");
    // An object of every year (".") is valid at any date, so it answers for every year.
    if (cdsObjekt.Locate(keys, QVariantList{year, Typ, number}, db::LocateOption::CaseInsensitive)
        || cdsObjekt.Locate(keys, QVariantList{QStringLiteral("."), Typ, number}, db::LocateOption::CaseInsensitive))
        return true;

    CloseAfter closer{cdsTemp};
    cdsTemp.Close();
    // Approvers stand in a companion row whose typ is 100 higher: for Typ 1 they are read from typ
    // 101 with the same number. The left join keeps an object that has no such row, with blank
    // approvers. An object counts when it belongs to every year or when its bookkeeping year
    // encloses the date.
    cdsTemp.SetCommandText(QStringLiteral(
        "SELECT FIRST 1 o.yearid, o.typ, o.nummer, o.benamning, o.aktiv, a.attest1, a.attest2"
        " FROM objekt o LEFT JOIN objekt a ON a.typ = o.typ + 100 AND a.nummer = o.nummer"
        " WHERE o.typ = :Typ AND UPPER(o.nummer) = UPPER(:Nummer) AND UPPER(o.aktiv) = 'J'"
        " AND (o.yearid = '.' OR EXISTS (SELECT 1 FROM bokyear y WHERE y.id = o.yearid"
        "  AND y.starttid <= :Datum AND y.sluttid >= :Datum))"
        " ORDER BY o.yearid"));
    cdsTemp.Params().ParamByName(QStringLiteral("Typ")).SetAsInteger(Typ);
    cdsTemp.Params().ParamByName(QStringLiteral("Nummer")).SetAsString(number);
    // Bookkeeping years are dates: any time of their last day still falls inside.
    cdsTemp.Params().ParamByName(QStringLiteral("Datum")).SetAsDate(Datum.date());
    cdsTemp.Open();
    // Nothing is stored for a miss, so an object that is added or activated later is found by the
    // next call.
    if (cdsTemp.IsEmpty())
        return false;
    cdsObjekt.Append();
    // The copy keeps the object's own YEARID, a year or ".", which are the two values that the
    // lookups in memory try.
    copyRow(cdsTemp, cdsObjekt);
    cdsObjekt.Post();
    return true;
}

// Pictures are left out because their rows own files. The supplier numbers in cdsFelaktiga stay
// too, since the user typed them and the server could not supply them again.
void TCache::ClearCache()
{
    cdsLev.EmptyDataSet();
    cdsUsers.EmptyDataSet();
    cdsObjekt.EmptyDataSet();
}

// ---- pictures -------------------------------------------------------------------------------

QByteArray TCache::readFile(const QString& path, bool& ok)
{
    QFile file(path);
    // The ok flag tells an unreadable file from an empty one, as both give empty bytes.
    ok = !path.isEmpty() && file.open(QIODevice::ReadOnly);
    return ok ? file.readAll() : QByteArray();
}

void TCache::appendPicture(int systemNr, int page, const QByteArray& bytes, const db::ClientDataSet* serverRow)
{
    // The page goes to a file of the user's own temporary folder, readable by the user only.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tmpXXXXXX"));
    // The file must outlive this object, which would otherwise delete it on return. Once the row
    // below is posted, deleting that row is what removes the file.
    file.setAutoRemove(false);
    if (!file.open())
        return; // nothing cached; the caller has the bytes
    // Written bytes may still sit in a buffer, so flush has to succeed too. A short write, as on a
    // full disk, drops the file and adds no row, so a truncated image is never served later.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    const QString path = file.fileName();
    file.close();
    if (!written) {
        QFile::remove(path);
        return;
    }
    cdsPicture.Append();
    // A page rendered by the caller comes without a server row, and its ID and SIDOR stay blank.
    if (serverRow) {
        cdsPicture.FieldByName(QStringLiteral("ID")).SetAsString(serverRow->FieldByName(QStringLiteral("ID")).AsString());
        cdsPicture.FieldByName(QStringLiteral("SIDOR")).SetValue(serverRow->FieldByName(QStringLiteral("SIDOR")).Value());
    }
    cdsPicture.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(systemNr);
    cdsPicture.FieldByName(QStringLiteral("SIDA")).SetAsInteger(page);
    cdsPicture.FieldByName(kPng).SetAsString(path);
    cdsPicture.Post();
}

bool TCache::FindPicture(int SystemNr, QByteArray& stream)
{
    return FindPictureEX(SystemNr, 0, stream);
}

// Tries memory, then the server, then keeps what the stream holds. A hit replaces the stream's
// content; on a miss, bytes that the caller passed in survive unless a server row replaces them.
bool TCache::FindPictureEX(int SystemNr, int PageNo, QByteArray& stream)
{
    bool found = cdsPicture.Locate(QStringLiteral("SYSTEMNR;SIDA"), QVariantList{SystemNr, PageNo});
    if (found) {
        bool ok = false;
        const QByteArray bytes = readFile(cdsPicture.FieldByName(kPng).AsString(), ok);
        if (ok) {
            stream = bytes;
        } else {
            // Its file went (a cleaned temporary folder): forget the row and fetch again.
            cdsPicture.Delete();
            found = false;
        }
    }

    if (!found) {
        bool fetched = false;
        db::ClientDataSet& row = m_data.cdsGetPicture;
        CloseAfter closer{row};
        // The server is asked only for page 0 of a permanent number. For SystemNr 17 and page 0
        // the stored image is fetched; for page 2, or for a number below 1, only the caller's own
        // bytes can be cached.
        if (PageNo == 0 && SystemNr > 0) {
            row.Close();
            row.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(SystemNr);
            row.Open();
            if (!row.IsEmpty()) {
                stream = row.FieldByName(QStringLiteral("JPEG")).AsBytes();
                fetched = true;
            }
        }
        // An image of 100 bytes or less counts as missing and is not kept, so that an image
        // stored later is seen.
        if (stream.size() > 100)
            appendPicture(SystemNr, PageNo, stream, fetched ? &row : nullptr);
    }
    // The same limit holds for cached and fetched images: 100 bytes give false and 101 give true.
    return stream.size() > 100;
}

void TCache::deletePictureFiles()
{
    if (!cdsPicture.Active())
        return;
    // Rows are deleted one at a time so that BeforeDelete runs for each and removes its files.
    cdsPicture.First();
    while (!cdsPicture.IsEmpty())
        cdsPicture.Delete();
}

void TCache::ClearPicture()
{
    deletePictureFiles();
}

void TCache::PictureClearNonePdf()
{
    // Record numbers count from 1, and a deletion moves the following row into the freed number,
    // so recNo advances only past a row that stays. With the numbers -1, 4 and 5, record 1 stays,
    // 4 is deleted at record 2, 5 moves up to record 2 and is deleted, and the loop ends.
    int recNo = 1;
    while (recNo <= cdsPicture.RecordCount()) {
        cdsPicture.SetRecNo(recNo);
        if (cdsPicture.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger() >= 1)
            cdsPicture.Delete();
        else
            ++recNo;
    }
}

} // namespace norvika::data
