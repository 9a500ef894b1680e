/*
 * Builds and runs the modal question put to the user when Visma Compact is not set to archive
 * read-in documents. The constructor lays out the text, a picture of the setting, the tick box and
 * the two buttons; Ask creates such a form, waits for the answer and hands back both the choice
 * and the tick.
 */
#include "CompactDokForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace norvika::erp::compact {

TCompactDokForm::TCompactDokForm(QWidget* parent)
    : QDialog(parent)
{
    // The window flags below replace the dialog's default set, so the frame keeps just a title and
    // a close button.
    setObjectName(QStringLiteral("CompactDokForm"));
    setWindowTitle(QStringLiteral("Dokumentinställningar i Visma Compact"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    const QChar q(QLatin1Char('"'));
    Memo1->setPlainText(QStringList{QStringLiteral("För att dokumentspårningen på leverantörsfakturan "),
                                    QStringLiteral("ska kunna uppdateras i Visma Compact måste ") + q + QStringLiteral("Arkivera "),
                                    QStringLiteral("inlästa dokument") + q + QStringLiteral(" aktiveras. Detta görs under ") + q
                                        + QStringLiteral("Register-"),
                                    QStringLiteral("Företagsinformation...") + q + QStringLiteral("."),
                                    QString(),
                                    QStringLiteral("Fortsätt överföringen utan att uppdatera "),
                                    QStringLiteral("dokumentspårningen?")}
                            .join(QLatin1Char('\n')));
    // The text has seven lines; the height leaves room for eight and 8 pixels for the frame.
    Memo1->setFixedHeight(Memo1->fontMetrics().lineSpacing() * 8 + 8);

    // Where the setting lies in the accounting program, drawn as its window shows it.
    auto* picture = new QLabel(this);
    picture->setFrameShape(QFrame::StyledPanel);
    picture->setTextFormat(Qt::RichText);
    picture->setText(QStringLiteral("<b>Register \u2192 Företagsinformation...</b><br>"
                                    "\u2611 Arkivera inlästa dokument"));
    picture->setMargin(8);

    cbDontAsk = new QCheckBox(QStringLiteral("Fråga inte igen"), this);
    bJa = new QPushButton(QStringLiteral("&Ja"), this);
    bNej = new QPushButton(QStringLiteral("&Nej"), this);
    bJa->setDefault(true);
    connect(bJa, &QPushButton::clicked, this, &QDialog::accept);
    // Esc and the window's close button also end in reject, so leaving without an answer counts as
    // "Nej".
    connect(bNej, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cbDontAsk);
    buttons->addStretch();
    buttons->addWidget(bJa);
    buttons->addWidget(bNej);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
    layout->addWidget(picture);
    layout->addLayout(buttons);
    setMinimumWidth(Memo1->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 60);
}

bool TCompactDokForm::Ask(bool& dontAsk)
{
    // Without a visible screen nobody could press a button and exec() would wait for ever, so this
    // throws before the form is made.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        throw std::logic_error("TCompactDokForm shown without a screen");
    TCompactDokForm form(QApplication::activeWindow());
    const bool yes = form.exec() == QDialog::Accepted;
    // Reported after "Nej" as well; the caller decides whether the tick then means anything.
    dontAsk = form.cbDontAsk->isChecked();
    return yes;
}

} // namespace norvika::erp::compact
