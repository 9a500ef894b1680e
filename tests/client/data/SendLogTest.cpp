// The import-log thread against a local HTTP server standing in for the interpretation service.

#include "LocalHttpServer.h"
#include "NetTestSupport.h"
#include "vbThHttp.h"

#include "log/DiagnosticLog.h"
#include "net/UrlBuilder.h"

#include <QEventLoop>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace norvika::data;
using Items = QList<QPair<QString, QString>>;

namespace {

// The key is made of digits and letters alone, so percent-encoding leaves it unchanged and a
// search of the log for the plain text finds it if it was written there.
const QString kAccessKey = QStringLiteral("4711081542abcdefghijklmnopqrstuvwxyz");

class SendLog : public ::testing::Test {
protected:
    void SetUp() override { NORVIKA_REQUIRE_PEER(service); }

    // A thread with the copies an import hands it, for the invoices given.
    TvbHttpSendLog* makeThread(const QMap<int, QString>& invoices, const QString& serviceUrl)
    {
        // The thread goes on the heap without a parent because a started one deletes itself. The
        // caller must pass it to runToEnd or delete it.
        auto* thread = new TvbHttpSendLog;
        thread->ServiceUrl = serviceUrl;
        thread->AccessKey = kAccessKey;
        // This must run out well before the delayed reply of 3000 ms in the silent-service case,
        // or that case would count a second request.
        thread->httpTimeOut = 500;
        // The space and the ampersand have to be escaped: the value goes out as K-100%20%26%202.
        thread->SerialNo = QStringLiteral("K-100 & 2");
        thread->BGCId = QStringLiteral("5050-1");
        thread->UserInformation.UserId = QStringLiteral("ANNA");
        // The folder ends with a slash because the request's path value is this text with the
        // database name put straight after it.
        thread->UserInformation.Databas = QStringLiteral("server:/srv/norvika/");
        thread->UserInformation.DatabaseName = QStringLiteral("Norvika1.fdb");
        // A QMap iterates in ascending key order, which fixes the order of the requests the tests
        // compare.
        thread->ALogLista = invoices;
        return thread;
    }

    // Starts the thread and waits until it has freed itself.
    static void runToEnd(TvbHttpSendLog* thread)
    {
        // The guarded pointer turns null when the thread object is destroyed, so it can be tested
        // afterwards without touching freed memory.
        QPointer<TvbHttpSendLog> watched = thread;
        QEventLoop loop;
        // Connected before start(), so that a thread that finishes at once cannot be missed.
        QObject::connect(thread, &QObject::destroyed, &loop, &QEventLoop::quit);
        // Upper limit of 20 seconds. If the thread is still alive then, the loop ends and the
        // check below fails instead of the test hanging.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        thread->start();
        loop.exec();
        EXPECT_TRUE(watched.isNull()) << "the thread frees itself when done";
    }

    // The pairs are listed in the order they are sent, since comparing two lists also compares
    // positions. The values are unescaped, as the server hands them back after decoding.
    static Items expectedQuery(int lopnr, const QString& filnamn)
    {
        return {{QStringLiteral("nyckel"), kAccessKey},
                {QStringLiteral("licensnr"), QStringLiteral("K-100 & 2")},
                {QStringLiteral("bgnr"), QStringLiteral("5050-1")},
                {QStringLiteral("userid"), QStringLiteral("ANNA")},
                {QStringLiteral("path"), QStringLiteral("server:/srv/norvika/Norvika1.fdb")},
                {QStringLiteral("lopnr"), QString::number(lopnr)},
                {QStringLiteral("filnamn"), filnamn},
                {QStringLiteral("log"), QStringLiteral("J")}};
    }

    testenv::LocalHttpServer service;
};

TEST_F(SendLog, OneRequestPerInvoiceWithEveryValueEscapedAndTheKeyKeptOutOfTheLog)
{
    QTemporaryDir logDir;
    diag::LogSettings settings;
    settings.active = true;
    settings.folder = logDir.path();
    settings.fileName = QStringLiteral("sendlog");
    ASSERT_EQ(diag::configure(settings), QString());

    // Registered without a query, this reply serves the three requests although their queries
    // differ.
    service.addReply(QStringLiteral("/"), {.body = "OK"});
    const QMap<int, QString> invoices{{1001, QStringLiteral("A17.PDF")},
                                      {1002, QStringLiteral("Faktura & kvitto=1.pdf")},
                                      {1003, QStringLiteral("Åkerlund #3 ?.xml")}};
    runToEnd(makeThread(invoices, service.baseUrl()));
    // The log is flushed and its name fetched while logging is still on; shutdown comes before the
    // file is read.
    diag::flush();
    const QString logFile = diag::currentFile();
    diag::shutdown();

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3);
    int i = 0;
    // The map and the recorded requests advance together: the lowest invoice number, 1001, belongs
    // to request 0.
    for (auto it = invoices.cbegin(); it != invoices.cend(); ++it, ++i) {
        EXPECT_EQ(requests.at(i).method, QStringLiteral("GET"));
        EXPECT_EQ(requests.at(i).path, QStringLiteral("/"));
        EXPECT_EQ(requests.at(i).queryItems, expectedQuery(it.key(), it.value())) << requests.at(i).rawQuery.toStdString();
    }
    // The decoded items can't show how a value was escaped, so the raw query is checked too. A
    // bare & or = here would split the file name into further parameters.
    EXPECT_TRUE(requests.at(1).rawQuery.contains(QStringLiteral("filnamn=Faktura%20%26%20kvitto%3D1.pdf")))
        << requests.at(1).rawQuery.toStdString();
    EXPECT_TRUE(requests.at(0).rawQuery.contains(QStringLiteral("licensnr=K-100%20%26%202")));

    const QByteArray log = testenv::readWholeFile(logFile);
    // Three URL lines prove that the requests were logged, without which the missing key below
    // would prove nothing.
    EXPECT_EQ(log.count("URL = "), 3) << log.constData();
    EXPECT_TRUE(log.contains("nyckel=***")) << log.constData();
    EXPECT_FALSE(log.contains(kAccessKey.toUtf8())) << log.constData();
    // The leading digits are looked for on their own, to catch a key that is masked just in part.
    EXPECT_FALSE(log.contains("4711081542")) << log.constData();
}

TEST_F(SendLog, TheFirstFailureEndsTheRun)
{
    // Only the second invoice's request would be answered: the first gets 404 and ends it.
    net::UrlBuilder second(QString{});
    // Built in the same order as the thread's own query, since the reply is tied to the exact
    // query text. mid(1) then drops the separator in front of the first name.
    for (const auto& [key, value] : expectedQuery(2, QStringLiteral("B.PDF")))
        second.addQuery(key, value);
    service.addReply(QStringLiteral("/"), second.toString().mid(1), {.body = "OK"});
    runToEnd(makeThread({{1, QStringLiteral("A.PDF")}, {2, QStringLiteral("B.PDF")}, {3, QStringLiteral("C.PDF")}},
                        service.baseUrl()));
    // Invoice 1 got the 404. A count of 2 would mean that the thread went on to the invoice that
    // has an answer waiting.
    EXPECT_EQ(service.requests().size(), 1);

    // A silent service and an unreachable one end it the same way, without a message.
    service.clearRequests();
    service.addReply(QStringLiteral("/"), {.body = "OK", .delayMs = 3000});
    runToEnd(makeThread({{1, QStringLiteral("A.PDF")}, {2, QStringLiteral("B.PDF")}}, service.baseUrl()));
    EXPECT_EQ(service.requests().size(), 1);
    // Nothing can be recorded for a closed port, so the check here is the one in runToEnd, that
    // the thread still ends and frees itself.
    runToEnd(makeThread({{1, QStringLiteral("A.PDF")}},
                        QStringLiteral("http://127.0.0.1:%1").arg(testenv::closedLocalPort())));
}

TEST_F(SendLog, NothingIsSentWithoutAServiceOrKey)
{
    service.addReply(QStringLiteral("/"), {.body = "OK"});
    runToEnd(makeThread({{1, QStringLiteral("A.PDF")}}, QString()));
    TvbHttpSendLog* noKey = makeThread({{1, QStringLiteral("A.PDF")}}, service.baseUrl());
    noKey->AccessKey.clear();
    runToEnd(noKey);
    // One check covers both runs: the one with an empty service address and the one with an empty
    // key.
    EXPECT_TRUE(service.requests().isEmpty());

    // A thread that is never started is freed by its creator.
    delete makeThread({{1, QStringLiteral("A.PDF")}}, service.baseUrl());
}

} // namespace
