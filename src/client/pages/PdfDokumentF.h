#pragma once

// The PDF document window "Pdf-Dokument": a PDF shown page by page on A4 (as the PDF wrapper
// lays it out), printed and exported byte for byte as it was given. Shown modally by its opener,
// or embedded with its close button.

#include "PageDocument.h"
#include "PdfUnit.h"

#include <QByteArray>
#include <QDialog>

#include <functional>

class QAction;
class QLabel;
class QPrinter;
class QSpinBox;
class QToolButton;

namespace norvika::pages {

class TPageView;

class TPdfDokumentForm : public QDialog {
    Q_OBJECT
public:
    explicit TPdfDokumentForm(QWidget* parent = nullptr);
    ~TPdfDokumentForm() override;

    // ---- fields
    shared::TvbPdf* swPdf = nullptr;
    qint32 pdfHandle = 0;
    qint32 AntalSidor = 0;
    // The PDF's bytes exactly as given, before any A4 layout.
    QByteArray Stream;

    // Raise the wrapper's EmyException when the PDF cannot be opened (the window is then not
    // shown by its opener).
    void LoadPdf(const QByteArray& PdfStream);
    void LoadPdfFile(const QString& AFileName);
    void VisaSida(int N);

    // ---- components
    TPageDocument Document;
    TPageView* enSida = nullptr;
    QSpinBox* eSida = nullptr;
    QLabel* lSidor = nullptr;
    QAction* aFirst = nullptr;
    QAction* aPrior = nullptr;
    QAction* aNext = nullptr;
    QAction* aLast = nullptr;
    QToolButton* sbFirst = nullptr;
    QToolButton* sbPrevious = nullptr;
    QToolButton* sbNext = nullptr;
    QToolButton* sbLast = nullptr;
    QToolButton* spbPreviewWhole = nullptr;
    QToolButton* spbPreviewWidth = nullptr;
    QToolButton* spbPreview100Percent = nullptr;
    QToolButton* sbPrint = nullptr;
    QToolButton* sbExport = nullptr;
    QToolButton* sbClose = nullptr;

    void sbPrintClick();
    void sbExportClick();

    // The dialogs of printing and export; tests answer them instead.
    struct TDialogs {
        std::function<bool(QPrinter& printer, int& from, int& to)> Print;
        std::function<QString(QWidget* parent)> SaveFileName;
    } Dialogs;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void opened();
    void updateNavigation();
    void applyZoom();
};

} // namespace norvika::pages
