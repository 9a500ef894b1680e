/*
 * Takes certain keys of the main window before the focused control gets them. For each key event
 * the filter fetches a fresh description of the active form, DecideMainKey picks an action from
 * the key, the held modifiers and buttons and that form, and Run carries it out on the same form.
 * Deciding is kept apart from acting because one key can pass the filter twice, as
 * ShortcutOverride and as KeyPress, and may act only on the second.
 */
#include "MainWindowKeys.h"

#include "vbFunc.h"
#include "log/DiagnosticLog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace norvika::main {

namespace {

using Kind = MainKeyForm::Kind;

// Ctrl+Home on the numeric keypad arrives as Control plus Keypad; with the keypad bit masked out
// it equals ControlModifier, so the exact comparisons in DecideMainKey still match.
Qt::KeyboardModifiers held(Qt::KeyboardModifiers modifiers)
{
    return modifiers & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
}

// Visible by the control's own switch, whatever its parents show: a button on the card counts
// as visible while the list covers the card.
bool shown(const QWidget* widget)
{
    // Null counts as not shown, so form fields that were left null can be passed straight in.
    if (!widget)
        return false;
    return widget->parentWidget() ? widget->isVisibleTo(widget->parentWidget()) : !widget->isHidden();
}

// The kinds whose cards can be stepped through with Ctrl+Home and its companions.
// UnregisteredPages is left out, so there those keys go to the control.
bool listForm(Kind kind)
{
    return kind == Kind::WorkList || kind == Kind::SupplierRegister || kind == Kind::ObjectList;
}

// The next control in the tab order of the same window that takes the focus.
void focusNextControl(QWidget* current)
{
    if (!current)
        return;
    QWidget* window = current->window();
    // The focus chain is a ring, so coming back to current means that no other control qualifies
    // and the focus stays where it is.
    for (QWidget* w = current->nextInFocusChain(); w && w != current; w = w->nextInFocusChain()) {
        // The bit test also accepts StrongFocus and WheelFocus, which both contain TabFocus.
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

} // namespace

MainKeyAction DecideMainKey(int key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, const MainKeyForm& form)
{
    const bool alone = held(modifiers) == Qt::NoModifier && buttons == Qt::NoButton;
    const bool ctrlAlone = held(modifiers) == Qt::ControlModifier && buttons == Qt::NoButton;
    switch (key) {
    case Qt::Key_F1:
        return alone ? MainKeyAction::SupportPage : MainKeyAction::None;
    case Qt::Key_F5:
        if (!alone)
            return MainKeyAction::None;
        // This must come before the page button: UnregisteredPages also belongs to cardFamily, so
        // without a selected thumbnail, or with the panel hidden, F5 falls through to
        // PageFullScreen.
        if (form.kind == Kind::UnregisteredPages && shown(form.pBilder) && form.thumbnailSelected && form.thumbnailSelected())
            return MainKeyAction::ShowFullScreen;
        if ((form.cardFamily() || form.kind == Kind::SupplierRegister) && form.sbFullScreen)
            return MainKeyAction::PageFullScreen;
        return MainKeyAction::None;
    case Qt::Key_F6:
        return form.cardFamily() && shown(form.bKonteraMall) && form.aMall ? MainKeyAction::Template : MainKeyAction::None;
    case Qt::Key_F10:
        return alone && form.kind != Kind::None ? MainKeyAction::Save : MainKeyAction::None;
    case Qt::Key_Home:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
        // pLista needs its own null test, since shown(nullptr) is false and would pass for a list
        // hidden behind a card.
        if (!ctrlAlone || !listForm(form.kind) || !form.pLista || shown(form.pLista))
            return MainKeyAction::None;
        return key == Qt::Key_Home     ? MainKeyAction::First
            : key == Qt::Key_PageUp   ? MainKeyAction::Previous
            : key == Qt::Key_PageDown ? MainKeyAction::Next
                                      : MainKeyAction::Last;
    default:
        return MainKeyAction::None;
    }
}

MainWindowKeys::MainWindowKeys(QWidget* mainWindow, std::function<MainKeyForm()> activeForm, std::function<void()> supportPage)
    : QObject(mainWindow)
    , m_mainWindow(mainWindow)
    , m_activeForm(std::move(activeForm))
    , m_supportPage(std::move(supportPage))
{
    // A filter on the application sees the events of other windows and objects too, so eventFilter
    // has to narrow them down itself.
    qApp->installEventFilter(this);
}

bool MainWindowKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    // Qt hands a key to the native window object before the focused widget; skipping non-widgets
    // avoids acting on it there as well. A dialog is its own window(), so its keys pass untouched.
    if (!watched->isWidgetType() || !m_mainWindow || static_cast<QWidget*>(watched)->window() != m_mainWindow)
        return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    // Without a callback the form has Kind::None, which leaves F1 as the one key that can act.
    const MainKeyForm form = m_activeForm ? m_activeForm() : MainKeyForm{};
    const MainKeyAction action = DecideMainKey(keyEvent->key(), keyEvent->modifiers(), QGuiApplication::mouseButtons(), form);
    if (action == MainKeyAction::None)
        return false;
    // Keep a shortcut of the control from taking the key; the key press that follows is ours.
    event->accept();
    if (event->type() == QEvent::KeyPress)
        Run(action, form);
    return true;
}

void MainWindowKeys::Run(MainKeyAction action, const MainKeyForm& form)
{
    switch (action) {
    case MainKeyAction::None:
        break;
    case MainKeyAction::SupportPage:
        if (m_supportPage)
            m_supportPage();
        break;
    case MainKeyAction::ShowFullScreen:
        if (form.ShowFullScreen)
            form.ShowFullScreen();
        break;
    case MainKeyAction::PageFullScreen:
        // No null test is needed after DecideMainKey, which returns PageFullScreen only with a
        // button present, and Template only with aMall. A direct caller of Run must keep to the
        // same rule.
        form.sbFullScreen->click();
        break;
    case MainKeyAction::Template:
        form.aMall->trigger();
        break;
    case MainKeyAction::Save:
        save(form);
        break;
    case MainKeyAction::First:
    case MainKeyAction::Previous:
    case MainKeyAction::Next:
    case MainKeyAction::Last: {
        QAction* move = action == MainKeyAction::First      ? form.aFirst
                      : action == MainKeyAction::Previous ? form.aPrevioues
                      : action == MainKeyAction::Next     ? form.aNext
                                                          : form.aLast;
        // DecideMainKey does not check the move actions, so a missing one means the key is
        // consumed without effect.
        if (move)
            move->trigger();
        break;
    }
    }
}

void MainWindowKeys::save(const MainKeyForm& form)
{
    // Leaving the control posts the value being edited before the save reads it.
    const QPointer<QWidget> previous = QApplication::focusWidget();
    // The previous control is held in a QPointer because the click below may delete it; the
    // pointer is then null when the focus is to be put back.
    focusNextControl(previous);

    const bool saves = form.cardFamily() || form.kind == Kind::SupplierRegister || form.kind == Kind::ObjectList;
    if (!saves || !form.bSpara || !form.bSpara->isEnabled())
        return;
    // The click stays outside the try block, so that only focus failures are swallowed and not
    // those of the save.
    form.bSpara->click();
    if (form.kind == Kind::UnregisteredPages)
        return;
    try {
        if (form.kind == Kind::ObjectList) {
            if (form.form)
                form.form->setFocus();
        } else if (!(previous && shared::TryFocus(previous)) && form.kind == Kind::WorkList) {
            // Reached in a work list when the earlier control is gone or refuses the focus. The
            // supplier register has no such fallback.
            shared::TryFocus(form.cxpeLevId);
        }
    } catch (...) {
        // The focus is a convenience; the save is done.
        diag::caught(QStringLiteral("Fokus kunde inte flyttas efter sparandet"));
    }
}

} // namespace norvika::main
