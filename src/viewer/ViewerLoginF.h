#pragma once

// The viewer's login dialog: host, user and password; OK logs in to the application server and
// closes only after a successful login; the login is remembered as the user chooses (the host
// never).

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace norvika::viewer {

class TDataNv;

class TLoginForm : public QDialog {
    Q_OBJECT
public:
    explicit TLoginForm(TDataNv& data, QWidget* parent = nullptr);

    QComboBox* eHost = nullptr;
    QLineEdit* eUser = nullptr;
    QLineEdit* ePassword = nullptr;
    QCheckBox* cbSpara = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;
    QLabel* lVersion = nullptr;

    // OK: the typed values into the session and the login; on success the dialog is accepted
    // and the login remembered, else "Felaktiga användaruppgifter" and the dialog stays.
    void bOkClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TDataNv& m_data;
    bool m_shown = false;
};

} // namespace norvika::viewer
