/*
 * Reads and saves settings rows, keyed by user, group and id, in a client dataset. The functions
 * in defaults search, post and apply; TvbDefault adds the value column, the age of the data and
 * batches. A read or save first calls refresh, which reopens data older than a minute, and then
 * looks for the row. Outside a batch a save is applied and committed at once. After StartUpdates
 * changes only gather in the dataset, and refresh stands still, until CommitUpdates or
 * CancelUpdates ends the batch. With FDoNotOpen set, reads give the default and saves do nothing.
 */
#include "vbDefault.h"

#include "SystemProviders.h"
#include "vbFunc.h"

#include "appserver/ServerConnection.h"
#include "appserver/ServerMethods.h"
#include "appserver/UnitOfWork.h"
#include "db/ClientDataSet.h"
#include "log/DiagnosticLog.h"

#include <QApplication>

#include <optional>

namespace norvika::data {

namespace defaults {

namespace {

bool sameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The session the dataset saves through; nullptr for a dataset without a server connection.
server::TransactionControl* transactionOf(const db::ClientDataSet& ds)
{
    // The dataset's server may be the connection itself or a TSystemProviders that wraps one, so
    // both are tried. A cast of a null pointer gives null, which covers a dataset without a
    // server.
    auto* connection = dynamic_cast<server::ServerConnection*>(ds.RemoteServer());
    if (const auto* system = dynamic_cast<TSystemProviders*>(ds.RemoteServer()))
        connection = &system->connection();
    return connection && connection->Connected() ? &connection->methods() : nullptr;
}

} // namespace

void ApplyAndCommit(db::ClientDataSet& ds)
{
    // Each settings write is a unit of work of its own: left pending it would hold the session's
    // snapshot and vanish with the rollback at the end of the session.
    QString refusal;
    // The dataset's own handler must be back on every way out: the temporary one refers to the
    // local refusal, which is gone after the return.
    const db::ReconcileHandler ownHandler = ds.OnReconcileError;
    ds.OnReconcileError = [&refusal](db::ClientDataSet&, db::ReconcileError& error) {
        if (refusal.isEmpty())
            refusal = error.message;
        return db::ReconcileAction::Skip;
    };
    server::TransactionControl* transaction = transactionOf(ds);
    std::optional<server::UnitOfWork> work;
    // The unit is opened before ApplyUpdates so that the written rows fall inside it. Without a
    // connected session there is no unit, and the updates are applied without a commit here.
    if (transaction)
        work.emplace(*transaction);
    int refused = 0;
    try {
        refused = ds.ApplyUpdates(0);
    } catch (...) {
        ds.OnReconcileError = ownHandler;
        // A change that did not reach the database must not be written by a later save.
        ds.CancelUpdates();
        throw;
    }
    ds.OnReconcileError = ownHandler;
    if (refused > 0) {
        ds.CancelUpdates();
        throw shared::EmyException(QStringLiteral("Inställningen kunde inte sparas.\r\n\r\n%1").arg(refusal));
    }
    if (work) {
        try {
            // A failed commit is raised as the same exception type and wording as a refused row,
            // so callers need not tell them apart.
            work->commit();
        } catch (const std::exception& e) {
            throw shared::EmyException(QStringLiteral("Inställningen kunde inte sparas.\r\n\r\n%1").arg(QString::fromUtf8(e.what())));
        }
    }
}

void Reread(db::ClientDataSet& ds, QDateTime& stamp, const QDateTime& now, bool showHourglass)
{
    // Stale means never read, a clock that has gone back, or an age above 60 seconds. A stamp of
    // 12:00:00 still serves at 12:01:00 and is renewed at 12:01:01.
    const bool stale = !stamp.isValid() || now < stamp || stamp.secsTo(now) > 60;
    if (stale) {
        // A dataset in the middle of an edit is not pulled from under it.
        if (ds.State() == db::DataSetState::Inactive || ds.State() == db::DataSetState::Browse) {
            shared::ReopenDataSet(ds, showHourglass);
            // Set only after the reopen has succeeded. When an edit prevented it, the old stamp
            // stays and the next call tries again.
            stamp = now;
        }
    }
    // Catches a dataset that was closed while its stamp was still fresh.
    if (!ds.Active()) {
        shared::ReopenDataSet(ds, showHourglass);
        stamp = now;
    }
}

// On true the matching row is the current one, which the callers rely on to read, edit or delete
// it. Case is ignored in all three keys, but only the user is trimmed, so a user stored as two
// spaces matches a blank UserId.
bool FindRow(db::ClientDataSet& ds, const QString& UserId, const QString& Grupp, const QString& Id)
{
    if (!ds.Active())
        return false;
    ds.CheckBrowseMode();
    const db::Field& grupp = ds.FieldByName(QStringLiteral("GRUPP"));
    const db::Field& id = ds.FieldByName(QStringLiteral("ID"));
    const db::Field& userId = ds.FieldByName(QStringLiteral("USERID"));
    const QString wantedUser = UserId.trimmed();
    // A null key column stands for the blank text (the dataset layer keeps "" as null).
    for (int row = 0; row < ds.RecordCount(); ++row) {
        if (!sameText(shared::VarToStrEmpty(ds.viewValue(row, grupp)), Grupp)
            || !sameText(shared::VarToStrEmpty(ds.viewValue(row, id)), Id))
            continue;
        if (sameText(shared::VarToStrEmpty(ds.viewValue(row, userId)).trimmed(), wantedUser)) {
            // Rows count from 0 here, record numbers from 1.
            ds.SetRecNo(row + 1);
            return true;
        }
    }
    return false;
}

// Falls back from the exact id to the same user's row with a blank id in that group, never to
// another user. A blank Id has already been searched for, so it is not tried twice.
bool FindByRule(db::ClientDataSet& ds, const QString& UserId, const QString& Grupp, const QString& Id)
{
    if (FindRow(ds, UserId, Grupp, Id))
        return true;
    return !Id.isEmpty() && FindRow(ds, UserId, Grupp, QString());
}

// Changes the row or appends one, up to Post. Nothing is sent to the server before ApplyAndCommit.
void PostValue(db::ClientDataSet& ds, const QString& UserId, const QString& Grupp, const QString& Id,
               const QString& column, const QVariant& value)
{
    if (FindRow(ds, UserId, Grupp, Id)) {
        ds.Edit();
    } else {
        ds.Append();
        ds.FieldByName(QStringLiteral("GRUPP")).SetAsString(Grupp);
        // A blank user is stored as two spaces, since the dataset layer would keep an empty text
        // as null.
        ds.FieldByName(QStringLiteral("USERID")).SetAsString(shared::IsBlank(UserId) ? QStringLiteral("  ") : UserId);
        ds.FieldByName(QStringLiteral("ID")).SetAsString(Id);
    }
    try {
        ds.FieldByName(column).SetAsVariant(value);
        ds.Post();
    } catch (...) {
        // Left in edit state, the dataset would also be passed over by Reread, which reopens only
        // an inactive or browsing one.
        ds.Cancel();
        throw;
    }
}

void SaveValue(db::ClientDataSet& ds, const QString& UserId, const QString& Grupp, const QString& Id,
               const QString& column, const QVariant& value)
{
    PostValue(ds, UserId, Grupp, Id, column, value);
    ApplyAndCommit(ds);
}

} // namespace defaults

TvbDefault::TvbDefault(QObject* AOwner)
    : QObject(AOwner)
{
    FFieldDataName = QStringLiteral("data");
}

// Several methods call this first and ignore the result, so that a missing dataset raises even
// when FDoNotOpen is set.
db::ClientDataSet& TvbDefault::dataSet() const
{
    if (!FDataSet)
        throw shared::EmyException(QStringLiteral("ClienDataSet inte angivet i vbDefault"));
    return *FDataSet;
}

// A batch still open is dropped, not saved. An exception leaving a destructor would end the
// program, so it is only logged.
TvbDefault::~TvbDefault()
{
    if (FInUpdates) {
        try {
            CancelUpdates();
        } catch (...) {
            diag::caught(QStringLiteral("Inställningarnas ändringar kunde inte ångras"));
        }
    }
}

// The refresh must come before the flag, because it does nothing once the flag is up. Batches do
// not nest: a second call is ignored, and the first CommitUpdates ends the batch.
void TvbDefault::StartUpdates()
{
    dataSet();
    if (FDoNotOpen || FInUpdates)
        return;
    refresh();
    FInUpdates = true;
}

void TvbDefault::CommitUpdates()
{
    if (!FInUpdates)
        return;
    // Lowered before the work, so that a failed commit does not leave the batch open and refresh
    // works again.
    FInUpdates = false;
    db::ClientDataSet& ds = dataSet();
    try {
        defaults::ApplyAndCommit(ds);
    } catch (...) {
        // Rows applied before the refused one were rolled back with the unit, but the dataset
        // still shows them: it is read again.
        FSenast = QDateTime();
        // The stamp is cleared beforehand, so if this reopen fails too, the next refresh tries
        // again. Its failure is only logged, and the caller gets the exception from the commit.
        try {
            shared::ReopenDataSet(ds, false);
            FSenast = Clock ? Clock() : QDateTime::currentDateTime();
        } catch (...) {
            diag::caught(QStringLiteral("Inställningarna kunde inte läsas om"));
        }
        throw;
    }
}

void TvbDefault::CancelUpdates()
{
    if (!FInUpdates)
        return;
    FInUpdates = false;
    db::ClientDataSet& ds = dataSet();
    // Cancel ends an edit still open on the current row; CancelUpdates then drops the rows already
    // posted but not applied.
    ds.Cancel();
    ds.CancelUpdates();
}

void TvbDefault::refresh()
{
    // A re-read while updates are open would drop them.
    if (FInUpdates)
        return;
    defaults::Reread(dataSet(), FSenast, Clock ? Clock() : QDateTime::currentDateTime(), false);
}

bool TvbDefault::findByRule(const QString& UserId, const QString& Grupp, const QString& Id)
{
    refresh();
    return defaults::FindByRule(dataSet(), UserId, Grupp, Id);
}

// Looks for the exact row only, so it can give false where GetDefault finds a value through the
// blank id.
bool TvbDefault::FindDefault(const QString& UserId, const QString& Grupp, const QString& Id)
{
    dataSet();
    if (FDoNotOpen)
        return false;
    refresh();
    return defaults::FindRow(dataSet(), UserId, Grupp, Id);
}

// The default stands in for a missing row only; a row with an empty value gives the empty text.
// GetDefaultText differs: there a blank text also gives the default.
QString TvbDefault::GetDefault(const QString& UserId, const QString& Grupp, const QString& Id, const QString& DefaultStr)
{
    dataSet();
    if (FDoNotOpen || !findByRule(UserId, Grupp, Id))
        return DefaultStr;
    return dataSet().FieldByName(FFieldDataName).AsString();
}

QString TvbDefault::GetDefaultText(const QString& UserId, const QString& Grupp, const QString& Id, const QString& DefaultStr)
{
    dataSet();
    if (FDoNotOpen || !findByRule(UserId, Grupp, Id))
        return DefaultStr;
    const QString text = dataSet().FieldByName(QStringLiteral("texter")).AsString();
    return shared::IsBlank(text) ? DefaultStr : text;
}

QString TvbDefault::GetDefaultBinary(const QString& UserId, const QString& Grupp, const QString& Id,
                                    const QString& DefaultStr, QByteArray& AStream)
{
    // Cleared before the early returns, so the caller's earlier bytes do not survive when no row
    // is found.
    AStream.clear();
    dataSet();
    if (FDoNotOpen || !findByRule(UserId, Grupp, Id))
        return DefaultStr;
    AStream = dataSet().FieldByName(QStringLiteral("databinary")).AsBytes();
    return dataSet().FieldByName(FFieldDataName).AsString();
}

void TvbDefault::save(const QString& UserId, const QString& grupp, const QString& id, const QString& column,
                      const QVariant& value)
{
    dataSet();
    if (FDoNotOpen)
        return;
    refresh();
    if (FInUpdates)
        defaults::PostValue(dataSet(), UserId, grupp, id, column, value);
    else
        defaults::SaveValue(dataSet(), UserId, grupp, id, column, value);
}

void TvbDefault::SaveDefault(const QString& UserId, const QString& grupp, const QString& id, const QString& value)
{
    save(UserId, grupp, id, FFieldDataName, value);
}

void TvbDefault::SaveDefaultText(const QString& UserId, const QString& grupp, const QString& id, const QString& value)
{
    save(UserId, grupp, id, QStringLiteral("texter"), value);
}

// Value and bytes go into one Post, so neither is stored without the other. Text is written only
// to a new row; an existing row keeps its TEXTER.
void TvbDefault::SaveDefaultBinary(const QString& UserId, const QString& grupp, const QString& id, const QString& value,
                                   const QString& Text, const QByteArray& AStream)
{
    dataSet();
    if (FDoNotOpen)
        return;
    refresh();
    db::ClientDataSet& ds = dataSet();
    const bool exists = defaults::FindRow(ds, UserId, grupp, id);
    if (exists) {
        ds.Edit();
    } else {
        ds.Append();
        ds.FieldByName(QStringLiteral("GRUPP")).SetAsString(grupp);
        ds.FieldByName(QStringLiteral("USERID")).SetAsString(shared::IsBlank(UserId) ? QStringLiteral("  ") : UserId);
        ds.FieldByName(QStringLiteral("ID")).SetAsString(id);
        ds.FieldByName(QStringLiteral("TEXTER")).SetAsString(Text);
    }
    try {
        ds.FieldByName(FFieldDataName).SetAsString(value);
        ds.FieldByName(QStringLiteral("DATABINARY")).SetAsBytes(AStream);
        ds.Post();
    } catch (...) {
        ds.Cancel();
        throw;
    }
    if (!FInUpdates)
        defaults::ApplyAndCommit(ds);
}

void TvbDefault::DeleteDefault(const QString& UseriD, const QString& grupp, const QString& id)
{
    dataSet();
    if (FDoNotOpen)
        return;
    refresh();
    db::ClientDataSet& ds = dataSet();
    // Only the exact row goes, and a missing one is no error. GetDefault may afterwards answer
    // from the row with the blank id.
    if (defaults::FindRow(ds, UseriD, grupp, id))
        ds.Delete();
    if (!FInUpdates)
        defaults::ApplyAndCommit(ds);
}

} // namespace norvika::data
