/*
 * Checks the verification of a file against a detached signature, for both supported key types.
 * Each parameterised test gets two new keys, a data file and its signature by the first key in a
 * temporary directory; the tests then verify the pair as it is or with one part replaced. Every
 * refusal must come with a reason, and an accepted signature with none.
 */
#include "TestEnvironment.h"
#include "SigningKeys.h"
#include "security/Signature.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using testenv::Key;
using testenv::generateKey;
using testenv::publicPem;
using testenv::sign;

using testenv::writeFile;

class SignatureTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        key = generateKey(GetParam());
        otherKey = generateKey(GetParam());
        ASSERT_TRUE(key && otherKey);
        // Large enough, at about 300 kB, that a check covering only the start of the file would
        // miss the byte changed in the middle.
        data = QByteArray("MZ setup ") + QByteArray(300000, '\x5a') + QByteArray("slut");
        writeFile(dataPath(), data);
        writeFile(signaturePath(), sign(key.get(), data));
    }

    QString dataPath() const { return dir.filePath(QStringLiteral("NorvikaSetup.exe")); }
    QString signaturePath() const { return dir.filePath(QStringLiteral("NorvikaSetup.exe.sig")); }

    // Deletes the directory with its files when the fixture is destroyed, so no test sees
    // another's data.
    QTemporaryDir dir;
    Key key;
    Key otherKey;
    QByteArray data;
};

} // namespace

TEST_P(SignatureTest, ValidSignatureChecksOut)
{
    const security::SignatureCheck check = security::verifyDetachedSignature(dataPath(), signaturePath(), publicPem(key.get()));
    EXPECT_TRUE(check) << check.reason.toStdString();
    EXPECT_TRUE(check.reason.isEmpty());
}

TEST_P(SignatureTest, AnyDeviationFailsWithAReason)
{
    const QByteArray pem = publicPem(key.get());
    // Replaces one part at a time while the others stay valid, so a refusal can only come from the
    // part named in what.
    auto expectRejected = [&](const QString& what, const QString& dataFile, const QString& signatureFile,
                              const QByteArray& keyPem) {
        const security::SignatureCheck check = security::verifyDetachedSignature(dataFile, signatureFile, keyPem);
        EXPECT_FALSE(check) << what.toStdString();
        EXPECT_FALSE(check.reason.isEmpty()) << what.toStdString();
    };

    expectRejected(QStringLiteral("wrong key"), dataPath(), signaturePath(), publicPem(otherKey.get()));
    expectRejected(QStringLiteral("no key"), dataPath(), signaturePath(), QByteArray());
    expectRejected(QStringLiteral("garbage key"), dataPath(), signaturePath(), "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    expectRejected(QStringLiteral("missing signature"), dataPath(), dir.filePath(QStringLiteral("saknas.sig")), pem);
    expectRejected(QStringLiteral("missing data"), dir.filePath(QStringLiteral("saknas.exe")), signaturePath(), pem);

    const QString empty = dir.filePath(QStringLiteral("tom.sig"));
    writeFile(empty, {});
    expectRejected(QStringLiteral("empty signature"), dataPath(), empty, pem);

    // Flips a single bit in the middle and writes over the data file. It comes last because the
    // cases before it need the unchanged file.
    QByteArray changed = data;
    changed[150000] = static_cast<char>(changed[150000] ^ 0x01);
    writeFile(dataPath(), changed);
    expectRejected(QStringLiteral("one changed byte"), dataPath(), signaturePath(), pem);
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, SignatureTest, ::testing::Values("RSA", "ED25519"));

TEST(SignatureKeys, WeakOrUnsupportedKeysAreRefused)
{
    QTemporaryDir dir;
    const QString dataPath = dir.filePath(QStringLiteral("fil.bin"));
    const QString sigPath = dir.filePath(QStringLiteral("fil.sig"));
    writeFile(dataPath, "innehåll");
    std::vector<Key> keys;
    // Both keys make correct signatures over the right data, so the refusal must come from the key
    // itself: RSA with only 1024 bits, and the type EC, which is not accepted at all.
    keys.push_back(generateKey("RSA", 1024));
    keys.push_back(generateKey("EC"));
    for (const Key& key : keys) {
        ASSERT_TRUE(key);
        writeFile(sigPath, sign(key.get(), "innehåll"));
        const security::SignatureCheck check = security::verifyDetachedSignature(dataPath, sigPath, publicPem(key.get()));
        EXPECT_FALSE(check) << EVP_PKEY_get_base_id(key.get());
        EXPECT_FALSE(check.reason.isEmpty());
    }
}
