/*
 * Runs SQL that the user types against a Firebird database and lets the rows of simple queries be
 * edited in a grid. A query fills the result model, which keeps every edit in memory until Commit
 * turns it into DELETE, INSERT and UPDATE statements; other text is split into statements and run
 * as a script. Commit and Rollback act on both the connection's transaction and the model's
 * pending edits, and the result is then read again. The model reports each change through a
 * callback, from which the window sets its buttons. Closing goes through one function that asks
 * about unsaved work before the connection is closed.
 */
#include "SQLKommandoF.h"

#include "RunAction.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "Msgdlg.h"
#include "firebird/SqlScript.h"
#include "vbFunc.h"
#include "log/DiagnosticLog.h"

#include <QAction>
#include <QActionGroup>
#include <QDataWidgetMapper>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::admin {

namespace {

// Makes a name usable as a quoted identifier by doubling the quotes inside it: a"b becomes "a""b".
// Firebird compares quoted names with regard to case, so the name must be spelled as the system
// tables hold it.
QString quoted(const QString& identifier)
{
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// Prefers the database's own message and falls back to Qt's full text when the driver gives none.
QString errorOf(const QSqlQuery& query)
{
    const QSqlError error = query.lastError();
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// Statements that change the database's structure are committed at once, so the statements after
// them in the same script see what they made.
bool isDefinition(const QString& statement)
{
    static const QStringList words{QStringLiteral("CREATE"), QStringLiteral("ALTER"), QStringLiteral("DROP"),
                                   QStringLiteral("RECREATE"), QStringLiteral("COMMENT"), QStringLiteral("GRANT"),
                                   QStringLiteral("REVOKE"), QStringLiteral("DECLARE")};
    // Only the first word counts, without regard to case: "create table t (...)" gives CREATE and
    // is a definition, while "insert into t ..." gives INSERT and is not.
    const QString first = statement.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0).toUpper();
    return words.contains(first);
}

// Returns the first column of a query with one parameter, used for reading the system tables.
// Names there can be padded with blanks, so they are trimmed; the callers compare them with the
// result's column names. No hit gives an empty list, a failed query throws.
QStringList readColumn(QSqlDatabase db, const QString& sql, const QString& value)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(sql);
    query.addBindValue(value);
    if (!query.exec())
        throw fb::Error(QStringLiteral("Systemtabellerna kunde inte läsas: %1").arg(errorOf(query)));
    QStringList result;
    while (query.next())
        result << query.value(0).toString().trimmed();
    return result;
}

// True for "SELECT <columns> FROM <table> [alias] [WHERE ... | ORDER BY ... | ROWS ...]" whose
// columns are "*" or plain column names without new names. Only then does every result column
// stand for the table's column of its name, so that edits can be written back by name.
bool isPlainTableSelect(const QString& sql)
{
    // The word after the table is taken as an alias unless it is where, order or rows. In "select
    // id from kund k where id = 1" the list is "id", the table kund and the alias k. A comma or a
    // JOIN after the table fits nowhere in the pattern, so such a query is refused.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\s*select\s+(.+?)\s+from\s+("[^"]+"|[\w$]+)(\s+(?!where\b|order\b|rows\b)[\w$]+)?\s*((where|order\s+by|rows)\b.*)?;?\s*$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression column(QStringLiteral(R"(^\s*(([\w$]+|"[^"]+")\.)?("[^"]+"|[\w$]+|\*)\s*$)"));
    const QRegularExpressionMatch match = shape.match(sql);
    if (!match.hasMatch())
        return false;
    const QString list = match.captured(1);
    // A parenthesis means a function or a subquery, whose value has no column to be written back
    // to.
    if (list.contains(QLatin1Char('(')))
        return false;
    for (const QString& item : list.split(QLatin1Char(','))) {
        // Each item must be a single name, with or without a table prefix. "distinct namn" and
        // "namn n" are two words and are refused, so results with merged rows or renamed columns
        // do not become editable.
        if (!column.match(item).hasMatch())
            return false;
    }
    return true;
}

} // namespace

// =============================================================================================
// Helpers

bool IsQueryText(const QString& sql)
{
    // Finds the first word after blanks and comments. In "-- all" followed by a new line and
    // "select 1", the comment is passed by moving to the character after the line break, and the
    // word found is select.
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        if (sql[i].isSpace()) {
            ++i;
        } else if (sql.mid(i, 2) == QLatin1String("--")) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end + 1;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    qsizetype end = i;
    while (end < n && (sql[end].isLetter() || sql[end] == QLatin1Char('_')))
        ++end;
    // The whole run of letters is compared, so a word that merely begins with SELECT does not
    // count. WITH is accepted because it opens a query with named subqueries.
    const QString word = sql.mid(i, end - i);
    return word.compare(QLatin1String("SELECT"), Qt::CaseInsensitive) == 0
        || word.compare(QLatin1String("WITH"), Qt::CaseInsensitive) == 0;
}

// Translates the type number in RDB$FIELDS to the name shown in the field list. Type 37 with
// length 40 gives "Varchar (40)"; the length is shown only for the two character types. A number
// that is not listed gives an empty text.
QString FieldTypeName(int type, int length)
{
    switch (type) {
    case 7: return QStringLiteral("Smallint");
    case 8: return QStringLiteral("Integer");
    case 12: return QStringLiteral("Date");
    case 13: return QStringLiteral("Time");
    case 14: return QStringLiteral("Char") + QStringLiteral(" (%1)").arg(length);
    case 16: return QStringLiteral("Bigint");
    case 27: return QStringLiteral("Double");
    case 35: return QStringLiteral("Timestamp");
    case 37: return QStringLiteral("Varchar") + QStringLiteral(" (%1)").arg(length);
    case 261: return QStringLiteral("Blob");
    default: return QString();
    }
}

// Cuts the text at each line that contains @@@. That whole line is dropped, with whatever else
// stands on it. "A", "@@@" and "B" on three lines give the two batches "A" and "B".
QStringList CommandBatches(const QString& text)
{
    QStringList batches;
    QStringList batch;
    const auto flush = [&] {
        const QString joined = batch.join(QLatin1Char('\n'));
        // Two separators in a row, or one at the very start or end, leave an empty batch, which is
        // skipped.
        if (!joined.trimmed().isEmpty())
            batches << joined;
        batch.clear();
    };
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("@@@")))
            flush();
        else
            batch << QString(line).remove(QLatin1Char('\r'));
    }
    // The last batch has no separator after it and must be added here.
    flush();
    return batches;
}

// =============================================================================================
// The result

TSqlResultModel::TSqlResultModel(QObject* parent) : QAbstractTableModel(parent) {}

void TSqlResultModel::Open(QSqlDatabase db, const QString& sql)
{
    // The old result is closed first, so a query that fails leaves an empty, closed model and not
    // the rows of the previous query.
    Close();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql))
        throw fb::Error(QStringLiteral("Frågan kunde inte köras: %1").arg(errorOf(query)));
    const QSqlRecord record = query.record();
    QStringList columns;
    QStringList tables;
    for (int i = 0; i < record.count(); ++i) {
        columns << record.fieldName(i);
        tables << record.field(i).tableName().trimmed();
    }
    // The rows are collected in a local list and handed over in one reset further down. If reading
    // breaks off halfway, the model has not taken in any of them.
    QList<Row> rows;
    while (query.next()) {
        Row row;
        row.values.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            row.values << query.value(i);
        // original keeps the values as read. The edits are compared with it, and the WHERE
        // conditions are built from it even after a key value has been changed.
        row.original = row.values;
        rows << std::move(row);
    }
    // next() returns false both at the end and on an error, so the error must be asked for.
    // Without this a broken read would look like a short result.
    if (query.lastError().isValid())
        throw fb::Error(QStringLiteral("Frågan kunde inte läsas: %1").arg(errorOf(query)));
    query.finish();

    beginResetModel();
    m_columns = columns;
    m_rows = std::move(rows);
    m_sql = sql;
    m_open = true;
    endResetModel();
    // Close() has already emptied the key, so a query of any other shape stays without one.
    if (isPlainTableSelect(sql))
        findKey(db, tables);
    changed();
}

// Finds the table and the result columns that identify a row. Each early return leaves both
// members empty, and they are set together at the end, so a table is never held without its key.
void TSqlResultModel::findKey(QSqlDatabase db, const QStringList& tables)
{
    m_table.clear();
    m_key.clear();
    // Every column must come from one and the same named table. An expression column has an empty
    // table name and ends the search.
    const QSet<QString> distinct(tables.begin(), tables.end());
    if (distinct.size() != 1 || distinct.contains(QString()))
        return;
    // Edits are written by column name, so a name that occurs twice would be ambiguous.
    if (QSet<QString>(m_columns.begin(), m_columns.end()).size() != m_columns.size())
        return;
    const QString table = tables.first();
    const QStringList fields = readColumn(
        db, QStringLiteral("SELECT RDB$FIELD_NAME FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ?"), table);
    for (const QString& column : m_columns) {
        if (!fields.contains(column))
            return;
    }
    const QStringList key = readColumn(db,
                                       QStringLiteral("SELECT s.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS c "
                                                      "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = c.RDB$INDEX_NAME "
                                                      "WHERE c.RDB$RELATION_NAME = ? AND c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
                                                      "ORDER BY s.RDB$FIELD_POSITION"),
                                       table);
    QList<int> keyColumns;
    for (const QString& name : key) {
        // The whole primary key must be in the result. With the key (YEARID, NUMMER), the columns
        // NAMN, NUMMER, YEARID give the positions 2 and 1, while a result without YEARID cannot
        // point out a single row and gets no key.
        const int column = int(m_columns.indexOf(name));
        if (column < 0)
            return;
        keyColumns << column;
    }
    // A table without a primary key, and likewise a view, ends here.
    if (keyColumns.isEmpty())
        return;
    m_table = table;
    m_key = keyColumns;
}

// Drops the rows together with all pending edits. The query text is left in m_sql.
void TSqlResultModel::Close()
{
    beginResetModel();
    m_open = false;
    m_columns.clear();
    m_rows.clear();
    m_deleted.clear();
    m_key.clear();
    m_table.clear();
    endResetModel();
    changed();
}

QStringList TSqlResultModel::KeyFields() const
{
    QStringList names;
    for (int column : m_key)
        names << m_columns[column];
    return names;
}

// Counts rows and not fields: a row with three edited columns is one change. A new row that was
// deleted again is in neither list and counts as nothing.
int TSqlResultModel::ChangeCount() const
{
    int count = int(m_deleted.size());
    for (const Row& row : m_rows) {
        if (row.inserted || row.changed)
            ++count;
    }
    return count;
}

// Writes the pending edits and throws at the first one refused. It neither commits nor clears the
// edits: CommitClick() undoes a partial run and reads the result again after a successful one.
void TSqlResultModel::ApplyUpdates(QSqlDatabase db)
{
    if (!Editable())
        return;
    // Compares every key column with its value as read, and appends those values to the list. With
    // the key (YEARID, NUMMER) it gives "YEARID" = ? AND "NUMMER" = ?. The values are bound by
    // position, so it must be called after any SET values have been added.
    const auto keyCondition = [this](const Row& row, QVariantList& values) {
        QStringList parts;
        for (int column : m_key) {
            parts << quoted(m_columns[column]) + QStringLiteral(" = ?");
            values << row.original[column];
        }
        return parts.join(QStringLiteral(" AND "));
    };
    const auto run = [&db](const QString& sql, const QVariantList& values, bool oneRow) {
        QSqlQuery query(db);
        query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec())
            throw fb::Error(QStringLiteral("Ändringen kunde inte sparas: %1").arg(errorOf(query)));
        // A DELETE or UPDATE by primary key must hit exactly one row. Zero means that the row has
        // been removed or has got another key since it was read.
        if (oneRow && query.numRowsAffected() != 1)
            throw fb::Error(QStringLiteral("Raden finns inte längre i tabellen, eller har ändrats av någon annan."));
    };
    const QString table = quoted(m_table);
    // Deletions go first, so that a new row can reuse the key of a deleted one.
    for (const Row& row : std::as_const(m_deleted)) {
        QVariantList values;
        const QString where = keyCondition(row, values);
        run(QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, where), values, true);
    }
    for (const Row& row : std::as_const(m_rows)) {
        if (row.inserted) {
            QStringList names;
            QStringList marks;
            QVariantList values;
            // NULL columns are left out of the INSERT, so the table's own defaults apply to them.
            // A new row with nothing filled in gives no statement at all.
            for (int column = 0; column < m_columns.size(); ++column) {
                if (row.values[column].isNull())
                    continue;
                names << quoted(m_columns[column]);
                marks << QStringLiteral("?");
                values << row.values[column];
            }
            if (names.isEmpty())
                continue;
            run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                values, false);
        } else if (row.changed) {
            QStringList sets;
            QVariantList values;
            for (int column = 0; column < m_columns.size(); ++column) {
                // Only columns that really differ are set. The null state is compared too, because
                // a NULL can compare equal to an empty or zero value of the same type.
                if (row.values[column] == row.original[column] && row.values[column].isNull() == row.original[column].isNull())
                    continue;
                sets << quoted(m_columns[column]) + QStringLiteral(" = ?");
                values << row.values[column];
            }
            // A row stays marked as changed when an edit is typed back to its old value. It then
            // has nothing to set and is skipped.
            if (sets.isEmpty())
                continue;
            // The key condition uses the values as read, so a changed key works: with NUMMER
            // altered from 5 to 7 the statement sets 7 where NUMMER is 5.
            const QString where = keyCondition(row, values);
            run(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, sets.join(QStringLiteral(", ")), where), values, true);
        }
    }
}

// Takes the model back to what was read, without asking the database: new rows go, changed rows
// get their original values and deleted rows return.
void TSqlResultModel::CancelUpdates()
{
    beginResetModel();
    QList<Row> kept;
    for (Row& row : m_rows) {
        if (row.inserted)
            continue;
        row.values = row.original;
        row.changed = false;
        kept << row;
    }
    // Deleted rows come back at the end; a new read puts them in the query's order.
    for (Row& row : m_deleted) {
        row.values = row.original;
        row.changed = false;
        kept << row;
    }
    m_deleted.clear();
    m_rows = std::move(kept);
    endResetModel();
    changed();
}

int TSqlResultModel::AppendRow()
{
    if (!m_open || !Editable())
        return -1;
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    Row row;
    // The values are filled with NULL, one for each column, since data() reads them by position.
    // original stays empty, because the row has never been in the database.
    for (int i = 0; i < m_columns.size(); ++i)
        row.values << QVariant();
    row.inserted = true;
    m_rows << row;
    endInsertRows();
    changed();
    return at;
}

int TSqlResultModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TSqlResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TSqlResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // NULL is shown as an empty cell, where a typed NULL could otherwise be drawn as 0. For
    // editing the value is passed on with its type, from which the view's delegate chooses the
    // editor.
    const QVariant& value = m_rows[index.row()].values[index.column()];
    if (role == Qt::DisplayRole)
        return value.isNull() ? QVariant() : value;
    if (role == Qt::EditRole)
        return value;
    return {};
}

bool TSqlResultModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !Editable())
        return false;
    Row& row = m_rows[index.row()];
    QVariant stored = value;
    // An editor gives an empty text for a field that holds NULL. If the field was NULL when read,
    // it stays NULL; if it held a text, the empty text is stored. In a new row original is empty,
    // and value() then gives NULL, so the same rule applies.
    if (stored.typeId() == QMetaType::QString && stored.toString().isEmpty() && row.original.value(index.column()).isNull())
        stored = QVariant();
    // An unchanged value returns true without marking the row. ShowRecord() needs this: the
    // mapper's submit() stops at the first setData() that returns false, and most of its fields
    // are usually unchanged.
    if (row.values[index.column()] == stored && row.values[index.column()].isNull() == stored.isNull())
        return true;
    row.values[index.column()] = stored;
    // A new row is already counted as inserted and is written with INSERT, so it is not marked as
    // changed as well.
    if (!row.inserted)
        row.changed = true;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    changed();
    return true;
}

QVariant TSqlResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section < m_columns.size() ? m_columns[section] : QVariant();
    // Rows are numbered from 1 in the left margin.
    return section + 1;
}

Qt::ItemFlags TSqlResultModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.isValid() && Editable())
        result |= Qt::ItemIsEditable;
    return result;
}

bool TSqlResultModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || !Editable() || row < 0 || row + count > m_rows.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        // The rows below move up after each removal, so the same position is taken every time: two
        // rows from position 3 are removed as 3 and 3 again. A row that came from the database is
        // kept for its DELETE and for CancelUpdates(); a new one just disappears.
        Row removed = m_rows.takeAt(row);
        if (!removed.inserted)
            m_deleted << removed;
    }
    endRemoveRows();
    changed();
    return true;
}

// Called after everything that can alter the number of pending edits. The callback may be unset,
// as it is while the window is being destroyed.
void TSqlResultModel::changed()
{
    if (OnChange)
        OnChange();
}

// =============================================================================================
// The window

TSQLKommandoForm::TSQLKommandoForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("SQLKommandoForm"));
    setWindowTitle(QStringLiteral("SQLKommando"));

    pcSQL = new QTabWidget(this);
    pcSQL->setObjectName(QStringLiteral("pcSQL"));

    // "Fråga": the query, and beside it the tables and the fields of the current one.
    tsFraga = new QWidget;
    mSQL = new QPlainTextEdit(tsFraga);
    mSQL->setObjectName(QStringLiteral("mSQL"));
    auto* tablesBox = new QGroupBox(QStringLiteral("Tabelller"), tsFraga);
    gTables = new QListWidget(tablesBox);
    gTables->setObjectName(QStringLiteral("gTables"));
    // The list's actions form its context menu, so no separate menu is built.
    gTables->setContextMenuPolicy(Qt::ActionsContextMenu);
    aAllt = new QAction(QStringLiteral("&Allt"), gTables);
    gTables->addAction(aAllt);
    (new QVBoxLayout(tablesBox))->addWidget(gTables);
    auto* fieldsBox = new QGroupBox(QStringLiteral("Fält"), tsFraga);
    gFields = new QTableWidget(0, 2, fieldsBox);
    gFields->setObjectName(QStringLiteral("gFields"));
    gFields->setHorizontalHeaderLabels({QStringLiteral("Fält"), QStringLiteral("Typ")});
    gFields->setSelectionBehavior(QAbstractItemView::SelectRows);
    gFields->setSelectionMode(QAbstractItemView::ExtendedSelection);
    gFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gFields->verticalHeader()->hide();
    gFields->horizontalHeader()->setStretchLastSection(true);
    gFields->setContextMenuPolicy(Qt::ActionsContextMenu);
    aLaggTill = new QAction(QStringLiteral("Lägg till..."), gFields);
    aLaggTill->setShortcut(QKeySequence(Qt::Key_Insert));
    // The Insert key works only while the field list has focus and keeps its usual meaning in the
    // text editors.
    aLaggTill->setShortcutContext(Qt::WidgetShortcut);
    gFields->addAction(aLaggTill);
    (new QVBoxLayout(fieldsBox))->addWidget(gFields);
    auto* side = new QSplitter(Qt::Vertical);
    side->addWidget(tablesBox);
    side->addWidget(fieldsBox);
    auto* fragaSplit = new QSplitter(Qt::Horizontal, tsFraga);
    fragaSplit->addWidget(mSQL);
    fragaSplit->addWidget(side);
    fragaSplit->setStretchFactor(0, 3);
    fragaSplit->setStretchFactor(1, 1);
    (new QVBoxLayout(tsFraga))->addWidget(fragaSplit);
    pcSQL->addTab(tsFraga, QStringLiteral("Fråga"));

    // "Resultat": search, navigator and the result.
    tsResultat = new QWidget;
    auto* resultLayout = new QVBoxLayout(tsResultat);
    auto* searchRow = new QHBoxLayout;
    auto* lSok = new QLabel(QStringLiteral("S&ök:"), tsResultat);
    eSok = new QLineEdit(tsResultat);
    eSok->setObjectName(QStringLiteral("eSok"));
    lSok->setBuddy(eSok);
    auto* bNyRad = new QToolButton(tsResultat);
    bNyRad->setObjectName(QStringLiteral("bNyRad"));
    bNyRad->setText(QStringLiteral("+"));
    bNyRad->setToolTip(QStringLiteral("Ny rad"));
    auto* bRadera = new QToolButton(tsResultat);
    bRadera->setObjectName(QStringLiteral("bRaderaRad"));
    bRadera->setText(QStringLiteral("−"));
    bRadera->setToolTip(QStringLiteral("Radera raden"));
    searchRow->addWidget(lSok);
    searchRow->addWidget(eSok, 1);
    searchRow->addWidget(bNyRad);
    searchRow->addWidget(bRadera);
    resultLayout->addLayout(searchRow);
    cdsResultat = new TSqlResultModel(this);
    cdsResultat->setObjectName(QStringLiteral("cdsResultat"));
    gResultat = new QTableView(tsResultat);
    gResultat->setObjectName(QStringLiteral("gResultat"));
    gResultat->setModel(cdsResultat);
    gResultat->setSelectionBehavior(QAbstractItemView::SelectRows);
    gResultat->setSelectionMode(QAbstractItemView::SingleSelection);
    // Double-click is left out on purpose of the triggers: it opens the single-record view,
    // connected further down.
    gResultat->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    resultLayout->addWidget(gResultat, 1);
    pcSQL->addTab(tsResultat, QStringLiteral("Resultat"));

    // "Kommando": command batches.
    tsKommando = new QWidget;
    mKommando = new QPlainTextEdit(tsKommando);
    mKommando->setObjectName(QStringLiteral("mKommando"));
    (new QVBoxLayout(tsKommando))->addWidget(mKommando);
    pcSQL->addTab(tsKommando, QStringLiteral("Kommando"));

    // Bottom row.
    aRun = new QAction(QStringLiteral("&Kör"), this);
    aRun->setShortcut(QKeySequence(Qt::Key_F9));
    aRun->setShortcutContext(Qt::WindowShortcut);
    addAction(aRun);
    aCommit = new QAction(QStringLiteral("Commit"), this);
    aRollback = new QAction(QStringLiteral("Rollback"), this);
    bKor = new QPushButton(QStringLiteral("&Kör"), this);
    bKor->setObjectName(QStringLiteral("bKor"));
    bKor->setDefault(true);
    auto* bCommit = new QPushButton(QStringLiteral("Commit"), this);
    bCommit->setObjectName(QStringLiteral("bCommit"));
    auto* bRollback = new QPushButton(QStringLiteral("Rollback"), this);
    bRollback->setObjectName(QStringLiteral("bRollback"));
    pmDatabas = new QMenu(this);
    pmDatabas->setObjectName(QStringLiteral("pmDatabas"));
    bDatabas = new QToolButton(this);
    bDatabas->setObjectName(QStringLiteral("bDatabas"));
    bDatabas->setText(QStringLiteral("Databas"));
    bDatabas->setMenu(pmDatabas);
    bDatabas->setPopupMode(QToolButton::InstantPopup);
    lDatabas = new QLabel(this);
    lDatabas->setObjectName(QStringLiteral("lDatabas"));
    bStang = new QPushButton(QStringLiteral("Stäng"), this);
    bStang->setObjectName(QStringLiteral("bStang"));
    bLoggaUt = new QPushButton(QStringLiteral("Logga ut"), this);
    bLoggaUt->setObjectName(QStringLiteral("bLoggaUt"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bKor);
    buttons->addWidget(bCommit);
    buttons->addWidget(bRollback);
    buttons->addSpacing(12);
    buttons->addWidget(bDatabas);
    buttons->addWidget(lDatabas);
    buttons->addStretch(1);
    buttons->addWidget(bStang);
    buttons->addWidget(bLoggaUt);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcSQL, 1);
    layout->addLayout(buttons);

    // A command can start or end a transaction without any text or tab changing, so the buttons
    // are set again after each one.
    connect(aRun, &QAction::triggered, this, [this] { data::RunAction([this] { Run(); }); updateActions(); });
    connect(bKor, &QPushButton::clicked, aRun, &QAction::trigger);
    connect(aCommit, &QAction::triggered, this, [this] { data::RunAction([this] { CommitClick(); }); updateActions(); });
    connect(bCommit, &QPushButton::clicked, aCommit, &QAction::trigger);
    connect(aRollback, &QAction::triggered, this, [this] { data::RunAction([this] { RollbackClick(); }); updateActions(); });
    connect(bRollback, &QPushButton::clicked, aRollback, &QAction::trigger);
    // The buttons are not tied to the actions by Qt, so each change of an action's state is copied
    // to its button.
    connect(aCommit, &QAction::changed, bCommit, [this, bCommit] { bCommit->setEnabled(aCommit->isEnabled()); });
    connect(aRollback, &QAction::changed, bRollback, [this, bRollback] { bRollback->setEnabled(aRollback->isEnabled()); });
    connect(aRun, &QAction::changed, bKor, [this] { bKor->setEnabled(aRun->isEnabled()); });
    connect(bStang, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    // Closes with a result of its own, so the caller can tell logging out from closing. Both
    // buttons go through done() and its question.
    connect(bLoggaUt, &QPushButton::clicked, this, [this] { done(mrClose); });
    connect(pmDatabas, &QMenu::triggered, this, [this](QAction* entry) { data::RunAction([this, entry] { SelectDatabaseClick(entry); }); updateActions(); });
    connect(pcSQL, &QTabWidget::currentChanged, this, [this] { updateActions(); });
    connect(mSQL, &QPlainTextEdit::textChanged, this, [this] { updateActions(); });
    connect(mKommando, &QPlainTextEdit::textChanged, this, [this] { updateActions(); });
    // Also fires when OpenTables() selects the first table, which is how the field list is filled
    // from the start.
    connect(gTables, &QListWidget::currentRowChanged, this, [this] { data::RunAction([this] { ShowFields(); }); updateActions(); });
    connect(gTables, &QListWidget::itemDoubleClicked, this, [this] { SelectAllOfTable(); });
    connect(aAllt, &QAction::triggered, this, [this] { SelectAllOfTable(); });
    connect(gFields, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (QTableWidgetItem* item = gFields->item(row, 0)) {
            mSQL->insertPlainText(item->text().trimmed().toLower());
            mSQL->setFocus();
        }
    });
    connect(aLaggTill, &QAction::triggered, this, [this] { InsertFields(); });
    connect(gResultat, &QTableView::doubleClicked, this, [this] { data::RunAction([this] { ShowRecord(); }); updateActions(); });
    connect(eSok, &QLineEdit::textChanged, this, [this](const QString& text) { Search(text); });
    eSok->installEventFilter(this);
    connect(bNyRad, &QToolButton::clicked, this, [this] {
        const int row = cdsResultat->AppendRow();
        if (row >= 0)
            gResultat->setCurrentIndex(cdsResultat->index(row, 0));
    });
    connect(bRadera, &QToolButton::clicked, this, [this] {
        const QModelIndex current = gResultat->currentIndex();
        if (!current.isValid() || !cdsResultat->Editable())
            return;
        if (shared::MessageDlg(QStringLiteral("Radera posten?"), shared::mtConfirmation, {shared::mbOK, shared::mbCancel}, 0)
            == shared::mrOk)
            cdsResultat->removeRows(current.row(), 1);
    });
    // Set before the first updateActions() below. From here on every edit in the model reaches the
    // Commit and Rollback buttons.
    cdsResultat->OnChange = [this] { updateActions(); };

    bDatabas->hide();
    lDatabas->hide();
    pcSQL->setCurrentWidget(tsFraga);
    updateActions();
}

TSQLKommandoForm::~TSQLKommandoForm()
{
    // The model is a child of this window and is deleted after this destructor has run. The
    // callback captures this window, so it is removed first.
    cdsResultat->OnChange = nullptr;
    listDatabas.clear();
}

// Keeps the password as well, because SelectDatabaseClick() connects to the other databases with
// the same one.
void TSQLKommandoForm::SetDataBase(const fb::Target& database, const QString& ASysDbaPassword)
{
    m_sysDbaPassword = ASysDbaPassword;
    connectDatabase(database);
}

void TSQLKommandoForm::AddDatabase(const QString& caption, const fb::Target& database, bool checked)
{
    auto* entry = pmDatabas->addAction(caption);
    entry->setCheckable(true);
    entry->setChecked(checked);
    // The entry carries its position in listDatabas, taken before the database is appended: the
    // first entry gets 0, the second 1.
    entry->setData(int(listDatabas.size()));
    listDatabas << database;
    // The entries form one radio group.
    QActionGroup* group = pmDatabas->findChild<QActionGroup*>();
    if (!group)
        group = new QActionGroup(pmDatabas);
    // The group is a child of the menu and is created with the first entry. It is exclusive by
    // default, so checking one entry unchecks the others.
    group->addAction(entry);
    if (checked)
        lDatabas->setText(caption);
}

void TSQLKommandoForm::SelectDatabaseClick(QAction* entry)
{
    if (!entry)
        return;
    const int at = entry->data().toInt();
    // done() empties the list while the menu entries remain, so the position is checked before
    // use.
    if (at < 0 || at >= listDatabas.size())
        return;
    entry->setChecked(true);
    lDatabas->setText(entry->text());
    // Tables, fields and result belong to the old database and are removed before the new
    // connection is made. If connecting fails, nothing from the old one is left on screen.
    gTables->clear();
    gFields->setRowCount(0);
    cdsResultat->Close();
    connectDatabase(listDatabas[at]);
    OpenTables();
}

void TSQLKommandoForm::connectDatabase(const fb::Target& database)
{
    // The old connection is closed before the target and the credentials are replaced, and Open()
    // then uses the new ones.
    locIBDatabase.Close();
    locIBDatabase.Target = database;
    locIBDatabase.Credentials = fb::Credentials{QStringLiteral("SYSDBA"), m_sysDbaPassword};
    locIBDatabase.Open();
    updateActions();
}

void TSQLKommandoForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window shown again after closing must ask about unsaved work again.
    m_closing = false;
    const bool hasMenu = !pmDatabas->actions().isEmpty();
    bDatabas->setVisible(hasMenu);
    lDatabas->setVisible(hasMenu);
    if (QScreen* screen = this->screen())
        resize(screen->availableGeometry().size() - QSize(20, 20));
    // The tables are read only when the list is empty, so showing the window again keeps the list
    // and the selected table.
    if (gTables->count() == 0 && locIBDatabase.Connected())
        data::RunAction([this] { OpenTables(); });
        // Runs whether or not the tables were read.
        updateActions();
}

bool TSQLKommandoForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == eSok && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Down moves from the search field to the grid, where the arrow keys go on from the row
        // found. Together with Shift, Ctrl or Alt the key is left to the field. Other modifiers
        // are ignored, as some platforms mark arrow keys as keypad keys.
        if (key->key() == Qt::Key_Down && !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            gResultat->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Tables and fields

void TSQLKommandoForm::OpenTables()
{
    gTables->clear();
    gFields->setRowCount(0);
    QSqlQuery query(locIBDatabase.Database());
    query.setForwardOnly(true);
    // A missing system flag counts as 0, that is as a table of the user's own. RDB$RELATIONS also
    // holds the views, so they are listed too.
    if (!query.exec(QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) <> 1 "
                                   "ORDER BY RDB$RELATION_NAME")))
        throw fb::Error(QStringLiteral("Tabellerna kunde inte läsas: %1").arg(errorOf(query)));
    while (query.next()) {
        const QString name = query.value(0).toString();
        auto* item = new QListWidgetItem(name.trimmed(), gTables);
        // The name is kept as the database returned it for ShowFields(), while the trimmed one is
        // shown.
        item->setData(Qt::UserRole, name);
    }
    if (gTables->count() > 0)
        gTables->setCurrentRow(0);
}

void TSQLKommandoForm::ShowFields()
{
    gFields->setRowCount(0);
    // Clearing the table list also changes the current row, so this can be called with no table
    // selected. The field list is then simply left empty.
    const QListWidgetItem* table = gTables->currentItem();
    if (!table || !locIBDatabase.Connected())
        return;
    QSqlQuery query(locIBDatabase.Database());
    query.setForwardOnly(true);
    // RDB$RELATION_FIELDS has the column's name, but the type and length are in the definition it
    // refers to in RDB$FIELDS, hence the join.
    query.prepare(QStringLiteral("SELECT r.RDB$FIELD_NAME, f.RDB$FIELD_TYPE, f.RDB$FIELD_LENGTH FROM RDB$RELATION_FIELDS r "
                                 "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE "
                                 "WHERE r.RDB$RELATION_NAME = ? ORDER BY r.RDB$FIELD_NAME"));
    query.addBindValue(table->data(Qt::UserRole).toString());
    if (!query.exec())
        throw fb::Error(QStringLiteral("Fälten kunde inte läsas: %1").arg(errorOf(query)));
    while (query.next()) {
        const int row = gFields->rowCount();
        gFields->insertRow(row);
        gFields->setItem(row, 0, new QTableWidgetItem(query.value(0).toString().trimmed()));
        gFields->setItem(row, 1, new QTableWidgetItem(FieldTypeName(query.value(1).toInt(), query.value(2).toInt())));
    }
}

void TSQLKommandoForm::SelectAllOfTable()
{
    const QListWidgetItem* table = gTables->currentItem();
    if (!table)
        return;
    // Replaces the whole query text. The name goes in without quotes and in lower case; Firebird
    // turns unquoted names into upper case.
    mSQL->setPlainText(QStringLiteral("SELECT *\r\nFROM ") + table->data(Qt::UserRole).toString().trimmed().toLower());
    mSQL->setFocus();
}

void TSQLKommandoForm::InsertFields()
{
    QStringList names;
    // Walks the list from top to bottom, so the names come in the order shown and not in the order
    // they were selected.
    for (int row = 0; row < gFields->rowCount(); ++row) {
        QTableWidgetItem* item = gFields->item(row, 0);
        if (item && item->isSelected())
            names << item->text().trimmed().toLower();
    }
    if (names.isEmpty())
        return;
    mSQL->insertPlainText(names.join(QStringLiteral(", ")));
    mSQL->setFocus();
}

// ---------------------------------------------------------------------------------------------
// Running

void TSQLKommandoForm::Run()
{
    data::HourGlass hourGlass;
    if (pcSQL->currentWidget() == tsFraga) {
        if (mSQL->toPlainText().trimmed().isEmpty())
            return;
        // The result is closed before a script as well, so rows that the script may change are not
        // left on screen.
        cdsResultat->Close();
        const QString text = mSQL->toPlainText();
        if (IsQueryText(text)) {
            cdsResultat->Open(locIBDatabase.Database(), text);
            gResultat->resizeColumnsToContents();
            pcSQL->setCurrentWidget(tsResultat);
            // A query returns here without the message at the end; the switch to the result tab
            // shows that it worked.
            return;
        }
        runScript(text);
    } else if (pcSQL->currentWidget() == tsKommando) {
        if (mKommando->toPlainText().trimmed().isEmpty())
            return;
        // Each batch is run and committed by itself. If the second of three fails, the first stays
        // committed and the third is never started.
        for (const QString& batch : CommandBatches(mKommando->toPlainText()))
            runScript(batch);
    } else {
        return;
    }
    shared::MessageDlg(QStringLiteral("Kommandot utfört!"), shared::mtInformation, {shared::mbOK}, 0);
}

// Runs the statements in order in one transaction, which is split after each definition. It
// returns with everything committed, or throws at the first failing statement.
void TSQLKommandoForm::runScript(const QString& text)
{
    const QStringList statements = fb::splitScript(text);
    locIBDatabase.StartTransaction();
    for (const QString& statement : statements) {
        QSqlQuery query(locIBDatabase.Database());
        if (!query.exec(statement)) {
            // The transaction stays open with what ran before, for Commit or Rollback.
            const QString error = errorOf(query);
            updateActions();
            // The message quotes at most 500 characters of the statement, to keep the box
            // readable.
            throw fb::Error(QStringLiteral("Kommandot misslyckades: %1\r\n\r\n%2").arg(error, statement.left(500)));
        }
        // With CREATE TABLE followed by INSERT, the table is committed before the INSERT is run.
        // It also means that a later Rollback reaches back only to the last definition, not to the
        // start of the script.
        if (isDefinition(statement)) {
            locIBDatabase.Commit();
            locIBDatabase.StartTransaction();
        }
    }
    locIBDatabase.Commit();
}

// Runs the same query again, which fetches what triggers and defaults have filled in and clears
// all marks of pending edits. Without an open result it does nothing.
void TSQLKommandoForm::readResult()
{
    if (!cdsResultat->IsOpen())
        return;
    cdsResultat->Open(locIBDatabase.Database(), cdsResultat->Sql());
}

bool TSQLKommandoForm::CanCommit() const
{
    // Edits in the grid are not in the database yet and may exist without a transaction, so both
    // are asked.
    return locIBDatabase.InTransaction() || cdsResultat->ChangeCount() > 0;
}

void TSQLKommandoForm::CommitClick()
{
    data::HourGlass hourGlass;
    // Without edits in the grid, only what is already in the transaction is committed, such as the
    // statements before a failed one.
    if (cdsResultat->IsOpen() && cdsResultat->ChangeCount() > 0) {
        locIBDatabase.StartTransaction();
        QSqlDatabase db = locIBDatabase.Database();
        // All the result's edits or none: a refused one undoes those before it, and the edits
        // stay in the result to be mended.
        QSqlQuery savepoint(db);
        if (!savepoint.exec(QStringLiteral("SAVEPOINT SQLKOMMANDO_APPLY")))
            throw fb::Error(QStringLiteral("Ändringarna kunde inte sparas: %1").arg(errorOf(savepoint)));
        try {
            cdsResultat->ApplyUpdates(db);
        } catch (...) {
            // Only the grid's own statements are undone. Work that was in the transaction before
            // the savepoint remains, and the error goes on to the caller, so the commit below is
            // not reached.
            QSqlQuery undo(db);
            undo.exec(QStringLiteral("ROLLBACK TO SAVEPOINT SQLKOMMANDO_APPLY"));
            throw;
        }
    }
    locIBDatabase.Commit();
    readResult();
}

void TSQLKommandoForm::RollbackClick()
{
    // The edits are dropped before the database is touched, so they are gone even if the rollback
    // or the new read fails.
    if (cdsResultat->IsOpen())
        cdsResultat->CancelUpdates();
    locIBDatabase.Rollback();
    readResult();
}

// ---------------------------------------------------------------------------------------------
// Result

bool TSQLKommandoForm::Search(const QString& text)
{
    if (text.isEmpty() || cdsResultat->rowCount() == 0)
        return false;
    // Searches in the first column of the primary key, or in the first column of the result when
    // there is no key.
    const QStringList key = cdsResultat->KeyFields();
    int column = 0;
    if (!key.isEmpty()) {
        for (int c = 0; c < cdsResultat->columnCount(); ++c) {
            if (cdsResultat->headerData(c, Qt::Horizontal).toString() == key.first())
                column = c;
        }
    }
    for (int row = 0; row < cdsResultat->rowCount(); ++row) {
        const QModelIndex index = cdsResultat->index(row, column);
        // The text must match the beginning of the value as shown: 12 finds 1204 but not 512. The
        // first hit in the result's order is selected, and with no hit the selection stays.
        if (index.data().toString().startsWith(text, Qt::CaseInsensitive)) {
            gResultat->setCurrentIndex(index);
            gResultat->scrollTo(index);
            return true;
        }
    }
    return false;
}

void TSQLKommandoForm::ShowRecord()
{
    if (!cdsResultat->IsOpen() || cdsResultat->columnCount() == 0)
        return;
    QDialog view(this);
    view.setObjectName(QStringLiteral("RecordView"));
    view.setWindowTitle(QStringLiteral("Post"));
    auto* form = new QFormLayout;
    // The mapper is a local object with the dialog as parent. It is declared after the dialog and
    // so destroyed first, which takes it out of the parent before the dialog deletes its children.
    QDataWidgetMapper mapper(&view);
    mapper.setModel(cdsResultat);
    // Typed text reaches the model only through the save button. Moving to another record fills
    // the fields from the model again and drops what was not saved.
    mapper.setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    for (int column = 0; column < cdsResultat->columnCount(); ++column) {
        auto* edit = new QLineEdit(&view);
        edit->setReadOnly(!cdsResultat->Editable());
        form->addRow(cdsResultat->headerData(column, Qt::Horizontal).toString(), edit);
        mapper.addMapping(edit, column);
    }
    auto* fields = new QWidget;
    fields->setLayout(form);
    auto* scroll = new QScrollArea(&view);
    scroll->setWidget(fields);
    scroll->setWidgetResizable(true);

    auto* navigator = new QHBoxLayout;
    // Creates a button, adds it to the row and returns it, so the caller can disable it. The
    // handlers may refer to local variables because exec() below does not return until the dialog
    // is closed.
    const auto button = [&](const QString& text, const QString& tip, auto&& handler) {
        auto* b = new QToolButton(&view);
        b->setText(text);
        b->setToolTip(tip);
        QObject::connect(b, &QToolButton::clicked, &view, handler);
        navigator->addWidget(b);
        return b;
    };
    button(QStringLiteral("|◀"), QStringLiteral("Första"), [&] { mapper.toFirst(); });
    button(QStringLiteral("◀"), QStringLiteral("Föregående"), [&] { mapper.toPrevious(); });
    button(QStringLiteral("▶"), QStringLiteral("Nästa"), [&] { mapper.toNext(); });
    button(QStringLiteral("▶|"), QStringLiteral("Sista"), [&] { mapper.toLast(); });
    const bool editable = cdsResultat->Editable();
    button(QStringLiteral("+"), QStringLiteral("Ny"), [&] {
        const int row = cdsResultat->AppendRow();
        if (row >= 0)
            mapper.setCurrentIndex(row);
    })->setEnabled(editable);
    button(QStringLiteral("−"), QStringLiteral("Radera"), [&] {
        if (shared::MessageDlg(QStringLiteral("Radera posten?"), shared::mtConfirmation, {shared::mbOK, shared::mbCancel}, 0)
            == shared::mrOk)
            cdsResultat->removeRows(mapper.currentIndex(), 1);
        mapper.setCurrentIndex(std::min(mapper.currentIndex(), cdsResultat->rowCount() - 1));
    })->setEnabled(editable);
    // Saves to the model only. The database gets the change at Commit, like an edit made in the
    // grid.
    button(QStringLiteral("✓"), QStringLiteral("Spara"), [&] { mapper.submit(); })->setEnabled(editable);
    button(QStringLiteral("✗"), QStringLiteral("Ångra"), [&] { mapper.revert(); })->setEnabled(editable);
    button(QStringLiteral("⟳"), QStringLiteral("Uppdatera"), [&] { mapper.revert(); });
    navigator->addStretch(1);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, &view);
    QObject::connect(close, &QDialogButtonBox::rejected, &view, &QDialog::reject);

    auto* layout = new QVBoxLayout(&view);
    layout->addLayout(navigator);
    layout->addWidget(scroll, 1);
    layout->addWidget(close);
    const int current = gResultat->currentIndex().isValid() ? gResultat->currentIndex().row() : 0;
    // Set after all fields have been mapped, so they are filled at once. Without a selected row
    // the first one is shown.
    mapper.setCurrentIndex(current);
    view.resize(480, 520);
    view.exec();
    // The grid follows to the record last shown. The position is negative when the mapper stands
    // on no row, as with an empty result.
    if (mapper.currentIndex() >= 0)
        gResultat->setCurrentIndex(cdsResultat->index(mapper.currentIndex(), 0));
}

// ---------------------------------------------------------------------------------------------
// State and closing

void TSQLKommandoForm::updateActions()
{
    QWidget* tab = pcSQL->currentWidget();
    // Run needs text in the tab that is open. On the result tab it is disabled, and with it the F9
    // key.
    aRun->setEnabled((tab == tsFraga && !mSQL->toPlainText().trimmed().isEmpty())
                     || (tab == tsKommando && !mKommando->toPlainText().trimmed().isEmpty()));
    const bool canCommit = CanCommit();
    aCommit->setEnabled(canCommit);
    // Rollback follows the same rule as Commit, since it too acts on edits that exist only in the
    // grid.
    aRollback->setEnabled(canCommit);
}

// Tells whether the window may close, and settles unsaved work first. Yes commits, No discards,
// and Cancel or a failed commit keeps the window open.
bool TSQLKommandoForm::MayClose()
{
    if (!CanCommit())
        return true;
    const int answer = shared::MessageDlg(QStringLiteral("Spara ändringarna innan fönstret stängs?"), shared::mtConfirmation,
                                          {shared::mbYes, shared::mbNo, shared::mbCancel}, 0);
    if (answer == shared::mrYes) {
        try {
            CommitClick();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
            updateActions();
            // The edits are still in the grid after a failed commit, so the user can correct them
            // or choose No.
            return false;
        }
        return true;
    }
    if (answer == shared::mrNo) {
        cdsResultat->CancelUpdates();
        try {
            locIBDatabase.Rollback();
        } catch (const std::exception&) {
            // The connection closes with the window, which ends the transaction anyway.
            diag::caught(QStringLiteral("SQL-fönstrets transaktion kunde inte återställas"));
        }
        return true;
    }
    return false;
}

void TSQLKommandoForm::done(int result)
{
    // Reached from both closing buttons and, through reject(), from Escape. The flag prevents a
    // second question if done() is called again after the window has begun to close; showEvent()
    // clears it.
    if (!m_closing && !MayClose())
        return;
    m_closing = true;
    // The result is closed before the connection, while the callback that updates the buttons can
    // still ask about its transaction.
    cdsResultat->Close();
    locIBDatabase.Close();
    listDatabas.clear();
    QDialog::done(result);
}

} // namespace norvika::admin
