// The settings window: the pages it hosts, the edit lock, save and cancel routed to the page on
// show, and closing while a page holds unsaved changes.
#include "ControlPanelF.h"
#include "LookupCache.h"
#include "Msgdlg.h"
#include "vbFunc.h"
#include "vbnDataM.h"
#include "AnsweringBoxes.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace norvika::admin;
using norvika::data::TFramePropGrund;
using norvika::data::TvbnData;

namespace {

// How often each method of a test page was called. The fixture keeps one set per page name, which
// lets a test ask about a page by name.
struct Calls {
    int initiera = 0, ladda = 0, close = 0, spara = 0, avbryt = 0;
};

// A page holding one setting in a line edit; a change starts the edit, leaving the field posts it.
class TestPage : public TFramePropGrund {
public:
    TestPage(QWidget* parent, TvbnData* data, Calls& calls)
        : TFramePropGrund(parent, data)
        , calls(calls)
    {
        eVarde = new QLineEdit(this);
        auto* other = new QLineEdit(this); // somewhere for the focus to go
        other->move(0, 40);
        grid = new QTableView(this);
        grid->move(0, 80);
        // The first change after a load, save or cancel reports the start of the edit. inEdit
        // holds back further reports until Spara or Avbryt clears it.
        connect(eVarde, &QLineEdit::textEdited, this, [this] {
            if (!inEdit) {
                inEdit = true;
                DoEditEvent(true);
            }
        });
        // posted follows the field when the edit is finished, not at each keystroke. That gap is
        // what the F10 test relies on.
        connect(eVarde, &QLineEdit::editingFinished, this, [this] { posted = eVarde->text(); });
    }
    void Initiera() override
    {
        TFramePropGrund::Initiera();
        ++calls.initiera;
    }
    void Ladda() override
    {
        // setText does not emit textEdited, so loading starts no edit. posted is set to the same
        // value, so a save without a change writes back what was there.
        ++calls.ladda;
        eVarde->setText(stored);
        posted = stored;
    }
    void Close() override { ++calls.close; }
    bool Spara() override
    {
        // Counted before the possible exception, so a failed attempt counts as well. The exception
        // leaves stored and inEdit as they were, which keeps the page in edit.
        ++calls.spara;
        if (failSave)
            throw shared::EmyException(QStringLiteral("Inställningen kunde inte sparas."));
        // Saves the posted value and not the text in the field: a change that was never posted is
        // not stored.
        stored = posted;
        inEdit = false;
        return TFramePropGrund::Spara();
    }
    void Avbryt() override
    {
        ++calls.avbryt;
        // Restores the last stored value through Ladda, so a cancel raises the ladda counter too.
        Ladda();
        inEdit = false;
        TFramePropGrund::Avbryt();
    }
    // Imitates typing: setText alone does not emit textEdited, so the signal is sent by hand.
    // editingFinished is not sent, so posted keeps its old value until the test sends it.
    void edit(const QString& text)
    {
        eVarde->setText(text);
        emit eVarde->textEdited(text);
    }

    Calls& calls;
    QLineEdit* eVarde;
    QTableView* grid;
    QString stored = QStringLiteral("gammalt");
    QString posted;
    bool inEdit = false;
    bool failSave = false;
};

// Counts ClearCache, which the tests use as the sign of a completed save. Supplier and user
// lookups find nothing, and asking for their data sets throws, so a test that strays into them is
// noticed.
class CountingCache : public norvika::data::TLookupCache {
public:
    bool FindLev(const QString&) override { return false; }
    db::ClientDataSet& LevData() override { throw std::logic_error("unused"); }
    bool FindUser(const QString&) override { return false; }
    db::ClientDataSet& UserData() override { throw std::logic_error("unused"); }
    bool FindObjekt(const QDate&, int, const QString&) override { return true; }
    void ClearCache() override { ++cleared; }
    int cleared = 0;
};

// The page names that TearDown empties. A test that registers another page must add its name here,
// or its factory stays behind for the next test.
const QStringList kAllPages{"TFramePropFtg",      "TFramePropConfig",  "TFramePropUsers",    "TFramePropEpost",
                            "TFramePropAdmin",    "TFramePropCompact", "TFramePropMamut",    "TFramePropMallar",
                            "TFramePropTolkning", "TFramePropBackup"};

class ControlPanelTest : public ::testing::Test {
protected:
    void SetUp() override { data.SetCache(&cache); }
    void TearDown() override
    {
        // The factories capture the fixture and the registrations outlive it. Left in place, they
        // would be called in a later test with a fixture that is gone.
        for (const QString& name : kAllPages)
            RegisterPage(name, {});
    }
    // A failed ASSERT returns from this helper alone; the calling test goes on.
    void registerPages(const QStringList& names)
    {
        for (const QString& name : names) {
            ASSERT_TRUE(RegisterPage(name, [this, name](QWidget* parent, TvbnData* d) -> TFramePropGrund* {
                auto* page = new TestPage(parent, d, calls[name]);
                // The object name lets a test recognise which page the window has placed in a box.
                page->setObjectName(name);
                pages[name] = page;
                return page;
            }));
        }
    }
    std::unique_ptr<TControlPanelForm> open()
    {
        auto form = std::make_unique<TControlPanelForm>(nullptr, &data);
        form->show();
        return form;
    }

    TvbnData data;
    CountingCache cache;
    QHash<QString, Calls> calls;
    // Not owned here: a page belongs to the parent its factory was given, so an entry can be used
    // only while that window lives.
    QHash<QString, TestPage*> pages;
};

} // namespace

TEST_F(ControlPanelTest, WithoutPagesTheWindowIsEmptyAndClosesAtOnce)
{
    // RegisterPage answers false for a name it does not know, here one that is not in kAllPages.
    EXPECT_FALSE(RegisterPage(QStringLiteral("TFramePropOkand"), [](QWidget*, TvbnData*) { return nullptr; }));
    auto form = open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Inställningar"));
    EXPECT_TRUE(form->Pages().isEmpty());
    EXPECT_EQ(form->GetActiveBox(), nullptr);
    for (QAction* action : form->nbPanel->actions())
        EXPECT_FALSE(action->isVisible()) << action->objectName().toStdString();
    EXPECT_FALSE(form->aSpara->isEnabled());
    EXPECT_FALSE(form->aAvbryt->isEnabled());
    // Triggering a disabled action does nothing, so no save runs and the cache is not cleared.
    form->aSpara->trigger();
    EXPECT_EQ(cache.cleared, 0);
    form->bStang->click(); // no question: nothing is in edit
    EXPECT_EQ(form->result(), TControlPanelForm::mrClose);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ControlPanelTest, EditLockSaveAndCancelGoToThePageOnShow)
{
    registerPages({"TFramePropConfig", "TFramePropUsers", "TFramePropFtg", "TFramePropBackup"});
    auto form = open();
    // Every page initialised once, also the two that cannot be opened; the properties page shown.
    for (const char* name : {"TFramePropConfig", "TFramePropUsers", "TFramePropFtg", "TFramePropBackup"})
        EXPECT_EQ(calls[name].initiera, 1) << name;
    EXPECT_FALSE(form->aNavForetag->isVisible());
    EXPECT_FALSE(form->aNavBackup->isVisible());
    EXPECT_FALSE(form->aNavEpost->isVisible()); // no such page
    ASSERT_EQ(form->GetActiveBox(), form->gbEgenskaper);
    // All registered pages are initialised at opening, but just the one on show is loaded; the
    // users page gets its Ladda when it is opened further down.
    EXPECT_EQ(calls["TFramePropConfig"].ladda, 1);
    EXPECT_EQ(calls["TFramePropUsers"].ladda, 0);

    TestPage* config = pages["TFramePropConfig"];
    // The page reports the edit through DoEditEvent, and the window answers by locking the
    // navigation and enabling save and cancel.
    config->edit(QStringLiteral("nytt"));
    EXPECT_TRUE(form->InEdit());
    EXPECT_FALSE(form->nbPanel->isEnabled());
    EXPECT_FALSE(form->aNavUsers->isEnabled());
    EXPECT_TRUE(form->aSpara->isEnabled());
    EXPECT_TRUE(form->aAvbryt->isEnabled());
    form->aNavUsers->trigger(); // locked
    EXPECT_EQ(form->GetActiveBox(), form->gbEgenskaper);

    // edit() leaves posted at "gammalt". This signal moves "nytt" into posted, and without it the
    // save would store the old value again.
    emit config->eVarde->editingFinished();
    form->aSpara->trigger();
    EXPECT_EQ(calls["TFramePropConfig"].spara, 1);
    EXPECT_EQ(config->stored, QStringLiteral("nytt"));
    EXPECT_EQ(cache.cleared, 1);
    EXPECT_FALSE(form->InEdit());
    EXPECT_FALSE(form->aSpara->isEnabled());

    config->edit(QStringLiteral("bort"));
    form->aAvbryt->trigger();
    EXPECT_EQ(calls["TFramePropConfig"].avbryt, 1);
    // Cancel goes back to the last saved value, "nytt", not to the one the page started with. It
    // stores nothing, so the cache count below stays at 1.
    EXPECT_EQ(config->eVarde->text(), QStringLiteral("nytt"));
    EXPECT_FALSE(form->InEdit());
    EXPECT_EQ(cache.cleared, 1);

    form->aNavUsers->trigger();
    EXPECT_EQ(form->GetActiveBox(), form->gbUsers);
    // Changing page closes the one left and loads the one entered, each once.
    EXPECT_EQ(calls["TFramePropConfig"].close, 1);
    EXPECT_EQ(calls["TFramePropUsers"].ladda, 1);
    EXPECT_TRUE(form->gbEgenskaper->isHidden());
}

// The exception from Spara must end as a message box with its text. The page stays in edit,
// nothing is stored, and the cache is not cleared because that belongs to a save that succeeded.
TEST_F(ControlPanelTest, FailingSaveKeepsTheWindowOpenInEdit)
{
    registerPages({"TFramePropConfig"});
    auto form = open();
    TestPage* config = pages["TFramePropConfig"];
    config->failSave = true;
    config->edit(QStringLiteral("nytt"));
    {
        // The braces end this set of answers before the next block installs its own.
        testenv::AnsweringBoxes ok(shared::mbOK, testenv::AnsweringBoxes::Otherwise::Close);
        form->aSpara->trigger();
        EXPECT_EQ(ok.texts, QStringList{QStringLiteral("Inställningen kunde inte sparas.")});
    }
    EXPECT_TRUE(form->InEdit());
    EXPECT_EQ(config->stored, QStringLiteral("gammalt"));
    EXPECT_EQ(cache.cleared, 0);
    {
        testenv::AnsweringBoxes no(shared::mbNo, testenv::AnsweringBoxes::Otherwise::Close);
        // Both ways out, the window's own close and the button, ask the question. Answered with No
        // twice, the window is still open and in edit.
        form->close();
        form->bStang->click();
        EXPECT_EQ(no.texts, (QStringList{QStringLiteral("Stäng utan att spara?"), QStringLiteral("Stäng utan att spara?")}));
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->InEdit());
    }
    {
        testenv::AnsweringBoxes yes(shared::mbYes, testenv::AnsweringBoxes::Otherwise::Close);
        form->close();
        // One question for one close, and Yes leaves without saving: stored is still "gammalt" at
        // the end.
        EXPECT_EQ(yes.texts.size(), 1);
        EXPECT_FALSE(form->isVisible());
    }
    EXPECT_EQ(config->stored, QStringLiteral("gammalt"));
}

TEST_F(ControlPanelTest, OnlyTheCompanysConnectorPageIsShown)
{
    registerPages({"TFramePropAdmin", "TFramePropCompact", "TFramePropMamut"});
    struct Case {
        norvika::data::TErpType type;
        const char* shown;
    };
    // A null name stands for a company type without a connector page: the navigation entry is then
    // hidden and no box is active. For the other two types the named page must fill the ERP box.
    for (const Case& c : {Case{norvika::data::erptUnkown, nullptr}, Case{norvika::data::erptCompact, "TFramePropCompact"},
                          Case{norvika::data::erptMamut, "TFramePropMamut"}}) {
        calls.clear();
        // Set before the window is opened, so that the type is known when the pages are made.
        data.ErpType = c.type;
        auto form = open();
        // The type does not decide which pages are initialised: all three are, also those that are
        // not shown.
        for (const char* name : {"TFramePropAdmin", "TFramePropCompact", "TFramePropMamut"})
            EXPECT_EQ(calls[name].initiera, 1) << name;
        EXPECT_EQ(form->aNavErpSystem->isVisible(), c.shown != nullptr);
        if (c.shown) {
            // Without a properties page the connector page is the first one reachable.
            EXPECT_EQ(form->GetActiveBox(), form->gbERP);
            // Asserted first, because the next line follows the pointer.
            ASSERT_NE(form->GetBoxFrame(form->gbERP), nullptr);
            EXPECT_EQ(form->GetBoxFrame(form->gbERP)->objectName(), QString::fromLatin1(c.shown));
            EXPECT_EQ(calls[c.shown].ladda, 1);
        } else {
            EXPECT_EQ(form->GetActiveBox(), nullptr);
        }
    }
}

TEST_F(ControlPanelTest, F10PostsTheOpenEditAndSaves)
{
    registerPages({"TFramePropConfig"});
    auto form = open();
    // Focus changes and key presses need an active window, so it is made active before the field
    // takes the focus.
    QApplication::setActiveWindow(form.get());
    form->activateWindow();
    TestPage* config = pages["TFramePropConfig"];
    config->eVarde->setFocus();
    // Real key events this time, so the line edit itself emits textEdited. The X lands after the
    // loaded text, giving "gammaltX".
    QTest::keyClicks(config->eVarde, QStringLiteral("X"));
    ASSERT_TRUE(form->InEdit());
    ASSERT_EQ(config->posted, QStringLiteral("gammalt")); // not posted yet
    QTest::keyClick(config->eVarde, Qt::Key_F10);
    // Spara stores posted, which was still "gammalt" before the key. "gammaltX" therefore proves
    // that F10 finished the edit first and saved afterwards.
    EXPECT_EQ(config->stored, QStringLiteral("gammaltX"));
    EXPECT_FALSE(form->InEdit());

    // Enter moves on from an edit field, but stays in a grid's data area.
    config->eVarde->setFocus();
    QTest::keyClick(config->eVarde, Qt::Key_Return);
    EXPECT_NE(QApplication::focusWidget(), config->eVarde);
    config->grid->setFocus();
    // The key goes to the viewport, where the rows are drawn, while the focus is held by the grid
    // itself.
    QTest::keyClick(config->grid->viewport(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), config->grid);
}

TEST_F(ControlPanelTest, MinimumClientSizeSnapsBack)
{
    auto form = open();
    form->resize(400, 300);
    // Without a minimum set, the small size is accepted as it is.
    EXPECT_EQ(form->size(), QSize(400, 300));
    form->minWidth = 800;
    form->minHeight = 600;
    form->resize(500, 700);
    // Width and height are limited separately: 500 is raised to 800, while 700 is above 600 and
    // stays.
    EXPECT_EQ(form->size(), QSize(800, 700));
}
