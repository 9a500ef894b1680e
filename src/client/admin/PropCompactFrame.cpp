/*
 * Ties the program to one company in Visma Compact and imports that company's registers.
 * TFramePropCompact holds the number in CompanyNr: TCompactFtgForm supplies it, Spara stores it,
 * and ErpUpdate lends it to the connector for one run. The number is kept either in the shared
 * defaults or in the platform registry, and Ladda looks in that order. TConfigCompactForm edits
 * the program and database folders, kept per user or shared, after which the page has the
 * connector created again. The connector is held by the data module and looked up by type at each
 * use, so it may be missing.
 */
#include "PropCompactFrame.h"

#include "ControlPanelF.h"
#include "ErpSys.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "Msgdlg.h"
#include "compact/ErpCompact.h"
#include "compact/XorCompact.h"
#include "visma/SPCSAdk.h"
#include "vbDefault.h"
#include "vbFunc.h"

#include "core/Settings.h"
#include "db/DataSetModel.h"
#include "db/DbError.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::admin {

using erp::compact::TErpCompact;
using shared::IsBlank;

namespace {

// The defaults are addressed by user, group and key. A blank user means the row shared by
// everyone, which is how the calls below tell the two kinds apart.
const QString kGroup = QStringLiteral("compact");
const QString kNummer = QStringLiteral("nummer");
// Holds a company number that does not apply to every user. Ladda reads it only when the shared
// default is blank.
const QString kRegistryNummer = QStringLiteral("compact/nummer");

// Without a data module nobody counts as an administrator, so the shared settings stay locked.
bool isAdministrator(const data::TvbnData* data)
{
    return data && data->UserInformation.Authorised.Administrator;
}

// The dialog's own centre is half its size, so the difference gives its top left corner. A main
// window of 1000 by 800 at (100, 100) has its centre at (599, 499); a dialog of 420 by 360 has
// (209, 179) and moves to (390, 320). If no other window is active, the dialog stays where it is.
void centreOnActiveWindow(QDialog& dialog)
{
    if (QWidget* main = QApplication::activeWindow(); main && main != &dialog)
        dialog.move(main->geometry().center() - dialog.rect().center());
}

QToolButton* ellipsis(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("..."));
    return button;
}

} // namespace

// ============================================================ TCompactFtgForm

TCompactFtgForm::TCompactFtgForm(QWidget* parent, data::TvbnData* data)
    : QDialog(parent)
    , frmvbnData(data)
{
    setObjectName(QStringLiteral("CompactFtgForm"));
    setWindowTitle(QStringLiteral("Företagslista"));
    auto* layout = new QVBoxLayout(this);
    cxgForetag = new QTableView(this);
    cxgForetag->setObjectName(QStringLiteral("cxgForetag"));
    cxgForetag->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxgForetag->setSelectionMode(QAbstractItemView::SingleSelection);
    cxgForetag->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxgForetag->verticalHeader()->hide();
    cxgForetag->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(cxgForetag);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bOk = new QPushButton(QStringLiteral("OK"), this);
    bOk->setDefault(true);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    // A double click on a row does the same as OK; the test leaves out clicks that hit no row.
    connect(cxgForetag, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            accept();
    });

    // The labels hold Swedish letters and are read as UTF-8, while the field names are plain Latin
    // letters. The fields must exist before FormShow creates the dataset.
    auto add = [this](const char* name, db::FieldType type, int size, const char* label, bool visible) {
        db::Field& f = cdsForetag.AddField(QString::fromLatin1(name), type, size);
        f.SetDisplayLabel(QString::fromUtf8(label));
        f.SetVisible(visible);
    };
    add("NR", db::FieldType::String, 12, "Nr", true);
    add("NAMN", db::FieldType::String, 30, "Namn", true);
    // This field and the three after it are hidden, and FormShow fills none of them.
    add("TELE", db::FieldType::String, 20, "Telefon", false);
    add("YEAR", db::FieldType::String, 13, "Räkenskapsår", false);
    add("SENAST", db::FieldType::Date, 0, "Senast", false);
    add("BACKUP", db::FieldType::Date, 0, "Säk.kop.", false);
    cdsForetag.AddIndex(QStringLiteral("D_NR"), QStringLiteral("NR"), db::IndexOption::Descending);
    resize(420, 360);
}

// The list is read once for each dialog. A caller that has run FormShow itself, without a window,
// does not get it read again when the dialog is shown.
void TCompactFtgForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    centreOnActiveWindow(*this);
    if (!m_filled)
        FormShow();
}

void TCompactFtgForm::FormShow()
{
    // Set before events are processed, so that a show event arriving in the middle cannot start a
    // second fill.
    m_filled = true;
    // Lets the empty window appear before the companies are fetched.
    QApplication::processEvents();
    if (cdsForetag.Active())
        cdsForetag.Close();
    cdsForetag.CreateDataSet();
    QStringList lista;
    // With no data module or a connector of another kind the list stays empty, which ends in the
    // message below.
    if (frmvbnData)
        if (auto* compact = dynamic_cast<TErpCompact*>(frmvbnData->ErpSystem))
            compact->GetCompanies(lista);
    // Each line is the number, a tab and the name. "12\tNorr AB" gives NR "12" and NAMN "Norr AB";
    // further tabs stay in the name, and a line without a tab leaves the name empty.
    for (const QString& line : std::as_const(lista)) {
        cdsForetag.Append();
        cdsForetag.FieldByName(QStringLiteral("NR")).SetAsString(line.section(QLatin1Char('\t'), 0, 0));
        cdsForetag.FieldByName(QStringLiteral("NAMN")).SetAsString(line.section(QLatin1Char('\t'), 1));
        cdsForetag.Post();
    }
    // The order matters: the rows are posted first, then sorted by descending NR and locked. First
    // then puts the cursor on the row that showRows selects.
    cdsForetag.SetIndexName(QStringLiteral("D_NR"));
    cdsForetag.SetReadOnly(true);
    cdsForetag.First();
    showRows();
    if (lista.isEmpty())
        data::ShowErrorMsg(QStringLiteral("Finns inga företag installerade"));
}

// setModel gives the view a new selection model, so the binding has to come after it. It matters
// because ChosenNr reads the dataset's current record and not the view. The new model has the view
// as parent, and the old one is released once control is back in the event loop.
void TCompactFtgForm::showRows()
{
    auto* model = new db::DataSetModel(&cdsForetag, cxgForetag);
    if (QAbstractItemModel* old = cxgForetag->model())
        old->deleteLater();
    cxgForetag->setModel(model);
    model->bindSelection(cxgForetag->selectionModel());
    if (cdsForetag.RecordCount() > 0)
        cxgForetag->selectRow(0);
}

// An empty text stands for no choice, and the page then leaves its company unchanged.
QString TCompactFtgForm::ChosenNr() const
{
    if (!cdsForetag.Active() || cdsForetag.IsEmpty())
        return {};
    return cdsForetag.FieldByName(QStringLiteral("NR")).AsString();
}

// Moves to the company with this number, the record ChosenNr then reads. False when the list has
// not been filled or lacks the number.
bool TCompactFtgForm::Choose(const QString& nr)
{
    return cdsForetag.Active() && cdsForetag.Locate(QStringLiteral("NR"), nr, {});
}

// ============================================================ TConfigCompactForm

TConfigCompactForm::TConfigCompactForm(QWidget* parent, data::TvbnData* data)
    : QDialog(parent)
    , frmvbnData(data)
{
    setObjectName(QStringLiteral("ConfigCompactForm"));
    setWindowTitle(QStringLiteral("Inställningar Visma Compact"));
    auto* layout = new QVBoxLayout(this);
    // Builds one box for a folder setting and hands its widgets back through the reference
    // parameters, so both settings look and behave alike. The path field is read-only because a
    // folder is to come from chooseFile, which checks the file picked.
    auto group = [this, layout](const char* name, const char* caption, QCheckBox*& active, QCheckBox*& all,
                                QLineEdit*& edit, QToolButton*& button) {
        auto* box = new QGroupBox(QString::fromUtf8(caption), this);
        box->setObjectName(QString::fromLatin1(name));
        auto* grid = new QGridLayout(box);
        active = new QCheckBox(QStringLiteral("Aktivera"), box);
        all = new QCheckBox(QStringLiteral("Gäller alla användare"), box);
        all->setChecked(true);
        all->setEnabled(false);
        edit = new QLineEdit(box);
        edit->setReadOnly(true);
        edit->setEnabled(false);
        button = ellipsis(box);
        grid->addWidget(active, 0, 0);
        grid->addWidget(all, 0, 1);
        auto* row = new QHBoxLayout;
        row->addWidget(edit);
        row->addWidget(button);
        grid->addLayout(row, 1, 0, 1, 2);
        layout->addWidget(box);
        return box;
    };
    gbPrgm = group("gbPrgm", "Sökväg program", cbPrgm, cbAllaPrgm, ePathPrgm, ePathPrgmButton);
    gbDatabas = group("gbDatabas", "Sökväg företagsdatabas", cbDatabas, cbAllaDatabas, ePathDatabas, ePathDatabasButton);
    auto boldLine = [this, layout](const QString& text) {
        auto* label = new QLabel(text, this);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        layout->addWidget(label);
        return label;
    };
    Label1 = boldLine(QStringLiteral("Om inte \"Gäller alla användare\" anges måste denna inställning göras för samtliga "));
    Label2 = boldLine(QStringLiteral("användare som inte har  Visma Compact installerat enligt standardinställningarna."));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bSpara = new QPushButton(QStringLiteral("&Ok"), this);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    buttons->addWidget(bSpara);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);
    connect(bSpara, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    // toggled also fires when FormShow ticks the box from code, unlike clicked.
    connect(cbPrgm, &QCheckBox::toggled, this, [this] { cbPrgmClick(); });
    connect(cbDatabas, &QCheckBox::toggled, this, [this] { cbDatabasClick(); });
    connect(ePathPrgmButton, &QToolButton::clicked, this, [this] { ePathPrgmPropertiesButtonClick(); });
    connect(ePathDatabasButton, &QToolButton::clicked, this, [this] { ePathDatabasPropertiesButtonClick(); });

    // start is a folder plus a file name: "/vc/Client.db*" opens the dialog in "/vc" with
    // "Client.db*" in the name field. Cancel gives an empty text, which chooseFile takes as no
    // change.
    ChooseFile = [this](const QString& title, const QString& start, const QString& filter) {
        QFileDialog dialog(this, title, QFileInfo(start).path(), filter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.selectFile(QFileInfo(start).fileName());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
}

// Loading happens once, so showing the dialog again does not overwrite what the user has changed
// in it.
void TConfigCompactForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    centreOnActiveWindow(*this);
    if (!m_shown)
        FormShow();
}

void TConfigCompactForm::FormShow()
{
    m_shown = true;
    const QString user = frmvbnData ? frmvbnData->UserInformation.UserId : QString();
    const bool admin = isAdministrator(frmvbnData);
    // The user's own row comes first and the shared row second, and the "all users" box tells
    // which of them was found. With no own row and a shared "/vc/", both boxes are ticked and the
    // field shows "/vc/". With neither row, both boxes are cleared and the field is empty.
    auto load = [&](const QString& id, QCheckBox* active, QCheckBox* all, QLineEdit* edit, bool& setForAll) {
        QString folder = frmvbnData ? frmvbnData->GetUserDefaultText(user, kGroup, id, QString()) : QString();
        if (IsBlank(folder)) {
            folder = frmvbnData ? frmvbnData->GetUserDefaultText(QString(), kGroup, id, QString()) : QString();
            all->setChecked(!IsBlank(folder));
            // In the Enkel mode a shared folder cannot be switched off here, and the flag tells
            // the caller that it applies to everyone.
            if (Enkel && !IsBlank(folder)) {
                active->setEnabled(false);
                setForAll = true;
            }
        } else {
            all->setChecked(false);
        }
        active->setChecked(!IsBlank(folder));
        edit->setText(folder);
    };
    load(QStringLiteral("prgmpath"), cbPrgm, cbAllaPrgm, ePathPrgm, PrgmAlla);
    load(QStringLiteral("databaspath"), cbDatabas, cbAllaDatabas, ePathDatabas, DbAlla);
    // setChecked emits nothing when the state does not change, so the handlers are called directly
    // to bring the fields in line with the boxes.
    cbPrgmClick();
    cbDatabasClick();
    // Only an administrator decides for every user.
    if (!admin) {
        cbAllaPrgm->setEnabled(false);
        cbAllaDatabas->setEnabled(false);
    }
}

// The box for all users opens only for an administrator, with the setting active and outside the
// Enkel mode. While disabled it keeps its tick, and save still goes by that tick.
void TConfigCompactForm::cbPrgmClick()
{
    cbAllaPrgm->setEnabled(cbPrgm->isChecked() && !Enkel && isAdministrator(frmvbnData));
    ePathPrgm->setEnabled(cbPrgm->isChecked());
    ePathPrgmButton->setEnabled(cbPrgm->isChecked());
}

// Follows the same rule as cbPrgmClick, for the folder of the company database.
void TConfigCompactForm::cbDatabasClick()
{
    cbAllaDatabas->setEnabled(cbDatabas->isChecked() && !Enkel && isAdministrator(frmvbnData));
    ePathDatabas->setEnabled(cbDatabas->isChecked());
    ePathDatabasButton->setEnabled(cbDatabas->isChecked());
}

// The user points at a known file, and its folder becomes the setting. With XorBase5.dll required,
// picking "/vc/bin/XORBASE5.DLL" stores the folder "/vc/bin", since letter case is ignored.
void TConfigCompactForm::chooseFile(QLineEdit* edit, const QString& title, const QString& startName, const QString& filter,
                                    const QString& required)
{
    const QString start = shared::AddPathDelimiter(edit->text()) + startName;
    const QString file = ChooseFile ? ChooseFile(title, start, filter) : QString();
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    // A file with another name is passed over without a message and the old folder stays. The
    // message below is for a file with the right name that does not exist.
    if (info.fileName().compare(required, Qt::CaseInsensitive) != 0)
        return;
    if (!info.exists()) {
        data::ShowErrorMsg(file + QStringLiteral(" är inte rätt fil! Ska vara ") + required);
        return;
    }
    const bool readOnly = edit->isReadOnly();
    edit->setReadOnly(false);
    edit->setText(shared::AddPathDelimiter(info.absolutePath()));
    edit->setReadOnly(readOnly);
}

void TConfigCompactForm::ePathPrgmPropertiesButtonClick()
{
    chooseFile(ePathPrgm, QStringLiteral("Ange sökvägen till Visma Compact"), QStringLiteral("XorBase5.dl*"),
               QStringLiteral("XorBase5.dll (XorBase5.dll xorbase5.dll)"), QStringLiteral("XorBase5.dll"));
}

void TConfigCompactForm::ePathDatabasPropertiesButtonClick()
{
    chooseFile(ePathDatabas, QStringLiteral("Ange sökvägen till företag i Visma Compact"), QStringLiteral("Client.db*"),
               QStringLiteral("Visma Compact Företag (Client.dbf) (Client.dbf client.dbf)"), QStringLiteral("Client.dbf"));
}

// QDialog::accept ends up here, so OK always leads to the save question, and answering it with
// Cancel keeps the dialog open. Rejecting the dialog skips the question and saves nothing.
void TConfigCompactForm::done(int result)
{
    if (result == QDialog::Accepted && !FormCloseQuery())
        return;
    QDialog::done(result);
}

// Returns whether the dialog may close. No closes it without saving, yet the result is still
// Accepted, so bAvanseradeClick has the connector created again in that case too.
bool TConfigCompactForm::FormCloseQuery()
{
    const int answer = shared::MessageDlg(QStringLiteral("Spara uppgifterna?"), shared::mtConfirmation,
                                          {shared::mbYes, shared::mbNo, shared::mbCancel}, 0);
    if (answer == shared::mrCancel)
        return false;
    if (answer == shared::mrYes)
        save();
    return true;
}

void TConfigCompactForm::save()
{
    if (!frmvbnData)
        return;
    const QString user = frmvbnData->UserInformation.UserId;
    const bool admin = isAdministrator(frmvbnData);
    // The changes of both settings are gathered between StartUpdates and CommitUpdates, and the
    // data module is committed after that.
    data::TvbDefault store;
    store.SetClientDataSet(&frmvbnData->cdsDefaults);
    store.StartUpdates();
    auto write = [&](const QString& id, const QCheckBox* active, const QCheckBox* all, const QLineEdit* edit) {
        // A blank folder is stored as an empty text, not as a lone delimiter, so that FormShow
        // reads it as not set.
        const QString folder = IsBlank(edit->text()) ? QString() : shared::AddPathDelimiter(edit->text().trimmed());
        // A user who is not an administrator keeps his own row only: the rows of every user
        // are the administrator's.
        if (!active->isChecked()) {
            store.DeleteDefault(user, kGroup, id);
            if (admin)
                store.DeleteDefault(QString(), kGroup, id);
        } else if (all->isChecked()) {
            // The user's own row is deleted in this branch because FormShow reads it before the
            // shared one, and it would hide the shared folder.
            if (admin)
                store.SaveDefaultText(QString(), kGroup, id, folder);
            store.DeleteDefault(user, kGroup, id);
        } else {
            // An administrator who clears the "all users" box also removes the shared row, so the
            // folder then applies to this user alone.
            store.SaveDefaultText(user, kGroup, id, folder);
            if (admin)
                store.DeleteDefault(QString(), kGroup, id);
        }
    };
    write(QStringLiteral("prgmpath"), cbPrgm, cbAllaPrgm, ePathPrgm);
    write(QStringLiteral("databaspath"), cbDatabas, cbAllaDatabas, ePathDatabas);
    store.CommitUpdates();
    frmvbnData->Commit();
    // Comes after the commit, so whatever the connector reads on this signal is already stored.
    if (frmvbnData->ErpSystem)
        frmvbnData->ErpSystem->SetProperty(QStringLiteral("renewpath"), QString());
}

// ============================================================ TFramePropCompact

TFramePropCompact::TFramePropCompact(QWidget* owner, data::TvbnData* data)
    : data::TFramePropGrund(owner, data)
{
    setObjectName(QStringLiteral("FramePropCompact"));
    auto* outer = new QVBoxLayout(this);
    gbCompactPath = new QGroupBox(QStringLiteral("Sökväg"), this);
    gbCompactPath->setObjectName(QStringLiteral("gbCompactPath"));
    auto* pathRow = new QHBoxLayout(gbCompactPath);
    Label1 = new QLabel(QStringLiteral("Visma Compact:"), gbCompactPath);
    eCompactPath = new QLineEdit(gbCompactPath);
    eCompactPath->setObjectName(QStringLiteral("eCompactPath"));
    eCompactPath->setReadOnly(true);
    eCompactPath->setMinimumWidth(360);
    pathRow->addWidget(Label1);
    pathRow->addWidget(eCompactPath);
    outer->addWidget(gbCompactPath);

    gbCompany = new QGroupBox(QStringLiteral("Företag"), this);
    gbCompany->setObjectName(QStringLiteral("gbCompany"));
    auto* grid = new QGridLayout(gbCompany);
    eCompanyName = new QLineEdit(gbCompany);
    eCompanyName->setObjectName(QStringLiteral("eCompanyName"));
    eCompanyNameButton = ellipsis(gbCompany);
    eCompanyNameButton->setObjectName(QStringLiteral("eCompanyNameButton"));
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(eCompanyName);
    nameRow->addWidget(eCompanyNameButton);
    grid->addLayout(nameRow, 0, 0, 1, 2);
    cbAllaUsers = new QCheckBox(QStringLiteral("Gäller alla användare"), gbCompany);
    cbAllaUsers->setObjectName(QStringLiteral("cbAllaUsers"));
    grid->addWidget(cbAllaUsers, 1, 0);
    aUppdatera = new QAction(QStringLiteral("&Uppdatera"), this);
    bUppdatera = new QPushButton(aUppdatera->text(), gbCompany);
    bUppdatera->setObjectName(QStringLiteral("bUppdatera"));
    grid->addWidget(bUppdatera, 1, 1, Qt::AlignRight);
    ProgressBar = new QProgressBar(gbCompany);
    ProgressBar->setVisible(false);
    grid->addWidget(ProgressBar, 2, 0, 1, 2);
    outer->addWidget(gbCompany);

    bAvanserade = new QPushButton(QStringLiteral("A&vancerade"), this);
    bAvanserade->setObjectName(QStringLiteral("bAvanserade"));
    bAvanserade->setToolTip(QStringLiteral("Inställningar"));
    bAvanserade->setStatusTip(QStringLiteral("Avancerade inställningar"));
    auto* advancedRow = new QHBoxLayout;
    advancedRow->addWidget(bAvanserade);
    advancedRow->addStretch();
    outer->addLayout(advancedRow);
    outer->addStretch();

    connect(eCompanyNameButton, &QToolButton::clicked, this, [this] { eCompanyNamePropertiesButtonClick(); });
    connect(bAvanserade, &QPushButton::clicked, this, [this] { bAvanseradeClick(); });
    connect(aUppdatera, &QAction::triggered, this, [this] { aUppdateraExecute(); });
    // The button goes through the action, so both start the import in the same way.
    connect(bUppdatera, &QPushButton::clicked, aUppdatera, &QAction::trigger);
    // clicked is used here rather than toggled, so the setChecked calls in Ladda do not count as
    // an edit.
    connect(cbAllaUsers, &QCheckBox::clicked, this, [this] { cbAllaUsersClick(); });
    ExecDialog = [](QDialog& dialog) { return dialog.exec(); };
}

// Returns nullptr without a data module, without an accounting system or with one of another kind.
// The result should not be kept across ErpSystemCreate, which sets up the connector anew.
TErpCompact* TFramePropCompact::connector() const
{
    return Data ? dynamic_cast<TErpCompact*>(Data->ErpSystem) : nullptr;
}

// The hook lets a caller answer the dialog without a window; if it is empty, the dialog runs as
// usual.
int TFramePropCompact::execDialog(QDialog& dialog)
{
    return ExecDialog ? ExecDialog(dialog) : dialog.exec();
}

void TFramePropCompact::Initiera()
{
    data::TFramePropGrund::Initiera();
}

void TFramePropCompact::Ladda()
{
    data::TFramePropGrund::Ladda();
    isLoading = true;
    // The destructor runs on each way out of Ladda, the two early returns included, so the loading
    // flag cannot stay set and the update button always matches the final state.
    struct Loaded {
        TFramePropCompact& page;
        ~Loaded()
        {
            page.isLoading = false;
            page.aUppdateraUpdate();
        }
    } loaded{*this};
    TErpCompact* erp = connector();
    eCompactPath->setText(erp ? erp->GetProperty(QStringLiteral("prgmpath")) : QString());
    eCompactPath->setReadOnly(true);
    cbAllaUsers->setChecked(true);
    const bool admin = isAdministrator(Data);
    cbAllaUsers->setEnabled(admin);
    // In the wizard the stored number is not read, and CompanyNr and the company text stay as they
    // were.
    if (CalledFromWizard)
        return;
    // With a blank shared row and "12" in the platform registry, CompanyNr becomes "12" and the
    // box is cleared, because the number is not shared. If both are blank, the box stays ticked
    // and showCompanyText aborts.
    CompanyNr = Data ? Data->GetUserDefaultText(QString(), kGroup, kNummer, QString()) : QString();
    if (IsBlank(CompanyNr)) {
        CompanyNr = platform::registry()->value(kRegistryNummer).toString();
        if (!IsBlank(CompanyNr))
            cbAllaUsers->setChecked(false);
    }
    try {
        showCompanyText();
    } catch (const db::AbortError&) {
        // No company chosen yet: the picker fills the text.
        return;
    }
    if (cbAllaUsers->isChecked())
        bAvanserade->setEnabled(admin);
    // Reached only when a company text could be shown; after an abort the field keeps its previous
    // state.
    eCompanyName->setReadOnly(true);
}

// A text with a slash or backslash is the path of an alternative database, which decides the
// company by itself, so the picker button is hidden. When GetCompanyText aborts, neither the text
// nor the button changes.
void TFramePropCompact::showCompanyText()
{
    const QString text = GetCompanyText();
    eCompanyName->setText(text);
    eCompanyNameButton->setVisible(!text.contains(QLatin1Char('\\')) && !text.contains(QLatin1Char('/')));
}

// An alternative database wins over the number and needs none. Otherwise a blank number throws
// db::AbortError, which the callers catch as "no company yet". A missing connector gives an empty
// text, but only after the number has been tested.
QString TFramePropCompact::GetCompanyText()
{
    TErpCompact* erp = connector();
    if (erp && !IsBlank(erp->AlternativDatabas()))
        return erp->AlternativDatabas();
    if (IsBlank(CompanyNr))
        db::Abort();
    if (!erp)
        return {};
    // The number travels in the parameter list, so the name can be asked for without changing the
    // company the connector is bound to.
    QStringList params{CompanyNr};
    return erp->GetProperty(QStringLiteral("companyname"), &params);
}

void TFramePropCompact::eCompanyNamePropertiesButtonClick()
{
    TCompactFtgForm picker(this, Data);
    if (execDialog(picker) != QDialog::Accepted)
        return;
    const QString nr = picker.ChosenNr();
    if (nr.isEmpty())
        return;
    // Only the page changes here. The stored number and the connector follow in Spara, and Avbryt
    // can still drop the choice.
    CompanyNr = nr;
    try {
        showCompanyText();
    } catch (const db::AbortError&) {
    }
    DoEditEvent(true);
    aUppdateraUpdate();
}

void TFramePropCompact::cbAllaUsersClick()
{
    if (!isLoading)
        DoEditEvent(true);
}

// The box is enabled for administrators only, see Ladda, and a disabled box means that nothing is
// written; the result is true all the same. The first function writes the shared default, the
// second handles what lies outside the defaults: the platform registry and the connector.
bool TFramePropCompact::Spara()
{
    TErpCompact* erp = connector();
    const bool store = cbAllaUsers->isEnabled();
    const bool allUsers = cbAllaUsers->isChecked();
    SaveInUnitOfWork(
        [&](data::TvbDefault& settings) {
            if (!store)
                return;
            // Ladda prefers the shared number, so it must be deleted when the choice is not for
            // everyone. Saving "12" with the box cleared removes the shared row and puts "12" in
            // the platform registry, where the next Ladda finds it.
            if (allUsers)
                settings.SaveDefaultText(QString(), kGroup, kNummer, CompanyNr);
            else
                settings.DeleteDefault(QString(), kGroup, kNummer);
        },
        [&] {
            if (!store)
                return;
            if (!allUsers)
                platform::registry()->setValue(kRegistryNummer, CompanyNr);
            // Binds the connector to the saved company, which is also what isAllSet looks at.
            if (erp)
                erp->SetProperty(QStringLiteral("companynummer"), CompanyNr);
        });
    return true;
}

// Reading the stored values again discards a company that was picked but not saved.
void TFramePropCompact::Avbryt()
{
    data::TFramePropGrund::Avbryt();
    Ladda();
}

void TFramePropCompact::bAvanseradeClick()
{
    TConfigCompactForm dialog(this, Data);
    dialog.Enkel = false;
    // The hook gets the dialog before it runs, so a caller can prepare it.
    if (PrepareConfig)
        PrepareConfig(dialog);
    if (execDialog(dialog) != QDialog::Accepted || !Data)
        return;
    // The connector is created again so that it starts from the folders just saved. It is then
    // looked up afresh, because a pointer taken earlier may no longer be valid.
    Data->ErpSystemCreate(data::erptCompact);
    eCompactPath->setText(connector() ? connector()->GetProperty(QStringLiteral("prgmpath")) : QString());
    try {
        showCompanyText();
    } catch (const db::AbortError&) {
    }
    aUppdateraUpdate();
}

// Judges by the company the connector is bound to, not by CompanyNr, so a picked but unsaved
// company does not count.
bool TFramePropCompact::isAllSet()
{
    TErpCompact* erp = connector();
    return erp && !IsBlank(erp->GetProperty(QStringLiteral("companynummer")));
}

// A number is enough to allow the import. Without one, a text that looks like a path counts if
// client.dbf is found there, in any letter case. The button is set along with the action because
// only its click is connected.
void TFramePropCompact::aUppdateraUpdate()
{
    const QString text = eCompanyName->text();
    bool enabled = !IsBlank(CompanyNr);
    if (!enabled && (text.contains(QLatin1Char('\\')) || text.contains(QLatin1Char('/'))))
        enabled = !erp::visma::FindFileNoCase(text, QStringLiteral("client.dbf")).isEmpty();
    aUppdatera->setEnabled(enabled);
    bUppdatera->setEnabled(enabled);
}

void TFramePropCompact::aUppdateraExecute()
{
    ErpUpdate();
}

// Imports synchronously, so the call returns when the registers are done or one of them throws.
// Without a connector it does nothing.
void TFramePropCompact::ErpUpdate()
{
    TErpCompact* erp = connector();
    if (!erp)
        return;
    data::HourGlass hourglass;
    ProgressBar->setValue(0);
    ProgressBar->setMaximum(80);
    ProgressBar->setVisible(true);
    // The run borrows the connector: the page's company for the run, the saved binding after it,
    // whichever way the run ends.
    struct Borrowed {
        TFramePropCompact& page;
        TErpCompact& erp;
        QString saved;
        ~Borrowed()
        {
            erp.SetProperty(QStringLiteral("companynummer"), saved);
            page.ProgressBar->setVisible(false);
        }
    } borrowed{*this, *erp, erp->GetProperty(QStringLiteral("companynummer"))};
    // Set after the guard has read the old value. With the connector bound to "7" and "12" picked
    // on the page, the imports run for "12" and the guard puts "7" back, so an unsaved choice does
    // not outlive the run.
    erp->SetProperty(QStringLiteral("companynummer"), CompanyNr);
    // An API of the older kind ends the run before the first import; the guard still restores the
    // company and hides the progress bar.
    if (!erp->IsNewAPI()) {
        shared::MessageDlg(QStringLiteral("Versionen av Visma Compact API som används stöder inte dokumenthantering!\r\n(%1XORBASE5.DLL)"
                                          "\r\n\r\nDet finns nyare versioner av API:et. Uppdatera!!!")
                               .arg(erp->APIPath()),
                           shared::mtWarning, {shared::mbOK}, 0);
        return;
    }
    auto step = [this] { StepProgress(ProgressBar); };
    step();
    erp->ImportYear();
    step();
    erp->ImportKonto();
    step();
    erp->ImportProjekt();
    step();
    erp->ImportResEnhet();
    // The two shared values are handed over before ImportLev is called. Data needs no test here,
    // since connector() gives a pointer only when Data is set.
    erp->Attest1 = Data->GetUserDefaultText(QString(), QStringLiteral("config"), QStringLiteral("attest1"), QString());
    erp->Attest2 = Data->GetUserDefaultText(QString(), QStringLiteral("config"), QStringLiteral("attest2"), QString());
    step();
    erp->ImportLev();
    step();
    erp->ImportValuta();
    step();
    erp->ImportBetVillkor();
    step();
}

// Makes the page available under its class name; the page gets the parent and data module passed
// by whoever opens it.
void RegisterPropCompactPage()
{
    RegisterPage(QStringLiteral("TFramePropCompact"), [](QWidget* parent, data::TvbnData* data) -> data::TFramePropGrund* {
        return new TFramePropCompact(parent, data);
    });
}

} // namespace norvika::admin
