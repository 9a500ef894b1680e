/*
 * Lets the user enter a mail account, test the connection and fetch its messages over POP3, saving
 * PDF attachments to a folder. Both buttons build their connection from the current text of the
 * fields through settingsOf, so what is typed is used without pressing Ok first. Engine calls
 * report a status, which check turns into an exception; each button handler catches it and shows
 * it with showError. A fetch leaves the paths of the written files in SavedFiles.
 */
#include "EPostF.h"

#include "HourGlass.h"
#include "Msgdlg.h"

#include "mail/MailEngine.h"
#include "mail/MailEngineAccess.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace norvika::capture {

namespace {

// Splits the server field at its last colon: "mailhost:995" gives host "mailhost" and port 995,
// and "mailhost" alone gives port 0. A port that is not a number also becomes 0. With a colon in
// first place there is no host before it, so the whole text is kept as host.
mail::ServerSettings settingsOf(const TEpostForm& form)
{
    mail::ServerSettings settings;
    const QString server = form.eServer->text().trimmed();
    const int colon = server.lastIndexOf(QLatin1Char(':'));
    settings.host = colon > 0 ? server.left(colon) : server;
    settings.port = colon > 0 ? server.mid(colon + 1).toInt() : 0;
    settings.user = form.eAnvandare->text().trimmed();
    // Not trimmed like the other fields, since blanks can belong to a password.
    settings.password = form.eLosenord->text();
    return settings;
}

// Lets the handlers write the mail steps one after another and leave at the first failure. The
// message is stored as UTF-8, which showError reads back.
void check(const mail::Status& status)
{
    if (!status.ok())
        throw std::runtime_error(status.message.toStdString());
}

void showError(const std::exception& e)
{
    shared::MessageDlg(QString::fromUtf8(e.what()), shared::mtError, {shared::mbOK}, 0);
}

} // namespace

TEpostForm::TEpostForm(QWidget* owner)
    : QDialog(owner)
    , AttachmentFolder(QDir::tempPath())
{
    setObjectName(QStringLiteral("EpostForm"));
    setWindowTitle(QStringLiteral("E-Post"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("E-postkonto inställningar"), this);
    auto* form = new QFormLayout(group);
    eServer = new QLineEdit(group);
    eServer->setObjectName(QStringLiteral("eServer"));
    eAnvandare = new QLineEdit(group);
    eAnvandare->setObjectName(QStringLiteral("eAnvandare"));
    eLosenord = new QLineEdit(group);
    eLosenord->setObjectName(QStringLiteral("eLosenord"));
    eLosenord->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Server:"), eServer);
    form->addRow(QStringLiteral("Användare:"), eAnvandare);
    form->addRow(QStringLiteral("Lösenord:"), eLosenord);
    layout->addWidget(group);
    // Key presses in the three fields pass through eventFilter first, which is what keeps Enter
    // from reaching the dialog and its default button.
    for (QLineEdit* edit : {eServer, eAnvandare, eLosenord})
        edit->installEventFilter(this);

    auto* buttons = new QDialogButtonBox(this);
    auto* bTesta = buttons->addButton(QStringLiteral("&Testa"), QDialogButtonBox::ActionRole);
    auto* bHamta = buttons->addButton(QStringLiteral("&Hämta"), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Avbryt"), QDialogButtonBox::RejectRole);
    // Buttons in a dialog are auto-default from the start, so without these two lines Enter could
    // start a test or a fetch.
    bTesta->setAutoDefault(false);
    bHamta->setAutoDefault(false);
    connect(bTesta, &QPushButton::clicked, this, &TEpostForm::bTestaClick);
    connect(bHamta, &QPushButton::clicked, this, &TEpostForm::bHamtaClick);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool TEpostForm::eventFilter(QObject* watched, QEvent* event)
{
    // Enter moves on to the next field, as in the other small windows of the program.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The event type was tested above, so the cast to QKeyEvent holds. Return and the keypad's
        // Enter have separate key codes, and both are wanted.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && qobject_cast<QLineEdit*>(watched)) {
            focusNextChild();
            // Marks the key as handled; passing it on would also let the dialog act on it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Only connects and disconnects, without counting or fetching messages. The success text is
// reached only if connect() reported ok, since check throws otherwise.
void TEpostForm::bTestaClick()
{
    try {
        auto store = mail::mailEngine().store(mail::Protocol::Pop3, settingsOf(*this), {}, {});
        check(store->connect());
        store->disconnect();
        shared::MessageDlg(QStringLiteral("Anslutningen verkar fungera!"), shared::mtInformation, {shared::mbOK}, 0);
    } catch (const std::exception& e) {
        showError(e);
    }
}

// Fetches and parses the messages one by one, shows each one's text and then saves its PDF
// attachments. The next message waits until the box is closed. If a step fails, the loop ends
// there, but files written before it stay on disk and in SavedFiles.
void TEpostForm::bHamtaClick()
{
    data::HourGlass wait;
    // Emptied first, so the list describes this fetch alone, also when it fails or finds no
    // messages.
    SavedFiles.clear();
    // Declared outside the try block so that the handler can still disconnect; it is null there if
    // creating the connection threw.
    std::unique_ptr<mail::StoreConnection> store;
    try {
        store = mail::mailEngine().store(mail::Protocol::Pop3, settingsOf(*this), {}, {});
        check(store->connect());
        int count = 0;
        check(store->count(count));
        if (count == 0) {
            store->disconnect();
            shared::MessageDlg(QStringLiteral("Finns inga meddelanden att hämta!"), shared::mtInformation, {shared::mbOK}, 0);
            return;
        }
        // POP3 numbers messages from 1, so the loop includes count itself: 3 messages are fetched
        // as 1, 2 and 3.
        for (int number = 1; number <= count; ++number) {
            QByteArray raw;
            check(store->fetch(number, raw));
            mail::Message message;
            check(mail::mailEngine().parse(raw, message));
            shared::MessageDlg(message.plainText, shared::mtInformation, {shared::mbOK}, 0);
            for (const mail::Attachment& attachment : message.attachments) {
                // The name is compared in upper case, so "faktura.pdf" and "FAKTURA.PDF" are both
                // taken; attachments without ".pdf" in the name are skipped.
                if (!attachment.fileName.toUpper().contains(QStringLiteral(".PDF")))
                    continue;
                // Only the attachment's own name, in the folder of the test files.
                const QString path = QDir(AttachmentFolder).filePath(QFileInfo(attachment.fileName).fileName());
                // QSaveFile writes to a temporary file and puts it in place at commit(), so an
                // interrupted write leaves no half file under the real name. An existing file of
                // that name is replaced.
                QSaveFile file(path);
                // The path is listed only when opening, writing all bytes and committing succeed;
                // otherwise the attachment is passed over and the loop goes on.
                if (file.open(QIODevice::WriteOnly) && file.write(attachment.data) == attachment.data.size() && file.commit())
                    SavedFiles << path;
            }
        }
        // The messages stay on the server: nothing was marked deleted.
        store->disconnect();
    } catch (const std::exception& e) {
        if (store)
            store->disconnect();
        showError(e);
    }
}

} // namespace norvika::capture
