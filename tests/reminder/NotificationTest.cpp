// Desktop notifications over a private session bus (dbus-daemon) with a notification service the
// test registers itself, and the alert window where no service runs.

#include "ReminderFixture.h"

#include "BusFixture.h"
#include "Notifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace remindertest;
using norvika::reminder::TDesktopNotifications;

namespace {

// The code under test talks on client while the fake service sits on service, both on the same
// private bus. Unless a test calls registerService, nobody owns the service's name, which is how
// the case without a notification service is made.
class Notifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // bus that is not there.
        if (!bus.error.isEmpty())
            FAIL() << bus.error.toStdString();
        client = bus.connect(QStringLiteral("reminder-client"));
        service = bus.connect(QStringLiteral("reminder-service"));
        ASSERT_TRUE(client.isConnected());
        ASSERT_TRUE(service.isConnected());
        demo = install.first();
        demo.addSupplier();
        demo.addInvoice(1, QStringLiteral("psReceived"), {{kAdmin, 1001}});
        demo.addInvoice(2, QStringLiteral("psReceived"), {{kAdmin, 1001}});
    }
    void registerService()
    {
        // The object is exported before the name is claimed, so a caller that sees the name also
        // finds the object behind it.
        ASSERT_TRUE(service.registerObject(kPath, &fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(kService));
    }
    // A stub main program that records its start in the marker file.
    QString stubProgram()
    {
        const QString stub = folder.filePath(QStringLiteral("VebroNorvika"));
        testenv::writeFile(stub, QStringLiteral("#!/bin/sh\necho startad > \"%1\"\n").arg(marker()).toUtf8());
        QFile::setPermissions(stub, QFile::permissions(stub) | QFile::ExeOwner);
        return folder.path() + QLatin1Char('/');
    }
    QString marker() const { return folder.filePath(QStringLiteral("startad.txt")); }

    // Members are destroyed in reverse order, so with the bus declared first the connections and
    // the fake service are gone before the daemon is stopped.
    PrivateBus bus;
    // QDBusConnection has no default constructor. This name belongs to no connection, and SetUp
    // replaces the value before any test uses it.
    QDBusConnection client{QStringLiteral("unused")};
    QDBusConnection service{QStringLiteral("unused")};
    FakeNotifications fake;
    QTemporaryDir folder;
    Installation install;
    Company demo;
};

TEST_F(Notifications, OneNotificationWhoseClickStartsTheMainProgram)
{
    registerService();
    writeRegistry(QString(), kAdmin, kAdminPassword, 10, 10, stubProgram());
    // The owner is declared before the Reminder and so outlives it; the form can use the
    // notification object until its own end.
    QObject owner;
    TMainForm::Hooks hooks;
    hooks.Notifications = new TDesktopNotifications(client, &owner);
    EXPECT_TRUE(hooks.Notifications->Available());
    Reminder r(install, hooks);
    EXPECT_EQ(r.form->Antal, 2);
    EXPECT_TRUE(r.form->UseNotificationCenter());
    EXPECT_EQ(r.form->awmPopUp.Current(), nullptr) << "the notification replaces the alert window";
    // The call crosses the bus and reaches the fake through the event loop, so the note is not
    // there yet when the constructor returns.
    QTRY_COMPARE_WITH_TIMEOUT(fake.notes.size(), 1, 20000);
    const FakeNotifications::Note& note = fake.notes.first();
    EXPECT_EQ(note.summary, QStringLiteral("VEBRO Norvika"));
    EXPECT_EQ(note.body, QStringLiteral("Det finns 2 fakturor att attestera!"));
    EXPECT_TRUE(note.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(note.app, QStringLiteral("Vebro Norvika"));

    // Another program's notification clicked: nothing happens.
    QDBusMessage other = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
    // The fake hands out ids from 41, so 7 belongs to no note of this program. The click further
    // down carries 41, the id of the first note.
    other << uint(7) << QStringLiteral("default");
    ASSERT_TRUE(service.send(other));
    QDBusMessage click = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
    click << uint(41) << QStringLiteral("default");
    ASSERT_TRUE(service.send(click));
    // The shell creates the marker before echo writes to it, so the test waits for content and not
    // for the file's existence.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker()).size() > 0, 20000);

    // A tick while the window is shown sends nothing more.
    r.form->Visa();
    r.form->TimerTimer();
    // A note sent by mistake would need time to cross the bus; without the wait the size below
    // would be 1 in any case.
    QTest::qWait(200);
    EXPECT_EQ(fake.notes.size(), 1);
}

TEST_F(Notifications, WithoutTheServiceTheAlertWindowShowsTheTexts)
{
    // The last number is the display time in seconds, which the form turns into 3000 milliseconds.
    writeRegistry(QString(), kAdmin, kAdminPassword, 10, 3);
    QObject owner;
    TMainForm::Hooks hooks;
    hooks.Notifications = new TDesktopNotifications(client, &owner);
    EXPECT_FALSE(hooks.Notifications->Available());
    Reminder r(install, hooks);
    ASSERT_NE(r.form->awmPopUp.Current(), nullptr);
    EXPECT_EQ(r.form->awmPopUp.DisplayTime, 3000);
    EXPECT_EQ(r.form->awmPopUp.Current()->lText->text(), QStringLiteral("Det finns 2 fakturor att attestera!"));
    EXPECT_EQ(r.form->awmPopUp.Current()->bVisa->text(), QStringLiteral("Visa"));
    EXPECT_TRUE(fake.notes.isEmpty());
    // Its button shows the main window; on its own it goes after its seconds.
    r.form->awmPopUp.Current()->bVisa->click();
    EXPECT_FALSE(r.form->isHidden());
    EXPECT_EQ(r.form->awmPopUp.Current(), nullptr);
    // The click showed the main window, and the alert belongs to a hidden one. Hiding it and
    // refreshing brings a second alert, which is then left alone to run out; the 30 seconds are
    // just an upper limit for the wait.
    r.form->HideToTray();
    r.form->Uppdatera();
    ASSERT_NE(r.form->awmPopUp.Current(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(r.form->awmPopUp.Current() == nullptr, 30000);
}

} // namespace

