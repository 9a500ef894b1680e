#pragma once

// The seam between client datasets and the server's named providers. A client dataset asks a
// provider for a data packet (field definitions and rows) and hands it back a delta (the change
// log) to write; the provider answers with the rows it refused and the values the database
// assigned to the rows it wrote (keys drawn for new rows).

#include "DbError.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>

namespace db {

enum class FieldType { Unknown, String, Integer, LargeInt, Float, Date, DateTime, Time, Boolean, Memo, Blob, DataSet };

struct DataPacket;
using DataPacketPtr = std::shared_ptr<DataPacket>;

struct FieldDef {
    QString name;        // upper case as the engine reports it
    FieldType type = FieldType::Unknown;
    int size = 0;        // characters for String, 0 otherwise
    bool required = false;
    bool readOnly = false;
    bool key = false;    // one of the provider's key fields (the row's identity when updates are applied)
    DataPacketPtr nested{}; // DataSet fields: the detail's field definitions (no rows), also when no master row exists
};

struct DataPacket {
    QList<FieldDef> fields;
    // One QVariantList per row, in field order; a null value is an invalid/null QVariant.
    // A field of type DataSet holds a DataPacketPtr (QVariant::fromValue) with that row's details.
    QList<QVariantList> rows;
    // Every value (nested packets' too) already in the form the client keeps (see
    // detail::canonicalizeValue), so that opening it need not pass over the values again.
    bool canonical = false;
};

enum class ChangeKind { Insert, Modify, Delete };

struct Change;
struct DetailDelta {
    QString fieldName;        // the nested field in the master, e.g. "CDSTRANS"
    QList<Change> changes;
};

// One changed row. A new row carries its temporary key (a negative number) in newValues; the
// provider maps it to the real key and reports that in ApplyResult::assigned.
// A master whose own values are unchanged but whose details changed is a Modify with empty
// newValues. Details nest one level.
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
    QString detailField;      // empty: the master change itself; else the nested field ...
    int detailIndex = -1;     // ... and the index into that DetailDelta::changes
    QVariantMap currentValues; // the row as the database holds it now (empty when it is gone or unknown)
};

// Values the database holds for a written row that differ from what the delta sent: keys drawn
// by a generator or a trigger for a row sent with a temporary key, link columns of detail rows
// that follow their new master, and whatever defaults and triggers stored in place of the
// client's values (amounts recomputed, times cut to the date, change stamps moved). The client
// takes them as the row's values as fetched, so that its next change of the row finds it.
struct AssignedValues {
    int changeIndex = -1;     // index into Delta::changes
    QString detailField;      // empty: the master row; else the nested field ...
    int detailIndex = -1;     // ... and the index into that DetailDelta::changes
    QVariantMap values;       // field name -> value stored
};

// One row of a delta: a master change, or a detail change of it.
struct RowRef {
    int changeIndex = -1;     // index into Delta::changes
    QString detailField;      // empty: the master row; else the nested field ...
    int detailIndex = -1;     // ... and the index into that DetailDelta::changes
};

struct ApplyResult {
    int errorCount = 0;
    QList<UpdateError> errors;
    QList<AssignedValues> assigned;
    // The rows that reached the database (or, for a master whose only change is in its details,
    // needed no statement). Only these leave the client's change log: a row the provider never
    // got to, because it stopped at maxErrors without a transaction to undo, stays there.
    QList<RowRef> written;
    // True when the errors exceeded maxErrors: the provider then undid every row of this delta,
    // so nothing of it was written (written is empty) and the client keeps its whole change log.
    bool undone = false;
};

class Provider {
public:
    virtual ~Provider() = default;
    virtual QString name() const = 0;
    // params by name (without the colon); commandText replaces the SELECT where the provider allows it.
    virtual DataPacket getRecords(const QVariantMap& params, const QString& commandText = {}) = 0;
    // Applies the delta until more than maxErrors rows were refused (-1: no limit, 0: stop at the first).
    virtual ApplyResult applyUpdates(const Delta& delta, int maxErrors) = 0;

    // The parameter names of the provider's command (or of commandText), in order of first use.
    virtual QStringList parameterNames(const QString& commandText = {}) { Q_UNUSED(commandText); return {}; }
    // Runs the provider's command once (a procedure call or a statement) and returns its output
    // values by name, empty when it has none.
    virtual QVariantMap execute(const QVariantMap& params, const QString& commandText = {})
    {
        Q_UNUSED(params);
        Q_UNUSED(commandText);
        throw Error(QStringLiteral("Providern %1 kan inte köra kommandon").arg(name()));
    }
};

// How a named provider reads and writes. The server registers one per provider name; the
// generic SQL provider (db::SqlProvider) runs it on the session's connection and transaction.
struct ProviderDefinition {
    // How an UPDATE or DELETE finds its row: by the key fields' old values alone, or by the old
    // values of every comparable column (key included), so that a row another user changed since
    // it was read is refused instead of overwritten. Blob and memo columns and neverWritten
    // columns are never compared.
    enum class UpdateMode { WhereAll, WhereKey };

    QString name;                 // "dspLev"
    QString selectSql;            // with :named parameters
    QString tableName;            // table written by applyUpdates; empty: read-only
    QStringList keyFields;        // identify a row in UPDATE/DELETE
    QStringList neverWritten;     // columns the engine owns, e.g. TIDPUNKT
    bool acceptsCommandText = false; // only for SQL built by the program's own code, values bound
    UpdateMode updateMode = UpdateMode::WhereAll;
    // A generator that numbers new rows: an inserted row whose single key field is null or
    // negative (a temporary key) gets NEXT VALUE FOR it. Empty: a BEFORE INSERT trigger may
    // number it. For every row inserted with a temporary key the stored key is read back and
    // reported in ApplyResult::assigned; a row with a real key keeps it.
    QString keyGenerator;
    // False: no field is marked required, the table's defaults and triggers fill what is missing.
    bool requiredFromSchema = true;
    // For a detail: the database deletes its rows together with their master (a trigger or a
    // cascading key). A deleted master then takes its rows along without a statement of their
    // own, so that a row another user changed meanwhile cannot block the master's delete. The
    // rows of a read-only detail always leave with their deleted master.
    bool removedWithMaster = false;
    // The database checks a master row against its detail rows when the master changes (an
    // invoice's state against its approval rows): a changed master is written after its details.
    // An inserted master still goes first (its details refer to it), a deleted one after the
    // details it does not take along.
    bool detailsBeforeMaster = false;
    struct Detail {
        QString fieldName;        // nested field in the master rows
        QStringList masterFields; // master columns ...
        QStringList detailFields; // ... matched to these detail parameters/columns
        std::shared_ptr<ProviderDefinition> definition;
        // Optional: the detail rows of every master at once (the detail's columns, no link
        // parameters; the master's parameters may be used). When set, the details are read with
        // this one query and matched to their masters in memory instead of one query a master row.
        QString allRowsSql;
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
