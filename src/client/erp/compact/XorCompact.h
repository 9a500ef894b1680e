#pragma once

// The binding to Visma Compact's programming interface, the library xorbase5.dll in the
// accounting program's folder: it loads the library by its full path, resolves its exports into a
// function table, opens one company database, lists the installed companies, reads the standard
// texts and reserved accounts, and converts dates to the library's day numbers. The table mirrors
// (XorCompactTable.h) read and write through the same function table.
//
// The library is loaded only while a company is open (Open ... Close) or while the company list
// is built; every operation of the connector is bracketed by Open and Close.

#include "XorApi.h"

#include <QDate>
#include <QDateTime>
#include <QLibrary>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace norvika::erp::compact {

class TXorCompact;
class TXorCompactTable;

// Where the windows installation kept Visma Compact's settings: the machine's keys are sections of
// norvika.ini ("Visma Spcs/Visma Compact", "Visma Xor/Visma Compact 5", "Visma Xor/XOR Compact 5",
// values Program and Database), the user's key a group of the user's own settings ("Visma
// Spcs/Visma Compact", value Database). One reader for both, so the two callers cannot drift.
enum class TCompactStore { User, Machine };
QString CompactSetting(TCompactStore Store, const QString& Section, const QString& Name);

// The library file's version as "major.minor.release (build)"; blank when the file carries none
// or cannot be loaded.
QString XorFileVersionText(const QString& FileName);

// The library file in the folder, found without regard to case; blank when there is none.
QString FindXorLibrary(const QString& Folder);

// The mirrors in use; owned by the binding, freed by its Close.
class TXorCompactTables {
public:
    explicit TXorCompactTables(TXorCompact& Owner);
    ~TXorCompactTables();
    TXorCompactTable& Add();
    TXorCompactTable& Insert(int Index);
    TXorCompactTable& Table(int Index) const;
    int Count() const { return int(m_items.size()); }
    void Clear();

private:
    TXorCompact& m_owner;
    std::vector<std::unique_ptr<TXorCompactTable>> m_items;
};

// The library's exports, null until loaded.
struct TXorFunctions {
    TXorDatabaseOpen XorDatabaseOpen = nullptr;
    TXorDatabaseClose XorDatabaseClose = nullptr;
    TXorDatabaseSetPath XorDatabaseSetPath = nullptr;
    TXorDatabaseGetPath XorDatabaseGetPath = nullptr;
    TXorTableFieldCount XorTableFieldCount = nullptr;
    TXorFieldName XorFieldName = nullptr;
    TXorFieldType XorFieldType = nullptr;
    TXorFieldLength XorFieldLength = nullptr;
    TXorRecordField XorRecordField = nullptr;
    TXorRecordFirst XorRecordFirst = nullptr;
    TXorRecordFirst XorRecordLast = nullptr;
    TXorRecordNext XorRecordNext = nullptr;
    TXorRecordNext XorRecordPrev = nullptr;
    TXorFieldValueDouble XorFieldValueDouble = nullptr;
    TXorFieldValueLong XorFieldValueLong = nullptr;
    TXorFieldValueString XorFieldValueString = nullptr;
    TXorFieldValueBool XorFieldValueBool = nullptr;
    TXorFieldValueDate XorFieldValueDate = nullptr;
    TXorRecordKey XorRecordKey = nullptr;
    TXorKeyField XorKeyField = nullptr;
    TXorRecordFind XorRecordFind = nullptr;
    TXorFieldAssignDouble XorFieldAssignDouble = nullptr;
    TXorFieldAssignLong XorFieldAssignLong = nullptr;
    TXorFieldAssignString XorFieldAssignString = nullptr;
    TXorFieldAssignDate XorFieldAssignDate = nullptr;
    TXorFieldAssignBool XorFieldAssignBool = nullptr;   // never resolved: no key field is Boolean
    TXorYMDToDate XorYMDToDate = nullptr;
    TXorRecordCall XorRecordCreate = nullptr;
    TXorRecordCall XorRecordAdd = nullptr;
    TXorRecordCall XorRecordUpdate = nullptr;
    TXorPersonAdd XorPersonAdd = nullptr;
    TXorInvoiceOpen XorInvoiceOpen = nullptr;
    TXorInvoiceAddRow XorInvoiceAddRow = nullptr;
    TXorInvoiceClose XorInvoiceClose = nullptr;
    TXorGetStandardText XorGetStandardText = nullptr;
    TXorGetReservedAccount XorGetReservedAccount = nullptr;
    TXorVoucherOpen XorVoucherOpen = nullptr;
    TXorVoucherAddRow XorVoucherAddRow = nullptr;
    TXorVoucherClose XorVoucherClose = nullptr;
    TXorGetYearNo XorGetYearNo = nullptr;                           // from version 5.1
    TXorLedgerFind XorLedgerFind = nullptr;                         // from version 5.1
    TXorLedgerAddSupplierInvoice XorLedgerAddSupplierInvoice = nullptr; // from version 5.1
    TXorDocumentAddSupplierInvoice XorDocumentAddSupplierInvoice = nullptr; // optional
};

class TXorCompact {
public:
    using TCompactOpenEvent = std::function<void(TXorCompact& Sender)>;

    TXorCompact();
    ~TXorCompact();
    TXorCompact(const TXorCompact&) = delete;
    TXorCompact& operator=(const TXorCompact&) = delete;

    // ---- published
    TXorCompactTables& Tables() { return *FXorTables; }
    QString ClientNo;                   // the company number to open
    int YearNo() const { return FYearNo; }
    QString ProgramPath;                // the folder of the library
    bool Active() const { return FOpended; }
    TCompactOpenEvent BeforeOpen;
    TCompactOpenEvent AfterOpen;
    const QString& Version() const { return FVersion; }
    QString DatabasePath;               // a company folder to point the library at; blank: its default

    // Loads the library, opens the company and reads its current fiscal year. False, after the
    // error box, when the library cannot be loaded; false at once when it is loaded already.
    bool Open();
    // Closes the company, frees the mirrors and unloads the library; always true.
    bool Close();
    // Loads the library from the folder and resolves its exports.
    bool XorLoadLibrary(const QString& Path);
    // One line per installed company, "number<TAB>name"; the count.
    int GetCompanies(QStringList& Lista);
    QString GetText(int TextNo);
    QString GetStandardAccount(int DefaultNumber);
    int GetYearNo(const QDate& Datum);
    bool LedgerFind(const QDate& Datum, int personType, int ledType, int ledgerNumber);
    // The folder that holds one folder per company ("...\Företag\"), from Visma Compact's settings.
    static QString DatabasePathGet();
    bool AddSupplierInvoiceExists() const { return F.XorDocumentAddSupplierInvoice != nullptr; }
    bool Loaded() const { return m_library.isLoaded(); }
    const QString& ErrorText() const { return FErrorText; }

    // Whole days after 1979-12-31; day 0 is 1979-12-31, which callers read as no date.
    static int DateToDayNumber(const QDateTime& Datum);
    static int DateToDayNumber(const QDate& Datum) { return DateToDayNumber(QDateTime(Datum, QTime(0, 0))); }
    static QDate DayNumberToDate(std::uint16_t DayNumber);

    // Texts to and from the library's code page.
    static QByteArray ToAnsi(const QString& Text);
    static QString FromAnsi(const char* Text);

    // The resolved exports; the mirrors call the library through them.
    TXorFunctions F;

    // "Visma Compact är inte öppnad" unless a company is open.
    void CheckOpen() const;

private:
    void OpenDatabase();
    void Unload();
    QFunctionPointer Resolve(const char* Name, bool Required);

    QLibrary m_library;
    QString FErrorText;
    std::unique_ptr<TXorCompactTables> FXorTables;
    int FYearNo = 0;
    bool FOpended = false;
    QString FVersion;
};

} // namespace norvika::erp::compact
