// A termination signal reaches the program on its main thread while the database client, which
// takes the signals over as well, leaves its connections up for the program's orderly end; and
// the session log that records such an end, without secrets and without the trace.

#include "TestEnvironment.h"
#include "core/TerminationSignals.h"
#include "firebird/FbDatabase.h"
#include "log/DiagnosticLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

int selectOne(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT 1 FROM rdb$database")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

TEST(TerminationSignals, ASignalReachesTheMainThreadAndTheDatabaseConnectionsStayUp)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        QList<int> received;
        {
            platform::TerminationSignals handler([&](int n) { received << n; });
            EXPECT_TRUE(platform::TerminationSignals::active());
            // Opened after the handler: the client library puts its own handler in front of ours.
            testenv::TempDatabase database(QStringLiteral("tests/data/minimal.sql"));
            QSqlDatabase db = database.connect();
            ASSERT_EQ(selectOne(db), 1);

            ::raise(number);
            QElapsedTimer clock;
            clock.start();
            while (received.isEmpty() && clock.elapsed() < 10000)
                QTest::qWait(20);
            EXPECT_EQ(received, QList<int>{number});
            // The client library's shutdown would have run by now.
            QTest::qWait(500);
            EXPECT_EQ(selectOne(db), 1) << "the connection is still there for the program's own end";
        }
        EXPECT_FALSE(platform::TerminationSignals::active());
    }
}

TEST(SessionLog, EventsWarningsAndErrorsWithoutTraceOrSecrets)
{
    diag::shutdown();
    ASSERT_TRUE(diag::openSessionLog(QStringLiteral("ProvProgram")).isEmpty());
    const QString file = diag::sessionLogFile();
    EXPECT_EQ(file, testenv::dataDir() + QStringLiteral("/logg/provprogram.log"));
    diag::session(QStringLiteral("Inloggad: ANNA i företaget Demo AB"));
    diag::warning(QStringLiteral("Anslutningen bröts: user=ANNA;password=Hemligt-1;host=x"));
    diag::error(QStringLiteral("Fel vid sparande"));
    diag::message(QStringLiteral("spårtext som bara hör till felsökningen"));
    diag::value(QStringLiteral("Password"), QStringLiteral("Hemligt-2"));
    diag::closeSessionLog();
    EXPECT_TRUE(diag::sessionLogFile().isEmpty());

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    f.close();
    EXPECT_TRUE(text.contains(QStringLiteral("info: Inloggad: ANNA i företaget Demo AB"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("warning: Anslutningen bröts: user=ANNA;password=***;host=x"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("error: Fel vid sparande")));
    EXPECT_FALSE(text.contains(QStringLiteral("Hemligt")));
    EXPECT_FALSE(text.contains(QStringLiteral("spårtext"))) << "the trace is not the session log";
    QFile::remove(file);
}

} // namespace
