#pragma once

// The seam between client datasets and the server's named providers. A client dataset asks a
// provider for a data packet (field definitions and rows) and hands it back a delta (the change
// log) to write; the provider answers with the rows it refused.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>

namespace db {

enum class FieldType { Unknown, String, Integer, LargeInt, Float, Date, DateTime, Time, Boolean, Memo, Blob, DataSet };

struct FieldDef {
    QString name;        // upper case as the engine reports it
    FieldType type = FieldType::Unknown;
    int size = 0;        // characters for String, 0 otherwise
    bool required = false;
    bool readOnly = false;
};

struct DataPacket;
using DataPacketPtr = std::shared_ptr<DataPacket>;

struct DataPacket {
    QList<FieldDef> fields;
    // One QVariantList per row, in field order; a null value is an invalid/null QVariant.
    // A field of type DataSet holds a DataPacketPtr (QVariant::fromValue) with that row's details.
    QList<QVariantList> rows;
};

enum class ChangeKind { Insert, Modify, Delete };

struct Change;
struct DetailDelta {
    QString fieldName;        // the nested field in the master, e.g. "CDSTRANS"
    QList<Change> changes;
};

struct Change {
    ChangeKind kind = ChangeKind::Insert;
    QVariantMap oldValues;    // Modify/Delete: the row as fetched (all fields)
    QVariantMap newValues;    // Insert: every field; Modify: only the changed fields
    QList<DetailDelta> details;
};

struct Delta {
    QList<Change> changes;    // in the order the dataset logged them
};

struct UpdateError {
    int changeIndex = -1;     // index into Delta::changes (for a detail: of its master change)
    QString message;          // the engine's message
    long iscCode = 0;
    int sqlCode = 0;
    QVariantMap row;          // the refused row's values
};

struct ApplyResult {
    int errorCount = 0;
    QList<UpdateError> errors;
};

class Provider {
public:
    virtual ~Provider() = default;
    virtual QString name() const = 0;
    // params by name (without the colon); commandText replaces the SELECT where the provider allows it.
    virtual DataPacket getRecords(const QVariantMap& params, const QString& commandText = {}) = 0;
    // Applies the delta until more than maxErrors rows were refused (-1: no limit, 0: stop at the first).
    virtual ApplyResult applyUpdates(const Delta& delta, int maxErrors) = 0;
};

// How a named provider reads and writes. The server registers one per provider name; the
// generic SQL provider (db::SqlProvider) runs it on the session's connection and transaction.
struct ProviderDefinition {
    QString name;                 // "dspLev"
    QString selectSql;            // with :named parameters
    QString tableName;            // table written by applyUpdates; empty: read-only
    QStringList keyFields;        // identify a row in UPDATE/DELETE
    QStringList neverWritten;     // columns the engine owns, e.g. TIDPUNKT
    bool acceptsCommandText = false; // only for SQL built by the program's own code, values bound
    struct Detail {
        QString fieldName;        // nested field in the master rows
        QStringList masterFields; // master columns ...
        QStringList detailFields; // ... matched to these detail parameters/columns
        std::shared_ptr<ProviderDefinition> definition;
    };
    QList<Detail> details;
};

// Finds providers by name; the server session is one.
class ProviderResolver {
public:
    virtual ~ProviderResolver() = default;
    virtual Provider* provider(const QString& name) = 0;
};

} // namespace db

Q_DECLARE_METATYPE(db::DataPacketPtr)
