// A stand-in for Visma Compact's library, for the tests: the C exports of the contract in
// XorApi.h over one SQLite file per company folder (<database folder>/<company number>/client.dbf).
//
// It holds the tables the binding reads and writes with their field names, type letters and
// lengths, the sort orders and key fields the binding uses, Visma Compact's standard texts and
// reserved accounts (tables TBLXTEXT and TBLXDEFAULT), fiscal years, persons, vouchers in series 3
// and supplier ledger entries, and answers with the library's codes. Texts are Windows-1252 bytes,
// stored as they come.
//
// Besides the contract it exports XorPeerControl (the database folder, the file version, a failure
// at the n-th call of a function, reset), XorPeerExec and XorPeerQuery (the tests' seeding and
// checks on a company file) and XorPeerSetHook (a call into the test just before a voucher is
// written).
//
// Built twice: complete, and without DocumentAddSupplierInvoice (an older library).

#include "XorApi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Exported functions get C linkage and default visibility, so a loader finds them by their plain
// names even when the build hides symbols.
#define XOR_EXPORT extern "C" __attribute__((visibility("default")))

using namespace norvika::erp::compact;

namespace {

// ------------------------------------------------------------------ tables

struct FieldSpec {
    const char* name;
    // createTables stores B as REAL, C as TEXT and the other letters as INTEGER, so dates and
    // logical values are kept as whole numbers.
    char type;      // B C D I L
    // Callers get this from FieldLength. Within the peer it limits only record texts set through
    // FieldAssignString.
    int length;
};

// One table of the library. Its place in tables() is its table number, and the place of a field in
// fields is the index used by Handle::field and Cursor::current, so reordering fields shifts both
// together.
struct TableSpec {
    const char* name = nullptr;
    std::vector<FieldSpec> fields;
    // The map is sorted by number, so the default is the lowest one. TBLXLEDGER has no order 3,
    // and asking for it gives order 1, YEARNO and LEDNO.
    std::map<int, std::vector<std::string>> sortOrders;  // sort order -> key fields; the first is the default
};

// Built on the first call and constant afterwards. The handles, the SQL texts and the cursors rely
// on the field positions staying as they are.
const std::vector<TableSpec>& tables()
{
    static const std::vector<TableSpec> specs = [] {
        // Each table starts with a lone ID field, so that the tables given no layout below still
        // make a valid CREATE TABLE and have a field to sort by.
        std::vector<TableSpec> t(XorTableCount);
        for (int i = 0; i < XorTableCount; ++i)
            t[i].fields = {{"ID", 'I', 4}};
        t[TBLXCLIENT] = {"TBLXCLIENT", {{"CLNO", 'C', 10}, {"CLNAME", 'C', 45}}, {{1, {"CLNO"}}}};
        t[TBLXXYEAR] = {"TBLXXYEAR",
                        {{"YEARNO", 'I', 4}, {"YEARSTART", 'D', 2}, {"YEAREND", 'D', 2}, {"CLOSED", 'L', 1}},
                        {{1, {"YEARNO"}}}};
        t[TBLXACCOUNT] = {"TBLXACCOUNT",
                          {{"ACCCHART", 'I', 4}, {"ACCNO", 'C', 6}, {"ACCNAME", 'C', 40}, {"ACCGROUP", 'C', 6},
                           {"ACCCNO", 'C', 6}, {"ACCCODE", 'C', 4}},
                          {{1, {"ACCCHART", "ACCNO"}},
                           {2, {"ACCCHART", "ACCGROUP", "ACCCNO"}},
                           {3, {"ACCCHART", "ACCCODE", "ACCNO"}}}};
        t[TBLXOBJECT] = {"TBLXOBJECT",
                         {{"OBJNO", 'C', 6}, {"OBJNAME", 'C', 40}, {"OBJTYPE", 'I', 4}, {"OBJEND", 'D', 2}},
                         {{1, {"OBJNO"}}, {2, {"OBJNO"}}}};
        t[TBLXTEXT] = {"TBLXTEXT", {{"TEXTNO", 'I', 4}, {"TEXT", 'C', 127}}, {{1, {"TEXTNO"}}}};
        t[TBLXDEFAULT] = {"TBLXDEFAULT", {{"DEFNO", 'I', 4}, {"DEFVALUE", 'C', 9}}, {{1, {"DEFNO"}}}};
        // GROUP is an SQL keyword, which is why column names are quoted wherever SQL is put
        // together.
        t[TBLXPERSON] = {"TBLXPERSON",
                         {{"TYPE", 'I', 4}, {"ID", 'C', 20}, {"PNAME", 'C', 40}, {"GROUP", 'C', 6},
                          {"ADR1", 'C', 40}, {"ADR2", 'C', 40}, {"ADR3", 'C', 40}, {"ADR4", 'C', 40},
                          {"PHONE1", 'C', 20}, {"FAX", 'C', 20}, {"REF", 'C', 30}, {"CREDIT", 'I', 4},
                          {"CURRENCY", 'C', 3}, {"ACC1", 'C', 6}, {"BANKGIRO", 'C', 12}, {"PLUSGIRO", 'C', 12},
                          {"ORGNO", 'C', 13}, {"VATREG", 'C', 16}},
                         {{1, {"TYPE", "ID"}}, {2, {"PNAME", "TYPE", "ID"}}}};
        t[TBLXSETTING] = {"TBLXSETTING", {{"ID", 'C', 40}, {"VALUE", 'C', 80}}, {{1, {"ID"}}}};
        t[TBLXLEDGER] = {"TBLXLEDGER",
                         {{"YEARNO", 'I', 4}, {"PERSTYPE", 'I', 4}, {"PERSNO", 'C', 16}, {"LEDTYPE", 'I', 4},
                          {"LEDNO", 'I', 4}, {"IVNO", 'C', 20}, {"LEDDATE", 'D', 2}, {"LEDDUEDATE", 'D', 2},
                          {"AMOUNT", 'B', 8}, {"FORAMOUNT", 'B', 8}, {"VAT", 'B', 8}, {"REFERENCE", 'C', 40},
                          {"RATE", 'B', 8}, {"CURRENCY", 'C', 3}, {"FRESIDUAL", 'B', 8}, {"FORVAT", 'B', 8},
                          {"RESIDUAL", 'B', 8}, {"VNO", 'I', 4}, {"VRSERIE", 'I', 4}, {"TRANS", 'I', 4}},
                         {{1, {"YEARNO", "LEDNO"}},
                          {4, {"YEARNO", "PERSTYPE", "LEDTYPE", "LEDNO"}},
                          {5, {"PERSTYPE", "PERSNO", "LEDDATE", "LEDTYPE", "LEDNO", "IVNO"}},
                          {7, {"PERSTYPE", "LEDNO"}}}};
        t[TBLXVOUCHER] = {"TBLXVOUCHER",
                          {{"YEARNO", 'I', 4}, {"VRSERIE", 'I', 4}, {"VRNO", 'I', 4}, {"VRTRANSNO", 'I', 4},
                           {"VRDATE", 'D', 2}, {"ACCNO", 'C', 6}, {"VRTEXT", 'C', 40}, {"OBJNO1", 'C', 6},
                           {"OBJNO2", 'C', 6}, {"VRAMOUNT", 'B', 8}},
                          {{1, {"YEARNO", "VRSERIE", "VRNO", "VRTRANSNO"}}}};
        t[TBLXINVOICE] = {"TBLXINVOICE",
                          {{"YEARNO", 'I', 4}, {"INVIX", 'I', 4}, {"INVNO", 'I', 4}, {"PERSNO", 'C', 16},
                           {"INVDATE", 'D', 2}},
                          {{1, {"YEARNO", "INVIX", "INVNO"}}}};
        t[TBLXINVOICEROW] = {"TBLXINVOICEROW",
                             {{"YEARNO", 'I', 4}, {"AINVIX", 'I', 4}, {"AINVNO", 'I', 4}, {"AINVROW", 'I', 4},
                              {"ARTNO", 'C', 16}, {"ROWNAME", 'C', 40}, {"ACCNO", 'C', 6}, {"OBJNO1", 'C', 6},
                              {"OBJNO2", 'C', 6}, {"UNIT", 'C', 6}, {"ARTNUMBER", 'B', 8}, {"ARTPRICE", 'B', 8},
                              {"DISCOUNT", 'B', 8}},
                             {{1, {"YEARNO", "AINVIX", "AINVNO", "AINVROW"}}}};
        // Listed by table number. An entry out of place would give a layout the SQL name of
        // another table.
        static const char* const names[] = {"TBLXCLIENT", "TBLXACCOUNT", "TBLXOBJECT", "TBLXBALANCE", "TBLXVOUCHER",
                                            "TBLXAUTO", "TBLXDEFAULT", "TBLXTEXT", "TBLXHISTORY", "TBLXPERSON",
                                            "TBLXPERSSALES", "TBLXLEDGER", "TBLXINVOICE", "TBLXINVOICEROW",
                                            "TBLXARTICLE", "TBLXARTSALES", "TBLXXYEAR", "TBLXSERIES", "TBLXRELATION",
                                            "TBLXACCCHART", "TBLXSETTING"};
        // Sets the names for the whole list and gives the tables without a sort order one over
        // their first field. sortFields falls back to the first order and so needs at least one to
        // be there.
        for (int i = 0; i < XorTableCount; ++i) {
            t[i].name = names[i];
            if (t[i].sortOrders.empty())
                t[i].sortOrders = {{1, {t[i].fields.front().name}}};
        }
        return t;
    }();
    return specs;
}

// Position of the field in the table's layout, ignoring case, or -1 when the table has no such
// field. The table number must already have been checked.
int fieldIndex(int table, const std::string& name)
{
    const auto& f = tables()[table].fields;
    for (size_t i = 0; i < f.size(); ++i)
        if (QString::fromLatin1(f[i].name).compare(QString::fromLatin1(name.c_str()), Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Guards the vectors indexed by table number against numbers that come from callers.
bool validTable(std::int32_t table)
{
    return table >= 0 && table < XorTableCount;
}

// ------------------------------------------------------------------ values and state

struct Value {
    // Says which of the members below counts. Null marks a record field without a value, stored as
    // NULL, and a key field that RecordFind leaves out of its search.
    enum Kind { Null, Int, Real, Text } kind = Null;
    sqlite3_int64 i = 0;
    double r = 0;
    std::string s;

    // Converts whatever kind is held. Text is read up to the first character that is no part of a
    // number, so "12.5" gives 12.5 and "abc" gives 0.
    double asReal() const { return kind == Real ? r : kind == Int ? double(i) : kind == Text ? std::atof(s.c_str()) : 0; }
    // A real number loses its decimals toward zero: 12.9 gives 12 and -12.9 gives -12. Null gives
    // 0, which nextNumber relies on.
    sqlite3_int64 asInt() const
    {
        return kind == Int ? i : kind == Real ? sqlite3_int64(r) : kind == Text ? std::atoll(s.c_str()) : 0;
    }
    // Null becomes the empty text, and a real number is written with six decimals, so 12.5 reads
    // "12.500000".
    std::string asText() const
    {
        if (kind == Text)
            return s;
        if (kind == Int)
            return std::to_string(i);
        if (kind == Real)
            return std::to_string(r);
        return {};
    }
};

// A handle the library gives out: a field of a table's current record, or a field of a key.
struct Handle {
    int table = 0;
    // An index into the table's fields when key is null, otherwise an index into the key's own
    // fields and values.
    int field = 0;
    // Null for a field of the current record. The key owns the handles that point back to it, so
    // the pointer holds as long as the handle does.
    struct Key* key = nullptr;
};

// A search key made by RecordKey. Its handles hold its address, so it must not move in memory, and
// g_keys therefore keeps it behind a unique_ptr.
struct Key {
    int table = 0;
    int sortOrder = 1;
    std::vector<std::string> fields;
    // Runs parallel to fields. A value that is still Null has not been given by the caller.
    std::vector<Value> values;
    std::vector<std::unique_ptr<Handle>> handles;
};

// The position in one table. The row order is a snapshot taken by position(), so rows added later
// are not walked until the cursor is positioned again.
struct Cursor {
    int sortOrder = 1;
    std::vector<sqlite3_int64> order;
    // Index into order. It keeps its place when RecordCreate or RecordAdd change rowid.
    size_t pos = 0;
    sqlite3_int64 rowid = 0;            // the current record; 0 none
    std::vector<Value> current;         // its values, also the buffer of a record being created
};

// Settings made through XorPeerControl. They outlive the opening and closing of a company and
// return to these defaults with "reset".
struct Control {
    std::string database;               // the folder of the company folders
    int major = 6, minor = 0, release = 1, build = 2;
    bool hasVersion = true;
    struct Failure {
        // Calls that still pass before the one that fails; 0 means the next call.
        int after = 0;
        int code = 0;
    };
    // Keyed by function name, with room for one failure per function. Asking again for the same
    // function replaces the earlier one.
    std::map<std::string, Failure> failures;
};

Control& control()
{
    static Control c;
    return c;
}

// The open company, or null when none is open. Functions that touch the file check it first.
sqlite3* g_db = nullptr;
// Set by DatabaseSetPath. While not empty it takes the place of the folder in control(), until
// DatabaseClose or "reset" clears it.
std::string g_setPath;
std::vector<Cursor> g_cursors(XorTableCount);
// Indexed by table and field. closeDatabase leaves these alone, so a record field handle still
// works after another company is opened.
std::vector<std::vector<std::unique_ptr<Handle>>> g_fieldHandles;
// Owns the keys given out. closeDatabase empties it, which ends the life of those keys and of
// their field handles.
std::vector<std::unique_ptr<Key>> g_keys;

// The voucher being built between VoucherOpen and its storing. Rows stay in memory, so nothing
// reaches the file until storeVoucher finds them in balance.
struct PendingVoucher {
    bool open = false;
    int yearNo = 0;
    int day = 0;
    struct Row {
        std::string account, text, object1, object2;
        double amount = 0;
    };
    std::vector<Row> rows;
} g_voucher;

// The invoice being built between InvoiceOpen and InvoiceClose, which writes the head and the rows
// together.
struct PendingInvoice {
    bool open = false;
    int yearNo = 0, kind = 0, day = 0;
    std::string person;
    // Nine values a row, in the column order ARTNO to DISCOUNT. InvoiceClose binds them by
    // position.
    std::vector<std::vector<Value>> rows;
} g_invoice;

// Path of the document waiting for the next supplier invoice. LedgerAddSupplierInvoice clears it
// once an entry is stored, whatever the link mode.
std::string g_document;

// A failure the tests asked for, at the n-th call of a function.
std::optional<int> injected(const char* function)
{
    auto& failures = control().failures;
    const auto it = failures.find(function);
    if (it == failures.end())
        return std::nullopt;
    // "RecordNext:3:-1" is stored with after = 2. The first two calls count it down to 0 and run
    // as usual, and the third answers -1.
    if (it->second.after > 0) {
        --it->second.after;
        return std::nullopt;
    }
    const int code = it->second.code;
    // A failure strikes once. The calls after it work normally again.
    failures.erase(it);
    return code;
}

// Returns from the function it stands in, before that function's own checks. The test is whether a
// failure is present and not its value, so code 0 also ends the call, with nothing done.
#define INJECT(name)                                                                                                   \
    if (const auto failure = injected(name))                                                                          \
        return *failure;

// ------------------------------------------------------------------ SQLite

// A file of the folder whatever the case of its name; the plain name when there is none.
QString fileIgnoringCase(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    // Needed on file systems that tell case apart, where a company may hold CLIENT.DBF while
    // client.dbf is asked for.
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    // Callers test the result for existence, so a plain name that matches nothing leads to their
    // "not there" branch.
    return dir.filePath(name);
}

bool exec(sqlite3* db, const std::string& sql)
{
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Brings a file up to the full set of tables. Tables already there keep their columns and rows, so
// it can run at each opening.
void createTables(sqlite3* db)
{
    for (const TableSpec& t : tables()) {
        std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + t.name + " (";
        for (size_t i = 0; i < t.fields.size(); ++i) {
            const FieldSpec& f = t.fields[i];
            // For TBLXCLIENT the text becomes: CREATE TABLE IF NOT EXISTS TBLXCLIENT ("CLNO" TEXT,
            // "CLNAME" TEXT).
            sql += (i ? ", \"" : "\"") + std::string(f.name) + "\" ";
            sql += f.type == 'B' ? "REAL" : (f.type == 'C' ? "TEXT" : "INTEGER");
        }
        exec(db, sql + ")");
    }
    // The peer's own table for attached documents. It has no table number, so the record functions
    // cannot reach it, while XorPeerQuery can.
    exec(db, "CREATE TABLE IF NOT EXISTS PEERDOCUMENT (LEDNO INTEGER, PATH TEXT, CONTENT BLOB, LINKTEXT TEXT)");
}

// Opens the file, creating it when missing, and hands the connection to the caller, who must close
// it. Callers that must not create a company have to check for the file beforehand.
sqlite3* openFile(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be
        // released. Closing a null one does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    // Waits up to five seconds for a lock, since the tests may work on the same file through
    // XorPeerExec while the library has it open.
    sqlite3_busy_timeout(db, 5000);
    createTables(db);
    return db;
}

// Owns one prepared statement for its scope. It must be gone before its connection is closed.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    // When the SQL cannot be prepared, stmt stays null and step() answers false.
    Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    // Parameter numbers start at 1, unlike the column numbers of column(), which start at 0.
    void bind(int index, const Value& v)
    {
        switch (v.kind) {
        case Value::Null: sqlite3_bind_null(stmt, index); break;
        case Value::Int: sqlite3_bind_int64(stmt, index, v.i); break;
        case Value::Real: sqlite3_bind_double(stmt, index, v.r); break;
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so callers may bind a temporary Value.
        case Value::Text: sqlite3_bind_text(stmt, index, v.s.c_str(), int(v.s.size()), SQLITE_TRANSIENT); break;
        }
    }
    // True only when there is a row to read. An INSERT or UPDATE that succeeds gives false, so the
    // result says nothing about whether a write worked.
    bool step() { return stmt && sqlite3_step(stmt) == SQLITE_ROW; }
    Value column(int index) const
    {
        Value v;
        switch (sqlite3_column_type(stmt, index)) {
        case SQLITE_INTEGER: v.kind = Value::Int; v.i = sqlite3_column_int64(stmt, index); break;
        case SQLITE_FLOAT: v.kind = Value::Real; v.r = sqlite3_column_double(stmt, index); break;
        case SQLITE_NULL: break;
        // Takes text and blobs alike, with their byte count, so a zero byte inside does not cut
        // the value.
        default:
            v.kind = Value::Text;
            v.s.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, index)), size_t(sqlite3_column_bytes(stmt, index)));
        }
        return v;
    }
};

Value intValue(sqlite3_int64 i)
{
    Value v;
    v.kind = Value::Int;
    v.i = i;
    return v;
}

Value realValue(double r)
{
    Value v;
    v.kind = Value::Real;
    v.r = r;
    return v;
}

// A null pointer becomes an empty text and not Null, so texts a caller leaves out are stored as ''
// and compared as ''.
Value textValue(const char* s)
{
    Value v;
    v.kind = Value::Text;
    v.s = s ? s : "";
    return v;
}

std::string quoted(const char* name)
{
    return std::string("\"") + name + "\"";
}

// Columns in the order of the layout. loadCurrent and RecordAdd depend on column i being field i.
std::string columnList(int table)
{
    std::string list;
    for (const FieldSpec& f : tables()[table].fields)
        list += (list.empty() ? "" : ", ") + quoted(f.name);
    return list;
}

// The key fields of a sort order; an order the table does not have falls back to its lowest one.
std::vector<std::string> sortFields(int table, int sortOrder)
{
    const auto& orders = tables()[table].sortOrders;
    const auto it = orders.find(sortOrder);
    return it != orders.end() ? it->second : orders.begin()->second;
}

// For TBLXACCOUNT in order 1 this gives ORDER BY "ACCCHART", "ACCNO", rowid. The rowid at the end
// gives records with equal keys a fixed sequence.
std::string orderBy(int table, int sortOrder)
{
    std::string s;
    for (const std::string& f : sortFields(table, sortOrder))
        s += quoted(f.c_str()) + ", ";
    return " ORDER BY " + s + "rowid";
}

// Reads the record at the cursor's rowid into its buffer, overwriting assignments not yet saved.
// The buffer is emptied first, so a row that no longer exists leaves Null values and not those of
// the record before.
void loadCurrent(int table)
{
    Cursor& c = g_cursors[table];
    c.current.assign(tables()[table].fields.size(), Value());
    Statement st(g_db, "SELECT " + columnList(table) + " FROM " + tables()[table].name + " WHERE rowid = ?");
    st.bind(1, intValue(c.rowid));
    if (st.step())
        for (size_t i = 0; i < c.current.size(); ++i)
            c.current[i] = st.column(int(i));
}

// Positions the table's cursor in the sort order on the record (0: the first).
int position(int table, int sortOrder, sqlite3_int64 rowid, bool last)
{
    // Shared by the functions that move to a record. The row order is read afresh here, so
    // positioning is also what makes newly added rows visible to RecordNext and RecordPrev.
    Cursor& c = g_cursors[table];
    c.sortOrder = sortOrder;
    c.order.clear();
    Statement st(g_db, std::string("SELECT rowid FROM ") + tables()[table].name + orderBy(table, sortOrder));
    while (st.step())
        c.order.push_back(st.column(0).i);
    // An empty table leaves no current record but a buffer of the right size, and callers pass the
    // -1 on.
    if (c.order.empty()) {
        c.rowid = 0;
        c.current.assign(tables()[table].fields.size(), Value());
        return -1;
    }
    c.pos = last ? c.order.size() - 1 : 0;
    // Skipped for rowid 0. A rowid that is not in the list leaves the cursor on the first record,
    // or on the last one when that was asked for.
    for (size_t i = 0; rowid && i < c.order.size(); ++i)
        if (c.order[i] == rowid)
            c.pos = i;
    c.rowid = c.order[c.pos];
    loadCurrent(table);
    return 0;
}

// The one handle of a field. Repeated calls return the same pointer, so callers may keep it.
Handle* fieldHandle(int table, int field)
{
    // The first call makes the handles of the whole set of tables. They are added in layout order,
    // which makes the index in the list the field number.
    if (g_fieldHandles.empty()) {
        g_fieldHandles.resize(XorTableCount);
        for (int t = 0; t < XorTableCount; ++t)
            for (size_t f = 0; f < tables()[t].fields.size(); ++f)
                g_fieldHandles[t].push_back(std::make_unique<Handle>(Handle{t, int(f), nullptr}));
    }
    return g_fieldHandles[table][field].get();
}

// The place a handle stands for, for reading and writing. A record handle leads to the table's
// current buffer, so after RecordNext the same handle reads the new record.
Value* valueOf(XorHandle handle)
{
    auto* h = static_cast<Handle*>(handle);
    if (!h)
        return nullptr;
    // A key handle leads to the value in the key and leaves the current record untouched.
    if (h->key)
        return &h->key->values[h->field];
    Cursor& c = g_cursors[h->table];
    // A cursor not positioned since the company was opened has an empty buffer. It is given its
    // full size here, before it is indexed.
    if (c.current.size() != tables()[h->table].fields.size())
        c.current.assign(tables()[h->table].fields.size(), Value());
    return &c.current[h->field];
}

// ------------------------------------------------------------------ days and years

// Whole days after 1979-12-31.
int dayNumber(int year, int month, int day)
{
    // 1979-12-31 is day 0, 1980-01-01 is day 1 and 1980-02-01 is day 32.
    return int(QDate(1979, 12, 31).daysTo(QDate(year, month, day)));
}

struct Year {
    // Stays -1 when no fiscal year covers the day.
    int number = -1;
    bool closed = false;
};

// Looks up the fiscal year by day number. Both ends count, so the last day of a year still belongs
// to it.
Year yearOf(int day)
{
    Statement st(g_db, "SELECT YEARNO, CLOSED FROM TBLXXYEAR WHERE YEARSTART <= ? AND YEAREND >= ?");
    st.bind(1, intValue(day));
    st.bind(2, intValue(day));
    Year y;
    if (st.step()) {
        y.number = int(st.column(0).i);
        y.closed = st.column(1).i != 0;
    }
    return y;
}

// Turns a calendar date into the fiscal year and day number for a posting. It answers -2 for an
// impossible date or one outside the fiscal years and -3 for a closed year, codes the callers pass
// on unchanged. yearNo is set only when the answer is 0.
int openYear(int year, int month, int day, int& yearNo, int& dayNo)
{
    if (!QDate(year, month, day).isValid())
        return -2;
    dayNo = dayNumber(year, month, day);
    const Year y = yearOf(dayNo);
    if (y.number < 0)
        return -2;
    if (y.closed)
        return -3;
    yearNo = y.number;
    return 0;
}

// Type 0 is asked for a row's first object and type 1 for its second, so an object number is
// accepted only in the place its type belongs to.
bool objectExists(const std::string& number, int type)
{
    // An empty number means the row carries no object, which is allowed.
    if (number.empty())
        return true;
    Statement st(g_db, "SELECT 1 FROM TBLXOBJECT WHERE OBJNO = ? AND OBJTYPE = ?");
    st.bind(1, textValue(number.c_str()));
    st.bind(2, intValue(type));
    return st.step();
}

// Looks for a person of the type given, not only for suppliers: InvoiceOpen asks for type 1 or 2
// and PersonAdd for whatever type is being added.
bool supplierExists(const char* id, int type)
{
    Statement st(g_db, "SELECT 1 FROM TBLXPERSON WHERE TYPE = ? AND ID = ?");
    st.bind(1, intValue(type));
    st.bind(2, textValue(id));
    return st.step();
}

// One more than the highest number the query finds. With 7 stored it gives 8. MAX over no rows
// still yields a row holding NULL, which reads as 0 and gives 1.
sqlite3_int64 nextNumber(const std::string& sql, const std::vector<Value>& args)
{
    Statement st(g_db, sql);
    for (size_t i = 0; i < args.size(); ++i)
        st.bind(int(i) + 1, args[i]);
    return st.step() ? st.column(0).asInt() + 1 : 1;
}

// Rounds to two decimals, halves away from zero.
double round2(double v)
{
    return std::round(v * 100.0) / 100.0;
}

// Stores the open voucher; its number, or -3 when it does not balance.
int storeVoucher()
{
    double sum = 0;
    for (const auto& r : g_voucher.rows)
        sum += r.amount;
    // Amounts are binary fractions, so a balanced voucher may miss zero by a hair: 0.1 + 0.2 - 0.3
    // is not exactly 0 but rounds to it. A refused voucher stays open with its rows, so a missing
    // row can still be added.
    if (round2(sum) != 0)
        return -3;
    // Numbers run within the fiscal year, so the first voucher of each year in series 3 gets 1.
    const int number = int(nextNumber("SELECT MAX(VRNO) FROM TBLXVOUCHER WHERE YEARNO = ? AND VRSERIE = 3",
                                      {intValue(g_voucher.yearNo)}));
    int trans = 0;
    for (const auto& r : g_voucher.rows) {
        Statement st(g_db, "INSERT INTO TBLXVOUCHER (YEARNO, VRSERIE, VRNO, VRTRANSNO, VRDATE, ACCNO, VRTEXT, OBJNO1, "
                           "OBJNO2, VRAMOUNT) VALUES (?, 3, ?, ?, ?, ?, ?, ?, ?, ?)");
        st.bind(1, intValue(g_voucher.yearNo));
        st.bind(2, intValue(number));
        // Rows are numbered from 1 in the order they were added.
        st.bind(3, intValue(++trans));
        st.bind(4, intValue(g_voucher.day));
        st.bind(5, textValue(r.account.c_str()));
        st.bind(6, textValue(r.text.c_str()));
        st.bind(7, textValue(r.object1.c_str()));
        st.bind(8, textValue(r.object2.c_str()));
        st.bind(9, realValue(r.amount));
        st.step();
    }
    // Closes the voucher only after its rows are written, so the same rows cannot be stored again.
    g_voucher = PendingVoucher();
    return number;
}

// Drops what belongs to the open company, including a voucher or invoice that was never closed. It
// can be called with nothing open, as DatabaseOpen does on the first opening.
void closeDatabase()
{
    if (g_db)
        sqlite3_close(g_db);
    g_db = nullptr;
    g_cursors.assign(XorTableCount, Cursor());
    // The pointers given out by RecordKey and KeyField end here. Keys have to be made anew for the
    // next company.
    g_keys.clear();
    g_voucher = PendingVoucher();
    g_invoice = PendingInvoice();
    g_document.clear();
}

} // namespace

// ================================================================== the contract

XOR_EXPORT std::int32_t DatabaseSetPath(const char* folder)
{
    // Only remembered. DatabaseOpen decides what the folder means, and a null or empty one returns
    // to the folder set by the tests.
    g_setPath = folder ? folder : "";
    return 0;
}

// Reports the tests' database folder and not one given through DatabaseSetPath. A path longer than
// the buffer is cut to size - 1 bytes.
XOR_EXPORT std::int32_t DatabaseGetPath(char* buffer, std::int32_t size)
{
    if (buffer && size > 0)
        std::snprintf(buffer, size_t(size), "%s", control().database.c_str());
    return 0;
}

XOR_EXPORT std::int32_t DatabaseOpen(const char* clientNo)
{
    // Comes before the company now open is closed, so an injected failure leaves that one in use.
    INJECT("DatabaseOpen")
    closeDatabase();
    const QString number = QString::fromLocal8Bit(clientNo ? clientNo : "");
    QString file;
    const QString setPath = QString::fromLocal8Bit(g_setPath.c_str());
    // A folder the caller pointed at that holds a company itself is that company.
    if (!setPath.isEmpty() && QFileInfo::exists(fileIgnoringCase(setPath, QStringLiteral("client.dbf"))))
        file = fileIgnoringCase(setPath, QStringLiteral("client.dbf"));
    else {
        // Without a company of its own, the folder is the root under which the number names a
        // subfolder. With root /data and number 0001 the file looked for is /data/0001/client.dbf.
        const QString root = !setPath.isEmpty() ? setPath : QString::fromLocal8Bit(control().database.c_str());
        // The number has to be a plain folder name: a blank one, one with a slash or one that
        // starts with a dot is refused before a path is made of it.
        if (number.trimmed().isEmpty() || number.contains(QLatin1Char('/')) || number.startsWith(QLatin1Char('.')))
            return -1;
        file = fileIgnoringCase(QDir(root).filePath(number), QStringLiteral("client.dbf"));
    }
    // Has to come before openFile, which would otherwise create an empty company for a wrong
    // number.
    if (!QFileInfo::exists(file))
        return -1;
    g_db = openFile(file);
    if (!g_db)
        return -1;
    // The company's own record is current from the start.
    position(TBLXCLIENT, 1, 0, false);
    return 0;
}

// The folder given holds for one opening.
XOR_EXPORT std::int32_t DatabaseClose()
{
    closeDatabase();
    g_setPath.clear();
    return 0;
}

// The number of fields, which is also the end of the index range for FieldName.
XOR_EXPORT std::int32_t TableFieldCount(std::int32_t table)
{
    INJECT("TableFieldCount")
    if (!g_db)
        return -1;
    return validTable(table) ? std::int32_t(tables()[table].fields.size()) : -1;
}

// Indexes count from 0 in layout order, so a caller can walk a table up to TableFieldCount.
XOR_EXPORT std::int32_t FieldName(std::int32_t table, std::int32_t index, char* buffer, std::int32_t size)
{
    INJECT("FieldName")
    if (!g_db || !validTable(table) || index < 0 || index >= std::int32_t(tables()[table].fields.size()))
        return -1;
    std::snprintf(buffer, size_t(size), "%s", tables()[table].fields[index].name);
    return 0;
}

// Needs no open company, since it rests on the table layouts alone. The name is matched without
// regard to case, and null means the field does not exist.
XOR_EXPORT XorHandle RecordField(std::int32_t table, const char* name)
{
    if (!validTable(table) || !name)
        return nullptr;
    const int field = fieldIndex(table, name);
    return field < 0 ? nullptr : fieldHandle(table, field);
}

// The type letter as its character code, so a text field answers 'C'; 0 stands for a null handle.
XOR_EXPORT std::int32_t FieldType(XorHandle field)
{
    auto* h = static_cast<Handle*>(field);
    return h ? tables()[h->table].fields[h->field].type : 0;
}

XOR_EXPORT std::int32_t FieldLength(XorHandle field)
{
    auto* h = static_cast<Handle*>(field);
    return h ? tables()[h->table].fields[h->field].length : 0;
}

// Also answers -1 for an empty table. A sort order the table lacks is read as its default one.
XOR_EXPORT std::int32_t RecordFirst(std::int32_t table, std::int32_t sortOrder)
{
    INJECT("RecordFirst")
    if (!g_db || !validTable(table))
        return -1;
    return position(table, sortOrder, 0, false);
}

XOR_EXPORT std::int32_t RecordLast(std::int32_t table, std::int32_t sortOrder)
{
    INJECT("RecordLast")
    if (!g_db || !validTable(table))
        return -1;
    return position(table, sortOrder, 0, true);
}

XOR_EXPORT std::int32_t RecordNext(std::int32_t table)
{
    INJECT("RecordNext")
    if (!g_db || !validTable(table) || g_cursors[table].order.empty())
        return -1;
    Cursor& c = g_cursors[table];
    // At the end the cursor stays on the last record, which can still be read, and a following
    // RecordPrev goes to the one before it.
    if (c.pos + 1 >= c.order.size())
        return xorPastEnd;
    c.rowid = c.order[++c.pos];
    loadCurrent(table);
    return 0;
}

XOR_EXPORT std::int32_t RecordPrev(std::int32_t table)
{
    INJECT("RecordPrev")
    if (!g_db || !validTable(table) || g_cursors[table].order.empty())
        return -1;
    Cursor& c = g_cursors[table];
    // The same at the other end: the first record stays current.
    if (c.pos == 0)
        return xorBeforeStart;
    c.rowid = c.order[--c.pos];
    loadCurrent(table);
    return 0;
}

// The readers convert from the kind that is stored, so a number held as text can still be read. A
// null handle reads as 0.
XOR_EXPORT double FieldValueDouble(XorHandle field)
{
    const Value* v = valueOf(field);
    return v ? v->asReal() : 0;
}

XOR_EXPORT std::int32_t FieldValueLong(XorHandle field)
{
    const Value* v = valueOf(field);
    return v ? std::int32_t(v->asInt()) : 0;
}

XOR_EXPORT std::int32_t FieldValueBool(XorHandle field)
{
    const Value* v = valueOf(field);
    return v && v->asInt() != 0 ? 1 : 0;
}

// The day number as stored, counted as in dayNumber; 0 also when the field is empty.
XOR_EXPORT std::int32_t FieldValueDate(XorHandle field)
{
    const Value* v = valueOf(field);
    return v ? std::int32_t(v->asInt()) : 0;
}

XOR_EXPORT std::int32_t FieldValueString(XorHandle field, char* buffer, std::int32_t size)
{
    const Value* v = valueOf(field);
    if (!buffer || size <= 0)
        return -1;
    // A null handle gives an empty text and still answers 0. Longer texts are cut to size - 1
    // bytes, with a closing zero.
    std::snprintf(buffer, size_t(size), "%s", v ? v->asText().c_str() : "");
    return 0;
}

// The assignments change only the buffer or the key. A record reaches the file with RecordAdd or
// RecordUpdate, and moving to another record before that drops the changes.
XOR_EXPORT std::int32_t FieldAssignDouble(XorHandle field, double value)
{
    if (Value* v = valueOf(field))
        *v = realValue(value);
    return 0;
}

XOR_EXPORT std::int32_t FieldAssignLong(XorHandle field, std::int32_t value)
{
    if (Value* v = valueOf(field))
        *v = intValue(value);
    return 0;
}

XOR_EXPORT std::int32_t FieldAssignString(XorHandle field, const char* value)
{
    if (Value* v = valueOf(field)) {
        auto* h = static_cast<Handle*>(field);
        *v = textValue(value);
        // A text field keeps no more than its length.
        const int length = tables()[h->table].fields[h->key ? 0 : h->field].length;
        // Lengths count bytes, one per character in Windows-1252. ACCNO holds 6, so "1234567" is
        // kept as "123456". Key values are left whole, because a key handle's field number counts
        // key fields and not table fields.
        if (!h->key && v->s.size() > size_t(length))
            v->s.resize(size_t(length));
    }
    return 0;
}

XOR_EXPORT std::int32_t FieldAssignDate(XorHandle field, std::int32_t dayNumber)
{
    if (Value* v = valueOf(field))
        *v = intValue(dayNumber);
    return 0;
}

// An impossible date gives 0, the same number as 1979-12-31.
XOR_EXPORT std::int32_t YMDToDate(std::int32_t year, std::int32_t month, std::int32_t day)
{
    return QDate(year, month, day).isValid() ? dayNumber(year, month, day) : 0;
}

// Makes a new key at each call, with its values still unset. It belongs to the library and lives
// until the company is closed or another one opened.
XOR_EXPORT XorHandle RecordKey(std::int32_t table, std::int32_t sortOrder)
{
    if (!validTable(table))
        return nullptr;
    auto key = std::make_unique<Key>();
    key->table = table;
    key->sortOrder = sortOrder;
    key->fields = sortFields(table, sortOrder);
    key->values.resize(key->fields.size());
    // One handle for each key field, in the same order, so KeyField can return handles[i] for
    // fields[i].
    for (size_t i = 0; i < key->fields.size(); ++i)
        key->handles.push_back(std::make_unique<Handle>(Handle{table, int(i), key.get()}));
    g_keys.push_back(std::move(key));
    return g_keys.back().get();
}

// Null when the name is not among the key's sort fields, even if the table has such a field.
XOR_EXPORT XorHandle KeyField(XorHandle keyHandle, const char* name)
{
    auto* key = static_cast<Key*>(keyHandle);
    if (!key || !name)
        return nullptr;
    for (size_t i = 0; i < key->fields.size(); ++i)
        if (QString::fromLatin1(key->fields[i].c_str()).compare(QString::fromLatin1(name), Qt::CaseInsensitive) == 0)
            return key->handles[i].get();
    return nullptr;
}

// Finds the first record in the key's sort order whose leading key fields equal the values given.
XOR_EXPORT std::int32_t RecordFind(XorHandle keyHandle)
{
    INJECT("RecordFind")
    auto* key = static_cast<Key*>(keyHandle);
    // 0 means not found here and not success, and a missing company or key counts as not found.
    if (!g_db || !key)
        return 0;
    std::string where;
    std::vector<Value> args;
    for (size_t i = 0; i < key->fields.size(); ++i) {
        // Fields not given take no part in the search. A TBLXPERSON key in order 1 with only TYPE
        // set to 2 searches WHERE "TYPE" = ? and finds the person of that type with the lowest ID.
        if (key->values[i].kind == Value::Null)
            continue;
        where += (where.empty() ? " WHERE " : " AND ") + quoted(key->fields[i].c_str()) + " = ?";
        args.push_back(key->values[i]);
    }
    Statement st(g_db, std::string("SELECT rowid FROM ") + tables()[key->table].name + where
                           + orderBy(key->table, key->sortOrder) + " LIMIT 1");
    for (size_t i = 0; i < args.size(); ++i)
        st.bind(int(i) + 1, args[i]);
    // Without a match the cursor stays where it was.
    if (!st.step())
        return 0;
    // The cursor then covers the whole table in the key's order, so RecordNext can run past the
    // last match. Callers have to compare the key fields themselves.
    position(key->table, key->sortOrder, st.column(0).i, false);
    return 1;
}

// Starts an empty record in the buffer. With rowid 0 RecordUpdate refuses, so the record has to go
// through RecordAdd first.
XOR_EXPORT std::int32_t RecordCreate(std::int32_t table)
{
    if (!g_db || !validTable(table))
        return -1;
    Cursor& c = g_cursors[table];
    c.rowid = 0;
    c.current.assign(tables()[table].fields.size(), Value());
    return 0;
}

XOR_EXPORT std::int32_t RecordAdd(std::int32_t table)
{
    INJECT("RecordAdd")
    if (!g_db || !validTable(table))
        return -1;
    Cursor& c = g_cursors[table];
    const auto& fields = tables()[table].fields;
    // Gives the buffer its full size when neither a position nor RecordCreate has done so; the
    // missing values are Null.
    c.current.resize(fields.size());
    std::string marks;
    for (size_t i = 0; i < fields.size(); ++i)
        marks += i ? ", ?" : "?";
    Statement st(g_db, std::string("INSERT INTO ") + tables()[table].name + " (" + columnList(table) + ") VALUES (" + marks + ")");
    for (size_t i = 0; i < fields.size(); ++i)
        st.bind(int(i) + 1, c.current[i]);
    st.step();
    // The new row becomes the current record, so RecordUpdate can follow at once. It is not yet in
    // the cursor's row order.
    c.rowid = sqlite3_last_insert_rowid(g_db);
    return 0;
}

XOR_EXPORT std::int32_t RecordUpdate(std::int32_t table)
{
    INJECT("RecordUpdate")
    if (!g_db || !validTable(table) || !g_cursors[table].rowid)
        return -1;
    Cursor& c = g_cursors[table];
    const auto& fields = tables()[table].fields;
    std::string set;
    // The whole buffer is written back, including fields that were not assigned. They carry the
    // values read when the record became current.
    for (size_t i = 0; i < fields.size(); ++i)
        set += (i ? ", " : "") + quoted(fields[i].name) + " = ?";
    Statement st(g_db, std::string("UPDATE ") + tables()[table].name + " SET " + set + " WHERE rowid = ?");
    for (size_t i = 0; i < fields.size(); ++i)
        st.bind(int(i) + 1, c.current[i]);
    // The rowid takes the mark after those of the fields.
    st.bind(int(fields.size()) + 1, intValue(c.rowid));
    st.step();
    return 0;
}

XOR_EXPORT std::int32_t PersonAdd(std::int32_t personType, const char* id, const char* name, const char* group,
                                  const char* adr1, const char* adr2, const char* adr3, const char* adr4,
                                  const char* phone, const char* fax, const char* reference, std::int32_t credit,
                                  std::int32_t, std::int32_t)
{
    INJECT("PersonAdd")
    if (!g_db)
        return -3;
    if (!id || std::strlen(id) > 16)
        return -2;
    // A duplicate is the same type and number together, so one number may serve a customer type
    // and a supplier type at once.
    if (supplierExists(id, personType))
        return -1;
    Statement st(g_db, "INSERT INTO TBLXPERSON (TYPE, ID, PNAME, \"GROUP\", ADR1, ADR2, ADR3, ADR4, PHONE1, FAX, REF, "
                       "CREDIT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, intValue(personType));
    const char* texts[] = {id, name, group, adr1, adr2, adr3, adr4, phone, fax, reference};
    // The ten texts take marks 2 to 11, right after the type. The order of the array has to follow
    // the column list.
    for (int i = 0; i < 10; ++i)
        st.bind(i + 2, textValue(texts[i]));
    // A negative credit means none given and is stored as NULL, which keeps it apart from a credit
    // of 0.
    st.bind(12, credit < 0 ? Value() : intValue(credit));
    st.step();
    return 0;
}

XOR_EXPORT std::int32_t InvoiceOpen(const char* personNo, std::int32_t kind, std::int32_t, std::int32_t year,
                                    std::int32_t month, std::int32_t day, std::int32_t, std::int32_t, std::int32_t,
                                    std::int32_t)
{
    INJECT("InvoiceOpen")
    if (!g_db)
        return -1;
    int yearNo = 0, dayNo = 0;
    if (const int rc = openYear(year, month, day, yearNo, dayNo))
        return rc;
    // Kind 2 needs a person of type 2; other kinds are checked against type 1.
    if (!supplierExists(personNo, kind == 2 ? 2 : 1))
        return -4;
    // Replaces an invoice that was opened and not closed, along with its rows. A successful call
    // answers the fiscal year's number and not 0.
    g_invoice = PendingInvoice{true, yearNo, kind, dayNo, personNo ? personNo : "", {}};
    return yearNo;
}

XOR_EXPORT std::int32_t InvoiceAddRow(const char* articleNo, const char* text, const char* account, const char* object1,
                                      const char* object2, const char* unit, double quantity, double price,
                                      double discount)
{
    INJECT("InvoiceAddRow")
    if (!g_db)
        return -1;
    if (!g_invoice.open)
        return -2;
    // The account has to exist in at least one chart; the chart itself is not looked at.
    Statement acc(g_db, "SELECT 1 FROM TBLXACCOUNT WHERE ACCNO = ?");
    acc.bind(1, textValue(account));
    if (!acc.step())
        return -3;
    if (!objectExists(object1 ? object1 : "", 0))
        return -4;
    if (!objectExists(object2 ? object2 : "", 1))
        return -5;
    // The order here must follow the columns ARTNO to DISCOUNT of the INSERT in InvoiceClose.
    g_invoice.rows.push_back({textValue(articleNo), textValue(text), textValue(account), textValue(object1),
                              textValue(object2), textValue(unit), realValue(quantity), realValue(price),
                              realValue(discount)});
    // Answers how many rows the invoice has so far, which is also the number this row gets when
    // stored.
    return std::int32_t(g_invoice.rows.size());
}

XOR_EXPORT std::int32_t InvoiceClose()
{
    INJECT("InvoiceClose")
    if (!g_db)
        return -1;
    if (!g_invoice.open)
        return -2;
    // Each fiscal year and kind has its own number sequence.
    const int number = int(nextNumber("SELECT MAX(INVNO) FROM TBLXINVOICE WHERE YEARNO = ? AND INVIX = ?",
                                      {intValue(g_invoice.yearNo), intValue(g_invoice.kind)}));
    Statement head(g_db, "INSERT INTO TBLXINVOICE (YEARNO, INVIX, INVNO, PERSNO, INVDATE) VALUES (?, ?, ?, ?, ?)");
    head.bind(1, intValue(g_invoice.yearNo));
    head.bind(2, intValue(g_invoice.kind));
    head.bind(3, intValue(number));
    head.bind(4, textValue(g_invoice.person.c_str()));
    head.bind(5, intValue(g_invoice.day));
    head.step();
    int rowNo = 0;
    for (const auto& row : g_invoice.rows) {
        Statement st(g_db, "INSERT INTO TBLXINVOICEROW (YEARNO, AINVIX, AINVNO, AINVROW, ARTNO, ROWNAME, ACCNO, "
                           "OBJNO1, OBJNO2, UNIT, ARTNUMBER, ARTPRICE, DISCOUNT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        st.bind(1, intValue(g_invoice.yearNo));
        st.bind(2, intValue(g_invoice.kind));
        st.bind(3, intValue(number));
        st.bind(4, intValue(++rowNo));
        // Marks 1 to 4 hold the row's key, so the nine values of the row take marks 5 to 13.
        for (size_t i = 0; i < row.size(); ++i)
            st.bind(int(i) + 5, row[i]);
        st.step();
    }
    g_invoice = PendingInvoice();
    return number;
}

XOR_EXPORT std::int32_t GetStandardText(std::int32_t textNo, char* buffer, std::int32_t size)
{
    INJECT("GetStandardText")
    if (!buffer || size <= 0)
        return -1;
    // Emptied before the checks that follow, so the caller has a valid text even after an error. A
    // number the table lacks gives an empty text and 0.
    buffer[0] = 0;
    if (!g_db)
        return -1;
    Statement st(g_db, "SELECT TEXT FROM TBLXTEXT WHERE TEXTNO = ?");
    st.bind(1, intValue(textNo));
    if (st.step())
        std::snprintf(buffer, size_t(size), "%s", st.column(0).asText().c_str());
    return 0;
}

// Works as GetStandardText does, over the accounts of TBLXDEFAULT.
XOR_EXPORT std::int32_t GetReservedAccount(std::int32_t accountNo, char* buffer, std::int32_t size)
{
    INJECT("GetReservedAccount")
    if (!buffer || size <= 0)
        return -1;
    buffer[0] = 0;
    if (!g_db)
        return -1;
    Statement st(g_db, "SELECT DEFVALUE FROM TBLXDEFAULT WHERE DEFNO = ?");
    st.bind(1, intValue(accountNo));
    if (st.step())
        std::snprintf(buffer, size_t(size), "%s", st.column(0).asText().c_str());
    return 0;
}

// The tests' hook into a write (XorPeerSetHook).
static void (*g_hook)(const char* where, void* context) = nullptr;
// Handed back to the hook unchanged, so the test can reach its own data.
static void* g_hookContext = nullptr;

// Calls hook(where, context) where the library is about to write a voucher ("VoucherOpen"),
// after the caller's checks; a null hook removes it.
XOR_EXPORT void XorPeerSetHook(void (*hook)(const char* where, void* context), void* context)
{
    // Neither closing the company nor "reset" removes the hook. A test that sets one has to take
    // it away before its context goes out of life.
    g_hook = hook;
    g_hookContext = context;
}

XOR_EXPORT std::int32_t VoucherOpen(std::int32_t series, std::int32_t year, std::int32_t month, std::int32_t day)
{
    // An injected failure returns before the hook is called. The hook itself runs before the
    // checks below, so it is also called for an opening that is then refused.
    INJECT("VoucherOpen")
    if (g_hook)
        g_hook("VoucherOpen", g_hookContext);
    if (!g_db)
        return -1;
    int yearNo = 0, dayNo = 0;
    if (const int rc = openYear(year, month, day, yearNo, dayNo))
        return rc;
    // Checked after the date, so a bad date in another series answers the date's code.
    if (series != 3)
        return -4;
    // Drops the rows of an earlier voucher that was never stored.
    g_voucher = PendingVoucher();
    g_voucher.open = true;
    g_voucher.yearNo = yearNo;
    g_voucher.day = dayNo;
    return 0;
}

XOR_EXPORT std::int32_t VoucherAddRow(const char* account, const char* text, const char* object1, const char* object2,
                                      double amount)
{
    INJECT("VoucherAddRow")
    if (!g_db)
        return -1;
    if (!g_voucher.open)
        return -2;
    if (!objectExists(object1 ? object1 : "", 0))
        return -3;
    if (!objectExists(object2 ? object2 : "", 1))
        return -4;
    // Amounts carry their sign and must add up to zero when the voucher is stored, as 100, -80 and
    // -20 do.
    g_voucher.rows.push_back({account ? account : "", text ? text : "", object1 ? object1 : "", object2 ? object2 : "", amount});
    return 0;
}

// Stores a voucher that stands alone. One that belongs to a supplier invoice is left open for
// LedgerAddSupplierInvoice in link mode 2.
XOR_EXPORT std::int32_t VoucherClose()
{
    INJECT("VoucherClose")
    if (!g_db)
        return -1;
    if (!g_voucher.open)
        return -2;
    return storeVoucher();
}

XOR_EXPORT std::int32_t GetYearNo(std::int32_t dayNo)
{
    // Gives the number of a closed year too; only the posting functions refuse those.
    INJECT("GetYearNo")
    return g_db ? yearOf(dayNo).number : -1;
}

XOR_EXPORT std::int32_t LedgerFind(std::int32_t yearNo, std::int32_t personType, std::int32_t ledgerType,
                                   std::int32_t ledgerNo)
{
    INJECT("LedgerFind")
    if (!g_db)
        return -1;
    Statement st(g_db, "SELECT 1 FROM TBLXLEDGER WHERE YEARNO = ? AND PERSTYPE = ? AND LEDTYPE = ? AND LEDNO = ?");
    st.bind(1, intValue(yearNo));
    st.bind(2, intValue(personType));
    st.bind(3, intValue(ledgerType));
    st.bind(4, intValue(ledgerNo));
    // 1 when the entry exists and 0 when not. The cursor of TBLXLEDGER does not move.
    return st.step() ? 1 : 0;
}

// Link mode 0 stores the entry alone; link mode 2 stores it with the open voucher and the document
// given before as its attachment.
XOR_EXPORT std::int32_t LedgerAddSupplierInvoice(const char* personNo, const char* invoiceNo, std::int32_t year,
                                                 std::int32_t month, std::int32_t day, double amount, double vat,
                                                 std::int32_t, std::int32_t linkMode, const char* text)
{
    INJECT("LedgerAddSupplierInvoice")
    if (!g_db)
        return -1;
    int yearNo = 0, dayNo = 0;
    if (const int rc = openYear(year, month, day, yearNo, dayNo))
        return rc;
    if (linkMode != 0 && linkMode != 2)
        return -4;
    if (!supplierExists(personNo, 2))
        return -5;
    QByteArray content;
    // The document is read before anything is written, so one that cannot be opened leaves the
    // voucher open and the file unchanged.
    if (linkMode == 2 && !g_document.empty()) {
        QFile file(QString::fromLocal8Bit(g_document.c_str()));
        if (!file.open(QIODevice::ReadOnly))
            return -7;
        content = file.readAll();
    }
    int voucher = 0;
    if (linkMode == 2) {
        if (!g_voucher.open)
            return -10;
        // The voucher goes first because the ledger entry records its number.
        voucher = storeVoucher();
        if (voucher < 0)
            return -13;
    }
    // Supplier entries share one number sequence across the fiscal years.
    const int number = int(nextNumber("SELECT MAX(LEDNO) FROM TBLXLEDGER WHERE PERSTYPE = 2", {}));
    Statement st(g_db, "INSERT INTO TBLXLEDGER (YEARNO, PERSTYPE, PERSNO, LEDTYPE, LEDNO, IVNO, LEDDATE, AMOUNT, VAT, "
                       "VNO, VRSERIE, TRANS) VALUES (?, 2, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, intValue(yearNo));
    st.bind(2, textValue(personNo));
    // A negative amount is stored as ledger type 1, others as 0. The amount itself keeps its sign.
    st.bind(3, intValue(amount < 0 ? 1 : 0));
    st.bind(4, intValue(number));
    st.bind(5, textValue(invoiceNo));
    st.bind(6, intValue(dayNo));
    st.bind(7, realValue(amount));
    st.bind(8, realValue(vat));
    // Voucher numbers start at 1, so 0 means link mode 0, and the three link columns stay NULL.
    st.bind(9, voucher ? intValue(voucher) : Value());
    st.bind(10, voucher ? intValue(3) : Value());
    st.bind(11, voucher ? intValue(1) : Value());
    // Steps directly, since Statement::step answers false for a finished INSERT as well as for a
    // failed one.
    if (sqlite3_step(st.stmt) != SQLITE_DONE)
        return -6;
    // Has to be read before the document is inserted, which would change the last rowid.
    const sqlite3_int64 rowid = sqlite3_last_insert_rowid(g_db);
    // Link mode 2 writes this row even when no document was given, with an empty path and empty
    // content.
    if (linkMode == 2) {
        Statement doc(g_db, "INSERT INTO PEERDOCUMENT (LEDNO, PATH, CONTENT, LINKTEXT) VALUES (?, ?, ?, ?)");
        doc.bind(1, intValue(number));
        doc.bind(2, textValue(g_document.c_str()));
        sqlite3_bind_blob(doc.stmt, 3, content.constData(), int(content.size()), SQLITE_TRANSIENT);
        doc.bind(4, textValue(text));
        sqlite3_step(doc.stmt);
    }
    g_document.clear();
    // Makes the new entry the current record in the sort order already in use, so the caller can
    // assign further fields and save them with RecordUpdate.
    position(TBLXLEDGER, g_cursors[TBLXLEDGER].sortOrder, rowid, false);
    return number;
}

#ifndef XOR_PEER_NO_DOCUMENT
// Keeps the path only. The file is opened when the invoice is added in link mode 2, so it must
// still be there then.
XOR_EXPORT std::int32_t DocumentAddSupplierInvoice(const char* path)
{
    INJECT("DocumentAddSupplierInvoice")
    g_document = path ? path : "";
    return 0;
}
#endif

XOR_EXPORT std::int32_t XorFileVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* release,
                                       std::int32_t* build)
{
    const Control& c = control();
    // With the version set to "none" the call answers 1 and leaves the four numbers untouched.
    if (!c.hasVersion)
        return 1;
    *major = c.major;
    *minor = c.minor;
    *release = c.release;
    *build = c.build;
    return 0;
}

// ================================================================== the tests' controls

// "database" folder of the company folders; "version" "5.1.0.7" (up to four numbers) or "none";
// "fail" "Function:n:code": the n-th call from now (1 the next) answers code; "reset".
XOR_EXPORT std::int32_t XorPeerControl(const char* key, const char* value)
{
    const std::string k = key ? key : "";
    const QString v = QString::fromUtf8(value ? value : "");
    Control& c = control();
    if (k == "database") {
        c.database = value ? value : "";
    } else if (k == "version") {
        if (v == QLatin1String("none")) {
            c.hasVersion = false;
            return 0;
        }
        // Missing parts read as 0, so "5.1" becomes 5.1.0.0.
        const QStringList parts = v.split(QLatin1Char('.'));
        c.hasVersion = true;
        c.major = parts.value(0).toInt();
        c.minor = parts.value(1).toInt();
        c.release = parts.value(2).toInt();
        c.build = parts.value(3).toInt();
    } else if (k == "fail") {
        const QStringList parts = v.split(QLatin1Char(':'));
        if (parts.size() != 3)
            return -1;
        // The count n is stored as the calls to let through, so 1 becomes 0 and strikes the next
        // call.
        c.failures[parts[0].toStdString()] = Control::Failure{parts[1].toInt() - 1, parts[2].toInt()};
    } else if (k == "reset") {
        // The company goes first, then the folder, the version and the pending failures return to
        // their defaults. The database folder is empty afterwards and has to be set again.
        closeDatabase();
        g_setPath.clear();
        c = Control();
    } else {
        return -1;
    }
    return 0;
}

// SQL on a company file (created with the library's tables when missing); 0 on success.
XOR_EXPORT std::int32_t XorPeerExec(const char* companyFile, const char* sql)
{
    // A connection of its own, apart from the library's, so tests can seed a company before it is
    // opened or change it while it is open.
    sqlite3* db = openFile(QFile::decodeName(companyFile));
    if (!db)
        return -1;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // A failing statement answers SQLite's own code, so a test can tell it from -1, a file that
    // could not be opened.
    return rc == SQLITE_OK ? 0 : rc;
}

// The first column of the first row of a query on a company file, as text.
XOR_EXPORT std::int32_t XorPeerQuery(const char* companyFile, const char* sql, char* buffer, std::int32_t size)
{
    // The text stays empty when the file cannot be opened, the query finds no row or its value is
    // NULL. The answer is -1 only in the first case.
    buffer[0] = 0;
    sqlite3* db = openFile(QFile::decodeName(companyFile));
    if (!db)
        return -1;
    {
        // The inner block ends the statement before the connection is closed; sqlite3_close
        // refuses while a statement is still alive.
        Statement st(db, sql);
        if (st.step())
            std::snprintf(buffer, size_t(size), "%s", st.column(0).asText().c_str());
    }
    sqlite3_close(db);
    return 0;
}
