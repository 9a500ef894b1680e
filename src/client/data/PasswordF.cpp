/*
 * Asks for a new password twice and, when the old edit is shown, for the old one as well. Every
 * text change and both setters lead to updateOk, which applies the rule in OkEnabled to the
 * current edits and switches the Ok button. An event filter on the edits makes Enter move on and
 * stops refused characters in eNew. The dialog only collects and checks; its opener supplies the
 * old password and reads the new one from eNew.
 */
#include "PasswordF.h"

#include "Funkp.h"
#include "vbFunc.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvika::data {

TPasswordForm::TPasswordForm(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("PasswordForm"));
    setWindowTitle(QStringLiteral("Lösenord"));

    auto makeEdit = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setEchoMode(QLineEdit::Password);
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, &TPasswordForm::updateOk);
        return edit;
    };
    m_lOld = new QLabel(QStringLiteral("Gammalt lösenord:"), this);
    eOld = makeEdit("eOld");
    auto* lNew = new QLabel(QStringLiteral("Nytt lösenord:"), this);
    eNew = makeEdit("eNew");
    eNew->setToolTip(QStringLiteral("Giltiga tecken !#$%&+- a-z A-Z 0-9"));
    auto* lConfirm = new QLabel(QStringLiteral("Bekräfta lösenord:"), this);
    eConfirm = makeEdit("eConfirm");
    m_lOld->setBuddy(eOld);
    lNew->setBuddy(eNew);
    lConfirm->setBuddy(eConfirm);

    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bOk->setDefault(true);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    // Accepting through the button depends on its enabled state, so it follows the rule in
    // OkEnabled.
    connect(bOk, &QPushButton::clicked, this, [this] {
        if (bOk->isEnabled())
            accept();
    });
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(m_lOld, 0, 0);
    grid->addWidget(eOld, 0, 1);
    grid->addWidget(lNew, 1, 0);
    grid->addWidget(eNew, 1, 1);
    grid->addWidget(lConfirm, 2, 0);
    grid->addWidget(eConfirm, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    InitForm(this);
    // All edits are still empty here, so Ok starts disabled.
    updateOk();
}

void TPasswordForm::SetOldPassword(const QString& password)
{
    OldPassword = password;
    updateOk();
}

// Hiding the edit also turns off the old-password check, because updateOk takes its askOld from
// this state.
void TPasswordForm::SetOldPasswordVisible(bool visible)
{
    m_lOld->setVisible(visible);
    eOld->setVisible(visible);
    updateOk();
}

// Comparison is case-sensitive. With askOld false typedOld is ignored: "abc" twice gives true,
// "abc" and "Abc" give false, and two empty texts give false although they match.
bool TPasswordForm::OkEnabled(const QString& typedOld, const QString& oldPassword, const QString& newPassword,
                              const QString& confirm, bool askOld)
{
    return (!askOld || typedOld == oldPassword) && newPassword == confirm && !newPassword.isEmpty();
}

bool TPasswordForm::AcceptsKey(QChar key)
{
    return shared::IsPasswordChar(key);
}

QString TPasswordForm::RefusedKeyMessage(QChar key)
{
    return QStringLiteral("Ogiltigt tecken i lösenordet (%1)!").arg(key);
}

void TPasswordForm::updateOk()
{
    // isHidden is used because isVisible is also false while the dialog itself is not yet shown,
    // which would skip the old-password check.
    bOk->setEnabled(OkEnabled(eOld->text(), OldPassword, eNew->text(), eConfirm->text(), !eOld->isHidden()));
}

bool TPasswordForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shift and the keypad flag are masked out, so capitals and keypad digits count as plain
    // typing.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        // Enter steps to the next control, as from eOld to eNew, and the event is consumed so that
        // it does not press the default button.
        focusNextChild();
        return true;
    }
    // Only keys that type a character are checked; Tab, Escape, Delete, the arrows and Ctrl
    // shortcuts keep their usual meaning.
    if (watched == eNew && modifiers == Qt::NoModifier && !key->text().isEmpty()) {
        const QChar c = key->text().at(0);
        // Codes below 32 and 127 are control characters, such as Backspace with 8, and must pass
        // for editing to work. Returning true after the message keeps the refused character out of
        // the edit.
        if (c.unicode() >= 32 && c.unicode() != 127 && !AcceptsKey(c)) {
            ShowErrorMsg(RefusedKeyMessage(c));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace norvika::data
