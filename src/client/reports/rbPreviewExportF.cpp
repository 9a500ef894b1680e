/*
 * Lets the user pick a file name and a format, then writes a finished report document to disk, or
 * to a temporary folder for sending by mail. The format buttons carry the enum values as ids, so
 * Format() reads the choice straight from the group, and SetFormat() keeps DefaultExt in step with
 * it. Both ways of writing build the final name with ExportFileName and go through ExportDocument.
 * Opening and mailing are hooks shared by the whole program; the mail hook must be set before a
 * dialog is constructed for its button to show.
 */
#include "rbPreviewExportF.h"

#include "Funkp.h"
#include "HourGlass.h"
#include "Msgdlg.h"

#include "report/ReportError.h"

#include <QAction>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

namespace norvika::reports {

// Returns a reference to the one static hook, so assigning to the result replaces it for the whole
// program.
std::function<void(const QString&)>& TrbPreviewExportForm::OpenFile()
{
    static std::function<void(const QString&)> hook = [](const QString& fileName) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
    };
    return hook;
}

TrbPreviewExportForm::TSendByMail& TrbPreviewExportForm::SendByMail()
{
    // Starts empty; the constructor and bEpostClick both test for that before relying on it.
    static TSendByMail hook;
    return hook;
}

// Keeps only a reference to doc, so the caller's document must outlive the dialog.
TrbPreviewExportForm::TrbPreviewExportForm(const report::ReportDocument& doc, QWidget* parent) : QDialog(parent), m_doc(doc)
{
    setObjectName(QStringLiteral("rbPreviewExportForm"));
    setWindowTitle(QStringLiteral("Exportera"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Filnamn:"), this);
    eFilnamn = new QLineEdit(this);
    eFilnamn->setObjectName(QStringLiteral("eFilnamn"));
    eFilnamn->setMinimumWidth(320);
    label->setBuddy(eFilnamn);
    QAction* browse = eFilnamn->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("aBrowse"));
    row->addWidget(label);
    row->addWidget(eFilnamn, 1);
    layout->addLayout(row);

    auto* group = new QGroupBox(QStringLiteral("Format"), this);
    auto* grid = new QGridLayout(group);
    rgFormat = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        auto* rb = new QRadioButton(ExportFormatInfo(static_cast<TExportFormat>(i)).item, group);
        rb->setObjectName(QStringLiteral("rbFormat%1").arg(i));
        rgFormat->addButton(rb, i);
        // Fills the grid column by column: ids 0 and 1 go in the left column, 2 and 3 in the
        // right.
        grid->addWidget(rb, i % 2, i / 2);
    }
    layout->addWidget(group);

    auto* buttons = new QHBoxLayout;
    bEpost = new QPushButton(QStringLiteral("&Epost"), this);
    bEpost->setObjectName(QStringLiteral("bEpost"));
    bEpost->setVisible(static_cast<bool>(SendByMail()));
    bOK = new QPushButton(QStringLiteral("&OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bOK->setEnabled(false);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    buttons->addWidget(bEpost);
    buttons->addStretch(1);
    buttons->addWidget(bOK);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);

    // idClicked comes from user clicks only, so the setChecked call in SetFormat does not lead
    // back here.
    connect(rgFormat, &QButtonGroup::idClicked, this, [this](int id) { SetFormat(static_cast<TExportFormat>(id)); });
    connect(eFilnamn, &QLineEdit::textChanged, this, [this](const QString& text) { bOK->setEnabled(ExportNameAcceptable(text)); });
    connect(browse, &QAction::triggered, this, [this] { ChooseFile(); });
    connect(bOK, &QPushButton::clicked, this, [this] {
        bOKClick();
        accept();
    });
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    connect(bEpost, &QPushButton::clicked, this, [this] { bEpostClick(); });

    SetFormat(TExportFormat::Pdf);
    data::InitForm(this);
}

TExportFormat TrbPreviewExportForm::Format() const
{
    // checkedId() is -1 when no button is checked; that falls back to the format with value 0.
    return static_cast<TExportFormat>(std::max(0, rgFormat->checkedId()));
}

// Leaves the name in the edit alone; the chosen format is applied to it when ExportFileName runs.
void TrbPreviewExportForm::SetFormat(TExportFormat format)
{
    rgFormat->button(static_cast<int>(format))->setChecked(true);
    DefaultExt = ExportFormatInfo(format).ext;
}

void TrbPreviewExportForm::ChooseFile()
{
    const TExportFormatInfo& info = ExportFormatInfo(Format());
    QFileDialog dialog(this, QStringLiteral("Exportera"), eFilnamn->text());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(DefaultExt);
    dialog.setNameFilters({QStringLiteral("%1 (*.%2)").arg(info.device, DefaultExt), QStringLiteral("Alla filer (*)")});
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        eFilnamn->setText(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

// The overwrite question is about the name ExportFileName returns, which is the one written, not
// the raw text of the edit. A "no" there or a RunError gives false; declining to open the file
// afterwards still gives true.
bool TrbPreviewExportForm::bOKClick()
{
    const TExportFormat format = Format();
    const QString fileName = ExportFileName(eFilnamn->text(), format);
    if (QFileInfo::exists(fileName)
        && shared::MessageDlg(QStringLiteral("Filen finns redan, skriv över?"), shared::mtConfirmation, shared::mbYesNo, 0) != shared::mrYes)
        return false;
    try {
        data::HourGlass hourGlass;
        ExportDocument(m_doc, format, fileName);
    } catch (const report::RunError& e) {
        data::ShowErrorMsg(e.message());
        return false;
    }
    if (format != TExportFormat::Text
        && shared::MessageDlg(QStringLiteral("Starta programmet?"), shared::mtConfirmation, shared::mbYesNo, 0) == shared::mrYes
        && OpenFile())
        OpenFile()(fileName);
    return true;
}

bool TrbPreviewExportForm::bEpostClick()
{
    if (!SendByMail())
        return false;
    // The file goes by mail under its own name from a folder of our own, removed afterwards.
    QTemporaryDir folder;
    QString name = QFileInfo(ExportFileName(eFilnamn->text().trimmed(), Format())).fileName();
    // The mail button is not tied to the name check as OK is, so the edit may be empty here; the
    // file is then named from "Rapport".
    if (!ExportNameAcceptable(name))
        name = ExportFileName(QStringLiteral("Rapport"), Format());
    const QString fileName = folder.filePath(name);
    try {
        data::HourGlass hourGlass;
        ExportDocument(m_doc, Format(), fileName);
    } catch (const report::RunError& e) {
        data::ShowErrorMsg(e.message());
        return false;
    }
    if (!SendByMail()(fileName, Format(), m_doc.name, this))
        return false;
    accept();
    return true;
}

} // namespace norvika::reports
