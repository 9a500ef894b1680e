/*
 * Builds the error dialog and hands the user's choice back in Svar. Each button goes through
 * answer, which stores its value before accept closes the dialog, so the value is in place when a
 * modal call returns. The result code is the same for the three buttons; only Svar tells them
 * apart.
 */
#include "mymadErrorF.h"

#include "vbFunc.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace norvika::data {

TmadErrorForm::TmadErrorForm(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("madErrorForm"));
    setWindowTitle(QStringLiteral("Fel"));
    setFixedSize(507, 117);

    Image = new QLabel(this);
    Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    Image->setAlignment(Qt::AlignTop);

    lMessage = new QLabel(this);
    lMessage->setObjectName(QStringLiteral("lMessage"));
    lMessage->setWordWrap(true);
    // The window cannot grow, so wrapped text higher than 63 pixels is cut off.
    lMessage->setFixedSize(430, 63);
    lMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    bSend = new QPushButton(QStringLiteral("V&isa felrapport..."), this);
    bSend->setObjectName(QStringLiteral("bSend"));
    bContinue = new QPushButton(QStringLiteral("&Fortsätt"), this);
    bContinue->setObjectName(QStringLiteral("bContinue"));
    bAvsluta = new QPushButton(QStringLiteral("&Avsluta"), this);
    bAvsluta->setObjectName(QStringLiteral("bAvsluta"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press one
    // of them.
    for (QPushButton* b : {bSend, bContinue, bAvsluta})
        b->setAutoDefault(false);

    connect(bSend, &QPushButton::clicked, this, [this] { answer(mmsSend); });
    connect(bContinue, &QPushButton::clicked, this, [this] { answer(mmsContiue); });
    connect(bAvsluta, &QPushButton::clicked, this, [this] { answer(mmsClose); });

    auto* top = new QHBoxLayout;
    top->addWidget(Image, 0, Qt::AlignTop);
    top->addWidget(lMessage, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bSend);
    buttons->addStretch(1);
    buttons->addWidget(bContinue);
    buttons->addWidget(bAvsluta);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

void TmadErrorForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A button the caller has disabled cannot take the focus, so the focus falls to "&Avsluta"
    // when the program cannot go on.
    if (!shared::TryFocus(bContinue))
        shared::TryFocus(bAvsluta);
}

void TmadErrorForm::answer(TmymadSvar svar)
{
    Svar = svar;
    accept();
}

} // namespace norvika::data
