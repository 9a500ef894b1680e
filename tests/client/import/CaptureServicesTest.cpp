// The fetch from a capture bureau's FTP account against a local FTP server.

#include "CaptureServicesF.h"
#include "ImportTestSupport.h"
#include "LocalFtpServer.h"
#include "NetTestSupport.h"
#include "Twofish.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace importtest;
using norvika::import::TCaptureServices;

namespace {

// Moves files from a local FTP server into a temporary folder through TCaptureServices and
// compares both sides afterwards. SetUp stores a working account and target folder as settings,
// and a test that needs another account changes it through account() before it fetches. run()
// makes a new TCaptureServices each time and collects its status lines; tests that need another
// time-out or a size limit build their own. local() and remote() read the two directories straight
// from disk, so they show what really moved.
class CaptureFetch : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        NORVIKA_REQUIRE_PEER(ftp);
        ASSERT_TRUE(folder.isValid());
        account(QStringLiteral("127.0.0.1:%1").arg(ftp.port()), shared::EncodeString(ftp.password()));
        data->SaveUserDefaultText(data->UserInformation.UserId, QStringLiteral("config"), QStringLiteral("tolkpath"),
                                  folder.path() + QLatin1Char('/'));
    }
    // The password is stored as given, so a caller chooses between the encoded and the plain form.
    void account(const QString& host, const QString& password)
    {
        setting(QStringLiteral("ftphost"), host);
        setting(QStringLiteral("ftpusername"), ftp.user());
        setting(QStringLiteral("ftppassword"), password);
    }
    void run()
    {
        TCaptureServices fetch(*data);
        fetch.TimeoutMs = 15000;
        fetch.View.Status = [this](const QString& s) { statuses << s; };
        fetch.GetFiler();
    }
    QStringList local() const { return QDir(folder.path()).entryList(QDir::Files, QDir::Name); }
    // Hidden files are included, so a leftover with a dotted name would show; folders are not
    // listed here.
    QStringList remote() const { return QDir(ftp.rootPath()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    testenv::LocalFtpServer ftp;
    QTemporaryDir folder;
    QStringList statuses;
};

TEST_F(CaptureFetch, FilesMoveIntoTheFolderUnderUpperCaseNames)
{
    ftp.putFile(QStringLiteral("Faktura1.pdf"), pdfBytes());
    ftp.putFile(QStringLiteral("Faktura1.xml"), "<Invoice/>");
    // The old file already has the upper-case name that Faktura1.xml will be given.
    writeFile(QDir(folder.path()).filePath(QStringLiteral("FAKTURA1.XML")), "old");
    run();
    EXPECT_EQ(local(), (QStringList{QStringLiteral("FAKTURA1.PDF"), QStringLiteral("FAKTURA1.XML")}));
    EXPECT_EQ(testenv::readWholeFile(QDir(folder.path()).filePath(QStringLiteral("FAKTURA1.XML"))), QByteArray("<Invoice/>"))
        << "a local file of the same name is replaced";
    EXPECT_TRUE(remote().isEmpty());
    EXPECT_FALSE(statuses.isEmpty());

    // An empty account: connect and disconnect only.
    run();
    EXPECT_EQ(local().size(), 2);
}

TEST_F(CaptureFetch, HostSettingsAndPasswordForms)
{
    // A port that is no number or is 0 falls back to 21, as does a missing one. A lone colon gives
    // an empty host.
    const struct {
        const char* setting;
        const char* host;
        int port;
    } cases[] = {{"ftp.example.se:2121", "ftp.example.se", 2121}, {"ftp.example.se:abc", "ftp.example.se", 21},
                 {"ftp.example.se:0", "ftp.example.se", 21},      {"ftp.example.se", "ftp.example.se", 21},
                 {":", "", 21}};
    for (const auto& c : cases) {
        QString host;
        int port = 0;
        TCaptureServices::SplitFtpHost(QString::fromLatin1(c.setting), host, port);
        EXPECT_EQ(host, QString::fromLatin1(c.host)) << c.setting;
        EXPECT_EQ(port, c.port) << c.setting;
    }

    // A password stored before the encoded form was used is read as it stands.
    account(QStringLiteral("127.0.0.1:%1").arg(ftp.port()), ftp.password());
    ftp.putFile(QStringLiteral("A.PDF"), pdfBytes());
    run();
    EXPECT_EQ(local(), QStringList{QStringLiteral("A.PDF")});
    EXPECT_EQ(norvika::import::DecodeFtpPassword(shared::EncodeString(QStringLiteral("hemligt"))), QStringLiteral("hemligt"));
    EXPECT_EQ(norvika::import::DecodeFtpPassword(QStringLiteral("hemligt")), QStringLiteral("hemligt"));
}

TEST_F(CaptureFetch, FailuresLeaveTheFilesOnTheServer)
{
    ftp.putFile(QStringLiteral("B.PDF"), pdfBytes());
    // A refused login.
    account(QStringLiteral("127.0.0.1:%1").arg(ftp.port()), shared::EncodeString(QStringLiteral("fel")));
    // The wrong password was encoded correctly, so it is the server that refuses it and not the
    // decoding.
    const net::NetError login = testenv::expectNetError([this] { run(); });
    EXPECT_EQ(login.kind(), net::NetError::Kind::LoginFailed);
    EXPECT_EQ(remote(), QStringList{QStringLiteral("B.PDF")});
    EXPECT_TRUE(local().isEmpty());

    // A blank folder of interpreted invoices is refused before anything connects.
    statuses.clear();
    // The right password is put back, so the folder is the one thing wrong in this part.
    account(QStringLiteral("127.0.0.1:%1").arg(ftp.port()), shared::EncodeString(ftp.password()));
    // The setting is a single backslash. The two spaces in the expected message are where the path
    // would stand, so nothing is left of it when the message is built.
    data->SaveUserDefaultText(data->UserInformation.UserId, QStringLiteral("config"), QStringLiteral("tolkpath"), QStringLiteral("\\"));
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const shared::EmyException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Sökvägen  till tolkade fakturor är felaktig!"));
    }
    EXPECT_TRUE(statuses.isEmpty()) << "nothing connected";
    EXPECT_EQ(remote(), QStringList{QStringLiteral("B.PDF")});
}

TEST_F(CaptureFetch, ANameWithAFolderPartIsRefusedAndTheOthersFetched)
{
    ftp.putFile(QStringLiteral("..\\x.pdf"), pdfBytes());
    ftp.putFile(QStringLiteral("C.PDF"), pdfBytes());
    // The refused name does not stop the fetch: the error comes out, and C.PDF has been moved all
    // the same.
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const shared::EmyException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("..\\x.pdf"))) << e.message().toStdString();
    }
    EXPECT_EQ(local(), QStringList{QStringLiteral("C.PDF")});
    EXPECT_EQ(remote(), QStringList{QStringLiteral("..\\x.pdf")});
    // local() shows files alone; this count includes folders, so it also rules out a new
    // subfolder.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() == 1);
    QDir up(folder.path());
    up.cdUp();
    // Had the folder part been followed, the file would lie one level up under its upper-case
    // name.
    EXPECT_FALSE(QFileInfo::exists(up.filePath(QStringLiteral("X.PDF"))));
}

TEST_F(CaptureFetch, ASilentServerIsGivenUpWithinTheTimeOut)
{
    // The server listens but sends nothing. The system completes the connection, so the fetch
    // waits for a greeting that does not come.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    account(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()), shared::EncodeString(ftp.password()));
    TCaptureServices fetch(*data);
    fetch.TimeoutMs = 500;
    QElapsedTimer clock;
    clock.start();
    const net::NetError e = testenv::expectNetError([&] { fetch.GetFiler(); });
    EXPECT_EQ(e.kind(), net::NetError::Kind::TimedOut) << e.message().toStdString();
    // The time-out is half a second; a bound of 20 seconds leaves room for a slow machine and
    // still shows that the fetch gives up.
    EXPECT_LT(clock.elapsed(), 20000);
}

// Listings the bureau's account may hold, each fetched once: folders are passed by, two names
// that differ only in letter case never leave one of them without a copy of its own, and a file
// over the size limit stays on the server without stopping the others, now or later.
TEST_F(CaptureFetch, ListingsWithFoldersSameNamesAndTooLargeFiles)
{
    // 307200 bytes, three times the limit of 102400 set on the fetch below.
    const QByteArray big(300 * 1024, 'x');
    struct Entry {
        QString name;
        QByteArray content;   // a folder when empty
    };
    struct Case {
        const char* what;
        QList<Entry> entries;
        QStringList local;          // what the folder holds afterwards
        int remote;                 // entries left on the server
        QStringList named;          // parts of the closing message; none: no message
    };
    // Faktura1.pdf and FAKTURA1.PDF both map to FAKTURA1.PDF, so one is fetched and one stays on
    // the server. In the last case the 2 entries left are Stor.pdf and the folder arkiv2.
    const Case cases[] = {
        {"a folder among the files",
         {{QStringLiteral("A.PDF"), "a"}, {QStringLiteral("arkiv"), {}}, {QStringLiteral("B.XML"), "<b/>"}, {QStringLiteral("Z.PDF"), "z"}},
         {QStringLiteral("A.PDF"), QStringLiteral("B.XML"), QStringLiteral("Z.PDF")},
         1,
         {}},
        {"names that differ only in letter case",
         {{QStringLiteral("Faktura1.pdf"), "första"}, {QStringLiteral("FAKTURA1.PDF"), "andra"}, {QStringLiteral("c.xml"), "<c/>"}},
         {QStringLiteral("C.XML"), QStringLiteral("FAKTURA1.PDF")},
         1,
         {QStringLiteral("samma namn")}},
        {"a file over the size limit",
         {{QStringLiteral("Stor.pdf"), big}, {QStringLiteral("Liten.pdf"), "liten"}, {QStringLiteral("arkiv2"), {}}},
         {QStringLiteral("LITEN.PDF")},
         2,
         {QStringLiteral("Stor.pdf"), QStringLiteral("maxfilemb")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both sides are emptied between the cases, as they share one fixture. Folders need
        // removeRecursively, because QFile::remove does not take them.
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files))
            QFile::remove(QDir(folder.path()).filePath(name));
        for (const QString& name : QDir(ftp.rootPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            QFileInfo(ftp.filePath(name)).isDir() ? QDir(ftp.filePath(name)).removeRecursively() : QFile::remove(ftp.filePath(name));
        for (const Entry& e : c.entries) {
            if (e.content.isEmpty()) {
                QDir(ftp.rootPath()).mkpath(e.name);
                // The file inside the folder would turn up as GAMMAL.PDF if the fetch went into
                // subfolders.
                writeFile(QDir(ftp.filePath(e.name)).filePath(QStringLiteral("gammal.pdf")), "arkiverad");
            } else {
                ftp.putFile(e.name, e.content);
            }
        }
        QString message;
        TCaptureServices fetch(*data);
        fetch.TimeoutMs = 15000;
        fetch.MaxFileBytes = 100 * 1024;
        try {
            fetch.GetFiler();
        } catch (const shared::EmyException& e) {
            message = e.message();
        }
        EXPECT_EQ(local(), c.local);
        const QStringList left = QDir(ftp.rootPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        EXPECT_EQ(left.size(), c.remote) << left.join(u',').toStdString();
        // An empty message stands for a fetch that raised nothing, which is right just when the
        // case names no parts.
        EXPECT_EQ(message.isEmpty(), c.named.isEmpty()) << message.toStdString();
        for (const QString& part : c.named)
            EXPECT_TRUE(message.contains(part)) << message.toStdString();
        // Every file that left the server has a copy of its own in the folder.
        for (const Entry& e : c.entries) {
            // Content is compared for files that are gone from the server. For the two Faktura1
            // names this checks whichever was taken, so the table need not say which.
            if (!e.content.isEmpty() && !left.contains(e.name)) {
                EXPECT_EQ(testenv::readWholeFile(QDir(folder.path()).filePath(e.name.toUpper())), e.content) << e.name.toStdString();
            }
        }
    }

    // The next fetch takes what came since; the large file still waits and is named again.
    ftp.putFile(QStringLiteral("Ny.pdf"), "ny");
    TCaptureServices again(*data);
    again.TimeoutMs = 15000;
    again.MaxFileBytes = 100 * 1024;
    EXPECT_THROW(again.GetFiler(), shared::EmyException);
    EXPECT_TRUE(local().contains(QStringLiteral("NY.PDF")));
    EXPECT_TRUE(QFileInfo::exists(ftp.filePath(QStringLiteral("Stor.pdf"))));
}

} // namespace
