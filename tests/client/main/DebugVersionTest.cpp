// The developer switches: off in a normal build whatever lies beside the program; the screen-size
// and user-switch menus they turn on.
#include "DebugVersion.h"
#include "Msgdlg.h"
#include "AnsweringBoxes.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace norvika::main;

TEST(DebugVersionTest, FilesBesideTheProgramTurnNothingOnInANormalBuild)
{
    QTemporaryDir programDir;
    // Without the files both switches are off in any build, a developer build included.
    EXPECT_FALSE(ReadDebugVersion(programDir.path()));
    EXPECT_FALSE(DemoScanActive(programDir.path()));
    QFile marker(QDir(programDir.path()).filePath(QString::fromLatin1(kDeveloperMarkerFile)));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    ASSERT_TRUE(QDir(programDir.path()).mkdir(QString::fromLatin1(kDemoScanFolder)));
    // Written to hold in both builds: with marker file and scan folder in place, the answer is
    // whatever DeveloperBuild() says.
    EXPECT_EQ(ReadDebugVersion(programDir.path()), DeveloperBuild());
    EXPECT_EQ(DemoScanActive(programDir.path()), DeveloperBuild());
#ifndef NORVIKA_DEVELOPER
    // Compared with plain false, so a DeveloperBuild() that answered true in a normal build would
    // not slip through the two checks above.
    EXPECT_FALSE(ReadDebugVersion(programDir.path()));
    EXPECT_FALSE(DemoScanActive(programDir.path()));
#endif
}

TEST(DebugVersionTest, ScreenSizeEntriesSetTheWindowSize)
{
    QWidget window;
    // Starts maximized, because an entry has to leave that state before its size can take effect.
    window.showMaximized();
    QMenu menu;
    BuildScreenSizeMenu(menu, &window);
    ASSERT_EQ(menu.actions().size(), 11);
    QAction* small = nullptr;
    for (QAction* a : menu.actions())
        if (a->text() == QStringLiteral("1400*150"))
            small = a;
    // The entry is found by its text; a renamed one must stop the test before the null pointer is
    // used.
    ASSERT_NE(small, nullptr);
    small->trigger();
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(window.size(), QSize(1400, 150));
    menu.actions().last()->trigger(); // "Test": nothing
    EXPECT_EQ(window.size(), QSize(1400, 150));
}

TEST(DebugVersionTest, UserSwitchMenuAndCheck)
{
    QMenu menu;
    QStringList chosen;
    BuildUserSwitchMenu(menu, {QStringLiteral("ANNA"), QStringLiteral("BO")},
                        {.ReportBuilder = {}, .SwitchUser = [&chosen](const QString& u) { chosen << u; }});
    // Report Builder, a separator and the two users, so index 3 is BO.
    ASSERT_EQ(menu.actions().size(), 4);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Report Builder"));
    EXPECT_TRUE(menu.actions()[1]->isSeparator());
    menu.actions()[3]->trigger();
    EXPECT_EQ(chosen, QStringList{QStringLiteral("BO")});

    // The same menu is filled again. Two entries instead of six show that the old ones are cleared
    // first, and that the fixed part stays when there are no users.
    BuildUserSwitchMenu(menu, {}, {});
    EXPECT_EQ(menu.actions().size(), 2);

    QStringList became;
    // AskPassword returns true when a password was given. CheckUser returns an empty text for
    // approval and otherwise the message to show. BecomeUser may run only after approval.
    TUserSwitch steps{
        .AskPassword = [](const QString&, QString& password) {
            password = QStringLiteral("hemligt");
            return true;
        },
        .CheckUser = [](const QString&, const QString& password) {
            return password == QStringLiteral("rätt") ? QString() : QStringLiteral("Felaktigt lösenord!");
        },
        .BecomeUser = [&became](const QString& u) { became << u; },
    };
    {
        // Answers the error box with Cancel, so the test does not wait for a user, and collects
        // the texts shown.
        testenv::AnsweringBoxes answer(shared::mbCancel);
        QStringList& shown = answer.texts;
        EXPECT_FALSE(SwitchDeveloperUser(QStringLiteral("BO"), steps));
        EXPECT_EQ(shown, QStringList{QStringLiteral("Felaktigt lösenord!")});
    }
    // The refused password must not have changed the user.
    EXPECT_TRUE(became.isEmpty());
    steps.AskPassword = [](const QString&, QString& password) {
        password = QStringLiteral("rätt");
        return true;
    };
    EXPECT_TRUE(SwitchDeveloperUser(QStringLiteral("BO"), steps));
    EXPECT_EQ(became, QStringList{QStringLiteral("BO")});
}
