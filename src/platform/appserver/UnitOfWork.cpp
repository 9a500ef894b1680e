/*
 * Gathers several dataset writes into one transaction that is committed whole or rolled back. A
 * failing write or commit rolls the work back before it throws. Every ending, good or bad, clears
 * m_open; after that apply and commit throw, while rollback and the destructor do nothing.
 */
#include "UnitOfWork.h"

#include "ServerError.h"
#include "db/ClientDataSet.h"
#include "log/DiagnosticLog.h"

namespace server {

UnitOfWork::UnitOfWork(TransactionControl& transaction)
    : m_transaction(transaction)
{
}

UnitOfWork::~UnitOfWork()
{
    rollbackQuietly();
}

void UnitOfWork::rollbackQuietly() noexcept
{
    try {
        rollback();
    } catch (...) {
        // The failure that got us here is the one to report; a lost connection drops the work anyway.
        diag::caught(QStringLiteral("Återställningen av arbetsenheten misslyckades"));
    }
}

void UnitOfWork::apply(const std::function<int()>& applyUpdates, const QString& what)
{
    if (!m_open)
        throw ServerError(QStringLiteral("Arbetet är redan avslutat."));
    int refused = 0;
    try {
        refused = applyUpdates();
    } catch (...) {
        // Undone before the rethrow, and without letting a failing rollback throw, so that the
        // caller gets the first exception.
        rollbackQuietly();
        throw;
    }
    if (refused > 0) {
        rollbackQuietly();
        throw ServerError(what.isEmpty() ? QStringLiteral("Ändringarna kunde inte sparas; inget har sparats.")
                                         : QStringLiteral("Ändringarna av %1 kunde inte sparas; inget har sparats.").arg(what));
    }
}

void UnitOfWork::apply(db::ClientDataSet& dataSet, const QString& what)
{
    // Without a given text the dataset's object name stands in; when that is empty too, the error
    // names no dataset.
    apply([&dataSet] { return dataSet.ApplyUpdates(0); }, what.isEmpty() ? dataSet.objectName() : what);
}

void UnitOfWork::apply(db::Provider& provider, const db::Delta& delta)
{
    if (!m_open)
        throw ServerError(QStringLiteral("Arbetet är redan avslutat."));
    db::ApplyResult result;
    try {
        result = provider.applyUpdates(delta, 0);
    } catch (...) {
        rollbackQuietly();
        throw;
    }
    if (result.errorCount > 0) {
        rollbackQuietly();
        // Only the first refused row's message is passed on, set off by a blank line.
        const QString reason = result.errors.isEmpty() ? QString() : result.errors.first().message;
        throw ServerError(QStringLiteral("Ändringarna i %1 kunde inte sparas; inget har sparats.%2")
                              .arg(provider.name(), reason.isEmpty() ? QString() : QStringLiteral("\n\n") + reason));
    }
}

void UnitOfWork::commit()
{
    if (!m_open)
        throw ServerError(QStringLiteral("Arbetet är redan avslutat."));
    try {
        m_transaction.Commit();
    } catch (...) {
        rollbackQuietly();
        throw;
    }
    m_open = false;
}

void UnitOfWork::rollback()
{
    if (!m_open)
        return;
    // Cleared before the call: if Rollback() throws, the unit still counts as ended and the
    // destructor does not try a second time.
    m_open = false;
    m_transaction.Rollback();
}

} // namespace server
