#pragma once

// The approver picker ("Välj användare"): the offered users on the left ("Tillgängliga"), the
// chosen ones on the right ("Valda"). The coding frame, the registers and the settings pages show
// it as a dialog or in the drop-down of their approver fields; the window's finished signal
// carries OK or Cancel to whichever hosts it.

#include "SelectUsers.h"

#include <QDialog>

class QAction;
class QLineEdit;
class QPushButton;

namespace grid {
class DataGrid;
}

namespace norvika::invoice {

class TSelectUsersForm : public QDialog, public TSelectUsers {
    Q_OBJECT
public:
    explicit TSelectUsersForm(data::TvbnData& data, QWidget* owner = nullptr);
    ~TSelectUsersForm() override;

    QLineEdit* eSearch = nullptr;
    grid::DataGrid* cxgUsers = nullptr;       // "Tillgängliga"
    grid::DataGrid* cxgSelectUsers = nullptr; // "Valda"
    QAction* aAdd = nullptr;                  // "&Lägg till"
    QAction* aRemove = nullptr;               // "Ta &bort"
    QAction* aOk = nullptr;                   // "&Ok"
    QAction* aAvbryt = nullptr;               // "&Avbryt"

    // Fills the window (call it each time before showing) and focuses the search box.
    void SetSelectedUsers(const QString& AUserList, int ATyp, int AInvoiceNr);
    void CloseManual();
    // Enables the four actions by their rules.
    void UpdateActions();

    // The user ids of the selected rows of a list.
    QStringList SelectedIds(grid::DataGrid& list) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void addSelected();
    void removeSelected();
    void search(const QString& text);
};

} // namespace norvika::invoice
