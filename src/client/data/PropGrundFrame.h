#pragma once

// The base of every settings page. A settings window creates its pages, calls Initiera once on
// each, Ladda when a page is shown and Close when it is left, and Spara or Avbryt from its save
// and cancel commands. A page tells its window through EditEvent when editing starts and ends,
// so that the window can lock its navigation while the page holds unsaved changes.

#include <QFrame>
#include <QString>

#include <functional>

class QAbstractItemView;
class QAction;
class QMenu;
class QProgressBar;

namespace norvika::data {

class TvbnData;
class TvbDefault;

// Sender: the page; InEdit: true when the page starts holding unsaved changes, false when it
// saved or dropped them.
using TFramePropEditEvent = std::function<void(QObject* Sender, bool InEdit)>;

// What the pages' grid menu does, given by the libraries that own grid export and stored grid
// layouts. An entry whose tool is not set is disabled.
struct TPropGridTools {
    // "&Export...": the Excel export dialog for the view.
    std::function<void(QAbstractItemView* view, QWidget* owner)> Export;
    // "&Spara som Excel...": saves the view to an Excel file.
    std::function<void(QAbstractItemView* view, QWidget* owner)> SaveAsExcel;
    // "&Återställ": the view's stored layout back to its design, stored under the page's name.
    std::function<void(QAbstractItemView* view, const QString& componentName)> ResetLayout;
};

class TFramePropGrund : public QFrame {
    Q_OBJECT
public:
    // data: the data module whose company the page edits; nullptr: the session's (vbnData).
    explicit TFramePropGrund(QWidget* owner = nullptr, TvbnData* data = nullptr);
    ~TFramePropGrund() override;

    TFramePropEditEvent EditEvent;
    // Set by a page while it fills its controls, so that their change events are no edits.
    bool isLoading = false;
    // True when the page is embedded in the new-company wizard.
    bool CalledFromWizard = false;
    // Set while Ladda is to show what a company without any settings has (the defaults),
    // reading no database: the new-company wizard's pages before anything is copied.
    bool DefaultsOnly = false;
    TvbnData* Data = nullptr;

    // The grid menu and the grid that shows it (on a cell or on empty space of the grid).
    QMenu* pmGrid = nullptr;
    QAction* aExport = nullptr;
    QAction* aSparaExcel = nullptr;
    QAction* aAterstall = nullptr;
    void SetPopupGrid(QAbstractItemView* grid);
    QAbstractItemView* PopupGrid() const { return m_popupGrid; }

    // Once after creation; every override calls the base first.
    virtual void Initiera();
    // The page is shown: its settings into its controls.
    virtual void Ladda();
    // The page is left.
    virtual void Close();
    // Focuses AControl when it can take the focus.
    virtual void SetAktivControl(QWidget* AControl);
    // Stores the settings; false keeps the page in edit. The base ends the edit state and
    // returns true.
    virtual bool Spara();
    // Drops the edits. The base ends the edit state.
    virtual void Avbryt();
    // Enables or disables the page's editing controls.
    virtual void SetEditMode(bool AStatus);

    // Advances the bar by 10 and lets pending window messages run (long register imports).
    static void StepProgress(QProgressBar* AProgressBar);

    // Program-wide; the program sets it once the grid tools exist.
    static TPropGridTools& GridTools();

    // The data module whose settings the page edits: Data, or the session's.
    TvbnData* DataModule() const;

protected:
    // Tells the window through EditEvent, when one is assigned.
    void DoEditEvent(bool InEdit);
    // A page's save as one unit of work: writes runs on a settings store of the page's data
    // module and everything it wrote is committed together; then afterCommit does what cannot be
    // rolled back (registry, files); then the base Spara ends the edit state. When a write or the
    // commit fails none of the page's settings stays written, the page stays in edit and the
    // error goes to the caller.
    void SaveInUnitOfWork(const std::function<void(TvbDefault&)>& writes,
                          const std::function<void()>& afterCommit = {});

private:
    void showGridMenu(const QPoint& position);
    void updateGridMenu();

    QAbstractItemView* m_popupGrid = nullptr;
};

} // namespace norvika::data
