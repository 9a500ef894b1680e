// The single-instance guard between real processes: copies of a small stand-in program (the
// real program start with a plain main window) started as children.
#include "CheckPrevious.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QFile>
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

// One started program and the lines it has written so far. Lines are kept after they are read, so
// a wait or a count also finds what came earlier, and the tests can ask in any order.
class Child {
public:
    // The environment must be set before the start to reach the child. Its error output goes
    // straight to the test's own, so the collected lines hold standard output alone.
    Child(const QString& program, const QStringList& args, const QProcessEnvironment& env)
    {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, args);
    }
    // A test that stops at a failed ASSERT leaves through here, so a child that is still running
    // is ended and cannot hold its place beyond the test.
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits until the child has written the line (or one starting with it).
    bool waitFor(const QByteArray& line, int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // Takes over the complete lines first, then searches the whole list; a line read by an
            // earlier call therefore succeeds at once.
            while (m_process.canReadLine())
                m_lines << m_process.readLine().trimmed();
            for (const QByteArray& l : m_lines) {
                if (l.startsWith(line))
                    return true;
            }
            if (clock.elapsed() > timeoutMs)
                return false;
            // Waits in steps of 50 ms and gives up early once the child has ended. The last
            // condition matters: a child may write its line and exit, and that line must be read
            // before the answer is no.
            if (!m_process.waitForReadyRead(50) && m_process.state() == QProcess::NotRunning && !m_process.canReadLine())
                return false;
        }
    }
    // Does not wait for output; it counts what has arrived, so call waitFor or finish first. The
    // match is by prefix: "RUNNING" also counts a line "RUNNING minimized".
    int count(const QByteArray& prefix)
    {
        while (m_process.canReadLine())
            m_lines << m_process.readLine().trimmed();
        return static_cast<int>(std::count_if(m_lines.cbegin(), m_lines.cend(), [&](const QByteArray& l) { return l.startsWith(prefix); }));
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // Lets QProcess fetch output from the pipe, for at most ms milliseconds and less if something
    // arrives.
    void pump(int ms) { m_process.waitForReadyRead(ms); }
    bool finish(int timeoutMs = 20000)
    {
        // The state is asked first because waitForFinished returns false for a process that has
        // already ended, which would look like a timeout.
        const bool done = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
        m_lines += m_process.readAllStandardOutput().split('\n');
        return done;
    }
    // The orderly way to end a child: it reads the line, closes by itself and can give its place
    // back. Closing the channel sends the line's end of input after it.
    void quit()
    {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
    }
    // Ends the child without a chance to tidy up, as a crash would, and waits so that it is gone
    // when the call returns.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QString output() const { return QString::fromUtf8(m_lines.join('|')); }

private:
    QProcess m_process;
    QList<QByteArray> m_lines;
};

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // A private runtime folder per test, as the login session gives one.
        ASSERT_TRUE(QDir().mkpath(runtime()));
        // Access for the owner alone, as a login session's runtime folder has.
        ASSERT_TRUE(QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        // With this removed, DISPLAY alone names the session, and a desktop session on the test
        // machine has no say in the result.
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":5"));
        // No display :5 has to exist: the offscreen platform opens no connection, and the value
        // serves as a session name.
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        m_program = installProgram(QStringLiteral("prog"));
    }

    QString runtime() const { return m_root.filePath(QStringLiteral("run")); }

    // A copy of the stand-in program in a folder of its own, as an installation would have it.
    QString installProgram(const QString& folder)
    {
        const QString dir = m_root.filePath(folder);
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/VebroNorvika");
        // A hard link is a program of its own path without another hundred megabytes of sanitized
        // binary per test; a copy only where the build and the data folder lie on different disks.
        const QByteArray source = QFile::encodeName(QStringLiteral(NORVIKA_INSTANCE_HELPER));
        if (::link(source.constData(), QFile::encodeName(path).constData()) != 0)
            EXPECT_TRUE(QFile::copy(QStringLiteral(NORVIKA_INSTANCE_HELPER), path));
        // Adds the execute right to those present and takes none away. For a hard link this
        // reaches the helper itself, since both names share one file.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }

    // An empty program means the one installed in SetUp, and a null env the prepared environment.
    // The caller owns the child, and letting it go kills it.
    std::unique_ptr<Child> start(const QStringList& args = {}, const QString& program = {}, const QProcessEnvironment* env = nullptr)
    {
        return std::make_unique<Child>(program.isEmpty() ? m_program : program, args, env ? *env : m_env);
    }

    // Outlives the children, which are local to the tests, so no program is still running from the
    // folder when it is removed.
    QTemporaryDir m_root{testenv::dataDir() + QStringLiteral("/instance-XXXXXX")};
    QProcessEnvironment m_env;
    QString m_program;
};

TEST_F(SingleInstance, SecondStartWaitsThenEndsSilentlyAndRestoresTheFirstWindow)
{
    auto first = start({QStringLiteral("--minimize")});
    ASSERT_TRUE(first->waitFor("RUNNING")) << first->output().toStdString();
    // Makes sure the window really is minimised; otherwise the "normal" state further down would
    // prove nothing.
    ASSERT_EQ(first->count("RUNNING minimized"), 1);

    // Started before the process is, so the time includes its start-up. That is why only a lower
    // limit is checked.
    QElapsedTimer clock;
    clock.start();
    auto second = start({QStringLiteral("--wait"), QStringLiteral("1000")});
    ASSERT_TRUE(second->finish());
    EXPECT_GE(clock.elapsed(), 1000) << "a start waits its time for the running instance to end before it gives up";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(second->count("REFUSED"), 1) << second->output().toStdString();
    EXPECT_EQ(second->count("RUNNING"), 0);
    // The request travels between two processes and may arrive after the second has ended, so this
    // waits instead of counting at once.
    ASSERT_TRUE(first->waitFor("ACTIVATED")) << first->output().toStdString();
    EXPECT_EQ(first->count("ACTIVATED normal"), 1) << "restored from minimised: " << first->output().toStdString();

    // A refused start leaves nothing behind: the next one is refused as well.
    auto third = start();
    ASSERT_TRUE(third->finish());
    EXPECT_EQ(third->count("REFUSED"), 1);

    // Once the first has ended normally, a start runs again.
    first->quit();
    ASSERT_TRUE(first->finish());
    EXPECT_EQ(first->exitCode(), 0);
    auto fourth = start();
    EXPECT_TRUE(fourth->waitFor("RUNNING")) << fourth->output().toStdString();
}

TEST_F(SingleInstance, StartMadeWhileTheRunningInstanceClosesGetsIn)
{
    auto first = start();
    ASSERT_TRUE(first->waitFor("RUNNING")) << first->output().toStdString();

    // A restart (after an update, say) is made before the old instance has quite ended.
    auto second = start({QStringLiteral("--wait"), QStringLiteral("5000")});
    // The second start may or may not have tried for the place by now. Both orders must end with
    // it running, since its 5000 ms leave time for the first to close.
    first->quit();
    ASSERT_TRUE(first->finish());
    EXPECT_TRUE(second->waitFor("RUNNING")) << second->output().toStdString();
    EXPECT_EQ(second->count("REFUSED"), 0);
}

TEST_F(SingleInstance, CopyInAnotherFolderAndOtherSessionRun)
{
    auto first = start();
    ASSERT_TRUE(first->waitFor("RUNNING"));

    // Same session and same runtime folder, another program path: both run side by side.
    auto copy = start({}, installProgram(QStringLiteral("other-folder")));
    EXPECT_TRUE(copy->waitFor("RUNNING")) << copy->output().toStdString();

    QProcessEnvironment otherSession = m_env;
    // Same program and runtime folder, another display: this too counts as a separate place.
    otherSession.insert(QStringLiteral("DISPLAY"), QStringLiteral(":6"));
    auto elsewhere = start({}, {}, &otherSession);
    EXPECT_TRUE(elsewhere->waitFor("RUNNING")) << elsewhere->output().toStdString();

    // Another screen of the same display is the same session.
    QProcessEnvironment sameSession = m_env;
    // The part after the dot is the screen number. It must be left out when sessions are compared,
    // so :5.1 meets the instance on :5 and is refused.
    sameSession.insert(QStringLiteral("DISPLAY"), QStringLiteral(":5.1"));
    auto again = start({}, {}, &sameSession);
    ASSERT_TRUE(again->finish());
    EXPECT_EQ(again->count("REFUSED"), 1) << again->output().toStdString();
}

TEST_F(SingleInstance, KilledInstanceDoesNotBlockTheNextStart)
{
    auto crashed = start();
    ASSERT_TRUE(crashed->waitFor("RUNNING"));
    // A killed process cannot remove its socket file, so the next start may find an old one lying
    // there with nobody behind it.
    crashed->kill();

    auto next = start();
    ASSERT_TRUE(next->waitFor("RUNNING")) << next->output().toStdString();
    // The new instance took over the place, its socket included.
    auto refused = start();
    ASSERT_TRUE(refused->finish());
    EXPECT_EQ(refused->count("REFUSED"), 1);
    // Being refused shows that the lock is held; this shows that the new instance also answers on
    // the socket.
    EXPECT_TRUE(next->waitFor("ACTIVATED")) << next->output().toStdString();
}

TEST_F(SingleInstance, SimultaneousStartsRunExactlyOne)
{
    // The children report WAITING and hold until this file exists. Starting them one by one would
    // let the first win before the last had begun.
    const QString gate = m_root.filePath(QStringLiteral("gate"));
    constexpr int kStarts = 6;
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < kStarts; ++i)
        children.push_back(start({QStringLiteral("--gate"), gate}));
    for (auto& child : children)
        ASSERT_TRUE(child->waitFor("WAITING"));
    // Opening for writing creates the empty file, and that lets all six go at once.
    QFile(gate).open(QIODevice::WriteOnly);

    // All but one end; the one left runs.
    Child* runner = nullptr;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        std::vector<Child*> running;
        for (auto& child : children) {
            if (child->running())
                running.push_back(child.get());
        }
        // One process left is not enough: it may still be about to be refused. It must also have
        // written RUNNING before it is taken as the winner.
        if (running.size() == 1 && running.front()->count("RUNNING") == 1) {
            runner = running.front();
            break;
        }
        ASSERT_LT(clock.elapsed(), 20000) << running.size() << " still running";
        // Also catches the case where the starts block each other and all of them give up.
        ASSERT_FALSE(running.empty()) << "none runs";
        // QProcess notices output and the end of a child through the event loop. Without this,
        // running() would keep its old answer and the loop would run into its time limit.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    int refused = 0;
    for (auto& child : children) {
        if (child.get() == runner)
            continue;
        ASSERT_TRUE(child->finish());
        refused += child->count("REFUSED");
        EXPECT_EQ(child->count("RUNNING"), 0);
    }
    // Six starts, one runner, so five refusals; together with the check above, no child ended
    // without saying why.
    EXPECT_EQ(refused, kStarts - 1);
    // Every refused start reached the one that runs.
    for (int i = 0; i < 100 && runner->count("ACTIVATED") < kStarts - 1; ++i)
        runner->pump(50);
    // The requests may still be on their way when the refused starts have ended, so the loop
    // before this polls up to 100 times 50 ms, about five seconds.
    EXPECT_EQ(runner->count("ACTIVATED"), kStarts - 1) << runner->output().toStdString();
}

// Several places in one process: each guard opens the lock files anew, so they compete as
// processes do.
// A private runtime folder of its own for guards made in this process, given back afterwards.
struct ScopedRuntime {
    // The member initialisers run before this body, so previous already holds the old value when
    // the variable is overwritten.
    ScopedRuntime()
    {
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    }
    // An empty old value is treated as not set, and the variable is removed instead of being set
    // to nothing.
    ~ScopedRuntime() { previous.isEmpty() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", previous); }

    // Must stay before runtime, whose initialiser asks it for the path.
    QTemporaryDir dir{testenv::dataDir() + QStringLiteral("/guard-XXXXXX")};
    const QString runtime = dir.filePath(QStringLiteral("run"));
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
};

TEST(SingleInstanceGuard, CountsUpToMaxInstancesAndFreesThePlaceOnRelease)
{
    ScopedRuntime scoped;
    const QString program = scoped.dir.filePath(QStringLiteral("VebroNorvika"));
    // Makes guards for one and the same program path, so they compete for the same places. The
    // short contact timeout keeps a refused check from holding up the test.
    auto guard = [&] {
        auto g = std::make_unique<norvika::data::TSingleInstanceGuard>();
        g->setProgramPath(program);
        g->setContactTimeout(200);
        return g;
    };
    auto first = guard();
    auto second = guard();
    auto third = guard();
    // The result reads the other way round from what one may expect: false means this start has a
    // place and may run, true means it is refused. With a limit of 2 the third is one too many.
    EXPECT_FALSE(first->CheckSingleInstance({}, 2));
    EXPECT_FALSE(second->CheckSingleInstance({}, 2));
    EXPECT_TRUE(third->CheckSingleInstance({}, 2));
    EXPECT_FALSE(third->counted());
    EXPECT_EQ(first->instanceName(), third->instanceName());

    // Giving back one of the two places is enough for the third, and the same guard object can be
    // asked again after a refusal.
    first->Release();
    EXPECT_FALSE(first->counted());
    EXPECT_FALSE(third->CheckSingleInstance({}, 2));

    auto otherProgram = guard();
    // The path is part of the name, so this program has its own count: a limit of 1 lets it in
    // although two guards of the other program hold places.
    otherProgram->setProgramPath(program + QStringLiteral("2"));
    EXPECT_NE(otherProgram->instanceName(), first->instanceName());
    EXPECT_FALSE(otherProgram->CheckSingleInstance({}, 1));
}

TEST(SingleInstanceGuard, OnlyAWholeActivationRequestBringsTheWindowForward)
{
    ScopedRuntime scoped;
    const QTemporaryDir& dir = scoped.dir;
    const QString& runtime = scoped.runtime;

    norvika::data::TSingleInstanceGuard running;
    running.setProgramPath(dir.filePath(QStringLiteral("VebroNorvika")));
    int activations = 0;
    ASSERT_FALSE(running.CheckSingleInstance([&] { ++activations; }));
    // Built here from the guard's name, so the test depends on this naming and must follow if the
    // guard changes it.
    const QString socketPath = QDir(runtime).filePath(running.instanceName() + QStringLiteral("-0.sock"));
    ASSERT_TRUE(QFile::exists(socketPath));
    // The mask leaves only the group's and others' read and write bits, and none of them may be
    // set.
    EXPECT_EQ(QFile::permissions(socketPath) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions{}) << "only the user's own starts may ask";

    // Strangers on the socket: nothing, a wrong line, a line too long, a request cut off.
    for (const QByteArray& sent : {QByteArray(), QByteArray("visa\n"), QByteArray(300, 'a') + '\n', QByteArray("activ")}) {
        QLocalSocket stranger;
        stranger.connectToServer(socketPath);
        ASSERT_TRUE(stranger.waitForConnected(1000));
        stranger.write(sent);
        stranger.waitForBytesWritten(1000);
        stranger.disconnectFromServer();
        // The guard lives in this process and handles connections while events are processed.
        // Without these 200 ms the count would stay 0 because nothing had been read, not because
        // the request was turned down.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(activations, 0);

    // A refused start's request arrives and is answered once this instance's loop runs again.
    norvika::data::TSingleInstanceGuard later;
    later.setProgramPath(running.programPath());
    later.setContactTimeout(300);
    // Refused although the running guard cannot answer during this call, since both share one
    // thread; the lock decides, and the 300 ms limit the wait for contact.
    EXPECT_TRUE(later.CheckSingleInstance({}));
    QElapsedTimer clock;
    clock.start();
    while (activations == 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Exactly one: the request counts once, and none of the strangers' connections is taken for a
    // request later on.
    EXPECT_EQ(activations, 1);

    running.Release();
    EXPECT_FALSE(QFile::exists(socketPath)) << "the socket goes with the place";
}

} // namespace
