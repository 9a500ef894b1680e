/*
 * Drives the accounting library through a table of function pointers that is filled at load and
 * emptied at unload. An opening runs in a fixed order: the BeforeOpen hook, the version reading,
 * the loading, the company database, then the AfterOpen hook. Closing takes the database, the
 * mirrors and the library down in turn. Reads of texts, accounts, years and ledger entries insist
 * on an open company, while the company listing loads the library for itself and opens the
 * companies one after another.
 */
#include "XorCompact.h"

#include "XorCompactTable.h"

#include "Msgdlg.h"
#include "core/Settings.h"
#include "vbFunc.h"
#include "visma/SPCSAdk.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLoggingCategory>

namespace norvika::erp::compact {

using shared::EmyException;

namespace {

Q_LOGGING_CATEGORY(lcXor, "norvika.erp.compact")

const QString LibraryName = QStringLiteral("xorbase5.dll");
// A subfolder counts as a company in GetCompanies only when it holds this file.
const QString ClientFile = QStringLiteral("client.dbf");

// The day before day 1, as days after 1899-12-30.
constexpr int DayNumberBase = 29220;

} // namespace

// Section may itself contain slashes, so the key becomes a nested group path such as "Visma
// Spcs/Visma Compact/Database". An absent key reads as an empty text, which DatabasePathGet takes
// as its cue to try the next place.
QString CompactSetting(TCompactStore Store, const QString& Section, const QString& Name)
{
    const QString key = Section + QLatin1Char('/') + Name;
    if (Store == TCompactStore::User)
        return platform::registry()->value(key).toString();
    return platform::installationIni()->value(key).toString();
}

QString FindXorLibrary(const QString& Folder)
{
    return visma::FindFileNoCase(Folder, LibraryName);
}

// Loads the file briefly through a QLibrary of its own, so m_library stays untouched. Numbers 5,
// 1, 0 and 12 give "5.1.0 (12)", from which Open keeps "5.1".
QString XorFileVersionText(const QString& FileName)
{
    QLibrary library(FileName);
    if (!library.load())
        return {};
    QString text;
    // The export is optional here: without it, or when it answers anything but 0, the text stays
    // blank and no exception is raised.
    if (auto version = reinterpret_cast<TXorFileVersion>(library.resolve("XorFileVersion"))) {
        std::int32_t major = 0, minor = 0, release = 0, build = 0;
        if (version(&major, &minor, &release, &build) == 0)
            text = QStringLiteral("%1.%2.%3 (%4)").arg(major).arg(minor).arg(release).arg(build);
    }
    library.unload();
    return text;
}

// ============================================================ the collection

TXorCompactTables::TXorCompactTables(TXorCompact& Owner)
    : m_owner(Owner)
{
}

// Defined here because the header only declares TXorCompactTable, and unique_ptr needs the
// complete type to delete it.
TXorCompactTables::~TXorCompactTables() = default;

// The vector holds pointers, so the returned reference survives later additions, but not Clear,
// and therefore not the binding's Close.
TXorCompactTable& TXorCompactTables::Add()
{
    m_items.push_back(std::make_unique<TXorCompactTable>(m_owner));
    return *m_items.back();
}

TXorCompactTable& TXorCompactTables::Insert(int Index)
{
    // An index out of range is pulled to the nearest end: -1 inserts first, anything above the
    // count appends.
    Index = std::clamp(Index, 0, Count());
    return **m_items.insert(m_items.begin() + Index, std::make_unique<TXorCompactTable>(m_owner));
}

TXorCompactTable& TXorCompactTables::Table(int Index) const
{
    // Unlike Insert, a wrong index raises std::out_of_range; a negative one turns into a huge
    // size_t and is caught the same way.
    return *m_items.at(size_t(Index));
}

void TXorCompactTables::Clear()
{
    m_items.clear();
}

// ============================================================ the binding

TXorCompact::TXorCompact()
    : FXorTables(std::make_unique<TXorCompactTables>(*this))
{
}

TXorCompact::~TXorCompact()
{
    // The mirrors refer to this binding and call through F, so they go before the library and its
    // pointers do.
    FXorTables->Clear();
    Unload();
}

QByteArray TXorCompact::ToAnsi(const QString& Text)
{
    return shared::ToWindows1252(Text);
}

QString TXorCompact::FromAnsi(const char* Text)
{
    return shared::FromWindows1252(QByteArray(Text ? Text : ""));
}

// For example 1980-01-01 lies 29221 days after 1899-12-30, and 29221 - 29220 gives day 1. Earlier
// dates than 1979-12-31 come out negative.
int TXorCompact::DateToDayNumber(const QDateTime& Datum)
{
    // The time of day never reaches the next day: the day number is that of the date.
    return int(QDate(1899, 12, 30).daysTo(Datum.date())) - DayNumberBase;
}

// The inverse of DateToDayNumber within 16 bits, so it reaches from 1979-12-31 into 2159. Day 0
// gives a valid date, not a null one; the caller has to test for it beforehand.
QDate TXorCompact::DayNumberToDate(std::uint16_t DayNumber)
{
    return QDate(1899, 12, 30).addDays(DayNumberBase + DayNumber);
}

// A missing required export leaves its name in FErrorText and raises; a missing optional one
// returns null, which callers must test before calling.
QFunctionPointer TXorCompact::Resolve(const char* Name, bool Required)
{
    QFunctionPointer proc = m_library.resolve(Name);
    if (!proc && Required) {
        FErrorText = QStringLiteral("Kunde inte ladda function: ") + QString::fromLatin1(Name);
        throw EmyException(FErrorText);
    }
    return proc;
}

void TXorCompact::Unload()
{
    if (m_library.isLoaded())
        m_library.unload();
    // The pointers lead into unloaded code from here on. Resetting them also makes
    // AddSupplierInvoiceExists answer false until the next load.
    F = TXorFunctions();
}

bool TXorCompact::XorLoadLibrary(const QString& Path)
{
    Q_UNUSED(Path)
    if (ProgramPath.isEmpty())
        throw EmyException(QStringLiteral("Ingen sökväg till XOR API angiven"));
    if (!ProgramPath.endsWith(QLatin1Char('/')))
        ProgramPath += QLatin1Char('/');
    const QString file = FindXorLibrary(ProgramPath);
    if (file.isEmpty())
        throw EmyException(QStringLiteral("XOR API finns inte i katalogen %1").arg(ProgramPath));

    // By its full path: the current folder is never changed, so no other part of the program
    // depends on it meanwhile.
    m_library.setFileName(QFileInfo(file).absoluteFilePath());
    if (!m_library.load()) {
        FErrorText = m_library.errorString();
        qCWarning(lcXor) << "Visma Compact library not loaded:" << FErrorText;
        return false;
    }

    try {
        // The cast takes its type from the member passed in, so the signature is stated only in
        // TXorFunctions. Nothing checks it against the library: a wrong type there shows first
        // when the function is called.
        auto get = [this](auto& pointer, const char* name, bool required = true) {
            pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(Resolve(name, required));
        };
        get(F.XorDatabaseOpen, "DatabaseOpen");
        get(F.XorDatabaseClose, "DatabaseClose");
        get(F.XorDatabaseSetPath, "DatabaseSetPath");
        get(F.XorDatabaseGetPath, "DatabaseGetPath");
        get(F.XorTableFieldCount, "TableFieldCount");
        get(F.XorFieldName, "FieldName");
        get(F.XorFieldType, "FieldType");
        get(F.XorFieldLength, "FieldLength");
        get(F.XorRecordField, "RecordField");
        get(F.XorRecordFirst, "RecordFirst");
        get(F.XorRecordLast, "RecordLast");
        get(F.XorRecordNext, "RecordNext");
        get(F.XorRecordPrev, "RecordPrev");
        get(F.XorFieldValueDouble, "FieldValueDouble");
        get(F.XorFieldValueLong, "FieldValueLong");
        get(F.XorFieldValueString, "FieldValueString");
        get(F.XorFieldValueBool, "FieldValueBool");
        get(F.XorFieldValueDate, "FieldValueDate");
        get(F.XorRecordKey, "RecordKey");
        get(F.XorKeyField, "KeyField");
        get(F.XorRecordFind, "RecordFind");
        get(F.XorFieldAssignDouble, "FieldAssignDouble");
        get(F.XorFieldAssignLong, "FieldAssignLong");
        get(F.XorFieldAssignString, "FieldAssignString");
        get(F.XorFieldAssignDate, "FieldAssignDate");
        get(F.XorYMDToDate, "YMDToDate");
        get(F.XorRecordCreate, "RecordCreate");
        get(F.XorRecordAdd, "RecordAdd");
        get(F.XorRecordUpdate, "RecordUpdate");
        get(F.XorPersonAdd, "PersonAdd");
        get(F.XorInvoiceOpen, "InvoiceOpen");
        get(F.XorInvoiceAddRow, "InvoiceAddRow");
        get(F.XorInvoiceClose, "InvoiceClose");
        get(F.XorGetStandardText, "GetStandardText");
        get(F.XorGetReservedAccount, "GetReservedAccount");
        get(F.XorVoucherOpen, "VoucherOpen");
        get(F.XorVoucherAddRow, "VoucherAddRow");
        get(F.XorVoucherClose, "VoucherClose");
        // Compared as text, as the program always has: "5.10" counts as newer than "5.1".
        if (FVersion >= QLatin1String("5.1")) {
            get(F.XorGetYearNo, "GetYearNo");
            get(F.XorLedgerFind, "LedgerFind");
            get(F.XorLedgerAddSupplierInvoice, "LedgerAddSupplierInvoice");
        }
        get(F.XorDocumentAddSupplierInvoice, "DocumentAddSupplierInvoice", false);
    } catch (...) {
        // A library without a required function is no library of this contract: nothing of it
        // stays loaded.
        Unload();
        throw;
    }
    return true;
}

bool TXorCompact::Open()
{
    if (m_library.isLoaded())
        return false;
    // Called before ProgramPath, DatabasePath and ClientNo are read, so a handler can still fill
    // them in.
    if (BeforeOpen)
        BeforeOpen(*this);

    if (!ProgramPath.isEmpty() && !ProgramPath.endsWith(QLatin1Char('/')))
        ProgramPath += QLatin1Char('/');
    const QString file = FindXorLibrary(ProgramPath);
    if (!file.isEmpty()) {
        // Has to precede XorLoadLibrary, which compares FVersion. A blank text leaves FVersion as
        // it was.
        const QString text = XorFileVersionText(file);
        if (!text.isEmpty())
            FVersion = text.section(QLatin1Char('.'), 0, 1);
    }

    if (!XorLoadLibrary(ProgramPath)) {
        // Only a failed load gets the box; the exceptions of XorLoadLibrary pass on to the caller.
        shared::ShowError(QStringLiteral("Kunde inte ladda API:et från katalog %1!").arg(ProgramPath));
        return false;
    }
    try {
        OpenDatabase();
    } catch (...) {
        // Nothing half-open stays behind: the next Open starts afresh.
        Close();
        throw;
    }
    if (AfterOpen)
        AfterOpen(*this);
    return true;
}

void TXorCompact::OpenDatabase()
{
    if (ClientNo.trimmed().isEmpty())
        throw EmyException(QStringLiteral("Från Xor. Inget databasnummer angivet!\rKopplingen till ett bolag i Visma "
                                          "Compact 5 är inte korrekt - kontrollera!"));
    // The folder must be set before DatabaseOpen, which looks the company up by number.
    if (!DatabasePath.isEmpty())
        F.XorDatabaseSetPath(QFile::encodeName(DatabasePath).constData());
    // The four negative answers each get their own message, raised as an exception that makes Open
    // close everything again.
    switch (F.XorDatabaseOpen(ToAnsi(ClientNo).constData())) {
    case -1:
        throw EmyException(QStringLiteral("Från Visma Compact. Databas nr %1 kunde inte öppnas!").arg(ClientNo));
    case -2:
        throw EmyException(QStringLiteral("Från Visma Compact. Databas nr %1 måste frisläppas!").arg(ClientNo));
    case -3:
        throw EmyException(
            QStringLiteral("Från Visma Compact. Databasen är äldre än API:et. Databasen %1 måste uppdateras!").arg(ClientNo));
    case -4:
        throw EmyException(QStringLiteral("Från Visma Compact. Databas nr %1 är nyare än API:et!").arg(ClientNo));
    default:
        break;
    }
    XorHandle year = F.XorRecordField(TBLXXYEAR, "YEARNO");
    // Moves to the last year record in sort order 1, so that the field handle fetched above reads
    // that record's number. Without the handle the year number is 0.
    F.XorRecordLast(TBLXXYEAR, 1);
    FYearNo = year ? F.XorFieldValueLong(year) : 0;
    // Set last, so CheckOpen lets calls through only after the whole opening has succeeded.
    FOpended = true;
}

// Can be called at any time, also twice or after a failed opening: the database call depends on
// the library being loaded, not on FOpended. It must come before Unload, which clears the pointer
// it uses.
bool TXorCompact::Close()
{
    if (m_library.isLoaded())
        F.XorDatabaseClose();
    FXorTables->Clear();
    FOpended = false;
    Unload();
    return true;
}

void TXorCompact::CheckOpen() const
{
    if (!FOpended)
        throw EmyException(QStringLiteral("Visma Compact är inte öppnad"));
}

QString TXorCompact::GetText(int TextNo)
{
    CheckOpen();
    char buffer[128] = {};
    // The library is offered one byte less than the zeroed buffer holds, so the last byte stays as
    // terminator. If nothing is written the text is blank.
    F.XorGetStandardText(TextNo, buffer, 127);
    return FromAnsi(buffer);
}

QString TXorCompact::GetStandardAccount(int DefaultNumber)
{
    CheckOpen();
    char buffer[10] = {};
    F.XorGetReservedAccount(DefaultNumber, buffer, 9);
    return FromAnsi(buffer);
}

int TXorCompact::GetYearNo(const QDate& Datum)
{
    CheckOpen();
    // The pointer is null when the library was loaded with a version below "5.1"; raising here
    // avoids a call through null.
    if (!F.XorGetYearNo)
        throw EmyException(QStringLiteral("Kunde inte ladda function: GetYearNo"));
    return F.XorGetYearNo(DateToDayNumber(Datum));
}

bool TXorCompact::LedgerFind(const QDate& Datum, int personType, int ledType, int ledgerNumber)
{
    CheckOpen();
    if (!F.XorLedgerFind)
        throw EmyException(QStringLiteral("Kunde inte ladda function: LedgerFind"));
    // The date serves only to pick the fiscal year to search in, and only the answer 1 counts as
    // found.
    return F.XorLedgerFind(GetYearNo(Datum), personType, ledType, ledgerNumber) == 1;
}

// The first setting that is not blank wins: the user's own, then the machine's three sections in
// turn. "C:/Compact" becomes "C:/Compact/Företag/"; with no setting at all the result is blank and
// GetCompanies lists nothing.
QString TXorCompact::DatabasePathGet()
{
    QString path = CompactSetting(TCompactStore::User, QStringLiteral("Visma Spcs/Visma Compact"), QStringLiteral("Database"));
    if (path.trimmed().isEmpty())
        path = CompactSetting(TCompactStore::Machine, QStringLiteral("Visma Spcs/Visma Compact"), QStringLiteral("Database"));
    if (path.trimmed().isEmpty())
        path = CompactSetting(TCompactStore::Machine, QStringLiteral("Visma Xor/Visma Compact 5"), QStringLiteral("Database"));
    if (path.trimmed().isEmpty())
        path = CompactSetting(TCompactStore::Machine, QStringLiteral("Visma Xor/XOR Compact 5"), QStringLiteral("Database"));
    path = path.trimmed();
    if (path.isEmpty())
        return {};
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + QStringLiteral("Företag/");
}

int TXorCompact::GetCompanies(QStringList& Lista)
{
    Lista.clear();
    if (!XorLoadLibrary(ProgramPath))
        return 0;
    // Unloads the library on every way out below, the early return and exceptions included.
    struct UnloadAtEnd {
        TXorCompact& self;
        ~UnloadAtEnd() { self.Unload(); }
    } unloadAtEnd{*this};

    const QString root = DatabasePathGet();
    if (root.isEmpty())
        return 0;
    QDir dir(root);
    for (const QString& entry : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        // The folder's name doubles as the company number passed to DatabaseOpen and returned in
        // the list.
        if (entry.startsWith(QLatin1Char('.')) || visma::FindFileNoCase(dir.filePath(entry), ClientFile).isEmpty())
            continue;
        QString name;
        bool failed = false;
        try {
            if (F.XorDatabaseOpen(ToAnsi(entry).constData()) < 0)
                failed = true;
            else if (XorHandle field = F.XorRecordField(TBLXCLIENT, "CLNAME")) {
                char buffer[46] = {};
                F.XorFieldValueString(field, buffer, 45);
                name = FromAnsi(buffer);
            }
        } catch (const EmyException&) {
            failed = true;
        }
        // The library works on one database at a time here, so each is closed before the next is
        // opened, also after a failure.
        F.XorDatabaseClose();
        if (failed) {
            shared::MessageDlg(QStringLiteral("Kan inte öppna bolaget i %1!").arg(entry), shared::mtError, shared::TMsgDlgButtons{shared::mbOK}, 0);
            name.clear();
        }
        // A company that failed, or whose name is blank, is left out of the list and the count;
        // the loop goes on with the next folder.
        if (!name.trimmed().isEmpty())
            Lista.append(entry + QLatin1Char('\t') + name);
    }
    return int(Lista.size());
}

} // namespace norvika::erp::compact
