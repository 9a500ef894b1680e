/*
 * Asks for host, user and password and tries them on the TDataNv passed in, which is held by
 * reference and must outlive the dialog. The constructor builds and wires the widgets; the first
 * showEvent fills them from ReadLogin. bOkClick copies them into UserInformation, calls Login and
 * lets Connected decide: a connected session goes on to RememberLogin and accept, a refused one
 * leaves the dialog open with the typed values.
 */
#include "ViewerLoginF.h"

#include "DataNvM.h"
#include "LoginF.h"
#include "Msgdlg.h"
#include "ViewerStart.h"
#include "vbFunc.h"

#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace norvika::viewer {

TLoginForm::TLoginForm(TDataNv& data, QWidget* parent)
    : QDialog(parent)
    , m_data(data)
{
    setObjectName(QStringLiteral("LoginForm"));
    setWindowTitle(QStringLiteral("Login"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    auto* v = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* logo = new QLabel(this);
    logo->setPixmap(QApplication::windowIcon().pixmap(48, 48));
    head->addWidget(logo);
    auto* title = new QLabel(QStringLiteral("Norvika Viewer"), this);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    title->setFont(f);
    head->addWidget(title, 1);
    v->addLayout(head);

    auto* form = new QFormLayout;
    eHost = new QComboBox(this);
    eHost->setEditable(true);
    eHost->setToolTip(QStringLiteral("Värdnamn"));
    form->addRow(QStringLiteral("Värd:"), eHost);
    eUser = new QLineEdit(this);
    eUser->setToolTip(QStringLiteral("Användarnamn"));
    // textEdited comes from the user's typing and not from setText, so the upper-casing does not
    // call itself again, and a user name filled in by showEvent keeps its case.
    connect(eUser, &QLineEdit::textEdited, this, [this](const QString& text) {
        // setText moves the cursor to the end. Without restoring the position, a letter typed in
        // the middle of a name would send the next one to the end.
        const int pos = eUser->cursorPosition();
        eUser->setText(text.toUpper());
        eUser->setCursorPosition(pos);
    });
    auto* lUser = new QLabel(QStringLiteral("&Signatur:"), this);
    lUser->setBuddy(eUser);
    form->addRow(lUser, eUser);
    ePassword = new QLineEdit(this);
    ePassword->setEchoMode(QLineEdit::Password);
    ePassword->setToolTip(QStringLiteral("Lösenord"));
    auto* lPassword = new QLabel(QStringLiteral("&Lösenord:"), this);
    lPassword->setBuddy(ePassword);
    form->addRow(lPassword, ePassword);
    cbSpara = new QCheckBox(QStringLiteral("S&para användare"), this);
    cbSpara->setChecked(true);
    form->addRow(QString(), cbSpara);
    v->addLayout(form);

    auto* buttons = new QHBoxLayout;
    lVersion = new QLabel(this);
    buttons->addWidget(lVersion, 1);
    bOk = new QPushButton(QStringLiteral("&OK"), this);
    bOk->setDefault(true);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    v->addLayout(buttons);
    connect(bOk, &QPushButton::clicked, this, [this] { bOkClick(); });
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    for (QWidget* w : {static_cast<QWidget*>(eHost), static_cast<QWidget*>(eUser), static_cast<QWidget*>(ePassword)})
        w->installEventFilter(this);
    // The width is at least 380 and the height follows the layout: a hint of 300 x 200 gives 380 x
    // 200. The size is taken once, so hiding cbSpara later does not shrink the dialog.
    setFixedSize(sizeHint().expandedTo(QSize(380, 0)));
}

void TLoginForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog that is hidden and shown again gets this event again; the flag keeps the stored
    // values from overwriting what was typed.
    if (m_shown)
        return;
    m_shown = true;
    cbSpara->setVisible(data::TLoginLogic::SaveLoginOffered());
    lVersion->setText(QStringLiteral("Ver: ") + shared::GetFileVersionText());
    const TViewerLogin login = ReadLogin();
    eUser->setText(login.User);
    cbSpara->setChecked(login.SaveUser);
    eHost->clear();
    eHost->addItems(login.HostLookup);
    // Comes after addItems, because filling an empty combo box selects its first entry. The stored
    // host replaces that text and need not be in the list.
    eHost->setEditText(login.Host);
    if (!login.Password.isEmpty())
        ePassword->setText(login.Password);
    if (eHost->isEnabled() && eHost->isVisible())
        eHost->setFocus();
    else
        eUser->setFocus();
}

void TLoginForm::bOkClick()
{
    m_data.UserInformation.UserId = eUser->text().trimmed();
    // The password is taken as typed, while user and host are trimmed: a blank may be part of a
    // password.
    m_data.UserInformation.Password = ePassword->text();
    m_data.UserInformation.HostName = eHost->currentText().trimmed();
    try {
        // An exception from Login ends in the diagnostic log. The result is judged by Connected
        // below, so a thrown refusal and a silent one give the same message.
        m_data.Login(QString());
    } catch (const std::exception& e) {
        diag::message(QStringLiteral("Viewer login refused: ") + QString::fromUtf8(e.what()));
    }
    if (!m_data.Connected()) {
        shared::ShowError(QStringLiteral("Felaktiga användaruppgifter"));
        return;
    }
    // Where the installation offers no saving of the login, nothing is remembered here.
    if (data::TLoginLogic::SaveLoginOffered())
        RememberLogin(eUser->text().trimmed(), ePassword->text(), cbSpara->isChecked());
    accept();
}

bool TLoginForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return in one of the three fields moves the focus on. Returning true stops the event
        // here; otherwise the dialog would press its default button, OK, with the form half
        // filled.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && watched != bOk) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace norvika::viewer
