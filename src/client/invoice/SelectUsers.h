#pragma once

// What the approver picker does, apart from its window: the users it offers (active ones, or
// those whose approval limit reaches an amount), the chosen list with the users who already
// approved the invoice at that level locked in it, adding and removing, and the answer: the ids
// of the unlocked chosen users, each followed by ";". The picker window drives it; tests drive
// it without one.

#include "db/ClientDataSet.h"

#include <QString>
#include <QStringList>

namespace norvika::data {
class TvbnData;
}

namespace norvika::invoice {

class TSelectUsers {
public:
    explicit TSelectUsers(data::TvbnData& data);
    virtual ~TSelectUsers();
    TSelectUsers(const TSelectUsers&) = delete;
    TSelectUsers& operator=(const TSelectUsers&) = delete;

    // ---- public fields
    QString ASelectedUsers;         // the answer after OK; blank when none
    // Above 0: an invoice's amount in SEK (data::AttestBeloppSEK); only users whose limit covers it
    // are offered, with the limit shown.
    double AttestBelopp = 0;
    bool AllowChange = true;        // false: read-only (add, remove and OK refused)
    bool AllowEmptyAnswer = false;  // false: OK needs at least one chosen user

    // The offered users (dspTemp): hidden while chosen.
    db::ClientDataSet cdsUsers;
    // The chosen users (in memory): USERID, NAMN and ATTESTBELOPP from the user cache, isLocked.
    db::ClientDataSet cdsSelectUsers;
    // The approval rows of the invoice at the level (dspTemp).
    db::ClientDataSet cdsAttest;

    // Fills the picker: AUserList the ids apart by ";" (ids of users not offered are dropped);
    // with AInvoiceNr above 0 the users who approved it at level ATyp are chosen and locked. The
    // settings pages pass a level of -1 or -2 and invoice -1: nothing is locked.
    void SetSelectedUsers(const QString& AUserList, int ATyp, int AInvoiceNr);
    // Empties the chosen list and closes the user and approval lists (the drop-down closed).
    void CloseManual();

    bool IsChosen(const QString& userId) const;
    bool IsLocked(const QString& userId) const;
    // The chosen ids in list order.
    QStringList ChosenIds() const;

    // "&Lägg till": enabled when changes are allowed and an offered row is selected. Copies the
    // selected offered users that are not chosen yet.
    bool AddEnabled(int selectedOffered) const;
    void Add(const QStringList& userIds);
    // "Ta &bort": enabled when changes are allowed, a chosen row is selected and the current
    // chosen row is not locked. Removes the selected unlocked ones; locked ones stay (and are to
    // be unselected by the window).
    bool RemoveEnabled(int selectedChosen, const QString& currentChosen) const;
    void Remove(const QStringList& userIds);
    // "&Ok": enabled when changes are allowed and, unless an empty answer is allowed, something is
    // chosen. Ok sets ASelectedUsers.
    bool OkEnabled() const;
    void Ok();

    // The number of users shown as offered (chosen ones hidden).
    int OfferedCount() const;

private:
    // Whether the offered list's current user may be offered: the limit covers AttestBelopp.
    bool offered(const db::ClientDataSet& users) const;
    void refilter();
    void addChosen(const QString& userId, bool locked);

    data::TvbnData& m_data;
};

} // namespace norvika::invoice
