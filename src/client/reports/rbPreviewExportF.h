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
    // Sends an exported file by e-mail; the "&Epost" button shows only when the program set it.
    static std::function<void(const QString& fileName, QWidget* parent)>& SendByMail();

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
    void bEpostClick();
    void ChooseFile();

private:
    const report::ReportDocument& m_doc;
};

} // namespace norvika::reports
