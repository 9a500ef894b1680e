/*
 * Holds the one reconcile handler shared by the whole program and turns reconcile actions and
 * kinds of change into Swedish display texts.
 */
#include "Reconcile.h"


namespace db {

namespace {

ReconcileHandler& handlerSlot()
{
    // Created empty on first use, so it can be set even during static initialization; a caller
    // must test it before calling it.
    static ReconcileHandler handler;
    return handler;
}

} // namespace

void setDefaultReconcileHandler(ReconcileHandler handler)
{
    handlerSlot() = std::move(handler);
}

// Refers to the shared slot itself, so a handler set later shows through a reference already held.
const ReconcileHandler& defaultReconcileHandler()
{
    return handlerSlot();
}

QString reconcileActionText(ReconcileAction action)
{
    switch (action) {
    case ReconcileAction::Skip: return QStringLiteral("Hoppa över");
    case ReconcileAction::Abort: return QStringLiteral("Avbryt");
    case ReconcileAction::Merge: return QStringLiteral("Sammanfoga");
    case ReconcileAction::Correct: return QStringLiteral("Korrigera");
    case ReconcileAction::Cancel: return QStringLiteral("Ångra ändringen");
    case ReconcileAction::Refresh: return QStringLiteral("Läs om posten");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QString changeKindText(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::Insert: return QStringLiteral("Ny post");
    case ChangeKind::Modify: return QStringLiteral("Ändring");
    case ChangeKind::Delete: return QStringLiteral("Borttagning");
    }
    return {};
}

} // namespace db
