/*
 * Edits one row of a user list in a dialog, on a dataset the caller has already put in insert
 * state or on the row to change. The constructor builds the widgets and load() copies the row into
 * them; changes of the entries then run updateOk(), which enables OK by the same rule that Save()
 * checks again. OK and cancel both end in done(), which either saves, staying open when Save()
 * throws, or cancels the pending row. m_new, taken once from the dataset's state, decides whether
 * the id can be typed and whether a password is required.
 */
#include "UserNewFtgF.h"

#include "Funkp.h"
#include "Msgdlg.h"
#include "PasswordF.h"
#include "vbFunc.h"
#include "vbnDataM.h"
#include "vbnLicenserM.h"

#include "db/ClientDataSet.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace norvika::admin {

namespace {

// A field the list lacks reads as empty, like a null one. Trimming keeps padding blanks from
// showing in the entries or counting as a change in EditedExisting().
QString text(const db::ClientDataSet& ds, const char* field)
{
    const db::Field* f = ds.FindField(QLatin1String(field));
    return f ? f->AsString().trimmed() : QString();
}

} // namespace

TUserNewFtg::TUserNewFtg(data::TvbnData& data, db::ClientDataSet& users, QWidget* owner)
    : QDialog(owner), m_data(data), m_users(users)
{
    setObjectName(QStringLiteral("UserNewFtg"));
    setWindowTitle(QStringLiteral("Användare"));
    // Save() clears this as soon as the row is posted, so a second OK treats the user as an
    // existing one.
    m_new = m_users.State() == db::DataSetState::Insert;

    eUserId = new QLineEdit(this);
    eUserId->setObjectName(QStringLiteral("eUserId"));
    eUserId->setMaxLength(6);
    // Small letters are let through because the textEdited handler below turns them into capitals.
    // The pattern also accepts none or one letter, as an id has to be typed from the start; Save()
    // requires two to six.
    eUserId->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[a-zA-Z]{0,6}")), eUserId));
    eNamn = new QLineEdit(this);
    eNamn->setObjectName(QStringLiteral("eNamn"));
    eNamn->setMaxLength(30);
    cbAktiv = new QCheckBox(QStringLiteral("Aktiv"), this);
    cbAktiv->setObjectName(QStringLiteral("cbAktiv"));
    auto* head = new QFormLayout;
    head->addRow(QStringLiteral("Id:"), eUserId);
    head->addRow(QStringLiteral("Namn:"), eNamn);
    head->addRow(QString(), cbAktiv);

    auto* gbEpost = new QGroupBox(QStringLiteral("E-post"), this);
    eEpost = new QLineEdit(gbEpost);
    eEpost->setObjectName(QStringLiteral("eEpost"));
    eEpost->setMaxLength(200);
    auto* mail = new QFormLayout(gbEpost);
    mail->addRow(QStringLiteral("Adress:"), eEpost);

    auto* gbLosenord = new QGroupBox(QStringLiteral("Lösenord"), this);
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

    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bOk->setDefault(true);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(gbEpost);
    layout->addWidget(gbLosenord);
    layout->addLayout(buttons);

    // textEdited fires for the user's typing but not for setText(), so writing the capitals back
    // does not run this handler again. setText() moves the cursor to the end, hence the saved
    // position: a "b" typed into the middle of "AC" leaves the cursor after the B.
    connect(eUserId, &QLineEdit::textEdited, eUserId, [this](const QString& typed) {
        const int at = eUserId->cursorPosition();
        eUserId->setText(typed.toUpper());
        eUserId->setCursorPosition(at);
    });
    for (QLineEdit* edit : {eUserId, eNamn, eEpost, ePassword, eConfirm})
        connect(edit, &QLineEdit::textChanged, this, [this] { updateOk(); });
    connect(cbAktiv, &QCheckBox::toggled, this, [this] { updateOk(); });
    // The buttons are left out, so Enter on a focused button is not turned into a focus move by
    // eventFilter().
    for (QWidget* w : {static_cast<QWidget*>(eUserId), static_cast<QWidget*>(eNamn), static_cast<QWidget*>(cbAktiv),
                       static_cast<QWidget*>(eEpost), static_cast<QWidget*>(ePassword), static_cast<QWidget*>(eConfirm)})
        w->installEventFilter(this);
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);

    load();
}

void TUserNewFtg::load()
{
    const QString aktiv = text(m_users, "AKTIV");
    eUserId->setText(text(m_users, "USERID").toUpper());
    eNamn->setText(text(m_users, "NAMN"));
    // A new user of the registry is active until told otherwise.
    cbAktiv->setChecked(aktiv.isEmpty() ? m_new : data::IsJa(aktiv));
    eEpost->setText(text(m_users, "EPOST"));
    // For an existing user Save() neither checks nor writes the id, so it must not be editable
    // here.
    eUserId->setEnabled(m_new);
    updateOk();
}

// False for a new user whatever has been typed, which is what makes OkEnabled() insist on a
// password there.
bool TUserNewFtg::EditedExisting() const
{
    if (m_new)
        return false;
    // Changes made to the row before the dialog opened count too, even when the entries match what
    // the row holds now.
    if (m_users.State() == db::DataSetState::Edit && m_users.Modified())
        return true;
    // Trimmed on both sides as Save() trims before writing, so a blank added after the name does
    // not enable OK by itself.
    return eNamn->text().trimmed() != text(m_users, "NAMN") || eEpost->text().trimmed() != text(m_users, "EPOST")
        || cbAktiv->isChecked() != data::IsJa(text(m_users, "AKTIV"));
}

// Two empty entries are equal: for an edited existing user they pass and mean that the password is
// left alone, while for a new or unchanged user the second test refuses them.
bool TUserNewFtg::OkEnabled(bool editedExisting, const QString& password, const QString& confirm)
{
    if (password != confirm)
        return false;
    return editedExisting || !password.trimmed().isEmpty();
}

void TUserNewFtg::updateOk()
{
    bOk->setEnabled(OkEnabled(EditedExisting(), ePassword->text(), eConfirm->text()));
}

void TUserNewFtg::showEvent(QShowEvent* event)
{
    // A new user starts in the id; for an existing user the id is disabled and the name gets the
    // focus.
    QDialog::showEvent(event);
    eUserId->setFocus();
    if (!eUserId->isEnabled())
        eNamn->setFocus();
}

bool TUserNewFtg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            // Enter moves on like Tab. The event is swallowed here, as it would otherwise reach
            // the dialog and press the default button, saving a half-filled form.
            focusNextChild();
            return true;
        }
        if (watched == ePassword && modifiers == Qt::NoModifier && !key->text().isEmpty()) {
            const QChar c = key->text().at(0);
            // Backspace (8) and delete (127) also carry text and must reach the edit, so only
            // codes from 32 up, except 127, are put to AcceptsKey().
            if (c.unicode() >= 32 && c.unicode() != 127 && !data::TPasswordForm::AcceptsKey(c)) {
                data::ShowErrorMsg(data::TPasswordForm::RefusedKeyMessage(c));
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TUserNewFtg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        data::ShowMainHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

// All checks come before the first write to the row, so one that throws leaves the dataset
// untouched. Then the row is posted, and last the login is set.
void TUserNewFtg::Save()
{
    const QString id = eUserId->text().trimmed().toUpper();
    const QString namn = eNamn->text().trimmed();
    const QString password = ePassword->text();
    // The button's rule is tested again because Save() is public and can be called without the
    // button.
    if (!OkEnabled(EditedExisting(), password, eConfirm->text()))
        throw shared::EmyException(password == eConfirm->text() ? QStringLiteral("Ange ett lösenord.")
                                                                : QStringLiteral("Lösenorden stämmer inte överens."));
    if (m_new) {
        static const QRegularExpression idShape(QStringLiteral("^[A-Z]{2,6}$"));
        if (!idShape.match(id).hasMatch())
            throw shared::EmyException(QStringLiteral("Id ska vara 2-6 bokstäver a-z."));
        const db::Field& userId = m_users.FieldByName(QStringLiteral("USERID"));
        // RecNo() counts from 1, the rows of viewValue() from 0. The row being added is skipped so
        // that it is not taken for a duplicate of itself.
        const int current = m_users.RecNo() - 1;
        for (int row = 0; row < m_users.RecordCount(); ++row) {
            if (row != current && m_users.viewValue(row, userId).toString().trimmed().compare(id, Qt::CaseInsensitive) == 0)
                throw shared::EmyException(QStringLiteral("Användare med id %1 finns redan!").arg(id));
        }
    }
    if (namn.isEmpty())
        throw shared::EmyException(QStringLiteral("Ange användarens namn."));
    // The login needs the SYSDBA password: asked before anything is written, so a refusal
    // leaves the row as it was.
    if (!password.isEmpty() && !m_data.CheckSysDba())
        throw shared::EmyException(QStringLiteral("Lösenordet kan inte sättas utan lösenordet för SYSDBA."));

    // A row already in insert or edit state keeps that state.
    if (m_users.State() == db::DataSetState::Browse)
        m_users.Edit();
    if (m_new) {
        m_users.FieldByName(QStringLiteral("USERID")).SetAsString(id);
        // TYP may be absent from the list, and a value the caller has set is kept.
        if (db::Field* typ = m_users.FindField(QStringLiteral("TYP")); typ && typ->IsNull())
            typ->SetAsInteger(0);
    }
    m_users.FieldByName(QStringLiteral("NAMN")).SetAsString(namn);
    m_users.FieldByName(QStringLiteral("AKTIV")).SetAsString(cbAktiv->isChecked() ? QStringLiteral("J") : QStringLiteral("N"));
    m_users.FieldByName(QStringLiteral("EPOST")).SetAsString(eEpost->text().trimmed());
    m_users.Post();
    // Done before ChangeUser(): if that throws, the row is already posted, and the next OK must
    // edit it instead of checking its id as a new one. The password entries are still filled then,
    // so OK can try the login again.
    m_new = false;
    eUserId->setEnabled(false);
    if (!password.isEmpty()) {
        m_data.ChangeUser(m_users.FieldByName(QStringLiteral("USERID")).AsString().trimmed(), password, namn);
        // Set: a second OK must not set it again.
        ePassword->clear();
        eConfirm->clear();
    }
}

// Esc and the window's close button arrive here as well, through reject(), so a pending insert or
// edit does not outlive the dialog.
void TUserNewFtg::done(int result)
{
    if (result == QDialog::Accepted) {
        try {
            Save();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
            // Leaving without QDialog::done() keeps the dialog open with the entries as typed,
            // ready for another try.
            return;
        }
    } else if (m_users.State() == db::DataSetState::Edit || m_users.State() == db::DataSetState::Insert) {
        m_users.Cancel();
    }
    QDialog::done(result);
}

} // namespace norvika::admin
