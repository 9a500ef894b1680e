#pragma once

#include "ClientDataSet.h"

#include <QStringList>

namespace db {

// Collects the refusals of the applies made while it lives instead of showing them, so that the
// caller can name them; each refused row stays in the change log (Skip). The dataset's own
// handler is back when it goes.
class RefusalCatcher {
public:
    explicit RefusalCatcher(ClientDataSet& ds) : m_ds(ds), m_own(ds.OnReconcileError)
    {
        ds.OnReconcileError = [this](ClientDataSet&, ReconcileError& error) {
            m_texts << error.message;
            return ReconcileAction::Skip;
        };
    }
    ~RefusalCatcher() { m_ds.OnReconcileError = m_own; }
    RefusalCatcher(const RefusalCatcher&) = delete;
    RefusalCatcher& operator=(const RefusalCatcher&) = delete;

    // The first refusal; empty when there was none.
    QString text() const { return m_texts.value(0); }
    const QStringList& texts() const { return m_texts; }

private:
    ClientDataSet& m_ds;
    ReconcileHandler m_own;
    QStringList m_texts;
};

} // namespace db
