/*
 * Lets a user edit personal settings in one modal dialog, with a cut-down accounting system page
 * on top when the company's system has one. The constructor builds the widgets, creates a one-row
 * dataset, adds the page and then loads the stored values into the row and from there into the
 * widgets. Edits go back into the row and reach the stored defaults only when Ok runs Save.
 * Appearance choices are different: they act on the skin controller at once, so a snapshot taken
 * at the first show is used to undo them on cancel. The isLoading flag keeps programmatic widget
 * changes from being taken for user edits.
 */
#include "PropMiniF.h"

#include "ControlPanelF.h"
#include "ErpSys.h"
#include "Funkp.h"
#include "JaNej.h"
#include "PasswordF.h"
#include "PropAdminFrame.h"
#include "PropCompactFrame.h"
#include "PropMamutFrame.h"
#include "Twofish.h"
#include "vbDefault.h"
#include "vbFunc.h"
#include "vbSkinController.h"
#include "vbnDataM.h"

#include "core/Settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::admin {

using data::TvbDefault;
using data::TvbnData;
using db::FieldType;

namespace {

// The section name used for both reading and writing the user's defaults; load and Save must agree
// on it, or saved values would not be found again.
const QString kConfig = QStringLiteral("config");

} // namespace

// Either pointer may end up null: without data the shared data module is tried, and without skins
// the appearance choices have nothing to act on. Later code therefore tests m_data and m_skins
// before using them.
TPropMiniForm::TPropMiniForm(QWidget* owner, TvbnData* data, shared::TvbSkinController* skins)
    : QDialog(owner)
    , m_data(data ? data : data::vbnData)
    , m_skins(skins)
{
    setObjectName(QStringLiteral("PropMiniForm"));
    setWindowTitle(QStringLiteral("Inställningar"));
    setModal(true);
    resize(724, 622);
    // The folder picker is a replaceable function, so browse can run without the native dialog. An
    // empty result means that the user cancelled.
    BrowseFolder = [](QWidget* parent, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, QStringLiteral("Välj mapp"), start);
    };

    auto* layout = new QVBoxLayout(this);
    pnlErp = new QWidget(this);
    pnlErp->setObjectName(QStringLiteral("pnlErp"));
    auto* erpLayout = new QVBoxLayout(pnlErp);
    erpLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pnlErp, 1);

    auto* lower = new QHBoxLayout;
    layout->addLayout(lower);
    auto* folders = new QVBoxLayout;
    lower->addLayout(folders, 1);
    // Builds one path row and hands the new widgets back through the reference parameters. The
    // signal handlers outlive this call, so they capture the edit pointer and the field name by
    // value.
    auto folderGroup = [&](const QString& caption, QLineEdit*& edit, QToolButton*& button, const QString& field) {
        auto* box = new QGroupBox(caption, this);
        auto* row = new QHBoxLayout(box);
        row->addWidget(new QLabel(QStringLiteral("Sökväg:"), box));
        edit = new QLineEdit(box);
        button = new QToolButton(box);
        button->setText(QStringLiteral("..."));
        row->addWidget(edit, 1);
        row->addWidget(button);
        folders->addWidget(box);
        QLineEdit* e = edit;
        connect(button, &QToolButton::clicked, this, [this, field] { browse(field); });
        // Qt emits editingFinished both on Enter and on loss of focus. After a successful
        // SetFolder the edit and the field hold the same normalised text, so the second signal
        // ends at this comparison instead of storing the folder again.
        connect(edit, &QLineEdit::editingFinished, this, [this, e, field] {
            if (isLoading || e->text() == cdsData.FieldByName(field).AsString())
                return;
            try {
                SetFolder(field, e->text());
            } catch (const std::exception& ex) {
                // The old text goes back before the message is shown: a message box takes the
                // focus and can trigger editingFinished again, which then finds text equal to the
                // field and does not repeat the error.
                e->setText(cdsData.FieldByName(field).AsString());
                data::ShowErrorMsg(shared::MessageOf(ex));
            }
        });
        return box;
    };
    folderGroup(QStringLiteral("Bildfiler"), eBildPath, bBildPath, QStringLiteral("bildpath"));
    QGroupBox* tolk = folderGroup(QStringLiteral("Tolkade fakturor"), eTolkPath, bTolkPath, QStringLiteral("tolkpath"));
    cbDistDirekt = new QCheckBox(QStringLiteral("Distribuera vid spara"), tolk);
    tolk->layout()->addWidget(cbDistDirekt);

    auto* prefs = new QVBoxLayout;
    lower->addLayout(prefs, 1);
    auto* gbKont = new QGroupBox(QStringLiteral("Placera kontering till"), this);
    auto* kont = new QHBoxLayout(gbKont);
    rgKontering = new QButtonGroup(this);
    auto* vanster = new QRadioButton(QStringLiteral("Vänster"), gbKont);
    auto* hoger = new QRadioButton(QStringLiteral("Höger"), gbKont);
    // The ids carry meaning: 0 is left and 1 is right, both in showRecord and in the click handler
    // that stores "Left" or "Right".
    rgKontering->addButton(vanster, 0);
    rgKontering->addButton(hoger, 1);
    kont->addWidget(vanster);
    kont->addWidget(hoger);
    prefs->addWidget(gbKont);
    cbComboBox = new QCheckBox(QStringLiteral("Rullist för objekt"), this);
    prefs->addWidget(cbComboBox);
    auto* gbPdf = new QGroupBox(QStringLiteral("Upplösning PDF:er"), this);
    auto* pdf = new QVBoxLayout(gbPdf);
    rgPdfResolution = new QButtonGroup(this);
    // Each button's id is the resolution itself, so no mapping table is needed: clicking the
    // button with id 300 stores the text "300", and showRecord turns that text back into the id to
    // find the button.
    const std::pair<const char*, int> resolutions[] = {{"Låg", 96}, {"Medel (Standard)", 200}, {"Hög (långsam)", 300}};
    for (const auto& [caption, id] : resolutions) {
        auto* button = new QRadioButton(QString::fromUtf8(caption), gbPdf);
        rgPdfResolution->addButton(button, id);
        pdf->addWidget(button);
    }
    prefs->addWidget(gbPdf);
    auto* gbUtseende = new QGroupBox(QStringLiteral("Utseende"), this);
    auto* tema = new QGridLayout(gbUtseende);
    cbUseSkins = new QCheckBox(QStringLiteral("Enkelt"), gbUtseende);
    cbSkin = new QComboBox(gbUtseende);
    cbLook = new QComboBox(gbUtseende);
    cbLook->addItems({QStringLiteral("Platt"), QStringLiteral("Standard"), QStringLiteral("Utltraplatt"), QStringLiteral("Office")});
    tema->addWidget(cbUseSkins, 0, 0);
    // Both lists share one grid cell. showRecord and SetUseSkins show one and hide the other, so
    // they must always be switched together.
    tema->addWidget(cbSkin, 1, 0);
    tema->addWidget(cbLook, 1, 0);
    prefs->addWidget(gbUtseende);
    cbEnkelInmatning = new QCheckBox(QStringLiteral("Förenklad inmatning av användare"), this);
    prefs->addWidget(cbEnkelInmatning);
    auto* buttons = new QHBoxLayout;
    bPassword = new QPushButton(QStringLiteral("&Lösenord..."), this);
    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    buttons->addWidget(bPassword);
    buttons->addStretch();
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    prefs->addLayout(buttons);
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    connect(bPassword, &QPushButton::clicked, this, &TPropMiniForm::changePassword);

    // The toggled signal also fires on setChecked, so without the isLoading test filling the form
    // would write back into the row. This setting is stored as a J/N style text, unlike the
    // boolean fields below.
    connect(cbDistDirekt, &QCheckBox::toggled, this, [this](bool on) {
        if (!isLoading)
            setField(QStringLiteral("distdirekt"), jn(on));
    });
    connect(cbComboBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!isLoading)
            setField(QStringLiteral("usecombobox"), on);
    });
    connect(cbEnkelInmatning, &QCheckBox::toggled, this, [this](bool on) {
        if (!isLoading)
            setField(QStringLiteral("enkelinmatning"), on);
    });
    connect(rgKontering, &QButtonGroup::idClicked, this, [this](int id) {
        if (!isLoading)
            setField(QStringLiteral("konteringplacering"), id == 1 ? QStringLiteral("Right") : QStringLiteral("Left"));
    });
    connect(rgPdfResolution, &QButtonGroup::idClicked, this, [this](int id) {
        if (!isLoading)
            setField(QStringLiteral("pdfresolution"), QString::number(id));
    });
    // The check box states the opposite of the field: ticking it turns skins off, clearing it
    // turns them on. showRecord applies the same inversion.
    connect(cbUseSkins, &QCheckBox::toggled, this, [this](bool checked) {
        if (!isLoading)
            SetUseSkins(!checked);
    });
    // The activated signal comes only from a user's choice, not from setCurrentIndex, so filling
    // the lists in showEvent does not change the appearance.
    connect(cbSkin, &QComboBox::activated, this, &TPropMiniForm::ChooseSkin);
    connect(cbLook, &QComboBox::activated, this, &TPropMiniForm::ChooseLook);

    // 1. The record.
    data::InitForm(this);
    cdsData.setObjectName(QStringLiteral("cdsData"));
    // The text sizes here are matched by the cuts in load: 1, 10 and 4 characters for distdirekt,
    // konteringplacering and pdfresolution. Change a size and its cut together.
    cdsData.AddField(QStringLiteral("bildpath"), FieldType::String, 1024);
    cdsData.AddField(QStringLiteral("tolkpath"), FieldType::String, 1024);
    cdsData.AddField(QStringLiteral("distdirekt"), FieldType::String, 1);
    cdsData.AddField(QStringLiteral("konteringplacering"), FieldType::String, 10);
    cdsData.AddField(QStringLiteral("usecombobox"), FieldType::Boolean);
    cdsData.AddField(QStringLiteral("pdfresolution"), FieldType::String, 4);
    cdsData.AddField(QStringLiteral("useskins"), FieldType::Boolean);
    cdsData.AddField(QStringLiteral("enkelinmatning"), FieldType::Boolean);
    cdsData.CreateDataSet();
    cdsData.SetLogChanges(false);

    // 2. The connector page of the company's accounting system, reduced.
    const data::TErpType type = m_data ? m_data->ErpType : data::erptUnkown;
    // Any other system, or no data module, gives a null class name, and the dialog then shows no
    // connector page.
    const char* pageClass = type == data::erptAdmin ? "TFramePropAdmin"
        : type == data::erptCompact               ? "TFramePropCompact"
        : type == data::erptMamut                 ? "TFramePropMamut"
                                                  : nullptr;
    if (pageClass) {
        ErpFrame = CreatePage(QString::fromLatin1(pageClass), pnlErp, m_data);
        if (ErpFrame) {
            erpLayout->addWidget(ErpFrame);
            ErpFrame->Initiera();
            ErpFrame->Ladda();
            // Reducing comes after Ladda, so hiding and disabling are the last changes made to the
            // page's controls here. Children hidden explicitly stay hidden when the page itself is
            // shown on the next line.
            reduceErpFrame();
            ErpFrame->show();
        }
    }

    // 3. The user's settings.
    load();
}

TPropMiniForm::~TPropMiniForm() = default;

void TPropMiniForm::reduceErpFrame()
{
    // Here a user sees the connection and keeps its few settings of his own: no imports, no
    // integration menu, no SQL logins, and Mamut's server stays as the administrator set it.
    if (auto* admin = qobject_cast<TFramePropAdmin*>(ErpFrame)) {
        admin->lVismaMeny->hide();
        admin->bUppdatera->hide();
    } else if (auto* compact = qobject_cast<TFramePropCompact*>(ErpFrame)) {
        compact->bUppdatera->hide();
    } else if (auto* mamut = qobject_cast<TFramePropMamut*>(ErpFrame)) {
        mamut->bUppdatera->hide();
        mamut->bSqlUser->hide();
        for (QWidget* w : QList<QWidget*>{mamut->cbWinSecure, mamut->eServer, mamut->eInstans, mamut->eNummer1, mamut->eNummer2})
            w->setEnabled(false);
    }
}

// Fills the row from three sources: the user's stored defaults, the skin controller and the
// logged-in user's information. Without a data module the defaults given here apply, so the form
// still opens with valid values.
void TPropMiniForm::load()
{
    isLoading = true;
    const QString user = m_data ? m_data->UserInformation.UserId : QString();
    auto get = [&](const QString& id, const QString& def) { return m_data ? m_data->GetUserDefault(user, kConfig, id, def) : def; };
    auto getText = [&](const QString& id, const QString& def) { return m_data ? m_data->GetUserDefaultText(user, kConfig, id, def) : def; };
    cdsData.EmptyDataSet();
    cdsData.Append();
    auto f = [this](const char* name) -> db::Field& { return cdsData.FieldByName(QString::fromLatin1(name)); };
    f("tolkpath").SetAsString(getText(QStringLiteral("tolkpath"), QString()));
    // The stored ids differ from the field names, here "visa;kontering" against
    // konteringplacering. Save has to use the same ids, and the same plain or text variant of the
    // call, as this method.
    f("konteringplacering").SetAsString(get(QStringLiteral("visa;kontering"), QStringLiteral("Left")).left(10));
    f("usecombobox").SetAsBoolean(isJ(get(QStringLiteral("objekt;combobox"), QStringLiteral("N"))));
    QString bildpath = getText(QStringLiteral("bildpath"), QString());
    f("distdirekt").SetAsString(get(QStringLiteral("distrdirekt"), QStringLiteral("N")).left(1));
    f("useskins").SetAsBoolean(m_skins ? m_skins->UseSkins() : false);
    f("pdfresolution").SetAsString(get(QStringLiteral("pdfresolution"), QStringLiteral("200")).left(4));
    // A user without an image folder gets the one in the registry. It becomes part of the row, so
    // pressing Ok stores it as the user's own even if nothing was edited.
    if (shared::IsBlank(bildpath))
        bildpath = platform::registry()->value(QStringLiteral("scanner/import")).toString();
    f("enkelinmatning").SetAsBoolean(m_data ? m_data->UserInformation.EnkelInmatning : false);
    f("bildpath").SetAsString(bildpath);
    cdsData.Post();
    showRecord();
    isLoading = false;
}

// Copies the row to the widgets. The previous isLoading value is put back at the end rather than
// cleared, because load calls this while its own loading is still in progress.
void TPropMiniForm::showRecord()
{
    const bool wasLoading = isLoading;
    isLoading = true;
    auto f = [this](const char* name) -> db::Field& { return cdsData.FieldByName(QString::fromLatin1(name)); };
    eBildPath->setText(f("bildpath").AsString());
    eTolkPath->setText(f("tolkpath").AsString());
    cbDistDirekt->setChecked(isJ(f("distdirekt").AsString()));
    // Anything but "Right", in any letter case, selects the left button, including an empty value.
    rgKontering->button(f("konteringplacering").AsString().compare(u"Right", Qt::CaseInsensitive) == 0 ? 1 : 0)->setChecked(true);
    cbComboBox->setChecked(f("usecombobox").AsBoolean());
    // A value without a matching button leaves the choice as it is: "150" finds no button with id
    // 150, text that is no number becomes 0 and finds none either. The row keeps the value, and
    // Save writes it back unless the user picks another.
    if (QAbstractButton* b = rgPdfResolution->button(f("pdfresolution").AsString().trimmed().toInt()))
        b->setChecked(true);
    cbUseSkins->setChecked(!f("useskins").AsBoolean());
    cbEnkelInmatning->setChecked(f("enkelinmatning").AsBoolean());
    const bool useSkins = f("useskins").AsBoolean();
    cbSkin->setVisible(useSkins);
    cbLook->setVisible(!useSkins);
    isLoading = wasLoading;
}

void TPropMiniForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Qt sends a show event each time the window appears. Only the first one takes the snapshot,
    // so a later one cannot overwrite the starting appearance with a choice made since.
    if (m_shown)
        return;
    m_shown = true;
    isLoading = true;
    if (m_skins) {
        m_aktuellt.SkinName = m_skins->ActiveSkin();
        m_aktuellt.UseSkin = m_skins->UseSkins();
        m_aktuellt.Kind = int(m_skins->Kind());
    }
    cbSkin->clear();
    cbSkin->addItem(QStringLiteral("Standard"));
    if (m_skins) {
        cbSkin->addItems(m_skins->SkinDisplayNames());
        const int index = m_skins->SkinIndex();
        // Row 0 is the fixed "Standard" entry, so controller indexes are shifted by one: skin 2
        // selects row 3, and -1 for no skin selects row 0. ChooseSkin subtracts the one again.
        cbSkin->setCurrentIndex(index >= 0 ? index + 1 : 0);
        // Clamped to the rows of the list; with the four looks added in the constructor, an index
        // of 6 selects row 3 and -1 selects row 0.
        cbLook->setCurrentIndex(std::clamp(m_skins->KindIndex(), 0, cbLook->count() - 1));
    }
    bPassword->setVisible(m_data && m_data->UserInformation.NasVersion > 7);
    isLoading = false;
}

// Changes the row in memory only; nothing is stored until Save, which is why cancelling needs no
// undo for these fields.
void TPropMiniForm::setField(const QString& name, const QVariant& value)
{
    cdsData.Edit();
    cdsData.FieldByName(name).SetAsVariant(value);
    cdsData.Post();
}

// Stores a folder in the row and shows it in the matching edit. Blank text is accepted and clears
// the setting; other text must name an existing directory, otherwise the exception leaves both row
// and edit untouched for the caller to handle.
void TPropMiniForm::SetFolder(const QString& field, const QString& folder)
{
    QString value = folder.trimmed();
    if (!value.isEmpty()) {
        if (!QFileInfo(value).isDir())
            throw shared::EmyException(QStringLiteral("Sökvägen %1 är felaktig!").arg(folder));
        value = shared::AddPathDelimiter(value);
    }
    setField(field, value);
    (field == QLatin1String("bildpath") ? eBildPath : eTolkPath)->setText(value);
}

void TPropMiniForm::browse(const QString& field)
{
    if (!BrowseFolder)
        return;
    const QString chosen = BrowseFolder(this, cdsData.FieldByName(field).AsString());
    if (chosen.isEmpty())
        return;
    if (!QFileInfo(chosen).isDir()) {
        data::ShowErrorMsg(QStringLiteral("Felaktigt val"));
        return;
    }
    try {
        SetFolder(field, chosen);
    } catch (const std::exception& e) {
        data::ShowErrorMsg(shared::MessageOf(e));
    }
}

// Takes effect on the running program at once, before Ok; RestoreAppearance reverses it on cancel.
void TPropMiniForm::ChooseSkin(int index)
{
    if (isLoading || !m_skins)
        return;
    m_skins->setSkinIndex(index - 1);
    m_skins->Activate();
}

void TPropMiniForm::ChooseLook(int index)
{
    if (isLoading || !m_skins)
        return;
    m_skins->setKindIndex(index);
    m_skins->Activate();
}

void TPropMiniForm::SetUseSkins(bool useSkins)
{
    setField(QStringLiteral("useskins"), useSkins);
    cbSkin->setVisible(useSkins);
    cbLook->setVisible(!useSkins);
    if (!m_skins)
        return;
    m_skins->setUseSkins(useSkins);
    m_skins->Activate();
}

// Writes the row to the user's defaults as one group of updates, then the settings kept elsewhere.
// Exceptions pass to done, which keeps the dialog open.
void TPropMiniForm::Save()
{
    if (!m_data) {
        if (ErpFrame && !ErpFrame->isHidden())
            ErpFrame->Spara();
        return;
    }
    const QString user = m_data->UserInformation.UserId;
    auto s = [this](const char* name) { return cdsData.FieldByName(QString::fromLatin1(name)).AsString(); };
    const bool enkel = cdsData.FieldByName(QStringLiteral("enkelinmatning")).AsBoolean();
    TvbDefault store;
    store.SetClientDataSet(&m_data->cdsDefaults);
    store.StartUpdates();
    store.SaveDefault(user, kConfig, QStringLiteral("visa;kontering"), s("konteringplacering"));
    store.SaveDefaultText(user, kConfig, QStringLiteral("bildpath"), s("bildpath"));
    store.SaveDefaultText(user, kConfig, QStringLiteral("tolkpath"), s("tolkpath"));
    store.SaveDefault(user, kConfig, QStringLiteral("objekt;combobox"), jn(cdsData.FieldByName(QStringLiteral("usecombobox")).AsBoolean()));
    store.SaveDefault(user, kConfig, QStringLiteral("distrdirekt"), s("distdirekt"));
    store.SaveDefault(user, kConfig, QStringLiteral("pdfresolution"), s("pdfresolution"));
    store.CommitUpdates();
    // What cannot be rolled back follows the commit: the connector page (it writes the company
    // registry and the connector too) and the registry.
    if (ErpFrame && !ErpFrame->isHidden())
        ErpFrame->Spara();
    if (m_skins)
        platform::registry()->setValue(QStringLiteral("config/skin/name"), m_skins->ActiveSkin());
    platform::registry()->setValue(QStringLiteral("config/enkelinmatning"), enkel);
    // Updated in memory as well, because load reads this setting from UserInformation and not from
    // the stored defaults.
    m_data->UserInformation.EnkelInmatning = enkel;
}

void TPropMiniForm::RestoreAppearance()
{
    if (!m_skins)
        return;
    // Activates only when something differs from the snapshot, so cancelling without appearance
    // changes does not reapply the look. All three values are set before the single Activate call.
    if (m_skins->UseSkins() != m_aktuellt.UseSkin || m_skins->ActiveSkin().compare(m_aktuellt.SkinName, Qt::CaseInsensitive) != 0
        || int(m_skins->Kind()) != m_aktuellt.Kind) {
        m_skins->setUseSkins(m_aktuellt.UseSkin);
        m_skins->setActiveSkin(m_aktuellt.SkinName);
        m_skins->setKind(shared::TLookAndFeelKind(m_aktuellt.Kind));
        m_skins->Activate();
    }
}

// Ok, Cancel, Escape and closing the window all arrive here through accept or reject, so this is
// the one place where settings are saved or the appearance is put back.
void TPropMiniForm::done(int result)
{
    if (result == QDialog::Accepted) {
        // A failing save keeps the dialog open with the user's input; when the dialog's own
        // settings failed, nothing of it was stored.
        try {
            Save();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
            return;
        }
    } else {
        RestoreAppearance();
    }
    QDialog::done(result);
}

// Takes effect as soon as the password form is accepted, so cancelling the settings dialog
// afterwards does not undo it.
void TPropMiniForm::changePassword()
{
    if (!m_data)
        return;
    data::TPasswordForm form(this);
    form.SetOldPassword(m_data->UserInformation.Password);
    if (form.exec() != QDialog::Accepted)
        return;
    try {
        m_data->ChangeUser(m_data->UserInformation.UserId, form.eNew->text(), m_data->UserInformation.FullName);
        // The open connection was made with the old credentials, so it is closed, given the new
        // password and opened again. If ChangeUser throws, these steps are skipped and the
        // connection stays as it was.
        m_data->sqlcDataSnap.Close();
        m_data->sqlcDataSnap.setDSAuthenticationPassword(shared::EncodeString(m_data->UserInformation.Password));
        m_data->sqlcDataSnap.Open();
    } catch (const std::exception& e) {
        data::ShowErrorMsg(shared::MessageOf(e));
    }
}

} // namespace norvika::admin
