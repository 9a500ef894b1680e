#pragma once

// The binding to Visma Administration's data through its integration library (adk.dll): finds and
// loads the library, resolves its functions into one table, opens one company, and moves records
// between the library's tables and client datasets.
//
// The library is opened by its full path from the folder the installation names; nothing changes
// the process's current directory. Visma Administration itself does not run on this platform: the
// binding works with any library of the contract in AdkApi.h.

#include "AdkApi.h"

#include <QDateTime>
#include <QLibrary>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace db {
class ClientDataSet;
struct FieldDef;
}

namespace norvika::erp::visma {

enum TErrorCode { erOk, erSPCSPath, erCompanyPath };
enum TInvoiceType { itUpdated = 0x1, itCredit = 0x2 };

// The library's functions; each nil until resolved.
struct TAdkFunctions {
    TAdkOpen AdkOpen = nullptr;
    TAdkClose AdkClose = nullptr;
    TAdkCreateData AdkCreateData = nullptr;
    TAdkCreateDataRow AdkCreateDataRow = nullptr;
    TAdkGetDataRow AdkGetDataRow = nullptr;
    TAdkDeleteStruct AdkDeleteStruct = nullptr;
    TAdkGetStr AdkGetStr = nullptr;
    TAdkGetBool AdkGetBool = nullptr;
    TAdkGetData AdkGetData = nullptr;
    TAdkGetDouble AdkGetDouble = nullptr;
    TAdkGetDate AdkGetDate = nullptr;
    TAdkSetStr AdkSetStr = nullptr;
    TAdkSetBool AdkSetBool = nullptr;
    TAdkSetData AdkSetData = nullptr;
    TAdkSetDouble AdkSetDouble = nullptr;
    TAdkSetDate AdkSetDate = nullptr;
    TAdkGetLength AdkGetLength = nullptr;
    TAdkGetFieldName AdkGetFieldName = nullptr;
    TAdkRecordCall AdkAdd = nullptr;
    TAdkRecordCall AdkUpdate = nullptr;
    TAdkRecordCall AdkFind = nullptr;
    TAdkSetSortOrder AdkSetSortOrder = nullptr;
    TAdkRecordCall AdkNext = nullptr;
    TAdkNextEx AdkNextEx = nullptr;
    TAdkRecordCall AdkFirst = nullptr;
    TAdkRecordCall AdkLast = nullptr;
    TAdkRecordCall AdkDelete = nullptr;
    TAdkDeleteRow AdkDeleteRow = nullptr;
    TAdkLongToDate AdkLongToDate = nullptr;
    TAdkDateToLong AdkDateToLong = nullptr;
    TAdkDateTimeToLong AdkDateTimeToLong = nullptr;
    TAdkLongToDateTime AdkLongToDateTime = nullptr;
    TAdkGetErrorText AdkGetErrorText = nullptr;
    TAdkGetType AdkGetType = nullptr;
    TAdkGetDecimals AdkGetDecimals = nullptr;
    TAdkIsReadWrite AdkIsReadWrite = nullptr;
    TAdkSetWarningFunction AdkSetWarningFunction = nullptr;
    TAdkGetVariant AdkGetVariant = nullptr;
    TAdkGetCompanyName AdkGetCompanyName = nullptr;
    TAdkGetCompanyName AdkGetCompanyNameEx = nullptr;
    TAdkGetProgramDatabaseVersion AdkGetProgramDatabaseVersion = nullptr;
    TAdkGetBookingYearId AdkGetBookingYearId = nullptr;
    TAdkGetCompanySetting AdkGetCompanySetting = nullptr;
    TAdkGetTimestampField AdkGetTimeStampField = nullptr;
    TAdkGetVersion AdkGetVersion = nullptr;
};

// Where Visma Administration is installed, as the installation's norvika.ini names it: section
// "SpcsAdm.Exe", keys AdkDll (the library's folder) and CommonFiles; when AdkDll is blank there,
// both from section "SpcsFor.Exe".
struct TAdkInstallation {
    QString AdkDll;
    QString CommonFiles;
};
TAdkInstallation FindAdkInstallation();

// The file in folder whose name equals name without regard to case; blank when none.
QString FindFileNoCase(const QString& folder, const QString& name);

class TSPCSAdk : public QObject {
    Q_OBJECT
public:
    using TOnFilterEvent = std::function<void(TSPCSAdk& Sender, bool& Accept)>;
    using TNotifyEvent = std::function<void(TSPCSAdk& Sender)>;

    // Finds the library's folder and the common files through FindAdkInstallation; loads nothing.
    explicit TSPCSAdk(QObject* owner = nullptr);
    // Frees the data record, closes the company, waits UnloadTimeOut and unloads the library.
    ~TSPCSAdk() override;

    // ---- published properties
    QString CommonFiles;
    QString APIPath;
    QString CompanyPath;
    int InvoiceTypes = 0;
    TTables Table = tDefault;
    TNotifyEvent AfterScroll;
    TOnFilterEvent OnFilter;
    TNotifyEvent OnSaveRecords;
    db::ClientDataSet* Head = nullptr;   // not owned
    db::ClientDataSet* Rows = nullptr;   // not owned
    int Version = 0;                     // edition value, 0 until known
    QString PrisLista;
    QString BookingYearCode;
    int UnloadTimeOut = 100;
    bool Active() const { return FDbOpen; }
    void SetActive(bool active) { FDbOpen = active; }
    const QString& ErrorText() const { return FErrorText; }
    const QString& ErrorTabell() const { return FErrorTabell; }
    const QString& ErrorField() const { return FErrorField; }
    qint32 ErrorCode() const { return FErrorCode; }
    bool Eof() const { return FEof; }
    const QString& KeyFromSPCS() const { return FKeyFromSPCS; }
    const QString& CompanyName() const { return FCompanyName; }
    const QString& DLLVersion() const { return FDLLVersion; }
    const QString& NewInstallPath() const { return FNewSPCSPath; }
    qint32 LastErrorCode() const { return FLastErrorCode; }
    qint32 MajorVersion() const { return FMajorVersion; }
    qint32 MinorVersion() const { return FMinorVersion; }
    bool CompanyOpen() const { return FCompanyOpen; }
    bool Found() const { return FFound; }
    bool CurrencyClient() const { return FCurrencyClient; }
    bool CurrencySupplier() const { return FCurrencySupplier; }
    TSortOrder SortOrder() const { return FSortOrder; }
    const TAdkFunctions& Functions() const { return F; }
    // How the unload waits (milliseconds); the tests put a clock of their own here.
    std::function<void(int)> Wait;

    // ---- operations
    bool Activate();
    bool SPCSLoaded() const { return m_library.isLoaded(); }
    bool CheckSPCSInstallation() const { return true; }
    bool NewApi() const { return F.AdkGetCompanyName != nullptr; }
    bool OpenCompany();
    bool CloseCompany();
    bool DBOpen();
    bool DBClose();
    bool SetOrder(TSortOrder Order) { return SetOrder(nullptr, Order); }
    bool SetOrder(AdkData Adk, TSortOrder Order);
    bool First();
    bool Last();
    bool Next();
    bool NextEx();
    bool Locate(const QString& Value, bool SoftSeek = false) { return Locate(pAdkData, Value, SoftSeek); }
    bool Locate(AdkData Adk, const QString& Value, bool SoftSeek = false);
    bool LocateTimeStamp(const QDateTime& DateTime);
    AdkErrorRec AdkSearch(AdkData Adk);

    // ---- records (field definitions, reading, writing)
    void CreateDataSet(db::ClientDataSet& DataSet, TTables ATable = tDefault);
    void GetRecord(db::ClientDataSet& DataSet, db::ClientDataSet* Detail = nullptr);
    void GRecord(AdkData Adk, db::ClientDataSet& DataSet);
    bool SaveRecords();
    bool IsSkipField(TTables ATable, int FieldId) const;

    QString GetBookYearId(const QDate& Date);
    bool GetCompanySetting(const QString& Name);
    QDateTime LongToDateTime(qint32 Value);
    qint32 DateToAdkLong(const QDate& Date);
    qint32 DateTimeToAdkLong(const QDateTime& DateTime);

    // Raises EmyException for a return code that is not accepted.
    void CheckAdkError(const AdkErrorRec& Rec);
    bool LoadAdkLibrary(const QString& Folder);
    // Resolves one function by its decorated name ("_AdkOpen@8" is looked up as AdkOpen); raises
    // EmyException "Kunde inte ladda function: <name>" when it is missing.
    QFunctionPointer GetAdkProc(const char* Name);
    static void AdkWarning(AdkErrorRec* Warning);

    // The field of the open table that Locate searches in a sort order; -1 none.
    static int KeyField(TTables ATable, TSortOrder Order);
    // The edition value of an index of the library's edition function (1..5); 0 otherwise.
    static int EditionOf(int Index);

    // The data record of the open table (nil when none is open).
    AdkData DataRecord() const { return pAdkData; }

private:
    void AddAdkFieldDef(int TableId, AdkData Adk, int FieldId, QList<db::FieldDef>& FieldDefs);
    bool PutRecordFields(AdkData Adk, db::ClientDataSet& DataSet, bool IsNew);
    void TagFields(db::ClientDataSet& DataSet, TTables ATable) const;
    void Check(const AdkErrorRec& Rec)
    {
        iError = Rec;
        CheckAdkError(Rec);
    }
    void Keep(const AdkErrorRec& Rec) { iError = Rec; }
    bool Move(const std::function<AdkErrorRec(AdkData)>& Call, bool IsFirst, bool SetsFound);
    [[noreturn]] void RaiseAdkError(const AdkErrorRec& Rec);
    void CheckWritten(const AdkErrorRec& Rec);
    void RequireLoaded() const;
    void FreeData();
    void Unload();
    QDate AdkLongToDate(qint32 Value, bool& Ok);

    QLibrary m_library;
    AdkData pAdkData = nullptr;
    bool FCompanyOpen = false;
    bool FFound = false;
    bool FDbOpen = false;
    QString FErrorText;
    QString FErrorTabell;
    QString FErrorField;
    qint32 FErrorCode = 0;
    int FRowsField = -1;
    int FNoRowsField = -1;
    TSortOrder FSortOrder = soNotSet;
    QString FDLLVersion;
    QString FDLLVersionMajor;
    bool FEof = false;
    QString FKeyFromSPCS;
    bool FCurrencyClient = false;
    bool FCurrencySupplier = false;
    QString FNewSPCSPath;
    int iTable = 0;
    AdkErrorRec iError{};
    TErrorCode iErrorCode = erOk;
    qint32 FMajorVersion = 0;
    qint32 FMinorVersion = 0;
    qint32 FLastErrorCode = 0;
    QString FCompanyName;
    TAdkFunctions F;
};

} // namespace norvika::erp::visma
