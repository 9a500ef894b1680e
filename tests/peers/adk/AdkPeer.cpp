// A stand-in for the accounting program's integration library, for the tests: the C exports of
// the contract in AdkApi.h over one SQLite file per company folder (adkpeer.sqlite).
//
// It holds the tables the connector reads and writes, with their field counts and names, the key
// fields and sort orders the connector uses, and the library's ways of answering: 0 success, 79
// past the end, 207 a near record on a find, 462 past a booking year's last account, refused
// writes with a table and a field. Texts are Windows-1252 bytes, stored as they come.
//
// Besides the contract it exports AdkPeerControl (version, edition, company name, a supplier-invoice
// head without BETSPAERR, a failure at the n-th call of a function), AdkPeerExec and AdkPeerQuery
// (the tests' seeding and checks), AdkPeerState (what the library was last given) and
// AdkPeerSetHook (a call into the test just before a supplier invoice is written). With the
// environment's ADK_PEER_HOLD_AFTER_ADD it stops for good right after storing a supplier invoice.
//
// Built four times: complete, without AdkGetTimestampField, without AdkGetCompanyName (an older
// library), and without AdkAdd (a library the connector cannot use).

#include "AdkApi.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

// C linkage keeps the exported names unmangled, so that a program can look them up by name, and
// default visibility keeps them in the symbol table when the rest is built hidden.
#define ADK_EXPORT extern "C" __attribute__((visibility("default")))

using namespace norvika::erp::visma;

namespace {

// ------------------------------------------------------------------ tables

struct FieldSpec {
    // Doubles as the index into Record::values, so it has to stay below the table's count;
    // loadRecord writes to that slot without a range check.
    int id;
    const char* name;
    // Decides where the value lives: adkString uses Value::text, the other stored types use
    // Value::number, and adkData has no column of its own.
    int type;
    // Longest text in bytes, applied by AdkSetStr; 0 sets no limit.
    int length;
    bool writable = true;
    const char* column = nullptr;       // the stored column when the name is the table's twice
};

// tArticle names both field 1 and field 60 "benaemn", and an SQL table cannot hold two columns of
// one name. Field 60 is therefore stored as benaemn_60, while AdkGetFieldName still answers
// "benaemn" for it.
const char* columnOf(const FieldSpec& f)
{
    return f.column ? f.column : f.name;
}

// The table list below fills this by position with count and fields, so those two have to stay
// first and in this order.
struct TableSpec {
    int count = 0;                      // field ids 0 .. count-1
    std::vector<FieldSpec> fields;      // the named ones; every other id is unused
    int rowsField = -1;                 // head tables: the rows array ...
    int countField = -1;                // ... and the number of rows
    int rowTable = -1;
    // Field that AdkAdd and AdkUpdate stamp with the current time; -1 for a table without one.
    int timestampField = -1;
    // position() reads the year from this field but filters on a column called aar_id, so a table
    // that sets it needs a column of that name.
    int yearField = -1;                 // tables kept per booking year: field 0
};

// Built on the first call and not changed afterwards, which is why the pointers handed out by
// tableSpec and fieldSpec stay valid for the life of the process.
const std::map<int, TableSpec>& tables()
{
    static const std::map<int, TableSpec> specs = [] {
        std::map<int, TableSpec> t;
        t[tCODE_OF_BOOKINGYEAR] = {3, {{0, "aar_id", adkString, 1}, {1, "boerjan", adkDate, 0}, {2, "slut", adkDate, 0}}};
        t[tVERIFICATION_SERIES] = {5, {{0, "serie", adkString, 2}, {1, "benaemn", adkString, 30}, {2, "aktiv", adkBool, 0},
                                       {3, "nummer", adkInteger, 0}}};
        t[tAccount] = {25, {{0, "aar_id", adkString, 1}, {1, "konto", adkString, 6}, {2, "txt", adkString, 50},
                            {3, "ej_aktivt", adkBool, 0}, {4, "momskod", adkString, 2}}};
        t[tAccount].yearField = 0;
        t[tProjekt] = {23, {{0, "projekt", adkString, 10}, {1, "namn", adkString, 30}, {2, "avslutatx", adkBool, 0},
                            {3, "startdat", adkDate, 0}}};
        t[tProfitCentre] = {4, {{0, "aar_id", adkString, 1}, {1, "resenh", adkString, 6}, {2, "namn", adkString, 30}}};
        t[tProfitCentre].yearField = 0;
        t[tPRM2] = {92, {{0, "ftgnamn", adkString, 50}, {20, "kntlevsk", adkString, 6}, {21, "kntlevmoms", adkString, 6}}};
        t[tSupplier] = {65, {{0, "levnr", adkString, 16}, {1, "namn", adkString, 50}, {2, "kortnamn", adkString, 10},
                             {3, "postadr", adkString, 35}, {4, "postadr2", adkString, 35}, {5, "besoek", adkString, 35},
                             {6, "postnr", adkString, 10}, {7, "ort", adkString, 30}, {8, "land", adkString, 30},
                             {9, "telefon", adkString, 20}, {10, "betvillk", adkString, 4}, {11, "orgnr", adkString, 16},
                             {12, "bgiro", adkString, 16}, {13, "pgiro", adkString, 16}, {15, "valutakod", adkString, 5},
                             {16, "vkurs", adkFloat, 0}, {31, "sortorder", adkString, 10}}};
        t[tCodeOfCurrency] = {7, {{0, "valutakod", adkString, 5}, {1, "text", adkString, 30}, {2, "enhet", adkInteger, 0},
                                  {3, "koep", adkFloat, 0}, {4, "saelj", adkFloat, 0}}};
        t[tCodeOfTermsOfPayment] = {3, {{0, "betvillk", adkString, 4}, {1, "text", adkString, 30}, {2, "betkod", adkString, 4}}};
        // AdkAdd addresses this table by bare ids: 0 number, 1 supplier, 4 total, 5 VAT, 7
        // supplier name and 17 invoice type. fieldSpec does the same with 16. Renumbering here
        // means changing those places too.
        t[tSupplierInvoiceHead] = {48,
                                   {{0, "loepnr", adkInteger, 0, false}, {1, "levnr", adkString, 16}, {2, "fkt_nr", adkString, 20},
                                    {3, "ocr", adkString, 25}, {4, "total", adkFloat, 0}, {5, "momsbel", adkFloat, 0},
                                    {6, "fdatum", adkDate, 0}, {7, "levnamn", adkString, 50}, {9, "ffdatum", adkDate, 0},
                                    {10, "valutakod", adkString, 5}, {11, "vkurs", adkFloat, 0}, {12, "anm3", adkString, 60},
                                    {13, "attest", adkBool, 0}, {14, "fattest", adkString, 30}, {15, "kntlevf", adkString, 6},
                                    {16, "BETSPAERR", adkBool, 0}, {17, "fkt_typ", adkString, 1},
                                    {18, "VAD_ATT_KOPIERA", adkInteger, 0}, {19, "FKT_ATT_KREDITERA", adkInteger, 0},
                                    {20, "projekt", adkString, 10}, {21, "resenh", adkString, 6},
                                    {22, "journ_nr", adkInteger, 0, false}, {23, "makul", adkBool, 0},
                                    {24, "KOPPL_EDI", adkString, 80}, {25, "kred_num", adkString, 20},
                                    {26, "tidsstampel", adkInteger, 0, false}, {27, "valutabel", adkFloat, 0},
                                    {36, "rader", adkData, 0}, {37, "antal_rader", adkInteger, 0}}};
        t[tSupplierInvoiceHead].rowsField = 36;
        t[tSupplierInvoiceHead].countField = 37;
        t[tSupplierInvoiceHead].rowTable = tSupplierInvoiceRow;
        t[tSupplierInvoiceHead].timestampField = 26;
        // AdkAdd relies on ids 0 (row number), 1 (account), 2 and 3 (amounts) and 7 (row type) of
        // this table.
        t[tSupplierInvoiceRow] = {38, {{0, "radnr", adkInteger, 0, false}, {1, "konto", adkString, 6}, {2, "belopp_i", adkFloat, 0},
                                       {3, "belopp_v", adkFloat, 0}, {4, "txt", adkString, 60}, {5, "projekt", adkString, 10},
                                       {6, "resenh", adkString, 6}, {7, "radtyp", adkString, 1}, {8, "frtype", adkString, 1},
                                       {9, "frdocnr", adkInteger, 0}, {10, "frdocrow", adkInteger, 0}, {25, "kvant", adkFloat, 0},
                                       {27, "enhet", adkString, 4}}};
        t[tPERIODIC_ADJUSTMENT] = {23, {{0, "id", adkString, 10, false}, {1, "txt", adkString, 60}, {2, "start", adkDate, 0},
                                        {3, "konto", adkString, 6}, {4, "motkonto", adkString, 6}, {5, "type", adkInteger, 0},
                                        {6, "int_month", adkInteger, 0}, {7, "projekt", adkString, 10}, {8, "resenh", adkString, 6},
                                        {9, "ver_serie", adkString, 2}, {10, "koppl_dok", adkInteger, 0},
                                        {11, "koppl_rad", adkInteger, 0}, {12, "namn", adkString, 60}}};
        t[tDelivery_Note_Head] = {24, {{0, "LOEPNR", adkInteger, 0, false}, {1, "LEVNR", adkString, 16}, {2, "LEVNAMN", adkString, 50},
                                       {3, "FOELJ_NR", adkString, 20}, {4, "FDATUM", adkDate, 0}, {5, "ANKDATUM", adkDate, 0},
                                       {6, "MAKUL", adkBool, 0}, {7, "RESENH", adkString, 6}, {8, "FAKTURERAD", adkBool, 0},
                                       {14, "RADER", adkData, 0}, {15, "ANTAL_RADER", adkInteger, 0}}};
        t[tDelivery_Note_Head].rowsField = 14;
        t[tDelivery_Note_Head].countField = 15;
        t[tDelivery_Note_Head].rowTable = tDelivery_Note_Row;
        t[tDelivery_Note_Row] = {38, {{0, "RADNR", adkInteger, 0, false}, {1, "ARTNR", adkString, 16}, {2, "LEVARTNR", adkString, 16},
                                      {3, "ANTAL1", adkFloat, 0}, {4, "ANTAL2", adkFloat, 0}, {5, "ANTAL3", adkFloat, 0},
                                      {6, "PRIS_ST_V", adkFloat, 0}, {7, "BELOPP_V", adkFloat, 0}, {8, "KONTO", adkString, 6},
                                      {9, "RESENH", adkString, 6}, {10, "PROJEKT", adkString, 10}, {11, "TXT", adkString, 60},
                                      {12, "ENHET", adkString, 4}, {13, "KOPPL_DOK", adkInteger, 0}}};
        t[tArticle] = {78, {{0, "artnr", adkString, 16}, {1, "benaemn", adkString, 50}, {3, "kortnamn", adkString, 10},
                            {4, "artgrupp", adkString, 6}, {8, "sortorder", adkString, 10}, {20, "kontkod", adkString, 4},
                            {44, "prislista", adkString, 4}, {52, "enhet", adkString, 4}, {60, "benaemn", adkString, 50, true, "benaemn_60"}, {61, "vikt", adkFloat, 0}}};
        t[tCodeOfArticleAccount] = {11, {{0, "kontkod", adkString, 4}, {1, "text", adkString, 30}, {2, "kntfoers", adkString, 6},
                                         {3, "kntinkoep", adkString, 6}}};
        return t;
    }();
    return specs;
}

// Null for a table that is not in the list; AdkCreateData uses that to refuse a record, so the
// functions working on a record can count on a spec being there.
const TableSpec* tableSpec(int table)
{
    const auto it = tables().find(table);
    return it == tables().end() ? nullptr : &it->second;
}

const FieldSpec* fieldSpec(int table, int field);

// Serves as the SQL table name as well as the text in error messages. A table added to tables()
// needs an entry here too, or createSchema builds a statement with an empty name that SQLite
// rejects.
const char* tableName(int table)
{
    static const std::map<int, const char*> names = {
        {tCODE_OF_BOOKINGYEAR, "tCODE_OF_BOOKINGYEAR"}, {tVERIFICATION_SERIES, "tVERIFICATION_SERIES"}, {tAccount, "tAccount"},
        {tProjekt, "tProjekt"}, {tProfitCentre, "tProfitCentre"}, {tPRM2, "tPRM2"}, {tSupplier, "tSupplier"},
        {tCodeOfCurrency, "tCodeOfCurrency"}, {tCodeOfTermsOfPayment, "tCodeOfTermsOfPayment"},
        {tSupplierInvoiceHead, "tSupplierInvoiceHead"}, {tSupplierInvoiceRow, "tSupplierInvoiceRow"},
        {tPERIODIC_ADJUSTMENT, "tPERIODIC_ADJUSTMENT"}, {tDelivery_Note_Head, "tDelivery_Note_Head"},
        {tDelivery_Note_Row, "tDelivery_Note_Row"}, {tArticle, "tArticle"}, {tCodeOfArticleAccount, "tCodeOfArticleAccount"},
    };
    const auto it = names.find(table);
    return it == names.end() ? "" : it->second;
}

// ------------------------------------------------------------------ state

struct Control {
    // The initial values in this struct are also what "reset" goes back to, since it assigns a
    // fresh Control.
    int versionMajor = 2019, versionMinor = 10;
    // A negative fileMajor means that there is no file version, and AdkFileVersion then returns 1.
    int fileMajor = 8, fileMinor = 10, fileRelease = 0, fileBuild = 312;
    int edition = 1;
    std::string companyName;            // blank: the Name of ftg.ini
    // When false, fieldSpec hides field 16 of the supplier invoice head, so it looks like an
    // unused id to callers.
    bool betspaerr = true;
    std::string tableText, fieldText;   // texts of the next error's table and field, when set
    struct Failure {
        int after = 0;                  // calls still to pass before the failing one
        AdkErrorRec rec{};
    };
    // Keyed by function name, so one failure can be pending per function; a second "fail" for the
    // same function replaces the first.
    std::map<std::string, Failure> failures;
};

Control& control()
{
    static Control c;
    return c;
}

std::map<std::string, std::string>& peerState()
{
    static std::map<std::string, std::string> s;
    return s;
}

// Dates sit in number as yyyymmdd and integers as whole doubles, which are exact up to 2^53.
struct Value {
    std::string text;
    double number = 0;
};

// One type plays three parts: a record with a cursor, a single row, and an array of rows. Records
// made by newRecord belong to the caller's handle, while rows belong to the head or array that
// holds them.
struct Record {
    int table = 0;
    // One slot per id from 0 to count-1, unused ids included, so a field id can index it directly.
    std::vector<Value> values;
    sqlite3_int64 rid = 0;              // the stored record the cursor stands on; 0 none
    int sortOrder = soNotSet;
    std::string year;                   // booking year of a walk through a per-year table
    std::vector<std::unique_ptr<Record>> rows;  // a head's rows, or a row array's rows
    std::unique_ptr<Record> rowArray;   // rows hung under a new head by AdkSetData
    bool isRowArray = false;
};

// The handles a caller still owns. newRecord adds to the set; AdkDeleteStruct and AdkSetData take
// out of it. Rows inside a head or array are not entered, so passing one to AdkDeleteStruct frees
// nothing.
std::set<Record*>& liveRecords()
{
    static std::set<Record*> live;
    return live;
}

// The connection that Statement and exec work on. It is null while no company is open, and
// AdkPeerExec and AdkPeerQuery put their own connection here for the length of a call.
sqlite3* g_db = nullptr;
std::string g_companyPath;
AdkWarningProc g_warning = nullptr;

// The tests' hook into a write (AdkPeerSetHook).
void (*g_hook)(const char* where, void* context) = nullptr;
void* g_hookContext = nullptr;

// A supplier invoice just stored: with ADK_PEER_HOLD_AFTER_ADD set (a file name) the library
// writes that file and then never returns, like a program that stops between the accounting
// system's write and its own commit; the test kills it there.
void holdAfterAdd()
{
    const char* marker = std::getenv("ADK_PEER_HOLD_AFTER_ADD");
    // An empty variable counts as not set.
    if (!marker || !*marker)
        return;
    // Closing the file flushes it, so a process waiting for the marker can read it while this one
    // hangs. The loop below is entered even if the file could not be opened.
    if (FILE* f = std::fopen(marker, "w")) {
        std::fputs("stored\n", f);
        std::fclose(f);
    }
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

AdkErrorRec ok()
{
    return AdkErrorRec{0, 0, 0, 0, 0};
}

// Table and field are passed one higher than their ids, which leaves 0 for "none"; AdkGetErrorText
// subtracts the one again. Supplier number, field 1, is thus reported as 2. Code 0 gives the same
// record as ok().
AdkErrorRec error(int code, int table = 0, int field = 0)
{
    return AdkErrorRec{code, table, field, 0, 0};
}

// A failure the tests asked for, at the n-th call of a function.
bool injected(const char* function, AdkErrorRec& rec)
{
    auto& failures = control().failures;
    const auto it = failures.find(function);
    if (it == failures.end())
        return false;
    // Counts down the calls to let through. "AdkAdd:3:1040" is stored with after = 2, so the first
    // call leaves 1, the second leaves 0, and the third fails.
    if (it->second.after > 0) {
        --it->second.after;
        return false;
    }
    rec = it->second.rec;
    // Dropped once delivered, so the call after the failing one works again. The record has to be
    // copied out first, as erasing destroys it.
    failures.erase(it);
    return true;
}

// Returns from the function it stands in, so it fits only functions that return AdkErrorRec. It
// comes first in them so that a failing call has not changed anything yet.
#define INJECT(name)                                                                                                   \
    do {                                                                                                               \
        AdkErrorRec injectedRec;                                                                                       \
        if (injected(name, injectedRec))                                                                               \
            return injectedRec;                                                                                        \
    } while (false)

// Null means the id is unused, which is a normal answer within a table's range and has to be
// handled by callers.
const FieldSpec* fieldSpec(int table, int field)
{
    const TableSpec* spec = tableSpec(table);
    if (!spec)
        return nullptr;
    for (const FieldSpec& f : spec->fields)
        if (f.id == field) {
            // Hides the field from lookups while its column and value slot remain. Code that walks
            // spec->fields directly, such as createSchema and insertRecord, still sees it.
            if (table == tSupplierInvoiceHead && field == 16 && !control().betspaerr)
                return nullptr;
            return &f;
        }
    return nullptr;
}

// Row arrays have no column because their rows live in a table of their own, linked by parent.
// Each loop that pairs columns with values has to apply this same filter, or the positions drift
// apart.
bool stored(const FieldSpec& f)
{
    return f.type != adkUnused && f.type != adkData;
}

// ------------------------------------------------------------------ SQLite

// Letters of the Windows-1252 code page compared without regard to case, as the library does.
unsigned char upperAnsi(unsigned char c)
{
    // These lower-case letters lie 32 above their capitals, so 0xE5 becomes 0xC5. 0xF7 is the
    // division sign; without the exception it would fold to the multiplication sign at 0xD7.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<unsigned char>(c - 32);
    // The letters that do not follow the offset of 32: three lie 16 above their capitals, and 0xFF
    // folds down to 0x9F.
    switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
    }
}

// Has the shape SQLite wants for a collation: byte lengths instead of terminated strings, and a
// negative, zero or positive result. When one text begins the other, the shorter sorts first, so
// "AB" against "abc" gives -1. Changing the order makes indexes already stored in company files
// inconsistent.
int compareAnsi(void*, int lengthA, const void* a, int lengthB, const void* b)
{
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    const int n = std::min(lengthA, lengthB);
    for (int i = 0; i < n; ++i) {
        const int d = upperAnsi(x[i]) - upperAnsi(y[i]);
        if (d != 0)
            return d;
    }
    return lengthA - lengthB;
}

// Uses the collation function itself, so the exact-match test after a find cannot disagree with
// the order SQL searched by.
bool equalAnsi(const std::string& a, const std::string& b)
{
    return compareAnsi(nullptr, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data()) == 0;
}

// Collations belong to a connection, so each new one needs this call, and before createSchema,
// whose indexes name ANSI. With SQLITE_UTF8 on a UTF-8 database the callback receives the stored
// bytes unconverted, which is what lets Windows-1252 text through.
void registerCollation(sqlite3* db)
{
    sqlite3_create_collation(db, "ANSI", SQLITE_UTF8, nullptr, &compareAnsi);
}

bool exec(const std::string& sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(g_db, sql.c_str(), nullptr, nullptr, &message);
    // SQLite allocates the message, so it has to be freed here. The text stays readable under
    // "sqlerror" until a later error or "reset"; a successful statement does not clear it.
    if (message) {
        peerState()["sqlerror"] = message;
        sqlite3_free(message);
    }
    return rc == SQLITE_OK;
}

// Can run on each open because existing tables and indexes are left as they are. That also means a
// field added to tables() does not reach a company file created earlier. parent is 0 for
// independent records and the head's rid for rows.
void createSchema()
{
    for (const auto& [table, spec] : tables()) {
        std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + tableName(table) + " (rid INTEGER PRIMARY KEY, parent INTEGER DEFAULT 0";
        for (const FieldSpec& f : spec.fields) {
            if (!stored(f))
                continue;
            sql += std::string(", \"") + columnOf(f) + "\" ";
            // The defaults let seeding SQL name just the columns it cares about; the others read
            // back as blank or 0.
            sql += f.type == adkString ? "TEXT DEFAULT ''" : (f.type == adkFloat ? "REAL DEFAULT 0" : "INTEGER DEFAULT 0");
        }
        sql += ")";
        exec(sql);
    }
    // The indexes on supplier number carry the ANSI collation because SQLite uses an index for a
    // comparison only when the collations match.
    exec("CREATE INDEX IF NOT EXISTS supplier_levnr ON tSupplier (levnr COLLATE ANSI)");
    exec("CREATE INDEX IF NOT EXISTS invoice_levnr ON tSupplierInvoiceHead (levnr COLLATE ANSI)");
    exec("CREATE INDEX IF NOT EXISTS invoice_rows ON tSupplierInvoiceRow (parent)");
    exec("CREATE INDEX IF NOT EXISTS account_year ON tAccount (aar_id, konto)");
}

bool openDatabase(const std::string& folder)
{
    // Opening the same folder again keeps the connection; another folder closes the current one
    // first.
    if (g_db && g_companyPath == folder)
        return true;
    if (g_db)
        sqlite3_close(g_db);
    g_db = nullptr;
    const std::string file = QDir(QString::fromLocal8Bit(folder.c_str())).filePath(QStringLiteral("adkpeer.sqlite")).toStdString();
    if (sqlite3_open(file.c_str(), &g_db) != SQLITE_OK) {
        // sqlite3_open usually returns a handle even when it fails, and that handle has to be
        // closed. Leaving g_db null also keeps the shortcut above from matching on an old path.
        sqlite3_close(g_db);
        g_db = nullptr;
        return false;
    }
    g_companyPath = folder;
    registerCollation(g_db);
    // AdkPeerExec and AdkPeerQuery open the same file on connections of their own, so a lock is
    // waited for up to five seconds before it becomes an error.
    sqlite3_busy_timeout(g_db, 5000);
    createSchema();
    return true;
}

// Prepares on whatever g_db is at that moment and finalizes when it goes out of scope, which must
// happen before the connection is closed. SQL that cannot be prepared leaves stmt null, and step
// and run then return false.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    explicit Statement(const std::string& sql) { sqlite3_prepare_v2(g_db, sql.c_str(), -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    // True for a row. The end of the result and an error both give false.
    bool step() { return stmt && sqlite3_step(stmt) == SQLITE_ROW; }
    bool run() { return stmt && sqlite3_step(stmt) == SQLITE_DONE; }
};

// The key a sort order walks by and the records it holds.
struct Order {
    int field = -1;     // -1: the stored order
    std::string where;  // extra condition
};

// Sort orders not listed for a table fall back to a default key, normally field 0. Accounts and
// profit centres use field 1 instead, since their field 0 is the booking year, and tPRM2 is read
// in stored order.
Order orderOf(int table, int sortOrder)
{
    switch (table) {
    case tSupplierInvoiceHead:
        if (sortOrder == soSupplierNr || sortOrder == soSupplierInvoiceNotPayedSupplierNr)
            return {1, {}};
        if (sortOrder == soSupplierInvoiceExpireDate)
            return {9, {}};
        if (sortOrder == soTimeStamp)
            return {26, {}};
        return {0, {}};
    case tSupplier:
        return {sortOrder == soSupplierName ? 1 : 0, {}};
    case tDelivery_Note_Head:
        // The order that leaves out delivery notes already invoiced; the other orders of this
        // table show them as well.
        if (sortOrder == soDeliveryNoteInvoiceNotSentSupplierNumber)
            return {1, "FAKTURERAD = 0"};
        if (sortOrder == soDeliveryNoteSupplierNumber)
            return {1, {}};
        return {0, {}};
    case tAccount:
    case tProfitCentre:
        return {1, {}};
    case tPRM2:
        return {-1, {}};
    default:
        return {0, {}};
    }
}

// Goes into both the WHERE and the ORDER BY of a walk, so that "after this record" and "next in
// order" mean the same. The field has to be a visible one because the lookup is dereferenced
// unchecked; the ids that orderOf returns are.
std::string keyExpression(int table, int field)
{
    if (field < 0)
        return "rid";
    const FieldSpec* f = fieldSpec(table, field);
    const std::string column = std::string("\"") + columnOf(*f) + "\"";
    return f->type == adkString ? column + " COLLATE ANSI" : column;
}

// rid comes first, then the stored fields in the order of the spec. loadRecord counts through the
// result in exactly this order.
std::string columns(int table)
{
    std::string list = "rid";
    for (const FieldSpec& f : tableSpec(table)->fields)
        if (stored(f))
            list += std::string(", \"") + columnOf(f) + "\"";
    return list;
}

void bindValue(sqlite3_stmt* stmt, int index, const FieldSpec& f, const Value& v)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the record may change after binding. Types
    // other than text and float lose their fraction and are stored as integers.
    if (f.type == adkString)
        sqlite3_bind_text(stmt, index, v.text.c_str(), -1, SQLITE_TRANSIENT);
    else if (f.type == adkFloat)
        sqlite3_bind_double(stmt, index, v.number);
    else
        sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(v.number));
}

// Sizing values by the table's count is what makes each id below that count a valid index. The
// caller gets ownership and gives it up through AdkDeleteStruct or AdkSetData.
Record* newRecord(int table)
{
    const TableSpec* spec = tableSpec(table);
    auto* rec = new Record;
    rec->table = table;
    rec->values.resize(spec ? spec->count : 0);
    liveRecords().insert(rec);
    return rec;
}

// loadRecord and loadRows call each other. The recursion stops after one level because the row
// tables have no row table themselves.
void loadRows(Record& head);

// Fills the record from the stored row of the statement (columns as columns()).
void loadRecord(Record& rec, sqlite3_stmt* stmt)
{
    rec.rid = sqlite3_column_int64(stmt, 0);
    int column = 1;
    for (const FieldSpec& f : tableSpec(rec.table)->fields) {
        if (!stored(f))
            continue;
        // The slot follows the field id and the column follows the count of stored fields, and the
        // two differ where ids have gaps: in tArticle, field 3 is read from column 3, but field 8
        // from column 5.
        Value& v = rec.values[f.id];
        if (f.type == adkString) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            v.text = text ? text : "";
        } else {
            v.number = sqlite3_column_double(stmt, column);
        }
        ++column;
    }
    loadRows(rec);
}

void loadRows(Record& head)
{
    const TableSpec* spec = tableSpec(head.table);
    // Frees the rows of the previous position, so row pointers obtained through AdkGetData end
    // with each successful move of the cursor.
    head.rows.clear();
    if (spec->rowTable < 0)
        return;
    Statement q("SELECT " + columns(spec->rowTable) + " FROM " + tableName(spec->rowTable) + " WHERE parent = ? ORDER BY rid");
    sqlite3_bind_int64(q.stmt, 1, head.rid);
    while (q.step()) {
        auto row = std::make_unique<Record>();
        row->table = spec->rowTable;
        row->values.resize(tableSpec(spec->rowTable)->count);
        loadRecord(*row, q.stmt);
        head.rows.push_back(std::move(row));
    }
    // The number of rows comes from what was found and replaces the value just loaded from the
    // head's own column.
    head.values[spec->countField].number = static_cast<double>(head.rows.size());
}

// Positions rec on the first stored record (of its walk) after the one it stands on, or, with
// first, on the first at all; with find, on the first whose key is at or after the key set in it.
enum class Move { First, Last, Next, Find };

// Each move is a new query limited to one record, with the position kept in the record's rid and
// key value. No statement stays open between calls, so records stored meanwhile show up in a
// running walk. A move that finds nothing leaves the record as it was.
int position(Record& rec, Move move)
{
    const TableSpec* spec = tableSpec(rec.table);
    if (!spec || !g_db)
        return 1001;
    const Order order = orderOf(rec.table, rec.sortOrder == soNotSet ? -1 : rec.sortOrder);
    const int keyField = rec.sortOrder == soNotSet ? -1 : order.field;
    const std::string key = keyExpression(rec.table, keyField);
    // The year has to be remembered here because loading a record overwrites the field the caller
    // set. Last and Next go on with the year taken by the latest First or Find; a blank one sets
    // no limit.
    if (move == Move::First || move == Move::Find)
        rec.year = spec->yearField >= 0 ? rec.values[spec->yearField].text : std::string();
    // Leaves out rows that belong to a head, so a walk through a row table sees independent
    // records only.
    std::string where = "parent = 0";
    if (!order.where.empty())
        where += " AND " + order.where;
    if (!rec.year.empty())
        where += " AND aar_id = ?";
    // The year is parameter 1, and the key and rid are numbered ?2 and ?3 explicitly, so their
    // bindings stay the same whether or not the year is part of the query.
    std::string sql = "SELECT " + columns(rec.table) + " FROM " + tableName(rec.table) + " WHERE " + where;
    std::string currentKey;
    // The rid breaks ties between equal keys. With invoices 4 and 9 of the same supplier, standing
    // on 4 leads to 9 and then to the next supplier; comparing the key alone would skip 9.
    if (move == Move::Next)
        sql += " AND (" + key + " > ?2 OR (" + key + " = ?2 AND rid > ?3))";
    else if (move == Move::Find)
        sql += " AND " + key + " >= ?2";
    // Last reverses both key and rid, so among equal keys it lands on the record that Next would
    // reach last.
    sql += move == Move::Last ? " ORDER BY " + key + " DESC, rid DESC LIMIT 1" : " ORDER BY " + key + ", rid LIMIT 1";
    Statement q(sql);
    if (!rec.year.empty())
        sqlite3_bind_text(q.stmt, 1, rec.year.c_str(), -1, SQLITE_TRANSIENT);
    const FieldSpec* kf = keyField >= 0 ? fieldSpec(rec.table, keyField) : nullptr;
    if (move == Move::Next) {
        // There is nothing to go on from until a move has succeeded, or after AdkSetSortOrder has
        // cleared the position, and the answer is the same as at the end of the table.
        if (rec.rid == 0)
            return 79;
        // The key comes from the record's present values, so a caller that sets the key field
        // between two moves continues from the new value.
        if (kf)
            bindValue(q.stmt, 2, *kf, rec.values[keyField]);
        else
            sqlite3_bind_int64(q.stmt, 2, rec.rid);
        sqlite3_bind_int64(q.stmt, 3, rec.rid);
    } else if (move == Move::Find) {
        // A find needs a key, which exists only once a sort order has been set.
        if (!kf)
            return 1002;
        bindValue(q.stmt, 2, *kf, rec.values[keyField]);
    }
    // Copied before loadRecord replaces the key with the one found; the exact-match test needs the
    // value searched for.
    const Value searched = keyField >= 0 ? rec.values[keyField] : Value{};
    // A query that fails ends up here as well. For accounts with a year set, 462 replaces both
    // codes below, also when First finds the year has no accounts.
    if (!q.step()) {
        // Past a booking year's last account the library says so with its own code.
        if (rec.table == tAccount && !rec.year.empty())
            return 462;
        // First and Last answer 78 when there is no record at all; Next and Find answer 79.
        if (move == Move::First || move == Move::Last)
            return 78;
        return 79;
    }
    loadRecord(rec, q.stmt);
    // A find by time stamp asks for changes since a moment, so the first record at or after it is
    // a full success: searching 1000 and finding 1005 returns 0.
    if (move != Move::Find || rec.sortOrder == soTimeStamp)
        return 0;
    const Value& found = rec.values[keyField];
    const bool exact = kf->type == adkString ? equalAnsi(found.text, searched.text)
                                             : found.number == searched.number;
    // With 207 the near record is loaded all the same. Searching supplier "200" among "100" and
    // "300" loads "300" and returns 207, so the caller has to look at the code before using the
    // record.
    return exact ? 0 : 207;
}

QString fromAnsi(const char* text)
{
    // Only digits and separators cross here.
    return QString::fromLatin1(text ? text : "");
}

// 15 March 2024 becomes 20240315. Numbers of this form sort by date, which AdkGetBookingYearId
// depends on when it compares them in SQL.
qint32 dateToLong(const QDate& date)
{
    return date.year() * 10000 + date.month() * 100 + date.day();
}

// Zero point of the time stamps, in local time. They count whole seconds, so two writes within one
// second get the same stamp.
const QDateTime kEpoch(QDate(2000, 1, 1), QTime(0, 0));

void copyOut(const std::string& text, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    std::strncpy(buffer, text.c_str(), static_cast<size_t>(size));
    // strncpy writes no terminator when the text fills the buffer, so the last byte is set by
    // hand: "Konto" into 4 bytes gives "Kon".
    buffer[size - 1] = '\0';
    if (static_cast<int>(text.size()) < size)
        buffer[text.size()] = '\0';
}

// Compares the name without regard to case because the file system may be case-sensitive. An empty
// result tells the caller that the folder holds no company.
std::string companyIni(const std::string& folder)
{
    const QDir dir(QString::fromLocal8Bit(folder.c_str()));
    for (const QString& name : dir.entryList(QDir::Files))
        if (name.compare(QStringLiteral("ftg.ini"), Qt::CaseInsensitive) == 0)
            return dir.filePath(name).toStdString();
    return {};
}

Record* asRecord(AdkData data)
{
    auto* rec = static_cast<Record*>(data);
    return rec && liveRecords().count(rec) ? rec : rec;
}

// One above the highest number in the table, so 18 after 17, and 1 for an empty table, where MAX
// is null. The names go into the SQL as they are and have to come from the code, not from data.
sqlite3_int64 nextNumber(const char* table, const char* column)
{
    Statement q(std::string("SELECT COALESCE(MAX(\"") + column + "\"), 0) + 1 FROM " + table);
    return q.step() ? sqlite3_column_int64(q.stmt, 0) : 1;
}

// Returns the new rid, or 0 when the insert fails. The name list and the bindings come from two
// loops that must keep the same order and filter.
sqlite3_int64 insertRecord(const Record& rec, sqlite3_int64 parent)
{
    std::string names = "parent", marks = "?";
    for (const FieldSpec& f : tableSpec(rec.table)->fields)
        if (stored(f)) {
            names += std::string(", \"") + columnOf(f) + "\"";
            marks += ", ?";
        }
    Statement q(std::string("INSERT INTO ") + tableName(rec.table) + " (" + names + ") VALUES (" + marks + ")");
    sqlite3_bind_int64(q.stmt, 1, parent);
    // Parameter 1 is the parent, so the fields start at 2.
    int index = 2;
    for (const FieldSpec& f : tableSpec(rec.table)->fields)
        if (stored(f))
            bindValue(q.stmt, index++, f, rec.values[f.id]);
    if (!q.run())
        return 0;
    return sqlite3_last_insert_rowid(g_db);
}

bool updateRecord(const Record& rec)
{
    std::string sets;
    // Leaves a hidden BETSPAERR column out, so an update keeps what is stored there. The binding
    // loop below repeats the condition to stay in step.
    for (const FieldSpec& f : tableSpec(rec.table)->fields)
        if (stored(f) && fieldSpec(rec.table, f.id))
            sets += std::string(sets.empty() ? "" : ", ") + "\"" + columnOf(f) + "\" = ?";
    Statement q(std::string("UPDATE ") + tableName(rec.table) + " SET " + sets + " WHERE rid = ?");
    int index = 1;
    for (const FieldSpec& f : tableSpec(rec.table)->fields)
        if (stored(f) && fieldSpec(rec.table, f.id))
            bindValue(q.stmt, index++, f, rec.values[f.id]);
    // After the loop the index is one past the last field, which is the rid in the WHERE clause.
    sqlite3_bind_int64(q.stmt, index, rec.rid);
    return q.run();
}

double nowStamp()
{
    return static_cast<double>(kEpoch.secsTo(QDateTime::currentDateTime()));
}

// Compares without regard to case, as the walks do. A failing query also reads as "does not
// exist".
bool exists(const char* table, const char* column, const std::string& value)
{
    Statement q(std::string("SELECT 1 FROM ") + table + " WHERE \"" + column + "\" = ? COLLATE ANSI AND parent = 0");
    sqlite3_bind_text(q.stmt, 1, value.c_str(), -1, SQLITE_TRANSIENT);
    return q.step();
}

} // namespace

// ================================================================== the contract

ADK_EXPORT AdkErrorRec AdkOpen(const char* systemPath, const char* companyPath)
{
    INJECT("AdkOpen");
    const std::string folder = companyPath ? companyPath : "";
    (void)systemPath;
    // The ini file marks a folder as a company. Without this check SQLite would create a new,
    // empty database in whatever existing folder it was given.
    if (folder.empty() || companyIni(folder).empty())
        return error(5001);
    if (!openDatabase(folder))
        return error(5002);
    peerState()["open"] = "1";
    // A counter kept as text; a missing entry is blank, which atoi turns into 0, so the first open
    // gives 1.
    peerState()["opened"] = std::to_string(std::atoi(peerState()["opened"].c_str()) + 1);
    return ok();
}

ADK_EXPORT std::int32_t AdkClose()
{
    // Records outlive the connection, since they hold values and no statements; moves and writes
    // on them return errors until a company is open again. The "closed" count also rises when
    // nothing was open.
    if (g_db)
        sqlite3_close(g_db);
    g_db = nullptr;
    g_companyPath.clear();
    peerState()["open"] = "0";
    peerState()["closed"] = std::to_string(std::atoi(peerState()["closed"].c_str()) + 1);
    return 0;
}

ADK_EXPORT AdkData AdkCreateData(std::int32_t table)
{
    if (!tableSpec(table))
        return nullptr;
    return newRecord(table);
}

// The handle is a container whose own values play no part; the blank rows inside are reached
// through AdkGetDataRow. It ends either in AdkSetData, which takes it over, or in AdkDeleteStruct.
ADK_EXPORT AdkData AdkCreateDataRow(std::int32_t rowTable, std::int32_t rows)
{
    if (!tableSpec(rowTable) || rows < 0)
        return nullptr;
    Record* array = newRecord(rowTable);
    array->isRowArray = true;
    for (int i = 0; i < rows; ++i) {
        auto row = std::make_unique<Record>();
        row->table = rowTable;
        row->values.resize(tableSpec(rowTable)->count);
        array->rows.push_back(std::move(row));
    }
    return array;
}

// The pointer is borrowed from the array, and the index starts at 0. It ends with the array, and a
// successful AdkAdd of the head uses the rows up.
ADK_EXPORT AdkData AdkGetDataRow(AdkData rows, std::int32_t index)
{
    Record* array = asRecord(rows);
    if (!array || index < 0 || index >= static_cast<int>(array->rows.size()))
        return nullptr;
    return array->rows[index].get();
}

ADK_EXPORT AdkErrorRec AdkDeleteStruct(AdkData data)
{
    auto* rec = static_cast<Record*>(data);
    // Deletes only what was still in the set. Null, a borrowed row or an array already handed over
    // by AdkSetData is left alone, and the call still reports success.
    if (liveRecords().erase(rec))
        delete rec;
    return ok();
}

ADK_EXPORT AdkErrorRec AdkLongToDate(std::int32_t date, char* buffer, std::int32_t size)
{
    char text[32];
    // Splits the digits: 20240315 gives 2024, then 202403 % 100 = 3, then 15, hence "2024-03-15".
    // The date is not checked, so 0 comes out as "0000-00-00".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date / 10000, (date / 100) % 100, date % 100);
    copyOut(text, buffer, size);
    return ok();
}

ADK_EXPORT AdkErrorRec AdkDateToLong(const char* text, std::int32_t* date)
{
    const QDate d = QDate::fromString(fromAnsi(text).trimmed(), QStringLiteral("yyyy-MM-dd"));
    // Null, blank and impossible dates all end here, with the result set to 0 and code 8.
    if (!d.isValid()) {
        *date = 0;
        return error(8);
    }
    *date = dateToLong(d);
    return ok();
}

// Declares rec and spec in the calling function and returns from it on a bad handle or id. The
// range is checked against the table's count, so an unused id inside it passes with a null spec,
// and each caller has to decide what that means.
#define RECORD_FIELD(data, field)                                                                                      \
    Record* rec = asRecord(data);                                                                                      \
    if (!rec)                                                                                                          \
        return error(1003);                                                                                            \
    const FieldSpec* spec = fieldSpec(rec->table, field);                                                              \
    if (field < 0 || field >= static_cast<int>(rec->values.size()))                                                    \
        return error(1004, rec->table + 1, field + 1);

ADK_EXPORT AdkErrorRec AdkGetStr(AdkData data, std::int32_t field, char* buffer, std::int32_t size)
{
    INJECT("AdkGetStr");
    RECORD_FIELD(data, field)
    if (!spec || spec->type != adkString)
        return error(1005, rec->table + 1, field + 1);
    copyOut(rec->values[field].text, buffer, size);
    return ok();
}

// Reads the numeric side of whatever field is named, without checking its type; a text field gives
// 0, as its number is not set.
ADK_EXPORT AdkErrorRec AdkGetBool(AdkData data, std::int32_t field, std::int32_t* value)
{
    RECORD_FIELD(data, field)
    (void)spec;
    *value = rec->values[field].number != 0 ? 1 : 0;
    return ok();
}

// Reads the rows loaded with the head, not those attached by AdkSetData, which appear here after
// AdkAdd has read the record back. The row stays owned by the head and lasts until the cursor
// moves.
ADK_EXPORT AdkErrorRec AdkGetData(AdkData data, std::int32_t field, std::int32_t row, AdkData* rowData)
{
    RECORD_FIELD(data, field)
    if (!spec || spec->type != adkData || row < 0 || row >= static_cast<int>(rec->rows.size()))
        return error(1006, rec->table + 1, field + 1);
    *rowData = rec->rows[row].get();
    return ok();
}

ADK_EXPORT AdkErrorRec AdkGetDouble(AdkData data, std::int32_t field, double* value)
{
    INJECT("AdkGetDouble");
    RECORD_FIELD(data, field)
    (void)spec;
    *value = rec->values[field].number;
    return ok();
}

ADK_EXPORT AdkErrorRec AdkGetDate(AdkData data, std::int32_t field, std::int32_t* value)
{
    RECORD_FIELD(data, field)
    (void)spec;
    *value = static_cast<std::int32_t>(rec->values[field].number);
    return ok();
}

ADK_EXPORT AdkErrorRec AdkSetStr(AdkData data, std::int32_t field, const char* text)
{
    INJECT("AdkSetStr");
    RECORD_FIELD(data, field)
    if (!spec || spec->type != adkString)
        return error(1005, rec->table + 1, field + 1);
    std::string value = text ? text : "";
    // Cuts text that is too long instead of refusing it: 12 bytes into the head's projekt field
    // keep the first 10. One byte is one character in Windows-1252, so no character is split.
    if (spec->length > 0 && static_cast<int>(value.size()) > spec->length)
        value.resize(static_cast<size_t>(spec->length));
    rec->values[field].text = value;
    return ok();
}

ADK_EXPORT AdkErrorRec AdkSetBool(AdkData data, std::int32_t field, std::int32_t value)
{
    RECORD_FIELD(data, field)
    (void)spec;
    rec->values[field].number = value ? 1 : 0;
    return ok();
}

ADK_EXPORT AdkErrorRec AdkSetData(AdkData data, std::int32_t field, AdkData rows)
{
    RECORD_FIELD(data, field)
    auto* array = static_cast<Record*>(rows);
    // The erase stands last so that it runs only when the other checks have passed. It moves
    // ownership from the caller to the head; a refused call leaves the array with the caller, and
    // handing over the same array twice fails.
    if (!spec || spec->type != adkData || !array || !liveRecords().erase(array))
        return error(1006, rec->table + 1, field + 1);
    // Frees an array attached earlier that was not used.
    rec->rowArray.reset(array);
    return ok();
}

ADK_EXPORT AdkErrorRec AdkSetDouble(AdkData data, std::int32_t field, double value)
{
    INJECT("AdkSetDouble");
    RECORD_FIELD(data, field)
    (void)spec;
    rec->values[field].number = value;
    return ok();
}

ADK_EXPORT AdkErrorRec AdkSetDate(AdkData data, std::int32_t field, std::int32_t value)
{
    RECORD_FIELD(data, field)
    (void)spec;
    rec->values[field].number = value;
    return ok();
}

ADK_EXPORT AdkErrorRec AdkGetType(AdkData data, std::int32_t field, std::int32_t* type)
{
    INJECT("AdkGetType");
    // An unused id is a success with type adkUnused, which is how a caller can find out that a
    // field such as BETSPAERR is absent.
    RECORD_FIELD(data, field)
    *type = spec ? spec->type : adkUnused;
    return ok();
}

ADK_EXPORT AdkErrorRec AdkGetLength(AdkData data, std::int32_t field, std::int32_t* length)
{
    RECORD_FIELD(data, field)
    *length = spec ? spec->length : 0;
    return ok();
}

ADK_EXPORT AdkErrorRec AdkGetDecimals(AdkData data, std::int32_t field, std::int32_t* decimals)
{
    RECORD_FIELD(data, field)
    *decimals = spec && spec->type == adkFloat ? 2 : 0;
    return ok();
}

// Returns a plain flag instead of an error record, so a bad handle and an unused id both read as
// not writable.
ADK_EXPORT std::int32_t AdkIsReadWrite(AdkData data, std::int32_t field)
{
    Record* rec = asRecord(data);
    if (!rec)
        return 0;
    const FieldSpec* spec = fieldSpec(rec->table, field);
    return spec && spec->writable ? 1 : 0;
}

#ifndef ADK_PEER_BROKEN
// With ADK_PEER_BROKEN the function is still compiled, just without the export marking.
ADK_EXPORT
#endif
AdkErrorRec AdkAdd(AdkData data)
{
    INJECT("AdkAdd");
    Record* rec = asRecord(data);
    if (!rec || !g_db)
        return error(1003);
    const TableSpec* spec = tableSpec(rec->table);
    // Runs before the supplier check, the numbering and the transaction, so an invoice the hook
    // stores through AdkPeerExec is already counted when this one gets its number.
    if (rec->table == tSupplierInvoiceHead && g_hook)
        g_hook("AdkAdd", g_hookContext);
    if (rec->table == tSupplierInvoiceHead) {
        if (!exists("tSupplier", "levnr", rec->values[1].text))
            return error(1030, rec->table + 1, 2);
        // Replaces any number the caller put in the field.
        rec->values[0].number = static_cast<double>(nextNumber("tSupplierInvoiceHead", "loepnr"));
        // A blank supplier name is filled in from the supplier register; a given one is kept.
        if (rec->values[7].text.empty()) {
            Statement q("SELECT namn FROM tSupplier WHERE levnr = ? COLLATE ANSI AND parent = 0");
            sqlite3_bind_text(q.stmt, 1, rec->values[1].text.c_str(), -1, SQLITE_TRANSIENT);
            if (q.step())
                rec->values[7].text = reinterpret_cast<const char*>(sqlite3_column_text(q.stmt, 0));
        }
    } else if (rec->table == tPERIODIC_ADJUSTMENT) {
        // Numbers by count, so with three adjustments stored the next becomes "P4".
        Statement q("SELECT COUNT(*) + 1 FROM tPERIODIC_ADJUSTMENT");
        rec->values[0].text = "P" + std::to_string(q.step() ? sqlite3_column_int64(q.stmt, 0) : 1);
    }
    if (spec->timestampField >= 0)
        rec->values[spec->timestampField].number = nowStamp();
    // Head and rows are stored together or not at all; each error exit from here on has to roll
    // back first, or the transaction stays open.
    exec("BEGIN");
    const sqlite3_int64 rid = insertRecord(*rec, 0);
    if (!rid) {
        exec("ROLLBACK");
        return error(1040, rec->table + 1, 0);
    }
    if (spec->rowTable >= 0) {
        // The library books the supplier debt and the VAT itself, ahead of the given rows.
        std::vector<std::unique_ptr<Record>> rows;
        // Makes a row of the library's own with the same amount in both amount fields.
        auto own = [&](const char* type, double amount) {
            auto row = std::make_unique<Record>();
            row->table = spec->rowTable;
            row->values.resize(tableSpec(spec->rowTable)->count);
            row->values[7].text = type;
            row->values[2].number = row->values[3].number = amount;
            rows.push_back(std::move(row));
        };
        const bool supplierInvoice = rec->table == tSupplierInvoiceHead;
        if (supplierInvoice) {
            // Type "K" turns the signs round. A total of 1250 with VAT 250 gives rows of -1250 and
            // 250, which 1000 in given rows brings to zero; with "K" they are 1250 and -250.
            const double sign = rec->values[17].text == "K" ? -1 : 1;
            own("S", -sign * rec->values[4].number);
            // No VAT row is made when the VAT is zero.
            if (rec->values[5].number != 0)
                own("M", sign * rec->values[5].number);
        }
        const int given = rec->rowArray ? static_cast<int>(rec->rowArray->rows.size()) : 0;
        // The caller's row count decides how much of the array is booked: five rows with a count
        // of 3 store the first three, and a count left at 0 stores none.
        const int count = std::min(given, static_cast<int>(rec->values[spec->countField].number));
        for (int i = 0; i < count; ++i) {
            Record& row = *rec->rowArray->rows[i];
            if (supplierInvoice) {
                // The account has to be filled in and known, in whichever booking year; the year
                // of the invoice is not compared. Field 2 in the error is the account, id 1 plus
                // one.
                if (row.values[1].text.empty() || !exists("tAccount", "konto", row.values[1].text)) {
                    exec("ROLLBACK");
                    return error(1031, tSupplierInvoiceRow + 1, 2);
                }
                // A caller that gives just the first amount gets it copied to the second.
                if (row.values[3].number == 0)
                    row.values[3].number = row.values[2].number;
            }
            rows.push_back(std::move(rec->rowArray->rows[i]));
        }
        // The library's own rows take the first numbers, so the given rows start at 3, or at 2
        // when there is no VAT.
        int radnr = 1;
        for (auto& row : rows) {
            row->values[0].number = radnr++;
            if (!insertRecord(*row, rid)) {
                exec("ROLLBACK");
                return error(1040, spec->rowTable + 1, 0);
            }
        }
        // Drops the used array, so adding the same record again does not book these rows a second
        // time.
        rec->rowArray.reset();
    }
    exec("COMMIT");
    // Comes after the commit, so the invoice is in the file when the process stops here.
    if (rec->table == tSupplierInvoiceHead)
        holdAfterAdd();
    // Reading the record back sets its rid and loads the stored rows, so the caller can see the
    // number given and go straight on to AdkUpdate or AdkGetData.
    Statement q("SELECT " + columns(rec->table) + " FROM " + tableName(rec->table) + " WHERE rid = ?");
    sqlite3_bind_int64(q.stmt, 1, rid);
    if (q.step())
        loadRecord(*rec, q.stmt);
    return ok();
}

ADK_EXPORT AdkErrorRec AdkUpdate(AdkData data)
{
    INJECT("AdkUpdate");
    Record* rec = asRecord(data);
    // A record has to be read or added before it can be updated, since the rid tells which one to
    // overwrite.
    if (!rec || !g_db || rec->rid == 0)
        return error(1041, rec ? rec->table + 1 : 0, 0);
    const TableSpec* spec = tableSpec(rec->table);
    if (spec->timestampField >= 0)
        rec->values[spec->timestampField].number = nowStamp();
    // Writes the visible stored fields of the record itself, changed or not; its rows are not
    // written.
    if (!updateRecord(*rec))
        return error(1040, rec->table + 1, 0);
    return ok();
}

ADK_EXPORT AdkErrorRec AdkFirst(AdkData data)
{
    INJECT("AdkFirst");
    Record* rec = asRecord(data);
    if (!rec)
        return error(1003);
    // For a table kept per booking year, the caller sets the year field before this call. The code
    // from position goes out without table or field.
    return error(position(*rec, Move::First));
}

ADK_EXPORT AdkErrorRec AdkLast(AdkData data)
{
    INJECT("AdkLast");
    Record* rec = asRecord(data);
    if (!rec)
        return error(1003);
    return error(position(*rec, Move::Last));
}

// Deleting is refused for records and rows alike.
ADK_EXPORT AdkErrorRec AdkDelete(AdkData)
{
    return error(1050);
}

ADK_EXPORT AdkErrorRec AdkDeleteRow(AdkData, std::int32_t)
{
    return error(1050);
}

ADK_EXPORT AdkErrorRec AdkFind(AdkData data)
{
    INJECT("AdkFind");
    Record* rec = asRecord(data);
    if (!rec)
        return error(1003);
    // Expects the sort order and the key field to be set beforehand. A result of 207 still leaves
    // the record filled with the nearest one.
    return error(position(*rec, Move::Find));
}

ADK_EXPORT AdkErrorRec AdkNext(AdkData data)
{
    INJECT("AdkNext");
    Record* rec = asRecord(data);
    if (!rec)
        return error(1003);
    return error(position(*rec, Move::Next));
}

ADK_EXPORT void AdkGetErrorText(const AdkErrorRec* rec, std::int32_t kind, char* buffer, std::int32_t size)
{
    std::string text;
    if (kind == 1) {
        // A text set through "errortable" wins over the real name and stays in force until it is
        // changed or reset.
        text = !control().tableText.empty() ? control().tableText : tableName(rec->lDbTable - 1);
    } else if (kind == 2) {
        if (!control().fieldText.empty()) {
            text = control().fieldText;
        } else {
            const FieldSpec* f = fieldSpec(rec->lDbTable - 1, rec->lField - 1);
            // A field without a name is shown by its id: an error with field 9 on the invoice head
            // means id 8, which is unused, and gives "f8".
            text = f ? f->name : "f" + std::to_string(rec->lField - 1);
        }
    } else {
        switch (rec->lRc) {
        case 8: text = "Felaktigt datum"; break;
        case 462: text = "Bokf\xF6rings\xE5rets kontoplan \xE4r slut"; break;
        case 1030: text = "Leverant\xF6ren finns inte"; break;
        case 1031: text = "Kontot finns inte"; break;
        case 5001: text = "F\xF6retaget kan inte \xF6ppnas"; break;
        default: text = "Fel " + std::to_string(rec->lRc); break;
        }
    }
    copyOut(text, buffer, size);
}

ADK_EXPORT AdkErrorRec AdkSetSortOrder(AdkData data, std::int32_t sortOrder)
{
    INJECT("AdkSetSortOrder");
    Record* rec = asRecord(data);
    if (!rec)
        return error(1003);
    rec->sortOrder = sortOrder;
    // A new order makes the old position meaningless, so AdkNext answers 79 until another move has
    // succeeded. The field values stay, including a key already set.
    rec->rid = 0;
    return ok();
}

ADK_EXPORT AdkErrorRec AdkGetFieldName(std::int32_t table, std::int32_t field, char* buffer, std::int32_t size)
{
    const FieldSpec* spec = fieldSpec(table, field);
    copyOut(spec ? spec->name : "NOT_USED", buffer, size);
    return ok();
}

ADK_EXPORT void AdkSetWarningFunction(AdkWarningProc handler)
{
    g_warning = handler;
}

ADK_EXPORT AdkErrorRec AdkGetVariant(std::int32_t* edition, std::int32_t* number, char* buffer, std::int32_t size, const char*)
{
    *edition = control().edition;
    *number = 0;
    copyOut("Visma Administration", buffer, size);
    return ok();
}

// Ignores the second argument and counts as a call of AdkNext for failures set with "fail".
ADK_EXPORT AdkErrorRec AdkNextEx(AdkData data, std::int32_t)
{
    return AdkNext(data);
}

// Reads the ini file directly, so it works without an open company.
ADK_EXPORT AdkErrorRec AdkGetCompanyNameEx(const char* companyPath, std::int32_t, const char*, char* buffer, std::int32_t size,
                                           std::int32_t*, std::int32_t*, std::int32_t*)
{
    INJECT("AdkGetCompanyNameEx");
    const std::string ini = companyIni(companyPath ? companyPath : "");
    if (ini.empty())
        return error(5001);
    // A name set through "companyname" wins, but the folder still has to be a company.
    std::string name = control().companyName;
    if (name.empty())
        name = QSettings(QString::fromStdString(ini), QSettings::IniFormat).value(QStringLiteral("Company/Name")).toString().toLatin1().toStdString();
    copyOut(name, buffer, size);
    return ok();
}

#ifndef ADK_PEER_OLD
// Passes on to the Ex function, so a failure set for AdkGetCompanyNameEx strikes here too.
ADK_EXPORT AdkErrorRec AdkGetCompanyName(const char* companyPath, std::int32_t, const char*, char* buffer, std::int32_t size,
                                         std::int32_t*, std::int32_t*, std::int32_t*)
{
    return AdkGetCompanyNameEx(companyPath, 1, nullptr, buffer, size, nullptr, nullptr, nullptr);
}
#endif

ADK_EXPORT AdkErrorRec AdkGetProgramDatabaseVersion(std::int32_t* version)
{
    *version = 1;
    return ok();
}

ADK_EXPORT AdkErrorRec AdkGetBookingYearId(std::int32_t date, char* buffer, std::int32_t size)
{
    if (!g_db)
        return error(1001);
    // Both ends of the year count as inside, so 20241231 still belongs to a year ending on that
    // day. ?1 appears twice but is bound once.
    Statement q("SELECT aar_id FROM tCODE_OF_BOOKINGYEAR WHERE boerjan <= ?1 AND slut >= ?1");
    sqlite3_bind_int(q.stmt, 1, date);
    if (!q.step())
        return error(1060, tCODE_OF_BOOKINGYEAR + 1, 0);
    copyOut(reinterpret_cast<const char*>(sqlite3_column_text(q.stmt, 0)), buffer, size);
    return ok();
}

ADK_EXPORT AdkErrorRec AdkGetCompanySetting(const char*, std::int32_t* value)
{
    *value = 0;
    return ok();
}

#ifndef ADK_PEER_NO_TIMESTAMP
ADK_EXPORT AdkErrorRec AdkGetTimestampField(AdkData data, std::int32_t* field)
{
    Record* rec = asRecord(data);
    if (!rec)
        return error(1003);
    const TableSpec* spec = tableSpec(rec->table);
    *field = spec ? spec->timestampField : -1;
    // A table without a time stamp gives -1 in field together with error 1070.
    return *field < 0 ? error(1070, rec->table + 1, 0) : ok();
}
#endif

ADK_EXPORT AdkErrorRec AdkDateTimeToLong(const char* text, std::int32_t* value)
{
    // Kept exactly as received, before any parsing, so a test can check the format even when the
    // text is refused.
    peerState()["datetimetext"] = text ? text : "";
    const QString t = fromAnsi(text).trimmed();
    // Tries the form with milliseconds first and then the one without. The fraction is lost in the
    // result, which counts whole seconds: "2000-01-02 00:00:10" gives 86410.
    QDateTime dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    if (!dt.isValid())
        dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!dt.isValid()) {
        *value = 0;
        return error(8);
    }
    *value = static_cast<std::int32_t>(kEpoch.secsTo(dt));
    return ok();
}

ADK_EXPORT AdkErrorRec AdkLongToDateTime(std::int32_t value, char* buffer, std::int32_t size)
{
    copyOut(kEpoch.addSecs(value).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString(), buffer, size);
    return ok();
}

ADK_EXPORT void AdkGetVersion(std::int32_t* major, std::int32_t* minor)
{
    *major = control().versionMajor;
    *minor = control().versionMinor;
}

ADK_EXPORT std::int32_t AdkFileVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* release, std::int32_t* build)
{
    // The outputs are left untouched when there is no version to report.
    if (control().fileMajor < 0)
        return 1;
    *major = control().fileMajor;
    *minor = control().fileMinor;
    *release = control().fileRelease;
    *build = control().fileBuild;
    return 0;
}

// ================================================================== the tests' controls

// Keys: "version" "2018.41"; "fileversion" "8.10.0.312" (blank: the library carries none);
// "edition" 1..5; "companyname"; "betspaerr" "0"/"1"; "errortable", "errorfield" (texts of the next
// errors); "fail" "<function>:<n>:<code>[:<table>:<field>]" (the n-th call from now, 1 the next);
// "reset" (everything back, failures dropped).
ADK_EXPORT std::int32_t AdkPeerControl(const char* key, const char* value)
{
    const std::string k = key ? key : "";
    const std::string v = value ? value : "";
    Control& c = control();
    if (k == "version") {
        std::sscanf(v.c_str(), "%d.%d", &c.versionMajor, &c.versionMinor);
    } else if (k == "fileversion") {
        if (v.empty())
            c.fileMajor = -1;
        else
            std::sscanf(v.c_str(), "%d.%d.%d.%d", &c.fileMajor, &c.fileMinor, &c.fileRelease, &c.fileBuild);
    } else if (k == "edition") {
        c.edition = std::atoi(v.c_str());
    } else if (k == "companyname") {
        c.companyName = v;
    } else if (k == "betspaerr") {
        // Anything other than "0" switches the field on, blank included.
        c.betspaerr = v != "0";
    } else if (k == "errortable") {
        c.tableText = v;
    } else if (k == "errorfield") {
        c.fieldText = v;
    } else if (k == "fail") {
        char function[64] = {};
        int n = 1, code = 0, table = 0, field = 0;
        // The width of 63 leaves room for the terminator in the 64 bytes. Function, n and code are
        // required; table and field may be left out and stay 0.
        if (std::sscanf(v.c_str(), "%63[^:]:%d:%d:%d:%d", function, &n, &code, &table, &field) < 3)
            return 1;
        // n counts from 1 and the stored value counts calls to let pass, so "AdkFind:2:79" is kept
        // as 1.
        c.failures[function] = {n - 1, AdkErrorRec{code, table, field, 0, 0}};
    } else if (k == "reset") {
        // Leaves the open company and existing records alone. The recorded state goes too, so
        // "open" reads blank until the next AdkOpen or AdkClose.
        c = Control();
        peerState().clear();
    } else {
        return 1;
    }
    return 0;
}

// Runs SQL (Windows-1252) on a company's file, creating the tables first; 0 on success.
ADK_EXPORT std::int32_t AdkPeerExec(const char* companyPath, const char* sql)
{
    sqlite3* db = nullptr;
    const std::string file = QDir(QString::fromLocal8Bit(companyPath)).filePath(QStringLiteral("adkpeer.sqlite")).toStdString();
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return 1;
    }
    sqlite3_busy_timeout(db, 5000);
    registerCollation(db);
    // createSchema and exec work on g_db, so this connection takes its place for the moment and
    // the library's own waits in db. Nothing else may use the library until the swap back, which
    // has to come before the close.
    std::swap(db, g_db);
    createSchema();
    const bool done = exec(sql);
    std::swap(db, g_db);
    sqlite3_close(db);
    return done ? 0 : 1;
}

// The first value of a query on a company's file, as text; 0 when there was a row.
ADK_EXPORT std::int32_t AdkPeerQuery(const char* companyPath, const char* sql, char* buffer, std::int32_t size)
{
    sqlite3* db = nullptr;
    const std::string file = QDir(QString::fromLocal8Bit(companyPath)).filePath(QStringLiteral("adkpeer.sqlite")).toStdString();
    // Blanks the answer first, so a failure or an empty result does not leave old text in the
    // buffer.
    copyOut("", buffer, size);
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return 1;
    }
    sqlite3_busy_timeout(db, 5000);
    registerCollation(db);
    std::swap(db, g_db);
    createSchema();
    int rc = 1;
    {
        // The inner block finalizes the statement before the connection is closed; sqlite3_close
        // refuses while a statement is still open.
        Statement q(sql);
        if (q.step()) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q.stmt, 0));
            // A null value is returned as blank text with 0, which sets it apart from no row at
            // all, where the result is 1.
            copyOut(text ? text : "", buffer, size);
            rc = 0;
        }
    }
    std::swap(db, g_db);
    sqlite3_close(db);
    return rc;
}

// Calls hook(where, context) where the library is about to write a supplier invoice ("AdkAdd"),
// after the caller's checks; a null hook removes it. Kept across "reset".
ADK_EXPORT void AdkPeerSetHook(void (*hook)(const char* where, void* context), void* context)
{
    g_hook = hook;
    g_hookContext = context;
}

// What the library last saw: "datetimetext", "open" ("1" while a company is open), "opened" and
// "closed" (counts), "sqlerror".
ADK_EXPORT const char* AdkPeerState(const char* key)
{
    // The text is kept in a static, so the returned pointer is good until the next call. An
    // unknown key answers with blank text.
    static std::string answer;
    answer = peerState()[key ? key : ""];
    return answer.c_str();
}
