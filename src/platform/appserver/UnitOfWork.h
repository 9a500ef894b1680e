#pragma once

#include "ServerMethods.h"
#include "db/Provider.h"

namespace db {
class ClientDataSet;
}

#include <QString>
#include <functional>

namespace server {

// One form's save as a whole: the changes of several datasets are applied to the server in the
// order the form applies them (heads before their rows, so that the keys the rows refer to
// exist), then committed. Unless commit() succeeds, the destructor rolls the session's
// transaction back, so neither an exception nor a refused row can leave half a save pending in
// the open transaction.
//
//   server::UnitOfWork work(vbnData);
//   work.apply(cdsHead, "fakturahuvudet");
//   work.apply(cdsRows, "konteringsraderna");
//   work.commit();
//
// A dataset whose changes were written before another one was refused has handed its change log
// to the server already; after the rollback it shows rows the database no longer holds. The form
// re-reads such datasets before it saves again.
class UnitOfWork {
public:
    explicit UnitOfWork(TransactionControl& transaction);
    ~UnitOfWork();
    UnitOfWork(const UnitOfWork&) = delete;
    UnitOfWork& operator=(const UnitOfWork&) = delete;

    // Runs applyUpdates, which returns the number of refused rows. Any refused row rolls the
    // whole unit back and throws ServerError naming what (e.g. "leverantörerna").
    void apply(const std::function<int()>& applyUpdates, const QString& what = QString());
    // The same for a client dataset: ApplyUpdates(0), refused rows going to its reconcile handling.
    void apply(db::ClientDataSet& dataSet, const QString& what = QString());
    // Applies a delta straight to a provider, refusing at the first refused row.
    void apply(db::Provider& provider, const db::Delta& delta);

    // Commits; a failure rolls back and throws.
    void commit();
    // Rolls back now (the destructor then does nothing more).
    void rollback();
    bool isOpen() const { return m_open; }

private:
    void rollbackQuietly() noexcept;

    TransactionControl& m_transaction;
    bool m_open = true;
};

} // namespace server
