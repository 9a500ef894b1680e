#pragma once

// The password-change dialog ("Lösenord"): the old password (hidden when the caller already
// authorised the change), the new one and its confirmation. The opener sets OldPassword and,
// after OK, reads the new password from eNew.

#include <QChar>
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace norvika::data {

class TPasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordForm(QWidget* owner = nullptr);

    QLineEdit* eOld = nullptr;
    QLineEdit* eNew = nullptr;
    QLineEdit* eConfirm = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;

    // The password the user must confirm in eOld.
    QString OldPassword;
    void SetOldPassword(const QString& password);
    // Hides the old-password edit; OK then asks only for the new password twice.
    void SetOldPasswordVisible(bool visible);

    // "&Ok" is offered exactly when the old password matches (when asked for), the new password
    // and its confirmation are equal (letter case counts) and the new one is not blank.
    static bool OkEnabled(const QString& typedOld, const QString& oldPassword, const QString& newPassword,
                          const QString& confirm, bool askOld = true);
    // A key the new password accepts: "!" (33) to "Z" (90), "a" to "z", or backspace.
    static bool AcceptsKey(QChar key);
    // "Ogiltigt tecken i lösenordet (%s)!" for a refused key.
    static QString RefusedKeyMessage(QChar key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateOk();

    QLabel* m_lOld = nullptr;
};

} // namespace norvika::data
