/*
 * Drives the client's small windows as a user would: the progress window, the status line and the
 * crash dialog. The progress window is tested with a loop in the GUI thread, so a click can reach
 * the loop only while a step lets events through. The crash dialog leaves its answer in Svar,
 * which is read after the dialog has gone.
 */
#include "StatusF.h"
#include "WaitF.h"
#include "mymadErrorF.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace norvika::data;

TEST(WaitForm, CancelRaisesTheFlagTheRunPolls)
{
    TWaitForm wait;
    wait.SetMax(1000);
    wait.bAvbryt->setVisible(true);
    wait.show();
    EXPECT_FALSE(wait.Avbryt);

    // A run that steps per item and stops when the user clicks "&Avbryt".
    QTimer::singleShot(50, wait.bAvbryt, &QPushButton::click);
    int items = 0;
    // The limit ends the loop even if the click never arrives. At 2 ms or more per item, the click
    // after 50 ms is due after about 25 items.
    while (!wait.Avbryt && items < 1000) {
        QThread::msleep(2);
        // msleep handles no events, so the timer's click has to be delivered in here.
        wait.StepIt();
        ++items;
    }
    EXPECT_TRUE(wait.Avbryt);
    EXPECT_LT(items, 1000) << "the click must reach the run while it steps";
    EXPECT_EQ(wait.ProgressBar->value(), items);

    // A second click keeps the flag; the window stays until the caller hides it, also when the
    // user tries to close it.
    wait.bAvbryt->click();
    wait.close();
    QApplication::processEvents();
    EXPECT_TRUE(wait.Avbryt);
    EXPECT_TRUE(wait.isVisible());
    wait.hide();
}

TEST(WaitForm, PositionAndMaximum)
{
    TWaitForm wait;
    EXPECT_EQ(wait.windowTitle(), QStringLiteral("VEBRO Norvika"));
    // The window is not shown yet, so isVisible would be false whatever the button's own setting;
    // isVisibleTo tells them apart.
    EXPECT_FALSE(wait.bAvbryt->isVisibleTo(&wait));

    wait.SetMax(0);
    const int before = wait.ProgressBar->value();
    wait.SetPosition(7);
    EXPECT_EQ(wait.ProgressBar->value(), before) << "no maximum: position unchanged";

    wait.SetMax(10);
    EXPECT_EQ(wait.ProgressBar->value(), 0);
    wait.SetPosition(4);
    wait.StepIt();
    EXPECT_EQ(wait.ProgressBar->value(), 5);
    // A new maximum starts the count again: position 5 goes to 0, not to the new limit 3.
    wait.SetMax(3);
    EXPECT_EQ(wait.ProgressBar->value(), 0);

    wait.SetMeddelande(QStringLiteral("Läser in 6 sidor"));
    EXPECT_EQ(wait.lMeddelande->text(), QStringLiteral("Läser in 6 sidor"));
}

TEST(StatusForm, ShowsOneLine)
{
    TStatusForm status;
    status.lMeddelande->setText(QStringLiteral("Öppnar Mamut..."));
    status.show();
    QApplication::processEvents();
    EXPECT_EQ(status.windowTitle(), QStringLiteral("VEBRO Norvika"));
    EXPECT_EQ(status.size(), QSize(421, 99));
}

TEST(CrashDialog, EachButtonSetsItsAnswer)
{
    struct Case {
        // A pointer to member, so that the table can name a button before any form exists.
        QPushButton* TmadErrorForm::*button;
        TmymadSvar svar;
    };
    const Case cases[] = {
        {&TmadErrorForm::bSend, mmsSend},
        {&TmadErrorForm::bContinue, mmsContiue},
        {&TmadErrorForm::bAvsluta, mmsClose},
    };
    for (const Case& c : cases) {
        TmadErrorForm form;
        EXPECT_EQ(form.Svar, mmsUnknown);
        form.show();
        (form.*c.button)->click();
        EXPECT_EQ(form.Svar, c.svar);
        // The result is Accepted for all three buttons, so a caller must read Svar to tell them
        // apart.
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_FALSE(form.isVisible());
    }

    TmadErrorForm closed;
    closed.show();
    closed.close();
    // Closing the window without a button gives no answer, and the caller has to handle
    // mmsUnknown.
    EXPECT_EQ(closed.Svar, mmsUnknown);
}

TEST(CrashDialog, FocusGoesToContinueWhenItIsPossible)
{
    TmadErrorForm canContinue;
    canContinue.show();
    canContinue.activateWindow();
    QApplication::processEvents();
    EXPECT_EQ(canContinue.focusWidget(), canContinue.bContinue);

    TmadErrorForm mustStop;
    // Disabled before the form is shown, so the focus has to go to bAvsluta instead.
    mustStop.bContinue->setEnabled(false);
    mustStop.show();
    mustStop.activateWindow();
    QApplication::processEvents();
    EXPECT_EQ(mustStop.focusWidget(), mustStop.bAvsluta);
}
