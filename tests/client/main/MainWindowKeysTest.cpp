// The main window's keys: the decision table, and real key presses on a shown window with a list
// form's controls (F10 posts, saves and puts the focus back; keys the window does not act on
// reach the control; other windows keep their keys).
#include "MainWindowKeys.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace norvika::main;

namespace {

using Kind = MainKeyForm::Kind;
using A = MainKeyAction;

// An edit that records the keys that reach it.
class KeyEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // Holds Qt key codes in the order they arrived. A key that the window takes for itself never
    // gets here, which is how the tests tell the two outcomes apart.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The key is recorded first and then handled as usual, so the edit still behaves like an
        // ordinary QLineEdit.
        keys << event->key();
        QLineEdit::keyPressEvent(event);
    }
};

// A list form as the main window shows it: the list panel, the card with its edits and buttons,
// the thumbnails panel, and the navigation and template actions.
class ListFormWindow : public QWidget {
public:
    // The order of creation matters, because Qt builds the Tab order from it. nextEdit is made
    // directly after edit, so leaving edit forwards lands on nextEdit, and the F10 tests depend on
    // that.
    ListFormWindow()
    {
        auto* layout = new QVBoxLayout(this);
        form = new QWidget(this);
        form->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(form);
        auto* formLayout = new QVBoxLayout(form);
        pLista = new QWidget(form);
        pBilder = new QWidget(form);
        edit = new KeyEdit(form);
        nextEdit = new KeyEdit(form);
        cxpeLevId = new KeyEdit(form);
        bSpara = new QPushButton(QStringLiteral("&Spara"), form);
        bKonteraMall = new QPushButton(QStringLiteral("Mall"), form);
        sbFullScreen = new QPushButton(QStringLiteral("Fullskärm"), form);
        for (QWidget* w : {pLista, pBilder, static_cast<QWidget*>(edit), static_cast<QWidget*>(nextEdit),
                           static_cast<QWidget*>(cxpeLevId), static_cast<QWidget*>(bSpara), static_cast<QWidget*>(bKonteraMall),
                           static_cast<QWidget*>(sbFullScreen)})
            formLayout->addWidget(w);
        // The buttons stay out of the Tab order, so that moving the focus on from a field can only
        // end in another field or the form.
        bSpara->setFocusPolicy(Qt::NoFocus);
        bKonteraMall->setFocusPolicy(Qt::NoFocus);
        sbFullScreen->setFocusPolicy(Qt::NoFocus);
        // The loop runs over the addresses of the five members. Each lambda copies such an
        // address, which stays valid as long as the window lives, and reads the action through it
        // when triggered.
        for (QAction** a : {&aFirst, &aPrevioues, &aNext, &aLast, &aMall}) {
            *a = new QAction(form);
            QObject::connect(*a, &QAction::triggered, form, [this, a] { triggered << *a; });
        }
        QObject::connect(bSpara, &QPushButton::clicked, form, [this] {
            ++saves;
            // The focus is noted before onSave runs, because that callback may disable the field
            // or move the focus itself.
            focusAtSave = QApplication::focusWidget();
            if (onSave)
                onSave();
        });
        QObject::connect(sbFullScreen, &QPushButton::clicked, form, [this] { ++fullScreens; });
    }

    // Builds a fresh description of the same controls for each call, so one window can play any
    // kind of list form. The callbacks read the window's members when they are called, not when
    // the description is made.
    MainKeyForm keyForm(Kind kind)
    {
        MainKeyForm f;
        f.kind = kind;
        f.form = form;
        f.pLista = pLista;
        f.aFirst = aFirst;
        f.aPrevioues = aPrevioues;
        f.aNext = aNext;
        f.aLast = aLast;
        f.bSpara = bSpara;
        f.bKonteraMall = bKonteraMall;
        f.aMall = aMall;
        f.sbFullScreen = sbFullScreen;
        f.pBilder = pBilder;
        f.thumbnailSelected = [this] { return thumbnailSelected; };
        f.ShowFullScreen = [this] { ++pictureFullScreens; };
        f.cxpeLevId = cxpeLevId;
        return f;
    }

    // The widgets and actions are owned through their Qt parents: the form belongs to the window
    // and the rest belong to the form. Nothing here is deleted by hand.
    QWidget* form;
    QWidget* pLista;
    QWidget* pBilder;
    KeyEdit* edit;
    KeyEdit* nextEdit;
    KeyEdit* cxpeLevId;
    QPushButton* bSpara;
    QPushButton* bKonteraMall;
    QPushButton* sbFullScreen;
    QAction* aFirst = nullptr;
    QAction* aPrevioues = nullptr;
    QAction* aNext = nullptr;
    QAction* aLast = nullptr;
    QAction* aMall = nullptr;
    // The actions in the order they fired, so a test can check both which one ran and how often.
    QList<QAction*> triggered;
    bool thumbnailSelected = false;
    int saves = 0;
    int fullScreens = 0;
    int pictureFullScreens = 0;
    QWidget* focusAtSave = nullptr;
    // Lets a test act in the middle of a save, for example to lock the field or to throw. It may
    // be empty and is checked before the call, as calling an empty std::function throws.
    std::function<void()> onSave;
};

struct KeyRow {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    // Mouse buttons held down while the key is pressed.
    Qt::MouseButtons buttons;
    Kind kind;
    bool cardShowing;       // pLista hidden
    bool thumbnailsShown;   // pBilder visible
    bool thumbnailSelected;
    bool templateButton;    // bKonteraMall visible
    A expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyRow.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const KeyRow& row, std::ostream* os)
{
    *os << row.name;
}

constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
constexpr Qt::MouseButtons noButton = Qt::NoButton;

class KeyTable : public ::testing::TestWithParam<KeyRow> {};

// The window is never shown, so isVisible() is false for its controls whatever is set here. The
// expected results therefore require a decision based on the state set on each control itself.
TEST_P(KeyTable, Decides)
{
    const KeyRow& row = GetParam();
    ListFormWindow window;
    window.pLista->setVisible(!row.cardShowing);
    window.pBilder->setVisible(row.thumbnailsShown);
    window.bKonteraMall->setVisible(row.templateButton);
    window.thumbnailSelected = row.thumbnailSelected;
    EXPECT_EQ(DecideMainKey(row.key, row.modifiers, row.buttons, window.keyForm(row.kind)), row.expected);
}

// The four flags follow the order in KeyRow. For F5 in the unregistered pages, false, true, true,
// false means thumbnails shown and one selected, which gives ShowFullScreen; with the third flag
// false it becomes PageFullScreen. Most keys stand beside near misses, with another modifier, kind
// or panel state, that must give None.
INSTANTIATE_TEST_SUITE_P(Rows, KeyTable, ::testing::Values(
    KeyRow{"F1 alone opens the support page", Qt::Key_F1, none, noButton, Kind::None, false, false, false, false, A::SupportPage},
    KeyRow{"Shift+F1 is not the window's", Qt::Key_F1, Qt::ShiftModifier, noButton, Kind::WorkList, false, false, false, false, A::None},
    KeyRow{"F5 on a selected thumbnail", Qt::Key_F5, none, noButton, Kind::UnregisteredPages, false, true, true, false, A::ShowFullScreen},
    KeyRow{"F5 on thumbnails without selection: the card's toolbar", Qt::Key_F5, none, noButton, Kind::UnregisteredPages, false, true, false, false, A::PageFullScreen},
    KeyRow{"F5 on hidden thumbnails: the card's toolbar", Qt::Key_F5, none, noButton, Kind::UnregisteredPages, true, false, true, false, A::PageFullScreen},
    KeyRow{"F5 in a work list", Qt::Key_F5, none, noButton, Kind::WorkList, true, false, false, false, A::PageFullScreen},
    KeyRow{"F5 in the supplier register", Qt::Key_F5, none, noButton, Kind::SupplierRegister, true, false, false, false, A::PageFullScreen},
    KeyRow{"F5 in an object list does nothing", Qt::Key_F5, none, noButton, Kind::ObjectList, true, false, false, false, A::None},
    KeyRow{"F5 without a list form does nothing", Qt::Key_F5, none, noButton, Kind::None, false, false, false, false, A::None},
    KeyRow{"F5 with a mouse button held", Qt::Key_F5, none, Qt::LeftButton, Kind::WorkList, true, false, false, false, A::None},
    KeyRow{"Ctrl+F5", Qt::Key_F5, Qt::ControlModifier, noButton, Kind::WorkList, true, false, false, false, A::None},
    KeyRow{"F6 runs the template", Qt::Key_F6, none, noButton, Kind::WorkList, true, false, false, true, A::Template},
    KeyRow{"Shift+F6 runs the template too", Qt::Key_F6, Qt::ShiftModifier, noButton, Kind::UnregisteredPages, true, false, false, true, A::Template},
    KeyRow{"F6 without the template button", Qt::Key_F6, none, noButton, Kind::WorkList, true, false, false, false, A::None},
    KeyRow{"F6 in the supplier register", Qt::Key_F6, none, noButton, Kind::SupplierRegister, true, false, false, true, A::None},
    KeyRow{"F10 in a list form saves", Qt::Key_F10, none, noButton, Kind::ObjectList, false, false, false, false, A::Save},
    KeyRow{"F10 without a list form", Qt::Key_F10, none, noButton, Kind::None, false, false, false, false, A::None},
    KeyRow{"Alt+F10", Qt::Key_F10, Qt::AltModifier, noButton, Kind::WorkList, true, false, false, false, A::None},
    KeyRow{"Ctrl+Home in a card", Qt::Key_Home, Qt::ControlModifier, noButton, Kind::WorkList, true, false, false, false, A::First},
    KeyRow{"Ctrl+Page Up in the supplier card", Qt::Key_PageUp, Qt::ControlModifier, noButton, Kind::SupplierRegister, true, false, false, false, A::Previous},
    KeyRow{"Ctrl+Page Down in an object card", Qt::Key_PageDown, Qt::ControlModifier, noButton, Kind::ObjectList, true, false, false, false, A::Next},
    KeyRow{"Ctrl+End on the keypad", Qt::Key_End, Qt::ControlModifier | Qt::KeypadModifier, noButton, Kind::WorkList, true, false, false, false, A::Last},
    KeyRow{"Ctrl+Page Down while the list shows", Qt::Key_PageDown, Qt::ControlModifier, noButton, Kind::WorkList, false, false, false, false, A::None},
    KeyRow{"Ctrl+Shift+End", Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, noButton, Kind::WorkList, true, false, false, false, A::None},
    KeyRow{"Page Down alone", Qt::Key_PageDown, none, noButton, Kind::WorkList, true, false, false, false, A::None},
    KeyRow{"Ctrl+Page Down in the unregistered pages", Qt::Key_PageDown, Qt::ControlModifier, noButton, Kind::UnregisteredPages, true, false, false, false, A::None}));

// Real key presses on a shown window.
class KeysOnAWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.pLista->hide();   // a card is showing
        window.show();
        // QApplication::focusWidget() is null while no window is active, so the focus checks need
        // an active window first. A failed ASSERT here keeps the test body from running.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.edit->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), window.edit);
    }

    // keys must stay the last member: it is built from the window, and its callbacks read the
    // members above. Being last, it is also destroyed first.
    ListFormWindow window;
    Kind kind = Kind::WorkList;
    int supportPages = 0;
    // The first callback describes the form when it is asked, so a test can change kind after
    // SetUp and the next key press follows it.
    MainWindowKeys keys{&window, [this] { return window.keyForm(kind); }, [this] { ++supportPages; }};
};

// The focus moves from edit to nextEdit, the save runs, and the focus returns to edit. Leaving the
// field first is what makes it hand over its text before the save.
TEST_F(KeysOnAWindow, F10PostsTheEditSavesAndPutsTheFocusBack)
{
    QTest::keyClick(window.edit, Qt::Key_F10);
    EXPECT_EQ(window.saves, 1);
    EXPECT_EQ(window.focusAtSave, window.nextEdit);   // the edit was left before the save ran
    EXPECT_EQ(QApplication::focusWidget(), window.edit);
    EXPECT_FALSE(window.edit->keys.contains(Qt::Key_F10));
}

// Clicking a disabled button does nothing, so there is no save to come back from and the focus
// stays where the first step put it.
TEST_F(KeysOnAWindow, F10WithTheSaveButtonDisabledOnlyMovesTheFocus)
{
    window.bSpara->setEnabled(false);
    QTest::keyClick(window.edit, Qt::Key_F10);
    EXPECT_EQ(window.saves, 0);
    EXPECT_EQ(QApplication::focusWidget(), window.nextEdit);
}

TEST_F(KeysOnAWindow, F10InAWorkListFallsBackToTheSupplierField)
{
    // A disabled widget cannot take the focus, so returning to the edit is impossible and the work
    // list's fallback is used.
    window.onSave = [&] { window.edit->setEnabled(false); };   // the save locks the field
    QTest::keyClick(window.edit, Qt::Key_F10);
    EXPECT_EQ(window.saves, 1);
    EXPECT_EQ(QApplication::focusWidget(), window.cxpeLevId);
}

// The field that had the focus is not restored here, although it is still enabled; in an object
// list the form itself gets it.
TEST_F(KeysOnAWindow, F10InAnObjectListFocusesTheForm)
{
    kind = Kind::ObjectList;
    QTest::keyClick(window.edit, Qt::Key_F10);
    EXPECT_EQ(window.saves, 1);
    EXPECT_EQ(QApplication::focusWidget(), window.form);
}

// For this kind no step puts the focus back, so it remains on nextEdit, where it was when the save
// ran.
TEST_F(KeysOnAWindow, F10InTheUnregisteredPagesLeavesTheFocusWhereTheSaveLeftIt)
{
    kind = Kind::UnregisteredPages;
    QTest::keyClick(window.edit, Qt::Key_F10);
    EXPECT_EQ(window.saves, 1);
    EXPECT_EQ(QApplication::focusWidget(), window.nextEdit);
}

TEST_F(KeysOnAWindow, FailingSavePassesItsExceptionOn)
{
    window.onSave = [] { throw std::runtime_error("sparandet misslyckades"); };
    // The save is run directly and not through a key press, because Qt does not support exceptions
    // that leave an event handler.
    EXPECT_THROW(keys.Run(A::Save, window.keyForm(Kind::WorkList)), std::runtime_error);
}

TEST_F(KeysOnAWindow, CtrlPageDownMovesOnlyWhileTheCardShows)
{
    QTest::keyClick(window.edit, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(window.triggered, QList<QAction*>{window.aNext});
    EXPECT_FALSE(window.edit->keys.contains(Qt::Key_PageDown));

    // With the list showing, the same key must pass through: the count of triggered actions stays
    // at 1 and the edit records the key.
    window.pLista->show();
    QTest::keyClick(window.edit, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(window.triggered.size(), 1);
    EXPECT_TRUE(window.edit->keys.contains(Qt::Key_PageDown));   // the control got it
}

TEST_F(KeysOnAWindow, WindowSeesTheKeyBeforeTheControlsShortcut)
{
    QAction editShortcut(window.edit);
    editShortcut.setShortcut(Qt::Key_F5);
    // A widget shortcut fires while its widget has the focus, before an ordinary key press is
    // delivered. The window must therefore claim F5 at an earlier stage, or the edit's action
    // would run in place of the full-screen button.
    editShortcut.setShortcutContext(Qt::WidgetShortcut);
    window.edit->addAction(&editShortcut);
    int shortcutRuns = 0;
    QObject::connect(&editShortcut, &QAction::triggered, [&] { ++shortcutRuns; });

    QTest::keyClick(window.edit, Qt::Key_F5);
    EXPECT_EQ(window.fullScreens, 1);
    EXPECT_EQ(shortcutRuns, 0);
}

TEST_F(KeysOnAWindow, OtherWindowsKeepTheirKeys)
{
    // A second top-level window with no relation to the main one. Its F1 must arrive as a normal
    // key and open no support page.
    KeyEdit other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other.setFocus();
    QTest::keyClick(&other, Qt::Key_F1);
    EXPECT_EQ(supportPages, 0);
    EXPECT_TRUE(other.keys.contains(Qt::Key_F1));

    // Back in the main window F1 works again, so the key was left alone because of the window it
    // was pressed in.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(window.edit, Qt::Key_F1);
    EXPECT_EQ(supportPages, 1);
}

} // namespace
