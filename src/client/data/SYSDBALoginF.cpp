/*
 * Asks for the SYSDBA password in a modal dialog and hands it over only after the server has
 * accepted it. Install stores a callback in the data module; each call of it builds a new dialog,
 * runs it and copies the password out when the dialog was accepted. bOkClick is the step between:
 * it asks the server and accepts the dialog only on a blank reply.
 */
#include "SYSDBALoginF.h"

#include "Funkp.h"
#include "appserver/ServerMethods.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvika::data {

TSYSDBALoginForm::TSYSDBALoginForm(TvbnData& data, QWidget* owner)
    : QDialog(owner), m_data(data)
{
    setObjectName(QStringLiteral("SYSDBALoginForm"));
    setWindowTitle(QStringLiteral("Login"));

    auto* text = new QLabel(QStringLiteral("Rutinen kräver inloggning som SYSDBA"), this);
    auto* lUser = new QLabel(QStringLiteral("&Signatur:"), this);
    eUser = new QLineEdit(QStringLiteral("SYSDBA"), this);
    eUser->setObjectName(QStringLiteral("eUser"));
    eUser->setEnabled(false);
    lUser->setBuddy(eUser);
    auto* lPassword = new QLabel(QStringLiteral("Lösenord:"), this);
    ePassword = new QLineEdit(this);
    ePassword->setObjectName(QStringLiteral("ePassword"));
    ePassword->setEchoMode(QLineEdit::Password);
    // Needed for eventFilter to see Enter before the line edit does.
    ePassword->installEventFilter(this);
    lPassword->setBuddy(ePassword);

    bOk = new QPushButton(QStringLiteral("&OK"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    // A refusal reaches the application's global handler, which shows it; the dialog stays.
    connect(bOk, &QPushButton::clicked, this, &TSYSDBALoginForm::bOkClick);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(lUser, 0, 0);
    grid->addWidget(eUser, 0, 1);
    grid->addWidget(lPassword, 1, 0);
    grid->addWidget(ePassword, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    InitForm(this, &m_data.dspcNorvika);
}

void TSYSDBALoginForm::bOkClick()
{
    const QString reply = m_data.sqlcDataSnap.methods().CheckUser(QStringLiteral("SYSDBA"), ePassword->text());
    // The reply is the refusal text, so an empty or whitespace-only one means the password was
    // accepted. The throw skips accept().
    if (!reply.trimmed().isEmpty())
        throw shared::EmyException(reply);
    accept();
}

void TSYSDBALoginForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    eUser->setText(QStringLiteral("SYSDBA"));
    ePassword->setFocus();
}

bool TSYSDBALoginForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ePassword && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Enter carries KeypadModifier, so that bit is masked out; Enter with Shift,
        // Ctrl or Alt is left to the default handling.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Enter moves on from the password to the OK button, next in creation order. Returning
            // true consumes the key, so the dialog does not also press its default button.
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TSYSDBALoginForm::Install(TvbnData& data, QWidget* owner)
{
    // The callback can outlive owner. The QPointer then turns null and the dialog opens without a
    // parent.
    QPointer<QWidget> parent(owner);
    data.SysDbaLogin = [parent](TvbnData& d, QString& sysDbaPassword) {
        TSYSDBALoginForm form(d, parent.data());
        // On cancel sysDbaPassword is left as the caller passed it.
        if (form.exec() != QDialog::Accepted)
            return false;
        sysDbaPassword = form.ePassword->text();
        return true;
    };
}

} // namespace norvika::data
