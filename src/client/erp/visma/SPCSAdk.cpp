/*
 * Loads Visma Administration's adk.dll at run time and moves records between its data structures
 * and client datasets. The path is Activate, OpenCompany, Table and DBOpen, then SetOrder and
 * Locate or First, and last GetRecord or SaveRecords. DBOpen replaces the current structure and
 * forgets the sort order, so both have to be set up again after it. CreateDataSet builds a
 * dataset's layout from the library's field descriptions and keeps the field ids that reading and
 * writing use later. Result codes become exceptions with the library's own text, apart from a few
 * that reads let pass.
 */
#include "SPCSAdk.h"

#include "vbFunc.h"

#include "core/Settings.h"
#include "db/ClientDataSet.h"
#include "log/DiagnosticLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSettings>
#include <QThread>

#include <cmath>

namespace norvika::erp::visma {

using shared::EmyException;

namespace {

// Calls pass the size minus one as capacity and the buffers start as zeros, so a text that fills
// the capacity still ends with a zero.
constexpr int kTextBuffer = 161;     // texts of fields and names: capacity 160
constexpr int kErrorBuffer = 101;    // error texts: capacity 100

QByteArray ansi(const QString& text)
{
    return shared::ToWindows1252(text);
}

QString fromAnsi(const char* text)
{
    return shared::FromWindows1252(QByteArray(text));
}

// Paths cross in the file system's own encoding, so that folders with å, ä and ö open.
QByteArray pathBytes(const QString& path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

// Codes that a read or a search lets pass without an exception. Move also treats 79 as the end of
// the table. Writes go through CheckWritten, which accepts 0 alone.
bool accepted(qint32 code)
{
    switch (code) {
    case 0: case 78: case 79: case 115: case 208: case 379: case 488: case 522:
        return true;
    default:
        return false;
    }
}

// Upper case in the letters a-z only, as the accounting program's messages are compared.
QString upperAscii(QString text)
{
    // Letters such as å, ä and ö stay as they are, so "Inget databasfält" becomes "INGET
    // DATABASFäLT". RaiseAdkError searches for exactly that spelling, with the small ä.
    for (QChar& c : text)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return text;
}

// Numbers as the user's regional settings write them, without thousands separators.
QLocale numberLocale()
{
    // Locate compares the number it found as text with the value it was given. With a group
    // separator, 12345 could come out as "12 345" and not match.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// An unknown type becomes Blob, and both GRecord and PutRecordFields leave Blob fields alone, so
// such a column exists but carries no data.
db::FieldType datasetType(int adkType)
{
    switch (adkType) {
    case adkBool: return db::FieldType::Boolean;
    case adkString: return db::FieldType::String;
    case adkInteger: return db::FieldType::Integer;
    case adkFloat: return db::FieldType::Float;
    case adkDate: return db::FieldType::DateTime;
    default: return db::FieldType::Blob;
    }
}

// Number of field ids a table gets in a dataset; 0 for tables the program does not read.
int fieldCount(int table, const QString& major)
{
    // The count depends on the library's major version as text: a customer has 67 fields when it
    // is "3" and 134 otherwise. A table that gets 0 here ends up as a dataset without fields.
    switch (table) {
    case tCustomer: return major == u"3" ? 67 : 134;
    case tArticle: return 78;
    case tOrderHead: case tOfferHead: return major == u"3" ? 105 : 143;
    case tInvoiceHead: return major == u"3" ? 105 : (major == u"5" ? 136 : 143);
    case tOrderRow: case tOfferRow: return 38;
    case tInvoiceRow: return major == u"5" ? 43 : 38;
    case tSupplierInvoiceHead: return 48;
    case tSupplierInvoiceRow: return 38;
    case tDelivery_Note_Head: return 24;
    case tDelivery_Note_Row: return 38;
    case tProjekt: return 23;
    case tAccount: return 25;
    case tSupplier: return 65;
    case tCodeOfTermsOfPayment: return 3;
    case tCodeOfCurrency: return 7;
    case tCodeOfArticleGroup: return 2;
    case tCodeOfArticleAccount: return 11;
    case tCodeOfUnit: return 5;
    case tProfitCentre: return 4;
    case tCodeOfPriceList: return 15;
    case tPrm: return major == u"3" ? 29 : 40;
    case tManualDeliveryIn: return 14;
    case tPRM2: return 92;
    case tCODE_OF_BOOKINGYEAR: return 3;
    case tVERIFICATION_SERIES: return 5;
    case tPERIODIC_ADJUSTMENT: return 23;
    default: return 0;
    }
}

bool inRange(int id, int from, int to)
{
    return id >= from && id <= to;
}

// The dataset fields' library ids, kept per dataset by CreateDataSet: a name the table has twice
// adds one field only, so a field's position alone would point the later fields at their
// neighbours' ids.
QHash<const db::ClientDataSet*, QVector<int>>& fieldIds()
{
    static QHash<const db::ClientDataSet*, QVector<int>> ids;
    return ids;
}

// Turns a field's position into its library id. If id 2 was dropped as a duplicate, the stored
// list is 0, 1, 3 and position 2 gives id 3. Without a list, or when its length no longer fits the
// dataset, the position itself is used.
int adkId(const db::ClientDataSet& dataSet, int index)
{
    const auto it = fieldIds().constFind(&dataSet);
    if (it != fieldIds().constEnd() && it->size() == dataSet.FieldCount())
        return it->at(index);
    return index;
}

} // namespace

// ============================================================ installation

QString FindFileNoCase(const QString& folder, const QString& name)
{
    // A blank folder is refused, because QDir would take it as the working directory and could
    // find a file there by chance.
    if (shared::IsBlank(folder))
        return {};
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name)))
        return dir.filePath(name);
    // The scan is for file systems that tell upper from lower case: "ADK.DLL" is found when
    // "adk.dll" is asked for. Empty text means that no file fits.
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return {};
}

TAdkInstallation FindAdkInstallation()
{
    const auto ini = platform::installationIni();
    TAdkInstallation found;
    found.AdkDll = ini->value(QStringLiteral("SpcsAdm.Exe/AdkDll")).toString();
    found.CommonFiles = ini->value(QStringLiteral("SpcsAdm.Exe/CommonFiles")).toString();
    // Both values are taken from the same section, so the library and the common files belong to
    // one installation. The second section counts only when the first has no AdkDll.
    if (shared::IsBlank(found.AdkDll)) {
        found.AdkDll = ini->value(QStringLiteral("SpcsFor.Exe/AdkDll")).toString();
        found.CommonFiles = ini->value(QStringLiteral("SpcsFor.Exe/CommonFiles")).toString();
    }
    return found;
}

// ============================================================ life

TSPCSAdk::TSPCSAdk(QObject* owner)
    : QObject(owner)
{
    // The constructor only looks up the paths; the library is loaded by Activate. APIPath can
    // therefore still be changed after construction.
    const TAdkInstallation installation = FindAdkInstallation();
    APIPath = installation.AdkDll;
    CommonFiles = installation.CommonFiles;
    UnloadTimeOut = 100;
    PrisLista.clear();
    // The pause is a replaceable function, and Unload skips it when none is set.
    Wait = [](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); };
}

TSPCSAdk::~TSPCSAdk()
{
    Unload();
}

// The order matters: the data structure is freed and the company closed while the library is still
// loaded, then comes the pause, and the unloading last. Running it twice does no harm, since the
// pointer, the flag and the function table are reset.
void TSPCSAdk::Unload()
{
    if (pAdkData && F.AdkDeleteStruct)
        Keep(F.AdkDeleteStruct(pAdkData));
    pAdkData = nullptr;
    if (FCompanyOpen && F.AdkClose)
        F.AdkClose();
    FCompanyOpen = false;
    if (m_library.isLoaded()) {
        if (UnloadTimeOut >= 1 && UnloadTimeOut <= 10000 && Wait)
            Wait(UnloadTimeOut);
        m_library.unload();
    }
    // The function pointers lead into the unloaded library. Once cleared, the tests for null in
    // this class see that the functions are gone.
    F = TAdkFunctions();
}

void TSPCSAdk::AdkWarning(AdkErrorRec*)
{
    // Warnings of the library concern its own user interface; the binding has none.
}

// ============================================================ loading

QFunctionPointer TSPCSAdk::GetAdkProc(const char* Name)
{
    // "_AdkOpen@8" is exported as AdkOpen: the decoration belongs to another platform's linker.
    QByteArray plain(Name);
    if (plain.startsWith('_'))
        plain.remove(0, 1);
    const qsizetype at = plain.indexOf('@');
    if (at >= 0)
        plain.truncate(at);
    QFunctionPointer proc = m_library.resolve(plain.constData());
    if (!proc) {
        // The message keeps the decorated name. The exception matters to LoadAdkLibrary, which
        // catches it for the optional functions and lets it pass for the required ones.
        FErrorText = QStringLiteral("Kunde inte ladda function: ") + QString::fromLatin1(Name);
        throw EmyException(FErrorText);
    }
    return proc;
}

bool TSPCSAdk::LoadAdkLibrary(const QString& Folder)
{
    const QString file = FindFileNoCase(Folder, QStringLiteral("adk.dll"));
    if (file.isEmpty())
        throw EmyException(QStringLiteral("Adk.dll finns inte i %1!").arg(Folder));

    // The absolute path makes the loader take the file found in the folder and not search for the
    // bare name elsewhere.
    m_library.setFileName(QFileInfo(file).absoluteFilePath());
    if (!m_library.load())
        return false;
    // The version is read before the other functions are resolved, since fieldCount depends on it.
    // If it cannot be read the library is unloaded, and false leaves the error message to
    // Activate.
    auto fileVersion = reinterpret_cast<TAdkFileVersion>(m_library.resolve("AdkFileVersion"));
    std::int32_t major = 0, minor = 0, release = 0, build = 0;
    if (!fileVersion || fileVersion(&major, &minor, &release, &build) != 0) {
        m_library.unload();
        return false;
    }
    FDLLVersion = QStringLiteral("%1.%2.%3 (%4)").arg(major).arg(minor).arg(release).arg(build);
    // The text before the first dot: "5.2.1 (7)" gives "5", the form fieldCount compares with.
    FDLLVersionMajor = FDLLVersion.section(QLatin1Char('.'), 0, 0);

    // Casts the resolved address to the type of the pointer it is stored in, so a pointer declared
    // with the wrong signature compiles here and fails at the call. A missing function in the list
    // below stops the loading with an exception.
    auto get = [this](auto& pointer, const char* name) {
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(GetAdkProc(name));
    };
    get(F.AdkOpen, "_AdkOpen@8");
    get(F.AdkClose, "_AdkClose@0");
    get(F.AdkCreateData, "_AdkCreateData@4");
    get(F.AdkCreateDataRow, "_AdkCreateDataRow@8");
    get(F.AdkGetDataRow, "_AdkGetDataRow@8");
    get(F.AdkDeleteStruct, "_AdkDeleteStruct@4");
    get(F.AdkLongToDate, "_AdkLongToDate@12");
    get(F.AdkDateToLong, "_AdkDateToLong@8");
    get(F.AdkGetStr, "_AdkGetStr@16");
    get(F.AdkGetBool, "_AdkGetBool@12");
    get(F.AdkGetData, "_AdkGetData@16");
    get(F.AdkGetDouble, "_AdkGetDouble@12");
    get(F.AdkGetDate, "_AdkGetDate@12");
    get(F.AdkSetStr, "_AdkSetStr@12");
    get(F.AdkSetBool, "_AdkSetBool@12");
    get(F.AdkSetData, "_AdkSetData@12");
    get(F.AdkSetDouble, "_AdkSetDouble@16");
    get(F.AdkSetDate, "_AdkSetDate@12");
    get(F.AdkGetType, "_AdkGetType@12");
    get(F.AdkGetLength, "_AdkGetLength@12");
    get(F.AdkGetDecimals, "_AdkGetDecimals@12");
    get(F.AdkIsReadWrite, "_AdkIsReadWrite@8");
    get(F.AdkAdd, "_AdkAdd@4");
    get(F.AdkUpdate, "_AdkUpdate@4");
    get(F.AdkFirst, "_AdkFirst@4");
    get(F.AdkLast, "_AdkLast@4");
    get(F.AdkDelete, "_AdkDelete@4");
    get(F.AdkDeleteRow, "_AdkDeleteRow@8");
    get(F.AdkFind, "_AdkFind@4");
    get(F.AdkNext, "_AdkNext@4");
    get(F.AdkGetErrorText, "_AdkGetErrorText@16");
    get(F.AdkSetSortOrder, "_AdkSetSortOrder@8");
    get(F.AdkGetFieldName, "_AdkGetFieldName@16");
    get(F.AdkSetWarningFunction, "_AdkSetWarningFunction@4");

    // The edition function alone, then the newer functions as one group: a library that lacks one
    // of them lacks every later one too.
    try {
        get(F.AdkGetVariant, "_AdkGetVariant@20");
    } catch (const EmyException&) {
    }
    // The first missing function ends the group and leaves the remaining pointers null. NextEx,
    // OpenCompany and the date-time conversions test their pointer and do without the function.
    try {
        get(F.AdkNextEx, "_AdkNextEx@8");
        get(F.AdkGetCompanyName, "_AdkGetCompanyName@32");
        get(F.AdkGetCompanyNameEx, "_AdkGetCompanyNameEx@32");
        get(F.AdkGetProgramDatabaseVersion, "_AdkGetProgramDatabaseVersion@8");
        get(F.AdkGetBookingYearId, "_AdkGetBookingYearId@12");
        get(F.AdkGetCompanySetting, "_AdkGetCompanySetting@8");
        get(F.AdkGetTimeStampField, "_AdkGetTimestampField@8");
        get(F.AdkDateTimeToLong, "_AdkDateTimeToLong@8");
        get(F.AdkLongToDateTime, "_AdkLongToDateTime@12");
        get(F.AdkGetVersion, "_AdkGetVersion@8");
    } catch (const EmyException&) {
    }
    return true;
}

// Loads the library when needed; a later call only registers the warning function again. A load
// that returns false leaves its reason in FErrorText, while a missing file or function arrives as
// an exception.
bool TSPCSAdk::Activate()
{
    if (!SPCSLoaded()) {
        if (!LoadAdkLibrary(APIPath)) {
            FErrorText = QStringLiteral("Kan inte ladda SPCS API (ADK.DLL) från katalogen %1").arg(APIPath);
            return false;
        }
    }
    F.AdkSetWarningFunction(&TSPCSAdk::AdkWarning);
    return true;
}

void TSPCSAdk::RequireLoaded() const
{
    if (!SPCSLoaded() || !F.AdkOpen)
        throw EmyException(QStringLiteral("Kan inte ladda SPCS API (ADK.DLL) från katalogen %1").arg(APIPath));
}

// ============================================================ company and tables

bool TSPCSAdk::OpenCompany()
{
    // Opens the company in CompanyPath and gathers what later steps depend on: the name, the
    // version, the currency settings and the edition. Older libraries lack some of these
    // functions, and those values are then left as they were.
    RequireLoaded();
    FFound = false;
    iErrorCode = erOk;
    APIPath = shared::AddPathDelimiter(APIPath);
    CompanyPath = shared::AddPathDelimiter(CompanyPath);
    CommonFiles = shared::AddPathDelimiter(CommonFiles);

    if (F.AdkGetCompanyNameEx) {
        char buffer[kTextBuffer] = {};
        std::int32_t a = 0, b = 0, c = 0;
        Check(F.AdkGetCompanyNameEx(pathBytes(CompanyPath).constData(), 1, pathBytes(CommonFiles).constData(), buffer,
                                    kTextBuffer - 1, &a, &b, &c));
        FCompanyName = fromAnsi(buffer);
    }
    // The result is kept because it decides at the end whether the company is open. Only 0 counts:
    // a code that the check lets pass still gives false.
    const AdkErrorRec open = F.AdkOpen(pathBytes(CommonFiles).constData(), pathBytes(CompanyPath).constData());
    Check(open);
    if (F.AdkGetVersion)
        F.AdkGetVersion(&FMajorVersion, &FMinorVersion);

    const QString ini = FindFileNoCase(CompanyPath, QStringLiteral("ftg.ini"));
    // Both flags start as false, so a company without ftg.ini, or without these keys, counts as
    // having no currency handling. IsSkipField uses them to leave fields out.
    FCurrencyClient = FCurrencySupplier = false;
    if (!ini.isEmpty()) {
        QSettings settings(ini, QSettings::IniFormat);
        FCurrencyClient = settings.value(QStringLiteral("Company/CurrencyClient"), false).toBool();
        FCurrencySupplier = settings.value(QStringLiteral("Company/CurrencySupplier"), false).toBool();
    }

    // The edition is useful but not required. An exception here is logged and the company opens
    // all the same, with Version unchanged.
    if (F.AdkGetVariant) {
        try {
            std::int32_t edition = 0, number = 0;
            char buffer[kErrorBuffer] = {};
            Keep(F.AdkGetVariant(&edition, &number, buffer, kErrorBuffer - 1, pathBytes(APIPath).constData()));
            if (const int value = EditionOf(edition))
                Version = value;
        } catch (...) {
            diag::caught(QStringLiteral("Visma Administrations utgåva kunde inte läsas"));
        }
    }
    FCompanyOpen = open.lRc == 0;
    return FCompanyOpen;
}

int TSPCSAdk::EditionOf(int Index)
{
    // The index counts from 1: 1 gives 2000, 3 gives 500 and 4 gives -100. Outside 1 to 5 the
    // result is 0, which OpenCompany takes as unknown.
    static const int editions[] = {2000, 1000, 500, -100, 200};
    return Index >= 1 && Index <= 5 ? editions[Index - 1] : 0;
}

bool TSPCSAdk::CloseCompany()
{
    // The structure belongs to the open company, so it is freed before the company is closed.
    if (pAdkData)
        Check(F.AdkDeleteStruct(pAdkData));
    pAdkData = nullptr;
    if (!FCompanyOpen)
        return true;
    const bool closed = F.AdkClose() == 0;
    // The flag is cleared even when the library reports a failure, so the company is not closed a
    // second time by Unload.
    FCompanyOpen = false;
    return closed;
}

void TSPCSAdk::FreeData()
{
    if (pAdkData) {
        // The member is cleared before the check, which can throw. Unload would otherwise free the
        // same structure again.
        AdkData data = pAdkData;
        pAdkData = nullptr;
        Check(F.AdkDeleteStruct(data));
    }
}

bool TSPCSAdk::DBOpen()
{
    if (!FCompanyOpen) {
        FErrorText = QStringLiteral("Företaget ej öppnat");
        throw EmyException(FErrorText);
    }
    FFound = false;
    // Table is the caller's wish and iTable the table that is really open; a new Table takes
    // effect here. The old structure is freed first, and the found state, the end state and the
    // sort order start afresh, so SetOrder has to come after this call.
    iTable = Table;
    FreeData();
    pAdkData = F.AdkCreateData(iTable);
    FDbOpen = pAdkData != nullptr;
    FEof = false;
    FSortOrder = soNotSet;
    return FDbOpen;
}

bool TSPCSAdk::DBClose()
{
    FFound = false;
    FreeData();
    // The two pointers are not owned. Dropping them here keeps a later SaveRecords from using
    // datasets that may be gone.
    Head = nullptr;
    Rows = nullptr;
    FDbOpen = false;
    return iError.lRc == 0;
}

bool TSPCSAdk::SetOrder(AdkData Adk, TSortOrder Order)
{
    // SaveRecords passes its structure explicitly; a null structure means the current one.
    AdkData data = Adk ? Adk : pAdkData;
    // The order is forgotten before the call, so after a failure Locate does not search with the
    // key of an order that is not in force.
    FSortOrder = soNotSet;
    Check(F.AdkSetSortOrder(data, Order));
    if (iError.lRc == 0)
        FSortOrder = Order;
    return iError.lRc == 0;
}

// ============================================================ errors

void TSPCSAdk::CheckAdkError(const AdkErrorRec& Rec)
{
    // Table and field texts from the previous error are cleared first, so they cannot end up
    // beside a new code. An accepted code then returns silently, and the caller has to look at the
    // result itself.
    FErrorTabell.clear();
    FErrorField.clear();
    FLastErrorCode = Rec.lRc;
    if (accepted(Rec.lRc))
        return;
    RaiseAdkError(Rec);
}

void TSPCSAdk::RaiseAdkError(const AdkErrorRec& Rec)
{
    // Fetches one of three texts for the same error: 0 is the message, 1 the table and 2 the
    // field. The last two are asked for when the error record names a table or a field.
    auto text = [&](int kind) {
        char buffer[kErrorBuffer] = {};
        if (F.AdkGetErrorText)
            F.AdkGetErrorText(&Rec, kind, buffer, kErrorBuffer - 1);
        return fromAnsi(buffer);
    };
    FErrorText = text(0);
    if (Rec.lDbTable != 0)
        FErrorTabell = text(1);
    if (Rec.lField != 0)
        FErrorField = text(2);
    FErrorCode = Rec.lRc;
    // The library may answer with a text that says there is no table or no field. Such a text is
    // not worth showing, so it is left out of the message.
    if (!shared::IsBlank(FErrorTabell) && !upperAscii(FErrorTabell).contains(QStringLiteral("INGEN DATABASTABELL")))
        FErrorText += QStringLiteral("\r") + QStringLiteral(" Tabell %1 ").arg(FErrorTabell);
    if (!shared::IsBlank(FErrorField) && !upperAscii(FErrorField).contains(QStringLiteral("INGET DATABASFäLT")))
        FErrorText += QStringLiteral("\r") + QStringLiteral(" Fält: %1 ").arg(FErrorField);
    FErrorText = QStringLiteral("Programmet får följande felmeddelande tillbaka från Visma Administration\r\r") + FErrorText;
    throw EmyException(FErrorText, FLastErrorCode);
}

// ============================================================ moving and finding

bool TSPCSAdk::Move(const std::function<AdkErrorRec(AdkData)>& Call, bool IsFirst, bool SetsFound)
{
    // The price list code goes into field 44 of the structure before each move in the article
    // table.
    if (iTable == tArticle && !PrisLista.isEmpty())
        Check(F.AdkSetStr(pAdkData, 44, ansi(PrisLista).constData()));
    // First in accounts and profit centres starts from the chosen booking year, so the code is
    // written to field 0 beforehand. Last and Next leave the field as the current record has it.
    if (IsFirst && (iTable == tAccount || iTable == tProfitCentre) && !BookingYearCode.isEmpty())
        Check(F.AdkSetStr(pAdkData, 0, ansi(BookingYearCode).constData()));
    const AdkErrorRec rec = Call(pAdkData);
    iError = rec;
    const qint32 code = rec.lRc;
    // 78, 79 and 115 are ordinary answers when there is no record to move to. Other codes go to
    // CheckAdkError, which throws unless the code is on the accepted list; the move then just
    // returns false.
    if (code != 0 && code != 78 && code != 79 && code != 115)
        CheckAdkError(rec);
    FEof = code == 79;
    if (SetsFound)
        FFound = code == 0;
    // The event fires for a record that was really reached, not at the end of the table.
    if (code == 0 && AfterScroll)
        AfterScroll(*this);
    return code == 0;
}

bool TSPCSAdk::First()
{
    return Move(F.AdkFirst, true, true);
}

bool TSPCSAdk::Last()
{
    return Move(F.AdkLast, false, true);
}

bool TSPCSAdk::Next()
{
    // Next does not change the found state. A loop that began with First or Locate therefore stays
    // found, and GetRecord reads the current record instead of jumping to the first.
    return Move(F.AdkNext, false, false);
}

bool TSPCSAdk::NextEx()
{
    // A library without the newer function moves with the ordinary Next, so callers need not know
    // the version.
    if (!F.AdkNextEx)
        return Next();
    return Move([this](AdkData data) { return F.AdkNextEx(data, 0); }, false, false);
}

// Gives the id of the field that Locate fills for a table and sort order: supplier invoices use
// field 1 by supplier number and field 0 by document number. -1 means that no key is known, so a
// new sort order needs a line here before Locate can use it.
int TSPCSAdk::KeyField(TTables ATable, TSortOrder Order)
{
    switch (ATable) {
    case tCustomer:
        switch (Order) {
        case soCustomerNr: return 0;
        case soCustomerName: return 1;
        case soCustomerShortName: return 2;
        case soCustomerPostCode: return 6;
        case soCustomerSortOrder: return 58;
        default: return -1;
        }
    case tArticle:
        switch (Order) {
        case soArticleNr: return 0;
        case soArticleName: return 1;
        case soArticleShortName: return 3;
        case soArticleSortOrder: return 8;
        case soArticleGroup: return 4;
        default: return -1;
        }
    case tSupplier:
        switch (Order) {
        case soSupplierNr: return 0;
        case soSupplierName: return 1;
        case soSupplierShortName: return 2;
        case soSupplierSortOrder: return 31;
        case soSupplierTelephone: return 9;
        default: return -1;
        }
    case tInvoiceHead:
        switch (Order) {
        case soCustomerNr: return 14;
        case soCustomerName: return 15;
        case soInvoiceNr: return 0;
        case soInvoiceDate: return 8;
        case soInvoiceNotPayedCustomerNr: return 14;
        default: return -1;
        }
    case tOrderHead:
        switch (Order) {
        case soCustomerNr: return 14;
        case soCustomerName: return 15;
        case soOrderNr: return 0;
        case soOrderDate: return 8;
        default: return -1;
        }
    case tSupplierInvoiceHead:
        switch (Order) {
        case soSupplierNr: return 1;
        case soSupplierInvoiceNr: return 0;
        case soSupplierInvoiceExpireDate: return 9;
        case soSupplierInvoiceNotPayedInvoiceNr: return 0;
        case soSupplierInvoiceNotPayedSupplierNr: return 1;
        case soSupplierInvoiceNotPayedExpireDate: return 9;
        case soSupplierInvoicePayedSupplierNr: return 9;
        default: return -1;
        }
    case tProjekt:
        switch (Order) {
        case soProjectCode: return 0;
        case soProjectName: return 1;
        default: return -1;
        }
    case tDelivery_Note_Head:
        switch (Order) {
        case soDeliveryNoteNr: case soDeliveryNoteInvoiceNotSentDeliveryNoteNr: return 0;
        case soDeliveryNoteSupplierNumber: case soDeliveryNoteInvoiceNotSentSupplierNumber: return 1;
        case soDeliveryNoteSupplierName: case soDeliveryNoteInvoiceNotSentSupplierName: return 2;
        default: return -1;
        }
    case tProfitCentre:
        // Whatever the order, the key is field 1, because field 0 holds the booking year code that
        // First and Locate write.
        return 1;
    case tCodeOfSeller: case tCodeOfUnit: case tManualDeliveryIn: case tCodeOfCurrency:
        return 0;
    default:
        return -1;
    }
}

// Writes the value into the key field, lets the library search and reads the key back to see
// whether the record is the right one. The key depends on the sort order, so SetOrder must have
// succeeded first.
bool TSPCSAdk::Locate(AdkData Adk, const QString& Value, bool SoftSeek)
{
    if (!Adk) {
        FErrorText = QStringLiteral("Tabellen är ej öppnad");
        throw EmyException(FErrorText);
    }
    FFound = false;
    if ((Table == tAccount || Table == tProfitCentre) && !BookingYearCode.isEmpty())
        Check(F.AdkSetStr(pAdkData, 0, ansi(BookingYearCode).constData()));
    // A time is read in the user's short format, then in ISO format. One millisecond is added
    // before the search.
    if (FSortOrder == soTimeStamp) {
        QDateTime moment = QLocale().toDateTime(Value, QLocale::ShortFormat);
        if (!moment.isValid())
            moment = QDateTime::fromString(Value, Qt::ISODateWithMs);
        return LocateTimeStamp(moment.addMSecs(1));
    }
    const int key = KeyField(static_cast<TTables>(iTable), FSortOrder);
    if (iTable == tArticle && !PrisLista.isEmpty())
        Check(F.AdkSetStr(Adk, 44, ansi(PrisLista).constData()));
    std::int32_t type = 0;
    Check(F.AdkGetType(Adk, key, &type));
    // An empty value is never searched for; the answer is false and the found state stays off.
    // SaveRecords relies on this to add a head that has no number yet.
    if (Value.isEmpty())
        return false;
    const QLocale locale = numberLocale();
    if (type == adkString)
        Check(F.AdkSetStr(Adk, key, ansi(Value).constData()));
    else if (type == adkInteger || type == adkFloat)
        Check(F.AdkSetDouble(Adk, key, locale.toDouble(Value)));

    bool result = false;
    const AdkErrorRec find = F.AdkFind(Adk);
    iError = find;
    // Both 0 and 207 go on to the comparison, so the code alone does not prove a hit. Other codes
    // throw or, if they are accepted, end as not found.
    if (find.lRc != 0 && find.lRc != 207) {
        CheckAdkError(find);
    } else if (SoftSeek) {
        // A soft search is content with the record the library stopped at, even if its key differs
        // from the value.
        result = true;
    } else if (type == adkString) {
        char buffer[kTextBuffer] = {};
        Check(F.AdkGetStr(Adk, key, buffer, kTextBuffer - 1));
        FKeyFromSPCS = fromAnsi(buffer);
        result = FKeyFromSPCS.toUpper() == Value.toUpper();
    } else if (type == adkInteger || type == adkFloat) {
        double number = 0;
        Check(F.AdkGetDouble(Adk, key, &number));
        // The comparison is between texts: "01234" finds number 1234, but "1234" is not equal to
        // "01234" and the result is false. Numbers have to be passed without leading zeros.
        result = locale.toString(number, 'g', 15) == Value;
    }
    FEof = false;
    FFound = result;
    return result;
}

bool TSPCSAdk::LocateTimeStamp(const QDateTime& DateTime)
{
    try {
        const qint32 number = DateTimeToAdkLong(DateTime);
        // Customers have their time stamp in field 94; for other tables the library is asked for
        // the field.
        std::int32_t field = 94;
        if (iTable != tCustomer) {
            if (!F.AdkGetTimeStampField)
                throw EmyException(FErrorText);
            Check(F.AdkGetTimeStampField(pAdkData, &field));
        }
        Check(F.AdkSetDate(pAdkData, field, number));
        const AdkErrorRec find = F.AdkFind(pAdkData);
        Check(find);
        FFound = find.lRc == 0;
    } catch (...) {
        // Any failure on the way, including a library without time stamps, means not found. The
        // caller gets no exception from this search.
        FFound = false;
    }
    return FFound;
}

AdkErrorRec TSPCSAdk::AdkSearch(AdkData Adk)
{
    // A bare search without the check: the caller receives the code and has to judge it, and the
    // found state is not changed.
    iError = F.AdkFind(Adk);
    return iError;
}

// ============================================================ conversions

qint32 TSPCSAdk::DateToAdkLong(const QDate& Date)
{
    // The date crosses as text in the form 2024-03-05. The number starts at 0, the value GRecord
    // reads as no date.
    std::int32_t number = 0;
    Keep(F.AdkDateToLong(Date.toString(QStringLiteral("yyyy-MM-dd")).toLatin1().constData(), &number));
    return number;
}

qint32 TSPCSAdk::DateTimeToAdkLong(const QDateTime& DateTime)
{
    QDateTime moment = DateTime;
    // A time in the first hour of the day is moved on by one millisecond. Together with the one
    // Locate adds, a search for 00:00:00.000 is sent as 00:00:00.002.
    if (moment.time().hour() == 0)
        moment = moment.addMSecs(1);
    std::int32_t number = 0;
    if (!F.AdkDateTimeToLong)
        return 0;
    Keep(F.AdkDateTimeToLong(moment.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1().constData(), &number));
    return number;
}

QDateTime TSPCSAdk::LongToDateTime(qint32 Value)
{
    if (Value == 0 || !F.AdkLongToDateTime)
        return {};
    char buffer[40] = {};
    Keep(F.AdkLongToDateTime(Value, buffer, 40));
    const QString text = fromAnsi(buffer).trimmed();
    // The text is tried with milliseconds first and then without. If neither form fits, the result
    // is an invalid date-time, the same as for the value 0.
    QDateTime moment = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    if (!moment.isValid())
        moment = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return moment;
}

QString TSPCSAdk::GetBookYearId(const QDate& Date)
{
    char buffer[2] = {};
    Check(F.AdkGetBookingYearId(DateToAdkLong(Date), buffer, 2));
    return fromAnsi(buffer);
}

bool TSPCSAdk::GetCompanySetting(const QString& Name)
{
    std::int32_t value = 0;
    Check(F.AdkGetCompanySetting(ansi(Name).constData(), &value));
    return value == 1;
}

QDate TSPCSAdk::AdkLongToDate(qint32 Value, bool& Ok)
{
    char buffer[21] = {};
    Keep(F.AdkLongToDate(Value, buffer, 21));
    // Ten characters are kept, which cuts off a time part. Three numeric parts are not enough:
    // "2024-02-30" passes that test but is no date, so Ok stays false.
    const QString text = fromAnsi(buffer).trimmed().left(10);
    const QStringList parts = text.split(QLatin1Char('-'));
    Ok = false;
    if (parts.size() != 3)
        return {};
    for (const QString& part : parts) {
        bool number = false;
        part.toInt(&number);
        if (!number)
            return {};
    }
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    Ok = date.isValid();
    return date;
}

// ============================================================ records

bool TSPCSAdk::IsSkipField(TTables ATable, int FieldId) const
{
    // Tells whether a field is to be left alone in this edition and company. An edition rule that
    // applies returns at once, so the currency rules further down are not consulted for that
    // table.
    auto among = [FieldId](std::initializer_list<int> ids) {
        for (int id : ids)
            if (id == FieldId)
                return true;
        return false;
    };
    // By edition: the first row that fits the table and edition decides.
    switch (ATable) {
    case tCustomer:
        if (Version == 1000)
            return among({2, 40, 60});
        if (Version == 500)
            return among({2, 27, 28, 40, 58, 60});
        break;
    case tArticle:
        if (Version == 1000 || Version == 500)
            return among({3, 11, 12, 13, 14, 17, 18, 26, 27, 28}) || inRange(FieldId, 49, 66);
        break;
    case tPrm:
        if (Version == 1000 || Version == 500)
            return among({14, 15, 30}) || inRange(FieldId, 20, 28);
        break;
    case tInvoiceHead:
        if (Version == 500)
            return among({29, 31, 32, 42, 63, 88, 95});
        if (Version == 1000)
            return among({29, 42, 88, 95});
        break;
    case tInvoiceRow:
        if (Version == 500)
            return among({3, 4, 13, 17, 18, 22, 23, 25});
        if (Version == 1000)
            return among({4, 17, 18, 22, 23, 25});
        // Editions other than 500 and 1000 leave out fields 25 and 27 of an invoice row, the same
        // two as for order and supplier invoice rows below.
        return among({25, 27});
    case tOrderRow:
    case tSupplierInvoiceRow:
        return among({25, 27});
    default:
        break;
    }
    // By the company's currency settings.
    if (!FCurrencyClient) {
        if (ATable == tCustomer)
            return among({37, 38});
        if (ATable == tInvoiceHead)
            return inRange(FieldId, 33, 36);
        if (ATable == tCodeOfPriceList)
            return among({2, 3});
    } else if (!FCurrencySupplier) {
        if (ATable == tSupplier)
            return among({15, 16}) || inRange(FieldId, 32, 42);
        if (ATable == tSupplierInvoiceHead)
            return among({10, 11, 27}) || inRange(FieldId, 29, 32);
    }
    return false;
}

void TSPCSAdk::TagFields(db::ClientDataSet& DataSet, TTables ATable) const
{
    // Tag carries the decision to GRecord and PutRecordFields, which pass over fields with a Tag
    // other than 0. The tags are set again before each read or save because edition and currency
    // settings belong to the open company.
    for (int i = 0; i < DataSet.FieldCount(); ++i)
        DataSet.Fields(i).Tag = IsSkipField(ATable, adkId(DataSet, i)) ? 99 : 0;
}

// Adds the description of one library field, or nothing when the name is already taken. Names are
// compared without regard to letter case.
void TSPCSAdk::AddAdkFieldDef(int TableId, AdkData Adk, int FieldId, QList<db::FieldDef>& FieldDefs)
{
    std::int32_t type = 0;
    std::int32_t length = 0;
    Check(F.AdkGetType(Adk, FieldId, &type));
    QString name;
    if (type != adkUnused) {
        Check(F.AdkGetLength(Adk, FieldId, &length));
        char buffer[kTextBuffer] = {};
        Check(F.AdkGetFieldName(TableId, FieldId, buffer, kTextBuffer - 1));
        name = fromAnsi(buffer).trimmed();
    }
    // Unused fields get a name with their id, so that several of them do not count as duplicates
    // of one another and disappear.
    if (type == adkUnused || name.compare(QStringLiteral("NOT_USED"), Qt::CaseInsensitive) == 0)
        name = QStringLiteral("Unused") + QString::number(FieldId);
    // The suffix is added before the duplicate test, so field 52 is compared and stored under the
    // longer name.
    if (TableId == tArticle && FieldId == 52)
        name += QStringLiteral("_f");
    if (TableId == tPrm && FieldId == 13)
        name = QStringLiteral("VATNR");
    for (const db::FieldDef& def : FieldDefs)
        if (def.name.compare(name, Qt::CaseInsensitive) == 0)
            return;
    db::FieldDef def;
    // A field of the unused type 7 steps in is stored as "Field7", while one that is merely named
    // NOT_USED keeps "Unused7".
    def.name = type == adkUnused ? QStringLiteral("Field") + QString::number(FieldId) : name;
    def.type = datasetType(type);
    def.size = type == adkString ? length : 0;
    FieldDefs << def;
}

void TSPCSAdk::CreateDataSet(db::ClientDataSet& DataSet, TTables ATable)
{
    // The numbers of the row fields are reset on each call and set again at the end if the table
    // is a row table. With a head and a row layout, the row layout therefore has to be made last,
    // as GetRecord would otherwise ask for field -1.
    FRowsField = -1;
    FNoRowsField = -1;
    DataSet.Close();
    DataSet.FieldDefs().clear();
    AdkData adk = pAdkData;
    int tableId = iTable;
    // With a table given, the fields are read from a temporary structure, so the current record is
    // not disturbed. With tDefault the structure opened by DBOpen is used, and it is not freed
    // here.
    const bool own = ATable != tDefault;
    if (own) {
        tableId = ATable;
        adk = F.AdkCreateData(tableId);
    }
    QVector<int> ids;
    try {
        const int count = fieldCount(tableId, FDLLVersionMajor);
        for (int id = 0; id < count; ++id) {
            // An id is noted only if the definition list grew. With id 2 dropped as a duplicate
            // the list becomes 0, 1, 3 and stays in step with the dataset's fields.
            const qsizetype before = DataSet.FieldDefs().size();
            AddAdkFieldDef(tableId, adk, id, DataSet.FieldDefs());
            if (DataSet.FieldDefs().size() > before)
                ids << id;
        }
    } catch (...) {
        if (own && adk)
            F.AdkDeleteStruct(adk);
        throw;
    }
    if (own && adk)
        F.AdkDeleteStruct(adk);
    // The connection is made once per dataset, at its first layout. It removes the entry when the
    // dataset dies, so a later dataset at the same address does not inherit foreign ids.
    if (!fieldIds().contains(&DataSet))
        connect(&DataSet, &QObject::destroyed, &DataSet, [ds = &DataSet] { fieldIds().remove(ds); });
    fieldIds().insert(&DataSet, ids);

    // Ids of the head fields that hold the rows and their count. For supplier invoices they are 36
    // and 37, the same numbers SaveRecords writes to, so the two places must agree.
    switch (tableId) {
    case tOrderRow: case tOfferRow: case tInvoiceRow:
        FRowsField = 103;
        FNoRowsField = 104;
        break;
    case tSupplierInvoiceRow:
        FRowsField = 36;
        FNoRowsField = 37;
        break;
    case tDelivery_Note_Row:
        FRowsField = 14;
        FNoRowsField = 15;
        break;
    default:
        break;
    }
}

void TSPCSAdk::GRecord(AdkData Adk, db::ClientDataSet& DataSet)
{
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        db::Field& field = DataSet.Fields(i);
        if (field.Tag != 0)
            continue;
        const int id = adkId(DataSet, i);
        try {
            switch (field.DataType()) {
            case db::FieldType::String: {
                char buffer[kTextBuffer] = {};
                Check(F.AdkGetStr(Adk, id, buffer, kTextBuffer - 1));
                field.SetAsString(fromAnsi(buffer).trimmed());
                break;
            }
            case db::FieldType::Integer:
            // The library delivers whole numbers as double, so the value is rounded and not cut
            // off: 41.9999999 becomes 42.
            case db::FieldType::LargeInt: {
                double number = 0;
                Check(F.AdkGetDouble(Adk, id, &number));
                field.SetAsLargeInt(std::llround(number));
                break;
            }
            case db::FieldType::Float: {
                double number = 0;
                Check(F.AdkGetDouble(Adk, id, &number));
                field.SetAsFloat(number);
                break;
            }
            case db::FieldType::Boolean: {
                std::int32_t value = 0;
                Check(F.AdkGetBool(Adk, id, &value));
                field.SetAsBoolean(value == 1);
                break;
            }
            case db::FieldType::DateTime:
            case db::FieldType::Date: {
                std::int32_t number = 0;
                Check(F.AdkGetDate(Adk, id, &number));
                // The library keeps 0 for a date that was never given.
                if (number == 0) {
                    field.Clear();
                    break;
                }
                bool ok = false;
                const QDate date = AdkLongToDate(number, ok);
                if (!ok) {
                    // The date is fetched once more as plain text, so that the message shows what
                    // the library really holds.
                    char buffer[21] = {};
                    F.AdkLongToDate(number, buffer, 21);
                    FErrorText = QStringLiteral("Felaktigt datum \"%1\" i fältet ").arg(fromAnsi(buffer).trimmed());
                    throw EmyException(FErrorText);
                }
                field.SetAsDate(date);
                break;
            }
            default:
                break;
            }
        } catch (const std::exception&) {
            // The half-filled record is dropped before the error goes on. The field's name is
            // appended to the message, since the library's text alone may not tell which column
            // failed.
            DataSet.Cancel();
            if (!FErrorText.isEmpty())
                throw EmyException(FErrorText + field.FieldName(), FLastErrorCode);
            throw EmyException(QStringLiteral(" ") + field.FieldName() + QStringLiteral("Fält ") + QString::number(i),
                               FLastErrorCode);
        }
    }
}

void TSPCSAdk::GetRecord(db::ClientDataSet& DataSet, db::ClientDataSet* Detail)
{
    // Without a found record the read starts at the first one. After a failed Locate this would
    // return an unrelated record, so callers check the search result before they come here.
    if (!FFound)
        Keep(F.AdkFirst(pAdkData));
    // A dataset without a layout gets that of the open table. One that is already active keeps its
    // own, so a scratch dataset must not be reused for another table.
    if (!DataSet.Active()) {
        // The rows fields come from the row table's definitions made beforehand; the head's own
        // definitions must not forget them.
        const int rowsField = FRowsField, noRowsField = FNoRowsField;
        CreateDataSet(DataSet, tDefault);
        DataSet.CreateDataSet();
        if (FRowsField < 0) {
            FRowsField = rowsField;
            FNoRowsField = noRowsField;
        }
    }
    // The record is added to what the dataset already holds; loops that want one at a time empty
    // it first.
    DataSet.Append();
    TagFields(DataSet, Table);
    GRecord(pAdkData, DataSet);
    if (Detail) {
        TTables rowTable = tDefault;
        switch (Table) {
        case tInvoiceHead: case tDelivery_Note_Head: rowTable = tInvoiceRow; break;
        case tOrderHead: rowTable = tOrderRow; break;
        case tSupplierInvoiceHead: rowTable = tSupplierInvoiceRow; break;
        default: break;
        }
        TagFields(*Detail, rowTable);
        try {
            double rows = 0;
            // The head says how many rows it has, as a double that is rounded. The rows are then
            // fetched by index from 0, and a count of 0 adds nothing.
            Check(F.AdkGetDouble(pAdkData, FNoRowsField, &rows));
            const int count = static_cast<int>(std::lround(rows));
            for (int i = 0; i < count; ++i) {
                AdkData row = nullptr;
                Check(F.AdkGetData(pAdkData, FRowsField, i, &row));
                Detail->Append();
                GRecord(row, *Detail);
                Detail->Post();
            }
        } catch (...) {
            // If a row fails, the head is cancelled too, so the dataset is not left in the middle
            // of an insert.
            if (DataSet.State() == db::DataSetState::Insert)
                DataSet.Cancel();
            throw;
        }
        Detail->First();
    }
    // The filter runs after the head and its rows are read, so it can judge by their values. A
    // refusal cancels the head.
    bool accept = true;
    if (OnFilter)
        OnFilter(*this, accept);
    if (accept)
        DataSet.Post();
    else
        DataSet.Cancel();
}

// Copies a dataset record's values into a library structure. It returns true as soon as one field
// qualifies, even if the value was already the same, and SaveRecords writes the record only then.
bool TSPCSAdk::PutRecordFields(AdkData Adk, db::ClientDataSet& DataSet, bool IsNew)
{
    bool result = false;
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        db::Field& field = DataSet.Fields(i);
        const int id = adkId(DataSet, i);
        // Null is passed over like an unassigned field, so emptying a field in the dataset does
        // not empty it in Visma Administration.
        if (field.Tag != 0 || field.DataType() == db::FieldType::Blob || !field.AssignedInCurrentChange()
            || !F.AdkIsReadWrite(Adk, id) || field.IsNull())
            continue;
        result = true;
        switch (field.DataType()) {
        case db::FieldType::String:
        case db::FieldType::Memo: {
            char buffer[kTextBuffer] = {};
            // The current value is read first, and for an existing record the library is called
            // only when the value differs. A new record gets each qualifying value.
            Check(F.AdkGetStr(Adk, id, buffer, kTextBuffer - 1));
            const QString value = field.AsString();
            if (IsNew || fromAnsi(buffer).compare(value, Qt::CaseInsensitive) != 0)
                Check(F.AdkSetStr(Adk, id, ansi(value).constData()));
            break;
        }
        case db::FieldType::Integer:
        case db::FieldType::LargeInt:
        case db::FieldType::Float: {
            double current = 0;
            Check(F.AdkGetDouble(Adk, id, &current));
            const double value = field.AsFloat();
            if (IsNew || current != value)
                Check(F.AdkSetDouble(Adk, id, value));
            break;
        }
        case db::FieldType::Boolean: {
            std::int32_t current = 0;
            Check(F.AdkGetBool(Adk, id, &current));
            const std::int32_t value = field.AsBoolean() ? 1 : 0;
            if (IsNew || current != value)
                Check(F.AdkSetBool(Adk, id, value));
            break;
        }
        case db::FieldType::DateTime:
        case db::FieldType::Date: {
            const qint32 value = DateToAdkLong(field.AsDate());
            std::int32_t current = 0;
            Check(F.AdkGetDate(Adk, id, &current));
            if (IsNew || current != value)
                Check(F.AdkSetDate(Adk, id, value));
            break;
        }
        default:
            break;
        }
    }
    return result;
}

void TSPCSAdk::CheckWritten(const AdkErrorRec& Rec)
{
    // A record counts as written only on 0: the codes a read may pass over would otherwise let a
    // refused write look like a booked one.
    iError = Rec;
    // These are the same resets as in CheckAdkError, needed because RaiseAdkError throws with
    // FLastErrorCode and adds the table and field texts.
    FErrorTabell.clear();
    FErrorField.clear();
    FLastErrorCode = Rec.lRc;
    if (Rec.lRc != 0)
        RaiseAdkError(Rec);
}

bool TSPCSAdk::SaveRecords()
{
    // The save works on a new structure, so the record found earlier is no longer current and has
    // to be searched for again below.
    if (pAdkData && F.AdkDeleteStruct)
        Keep(F.AdkDeleteStruct(pAdkData));
    pAdkData = F.AdkCreateData(iTable);
    // Frees the structure on each way out, by return or by exception. Afterwards no table is open,
    // so DBOpen is needed before the next search.
    struct Release {
        TSPCSAdk& adk;
        ~Release()
        {
            if (adk.pAdkData && adk.F.AdkDeleteStruct)
                adk.Keep(adk.F.AdkDeleteStruct(adk.pAdkData));
            adk.pAdkData = nullptr;
            adk.FDbOpen = false;
        }
    } release{*this};
    if (!pAdkData || !Head)
        return false;

    db::ClientDataSet& head = *Head;
    head.First();
    TagFields(head, Table);
    while (!head.Eof()) {
        if (OnSaveRecords)
            OnSaveRecords(*this);

        // The key decides between update and add. A table without a key name here, such as the
        // periodic adjustments, skips the search and gets a new record.
        QString keyName;
        TSortOrder order = soNotSet;
        switch (Table) {
        case tCustomer: order = soCustomerNr; keyName = QStringLiteral("kundnr"); break;
        case tArticle: order = soArticleNr; keyName = QStringLiteral("artnr"); break;
        case tSupplier: order = soSupplierNr; keyName = QStringLiteral("levnr"); break;
        case tInvoiceHead: order = soInvoiceNr; keyName = QStringLiteral("doknr"); break;
        case tOrderHead: order = soOrderNr; keyName = QStringLiteral("doknr"); break;
        case tProjekt: order = soProjectCode; keyName = QStringLiteral("projekt"); break;
        case tSupplierInvoiceHead: order = soSupplierInvoiceNr; keyName = QStringLiteral("loepnr"); break;
        default: break;
        }
        bool found = false;
        QString key;
        if (!keyName.isEmpty()) {
            // The order has to be set on the new structure, because Locate takes its key field
            // from the sort order. An empty or unknown key leaves found false.
            SetOrder(pAdkData, order);
            key = head.FieldByName(keyName).AsString();
            found = Locate(pAdkData, key, false);
        }
        shared::LogClientDataSetAs(QStringLiteral("Head"), &head);
        const bool write = PutRecordFields(pAdkData, head, !found);
        // Locate ignores letter case, and PutRecordFields does not write text that differs in case
        // alone. Writing the key here stores it in the dataset's spelling.
        if (found && (Table == tCustomer || Table == tSupplier || Table == tProjekt))
            Check(F.AdkSetStr(pAdkData, 0, ansi(key).constData()));

        if (Rows) {
            db::ClientDataSet& rows = *Rows;
            const int count = rows.RecordCount();
            // The row count goes into the head before the rows are attached, and the row array
            // further down is made for the same number.
            Check(F.AdkSetDouble(pAdkData, Table == tSupplierInvoiceHead ? 37 : 104, count));
            if (Table == tInvoiceHead)
                TagFields(rows, tInvoiceRow);
            else if (Table == tOrderHead)
                TagFields(rows, tOrderRow);
            AdkData array = F.AdkCreateDataRow(Table == tSupplierInvoiceHead ? tSupplierInvoiceRow : tInvoiceRow, count);
            rows.First();
            for (int i = 0; i < count && !rows.Eof(); ++i) {
                // The rows of a new document are written in full; for an existing one, values that
                // are already equal are left out.
                PutRecordFields(F.AdkGetDataRow(array, i), rows, !found);
                rows.Next();
            }
            Check(F.AdkSetData(pAdkData, Table == tSupplierInvoiceHead ? 36 : 103, array));
        }

        // If no head field qualified, nothing is sent to the library, and the rows attached above
        // are not saved either.
        if (write) {
            if (!found) {
                AdkErrorRec added{};
                try {
                    added = F.AdkAdd(pAdkData);
                } catch (...) {
                    added = iError;
                }
                CheckWritten(added);
                // The library numbers a new record itself and keeps the number in field 0. It is
                // copied into the head dataset, which is how SaveInvoice and SavePeriod learn the
                // number or id.
                auto readNumber = [&](const QString& fieldName) {
                    double number = 0;
                    Check(F.AdkGetDouble(pAdkData, 0, &number));
                    head.Edit();
                    head.FieldByName(fieldName).SetAsLargeInt(std::llround(number));
                    head.Post();
                };
                auto readText = [&](const QString& fieldName) {
                    char buffer[kTextBuffer] = {};
                    Check(F.AdkGetStr(pAdkData, 0, buffer, kTextBuffer - 1));
                    head.Edit();
                    head.FieldByName(fieldName).SetAsString(fromAnsi(buffer).trimmed());
                    head.Post();
                };
                // For tables not listed, the key is not read back, so the dataset keeps what the
                // caller put there.
                switch (Table) {
                case tOrderHead: case tInvoiceHead: readNumber(QStringLiteral("doknr")); break;
                case tCustomer: readText(QStringLiteral("kundnr")); break;
                case tSupplierInvoiceHead: readNumber(QStringLiteral("loepnr")); break;
                case tPERIODIC_ADJUSTMENT: readText(QStringLiteral("id")); break;
                default: break;
                }
            } else {
                // An update does not change the key, so nothing is read back; the result code must
                // be 0 here as well.
                CheckWritten(F.AdkUpdate(pAdkData));
            }
        }
        head.Next();
    }
    return true;
}

} // namespace norvika::erp::visma
