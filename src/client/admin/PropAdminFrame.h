#pragma once

// The settings page of the connection to Visma Administration: where the accounting program is
// installed (as norvika.ini names it), the company folder (the folder with the company's
// FTG.INI), whether that folder holds for every user, the check of the connection with the
// integration menu, and the import of every register.

#include "PropGrundFrame.h"
#include "vbnDataM.h"

#include "db/ClientDataSet.h"

#include <functional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace norvika::data {
class TvbnLicenser;
}

namespace norvika::admin {

class TFramePropAdmin : public data::TFramePropGrund {
    Q_OBJECT
public:
    explicit TFramePropAdmin(QWidget* owner = nullptr, data::TvbnData* data = nullptr);

    void Initiera() override;
    void Ladda() override;
    bool Spara() override;
    void Avbryt() override;

    // The registry whose company row keeps the folder (EXTRA1); nullptr: the session's registry
    // (the data module's), when it has one.
    data::TvbnLicenser* Licenser = nullptr;
    // The file dialog (start folder in, chosen file out, blank on cancel); tests put their own.
    std::function<QString(const QString& startFolder)> ChooseFile;

    bool isRegError = false;
    db::ClientDataSet cdsData;

    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lCommonFiles = nullptr;
    QLabel* iCommonFiles = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* lApiPath = nullptr;
    QLabel* iApiPath = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* eCompanyPath = nullptr;
    QToolButton* eCompanyPathButton = nullptr;
    QLabel* lVarning = nullptr;
    QCheckBox* cbAllaUsers = nullptr;
    QLabel* lVismaMeny = nullptr;
    QAction* aKontrollera = nullptr;
    QAction* aUppdatera = nullptr;
    QPushButton* bKontroller = nullptr;
    QPushButton* bUppdatera = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* lRegister = nullptr;

    // The handlers, callable without a window.
    void eCompanyPathPropertiesButtonClick();
    void aKontrolleraExecute();
    void aUppdateraExecute();
    void lVismaMenyClick();
    // The folder is usable: the installation is in order and the folder holds FTG.INI.
    bool isAllSet();
    // The folder as the user typed it: validated (EmyException for a folder without FTG.INI).
    void SetCompanyPath(const QString& folder);
    void SetAllUsers(bool on);

private:
    void ErpUpdate();
    void ShowStep(const QString& name);
    void updateActions();
    void showRecord();
    erp::TErpSys* connector() const;
};

// Registers the page as "TFramePropAdmin" in the settings window's page registry.
void RegisterPropAdminPage();

} // namespace norvika::admin
