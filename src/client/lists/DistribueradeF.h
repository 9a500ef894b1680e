#pragma once

// "Distribuerade": the invoices out for approval (Registrerad, Godkänd) or dormant, with the time
// of their last reminder. The button "Påminnelse" sends the chosen invoices' pending approvers
// their reminder mails (TDistribuerade); it is not offered yet, and the column "Påminnelse" shows
// only with it.

#include "MottagnaF.h"

#include <memory>

class QPushButton;

namespace norvika::epost {
class TDistribuerade;
}

namespace norvika::lists {

class TDistribueradeForm : public TMottagnaForm {
    Q_OBJECT
public:
    explicit TDistribueradeForm(data::TvbnData& data, QWidget* parent = nullptr);
    ~TDistribueradeForm() override;

    epost::TDistribuerade& Reminders() { return *m_reminders; }

    // "Påminnelse" with the grid's selection, in the order it was made.
    void bReminderClick();
    void SetReminderVisible(bool visible);

    QPushButton* bReminder = nullptr;

protected:
    void cdsListaAfterOpen(db::ClientDataSet& ds) override;

private:
    std::unique_ptr<epost::TDistribuerade> m_reminders;
};

} // namespace norvika::lists
