// The reminder under an X server with a system tray (run by run_with_tray.sh): the tray icon, its
// pictures, menu and hint; the program body on a fresh installation driven as a user would; the
// real program started twice. With NORVIKA_SCREENSHOT_DIR set, the pictures of the documentation.

#include "ReminderFixture.h"

#include "BusFixture.h"
#include "Notifications.h"
#include "PropNASF.h"
#include "ReminderProgram.h"

#include "appserver/Installation.h"
#include "grid/DataGrid.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace remindertest;
using norvika::reminder::TPropNASForm;
using norvika::reminder::TReminderProgram;

namespace {

// The tray comes up beside this program; give it time.
bool waitForTray()
{
    QElapsedTimer clock;
    clock.start();
    while (!QSystemTrayIcon::isSystemTrayAvailable() && clock.elapsed() < 30000) {
        QCoreApplication::processEvents();
        QTest::qWait(100);
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// A fresh embedded installation in the process's own data folder, where a reminder without a
// folder of its own (the program body, the program itself) finds it; a second company beside the
// first, ANNA with scanning rights in both.
struct FreshInstallation {
    FreshInstallation()
    {
        servertest::useFastHashes();
        testenv::ensureFirebird();
        result = server::initializeInstallation(datatest::installationRequest(platform::dataDirectory()));
        first = {{QString(), QString(), result.companyDatabase}, result.companyGuid};
        const QString guid = QStringLiteral("{00000000-0000-0000-0000-00000000B0B0}");
        const QString file = QStringLiteral("Norvika2.fdb");
        second = {{QString(), QString(), QDir(platform::dataDirectory()).filePath(file)}, guid};
        fb::createDatabase(second.target, {}, servertest::companyScript());
        execSql(system(), QStringLiteral("INSERT INTO companies (guid, name, databas, extra1, erpsystem) VALUES (?, 'Andra AB', ?, '', 0)"),
                {guid, file});
        execSql(system(), QStringLiteral("INSERT INTO usersettings (userid, guid, aktiv) VALUES (?, ?, 'J')"), {kAdmin, guid});
        execSql(second.target, QStringLiteral("INSERT INTO users (userid, namn, aktiv, scanning) VALUES (?, 'Anna', 'J', 'J')"), {kAdmin});
        for (const Company* c : {&first, &second})
            c->addSupplier();
        first.addInvoice(1, QStringLiteral("psReceived"), {{kAdmin, 1001}});
        second.addInvoice(1, QStringLiteral("psReceived"), {{kAdmin, 1001}});
        second.addInvoice(2, QStringLiteral("psGodkand"), {{kAdmin, 1002}});
    }
    // The installation lies in the process's data folder, where the program finds it: it goes
    // again, so the next test installs anew.
    ~FreshInstallation() { testenv::dropDatabases({result.systemDatabase, result.companyDatabase, second.target.path}); }
    fb::Target system() const { return {QString(), QString(), result.systemDatabase}; }

    server::InstallationResult result;
    Company first;
    Company second;
};

// Answers the next modal dialog with what fill does, once it is up.
void answerNextDialog(std::function<void(QWidget*)> fill)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, fill] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            fill(modal);
        }
    });
    poll->start(50);
}

class ReminderTray : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(waitForTray()) << "trayer gav ingen meddelandeyta"; }
};

TEST_F(ReminderTray, IconsMenuAndHint)
{
    Installation install;
    install.first().addSupplier();
    install.first().addInvoice(1, QStringLiteral("psReceived"), {{kAdmin, 1001}});
    writeRegistry(QString(), kAdmin, kAdminPassword);
    Reminder r(install);
    TMainForm& f = *r.form;
    ASSERT_TRUE(f.TrayAvailable());
    EXPECT_TRUE(f.TrayIcon->isVisible());
    EXPECT_TRUE(f.TrayIcon->isSystemTrayAvailable());
    EXPECT_EQ(f.TrayIconIndex, 0);
    EXPECT_EQ(r.tooltip(), QStringLiteral("Vebro Norvika (1 fakturor)"));
    EXPECT_EQ(f.TrayIcon->contextMenu(), f.pmTray);
    QStringList entries;
    for (QAction* a : f.pmTray->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(entries, (QStringList{QStringLiteral("&Visa"), QStringLiteral("&Uppdatera"), QStringLiteral("-"),
                                    QStringLiteral("Vebro Norvika"), QStringLiteral("-"), QStringLiteral("Avsluta")}));
    const QImage normal = f.TrayIcon->icon().pixmap(22).toImage();

    // A failed refresh: icon 1 and the error as hint.
    r.data->UserInformation.Password = QStringLiteral("fel");
    f.Uppdatera();
    EXPECT_EQ(f.TrayIconIndex, 1);
    EXPECT_NE(f.TrayIcon->icon().pixmap(22).toImage(), normal);
    EXPECT_EQ(r.tooltip(), f.LastNASError);
    r.data->UserInformation.Password = kAdminPassword;
    f.Uppdatera();
    EXPECT_EQ(f.TrayIconIndex, 0);
    EXPECT_EQ(f.TrayIcon->icon().pixmap(22).toImage(), normal);

    // With a tray the first second ends with the window hidden, not minimised.
    f.show();
    QTRY_VERIFY_WITH_TIMEOUT(f.isHidden(), 20000);
    EXPECT_FALSE(f.NoTrayPanel->isVisibleTo(&f));
    // The double click shows the window and takes the icon away.
    emit f.TrayIcon->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.TrayIcon->isVisible());
    // Minimising puts it back into the tray.
    f.showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(f.isHidden(), 20000);
    EXPECT_TRUE(f.TrayIcon->isVisible());
    EXPECT_TRUE(f.Timer.isActive());
}

TEST_F(ReminderTray, TheProgramBodyDrivenAsAUserWould)
{
    FreshInstallation install;
    writeRegistry(QString(), kAdmin, kAdminPassword, 10, 10);
    TReminderProgram program;
    ASSERT_TRUE(program.Start());
    TMainForm& f = *program.MainForm();
    EXPECT_FALSE(f.ShowAtStart);
    EXPECT_TRUE(f.TrayIcon->isVisible());
    EXPECT_EQ(f.TrayIcon->toolTip(), QStringLiteral("Vebro Norvika (3 fakturor)")) << f.LastNASError.toStdString();

    bool settingsShown = false;
    QTimer::singleShot(0, &f, [&] {
        // "&Visa" from the tray menu: both companies, both rows bold.
        f.aVisa->trigger();
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.cdsForetag.RecordCount(), 2);
        EXPECT_EQ(f.cxGrid->model().rowCount(), 2);
        EXPECT_TRUE(f.RowHasCounts(0));
        EXPECT_TRUE(f.RowHasCounts(1));
        EXPECT_EQ(f.lUser->text(), kAdmin);

        // "Inställningar": a new interval.
        answerNextDialog([&](QWidget* modal) {
            auto* form = qobject_cast<TPropNASForm*>(modal);
            ASSERT_NE(form, nullptr);
            settingsShown = true;
            form->eIntervall->setValue(5);
            form->bOK->click();
        });
        f.bInstallningar->click();
        EXPECT_TRUE(settingsShown);
        EXPECT_EQ(registryValue(QStringLiteral("intervall")).toInt(), 5);
        EXPECT_EQ(f.Timer.interval(), 5 * 60000);
        EXPECT_EQ(f.Antal, 3);
        EXPECT_TRUE(f.isVisible()) << "a window the user asked for stays";

        // "Avsluta" from the tray menu ends the program.
        f.pmTray->popup(QPoint(10, 10));
        f.aAvsluta->trigger();
    });
    EXPECT_EQ(program.Exec(), 0);
    EXPECT_TRUE(f.CloseIt);
}

TEST_F(ReminderTray, TheSecondStartEndsAtOnceTheFirstRunsOn)
{
    FreshInstallation install;
    writeRegistry(QString(), kAdmin, kAdminPassword, 10, 10);
    // The program tells what it counted through a notification service of the test's own.
    PrivateBus bus;
    ASSERT_TRUE(bus.error.isEmpty()) << bus.error.toStdString();
    QDBusConnection service = bus.connect(QStringLiteral("tray-service"));
    FakeNotifications fake;
    ASSERT_TRUE(service.registerObject(kPath, &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(kService));
    // The main program is working on both company databases meanwhile.
    QList<QSqlDatabase> held;
    for (const Company* c : {&install.first, &install.second}) {
        held << fb::openConnection(c->target, {}, QStringLiteral("held-") + c->guid);
        ASSERT_TRUE(held.last().transaction());
    }

    const QString exe = QStringLiteral(NORVIKA_REMINDER_EXE);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), testenv::dataDir() + QStringLiteral("/settings"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
    auto start = [&](QProcess& p) {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(exe, {});
        return p.waitForStarted(20000);
    };
    QProcess first;
    ASSERT_TRUE(start(first));
    QTRY_COMPARE_WITH_TIMEOUT(fake.notes.size(), 1, 60000);
    EXPECT_EQ(fake.notes.first().body, QStringLiteral("Det finns 3 fakturor att attestera!"));
    for (QSqlDatabase& db : held)
        db.rollback();

    // The first holds its place once a start of ours is refused.
    norvika::data::TSingleInstanceGuard probe;
    probe.setProgramPath(exe);
    QElapsedTimer clock;
    clock.start();
    bool up = false;
    while (!up && clock.elapsed() < 60000 && first.state() == QProcess::Running) {
        up = probe.CheckSingleInstance({}, 1, 0);
        if (!up) {
            probe.Release();
            QTest::qWait(200);
        }
    }
    ASSERT_TRUE(up) << "the first instance never took its place";
    QProcess second;
    ASSERT_TRUE(start(second));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running) << "the first runs on";
    EXPECT_EQ(fake.notes.size(), 1) << "the second counted nothing";
    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(10000);
    }
    for (const Company* c : {&install.first, &install.second}) {
        held.removeFirst();
        QSqlDatabase::removeDatabase(QStringLiteral("held-") + c->guid);
    }
}

// Pictures for the documentation, written to NORVIKA_SCREENSHOT_DIR.
TEST_F(ReminderTray, Screenshots)
{
    const QString folder = qEnvironmentVariable("NORVIKA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "NORVIKA_SCREENSHOT_DIR är inte satt";
    FreshInstallation install;
    // The main program lies beside the reminder.
    writeRegistry(QString(), kAdmin, kAdminPassword, 10, 10,
                  QFileInfo(QStringLiteral(NORVIKA_REMINDER_EXE)).absolutePath() + QLatin1Char('/'));
    TReminderProgram program;
    ASSERT_TRUE(program.Start());
    TMainForm& f = *program.MainForm();
    auto save = [&](QWidget* w, const char* name) {
        QTest::qWait(300);
        EXPECT_TRUE(w->grab().save(QDir(folder).filePath(QLatin1String(name)))) << name;
    };
    f.aVisa->trigger();
    f.move(40, 40);
    save(&f, "paminnelse-fonster.png");

    answerNextDialog([&](QWidget* modal) {
        save(modal, "paminnelse-installningar.png");
        static_cast<TPropNASForm*>(modal)->bAvbryt->click();
    });
    f.bInstallningar->click();

    f.awmPopUp.Show(QStringLiteral("Vebro Norvika "), f.AlertText());
    save(f.awmPopUp.Current(), "paminnelse-avisering.png");
    f.awmPopUp.Hide();

    f.pmTray->popup(QPoint(900, 30));
    save(f.pmTray, "paminnelse-meny.png");
    f.pmTray->hide();
    f.aAvsluta->trigger();
    program.Exec();
}

} // namespace
