/*
 * Fetches a typed address and shows the reply as plain text, as a check of the connection. Enter
 * in the address field is caught by eventFilter, which calls eAdressKeyDown; that runs RunTest and
 * turns its exceptions into an error box. RunTest reads the address field and HttpTimeout anew at
 * each run, so a changed value counts from the next test.
 */
#include "HttpTestF.h"
#include "HourGlass.h"

#include "Funkp.h"
#include "MakerServices.h"
#include "ReadTimeout.h"
#include "net/HttpClient.h"
#include "net/NetError.h"
#include "vbFunc.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvika::admin {

namespace {

// The hourglass for as long as the object lives.
using WaitCursor = norvika::data::HourGlass;

} // namespace

THttpTestForm::THttpTestForm(QWidget* owner)
    : QDialog(owner), HttpTimeout(data::HttpTimeoutMs())
{
    setObjectName(QStringLiteral("HttpTestForm"));
    setWindowTitle(QStringLiteral("Internet Test"));
    resize(635, 337);

    auto* label = new QLabel(QStringLiteral("Adress:"), this);
    eAdress = new QLineEdit(this);
    eAdress->setObjectName(QStringLiteral("eAdress"));
    label->setBuddy(eAdress);
    // Lets this dialog see the field's key presses before the field does, so that Enter can start
    // a test.
    eAdress->installEventFilter(this);

    mBody = new QPlainTextEdit(this);
    mBody->setObjectName(QStringLiteral("mBody"));
    mBody->setReadOnly(true);

    bStang = new QPushButton(QStringLiteral("&Stäng"), this);
    bStang->setObjectName(QStringLiteral("bStang"));
    // Otherwise QDialog could take the button as its default and let Enter close the window.
    bStang->setAutoDefault(false);
    connect(bStang, &QPushButton::clicked, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(eAdress, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(bStang);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(mBody, 1);
    layout->addLayout(bottom);

    eAdress->setFocus();
}

QString THttpTestForm::TestAddress(const QString& typed)
{
    QString address = typed;
    const qsizetype at = address.indexOf(QLatin1String("http://"), 0, Qt::CaseInsensitive);
    if (at >= 0)
        address.remove(at, 7);
    return QStringLiteral("http://") + address;
}

void THttpTestForm::RunTest()
{
    // Tied to the scope, so the cursor is restored also when the request throws.
    WaitCursor hourglass;
    net::HttpClient http;
    http.setProxy(net::ProxySettings::fromInstallation());
    http.setHeader("Accept", "text/html, */*");
    http.setHeader("Content-Type", "text/html; charset=ISO-8859-1");
    data::ReadTimeout limit(http, HttpTimeout);
    const QString address = TestAddress(eAdress->text());
    const net::HttpReply reply = limit.run(address, [&] { return http.get(address); });
    // Reached only after a completed request, which is why a failure leaves the earlier text in
    // place.
    mBody->setPlainText(reply.text());
}

void THttpTestForm::eAdressKeyDown()
{
    try {
        RunTest();
    } catch (const net::NetError& e) {
        data::ShowErrorMsg(e.message());
    } catch (const shared::Exception& e) {
        data::ShowErrorMsg(e.message());
    }
}

bool THttpTestForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == eAdress && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric keypad carries KeypadModifier, so that flag is masked out; Enter
        // with Ctrl, Shift or Alt is not taken as a test.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            eAdressKeyDown();
            // Reports the key as handled, so it does not travel on to the dialog's own Enter
            // handling.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace norvika::admin
