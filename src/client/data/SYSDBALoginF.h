#pragma once

// The database-administrator prompt: asks for the SYSDBA password when a routine needs it and the
// session does not know it yet. The server checks the password before the dialog closes.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace norvika::data {

class TvbnData;

class TSYSDBALoginForm : public QDialog {
    Q_OBJECT
public:
    explicit TSYSDBALoginForm(TvbnData& data, QWidget* owner = nullptr);

    QLineEdit* eUser = nullptr;      // "SYSDBA", disabled
    QLineEdit* ePassword = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;

    // OK: the server's CheckUser for SYSDBA and the typed password. A refusal is raised as
    // EmyException with the server's text and the dialog stays open; else it closes with OK.
    void bOkClick();

    // Makes this dialog the data module's SYSDBA prompt, centred on owner.
    static void Install(TvbnData& data, QWidget* owner);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TvbnData& m_data;
};

} // namespace norvika::data
