#pragma once

// The users page of the settings window: the users of the open company with their rights. An
// administrator adds users (with the password of their login), changes and deletes them; a user
// made inactive hands his approvals to another user. Saving writes the company's users and
// their copy in the company and user registry, together with the hand-overs made meanwhile, as
// one unit of work; cancelling rolls exactly that back.

#include "PropGrundFrame.h"

#include "db/ClientDataSet.h"

#include <functional>

class QAction;
class QCheckBox;
class QPushButton;
class QTableView;

namespace db {
class DataSetModel;
}

namespace norvika::data {
class TvbnLicenser;
}

namespace norvika::admin {

class TUserNewForm;
class TReplaceUserForm;
class TFirebirdUserForm;

class TFramePropUsers : public data::TFramePropGrund {
    Q_OBJECT
public:
    explicit TFramePropUsers(QWidget* owner = nullptr, data::TvbnData* data = nullptr);
    ~TFramePropUsers() override;

    void Initiera() override;
    void Ladda() override;
    void Close() override;
    // Applies the list, then writes it into the registry, which commits the session's work (the
    // list, the registry and the hand-overs) as a whole or rolls all of it back. False when the
    // company or the registry refused a row.
    bool Spara() override;
    // Drops the list's edits and rolls the session's work back (hand-overs included).
    void Avbryt() override;

    // The registry the users are copied into; nullptr: the program's (vbnLicenser).
    data::TvbnLicenser* Licenser = nullptr;

    db::ClientDataSet cdsUsers;   // dspUsers: the company's users
    QCheckBox* cbAktiva = nullptr;
    QTableView* cxGrid = nullptr;
    QAction* aNy = nullptr;
    QAction* aChange = nullptr;
    QAction* aRadera = nullptr;
    QAction* aSynka = nullptr;
    QAction* aImport = nullptr;
    QPushButton* bNy = nullptr;
    QPushButton* bChange = nullptr;
    QPushButton* bRadera = nullptr;
    QPushButton* bSysDba = nullptr;
    QPushButton* bSynka = nullptr;
    QPushButton* bImport = nullptr;

    // In the new-company wizard the page works on the wizard's list in memory (cdsUsers with its
    // fields made by the wizard, bound to no provider) and "&Ny" takes a registry user into it
    // through this handler instead of making a new login.
    std::function<void()> NewUserInList;

    // How the page shows its dialogs (modally; true on OK). Tests put their own.
    std::function<bool(TUserNewForm&)> ExecUserDialog;
    std::function<bool(TReplaceUserForm&)> ExecReplaceDialog;
    std::function<bool(TFirebirdUserForm&)> ExecLoginDialog;

    void aNyExecute();
    void aChangeExecute();
    void aRaderaExecute();
    void aSynkaExecute();
    // "&Import": the server's logins that are not users of the company yet; the selected ones
    // become users (the page then is in edit).
    void aImportExecute();
    void bSysDbaClick();
    // The "Aktiva" restriction: only active users are listed.
    void SetOnlyActive(bool on);
    bool InEdit() const { return m_inEdit; }

private:
    data::TvbnLicenser* registry() const;
    // The list is the wizard's, in memory, not the company's table.
    bool inMemory() const;
    void reread();
    void updateActions();
    void startEdit();

    db::DataSetModel* m_model = nullptr;
    bool m_inEdit = false;
};

void RegisterPropUsers();

} // namespace norvika::admin
