/*
 * Builds the settings dialog in code, with one group for the login and one for the times, side by
 * side above the buttons. The public edits are its whole interface: the caller fills them before
 * the dialog opens and reads them again once it has been accepted. OK and Avbryt merely end the
 * dialog with their result, so checking, rounding and storing the values is left to the caller.
 */
#include "PropNASF.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>


namespace norvika::reminder {

namespace {

// A spin edit without limits of its own; the caller rounds what it reads.
QDoubleSpinBox* timeEdit(QWidget* parent, const char* name)
{
    auto* edit = new QDoubleSpinBox(parent);
    edit->setObjectName(QLatin1String(name));
    // A QDoubleSpinBox starts with a range of 0 to 99.99. Without this line a stored interval of
    // 120 would be clamped to about 100 when the form is filled, and OK would hand back the
    // clamped value.
    edit->setRange(-1e9, 1e9);
    edit->setDecimals(1);
    edit->setSingleStep(1);
    return edit;
}

} // namespace

TPropNASForm::TPropNASForm(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("PropNASForm"));
    setWindowTitle(QStringLiteral("Inställningar"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    auto* gbUser = new QGroupBox(QStringLiteral("Användare"), this);
    gbUser->setObjectName(QStringLiteral("gbAnvandare"));
    eHost = new QLineEdit(gbUser);
    eHost->setObjectName(QStringLiteral("eHost"));
    eUser = new QLineEdit(gbUser);
    eUser->setObjectName(QStringLiteral("eUser"));
    // The limit also cuts text set by the program, not only typed text.
    eUser->setMaxLength(6);
    // User ids are stored in capitals, typed or pasted.
    connect(eUser, &QLineEdit::textEdited, eUser, [this](const QString& text) {
        // textEdited fires for the user's input but not for setText, so the handler does not call
        // itself. setText moves the cursor to the end, hence the saved position: a "b" typed into
        // "AC" gives "AbC" with the cursor at 2, and it is still at 2 in "ABC".
        const QString upper = text.toUpper();
        if (upper != text) {
            const int position = eUser->cursorPosition();
            eUser->setText(upper);
            eUser->setCursorPosition(position);
        }
    });
    ePassword = new QLineEdit(gbUser);
    ePassword->setObjectName(QStringLiteral("ePassword"));
    ePassword->setEchoMode(QLineEdit::Password);
    auto* userForm = new QFormLayout(gbUser);
    userForm->addRow(QStringLiteral("&Värd:"), eHost);
    userForm->addRow(QStringLiteral("&Signatur:"), eUser);
    userForm->addRow(QStringLiteral("&Lösenord:"), ePassword);

    auto* gbTider = new QGroupBox(QStringLiteral("Tider"), this);
    gbTider->setObjectName(QStringLiteral("gbTider"));
    eIntervall = timeEdit(gbTider, "eIntervall");
    eVisning = timeEdit(gbTider, "eVisning");
    auto* timeForm = new QFormLayout(gbTider);
    timeForm->addRow(QStringLiteral("Intervall (min):"), eIntervall);
    timeForm->addRow(QStringLiteral("Visning (sek):"), eVisning);

    bOK = new QPushButton(QStringLiteral("&OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);

    auto* groups = new QHBoxLayout;
    groups->addWidget(gbUser, 3);
    groups->addWidget(gbTider, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bOK);
    buttons->addWidget(bAvbryt);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);
    // The client area the form was drawn with, or what its texts need when that is more.
    resize(sizeHint().expandedTo(QSize(399, 153)));
}

} // namespace norvika::reminder
