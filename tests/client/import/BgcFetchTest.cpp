// The fetch from the interpretation service against a local HTTP server standing in for it and
// the real staging table.

#include "BgcF.h"
#include "ImportTestSupport.h"
#include "NetTestSupport.h"

#include "log/DiagnosticLog.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace importtest;
using norvika::import::TBGCFetch;

namespace {

// Runs TBGCFetch against a local HTTP server and checks what lands in the import table, what the
// service is asked to delete and what the user is told. list() and file() register the replies,
// fetcher() builds a fetch whose hooks record waits and missing names in the fixture, and GetFiler
// then lists, downloads, stages and deletes. Replies must be registered before GetFiler asks for
// them. Recorded requests, waits and names pile up over several fetches, so tests clear them where
// the next fetch is judged on its own.
class BgcFetch : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        NORVIKA_REQUIRE_PEER(service);
        // Deletes (and anything else not registered) are answered plainly.
        service.addReply(QStringLiteral("/"), {.body = "OK"});
    }

    std::unique_ptr<TBGCFetch> fetcher()
    {
        auto f = std::make_unique<TBGCFetch>(*data);
        f->Tolkat.ServiceUrl = service.baseUrl();
        f->Tolkat.AccessKey = kAccessKey;
        f->Tolkat.httpTimeOut = 15000;
        f->SerialNo = kSerial;
        // The wait is recorded and not slept, so the two-second pauses between attempts cost the
        // tests no time.
        f->Wait = [this](int ms) { waits << ms; };
        f->ShowSaknadeFiler = [this](const QStringList& names) { saknade << names; };
        return f;
    }

    // A later call replaces the earlier listing, which is how a test gives the next fetch
    // something else to find.
    void list(const QByteArray& body) { service.addReply(QStringLiteral("/"), serviceQuery({}), {.body = body}); }
    // The name must be spelled as the fetch asks for it, in upper case, even where the listing has
    // it in lower case.
    void file(const QString& name, const QByteArray& body)
    {
        service.addReply(QStringLiteral("/"), serviceQuery({{QStringLiteral("download"), name}}), {.body = body});
    }
    QString path() const { return norvika::data::TTolkat::DatabaseLocation(data->UserInformation); }
    // The names the service was asked to delete, in order.
    QStringList deletes()
    {
        QStringList names;
        for (const auto& r : service.requests())
            for (const auto& [k, v] : r.queryItems)
                if (k == QLatin1String("radera"))
                    names << v;
        return names;
    }
    int downloadsOf(const QString& name)
    {
        int n = 0;
        for (const auto& r : service.requests())
            n += r.queryItems.contains({QStringLiteral("download"), name}) ? 1 : 0;
        return n;
    }
    // A result of 1 also shows that the pair shares one row and was not staged twice. Without
    // withXml the XML columns are not looked at, so a whole pair counts too.
    int staged(const QString& pdf, bool withXml)
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM import WHERE pdffilename = ? AND pdf IS NOT NULL")
                         + (withXml ? QStringLiteral(" AND xmldata IS NOT NULL AND filename IS NOT NULL") : QString()),
                     {pdf});
    }

    testenv::LocalHttpServer service;
    QList<int> waits;
    QStringList saknade;
    const QByteArray xml = "<?xml version=\"1.0\"?><Invoice><ID>1</ID></Invoice>";
};

TEST_F(BgcFetch, PairsAreStagedByNameAndDeletedOnlyWhenWhole)
{
    Boxes boxes;
    // A17: account-prefixed XML and a lower-case PDF name; B2: XML without prefix; C3: PDF alone.
    list("1234_a17.xml<BR>\r\na17.pdf<br>\r\nB2.PDF\r\nB2.XML\r\nC3.PDF\r\n");
    // The listing says 1234_a17.xml and a17.pdf; both are requested in upper case, and the 1234_
    // prefix is dropped when the XML is matched to its PDF.
    file(QStringLiteral("1234_A17.XML"), xml);
    file(QStringLiteral("A17.PDF"), pdfBytes());
    file(QStringLiteral("B2.PDF"), pdfBytes());
    file(QStringLiteral("B2.XML"), xml);
    file(QStringLiteral("C3.PDF"), pdfBytes());
    fetcher()->GetFiler();

    EXPECT_EQ(staged(QStringLiteral("A17.PDF"), true), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT filename FROM import WHERE pdffilename = 'A17.PDF'")).toString(),
              QStringLiteral("1234_A17.XML"));
    EXPECT_EQ(staged(QStringLiteral("B2.PDF"), true), 1);
    // Within a pair the XML is deleted before the PDF. C3.PDF is absent, since it has no XML yet.
    EXPECT_EQ(deletes(), (QStringList{QStringLiteral("1234_A17.XML"), QStringLiteral("A17.PDF"), QStringLiteral("B2.XML"),
                                      QStringLiteral("B2.PDF")}));
    EXPECT_EQ(saknade, QStringList{QStringLiteral("C3.PDF")}) << "an incomplete pair is listed and stays at the service";
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    for (const auto& r : service.requests()) {
        if (r.queryItems.size() > 3 && r.queryItems.at(3).first == QLatin1String("radera")) {
            EXPECT_EQ(r.queryItems.at(4), qMakePair(QStringLiteral("userid"), data->UserInformation.UserId));
            EXPECT_EQ(r.queryItems.at(5), qMakePair(QStringLiteral("path"), path()));
        }
    }

    // The incomplete row is not kept; the service still holds the PDF. When the XML arrives the
    // pair is fetched whole and both files are deleted.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM import WHERE pdffilename = 'C3.PDF'")), 0);
    // deletes() reads the whole request log, so the deletes of A17 and B2 must go before the
    // second fetch.
    service.clearRequests();
    saknade.clear();
    list("C3.PDF\r\nC3.XML");
    file(QStringLiteral("C3.XML"), xml);
    fetcher()->GetFiler();
    EXPECT_EQ(staged(QStringLiteral("C3.PDF"), true), 1);
    EXPECT_EQ(deletes(), (QStringList{QStringLiteral("C3.XML"), QStringLiteral("C3.PDF")}));
    EXPECT_TRUE(saknade.isEmpty());
}

TEST_F(BgcFetch, ListRepliesAndNamesTheFetchCannotUse)
{
    struct Case {
        QByteArray reply;
        QString error;       // a part of the EmyException's text; empty: no error
        bool countMessage;   // the count differs
        QStringList saknade;
    };
    // The two rows with 00 send the same reply, and each looks for a different part of its
    // message. ORPHAN.XML is reported under the PDF it lacks, and 300 letters plus .PDF make a
    // name of 304 characters that is listed as missing and not stored.
    const Case cases[] = {
        {"00", QStringLiteral("1234"), false, {}},
        {"00", QStringLiteral("Kontrollera Tolknings ID:et och om det ÄR RÄTT"), false, {}},
        {"01xyz", QStringLiteral("xyz"), false, {}},
        {QByteArray("A.PDF\r\n\x01\x02\xff\xfe", 10), QStringLiteral("inte är en fillista"), false, {}},
        {"", QString(), false, {}},
        {"LISTA.TXT\r\n", QString(), true, {}},
        {"../X.PDF\r\n", QString(), true, {QStringLiteral("../X.PDF")}},
        {QByteArray(300, 'A') + ".PDF", QString(), true, {QString(300, QLatin1Char('A')) + QStringLiteral(".PDF")}},
        {"NOPDF.PDF\r\n", QString(), false, {QStringLiteral("NOPDF.PDF")}},
        {"ORPHAN.XML\r\n", QString(), false, {QStringLiteral("ORPHAN.PDF")}},
    };
    file(QStringLiteral("NOPDF.PDF"), "this is no PDF at all");
    file(QStringLiteral("ORPHAN.XML"), xml);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.left(40).toStdString());
        // The names are cleared for each case but the request log is not, so the delete check
        // covers the cases so far and the ../X.PDF check after the loop covers the whole table.
        saknade.clear();
        list(c.reply);
        Boxes boxes;
        try {
            fetcher()->GetFiler();
            EXPECT_TRUE(c.error.isEmpty()) << "no error raised";
        } catch (const shared::EmyException& e) {
            EXPECT_TRUE(e.message().contains(c.error)) << e.message().toStdString();
        }
        EXPECT_EQ(boxes.any(QStringLiteral("Antalet inlästa filer")), c.countMessage);
        EXPECT_EQ(saknade, c.saknade);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM import")), 0) << "nothing half-stored";
        EXPECT_TRUE(deletes().isEmpty());
    }
    // The path-like name was never asked for.
    EXPECT_EQ(downloadsOf(QStringLiteral("../X.PDF")), 0);
}

TEST_F(BgcFetch, EmptyBodiesAreTriedFiveTimesWithWaits)
{
    // Two empty replies, then the file: stored after two waits of two seconds.
    list("SLOW.PDF\r\nSLOW.XML");
    file(QStringLiteral("SLOW.XML"), xml);
    service.addReply(QStringLiteral("/"), serviceQuery({{QStringLiteral("download"), QStringLiteral("SLOW.PDF")}}), {.body = ""});
    {
        auto f = fetcher();
        int calls = 0;
        // The hook swaps in a real PDF during the second wait. Attempts 1 and 2 get empty bodies
        // and attempt 3 gets the file, which gives the two waits and three downloads checked
        // below.
        f->Wait = [&](int ms) {
            waits << ms;
            if (++calls == 2)
                file(QStringLiteral("SLOW.PDF"), pdfBytes());
        };
        f->GetFiler();
    }
    EXPECT_EQ(waits, (QList<int>{2000, 2000}));
    EXPECT_EQ(downloadsOf(QStringLiteral("SLOW.PDF")), 3);
    EXPECT_EQ(staged(QStringLiteral("SLOW.PDF"), true), 1);

    // Five empty bodies: the fetch stops, the earlier file stays committed, nothing is deleted.
    exec(QStringLiteral("DELETE FROM import"));
    service.clearRequests();
    waits.clear();
    list("FIRST.PDF\r\nFIRST.XML\r\nEMPTY.PDF");
    file(QStringLiteral("FIRST.PDF"), pdfBytes());
    file(QStringLiteral("FIRST.XML"), xml);
    file(QStringLiteral("EMPTY.PDF"), "");
    try {
        fetcher()->GetFiler();
        ADD_FAILURE() << "no error";
    } catch (const shared::EmyException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Kunde inte hämta filen EMPTY.PDF!\r\n\r\nImporten avbryts!"));
    }
    // Five attempts have four pauses between them; no wait follows the last one.
    EXPECT_EQ(waits.size(), 4);
    EXPECT_EQ(downloadsOf(QStringLiteral("EMPTY.PDF")), 5);
    EXPECT_EQ(staged(QStringLiteral("FIRST.PDF"), false), 1) << "the PDF pass comes first; what it committed stays";
    EXPECT_EQ(staged(QStringLiteral("EMPTY.PDF"), false), 0);
    // No delete has gone out when the fetch stops midway, so the service still holds FIRST as
    // well.
    EXPECT_TRUE(deletes().isEmpty());
}

TEST_F(BgcFetch, AFailedDeleteIsRememberedSentAgainAndNotImportedTwice)
{
    list("D4.PDF\r\nD4.XML");
    file(QStringLiteral("D4.PDF"), pdfBytes());
    file(QStringLiteral("D4.XML"), xml);
    // The reply is found by the whole query, so userid and path must match what the fetch sends.
    // Otherwise the plain OK for / would answer and the delete would succeed.
    const QString pdfDelete = serviceQuery({{QStringLiteral("radera"), QStringLiteral("D4.PDF")},
                                            {QStringLiteral("userid"), data->UserInformation.UserId},
                                            {QStringLiteral("path"), path()}});
    service.addReply(QStringLiteral("/"), pdfDelete, {.status = 500, .body = "fel"});
    {
        Boxes boxes;
        fetcher()->GetFiler();
        EXPECT_TRUE(boxes.any(QStringLiteral("D4.PDF"))) << "the user is told the service still holds it";
        EXPECT_FALSE(boxes.any(QStringLiteral("D4.XML")));
    }
    EXPECT_EQ(deletes(), (QStringList{QStringLiteral("D4.XML"), QStringLiteral("D4.PDF")}));
    // The name that could not be deleted is kept in the defaults table, where the next fetch, a
    // new TBGCFetch object, can find it.
    EXPECT_EQ(value(QStringLiteral("SELECT texter FROM defaults WHERE grupp = 'import' AND id = 'raderafel'")).toString(),
              QStringLiteral("D4.PDF"));

    // The staged pair is imported meanwhile; the service still lists the PDF. The next fetch
    // sends the delete again first and does not fetch the PDF again.
    exec(QStringLiteral("DELETE FROM import"));
    service.clearRequests();
    // The file reply for D4.PDF is still registered, so a download would work; the count of 0
    // below shows that the remembered name is skipped.
    list("D4.PDF");
    {
        Boxes boxes;
        fetcher()->GetFiler();
        EXPECT_TRUE(boxes.any(QStringLiteral("D4.PDF")));
    }
    EXPECT_EQ(downloadsOf(QStringLiteral("D4.PDF")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM import")), 0);
    EXPECT_EQ(deletes(), QStringList{QStringLiteral("D4.PDF")});

    // Once the service accepts the delete the memory is empty and nothing more is said.
    service.addReply(QStringLiteral("/"), pdfDelete, {.body = "OK"});
    service.clearRequests();
    // With an empty listing the delete can come just from the remembered name.
    list("");
    Boxes boxes;
    fetcher()->GetFiler();
    EXPECT_EQ(deletes(), QStringList{QStringLiteral("D4.PDF")});
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_TRUE(value(QStringLiteral("SELECT texter FROM defaults WHERE grupp = 'import' AND id = 'raderafel'")).toString().isEmpty());
}

TEST_F(BgcFetch, TheAccessKeyNeverReachesTheDiagnosticLog)
{
    QTemporaryDir logDir;
    diag::LogSettings settings;
    settings.active = true;
    settings.folder = logDir.path();
    settings.fileName = QStringLiteral("bgc");
    ASSERT_EQ(diag::configure(settings), QString());
    list("E5.PDF\r\nE5.XML");
    file(QStringLiteral("E5.PDF"), pdfBytes());
    file(QStringLiteral("E5.XML"), xml);
    fetcher()->GetFiler();
    diag::flush();
    // The log is flushed before it is read, and shut down before logDir goes out of scope and
    // removes the folder.
    const QByteArray log = testenv::readWholeFile(diag::currentFile());
    diag::shutdown();
    // The masked form has to be there too, since an empty log would also pass the next check.
    EXPECT_TRUE(log.contains("nyckel=***")) << log.constData();
    EXPECT_FALSE(log.contains("4711081542")) << log.constData();
}

TEST_F(BgcFetch, TheCustomerNumberComesFromTheInstallation)
{
    // instans is reached through s_install and not through data, so the test empties it before and
    // after its own row.
    datatest::execSql(s_install->system(), QStringLiteral("DELETE FROM instans"));
    datatest::execSql(s_install->system(), QStringLiteral("INSERT INTO instans (serialno) VALUES ('K-100')"));
    EXPECT_EQ(norvika::import::CustomerNumber(*data), QStringLiteral("K-100"));
    datatest::execSql(s_install->system(), QStringLiteral("DELETE FROM instans"));
}

TEST(BgcNames, PdfNameOfAnXml)
{
    // 1234_ is cut out wherever it stands, so X1234_B.XML becomes XB.PDF and B_1234_C.XML becomes
    // B_C.PDF. A name without an extension simply gets .PDF added.
    const struct {
        const char* xml;
        const char* pdf;
    } cases[] = {{"1234_A17.XML", "A17.PDF"}, {"A17.XML", "A17.PDF"}, {"X1234_B.XML", "XB.PDF"}, {"B_1234_C.XML", "B_C.PDF"},
                 {"NOEXT", "NOEXT.PDF"}};
    for (const auto& c : cases)
        EXPECT_EQ(TBGCFetch::PdfNameOf(QString::fromLatin1(c.xml), QStringLiteral("1234")), QString::fromLatin1(c.pdf)) << c.xml;
}

} // namespace
