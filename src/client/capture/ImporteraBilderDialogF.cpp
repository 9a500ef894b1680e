/*
 * Builds the question box of the folder import, an icon and a message label above a row of
 * buttons, where each button closes the dialog with its own result number.
 */
#include "ImporteraBilderDialogF.h"

#include "ImporteraBilder.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace norvika::capture {

TImporteraBilderDialogForm::TImporteraBilderDialogForm(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Importera bilder"));
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    lMeddelande = new QLabel(this);
    lMeddelande->setObjectName(QStringLiteral("lMeddelande"));
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(lMeddelande, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    const struct {
        const char* text;
        int result;
    } entries[] = {{"&Ja", iaJa}, {"&Nej", iaNej}, {"&Visa", iaVisa}};
    for (const auto& entry : entries) {
        auto* button = new QPushButton(QString::fromUtf8(entry.text), this);
        // Copied to a local and captured by value, because the table and the loop variable are
        // gone by the time a button is clicked. Closing the window or pressing Escape gives
        // QDialog's own 0, which is none of the three answers.
        const int result = entry.result;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        buttons->addWidget(button);
        // Enter therefore answers "&Ja".
        if (result == iaJa)
            button->setDefault(true);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // A fixed border: the dialog keeps the size its texts need.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace norvika::capture
