/*
 * Lets the user choose the company folder of the accounting system and keeps it in a one-record
 * dataset, cdsData, from which the controls are filled. Initiera looks up the installation and
 * must run before Ladda, because the error flag it sets decides what Ladda enables. Changes to the
 * path or the all-users tick are posted to the record and shown again through showRecord, which
 * also re-evaluates the buttons. Spara carries the record into the user defaults, the connector
 * and the company registry, while Avbryt reloads it from the defaults. The check and update
 * actions work on the folder in the record, saved or not.
 */
#include "PropAdminFrame.h"

#include "ControlPanelF.h"
#include "ErpSys.h"
#include "HourGlass.h"
#include "Msgdlg.h"
#include "vbDefault.h"
#include "vbFunc.h"
#include "vbnLicenserM.h"
#include "visma/ErpAdmin.h"
#include "visma/SPCSAdk.h"
#include "log/DiagnosticLog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::admin {

using erp::visma::FindFileNoCase;
using shared::EmyException;

namespace {

// This pair is the key under which the folder is stored in the defaults. Ladda reads by it and
// Spara both deletes and writes by it, so a changed value would leave folders already stored
// unread.
const QString kGroup = QStringLiteral("spcs");
const QString kId = QStringLiteral("companypath");

// The test for a usable company folder, shared by the check of a new path and the enabling of the
// actions. Case is ignored in the file name, so FTG.INI and ftg.ini both count.
bool hasFtgIni(const QString& folder)
{
    return !FindFileNoCase(folder, QStringLiteral("ftg.ini")).isEmpty();
}

// Shows the outcome as a 16 by 16 icon from the application style. The outcome is also left in the
// dynamic property "ok", where it can be read without looking at the picture.
void mark(QLabel* image, bool ok)
{
    const QStyle* style = QApplication::style();
    const QIcon icon = style->standardIcon(ok ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxCritical);
    image->setPixmap(icon.pixmap(16, 16));
    image->setProperty("ok", ok);
}

} // namespace

// Builds the controls, declares the record's two fields and wires the events. The record itself
// does not exist yet: it is created by Initiera or Ladda, and until then isAllSet answers false.
TFramePropAdmin::TFramePropAdmin(QWidget* owner, data::TvbnData* data)
    : data::TFramePropGrund(owner, data)
{
    setObjectName(QStringLiteral("FramePropAdmin"));
    auto* outer = new QVBoxLayout(this);
    GroupBox1 = new QGroupBox(QStringLiteral("Sökvägar"), this);
    outer->addWidget(GroupBox1);
    outer->addStretch();
    auto* grid = new QGridLayout(GroupBox1);
    auto boldFramed = [this] {
        auto* label = new QLabel(GroupBox1);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->setFrameShape(QFrame::StyledPanel);
        label->setMinimumWidth(360);
        return label;
    };
    Label1 = new QLabel(QStringLiteral("Gemensamma filer:"), GroupBox1);
    lCommonFiles = boldFramed();
    iCommonFiles = new QLabel(GroupBox1);
    Label3 = new QLabel(QStringLiteral("Integration (program):"), GroupBox1);
    lApiPath = boldFramed();
    iApiPath = new QLabel(GroupBox1);
    Label2 = new QLabel(QStringLiteral("Företag:"), GroupBox1);
    eCompanyPath = new QLineEdit(GroupBox1);
    eCompanyPath->setObjectName(QStringLiteral("eCompanyPath"));
    eCompanyPathButton = new QToolButton(GroupBox1);
    eCompanyPathButton->setText(QStringLiteral("..."));
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(eCompanyPath);
    pathRow->addWidget(eCompanyPathButton);
    lVarning = new QLabel(QStringLiteral("Visma Adminstration är inte rätt installerat. Nycklar i registryt saknas eller är felaktiga!"), GroupBox1);
    lVarning->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    lVarning->setWordWrap(true);
    // Hidden until Initiera finds that one of the installation's files is missing.
    lVarning->setVisible(false);
    cbAllaUsers = new QCheckBox(QStringLiteral("Gäller alla användare"), GroupBox1);
    lVismaMeny = new QLabel(QStringLiteral("<a href=\"meny\" style=\"color: blue; font-weight: bold;\">Installera meny i Visma Administration</a>"), GroupBox1);
    lVismaMeny->setCursor(Qt::PointingHandCursor);
    aKontrollera = new QAction(QStringLiteral("&Kontrollera"), this);
    aUppdatera = new QAction(QStringLiteral("&Uppdatera"), this);
    bKontroller = new QPushButton(aKontrollera->text(), GroupBox1);
    bUppdatera = new QPushButton(aUppdatera->text(), GroupBox1);
    ProgressBar = new QProgressBar(GroupBox1);
    ProgressBar->setVisible(false);
    lRegister = new QLabel(GroupBox1);
    QFont bold = lRegister->font();
    bold.setBold(true);
    lRegister->setFont(bold);
    lRegister->setVisible(false);

    grid->addWidget(Label1, 0, 0);
    grid->addWidget(lCommonFiles, 0, 1);
    grid->addWidget(iCommonFiles, 0, 2);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(lApiPath, 1, 1);
    grid->addWidget(iApiPath, 1, 2);
    grid->addWidget(Label2, 2, 0);
    grid->addLayout(pathRow, 2, 1);
    grid->addWidget(cbAllaUsers, 3, 1);
    grid->addWidget(lVarning, 4, 0, 1, 3);
    grid->addWidget(lVismaMeny, 5, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bKontroller);
    buttons->addWidget(bUppdatera);
    buttons->addStretch();
    grid->addLayout(buttons, 6, 1);
    grid->addWidget(ProgressBar, 7, 1);
    grid->addWidget(lRegister, 8, 1);

    cdsData.AddField(QStringLiteral("companypath"), db::FieldType::String, 1024);
    cdsData.AddField(QStringLiteral("allusers"), db::FieldType::Boolean);
    // A new record starts as valid for all users. Ladda relies on this and only sets the field to
    // false when it falls back to the user's own folder.
    cdsData.OnNewRecord = [](db::ClientDataSet& ds) { ds.FieldByName(QStringLiteral("allusers")).SetAsBoolean(true); };
    // A folder that is not blank gets its path delimiter as it is posted, so the stored text can
    // differ from what was typed. Callers therefore show the record again after posting. A blank
    // path stays blank and means that no folder is chosen.
    cdsData.BeforePost = [](db::ClientDataSet& ds) {
        db::Field& path = ds.FieldByName(QStringLiteral("companypath"));
        if (!shared::IsBlank(path.AsString()))
            path.SetAsString(shared::AddPathDelimiter(path.AsString()));
    };
    // Reports the page as edited when the record goes into edit mode, except while isLoading is
    // set, so that filling the page does not count as a change by the user.
    cdsData.BeforeEdit = [this](db::ClientDataSet&) {
        if (!isLoading)
            DoEditEvent(true);
    };

    // Held as a replaceable function. An empty answer means that nothing was chosen.
    ChooseFile = [this](const QString& start) {
        return QFileDialog::getOpenFileName(this, QString(), start, QStringLiteral("Visma Administrationbolag (FTG.INI) (FTG.INI ftg.ini)"));
    };
    connect(eCompanyPathButton, &QToolButton::clicked, this, [this] { eCompanyPathPropertiesButtonClick(); });
    // Qt emits editingFinished both on Enter and when the field loses focus, so an unchanged text
    // is skipped. Without the comparison the folder would be checked and posted again each time
    // the user merely passed through the field.
    connect(eCompanyPath, &QLineEdit::editingFinished, this, [this] {
        if (isLoading || eCompanyPath->text() == cdsData.FieldByName(QStringLiteral("companypath")).AsString())
            return;
        try {
            SetCompanyPath(eCompanyPath->text());
        } catch (const EmyException& e) {
            // SetCompanyPath throws before it touches the record, so showing the record puts the
            // previous folder back in the field.
            shared::ShowError(e.message());
            showRecord();
        }
    });
    // Connected to clicked and not to toggled: showRecord sets the tick by code, which emits
    // toggled but not clicked, and so does not come back here with the question in SetAllUsers.
    connect(cbAllaUsers, &QCheckBox::clicked, this, [this](bool on) { SetAllUsers(on); });
    connect(lVismaMeny, &QLabel::linkActivated, this, [this] { lVismaMenyClick(); });
    connect(aKontrollera, &QAction::triggered, this, [this] { aKontrolleraExecute(); });
    connect(aUppdatera, &QAction::triggered, this, [this] { aUppdateraExecute(); });
    // The buttons only trigger the actions, so the work is connected in one place. They do not
    // take over the actions' enabled state, which is why updateActions sets both.
    connect(bKontroller, &QPushButton::clicked, aKontrollera, &QAction::trigger);
    connect(bUppdatera, &QPushButton::clicked, aUppdatera, &QAction::trigger);
}

// The session's connector, or null when there is no data module or no connector. Callers test for
// null, and a result that is not null also proves that Data is set.
erp::TErpSys* TFramePropAdmin::connector() const
{
    return Data ? Data->ErpSystem : nullptr;
}

// Finds the installation's program and common folders and judges each by one file that must be
// there, ADM_INFO.ini and adk.dll. If either is missing, isRegError locks the path and the tick,
// hides the menu link and keeps isAllSet false.
void TFramePropAdmin::Initiera()
{
    data::TFramePropGrund::Initiera();
    isRegError = false;
    const erp::visma::TAdkInstallation installation = erp::visma::FindAdkInstallation();
    lApiPath->setText(installation.AdkDll);
    lCommonFiles->setText(installation.CommonFiles);
    const bool commonOk = !FindFileNoCase(installation.CommonFiles, QStringLiteral("ADM_INFO.ini")).isEmpty();
    const bool apiOk = !FindFileNoCase(installation.AdkDll, QStringLiteral("adk.dll")).isEmpty();
    mark(iCommonFiles, commonOk);
    mark(iApiPath, apiOk);
    isRegError = !commonOk || !apiOk;
    lVarning->setVisible(isRegError);
    if (isRegError) {
        eCompanyPath->setEnabled(false);
        eCompanyPathButton->setEnabled(false);
        cbAllaUsers->setEnabled(false);
        lVismaMeny->setVisible(false);
    }
    // Applying the folder to everyone is open to administrators only, and only with a working
    // installation.
    cbAllaUsers->setEnabled(Data && Data->UserInformation.Authorised.Administrator && !isRegError);
    if (!cdsData.Active())
        cdsData.CreateDataSet();
    updateActions();
}

void TFramePropAdmin::Ladda()
{
    data::TFramePropGrund::Ladda();
    isLoading = true;
    // The destructor ends the loading state and shows the record even when a read below throws.
    // The flag is cleared before showRecord, which puts back the value it finds.
    struct Loaded {
        TFramePropAdmin& page;
        ~Loaded()
        {
            page.isLoading = false;
            page.showRecord();
        }
    } loaded{*this};
    if (!cdsData.Active())
        cdsData.CreateDataSet();
    cdsData.EmptyDataSet();
    cdsData.Append();
    const QString common = Data ? Data->GetUserDefaultText(QString(), kGroup, kId, QString()) : QString();
    cdsData.FieldByName(QStringLiteral("companypath")).SetAsString(common);
    // In the wizard the common value is kept as it is, even when blank, and the tick stays on from
    // the new record.
    if (!CalledFromWizard) {
        if (shared::IsBlank(common)) {
            cdsData.FieldByName(QStringLiteral("companypath"))
                .SetAsString(Data ? Data->GetUserDefaultText(Data->UserInformation.UserId, kGroup, kId, QString()) : QString());
            cdsData.FieldByName(QStringLiteral("allusers")).SetAsBoolean(false);
        } else if (!isRegError) {
            // A common folder concerns everyone, so only an administrator may change it. After a
            // registration error this is skipped, which keeps the fields locked as Initiera left
            // them.
            const bool admin = Data && Data->UserInformation.Authorised.Administrator;
            eCompanyPath->setEnabled(admin);
            eCompanyPathButton->setEnabled(admin);
        }
    }
    cdsData.Post();
    // Makes the loaded values the starting point, so that the appended record does not remain as a
    // pending change.
    cdsData.MergeChangeLog();
}

// Copies the record to the controls; also used to take back a rejected entry. The previous value
// of isLoading is restored rather than cleared, so a call made during a load does not end that
// load early. An inactive dataset shows as an empty path and no tick.
void TFramePropAdmin::showRecord()
{
    const bool loading = isLoading;
    isLoading = true;
    eCompanyPath->setText(cdsData.Active() ? cdsData.FieldByName(QStringLiteral("companypath")).AsString() : QString());
    cbAllaUsers->setChecked(cdsData.Active() && cdsData.FieldByName(QStringLiteral("allusers")).AsBoolean());
    isLoading = loading;
    updateActions();
}

void TFramePropAdmin::updateActions()
{
    const bool ready = isAllSet();
    aKontrollera->setEnabled(ready);
    aUppdatera->setEnabled(ready);
    bKontroller->setEnabled(ready);
    bUppdatera->setEnabled(ready);
}

// True when the installation is complete and the folder in the record holds ftg.ini. The disk is
// looked at on each call, so the answer follows the folder's present content and not an earlier
// check.
bool TFramePropAdmin::isAllSet()
{
    if (isRegError || !cdsData.Active())
        return false;
    const QString folder = cdsData.FieldByName(QStringLiteral("companypath")).AsString();
    return !shared::IsBlank(folder) && hasFtgIni(folder);
}

// Posts a new folder to the record. A folder without ftg.ini is refused with an exception before
// the record is put in edit mode, so the old value survives. A blank folder passes the check,
// which is how the setting is cleared.
void TFramePropAdmin::SetCompanyPath(const QString& folder)
{
    if (!isLoading && !shared::IsBlank(folder) && !hasFtgIni(folder))
        throw EmyException(QStringLiteral("Filen FTG.INI finns inte i katalogen %1!").arg(folder));
    shared::EditDataSet(cdsData);
    cdsData.FieldByName(QStringLiteral("companypath")).SetAsString(folder);
    cdsData.Post();
    showRecord();
}

void TFramePropAdmin::SetAllUsers(bool on)
{
    // Only clearing the tick asks for confirmation. The click has already changed the check box by
    // then, so any answer but OK must show the record again to put the tick back.
    if (!on && !isLoading) {
        const int answer = shared::MessageDlg(QStringLiteral("Inställningen måste anges för alla användare!"), shared::mtWarning,
                                              {shared::mbOK, shared::mbCancel}, 0);
        if (answer != shared::mrOk) {
            showRecord();
            return;
        }
    }
    shared::EditDataSet(cdsData);
    cdsData.FieldByName(QStringLiteral("allusers")).SetAsBoolean(on);
    cdsData.Post();
    showRecord();
}

// Takes the folder from a chosen company file. Choosing C:/Bolag/FTG.INI hands C:/Bolag to
// SetCompanyPath, while a file with another name or one that does not exist gives an error and
// leaves the record alone.
void TFramePropAdmin::eCompanyPathPropertiesButtonClick()
{
    const QString current = cdsData.FieldByName(QStringLiteral("companypath")).AsString();
    const QString file = ChooseFile ? ChooseFile(current) : QString();
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    if (info.exists() && info.fileName().compare(QStringLiteral("FTG.INI"), Qt::CaseInsensitive) == 0) {
        SetCompanyPath(info.absolutePath());
        return;
    }
    shared::ShowError(file + QStringLiteral(" är inte rätt fil! Ska vara FTI.INI"));
}

// Asks the connector for the company name in the page's folder and shows it, then points the
// connector at that folder and creates the menu.
void TFramePropAdmin::aKontrolleraExecute()
{
    data::HourGlass hourglass;
    erp::TErpSys* erp = connector();
    if (!erp)
        return;
    const QString folder = cdsData.FieldByName(QStringLiteral("companypath")).AsString();
    // The folder travels as a parameter of the request, since the connector's own companypath is
    // set only after the answer has been shown.
    QStringList params{folder};
    const QString name = erp->GetProperty(QStringLiteral("companyname"), &params);
    shared::MessageDlg(QStringLiteral("Företagets namn i katalogen %1 är %2").arg(folder, name), shared::mtInformation, {shared::mbOK}, 0);
    erp->SetProperty(QStringLiteral("companypath"), folder);
    // The menu exists for this connector type only; for another one the cast gives null and the
    // step is passed over.
    if (auto* admin = dynamic_cast<erp::visma::TErpAdmin*>(erp))
        admin->CreateDynamicMenu(lCommonFiles->text());
}

// Creates the menu without the name check. The connector is given the page's folder first, because
// that folder may not have been saved yet.
void TFramePropAdmin::lVismaMenyClick()
{
    erp::TErpSys* erp = connector();
    if (!erp)
        return;
    erp->SetProperty(QStringLiteral("companypath"), cdsData.FieldByName(QStringLiteral("companypath")).AsString());
    if (auto* admin = dynamic_cast<erp::visma::TErpAdmin*>(erp))
        admin->CreateDynamicMenu(lCommonFiles->text());
}

void TFramePropAdmin::ShowStep(const QString& name)
{
    lRegister->setText(QStringLiteral("(") + name + QStringLiteral(")"));
}

void TFramePropAdmin::aUppdateraExecute()
{
    // Removes the step name left from an earlier run before ErpUpdate makes the label visible
    // again.
    lRegister->clear();
    ErpUpdate();
}

// Imports the registers one after another from the page's folder, naming each step before it
// starts. An exception from an import skips the remaining ones and reaches the caller.
void TFramePropAdmin::ErpUpdate()
{
    erp::TErpSys* erp = connector();
    if (!erp)
        return;
    data::HourGlass hourglass;
    // Hides the progress controls on every way out, including an import that throws.
    struct Hide {
        TFramePropAdmin& page;
        ~Hide()
        {
            page.lRegister->setVisible(false);
            page.ProgressBar->setVisible(false);
        }
    } hide{*this};
    ProgressBar->setValue(0);
    // The bar is stepped eight times, once before each of the seven imports and once after the
    // last, which leaves 10 units of the 80 for each. An added import needs a higher maximum.
    ProgressBar->setMaximum(80);
    ProgressBar->setVisible(true);
    lRegister->setVisible(true);
    erp->SetProperty(QStringLiteral("companypath"), cdsData.FieldByName(QStringLiteral("companypath")).AsString());
    auto step = [this](const QString& name) {
        StepProgress(ProgressBar);
        ShowStep(name);
    };
    step(QStringLiteral("Årstabell"));
    erp->ImportYear();
    step(QStringLiteral("Konton"));
    erp->ImportKonto();
    step(QStringLiteral("Projekt"));
    erp->ImportProjekt();
    step(QStringLiteral("Resultatenheter"));
    erp->ImportResEnhet();
    step(QStringLiteral("Leverantörer"));
    // The common approvers are handed to the connector before the suppliers are imported, so they
    // are in place when ImportLev runs. They are read with a blank user id, which means the values
    // shared by all users.
    erp->Attest1 = Data->GetUserDefaultText(QString(), QStringLiteral("config"), QStringLiteral("attest1"), QString());
    erp->Attest2 = Data->GetUserDefaultText(QString(), QStringLiteral("config"), QStringLiteral("attest2"), QString());
    erp->ImportLev();
    step(QStringLiteral("Valuta"));
    erp->ImportValuta();
    step(QStringLiteral("Betalningsvillkor"));
    erp->ImportBetVillkor();
    StepProgress(ProgressBar);
    // Opens the currencies in the data module after the import, so this must stay behind
    // ImportValuta.
    Data->OpenValuta();
}

// Stores the folder in the defaults, then in the connector, the company registry and the open
// company list. Data must be set, as it is used here without a test.
bool TFramePropAdmin::Spara()
{
    // An edit still open is posted first, so that the values read below include it and the path
    // has its delimiter.
    if (cdsData.State() == db::DataSetState::Edit || cdsData.State() == db::DataSetState::Insert)
        cdsData.Post();
    const QString folder = cdsData.FieldByName(QStringLiteral("companypath")).AsString();
    const bool allUsers = cdsData.FieldByName(QStringLiteral("allusers")).AsBoolean();
    db::ClientDataSet& temp = Data->cdsTemp;
    // Removes the default rows that would compete with the one about to be saved. A failure is
    // logged and the save goes on, so the deletion is not a condition for storing the folder.
    auto deleteRows = [&](const QString& sql) {
        try {
            temp.Close();
            temp.SetCommandText(sql);
            temp.Params().ParamByName(QStringLiteral("Grupp")).SetAsString(kGroup);
            temp.Params().ParamByName(QStringLiteral("Id")).SetAsString(kId);
            temp.Execute();
        } catch (const std::exception&) {
            diag::caught(QStringLiteral("Företagsmappens äldre inställningar kunde inte tas bort"));
        }
        // The settings dataset read the rows before they went: read them afresh.
        Data->cdsDefaults.Close();
    };
    // Ladda prefers the common row, so the two kinds must not contradict each other. Saving for
    // all removes the personal rows: with rows for blank, A and B, only the blank one remains.
    // Saving for oneself removes the common row, which would otherwise hide the personal one, and
    // leaves other users' rows alone. TRIM makes a user id of spaces count as blank.
    if (Data->UserInformation.Authorised.Administrator) {
        if (allUsers) {
            deleteRows(QStringLiteral("DELETE FROM defaults WHERE grupp = :Grupp AND id = :Id AND TRIM(userid) <> ''"));
            Data->SaveUserDefaultText(QString(), kGroup, kId, folder);
        } else {
            deleteRows(QStringLiteral("DELETE FROM defaults WHERE grupp = :Grupp AND id = :Id AND TRIM(userid) = ''"));
            Data->SaveUserDefaultText(Data->UserInformation.UserId, kGroup, kId, folder);
        }
    } else if (!allUsers) {
        // Without administrator rights only the user's own row is written, and no rows are
        // deleted.
        Data->SaveUserDefaultText(Data->UserInformation.UserId, kGroup, kId, folder);
    }
    if (auto* admin = dynamic_cast<erp::visma::TErpAdmin*>(connector()))
        admin->SetProperty(QStringLiteral("companypath"), folder);
    // The company registry keeps the folder too (EXTRA1): the page's own, else the session's.
    data::TvbnLicenser* licenser = Licenser ? Licenser : dynamic_cast<data::TvbnLicenser*>(Data->Registry);
    // Skipped when there is no registry or it does not know the session's company. The folder is
    // compared before the password is asked for, so saving an unchanged folder never prompts.
    if (licenser && licenser->FindCompany(Data->UserInformation.CompanyGuid)) {
        db::ClientDataSet& companies = licenser->cdsAllCompanies;
        if (!companies.Active())
            companies.Open();
        // The registry is written by the database administrator alone: a changed folder is taken
        // there with the SYSDBA password, as the companies page takes it.
        if (companies.Locate(QStringLiteral("GUID"), Data->UserInformation.CompanyGuid, db::LocateOption::CaseInsensitive)
            && companies.FieldByName(QStringLiteral("EXTRA1")).AsString() != folder) {
            // A refused password is no failure of the save: the user is told that the registry
            // keeps its old folder, and the rest of the method still runs.
            if (!Data->CheckSysDba()) {
                shared::MessageDlg(QStringLiteral("Mappen är sparad i företagets inställningar. Företagsregistret behåller den "
                                                  "tidigare mappen tills du sparar med lösenordet för SYSDBA."),
                                   shared::mtInformation, {shared::mbOK}, 0);
            } else {
                companies.Edit();
                companies.FieldByName(QStringLiteral("EXTRA1")).SetAsString(folder);
                companies.Post();
                // Zero means that no error is tolerated when the change is written. The registry
                // is committed here by itself, separately from the commit of the company's data at
                // the end.
                companies.ApplyUpdates(0);
                licenser->Commit();
            }
        }
    }
    // The company list is updated only if it is already open and holds the company; it is not
    // opened for this.
    if (Data->cdsForetag.Active()
        && Data->cdsForetag.Locate(QStringLiteral("GUID"), Data->UserInformation.CompanyGuid, db::LocateOption::CaseInsensitive)) {
        Data->cdsForetag.Edit();
        Data->cdsForetag.FieldByName(QStringLiteral("EXTRA1")).SetAsString(folder);
        Data->cdsForetag.Post();
    }
    // Reached only when nothing above has thrown past its own handling, so a failed registry
    // update also skips this commit and the base class's save.
    Data->Commit();
    return data::TFramePropGrund::Spara();
}

// Drops an unfinished edit and then reads the stored values again, which also discards changes
// that were posted to the record but never saved.
void TFramePropAdmin::Avbryt()
{
    data::TFramePropGrund::Avbryt();
    if (cdsData.Active() && cdsData.State() != db::DataSetState::Browse)
        cdsData.Cancel();
    Ladda();
}

// Registers a factory under the page's class name, so a page is created only when the factory is
// called. It has to run before the page is asked for by that name.
void RegisterPropAdminPage()
{
    RegisterPage(QStringLiteral("TFramePropAdmin"), [](QWidget* parent, data::TvbnData* data) -> data::TFramePropGrund* {
        return new TFramePropAdmin(parent, data);
    });
}

} // namespace norvika::admin
