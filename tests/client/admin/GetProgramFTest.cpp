// The download window of the backup page against a local HTTPS server: a signed archive is
// unpacked into the program folder; a tampered one, an unsigned one and a download cut short
// leave the folder as it was; an unconfigured tools service makes no request.

#include "GetProgramF.h"

#include "LocalHttpServer.h"
#include "ScreenShots.h"
#include "SigningKeys.h"
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

using norvika::admin::TGetProgramForm;

namespace {

// Only the first two version numbers reach the name, joined by an underscore: 3.0 and 3.0.11 both
// give Backup3_0.zip. Text in front of the version, as in LI-V3.0.11.33637, must be skipped as
// well.
TEST(GetProgram, ArchiveNameTakesTheServersMajorAndMinorVersion)
{
    const struct {
        const char* server;
        const char* archive;
    } cases[] = {
        {"3.0", "Backup3_0.zip"},
        {"3.0.11", "Backup3_0.zip"},
        {"LI-V3.0.11.33637 Firebird 3.0", "Backup3_0.zip"},
        {"2.5.9", "Backup2_5.zip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGetProgramForm::ArchiveName(QString::fromLatin1(c.server)), QString::fromLatin1(c.archive)) << c.server;
}

// Builds a one-entry archive by letting libzip write a temporary file and reading that file back.
// The returned bytes are a copy of their own, so they outlive the folder, which is deleted on
// return.
QByteArray zipOf(const QByteArray& name, const QByteArray& content)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("a.zip")));
    int error = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The final 0 leaves the buffer with the caller. libzip reads it when the archive is closed,
    // so content must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, content.constData(), static_cast<zip_uint64_t>(content.size()), 0);
    zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
    // The archive is written to disk here; the file cannot be read back before this call.
    zip_close(archive);
    QFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// SSL_CERT_FILE names the test CA for the test's lifetime.
class TrustedTestCa {
public:
    // Both members are read before the body overwrites the variable. qgetenv returns an empty
    // array for an unset variable as well as for an empty one, which is why the flag is kept
    // beside the value.
    explicit TrustedTestCa(const QString& caFile) : m_had(qEnvironmentVariableIsSet("SSL_CERT_FILE")), m_previous(qgetenv("SSL_CERT_FILE"))
    {
        qputenv("SSL_CERT_FILE", caFile.toLocal8Bit());
    }
    ~TrustedTestCa()
    {
        // A variable that was unset is removed again, since an empty SSL_CERT_FILE is not the same
        // as none.
        if (m_had)
            qputenv("SSL_CERT_FILE", m_previous);
        else
            qunsetenv("SSL_CERT_FILE");
    }

private:
    bool m_had;
    QByteArray m_previous;
};

// Four archives are served under different names, one correctly signed and three with a fault in
// the content, the signature or the key. The form knows one public key, so success depends on both
// the bytes and the signer.
TEST(GetProgram, OnlyAnArchiveWhoseSignatureChecksOutIsUnpacked)
{
    QTemporaryDir certs;
    QString error;
    ASSERT_TRUE(testenv::makeTestCertificates(certs.path(), error)) << error.toStdString();
    // Declared after certs, so the variable is restored before the folder holding ca.pem is
    // deleted.
    TrustedTestCa trust(certs.filePath(QStringLiteral("ca.pem")));
    testenv::LocalHttpServer server(certs.filePath(QStringLiteral("server.pem")), certs.filePath(QStringLiteral("server.key")));
    NORVIKA_REQUIRE_PEER(server);

    const testenv::Key key = testenv::generateKey("RSA");
    const testenv::Key otherKey = testenv::generateKey("RSA");
    const QByteArray good = zipOf("libfbclient.so.2", "riktigt bibliotek");
    const QByteArray tampered = zipOf("libfbclient.so.2", "utbytt bibliotek");
    server.addReply(QStringLiteral("/utilities/Backup3_0.zip"), {200, good});
    server.addReply(QStringLiteral("/utilities/Backup3_0.zip.sig"), {200, testenv::sign(key.get(), good)});
    server.addReply(QStringLiteral("/utilities/Backup9_9.zip"), {200, tampered});
    // The signature is genuine but was made over the good archive, so it does not match the bytes
    // served here.
    server.addReply(QStringLiteral("/utilities/Backup9_9.zip.sig"), {200, testenv::sign(key.get(), good)});
    server.addReply(QStringLiteral("/utilities/Backup8_8.zip"), {200, good});   // no signature
    server.addReply(QStringLiteral("/utilities/Backup7_7.zip"), {200, good});
    // Right bytes, wrong signer: the form is given the public half of key, not of otherKey.
    server.addReply(QStringLiteral("/utilities/Backup7_7.zip.sig"), {200, testenv::sign(otherKey.get(), good)});

    struct Case {
        const char* archive;
        const char* message;   // blank: unpacked
    } cases[] = {
        {"Backup3_0.zip", ""},
        {"Backup9_9.zip", "kunde inte verifieras och har inte packats upp"},
        {"Backup8_8.zip", "Den hämtade programvaran är inte signerad och har inte packats upp."},
        {"Backup7_7.zip", "kunde inte verifieras"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // A new folder and form for each case, so a library unpacked by the first case cannot show
        // up in a later one.
        QTemporaryDir program;
        TGetProgramForm form;
        form.ToolsHost = server.baseUrl();
        form.PublicKey = testenv::publicPem(key.get());
        form.HttpTimeout = 5000;
        const QString unpacked = QDir(program.path()).filePath(QStringLiteral("libfbclient.so.2"));
        try {
            form.GetTools(QString::fromLatin1(c.archive), program.path());
            // Reached when GetTools returns normally, which is right for the blank message alone;
            // a refused archive that got this far fails here.
            EXPECT_STREQ(c.message, "");
            QFile file(unpacked);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("riktigt bibliotek"));
            EXPECT_EQ(form.ProgressBar->value(), form.ProgressBar->maximum());
            shots::shoot(form, QStringLiteral("hamtar-programvara"), [&form](QSize) { return form.size(); });
        } catch (const std::exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.message))) << e.what();
            // A blank message is contained in any text, so the check above passes for it. This one
            // catches a good archive that was refused.
            EXPECT_NE(c.message[0], '\0') << e.what();
            EXPECT_FALSE(QFile::exists(unpacked));
        }
    }
}

TEST(GetProgram, ADownloadCutShortSavesNothingAndAnUnconfiguredServiceIsNamed)
{
    testenv::LocalHttpServer server;
    NORVIKA_REQUIRE_PEER(server);
    const QByteArray body(20000, 'x');
    testenv::CannedReply cut{200, body};
    // The reply stops after 5000 of its 20000 bytes.
    cut.truncateAfter = 5000;
    server.addReply(QStringLiteral("/kort"), cut);
    server.addReply(QStringLiteral("/hel"), {200, body});

    QTemporaryDir dir;
    TGetProgramForm form;
    form.HttpTimeout = 5000;
    const QString file = dir.filePath(QStringLiteral("fil.zip"));
    try {
        form.GetHttpFile(server.baseUrl() + QStringLiteral("/kort"), file);
        ADD_FAILURE() << "a short download was accepted";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Hämtningen misslyckades!");
    }
    EXPECT_FALSE(QFile::exists(file));
    // The same form and file name are used again, so a failed download must leave neither in a
    // state that blocks the next one.
    form.GetHttpFile(server.baseUrl() + QStringLiteral("/hel"), file);
    EXPECT_EQ(QFileInfo(file).size(), body.size());
    EXPECT_EQ(form.ProgressBar->maximum(), body.size());

    // Forgets the two downloads above, so the closing check sees just what GetTools sends.
    server.clearRequests();
    form.ToolsHost.clear();
    try {
        form.GetTools(QStringLiteral("Backup3_0.zip"), dir.path());
        ADD_FAILURE() << "no tools service is set";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("toolshost"))) << e.what();
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
