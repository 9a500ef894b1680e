#pragma once

// How the main window hosts the work lists: each list form is made by a factory registered for
// its panel when the list's library starts up, created into the panel the first time the panel is
// shown, told when its panel is shown and left, and freed at the next company or user change.
// A panel without a factory shows a short note instead of its list.

#include "MainWindowKeys.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace norvika::main {

class TMainForm;

// What the main window calls on a hosted list form. A list form is a QWidget that also derives
// from this class.
class TMainListForm {
public:
    virtual ~TMainListForm() = default;
    // The panel is shown: re-read the list. AlltidGamla keeps the focused invoice even when it has
    // left the list; the main window passes true, and false after the settings window closed.
    virtual void Uppdatera(bool AlltidGamla) { (void)AlltidGamla; }
    // The panel is about to be left: the form asks about what leaving would lose. False keeps the
    // user on the panel as it is (nothing is deactivated).
    virtual bool BekraftaLamna() { return true; }
    // The panel is left.
    virtual void Deaktivera() {}
    // The navigation column, which the list disables or hides while a card shows.
    virtual void SetMainLeftPanel(QWidget* column) { (void)column; }
    // False: the form is freed when its panel is left (the pivot form without unsaved changes).
    virtual bool KeepWhenLeft() const { return true; }
    // The parts of the form the main window's keys reach.
    virtual MainKeyForm KeyForm() { return {}; }
};

// Makes the list form of a panel into parent (the panel) for the main window. The form must
// derive from TMainListForm; nullptr when it cannot be made.
using TListFormFactory = std::function<QWidget*(TMainForm& mainForm, QWidget* parent)>;

// Registers (or with an empty factory removes) the list form of a panel ("pAttest", ...).
void RegisterListForm(const QString& panel, TListFormFactory factory);
// The factory of a panel (name compared without regard to case); empty when none is registered.
TListFormFactory ListFormFactory(const QString& panel);

} // namespace norvika::main
