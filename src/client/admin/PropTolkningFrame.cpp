/*
 * Edits the settings for invoice interpretation, import, the FTP account and automatic invoices on
 * one page. A single record in cdsData stands between the controls and the stored defaults: Ladda
 * fills it, SetField changes it, showRecord copies it back to the controls, and Spara writes it
 * out. Handlers on the record tidy and check the values and report edits to the base page. The
 * isLoading flag silences these handlers and the number box while code, not the user, sets values.
 * Merging the change log after a load or save fixes the state that Avbryt returns to.
 */
#include "PropTolkningFrame.h"
#include "JaNej.h"

#include "ControlPanelF.h"
#include "ErpSys.h"
#include "FtpKonto.h"
#include "HourGlass.h"
#include "IniEditor.h"
#include "Msgdlg.h"
#include "Twofish.h"
#include "vbDefault.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "db/DbError.h"
#include "net/FtpClient.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::admin {

using data::TvbDefault;
using db::FieldType;

namespace {

// Section of most settings here. The automatic attest setting lies under "import" and the two
// automatic invoice settings under "autoinvoice".
const QString kConfig = QStringLiteral("config");

} // namespace

TFramePropTolkning::TFramePropTolkning(QWidget* owner, data::TvbnData* data)
    : data::TFramePropGrund(owner, data)
{
    setObjectName(QStringLiteral("FramePropTolkning"));
    // The sizes 50, 16 and 1 come back as left() cuts in Ladda, so a changed size has to be
    // changed there too.
    cdsData.AddField(QStringLiteral("BGCID"), FieldType::String, 50);
    cdsData.AddField(QStringLiteral("distrdirekt"), FieldType::String, 1);
    cdsData.AddField(QStringLiteral("autoAttest"), FieldType::String, 1);
    cdsData.AddField(QStringLiteral("importmoms"), FieldType::Boolean);
    cdsData.AddField(QStringLiteral("ftpHost"), FieldType::String, 50);
    cdsData.AddField(QStringLiteral("ftpUserName"), FieldType::String, 16);
    cdsData.AddField(QStringLiteral("ftpPassword"), FieldType::String, 16);
    cdsData.AddField(QStringLiteral("tolkadpath"), FieldType::String, 1024);
    cdsData.AddField(QStringLiteral("autoinvoice"), FieldType::String, 1);
    cdsData.AddField(QStringLiteral("autoinvoiceDokNr"), FieldType::Integer);
    // Gives a new record a definite "N" here; no other field is set by this handler.
    cdsData.OnNewRecord = [](db::ClientDataSet& ds) { ds.FieldByName(QStringLiteral("distrdirekt")).SetAsString(QStringLiteral("N")); };
    // Reports the page as edited when a record is inserted. Ladda and Initiera insert records
    // themselves, so they set isLoading first to keep the page unchanged.
    cdsData.AfterInsert = [this](db::ClientDataSet&) {
        if (!isLoading)
            DoEditEvent(true);
    };
    // The same handler serves edits, so the first change to a record at rest marks the page as
    // edited.
    cdsData.BeforeEdit = cdsData.AfterInsert;
    // Tidies the record once, just before it is posted, so Spara reads clean values. Null strings
    // stay null. The trim comes first, so a path of blanks only counts as empty and gets no
    // delimiter.
    cdsData.BeforePost = [](db::ClientDataSet& ds) {
        for (int i = 0; i < ds.FieldCount(); ++i) {
            db::Field& f = ds.Fields(i);
            if (f.DataType() == FieldType::String && !f.IsNull())
                f.SetAsString(f.AsString().trimmed());
        }
        db::Field& path = ds.FieldByName(QStringLiteral("tolkadpath"));
        if (!path.AsString().isEmpty())
            path.SetAsString(shared::AddPathDelimiter(path.AsString()));
        db::Field& id = ds.FieldByName(QStringLiteral("BGCID"));
        // Removes inner spaces as well, which the trim above leaves: " ab 12 " is first "ab 12"
        // and then "AB12".
        id.SetAsString(id.AsString().remove(QLatin1Char(' ')).toUpper());
    };
    // A typed folder must exist, while a blank one is accepted. Loading skips the check, so a
    // stored folder that this machine cannot reach can still be shown. SetField catches the
    // exception and shows its text.
    cdsData.FieldByName(QStringLiteral("tolkadpath")).OnValidate = [this](db::Field& f) {
        if (isLoading)
            return;
        const QString v = f.AsString().trimmed();
        if (!v.isEmpty() && !QFileInfo(v).isDir())
            throw shared::EmyException(QStringLiteral("Ogiltig sökväg (%1)!").arg(v));
    };

    auto* outer = new QVBoxLayout(this);
    auto* gbTolk = new QGroupBox(QStringLiteral("Tolkning"), this);
    auto* tf = new QFormLayout(gbTolk);
    eBGCID = new QLineEdit(gbTolk);
    tf->addRow(QStringLiteral("ID:"), eBGCID);
    outer->addWidget(gbTolk);
    auto* gbReg = new QGroupBox(QStringLiteral("Registrering"), this);
    auto* rl = new QVBoxLayout(gbReg);
    cbDistrDirekt = new QCheckBox(QStringLiteral("Distribuera vid spara"), gbReg);
    cbAutoAttest = new QCheckBox(QStringLiteral("Autoattest vid import av signatur"), gbReg);
    rl->addWidget(cbDistrDirekt);
    rl->addWidget(cbAutoAttest);
    outer->addWidget(gbReg);
    auto* gbImport = new QGroupBox(QStringLiteral("Import"), this);
    auto* il = new QVBoxLayout(gbImport);
    cbMoms = new QCheckBox(QStringLiteral("Moms"), gbImport);
    il->addWidget(cbMoms);
    outer->addWidget(gbImport);
    auto* gbFtp = new QGroupBox(QStringLiteral("FTP-konto"), this);
    auto* ff = new QFormLayout(gbFtp);
    eFtpHost = new QLineEdit(gbFtp);
    eFtpUser = new QLineEdit(gbFtp);
    eFtpPassword = new QLineEdit(gbFtp);
    eFtpPassword->setEchoMode(QLineEdit::Password);
    // A caption beside the glyph: without an icon theme the glyph alone would leave a blank button.
    aTesta = new QAction(QIcon::fromTheme(QStringLiteral("network-transmit-receive"), style()->standardIcon(QStyle::SP_BrowserReload)),
                         QStringLiteral("Testa"), this);
    aTesta->setToolTip(QStringLiteral("Testa anslutningen"));
    auto* bTesta = new QToolButton(gbFtp);
    bTesta->setObjectName(QStringLiteral("bTesta"));
    bTesta->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button takes its text, tip and enabled state from the action, so showRecord needs to
    // switch only aTesta.
    bTesta->setDefaultAction(aTesta);
    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(eFtpHost);
    hostRow->addWidget(bTesta);
    ff->addRow(QStringLiteral("Värd:"), hostRow);
    ff->addRow(QStringLiteral("Användarnamn:"), eFtpUser);
    ff->addRow(QStringLiteral("Lösenord:"), eFtpPassword);
    outer->addWidget(gbFtp);
    auto* gbPath = new QGroupBox(QStringLiteral("Tolkade fakturor (behöver ej anges vid hämtning från Internet och Autoinvoice)"), this);
    auto* pf = new QFormLayout(gbPath);
    eTolkadPath = new QLineEdit(gbPath);
    bTolkadPath = new QToolButton(gbPath);
    bTolkadPath->setText(QStringLiteral("..."));
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(eTolkadPath);
    pathRow->addWidget(bTolkadPath);
    pf->addRow(QStringLiteral("Sökväg:"), pathRow);
    outer->addWidget(gbPath);
    gbAutoinvoice = new QGroupBox(QStringLiteral("Autoinvoice"), this);
    auto* af = new QFormLayout(gbAutoinvoice);
    cbAutoinvoice = new QCheckBox(QStringLiteral("Aktiverad"), gbAutoinvoice);
    eDokNr = new QSpinBox(gbAutoinvoice);
    // Nine digits fit in a 32-bit int. QSpinBox moves a value outside the range to the nearest
    // limit.
    eDokNr->setRange(0, 999999999);
    af->addRow(QString(), cbAutoinvoice);
    af->addRow(QStringLiteral("Fr om löp. nr i Visma Administration:"), eDokNr);
    outer->addWidget(gbAutoinvoice);
    outer->addStretch(1);

    // Ties an edit to a record field. editingFinished also comes when the focus leaves an
    // untouched edit, so the texts are compared first; otherwise tabbing through would mark the
    // page as edited. If SetField refuses the value, showRecord puts the record's text back.
    auto text = [this](QLineEdit* e, const char* field) {
        connect(e, &QLineEdit::editingFinished, this, [this, e, field] {
            if (e->text() != cdsData.FieldByName(QString::fromLatin1(field)).AsString() && !SetField(QString::fromLatin1(field), e->text()))
                showRecord();
        });
    };
    text(eBGCID, "BGCID");
    text(eFtpHost, "ftpHost");
    text(eFtpUser, "ftpUserName");
    text(eFtpPassword, "ftpPassword");
    text(eTolkadPath, "tolkadpath");
    // clicked comes only from the user, not from setChecked, so showRecord can set the boxes
    // without writing to the record.
    connect(cbDistrDirekt, &QCheckBox::clicked, this, [this](bool on) { SetField(QStringLiteral("distrdirekt"), jn(on)); });
    connect(cbAutoAttest, &QCheckBox::clicked, this, [this](bool on) { SetField(QStringLiteral("autoAttest"), jn(on)); });
    connect(cbMoms, &QCheckBox::clicked, this, [this](bool on) { SetField(QStringLiteral("importmoms"), on); });
    connect(cbAutoinvoice, &QCheckBox::clicked, this, [this](bool on) { SetField(QStringLiteral("autoinvoice"), jn(on)); });
    // toggled, unlike clicked, also follows setChecked, so the number box is switched both by the
    // user and by showRecord.
    connect(cbAutoinvoice, &QCheckBox::toggled, eDokNr, &QWidget::setEnabled);
    // valueChanged is also sent when code calls setValue. The flag and the comparison keep such
    // calls from starting an edit.
    connect(eDokNr, &QSpinBox::valueChanged, this, [this](int v) {
        if (!isLoading && cdsData.Active() && cdsData.FieldByName(QStringLiteral("autoinvoiceDokNr")).AsInteger() != v)
            SetField(QStringLiteral("autoinvoiceDokNr"), v);
    });
    connect(aTesta, &QAction::triggered, this, [this] { aTestaExecute(); });
    connect(bTolkadPath, &QToolButton::clicked, this, [this] {
        if (ChooseFolder)
            SetTolkadPath(ChooseFolder(cdsData.FieldByName(QStringLiteral("tolkadpath")).AsString()));
    });
    // The folder dialog and the success message are replaceable functions with these defaults. The
    // dialog returns a blank text when cancelled, which SetTolkadPath ignores.
    ChooseFolder = [this](const QString& start) { return QFileDialog::getExistingDirectory(this, QString(), start); };
    Inform = [](const QString& text) { shared::MessageDlg(text, shared::mtInformation, {shared::mbOK}, 0); };
}

TFramePropTolkning::~TFramePropTolkning()
{
    // The editors lose the focus while the window goes; their data is gone by then.
    for (QLineEdit* e : {eBGCID, eFtpHost, eFtpUser, eFtpPassword, eTolkadPath})
        e->disconnect(this);
}

// Decides both whether Initiera shows the group and whether Spara writes its values, so the two
// cannot disagree on the rule.
bool TFramePropTolkning::autoinvoiceShown() const
{
    const data::TvbnData* data = DataModule();
    return data && data->ErpType == data::erptAdmin && !CalledFromWizard;
}

// Leaves exactly one posted record with starting values, whatever the data set held before.
// isLoading covers the insert so that the page does not count as edited.
void TFramePropTolkning::Initiera()
{
    data::TFramePropGrund::Initiera();
    isLoading = true;
    gbAutoinvoice->setVisible(autoinvoiceShown());
    gbAutoinvoice->setEnabled(true);
    if (!cdsData.Active())
        cdsData.CreateDataSet();
    cdsData.EmptyDataSet();
    cdsData.Append();
    cdsData.Post();
    isLoading = false;
}

// Reads the stored settings into the one record. Some keys differ from the field names: tolkbgc is
// BGCID, tolkpath is tolkadpath and momsimport is importmoms. Spara has to use the same section,
// key and user for each value.
void TFramePropTolkning::Ladda()
{
    data::TFramePropGrund::Ladda();
    isLoading = true;
    // The destructor does the closing work on every way out, including the early return without a
    // data module and an exception halfway. The flag is always lowered and the controls show what
    // the record holds.
    struct Loaded {
        TFramePropTolkning& page;
        ~Loaded()
        {
            page.isLoading = false;
            page.showRecord();
        }
    } loaded{*this};
    data::TvbnData* data = DataModule();
    if (!data)
        return;
    TvbDefault store;
    store.SetClientDataSet(&data->cdsDefaults);
    store.SetDoNotOpenDatabase(DefaultsOnly);
    const QString user = data->UserInformation.UserId;
    if (!cdsData.Active())
        cdsData.CreateDataSet();
    // Edit needs a record to work on, so one is added if Initiera has not already left one.
    if (cdsData.IsEmpty()) {
        cdsData.Append();
        cdsData.Post();
    }
    cdsData.First();
    cdsData.Edit();
    auto f = [this](const char* n) -> db::Field& { return cdsData.FieldByName(QString::fromLatin1(n)); };
    f("BGCID").SetAsString(store.GetDefault(QString(), kConfig, QStringLiteral("tolkbgc"), QString()).left(50));
    f("ftpHost").SetAsString(store.GetDefault(QString(), kConfig, QStringLiteral("ftphost"), QString()).left(50));
    f("ftpUserName").SetAsString(store.GetDefault(QString(), kConfig, QStringLiteral("ftpusername"), QString()).left(16));
    // ReadFtpPassword gets the stored text whole; the cut to 16 characters is made on the password
    // it returns.
    f("ftpPassword").SetAsString(data::ReadFtpPassword(store.GetDefault(QString(), kConfig, QStringLiteral("ftppassword"), QString())).left(16));
    // Read for the signed-in user, as is the folder below, while the other settings use a blank
    // user. Trimming before the cut matters: " Ja" gives "J", not a blank.
    f("distrdirekt").SetAsString(store.GetDefault(user, kConfig, QStringLiteral("distrdirekt"), QStringLiteral("N")).trimmed().left(1));
    // With nothing stored the default "J" applies, so the box starts ticked, unlike the other
    // boxes, which default to "N".
    f("importmoms").SetAsBoolean(isJ(store.GetDefault(QString(), kConfig, QStringLiteral("momsimport"), QStringLiteral("J"))));
    f("autoAttest").SetAsString(store.GetDefault(QString(), QStringLiteral("import"), QStringLiteral("autoattest"), QStringLiteral("N")).trimmed().left(1));
    f("tolkadpath").SetAsString(store.GetDefaultText(user, kConfig, QStringLiteral("tolkpath"), QString()));
    f("autoinvoice").SetAsString(store.GetDefaultText(QString(), QStringLiteral("autoinvoice"), QStringLiteral("aktiv"), QStringLiteral("N")).trimmed().left(1));
    // toInt gives 0 for text that is no number, the same as the default.
    f("autoinvoiceDokNr").SetAsInteger(store.GetDefault(QString(), QStringLiteral("autoinvoice"), QStringLiteral("doknr"), QStringLiteral("0")).trimmed().toInt());
    cdsData.Post();
    // Makes the loaded values the baseline. Without this, CancelUpdates in Avbryt would undo the
    // load as well.
    cdsData.MergeChangeLog();
}

void TFramePropTolkning::showRecord()
{
    if (!cdsData.Active() || cdsData.IsEmpty())
        return;
    // The old flag is kept and put back because this method can run while another one has it
    // raised. Inside, it must be raised so that setValue does not write to the record.
    const bool loading = isLoading;
    isLoading = true;
    auto s = [this](const char* n) { return cdsData.FieldByName(QString::fromLatin1(n)).AsString(); };
    eBGCID->setText(s("BGCID"));
    eFtpHost->setText(s("ftpHost"));
    eFtpUser->setText(s("ftpUserName"));
    eFtpPassword->setText(s("ftpPassword"));
    eTolkadPath->setText(s("tolkadpath"));
    cbDistrDirekt->setChecked(isJ(s("distrdirekt")));
    cbAutoAttest->setChecked(isJ(s("autoAttest")));
    cbMoms->setChecked(cdsData.FieldByName(QStringLiteral("importmoms")).AsBoolean());
    cbAutoinvoice->setChecked(isJ(s("autoinvoice")));
    // toggled comes only when the tick changes. If the box was already clear, no signal is sent
    // and the number box would stay enabled without this line.
    eDokNr->setEnabled(cbAutoinvoice->isChecked());
    eDokNr->setValue(cdsData.FieldByName(QStringLiteral("autoinvoiceDokNr")).AsInteger());
    // Every accepted change passes through here, so the test action follows the account fields as
    // they are filled in or emptied.
    aTesta->setEnabled(TestaEnabled());
    isLoading = loading;
}

// Puts one value into the record, starting an edit if none is under way. It is not posted here;
// Spara does that. False means that an EmyException was shown and the controls were not redrawn.
// Other exceptions go on to the caller.
bool TFramePropTolkning::SetField(const QString& field, const QVariant& value)
{
    data::EditIfBrowse(cdsData);
    try {
        cdsData.FieldByName(field).SetValue(value);
    } catch (const shared::EmyException& e) {
        shared::ShowError(e.message());
        return false;
    }
    showRecord();
    return true;
}

void TFramePropTolkning::SetTolkadPath(const QString& folder)
{
    // A blank folder means the dialog was cancelled, so the present path stays.
    if (folder.isEmpty())
        return;
    if (!QFileInfo(folder).isDir()) {
        shared::ShowError(QStringLiteral("Felaktigt val"));
        return;
    }
    SetField(QStringLiteral("tolkadpath"), shared::AddPathDelimiter(folder));
}

// True when host, user and password all hold more than blanks, judged by the record and not by the
// edits.
bool TFramePropTolkning::TestaEnabled() const
{
    if (!cdsData.Active() || cdsData.IsEmpty())
        return false;
    for (const char* n : {"ftpHost", "ftpUserName", "ftpPassword"})
        if (cdsData.FieldByName(QString::fromLatin1(n)).AsString().trimmed().isEmpty())
            return false;
    return true;
}

// Tests the values in the record, including changes that are not saved yet. The password goes to
// the client untrimmed, while the user name is trimmed.
void TFramePropTolkning::aTestaExecute()
{
    net::FtpAccount account;
    // Splits the host text into host and port, so the message at the end names the host part only.
    data::SplitFtpHost(cdsData.FieldByName(QStringLiteral("ftpHost")).AsString(), account.host, account.port);
    account.username = cdsData.FieldByName(QStringLiteral("ftpUserName")).AsString().trimmed();
    account.password = cdsData.FieldByName(QStringLiteral("ftpPassword")).AsString();
    data::HourGlass hourglass;
    net::FtpClient ftp(account);
    // Zero or less leaves the client's own timeouts in force. They have to be set before connect()
    // to have effect on it.
    if (FtpTimeoutMs > 0) {
        ftp.setConnectTimeout(FtpTimeoutMs);
        ftp.setTimeout(FtpTimeoutMs);
    }
    ftp.connect();
    ftp.disconnect();
    Inform(QStringLiteral("Anslutningen till %1 lyckades!").arg(account.host));
}

void TFramePropTolkning::SetAktivControl(QWidget* AControl)
{
    (void)AControl;
    for (QWidget* w : {static_cast<QWidget*>(eTolkadPath), static_cast<QWidget*>(eBGCID), static_cast<QWidget*>(eFtpHost),
                       static_cast<QWidget*>(eFtpUser)}) {
        if (!w->isEnabled() || !w->isVisibleTo(this))
            return;
        w->setFocus();
    }
}

// Writes the record to the store in one unit of work. It returns true whenever it returns; a
// failure leaves as an exception.
bool TFramePropTolkning::Spara()
{
    // Posting first runs BeforePost, so the values read below are trimmed and the path has its
    // delimiter.
    if (cdsData.State() == db::DataSetState::Edit || cdsData.State() == db::DataSetState::Insert)
        cdsData.Post();
    data::TvbnData* data = DataModule();
    const QString user = data ? data->UserInformation.UserId : QString();
    auto s = [this](const char* n) { return cdsData.FieldByName(QString::fromLatin1(n)).AsString(); };
    // When the group is hidden or disabled, its two stored values are left as they are and not
    // overwritten from the record.
    const bool autoinvoice = gbAutoinvoice->isVisibleTo(this) && gbAutoinvoice->isEnabled() && autoinvoiceShown();
    // Stays blank without automatic invoices or an accounting system, and the second function
    // below then does nothing. The file name is added directly to the property, which therefore
    // has to end with a delimiter.
    QString ftgIni;
    if (autoinvoice && data && data->ErpSystem)
        ftgIni = data->ErpSystem->GetProperty(QStringLiteral("companypath")) + QStringLiteral("ftg.ini");
    SaveInUnitOfWork(
        [&](TvbDefault& store) {
            store.SaveDefault(QString(), kConfig, QStringLiteral("tolkbgc"), s("BGCID"));
            const QString path = s("tolkadpath");
            store.SaveDefaultText(user, kConfig, QStringLiteral("tolkpath"), path.isEmpty() ? path : shared::AddPathDelimiter(path));
            store.SaveDefault(QString(), kConfig, QStringLiteral("ftphost"), s("ftpHost"));
            store.SaveDefault(QString(), kConfig, QStringLiteral("ftpusername"), s("ftpUserName"));
            // An empty password is stored as blank text and not as the encoded form of nothing.
            store.SaveDefault(QString(), kConfig, QStringLiteral("ftppassword"), s("ftpPassword").isEmpty() ? QString() : shared::EncodeString(s("ftpPassword")));
            store.SaveDefault(user, kConfig, QStringLiteral("distrdirekt"), s("distrdirekt"));
            // The field is a boolean but the store holds text, so jn writes the letter that isJ
            // reads back in Ladda.
            store.SaveDefault(QString(), kConfig, QStringLiteral("momsimport"), jn(cdsData.FieldByName(QStringLiteral("importmoms")).AsBoolean()));
            store.SaveDefault(QString(), QStringLiteral("import"), QStringLiteral("autoattest"), s("autoAttest"));
            if (autoinvoice) {
                store.SaveDefaultText(QString(), QStringLiteral("autoinvoice"), QStringLiteral("aktiv"), s("autoinvoice"));
                store.SaveDefault(QString(), QStringLiteral("autoinvoice"), QStringLiteral("doknr"), s("autoinvoiceDokNr"));
            }
        },
        [&] {
            // The accounting program keeps its own import of automatic invoices on.
            if (!ftgIni.isEmpty())
                WriteIniKey(ftgIni, "AutoInvoice", "NoInvoiceImport", "0");
        });
    // Reached only when the save went through. After an exception the change log is still there,
    // and Avbryt can go back to the values loaded earlier.
    cdsData.MergeChangeLog();
    return true;
}

void TFramePropTolkning::Avbryt()
{
    data::TFramePropGrund::Avbryt();
    isLoading = true;
    // Cancel drops the edit under way, then CancelUpdates takes back what was posted since the
    // last merge. The flag keeps the handlers quiet meanwhile, and showRecord redraws once it is
    // lowered.
    cdsData.Cancel();
    cdsData.CancelUpdates();
    isLoading = false;
    showRecord();
}

// Registers a function that creates the page under its class name. It has to run before the page
// is asked for by that name.
void RegisterPropTolkning()
{
    RegisterPage(QStringLiteral("TFramePropTolkning"), [](QWidget* parent, data::TvbnData* data) -> data::TFramePropGrund* {
        return new TFramePropTolkning(parent, data);
    });
}

} // namespace norvika::admin
