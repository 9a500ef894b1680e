#pragma once

// The export dialog "Exportera": a file name and a format; writes the previewed report to the file.

#include "ReportExport.h"

#include "report/ReportDocument.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QLineEdit;
class QPushButton;

namespace norvika::reports {

class TrbPreviewExportForm : public QDialog {
    Q_OBJECT
public:
    explicit TrbPreviewExportForm(const report::ReportDocument& doc, QWidget* parent = nullptr);

    // Opens an exported file with the desktop's program for it; tests replace it.
    static std::function<void(const QString& fileName)>& OpenFile();
    // Sends an exported file by e-mail (subject proposed: the report's name); true when it went.
    // The "&Epost" button shows only when the program set it.
    using TSendByMail = std::function<bool(const QString& fileName, TExportFormat format, const QString& subject, QWidget* parent)>;
    static TSendByMail& SendByMail();

    QString DefaultExt;
    QLineEdit* eFilnamn = nullptr;
    QButtonGroup* rgFormat = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bAvbryt = nullptr;
    QPushButton* bEpost = nullptr;

    TExportFormat Format() const;
    void SetFormat(TExportFormat format);
    // "&OK": writes the file; false when nothing was written.
    bool bOKClick();
    // "&Epost": the file written in the chosen format under the edit's name into a folder of
    // our own, then sent; the dialog closes when it went. False when nothing was sent.
    bool bEpostClick();
    void ChooseFile();

private:
    const report::ReportDocument& m_doc;
};

} // namespace norvika::reports
