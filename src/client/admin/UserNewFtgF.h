#pragma once

// The registry user dialog of the companies page: one user of the system database's registry
// (id, name, active, e-mail and the password of the user's login).

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace db {
class ClientDataSet;
}

namespace norvika::data {
class TvbnData;
}

namespace norvika::admin {

class TUserNewFtg : public QDialog {
    Q_OBJECT
public:
    // users: the registry's user list (USERID, NAMN, AKTIV, EPOST), on the user to change or in
    // insert state with a new row. The dialog writes the row and posts it on OK; applying the
    // list stays with the caller.
    TUserNewFtg(data::TvbnData& data, db::ClientDataSet& users, QWidget* owner = nullptr);

    // Whether "&Ok" is offered: the two password entries exactly equal (letter case included)
    // and, unless an existing user's fields were changed, a password that is not blank. So a new
    // user always needs a password, and an unchanged existing user needs one.
    static bool OkEnabled(bool editedExisting, const QString& password, const QString& confirm);

    // True when the row is an existing user whose entries differ from what the list holds.
    bool EditedExisting() const;
    bool IsNew() const { return m_new; }

    // The OK path: checks the entries, writes and posts the row and, with a new password, creates
    // the user's login or sets its password (TvbnData::ChangeUser, after the SYSDBA password).
    // Throws shared::EmyException naming what is wrong; nothing is posted then.
    void Save();

    QLineEdit* eUserId = nullptr;
    QLineEdit* eNamn = nullptr;
    QCheckBox* cbAktiv = nullptr;
    QLineEdit* eEpost = nullptr;
    QLineEdit* ePassword = nullptr;
    QLineEdit* eConfirm = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // F1 opens the main window's help.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void load();
    void updateOk();

    data::TvbnData& m_data;
    db::ClientDataSet& m_users;
    bool m_new = false;
};

} // namespace norvika::admin
