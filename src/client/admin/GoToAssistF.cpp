/*
 * Asks for a support code and turns it into a web page for the default browser. The dialog itself
 * only collects the code: after it is accepted, the opener passes the text of eKod to
 * OpenSessionPage, which checks the configuration and gets the address from SessionPage. Both
 * functions are static and need no dialog.
 */
#include "GoToAssistF.h"

#include "Funkp.h"
#include "MakerServices.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace norvika::admin {

TGoToAssistForm::TGoToAssistForm(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("GoToAssistForm"));
    setWindowTitle(QStringLiteral("Online Support"));
    setFixedSize(315, 160);

    auto* label = new QLabel(QStringLiteral("Support Kod:"), this);
    eKod = new QLineEdit(this);
    eKod->setObjectName(QStringLiteral("eKod"));
    // Each 9 in the mask demands a digit and "_" marks an open place. The hyphens are part of the
    // field's text, which is why SessionPage picks out the digits.
    eKod->setInputMask(QStringLiteral("999-999-999;_"));
    label->setBuddy(eKod);
    auto* hint = new QLabel(QStringLiteral("Besvara frågorna som följer med Ja, Kör eller Alltid"), this);
    hint->setWordWrap(true);

    bOk = new QPushButton(QStringLiteral("&OK"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bOk->setDefault(true);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(eKod, 0, 1);
    layout->addWidget(hint, 1, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons, 2, 0, 1, 2);

    eKod->clear();
}

void TGoToAssistForm::showEvent(QShowEvent* event)
{
    // Cleared at each showing, so a dialog that is used again does not offer the previous code.
    eKod->clear();
    QDialog::showEvent(event);
}

QUrl TGoToAssistForm::SessionPage(const QString& code)
{
    const QString base = data::RemoteSupportUrl();
    QString digits;
    // isDigit also accepts digits of other scripts; the limit of 128 keeps only 0 to 9, so
    // "123-456-789" gives "123456789".
    for (QChar c : code) {
        if (c.isDigit() && c.unicode() < 128)
            digits += c;
    }
    if (base.isEmpty() || digits.isEmpty())
        return {};
    return QUrl(base + QLatin1Char('/') + digits);
}

bool TGoToAssistForm::OpenSessionPage(const QString& code)
{
    // Asked before SessionPage, whose empty result would not tell a missing setting from a code
    // without digits.
    if (data::RemoteSupportUrl().isEmpty()) {
        data::ShowErrorMsg(data::NotConfiguredMessage(QStringLiteral("Fjärrsupporten"), QStringLiteral("remotesupporthost")));
        return false;
    }
    const QUrl page = SessionPage(code);
    return page.isValid() && !page.isEmpty() && QDesktopServices::openUrl(page);
}

} // namespace norvika::admin
