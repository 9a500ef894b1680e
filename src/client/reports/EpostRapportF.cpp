/*
 * Asks for the recipients and subject of an exported report and mails the file as an attachment.
 * The constructor builds the fields and enables sending only while the recipient line has text. A
 * click on bSkicka runs bSkickaClick, which checks the addresses, fills an epost::TEpostFil and
 * hands it to epost::SkickaFil. The dialog closes as accepted only when that method returns true.
 */
#include "EpostRapportF.h"

#include "EpostFil.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "vbFunc.h"

#include "log/DiagnosticLog.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvika::reports {

TEpostRapportForm::TEpostRapportForm(data::TvbnData& data, const QString& fileName, TExportFormat format, const QString& subject,
                                     QWidget* parent)
    : QDialog(parent), m_data(data), m_fileName(fileName), m_format(format)
{
    setObjectName(QStringLiteral("EpostRapportForm"));
    setWindowTitle(QStringLiteral("Skicka med e-post"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    eTill = new QLineEdit(this);
    eTill->setObjectName(QStringLiteral("eTill"));
    eTill->setMinimumWidth(360);
    eTill->setPlaceholderText(QStringLiteral("namn@foretag.se; namn2@foretag.se"));
    eArende = new QLineEdit(subject, this);
    eArende->setObjectName(QStringLiteral("eArende"));
    form->addRow(QStringLiteral("&Till:"), eTill);
    form->addRow(QStringLiteral("Ä&rende:"), eArende);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bSkicka = new QPushButton(QStringLiteral("&Skicka"), this);
    bSkicka->setObjectName(QStringLiteral("bSkicka"));
    bSkicka->setDefault(true);
    // Starts disabled because eTill is created empty, and textChanged fires only on a later edit.
    // Text of blanks alone keeps it disabled too, as the handler trims before it tests.
    bSkicka->setEnabled(false);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    buttons->addWidget(bSkicka);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);
    connect(eTill, &QLineEdit::textChanged, this, [this](const QString& text) { bSkicka->setEnabled(!text.trimmed().isEmpty()); });
    connect(bSkicka, &QPushButton::clicked, this, [this] {
        if (bSkickaClick())
            accept();
    });
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    data::InitForm(this);
}

bool TEpostRapportForm::bSkickaClick()
{
    // KontrolleraMottagare answers with an error text, and an empty answer means the addresses
    // passed. This runs before any mail is built, so a bad address costs no connection.
    if (const QString wrong = epost::KontrolleraMottagare(eTill->text()); !wrong.isEmpty()) {
        data::ShowErrorMsg(wrong);
        eTill->setFocus();
        return false;
    }
    epost::TEpostFil fil;
    fil.Till = eTill->text();
    fil.Arende = eArende->text().trimmed();
    fil.FilNamn = m_fileName;
    fil.MimeType = ExportFormatInfo(m_format).mimeType;
    // Only the last part of the path goes into the body: "C:/temp/rapport.xlsx" gives "Bifogad
    // fil: rapport.xlsx".
    fil.Text = QStringLiteral("Bifogad fil: %1").arg(QFileInfo(m_fileName).fileName());
    try {
        // Lives inside the try block, so it is destroyed before the catch shows its message.
        data::HourGlass hourGlass;
        // The protocol goes to the diagnostic log when it is on; the engine masks the login.
        epost::SkickaFil(m_data, fil, [](const QString& line) {
            if (diag::isActive())
                diag::message(line);
        });
    } catch (const shared::EmyException& e) {
        data::ShowErrorMsg(e.message());
        return false;
    }
    return true;
}

} // namespace norvika::reports
