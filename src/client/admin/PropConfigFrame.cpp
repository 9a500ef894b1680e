/*
 * Holds the general settings of a company and of its user on one page, backed by a dataset with a
 * single record. Ladda fills the record from the stored defaults and showRecord copies it to the
 * controls; a change in a control goes back through setField, which posts it at once. Spara writes
 * the record to the store in one unit of work and then updates the session, while Avbryt puts back
 * the appearance and loads again. The flag isLoading keeps the controls from writing while they
 * are being filled. Initiera must run before the approver dialog can be used, and it also
 * remembers the appearance that Avbryt returns to.
 */
#include "PropConfigFrame.h"
#include "RensningF.h"

#include "ControlPanelF.h"
#include "ErpSys.h"
#include "Funkp.h"
#include "JaNej.h"
#include "MakerServices.h"
#include "SelectUsersF.h"
#include "vbDefault.h"
#include "vbFunc.h"
#include "vbSkinController.h"
#include "vbnDataM.h"

#include "appserver/ServerConnection.h"
#include "appserver/Session.h"
#include "core/Settings.h"
#include "log/DiagnosticLog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace norvika::admin {

using data::TvbDefault;
using data::TvbnData;
using db::FieldType;

namespace {

// Group under which Ladda and Spara keep nearly all settings; the two cost object selections lie
// under "urval" instead. Both methods must use the same group and id, or a saved value is not
// found again.
const QString kConfig = QStringLiteral("config");

} // namespace

// Gives two texts for the page: where the database lies, and which server and port serve it. The
// second is blank when the location cannot be worked out, so the caller must accept a label
// without text.
std::pair<QString, QString> DatabaseLocationTexts(TvbnData& data)
{
    const data::TUserInformation& info = data.UserInformation;
    // The open session knows where it is; before one is open the typed host says it.
    server::ServerLocation location;
    // Both asking the session and resolving the typed host may throw. The page must still open
    // then, so the texts fall back to the plain values held in the user information.
    try {
        location = data.sqlcDataSnap.Connected() ? data.sqlcDataSnap.session().location()
                                                 : server::ServerLocation::resolve(info.HostName, info.HostIpPort);
    } catch (const std::exception&) {
        return {info.Databas + info.DatabaseName, QString()};
    }
    // The bare name is kept as the starting value, so a blank name stays blank and a name that
    // cannot be turned into a path is still shown.
    QString database = info.DatabaseName;
    if (!database.isEmpty()) {
        try {
            database = location.companyDatabase(database).path;
        } catch (const std::exception&) {
            // A name that is no plain file name is shown as the registry holds it.
            diag::caught(QStringLiteral("Företagsdatabasens sökväg kunde inte tolkas"));
        }
    }
    // An embedded database is a file on this computer, so its path is shown with the separators of
    // the platform and without a host in front.
    if (location.isEmbedded())
        return {QDir::toNativeSeparators(database), QStringLiteral("Server: ingen, databasen öppnas direkt på den här datorn")};
    // Host and path are joined with a colon: host "srv" and path "/data/a.fdb" give
    // "srv:/data/a.fdb". The separators are left alone, since the path belongs to the server's
    // file system and not to this computer's.
    return {location.engineHost + u':' + database,
            QStringLiteral("Server: %1, port: %2").arg(location.engineHost, location.enginePort)};
}

// Sets the folder and link functions to the platform's own, which a caller may replace, and then
// builds dataset and controls. No record may be appended before buildControls has run: a new
// record calls newRecordDefaults, which through updateUrval reaches two of the checkboxes.
TFramePropConfig::TFramePropConfig(QWidget* owner, TvbnData* data)
    : TFramePropGrund(owner, data)
{
    setObjectName(QStringLiteral("FramePropConfig"));
    BrowseFolder = [](QWidget* parent, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, QStringLiteral("Välj mapp"), start);
    };
    OpenUrl = [](const QString& url) { return QDesktopServices::openUrl(QUrl(url)); };
    createDataSet();
    buildControls();
}

TFramePropConfig::~TFramePropConfig() = default;

// Defines the record behind the page. The text sizes are matched by the cuts in Ladda, such as 16
// characters for reflabel and 4 for pdfresolution; change both together. Flags come in two kinds,
// "J"/"N" texts of one character and real booleans, and each control must write the kind its field
// has.
void TFramePropConfig::createDataSet()
{
    cdsData.setObjectName(QStringLiteral("cdsData"));
    cdsData.AddField(QStringLiteral("ATTEST1"), FieldType::String, 1024);
    cdsData.AddField(QStringLiteral("ATTEST2"), FieldType::String, 1024);
    cdsData.AddField(QStringLiteral("autoattest"), FieldType::String, 1);
    cdsData.AddField(QStringLiteral("moms"), FieldType::Float).SetDisplayFormat(QStringLiteral("#0.00"));
    cdsData.AddField(QStringLiteral("dagminus"), FieldType::Integer);
    cdsData.AddField(QStringLiteral("dagadd"), FieldType::Integer);
    cdsData.AddField(QStringLiteral("valuta"), FieldType::String, 1);
    cdsData.AddField(QStringLiteral("usecombobox"), FieldType::Boolean);
    cdsData.AddField(QStringLiteral("OBJEKT1URVAL"), FieldType::String, 1);
    cdsData.AddField(QStringLiteral("OBJEKT2URVAL"), FieldType::String, 1);
    cdsData.AddField(QStringLiteral("reflabel"), FieldType::String, 16);
    cdsData.AddField(QStringLiteral("refvisible"), FieldType::String, 1);
    cdsData.AddField(QStringLiteral("pdfresolution"), FieldType::String, 4);
    cdsData.AddField(QStringLiteral("useExternalRender"), FieldType::Boolean);
    cdsData.AddField(QStringLiteral("useQRCode"), FieldType::Boolean);
    cdsData.AddField(QStringLiteral("konteringplacering"), FieldType::String, 10);
    cdsData.AddField(QStringLiteral("bildpath"), FieldType::String, 1024);
    cdsData.AddField(QStringLiteral("enkelinmatning"), FieldType::Boolean);
    cdsData.AddField(QStringLiteral("useskins"), FieldType::Boolean);
    cdsData.OnNewRecord = [this](db::ClientDataSet&) { newRecordDefaults(); };
    // The first step of a user's change reports the page as edited. Ladda and Initiera append
    // their record with isLoading set, so filling the page does not count as an edit.
    cdsData.BeforeEdit = [this](db::ClientDataSet&) {
        if (!isLoading)
            DoEditEvent(true);
    };
    cdsData.BeforeInsert = cdsData.BeforeEdit;
    cdsData.CreateDataSet();
    // Without a change log the dataset cannot take back a posted edit, which is why Avbryt reads
    // the settings from the store again.
    cdsData.SetLogChanges(false);
}

// Values of a fresh record, shown after Initiera until Ladda has run. They agree with the fallback
// values in Ladda, for example 25 percent, 30 days back and 5 days ahead, and the two sets should
// be changed together. The field useskins is not set here; the callers take it from the skin
// controller.
void TFramePropConfig::newRecordDefaults()
{
    auto f = [this](const char* name) -> db::Field& { return cdsData.FieldByName(QString::fromLatin1(name)); };
    f("reflabel").SetAsString(QStringLiteral("Ref Nr"));
    f("refvisible").SetAsString(QStringLiteral("J"));
    f("konteringplacering").SetAsString(QStringLiteral("Left"));
    f("valuta").SetAsString(QStringLiteral("N"));
    f("moms").SetAsFloat(25.0);
    f("dagminus").SetAsInteger(30);
    f("dagadd").SetAsInteger(5);
    f("OBJEKT1URVAL").SetAsString(QStringLiteral("N"));
    f("OBJEKT2URVAL").SetAsString(QStringLiteral("N"));
    f("usecombobox").SetAsBoolean(false);
    f("autoattest").SetAsString(QStringLiteral("N"));
    f("pdfresolution").SetAsString(QStringLiteral("200"));
    f("useQRCode").SetAsBoolean(true);
    f("useExternalRender").SetAsBoolean(false);
    updateUrval();
}

// Builds the page in two columns and connects the controls to the record. Ranges and list entries
// are set before the value signals are connected, so building the page writes nothing to the
// dataset, which has no record yet.
void TFramePropConfig::buildControls()
{
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    outer->addLayout(left, 1);
    outer->addLayout(right, 1);

    // ---- approval
    auto* gbAttest = new QGroupBox(QStringLiteral("Attest"), this);
    auto* attest = new QGridLayout(gbAttest);
    // Builds one approver row: caption, edit and a button for the user dialog. Level 1 belongs to
    // ATTEST1 and level 2 to ATTEST2, and the same level is passed on to SetAttest and pickAttest.
    auto approver = [&](int row, const QString& caption, QLineEdit*& edit, QToolButton*& button, int level) {
        attest->addWidget(new QLabel(caption, gbAttest), row, 0);
        edit = new QLineEdit(gbAttest);
        edit->setObjectName(level == 1 ? QStringLiteral("eAttest1") : QStringLiteral("eAttest2"));
        edit->setMaxLength(1024);
        attest->addWidget(edit, row, 1);
        button = new QToolButton(gbAttest);
        button->setText(QStringLiteral("..."));
        attest->addWidget(button, row, 2);
        // Typed text is turned into capitals as it is entered. setText moves the cursor to the
        // end, so the position is put back; otherwise typing in the middle of the list would jump.
        // textEdited is not sent for setText, so the handler does not call itself.
        connect(edit, &QLineEdit::textEdited, this, [edit] {
            const int cursor = edit->cursorPosition();
            edit->setText(edit->text().toUpper());
            edit->setCursorPosition(cursor);
        });
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, level] {
            if (isLoading)
                return;
            const QString field = level == 1 ? QStringLiteral("ATTEST1") : QStringLiteral("ATTEST2");
            // editingFinished also comes on Enter or when focus leaves an untouched edit.
            // Comparing with the field avoids checking the users again and marking the page as
            // edited for nothing.
            if (edit->text() == cdsData.FieldByName(field).AsString())
                return;
            try {
                SetAttest(level, edit->text());
            } catch (const std::exception& e) {
                // The last accepted list is put back before the message is shown. The message
                // takes the focus, which can send editingFinished again; the text then equals the
                // field and the handler returns early.
                edit->setText(cdsData.FieldByName(field).AsString());
                data::ShowErrorMsg(shared::MessageOf(e));
            }
        });
        connect(button, &QToolButton::clicked, this, [this, level] { pickAttest(level); });
    };
    approver(0, QStringLiteral("Godkänna:"), eAttest1, bAttest1, 1);
    approver(1, QStringLiteral("Attestera:"), eAttest2, bAttest2, 2);
    cbAutoattest = new QCheckBox(QStringLiteral("Automatisk attest"), gbAttest);
    attest->addWidget(cbAutoattest, 2, 1);
    left->addWidget(gbAttest);

    // ---- registration
    auto* gbReg = new QGroupBox(QStringLiteral("Registrering"), this);
    auto* reg = new QGridLayout(gbReg);
    reg->addWidget(new QLabel(QStringLiteral("Momssats:"), gbReg), 0, 0);
    eMoms = new QDoubleSpinBox(gbReg);
    // The Swedish locale makes the rate read and show with a decimal comma, whatever the computer
    // is set to.
    eMoms->setLocale(QLocale(QLocale::Swedish, QLocale::Sweden));
    eMoms->setDecimals(2);
    eMoms->setRange(0, 100);
    reg->addWidget(eMoms, 0, 1);
    reg->addWidget(new QLabel(QStringLiteral("Datumkontroll:"), gbReg), 1, 0);
    eDagMinus = new QSpinBox(gbReg);
    eDagMinus->setRange(0, 9999);
    eDagAdd = new QSpinBox(gbReg);
    eDagAdd->setRange(0, 9999);
    reg->addWidget(eDagMinus, 1, 1);
    reg->addWidget(eDagAdd, 1, 2);
    left->addWidget(gbReg);

    // ---- settings
    auto* gbInst = new QGroupBox(QStringLiteral("Inställningar"), this);
    auto* inst = new QVBoxLayout(gbInst);
    cbValuta = new QCheckBox(QStringLiteral("Använd valuta"), gbInst);
    cbComboBox = new QCheckBox(QStringLiteral("Rullist för objekt"), gbInst);
    cbExternalRender = new QCheckBox(QStringLiteral("Förfinad pdf-rendering"), gbInst);
    cbQRCode = new QCheckBox(QStringLiteral("Tolka QR Code"), gbInst);
    auto* enkel = new QHBoxLayout;
    cbEnkelInmatning = new QCheckBox(QStringLiteral("Förenklad inmatning av användare"), gbInst);
    lHelp = new QLabel(QStringLiteral("<a href=\"help\">[?]</a>"), gbInst);
    // A blank address means that no help host is configured; the user is then told which setting
    // is needed instead of having an empty link opened.
    connect(lHelp, &QLabel::linkActivated, this, [this] {
        const QString url = HelpUrl();
        if (url.isEmpty())
            data::ShowErrorMsg(data::NotConfiguredMessage(QStringLiteral("Hjälpsidornas adress"), QStringLiteral("helphost")));
        else if (OpenUrl)
            OpenUrl(url);
    });
    enkel->addWidget(cbEnkelInmatning);
    enkel->addWidget(lHelp);
    enkel->addStretch();
    for (QWidget* w : {static_cast<QWidget*>(cbValuta), static_cast<QWidget*>(cbComboBox),
                       static_cast<QWidget*>(cbExternalRender), static_cast<QWidget*>(cbQRCode)})
        inst->addWidget(w);
    inst->addLayout(enkel);
    left->addWidget(gbInst);

    // ---- selection by cost object
    auto* gbUrval = new QGroupBox(QStringLiteral("Urval"), this);
    auto* urval = new QVBoxLayout(gbUrval);
    cbObjekt1Urval = new QCheckBox(gbUrval);
    cbObjekt2Urval = new QCheckBox(gbUrval);
    urval->addWidget(cbObjekt1Urval);
    urval->addWidget(cbObjekt2Urval);
    left->addWidget(gbUrval);

    // ---- reference field
    auto* gbRef = new QGroupBox(QStringLiteral("Referensfält"), this);
    auto* ref = new QGridLayout(gbRef);
    ref->addWidget(new QLabel(QStringLiteral("Benämning:"), gbRef), 0, 0);
    eRefLabel = new QLineEdit(gbRef);
    eRefLabel->setMaxLength(16);
    ref->addWidget(eRefLabel, 0, 1);
    cbRefVisible = new QCheckBox(QStringLiteral("Synligt:"), gbRef);
    ref->addWidget(cbRefVisible, 1, 1);
    right->addWidget(gbRef);

    // ---- PDF resolution and coding placement
    auto* gbPdf = new QGroupBox(QStringLiteral("Upplösning PDF:er"), this);
    auto* pdf = new QVBoxLayout(gbPdf);
    rgPdfResolution = new QButtonGroup(this);
    // The id of each button is the resolution itself, so a click on the last one stores "300" and
    // showRecord finds the button again from the stored number. A new choice needs only a new
    // entry here, as long as it fits the four characters of the field.
    const std::pair<const char*, int> resolutions[] = {{"Låg", 96}, {"Medel (Standard)", 200}, {"Hög (långsam)", 300}};
    for (const auto& [caption, id] : resolutions) {
        auto* button = new QRadioButton(QString::fromUtf8(caption), gbPdf);
        rgPdfResolution->addButton(button, id);
        pdf->addWidget(button);
    }
    right->addWidget(gbPdf);
    auto* gbKont = new QGroupBox(QStringLiteral("Placera kontering till"), this);
    auto* kont = new QHBoxLayout(gbKont);
    rgKontering = new QButtonGroup(this);
    auto* vanster = new QRadioButton(QStringLiteral("Vänster"), gbKont);
    auto* hoger = new QRadioButton(QStringLiteral("Höger"), gbKont);
    // The ids are fixed by the handler and by showRecord: 0 stands for "Left" and 1 for "Right" in
    // konteringplacering.
    rgKontering->addButton(vanster, 0);
    rgKontering->addButton(hoger, 1);
    kont->addWidget(vanster);
    kont->addWidget(hoger);
    right->addWidget(gbKont);

    // ---- image folder
    gbBildfiler = new QGroupBox(QStringLiteral("Bildfiler"), this);
    auto* bild = new QHBoxLayout(gbBildfiler);
    bild->addWidget(new QLabel(QStringLiteral("Sökväg:"), gbBildfiler));
    eBildPath = new QLineEdit(gbBildfiler);
    eBildPath->setReadOnly(true);
    bBildPath = new QToolButton(gbBildfiler);
    bBildPath->setText(QStringLiteral("..."));
    bild->addWidget(eBildPath, 1);
    bild->addWidget(bBildPath);
    connect(bBildPath, &QToolButton::clicked, this, &TFramePropConfig::browseBildPath);
    right->addWidget(gbBildfiler);

    // ---- appearance
    auto* gbTema = new QGroupBox(QStringLiteral("Tema"), this);
    auto* tema = new QGridLayout(gbTema);
    cbUseSkins = new QCheckBox(QStringLiteral("Enkelt"), gbTema);
    cbSkin = new QComboBox(gbTema);
    cbLook = new QComboBox(gbTema);
    cbLook->addItems({QStringLiteral("Platt"), QStringLiteral("Standard"), QStringLiteral("Utltraplatt"), QStringLiteral("Office")});
    tema->addWidget(cbUseSkins, 0, 0);
    // The look list lies exactly over the skin list; one of them is shown.
    tema->addWidget(cbSkin, 1, 0);
    tema->addWidget(cbLook, 1, 0);
    right->addWidget(gbTema);

    // ---- database (the settings window's instance only)
    gbDatabas = new QGroupBox(QStringLiteral("Sökväg till databas"), this);
    auto* dbBox = new QVBoxLayout(gbDatabas);
    lDatabas = new QLabel(gbDatabas);
    lPort = new QLabel(gbDatabas);
    bRensa = new QPushButton(QStringLiteral("&Rensa"), gbDatabas);
    bRensa->setToolTip(QStringLiteral("Rensa databasen från gammal information"));
    dbBox->addWidget(lDatabas);
    dbBox->addWidget(lPort);
    dbBox->addWidget(bRensa);
    gbDatabas->hide();
    right->addWidget(gbDatabas);
    connect(bRensa, &QPushButton::clicked, this, [this] {
        TvbnData* data = DataModule();
        if (!data)
            return;
        // The cleanup form lives only while it is run. Whatever it throws ends as a message here,
        // since an exception must not leave a slot and pass through Qt's event loop.
        try {
            TRensningsForm form(*data, data->ErpSystem && data->ErpSystem->UseYear, this);
            if (QWidget* settings = window())
                form.resize(settings->size());
            form.exec();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
        }
    });
    left->addStretch();
    right->addStretch();

    // Every control writes its field at once.
    auto onToggle = [this](QCheckBox* box, const QString& field, bool asJN) {
        // With asJN the flag is written as the text given by jn, otherwise as a boolean; it must
        // fit the field's type in createDataSet. The toggled signal also comes when showRecord
        // sets the box, hence the test of isLoading.
        connect(box, &QCheckBox::toggled, this, [this, field, asJN](bool checked) {
            if (!isLoading)
                setField(field, asJN ? QVariant(jn(checked)) : QVariant(checked));
        });
    };
    onToggle(cbAutoattest, QStringLiteral("autoattest"), true);
    onToggle(cbValuta, QStringLiteral("valuta"), true);
    onToggle(cbComboBox, QStringLiteral("usecombobox"), false);
    onToggle(cbObjekt1Urval, QStringLiteral("OBJEKT1URVAL"), true);
    onToggle(cbObjekt2Urval, QStringLiteral("OBJEKT2URVAL"), true);
    onToggle(cbRefVisible, QStringLiteral("refvisible"), true);
    onToggle(cbExternalRender, QStringLiteral("useExternalRender"), false);
    onToggle(cbQRCode, QStringLiteral("useQRCode"), false);
    onToggle(cbEnkelInmatning, QStringLiteral("enkelinmatning"), false);
    connect(cbRefVisible, &QCheckBox::toggled, eRefLabel, &QWidget::setEnabled);
    // The box means the opposite of the field: ticked is the simple look without skins, so
    // useskins becomes false. showRecord turns the value round in the same way.
    connect(cbUseSkins, &QCheckBox::toggled, this, [this](bool checked) {
        if (!isLoading)
            SetUseSkins(!checked);
    });
    connect(eMoms, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (!isLoading)
            setField(QStringLiteral("moms"), v);
    });
    connect(eDagMinus, &QSpinBox::valueChanged, this, [this](int v) {
        if (!isLoading)
            setField(QStringLiteral("dagminus"), v);
    });
    connect(eDagAdd, &QSpinBox::valueChanged, this, [this](int v) {
        if (!isLoading)
            setField(QStringLiteral("dagadd"), v);
    });
    connect(eRefLabel, &QLineEdit::textEdited, this, [this](const QString& v) {
        if (!isLoading)
            setField(QStringLiteral("reflabel"), v);
    });
    // idClicked comes from the user's click and not from setChecked, so showing a record does not
    // come back here.
    connect(rgPdfResolution, &QButtonGroup::idClicked, this, [this](int id) {
        if (!isLoading)
            setField(QStringLiteral("pdfresolution"), QString::number(id));
    });
    connect(rgKontering, &QButtonGroup::idClicked, this, [this](int id) {
        if (!isLoading)
            setField(QStringLiteral("konteringplacering"), id == 1 ? QStringLiteral("Right") : QStringLiteral("Left"));
    });
    // activated is sent for a choice by the user, not when setCurrentIndex is called, so the two
    // methods can set the list's position themselves without being called again.
    connect(cbSkin, &QComboBox::activated, this, &TFramePropConfig::ChooseSkin);
    connect(cbLook, &QComboBox::activated, this, &TFramePropConfig::ChooseLook);
}

// Continues an edit or insert that is already under way; otherwise it opens one, which runs
// BeforeEdit and so marks the page as edited.
void TFramePropConfig::beginEdit()
{
    if (cdsData.State() != db::DataSetState::Edit && cdsData.State() != db::DataSetState::Insert)
        cdsData.Edit();
}

// The way from the controls to the record: open, write and post in one go. No edit is left open
// between two changes, so the record can be read or saved at any moment. The name must be a field
// from createDataSet.
void TFramePropConfig::setField(const QString& name, const QVariant& value)
{
    beginEdit();
    cdsData.FieldByName(name).SetAsVariant(value);
    cdsData.Post();
    // The label's edit follows the flag here too, so a call that does not come from the checkbox
    // leaves them in agreement.
    if (name == QLatin1String("refvisible"))
        eRefLabel->setEnabled(isJ(value.toString()));
}

// Names the two cost object boxes after the accounting system's dimensions. With no data module or
// no accounting system both names are blank and both boxes are hidden; their fields keep their
// values and are still saved.
void TFramePropConfig::updateUrval()
{
    erp::TErpSys* erp = DataModule() ? DataModule()->ErpSystem : nullptr;
    // A dimension the accounting system does not name is not used: no box without a caption.
    for (auto [box, name] : {std::pair{cbObjekt1Urval, erp ? erp->Objekt1.Name.trimmed() : QString()},
                             std::pair{cbObjekt2Urval, erp ? erp->Objekt2.Name.trimmed() : QString()}}) {
        box->setText(name);
        box->setVisible(!name.isEmpty());
    }
}

// Copies the record to the controls. isLoading stops their signals from writing the values
// straight back, and its earlier value is restored at the end, so a call from within Ladda does
// not end the loading too soon.
void TFramePropConfig::showRecord()
{
    const bool wasLoading = isLoading;
    isLoading = true;
    auto f = [this](const char* name) -> db::Field& { return cdsData.FieldByName(QString::fromLatin1(name)); };
    eAttest1->setText(f("ATTEST1").AsString());
    eAttest2->setText(f("ATTEST2").AsString());
    cbAutoattest->setChecked(isJ(f("autoattest").AsString()));
    // A number outside the spin box's range is shown at the nearest limit while the field keeps
    // what was stored. With 12000 stored, the day boxes show 9999, and 12000 is saved again unless
    // the user changes the box.
    eMoms->setValue(f("moms").AsFloat());
    eDagMinus->setValue(f("dagminus").AsInteger());
    eDagAdd->setValue(f("dagadd").AsInteger());
    cbValuta->setChecked(isJ(f("valuta").AsString()));
    cbComboBox->setChecked(f("usecombobox").AsBoolean());
    cbObjekt1Urval->setChecked(isJ(f("OBJEKT1URVAL").AsString()));
    cbObjekt2Urval->setChecked(isJ(f("OBJEKT2URVAL").AsString()));
    eRefLabel->setText(f("reflabel").AsString());
    cbRefVisible->setChecked(isJ(f("refvisible").AsString()));
    eRefLabel->setEnabled(cbRefVisible->isChecked());
    // The stored text is looked up as a button id: "200" ticks the middle choice, while "150" or a
    // blank text, which becomes 0, matches no button.
    if (QAbstractButton* b = rgPdfResolution->button(f("pdfresolution").AsString().trimmed().toInt()))
        b->setChecked(true);
    else
        for (QAbstractButton* other : rgPdfResolution->buttons()) {
            // An exclusive group does not let its ticked button be cleared, so the rule is lifted
            // for a moment. Without this a button from an earlier record would stay ticked for a
            // resolution that has none.
            rgPdfResolution->setExclusive(false);
            other->setChecked(false);
            rgPdfResolution->setExclusive(true);
        }
    cbExternalRender->setChecked(f("useExternalRender").AsBoolean());
    cbQRCode->setChecked(f("useQRCode").AsBoolean());
    // Only "Right", in any case, gives the right side; a blank or unknown text falls to the left,
    // so one of the two existing ids is always asked for.
    rgKontering->button(f("konteringplacering").AsString().compare(u"Right", Qt::CaseInsensitive) == 0 ? 1 : 0)->setChecked(true);
    eBildPath->setText(f("bildpath").AsString());
    cbEnkelInmatning->setChecked(f("enkelinmatning").AsBoolean());
    cbUseSkins->setChecked(!f("useskins").AsBoolean());
    showSkinLists();
    isLoading = wasLoading;
}

// Shows the list that goes with the field useskins. It reads the record and not the checkbox, so
// the field must be written before the call.
void TFramePropConfig::showSkinLists()
{
    const bool useSkins = cdsData.FieldByName(QStringLiteral("useskins")).AsBoolean();
    cbSkin->setVisible(useSkins);
    cbLook->setVisible(!useSkins);
}

// Prepares the page before any settings are read: the user dialog, the database texts, a record of
// default values and the lists of appearances. The stored settings come later with Ladda.
void TFramePropConfig::Initiera()
{
    TFramePropGrund::Initiera();
    isLoading = true;
    if (TvbnData* data = DataModule())
        frmSelectUsers = new invoice::TSelectUsersForm(*data, this);

    // In the new-company wizard the page shows neither the database's place nor the image folder.
    if (!CalledFromWizard) {
        if (TvbnData* data = DataModule()) {
            const auto [database, engine] = DatabaseLocationTexts(*data);
            lDatabas->setText(database);
            lPort->setText(engine);
        }
        gbDatabas->show();
    } else {
        gbDatabas->hide();
        gbBildfiler->hide();
    }
    // The cleanup is not started from here.
    bRensa->hide();

    cdsData.EmptyDataSet();
    cdsData.Append();
    // The new record's defaults leave this field out. It comes from the skin controller, and false
    // is used when there is none.
    cdsData.FieldByName(QStringLiteral("useskins")).SetAsBoolean(SkinController ? SkinController->UseSkins() : false);
    cdsData.Post();

    if (SkinController) {
        // Remembers the appearance as it is now. Choices on the page take effect at once, so
        // Avbryt needs these three values to find its way back.
        m_aktuellt.SkinName = SkinController->ActiveSkin();
        m_aktuellt.UseSkin = SkinController->UseSkins();
        m_aktuellt.Kind = int(SkinController->Kind());
    }
    cbSkin->clear();
    // "Standard" comes first and is no skin of the controller's, so positions in the list are one
    // higher than skin indexes. Skin index 2 is position 3, and a negative index, meaning no skin,
    // is position 0; ChooseSkin subtracts the one again.
    cbSkin->addItem(QStringLiteral("Standard"));
    if (SkinController) {
        cbSkin->addItems(SkinController->SkinDisplayNames());
        const int index = SkinController->SkinIndex();
        cbSkin->setCurrentIndex(index >= 0 ? index + 1 : 0);
        // The index is kept within the list's four entries, 0 to 3, so an unexpected kind still
        // selects an entry.
        cbLook->setCurrentIndex(std::clamp(SkinController->KindIndex(), 0, cbLook->count() - 1));
    }
    showRecord();
    isLoading = false;
}

// Reads the settings into a fresh record and shows them. Without a data module the fallback values
// are used throughout, so the page can still be shown.
void TFramePropConfig::Ladda()
{
    isLoading = true;
    TvbnData* data = DataModule();
    TvbDefault store;
    if (data)
        store.SetClientDataSet(&data->cdsDefaults);
    store.SetDoNotOpenDatabase(!data || DefaultsOnly);
    // Settings read with this id belong to the user: the object list, the PDF resolution, the
    // coding placement and the image folder. Those read with a blank user hold for the whole
    // company. Spara must use the same division.
    const QString user = data ? data->UserInformation.UserId : QString();
    auto get = [&](const QString& u, const QString& grupp, const QString& id, const QString& def) {
        return data ? store.GetDefault(u, grupp, id, def) : def;
    };
    auto getText = [&](const QString& u, const QString& grupp, const QString& id, const QString& def) {
        return data ? store.GetDefaultText(u, grupp, id, def) : def;
    };
    try {
        cdsData.EmptyDataSet();
        cdsData.Append();
        auto f = [this](const char* name) -> db::Field& { return cdsData.FieldByName(QString::fromLatin1(name)); };
        f("ATTEST1").SetAsString(getText(QString(), kConfig, QStringLiteral("attest1"), QString()));
        f("ATTEST2").SetAsString(getText(QString(), kConfig, QStringLiteral("attest2"), QString()));
        f("autoattest").SetAsString(get(QString(), kConfig, QStringLiteral("autoattest"), QStringLiteral("N")).left(1));
        // The rate is stored as text with a decimal comma, and Spara writes it with the matching
        // function, so the value does not depend on the computer's locale.
        f("moms").SetAsFloat(shared::StrToFloatComma(get(QString(), kConfig, QStringLiteral("moms;procent"), QStringLiteral("25"))));
        f("dagminus").SetAsInteger(get(QString(), kConfig, QStringLiteral("datum;minus"), QStringLiteral("30")).trimmed().toInt());
        f("dagadd").SetAsInteger(get(QString(), kConfig, QStringLiteral("datum;add"), QStringLiteral("5")).trimmed().toInt());
        f("valuta").SetAsString(get(QString(), kConfig, QStringLiteral("valuta"), QStringLiteral("N")).left(1));
        f("usecombobox").SetAsBoolean(isJ(get(user, kConfig, QStringLiteral("objekt;combobox"), QStringLiteral("N"))));
        f("OBJEKT1URVAL").SetAsString(get(QString(), QStringLiteral("urval"), QStringLiteral("objekt1"), QStringLiteral("N")).left(1));
        f("OBJEKT2URVAL").SetAsString(get(QString(), QStringLiteral("urval"), QStringLiteral("objekt2"), QStringLiteral("N")).left(1));
        f("reflabel").SetAsString(get(QString(), kConfig, QStringLiteral("refnr;caption"), QStringLiteral("Ref Nr")).left(16));
        f("refvisible").SetAsString(get(QString(), kConfig, QStringLiteral("refnr;visible"), QStringLiteral("J")).left(1));
        f("pdfresolution").SetAsString(get(user, kConfig, QStringLiteral("pdfresolution"), QStringLiteral("200")).left(4));
        // The stored value is the renderer's name and not a flag: a text that is not blank turns
        // the box on. Spara writes "pdfium" for on and a blank text for off.
        f("useExternalRender").SetAsBoolean(!shared::IsBlank(get(QString(), kConfig, QStringLiteral("pdfrender"), QString())));
        f("useQRCode").SetAsBoolean(isJ(get(QString(), kConfig, QStringLiteral("useqrcode"), QStringLiteral("J"))));
        f("konteringplacering").SetAsString(get(user, kConfig, QStringLiteral("visa;kontering"), QStringLiteral("Left")).left(10));
        f("bildpath").SetAsString(getText(user, kConfig, QStringLiteral("bildpath"), QString()));
        // This value and the next are not read from the store but from the running session and the
        // skin controller, so the page shows what is in force now.
        f("enkelinmatning").SetAsBoolean(data ? data->UserInformation.EnkelInmatning : false);
        f("useskins").SetAsBoolean(SkinController ? SkinController->UseSkins() : false);
        updateUrval();
        cdsData.Post();
    } catch (...) {
        // A half-filled record is dropped and the flag cleared before the error goes on to the
        // caller. Were isLoading left set, later changes in the controls would be ignored.
        if (cdsData.State() == db::DataSetState::Insert)
            cdsData.Cancel();
        isLoading = false;
        throw;
    }
    showRecord();
    isLoading = false;
}

// Writes the whole record, changed or not. The first function stores the settings within the unit
// of work, and the second carries them to the session and this computer. The method returns true
// or throws, so a failed save shows itself as an exception.
bool TFramePropConfig::Spara()
{
    if (cdsData.State() == db::DataSetState::Edit || cdsData.State() == db::DataSetState::Insert)
        cdsData.Post();
    TvbnData* data = DataModule();
    const QString user = data ? data->UserInformation.UserId : QString();
    auto s = [this](const char* name) { return cdsData.FieldByName(QString::fromLatin1(name)).AsString(); };
    auto b = [this](const char* name) { return cdsData.FieldByName(QString::fromLatin1(name)).AsBoolean(); };
    // A blank flag counts as "N", both in what is stored and in what the session is given.
    const QString autoattest = s("autoattest").isEmpty() ? QStringLiteral("N") : s("autoattest");

    SaveInUnitOfWork(
        [&](TvbDefault& store) {
            store.SaveDefaultText(QString(), kConfig, QStringLiteral("attest1"), s("ATTEST1"));
            store.SaveDefaultText(QString(), kConfig, QStringLiteral("attest2"), s("ATTEST2"));
            store.SaveDefault(QString(), kConfig, QStringLiteral("refnr;caption"), s("reflabel"));
            store.SaveDefault(QString(), kConfig, QStringLiteral("refnr;visible"), s("refvisible"));
            store.SaveDefault(user, kConfig, QStringLiteral("visa;kontering"), s("konteringplacering"));
            store.SaveDefault(QString(), kConfig, QStringLiteral("valuta"), s("valuta"));
            store.SaveDefault(QString(), kConfig, QStringLiteral("moms;procent"),
                              shared::FloatToStrComma(cdsData.FieldByName(QStringLiteral("moms")).AsFloat()));
            store.SaveDefault(QString(), kConfig, QStringLiteral("datum;minus"), s("dagminus"));
            store.SaveDefault(QString(), kConfig, QStringLiteral("datum;add"), s("dagadd"));
            store.SaveDefault(QString(), QStringLiteral("urval"), QStringLiteral("objekt1"), s("OBJEKT1URVAL"));
            store.SaveDefault(QString(), QStringLiteral("urval"), QStringLiteral("objekt2"), s("OBJEKT2URVAL"));
            // Who switched automatic approval on, and when; no reader takes it for the flag.
            const QString stored = store.GetDefault(QString(), kConfig, QStringLiteral("autoattest"), QStringLiteral("N"));
            if (stored.compare(autoattest, Qt::CaseInsensitive) != 0 && isJ(autoattest))
                store.SaveDefault(user, kConfig, QStringLiteral("autoattest"),
                                  QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) + QStringLiteral(" - J"));
            store.SaveDefault(QString(), kConfig, QStringLiteral("autoattest"), autoattest);
            store.SaveDefault(QString(), kConfig, QStringLiteral("useqrcode"), jn(b("useQRCode")));
            // A blank folder is stored as blank and gets no path delimiter, so Ladda reads it back
            // as no folder chosen.
            const QString bildpath = s("bildpath");
            store.SaveDefaultText(user, kConfig, QStringLiteral("bildpath"),
                                  shared::IsBlank(bildpath) ? QString() : shared::AddPathDelimiter(bildpath));
            store.SaveDefault(user, kConfig, QStringLiteral("objekt;combobox"), jn(b("usecombobox")));
            store.SaveDefault(user, kConfig, QStringLiteral("pdfresolution"), s("pdfresolution"));
            store.SaveDefault(QString(), kConfig, QStringLiteral("pdfrender"),
                              b("useExternalRender") ? QStringLiteral("pdfium") : QString());
        },
        [&] {
            // Only what the database kept reaches the session and this machine.
            if (data) {
                // Code that reads the session follows the new settings at once, without a new
                // login.
                data->UserInformation.AutoAttest = isJ(autoattest);
                if (data->ErpSystem)
                    data->ErpSystem->UseValuta = isJ(s("valuta"));
                data->UserInformation.EnkelInmatning = b("enkelinmatning");
            }
            // The appearance and the simplified entry belong to this computer, not to a company
            // the new-company wizard makes.
            if (CalledFromWizard)
                return;
            if (SkinController)
                shared::SaveSkinSettings(*SkinController);
            const auto registry = platform::registry();
            registry->setValue(QStringLiteral("config/enkelinmatning"), b("enkelinmatning"));
        });
    return true;
}

// Takes back what was changed since the page was prepared. The appearance is restored before
// Ladda, because Ladda reads useskins from the controller and would otherwise show the value being
// given up.
void TFramePropConfig::Avbryt()
{
    TFramePropGrund::Avbryt();
    if (cdsData.State() == db::DataSetState::Edit || cdsData.State() == db::DataSetState::Insert)
        cdsData.Cancel();
    // The controller is activated again only when one of the three remembered values differs, so
    // an ordinary cancel does not restyle the program. The skin's name is compared without regard
    // to case.
    if (SkinController
        && (SkinController->UseSkins() != m_aktuellt.UseSkin
            || SkinController->ActiveSkin().compare(m_aktuellt.SkinName, Qt::CaseInsensitive) != 0
            || int(SkinController->Kind()) != m_aktuellt.Kind)) {
        SkinController->setUseSkins(m_aktuellt.UseSkin);
        SkinController->setActiveSkin(m_aktuellt.SkinName);
        SkinController->setKind(shared::TLookAndFeelKind(m_aktuellt.Kind));
        SkinController->Activate();
    }
    // Every field edit was posted at once: the stored settings are shown again.
    Ladda();
}

// Makes the user dialog ready for a level, with the users now in that level's field already
// selected. It does not run the dialog; pickAttest does that and then hands the result to
// CloseUpAttest.
void TFramePropConfig::PopupAttest(int level)
{
    if (!frmSelectUsers)
        return;
    frmSelectUsers->CloseManual();
    frmSelectUsers->AttestBelopp = level == 1 ? 0 : 1;
    if (level == 1)
        frmSelectUsers->SetSelectedUsers(cdsData.FieldByName(QStringLiteral("ATTEST1")).AsString(), -1, -1);
    else
        frmSelectUsers->SetSelectedUsers(cdsData.FieldByName(QStringLiteral("ATTEST2")).AsString(), -2, -1);
}

void TFramePropConfig::CloseUpAttest(int level, int modalResult)
{
    if (!frmSelectUsers)
        return;
    // The answer is copied before the dialog is closed, so it does not depend on what closing does
    // to the selection.
    const QString answer = frmSelectUsers->ASelectedUsers;
    frmSelectUsers->CloseManual();
    if (modalResult == QDialog::Accepted)
        SetAttest(level, answer);
}

// Lets the user choose approvers for a level. AttestPicker, when set, takes the place of the
// dialog: it is given the present list and returns true to have its choice stored.
void TFramePropConfig::pickAttest(int level)
{
    if (AttestPicker) {
        try {
            QString chosen = cdsData.FieldByName(level == 1 ? QStringLiteral("ATTEST1") : QStringLiteral("ATTEST2")).AsString();
            if (AttestPicker(level, chosen))
                SetAttest(level, chosen);
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
        }
        // Shows the record again whatever happened, so a text that was refused or never accepted
        // does not remain in the edit.
        showRecord();
        return;
    }
    if (!frmSelectUsers)
        return;
    try {
        PopupAttest(level);
        const int result = frmSelectUsers->exec();
        CloseUpAttest(level, result);
    } catch (const std::exception& e) {
        data::ShowErrorMsg(shared::MessageOf(e));
    }
    showRecord();
}

// Stores the approver list of a level in capitals, so "abc" becomes "ABC". AttestCheck, when set,
// is used instead of the data module's check. The check comes before the write: if it throws,
// field and edit stay as they were and the caller must handle the error. While loading, no check
// is made.
void TFramePropConfig::SetAttest(int level, const QString& value)
{
    const QString field = level == 1 ? QStringLiteral("ATTEST1") : QStringLiteral("ATTEST2");
    const QString upper = value.toUpper();
    if (!isLoading && AttestCheck)
        AttestCheck(upper);
    else if (!isLoading && DataModule())
        DataModule()->CheckUsers(upper);
    setField(field, upper);
    (level == 1 ? eAttest1 : eAttest2)->setText(upper);
}

// Accepts only a folder that exists at this moment; a blank or wrong path throws and leaves the
// old one in place. The path is stored with the platform's separators and a delimiter added.
void TFramePropConfig::SetBildPath(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw shared::EmyException(QStringLiteral("Felaktigt val"));
    const QString path = shared::AddPathDelimiter(QDir::toNativeSeparators(folder));
    setField(QStringLiteral("bildpath"), path);
    eBildPath->setText(path);
}

void TFramePropConfig::browseBildPath()
{
    if (!BrowseFolder)
        return;
    const QString chosen = BrowseFolder(this, cdsData.FieldByName(QStringLiteral("bildpath")).AsString());
    // A blank answer means the user closed the folder dialog without choosing, and the present
    // folder is kept.
    if (chosen.isEmpty())
        return;
    try {
        SetBildPath(chosen);
    } catch (const std::exception& e) {
        data::ShowErrorMsg(shared::MessageOf(e));
    }
}

// Applies a skin at once, so the user sees it before saving. The choice is no field of the record,
// so the edit is reported here directly; Spara stores it from the controller and Avbryt undoes it.
// Without an edit handler or a controller nothing happens.
void TFramePropConfig::ChooseSkin(int index)
{
    if (isLoading || !EditEvent || !SkinController)
        return;
    DoEditEvent(true);
    cbSkin->setCurrentIndex(index);
    // Position 0, "Standard", becomes -1 and so means no skin; position 3 becomes skin index 2.
    SkinController->setSkinIndex(index - 1);
    SkinController->Activate();
}

// Works as ChooseSkin but without the shift by one: the entries of this list must stand in the
// order of the controller's kind indexes.
void TFramePropConfig::ChooseLook(int index)
{
    if (isLoading || !EditEvent || !SkinController)
        return;
    DoEditEvent(true);
    cbLook->setCurrentIndex(index);
    SkinController->setKindIndex(index);
    SkinController->Activate();
}

// Takes the field's meaning, true for skins, and not the checkbox's. The field is written first
// because showSkinLists reads it. Without a controller the field alone changes.
void TFramePropConfig::SetUseSkins(bool useSkins)
{
    setField(QStringLiteral("useskins"), useSkins);
    if (!SkinController)
        return;
    SkinController->setUseSkins(useSkins);
    showSkinLists();
    SkinController->Activate();
}

// Builds the help page's address from the host in the installation's settings, with https as the
// scheme handed to ServiceBaseUrl. A blank result tells the caller that no host is configured.
QString TFramePropConfig::HelpUrl()
{
    const auto ini = platform::installationIni();
    const QString base = data::ServiceBaseUrl(ini->value(QStringLiteral("system/helphost")).toString(), QStringLiteral("https"));
    return base.isEmpty() ? QString() : base + QStringLiteral("/help2018-2/index.html?ctxenkelinmatning.htm");
}

// The function is kept and called each time a page is made, so the skin controller need not exist
// when the page is registered. Without the function, or if it gives null, the page works but its
// choices of appearance have no effect.
void RegisterPropConfig(std::function<shared::TvbSkinController*()> skins)
{
    RegisterPage(QStringLiteral("TFramePropConfig"), [skins](QWidget* parent, TvbnData* data) {
        auto* page = new TFramePropConfig(parent, data);
        if (skins)
            page->SkinController = skins();
        return page;
    });
}

} // namespace norvika::admin
