#pragma once

#include "Provider.h"

#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace db {

class ClientDataSet;

// What to do with a row the server refused, as the class library offers it.
enum class ReconcileAction {
    Skip,    // leave the change in the log, go on with the next refused row
    Abort,   // leave this and every further refused row in the log and stop reconciling
    Merge,   // keep the change and take the server's current row as the new original
    Correct, // keep the change with the values the handler put into ReconcileError::corrected
    Cancel,  // undo the change of this row
    Refresh, // undo the change and take the server's current row
};

// One refused row, handed to OnReconcileError or to the default handler.
struct ReconcileError {
    ChangeKind kind = ChangeKind::Modify;
    QString message;          // the engine's message
    long iscCode = 0;
    int sqlCode = 0;
    QString detailField;      // empty: a row of the dataset itself; else the nested field of its detail
    QStringList fieldNames;   // the row's data fields, in field order
    QVariantMap oldValues;    // as fetched (empty for a new row)
    QVariantMap newValues;    // as the client has them now (empty for a deleted row)
    QVariantMap currentValues; // as the database holds them now (empty when gone or unknown)
    QVariantMap corrected;    // filled by the handler when it answers Correct
};

using ReconcileHandler = std::function<ReconcileAction(ClientDataSet& dataSet, ReconcileError& error)>;

// The handler for datasets without their own OnReconcileError: programs set it to the
// reconcile-error dialog (ReconcileErrorDialog::run), tests to a callback. Without one a
// refused row is skipped, that is it stays in the change log.
void setDefaultReconcileHandler(ReconcileHandler handler);
const ReconcileHandler& defaultReconcileHandler();

// The Swedish name of an action and of a kind of change, as the dialog shows them.
QString reconcileActionText(ReconcileAction action);
QString changeKindText(ChangeKind kind);

} // namespace db
