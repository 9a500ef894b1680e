/*
 * Shows the same rights rows from two sides: one tab lists the users of the focused company, the
 * other the companies of the focused user. Focus moves, the Aktiva boxes and tab changes lead to
 * UpdateFilter, which filters cdsUserSettings again and rebinds the grids. Edits gather in the
 * datasets' change logs until Spara writes them to the company databases and then the registry, or
 * Avbryt drops them. Initiera has to run before Ladda, because it gives the datasets their server
 * and providers. m_reloading silences focus signals during a rebind, and DoNotCalculate suspends
 * the user count while rows are reread or saved.
 */
#include "PropFtgFrame.h"

#include "RunAction.h"
#include "ControlPanelF.h"
#include "ErpSys.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "JaNej.h"
#include "Msgdlg.h"
#include "NewCompanyWizF.h"
#include "SkapaForetagF.h"
#include "UpdateFtgF.h"
#include "UserNewFtgF.h"
#include "vbDevExpress.h"
#include "vbFunc.h"
#include "vbnDataM.h"
#include "vbnLicenserM.h"

#include "core/Settings.h"
#include "db/RefusalCatcher.h"
#include "firebird/FbError.h"
#include "grid/DataGrid.h"
#include "log/DiagnosticLog.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTreeView>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace norvika::admin {

namespace {

// The account aRaderaFtgExecute drops a database with. Its password is taken from
// UserInformation.SysDba, and only after CheckSysDba has succeeded.
const QString kSysDba = QStringLiteral("SYSDBA");

// Keys are compared without regard to case or surrounding blanks, so "ab1 " and "AB1" are the same
// user. Two blank values are equal as well, so code that needs a real key tests for blank first,
// as updateActions does with hasCompany.
bool sameText(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

QString text(const db::ClientDataSet& ds, const char* field)
{
    return ds.FieldByName(QLatin1String(field)).AsString();
}

// The rights columns as both rights grids show them: field, caption.
const QList<std::pair<const char*, const char*>> kRights{
    {"ATTESTBELOPP", "Attesträtt\n(SEK)"},
    {"ADMINISTATOR", "Admin"},
    {"KONTERING", "Kontering"},
    {"OVERFORING", "Överför"},
    {"SCANNING", "Nya\nfakturor"},
    {"ALLAFAKTUROR", "Alla\nfakturor"},
    {"FAKTURAARKIV", "Faktura-\nflöde"},
    {"AKTIV", "Aktiv"},
};
// The columns a company database's users row takes from a rights row.
const QStringList kCopied{QStringLiteral("USERID"),       QStringLiteral("NAMN"),         QStringLiteral("ATTEST"),
                          QStringLiteral("SCANNING"),     QStringLiteral("OVERFORING"),   QStringLiteral("ADMINISTATOR"),
                          QStringLiteral("AKTIV"),        QStringLiteral("KONTERING"),    QStringLiteral("OBJEKT1"),
                          QStringLiteral("OBJEKT2"),      QStringLiteral("ATTESTBELOPP"), QStringLiteral("EPOST"),
                          QStringLiteral("EPOSTATTEST"),  QStringLiteral("ALLAFAKTUROR"), QStringLiteral("FAKTURAARKIV")};
// The flags OnNewRecord presets to J. EPOSTATTEST is left out because it starts as N. ATTEST is
// preset although neither rights grid has a column for it, and it reaches the company database
// through kCopied.
const QStringList kJaFields{QStringLiteral("ATTEST"),       QStringLiteral("SCANNING"),  QStringLiteral("OVERFORING"),
                            QStringLiteral("ADMINISTATOR"), QStringLiteral("KONTERING"), QStringLiteral("FAKTURAARKIV"),
                            QStringLiteral("AKTIV"),        QStringLiteral("ALLAFAKTUROR")};

using db::RefusalCatcher;

// The first half of each pair is what the field holds and what isJ tests; the second half is only
// the text shown. A new flag column needs the same two stored letters for the filters and the
// count to understand it.
void addJnColumn(grid::DataGrid& grid, const QString& field, const QString& caption)
{
    grid::GridColumn& column = grid.addColumn(field, caption, 66);
    column.setEditorKind(grid::CellEditorKind::Combo);
    column.comboItems = {{QStringLiteral("J"), QStringLiteral("Ja")}, {QStringLiteral("N"), QStringLiteral("Nej")}};
}

} // namespace

// Builds the widgets, then the default dialogs, then the connections, and sets the dataset
// handlers last. The tabs are added and the Aktiva boxes ticked before their signals are
// connected, so no filter runs against a half-built page. No dataset is opened here; that waits
// for Ladda.
TFramePropFtg::TFramePropFtg(QWidget* owner, data::TvbnData* data)
    : data::TFramePropGrund(owner, data), m_devExpress(std::make_unique<shared::TvbDevExpress>())
{
    m_devExpress->RegistryKey = QStringLiteral("\\Software\\Vebro\\Norvika");
    setObjectName(QStringLiteral("FramePropFtg"));
    cdsUserSettings.setObjectName(QStringLiteral("cdsUserSettings"));
    cdsUsers.setObjectName(QStringLiteral("cdsUsers"));
    m_counter.setObjectName(QStringLiteral("cdsUserSettingsCount"));

    // These three have no source column: OnCalcFields looks up NAMN and CompanyName in the
    // registry's caches and counts NoOfUsers from m_counter. NAMN is also listed in kCopied, so
    // the name looked up here is the one Spara writes to a company database.
    cdsUserSettings.AddField(QStringLiteral("NAMN"), db::FieldType::String, 30, db::FieldKind::Calculated);
    cdsUserSettings.AddField(QStringLiteral("CompanyName"), db::FieldType::String, 30, db::FieldKind::Calculated);
    cdsUserSettings.AddField(QStringLiteral("NoOfUsers"), db::FieldType::Integer, 0, db::FieldKind::Calculated);
    cdsUsers.AddIndex(QStringLiteral("userid"), QStringLiteral("USERID"), db::IndexOption::CaseInsensitive);
    cdsUsers.SetIndexName(QStringLiteral("userid"));

    aNytt = new QAction(QStringLiteral("&Nytt"), this);
    aChangeForetag = new QAction(QStringLiteral("&Ändra"), this);
    aRaderaFtg = new QAction(QStringLiteral("&Radera"), this);
    aUpdateFtg = new QAction(QStringLiteral("&Uppdatera"), this);
    aNyUser = new QAction(QStringLiteral("&Ny"), this);
    aChangeUser = new QAction(QStringLiteral("&Ändra"), this);
    aSynka = new QAction(QStringLiteral("Synkronisera"), this);
    // Couples a button to its action in both directions: a click triggers the action, and the
    // action's changed signal carries the enabled state back. updateActions therefore only has to
    // set the actions. Both start enabled, so no first copy of the state is needed.
    const auto button = [this](QAction* action, const char* name, QWidget* parent) {
        auto* b = new QPushButton(action->text(), parent);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, b, [b, action] { b->setEnabled(action->isEnabled()); });
        return b;
    };

    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    tsForetag = new QWidget(pcMain);
    tsForetag->setObjectName(QStringLiteral("tsForetag"));
    tsAnvandare = new QWidget(pcMain);
    tsAnvandare->setObjectName(QStringLiteral("tsAnvandare"));
    pcMain->addTab(tsForetag, QStringLiteral("Företag"));
    pcMain->addTab(tsAnvandare, QStringLiteral("Användare"));

    // "Företag": the companies left, the users of the focused company right.
    {
        auto* split = new QSplitter(tsForetag);
        m_splitFtg = split;
        pCompanies = new QWidget(split);
        pCompanies->setObjectName(QStringLiteral("pCompanies"));
        cxgCompanies = new grid::DataGrid(pCompanies);
        cxgCompanies->setObjectName(QStringLiteral("cxgCompanies"));
        lDatabas = new QLabel(pCompanies);
        lDatabas->setObjectName(QStringLiteral("lDatabas"));
        auto* buttons = new QHBoxLayout;
        for (auto [action, name] : {std::pair{aNytt, "bNytt"}, std::pair{aChangeForetag, "bChangeForetag"},
                                    std::pair{aRaderaFtg, "bRaderaFtg"}, std::pair{aUpdateFtg, "bUpdateFtg"}}) {
            QPushButton* b = button(action, name, pCompanies);
            buttons->addWidget(b);
            if (action == aUpdateFtg)
                bUpdateFtg = b;
        }
        buttons->addStretch(1);
        auto* left = new QVBoxLayout(pCompanies);
        left->addWidget(cxgCompanies, 1);
        left->addWidget(lDatabas);
        left->addLayout(buttons);

        auto* pUsers = new QWidget(split);
        cbAktivaFtg = new QCheckBox(QStringLiteral("Aktiva"), pUsers);
        cbAktivaFtg->setObjectName(QStringLiteral("cbAktivaFtg"));
        cbAktivaFtg->setChecked(true);
        cxgUsers = new grid::DataGrid(pUsers);
        cxgUsers->setObjectName(QStringLiteral("cxgUsers"));
        auto* right = new QVBoxLayout(pUsers);
        right->addWidget(cbAktivaFtg);
        right->addWidget(cxgUsers, 1);
        split->setStretchFactor(1, 3);
        auto* layout = new QVBoxLayout(tsForetag);
        layout->addWidget(split);
    }
    // "Användare": the users left, the companies of the focused user right.
    {
        auto* split = new QSplitter(tsAnvandare);
        m_splitUsers = split;
        pUserList = new QWidget(split);
        pUserList->setObjectName(QStringLiteral("pUserList"));
        cbAktivaUsers = new QCheckBox(QStringLiteral("Aktiva"), pUserList);
        cbAktivaUsers->setObjectName(QStringLiteral("cbAktivaUsers"));
        cbAktivaUsers->setChecked(true);
        cxgUserList = new grid::DataGrid(pUserList);
        cxgUserList->setObjectName(QStringLiteral("cxgUserList"));
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(button(aNyUser, "bNyUser", pUserList));
        buttons->addWidget(button(aChangeUser, "bChangeUser", pUserList));
        buttons->addWidget(button(aSynka, "bSynka", pUserList));
        buttons->addStretch(1);
        auto* left = new QVBoxLayout(pUserList);
        left->addWidget(cbAktivaUsers);
        left->addWidget(cxgUserList, 1);
        left->addLayout(buttons);

        auto* pComp = new QWidget(split);
        cbAktivaComp = new QCheckBox(QStringLiteral("Aktiva"), pComp);
        cbAktivaComp->setObjectName(QStringLiteral("cbAktivaComp"));
        cbAktivaComp->setChecked(true);
        cxgUserComp = new grid::DataGrid(pComp);
        cxgUserComp->setObjectName(QStringLiteral("cxgUserComp"));
        auto* right = new QVBoxLayout(pComp);
        right->addWidget(cbAktivaComp);
        right->addWidget(cxgUserComp, 1);
        split->setStretchFactor(1, 3);
        auto* layout = new QVBoxLayout(tsAnvandare);
        layout->addWidget(split);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pcMain);

    setUpGrids();

    // The default dialogs, held as callables so that they can be replaced before an action runs.
    // An empty ExecNewCompany gives an error message, and an empty ExecCompanyDialog or
    // ExecUpdateFtg makes its action do nothing. ExecUserDialog must be set, since UserExecute
    // calls it directly.
    ExecUserDialog = [](TUserNewFtg& dialog) { return dialog.exec() == QDialog::Accepted; };
    ExecNewCompany = [](TFramePropFtg& page) {
        data::TvbnData* data = page.DataModule();
        if (!data)
            return false;
        TNewCompanyWizForm wizard(*data, &page);
        wizard.resize(page.size());
        return wizard.exec() == QDialog::Accepted;
    };
    ExecCompanyDialog = [](TFramePropFtg& page, db::ClientDataSet& list) {
        TSkapaForetagForm form(list, &page);
        return form.exec() == QDialog::Accepted;
    };
    ExecUpdateFtg = [](TFramePropFtg& page, db::ClientDataSet& list) {
        QList<data::TCompanyRow> rows;
        // The walk moves the cursor of the shared company list, and that cursor is what
        // focusedGuid reads. The bookmark puts it back, and the disabled controls keep the grid
        // from following along. The form gets plain copies of the rows and so doesn't depend on
        // the list's position.
        list.DisableControls();
        const db::Bookmark at = list.GetBookmark();
        for (list.First(); !list.Eof(); list.Next()) {
            data::TCompanyRow row;
            row.Name = text(list, "NAME");
            row.Databas = text(list, "DATABAS");
            row.Extra1 = text(list, "EXTRA1");
            row.Guid = text(list, "GUID");
            row.ErpSystem = list.FieldByName(QStringLiteral("ERPSYSTEM")).AsInteger();
            rows << row;
        }
        if (list.BookmarkValid(at))
            list.GotoBookmark(at);
        list.EnableControls();
        if (data::TvbnData* data = page.DataModule()) {
            TUpdateFtgForm form(*data, rows, &page);
            form.exec();
        }
    };

    // updateActions runs after each action, because a dialog may have left pending changes or
    // another focused company behind, and both decide which buttons are available.
    connect(aNytt, &QAction::triggered, this, [this] { data::RunAction([this] { aNyttExecute(); }); updateActions(); });
    connect(aChangeForetag, &QAction::triggered, this, [this] { data::RunAction([this] { aChangeForetagExecute(); }); updateActions(); });
    connect(aRaderaFtg, &QAction::triggered, this, [this] { data::RunAction([this] { aRaderaFtgExecute(); }); updateActions(); });
    connect(aUpdateFtg, &QAction::triggered, this, [this] { data::RunAction([this] { aUpdateFtgExecute(); }); updateActions(); });
    connect(aNyUser, &QAction::triggered, this, [this] { data::RunAction([this] { UserExecute(true); }); updateActions(); });
    connect(aChangeUser, &QAction::triggered, this, [this] { data::RunAction([this] { UserExecute(false); }); updateActions(); });
    connect(aSynka, &QAction::triggered, this, [this] { data::RunAction([this] { aSynkaExecute(); }); updateActions(); });
    connect(cxgCompanies, &grid::DataGrid::recordActivated, aChangeForetag, &QAction::trigger);
    pmGrid->addSeparator();
    miEgenskaper = pmGrid->addAction(QStringLiteral("E&genskaper..."));
    miEgenskaper->setObjectName(QStringLiteral("miEgenskaper"));
    miEgenskaper->setVisible(false);
    // The popup menu is shared by the grids, so PopupGrid tells which list the choice belongs to.
    // GridEnter hides the item for the two rights grids, which have no dialog of their own.
    connect(miEgenskaper, &QAction::triggered, this, [this] {
        if (PopupGrid() == cxgCompanies->view())
            aChangeForetag->trigger();
        else if (PopupGrid() == cxgUserList->view())
            aChangeUser->trigger();
    });
    connect(pmGrid, &QMenu::aboutToShow, this, [this] {
        miEgenskaper->setEnabled(PopupGrid() == cxgCompanies->view() ? aChangeForetag->isEnabled() : aChangeUser->isEnabled());
    });
    for (grid::DataGrid* g : {cxgCompanies, cxgUsers, cxgUserList, cxgUserComp})
        g->view()->installEventFilter(this);
    connect(cxgUserList, &grid::DataGrid::recordActivated, aChangeUser, &QAction::trigger);
    // The focused company decides which rights rows pass the filter, so a move has to filter
    // again. Unbinding and binding a grid can move the focus too; without the m_reloading test
    // rebindGrids could be entered again through UpdateFilter while it is still working.
    connect(cxgCompanies, &grid::DataGrid::focusedRecordChanged, this, [this] {
        if (!m_reloading)
            UpdateFilter();
    });
    connect(cxgUserList, &grid::DataGrid::focusedRecordChanged, this, [this] {
        if (!m_reloading)
            UpdateFilter();
    });
    connect(cbAktivaFtg, &QCheckBox::toggled, this, [this] { UpdateFilter(); });
    connect(cbAktivaComp, &QCheckBox::toggled, this, [this] { UpdateFilter(); });
    connect(cbAktivaUsers, &QCheckBox::toggled, this, [this](bool on) {
        // Clearing it also shows the inactive companies of the user.
        if (!on)
            cbAktivaComp->setChecked(false);
        // A row being edited is finished before the filter changes which rows exist in the view.
        // Clearing a ticked cbAktivaComp above has already run UpdateFilter once; it runs again
        // below because the focused user may be another one after the user list got its new
        // filter.
        if (cdsUsers.Active()) {
            cdsUsers.CheckBrowseMode();
            cdsUsers.SetFiltered(on);
        }
        UpdateFilter();
    });
    // Both tabs show one dataset under different filters, so a tab with unsaved rights can't be
    // left. The signal comes after the switch, so the handler switches back: arriving at 0 returns
    // to 1, arriving at 1 returns to 0. The static flag keeps that return from being handled as a
    // new change. Only cdsUserSettings is tested, so a pending company edit doesn't hold the tab.
    connect(pcMain, &QTabWidget::currentChanged, this, [this](int index) {
        static bool reverting = false;
        if (reverting)
            return;
        const bool busy = cdsUserSettings.Active()
                          && (cdsUserSettings.ChangeCount() > 0 || cdsUserSettings.State() != db::DataSetState::Browse);
        if (busy) {
            reverting = true;
            pcMain->setCurrentIndex(index == 0 ? 1 : 0);
            reverting = false;
            return;
        }
        UpdateFilter();
    });

    // The rights rows: the look-ups, the count per company and who a row shows on which tab.
    cdsUserSettings.OnCalcFields = [this](db::ClientDataSet& ds) {
        // FindUser and FindCompany place the cache cursor on the row whose name is then read, so
        // each text call must follow its own successful find. A blank or unknown key, or no
        // registry, leaves the name blank instead of showing one from a previous row.
        data::TvbnLicenser* lic = registry();
        const QString userId = text(ds, "USERID");
        const QString guid = text(ds, "GUID");
        QString namn;
        QString company;
        if (lic && !userId.trimmed().isEmpty() && lic->FindUser(userId))
            namn = text(lic->cdsCacheUsers, "NAMN");
        if (lic && !guid.trimmed().isEmpty() && lic->FindCompany(guid))
            company = text(lic->cdsCacheCompanies, "NAME");
        ds.FieldByName(QStringLiteral("NAMN")).SetAsString(namn);
        ds.FieldByName(QStringLiteral("CompanyName")).SetAsString(company);
        // Counts the active rows with this row's GUID: a company with rows J, J and N shows 2.
        // Only the user tab has the column, so the company tab gets 0. The whole of m_counter is
        // walked for each calculated row, so 20 rows over 1000 rights cost 20000 comparisons;
        // hence DoNotCalculate during bulk work. viewValue reads by row number and leaves the
        // counter's cursor alone.
        int count = 0;
        if (!DoNotCalculate && pcMain->currentIndex() == 1 && m_counter.Active()) {
            const db::Field& g = m_counter.FieldByName(QStringLiteral("GUID"));
            const db::Field& a = m_counter.FieldByName(QStringLiteral("AKTIV"));
            for (int row = 0; row < m_counter.RecordCount(); ++row) {
                if (sameText(m_counter.viewValue(row, g).toString(), guid) && isJ(m_counter.viewValue(row, a).toString()))
                    ++count;
            }
        }
        ds.FieldByName(QStringLiteral("NoOfUsers")).SetAsInteger(count);
    };
    cdsUserSettings.OnFilterRecord = [this](db::ClientDataSet& ds, bool& accept) {
        // The open tab picks both the key to match and the Aktiva box that applies. With company A
        // focused, a row for A with AKTIV N passes only when cbAktivaFtg is cleared, and a row for
        // company B never passes. The focus is read when the filter is evaluated, so a focus move
        // has no effect until rebindGrids makes the dataset filter again.
        const bool onlyActive = pcMain->currentIndex() == 0 ? cbAktivaFtg->isChecked() : cbAktivaComp->isChecked();
        if (pcMain->currentIndex() == 0)
            accept = sameText(text(ds, "GUID"), focusedGuid());
        else
            accept = sameText(text(ds, "USERID"), focusedUserId());
        if (accept && onlyActive)
            accept = isJ(text(ds, "AKTIV"));
    };
    cdsUserSettings.OnNewRecord = [this](db::ClientDataSet& ds) {
        // The focused side supplies its half of the key: GUID on the company tab, USERID on the
        // user tab. That value and AKTIV J also let the new row pass OnFilterRecord; without them
        // it would vanish from the grid it was added in. The other half of the key stays blank.
        for (const QString& field : kJaFields)
            ds.FieldByName(field).SetAsString(QStringLiteral("J"));
        ds.FieldByName(QStringLiteral("EPOSTATTEST")).SetAsString(QStringLiteral("N"));
        if (pcMain->currentIndex() == 0)
            ds.FieldByName(QStringLiteral("GUID")).SetAsString(focusedGuid());
        else
            ds.FieldByName(QStringLiteral("USERID")).SetAsString(focusedUserId());
    };
    cdsUsers.OnFilterRecord = [](db::ClientDataSet& ds, bool& accept) { accept = isJ(text(ds, "AKTIV")); };
    for (db::ClientDataSet* ds : {&cdsUserSettings, &cdsUsers}) {
        // Only the two datasets in this loop report edits by themselves. The company list isn't
        // among them, which is why aChangeForetagExecute calls StartEdit on its own.
        ds->AfterEdit = [this](db::ClientDataSet&) { StartEdit(); };
        ds->AfterInsert = [this](db::ClientDataSet&) {
            // The new row's key comes from those still without a row.
            if (grid::GridColumn* id = cxgUsers->columnByField(QStringLiteral("USERID"))) {
                id->comboItems.clear();
                for (const QString& choice : FreeChoices())
                    id->comboItems.append({choice, QString()});
            }
            StartEdit();
        };
        connect(ds, &db::ClientDataSet::stateChanged, this, [this] { updateActions(); });
    }
}

// Turns focus arriving in one of the four grids into a GridEnter call and passes the event on to
// the base class in any case. pcMain is tested first because the destructor deletes the tabs with
// their grids and then sets it to null; the grid pointers may not be touched after that.
bool TFramePropFtg::eventFilter(QObject* watched, QEvent* event)
{
    if (pcMain && event->type() == QEvent::FocusIn) {
        for (grid::DataGrid* g : {cxgCompanies, cxgUsers, cxgUserList, cxgUserComp}) {
            if (watched == g->view())
                data::RunAction([this, g] { GridEnter(g); });
                updateActions();
        }
    }
    return data::TFramePropGrund::eventFilter(watched, event);
}

// Points the shared popup menu at the entered grid and shows "Egenskaper" only for the two lists
// whose rows open a dialog. It runs on each FocusIn, so its work has to bear repeating.
void TFramePropFtg::GridEnter(grid::DataGrid* grid)
{
    SetPopupGrid(grid->view());
    miEgenskaper->setVisible(grid == cxgCompanies || grid == cxgUserList);
    // A company without users gets its first row at once; not while the page reloads or without
    // a company to put it in.
    if (grid == cxgUsers && !m_reloading && !focusedGuid().isEmpty())
        m_devExpress->AddEmptyLine(*cxgUsers);
}

TFramePropFtg::~TFramePropFtg()
{
    // The grids go before the datasets they show; unbinding them instead would build widgets
    // while the window around the page is being torn down.
    for (grid::DataGrid* g : {cxgCompanies, cxgUsers, cxgUserList, cxgUserComp})
        g->view()->removeEventFilter(this);
    delete pcMain;
    pcMain = nullptr;
    // The handlers capture this page, so they are cut off before the datasets are destroyed as
    // members. A dataset that changes state while closing then has nothing left to call.
    cdsUserSettings.disconnect(this);
    cdsUsers.disconnect(this);
    for (db::ClientDataSet* ds : {&cdsUserSettings, &cdsUsers}) {
        ds->OnCalcFields = nullptr;
        ds->OnFilterRecord = nullptr;
        ds->OnNewRecord = nullptr;
        ds->AfterEdit = nullptr;
        ds->AfterInsert = nullptr;
    }
    // m_counter is a second cursor on the rows of cdsUserSettings, so it is closed while its
    // source still exists. Close and reread keep the same order.
    m_counter.Close();
}

// Defines columns, styles and edit rules once, in the constructor; the datasets are attached later
// by rereadCompanies and rebindGrids. The two rights grids share one recipe and the same dataset,
// and differ in the columns that identify a row and in the count.
void TFramePropFtg::setUpGrids()
{
    cxgCompanies->addColumn(QStringLiteral("NAME"), QStringLiteral("Företag"), 230).setSummary(grid::SummaryKind::Count, QStringLiteral("0"));
    cxgCompanies->setFooterVisible(true);
    cxgCompanies->setEditable(false);
    // The company the session works in is bold. It is also the one that can't be deleted, both in
    // updateActions and in aRaderaFtgExecute. The row number is a view position, so the value is
    // read with viewValue and the list's cursor, which is the page's focus, stays put.
    cxgCompanies->model().OnGetCellStyle = [this](int row, const grid::GridColumn&, grid::CellStyle& style) {
        data::TvbnData* data = DataModule();
        db::ClientDataSet& list = companies();
        if (data && list.Active() && sameText(list.viewValue(row, list.FieldByName(QStringLiteral("GUID"))).toString(),
                                              data->UserInformation.CompanyGuid))
            style.bold = true;
    };

    const auto rightsGrid = [this](grid::DataGrid& g, bool companyTab) {
        if (companyTab) {
            g.addColumn(QStringLiteral("USERID"), QStringLiteral("Id"), 80).setEditorKind(grid::CellEditorKind::Combo);
            g.addColumn(QStringLiteral("NAMN"), QStringLiteral("Namn"), 160).setReadOnly(true);
        } else {
            g.addColumn(QStringLiteral("CompanyName"), QStringLiteral("Namn"), 180).setReadOnly(true);
        }
        for (const auto& [field, caption] : kRights) {
            if (QLatin1String(field) == QLatin1String("ATTESTBELOPP"))
                g.addColumn(QLatin1String(field), QString::fromUtf8(caption), 90).setDisplayFormat(QStringLiteral("###,###,###,##0"));
            else
                addJnColumn(g, QLatin1String(field), QString::fromUtf8(caption));
        }
        if (!companyTab)
            g.addColumn(QStringLiteral("NoOfUsers"), QStringLiteral("Antal"), 50).setReadOnly(true);
        // The cost objects' band is hidden.
        g.addColumn(QStringLiteral("OBJEKT1"), QStringLiteral("Objekt1"), 80).setVisible(false);
        g.addColumn(QStringLiteral("OBJEKT2"), QStringLiteral("Objekt2"), 80).setVisible(false);
        g.addColumn(QStringLiteral("EPOST"), QStringLiteral("Adress"), 180);
        addJnColumn(g, QStringLiteral("EPOSTATTEST"), QStringLiteral("Attest"));
        g.setEditable(true);
        // USERID opens for editing only when the dataset is inserting, this is the row being
        // inserted and its id is still blank. As soon as the record holds "AB1" the cell is
        // locked, and a wrong choice means cancelling the row. Existing rows can't change their
        // key, since Spara looks users up by it and would append a second user instead of renaming
        // the first.
        g.model().OnEditing = [this](int row, const grid::GridColumn& column) {
            // The key of a row is chosen once, while the new row is being made.
            if (column.fieldName() == QLatin1String("USERID"))
                return cdsUserSettings.State() == db::DataSetState::Insert && cdsUserSettings.isCurrentRowEdited(row)
                       && text(cdsUserSettings, "USERID").trimmed().isEmpty();
            return true;
        };
        g.model().OnGetCellStyle = [this, companyTab](int row, const grid::GridColumn&, grid::CellStyle& style) {
            if (companyTab && cdsUserSettings.Active()
                && !isJ(cdsUserSettings.viewValue(row, cdsUserSettings.FieldByName(QStringLiteral("AKTIV"))).toString()))
                style = grid::CellStyle::Grey();
        };
    };
    rightsGrid(*cxgUsers, true);
    rightsGrid(*cxgUserComp, false);

    cxgUserList->addColumn(QStringLiteral("USERID"), QStringLiteral("Id"), 80);
    cxgUserList->addColumn(QStringLiteral("NAMN"), QStringLiteral("Namn"), 180);
    cxgUserList->setEditable(false);
    cxgUserList->model().OnGetCellStyle = [this](int row, const grid::GridColumn&, grid::CellStyle& style) {
        if (cdsUsers.Active() && !isJ(cdsUsers.viewValue(row, cdsUsers.FieldByName(QStringLiteral("AKTIV"))).toString()))
            style = grid::CellStyle::Grey();
    };
}

// A Licenser set on the page goes before the shared vbnLicenser. Either can be null, so callers
// test the result or go through companies(), which throws instead.
data::TvbnLicenser* TFramePropFtg::registry() const
{
    return Licenser ? Licenser : data::vbnLicenser;
}

// Returns the registry's own dataset, not a copy. Its current record is the page's focused
// company, so code that moves this cursor also changes what focusedGuid, the filter and the delete
// action refer to, and has to restore it.
db::ClientDataSet& TFramePropFtg::companies() const
{
    data::TvbnLicenser* lic = registry();
    if (!lic)
        throw shared::EmyException(QStringLiteral("Företagsregistret är inte tillgängligt."));
    return lic->cdsAllCompanies;
}

// Blank means that no company is focused: no registry, or a list that is closed or empty. The
// buttons that need a company, and the first empty rights row in GridEnter, depend on this answer.
QString TFramePropFtg::focusedGuid() const
{
    data::TvbnLicenser* lic = registry();
    if (!lic || !lic->cdsAllCompanies.Active() || lic->cdsAllCompanies.IsEmpty())
        return QString();
    return text(lic->cdsAllCompanies, "GUID").trimmed();
}

// Reads the current row of the filtered user list, so with cbAktivaUsers ticked an inactive user
// can't be the focused one. Blank is returned when the list is closed or the filter leaves no row.
QString TFramePropFtg::focusedUserId() const
{
    if (!cdsUsers.Active() || cdsUsers.IsEmpty())
        return QString();
    return text(cdsUsers, "USERID").trimmed();
}

// Prepares the page without loading data: providers, stored grid layouts, panel widths and
// captions. UpdateFilter does nothing while cdsUserSettings is closed, so choosing the first tab
// here is harmless before the first Ladda.
void TFramePropFtg::Initiera()
{
    TFramePropGrund::Initiera();
    // Kept for support: the update of every company database is started elsewhere.
    bUpdateFtg->hide();
    DoNotCalculate = false;
    pcMain->setCurrentIndex(0);
    if (data::TvbnLicenser* lic = registry()) {
        // Both datasets use the connection the company list already has. It must be assigned
        // before reread opens them.
        for (db::ClientDataSet* ds : {&cdsUserSettings, &cdsUsers})
            ds->SetRemoteServer(lic->cdsAllCompanies.RemoteServer());
        cdsUserSettings.SetProviderName(QStringLiteral("dspUserSettings"));
        cdsUsers.SetProviderName(QStringLiteral("dspSystemUsers"));
    }
    // The stored layouts of the grids and the widths of the two left panels.
    for (grid::DataGrid* g : {cxgCompanies, cxgUsers, cxgUserList, cxgUserComp})
        m_devExpress->LoadStoredProperties(*g, objectName());
    {
        const auto settings = platform::registry();
        for (auto [panel, split] : {std::pair{pCompanies, m_splitFtg}, std::pair{pUserList, m_splitUsers}}) {
            // The designed width when none is stored.
            int width = settings->value(QStringLiteral("Forms/%1/%2/width").arg(objectName(), panel->objectName()), 0).toInt();
            if (width <= 0)
                width = 260;
            // With a splitter 1000 wide and no stored width the panels get 260 and 740. The floor
            // of 400 keeps the right-hand size positive when the splitter is narrower than the
            // left panel, for instance before it has been laid out; the splitter then shares out
            // the space it really has.
            split->setSizes({width, qMax(400, split->width() - width)});
        }
    }
    if (data::TvbnData* data = DataModule(); data && data->ErpSystem) {
        for (grid::DataGrid* g : {cxgUsers, cxgUserComp}) {
            if (!data->ErpSystem->Objekt1.Name.isEmpty())
                g->columnByField(QStringLiteral("OBJEKT1"))->setCaption(data->ErpSystem->Objekt1.Name);
            if (!data->ErpSystem->Objekt2.Name.isEmpty())
                g->columnByField(QStringLiteral("OBJEKT2"))->setCaption(data->ErpSystem->Objekt2.Name);
        }
    }
    updateActions();
}

// Companies are read before rights, because the rights filter needs a focused company to compare
// with. The page opens on the company the session works in. Clearing m_inEdit lets the next edit
// announce itself again through StartEdit.
void TFramePropFtg::Ladda()
{
    TFramePropGrund::Ladda();
    data::TvbnData* data = DataModule();
    rereadCompanies(data ? data->UserInformation.CompanyGuid : QString());
    reread();
    m_inEdit = false;
    updateActions();
}

// Layouts and widths are stored while the grids are still bound. The grids then let go of their
// datasets before those close, and m_counter closes before the dataset it was cloned from.
void TFramePropFtg::Close()
{
    TFramePropGrund::Close();
    for (grid::DataGrid* g : {cxgCompanies, cxgUsers, cxgUserList, cxgUserComp})
        m_devExpress->SaveStoredProperties(*g, objectName());
    {
        const auto settings = platform::registry();
        for (QWidget* panel : {pCompanies, pUserList})
            settings->setValue(QStringLiteral("Forms/%1/%2/width").arg(objectName(), panel->objectName()), panel->width());
    }
    for (grid::DataGrid* g : {cxgCompanies, cxgUsers, cxgUserList, cxgUserComp})
        g->setDataSet(nullptr);
    m_counter.Close();
    cdsUserSettings.Close();
    cdsUsers.Close();
}

// Reopens the company list and returns to the given company; a blank or unknown GUID leaves the
// cursor on the first row. The grid is unbound meanwhile so that it doesn't react to the
// intermediate positions. RecNo counts from 1 and grid rows from 0, so record 3 is focused as row
// 2. focusRecord comes after m_reloading is cleared, so a change of focus there does reach
// UpdateFilter.
void TFramePropFtg::rereadCompanies(const QString& guid)
{
    db::ClientDataSet& list = companies();
    m_reloading = true;
    cxgCompanies->setDataSet(nullptr);
    list.Close();
    list.Open();
    if (!guid.trimmed().isEmpty())
        list.Locate(QStringLiteral("GUID"), guid.trimmed(), db::LocateOption::CaseInsensitive);
    cxgCompanies->setDataSet(&list);
    m_reloading = false;
    if (!list.IsEmpty())
        cxgCompanies->focusRecord(list.RecNo() - 1);
}

// Reads users and rights from the server again, which discards whatever is still in their change
// logs; callers save or cancel first. The focused user's id is fetched before the close, since the
// position is lost with it. The company list is left alone, so its cursor should already be where
// the new filter needs it.
void TFramePropFtg::reread()
{
    const QString userId = focusedUserId();
    m_reloading = true;
    for (grid::DataGrid* g : {cxgUsers, cxgUserList, cxgUserComp})
        g->setDataSet(nullptr);
    m_counter.Close();
    // While the rights open, m_counter is closed and no count is possible, so NoOfUsers becomes 0.
    // rebindGrids recalculates it at the end if the user tab is showing.
    DoNotCalculate = true;
    try {
        cdsUsers.Close();
        cdsUsers.Open();
        cdsUsers.SetFiltered(cbAktivaUsers->isChecked());
        cdsUserSettings.Close();
        cdsUserSettings.Open();
        // The clone is made without the filter and therefore sees the rows of all companies and
        // users, the inactive ones included. Both the count and FreeChoices depend on that. It has
        // to be cloned anew after each reopen.
        m_counter.CloneCursor(cdsUserSettings, true);
    } catch (...) {
        // The flags are put back before the error travels on. Left set, they would keep later
        // focus moves from filtering and the count at 0.
        DoNotCalculate = false;
        m_reloading = false;
        throw;
    }
    DoNotCalculate = false;
    // If the user is gone or now hidden by the active filter, Locate finds nothing and the list
    // stays where opening it left the cursor.
    if (!userId.isEmpty())
        cdsUsers.Locate(QStringLiteral("USERID"), userId, db::LocateOption::CaseInsensitive);
    else
        cdsUsers.First();
    m_reloading = false;
    rebindGrids();
}

// The common last step after a change of focus, filter, tab or data: ends an edit in progress,
// filters, recalculates, binds the three grids and renews the database label. The company grid
// isn't bound here but in rereadCompanies.
void TFramePropFtg::rebindGrids()
{
    m_reloading = true;
    cdsUserSettings.CheckBrowseMode();
    // The filter is already on as a rule, and its handler depends on a focus the dataset knows
    // nothing about. Switching it off and on makes each row be tested against the new company or
    // user.
    cdsUserSettings.SetFiltered(false);
    cdsUserSettings.SetFiltered(true);
    // Counts made while the company tab was open, or while DoNotCalculate was set, are 0. They are
    // worked out again before the user tab's grid shows them.
    if (pcMain->currentIndex() == 1)
        cdsUserSettings.RecalculateFields();
    cdsUserSettings.First();
    cxgUsers->setDataSet(&cdsUserSettings);
    cxgUserComp->setDataSet(&cdsUserSettings);
    cxgUserList->setDataSet(&cdsUsers);
    m_reloading = false;
    if (data::TvbnLicenser* lic = registry(); lic && lic->cdsAllCompanies.Active() && !lic->cdsAllCompanies.IsEmpty()) {
        const QString databas = text(lic->cdsAllCompanies, "DATABAS").trimmed();
        lDatabas->setText(QStringLiteral("Databas: %1").arg(databas));
    } else {
        lDatabas->clear();
    }
    updateActions();
}

// Called from signals that can arrive before Ladda or after Close; with the rights closed there is
// nothing to filter.
void TFramePropFtg::UpdateFilter()
{
    if (!cdsUserSettings.Active())
        return;
    rebindGrids();
}

// Returns false when the currentChanged handler has switched back because of unsaved rights, and
// also for an index without a tab, which QTabWidget ignores.
bool TFramePropFtg::SetTab(int index)
{
    pcMain->setCurrentIndex(index);
    return pcMain->currentIndex() == index;
}

// Logged changes and a row still being typed in are separate: a row in edit may not have reached
// the change log yet, so the dataset state is tested too. Logged changes count only while the
// company list is open, whereas an open edit counts on its own.
bool TFramePropFtg::InEdit() const
{
    const data::TvbnLicenser* lic = registry();
    const bool listOpen = lic && lic->cdsAllCompanies.Active();
    const bool changes = (listOpen && lic->cdsAllCompanies.ChangeCount() > 0) || (cdsUserSettings.Active() && cdsUserSettings.ChangeCount() > 0)
                         || (cdsUsers.Active() && cdsUsers.ChangeCount() > 0);
    const bool editing = (cdsUsers.Active() && cdsUsers.State() != db::DataSetState::Browse)
                         || (cdsUserSettings.Active() && cdsUserSettings.State() != db::DataSetState::Browse);
    return (listOpen && changes) || editing;
}

// Sends the edit event once per round of editing, however many rows are touched. Ladda, Spara and
// Avbryt clear m_inEdit and so start a new round. The buttons are refreshed each time, also when
// the event isn't sent.
void TFramePropFtg::StartEdit()
{
    if (!m_inEdit) {
        m_inEdit = true;
        DoEditEvent(true);
    }
    updateActions();
}

// Company actions wait until nothing is unsaved. User actions are stopped only by unsaved rights,
// because they end in reread, which would throw those rights away. The session's own company can't
// be chosen for deletion.
void TFramePropFtg::updateActions()
{
    const bool inEdit = InEdit();
    const QString guid = focusedGuid();
    data::TvbnData* data = DataModule();
    const bool hasCompany = !guid.isEmpty();
    aNytt->setEnabled(!inEdit);
    aChangeForetag->setEnabled(!inEdit && hasCompany);
    aUpdateFtg->setEnabled(!inEdit && hasCompany);
    aRaderaFtg->setEnabled(!inEdit && hasCompany && !(data && sameText(guid, data->UserInformation.CompanyGuid)));
    const bool rightsSaved = !cdsUserSettings.Active() || cdsUserSettings.ChangeCount() == 0;
    aNyUser->setEnabled(rightsSaved);
    aChangeUser->setEnabled(rightsSaved);
    aSynka->setEnabled(rightsSaved);
}

// Lists the keys that can still be added for the focused company or user. If the company has rows
// for A1 and the inactive B2, and the users are A1, B2 and C3, only C3 is offered. Taken keys are
// kept in upper case for the comparison, while the choices keep the spelling of their source. With
// a needed dataset closed the list is empty.
QStringList TFramePropFtg::FreeChoices() const
{
    QStringList taken;
    QStringList choices;
    if (!cdsUserSettings.Active())
        return choices;
    const bool companyTab = pcMain->currentIndex() == 0;
    {
        // Every row of the focused company or user counts, the inactive ones the filter hides too.
        // The second cursor: a clone made here would end an insert in progress.
        const db::ClientDataSet& rights = m_counter;
        if (!rights.Active())
            return choices;
        // The two key fields swap roles with the tab: owner is the side that must match the focus,
        // key is the side collected as taken.
        const db::Field& owner = rights.FieldByName(companyTab ? QStringLiteral("GUID") : QStringLiteral("USERID"));
        const db::Field& key = rights.FieldByName(companyTab ? QStringLiteral("USERID") : QStringLiteral("GUID"));
        const QString focused = companyTab ? focusedGuid() : focusedUserId();
        for (int row = 0; row < rights.RecordCount(); ++row) {
            if (sameText(rights.viewValue(row, owner).toString(), focused))
                taken << rights.viewValue(row, key).toString().trimmed().toUpper();
        }
    }
    if (companyTab) {
        if (!cdsUsers.Active())
            return choices;
        // The user list itself may be filtered to active users. The clone has no filter, so
        // inactive users can be given rights too. Reading by row number also leaves the focused
        // user alone.
        db::ClientDataSet all;
        all.CloneCursor(const_cast<db::ClientDataSet&>(cdsUsers), true);
        for (int row = 0; row < all.RecordCount(); ++row) {
            const QString userId = all.viewValue(row, all.FieldByName(QStringLiteral("USERID"))).toString().trimmed();
            if (!userId.isEmpty() && !taken.contains(userId.toUpper()))
                choices << userId;
        }
    } else if (const data::TvbnLicenser* lic = registry(); lic && lic->cdsAllCompanies.Active()) {
        const db::ClientDataSet& list = lic->cdsAllCompanies;
        for (int row = 0; row < list.RecordCount(); ++row) {
            const QString guid = list.viewValue(row, list.FieldByName(QStringLiteral("GUID"))).toString().trimmed();
            if (!guid.isEmpty() && !taken.contains(guid.toUpper()))
                choices << guid;
        }
    }
    return choices;
}

// ---------------------------------------------------------------------------------------------
// Save and cancel

namespace {

// One rights row as the company database's users row takes it.
struct RightsRow {
    // Keeps the spelling of the record; Spara compares it in upper case when it groups rows by
    // company.
    QString guid;
    QString company;
    // Values by field name, one for each entry in kCopied. A name the company database's dataset
    // doesn't have is skipped when the row is written.
    QVariantMap values;
};

} // namespace

// Each company database concerned gets its rows applied but not committed, then the registry is
// applied, and only then are the commits made, the registry's last. A refusal in any of the apply
// steps therefore rolls everything back and leaves the edits on the page. Once commits have begun,
// a rollback reaches only what isn't committed yet. New work that can fail belongs before the
// first Commit.
bool TFramePropFtg::Spara()
{
    data::TvbnData* session = DataModule();
    data::TvbnLicenser* lic = registry();
    if (!session || !lic || !cdsUserSettings.Active())
        return TFramePropGrund::Spara();
    // The registry and the company databases' users are written as SYSDBA.
    if (!session->CheckSysDba())
        throw shared::EmyException(QStringLiteral("Lösenordet för SYSDBA behövs för att spara företagen och behörigheterna."));
    // Rows still being edited are posted first. Otherwise their values would be missing from the
    // change logs that the rest of the method relies on.
    cdsUserSettings.CheckBrowseMode();
    cdsUsers.CheckBrowseMode();
    companies().CheckBrowseMode();

    data::HourGlass hourGlass;
    const QString guid = focusedGuid();
    const QString userId = focusedUserId();
    const bool aktiva = cbAktivaFtg->isChecked();
    // The filter runs and walks below would otherwise count users for each row. NoOfUsers isn't in
    // kCopied, so skipping the count changes nothing that is written.
    DoNotCalculate = true;
    // Puts the flag, the Aktiva box and the filter back on each way out, exceptions included. The
    // blocker keeps setChecked from starting UpdateFilter through toggled, as it is called once
    // explicitly. An error is logged and not passed on, because throwing from a destructor while
    // another exception is on its way would end the program.
    struct Restore {
        TFramePropFtg& page;
        bool aktiva;
        ~Restore()
        {
            page.DoNotCalculate = false;
            const QSignalBlocker block(page.cbAktivaFtg);
            page.cbAktivaFtg->setChecked(aktiva);
            try {
                page.UpdateFilter();
            } catch (...) {
                diag::caught(QStringLiteral("Företagsfiltret kunde inte återställas"));
            }
        }
    } restore{*this, aktiva};
    {
        // Inactive rows are written too.
        const QSignalBlocker block(cbAktivaFtg);
        cbAktivaFtg->setChecked(false);
    }
    UpdateFilter();

    // The rows shown, in their order, and every other row with unsaved changes: a change made
    // while another company or user was focused belongs into its company database as well.
    QList<RightsRow> rows;
    // User and company together identify a row, for example "AB1|{GUID}", so the second pass
    // doesn't take a shown row twice. The bar keeps the two parts apart: without it "A" with "B1"
    // and "AB" with "1" would give the same key.
    QStringList seen;
    const auto take = [&](db::ClientDataSet& ds) {
        const QString key = text(ds, "USERID").trimmed().toUpper() + QLatin1Char('|') + text(ds, "GUID").trimmed().toUpper();
        if (seen.contains(key))
            return;
        seen << key;
        RightsRow row;
        row.guid = text(ds, "GUID").trimmed();
        row.company = text(ds, "CompanyName").trimmed();
        for (const QString& field : kCopied)
            row.values.insert(field, ds.FieldByName(field).AsVariant());
        rows << row;
    };
    for (cdsUserSettings.First(); !cdsUserSettings.Eof(); cdsUserSettings.Next())
        take(cdsUserSettings);
    {
        // The clone sees past the filter. If AB1 was changed under company A and the focus then
        // moved to B, the first pass takes B's rows and this one adds AB1 in A. Rows outside the
        // view without changes are left out, so their company databases aren't opened.
        db::ClientDataSet all;
        all.CloneCursor(cdsUserSettings, true);
        for (all.First(); !all.Eof(); all.Next()) {
            const db::UpdateStatus status = all.UpdateStatus();
            if (status == db::UpdateStatus::Modified || status == db::UpdateStatus::Inserted)
                take(all);
        }
    }
    // One company database after the other, each opened once, in the order first met.
    QStringList order;
    for (const RightsRow& row : rows) {
        if (!order.contains(row.guid.toUpper()))
            order << row.guid.toUpper();
    }

    // Owns the extra data modules, and with them their open transactions, until all have been
    // committed. An instance is added before it connects, so rollbackAll also covers the one that
    // fails.
    std::vector<std::unique_ptr<data::TvbnData>> opened;
    // Each rollback has its own try, so one database that can't be reached doesn't keep the others
    // from being rolled back. It runs while the original error is being handled, and that error is
    // the one the user should see.
    const auto rollbackAll = [&] {
        for (auto& db : opened) {
            try {
                db->IBDatabase.Rollback();
                db->IBDatabase.Close();
            } catch (...) {
                diag::caught(QStringLiteral("En företagsdatabas kunde inte återställas"));
            }
        }
        try {
            lic->Rollback();
        } catch (...) {
            diag::caught(QStringLiteral("Behörighetssystemets transaktion kunde inte återställas"));
        }
    };
    try {
        for (const QString& companyGuid : order) {
            // A readable name for the message when the company isn't in the registry: the company
            // name of its first row, or the GUID if that name is blank.
            QString label;
            for (const RightsRow& row : rows) {
                if (row.guid.toUpper() == companyGuid) {
                    label = row.company.isEmpty() ? row.guid : row.company;
                    break;
                }
            }
            if (!lic->FindCompany(companyGuid))
                throw shared::EmyException(QStringLiteral("Kan inte hitta %1").arg(label));
            const QString name = text(lic->cdsCacheCompanies, "NAME").trimmed();
            const QString databas = text(lic->cdsCacheCompanies, "DATABAS").trimmed();
            auto other = data::TvbnData::CreateSecondInstance(*session);
            data::TvbnData& db = *other;
            opened.push_back(std::move(other));
            try {
                db.AimAtCompany(databas);
                db.cdsUsers.Open();
                for (const RightsRow& row : rows) {
                    if (row.guid.toUpper() != companyGuid)
                        continue;
                    const QString id = row.values.value(QStringLiteral("USERID")).toString().trimmed();
                    // A user the company database already has is updated, any other is appended,
                    // so saving the same rows twice doesn't create duplicates.
                    if (db.cdsUsers.Locate(QStringLiteral("USERID"), id, db::LocateOption::CaseInsensitive))
                        db.cdsUsers.Edit();
                    else
                        db.cdsUsers.Append();
                    for (auto it = row.values.cbegin(); it != row.values.cend(); ++it) {
                        if (db::Field* f = db.cdsUsers.FindField(it.key()))
                            f->SetValue(it.value());
                    }
                    db.cdsUsers.Post();
                }
                // The catcher has to exist before ApplyUpdates to pick up the reason for a
                // refusal. With 0 errors allowed, the first refused row is enough to fail this
                // company and with it the whole save.
                RefusalCatcher refusal(db.cdsUsers);
                if (db.cdsUsers.ApplyUpdates(0) > 0)
                    throw shared::EmyException(refusal.text());
            } catch (const std::exception& e) {
                throw shared::EmyException(
                    QStringLiteral("Kunde inte spara ändringar i %1!\r\n\r\n%2").arg(name, shared::MessageOf(e)));
            }
        }
        // The registry, once every company database has taken its rows.
        for (db::ClientDataSet* ds : {&cdsUserSettings, &companies()}) {
            if (ds->ChangeCount() == 0)
                continue;
            // A null string stands for success here; it becomes non-null when a refusal or an
            // exception has supplied a reason. The log is kept after applying, since the
            // transaction can still be rolled back and the user must then be able to save the same
            // changes again.
            QString why;
            try {
                RefusalCatcher refusal(*ds);
                if (ds->ApplyUpdatesKeepLog(0) > 0)
                    why = refusal.text();
            } catch (const std::exception& e) {
                why = shared::MessageOf(e);
            }
            if (!why.isNull())
                throw shared::EmyException(QStringLiteral("Kunde inte spara ändringar i behörighetssystemet!\r\n\r\n%1").arg(why));
        }
        for (auto& db : opened) {
            try {
                db->IBDatabase.Commit();
            } catch (const std::exception& e) {
                throw shared::EmyException(QStringLiteral("Kunde inte spara ändringar i %1!\r\n\r\n%2")
                                               .arg(db->UserInformation.DatabaseName, shared::MessageOf(e)));
            }
            db->IBDatabase.Close();
        }
        lic->Commit();
    } catch (...) {
        rollbackAll();
        throw;
    }
    // Only now, with all commits made, are the changes final and the logs emptied. Doing it
    // earlier would lose the edits if a commit failed.
    cdsUserSettings.MergeChangeLog();
    companies().MergeChangeLog();
    opened.clear();

    // Registry users are saved by UserExecute and not here, so nothing in this log is to be
    // written. The lists are then read again with the same company and user in focus.
    cdsUsers.CancelUpdates();
    m_inEdit = false;
    rereadCompanies(guid);
    reread();
    if (!userId.isEmpty())
        cdsUsers.Locate(QStringLiteral("USERID"), userId, db::LocateOption::CaseInsensitive);
    lic->EmptyCache();
    TFramePropGrund::Spara();
    updateActions();
    return true;
}

void TFramePropFtg::Avbryt()
{
    // Cancel drops the row being typed in, and CancelUpdates the changes already logged; both are
    // needed, in that order. The company list is included because aChangeForetagExecute leaves its
    // changes in that log. Afterwards everything is read from the server again with the same
    // company focused.
    data::HourGlass hourGlass;
    const QString guid = focusedGuid();
    DoNotCalculate = true;
    for (db::ClientDataSet* ds : {&cdsUserSettings, &cdsUsers}) {
        if (ds->Active()) {
            if (ds->State() != db::DataSetState::Browse)
                ds->Cancel();
            ds->CancelUpdates();
        }
    }
    if (data::TvbnLicenser* lic = registry(); lic && lic->cdsAllCompanies.Active()) {
        if (lic->cdsAllCompanies.State() != db::DataSetState::Browse)
            lic->cdsAllCompanies.Cancel();
        lic->cdsAllCompanies.CancelUpdates();
    }
    DoNotCalculate = false;
    m_inEdit = false;
    rereadCompanies(guid);
    reread();
    TFramePropGrund::Avbryt();
    updateActions();
}

// ---------------------------------------------------------------------------------------------
// Companies

void TFramePropFtg::aNyttExecute()
{
    // Without the SYSDBA password the action ends quietly, unlike Spara, which throws so that the
    // user knows nothing was saved. After the wizard the GUID is fetched before rereadCompanies
    // closes the list, so the focus survives the reload.
    data::TvbnData* data = DataModule();
    if (!data || !data->CheckSysDba())
        return;
    if (!ExecNewCompany)
        throw shared::EmyException(QStringLiteral("Guiden för nytt företag finns inte i den här installationen."));
    if (ExecNewCompany(*this)) {
        rereadCompanies(focusedGuid());
        reread();
    }
}

void TFramePropFtg::aChangeForetagExecute()
{
    // Nothing is written to the server here. An accepted change is posted to the list's log and
    // puts the page into edit, so Spara stores it or Avbryt takes it back. If the dialog is
    // cancelled, only an open edit is undone. The cache is emptied because OnCalcFields takes
    // company names from it.
    db::ClientDataSet& list = companies();
    if (!list.Active() || list.IsEmpty() || !ExecCompanyDialog)
        return;
    const bool ok = ExecCompanyDialog(*this, list);
    if (ok) {
        if (list.State() != db::DataSetState::Browse)
            list.Post();
        if (list.ChangeCount() > 0)
            StartEdit();
    } else if (list.State() != db::DataSetState::Browse) {
        list.Cancel();
    }
    if (data::TvbnLicenser* lic = registry())
        lic->EmptyCache();
}

void TFramePropFtg::aUpdateFtgExecute()
{
    if (ExecUpdateFtg)
        ExecUpdateFtg(*this, companies());
}

void TFramePropFtg::aRaderaFtgExecute()
{
    // Two confirmations and the SYSDBA password come before anything is touched. After the drop
    // there is no way back, so the log row, the removal of the company row, the commit and the
    // reload each catch their own errors and add them to failed, and the remaining steps are still
    // attempted.
    data::TvbnData* data = DataModule();
    data::TvbnLicenser* lic = registry();
    db::ClientDataSet& list = companies();
    if (!data || !lic || !list.Active() || list.IsEmpty())
        return;
    const QString guid = focusedGuid();
    if (sameText(guid, data->UserInformation.CompanyGuid))
        throw shared::EmyException(QStringLiteral("Går inte att radera aktuellt företag!"));
    const QString name = text(list, "NAME").trimmed();
    const QString databas = text(list, "DATABAS").trimmed();
    if (!data->CheckSysDba())
        return;
    const fb::Target target = data->DirectTarget(databas);
    QString folder = target.connectionString();
    // Splits the target for the question: "srv:C:\Data\ACME.FDB" with the database ACME.FDB leaves
    // "srv:C:\Data\", and the message puts folder and name together again.
    if (folder.endsWith(databas))
        folder.chop(databas.size());
    if (shared::MessageDlg(QStringLiteral("Radera företaget %1?\r\n\r\nFöljande databas kommer att raderas:\r\n%2%3\r\n\r\nSe till så "
                                          "att den är säkerhetskopierad innan Du fortsätter!")
                               .arg(name, folder, databas),
                           shared::mtConfirmation, {shared::mbYes, shared::mbNo}, 0)
        != shared::mrYes)
        return;
    if (shared::MessageDlg(QStringLiteral("Du är helt säker på att företaget %1 ska raderas?").arg(name), shared::mtConfirmation,
                           {shared::mbYes, shared::mbNo}, 0)
        != shared::mrYes)
        return;

    // The database first: while it exists, the company stays registered.
    lic->IBCompany.Close();
    // An "invalid database handle" error isn't counted as a failed drop, and the method goes on.
    // Any other error stops it before the log or the registry has changed, so the company is still
    // listed.
    try {
        fb::dropDatabase(target, fb::Credentials{kSysDba, data->UserInformation.SysDba});
    } catch (const fb::Error& e) {
        if (!e.message().toLower().contains(QLatin1String("invalid database handle")))
            throw shared::EmyException(QStringLiteral("Företaget %1 har inte raderats: databasen %2 kunde inte raderas.\r\n\r\n%3")
                                           .arg(name, databas, e.message()));
    }

    QStringList failed;
    try {
        db::ClientDataSet& log = lic->cdsLog;
        if (!log.Active())
            log.Open();
        log.Append();
        log.FieldByName(QStringLiteral("TIDPUNKT")).SetAsDateTime(QDateTime::currentDateTime());
        log.FieldByName(QStringLiteral("USERID")).SetAsString(data->UserInformation.UserId);
        log.FieldByName(QStringLiteral("RUTIN")).SetAsString(QStringLiteral("FÖRETAG"));
        log.FieldByName(QStringLiteral("ATGARD")).SetAsString(QStringLiteral("RADERA"));
        // The text is cut to 100 characters with the company name first, so a very long name
        // shortens or pushes out the database name.
        log.FieldByName(QStringLiteral("LOGGNING")).SetAsString(QStringLiteral("%1 %2").arg(name, databas).left(100));
        log.Post();
        RefusalCatcher refusal(log);
        if (log.ApplyUpdates(0) > 0) {
            // The refused row is removed from the log dataset, so that it isn't left pending.
            log.CancelUpdates();
            failed << QStringLiteral("loggraden kunde inte skrivas (%1)").arg(refusal.text());
        }
        log.Close();
    } catch (const std::exception& e) {
        lic->cdsLog.Close();
        failed << QStringLiteral("loggraden kunde inte skrivas (%1)").arg(shared::MessageOf(e));
    }
    try {
        // The row is found by its GUID again, so the deletion doesn't depend on where the cursor
        // stands. The action is disabled while the list has unsaved changes, so this deletion is
        // the only change ApplyUpdates sends.
        if (list.Locate(QStringLiteral("GUID"), guid, db::LocateOption::CaseInsensitive)) {
            list.Delete();
            RefusalCatcher refusal(list);
            if (list.ApplyUpdates(0) > 0) {
                list.CancelUpdates();
                failed << QStringLiteral("företagsraden kunde inte tas bort (%1)").arg(refusal.text());
            }
        }
    } catch (const std::exception& e) {
        list.CancelUpdates();
        failed << QStringLiteral("företagsraden kunde inte tas bort (%1)").arg(shared::MessageOf(e));
    }
    // Committed even when a step above failed, so that what did succeed is kept: a refused log row
    // doesn't keep the company row from being removed.
    try {
        lic->Commit();
    } catch (const std::exception& e) {
        failed << QStringLiteral("ändringarna i behörighetssystemet kunde inte sparas (%1)").arg(shared::MessageOf(e));
    }

    try {
        // The deleted company can't be focused any more, so the list goes to the session's own
        // company, which the check at the top guarantees isn't the deleted one.
        rereadCompanies(data->UserInformation.CompanyGuid);
        reread();
    } catch (const std::exception& e) {
        failed << QStringLiteral("listorna kunde inte läsas om (%1)").arg(shared::MessageOf(e));
    }
    lic->EmptyCache();
    if (failed.isEmpty())
        shared::MessageDlg(QStringLiteral("Företaget %1 med databasen %2 har raderats!").arg(name, databas), shared::mtInformation,
                           {shared::mbOK}, 0);
    else
        data::ShowErrorMsg(QStringLiteral("Databasen %2 för företaget %1 har raderats, men %3.")
                               .arg(name, databas, failed.join(QStringLiteral(" och "))));
}

// ---------------------------------------------------------------------------------------------
// Registry users

void TFramePropFtg::UserExecute(bool isNew)
{
    // Works on the registry's cdsLicensUsers, not on the cdsUsers shown in the list, and commits
    // at once; Spara and Avbryt have no part in it. That is why the button is disabled while
    // rights are unsaved.
    data::TvbnData* data = DataModule();
    data::TvbnLicenser* lic = registry();
    if (!data || !lic)
        return;
    const QString userId = isNew ? QString() : focusedUserId();
    if (!isNew && userId.isEmpty())
        return;
    db::ClientDataSet& users = lic->cdsLicensUsers;
    // Closes the list on each way out: a refused password, a cancelled dialog, an error or
    // success. A row still being inserted or edited is dropped first. Errors are only logged,
    // since a destructor may run while another exception is under way.
    struct CloseList {
        db::ClientDataSet& ds;
        ~CloseList()
        {
            try {
                if (ds.Active() && ds.State() != db::DataSetState::Browse)
                    ds.Cancel();
                ds.Close();
            } catch (...) {
                diag::caught(QStringLiteral("Företagslistan kunde inte stängas"));
            }
        }
    } closeList{users};
    users.Close();
    users.Open();
    if (isNew) {
        users.Append();
        users.FieldByName(QStringLiteral("TYP")).SetAsInteger(0);
        users.FieldByName(QStringLiteral("AKTIV")).SetAsString(QStringLiteral("J"));
    } else if (!users.Locate(QStringLiteral("USERID"), userId, db::LocateOption::CaseInsensitive)) {
        throw shared::EmyException(QStringLiteral("Kan inte hitta användaren %1").arg(userId));
    }
    if (!data->CheckSysDba())
        return;

    TUserNewFtg dialog(*data, users, this);
    const bool ok = ExecUserDialog(dialog);
    if (!ok) {
        if (users.State() != db::DataSetState::Browse)
            users.Cancel();
        return;
    }
    if (users.State() != db::DataSetState::Browse)
        users.Post();
    // Taken from the posted record, because a new user has no id until the dialog has been filled
    // in. It is used further down to find the user again after the reload.
    const QString savedId = text(users, "USERID").trimmed();

    bool allCompanies = false;
    if (!isNew && cdsUsers.Locate(QStringLiteral("USERID"), userId, db::LocateOption::CaseInsensitive)) {
        // cdsUsers still holds the values from before the dialog, so the comparison has to be made
        // ahead of reread. The question about all companies is asked only if the active flag, the
        // e-mail or the name differs; a new user is never compared.
        const bool aktivChanged = !sameText(text(users, "AKTIV"), text(cdsUsers, "AKTIV"));
        const bool epostChanged = !sameText(text(users, "EPOST"), text(cdsUsers, "EPOST"));
        if (aktivChanged || epostChanged || !sameText(text(users, "NAMN"), text(cdsUsers, "NAMN"))) {
            allCompanies = shared::MessageDlg(QStringLiteral("Uppdatera samtliga företag?"), shared::mtConfirmation,
                                              {shared::mbYes, shared::mbNo}, 0)
                           == shared::mrYes;
            if (allCompanies) {
                db::ClientDataSet& rights = lic->cdsUserSettings;
                for (rights.First(); !rights.Eof(); rights.Next()) {
                    if (!aktivChanged && !epostChanged)
                        break;
                    rights.Edit();
                    if (aktivChanged)
                        rights.FieldByName(QStringLiteral("AKTIV")).SetAsString(text(users, "AKTIV"));
                    else
                        rights.FieldByName(QStringLiteral("EPOST")).SetAsString(text(users, "EPOST"));
                    rights.Post();
                }
            }
        }
    }
    {
        RefusalCatcher refusal(users);
        // A refusal rolls back the registry's transaction and ends the method before any company
        // is updated.
        if (users.ApplyUpdates(0) > 0) {
            lic->Rollback();
            throw shared::EmyException(QStringLiteral("Användaren kunde inte sparas!\r\n\r\n%1").arg(refusal.text()));
        }
    }
    lic->Commit();
    // The list is placed on the saved user first, and the call comes after the commit, so the
    // registry already has the new values when the companies are updated.
    if (allCompanies && users.Locate(QStringLiteral("USERID"), savedId, db::LocateOption::CaseInsensitive))
        lic->UpdateUserAllComp();

    reread();
    // reread goes back to the user focused before, which for a new user is someone else. After
    // moving to the saved id the grids are bound again, because the user tab filters on the
    // focused user. An inactive user isn't found while the active filter is on, and the focus then
    // stays.
    cdsUsers.Locate(QStringLiteral("USERID"), savedId, db::LocateOption::CaseInsensitive);
    rebindGrids();
    lic->EmptyCache();
}

void TFramePropFtg::aSynkaExecute()
{
    data::TvbnData* data = DataModule();
    data::TvbnLicenser* lic = registry();
    if (!data || !lic || !data->CheckSysDba())
        return;
    if (shared::MessageDlg(QStringLiteral("Importera användareinformationen från företagen till behörighetssystemet?\r\n\r\nGör endast "
                                          "detta om behörigheterna inte stämmer mellan vad \r\nsom anges i företagen och vad som "
                                          "syns i denna bilden."),
                           shared::mtConfirmation, {shared::mbYes, shared::mbNo}, 0)
        != shared::mrYes)
        return;
    lic->ImportUsers();
    // reread filters the rights against the company list as it stands, and rereadCompanies then
    // closes and reopens that list. The final rebindGrids makes the rights, the label and the
    // buttons agree with the company that is focused in the end.
    reread();
    rereadCompanies(focusedGuid());
    rebindGrids();
}

// Makes the page available under its class name. The registration must have been made before the
// page is requested by that name; each request builds a new page with the given parent.
void RegisterPropFtg()
{
    RegisterPage(QStringLiteral("TFramePropFtg"), [](QWidget* parent, data::TvbnData* data) -> data::TFramePropGrund* {
        return new TFramePropFtg(parent, data);
    });
}

} // namespace norvika::admin
