// The settings-page base: the edit, save and cancel protocol between a page and its window, and
// the grid menu every page shares.
#include "PropGrundFrame.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTableView>

#include <gtest/gtest.h>

using norvika::data::TFramePropGrund;

namespace {

// A page as the settings windows hold them: one setting, edited in a line edit.
class ExamplePage : public TFramePropGrund {
public:
    ExamplePage()
    {
        setObjectName(QStringLiteral("FramePropExempel"));
        eNamn = new QLineEdit(this);
        QObject::connect(eNamn, &QLineEdit::textChanged, this, [this] {
            // Two guards: isLoading keeps Ladda's own filling from counting as an edit, and
            // m_inEdit lets only the first change of an edit reach the window.
            if (isLoading || m_inEdit)
                return;
            m_inEdit = true;
            DoEditEvent(true);
        });
    }

    void Ladda() override
    {
        // setText emits textChanged before it returns, so the flag needs to cover just this one
        // call.
        isLoading = true;
        eNamn->setText(stored);
        isLoading = false;
    }
    bool Spara() override
    {
        // A blank text, or one of spaces only, is refused before anything is stored; m_inEdit
        // stays set and no event is sent.
        if (eNamn->text().trimmed().isEmpty())
            return false; // stays in edit
        stored = eNamn->text();
        m_inEdit = false;
        // The base class reports the end of the edit, so it is called last, when the stored value
        // and m_inEdit are already up to date.
        return TFramePropGrund::Spara();
    }
    void Avbryt() override
    {
        // The stored value is put back before the base class tells the window that the edit is
        // over, so the window finds the page restored.
        Ladda();
        m_inEdit = false;
        TFramePropGrund::Avbryt();
    }
    void SetEditMode(bool AStatus) override { eNamn->setReadOnly(!AStatus); }

    QLineEdit* eNamn;
    QString stored = QStringLiteral("Kontorsvägen 1");

private:
    bool m_inEdit = false;
};

struct EditEvents {
    QList<std::pair<QObject*, bool>> seen;
    void attach(TFramePropGrund& page)
    {
        // The callback keeps a pointer to this recorder, which must therefore exist as long as the
        // page sends events.
        page.EditEvent = [this](QObject* sender, bool inEdit) { seen.append({sender, inEdit}); };
    }
};

TEST(SettingsPage, EditSaveAndCancelTellTheWindow)
{
    ExamplePage page;
    EditEvents window;
    window.attach(page);
    page.Initiera();
    page.Ladda();
    EXPECT_TRUE(window.seen.isEmpty()) << "filling the controls is no edit";
    EXPECT_EQ(page.eNamn->text(), QStringLiteral("Kontorsvägen 1"));

    page.eNamn->setText(QStringLiteral("Kontorsv"));
    page.eNamn->setText(QStringLiteral("Kontorsvägen 12"));
    EXPECT_EQ(window.seen, (QList<std::pair<QObject*, bool>>{{&page, true}})) << "the first change starts the edit, once";

    // A save the page refuses keeps it in edit: the window hears nothing.
    page.eNamn->setText(QString());
    // Emptying the field sent nothing new, as the edit was already running, and the refused save
    // sends nothing either, so the count stays at 1.
    EXPECT_FALSE(page.Spara());
    EXPECT_EQ(window.seen.size(), 1);

    page.eNamn->setText(QStringLiteral("Kontorsvägen 12"));
    EXPECT_TRUE(page.Spara());
    EXPECT_EQ(page.stored, QStringLiteral("Kontorsvägen 12"));
    EXPECT_EQ(window.seen.last(), (std::pair<QObject*, bool>{&page, false}));

    // Cancel drops the edit and ends it.
    window.seen.clear();
    // The save ended the previous edit, so this change counts as a first one and is reported
    // again.
    page.eNamn->setText(QStringLiteral("Fel adress"));
    page.Avbryt();
    EXPECT_EQ(window.seen, (QList<std::pair<QObject*, bool>>{{&page, true}, {&page, false}}));
    EXPECT_EQ(page.eNamn->text(), QStringLiteral("Kontorsvägen 12"));
    EXPECT_EQ(page.stored, QStringLiteral("Kontorsvägen 12"));

    page.SetEditMode(false);
    EXPECT_TRUE(page.eNamn->isReadOnly());
}

TEST(SettingsPage, BaseSavesAndCancelsWithoutAWindow)
{
    TFramePropGrund page;
    page.Initiera();
    page.Ladda();
    EXPECT_TRUE(page.Spara()) << "nothing changed is still a successful save";
    page.Avbryt();
    page.Close();

    EditEvents window;
    window.attach(page);
    EXPECT_TRUE(page.Spara());
    page.Avbryt();
    // The base class reports the end of an edit on both save and cancel, even when no edit was
    // started.
    EXPECT_EQ(window.seen, (QList<std::pair<QObject*, bool>>{{&page, false}, {&page, false}}));

    QProgressBar bar;
    bar.setRange(0, 25);
    TFramePropGrund::StepProgress(&bar);
    TFramePropGrund::StepProgress(&bar);
    // Two steps reach 20; a third full step would pass the maximum, so the bar stops at 25.
    EXPECT_EQ(bar.value(), 20);
    TFramePropGrund::StepProgress(&bar);
    EXPECT_EQ(bar.value(), 25);
    // A null bar is accepted and ignored.
    TFramePropGrund::StepProgress(nullptr);
}

TEST(SettingsPage, GridMenuUsesTheProgramsGridTools)
{
    ExamplePage page;
    page.Initiera();
    auto* grid = new QTableView(&page);

    // Without a grid or without the tools, the entries do nothing and are disabled.
    page.SetPopupGrid(grid);
    EXPECT_EQ(grid->contextMenuPolicy(), Qt::CustomContextMenu) << "the grid's own menus are off";
    EXPECT_FALSE(page.aAterstall->isEnabled());
    // QAction ignores trigger while it is disabled, so nothing happens here.
    page.aAterstall->trigger();

    QList<std::pair<QAbstractItemView*, QString>> resets;
    TFramePropGrund::GridTools().ResetLayout = [&](QAbstractItemView* view, const QString& name) { resets.append({view, name}); };
    // The entries are enabled or disabled when the menu is about to show, so a tool set after
    // SetPopupGrid takes effect only with this signal.
    emit page.pmGrid->aboutToShow();
    EXPECT_TRUE(page.aAterstall->isEnabled());
    // Each entry depends on its own tool: only ResetLayout has been given, so export stays
    // disabled.
    EXPECT_FALSE(page.aExport->isEnabled());
    page.aAterstall->trigger();
    // The layout is reset under the page's object name, not under a name of the grid.
    EXPECT_EQ(resets, (QList<std::pair<QAbstractItemView*, QString>>{{grid, QStringLiteral("FramePropExempel")}}));

    // A grid that goes away takes the menu's target with it.
    delete grid;
    EXPECT_EQ(page.PopupGrid(), nullptr);
    // The menu has not been shown since the grid was deleted, so the action itself has to cope
    // with the missing grid; the count stays at 1.
    page.aAterstall->trigger();
    EXPECT_EQ(resets.size(), 1);
    // GridTools is shared by the pages, and the callback refers to a local list of this test, so
    // it is removed before that list goes away.
    TFramePropGrund::GridTools() = {};
}

} // namespace
