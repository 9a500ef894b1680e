#pragma once

// The user dialog of the users page: one user of the company with rights, default cost objects,
// e-mail and, for a new user, the password of the user's login.

#include <QDialog>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace db {
class ClientDataSet;
}

namespace norvika::data {
class TvbnData;
class TvbnLicenser;
}

namespace norvika::admin {

class TUserNewForm : public QDialog {
    Q_OBJECT
public:
    // users: the page's list, on the row to change, or in insert state with a new row.
    TUserNewForm(data::TvbnData& data, db::ClientDataSet& users, QWidget* owner = nullptr);

    // The registry whose users a new id must not repeat; nullptr: only the list is checked.
    data::TvbnLicenser* Licenser = nullptr;

    // Shows the group "Lösenord" (a new user: the login is made with the password) and hides the
    // button "Lösenord", or the other way round.
    void SetPasswordVisible(bool visible);
    bool PasswordVisible() const { return m_passwordVisible; }

    // Whether "&Ok" is offered: always without the password group; with it only for two equal
    // password entries (exactly equal, letter case included), a password that is not blank, and an
    // id and a password of at least two characters each.
    static bool OkEnabled(bool passwordShown, const QString& id, const QString& password, const QString& confirm);

    // The OK path: checks the entries, writes and posts the row and, with a new password, creates
    // the user's login or sets its password (TvbnData::ChangeUser). Throws shared::EmyException
    // naming what is wrong; the row stays in edit then.
    void Save();
    // "Lösenord": a new password for the user's login, after the SYSDBA password check.
    void bLosenordClick();

    QLineEdit* eUserId = nullptr;
    QLineEdit* eNamn = nullptr;
    QLineEdit* eAttestBelopp = nullptr;
    QCheckBox* cbScanning = nullptr;
    QCheckBox* cbKontering = nullptr;
    QCheckBox* cbOverforing = nullptr;
    QCheckBox* cbAdministrator = nullptr;
    QCheckBox* cbAllaFakturor = nullptr;
    QCheckBox* cbAktiv = nullptr;
    QCheckBox* cbFakturaarkiv = nullptr;
    QLabel* lObjekt1 = nullptr;
    QLabel* lObjekt2 = nullptr;
    QLineEdit* eObjekt1 = nullptr;
    QLineEdit* eObjekt2 = nullptr;
    QGroupBox* gbLosenord = nullptr;
    QLineEdit* ePassword = nullptr;
    QLineEdit* eConfirm = nullptr;
    QLineEdit* eEpost = nullptr;
    QCheckBox* cbEpostAttest = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;
    QPushButton* bLosenord = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // F1 opens the main window's help.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void load();
    void updateOk();
    bool isNew() const;

    data::TvbnData& m_data;
    db::ClientDataSet& m_users;
    bool m_passwordVisible = false;
};

} // namespace norvika::admin
