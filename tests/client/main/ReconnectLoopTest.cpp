// The reconnect loop against a clock the test drives: back after some tries, cancelled, timed
// out after a minute, the progress it shows; and once against a real embedded database that goes
// away and comes back.
#include "ReconnectLoop.h"
#include "FailureTestSupport.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>

#include <gtest/gtest.h>

using namespace norvika::main;
using namespace norvika::main::testing;

namespace {

TEST(ReconnectLoop, ServerBackAfterTwentySecondsEndsAtOnce)
{
    FakeClock clock;
    FakeTarget target(clock);
    target.openCostMs = 1500;             // each try takes its time, as a real connect timeout does
    target.backAtMs = 20'000;
    FakeProgress progress(clock);

    EXPECT_EQ(RunReconnectLoop(target, progress, clock), ReconnectResult::Reconnected);
    EXPECT_TRUE(target.Connected());
    EXPECT_EQ(target.closes, 1);
    EXPECT_TRUE(progress.shown);
    EXPECT_TRUE(progress.cancelShown);
    EXPECT_EQ(progress.max, 600);
    // Positions are whole seconds × 10, taken before each try.
    ASSERT_FALSE(progress.positions.empty());
    EXPECT_EQ(progress.positions.front(), 0);
    for (int p : progress.positions)
        EXPECT_EQ(p % 10, 0);
    EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
    EXPECT_EQ(progress.positions.back(), 200);   // tries every 2 s; the one at 20 s finds it back
    EXPECT_EQ(target.opens, static_cast<int>(progress.positions.size()));
    EXPECT_LE(clock.now, 22'000);                 // no waiting once it is back
}

TEST(ReconnectLoop, BackAtTheThirdTry)
{
    FakeClock clock;
    FakeTarget target(clock);
    target.succeedAtOpen = 3;
    FakeProgress progress(clock);

    EXPECT_EQ(RunReconnectLoop(target, progress, clock), ReconnectResult::Reconnected);
    EXPECT_EQ(target.opens, 3);
    EXPECT_EQ(progress.positions, (std::vector<int>{0, 0, 10}));   // tries at 0, 0.5 and 1 s
}

TEST(ReconnectLoop, CancelAfterFiveSecondsStops)
{
    FakeClock clock;
    FakeTarget target(clock);
    FakeProgress progress(clock);
    progress.cancelAtMs = 5'000;

    EXPECT_EQ(RunReconnectLoop(target, progress, clock), ReconnectResult::Cancelled);
    EXPECT_FALSE(target.Connected());
    const int opensAtCancel = target.opens;
    EXPECT_EQ(opensAtCancel, 10);              // every half second up to the press, none after it
    EXPECT_LT(clock.now, 6'000);
    EXPECT_EQ(progress.positions.back(), 40);
}

TEST(ReconnectLoop, GivesUpAfterOneMinute)
{
    FakeClock clock;
    FakeTarget target(clock);
    target.throwOnFailure = false;             // a connection that stays closed without raising
    target.throwOnClose = true;                // and cannot even be closed
    FakeProgress progress(clock);

    EXPECT_EQ(RunReconnectLoop(target, progress, clock), ReconnectResult::TimedOut);
    EXPECT_GT(clock.now, 60'000);
    EXPECT_LE(clock.now, 61'000);
    EXPECT_EQ(progress.positions.back(), 600);
    EXPECT_EQ(*std::max_element(progress.positions.begin(), progress.positions.end()), 600);
}

TEST(ReconnectLoop, SlowTryThatEndsPastTheMinuteStillCounts)
{
    FakeClock clock;
    FakeTarget target(clock);
    target.openCostMs = 20'000;
    target.backAtMs = 40'000;                  // the try started at 41 s succeeds at 61 s
    FakeProgress progress(clock);

    EXPECT_EQ(RunReconnectLoop(target, progress, clock), ReconnectResult::Reconnected);
    EXPECT_GT(clock.now, 60'000);
}

// A real connection: the company database file is moved away, the loop starts, and the file is
// put back while the loop waits between tries.
TEST(ReconnectLoop, ReopensARealDatabaseThatComesBack)
{
    testenv::TempDatabase database;
    QSqlDatabase db = database.connect(QStringLiteral("reconnect"));
    ASSERT_TRUE(db.isOpen());
    db.close();
    const QString away = database.path() + QStringLiteral(".away");
    ASSERT_TRUE(QFile::rename(database.path(), away));

    FunctionReconnectTarget target([&] { db.close(); },
                                   [&] {
                                       if (!db.open())
                                           throw std::runtime_error(db.lastError().text().toStdString());
                                   },
                                   [&] { return db.isOpen(); });
    FakeClock clock;
    clock.onPause = [&] {
        if (clock.now >= 3'000 && QFile::exists(away))
            QFile::rename(away, database.path());
    };
    FakeProgress progress(clock);

    EXPECT_EQ(RunReconnectLoop(target, progress, clock), ReconnectResult::Reconnected);
    EXPECT_TRUE(db.isOpen());
    EXPECT_EQ(progress.positions.back(), 30);
    db.close();
}

} // namespace
