/*
 * Edits one user row of a client dataset: identity, rights, default objects, mail and, when shown,
 * a password. The caller puts the dataset on the row, or into insert for a new user, before
 * constructing the dialog; the insert state is what makes a user new here. The constructor fills
 * the widgets from the row, and closing with OK runs the checks, writes the widgets back and
 * posts. A failed save keeps the dialog open, and other ways of closing cancel a pending edit or
 * insert. A password goes through the data module, not through the row.
 */
#include "UserNewF.h"

#include "Funkp.h"
#include "Msgdlg.h"
#include "PasswordF.h"
#include "vbFunc.h"
#include "vbnDataM.h"
#include "vbnLicenserM.h"

#include "db/ClientDataSet.h"
#include "ErpSys.h"

#include <QCheckBox>
#include <QDate>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace norvika::admin {

namespace {

// The flags are stored as text. "j" and "J " count as yes; anything else, a blank included, counts
// as no.
bool isJa(const db::ClientDataSet& ds, const char* field)
{
    return ds.FieldByName(QLatin1String(field)).AsString().trimmed().compare(u"J", Qt::CaseInsensitive) == 0;
}

// Writes an explicit "N" for no. The dataset must already be in edit or insert.
void setJa(db::ClientDataSet& ds, const char* field, bool on)
{
    ds.FieldByName(QLatin1String(field)).SetAsString(on ? QStringLiteral("J") : QStringLiteral("N"));
}

// The label for an object type: the accounting system's own name when one is loaded and has a
// name, otherwise a fixed text. Save() uses it too, so its message matches the label the user
// sees. Any typ other than 1 is treated as the second.
QString objektNamn(data::TvbnData& data, int typ)
{
    const erp::TObjektData* objekt = nullptr;
    if (data.ErpSystem)
        objekt = typ == 1 ? &data.ErpSystem->Objekt1 : &data.ErpSystem->Objekt2;
    if (objekt && !objekt->Name.isEmpty())
        return objekt->Name;
    return typ == 1 ? QStringLiteral("Objekt1") : QStringLiteral("Objekt2");
}

} // namespace

// Keeps references to data and users, so both must outlive the dialog. The widgets come first,
// then the signal connections, then load(), because load() and updateOk() use the finished
// widgets.
TUserNewForm::TUserNewForm(data::TvbnData& data, db::ClientDataSet& users, QWidget* owner)
    : QDialog(owner), m_data(data), m_users(users)
{
    setObjectName(QStringLiteral("UserNewForm"));
    setWindowTitle(QStringLiteral("Användare"));

    eUserId = new QLineEdit(this);
    eUserId->setObjectName(QStringLiteral("eUserId"));
    eUserId->setMaxLength(6);
    // Accepts 0 to 6 characters so that the box can be emptied and typed into; the minimum of two
    // is tested in Save(). Lower case must pass as well, since the letters are raised after the
    // validator has accepted them.
    eUserId->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[a-zA-Z0-9]{0,6}")), eUserId));
    eNamn = new QLineEdit(this);
    eNamn->setObjectName(QStringLiteral("eNamn"));
    eNamn->setMaxLength(30);
    auto* head = new QFormLayout;
    head->addRow(QStringLiteral("Id:"), eUserId);
    head->addRow(QStringLiteral("Namn:"), eNamn);

    auto* gbBehorighet = new QGroupBox(QStringLiteral("Behörighet"), this);
    eAttestBelopp = new QLineEdit(gbBehorighet);
    eAttestBelopp->setObjectName(QStringLiteral("eAttestBelopp"));
    const auto check = [gbBehorighet](const QString& caption, const char* name) {
        auto* box = new QCheckBox(caption, gbBehorighet);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    cbScanning = check(QStringLiteral("Nya fakturor"), "cbScanning");
    cbKontering = check(QStringLiteral("Kontering"), "cbKontering");
    cbOverforing = check(QStringLiteral("Överföring"), "cbOverforing");
    cbAdministrator = check(QStringLiteral("Administratör"), "cbAdministrator");
    cbAllaFakturor = check(QStringLiteral("Alla fakturor"), "cbAllaFakturor");
    cbAktiv = check(QStringLiteral("Aktiv"), "cbAktiv");
    cbFakturaarkiv = check(QStringLiteral("Fakturaflöde"), "cbFakturaarkiv");
    auto* rights = new QGridLayout(gbBehorighet);
    rights->addWidget(new QLabel(QStringLiteral("Attesträtt (SEK):"), gbBehorighet), 0, 0);
    rights->addWidget(eAttestBelopp, 0, 1);
    rights->addWidget(cbScanning, 1, 0);
    rights->addWidget(cbKontering, 1, 1);
    rights->addWidget(cbOverforing, 2, 0);
    rights->addWidget(cbAdministrator, 2, 1);
    rights->addWidget(cbAllaFakturor, 3, 0);
    rights->addWidget(cbAktiv, 3, 1);
    rights->addWidget(cbFakturaarkiv, 4, 0);

    auto* gbStandard = new QGroupBox(QStringLiteral("Standard"), this);
    lObjekt1 = new QLabel(objektNamn(data, 1) + QLatin1Char(':'), gbStandard);
    lObjekt2 = new QLabel(objektNamn(data, 2) + QLatin1Char(':'), gbStandard);
    eObjekt1 = new QLineEdit(gbStandard);
    eObjekt1->setObjectName(QStringLiteral("eObjekt1"));
    eObjekt1->setMaxLength(16);
    eObjekt2 = new QLineEdit(gbStandard);
    eObjekt2->setObjectName(QStringLiteral("eObjekt2"));
    eObjekt2->setMaxLength(16);
    auto* standard = new QFormLayout(gbStandard);
    standard->addRow(lObjekt1, eObjekt1);
    standard->addRow(lObjekt2, eObjekt2);

    gbLosenord = new QGroupBox(QStringLiteral("Lösenord"), this);
    gbLosenord->setObjectName(QStringLiteral("gbLosenord"));
    ePassword = new QLineEdit(gbLosenord);
    ePassword->setObjectName(QStringLiteral("ePassword"));
    ePassword->setEchoMode(QLineEdit::Password);
    ePassword->setToolTip(QStringLiteral("Giltiga tecken !#$%&+- a-z A-Z 0-9"));
    eConfirm = new QLineEdit(gbLosenord);
    eConfirm->setObjectName(QStringLiteral("eConfirm"));
    eConfirm->setEchoMode(QLineEdit::Password);
    auto* password = new QFormLayout(gbLosenord);
    password->addRow(QStringLiteral("Nytt lösenord:"), ePassword);
    password->addRow(QStringLiteral("Bekräfta lösenord:"), eConfirm);

    auto* gbEpost = new QGroupBox(QStringLiteral("E-post"), this);
    eEpost = new QLineEdit(gbEpost);
    eEpost->setObjectName(QStringLiteral("eEpost"));
    eEpost->setMaxLength(200);
    cbEpostAttest = new QCheckBox(gbEpost);
    cbEpostAttest->setObjectName(QStringLiteral("cbEpostAttest"));
    auto* mail = new QFormLayout(gbEpost);
    mail->addRow(QStringLiteral("Adress:"), eEpost);
    mail->addRow(QStringLiteral("Attest:"), cbEpostAttest);

    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bOk->setDefault(true);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    bLosenord = new QPushButton(QStringLiteral("Lösenord"), this);
    bLosenord->setObjectName(QStringLiteral("bLosenord"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bLosenord);
    buttons->addStretch(1);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(gbBehorighet);
    layout->addWidget(gbStandard);
    layout->addWidget(gbLosenord);
    layout->addWidget(gbEpost);
    layout->addLayout(buttons);

    // Raises letters while typing. textEdited does not fire for setText(), so the handler does not
    // call itself. setText() moves the cursor to the end, so the position is restored; otherwise
    // typing in the middle of a word would jump.
    for (QLineEdit* upper : {eUserId, eObjekt1, eObjekt2}) {
        connect(upper, &QLineEdit::textEdited, upper, [upper](const QString& typed) {
            const int at = upper->cursorPosition();
            upper->setText(typed.toUpper());
            upper->setCursorPosition(at);
        });
    }
    // Uses textChanged, which also fires when code sets or clears a text, so the OK button follows
    // those changes too.
    for (QLineEdit* edit : {eUserId, ePassword, eConfirm})
        connect(edit, &QLineEdit::textChanged, this, [this] { updateOk(); });
    ePassword->installEventFilter(this);
    // accept() leads to done(), where the saving takes place, so exec() returns Accepted after a
    // successful Save().
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    connect(bLosenord, &QPushButton::clicked, this, [this] {
        try {
            bLosenordClick();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
        }
    });

    load();
    // The password group starts hidden; a caller that wants it calls SetPasswordVisible(true)
    // afterwards.
    SetPasswordVisible(false);
}

// Reads the live state, so the answer changes once the row has been posted or cancelled.
bool TUserNewForm::isNew() const
{
    return m_users.State() == db::DataSetState::Insert;
}

void TUserNewForm::load()
{
    // The defaults are written into the row itself before the widgets read it, so new and existing
    // users share the code below. The insert state allows the writes.
    if (isNew()) {
        // A new user may do everything until told otherwise; mail approval needs an address.
        for (const char* field : {"ATTEST", "SCANNING", "OVERFORING", "ADMINISTATOR", "AKTIV", "KONTERING", "FAKTURAARKIV", "ALLAFAKTUROR"})
            setJa(m_users, field, true);
        setJa(m_users, "EPOSTATTEST", false);
    }
    eUserId->setText(m_users.FieldByName(QStringLiteral("USERID")).AsString().trimmed());
    eNamn->setText(m_users.FieldByName(QStringLiteral("NAMN")).AsString().trimmed());
    const db::Field& belopp = m_users.FieldByName(QStringLiteral("ATTESTBELOPP"));
    // A null amount gives an empty box, not zero. 12500.5 is shown in the Swedish form with a
    // decimal comma and two decimals; Save() removes the thousands spaces again before it parses
    // the text.
    eAttestBelopp->setText(belopp.IsNull() ? QString() : QLocale(QLocale::Swedish, QLocale::Sweden).toString(belopp.AsFloat(), 'f', 2));
    cbScanning->setChecked(isJa(m_users, "SCANNING"));
    cbKontering->setChecked(isJa(m_users, "KONTERING"));
    cbOverforing->setChecked(isJa(m_users, "OVERFORING"));
    cbAdministrator->setChecked(isJa(m_users, "ADMINISTATOR"));
    cbAllaFakturor->setChecked(isJa(m_users, "ALLAFAKTUROR"));
    cbAktiv->setChecked(isJa(m_users, "AKTIV"));
    cbFakturaarkiv->setChecked(isJa(m_users, "FAKTURAARKIV"));
    eObjekt1->setText(m_users.FieldByName(QStringLiteral("OBJEKT1")).AsString().trimmed());
    eObjekt2->setText(m_users.FieldByName(QStringLiteral("OBJEKT2")).AsString().trimmed());
    eEpost->setText(m_users.FieldByName(QStringLiteral("EPOST")).AsString().trimmed());
    cbEpostAttest->setChecked(isJa(m_users, "EPOSTATTEST"));
    // The id of an existing user is locked, and Save() writes USERID for new rows alone.
    eUserId->setEnabled(isNew());
}

// The group and the button exclude each other: either the password is typed here and handled by
// Save(), or it is changed through the separate password dialog. The OK button is recomputed
// because its rule depends on this choice.
void TUserNewForm::SetPasswordVisible(bool visible)
{
    m_passwordVisible = visible;
    gbLosenord->setVisible(visible);
    bLosenord->setVisible(!visible);
    updateOk();
}

// With the password hidden there is nothing to wait for, and Save() reports other errors. When
// shown, id "AB" with "x1" typed twice gives true; id "A", a single-character password or two
// different texts give false. The password is compared untrimmed, but one of spaces alone is
// refused.
bool TUserNewForm::OkEnabled(bool passwordShown, const QString& id, const QString& password, const QString& confirm)
{
    if (!passwordShown)
        return true;
    return password == confirm && !password.trimmed().isEmpty() && id.trimmed().size() >= 2 && password.size() >= 2;
}

void TUserNewForm::updateOk()
{
    bOk->setEnabled(OkEnabled(m_passwordVisible, eUserId->text(), ePassword->text(), eConfirm->text()));
}

// Passwords are emptied at each show, so nothing typed earlier remains. Focus goes to the first
// box the user can edit, as the id is disabled for an existing user.
void TUserNewForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ePassword->clear();
    eConfirm->clear();
    if (isNew())
        eUserId->setFocus();
    else
        eNamn->setFocus();
}

// Sees the key before ePassword does. Returning true swallows a refused character after the
// message. Keys without a printable character, such as Backspace, go through to the box.
bool TUserNewForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ePassword && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        if (typed.size() == 1 && typed[0].isPrint() && !data::TPasswordForm::AcceptsKey(typed[0])) {
            data::ShowErrorMsg(data::TPasswordForm::RefusedKeyMessage(typed[0]));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TUserNewForm::keyPressEvent(QKeyEvent* event)
{
    // Keypad and Shift are masked out, so the Enter key on the keypad and Shift+Enter act like
    // plain Enter, while Ctrl or Alt combinations go on to QDialog.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (event->key() == Qt::Key_F1 && modifiers == Qt::NoModifier) {
        data::ShowMainHelp();
        return;
    }
    // Enter moves on, as in the other entry dialogs; the buttons take it themselves.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        // Must return without calling QDialog, whose handling of Enter would press the default
        // button, bOk, and save a half-filled form.
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(event);
}

// All checks on the input come before the first write, so a refused value leaves the row's fields
// as they were. Errors are thrown as shared::EmyException, and done() shows them.
void TUserNewForm::Save()
{
    const QString id = eUserId->text().trimmed().toUpper();
    const QString namn = eNamn->text().trimmed();
    if (isNew()) {
        static const QRegularExpression idShape(QStringLiteral("^[A-Z0-9]{2,6}$"));
        if (!idShape.match(id).hasMatch())
            throw shared::EmyException(QStringLiteral("Id ska vara 2-6 tecken, bokstäver a-z och siffror."));
        // Two places are searched: the license module, when there is one, and then the rows of
        // this dataset, which may hold users the first does not find.
        bool taken = Licenser && Licenser->FindUser(id);
        const db::Field& userId = m_users.FieldByName(QStringLiteral("USERID"));
        // RecNo() counts from 1 and the loop from 0: at RecNo 3 the row skipped is 2. Without the
        // skip the new row could be reported as a duplicate of itself.
        const int current = m_users.RecNo() - 1;
        for (int row = 0; row < m_users.RecordCount() && !taken; ++row)
            taken = row != current && m_users.viewValue(row, userId).toString().trimmed().compare(id, Qt::CaseInsensitive) == 0;
        if (taken)
            throw shared::EmyException(QStringLiteral("Användare med id %1 finns redan!").arg(id));
    }
    if (namn.isEmpty())
        throw shared::EmyException(QStringLiteral("Ange användarens namn."));
    // Stays an invalid QVariant when the box is empty, which keeps "no amount" apart from an
    // amount of 0.
    QVariant belopp;
    if (!eAttestBelopp->text().trimmed().isEmpty()) {
        // Typed the Swedish way ("12 500,50"), or with a decimal point.
        const QString typed = QString(eAttestBelopp->text()).remove(QLatin1Char(' ')).remove(QChar(0xA0)).remove(QChar(0x202F));
        bool ok = false;
        // "12 500,50" has become "12500,50" and parses as Swedish. "12500.50" fails there and is
        // read by the C locale as the same 12500.5. Text that neither accepts, and negative
        // amounts, are refused.
        double value = QLocale(QLocale::Swedish, QLocale::Sweden).toDouble(typed, &ok);
        if (!ok)
            value = QLocale::c().toDouble(typed, &ok);
        if (!ok || value < 0)
            throw shared::EmyException(QStringLiteral("Attesträtten \"%1\" är inget belopp.").arg(eAttestBelopp->text().trimmed()));
        belopp = value;
    }
    // Both objects are optional. A number that is given must exist for its type as of today's
    // date.
    for (int typ : {1, 2}) {
        const QString nummer = (typ == 1 ? eObjekt1 : eObjekt2)->text().trimmed();
        if (!nummer.isEmpty() && !m_data.FindObjekt(QDate::currentDate(), typ, nummer))
            throw shared::EmyException(QStringLiteral("Fel %1 angivet").arg(objektNamn(m_data, typ)));
    }
    const QString password = ePassword->text();
    // Applies the same rule as the OK button, now with the trimmed id that will actually be used.
    if (m_passwordVisible && !OkEnabled(true, id, password, eConfirm->text()))
        throw shared::EmyException(QStringLiteral("Lösenorden stämmer inte överens."));

    // A browsing row has to enter edit before its fields can be written. A row in insert stays
    // there, so isNew() below still gives the right answer.
    if (m_users.State() == db::DataSetState::Browse)
        m_users.Edit();
    if (isNew())
        m_users.FieldByName(QStringLiteral("USERID")).SetAsString(id);
    m_users.FieldByName(QStringLiteral("NAMN")).SetAsString(namn);
    m_users.FieldByName(QStringLiteral("ATTESTBELOPP")).SetAsVariant(belopp);
    setJa(m_users, "SCANNING", cbScanning->isChecked());
    setJa(m_users, "KONTERING", cbKontering->isChecked());
    setJa(m_users, "OVERFORING", cbOverforing->isChecked());
    setJa(m_users, "ADMINISTATOR", cbAdministrator->isChecked());
    setJa(m_users, "ALLAFAKTUROR", cbAllaFakturor->isChecked());
    setJa(m_users, "AKTIV", cbAktiv->isChecked());
    setJa(m_users, "FAKTURAARKIV", cbFakturaarkiv->isChecked());
    m_users.FieldByName(QStringLiteral("OBJEKT1")).SetAsString(eObjekt1->text().trimmed());
    m_users.FieldByName(QStringLiteral("OBJEKT2")).SetAsString(eObjekt2->text().trimmed());
    m_users.FieldByName(QStringLiteral("EPOST")).SetAsString(eEpost->text().trimmed());
    setJa(m_users, "EPOSTATTEST", cbEpostAttest->isChecked());
    m_users.Post();
    // Runs after Post(), so a row that cannot be posted does not get its password set. A hidden
    // password group leaves the password alone.
    if (m_passwordVisible && !password.isEmpty())
        m_data.ChangeUser(id, password, namn);
}

// Takes effect at once when the password dialog is accepted; cancelling the user dialog afterwards
// does not undo it. It needs the SYSDBA password and therefore does not ask for the old one.
void TUserNewForm::bLosenordClick()
{
    if (!m_data.CheckSysDba())
        return;
    data::TPasswordForm form(this);
    form.SetOldPasswordVisible(false);
    if (form.exec() != QDialog::Accepted)
        return;
    // Id and name come from the row, not from the boxes, so a name typed but not yet saved is not
    // used.
    m_data.ChangeUser(m_users.FieldByName(QStringLiteral("USERID")).AsString().trimmed(), form.eNew->text(),
                      m_users.FieldByName(QStringLiteral("NAMN")).AsString().trimmed());
}

// The single exit for OK, Cancel, Escape and the window's close button.
void TUserNewForm::done(int result)
{
    if (result == QDialog::Accepted) {
        try {
            Save();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
            // Returns without QDialog::done(), so the dialog stays open with everything typed and
            // the user can correct it.
            return;
        }
    } else if (m_users.State() == db::DataSetState::Edit || m_users.State() == db::DataSetState::Insert) {
        // Drops the pending edit or the inserted row, including the defaults load() wrote into it.
        // In browse there is nothing to cancel.
        m_users.Cancel();
    }
    QDialog::done(result);
}

} // namespace norvika::admin
