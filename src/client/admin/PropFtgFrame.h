#pragma once

// The companies page: the company and user registry of the installation (the system database),
// with the users of each company and their rights there, and each user's companies. From it the
// administrator creates a company with its database, renames a company, deletes a company with
// its database, adds or changes a registry user and copies the users of every company database
// into the registry. Saving writes the rights into the registry and into the users table of
// every company database concerned: all of them are applied first and committed only when every
// one took its rows, otherwise everything is rolled back and the company that failed is named.

#include "PropGrundFrame.h"

#include "db/ClientDataSet.h"

#include <QString>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QSplitter;
class QTabWidget;
class QWidget;

namespace shared {
class TvbDevExpress;
}

namespace grid {
class DataGrid;
}

namespace norvika::data {
class TvbnLicenser;
}

namespace norvika::admin {

class TUserNewFtg;

class TFramePropFtg : public data::TFramePropGrund {
    Q_OBJECT
public:
    explicit TFramePropFtg(QWidget* owner = nullptr, data::TvbnData* data = nullptr);
    ~TFramePropFtg() override;

    void Initiera() override;
    void Ladda() override;
    void Close() override;
    // Writes every changed right into its company database and the registry as one unit (see
    // above). Throws shared::EmyException naming the company (or the registry) that refused;
    // nothing is committed then and the page stays in edit.
    bool Spara() override;
    void Avbryt() override;

    // The registry; nullptr: the program's (vbnLicenser). Set before Initiera.
    data::TvbnLicenser* Licenser = nullptr;

    // All usersettings rows, with the calculated NAMN, CompanyName and NoOfUsers.
    db::ClientDataSet cdsUserSettings;
    // The registry's users (TYP, USERID, NAMN, AKTIV, EPOST), by USERID without regard to case.
    db::ClientDataSet cdsUsers;
    // Suspends the NoOfUsers count while the page reloads or saves.
    bool DoNotCalculate = false;

    QTabWidget* pcMain = nullptr;
    QWidget* tsForetag = nullptr;
    QWidget* tsAnvandare = nullptr;
    grid::DataGrid* cxgCompanies = nullptr;
    grid::DataGrid* cxgUsers = nullptr;
    grid::DataGrid* cxgUserList = nullptr;
    grid::DataGrid* cxgUserComp = nullptr;
    QWidget* pCompanies = nullptr;
    QWidget* pUserList = nullptr;
    QLabel* lDatabas = nullptr;
    QCheckBox* cbAktivaFtg = nullptr;    // over the company's users
    QCheckBox* cbAktivaUsers = nullptr;  // over the user list
    QCheckBox* cbAktivaComp = nullptr;   // over the user's companies

    QAction* aNytt = nullptr;
    QAction* aChangeForetag = nullptr;
    QAction* aRaderaFtg = nullptr;
    QAction* aUpdateFtg = nullptr;
    QAction* aNyUser = nullptr;
    QAction* aChangeUser = nullptr;
    QAction* aSynka = nullptr;
    QPushButton* bUpdateFtg = nullptr;
    // "E&genskaper..." of the grid menu: the company dialog in the company grid, the user dialog
    // in the user list; hidden in the rights grids.
    QAction* miEgenskaper = nullptr;

    // How the page shows its dialogs (modally; true on OK): the new-company wizard, the company
    // dialog over the registry's company list, the registry user dialog and the update of the
    // company databases. Tests put their own.
    std::function<bool(TFramePropFtg& page)> ExecNewCompany;
    std::function<bool(TFramePropFtg& page, db::ClientDataSet& companies)> ExecCompanyDialog;
    std::function<bool(TUserNewFtg& dialog)> ExecUserDialog;
    std::function<void(TFramePropFtg& page, db::ClientDataSet& companies)> ExecUpdateFtg;

    void aNyttExecute();
    void aChangeForetagExecute();
    void aRaderaFtgExecute();
    void aUpdateFtgExecute();
    // New (true) or changed (false) registry user.
    void UserExecute(bool isNew);
    void aSynkaExecute();

    // The tab shown: 0 "Företag", 1 "Användare". Refused (false) while the rights hold unsaved
    // changes.
    bool SetTab(int index);
    // Applies the row filter of the rights grids again.
    void UpdateFilter();
    // True while the page holds unsaved changes.
    bool InEdit() const;
    // Puts the page into edit (the company dialog's change, a rights edit).
    void StartEdit();
    // A grid got the focus: the grid menu serves it, and the company's users grid starts a new
    // row when it shows none.
    void GridEnter(grid::DataGrid* grid);

    // The companies a new rights row may get on the "Användare" tab, or the users it may get on
    // the "Företag" tab: those without a row for the focused user or company yet.
    QStringList FreeChoices() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    data::TvbnLicenser* registry() const;
    db::ClientDataSet& companies() const;
    QString focusedGuid() const;
    QString focusedUserId() const;
    void reread();
    void rereadCompanies(const QString& guid);
    void rebindGrids();
    void updateActions();
    void setUpGrids();
    void saveRights();

    db::ClientDataSet m_counter;    // the second cursor NoOfUsers counts on
    std::unique_ptr<shared::TvbDevExpress> m_devExpress;
    QSplitter* m_splitFtg = nullptr;
    QSplitter* m_splitUsers = nullptr;
    bool m_inEdit = false;
    bool m_reloading = false;
};

void RegisterPropFtg();

} // namespace norvika::admin
