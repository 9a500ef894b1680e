/*
 * Builds the note dialog in code and decides, each time it is shown, how the space is shared and
 * where the cursor starts. The opener sets texts, read-only state and the comment box before
 * showing it, since setVisible reads them at that moment. Ok and Avbryt only close the dialog with
 * accept or reject; storing the note is left to the opener.
 */
#include "NoteringF.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvika::invoice {

TNoteringForm::TNoteringForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("NoteringForm"));
    setWindowTitle(QStringLiteral("Notering"));
    resize(694, 474);

    auto* layout = new QVBoxLayout(this);
    auto* subject = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Ärende:"), this);
    eSubject = new QLineEdit(this);
    eSubject->setObjectName(QStringLiteral("eSubject"));
    label->setBuddy(eSubject);
    subject->addWidget(label);
    subject->addWidget(eSubject, 1);
    layout->addLayout(subject);

    mBody = new QPlainTextEdit(this);
    mBody->setObjectName(QStringLiteral("mBody"));
    mKommentar = new QPlainTextEdit(this);
    mKommentar->setObjectName(QStringLiteral("mKommentar"));
    mKommentar->hide();
    layout->addWidget(mBody, 1);
    layout->addWidget(mKommentar, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    // The subject starts blank and no textChanged has come yet, so the button must start disabled
    // by hand.
    bOk->setEnabled(false);
    bOk->setDefault(true);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);

    // Also fires when the opener fills in the subject by code, so a stored note enables Ok. Blanks
    // alone do not.
    connect(eSubject, &QLineEdit::textChanged, this, [this](const QString& text) { bOk->setEnabled(!text.trimmed().isEmpty()); });
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
}

// Both show and exec pass through here, so the setup runs however the dialog is opened.
void TNoteringForm::setVisible(bool visible)
{
    if (visible) {
        // The note takes the whole area unless the comment shares it.
        auto* layout = static_cast<QVBoxLayout*>(this->layout());
        // isVisibleTo tells whether the comment would show with the dialog; isVisible would still
        // be false before the first showing. With the comment the stretch is 2 to 1.
        layout->setStretchFactor(mBody, mKommentar->isVisibleTo(this) ? 2 : 1);
    }
    QDialog::setVisible(visible);
    if (!visible)
        return;
    // A locked subject passes the focus to the comment if that is shown; otherwise Qt's own choice
    // stands.
    if (eSubject->isEnabled() && !eSubject->isReadOnly())
        eSubject->setFocus();
    else if (mKommentar->isVisibleTo(this))
        mKommentar->setFocus();
}

} // namespace norvika::invoice
