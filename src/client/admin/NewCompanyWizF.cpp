/*
 * Guides an administrator through making a new company. The first page checks the name, the
 * embedded frames hold settings from defaults or from a copied company, and a list in memory holds
 * the users. Finish leads through accept to Skapa, which creates and fills the database in one
 * commit and writes the registry in a second; when a step fails, undoCreation tries to take both
 * back. The frames share frmvbnData, which is aimed first at the company copied from and later at
 * the new one, so CopyFrom must close its connection when it ends.
 */
#include "NewCompanyWizF.h"

#include "HourGlass.h"
#include "Msgdlg.h"
#include "PopupF.h"
#include "PropConfigFrame.h"
#include "PropEpostFrame.h"
#include "PropTolkningFrame.h"
#include "PropUsersFrame.h"
#include "SkapaForetagF.h"
#include "UserNewF.h"
#include "vbFunc.h"
#include "vbnDataM.h"
#include "vbnLicenserM.h"

#include "firebird/FbDatabase.h"
#include "log/DiagnosticLog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QSet>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWizardPage>

namespace norvika::admin {

namespace {

const QString kSysDba = QStringLiteral("SYSDBA");

// The first page: "Next" only while a name and a database name are given.
class NamnPage : public QWizardPage {
public:
    // Left unset, the page counts as complete; buildPages sets it to a test of the two edit
    // fields.
    std::function<bool()> Complete;
    bool isComplete() const override { return Complete ? Complete() : true; }
};

QString text(const db::ClientDataSet& ds, const QString& field)
{
    return ds.FieldByName(field).AsString().trimmed();
}

bool isJa(const db::ClientDataSet& ds, const QString& field)
{
    return text(ds, field).compare(u"J", Qt::CaseInsensitive) == 0;
}

// Every field of source that target has too, by name.
void copySameNamed(const db::ClientDataSet& source, db::ClientDataSet& target)
{
    // The loop runs over the target, so a field the source lacks keeps what it had, such as a
    // default set by OnNewRecord, and a field only the source has is ignored. Calculated fields
    // are skipped because they take no stored value.
    for (int i = 0; i < target.FieldCount(); ++i) {
        db::Field& field = target.Fields(i);
        if (field.IsCalculated())
            continue;
        if (const db::Field* from = source.FindField(field.FieldName()))
            field.SetAsVariant(from->AsVariant());
    }
}

const QStringList kUtfort{QStringLiteral("Företag"), QStringLiteral("Användare"), QStringLiteral("Inställningar"),
                          QStringLiteral("Tolkning/EDI"), QStringLiteral("E-post")};
// The values are row numbers in clUtfort, which is filled from kUtfort, so the two must keep the
// same order: utTolkning is 3 and ticks "Tolkning/EDI". The order in which Skapa ticks them is
// another matter; it does utEpost before utTolkning.
enum { utForetag, utAnvandare, utInstallningar, utTolkning, utEpost };

} // namespace

// The order matters here. The data modules must exist before buildPages, which hands them to the
// frames, and setUpUsers comes last because the user list it defines belongs to the users frame.
TNewCompanyWizForm::TNewCompanyWizForm(data::TvbnData& session, QWidget* owner)
    : QWizard(owner), m_session(session)
{
    setObjectName(QStringLiteral("NewCompanyWizForm"));
    setWindowTitle(QStringLiteral("Nytt företag"));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::HaveHelpButton, false);
    setOption(QWizard::NoBackButtonOnStartPage, false);
    setButtonText(QWizard::BackButton, QStringLiteral("< &Tillbaka"));
    setButtonText(QWizard::NextButton, QStringLiteral("&Nästa >"));
    setButtonText(QWizard::FinishButton, QStringLiteral("&Slutför"));
    setButtonText(QWizard::CancelButton, QStringLiteral("&Avbryt"));

    // The wizard's own data module stands for the new company (and for the company copied from
    // while the copy runs); it works as SYSDBA with the session's password on a direct connection.
    frmvbnData = data::TvbnData::CreateSecondInstance(m_session);
    m_licenserSession = data::DataModuleSession(m_session);
    frmLicenser = std::make_unique<data::TvbnLicenser>(*m_licenserSession);
    frmLicenser->MainForm.RootPath = m_session.MainForm.RootPath;

    // The questions and the popup go through replaceable callbacks, so the page logic depends only
    // on their answers. Yes copies and moves on, No moves on without copying, and Cancel stays on
    // the first page.
    AskCopy = [this](const QString& company) {
        QMessageBox box(QMessageBox::Question, windowTitle(), QStringLiteral("Kopiera inställningarna från %1?").arg(company),
                        QMessageBox::NoButton, this);
        box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
        QAbstractButton* nej = box.addButton(QStringLiteral("&Nej"), QMessageBox::NoRole);
        QAbstractButton* avbryt = box.addButton(QStringLiteral("&Avbryt"), QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() == nej)
            return int(QMessageBox::No);
        // A box closed without a button counts as Cancel, so nothing is copied and the page is not
        // left.
        if (box.clickedButton() == avbryt || !box.clickedButton())
            return int(QMessageBox::Cancel);
        return int(QMessageBox::Yes);
    };
    AskCreate = [] {
        return shared::MessageDlg(QStringLiteral("Skapa företaget?\r\nÅtgärden kan INTE ångras!"), shared::mtConfirmation,
                                  {shared::mbYes, shared::mbNo}, 0)
               == shared::mrYes;
    };
    RunPopup = [](data::TPopupForm& popup, QWidget* anchor) { return popup.PopupBelow(anchor); };

    buildPages();
    setUpUsers();
}

TNewCompanyWizForm::~TNewCompanyWizForm()
{
    // The pages work on the data module and the registry: they go first.
    m_closing = true;
    // removePage only takes the page out of the wizard, so it must be deleted here; the embedded
    // frame goes with it as its child. Removing the current page can make QWizard initialize
    // another one, which m_closing stops in initializePage before it touches a frame already
    // deleted.
    for (int id : pageIds()) {
        QWizardPage* p = page(id);
        removePage(id);
        delete p;
    }
    IBTest.Close();
    // The popup is a child of the wizard, and the base destructor would delete it only after the
    // members holding the data modules are gone.
    delete m_popup;
    m_popup = nullptr;
}

// Made at the first pick and then reused. Both views are bound at once, so PickUser and
// PickApprover need only choose theirs with SetView.
data::TPopupForm& TNewCompanyWizForm::Popup()
{
    if (!m_popup) {
        m_popup = new data::TPopupForm(*frmvbnData, this);
        m_popup->BindDataSet(data::TPopupView::User, &cdsUsers());
        m_popup->BindDataSet(data::TPopupView::LicensUsers, &frmLicenser->cdsLicensUsers);
    }
    return *m_popup;
}

// Lets the administrator choose a registry user who is not yet in the wizard's list. The ids
// already listed are gathered first and the registry is opened through a filter that leaves them
// out. The result is empty when nobody remains, the popup is cancelled or the typed text matches
// no one.
QString TNewCompanyWizForm::PickUser()
{
    db::ClientDataSet& list = cdsUsers();
    list.CheckBrowseMode();
    QSet<QString> listed;
    for (int i = 1; i <= list.RecordCount(); ++i) {
        list.SetRecNo(i);
        listed.insert(text(list, QStringLiteral("USERID")).toUpper());
    }
    data::TPopupForm& popup = Popup();
    popup.SetView(data::TPopupView::LicensUsers);
    // Each pick starts without the text searched for the last time.
    popup.DoSearch = false;
    popup.eSearch->clear();
    popup.DoSearch = true;
    db::ClientDataSet& registry = popup.Lookup().DataSet();
    // Every return below passes through this, so the dataset behind the popup is left closed and
    // unfiltered for its next use. The returned id is read before the destructor runs.
    struct Restore {
        db::ClientDataSet& registry;
        ~Restore()
        {
            registry.Close();
            registry.SetFiltered(false);
            registry.OnFilterRecord = nullptr;
        }
    } restore{registry};
    registry.Close();
    // The set is captured by value because the filter is stored in the dataset. Both sides are
    // upper case, so "anna" in one and "ANNA" in the other count as the same user.
    registry.OnFilterRecord = [listed](db::ClientDataSet& ds, bool& accept) {
        accept = !listed.contains(text(ds, QStringLiteral("USERID")).toUpper());
    };
    registry.SetFiltered(true);
    registry.Open();
    registry.First();
    if (registry.IsEmpty()) {
        shared::MessageDlg(QStringLiteral("Alla användare i behörighetssystemet finns redan i listan."), shared::mtInformation,
                           {shared::mbOK}, 0);
        return QString();
    }
    QWidget* anchor = frmUsers->cxGrid;
    if (RunPopup(popup, anchor) != QDialog::Accepted)
        return QString();
    const QString typed = popup.eSearch->text().trimmed();
    // Typed text decides over the row the cursor stands on. It is tried with the popup's own
    // search first and then as a whole USERID; if both fail, the pick counts as cancelled rather
    // than returning a row the user did not ask for.
    if (!typed.isEmpty() && !popup.Lookup().Search(typed)
        && !registry.Locate(QStringLiteral("USERID"), typed, db::LocateOption::CaseInsensitive))
        return QString();
    return text(registry, QStringLiteral("USERID"));
}

// Picks an approver from the wizard's own user list, since the company has no database yet. The
// value passed in is used as a search start, and a cancelled popup leaves it untouched.
bool TNewCompanyWizForm::PickApprover(int level, QString& value)
{
    db::ClientDataSet& users = cdsUsers();
    users.CheckBrowseMode();
    data::TPopupForm& popup = Popup();
    popup.SetView(data::TPopupView::User);
    // The users page's own filter comes back afterwards.
    struct Restore {
        db::ClientDataSet& users;
        decltype(db::ClientDataSet::OnFilterRecord) filter;
        bool filtered;
        ~Restore()
        {
            users.SetFiltered(false);
            users.OnFilterRecord = filter;
            users.SetFiltered(filtered);
        }
    } restore{users, users.OnFilterRecord, users.Filtered()};
    users.SetFiltered(false);
    users.OnFilterRecord = [level](db::ClientDataSet& ds, bool& accept) {
        // Level 1 accepts any active user, while other levels also need an amount: an active user
        // with ATTESTBELOPP 0 is offered for level 1 but not for level 2.
        accept = isJa(ds, QStringLiteral("AKTIV")) && (level == 1 || ds.FieldByName(QStringLiteral("ATTESTBELOPP")).AsFloat() > 0);
    };
    users.SetFiltered(true);
    const QString typed = value.trimmed();
    // Puts the cursor on the first id that begins with the typed text: "an" stops at "ANNA". With
    // nothing typed the loop ends at once on the first row, and without a match the cursor goes
    // back there.
    for (users.First(); !typed.isEmpty() && !users.Eof(); users.Next()) {
        if (text(users, QStringLiteral("USERID")).startsWith(typed, Qt::CaseInsensitive))
            break;
    }
    if (users.Eof())
        users.First();
    QWidget* anchor = level == 1 ? frmConfig->eAttest1 : frmConfig->eAttest2;
    if (RunPopup(popup, anchor) != QDialog::Accepted || users.IsEmpty())
        return false;
    value = text(users, QStringLiteral("USERID"));
    return !value.isEmpty();
}

db::ClientDataSet& TNewCompanyWizForm::cdsUsers()
{
    return frmUsers->cdsUsers;
}

// Builds the pages in three stages: create the widgets and frames, initialize and load the frames,
// then adapt them to the wizard by hiding parts and attaching callbacks. The later stages use
// controls that the earlier ones must have made.
void TNewCompanyWizForm::buildPages()
{
    // ---- wcpNamn
    auto* namn = new NamnPage;
    namn->setObjectName(QStringLiteral("wcpNamn"));
    namn->setTitle(QStringLiteral("Guiden"));
    namn->setSubTitle(QStringLiteral("Nytt företag"));
    eNamn = new QLineEdit(namn);
    eNamn->setObjectName(QStringLiteral("eNamn"));
    eNamn->setMaxLength(30);
    eDatabas = new QLineEdit(namn);
    eDatabas->setObjectName(QStringLiteral("eDatabas"));
    eDatabas->setMaxLength(30);
    cbErpSystem = new QComboBox(namn);
    cbErpSystem->setObjectName(QStringLiteral("cbErpSystem"));
    TSkapaForetagForm::FillErpSystems(*cbErpSystem);
    lErpSystem = new QLabel(QStringLiteral("Affärssystem:"), namn);
    gbKopiera = new QGroupBox(QStringLiteral("Kopiera från företag"), namn);
    gbKopiera->setObjectName(QStringLiteral("gbKopiera"));
    gbKopiera->setCheckable(true);
    gbKopiera->setChecked(false);
    gCompanies = new QTableWidget(0, 1, gbKopiera);
    gCompanies->setObjectName(QStringLiteral("gCompanies"));
    gCompanies->setHorizontalHeaderLabels({QStringLiteral("Namn")});
    gCompanies->horizontalHeader()->setStretchLastSection(true);
    gCompanies->verticalHeader()->hide();
    gCompanies->setSelectionBehavior(QAbstractItemView::SelectRows);
    gCompanies->setSelectionMode(QAbstractItemView::SingleSelection);
    gCompanies->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* kopiera = new QVBoxLayout(gbKopiera);
    kopiera->addWidget(gCompanies);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Namn:"), eNamn);
    form->addRow(QStringLiteral("Databas:"), eDatabas);
    form->addRow(lErpSystem, cbErpSystem);
    const bool erpVal = TSkapaForetagForm::ErpValVisible();
    lErpSystem->setVisible(erpVal);
    cbErpSystem->setVisible(erpVal);
    auto* namnLayout = new QVBoxLayout(namn);
    namnLayout->addLayout(form);
    namnLayout->addWidget(gbKopiera, 1);
    // Blanks alone do not count, which agrees with CheckNamn, where both texts are trimmed before
    // they are tested.
    namn->Complete = [this] { return !eNamn->text().trimmed().isEmpty() && !eDatabas->text().trimmed().isEmpty(); };
    connect(eNamn, &QLineEdit::textChanged, namn, &QWizardPage::completeChanged);
    connect(eDatabas, &QLineEdit::textChanged, namn, &QWizardPage::completeChanged);
    setPage(wcpNamn, namn);

    // Wraps a settings frame in a wizard page. The page becomes the frame's parent, so deleting
    // the page in the destructor deletes the frame too.
    const auto framePage = [this](TPage id, const char* name, const QString& title, data::TFramePropGrund* frame) {
        auto* page = new QWizardPage;
        page->setObjectName(QLatin1String(name));
        page->setTitle(title);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        frame->setParent(page);
        layout->addWidget(frame);
        frame->CalledFromWizard = true;
        setPage(id, page);
    };

    // ---- the embedded settings pages, on the wizard's data module
    frmUsers = new TFramePropUsers(nullptr, frmvbnData.get());
    frmUsers->Licenser = frmLicenser.get();
    framePage(wcpUsers, "wcpUsers", QStringLiteral("Användare"), frmUsers);
    frmConfig = new TFramePropConfig(nullptr, frmvbnData.get());
    framePage(wcpProperties, "wcpProperties", QStringLiteral("Egenskaper för företaget"), frmConfig);
    frmTolkning = new TFramePropTolkning(nullptr, frmvbnData.get());
    framePage(wcpTolkning, "wcpTolkning", QStringLiteral("Inställningar för tolkning och EDI"), frmTolkning);
    frmEpost = new TFramePropEpost(nullptr, frmvbnData.get());
    framePage(wcpEpost, "wcpEpost", QString(), frmEpost);

    // ---- wcpCreate
    auto* skapa = new QWizardPage;
    skapa->setObjectName(QStringLiteral("wcpCreate"));
    skapa->setTitle(QStringLiteral("Skapa företaget med valda inställningar"));
    lSkapa = new QLabel(skapa);
    lSkapa->setObjectName(QStringLiteral("lSkapa"));
    lSkapa->setWordWrap(true);
    gbUtfort = new QGroupBox(QStringLiteral("Utfört"), skapa);
    gbUtfort->setObjectName(QStringLiteral("gbUtfort"));
    clUtfort = new QListWidget(gbUtfort);
    clUtfort->setObjectName(QStringLiteral("clUtfort"));
    clUtfort->setSelectionMode(QAbstractItemView::NoSelection);
    clUtfort->setFocusPolicy(Qt::NoFocus);
    for (const QString& item : kUtfort) {
        auto* entry = new QListWidgetItem(item, clUtfort);
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);   // ticked by the creation only
        entry->setCheckState(Qt::Unchecked);
    }
    auto* utfort = new QVBoxLayout(gbUtfort);
    utfort->addWidget(clUtfort);
    // Stays hidden until Skapa starts, when the ticks begin to mean something.
    gbUtfort->hide();
    auto* skapaLayout = new QVBoxLayout(skapa);
    skapaLayout->addWidget(lSkapa);
    skapaLayout->addWidget(gbUtfort, 1);
    skapaLayout->addStretch();
    setPage(wcpCreate, skapa);
    setStartId(wcpNamn);

    // All four frames are initialized, but only three are loaded below: the users frame has no
    // dataset until setUpUsers creates it, and it is loaded there.
    for (data::TFramePropGrund* frame : std::initializer_list<data::TFramePropGrund*>{frmUsers, frmConfig, frmTolkning, frmEpost})
        frame->Initiera();
    // Until something is copied the settings are those of a company without any.
    for (data::TFramePropGrund* frame : std::initializer_list<data::TFramePropGrund*>{frmConfig, frmTolkning, frmEpost}) {
        // The flag is on for this load only. Left on, the loads in CopyFrom would bring defaults
        // instead of the copied company's settings.
        frame->DefaultsOnly = true;
        frame->Ladda();
        frame->DefaultsOnly = false;
    }

    // What the wizard shows of the pages.
    if (QWidget* tema = frmConfig->cbUseSkins ? frmConfig->cbUseSkins->parentWidget() : nullptr; tema && tema != frmConfig)
        tema->hide();
    frmConfig->cbValuta->setEnabled(false);
    // Simplified entry is kept per computer, not per company.
    frmConfig->cbEnkelInmatning->hide();
    frmConfig->lHelp->hide();
    frmTolkning->gbAutoinvoice->hide();
    if (QWidget* tolkade = frmTolkning->eTolkadPath->parentWidget(); tolkade && tolkade != frmTolkning)
        tolkade->hide();
    frmConfig->AttestPicker = [this](int level, QString& value) { return PickApprover(level, value); };
    // The value is a list of ids separated by semicolons, and all unknown ones are reported
    // together. With only AB active, "AB; XY;" throws an error naming XY: the empty part after the
    // last semicolon is skipped and blanks around an id are ignored.
    frmConfig->AttestCheck = [this](const QString& value) {
        QStringList wrong;
        const QStringList known = ApproverCandidates(1);
        for (const QString& id : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (!known.contains(id.trimmed(), Qt::CaseInsensitive))
                wrong << id.trimmed();
        }
        if (!wrong.isEmpty())
            throw shared::EmyException(QStringLiteral("Felaktiga användare angivna: ") + wrong.join(QLatin1Char(';')));
    };

    // Enter moves on to the next control, except inside grids.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))
            w->installEventFilter(this);
    }
    frmUsers->cxGrid->installEventFilter(this);
}

// Defines the user list that lives in memory until Skapa copies it to the new database. The field
// definitions come before CreateDataSet, and the handlers on single fields after it, because
// FieldByName needs the created fields.
void TNewCompanyWizForm::setUpUsers()
{
    db::ClientDataSet& users = cdsUsers();
    auto def = [&users](const char* name, db::FieldType type, int size, bool required = false) {
        db::FieldDef d;
        d.name = QLatin1String(name);
        d.type = type;
        d.size = size;
        d.required = required;
        users.FieldDefs().append(d);
    };
    def("USERID", db::FieldType::String, 6, true);
    def("NAMN", db::FieldType::String, 30, true);
    for (const char* right : {"ATTEST", "SCANNING", "OVERFORING", "ADMINISTATOR", "AKTIV", "KONTERING"})
        def(right, db::FieldType::String, 1);
    def("OBJEKT1", db::FieldType::String, 16);
    def("OBJEKT2", db::FieldType::String, 16);
    def("ATTESTBELOPP", db::FieldType::Float, 0);
    def("EPOST", db::FieldType::String, 200);
    for (const char* right : {"EPOSTATTEST", "ALLAFAKTUROR", "FAKTURAARKIV"})
        def(right, db::FieldType::String, 1);
    users.CreateDataSet();
    users.FieldByName(QStringLiteral("ATTESTBELOPP")).SetDisplayFormat(QStringLiteral("###,###,###,##0"));

    // A new user starts with every right on, and the administrator takes away what is not wanted.
    // For copied users these are only start values, overwritten by the fields that the source
    // company has.
    users.OnNewRecord = [](db::ClientDataSet& ds) {
        for (const char* right : {"ATTEST", "SCANNING", "OVERFORING", "ADMINISTATOR", "KONTERING", "FAKTURAARKIV", "AKTIV",
                                  "ALLAFAKTUROR", "EPOSTATTEST"})
            ds.FieldByName(QLatin1String(right)).SetAsString(QStringLiteral("J"));
    };
    users.FieldByName(QStringLiteral("USERID")).OnValidate = [this](db::Field& field) {
        const QString id = field.AsString().trimmed();
        // Users copied from a company come with their own name and address.
        if (id.isEmpty() || m_copying)
            return;
        // FindUser comes before the two assignments below, which read the current row of
        // cdsCacheUsers. An unknown id throws here, and AddUser then cancels the row it had begun.
        if (!frmLicenser->FindUser(id))
            throw db::Error(QStringLiteral("Felaktigt användarid!"));
        db::ClientDataSet& ds = *field.DataSet();
        ds.FieldByName(QStringLiteral("NAMN")).SetAsString(text(frmLicenser->cdsCacheUsers, QStringLiteral("NAMN")));
        ds.FieldByName(QStringLiteral("EPOST")).SetAsString(text(frmLicenser->cdsCacheUsers, QStringLiteral("EPOST")));
    };
    users.BeforePost = [](db::ClientDataSet& ds) {
        // The new company has cost objects of its own.
        ds.FieldByName(QStringLiteral("OBJEKT1")).Clear();
        ds.FieldByName(QStringLiteral("OBJEKT2")).Clear();
        // Overrides the "J" that OnNewRecord or a copied user brought along: a user without an
        // address is stored with EPOSTATTEST "N".
        if (shared::IsBlank(ds.FieldByName(QStringLiteral("EPOST")).AsString()))
            ds.FieldByName(QStringLiteral("EPOSTATTEST")).SetAsString(QStringLiteral("N"));
    };
    frmUsers->NewUserInList = [this] {
        const QString chosen = PickUser();
        if (!chosen.isEmpty())
            AddUser(chosen);
    };
    frmUsers->Ladda();
}

// Returns the lowest free number, compared without regard to case: with Norvika1.fdb and
// NORVIKA3.FDB in use it gives Norvika2.fdb. The list is finite, so the loop ends. Only the names
// passed in are considered; whether the server has such a database is tested later by
// DatabaseExists.
QString TNewCompanyWizForm::ProposeDatabaseName(const QStringList& used)
{
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Norvika%1.fdb").arg(n);
        if (!used.contains(name, Qt::CaseInsensitive))
            return name;
    }
}

// Refills the company grid in name order and keeps the chosen company by its guid, as its row may
// have moved. A new database name is proposed only on request, because the later calls would
// otherwise overwrite what the administrator has typed.
void TNewCompanyWizForm::ReadCompanies(bool proposeName)
{
    const QString focused = FocusedGuid();
    m_companies = frmLicenser->Companies();
    std::sort(m_companies.begin(), m_companies.end(), [](const data::TCompanyRow& a, const data::TCompanyRow& b) {
        return QString::localeAwareCompare(a.Name.trimmed(), b.Name.trimmed()) < 0;
    });
    gCompanies->setRowCount(int(m_companies.size()));
    for (int row = 0; row < m_companies.size(); ++row) {
        auto* item = new QTableWidgetItem(m_companies[row].Name.trimmed());
        // The guid travels with the row, so that a choice does not depend on the row number or on
        // the name shown.
        item->setData(Qt::UserRole, m_companies[row].Guid);
        gCompanies->setItem(row, 0, item);
    }
    if (!focused.isEmpty())
        FocusCompany(focused);
    else if (!m_companies.isEmpty())
        gCompanies->setCurrentCell(0, 0);
    if (proposeName) {
        QStringList used;
        for (const data::TCompanyRow& company : m_companies)
            used << company.Databas.trimmed();
        eDatabas->setText(ProposeDatabaseName(used));
    }
}

// Empty when no row is current; LeaveNamnPage then skips the question about copying.
QString TNewCompanyWizForm::FocusedGuid() const
{
    const int row = gCompanies->currentRow();
    if (row < 0 || !gCompanies->item(row, 0))
        return {};
    return gCompanies->item(row, 0)->data(Qt::UserRole).toString();
}

void TNewCompanyWizForm::FocusCompany(const QString& guid)
{
    for (int row = 0; row < gCompanies->rowCount(); ++row) {
        if (gCompanies->item(row, 0)->data(Qt::UserRole).toString().compare(guid, Qt::CaseInsensitive) == 0) {
            gCompanies->setCurrentCell(row, 0);
            return;
        }
    }
}

// Tests a name by trying to attach as SYSDBA. Success means the database exists, and only a "file
// not found" error means it does not. Every other failure throws, since an unanswered question
// must not be taken for a free name.
bool TNewCompanyWizForm::DatabaseExists(const QString& databas)
{
    IBTest.Close();
    // The target stays set after the call. Skapa reads it once CheckNamn has returned and keeps it
    // as the database to drop if the creation fails.
    IBTest.Target = m_session.DirectTarget(databas);
    IBTest.Credentials = fb::Credentials{kSysDba, m_session.UserInformation.SysDba};
    try {
        fb::checkAttach(IBTest.Target, IBTest.Credentials);
    } catch (const fb::Error& e) {
        IBTest.Close();
        if (e.fileNotFound())
            return false;
        if (e.loginRefused())
            throw shared::EmyException(
                QStringLiteral("Databasservern godtog inte inloggningen som SYSDBA, så det går inte att se om databasen %1 finns.\r\n\r\n%2")
                    .arg(databas, e.message()));
        if (e.serverUnreachable())
            throw shared::EmyException(
                QStringLiteral("Databasservern svarar inte, så det går inte att se om databasen %1 finns.\r\n\r\n%2").arg(databas, e.message()));
        throw shared::EmyException(QStringLiteral("Det går inte att se om databasen %1 finns.\r\n\r\n%2").arg(databas, e.message()));
    }
    IBTest.Close();
    return true;
}

// Works on m_companies, so ReadCompanies must run first if the check is to be current. The tests
// that need no connection come before the one that contacts the server. Names are compared trimmed
// and without regard to case: "Test AB" clashes with "TEST AB ".
void TNewCompanyWizForm::CheckNamn()
{
    const QString namn = eNamn->text().trimmed();
    const QString databas = eDatabas->text().trimmed();
    if (namn.isEmpty())
        throw shared::EmyException(QStringLiteral("Inget företagsnamn angivet!"));
    if (databas.isEmpty())
        throw shared::EmyException(QStringLiteral("Inget databasnamn angivet!"));
    for (const data::TCompanyRow& company : m_companies) {
        if (company.Name.trimmed().compare(namn, Qt::CaseInsensitive) == 0)
            throw shared::EmyException(QStringLiteral("Finns redan ett företag med namnet %1!").arg(namn));
    }
    for (const data::TCompanyRow& company : m_companies) {
        if (company.Databas.trimmed().compare(databas, Qt::CaseInsensitive) == 0)
            throw shared::EmyException(QStringLiteral("Finns redan en databas med namnet %1!").arg(databas));
    }
    if (DatabaseExists(databas))
        throw shared::EmyException(QStringLiteral("Finns redan en databas med namnet %1!").arg(databas));
}

// Decides whether the wizard may leave the first page. It rereads the companies, checks the names
// and, if the copy box is ticked and a company chosen, asks and copies. False keeps the page open.
bool TNewCompanyWizForm::LeaveNamnPage()
{
    try {
        ReadCompanies(false);
        CheckNamn();
    } catch (const std::exception& e) {
        data::ShowErrorMsg(shared::MessageOf(e));
        eNamn->setFocus();
        return false;
    }
    if (!gbKopiera->isChecked() || FocusedGuid().isEmpty())
        return true;
    const QString guid = FocusedGuid();
    QString name;
    for (const data::TCompanyRow& company : m_companies) {
        if (company.Guid.compare(guid, Qt::CaseInsensitive) == 0)
            name = company.Name.trimmed();
    }
    switch (AskCopy(name)) {
    case QMessageBox::Yes:
        try {
            CopyFrom(guid);
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
            // The copy box stays ticked after a failed copy, so Next asks again.
            return false;
        }
        // Unticked once the copy is done; otherwise going back to this page and on again would ask
        // and copy a second time, over settings changed in between.
        gbKopiera->setChecked(false);
        return true;
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

// Adds one user by id. A user already in the list is passed over without an error.
void TNewCompanyWizForm::AddUser(const QString& userId)
{
    db::ClientDataSet& users = cdsUsers();
    const QString id = userId.trimmed();
    if (users.Locate(QStringLiteral("USERID"), id, db::LocateOption::CaseInsensitive))
        return;
    users.Append();
    try {
        // This assignment sets off the USERID check, which also fills in name and address, so
        // those must be in place before Post.
        users.FieldByName(QStringLiteral("USERID")).SetAsString(id.toUpper());
        users.Post();
    } catch (...) {
        // Drops the half-made row, so that the list is back in browse mode when the error reaches
        // the caller.
        users.Cancel();
        throw;
    }
}

// Lists the ids that may approve: active users, and for level 2 only those with an amount above 0.
// It walks the visible list itself, so the current user is noted first and found again afterwards.
QStringList TNewCompanyWizForm::ApproverCandidates(int level)
{
    QStringList ids;
    db::ClientDataSet& users = cdsUsers();
    users.CheckBrowseMode();
    const QString focused = users.IsEmpty() ? QString() : text(users, QStringLiteral("USERID"));
    for (users.First(); !users.Eof(); users.Next()) {
        if (!isJa(users, QStringLiteral("AKTIV")))
            continue;
        if (level == 2 && users.FieldByName(QStringLiteral("ATTESTBELOPP")).AsFloat() <= 0)
            continue;
        ids << text(users, QStringLiteral("USERID"));
    }
    if (!focused.isEmpty())
        users.Locate(QStringLiteral("USERID"), focused);
    return ids;
}

namespace {

// Whatever a step left open on the wizard's data module is dropped when the step ends.
struct CloseData {
    data::TvbnData& data;
    ~CloseData()
    {
        // A destructor may run while another exception is on its way, and a second one escaping
        // here would end the program; the failure is only logged.
        try {
            data.IBDatabase.Rollback();
        } catch (...) {
            diag::caught(QStringLiteral("Guidens transaktion kunde inte återställas"));
        }
        data.IBDatabase.Close();
    }
};

} // namespace

// Fills the wizard from an existing company: first the active users, then the settings frames. The
// source is looked up in m_companies, so the list must have been read. Nothing is written to the
// source company.
void TNewCompanyWizForm::CopyFrom(const QString& guid)
{
    const data::TCompanyRow* source = nullptr;
    for (const data::TCompanyRow& company : m_companies) {
        if (company.Guid.compare(guid, Qt::CaseInsensitive) == 0)
            source = &company;
    }
    if (!source)
        throw shared::EmyException(QStringLiteral("Kan inte hitta %1").arg(guid));
    CopyDatabas = source->Databas.trimmed();
    CopyName = source->Name.trimmed();
    CopyGuid = source->Guid;
    data::HourGlass hourGlass;
    // In place before the data module is aimed, so every way out, the version error included,
    // closes the source company again.
    CloseData closeData{*frmvbnData};
    frmvbnData->AimAtCompany(CopyDatabas);

    db::ClientDataSet& fast = frmvbnData->cdsFast;
    fast.Close();
    fast.Open();
    // A missing version row counts as version 0. The test below comes before any user or setting
    // is touched, so a refused company leaves the wizard as it was.
    const int version = fast.IsEmpty() ? 0 : fast.FieldByName(QStringLiteral("DBVERSION")).AsInteger();
    fast.Close();
    if (version < m_session.UserInformation.SensateDatabasVersion)
        throw shared::EmyException(QStringLiteral("Företaget Du försöker kopiera från är inte uppdaterat!\r\nLogga först in i det "
                                                  "företaget och uppdatera det till senaste versionen!"));

    // Its active users that the list lacks.
    db::ClientDataSet& from = frmvbnData->cdsUsers;
    db::ClientDataSet& list = cdsUsers();
    list.CheckBrowseMode();
    from.Close();
    from.Open();
    // While this is set, the USERID check lets ids through without looking them up in the
    // registry. Both ways out must clear it, or ids picked later would go unchecked.
    m_copying = true;
    try {
        for (from.First(); !from.Eof(); from.Next()) {
            const QString id = text(from, QStringLiteral("USERID"));
            if (id.isEmpty() || !isJa(from, QStringLiteral("AKTIV"))
                || list.Locate(QStringLiteral("USERID"), id, db::LocateOption::CaseInsensitive))
                continue;
            list.Append();
            copySameNamed(from, list);
            list.Post();
        }
    } catch (...) {
        m_copying = false;
        // Only the row in progress is dropped. Users already posted stay in the list, and a new
        // attempt finds them with Locate and skips them.
        if (list.State() != db::DataSetState::Browse)
            list.Cancel();
        from.Close();
        throw;
    }
    m_copying = false;
    from.Close();
    list.First();

    // The settings; the mailbox is the new company's own.
    frmConfig->Ladda();
    frmEpost->Ladda();
    frmEpost->isLoading = true;
    for (const char* field : {"epostadress", "popusername", "poppassword"}) {
        if (frmEpost->cdsData.FindField(QLatin1String(field)))
            frmEpost->SetField(QLatin1String(field), QString());
    }
    frmEpost->isLoading = false;
    frmEpost->showRecord();
    frmUsers->Ladda();
}

// Creates the company in two commits: first the database with its users and settings, then the
// registry. That order keeps the registry from naming a company whose database is not finished.
// Any failure after the checks is undone before it is passed on, so accept can show it and leave
// the wizard open.
void TNewCompanyWizForm::Skapa()
{
    m_creating = true;
    // Runs on every way out, so a refused SYSDBA password or a failed creation leaves Back and
    // Finish usable again.
    struct Done {
        TNewCompanyWizForm& wizard;
        ~Done()
        {
            wizard.m_creating = false;
            if (QAbstractButton* back = wizard.button(QWizard::BackButton))
                back->setEnabled(true);
        }
    } done{*this};
    // The database is created, and the company registered, as SYSDBA.
    if (!m_session.CheckSysDba())
        throw shared::EmyException(QStringLiteral("Lösenordet för SYSDBA behövs för att skapa företaget."));
    data::HourGlass hourGlass;
    if (QAbstractButton* back = button(QWizard::BackButton))
        back->setEnabled(false);
    const QString namn = eNamn->text().trimmed();
    const QString databas = eDatabas->text().trimmed();
    const QString guid = shared::CreateGuidString();
    // The first choice, and no choice at all, give erptUnkown; any later row gives the number
    // stored with it.
    const int erp = cbErpSystem->currentIndex() > 0 ? cbErpSystem->currentData().toInt() : int(data::erptUnkown);
    gbUtfort->show();
    // An earlier attempt may have ticked some rows, so all start cleared.
    for (int item = 0; item < clUtfort->count(); ++item)
        tick(item, false);
    cdsUsers().CheckBrowseMode();

    // Another administrator may have taken the name since the first page was left.
    ReadCompanies(false);
    CheckNamn();
    // Kept as a value of its own, because undoCreation needs it long after the check in CheckNamn
    // that set it.
    const fb::Target target = IBTest.Target;

    frmvbnData->IBDatabase.Close();
    // From here the data module stands for the new company, with the same guid that is registered
    // further down.
    frmvbnData->UserInformation.CompanyGuid = guid;
    frmvbnData->UserInformation.CompanyName = namn;
    bool made = false;
    try {
        // The new company's database, with its users and settings, committed on its own
        // connection; the registry learns of it only once all that stands.
        m_session.SkapaDatabas(m_session.MainForm.ProgramFile(QStringLiteral("norvika.sql")), databas, kSysDba,
                               m_session.UserInformation.SysDba);
        // Set only once SkapaDatabas has returned. Until then undoCreation leaves the server's
        // databases alone, so a name that turns out to be taken does not lead to someone else's
        // database being dropped.
        made = true;
        tick(utForetag, true);

        frmvbnData->AimAtCompany(databas);
        db::ClientDataSet& users = frmvbnData->cdsUsers;
        users.Close();
        users.Open();
        db::ClientDataSet& list = cdsUsers();
        // The rows are copied field by field into the new company's own user table, where they
        // wait in the dataset until ApplyUpdates sends them.
        for (list.First(); !list.Eof(); list.Next()) {
            users.Append();
            copySameNamed(list, users);
            users.Post();
        }
        if (users.ApplyUpdates(0) > 0)
            throw shared::EmyException(QStringLiteral("Användarna kunde inte sparas i företaget %1!").arg(namn));
        tick(utAnvandare, true);
        // Each frame saves through the same data module, so all of it belongs to the transaction
        // committed below. A frame that returns false stops the creation just as an exception
        // would.
        if (!frmConfig->Spara())
            throw shared::EmyException(QStringLiteral("Inställningarna kunde inte sparas i företaget %1!").arg(namn));
        tick(utInstallningar, true);
        if (!frmEpost->Spara())
            throw shared::EmyException(QStringLiteral("E-postinställningarna kunde inte sparas i företaget %1!").arg(namn));
        tick(utEpost, true);
        if (!frmTolkning->Spara())
            throw shared::EmyException(QStringLiteral("Tolkningsinställningarna kunde inte sparas i företaget %1!").arg(namn));
        tick(utTolkning, true);
        users.Close();
        // The company database must be complete and closed before the registry is touched. After
        // this commit a rollback can no longer remove it, which is why undoCreation drops the
        // whole database.
        frmvbnData->IBDatabase.Commit();
        frmvbnData->IBDatabase.Close();

        // The registry: the company, the log row and the users' rights in it, one commit.
        db::ClientDataSet& companies = frmLicenser->cdsAllCompanies;
        companies.Close();
        companies.Open();
        if (!companies.Locate(QStringLiteral("GUID"), guid, db::LocateOption::CaseInsensitive))
            companies.Append();
        else
            companies.Edit();
        companies.FieldByName(QStringLiteral("NAME")).SetAsString(namn);
        companies.FieldByName(QStringLiteral("DATABAS")).SetAsString(databas);
        companies.FieldByName(QStringLiteral("GUID")).SetAsString(guid);
        companies.FieldByName(QStringLiteral("ERPSYSTEM")).SetAsInteger(erp);
        companies.Post();
        if (companies.ApplyUpdates(0) > 0)
            throw shared::EmyException(QStringLiteral("Företaget %1 kunde inte registreras!").arg(namn));
        db::ClientDataSet& log = frmLicenser->cdsLog;
        log.Close();
        log.Open();
        log.Append();
        log.FieldByName(QStringLiteral("USERID")).SetAsString(m_session.UserInformation.UserId);
        log.FieldByName(QStringLiteral("TIDPUNKT")).SetAsDateTime(QDateTime::currentDateTime());
        log.FieldByName(QStringLiteral("RUTIN")).SetAsString(QStringLiteral("FÖRETAG"));
        log.FieldByName(QStringLiteral("ATGARD")).SetAsString(QStringLiteral("NYTT"));
        // Both edit fields take at most 30 characters, so the text is at most 30 + 1 + 30 = 61
        // long, well inside the cut at 100.
        log.FieldByName(QStringLiteral("LOGGNING")).SetAsString(QStringLiteral("%1 %2").arg(namn, databas).left(100));
        log.Post();
        if (log.ApplyUpdates(0) > 0)
            throw shared::EmyException(QStringLiteral("Företaget %1 kunde inte loggas!").arg(namn));
        // Saves the users with their rights into the registry and commits it all.
        if (!frmUsers->Spara())
            throw shared::EmyException(QStringLiteral("Användarnas behörigheter i företaget %1 kunde inte sparas!").arg(namn));
        log.Close();
        companies.Close();
    } catch (const std::exception& e) {
        const QString failure = shared::MessageOf(e);
        // The undo comes before the error is passed on. If it succeeds, the first exception goes
        // on unchanged; if the database could not be dropped, that text is added so the
        // administrator knows it remains.
        const QString undone = undoCreation(made, target);
        if (!undone.isEmpty())
            throw shared::EmyException(failure + QStringLiteral("\r\n\r\n") + undone);
        throw;
    }
    // Reached only on success; accept takes the name for its final message from here.
    m_created = data::TCompanyRow{namn, databas, QString(), guid, erp};
}

// Takes back whatever Skapa got done, from the registry lists to the database itself. Each step
// has its own try block, so one that fails does not keep the next from running. The result is
// empty when nothing needs telling, or a text when the database could not be dropped.
QString TNewCompanyWizForm::undoCreation(bool databaseMade, const fb::Target& target)
{
    for (db::ClientDataSet* ds : {&frmLicenser->cdsAllCompanies, &frmLicenser->cdsLog}) {
        try {
            if (ds->Active()) {
                // An unposted row is cancelled first, then the posted changes not yet applied are
                // thrown away.
                if (ds->State() != db::DataSetState::Browse)
                    ds->Cancel();
                ds->CancelUpdates();
                ds->Close();
            }
        } catch (...) {
            diag::caught(QStringLiteral("Guidens företagslistor kunde inte stängas"));
        }
    }
    try {
        frmLicenser->Rollback();
    } catch (...) {
        diag::caught(QStringLiteral("Behörighetssystemets transaktion kunde inte återställas"));
    }
    try {
        frmvbnData->cdsUsers.Close();
        frmvbnData->IBDatabase.Rollback();
    } catch (...) {
        diag::caught(QStringLiteral("Guidens användarlista kunde inte stängas"));
    }
    // The wizard's own connection must be gone before the drop below, as Firebird does not drop a
    // database that is in use.
    frmvbnData->IBDatabase.Close();
    for (int item = 0; item < clUtfort->count(); ++item)
        tick(item, false);
    if (!databaseMade)
        return {};
    // Nothing of the company stays: the same name can be tried again.
    try {
        fb::dropDatabase(target, fb::Credentials{kSysDba, m_session.UserInformation.SysDba});
    } catch (const fb::Error& e) {
        // Returned instead of thrown, so that it does not replace the error that caused the undo.
        return QStringLiteral("Databasen %1 kunde inte tas bort: %2").arg(target.connectionString(), e.message());
    }
    return {};
}

// Handling events here lets the list repaint while Skapa still holds the thread. User input is
// held back, so no click can reach the wizard in the middle of the creation.
void TNewCompanyWizForm::tick(int item, bool done)
{
    clUtfort->item(item)->setCheckState(done ? Qt::Checked : Qt::Unchecked);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TNewCompanyWizForm::updateNext()
{
    // QWizard asks isComplete again on this signal and sets the Next button by the answer.
    if (QWizardPage* p = page(wcpNamn))
        emit p->completeChanged();
}

bool TNewCompanyWizForm::validateCurrentPage()
{
    // The first page has its own test, which may also show messages and copy a company; the other
    // pages follow QWizard's normal validation.
    if (currentId() == wcpNamn)
        return LeaveNamnPage();
    return QWizard::validateCurrentPage();
}

// Called by QWizard each time a page is reached by going forward, so what is shown here follows
// changes made on earlier pages. The base call comes first, then the page gets its data and its
// focus.
void TNewCompanyWizForm::initializePage(int id)
{
    if (m_closing)
        return;
    QWizard::initializePage(id);
    switch (id) {
    case wcpNamn:
        eNamn->setFocus();
        break;
    case wcpUsers:
        // The list may have grown by a copy since the page was last shown.
        frmUsers->Ladda();
        frmUsers->cxGrid->setFocus();
        break;
    case wcpProperties:
        frmConfig->SetAktivControl(frmConfig->eAttest1);
        break;
    case wcpTolkning:
        frmTolkning->SetAktivControl(nullptr);
        break;
    case wcpEpost:
        if (QWidget* first = frmEpost->Control(QStringLiteral("namn")))
            frmEpost->SetAktivControl(first);
        break;
    case wcpCreate:
        // Put together on each arrival, since the name or the database may have been changed by
        // going back.
        lSkapa->setText(QStringLiteral("När guiden avslutas kommer företaget %1 skapas i databasen %2")
                            .arg(eNamn->text().trimmed(), eDatabas->text().trimmed()));
        break;
    default:
        break;
    }
}

void TNewCompanyWizForm::showEvent(QShowEvent* event)
{
    QWizard::showEvent(event);
    // True only until the first successful read: that read puts a proposal in eDatabas even when
    // no company exists, so a later show does not overwrite typed text. After a failed read the
    // wizard stays open, and LeaveNamnPage reads the companies again.
    if (currentId() == wcpNamn && m_companies.isEmpty() && eDatabas->text().isEmpty()) {
        try {
            ReadCompanies(true);
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
        }
        eNamn->setFocus();
        updateNext();
    }
}

// Handles Delete in the user grid and Enter in the edit fields and combo boxes. A handled key
// returns true and goes no further; everything else is passed to QWizard.
bool TNewCompanyWizForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (watched == frmUsers->cxGrid) {
            // Users leave the wizard's list by the grid's delete key.
            if (key->key() == Qt::Key_Delete && !cdsUsers().IsEmpty()) {
                // A row being edited is settled before the delete, and the frame is loaded again
                // afterwards to show the shorter list.
                cdsUsers().CheckBrowseMode();
                cdsUsers().Delete();
                frmUsers->Ladda();
                return true;
            }
        } else if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            // Only widgets in the wizard's own window count, not those in a separate window such
            // as a popup. Returning true also keeps Enter from reaching the dialog, where it would
            // press the default button and leave the page.
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->window() == this) {
                focusNextChild();
                return true;
            }
        }
    }
    return QWizard::eventFilter(watched, event);
}

// Runs when Finish is pressed. The wizard closes only after Skapa has succeeded; a "no" to the
// question or an error leaves it open with its choices, so the administrator can correct them and
// try again.
void TNewCompanyWizForm::accept()
{
    // Skapa handles events while it works, so a second call could arrive before the first is done;
    // it is ignored.
    if (m_creating)
        return;
    if (!AskCreate())
        return;
    try {
        Skapa();
    } catch (const std::exception& e) {
        data::ShowErrorMsg(shared::MessageOf(e));
        return;
    }
    shared::MessageDlg(QStringLiteral("Företaget %1 har skapats!").arg(m_created.Name), shared::mtInformation, {shared::mbOK}, 0);
    QWizard::accept();
}

} // namespace norvika::admin
