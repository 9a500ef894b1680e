#pragma once

// The one lookup window of the program. Drop-down editors use it as their popup: the caller makes
// one of its views current, sizes it with GetColumnWidths, fills the search field and reads the
// chosen row when it closes.

#include "PopupLookup.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace grid {
class DataGrid;
}
namespace shared {
class TvbDevExpress;
}

namespace norvika::data {

class TPopupForm : public QDialog {
    Q_OBJECT
public:
    explicit TPopupForm(TvbnData& data, QWidget* parent = nullptr);
    ~TPopupForm() override;   // stores every view's layout

    // ---- what callers use
    QLineEdit* eSearch = nullptr;
    bool DoSearch = true;                 // off while the program fills eSearch itself
    QCheckBox* cxcbAlla = nullptr;        // "Visa alla", hidden unless a caller shows it
    QPushButton* bAvancerat = nullptr;    // hidden unless a caller shows it
    std::function<void()> OnAvanceratClick;

    // The grid view of a lookup; its object name is the name its layout is stored under.
    grid::DataGrid& View(TPopupView view) const;
    // cxgSearchLevel1.GridView: the lookup shown.
    void SetView(TPopupView view);
    TPopupView CurrentView() const { return m_lookup->View(); }
    TPopupLookup& Lookup() { return *m_lookup; }
    // Shows another list in a view (see TPopupLookup::BindDataSet).
    void BindDataSet(TPopupView view, db::ClientDataSet* ds);

    // 20 + the widths of the current view's visible columns; the grid's "&Återställ" entry now
    // resets that view.
    int GetColumnWidths();

    // Shows the popup below anchor and waits for it to close; answers the result.
    int PopupBelow(QWidget* anchor);
    // The supplier drop-down (erpuLev): pops the supplier list up under editor; on OK the chosen
    // LEVNR goes to boundDataSet's field ID or, unbound, to the editor's text.
    bool DropDownLev(QLineEdit& editor, db::ClientDataSet* boundDataSet = nullptr);
    // The user drop-down (erpuUser): pops the user list up under editor; nothing is written.
    int DropDownUser(QLineEdit& editor);

    // "&Uppdatera": re-imports the current register through the accounting system.
    void bUppdateraClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void searchChanged(const QString& text);
    void setSearchText(const QString& text);
    void finish(int result);

    TvbnData& m_data;
    std::unique_ptr<TPopupLookup> m_lookup;
    std::unique_ptr<shared::TvbDevExpress> m_devExpress;
    QStackedWidget* m_views = nullptr;
    QList<grid::DataGrid*> m_grids;       // in the order of PopupViews()
    QPushButton* bUppdatera = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bAvbryt = nullptr;
    QProgressBar* m_progress = nullptr;
    bool m_hintSet = false;
};

} // namespace norvika::data
