#pragma once

// The contract between the Visma Compact binding and the accounting program's library
// (xorbase5.dll): the C signatures of its exports and the table numbers it takes. Plain C++
// without Qt, so that any library of this contract (ours in the tests included) can be built
// against it.
//
// Texts cross as null-terminated Windows-1252 strings; dates as day numbers counted from
// 1979-12-31 (1980-01-01 is day 1). A handle is the opaque value RecordField, RecordKey or KeyField
// returned. XorFileVersion stands for the version resource the library file carries.

#include <cstdint>

extern "C" {

using XorHandle = void*;

using TXorDatabaseOpen = std::int32_t (*)(const char* clientNo);
using TXorDatabaseClose = std::int32_t (*)();
using TXorDatabaseSetPath = std::int32_t (*)(const char* folder);
using TXorDatabaseGetPath = std::int32_t (*)(char* buffer, std::int32_t size);
using TXorTableFieldCount = std::int32_t (*)(std::int32_t table);
using TXorFieldName = std::int32_t (*)(std::int32_t table, std::int32_t index, char* buffer, std::int32_t size);
using TXorFieldType = std::int32_t (*)(XorHandle field);
using TXorFieldLength = std::int32_t (*)(XorHandle field);
using TXorRecordField = XorHandle (*)(std::int32_t table, const char* name);
using TXorRecordFirst = std::int32_t (*)(std::int32_t table, std::int32_t sortOrder);
using TXorRecordNext = std::int32_t (*)(std::int32_t table);
using TXorFieldValueDouble = double (*)(XorHandle field);
using TXorFieldValueLong = std::int32_t (*)(XorHandle field);
using TXorFieldValueString = std::int32_t (*)(XorHandle field, char* buffer, std::int32_t size);
using TXorFieldValueBool = std::int32_t (*)(XorHandle field);
using TXorFieldValueDate = std::int32_t (*)(XorHandle field);
using TXorRecordKey = XorHandle (*)(std::int32_t table, std::int32_t sortOrder);
using TXorKeyField = XorHandle (*)(XorHandle key, const char* name);
using TXorRecordFind = std::int32_t (*)(XorHandle key);
using TXorFieldAssignDouble = std::int32_t (*)(XorHandle field, double value);
using TXorFieldAssignLong = std::int32_t (*)(XorHandle field, std::int32_t value);
using TXorFieldAssignString = std::int32_t (*)(XorHandle field, const char* value);
using TXorFieldAssignDate = std::int32_t (*)(XorHandle field, std::int32_t dayNumber);
using TXorFieldAssignBool = std::int32_t (*)(XorHandle field, std::int32_t value);
using TXorYMDToDate = std::int32_t (*)(std::int32_t year, std::int32_t month, std::int32_t day);
using TXorRecordCall = std::int32_t (*)(std::int32_t table);   // RecordCreate, RecordAdd, RecordUpdate
using TXorPersonAdd = std::int32_t (*)(std::int32_t personType, const char* id, const char* name, const char* group,
                                       const char* adr1, const char* adr2, const char* adr3, const char* adr4,
                                       const char* phone, const char* fax, const char* reference, std::int32_t credit,
                                       std::int32_t reserved1, std::int32_t reserved2);
using TXorInvoiceOpen = std::int32_t (*)(const char* personNo, std::int32_t kind, std::int32_t zero, std::int32_t year,
                                         std::int32_t month, std::int32_t day, std::int32_t z1, std::int32_t z2,
                                         std::int32_t z3, std::int32_t z4);
using TXorInvoiceAddRow = std::int32_t (*)(const char* articleNo, const char* text, const char* account,
                                           const char* object1, const char* object2, const char* unit, double quantity,
                                           double price, double discount);
using TXorInvoiceClose = std::int32_t (*)();
using TXorGetStandardText = std::int32_t (*)(std::int32_t textNo, char* buffer, std::int32_t size);
using TXorGetReservedAccount = std::int32_t (*)(std::int32_t accountNo, char* buffer, std::int32_t size);
using TXorVoucherOpen = std::int32_t (*)(std::int32_t series, std::int32_t year, std::int32_t month, std::int32_t day);
using TXorVoucherAddRow = std::int32_t (*)(const char* account, const char* text, const char* object1,
                                           const char* object2, double amount);
using TXorVoucherClose = std::int32_t (*)();
using TXorGetYearNo = std::int32_t (*)(std::int32_t dayNumber);
using TXorLedgerFind = std::int32_t (*)(std::int32_t yearNo, std::int32_t personType, std::int32_t ledgerType,
                                        std::int32_t ledgerNo);
using TXorLedgerAddSupplierInvoice = std::int32_t (*)(const char* personNo, const char* invoiceNo, std::int32_t year,
                                                      std::int32_t month, std::int32_t day, double amount, double vat,
                                                      std::int32_t zero, std::int32_t linkMode, const char* text);
using TXorDocumentAddSupplierInvoice = std::int32_t (*)(const char* path);
// 0 when the file carries a version and the four numbers were filled; any other value: none.
using TXorFileVersion = std::int32_t (*)(std::int32_t* major, std::int32_t* minor, std::int32_t* release,
                                         std::int32_t* build);

} // extern "C"

namespace norvika::erp::compact {

// The library's table numbers; the ordinal is the number passed.
enum TXorTables : std::int32_t {
    TBLXCLIENT, TBLXACCOUNT, TBLXOBJECT, TBLXBALANCE, TBLXVOUCHER, TBLXAUTO, TBLXDEFAULT, TBLXTEXT, TBLXHISTORY,
    TBLXPERSON, TBLXPERSSALES, TBLXLEDGER, TBLXINVOICE, TBLXINVOICEROW, TBLXARTICLE, TBLXARTSALES, TBLXXYEAR,
    TBLXSERIES, TBLXRELATION, TBLXACCCHART, TBLXSETTING
};
constexpr int XorTableCount = TBLXSETTING + 1;

// Answers of the walking functions.
constexpr std::int32_t xorPastEnd = 2;
constexpr std::int32_t xorBeforeStart = 3;

} // namespace norvika::erp::compact
