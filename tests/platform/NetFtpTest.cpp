/*
 * Drives the FTP client against a real server on the loopback address and checks each effect from
 * both sides: what a call returns or throws, and what then lies in the server's directory and in a
 * local temporary one. The fixture supplies both ends, and googletest builds it anew for each
 * test, so files never pass from one test to the next. One test walks through a whole session in
 * order, each step using what the one before left behind; the other provokes failures and checks
 * their kind and that files on either side survive.
 */
#include "LocalFtpServer.h"
#include "NetTestSupport.h"
#include "net/FtpClient.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using net::FtpClient;
using net::NetError;

namespace {

class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override { NORVIKA_REQUIRE_PEER(server); }

    net::FtpAccount account(const QString& password) const
    {
        // The password is the only part a caller chooses, so a test can fail the login with
        // everything else correct.
        return {QStringLiteral("127.0.0.1"), server.port(), server.user(), password};
    }

    testenv::LocalFtpServer server;
    QTemporaryDir local;
};

} // namespace

TEST_F(FtpClientTest, ListDownloadDeleteAndUploadInOneSession)
{
    // The 9 header bytes and 70000 more make 70009, the size the upload near the end has to
    // report.
    const QByteArray pdf = QByteArray("%PDF-1.4\n") + QByteArray(70000, '\x01');
    server.putFile(QStringLiteral("Faktura1.pdf"), pdf);
    server.putFile(QStringLiteral("1234_A17.XML"), "<faktura/>");
    server.putFile(QStringLiteral("med mellanslag & åäö.xml"), "<x/>");

    FtpClient client(account(server.password()));
    QStringList statuses;
    client.setStatusHandler([&](const QString& text) { statuses.append(text); });
    client.connect();

    QStringList names = client.listNames();
    // The test relies on no listing order. Sorted by code point, the digit comes first, then the
    // capital F, then the small m.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QStringList{QStringLiteral("1234_A17.XML"), QStringLiteral("Faktura1.pdf"),
                                  QStringLiteral("med mellanslag & åäö.xml")}));

    for (const QString& name : names) {
        // The upper-case local name differs from the remote one, so the two names cannot be mixed
        // up unnoticed.
        const QString target = local.filePath(name.toUpper());
        EXPECT_EQ(client.download(name, target), QFileInfo(server.filePath(name)).size());
        EXPECT_EQ(testenv::readWholeFile(target), testenv::readWholeFile(server.filePath(name)));
        // Removal comes last in the round because the comparison above still reads the server's
        // copy.
        client.remove(name);
        EXPECT_FALSE(QFile::exists(server.filePath(name))) << name.toStdString();
    }
    EXPECT_TRUE(client.listNames().isEmpty());

    // The remote original is gone by now, so the bytes can only come from the local copy the loop
    // saved as FAKTURA1.PDF.
    EXPECT_EQ(client.upload(local.filePath(QStringLiteral("FAKTURA1.PDF")), QStringLiteral("tillbaka.pdf")), pdf.size());
    EXPECT_EQ(testenv::readWholeFile(server.filePath(QStringLiteral("tillbaka.pdf"))), pdf);
    client.disconnect();

    EXPECT_TRUE(statuses.contains(QStringLiteral("Hämtar Faktura1.pdf")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Raderar Faktura1.pdf")));
}

TEST_F(FtpClientTest, FailuresAreNamedAndLeaveLocalFilesAlone)
{
    server.putFile(QStringLiteral("kvar.pdf"), "finns");
    const QString existing = local.filePath(QStringLiteral("SAKNAS.PDF"));
    QFile old(existing);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("lokal");
    old.close();

    {
        FtpClient wrongLogin(account(QStringLiteral("fel")));
        EXPECT_EQ(testenv::expectNetError([&] { wrongLogin.connect(); }).kind(), NetError::Kind::LoginFailed);
    }

    FtpClient client(account(server.password()));
    // No connect() comes first: the download has to open the session itself before it can learn
    // that the file is missing.
    EXPECT_EQ(testenv::expectNetError([&] { client.download(QStringLiteral("saknas.pdf"), existing); }).kind(),
              NetError::Kind::RemoteNotFound);
    EXPECT_EQ(testenv::readWholeFile(existing), QByteArray("lokal"));
    // Hidden files are listed too, so a leftover partial file under a dotted name would also fail
    // the test.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("SAKNAS.PDF")});

    EXPECT_EQ(testenv::expectNetError([&] { client.remove(QStringLiteral("saknas.pdf")); }).kind(), NetError::Kind::RemoteRefused);

    // A name from a listing must not smuggle a second command to the server.
    for (const QString& unsafe : {QStringLiteral("a.pdf\r\nDELE kvar.pdf"), QStringLiteral("../kvar.pdf"), QString()})
        EXPECT_EQ(testenv::expectNetError([&] { client.remove(unsafe); }).kind(), NetError::Kind::InvalidRequest);
    EXPECT_TRUE(QFile::exists(server.filePath(QStringLiteral("kvar.pdf"))));

    // A file larger than the client's limit is dropped, whether or not the server names its size.
    server.putFile(QStringLiteral("stor.pdf"), QByteArray(70000, 'p'));
    const QString tooLarge = local.filePath(QStringLiteral("STOR.PDF"));
    // 20000 is well below the 70000 bytes served, so the transfer has to be given up and no target
    // file may remain.
    client.setMaxDownloadBytes(20000);
    EXPECT_EQ(testenv::expectNetError([&] { client.download(QStringLiteral("stor.pdf"), tooLarge); }).kind(), NetError::Kind::TooLarge);
    EXPECT_FALSE(QFile::exists(tooLarge));

    FtpClient nobody({QStringLiteral("127.0.0.1"), testenv::closedLocalPort(), server.user(), server.password()});
    EXPECT_EQ(testenv::expectNetError([&] { nobody.listNames(); }).kind(), NetError::Kind::ConnectionRefused);
}
