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
// Deletes go first; a master's details follow it on insert and update and precede it on delete.
// A row that fails, or whose UPDATE or DELETE finds no row (changed or removed by another user),
// is refused with the engine's message. When the refusals exceed maxErrors, every row of the
// delta is undone (a savepoint in the caller's transaction) and ApplyResult::undone is set.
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

    const Table& table(const QString& tableName);
    QString sqlFor(const QString& commandText) const;

    ProviderDefinition m_definition;
    QSqlDatabase m_db;
    QHash<QString, std::shared_ptr<Table>> m_tables;
};

} // namespace db
