// The three programs as real processes on a default installation: a termination signal (a desktop
// logout, kill) ends each as its "Avsluta" does, with exit code 0 and the end in its session log,
// also while a dialog is open, and a new start afterwards runs (the single-instance place was
// given up).

#include "DefaultInstallation.h"

#include "CheckPrevious.h"
#include "TestEnvironment.h"
#include "Twofish.h"

#include "core/Settings.h"
#include "firebird/FbDatabase.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <signal.h>

namespace {

using apptest::kAdmin;
using apptest::kAdminPassword;

class ProgramEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_install = new apptest::DefaultInstallation;
        // The login the main program's dialog remembers, which the reminder and viewer sign in with.
        QSettings settings(configFolder() + QStringLiteral("/Vebro/Norvika.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("config/host"), QString());
        settings.setValue(QStringLiteral("config/username"), kAdmin);
        settings.setValue(QStringLiteral("config/password"), shared::EncodeString(kAdminPassword));
        settings.sync();
    }
    static void TearDownTestSuite()
    {
        delete s_install;
        s_install = nullptr;
    }
    static QString dataFolder() { return s_install->dataFolder(); }
    static QString configFolder() { return s_install->configFolder(); }

    static QString log(const QString& program)
    {
        QFile f(QDir(dataFolder()).filePath(QStringLiteral("logg/%1.log").arg(program.toLower())));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Starts the program as a user's desktop would, with the installation's data and settings.
    static void start(QProcess& p, const QString& exe, const QStringList& args = {}, const QProcessEnvironment& extra = {},
                      QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        env.insert(QStringLiteral("NORVIKA_DATA_DIR"), dataFolder());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(channels);
        p.start(exe, args);
        ASSERT_TRUE(p.waitForStarted(20000)) << exe.toStdString();
    }

    static bool waitFor(const std::function<bool()>& condition, QProcess& p, int ms = 90000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > ms || p.state() != QProcess::Running)
                return false;
            QTest::qWait(100);
        }
        return true;
    }

    // True while an instance of the program holds its place (a start of ours would be refused).
    static bool holdsItsPlace(const QString& exe)
    {
        norvika::data::TSingleInstanceGuard probe;
        probe.setProgramPath(exe);
        probe.setContactTimeout(0);
        const bool refused = probe.CheckSingleInstance({}, 1, 0);
        probe.Release();
        return refused;
    }

    // SIGTERM, then the program must end by itself, normally, with code 0.
    static void terminate(QProcess& p, int boundMs = 60000)
    {
        ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
        const bool ended = p.waitForFinished(boundMs);
        if (!ended) {
            p.kill();
            p.waitForFinished(10000);
        }
        ASSERT_TRUE(ended) << "still running after SIGTERM";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }

    static apptest::DefaultInstallation* s_install;
};

apptest::DefaultInstallation* ProgramEnd::s_install = nullptr;

TEST_F(ProgramEnd, TheMainProgramEndsOnSigtermAndStartsAgain)
{
    const QString exe = QStringLiteral(NORVIKA_MAIN_EXE);
    // The log is shared with the other tests of the main program.
    const QString before = log(QStringLiteral("VebroNorvika"));
    const int startsBefore = before.count(QStringLiteral("startar"));
    const int askedBefore = before.count(QStringLiteral("VebroNorvika avslutas på begäran från systemet (SIGTERM)."));
    const int endsBefore = before.count(QStringLiteral("VebroNorvika avslutas\n"));
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        QProcess p;
        start(p, exe);
        ASSERT_TRUE(waitFor([&] { return holdsItsPlace(exe) && log(QStringLiteral("VebroNorvika")).count(QStringLiteral("startar")) >= startsBefore + run; }, p))
            << "a new start after the end takes the place again";
        QTest::qWait(1000); // the login dialog is up
        terminate(p);
        const QString text = log(QStringLiteral("VebroNorvika"));
        EXPECT_EQ(text.count(QStringLiteral("VebroNorvika avslutas på begäran från systemet (SIGTERM).")), askedBefore + run) << text.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("VebroNorvika avslutas\n")), endsBefore + run);
        EXPECT_FALSE(holdsItsPlace(exe));
    }
}

// Logged in, the program holds its connections to the company and the system database, and
// SIGTERM makes it log out and detach them as "Avsluta" does: idle on "Mina fakturor", and again
// with the "Om" dialog open. The end must come within the bound, the next start must log in at
// once, and the databases must be usable afterwards.
TEST_F(ProgramEnd, TheMainProgramLoggedInEndsOnSigtermAndItsDatabasesStayUsable)
{
    const QString exe = QStringLiteral(NORVIKA_MAIN_WITH_HAND_EXE);
    const QString company = QDir(dataFolder()).filePath(QStringLiteral("Norvika1.fdb"));
    const QString system = QDir(dataFolder()).filePath(QStringLiteral("licenser.fdb"));
    for (const bool withDialog : {false, true}) {
        SCOPED_TRACE(withDialog ? "the Om dialog open" : "idle on Mina fakturor");
        // The log is shared with the other tests of the main program.
        const QString before = log(QStringLiteral("VebroNorvika"));
        const int loginsBefore = before.count(QStringLiteral("Inloggad: ADM i företaget Demo AB"));
        const int endsBefore = before.count(QStringLiteral("VebroNorvika avslutas\n"));
        QProcess p;
        QProcessEnvironment env;
        env.insert(QStringLiteral("NORVIKA_PROV_INLOGGNING"), kAdmin + u':' + kAdminPassword);
        if (withDialog)
            env.insert(QStringLiteral("NORVIKA_PROV_OM"), QStringLiteral("1"));
        start(p, exe, {}, env, QProcess::ForwardedErrorChannel);
        QByteArray told;
        const auto hasTold = [&](const char* what) {
            told += p.readAllStandardOutput();
            return told.contains(what);
        };
        ASSERT_TRUE(waitFor([&] { return hasTold("inloggad"); }, p, 60000)) << "a new start logs in at once";
        EXPECT_EQ(log(QStringLiteral("VebroNorvika")).count(QStringLiteral("Inloggad: ADM i företaget Demo AB")), loginsBefore + 1);
        if (withDialog) {
            ASSERT_TRUE(waitFor([&] { return hasTold("dialog"); }, p, 30000)) << "the Om dialog is open";
        }
        QTest::qWait(500);
        terminate(p, 30000);
        const QString text = log(QStringLiteral("VebroNorvika"));
        EXPECT_EQ(text.count(QStringLiteral("VebroNorvika avslutas\n")), endsBefore + 1) << text.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("Utloggad: ADM")), before.count(QStringLiteral("Utloggad: ADM")) + 1);
        EXPECT_FALSE(holdsItsPlace(exe));
        for (const QString& path : {company, system}) {
            const QString name = QStringLiteral("efter-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            {
                QSqlDatabase db = fb::openConnection({QString(), QString(), path}, {}, name);
                QSqlQuery q(db);
                EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0")) && q.next())
                    << path.toStdString();
                EXPECT_EQ(q.value(0).toInt(), 1) << "only this check's own attachment is left on " << path.toStdString();
            }
            fb::closeConnection(name);
        }
    }
}

TEST_F(ProgramEnd, TheReminderEndsOnSigtermAndANewStartRuns)
{
    const QString exe = QStringLiteral(NORVIKA_REMINDER_EXE);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        QProcess p;
        start(p, exe);
        ASSERT_TRUE(waitFor([&] { return holdsItsPlace(exe); }, p)) << "the start was refused: the earlier one still holds its place";
        QTest::qWait(2000); // its first count, signed in with the remembered login
        terminate(p);
        const QString text = log(QStringLiteral("NorvikaReminder"));
        EXPECT_EQ(text.count(QStringLiteral("NorvikaReminder avslutas på begäran från systemet (SIGTERM).")), run) << text.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("NorvikaReminder avslutas\n")), run);
        EXPECT_FALSE(text.contains(kAdminPassword));
        EXPECT_FALSE(text.contains(QStringLiteral("error:"))) << "the count at start was not cut off: " << text.toStdString();
    }
}

TEST_F(ProgramEnd, TheViewerShowingAnInvoiceEndsOnSigterm)
{
    // An invoice of a demo supplier with one page, and the link file that names it.
    const fb::Target company{QString(), QString(), QDir(dataFolder()).filePath(QStringLiteral("Norvika1.fdb"))};
    QByteArray page;
    {
        QImage image(400, 560, QImage::Format_RGB32);
        image.fill(Qt::white);
        QBuffer buffer(&page);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    auto exec = [](const fb::Target& target, const QString& sql, const QVariantList& values = {}) {
        const QString name = QStringLiteral("slut-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVariant first;
        {
            QSqlDatabase db = fb::openConnection(target, {}, name);
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariant& v : values)
                q.addBindValue(v);
            EXPECT_TRUE(q.exec()) << sql.toStdString();
            if (q.isSelect() && q.next())
                first = q.value(0);
        }
        QSqlDatabase::removeDatabase(name);
        return first;
    };
    exec(company, QStringLiteral("INSERT INTO levfakturor (systemnr, id, status, levfaktnr) VALUES (7, '1001', 'psReceived', '4711')"));
    exec(company, QStringLiteral("INSERT INTO bilder (systemnr, sida, id, jpeg, sidor, status) VALUES (70, 1, '7', ?, 0, 'psReceived')"),
         {page});
    const QString guid = exec({QString(), QString(), QDir(dataFolder()).filePath(QStringLiteral("licenser.fdb"))},
                              QStringLiteral("SELECT guid FROM companies"))
                             .toString()
                             .trimmed();
    ASSERT_FALSE(guid.isEmpty());
    const QString link = QDir(dataFolder()).filePath(QStringLiteral("Vebro_7.vbsv"));
    testenv::writeFile(link, QStringLiteral("<document><companyguid>%1</companyguid><invoice><systemno>7</systemno></invoice></document>")
                                 .arg(guid)
                                 .toUtf8());

    QProcess p;
    start(p, QStringLiteral(NORVIKA_VIEWER_EXE), {link});
    ASSERT_TRUE(waitFor([&] { return log(QStringLiteral("NorvikaViewer")).contains(QStringLiteral("Inloggad: ")); }, p))
        << log(QStringLiteral("NorvikaViewer")).toStdString();
    QTest::qWait(1000); // the page is shown
    terminate(p);
    const QString text = log(QStringLiteral("NorvikaViewer"));
    EXPECT_TRUE(text.contains(QStringLiteral("NorvikaViewer avslutas på begäran från systemet (SIGTERM)."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("NorvikaViewer avslutas\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("error:"))) << text.toStdString();
}

} // namespace
