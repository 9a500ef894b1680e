#pragma once

#include "Provider.h"

#include <QHash>
#include <QSqlDatabase>
#include <memory>

class QSqlQuery;

namespace db {

// A provider that runs a ProviderDefinition on a Firebird connection (Qt's QIBASE driver).
//
// Reading binds the named parameters and maps the engine's column types to field types; nested
// details are read with one prepared query a master row, or with the detail's allRowsSql once,
// matched to their masters in memory.
//
// Writing turns each change into INSERT, UPDATE (changed columns only) or DELETE on the
// definition's table, every value a bound parameter. Table and column names come from the
// database's own catalogue for the definition's table, never from the delta, and are quoted.
// Deletes go first; a master's details follow it on insert and update and precede it on delete,
// except the details the database deletes with their master (removedWithMaster, and read-only
// ones), whose rows leave with the master's own DELETE.
// A row that fails, or whose UPDATE or DELETE finds no row (changed or removed by another user),
// is refused with the engine's message. When the refusals exceed maxErrors, every row of the
// delta is undone (a savepoint in the caller's transaction) and ApplyResult::undone is set.
//
// Every inserted or updated row is read back in the same transaction (INSERT ... RETURNING, a
// SELECT by key after UPDATE; blobs excepted), and what the database stored in place of the
// client's values is reported in ApplyResult::assigned: the client's next UPDATE of the row
// then compares the values the row really has.
//
// The caller owns the transaction: SqlProvider never commits. Without an open transaction each
// statement commits by itself and nothing can be undone.
class SqlProvider : public Provider {
public:
    SqlProvider(ProviderDefinition definition, QSqlDatabase database);
    ~SqlProvider() override;

    QString name() const override { return m_definition.name; }
    const ProviderDefinition& definition() const { return m_definition; }

    DataPacket getRecords(const QVariantMap& params, const QString& commandText = {}) override;
    ApplyResult applyUpdates(const Delta& delta, int maxErrors) override;
    QStringList parameterNames(const QString& commandText = {}) override;
    QVariantMap execute(const QVariantMap& params, const QString& commandText = {}) override;

    // The message of a row whose UPDATE or DELETE found nothing to change.
    static QString recordChangedMessage();

private:
    struct Table;
    struct Reader;
    struct Writer;

    std::shared_ptr<const Table> table(const QString& tableName);
    void checkColumns(const ProviderDefinition& definition, const QList<Change>& changes);
    QString sqlFor(const QString& commandText) const;

    ProviderDefinition m_definition;
    QSqlDatabase m_db;
    // Each table's columns from the catalogue, read when first needed and again when a name
    // turns up that they do not know (a column added by a schema update during the session).
    QHash<QString, std::shared_ptr<Table>> m_tables;
};

} // namespace db
