/*
 * Declares a preview dialog that holds its own report, the document generated from it, and the
 * current page and zoom. The paging shortcuts all pass through GotoPage, which takes page numbers
 * counted from 1, while the stored index counts from 0. Running, cancelling and having a result
 * are tracked in separate flags, so a cancel request is only a mark that the running generation
 * has to notice.
 */
#pragma once

// The preview "Förhandsgranska": generates the report (cancellable), pages and zooms through it,
// prints it and exports it.

#include "vbReport.h"

#include "report/ReportDocument.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStatusBar;
class QToolButton;
class QWidget;

namespace norvika::reports {

enum class TZoomSetting { WholePage, PageWidth, Percent100, Custom };

class TrbPrintPreview : public QDialog {
    Q_OBJECT
public:
    explicit TrbPrintPreview(TvbReport& report, QWidget* parent = nullptr);
    ~TrbPrintPreview() override;

    QWidget* pnlPreviewBar = nullptr;
    QToolButton* spbPreviewPrint = nullptr;
    QToolButton* spbAutoSearch = nullptr;
    QToolButton* sbExport = nullptr;
    QWidget* pnlStandardButtons = nullptr;
    QToolButton* spbPreviewWhole = nullptr;
    QToolButton* spbPreviewFirst = nullptr;
    QToolButton* spbPreviewPrior = nullptr;
    QToolButton* spbPreviewNext = nullptr;
    QToolButton* spbPreviewLast = nullptr;
    QToolButton* spbPreviewWidth = nullptr;
    QToolButton* spbPreview100Percent = nullptr;
    QToolButton* spbPreviewClose = nullptr;
    QLineEdit* mskPreviewPage = nullptr;
    QLineEdit* mskPreviewPercentage = nullptr;
    QScrollArea* ppViewer1 = nullptr;
    QStatusBar* StatusBar = nullptr;

    // Generates the pages; false when cancelled or failed (the failure is shown).
    bool Generate();
    bool Busy() const { return m_busy; }
    // Only sets the flag and returns at once, so a generation may still be running after the call.
    void Cancel() { m_cancel = true; }

    int PageCount() const { return static_cast<int>(m_doc.pages.size()); }
    // Index 0 is page 1 to the user. Before any pages exist this still gives 1, although
    // PageCount() gives 0.
    int AbsolutePageNo() const { return m_page + 1; }
    void GotoPage(int pageNo);     // 1-based, clamped
    void FirstPage() { GotoPage(1); }
    // On the first page this asks for page 0 and relies on the clamping in GotoPage.
    void PriorPage() { GotoPage(AbsolutePageNo() - 1); }
    void NextPage() { GotoPage(AbsolutePageNo() + 1); }
    void LastPage() { GotoPage(PageCount()); }
    void SetZoomSetting(TZoomSetting setting);
    void SetZoomPercentage(int percent);
    double CalculatedZoom() const { return m_zoom; }
    TZoomSetting ZoomSetting() const { return m_setting; }
    // Enter in the page field: the typed number; an empty or unreadable field is an error.
    void PageFieldEnter();
    void ZoomFieldEnter();

    const report::ReportDocument& Document() const { return m_doc; }
    // Changes made through this reference act on the dialog's own object, not on the one given to
    // the constructor.
    TvbReport& Report() { return m_report; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

private:
    void setBusy(bool busy);
    void render();
    void print();
    void exportReport();
    void autoSearch();
    void updateFields();

    TvbReport m_report;
    report::ReportDocument m_doc;
    QLabel* m_pageImage = nullptr;
    int m_page = 0;
    TZoomSetting m_setting = TZoomSetting::WholePage;
    double m_zoom = 100;
    bool m_busy = false;
    bool m_cancel = false;
    bool m_generated = false;
};

} // namespace norvika::reports
