#pragma once

// The list "Distribuerade" without its window: the invoices out for approval or dormant, with the
// time of their last reminder, and the reminder mails: one mail per approver listing the chosen
// invoices that wait for that approver, each invoice recorded as a reminder row (epost TYP 3).
// A user's rows are applied before the mail leaves and committed once the server took it.

#include "mail/MailEngine.h"

#include "db/ClientDataSet.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace norvika::data {
class TvbnData;
class TWaitForm;
} // namespace norvika::data

namespace norvika::epost {

class TDistribuerade {
public:
    explicit TDistribuerade(data::TvbnData& data);
    ~TDistribuerade();
    TDistribuerade(const TDistribuerade&) = delete;
    TDistribuerade& operator=(const TDistribuerade&) = delete;

    // The list: the session user's view by the discretion rule. A list window may have the
    // reminders work on its own dataset of the same statement (Lista).
    db::ClientDataSet cdsLista;
    db::ClientDataSet* Lista = &cdsLista;
    // The list's statement; its parameters are the session user, as DiskUserId and UserId.
    static QString ListSql();
    // The reminder set: USERID, EMAIL; the invoices of each user in FAKTUROR, ascending.
    db::ClientDataSet cdsReminder;
    QMap<QString, QList<int>> FAKTUROR;   // by upper-cased user id
    // The SMTP conversation of the last run (masked by the mail engine).
    QStringList ALog;

    // (Re)opens the list.
    void Oppna();
    // "Påminnelse": the approvers of the chosen invoices (in selection order) get their mails.
    // AWaitForm may be null.
    void bReminderClick(const QList<int>& selected, data::TWaitForm* AWaitForm = nullptr);
    // The approval level an invoice of the list waits for: 1001 or 1002.
    int ReminderLevel() const;
    // Sends one reminder per collected user.
    void SkickaReminder(data::TWaitForm* AWaitForm);

private:
    void addUser(const QString& userId, int systemNr);

    data::TvbnData& m_data;
};

} // namespace norvika::epost
