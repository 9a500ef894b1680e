// A termination signal while a dialog is open: the dialog closes as if cancelled, the code that
// opened it runs on, and only then, back in the main loop, the program's "Avsluta" runs.

#include "ProgramEnd.h"

#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(EndOnTerminationSignal, OpenDialogsGiveWayBeforeTheProgramEndsAsAvslutaDoes)
{
    QStringList order;
    QEventLoop mainLoop;
    int dialogResult = -1;
    {
        shared::EndOnTerminationSignal end(QStringLiteral("Provprogram"), [&] {
            order << QStringLiteral("avsluta");
            mainLoop.quit();
        });
        QDialog dialog;
        dialog.setModal(true);
        QTimer::singleShot(0, &dialog, [&] {
            QTimer::singleShot(50, [] { ::raise(SIGTERM); });
            dialogResult = dialog.exec();
            order << QStringLiteral("efter dialogen");
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &mainLoop, [&] {
            order << QStringLiteral("för sent");
            mainLoop.quit();
        });
        watchdog.start(20000);
        mainLoop.exec();
    }
    EXPECT_EQ(dialogResult, QDialog::Rejected);
    EXPECT_EQ(order, (QStringList{QStringLiteral("efter dialogen"), QStringLiteral("avsluta")}));
}

} // namespace
