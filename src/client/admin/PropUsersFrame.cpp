/*
 * Runs the settings page for a company's users, a grid over cdsUsers with actions to add, change,
 * delete, synchronise and import. Initiera binds the dataset to the company's provider or, in the
 * wizard, leaves it unbound, and inMemory() reads that choice back wherever the two cases differ.
 * Ladda fills the grid through reread(); adding, changing and importing leave their rows unsaved
 * in cdsUsers and call startEdit(), after which Spara writes them or Avbryt drops them. Deleting
 * and synchronising write at once, so updateActions() keeps both off while the list holds unsaved
 * changes.
 */
#include "PropUsersFrame.h"

#include "RunAction.h"
#include "ControlPanelF.h"
#include "ErpSys.h"
#include "FirebirdUserF.h"
#include "HourGlass.h"
#include "Funkp.h"
#include "Msgdlg.h"
#include "PasswordF.h"
#include "ReplaceUserF.h"
#include "UserNewF.h"
#include "vbFunc.h"
#include "vbnDataM.h"
#include "vbnLicenserM.h"

#include "db/DataSetModel.h"
#include "log/DiagnosticLog.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace norvika::admin {

namespace {

// Rights are stored as letters. Padding and case are ignored, so "j " counts as yes, and anything
// else, a blank included, counts as no.
bool isJa(const db::ClientDataSet& ds, const char* field)
{
    return ds.FieldByName(QLatin1String(field)).AsString().trimmed().compare(u"J", Qt::CaseInsensitive) == 0;
}

// The grid's columns: field, caption (band and title).
const QList<std::pair<const char*, const char*>> kColumns{
    {"USERID", "Id"},
    {"NAMN", "Namn"},
    {"ATTESTBELOPP", "Attesträtt (SEK)"},
    {"ADMINISTATOR", "Admin"},
    {"KONTERING", "Kontering"},
    {"OVERFORING", "Överför"},
    {"SCANNING", "Nya fakturor"},
    {"FAKTURAARKIV", "Fakturaflöde"},
    {"ALLAFAKTUROR", "Alla fakturor"},
    {"AKTIV", "Aktiv"},
    {"OBJEKT1", "Objekt1"},
    {"OBJEKT2", "Objekt2"},
    {"EPOST", "E-post adress"},
    {"EPOSTATTEST", "E-post attest"},
};

} // namespace

// Builds the widgets and wires them up but loads nothing: the dataset gets its provider in
// Initiera and its rows in Ladda. The dataset handlers are set here, before any row can be added
// or filtered.
TFramePropUsers::TFramePropUsers(QWidget* owner, data::TvbnData* data) : data::TFramePropGrund(owner, data)
{
    setObjectName(QStringLiteral("FramePropUsers"));
    cdsUsers.setObjectName(QStringLiteral("cdsUsers"));

    cbAktiva = new QCheckBox(QStringLiteral("Aktiva"), this);
    cbAktiva->setObjectName(QStringLiteral("cbAktiva"));
    // Ticked before the toggled signal is connected further down, so this does not run
    // SetOnlyActive; reread() picks the state up when the list is opened.
    cbAktiva->setChecked(true);
    cxGrid = new QTableView(this);
    cxGrid->setObjectName(QStringLiteral("cxGrid"));
    cxGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid->verticalHeader()->hide();
    m_model = new db::DataSetModel(this);
    cxGrid->setModel(m_model);
    SetPopupGrid(cxGrid);

    aNy = new QAction(QStringLiteral("&Ny"), this);
    aChange = new QAction(QStringLiteral("&Ändra"), this);
    aRadera = new QAction(QStringLiteral("Radera"), this);
    aSynka = new QAction(QStringLiteral("Synkronisera"), this);
    aImport = new QAction(QStringLiteral("&Import"), this);
    aImport->setToolTip(QStringLiteral("Importerar användare som finns i Firebirdservern"));
    // Ties a push button to an action: a click triggers the action, and a change of the action
    // carries its enabled state over to the button. Text is copied once, so a later change of the
    // action's text would not reach the button.
    const auto button = [this](QAction* action, const char* name) {
        auto* b = new QPushButton(action->text(), this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, b, [b, action] { b->setEnabled(action->isEnabled()); });
        return b;
    };
    bNy = button(aNy, "bNy");
    bChange = button(aChange, "bChange");
    bRadera = button(aRadera, "bRadera");
    bSynka = button(aSynka, "bSynka");
    bImport = button(aImport, "bImport");
    bImport->setToolTip(aImport->toolTip());
    bSysDba = new QPushButton(QStringLiteral("SYSDBA"), this);
    bSysDba->setObjectName(QStringLiteral("bSysDba"));
    bSysDba->setToolTip(QStringLiteral("Ändra lösenordet för superanvändaren SYSDBA"));

    auto* top = new QHBoxLayout;
    top->addWidget(cbAktiva);
    top->addStretch(1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {bNy, bChange, bRadera, bImport, bSynka, bSysDba})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(cxGrid, 1);
    layout->addLayout(buttons);

    // The default ways of showing the dialogs. The execute methods go through these handlers
    // alone, so replacing one is enough to run a method without a modal window.
    ExecUserDialog = [](TUserNewForm& form) { return form.exec() == QDialog::Accepted; };
    ExecReplaceDialog = [](TReplaceUserForm& form) { return form.exec() == QDialog::Accepted; };
    ExecLoginDialog = [](TFirebirdUserForm& form) { return form.exec() == QDialog::Accepted; };

    // Each action runs its method inside RunAction and then calls updateActions(), because a
    // method can change the dataset's state, row count or pending changes, on which the enabled
    // states depend.
    connect(aNy, &QAction::triggered, this, [this] { data::RunAction([this] { aNyExecute(); }); updateActions(); });
    connect(aChange, &QAction::triggered, this, [this] { data::RunAction([this] { aChangeExecute(); }); updateActions(); });
    // A double click goes through the action and not straight to aChangeExecute, so it does
    // nothing while aChange is disabled.
    connect(cxGrid, &QTableView::doubleClicked, aChange, &QAction::trigger);
    connect(aRadera, &QAction::triggered, this, [this] { data::RunAction([this] { aRaderaExecute(); }); updateActions(); });
    connect(aSynka, &QAction::triggered, this, [this] { data::RunAction([this] { aSynkaExecute(); }); updateActions(); });
    connect(aImport, &QAction::triggered, this, [this] { data::RunAction([this] { aImportExecute(); }); updateActions(); });
    connect(bSysDba, &QPushButton::clicked, this, [this] { data::RunAction([this] { bSysDbaClick(); }); updateActions(); });
    connect(cbAktiva, &QCheckBox::toggled, this, [this](bool on) { SetOnlyActive(on); });

    // Takes effect only while the dataset is filtered, which SetOnlyActive and reread() decide
    // from the check box.
    cdsUsers.OnFilterRecord = [](db::ClientDataSet& ds, bool& accept) { accept = isJa(ds, "AKTIV"); };
    // A new user may do everything until told otherwise.
    cdsUsers.OnNewRecord = [](db::ClientDataSet& ds) {
        // Fields are looked up with FindField, so a list that lacks some of them, as one made in
        // memory may, still accepts new rows.
        for (const char* field : {"ATTEST", "SCANNING", "OVERFORING", "ADMINISTATOR", "KONTERING", "FAKTURAARKIV", "AKTIV",
                                  "ALLAFAKTUROR", "EPOSTATTEST"}) {
            if (db::Field* f = ds.FindField(QLatin1String(field)))
                f->SetAsString(QStringLiteral("J"));
        }
    };
    cdsUsers.BeforePost = [](db::ClientDataSet& ds) {
        // Approval by mail needs an address.
        if (shared::IsBlank(ds.FieldByName(QStringLiteral("EPOST")).AsString()))
            ds.FieldByName(QStringLiteral("EPOSTATTEST")).SetAsString(QStringLiteral("N"));
    };
}

// The model is a child widget object and is deleted by the base class, after the member cdsUsers
// is gone. It must therefore let go of the dataset here, or it would be left pointing at a
// destroyed one.
TFramePropUsers::~TFramePropUsers()
{
    m_model->setDataSet(nullptr);
    cdsUsers.OnFilterRecord = nullptr;
    cdsUsers.OnNewRecord = nullptr;
    cdsUsers.BeforePost = nullptr;
}

// Gives the registry set on the page, otherwise the program's own. The result can be null, so
// callers test it before use.
data::TvbnLicenser* TFramePropUsers::registry() const
{
    return Licenser ? Licenser : data::vbnLicenser;
}

// Chooses between the two ways the page works. Setting a provider name here is what makes
// inMemory() false later on; in the wizard the name stays empty and the rows are those the wizard
// put there.
void TFramePropUsers::Initiera()
{
    TFramePropGrund::Initiera();
    // Kept for support: hidden unless a developer shows them.
    bSysDba->hide();
    bSynka->hide();
    bImport->hide();
    if (CalledFromWizard) {
        // The wizard's list: users leave it by the grid's delete key, all of them are shown.
        bRadera->hide();
        // Unticking runs SetOnlyActive(false) through the toggled signal, which also lifts the
        // filter if the list is already open.
        cbAktiva->setChecked(false);
        cbAktiva->hide();
    } else if (data::TvbnData* data = DataModule()) {
        cdsUsers.SetRemoteServer(&data->dspcNorvika);
        cdsUsers.SetProviderName(QStringLiteral("dspUsers"));
    }
    updateActions();
}

// Starts a fresh edit session: once m_inEdit is false, the next startEdit() reports an edit again.
void TFramePropUsers::Ladda()
{
    TFramePropGrund::Ladda();
    reread();
    m_inEdit = false;
    updateActions();
}

// The model is detached before the dataset closes, so the grid never reads from a closed one.
void TFramePropUsers::Close()
{
    TFramePropGrund::Close();
    m_model->setDataSet(nullptr);
    cdsUsers.Close();
}

// Fetches the list anew and sets the grid up again. With a provider the dataset is closed and
// reopened, which loses unsaved changes, so callers save, cancel or make sure there are none
// first. A list in memory has nowhere to be fetched from and is kept as it is; if it is not open
// yet, the method stops with the model detached.
void TFramePropUsers::reread()
{
    m_model->setDataSet(nullptr);
    if (!inMemory()) {
        cdsUsers.Close();
        cdsUsers.Open();
    } else if (!cdsUsers.Active()) {
        return;
    }
    cdsUsers.SetFiltered(cbAktiva->isChecked());
    for (const auto& [field, caption] : kColumns) {
        if (db::Field* f = cdsUsers.FindField(QLatin1String(field)))
            f->SetDisplayLabel(QString::fromUtf8(caption));
    }
    // Limits in whole kronor, grouped as the program's other amounts.
    if (db::Field* f = cdsUsers.FindField(QStringLiteral("ATTESTBELOPP")))
        f->SetDisplayFormat(QStringLiteral("###,###,###,##0"));
    // The accounting system's own names for the two object dimensions replace the captions
    // "Objekt1" and "Objekt2" when it has any. This must come after the loop above, which would
    // otherwise set the general captions back.
    if (data::TvbnData* data = DataModule(); data && data->ErpSystem) {
        if (!data->ErpSystem->Objekt1.Name.isEmpty())
            cdsUsers.FieldByName(QStringLiteral("OBJEKT1")).SetDisplayLabel(data->ErpSystem->Objekt1.Name);
        if (!data->ErpSystem->Objekt2.Name.isEmpty())
            cdsUsers.FieldByName(QStringLiteral("OBJEKT2")).SetDisplayLabel(data->ErpSystem->Objekt2.Name);
    }
    // Attached only now, when filter, captions and formats are in place. The selection is bound
    // again each time the dataset is set, so that the grid's row and the dataset's current record
    // follow each other.
    m_model->setDataSet(&cdsUsers);
    m_model->bindSelection(cxGrid->selectionModel());
    QStringList shown;
    for (const auto& [field, caption] : kColumns)
        shown << QLatin1String(field);
    // Columns outside kColumns stay in the model but are hidden; field names are compared in upper
    // case, as kColumns writes them.
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const db::Field* f = m_model->fieldAt(c);
        cxGrid->setColumnHidden(c, !f || !shown.contains(f->FieldName().toUpper()));
    }
    // The columns in the order of the grid's bands.
    for (int i = 0; i < kColumns.size(); ++i) {
        // The visual index is read anew for each column because every move shifts the others.
        // Going from left to right, the columns already placed stay put; a field the dataset lacks
        // is skipped.
        const int c = m_model->columnOf(QLatin1String(kColumns[i].first));
        if (c >= 0)
            cxGrid->horizontalHeader()->moveSection(cxGrid->horizontalHeader()->visualIndex(c), i);
    }
    cxGrid->resizeColumnsToContents();
    updateActions();
}

// Keeps the check box and the filter in step, whichever of them is changed first. When called from
// code with a new value, setChecked comes back here through the toggled signal; that inner call
// finds the box already right, so the recursion ends after one level.
void TFramePropUsers::SetOnlyActive(bool on)
{
    if (cbAktiva->isChecked() != on)
        cbAktiva->setChecked(on);
    if (cdsUsers.Active()) {
        // Comes before the filter is switched, so that the set of visible rows does not change in
        // the middle of editing one.
        cdsUsers.CheckBrowseMode();
        cdsUsers.SetFiltered(on);
        m_model->setDataSet(&cdsUsers);
        m_model->bindSelection(cxGrid->selectionModel());
    }
    updateActions();
}

// Derives the enabled states from the dataset alone. New and import need an open list at rest,
// change and delete also need a row. Delete and synchronise demand zero pending changes because
// both end in reread(), which would throw unsaved rows away.
void TFramePropUsers::updateActions()
{
    const bool browsing = cdsUsers.Active() && cdsUsers.State() == db::DataSetState::Browse;
    const bool hasRow = browsing && !cdsUsers.IsEmpty();
    aNy->setEnabled(browsing);
    aChange->setEnabled(hasRow);
    aRadera->setEnabled(hasRow && cdsUsers.ChangeCount() == 0);
    aSynka->setEnabled(!cdsUsers.Active() || cdsUsers.ChangeCount() == 0);
    aImport->setEnabled(browsing);
}

// Announces the edit once per session: m_inEdit holds back further DoEditEvent calls until Ladda,
// Spara or Avbryt clears it. Call it after any change to the list that has to be saved.
void TFramePropUsers::startEdit()
{
    if (!m_inEdit) {
        m_inEdit = true;
        DoEditEvent(true);
    }
    updateActions();
}

// An empty provider name means that no company table stands behind the list. Methods use this to
// skip fetching, applying and cancelling updates, and the hand-over of approvals.
bool TFramePropUsers::inMemory() const
{
    return cdsUsers.ProviderName().isEmpty();
}

// In the wizard the handler adds the user and no login is made. Otherwise the row is appended
// first, which runs OnNewRecord and sets the rights to J, and the dialog then fills in that same
// row.
void TFramePropUsers::aNyExecute()
{
    if (inMemory() && NewUserInList) {
        NewUserInList();
        reread();
        if (cdsUsers.ChangeCount() > 0 || !cdsUsers.IsEmpty())
            startEdit();
        return;
    }
    data::TvbnData* data = DataModule();
    if (!data || !cdsUsers.Active())
        return;
    // The new user's login is made with the administrator's password of the database engine.
    if (!data->CheckSysDba())
        return;
    cdsUsers.Append();
    TUserNewForm form(*data, cdsUsers, this);
    form.Licenser = registry();
    form.SetPasswordVisible(true);
    const bool ok = ExecUserDialog(form);
    // A row the dialog left open, for instance when it was cancelled, is taken back here;
    // otherwise the list would stay in insert state and the actions would stay disabled.
    if (cdsUsers.State() != db::DataSetState::Browse)
        cdsUsers.Cancel();
    if (ok)
        startEdit();
}

// Edits the current row in the dialog and afterwards checks whether the user went from active to
// inactive, in which case the hand-over dialog follows.
void TFramePropUsers::aChangeExecute()
{
    data::TvbnData* data = DataModule();
    if (!data || !cdsUsers.Active() || cdsUsers.IsEmpty())
        return;
    // Id and status are read before the dialog, because a user made inactive drops out of the
    // filtered list and the cursor then stands on another row.
    const QString userId = cdsUsers.FieldByName(QStringLiteral("USERID")).AsString().trimmed();
    const bool wasActive = isJa(cdsUsers, "AKTIV");
    bool ok = false;
    {
        TUserNewForm form(*data, cdsUsers, this);
        form.Licenser = registry();
        form.SetPasswordVisible(false);
        ok = ExecUserDialog(form);
        if (cdsUsers.State() != db::DataSetState::Browse)
            cdsUsers.Cancel();
    }
    if (!ok)
        return;
    startEdit();
    // The row may have left the list of active users: look it up among all.
    bool nowActive = true;
    {
        // The filter is lifted for the lookup and then put back as it was. If the id is not found,
        // nowActive stays true and no hand-over is offered.
        const bool filtered = cdsUsers.Filtered();
        cdsUsers.SetFiltered(false);
        if (cdsUsers.Locate(QStringLiteral("USERID"), userId, db::LocateOption::CaseInsensitive))
            nowActive = isJa(cdsUsers, "AKTIV");
        cdsUsers.SetFiltered(filtered);
        m_model->setDataSet(&cdsUsers);
        m_model->bindSelection(cxGrid->selectionModel());
    }
    // A company still being made (the wizard's list) has no approvals to hand over.
    if (wasActive && !nowActive && !inMemory()) {
        // His approvals go to someone else; the user stays inactive whatever the dialog does.
        TReplaceUserForm replace(*data, this);
        replace.SetOldUser(userId);
        ExecReplaceDialog(replace);
    }
}

// Deletes at once, without waiting for Spara. The stored procedure decides the outcome and the
// registry's copy of the user follows it: a RESULT other than 0 means the user was kept but made
// inactive, 0 that the row is gone.
void TFramePropUsers::aRaderaExecute()
{
    data::TvbnData* data = DataModule();
    if (!data || !cdsUsers.Active() || cdsUsers.IsEmpty())
        return;
    const QString userId = cdsUsers.FieldByName(QStringLiteral("USERID")).AsString().trimmed();
    const QString namn = cdsUsers.FieldByName(QStringLiteral("NAMN")).AsString().trimmed();
    if (shared::MessageDlg(QStringLiteral("Radera %1?").arg(namn), shared::mtConfirmation, {shared::mbYes, shared::mbNo}, 0)
        != shared::mrYes)
        return;
    // Users and their rights are written by the database administrator alone.
    if (!data->CheckSysDba())
        return;
    data->Commit();

    db::ClientDataSet& procedure = data->cdsRaderaUser;
    procedure.Params().ParamByName(QStringLiteral("USERID")).SetAsString(userId);
    procedure.Execute();
    const int result = procedure.Params().ParamByName(QStringLiteral("RESULT")).AsInteger();

    if (data::TvbnLicenser* licenser = registry()) {
        db::ClientDataSet& query = licenser->cdsUserQuery;
        query.Close();
        // Both statements are limited by the company's guid as well as the user id, so the same
        // user's rows for other companies are left alone.
        query.SetCommandText(result != 0 ? QStringLiteral("UPDATE usersettings SET aktiv = 'N' WHERE userid = :userid AND guid = :guid")
                                         : QStringLiteral("DELETE FROM usersettings WHERE userid = :userid AND guid = :guid"));
        query.Params().ParamByName(QStringLiteral("userid")).SetAsString(userId);
        query.Params().ParamByName(QStringLiteral("guid")).SetAsString(data->UserInformation.CompanyGuid);
        query.Execute();
        licenser->Commit();
    } else {
        data->Commit();
    }
    if (result != 0)
        shared::MessageDlg(QStringLiteral("Användaren kunde inte raderats utan har satts till ej aktiv!"), shared::mtInformation,
                           {shared::mbOK}, 0);
    else
        shared::MessageDlg(QStringLiteral("Användaren har raderats!"), shared::mtConfirmation, {shared::mbOK}, 0);
    reread();
}

// Lets the registry import the users and then fetches the list again, so the grid shows the
// result. A refused administrator password stops it before anything is done.
void TFramePropUsers::aSynkaExecute()
{
    if (data::TvbnData* data = DataModule(); data && !data->CheckSysDba())
        return;
    if (data::TvbnLicenser* licenser = registry())
        licenser->ImportUsers();
    reread();
}

// Adds the chosen server logins as unsaved users. Logins are dropped if they are too long or
// already in the list; the too long ones are collected and reported together at the end, so one of
// them does not stop the rest.
void TFramePropUsers::aImportExecute()
{
    data::TvbnData* data = DataModule();
    if (!data || !cdsUsers.Active() || cdsUsers.State() != db::DataSetState::Browse)
        return;
    if (!data->CheckSysDba())
        return;
    // Every user of the company, inactive ones too, keeps his login out of the list.
    db::ClientDataSet allUsers;
    allUsers.CloneCursor(cdsUsers, true);
    QList<TFirebirdUserForm::Login> logins;
    {
        TFirebirdUserForm form(*data, this);
        form.dsFilter = &allUsers;
        if (!ExecLoginDialog(form))
            return;
        // Copied out before the block ends, since the dialog and its selection are gone after it.
        logins = form.SelectedLogins();
    }
    if (logins.isEmpty()
        || shared::MessageDlg(QStringLiteral("Importera markerade användare?"), shared::mtConfirmation, {shared::mbYes, shared::mbNo}, 0)
               != shared::mrYes)
        return;

    data::HourGlass hourGlass;
    QStringList tooLong;
    bool added = false;
    const db::Field& userIdField = allUsers.FieldByName(QStringLiteral("USERID"));
    // The limit follows the database field; 6 is used only when the field reports no size. With 6,
    // a login of seven characters such as "ANDERSS" is reported and not cut to "ANDERS".
    const int idSize = userIdField.Size() > 0 ? userIdField.Size() : 6;
    for (const TFirebirdUserForm::Login& login : logins) {
        // A login longer than the company's user ids cannot become a user: cut, it would be
        // another user's id or none.
        if (login.userName.size() > idSize) {
            tooLong << login.userName;
            continue;
        }
        bool known = false;
        // The list's id is trimmed before the comparison, which is case sensitive.
        for (int row = 0; row < allUsers.RecordCount() && !known; ++row)
            known = allUsers.viewValue(row, userIdField).toString().trimmed() == login.userName;
        if (known)
            continue;
        // The row gets its rights from OnNewRecord, so AKTIV is J and it shows under the filter.
        // No address is set, so BeforePost turns EPOSTATTEST from J to N when the row is posted.
        cdsUsers.Append();
        cdsUsers.FieldByName(QStringLiteral("USERID")).SetAsString(login.userName);
        // A login without a name still needs something to show in the list, and longer names are
        // cut to 30 characters.
        cdsUsers.FieldByName(QStringLiteral("NAMN"))
            .SetAsString(shared::IsBlank(login.namn) ? QStringLiteral("<Okänt>") : login.namn.left(30));
        cdsUsers.Post();
        added = true;
    }
    if (added)
        startEdit();
    if (!tooLong.isEmpty())
        data::ShowErrorMsg(QStringLiteral("Användar-id får vara högst %1 tecken. Dessa inloggningar importerades inte: %2")
                               .arg(idSize)
                               .arg(tooLong.join(QStringLiteral(", "))));
}

// Changes the SYSDBA password on the server first and only then in the program's own copies. If
// ChangeUser throws, the remembered password and the open connections stay as they were.
void TFramePropUsers::bSysDbaClick()
{
    data::TvbnData* data = DataModule();
    if (!data || !data->CheckSysDba())
        return;
    if (shared::MessageDlg(QStringLiteral("Ändra lösenordet för superanvändaren SYSDBA?\r\n\r\nTänk på att skriva ner lösenordet!!!!"),
                           shared::mtConfirmation, {shared::mbYes, shared::mbNo}, 0)
        != shared::mrYes)
        return;
    data::TPasswordForm form(this);
    form.SetOldPassword(data->UserInformation.SysDba);
    if (form.exec() != QDialog::Accepted)
        return;
    const QString password = form.eNew->text();
    data->ChangeUser(QStringLiteral("SYSDBA"), password, QString());
    shared::MessageDlg(QStringLiteral("Lösenordet för SYSBA har ändrats!\r\n\r\nGLÖM INTE BORT DET!!!"), shared::mtInformation,
                       {shared::mbOK}, 0);
    data->UserInformation.SysDba = password;
    // The direct connections log in anew with it.
    if (fb::isSysDba(data->IBDatabase.Credentials.user)) {
        data->IBDatabase.Close();
        data->IBDatabase.Credentials.password = password;
    }
    if (data::TvbnLicenser* licenser = registry()) {
        licenser->IBLicenser.Close();
        // The change is logged, never the password.
        db::ClientDataSet& log = licenser->cdsLog;
        if (!log.Active())
            log.Open();
        log.Append();
        log.FieldByName(QStringLiteral("TIDPUNKT")).SetAsDateTime(QDateTime::currentDateTime());
        log.FieldByName(QStringLiteral("USERID")).SetAsString(data->UserInformation.UserId);
        log.FieldByName(QStringLiteral("RUTIN")).SetAsString(QStringLiteral("SYSDBA"));
        log.FieldByName(QStringLiteral("ATGARD")).SetAsString(QStringLiteral("LÖSENORD"));
        log.Post();
        log.ApplyUpdates(0);
        licenser->Commit();
    }
}

// Writes the whole list. The order matters: the password check comes first, an open row is
// settled, the filter is lifted, then the company's rows are applied, and the registry is written
// last. If the company refuses a row the method returns before the registry is touched, with
// m_inEdit still set.
bool TFramePropUsers::Spara()
{
    data::TvbnData* data = DataModule();
    if (!data || !cdsUsers.Active())
        return TFramePropGrund::Spara();
    // Users and their rights are written by the database administrator alone; without that
    // password nothing is written and the page stays in edit.
    if (!data->CheckSysDba())
        return false;
    cdsUsers.CheckBrowseMode();
    const bool onlyActive = cdsUsers.Filtered();
    // Inactive users are saved too.
    cdsUsers.SetFiltered(false);
    // Puts the filter back on every way out of the method, exceptions included. The destructor
    // catches everything itself, because an exception leaving it while another is under way would
    // end the program.
    struct RestoreFilter {
        TFramePropUsers& page;
        bool on;
        ~RestoreFilter()
        {
            try {
                page.SetOnlyActive(on);
            } catch (...) {
                diag::caught(QStringLiteral("Användarfiltret kunde inte återställas"));
            }
        }
    } restore{*this, onlyActive};

    // A list in memory (the wizard's) has no company database behind it yet.
    if (!inMemory() && cdsUsers.ApplyUpdates(0) > 0)
        return false;   // the refusal was shown; nothing was committed
    bool ok = true;
    if (data::TvbnLicenser* licenser = registry())
        ok = licenser->SparaAUser(cdsUsers, data->UserInformation.CompanyGuid);
    else
        data->Commit();
    m_inEdit = false;
    TFramePropGrund::Spara();
    reread();
    return ok;
}

// An open row is cancelled before the pending updates are dropped. A list in memory keeps its
// posted rows, since it has no stored version to go back to. The rollback comes before reread(),
// so that the list is fetched as it stands after it.
void TFramePropUsers::Avbryt()
{
    if (cdsUsers.Active()) {
        if (cdsUsers.State() != db::DataSetState::Browse)
            cdsUsers.Cancel();
        if (!inMemory())
            cdsUsers.CancelUpdates();
    }
    if (data::TvbnData* data = DataModule())
        data->Rollback();
    m_inEdit = false;
    TFramePropGrund::Avbryt();
    if (cdsUsers.Active())
        reread();
}

// Makes the page available under its class name; the settings window's parent widget owns the page
// the factory returns.
void RegisterPropUsers()
{
    RegisterPage(QStringLiteral("TFramePropUsers"), [](QWidget* parent, data::TvbnData* data) -> data::TFramePropGrund* {
        return new TFramePropUsers(parent, data);
    });
}

} // namespace norvika::admin
