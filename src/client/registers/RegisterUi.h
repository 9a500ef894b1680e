#pragma once

// Small pieces the register windows share: editors bound to a field of a client dataset, the
// approver drop-down, the account drop-down with favourites, the grid helpers with the program's
// layout store, running an action with failures shown to the user, and the top bar's navigation,
// buttons and search box.

#include "db/ClientDataSet.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QBoxLayout;
class QEvent;
class QLineEdit;
class QPushButton;
class QWidget;

namespace grid {
class DataGrid;
}

namespace shared {
class TvbDevExpress;
}

namespace norvika::data {
class TvbnData;
class TPopupForm;
}

namespace norvika::registers {

// An editor (QLineEdit, QCheckBox, QComboBox with item data, QLabel) shown from and written to one
// field of the current record. Writing puts the record in edit state first; a value the field
// refuses (its OnValidate throws) is reported and the editor shows the stored value again.
class TFaltLank : public QObject {
public:
    enum Kind { Text, Check10, CheckJN, CheckNJ, ComboData };
    TFaltLank(db::ClientDataSet& ds, QWidget* editor, const QString& field, Kind kind = Text);

    QWidget* Editor() const { return m_editor; }
    QString FieldName() const { return m_field; }
    // Shows the current record's value.
    void Refresh();
    // Writes the editor's value; false when it was refused.
    bool Commit();

private:
    QVariant editorValue() const;

    db::ClientDataSet& m_ds;
    QWidget* m_editor;
    QString m_field;
    Kind m_kind;
    bool m_committing = false;
};

// Runs action; a failure is shown in an error box. False when it failed.
bool Guarded(const std::function<void()>& action);

// The grid helpers with the program's layout store.
std::unique_ptr<shared::TvbDevExpress> DevExpress();

// The approver picker for a level-1 (-1) or level-2 (-2) field: level 2 offers only users with an
// approval limit. selected is the field's ";"-joined list; the answer on OK.
std::optional<QString> PickApprovers(data::TvbnData& data, QWidget* anchor, const QString& selected, int level,
                                     bool allowEmpty = false);

// The account drop-down (favourites first) for an account valid today, below anchor.
std::optional<QString> PickKonto(data::TvbnData& data, data::TPopupForm& popup, QWidget* anchor, const QString& text);

// An action of form (its shortcuts work anywhere in the form) named name.
QAction* FormAction(QWidget* form, const QString& text, const QString& name);

// The four record-navigation actions of a register window with their icons, a tool button each in
// bar's layout; move gets 0 (first), 1 (previous), 2 (next) or 3 (last).
struct TNavigering {
    QAction* First = nullptr;
    QAction* Previous = nullptr;
    QAction* Next = nullptr;
    QAction* Last = nullptr;
};
TNavigering AddNavigering(QWidget* form, QWidget* bar, QBoxLayout* layout, const std::function<void(int)>& move);

// Moves ds's current record as a navigation action asks (see AddNavigering).
void Flytta(db::ClientDataSet& ds, int which);

// A push button named name that shows action's text and triggers it.
QPushButton* ActionButton(QAction* action, QWidget* parent, const QString& name);

// Arrow down in the search box goes on to the grid: true when event was that key.
bool SokTillGrid(QObject* watched, QEvent* event, const QLineEdit* sok, grid::DataGrid& grid);

} // namespace norvika::registers
