/*
 * Keeps a company's mail settings in one in-memory record: servers for incoming, approval and
 * reminder mail, sender names and mail texts. Ladda fills the record from the defaults store,
 * showRecord copies it to the controls, and a user's change goes through SetField into the record,
 * where applyRules adjusts dependent fields. Spara writes the record back in one unit of work and
 * Avbryt returns to the last loaded or saved values. Initiera must run before Ladda, since it
 * fills the TLS lists that showRecord selects from. A provider file can prefill server settings,
 * and the test methods try the current values against the real servers.
 */
#include "PropEpostFrame.h"
#include "JaNej.h"

#include "ControlPanelF.h"
#include "HourGlass.h"
#include "MeddelandeF.h"
#include "Msgdlg.h"
#include "Twofish.h"
#include "vbDefault.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include <QCoreApplication>
#include "mail/MailEngineAccess.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace norvika::admin {

using db::FieldType;
using data::TvbDefault;

namespace {

// The section under which Ladda reads and Spara writes this page's settings. Both must use the
// same one, or saved values would not be found again.
const QString kEpost = QStringLiteral("epost");

// Fallback for the approval mail body. Ladda uses it when the stored text is blank as well as when
// there is none, and cuts it to the 1024 characters of the field.
QString DefaultBody()
{
    return QStringLiteral("Hej!\r\n\r\nVore tacksam om Du kan attestera faktura {fakturanr} från {leverantörsnamn} så snart som möjligt. "
                          "Förfallodatum på fakturan är {förfallodatum}\r\n\r\n"
                          "OBS Genom att välja \"Svara\" på detta mail så godkänner/attesterar du fakturan. Vill du inte godkänna väljer du "
                          "istället \"Vidarbefordra\" och skickar mailet till ansvarig på ekonomiavdelningen samt anger anledningen till att "
                          "fakturan inte godkänns!");
}

const QString kDefaultSubject = QStringLiteral("Faktura {löpnr} från {leverantörsnamn} väntar på att bli  {attesttyp}");
const QString kDefaultRemSubject = QStringLiteral("Påminnelse fakturor att attestera");
const QString kDefaultRemBody = QStringLiteral(
    "Efter en genomgång av vilka fakturor som inte kommit tillbaka till ekonomiavdelningen efter godkännande och attest ser vi "
    "fram emot att snarast få tillbaka följande fakturor från dig:");


// Turns a stored port into a usable number. Text that is not a whole number, and zero or less,
// gives the fallback: " 993 " gives 993, while "", "abc" and "0" all give 25 when the fallback is
// 25.
int portOr(const QString& stored, int fallback)
{
    bool ok = false;
    const int port = stored.trimmed().toInt(&ok);
    return ok && port > 0 ? port : fallback;
}

// The settings the page keeps: field, key, column TEXTER, encoded.
struct Key {
    const char* field;
    const char* id;
    bool texter;
    bool encoded;
};
// Drives both directions: Ladda walks all rows, and Spara looks a row up by field to learn its
// column and whether to encode. A new setting therefore needs a field in the constructor, a row
// here and a key() call in Spara. The four password rows are the ones that are encoded and use the
// text column. The fakt rows have no control on the page but are loaded and saved like the others.
const Key kTexts[] = {
    {"popserver", "pop_server", false, false},         {"popusername", "pop_username", false, false},
    {"poppassword", "pop_password", true, true},       {"smtpserver", "smtp_server", false, false},
    {"smtpusername", "smtp_username", false, false},   {"smtppassword", "smtp_password", true, true},
    {"remsmtpserver", "remsmtp_server", false, false}, {"remsmtpusername", "remsmtp_username", false, false},
    {"remsmtppassword", "remsmtp_password", true, true}, {"epostnamn", "namn", false, false},
    {"epostadress", "adress", false, false},           {"remepostnamn", "remnamn", false, false},
    {"remepostadress", "remadress", false, false},     {"faktserver", "fakt_server", false, false},
    {"faktusername", "fakt_username", false, false},   {"faktpassword", "fakt_password", true, true},
};

} // namespace

// The result is the position in the name list, which is the mode number stored in the TLS fields,
// so the order must match the names in Initiera. Blank text counts as mode 0, "utuseexplicittls"
// gives 3 because case is ignored, and an unknown name gives -1, which makes LoadProviders drop
// the provider.
int NodeToUseTLS(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    const char* names[] = {"utNoTLSSupport", "utUseImplicitTLS", "utUseRequireTLS", "utUseExplicitTLS"};
    for (int i = 0; i < 4; ++i)
        if (t.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Defines the fields first, then the data set handlers, then the controls. The order matters: the
// handler loop and the provider fields are built from the finished field list of cdsData. The TLS
// lists stay empty until Initiera and the provider lists stay hidden until LoadProviders.
TFramePropEpost::TFramePropEpost(QWidget* owner, data::TvbnData* data)
    : data::TFramePropGrund(owner, data)
{
    setObjectName(QStringLiteral("FramePropEpost"));
    auto f = [this](const char* name, FieldType type, int size = 0) -> db::Field& {
        return cdsData.AddField(QString::fromLatin1(name), type, size);
    };
    f("popprotokoll", FieldType::String, 16);
    for (const char* name : {"popserver", "popusername", "poppassword", "smtpserver", "smtpusername", "smtppassword", "epostnamn",
                             "epostadress", "remepostnamn", "remepostadress", "remsmtpserver", "remsmtpusername",
                             "remsmtppassword", "faktserver", "faktusername", "faktpassword"})
        f(name, FieldType::String, 50);
    for (const char* name : {"popport", "popTLS", "smtpport", "smtpTLS", "remsmtpport", "remsmtpTLS"})
        f(name, FieldType::Integer);
    for (const char* name : {"popSSL", "smtpSSL", "smtpauth", "remserveravvikande", "remsmtpssl", "remsmtpauth"})
        f(name, FieldType::Boolean);
    f("subject", FieldType::String, 200);
    f("body", FieldType::String, 1024);
    f("remsubject", FieldType::String, 200);
    f("rembody", FieldType::String, 1024);
    for (int i = 0; i < cdsData.FieldCount(); ++i) {
        db::Field& field = cdsData.Fields(i);
        const QString name = field.FieldName();
        // The handler captures the field's name, so applyRules knows which field changed. It runs
        // for values set by code too, which is why the order of assignments in Ladda and
        // ChooseProvider matters.
        field.OnChange = [this, name](db::Field&) { applyRules(name); };
    }
    // The first change to a record at rest starts the page's edit state. While isLoading is set
    // the event is held back, so that filling the record in Ladda does not look like a user's
    // edit.
    cdsData.AfterEdit = [this](db::ClientDataSet&) {
        if (!isLoading)
            DoEditEvent(true);
    };
    cdsData.AfterInsert = cdsData.AfterEdit;

    cdsTLS.setObjectName(QStringLiteral("cdsTLS"));
    cdsTLS.AddField(QStringLiteral("ID"), FieldType::Integer);
    cdsTLS.AddField(QStringLiteral("NAMN"), FieldType::String, 30);

    cdsProviders.setObjectName(QStringLiteral("cdsProviders"));
    cdsProviders.AddField(QStringLiteral("provider"), FieldType::String, 100);
    // The provider rows get the same field names, types and sizes as the page's record, which lets
    // ChooseProvider copy values under one name. This has to stay after the last AddField on
    // cdsData.
    for (int i = 0; i < cdsData.FieldCount(); ++i) {
        const db::Field& field = cdsData.Fields(i);
        cdsProviders.AddField(field.FieldName(), field.DataType(), field.Size());
    }
    cdsProviders.AddField(QStringLiteral("isOutgoing"), FieldType::Boolean);
    cdsProviders.AddField(QStringLiteral("meddelande"), FieldType::String, 250);

    // ---- controls
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    cbProviders = new QComboBox(this);
    cbProviders->setVisible(false);
    top->addWidget(cbProviders);
    top->addStretch(1);
    bMeddelande = new QPushButton(QStringLiteral("&Meddelande..."), this);
    top->addWidget(bMeddelande);
    cbLogging = new QCheckBox(QStringLiteral("Logging"), this);
    top->addWidget(cbLogging);
    outer->addLayout(top);

    auto lineEdit = [this](QWidget* parent, const char* field, bool masked = false) {
        auto* e = new QLineEdit(parent);
        e->setObjectName(QStringLiteral("e") + QString::fromLatin1(field));
        if (masked)
            e->setEchoMode(QLineEdit::Password);
        bind(QString::fromLatin1(field), e);
        return e;
    };
    auto portBox = [this](QWidget* parent, const char* field) {
        auto* s = new QSpinBox(parent);
        // The box accepts the full range of TCP port numbers. Being a spin box it also reports
        // changes made by code, which bind has to filter out.
        s->setRange(0, 65535);
        bind(QString::fromLatin1(field), s);
        return s;
    };
    auto check = [this](QWidget* parent, const QString& caption, const char* field) {
        auto* c = new QCheckBox(caption, parent);
        bind(QString::fromLatin1(field), c);
        return c;
    };
    // The list is created without items. Initiera adds them with the mode number as item data, and
    // that number, not the row, is what the handler in bind writes to the field.
    auto tlsBox = [this](QWidget* parent, const char* field) {
        auto* c = new QComboBox(parent);
        bind(QString::fromLatin1(field), c);
        return c;
    };
    auto* columns = new QHBoxLayout;
    outer->addLayout(columns);
    auto* left = new QVBoxLayout;
    columns->addLayout(left);

    auto* gbIn = new QGroupBox(QStringLiteral("Inkommande server"), this);
    auto* in = new QFormLayout(gbIn);
    auto* protocol = new QWidget(gbIn);
    auto* pl = new QHBoxLayout(protocol);
    pl->setContentsMargins(0, 0, 0, 0);
    rbPOP3 = new QRadioButton(QStringLiteral("POP3"), protocol);
    rbIMAP4 = new QRadioButton(QStringLiteral("IMAP4"), protocol);
    pl->addWidget(rbPOP3);
    pl->addWidget(rbIMAP4);
    in->addRow(QStringLiteral("Protokoll"), protocol);
    in->addRow(QStringLiteral("Server:"), lineEdit(gbIn, "popserver"));
    in->addRow(QStringLiteral("Användare:"), lineEdit(gbIn, "popusername"));
    in->addRow(QStringLiteral("Lösenord:"), lineEdit(gbIn, "poppassword", true));
    in->addRow(QStringLiteral("Port:"), portBox(gbIn, "popport"));
    in->addRow(QStringLiteral("SSL:"), check(gbIn, QString(), "popSSL"));
    in->addRow(QStringLiteral("TLS:"), tlsBox(gbIn, "popTLS"));
    auto* bPopTest = new QPushButton(QStringLiteral("Testa"), gbIn);
    in->addRow(QString(), bPopTest);
    left->addWidget(gbIn);

    auto* gbOut = new QGroupBox(QStringLiteral("Utgående server (SMTP)"), this);
    auto* out = new QFormLayout(gbOut);
    out->addRow(QStringLiteral("Server:"), lineEdit(gbOut, "smtpserver"));
    out->addRow(QString(), check(gbOut, QStringLiteral("Kräver autentisering"), "smtpauth"));
    out->addRow(QStringLiteral("Användare:"), lineEdit(gbOut, "smtpusername"));
    out->addRow(QStringLiteral("Lösenord:"), lineEdit(gbOut, "smtppassword", true));
    out->addRow(QStringLiteral("Port:"), portBox(gbOut, "smtpport"));
    out->addRow(QStringLiteral("SSL:"), check(gbOut, QString(), "smtpSSL"));
    out->addRow(QStringLiteral("TLS:"), tlsBox(gbOut, "smtpTLS"));
    out->addRow(QStringLiteral("Visa Namn:"), lineEdit(gbOut, "epostnamn"));
    out->addRow(QStringLiteral("E-postadress:"), lineEdit(gbOut, "epostadress"));
    auto* bSmtpTest = new QPushButton(QStringLiteral("Testa"), gbOut);
    out->addRow(QString(), bSmtpTest);
    left->addWidget(gbOut);

    auto* gbRem = new QGroupBox(QStringLiteral("Påminnelser"), this);
    auto* rem = new QFormLayout(gbRem);
    rem->addRow(QStringLiteral("Visa Namn:"), lineEdit(gbRem, "remepostnamn"));
    rem->addRow(QStringLiteral("E-postadress:"), lineEdit(gbRem, "remepostadress"));
    auto* gbRemServer = new QGroupBox(QStringLiteral("Server inställning"), gbRem);
    auto* rs = new QFormLayout(gbRemServer);
    rs->addRow(QString(), check(gbRemServer, QStringLiteral("Egen server för påminnelser"), "remserveravvikande"));
    cbRemProviders = new QComboBox(gbRemServer);
    cbRemProviders->setVisible(false);
    rs->addRow(QString(), cbRemProviders);
    rs->addRow(QStringLiteral("Server:"), lineEdit(gbRemServer, "remsmtpserver"));
    rs->addRow(QString(), check(gbRemServer, QStringLiteral("Kräver autentisering"), "remsmtpauth"));
    rs->addRow(QStringLiteral("Användare:"), lineEdit(gbRemServer, "remsmtpusername"));
    rs->addRow(QStringLiteral("Lösenord:"), lineEdit(gbRemServer, "remsmtppassword", true));
    rs->addRow(QStringLiteral("Port:"), portBox(gbRemServer, "remsmtpport"));
    rs->addRow(QStringLiteral("SSL:"), check(gbRemServer, QString(), "remsmtpssl"));
    rs->addRow(QStringLiteral("TLS:"), tlsBox(gbRemServer, "remsmtpTLS"));
    auto* bRemTest = new QPushButton(QStringLiteral("Testa"), gbRemServer);
    rs->addRow(QString(), bRemTest);
    rem->addRow(gbRemServer);
    columns->addWidget(gbRem);

    mLog = new QPlainTextEdit(this);
    mLog->setReadOnly(true);
    mLog->setVisible(false);
    mLog->setObjectName(QStringLiteral("mLog"));
    columns->addWidget(mLog, 1);
    outer->addStretch(1);

    aPopTest = new QAction(QStringLiteral("Testa"), this);
    aSMTPTest = new QAction(QStringLiteral("Testa"), this);
    aRemSMTPTest = new QAction(QStringLiteral("Testa"), this);
    connect(bPopTest, &QPushButton::clicked, aPopTest, &QAction::trigger);
    connect(bSmtpTest, &QPushButton::clicked, aSMTPTest, &QAction::trigger);
    connect(bRemTest, &QPushButton::clicked, aRemSMTPTest, &QAction::trigger);
    // A plain push button does not follow an action's enabled state, so it is passed on by hand.
    // updateActions can then work on the actions alone, and a click triggers the action, which
    // does nothing while disabled.
    connect(aPopTest, &QAction::changed, bPopTest, [bPopTest, this] { bPopTest->setEnabled(aPopTest->isEnabled()); });
    connect(aSMTPTest, &QAction::changed, bSmtpTest, [bSmtpTest, this] { bSmtpTest->setEnabled(aSMTPTest->isEnabled()); });
    connect(aRemSMTPTest, &QAction::changed, bRemTest, [bRemTest, this] { bRemTest->setEnabled(aRemSMTPTest->isEnabled()); });
    connect(aPopTest, &QAction::triggered, this, [this] { aPopTestExecute(); });
    connect(aSMTPTest, &QAction::triggered, this, [this] { SmtpTest(true); });
    connect(aRemSMTPTest, &QAction::triggered, this, [this] { SmtpTest(false); });
    connect(bMeddelande, &QPushButton::clicked, this, [this] { bMeddelandeClick(); });
    connect(cbLogging, &QCheckBox::toggled, mLog, &QWidget::setVisible);
    // The signal is clicked and not toggled, because showRecord sets these buttons by code and
    // that must not write the protocol, which would also reset the port.
    connect(rbPOP3, &QRadioButton::clicked, this, [this] { SetField(QStringLiteral("popprotokoll"), QStringLiteral("POP3")); });
    connect(rbIMAP4, &QRadioButton::clicked, this, [this] { SetField(QStringLiteral("popprotokoll"), QStringLiteral("IMAP4")); });
    connect(cbProviders, &QComboBox::activated, this, [this](int index) { ChooseProvider(index); });
    // Row 0 is the prompt. The name is passed on instead of the row, because this list leaves out
    // providers without outgoing settings and its rows therefore need not match the order of
    // cdsProviders.
    connect(cbRemProviders, &QComboBox::activated, this, [this](int index) {
        if (index > 0)
            ChooseRemProvider(cbRemProviders->itemText(index));
    });

    // A cancelled input dialog gives an empty string, which SmtpTest takes as a request to stop
    // without sending.
    AskAddress = [this] { return QInputDialog::getText(this, QStringLiteral("E-post test"), QStringLiteral("Adress:")); };
    Inform = [](const QString& text) { shared::MessageDlg(text, shared::mtInformation, {shared::mbOK}, 0); };
    // The four arguments are changed only when the dialog is accepted. On a cancel they keep their
    // values and the result is false, so bMeddelandeClick leaves the record alone.
    EditTexts = [this](QString& subject, QString& body, QString& remSubject, QString& remBody) {
        data::TMeddelandeForm form(this);
        form.eSubject->setText(subject);
        form.mBody->setPlainText(body);
        form.eRemSubject->setText(remSubject);
        form.mRemBody->setPlainText(remBody);
        if (form.exec() != QDialog::Accepted)
            return false;
        subject = form.eSubject->text();
        body = form.mBody->toPlainText();
        remSubject = form.eRemSubject->text();
        remBody = form.mRemBody->toPlainText();
        return true;
    };
}

TFramePropEpost::~TFramePropEpost() = default;

// Ties a control to a field in both directions. The pair in m_controls lets showRecord fill the
// control and Control find it, and the signal connected here sends the user's input to SetField.
// Line edits, check boxes and lists use signals that fire only on user action, so showRecord can
// set them without causing a write.
void TFramePropEpost::bind(const QString& field, QWidget* control)
{
    m_controls.append({field, control});
    if (auto* e = qobject_cast<QLineEdit*>(control))
        connect(e, &QLineEdit::textEdited, this, [this, field](const QString& text) { SetField(field, text); });
    else if (auto* s = qobject_cast<QSpinBox*>(control))
        connect(s, &QSpinBox::valueChanged, this, [this, field](int v) {
            // valueChanged also fires when showRecord calls setValue. Without this test, showing a
            // record would write to it and put the page into edit.
            if (!m_showing)
                SetField(field, v);
        });
    else if (auto* c = qobject_cast<QCheckBox*>(control))
        connect(c, &QCheckBox::clicked, this, [this, field](bool on) { SetField(field, on); });
    else if (auto* c = qobject_cast<QComboBox*>(control))
        connect(c, &QComboBox::activated, this, [this, field, c](int index) { SetField(field, c->itemData(index)); });
}

// Finds the control by field name, ignoring case. Fields without a bound control, such as
// "popprotokoll" and "subject", give nullptr, so a caller must check or ask only for names passed
// to bind.
QWidget* TFramePropEpost::Control(const QString& field) const
{
    for (const auto& c : m_controls)
        if (c.first.compare(field, Qt::CaseInsensitive) == 0)
            return c.second;
    return nullptr;
}

// The way in for changes made in the controls. Without a record it does nothing. The record must
// be in edit before the value is set, and it is shown again afterwards because applyRules may have
// changed other fields: clearing "smtpauth" also empties and disables the user name and password.
void TFramePropEpost::SetField(const QString& field, const QVariant& value)
{
    if (!cdsData.Active() || cdsData.IsEmpty())
        return;
    data::EditIfBrowse(cdsData);
    cdsData.FieldByName(field).SetValue(value);
    showRecord();
}

// Called for a change to a field of cdsData, whether by the user or by code. The values it sets
// call it again, but port, user name and password have no rule of their own, so the chain stops
// there.
void TFramePropEpost::applyRules(const QString& field)
{
    auto fld = [this](const char* n) -> db::Field& { return cdsData.FieldByName(QString::fromLatin1(n)); };
    if (field == u"popprotokoll") {
        const bool pop3 = fld("popprotokoll").AsString().trimmed().compare(QLatin1String("POP3"), Qt::CaseInsensitive) == 0;
        // Changing the protocol replaces whatever port was there: a POP3 record on 995 that is
        // switched to IMAP4 ends up on 143. Code that wants another port must set it after the
        // protocol.
        fld("popport").SetAsInteger(pop3 ? 110 : 143);
    } else if (field == u"smtpauth" || field == u"remsmtpauth") {
        // The prefix selects the approval or the reminder server, so "remsmtpauth" clears
        // "remsmtpusername" and "remsmtppassword" and leaves the approval server's fields
        // untouched.
        const QString prefix = field == u"smtpauth" ? QStringLiteral("smtp") : QStringLiteral("remsmtp");
        if (!cdsData.FieldByName(field).AsBoolean()) {
            cdsData.FieldByName(prefix + QStringLiteral("username")).SetAsString(QString());
            cdsData.FieldByName(prefix + QStringLiteral("password")).SetAsString(QString());
        }
    }
    if (!m_showing)
        updateActions();
}

// Copies the record to the controls and sets which of them can be used. m_showing is set meanwhile
// so that the spin boxes do not write back. It ends with updateActions, since the test buttons
// depend on the same values.
void TFramePropEpost::showRecord()
{
    if (!cdsData.Active() || cdsData.IsEmpty())
        return;
    m_showing = true;
    for (const auto& [field, control] : m_controls) {
        const db::Field& f = cdsData.FieldByName(field);
        if (auto* e = qobject_cast<QLineEdit*>(control)) {
            // Setting the text of a line edit moves its cursor to the end. As SetField calls this
            // method after a keystroke, writing an unchanged text would make the cursor jump while
            // the user types in the middle.
            if (e->text() != f.AsString())
                e->setText(f.AsString());
        } else if (auto* s = qobject_cast<QSpinBox*>(control)) {
            s->setValue(f.AsInteger());
        } else if (auto* c = qobject_cast<QCheckBox*>(control)) {
            c->setChecked(f.AsBoolean());
        } else if (auto* c = qobject_cast<QComboBox*>(control)) {
            // The list is sorted by name, so the mode number has to be looked up in the item data.
            // A null field, or a number not in the list, leaves no row selected.
            c->setCurrentIndex(f.IsNull() ? -1 : c->findData(f.AsInteger()));
        }
    }
    const bool pop3 = cdsData.FieldByName(QStringLiteral("popprotokoll")).AsString().trimmed().compare(QLatin1String("POP3"), Qt::CaseInsensitive) == 0;
    rbPOP3->setChecked(pop3);
    rbIMAP4->setChecked(!pop3);
    auto b = [this](const char* n) { return cdsData.FieldByName(QString::fromLatin1(n)).AsBoolean(); };
    auto enable = [this](const char* field, bool on) {
        if (QWidget* w = Control(QString::fromLatin1(field)))
            w->setEnabled(on);
    };
    // A TLS mode can be chosen only with SSL ticked, and a user name and password only with
    // authentication ticked. Disabling a TLS list does not change its field, so the mode is still
    // there when SSL is ticked again.
    enable("popTLS", b("popSSL"));
    enable("smtpTLS", b("smtpSSL"));
    enable("remsmtpTLS", b("remsmtpssl"));
    enable("smtpusername", b("smtpauth"));
    enable("smtppassword", b("smtpauth"));
    enable("remsmtpusername", b("remsmtpauth"));
    enable("remsmtppassword", b("remsmtpauth"));
    m_showing = false;
    updateActions();
}

// Prepares the data sets and TLS lists and can be run again, since both the table and the lists
// are emptied before they are filled. It must come before Ladda, because showRecord cannot select
// a mode in an empty list.
void TFramePropEpost::Initiera()
{
    data::TFramePropGrund::Initiera();
    isLoading = true;
    if (!cdsData.Active())
        cdsData.CreateDataSet();
    if (!cdsTLS.Active())
        cdsTLS.CreateDataSet();
    cdsTLS.EmptyDataSet();
    // The position of a name is its mode number, in the same order as in NodeToUseTLS. Changing
    // one list alone would give stored and imported modes another meaning.
    const char* names[] = {"NoTLSSupport", "UseImplicitTLS", "UseRequireTLS", "UseExplicitTLS"};
    for (int i = 0; i < 4; ++i) {
        cdsTLS.Append();
        cdsTLS.FieldByName(QStringLiteral("ID")).SetAsInteger(i);
        cdsTLS.FieldByName(QStringLiteral("NAMN")).SetAsString(QString::fromLatin1(names[i]));
        cdsTLS.Post();
    }
    cdsTLS.First();
    // The drop-downs list the modes by name.
    QList<QPair<QString, int>> sorted;
    for (int i = 0; i < 4; ++i)
        sorted.append({QString::fromLatin1(names[i]), i});
    // Sorting puts the names in the order of modes 0, 3, 1, 2, so the row no longer equals the
    // mode. This is why the number travels as item data.
    std::sort(sorted.begin(), sorted.end());
    for (const char* field : {"popTLS", "smtpTLS", "remsmtpTLS"}) {
        auto* c = qobject_cast<QComboBox*>(Control(QString::fromLatin1(field)));
        c->clear();
        for (const auto& [name, id] : sorted)
            c->addItem(name, id);
    }
    isLoading = false;
}

// Builds a fresh record from the stored settings, with a default where nothing is stored. The
// order of the assignments is part of the logic, because applyRules runs on them: the protocol
// comes before its port, and user names and passwords come before the authentication flags.
void TFramePropEpost::Ladda()
{
    data::TFramePropGrund::Ladda();
    isLoading = true;
    // Ends the loading state and shows the record on every way out, also when LoadProviders
    // throws. By then all fields have been set, so the page still shows the stored settings
    // together with the error.
    struct Loaded {
        TFramePropEpost& page;
        ~Loaded()
        {
            page.isLoading = false;
            page.showRecord();
        }
    } loaded{*this};
    data::TvbnData* data = DataModule();
    TvbDefault store;
    if (data)
        store.SetClientDataSet(&data->cdsDefaults);
    // With no data module, or when only defaults are wanted, the store is told not to open the
    // database. Without a data module the two lambdas below return the default and do not ask the
    // store at all.
    store.SetDoNotOpenDatabase(!data || DefaultsOnly);
    auto get = [&](const char* id, const QString& def = QString()) {
        return data ? store.GetDefault(QString(), kEpost, QString::fromUtf8(id), def) : def;
    };
    auto text = [&](const char* id, const QString& def = QString()) {
        const QString v = data ? store.GetDefaultText(QString(), kEpost, QString::fromUtf8(id), def) : def;
        // A stored text that is only blanks counts as missing. A mail subject or body saved empty
        // therefore comes back as the standard text at the next load.
        return v.trimmed().isEmpty() ? def : v;
    };
    if (!cdsData.Active())
        cdsData.CreateDataSet();
    cdsData.EmptyDataSet();
    cdsData.Append();
    auto f = [this](const char* n) -> db::Field& { return cdsData.FieldByName(QString::fromLatin1(n)); };
    // Set first, because the rule for this field writes 110 or 143 into "popport". The stored port
    // is assigned further down and replaces it.
    f("popprotokoll").SetAsString(get("protokoll", QStringLiteral("POP3")).left(16));
    for (const Key& k : kTexts) {
        QString v = k.texter ? text(k.id) : get(k.id);
        // Decoding comes before the cut to 50 characters, since a shortened encoded text could no
        // longer be decoded as a whole. An empty value is skipped, matching Spara, which stores an
        // empty password without encoding it.
        if (k.encoded && !v.isEmpty())
            v = shared::DecodeString(v);
        f(k.field).SetAsString(v.left(50));
    }
    f("remserveravvikande").SetAsBoolean(isJ(get("remavvikandeserver", QStringLiteral("N"))));
    // Authentication has no stored setting of its own: it is on when a user name or a password
    // exists. Hence it must follow the loop above. Set earlier, it would be false and its rule
    // would only clear fields that are still empty.
    f("smtpauth").SetAsBoolean(!f("smtpusername").AsString().isEmpty() || !f("smtppassword").AsString().isEmpty());
    f("remsmtpauth").SetAsBoolean(!f("remsmtpusername").AsString().isEmpty() || !f("remsmtppassword").AsString().isEmpty());
    f("subject").SetAsString(text("ärende", kDefaultSubject).left(200));
    f("body").SetAsString(text("body", DefaultBody()).left(1024));
    f("remsubject").SetAsString(text("remärende", kDefaultRemSubject).left(200));
    f("rembody").SetAsString(text("rembody", kDefaultRemBody).left(1024));
    f("popport").SetAsInteger(portOr(get("pop_port", QStringLiteral("110")), 110));
    f("smtpport").SetAsInteger(portOr(get("smtp_port", QStringLiteral("25")), 25));
    f("remsmtpport").SetAsInteger(portOr(get("remsmtp_port", QStringLiteral("25")), 25));
    // Text that is not a number becomes 0, the mode without TLS.
    f("popTLS").SetAsInteger(get("pop_tls", QStringLiteral("0")).trimmed().toInt());
    f("smtpTLS").SetAsInteger(get("smtp_tls", QStringLiteral("0")).trimmed().toInt());
    f("remsmtpTLS").SetAsInteger(get("remsmtp_tls", QStringLiteral("0")).trimmed().toInt());
    f("popSSL").SetAsBoolean(isJ(get("pop_ssl", QStringLiteral("N"))));
    f("smtpSSL").SetAsBoolean(isJ(get("smtp_ssl", QStringLiteral("N"))));
    f("remsmtpssl").SetAsBoolean(isJ(get("remsmtp_ssl", QStringLiteral("N"))));
    // A missing provider file is no error, and the provider lists then stay as they are. A file
    // that exists but cannot be read or parsed makes LoadProviders throw, which is why this step
    // comes after the fields are filled.
    if (QFile::exists(ProvidersFile.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("emailproviders.xml")) : ProvidersFile))
        LoadProviders();
    cdsData.Post();
    // Makes the loaded values the starting point for CancelUpdates. Without this the load itself
    // would count as a change that Avbryt could undo.
    cdsData.MergeChangeLog();
}

// Posts an open edit, then writes all settings through one unit of work. The authentication flags
// are not written, since Ladda derives them from user name and password. The result is true
// whenever the method returns, so a failure can reach the caller only as an exception.
bool TFramePropEpost::Spara()
{
    if (cdsData.State() == db::DataSetState::Edit || cdsData.State() == db::DataSetState::Insert)
        cdsData.Post();
    auto s = [this](const char* n) { return cdsData.FieldByName(QString::fromLatin1(n)).AsString(); };
    auto b = [this](const char* n) { return cdsData.FieldByName(QString::fromLatin1(n)).AsBoolean(); };
    SaveInUnitOfWork([&](TvbDefault& store) {
        auto save = [&](const char* id, const QString& v) { store.SaveDefault(QString(), kEpost, QString::fromUtf8(id), v); };
        auto saveText = [&](const char* id, const QString& v) { store.SaveDefaultText(QString(), kEpost, QString::fromUtf8(id), v); };
        // Finds the field's row in kTexts to choose the column and the encoding, while the storage
        // key comes from the caller. A field without a row is not saved, so both places must agree
        // when a setting is added.
        auto key = [&](const char* field, const char* id) {
            for (const Key& k : kTexts) {
                if (qstrcmp(k.field, field) != 0)
                    continue;
                const QString v = k.encoded && !s(field).isEmpty() ? shared::EncodeString(s(field)) : s(field);
                k.texter ? saveText(id, v) : save(id, v);
            }
        };
        save("protokoll", s("popprotokoll"));
        key("smtpserver", "smtp_server");
        key("smtpusername", "smtp_username");
        key("smtppassword", "smtp_password");
        save("smtp_port", s("smtpport"));
        key("remsmtpserver", "remsmtp_server");
        key("remsmtpusername", "remsmtp_username");
        key("remsmtppassword", "remsmtp_password");
        save("remsmtp_port", s("remsmtpport"));
        key("popserver", "pop_server");
        key("popusername", "pop_username");
        key("poppassword", "pop_password");
        save("pop_port", s("popport"));
        key("epostnamn", "namn");
        key("epostadress", "adress");
        key("remepostnamn", "remnamn");
        key("remepostadress", "remadress");
        save("remavvikandeserver", jn(b("remserveravvikande")));
        key("faktserver", "fakt_server");
        key("faktusername", "fakt_username");
        key("faktpassword", "fakt_password");
        saveText("ärende", s("subject"));
        saveText("body", s("body"));
        saveText("remärende", s("remsubject"));
        saveText("rembody", s("rembody"));
        save("pop_ssl", jn(b("popSSL")));
        save("smtp_ssl", jn(b("smtpSSL")));
        save("remsmtp_ssl", jn(b("remsmtpssl")));
        save("pop_tls", s("popTLS"));
        save("smtp_tls", s("smtpTLS"));
        save("remsmtp_tls", s("remsmtpTLS"));
    });
    // Reached only when the unit of work has returned normally. If an exception leaves it, the
    // changes stay in the log and Avbryt can still take them back.
    cdsData.MergeChangeLog();
    return true;
}

// Cancel drops the edit in progress and CancelUpdates drops changes already posted since the last
// load or save. Both are needed, because a server test posts the record without saving it. The
// controls are refreshed before the base class ends the edit.
void TFramePropEpost::Avbryt()
{
    cdsData.Cancel();
    cdsData.CancelUpdates();
    showRecord();
    data::TFramePropGrund::Avbryt();
}

// Reads the provider file into cdsProviders and fills both drop-downs from it. Old rows and items
// are removed first, so it can run again with another file. An unreadable file hides both lists,
// which an earlier load may have shown, and throws with the path.
void TFramePropEpost::LoadProviders()
{
    if (!cdsProviders.Active())
        cdsProviders.CreateDataSet();
    cdsProviders.EmptyDataSet();
    cbProviders->clear();
    cbRemProviders->clear();
    const QString path = ProvidersFile.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("emailproviders.xml")) : ProvidersFile;
    QFile file(path);
    QDomDocument doc;
    if (!file.open(QIODevice::ReadOnly) || !doc.setContent(&file)) {
        cbProviders->setVisible(false);
        cbRemProviders->setVisible(false);
        throw shared::EmyException(QStringLiteral("Filen med e-postleverantörer (%1) kan inte läsas.").arg(QDir::toNativeSeparators(path)));
    }
    auto text = [](const QDomElement& parent, const char* name) { return parent.firstChildElement(QString::fromLatin1(name)).text().trimmed(); };
    auto number = [&](const QDomElement& parent, const char* name) { return text(parent, name).toInt(); };
    // Only "Yes" and "True", in whatever case, count as set. A missing element gives empty text
    // and therefore false.
    auto flag = [&](const QDomElement& parent, const char* name) {
        const QString t = text(parent, name);
        return t.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    };
    for (QDomElement p = doc.documentElement().firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
        const QDomElement incoming = p.firstChildElement(QStringLiteral("incoming"));
        const QDomElement outgoing = p.firstChildElement(QStringLiteral("outgoing"));
        // A provider without both halves, or naming an unknown TLS mode, is left out.
        if (incoming.isNull() || outgoing.isNull())
            continue;
        // A provider without a tls element gives blank text, hence mode 0, and is kept. Only a
        // name that NodeToUseTLS does not know gives -1 and leads to the skip below.
        const int popTls = NodeToUseTLS(text(incoming, "tls"));
        const int smtpTls = NodeToUseTLS(text(outgoing, "tls"));
        if (popTls < 0 || smtpTls < 0)
            continue;
        cdsProviders.Append();
        // These fields have no OnChange handler, unlike those of cdsData, so setting protocol or
        // authentication here does not alter the port or other values in the row.
        auto f = [this](const char* n) -> db::Field& { return cdsProviders.FieldByName(QString::fromLatin1(n)); };
        f("provider").SetAsString(text(p, "name").left(100));
        f("popprotokoll").SetAsString(text(incoming, "protokoll").toUpper() == u"IMAP4" ? QStringLiteral("IMAP4") : QStringLiteral("POP3"));
        f("popserver").SetAsString(text(incoming, "host").left(50));
        f("popport").SetAsInteger(number(incoming, "port") == 0 ? 110 : number(incoming, "port"));
        f("popSSL").SetAsBoolean(flag(incoming, "ssl"));
        f("popTLS").SetAsInteger(popTls);
        // An outgoing element that is present but empty passes the test above, yet the provider
        // has no server for sending. The flag keeps such a provider out of the reminder list,
        // while the main list still offers it.
        f("isOutgoing").SetAsBoolean(!outgoing.firstChildElement().isNull());
        f("smtpserver").SetAsString(text(outgoing, "host").left(50));
        // A missing port, or one that is not a number, reads as 0 and becomes 25.
        f("smtpport").SetAsInteger(number(outgoing, "port") == 0 ? 25 : number(outgoing, "port"));
        f("smtpSSL").SetAsBoolean(flag(outgoing, "ssl"));
        f("smtpauth").SetAsBoolean(flag(outgoing, "auth"));
        f("smtpTLS").SetAsInteger(smtpTls);
        f("meddelande").SetAsString(text(p, "info").left(250));
        cdsProviders.Post();
    }
    // The sort order set here decides the rows of cbProviders, and ChooseProvider counts records
    // in the same order. Changing the index afterwards would make a row point at another provider.
    cdsProviders.SetIndexFieldNames(QStringLiteral("provider"));
    const QString none = QStringLiteral("< Välj epost leverantör>");
    cbProviders->addItem(none);
    cbRemProviders->addItem(none);
    for (cdsProviders.First(); !cdsProviders.Eof(); cdsProviders.Next()) {
        const QString name = cdsProviders.FieldByName(QStringLiteral("provider")).AsString();
        cbProviders->addItem(name);
        if (cdsProviders.FieldByName(QStringLiteral("isOutgoing")).AsBoolean())
            cbRemProviders->addItem(name);
    }
    cbProviders->setCurrentIndex(0);
    cbRemProviders->setCurrentIndex(0);
    cbProviders->setVisible(true);
    // The prompt is already one item, so the reminder list appears only when at least one provider
    // with outgoing settings follows it.
    cbRemProviders->setVisible(cbRemProviders->count() > 1);
}

// Copies the provider in the given row of cbProviders into the record. Row 0 is the prompt and is
// ignored, as is a row beyond the number of providers.
void TFramePropEpost::ChooseProvider(int index)
{
    if (index <= 0 || !cdsProviders.Active() || index > cdsProviders.RecordCount())
        return;
    cdsProviders.First();
    // Row 1 is the first record, so the cursor moves index - 1 steps: row 3 means First and then
    // Next twice.
    for (int i = 1; i < index; ++i)
        cdsProviders.Next();
    data::EditIfBrowse(cdsData);
    // The provider's server settings; user names, passwords, senders and texts become empty.
    for (const char* name : {"popserver", "smtpserver", "smtpusername", "smtppassword", "popusername", "poppassword", "epostnamn",
                             "epostadress", "faktserver", "faktusername", "faktpassword", "subject", "body", "popport", "smtpport",
                             "rembody", "remsubject", "remepostnamn", "remepostadress", "popSSL", "smtpSSL", "popTLS", "smtpTLS",
                             "smtpauth", "popprotokoll"}) {
        const QString n = QString::fromLatin1(name);
        cdsData.FieldByName(n).SetValue(cdsProviders.FieldByName(n).Value());
    }
    // Setting the protocol put its plain port (110 or 143) in place of the provider's own, which
    // a server that speaks TLS from the start (993, 995) needs.
    cdsData.FieldByName(QStringLiteral("popport")).SetValue(cdsProviders.FieldByName(QStringLiteral("popport")).Value());
    showRecord();
    const QString info = cdsProviders.FieldByName(QStringLiteral("meddelande")).AsString();
    if (!info.trimmed().isEmpty())
        shared::MessageDlg(info, shared::mtWarning, {shared::mbOK}, 0);
}

// Takes a provider's outgoing server for the reminders. Sender name, address and texts stay as
// they are. If the provider needs no authentication, copying that flag also clears the reminder
// user name and password through applyRules; otherwise those already entered are kept.
void TFramePropEpost::ChooseRemProvider(const QString& name)
{
    if (!cdsProviders.Active() || !cdsProviders.Locate(QStringLiteral("provider"), name, db::LocateOption::CaseInsensitive))
        return;
    data::EditIfBrowse(cdsData);
    auto copy = [this](const char* to, const char* from) {
        cdsData.FieldByName(QString::fromLatin1(to)).SetValue(cdsProviders.FieldByName(QString::fromLatin1(from)).Value());
    };
    copy("remsmtpserver", "smtpserver");
    copy("remsmtpauth", "smtpauth");
    copy("remsmtpport", "smtpport");
    copy("remsmtpssl", "smtpSSL");
    copy("remsmtpTLS", "smtpTLS");
    showRecord();
    const QString info = cdsProviders.FieldByName(QStringLiteral("meddelande")).AsString();
    if (!info.trimmed().isEmpty())
        shared::MessageDlg(info, shared::mtWarning, {shared::mbOK}, 0);
}

// The test needs a sender address, server, user name and password, and one that is only blanks
// counts as missing. Without a record the answer is false.
bool TFramePropEpost::PopTestEnabled() const
{
    if (!cdsData.Active() || cdsData.IsEmpty())
        return false;
    for (const char* n : {"epostadress", "popserver", "popusername", "poppassword"})
        if (cdsData.FieldByName(QString::fromLatin1(n)).AsString().trimmed().isEmpty())
            return false;
    return true;
}

// Sender address and server are required for approval (true) as well as reminders (false). With
// authentication ticked, user name and password must both be filled in: a user name alone keeps
// the test disabled, but without authentication it does not matter.
bool TFramePropEpost::SmtpTestEnabled(bool AAttest) const
{
    if (!cdsData.Active() || cdsData.IsEmpty())
        return false;
    auto s = [this](const QString& n) { return cdsData.FieldByName(n).AsString().trimmed(); };
    const QString p = AAttest ? QStringLiteral("smtp") : QStringLiteral("remsmtp");
    if (s(AAttest ? QStringLiteral("epostadress") : QStringLiteral("remepostadress")).isEmpty() || s(p + QStringLiteral("server")).isEmpty())
        return false;
    if (cdsData.FieldByName(p + QStringLiteral("auth")).AsBoolean())
        return !s(p + QStringLiteral("username")).isEmpty() && !s(p + QStringLiteral("password")).isEmpty();
    return true;
}

void TFramePropEpost::updateActions()
{
    aPopTest->setEnabled(PopTestEnabled());
    aSMTPTest->setEnabled(SmtpTestEnabled(true));
    aRemSMTPTest->setEnabled(SmtpTestEnabled(false));
}

// Keeps a line only while logging is ticked. Lines from a test that ran with logging off are not
// kept, so the box must be ticked before the test starts.
void TFramePropEpost::trace(const QString& line)
{
    if (cbLogging->isChecked())
        mLog->appendPlainText(line);
}

// Connects to the incoming server with the values on the page, saved or not. An open edit is
// posted first, which does not store anything in the database. Success is reported through Inform
// and failure as an exception with the server status.
void TFramePropEpost::aPopTestExecute()
{
    if (cdsData.State() != db::DataSetState::Browse)
        cdsData.Post();
    data::HourGlass hourglass;
    mLog->clear();
    auto s = [this](const char* n) { return cdsData.FieldByName(QString::fromLatin1(n)).AsString().trimmed(); };
    const bool pop3 = s("popprotokoll").compare(QLatin1String("POP3"), Qt::CaseInsensitive) == 0;
    trace(pop3 ? QStringLiteral("POP3") : QStringLiteral("IMAP4"));
    trace(QString(18, QLatin1Char('-')));
    mail::ServerSettings settings;
    settings.host = s("popserver");
    settings.user = s("popusername");
    // Read without trimming, unlike host and user, since blanks at either end can be part of a
    // password.
    settings.password = cdsData.FieldByName(QStringLiteral("poppassword")).AsString();
    settings.port = cdsData.FieldByName(QStringLiteral("popport")).AsInteger();
    settings.tls = mail::effectiveTlsMode(cdsData.FieldByName(QStringLiteral("popSSL")).AsBoolean(),
                                          cdsData.FieldByName(QStringLiteral("popTLS")).AsInteger());
    auto store = mail::mailEngine().store(pop3 ? mail::Protocol::Pop3 : mail::Protocol::Imap, settings,
                                          [this](const QString& line) { trace(line); }, {});
    const mail::Status status = store->connect();
    // Disconnects before the status is examined, so that the connection is closed on the failure
    // path too, where the next step throws.
    store->disconnect();
    if (!status)
        throw shared::EmyException(status.message);
    Inform(QStringLiteral("Anslutningen till servern lyckades!"));
}

// Sends a real message through the approval server (true) or the reminder server (false). The
// prefix picks the fields, so both cases share the same steps. The connection is tried before the
// address is asked for, and a wrong server or password therefore shows up without the user typing
// anything.
void TFramePropEpost::SmtpTest(bool AAttest)
{
    if (cdsData.State() != db::DataSetState::Browse)
        cdsData.Post();
    data::HourGlass hourglass;
    mLog->clear();
    trace(AAttest ? QStringLiteral("SMTP E-post attest") : QStringLiteral("SMTP Påminnelser"));
    trace(QString(AAttest ? 18 : 16, QLatin1Char('-')));
    const QString p = AAttest ? QStringLiteral("smtp") : QStringLiteral("remsmtp");
    auto s = [this](const QString& n) { return cdsData.FieldByName(n).AsString().trimmed(); };
    mail::ServerSettings settings;
    settings.host = s(p + QStringLiteral("server"));
    settings.user = s(p + QStringLiteral("username"));
    // Without a user name there is no login, so a password left in the field is not passed on.
    settings.password = settings.user.isEmpty() ? QString() : cdsData.FieldByName(p + QStringLiteral("password")).AsString();
    settings.port = cdsData.FieldByName(p + QStringLiteral("port")).AsInteger();
    // The SSL field names are written out because they differ in letter case, "smtpSSL" and
    // "remsmtpssl", while the TLS names follow the prefix exactly.
    settings.tls = mail::effectiveTlsMode(cdsData.FieldByName(AAttest ? QStringLiteral("smtpSSL") : QStringLiteral("remsmtpssl")).AsBoolean(),
                                          cdsData.FieldByName(p + QStringLiteral("TLS")).AsInteger());
    if (settings.host.isEmpty()) {
        data::ShowErrorMsg(QStringLiteral("Ingen server angiven!"));
        return;
    }
    auto smtp = mail::mailEngine().smtp(settings, [this](const QString& line) { trace(line); }, {});
    // Disconnects on every way out after this point: a failed connection, a blank address, a
    // failed send and success. It is declared after smtp and so destroyed before it, which keeps
    // the reference valid.
    struct Close {
        mail::SmtpConnection& c;
        ~Close() { c.disconnect(); }
    } close{*smtp};
    mail::Status status = smtp->connect();
    if (!status)
        throw shared::EmyException(status.message);
    const QString address = AskAddress ? AskAddress().trimmed() : QString();
    if (address.isEmpty())
        return;
    mail::Message message;
    // From as the approval or reminder mails will carry it: the group's display name and address.
    message.from = {{s(AAttest ? QStringLiteral("epostnamn") : QStringLiteral("remepostnamn")),
                     s(AAttest ? QStringLiteral("epostadress") : QStringLiteral("remepostadress"))}};
    message.to = {{QString(), address}};
    message.subject = QStringLiteral("Testmeddelande från VEBRO Norvika");
    message.plainText = QStringLiteral("Detta meddelande har skickats som en test från VEBRO Norvika\r\n")
                        + (AAttest ? QStringLiteral("Via servern %1 som används för attest") : QStringLiteral("Via servern %1 som används för påminnelse"))
                              .arg(settings.host);
    if (!(status = smtp->send(message)))
        throw shared::EmyException(status.message);
    Inform(QStringLiteral("Ett meddelande har skickats till ") + address);
}

// Lets the user edit the four mail texts. They have no bound control on the page, so the record
// need not be shown again afterwards.
void TFramePropEpost::bMeddelandeClick()
{
    auto f = [this](const char* n) -> db::Field& { return cdsData.FieldByName(QString::fromLatin1(n)); };
    QString subject = f("subject").AsString(), body = f("body").AsString();
    QString remSubject = f("remsubject").AsString(), remBody = f("rembody").AsString();
    if (!EditTexts || !EditTexts(subject, body, remSubject, remBody))
        return;
    // Comes after the dialog has been accepted, so that opening and cancelling it does not put the
    // page into edit. The texts are then cut to the field sizes from the constructor, 200 for
    // subjects and 1024 for bodies.
    data::EditIfBrowse(cdsData);
    f("subject").SetAsString(subject.left(200));
    f("body").SetAsString(body.left(1024));
    f("remsubject").SetAsString(remSubject.left(200));
    f("rembody").SetAsString(remBody.left(1024));
}

// Makes the page available under its class name. The registered function creates a new page on
// each call and hands it to the given parent widget, which as a Qt parent also deletes it.
void RegisterPropEpost()
{
    RegisterPage(QStringLiteral("TFramePropEpost"), [](QWidget* parent, data::TvbnData* data) -> data::TFramePropGrund* {
        return new TFramePropEpost(parent, data);
    });
}

} // namespace norvika::admin
