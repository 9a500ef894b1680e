/*
 * Reads rows from Firebird for a client dataset as a provider definition describes them, and
 * writes the client's changes back. Reader runs the query, derives the field list from the first
 * run and hangs each detail's rows on its master as a nested packet. applyUpdates sets a savepoint
 * if the caller has a transaction, checks the cached columns and hands the changes to a Writer,
 * deletes first. A refused row is recorded in the ApplyResult and the work goes on until the limit
 * is passed, whereas a thrown Error ends it. Both sides share m_tables, the cache of catalogue
 * columns.
 */
#include "SqlProvider.h"
#include "EngineText.h"

#include "Values_p.h"

#include "EngineMessage.h"
#include "Params.h"
#include "firebird/DiskFull.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <map>
#include <unordered_map>
#include <vector>

namespace db {

using detail::sameValue;

namespace {

// Firebird's catalogue types (RDB$FIELDS.RDB$FIELD_TYPE).
enum FbType : short {
    FbSmallInt = 7, FbInteger = 8, FbFloat = 10, FbDate = 12, FbTime = 13, FbChar = 14, FbBigInt = 16,
    FbBoolean = 23, FbDouble = 27, FbTimestamp = 35, FbVarchar = 37, FbBlob = 261,
};

// The XSQLVAR type codes Qt reports as QSqlField::typeID (the low bit is the nullable flag).
constexpr int kSqlText = 452;
constexpr int kSqlBlob = 520;

// Every identifier comes from the catalogue or the definition and is quoted; a double quote
// inside doubles.
QString quoteIdentifier(const QString& name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// How a definition names an object: unquoted names are stored in upper case, "quoted" ones as written.
QString catalogueName(const QString& name)
{
    // order becomes ORDER, while "Order" loses its quotes and keeps its case, and a doubled quote
    // inside becomes a single one. The size test keeps a lone quote character from counting as
    // both the opening and the closing one.
    const QString t = name.trimmed();
    if (t.size() >= 2 && t.startsWith(u'"') && t.endsWith(u'"'))
        return t.mid(1, t.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return t.toUpper();
}

Error sqlError(const QString& context, const QSqlError& error, const QSqlDatabase& db = QSqlDatabase())
{
    // The engine's own text is preferred, with the driver's as a fallback. A caller that passes no
    // database skips the disk-full test, and an error code that is no number becomes 0.
    const QString raw = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    // A statement that writes may find the disk full: that is told on its own, in the user's words.
    if (db.isValid() && fb::reportsDiskFull(raw, db.databaseName()))
        return Error(fb::diskFullText(db.databaseName()), 0, error.nativeErrorCode().toInt());
    const QString text = engineMessage(error);
    return Error(context.isEmpty() ? text : context + QStringLiteral(": ") + text, 0, error.nativeErrorCode().toInt());
}

// Tries the exact spelling first, then walks the map ignoring case, so a parameter custno finds
// CUSTNO. A name that is not there yields an invalid QVariant, which binds as null.
QVariant lookup(const QVariantMap& map, const QString& name)
{
    auto it = map.constFind(name);
    if (it != map.constEnd())
        return *it;
    for (it = map.constBegin(); it != map.constEnd(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return *it;
    return {};
}



// Whether a map's names are those of the list, in its order (the rows of one apply carry the
// same fields, so a name list seen once stands for the rows after it).
bool sameNames(const QVariantMap& values, const QStringList& names)
{
    // Comparing by position works because a QVariantMap iterates in sorted key order and the lists
    // come from keys() of such a map. The comparison heeds case: another spelling counts as
    // another list and is looked up anew.
    if (values.size() != names.size())
        return false;
    auto name = names.cbegin();
    for (auto key = values.keyBegin(); key != values.keyEnd(); ++key, ++name)
        if (*key != *name)
            return false;
    return true;
}

void bindAll(QSqlQuery& q, const QStringList& names, const QVariantMap& params)
{
    // names[i] is the name behind placeholder i. A parameter missing from params is still bound,
    // as null, so a reused query does not run with the value of an earlier run.
    for (int i = 0; i < names.size(); ++i)
        q.bindValue(i, lookup(params, names[i]));
}

} // namespace

// ============================================================ catalogue

struct SqlProvider::Table {
    struct Column {
        QString name;
        QString quoted;
        short type = 0;
        // For a blob, 1 marks text, which clientForm() turns into a string.
        short subType = 0;
        // Counted in characters, not bytes; a type without a length has 0 here, because the
        // catalogue's null reads as 0.
        int charLength = 0;
        bool notNull = false;
        bool hasDefault = false;   // the engine fills it when an insert leaves it out
        bool computed = false;
        bool blob() const { return type == FbBlob; }
        bool text() const { return type == FbVarchar || type == FbChar; }
        bool timeLike() const { return type == FbTimestamp || type == FbTime; }
    };
    QString name;
    QString quoted;
    std::vector<Column> columns;
    // Positions in `columns` by catalogue name. Writer uses these positions as column numbers, in
    // its lists and in statement signatures, so the order must not change once the table is
    // loaded.
    QHash<QString, int> byName;
    // Names a delta carried that were no columns when the catalogue was last read (fields the
    // provider's query joins or computes); they do not make the catalogue be read again.
    QSet<QString> notColumns;

    // Tries the spelling as given and then in upper case, so a field called name finds NAME, and a
    // column created with quotes is found by its exact spelling. Returns -1 for no column.
    int find(const QString& field) const
    {
        auto it = byName.constFind(field);
        if (it == byName.constEnd())
            it = byName.constFind(field.toUpper());
        return it == byName.constEnd() ? -1 : *it;
    }
};

// Loads a relation's columns from the system tables and keeps them under the catalogue name. A
// relation that does not exist gives an entry without columns, cached like the others; the Writer
// constructor turns that into an error. The result is shared, so whoever holds it keeps valid
// column positions even if the entry is dropped from m_tables and read again meanwhile.
std::shared_ptr<const SqlProvider::Table> SqlProvider::table(const QString& tableName)
{
    const QString relation = catalogueName(tableName);
    auto it = m_tables.constFind(relation);
    if (it != m_tables.constEnd())
        return *it;
    auto t = std::make_shared<Table>();
    t->name = relation;
    t->quoted = quoteIdentifier(relation);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // The system tables pad their names with blanks, hence the TRIM. NOT NULL and a default can
    // stand on the column or on its domain, so both places are asked.
    if (!q.prepare(QStringLiteral(
            "SELECT TRIM(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, f.RDB$CHARACTER_LENGTH, "
            "COALESCE(rf.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0), "
            "CASE WHEN f.RDB$COMPUTED_BLR IS NULL THEN 0 ELSE 1 END, "
            "CASE WHEN rf.RDB$DEFAULT_SOURCE IS NULL AND f.RDB$DEFAULT_SOURCE IS NULL THEN 0 ELSE 1 END "
            "FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
            "WHERE rf.RDB$RELATION_NAME = ? ORDER BY rf.RDB$FIELD_POSITION")))
        throw sqlError(QStringLiteral("Kunde inte läsa tabellen %1").arg(relation), q.lastError());
    q.addBindValue(relation);
    if (!q.exec())
        throw sqlError(QStringLiteral("Kunde inte läsa tabellen %1").arg(relation), q.lastError());
    while (q.next()) {
        Table::Column c;
        c.name = q.value(0).toString();
        c.quoted = quoteIdentifier(c.name);
        c.type = static_cast<short>(q.value(1).toInt());
        c.subType = static_cast<short>(q.value(2).toInt());
        c.charLength = q.value(3).toInt();
        c.notNull = q.value(4).toInt() != 0;
        c.computed = q.value(5).toInt() != 0;
        c.hasDefault = q.value(6).toInt() != 0;
        t->byName.insert(c.name, static_cast<int>(t->columns.size()));
        t->columns.push_back(c);
    }
    m_tables.insert(relation, t);
    return t;
}

// The columns of a table are read once and kept. A name the cached columns do not know may be a
// column added since (a schema update during the session): the catalogue is read again, once.
void SqlProvider::checkColumns(const ProviderDefinition& definition, const QList<Change>& changes)
{
    if (!definition.tableName.trimmed().isEmpty()) {
        const QString relation = catalogueName(definition.tableName);
        auto it = m_tables.find(relation);
        // A table that is not cached yet needs no check: the Writer reads its columns when it is
        // built.
        if (it != m_tables.end()) {
            QStringList unknown;
            // Gathers the names that neither the columns nor notColumns know, each once and in
            // upper case. With the columns ID and NAME, a row carrying id, name and Total adds
            // just TOTAL. Old and new values keep separate last-seen lists, because a modification
            // may carry different names in the two, and a shared list would then be replaced twice
            // per row.
            auto note = [&](const QVariantMap& values, QStringList& lastNames) {
                if (sameNames(values, lastNames))
                    return; // looked at with the row before
                lastNames = values.keys();
                for (auto v = values.constBegin(); v != values.constEnd(); ++v) {
                    if ((*it)->find(v.key()) >= 0)
                        continue;
                    const QString name = v.key().toUpper();
                    if (!(*it)->notColumns.contains(name) && !unknown.contains(name))
                        unknown << name;
                }
            };
            QStringList lastOld;
            QStringList lastNew;
            for (const Change& c : changes) {
                note(c.oldValues, lastOld);
                note(c.newValues, lastNew);
            }
            if (!unknown.isEmpty()) {
                // `it` is invalid after the erase, so the fresh entry is looked up by name. Names
                // still unknown go into its notColumns, which spares the next apply with the same
                // joined fields another read of the catalogue.
                m_tables.erase(it);
                table(definition.tableName);
                const std::shared_ptr<Table>& fresh = *m_tables.constFind(relation);
                for (const QString& name : unknown)
                    if (fresh->find(name) < 0)
                        fresh->notColumns.insert(name);
            }
        }
    }
    for (const ProviderDefinition::Detail& d : definition.details) {
        if (!d.definition)
            continue;
        // One list per detail, collected over the masters, so the detail's table is checked once
        // however many masters the delta holds. The recursion below then reaches that detail's own
        // details.
        QList<Change> detailChanges;
        for (const Change& c : changes)
            for (const DetailDelta& dd : c.details)
                if (dd.fieldName.compare(d.fieldName, Qt::CaseInsensitive) == 0)
                    detailChanges += dd.changes;
        if (!detailChanges.isEmpty())
            checkColumns(*d.definition, detailChanges);
    }
}

// ============================================================ reading

namespace {

// What a fetched value needs before the client can take it: a CHAR cut to its declared length, or
// a text blob turned from bytes into a string.
enum class Fix : quint8 { None, CharPadding, MemoText };

struct ColumnInfo {
    FieldDef def;
    Fix fix = Fix::None;
};

} // namespace

// One prepared query with the readers of its details, in the same tree as the definition. run()
// may be called again with other parameters, which is how a detail is read master by master; the
// field list from the first run is kept. Provider and definition are held by reference and must
// outlive the reader.
struct SqlProvider::Reader {
    struct DetailReader {
        ProviderDefinition::Detail detail;
        // One of perMaster and allRows is set, not both. allRows is used when the detail has an
        // allRowsSql, and replaces a query per master by a single query matched in memory.
        std::unique_ptr<Reader> perMaster;
        std::unique_ptr<Reader> allRows;
        // Where the link values stand in a master's row, in the order of masterFields; linkSlots
        // runs parallel to it.
        std::vector<int> masterSlots;
        std::vector<int> linkSlots; // in the detail's rows, for allRowsSql
    };

    SqlProvider& provider;
    const ProviderDefinition& definition;
    QSqlQuery query;
    PositionalSql sql;
    // The query's columns come first, then one DataSet field per detail. describe() writes the
    // first part and resolveDetails() appends the second, so a detail field's position is
    // columnCount plus the detail's index.
    QList<FieldDef> fields;
    // Parallel to the first columnCount entries of `fields`.
    std::vector<Fix> fixes;
    int columnCount = 0;
    bool described = false;
    std::vector<DetailReader> details;

    bool detailsResolved = false;

    // Prepares the whole tree at once, so a detail query that the engine rejects fails before any
    // row has been read.
    Reader(SqlProvider& p, const ProviderDefinition& def, const QString& text)
        : provider(p), definition(def), query(p.m_db), sql(toPositional(text))
    {
        query.setForwardOnly(true);
        if (!query.prepare(sql.sql))
            throw sqlError(QStringLiteral("Providern %1 kunde inte förbereda sin fråga").arg(def.name), query.lastError());
        for (const ProviderDefinition::Detail& d : def.details) {
            if (!d.definition)
                throw Error(QStringLiteral("Providern %1: detaljen %2 saknar definition").arg(def.name, d.fieldName));
            DetailReader dr;
            dr.detail = d;
            if (!d.allRowsSql.trimmed().isEmpty())
                dr.allRows = std::make_unique<Reader>(p, *d.definition, d.allRowsSql);
            else
                dr.perMaster = std::make_unique<Reader>(p, *d.definition, d.definition->selectSql);
            details.push_back(std::move(dr));
        }
    }

    // The engine describes a statement's columns once it has run.
    void resolveDetails(const QVariantMap& params)
    {
        // Done once, after this query's first run, when slotOf() has columns to search. It fills
        // the slot lists and appends a field per detail whose nested packet has the detail's
        // fields and no rows, which later serves as the shape of the real packets.
        if (detailsResolved)
            return;
        for (DetailReader& dr : details) {
            Reader& inner = dr.allRows ? *dr.allRows : *dr.perMaster;
            if (!inner.described) {
                // A detail is described by running it, here with its link parameters null since no
                // master has been chosen. That run also resolves the detail's own details, so
                // inner.fields is complete when it is copied below. Without it, a query that
                // returns no masters would leave the detail without a structure.
                QVariantMap probe = params;
                for (const QString& f : dr.detail.detailFields)
                    probe.insert(f, QVariant());
                inner.run(probe);
            }
            const ProviderDefinition::Detail& d = dr.detail;
            for (int i = 0; i < d.masterFields.size(); ++i) {
                dr.masterSlots.push_back(slotOf(d.masterFields[i]));
                dr.linkSlots.push_back(inner.slotOf(d.detailFields.value(i)));
                if (dr.masterSlots.back() < 0)
                    throw Error(QStringLiteral("Providern %1: huvudfältet %2 finns inte i frågan").arg(definition.name, d.masterFields[i]));
                // A detail read per master finds its rows by parameter and can do without the link
                // column in its result; matching in memory cannot.
                if (dr.allRows && dr.linkSlots.back() < 0)
                    throw Error(QStringLiteral("Providern %1: länkfältet %2 finns inte i detaljfrågan").arg(definition.name, d.detailFields.value(i)));
            }
            FieldDef nestedDef;
            nestedDef.name = d.fieldName;
            nestedDef.type = FieldType::DataSet;
            nestedDef.nested = std::make_shared<DataPacket>();
            nestedDef.nested->fields = inner.fields;
            fields << nestedDef;
        }
        detailsResolved = true;
    }

    // Searches the query's own columns, not the detail fields behind them.
    int slotOf(const QString& name) const
    {
        for (int i = 0; i < columnCount; ++i)
            if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    // Builds the field list from the executed query and the catalogue. The driver supplies name
    // and type; the declared length, required and read-only come from the cached columns when the
    // field can be traced to a table.
    void describe()
    {
        QStringList refreshed;
        std::vector<std::shared_ptr<const Table>> tables;
        const QSqlRecord rec = query.record();
        columnCount = rec.count();
        fields.clear();
        fixes.clear();
        const QString own = definition.tableName.isEmpty() ? QString() : catalogueName(definition.tableName);
        for (int i = 0; i < columnCount; ++i) {
            const QSqlField f = rec.field(i);
            FieldDef def;
            def.name = f.name();
            Fix fix = Fix::None;
            // Clears the nullable flag: a nullable CHAR reported as 453 becomes 452 and matches
            // kSqlText.
            const int base = f.typeID() & ~1;
            switch (f.metaType().id()) {
            case QMetaType::QString:
                def.type = FieldType::String;
                if (base == kSqlText)
                    fix = Fix::CharPadding;
                break;
            case QMetaType::Int:
            case QMetaType::Short:
                def.type = FieldType::Integer;
                break;
            case QMetaType::LongLong:
                def.type = FieldType::LargeInt;
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                def.type = FieldType::Float;
                break;
            case QMetaType::QDate:
                def.type = FieldType::Date;
                break;
            case QMetaType::QTime:
                def.type = FieldType::Time;
                break;
            case QMetaType::QDateTime:
                def.type = FieldType::DateTime;
                break;
            case QMetaType::Bool:
                def.type = FieldType::Boolean;
                break;
            case QMetaType::QByteArray:
                // A text blob carries its character set where a number's scale would be.
                if (base == kSqlBlob && f.precision() > 1) {
                    def.type = FieldType::Memo;
                    fix = Fix::MemoText;
                } else {
                    def.type = FieldType::Blob;
                }
                break;
            default:
                def.type = FieldType::Unknown;
                break;
            }
            const QString relation = f.tableName().trimmed();
            const Table::Column* column = nullptr;
            if (!relation.isEmpty()) {
                // The driver reports the relation as it is stored, and the quotes keep
                // catalogueName() from turning a mixed-case name into upper case.
                const QString quoted = QLatin1Char('"') + relation + QLatin1Char('"');
                std::shared_ptr<const Table> t = provider.table(quoted);
                int c = t->find(def.name);
                // The catalogue is read again at most once per relation in this call. A field
                // whose name matches no column, such as an alias, would otherwise cause a new read
                // each time one came up.
                if (c < 0 && !refreshed.contains(relation)) {
                    // A column the cached catalogue does not know: added since it was read.
                    refreshed << relation;
                    provider.m_tables.remove(relation);
                    t = provider.table(quoted);
                    c = t->find(def.name);
                }
                if (c >= 0)
                    column = &t->columns[c];
                tables.push_back(std::move(t)); // keeps `column` valid
            }
            // A VARCHAR(30) found in the catalogue gets 30; a text expression reported at 120
            // bytes gets 120 / 4 = 30. The floor of 1 keeps a very short or zero length from
            // giving size 0.
            if (def.type == FieldType::String) {
                // The connection speaks UTF-8, so the engine reports four bytes a character.
                def.size = column && column->charLength > 0 ? column->charLength : std::max(1, f.length() / 4);
            }
            // Fields joined in from another table become neither required nor read-only, since the
            // provider writes just its own table.
            const bool ownColumn = column && !own.isEmpty() && relation == own;
            // A column with a default is filled by the engine when the insert leaves it out.
            def.required = ownColumn && definition.requiredFromSchema && column->notNull && !column->computed
                           && !column->hasDefault;
            def.readOnly = ownColumn && column->computed;
            def.key = definition.keyFields.contains(def.name, Qt::CaseInsensitive);
            fields << def;
            fixes.push_back(fix);
        }
        described = true;
    }

    // Executes the query, fetches the whole result and closes the cursor before the details run.
    // Rows come back in the client's form, a value per column and then a packet per detail. On the
    // first call describe() has to come between execution and fetch, because the fixes and
    // canonicalizeValue() go by the field list.
    QList<QVariantList> run(const QVariantMap& params)
    {
        bindAll(query, sql.names, params);
        if (!query.exec())
            throw sqlError(QStringLiteral("Providern %1 kunde inte läsa").arg(definition.name), query.lastError());
        if (!described)
            describe();
        QList<QVariantList> rows;
        const int n = columnCount;
        // Leaves room for the packets that readDetails() appends, so a row need not be reallocated
        // for them.
        const int width = n + static_cast<int>(details.size());
        bool anyFix = false;
        for (Fix f : fixes)
            anyFix = anyFix || f != Fix::None;
        while (query.next()) {
            QVariantList row;
            row.reserve(width);
            for (int i = 0; i < n; ++i)
                row.append(query.value(i));
            if (anyFix) {
                for (int i = 0; i < n; ++i) {
                    if (fixes[i] == Fix::None)
                        continue;
                    QVariant& v = row[i];
                    if (v.isNull())
                        continue;
                    // A CHAR can arrive padded to its length in bytes: CHAR(3) in UTF-8 as 12
                    // characters, of which the first 3 are kept. A value within its size is left
                    // alone.
                    if (fixes[i] == Fix::CharPadding) {
                        QString s = v.toString();
                        const int size = fields[i].size;
                        if (s.size() > size) {
                            s.truncate(size);
                            v = s;
                        }
                    } else {
                        v = QString::fromUtf8(v.toByteArray());
                    }
                }
            }
            // In the client's form while the values are at hand: the dataset then takes the
            // packet as it is.
            for (int i = 0; i < n; ++i)
                detail::canonicalizeValue(row[i], fields[i]);
            rows.append(std::move(row));
        }
        // A fetch that fails (a selectable procedure's exception) must not pass as the last row.
        if (query.lastError().type() != QSqlError::NoError) {
            // Copied before finish(), which resets the query's error.
            const QSqlError error = query.lastError();
            query.finish();
            throw sqlError(QStringLiteral("Providern %1 kunde inte läsa").arg(definition.name), error);
        }
        query.finish();
        if (!details.empty()) {
            // Has to precede readDetails(), which relies on the slots and on the detail fields.
            // The packets are appended in the order of `details`, the same as that of their
            // fields.
            resolveDetails(params);
            for (DetailReader& d : details)
                readDetails(d, rows, params);
        }
        return rows;
    }

    void readDetails(DetailReader& d, QList<QVariantList>& masters, const QVariantMap& params)
    {
        // The detail's index gives its place behind the columns: with 5 columns, the second detail
        // is fields[6].
        const DataPacketPtr shape = fields[columnCount + static_cast<int>(&d - details.data())].nested;
        if (d.allRows) {
            // One query for every master, matched in memory on the link columns.
            QList<QVariantList> all = d.allRows->run(params);
            std::unordered_map<QString, QList<QVariantList>> byLink;
            // A separator follows each link value, so (1, 23) and (12, 3) give different keys, and
            // a null has a mark of its own that sets it apart from an empty text. Values are
            // matched as text, so both sides must convert alike; an Integer 7 and a LargeInt 7 do.
            auto keyOf = [](const QVariantList& row, const std::vector<int>& slotList) {
                QString key;
                for (int s : slotList) {
                    const QVariant& v = row.at(s);
                    key += v.isNull() ? QStringLiteral("\x01") : v.toString();
                    key += u'\x1f';
                }
                return key;
            };
            for (QVariantList& row : all)
                byLink[keyOf(row, d.linkSlots)].append(std::move(row));
            // A master without matching rows gets an empty packet rather than no value, which
            // keeps its row as wide as the field list.
            for (QVariantList& master : masters) {
                auto packet = std::make_shared<DataPacket>();
                packet->fields = shape->fields;
                packet->canonical = true;
                auto it = byLink.find(keyOf(master, d.masterSlots));
                if (it != byLink.end())
                    packet->rows = std::move(it->second);
                master.append(QVariant::fromValue(DataPacketPtr(packet)));
            }
            return;
        }
        // The same prepared query runs once per master. The master's link values are laid over the
        // caller's parameters under the names in detailFields, so the detail's SQL has to use
        // those names for its parameters.
        for (QVariantList& master : masters) {
            QVariantMap detailParams = params;
            for (size_t i = 0; i < d.masterSlots.size(); ++i)
                detailParams.insert(d.detail.detailFields.value(static_cast<int>(i)), master.at(d.masterSlots[i]));
            auto packet = std::make_shared<DataPacket>();
            packet->fields = shape->fields;
            packet->canonical = true;
            packet->rows = d.perMaster->run(detailParams);
            master.append(QVariant::fromValue(DataPacketPtr(packet)));
        }
    }
};

// ============================================================ writing

struct SqlProvider::Writer {
    // The column of each name of a delta map (-1: no column), for the last two name lists seen:
    // the rows of one apply carry the same names, a modification its old and its new ones.
    struct NameColumns {
        QStringList names[2];
        std::vector<int> columns[2];
        // The slot to overwrite at the next miss. Taking turns keeps the list before it, so a run
        // of modifications that alternates between old and new names keeps finding both.
        int next = 0;

        const std::vector<int>& of(const QVariantMap& values, const Table& table)
        {
            // The isEmpty() test keeps a slot not yet used from matching an empty map. The
            // returned reference holds until its slot is overwritten, so callers finish with it
            // before asking for another map.
            for (int i = 0; i < 2; ++i)
                if (!names[i].isEmpty() && sameNames(values, names[i]))
                    return columns[i];
            const int i = next;
            next = 1 - next;
            names[i] = values.keys();
            columns[i].clear();
            for (const QString& name : std::as_const(names[i]))
                columns[i].push_back(table.find(name));
            return columns[i];
        }
    };

    SqlProvider& provider;
    const ProviderDefinition& definition;
    std::shared_ptr<const Table> tableRef;
    // Null when the definition names no table. apply() then refuses whatever needs a statement,
    // though a master with changes in its details alone still passes.
    const Table* table = nullptr;
    ApplyResult& result;
    int maxErrors;
    // Belongs to applyUpdates and is shared by the whole tree of Writers, so a detail that passes
    // the error limit also halts the masters.
    bool& stopped;
    std::vector<int> keyColumns;
    // By column position: columns left out of INSERT, of SET and of the comparison of old values.
    std::vector<bool> never;
    // The columns read back after a write: every one but the blobs, which are never compared
    // and would cost a transfer of pictures and documents for nothing.
    std::vector<int> readBack;
    // Prepared statements by signature, so rows of the same shape are prepared once per apply.
    std::map<QByteArray, std::unique_ptr<QSqlQuery>> statements;
    std::unique_ptr<QSqlQuery> generator;
    std::map<QString, std::unique_ptr<Writer>> details; // by nested field name, upper case
    mutable NameColumns valueNames; // of the maps whose values are written
    NameColumns sentNames;          // of the maps the stored row is set against

    // Turns the definition's names into column positions and builds a Writer for each detail,
    // sharing result and stopped with it. A missing table or key field throws here, before the
    // first row is written; an unknown name in neverWritten is passed over.
    Writer(SqlProvider& p, const ProviderDefinition& def, ApplyResult& r, int max, bool& stop)
        : provider(p), definition(def), result(r), maxErrors(max), stopped(stop)
    {
        if (!def.tableName.trimmed().isEmpty()) {
            tableRef = p.table(def.tableName);
            table = tableRef.get();
            if (table->columns.empty())
                throw Error(QStringLiteral("Providern %1: tabellen %2 finns inte").arg(def.name, def.tableName));
            never.assign(table->columns.size(), false);
            for (const QString& n : def.neverWritten) {
                const int c = table->find(catalogueName(n));
                if (c >= 0)
                    never[c] = true;
            }
            for (const QString& k : def.keyFields) {
                const int c = table->find(catalogueName(k));
                if (c < 0)
                    throw Error(QStringLiteral("Providern %1: nyckelfältet %2 finns inte i tabellen %3").arg(def.name, k, table->name));
                keyColumns.push_back(c);
            }
            for (size_t c = 0; c < table->columns.size(); ++c)
                if (!table->columns[c].blob())
                    readBack.push_back(static_cast<int>(c));
        }
        for (const ProviderDefinition::Detail& d : def.details)
            if (d.definition)
                details[d.fieldName.toUpper()] = std::make_unique<Writer>(p, *d.definition, r, max, stop);
    }

    // Returns the prepared statement for a signature and calls build() on a miss. The signature
    // must therefore cover whatever alters the SQL text, including null tests in the WHERE; if two
    // texts shared one, values would be bound to the wrong statement. Callers bind by position, in
    // the order in which the text places its marks.
    QSqlQuery& statement(const QByteArray& signature, const std::function<QString()>& build)
    {
        auto it = statements.find(signature);
        if (it != statements.end())
            return *it->second;
        auto q = std::make_unique<QSqlQuery>(provider.m_db);
        // Forward only: a scrollable result keeps a cache of 128 rows of its columns, which an
        // insert's one returned row would fill, and empty, on every row written.
        q->setForwardOnly(true);
        const QString sql = build();
        if (!q->prepare(sql)) {
            // The table may have changed since its columns were read: read them again next time.
            provider.m_tables.remove(table->name);
            throw sqlError(QStringLiteral("Providern %1 kunde inte förbereda en uppdatering").arg(definition.name), q->lastError());
        }
        return *statements.emplace(signature, std::move(q)).first->second;
    }

    // A refused row's reason as the user reads it: a full disk in Swedish, with its folder.
    // A full disk is told on its own; any other refusal in the words of engineMessage.
    QString engineText(const QSqlError& e, qint64 elapsedMs) const
    {
        const QString raw = e.databaseText().isEmpty() ? e.text() : e.databaseText();
        if (fb::reportsDiskFull(raw, provider.m_db.databaseName()))
            return fb::diskFullText(provider.m_db.databaseName());
        return engineMessage(e, provider.m_db, elapsedMs);
    }

    // Records a refusal and lets the apply go on until the limit is passed: with maxErrors 0 the
    // first refusal stops it, with 2 the third, and a negative value sets no limit. Errors of
    // masters and details count together. detailIndex is -1 when the row is a master.
    void refuse(const QString& message, int sqlCode, const QVariantMap& row, int changeIndex, const QString& detailField,
                int detailIndex, const QVariantMap& current)
    {
        UpdateError e;
        e.changeIndex = changeIndex;
        e.message = message;
        e.sqlCode = sqlCode;
        e.row = row;
        e.detailField = detailField;
        e.detailIndex = detailIndex;
        e.currentValues = current;
        result.errors.append(e);
        ++result.errorCount;
        if (maxErrors >= 0 && result.errorCount > maxErrors)
            stopped = true;
    }

    // Column values of a delta map, by column index; fields that are no columns drop out.
    void columnsOf(const QVariantMap& values, std::vector<QVariant>& out, std::vector<char>& has) const
    {
        // `has` tells a field sent as null from one not sent; `out` is null for both, but an
        // update must clear the first and leave the second alone. The two iterators can run in
        // step because the positions come in the map's key order.
        out.assign(table->columns.size(), QVariant());
        has.assign(table->columns.size(), 0);
        const std::vector<int>& columns = valueNames.of(values, *table);
        auto column = columns.cbegin();
        for (auto it = values.constBegin(); it != values.constEnd(); ++it, ++column) {
            const int c = *column;
            if (c < 0)
                continue;
            out[c] = it.value();
            has[c] = 1;
        }
    }

    // A value as the engine hands it over, in the form the client keeps: CHAR without its
    // padding, a text blob as text.
    QVariant clientForm(int column, const QVariant& value) const
    {
        // A typed null from the driver becomes an invalid QVariant.
        if (value.isNull())
            return QVariant();
        const Table::Column& c = table->columns[column];
        if (c.blob() && c.subType == 1)
            return QString::fromUtf8(value.toByteArray());
        if (c.type == FbChar && c.charLength > 0)
            return value.toString().left(c.charLength);
        return value;
    }

    // Fetches what the database holds now, to accompany a refusal. It searches by the old key,
    // since the refused statement did not change it, and reads blobs as well. An empty map means
    // the row was not found or could not be read; failing quietly keeps the refusal itself as the
    // message the user gets.
    QVariantMap currentRow(const std::vector<QVariant>& oldValues)
    {
        if (keyColumns.empty())
            return {};
        QString sql = QStringLiteral("SELECT ");
        for (size_t i = 0; i < table->columns.size(); ++i) {
            if (i)
                sql += QStringLiteral(", ");
            sql += table->columns[i].quoted;
        }
        sql += QStringLiteral(" FROM ") + table->quoted;
        QByteArray signature;
        std::vector<QVariant> binds;
        whereClause(keyColumns, oldValues, sql, signature, binds);
        QSqlQuery q(provider.m_db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            return {};
        for (size_t i = 0; i < binds.size(); ++i)
            q.bindValue(static_cast<int>(i), binds[i]);
        if (!q.exec() || !q.next())
            return {};
        QVariantMap row;
        for (size_t i = 0; i < table->columns.size(); ++i)
            row.insert(table->columns[i].name, clientForm(static_cast<int>(i), q.value(static_cast<int>(i))));
        return row;
    }

    // The columns that find the row of old values: the key alone, or every comparable column.
    std::vector<int> findColumns(const std::vector<char>& hasOld) const
    {
        // With the key alone, a row that someone else has changed is still found and overwritten.
        // With the old values added, such a change leaves the statement without a matching row and
        // updateOrDelete() refuses it. Key columns stay in even if the delta lacks them; the
        // others need a sent old value to compare with.
        if (definition.updateMode == ProviderDefinition::UpdateMode::WhereKey)
            return keyColumns;
        std::vector<int> cols;
        for (size_t c = 0; c < table->columns.size(); ++c) {
            const Table::Column& col = table->columns[c];
            const bool isKey = std::find(keyColumns.begin(), keyColumns.end(), static_cast<int>(c)) != keyColumns.end();
            if (isKey || (hasOld[c] && !col.blob() && !col.computed && !never[c]))
                cols.push_back(static_cast<int>(c));
        }
        return cols;
    }

    // WHERE on the given columns' values.
    void whereClause(const std::vector<int>& cols, const std::vector<QVariant>& values, QString& sql, QByteArray& signature,
                     std::vector<QVariant>& binds) const
    {
        // Extends sql, signature and binds together, so marks and values stay in step; for an
        // UPDATE the SET values are already in binds. Tests for null add no value. Without columns
        // there would be no WHERE and the statement would reach the whole table, which is why the
        // callers check keyColumns first.
        bool first = true;
        for (int c : cols) {
            const Table::Column& col = table->columns[c];
            sql += first ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
            first = false;
            const QVariant& v = values[c];
            // The position takes two bytes, the low seven bits first: column 130 gives 2 and 1.
            // The letter added below tells which form of test was written.
            signature += char(c & 0x7f);
            signature += char(c >> 7);
            if (v.isNull() && col.text()) {
                // The client keeps an empty text as null, so null stands for both.
                sql += QStringLiteral("(") + col.quoted + QStringLiteral(" IS NULL OR ") + col.quoted + QStringLiteral(" = '')");
                signature += 'e';
            } else if (v.isNull()) {
                sql += col.quoted + QStringLiteral(" IS NULL");
                signature += 'n';
            } else if (col.timeLike()) {
                // Qt reads times to the millisecond; the engine keeps tenths of one.
                const bool lastMillisecond = col.type == FbTime && v.toTime() >= QTime(23, 59, 59, 999);
                binds.push_back(v);
                // A value read as 12:00:00.123 is sought from .123 up to but not including .124,
                // which also finds a stored .1237. One millisecond after 23:59:59.999 a time wraps
                // round to midnight and the range would be empty, so there the lower bound stands
                // alone.
                if (lastMillisecond) {
                    sql += col.quoted + QStringLiteral(" >= ?");
                    signature += 'T';
                } else {
                    sql += QStringLiteral("(") + col.quoted + QStringLiteral(" >= ? AND ") + col.quoted + QStringLiteral(" < ?)");
                    signature += 't';
                    if (col.type == FbTime)
                        binds.push_back(v.toTime().addMSecs(1));
                    else
                        binds.push_back(v.toDateTime().addMSecs(1));
                }
            } else {
                sql += col.quoted + QStringLiteral(" = ?");
                signature += 'v';
                binds.push_back(v);
            }
        }
    }

    QVariantMap rowOf(const Change& change) const
    {
        // New values go over the old ones: {ID 7, NAME A} with the change {NAME B} gives {ID 7,
        // NAME B}. For an insert this is what was sent, for a delete what was read.
        QVariantMap row = change.oldValues;
        for (auto it = change.newValues.constBegin(); it != change.newValues.constEnd(); ++it)
            row.insert(it.key(), it.value());
        return row;
    }

    // The delta's spelling of a column's name, so the client finds its field.
    static QString fieldName(const QVariantMap& values, const QString& column)
    {
        // The exact spelling is tried first, then any case; without a match the catalogue's own
        // name is used.
        if (values.contains(column))
            return column;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            if (it.key().compare(column, Qt::CaseInsensitive) == 0)
                return it.key();
        return column;
    }

    static bool hasField(const QVariantMap& values, const QString& column)
    {
        if (values.contains(column))
            return true;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            if (it.key().compare(column, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    // The row as stored (query's columns = readBack) against what the client holds (`sent`):
    // the differences are reported, and `stored` receives the stored values.
    void takeStored(const QSqlQuery& q, const QVariantMap& sent, int changeIndex, const QString& detailField, int detailIndex,
                    QVariantMap* stored)
    {
        // Compares the row just written with what the client holds. If NAME was sent as abc and a
        // trigger stored ABC, `assigned` gets NAME with ABC; fields that agree go into `stored`
        // alone. Both use the delta's spelling. The query must stand on a row whose columns follow
        // readBack.
        QVariantMap assigned;
        // Each column's entry in what was sent: the column's own spelling before another case.
        std::vector<QVariantMap::const_iterator> sentOf(table->columns.size(), sent.constEnd());
        // Sent fields that are no columns have position -1 and drop out here, so a joined field is
        // not reported as changed by the database.
        const std::vector<int>& columns = sentNames.of(sent, *table);
        auto column = columns.cbegin();
        for (auto it = sent.constBegin(); it != sent.constEnd(); ++it, ++column) {
            const int c = *column;
            if (c >= 0 && (sentOf[c] == sent.constEnd() || it.key() == table->columns[c].name))
                sentOf[c] = it;
        }
        for (size_t i = 0; i < readBack.size(); ++i) {
            const int c = readBack[i];
            const QVariantMap::const_iterator field = sentOf[c];
            if (field == sent.constEnd())
                continue; // a column the client does not read
            QVariant v = clientForm(c, q.value(static_cast<int>(i)));
            if (table->columns[c].text() && !v.isNull() && v.toString().isEmpty())
                v = QVariant(); // the client keeps an empty text as null
            if (!sameValue(field.value(), v))
                assigned.insert(field.key(), v);
            if (stored)
                stored->insert(field.key(), v);
        }
        if (!assigned.isEmpty())
            result.assigned.append({changeIndex, detailField, detailIndex, assigned});
    }

    // Applies one change; `link` holds the values an inserted detail row takes from its master.
    // Returns whether it was written; `stored`, when given, receives the row as the database holds it.
    bool apply(const Change& change, const QVariantMap* link, int changeIndex, const QString& detailField, int detailIndex,
               QVariantMap* stored)
    {
        // Starts from the values sent, so fields the read-back does not cover, such as blobs and
        // joined fields, still have a value when the details look up their link.
        if (stored)
            *stored = rowOf(change);
        // A modification without new values can be a master whose details alone changed. No
        // statement is sent for it, but it counts as written and its details go ahead.
        const bool needsStatement = change.kind != ChangeKind::Modify || !change.newValues.isEmpty();
        bool written = !needsStatement;
        if (needsStatement && !table) {
            refuse(QStringLiteral("Providern %1 kan inte spara ändringar").arg(definition.name), 0, rowOf(change), changeIndex,
                   detailField, detailIndex, {});
            return false;
        }
        if (needsStatement) {
            switch (change.kind) {
            case ChangeKind::Insert:
                written = insert(change, link, changeIndex, detailField, detailIndex, stored);
                break;
            case ChangeKind::Modify:
            case ChangeKind::Delete:
                written = updateOrDelete(change, changeIndex, detailField, detailIndex, stored);
                break;
            }
        }
        if (written)
            result.written.append({changeIndex, detailField, detailIndex});
        return written;
    }

    bool insert(const Change& change, const QVariantMap* link, int changeIndex, const QString& detailField, int detailIndex,
                QVariantMap* stored)
    {
        // The values are settled in three steps: those of the change, the master's link over them,
        // and a drawn key where one is needed. What is then non-null and writable makes up the
        // column list.
        std::vector<QVariant> values;
        std::vector<char> has;
        columnsOf(change.newValues, values, has);
        // Kept apart from `values`: this is what the client knows, and takeStored() sets the
        // stored row against it.
        QVariantMap sent = change.newValues;
        if (link) {
            for (auto it = link->constBegin(); it != link->constEnd(); ++it) {
                const int c = table->find(catalogueName(it.key()));
                if (c < 0)
                    continue;
                // The link replaces what the detail row carried, which may be the master's
                // temporary key: -1 gives way to 1042 if the master was stored under 1042.
                values[c] = it.value();
                has[c] = 1;
                // A link column the client does not read still reaches the row.
                if (!hasField(sent, table->columns[c].name))
                    sent.insert(it.key(), it.value());
            }
        }
        // A key sent null or negative is temporary: the database numbers the row (a generator
        // here or a trigger there). Other keys stay as sent.
        if (!definition.keyGenerator.trimmed().isEmpty() && keyColumns.size() == 1) {
            // A number is drawn for a single-column key alone. A text key that is no number
            // converts to 0 here and is therefore kept as sent.
            const int k = keyColumns.front();
            const QVariant& v = values[k];
            if (v.isNull() || v.toLongLong() < 0) {
                if (!generator) {
                    generator = std::make_unique<QSqlQuery>(provider.m_db);
                    generator->setForwardOnly(true);
                    const QString sql = QStringLiteral("SELECT NEXT VALUE FOR %1 FROM RDB$DATABASE")
                                            .arg(quoteIdentifier(catalogueName(definition.keyGenerator)));
                    if (!generator->prepare(sql))
                        throw sqlError(QStringLiteral("Providern %1: nummerserien %2").arg(definition.name, definition.keyGenerator),
                                       generator->lastError());
                }
                // Failing to draw a number throws instead of calling refuse(), so it ends the
                // apply and not just this row.
                if (!generator->exec() || !generator->next())
                    throw sqlError(QStringLiteral("Providern %1: nummerserien %2").arg(definition.name, definition.keyGenerator),
                                   generator->lastError(), provider.m_db);
                // `sent` still holds the temporary key, so takeStored() finds the difference and
                // reports the number to the client: -1 sent, 1042 stored.
                values[k] = generator->value(0);
                has[k] = 1;
                generator->finish();
            }
        }
        QByteArray signature("I");
        std::vector<int> cols;
        for (size_t c = 0; c < values.size(); ++c) {
            // A null is left out instead of sent, so that the column's default applies; an
            // explicit NULL would override it. This alters the column list and thus the signature,
            // so rows with nulls in different places use different statements.
            if (!has[c] || values[c].isNull() || table->columns[c].computed || never[c])
                continue;
            cols.push_back(static_cast<int>(c));
            signature += char(c & 0x7f);
            signature += char(c >> 7);
        }
        // The stored row comes back with the insert: keys drawn by the database, defaults for
        // what was left out, and whatever the table's triggers made of the values.
        QSqlQuery& q = statement(signature, [&]() {
            QString sql = QStringLiteral("INSERT INTO ") + table->quoted;
            if (cols.empty()) {
                // An INSERT cannot have an empty column list; this form makes a row from defaults
                // and triggers alone.
                sql += QStringLiteral(" DEFAULT VALUES");
            } else {
                QString names;
                QString marks;
                for (size_t i = 0; i < cols.size(); ++i) {
                    if (i) {
                        names += QStringLiteral(", ");
                        marks += QStringLiteral(", ");
                    }
                    names += table->columns[cols[i]].quoted;
                    marks += u'?';
                }
                sql += QStringLiteral(" (") + names + QStringLiteral(") VALUES (") + marks + u')';
            }
            for (size_t i = 0; i < readBack.size(); ++i)
                sql += (i ? QStringLiteral(", ") : QStringLiteral(" RETURNING ")) + table->columns[readBack[i]].quoted;
            return sql;
        });
        for (size_t i = 0; i < cols.size(); ++i)
            q.bindValue(static_cast<int>(i), values[cols[i]]);
        QElapsedTimer ran;
        ran.start();
        if (!q.exec()) {
            const QSqlError e = q.lastError();
            // The refused row is reported with the link values and the drawn key in it, under the
            // delta's field names. There are no current values to go with it, since the insert
            // left no row behind.
            QVariantMap row = rowOf(change);
            for (size_t c = 0; c < values.size(); ++c)
                if (has[c])
                    row.insert(fieldName(change.newValues, table->columns[c].name), values[c]);
            refuse(engineText(e, ran.elapsed()), e.nativeErrorCode().toInt(), row, changeIndex, detailField,
                   detailIndex, {});
            return false;
        }
        // Without a returned row, for instance when the table has just blob columns, `stored`
        // falls back on the values sent to the database, drawn key included, so the details still
        // get their link.
        if (!readBack.empty() && q.next()) {
            takeStored(q, sent, changeIndex, detailField, detailIndex, stored);
        } else if (stored) {
            for (size_t c = 0; c < values.size(); ++c)
                if (has[c])
                    stored->insert(fieldName(change.newValues, table->columns[c].name), values[c]);
        }
        q.finish();
        return true;
    }

    // Reads the row just updated back by its key (the new key where it changed) in the same
    // transaction.
    void readBackUpdated(const Change& change, int changeIndex, const QString& detailField, int detailIndex,
                         QVariantMap* stored)
    {
        // Learns what triggers and type conversions made of an update. The key comes from the
        // merged row: if ID went from 7 to 8, the row is sought under 8. If it is not found,
        // nothing is reported and `stored` keeps the values as sent.
        if (readBack.empty() || keyColumns.empty())
            return;
        const QVariantMap sent = rowOf(change);
        std::vector<QVariant> keyValues;
        std::vector<char> hasKey;
        columnsOf(sent, keyValues, hasKey);
        QString sql;
        QByteArray signature("R");
        std::vector<QVariant> binds;
        whereClause(keyColumns, keyValues, sql, signature, binds);
        // `sql` holds just the WHERE part and is put behind the column list when the text is
        // built. If the statement is already prepared the part is dropped, since an equal
        // signature means an equal text.
        QSqlQuery& q = statement(signature, [&]() {
            QString select = QStringLiteral("SELECT ");
            for (size_t i = 0; i < readBack.size(); ++i)
                select += (i ? QStringLiteral(", ") : QString()) + table->columns[readBack[i]].quoted;
            return select + QStringLiteral(" FROM ") + table->quoted + sql;
        });
        q.setForwardOnly(true);
        for (size_t i = 0; i < binds.size(); ++i)
            q.bindValue(static_cast<int>(i), binds[i]);
        if (!q.exec())
            throw sqlError(QStringLiteral("Providern %1 kunde inte läsa den sparade raden").arg(definition.name), q.lastError());
        if (q.next())
            takeStored(q, sent, changeIndex, detailField, detailIndex, stored);
        q.finish();
    }

    bool updateOrDelete(const Change& change, int changeIndex, const QString& detailField, int detailIndex, QVariantMap* stored)
    {
        // Without a key there is no way to seek the row, so the change is refused before any SQL
        // is built. This also guarantees that the WHERE below has at least one column.
        if (keyColumns.empty()) {
            refuse(QStringLiteral("Providern %1 saknar nyckelfält och kan inte hitta raden").arg(definition.name), 0, rowOf(change),
                   changeIndex, detailField, detailIndex, {});
            return false;
        }
        std::vector<QVariant> oldValues;
        std::vector<char> hasOld;
        columnsOf(change.oldValues, oldValues, hasOld);
        QString sql;
        QByteArray signature;
        std::vector<QVariant> binds;
        std::vector<int> setCols;
        if (change.kind == ChangeKind::Modify) {
            std::vector<QVariant> newValues;
            std::vector<char> hasNew;
            columnsOf(change.newValues, newValues, hasNew);
            signature = "U";
            // Unlike in an insert, a null is sent on: here it clears the column. The values go
            // into binds before those of the WHERE, matching the order of the marks in the text.
            for (size_t c = 0; c < newValues.size(); ++c) {
                if (!hasNew[c] || table->columns[c].computed || never[c])
                    continue;
                setCols.push_back(static_cast<int>(c));
                signature += char(c & 0x7f);
                signature += char(c >> 7);
                binds.push_back(newValues[c]);
            }
            if (setCols.empty())
                return true; // only fields the table does not write changed
            sql = QStringLiteral("UPDATE ") + table->quoted + QStringLiteral(" SET ");
            for (size_t i = 0; i < setCols.size(); ++i) {
                if (i)
                    sql += QStringLiteral(", ");
                sql += table->columns[setCols[i]].quoted + QStringLiteral(" = ?");
            }
            // Marks where the SET columns end, as both lists are encoded with the same two bytes
            // per column.
            signature += '|';
        } else {
            signature = "D";
            sql = QStringLiteral("DELETE FROM ") + table->quoted;
        }
        // Changing NAME from A to B on ID 7, with old values compared, gives SET "NAME" = ? WHERE
        // "ID" = ? AND "NAME" = ? and the binds B, 7, A. A delete has the WHERE values alone.
        whereClause(findColumns(hasOld), oldValues, sql, signature, binds);
        QSqlQuery& q = statement(signature, [&]() { return sql; });
        for (size_t i = 0; i < binds.size(); ++i)
            q.bindValue(static_cast<int>(i), binds[i]);
        QElapsedTimer ran;
        ran.start();
        if (!q.exec()) {
            const QSqlError e = q.lastError();
            refuse(engineText(e, ran.elapsed()), e.nativeErrorCode().toInt(), rowOf(change), changeIndex,
                   detailField, detailIndex, currentRow(oldValues));
            return false;
        }
        // Has to be read before finish(), since an inactive query has no count to give.
        const int affected = q.numRowsAffected();
        q.finish();
        if (affected == 0) {
            // The row was deleted, got another key or, when old values are compared, had one of
            // them changed after it was read. The refusal carries the row as it stands now, or an
            // empty map if it is gone.
            refuse(recordChangedMessage(), 0, rowOf(change), changeIndex, detailField, detailIndex, currentRow(oldValues));
            return false;
        }
        if (change.kind == ChangeKind::Modify)
            readBackUpdated(change, changeIndex, detailField, detailIndex, stored);
        return true;
    }

    // The detail's link, by nested field name.
    const ProviderDefinition::Detail* linkOf(const QString& fieldName) const
    {
        for (const ProviderDefinition::Detail& d : definition.details)
            if (d.fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
                return &d;
        return nullptr;
    }

    // Rows the database removes with their master, or that cannot be written at all.
    bool leavesWithMaster(const DetailDelta& dd) const
    {
        // Asked when a master is deleted. A detail the definition does not know answers false and
        // so goes to applyDetails(), which refuses its rows.
        const ProviderDefinition::Detail* link = linkOf(dd.fieldName);
        if (!link || !link->definition)
            return false;
        return link->definition->removedWithMaster || link->definition->tableName.trimmed().isEmpty();
    }

    // A master change with its details in order.
    void applyMaster(const Change& change, int changeIndex)
    {
        // The order depends on the change. A delete takes details before the master, and so does a
        // modification under detailsBeforeMaster; otherwise the master goes first, so that its
        // stored key can be handed down to new details.
        if (change.kind == ChangeKind::Delete) {
            // The rows the database deletes with the master go with it; the others first, so
            // that a key referring to the master does not refuse its delete.
            applyDetails(change, changeIndex, nullptr, [this](const DetailDelta& dd) { return !leavesWithMaster(dd); });
            // If the master's delete is refused, the details it would have taken along are not
            // marked as written.
            if (stopped || !apply(change, nullptr, changeIndex, {}, -1, nullptr))
                return;
            for (const DetailDelta& dd : change.details) {
                if (!leavesWithMaster(dd))
                    continue;
                // No statement is run for these rows; they are entered in the result because the
                // master's delete has settled them.
                for (int j = 0; j < dd.changes.size(); ++j)
                    result.written.append({changeIndex, dd.fieldName, j});
            }
            return;
        }
        if (definition.detailsBeforeMaster && change.kind == ChangeKind::Modify && !change.details.isEmpty()) {
            // The master's values as sent give inserted details their link to it.
            QVariantMap sent = change.oldValues;
            for (auto it = change.newValues.constBegin(); it != change.newValues.constEnd(); ++it)
                sent.insert(it.key(), it.value());
            applyDetails(change, changeIndex, &sent, [](const DetailDelta&) { return true; });
            if (!stopped)
                apply(change, nullptr, changeIndex, {}, -1, nullptr);
            return;
        }
        // The stored row gives inserted details their link to the master.
        QVariantMap stored;
        // A null `keep` spares apply() from collecting the stored row when no detail will ask for
        // it.
        QVariantMap* keep = change.details.isEmpty() ? nullptr : &stored;
        // A refused master leaves its details untried: a new detail would otherwise refer to a row
        // that is not there.
        if (!apply(change, nullptr, changeIndex, {}, -1, keep) || stopped)
            return;
        applyDetails(change, changeIndex, keep, [](const DetailDelta&) { return true; });
    }

    void applyDetails(const Change& master, int changeIndex, const QVariantMap* masterStored,
                      const std::function<bool(const DetailDelta&)>& sent)
    {
        // Sends a master's nested changes to the Writer of the detail they belong to. `sent`
        // selects which deltas take part, and a null masterStored, as for a deleted master, means
        // that no link is handed down.
        for (const DetailDelta& dd : master.details) {
            if (!sent(dd))
                continue;
            auto it = details.find(dd.fieldName.toUpper());
            const ProviderDefinition::Detail* link = linkOf(dd.fieldName);
            QVariantMap linkValues;
            // If the master's ID was stored as 1042 and links to ORDER_ID, linkValues becomes
            // {ORDER_ID: 1042}, and insert() lays it over the detail's own values.
            if (masterStored && link)
                for (int i = 0; i < link->masterFields.size(); ++i)
                    linkValues.insert(link->detailFields.value(i), lookup(*masterStored, link->masterFields[i]));
            // Deletes first, so a key freed by one row can be taken by another.
            for (int pass = 0; pass < 2 && !stopped; ++pass) {
                // j remains the position in the delta through both passes, so errors and results
                // can be matched to their rows although the rows are written in another order.
                for (int j = 0; j < dd.changes.size() && !stopped; ++j) {
                    const Change& c = dd.changes[j];
                    if ((c.kind == ChangeKind::Delete) != (pass == 0))
                        continue;
                    if (it == details.end()) {
                        refuse(QStringLiteral("Providern %1 känner inte detaljen %2").arg(definition.name, dd.fieldName), 0,
                               rowOf(c), changeIndex, dd.fieldName, j, {});
                        continue;
                    }
                    // The link is for inserts; a modification or a delete finds its row by the old
                    // values it carries.
                    it->second->apply(c, c.kind == ChangeKind::Insert && masterStored ? &linkValues : nullptr, changeIndex,
                                      dd.fieldName, j, nullptr);
                }
            }
        }
    }
};

// ============================================================ provider

SqlProvider::SqlProvider(ProviderDefinition definition, QSqlDatabase database)
    : m_definition(std::move(definition)), m_db(std::move(database))
{
}

SqlProvider::~SqlProvider() = default;

QString SqlProvider::recordChangedMessage()
{
    return QStringLiteral("Posten finns inte längre eller har ändrats av en annan användare");
}

QString SqlProvider::sqlFor(const QString& commandText) const
{
    // The caller's text replaces the definition's query if the definition permits it. Blank text
    // counts as none and falls through to selectSql.
    if (!commandText.trimmed().isEmpty()) {
        if (!m_definition.acceptsCommandText)
            throw Error(QStringLiteral("Providern %1 tar inte emot egna SQL-satser").arg(m_definition.name));
        return commandText;
    }
    if (m_definition.selectSql.trimmed().isEmpty())
        throw Error(QStringLiteral("Providern %1 har ingen fråga").arg(m_definition.name));
    return m_definition.selectSql;
}

DataPacket SqlProvider::getRecords(const QVariantMap& params, const QString& commandText)
{
    if (!m_db.isOpen())
        throw Error(QStringLiteral("Providern %1: databasen är inte ansluten").arg(m_definition.name));
    Reader reader(*this, m_definition, sqlFor(commandText));
    DataPacket packet;
    packet.rows = reader.run(params);
    // Taken after run(), which fills reader.fields: the columns when the query has first executed,
    // the detail fields once the rows are in. It also leaves the values in the client's form, as
    // `canonical` declares.
    packet.fields = reader.fields;
    packet.canonical = true;
    return packet;
}

QStringList SqlProvider::parameterNames(const QString& commandText)
{
    return sqlParameterNames(sqlFor(commandText));
}

QVariantMap SqlProvider::execute(const QVariantMap& params, const QString& commandText)
{
    const PositionalSql sql = toPositional(sqlFor(commandText));
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(sql.sql))
        throw sqlError(QStringLiteral("Providern %1 kunde inte förbereda sitt kommando").arg(m_definition.name), q.lastError());
    bindAll(q, sql.names, params);
    if (!q.exec())
        throw sqlError(QStringLiteral("Providern %1").arg(m_definition.name), q.lastError(), m_db);
    // Receives the first row by field name, as with the output values of a procedure. A command
    // that returns no row leaves it empty, and a typed null is replaced by an invalid QVariant.
    QVariantMap out;
    if (q.next()) {
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i) {
            QVariant v = q.value(i);
            out.insert(rec.fieldName(i), v.isNull() ? QVariant() : v);
        }
    } else if (q.lastError().type() != QSqlError::NoError) {
        // A selectable procedure raises its exception when its row is fetched.
        throw sqlError(QStringLiteral("Providern %1").arg(m_definition.name), q.lastError(), m_db);
    }
    return out;
}

ApplyResult SqlProvider::applyUpdates(const Delta& delta, int maxErrors)
{
    if (!m_db.isOpen())
        throw Error(QStringLiteral("Providern %1: databasen är inte ansluten").arg(m_definition.name));
    ApplyResult result;
    if (delta.changes.isEmpty())
        return result;

    // Inside the caller's transaction a savepoint lets a stop at maxErrors undo this delta.
    // A transaction that starts here means the caller has none: each statement then commits.
    bool inTransaction = !m_db.transaction();
    // transaction() served as a probe: it fails if one is already open on the connection. If it
    // succeeded, the transaction it has just begun is given up at once, before anything runs in
    // it.
    if (!inTransaction)
        m_db.rollback();
    QSqlQuery savepoint(m_db);
    if (inTransaction && !savepoint.exec(QStringLiteral("SAVEPOINT NORVIKA_APPLY")))
        throw sqlError(QStringLiteral("Providern %1").arg(m_definition.name), savepoint.lastError(), m_db);

    bool stopped = false;
    try {
        // Has to come before the Writer, whose constructor turns names into column positions and
        // holds on to that table for the whole apply.
        checkColumns(m_definition, delta.changes);
        Writer writer(*this, m_definition, result, maxErrors, stopped);
        // Deleted masters go first, so a unique value they free can be used again: deleting code
        // A1 and inserting a new A1 works in whichever order the client did it. i stays the
        // position in the delta, which is how the result refers to the change.
        for (int pass = 0; pass < 2 && !stopped; ++pass) {
            for (int i = 0; i < delta.changes.size() && !stopped; ++i) {
                const Change& c = delta.changes[i];
                if ((c.kind == ChangeKind::Delete) == (pass == 0))
                    writer.applyMaster(c, i);
            }
        }
    } catch (...) {
        // Undoes this delta alone and leaves the caller's transaction open with its earlier work.
        // The exception then travels on, so the caller learns the original cause.
        if (inTransaction) {
            savepoint.exec(QStringLiteral("ROLLBACK TO SAVEPOINT NORVIKA_APPLY"));
            savepoint.exec(QStringLiteral("RELEASE SAVEPOINT NORVIKA_APPLY"));
        }
        throw;
    }
    if (stopped && inTransaction) {
        if (!savepoint.exec(QStringLiteral("ROLLBACK TO SAVEPOINT NORVIKA_APPLY")))
            throw sqlError(QStringLiteral("Providern %1 kunde inte ångra uppdateringen").arg(m_definition.name), savepoint.lastError());
        // The errors are kept for the caller to show. The reports of stored values and written
        // rows are dropped, because the rollback has taken those rows back out of the database.
        result.undone = true;
        result.assigned.clear();
        result.written.clear();
    }
    // Drops the savepoint but keeps the work done since it was set, or what is left after a
    // rollback to it; whether that is committed is up to the caller.
    if (inTransaction)
        savepoint.exec(QStringLiteral("RELEASE SAVEPOINT NORVIKA_APPLY"));
    return result;
}

} // namespace db
