#pragma once

// The main window's keys. The main window sees every key before the control in focus: F1 opens
// the support page, F5 shows the current page full screen, F6 runs the card's coding template,
// F10 saves from the keyboard, and Ctrl+Home/Page Up/Page Down/End move through the list while a
// card is showing.

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QAction;
class QWidget;

namespace norvika::main {

// The parts of the active list form that the keys reach. The main window fills it from its
// active form on each key; what the form lacks stays null.
struct MainKeyForm {
    enum class Kind {
        None,               // no list form is active
        UnregisteredPages,  // the list of unregistered pages (of the invoice-card family)
        WorkList,           // an invoice work list (of the invoice-card family)
        SupplierRegister,
        ObjectList,         // a cost-object register
    };
    Kind kind = Kind::None;
    QWidget* form = nullptr;
    QWidget* pLista = nullptr;                // the list panel; hidden while a card shows
    QAction* aFirst = nullptr;
    QAction* aPrevioues = nullptr;
    QAction* aNext = nullptr;
    QAction* aLast = nullptr;
    QAbstractButton* bSpara = nullptr;        // the form's save button
    QAbstractButton* bKonteraMall = nullptr;  // the card's template button
    QAction* aMall = nullptr;                 // the card's template action
    QAbstractButton* sbFullScreen = nullptr;  // the page toolbar's full-screen button
    QWidget* pBilder = nullptr;               // unregistered pages: the thumbnails panel
    std::function<bool()> thumbnailSelected;  // unregistered pages: a thumbnail is selected
    std::function<void()> ShowFullScreen;     // unregistered pages: the selected picture full screen
    QWidget* cxpeLevId = nullptr;             // work list: the coding frame's supplier field

    bool cardFamily() const { return kind == Kind::UnregisteredPages || kind == Kind::WorkList; }
};

enum class MainKeyAction {
    None,              // not a key of the main window here: the control gets it
    SupportPage,
    ShowFullScreen,    // the unregistered pages' ShowFullScreen
    PageFullScreen,    // click the page toolbar's full-screen button
    Template,          // the card's aMall
    Save,              // F10: post the edit, save, put the focus back
    First,
    Previous,
    Next,
    Last,
};

// Which action a key takes with the active form; the first matching row wins. "Alone" means no
// modifier and no mouse button held (the keypad flag does not count).
MainKeyAction DecideMainKey(int key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, const MainKeyForm& form);

// The key handling of the main window: an event filter on the application that acts on key
// presses whose window is the main window, before the control in focus, and consumes the keys it
// acts on. It installs itself on construction.
class MainWindowKeys : public QObject {
    Q_OBJECT
public:
    MainWindowKeys(QWidget* mainWindow, std::function<MainKeyForm()> activeForm, std::function<void()> supportPage);

    // Carries out the action on the form; a failing save passes its exception on.
    void Run(MainKeyAction action, const MainKeyForm& form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void save(const MainKeyForm& form);

    QPointer<QWidget> m_mainWindow;
    std::function<MainKeyForm()> m_activeForm;
    std::function<void()> m_supportPage;
};

} // namespace norvika::main
