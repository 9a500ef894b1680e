#pragma once

// The settings page of the connection to Mamut: SQL Server, instance, Mamut's company and system
// database numbers and the kind of login; the check of the database and the automation server,
// the import of every register, and the creation of the program's own SQL Server login.

#include "PropGrundFrame.h"
#include "vbnDataM.h"

#include "db/ClientDataSet.h"

#include <QDialog>

#include <functional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace norvika::erp::mamut {
class TErpMamut;
}

namespace norvika::admin {

// The SQL Server administrator's login for creating the program's login (used for that action
// only and never stored) and, while none is stored, the password of the new login.
class TMamutSqlLoginForm : public QDialog {
    Q_OBJECT
public:
    explicit TMamutSqlLoginForm(bool askNewPassword, QWidget* parent = nullptr);

    QLineEdit* eAdminLogin = nullptr;
    QLineEdit* eAdminPassword = nullptr;
    QLineEdit* eNewPassword = nullptr;      // none when a password is stored
    QLineEdit* eNewPassword2 = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;

public slots:
    void done(int result) override;
};

class TFramePropMamut : public data::TFramePropGrund {
    Q_OBJECT
public:
    explicit TFramePropMamut(QWidget* owner = nullptr, data::TvbnData* data = nullptr);

    void Initiera() override;
    void Ladda() override;
    bool Spara() override;
    void Avbryt() override;

    bool isAllSet();
    void ErpUpdate();
    void SetErpSettings();

    void aKontrolleraExecute();
    void aUppdateraExecute();
    void aUserExecute();
    void updateActions();

    // Runs the login dialog; the default shows it modally. Tests fill it and return.
    std::function<int(QDialog&)> ExecDialog;

    db::ClientDataSet cdsData;

    QGroupBox* gbServer = nullptr;
    QLineEdit* eServer = nullptr;
    QLineEdit* eInstans = nullptr;
    QSpinBox* eNummer1 = nullptr;    // FTGNR
    QSpinBox* eNummer2 = nullptr;    // SYSTEMDATABAS
    QCheckBox* cbWinSecure = nullptr;
    QAction* aUser = nullptr;
    QAction* aKontrollera = nullptr;
    QAction* aUppdatera = nullptr;
    QPushButton* bSqlUser = nullptr;
    QPushButton* bKontroller = nullptr;
    QPushButton* bUppdatera = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QGroupBox* gbKontroll = nullptr;
    QLabel* iADO = nullptr;
    QLabel* iAPI = nullptr;

private:
    erp::mamut::TErpMamut* connector() const;
    void showRecord();
    void setField(const char* name, const QVariant& value);
};

// Registers the page as "TFramePropMamut" in the settings window's page registry.
void RegisterPropMamutPage();

} // namespace norvika::admin
