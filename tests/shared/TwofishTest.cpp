/*
 * Checks the Twofish class from the single block upwards, then the string code built on it.
 * Published vectors pin the bare block cipher; the chaining modes are then compared with results
 * worked out by hand from that same block operation. Further tests cover key and IV handling,
 * error texts, the text encoding, files and streams. The last group runs EncodeString and
 * DecodeString, whose key and IV come from settings shared by the process and read from an ini
 * file, so those tests must reload the settings after each change.
 */
#include "TestSupport.h"
#include "Twofish.h"

#include "core/Paths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

using namespace shared;
using testsupport::errorOf;
using Mode = TTwofish::TCipherMode;
using Size = TTwofish::TKeySize;

namespace {

QByteArray hex(const char* h)
{
    return QByteArray::fromHex(h);
}

// Every length other than 16 or 24 bytes gives the 256-bit size, so pass only 16, 24 or 32.
Size sizeFor(qsizetype keyBytes)
{
    return keyBytes == 16 ? Size::Small128 : keyBytes == 24 ? Size::Med192 : Size::Large256;
}

// Runs one block through a fresh object, so nothing carries over between calls; this makes it the
// yardstick for the chaining modes. The block must hold at least 16 bytes, as the pointers carry
// no length.
QByteArray ecb(const QByteArray& key, const QByteArray& block, bool encrypt = true)
{
    TTwofish tf;
    tf.CipherMode = Mode::ECB;
    // The size is set before the key, because it decides how many of the key's bytes count.
    tf.KeySize = sizeFor(key.size());
    tf.InitialiseString(key);
    QByteArray out(16, '\0');
    const auto* in = reinterpret_cast<const std::uint8_t*>(block.constData());
    auto* o = reinterpret_cast<std::uint8_t*>(out.data());
    encrypt ? tf.EncBlock(in, o) : tf.DecBlock(in, o);
    return out;
}

// The result is as long as a, and b must be at least that long. The callers pass 16-byte blocks.
QByteArray xorOf(const QByteArray& a, const QByteArray& b)
{
    QByteArray r(a.size(), '\0');
    for (int i = 0; i < a.size(); ++i)
        r[i] = static_cast<char>(a[i] ^ b[i]);
    return r;
}

// Gives an object with key and IV loaded and the chain at its start. Encrypting moves the chain
// on, so the tests take a new object for decrypting instead of reusing the first. Key size and
// string mode stay at the class's defaults.
std::unique_ptr<TTwofish> keyed(Mode mode, const QByteArray& key = "0123456789abcdef",
                                const QByteArray& iv = "initvektor")
{
    auto tf = std::make_unique<TTwofish>();
    tf->CipherMode = mode;
    tf->InitialiseString(key);
    tf->LoadIVString(iv);
    return tf;
}

} // namespace

// The known-answer vectors published with the algorithm (ecb_ival, ecb_tbl).
TEST(Twofish, KnownAnswerVectors)
{
    struct Vector {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Vector vectors[] = {
        {"00000000000000000000000000000000", "00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
        {"BCA724A54533C6987E14AA827952F921", "6B459286F3FFD28D49F15B1581B08E42", "5D9D4EEFFA9151575524F115815A12E0"},
        {"000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
         "EFA71F788965BD4453F860178FC19101"},
        {"0123456789ABCDEFFEDCBA98765432100011223344556677", "00000000000000000000000000000000",
         "CFD1D2E5A9BE9CDF501F13B892BD2248"},
        {"FB66522C332FCC4C042ABE32FA9E902FDEA4F3DA75EC7A8E", "F0AB73301125FA21EF70BE5385FB76B6",
         "E75449212BEEF9F4A390BD860A640941"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
         "57FF739D4DC92C1BD7FC01700CC8216F"},
        {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF", "00000000000000000000000000000000",
         "37527BE0052334B89F0CFCCAE87CFA20"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.key);
        // toHex writes small letters and the vectors are in capitals, hence toUpper.
        EXPECT_EQ(ecb(hex(v.key), hex(v.plain)).toHex().toUpper(), QByteArray(v.cipher));
        EXPECT_EQ(ecb(hex(v.key), hex(v.cipher), false), hex(v.plain));
    }
}

// ecb_tbl: 49 encryptions where the next plaintext is the last ciphertext and the next key the
// last plaintext followed by the last key, cut to the key size.
TEST(Twofish, FortyNineChainedEncryptions)
{
    struct Chain {
        int keyBytes;
        const char* first;
        const char* last;
    };
    const Chain chains[] = {{16, "9F589F5CF6122C32B6BFEC2F2AE8C35A", "5D9D4EEFFA9151575524F115815A12E0"},
                            {24, "EFA71F788965BD4453F860178FC19101", "E75449212BEEF9F4A390BD860A640941"},
                            {32, "57FF739D4DC92C1BD7FC01700CC8216F", "37FE26FF1CF66175F5DDF4C33B97A205"}};
    for (const Chain& c : chains) {
        SCOPED_TRACE(c.keyBytes);
        QByteArray key(c.keyBytes, '\0');
        QByteArray plain(16, '\0');
        QByteArray cipher;
        for (int i = 1; i <= 49; ++i) {
            cipher = ecb(key, plain);
            if (i == 1) {
                EXPECT_EQ(cipher.toHex().toUpper(), QByteArray(c.first));
            }
            // The key must be renewed before plain is overwritten, since it takes in the plaintext
            // just used. With 16 bytes the new key is that plaintext alone; with 24 it is the 16
            // plaintext bytes and the first 8 of the old key.
            key = (plain + key).left(c.keyBytes);
            plain = cipher;
        }
        EXPECT_EQ(cipher.toHex().toUpper(), QByteArray(c.last));
    }
}

TEST(Twofish, ChainingModesFollowTheirDefinitions)
{
    const QByteArray key = "0123456789abcdef";
    // Both texts are exactly 16 bytes, so each fills one block and the padding lands in a third.
    const QByteArray p1 = "Faktura nr 4711.", p2 = "Belopp 1 250,00 ";
    TTwofish forIv;
    forIv.CipherMode = Mode::CBC;
    forIv.InitialiseString(key);
    forIv.LoadIVString("initvektor");
    std::uint8_t ivBytes[16];
    // Before anything is encrypted the chain value is the IV itself, so the MAC call serves to
    // read it. The ten bytes of the string are followed by six zero bytes.
    forIv.CBCMACBlock(ivBytes);
    const QByteArray iv(reinterpret_cast<const char*>(ivBytes), 16);
    EXPECT_EQ(iv.left(10), QByteArray("initvektor"));
    EXPECT_EQ(iv.mid(10), QByteArray(6, '\0'));

    struct Case {
        Mode mode;
        QByteArray c1, c2;
    };
    // Expected blocks by definition. CBC encrypts the text XORed with the previous cipher block;
    // CFB encrypts the previous cipher block and XORs the text onto it; OFB encrypts its own last
    // output, so its key stream o1, o2 does not depend on the text. The IV stands in for the block
    // before the first.
    Case cases[4];
    cases[0] = {Mode::ECB, ecb(key, p1), ecb(key, p2)};
    const QByteArray cbc1 = ecb(key, xorOf(p1, iv));
    cases[1] = {Mode::CBC, cbc1, ecb(key, xorOf(p2, cbc1))};
    const QByteArray cfb1 = xorOf(ecb(key, iv), p1);
    cases[2] = {Mode::CFB, cfb1, xorOf(ecb(key, cfb1), p2)};
    const QByteArray o1 = ecb(key, iv), o2 = ecb(key, o1);
    cases[3] = {Mode::OFB, xorOf(p1, o1), xorOf(p2, o2)};

    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        auto tf = keyed(c.mode, key);
        // This mode gives the raw cipher bytes. The default gives encoded text, in which the
        // 16-byte blocks could not be compared directly.
        tf->StringMode = TTwofish::TStringMode::smNormal;
        const QByteArray cipher = tf->EncString(p1 + p2);
        ASSERT_EQ(cipher.size(), 48); // a whole block of padding
        EXPECT_EQ(cipher.left(16), c.c1);
        EXPECT_EQ(cipher.mid(16, 16), c.c2);

        auto back = keyed(c.mode, key);
        back->StringMode = TTwofish::TStringMode::smNormal;
        EXPECT_EQ(back->DecString(cipher), p1 + p2);
    }
}

TEST(Twofish, CbcMacIsTheLastCipherBlock)
{
    auto tf = keyed(Mode::CBC);
    tf->StringMode = TTwofish::TStringMode::smNormal;
    // The ä is two bytes in UTF-8, so the text is 16 bytes and the last cipher block comes from
    // padding alone. The object still holds that block when the MAC is read.
    const QByteArray cipher = tf->EncString(QByteArray("godkänd av ANNA"));
    std::uint8_t mac[16];
    tf->CBCMACBlock(mac);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(mac), 16), cipher.right(16));
    EXPECT_EQ(tf->CBCMACString(), QString::fromLatin1(cipher.right(16).toHex().toUpper()));
    EXPECT_EQ(tf->CBCMACString().size(), 32);
}

TEST(Twofish, ErrorTexts)
{
    // One object is led through its states in order: no key, refused keys, a key without IV, a
    // mode that needs no IV, and a wiped key. Moving a step changes which error comes first.
    TTwofish tf;
    tf.CipherMode = Mode::CBC;
    std::uint8_t block[16] = {};
    EXPECT_EQ(errorOf([&] { tf.EncBlock(block, block); }), QStringLiteral("Twofish: Key not set"));
    EXPECT_EQ(errorOf([&] { tf.InitialiseString(QByteArray()); }), QStringLiteral("Twofish: Key must be between 1 and 156 bytes"));
    EXPECT_EQ(errorOf([&] { tf.InitialiseString(QByteArray(157, 'k')); }),
              QStringLiteral("Twofish: Key must be between 1 and 156 bytes"));
    // 156 bytes is the longest key accepted. The call stands outside errorOf, so an exception here
    // fails the test.
    tf.InitialiseString(QByteArray(156, 'k'));
    EXPECT_EQ(errorOf([&] { tf.EncString(QByteArray("x")); }), QStringLiteral("Twofish: IV not set"));
    // The mode may change after the key is set. ECB chains nothing, so the missing IV no longer
    // matters, and input and output may be the same block.
    tf.CipherMode = Mode::ECB;
    EXPECT_TRUE(errorOf([&] { tf.EncBlock(block, block); }).isEmpty());
    EXPECT_EQ(errorOf([&] { tf.CBCMACBlock(block); }), QStringLiteral("Twofish: Mode must be CBC for CBCMAC"));
    tf.Burn();
    EXPECT_EQ(errorOf([&] { tf.EncBlock(block, block); }), QStringLiteral("Twofish: Key not set"));

    auto dec = keyed(Mode::CBC);
    EXPECT_EQ(errorOf([&] { dec->DecString(QByteArray("abcdefghijklmnopqrstu")); }), // 21 characters: 15 bytes
              QStringLiteral("Twofish: Input not valid - too short"));
    // 30 characters carry 180 bits, which is 22 whole bytes: enough for one block but not a
    // multiple of 16.
    EXPECT_EQ(errorOf([&] { dec->DecString(QByteArray(30, 'A')); }), // 22 bytes
              QStringLiteral("Twofish: Input not valid - not a whole number of blocks"));
    // Empty input gives empty output both ways; no block of padding is made for it.
    EXPECT_EQ(dec->DecString(QByteArray()), QByteArray());
    EXPECT_EQ(dec->EncString(QByteArray()), QByteArray());
    EXPECT_EQ(TTwofish::GetVersion(), QStringLiteral("Twofish 1.15"));
}

TEST(Twofish, EncodedTextForm)
{
    // Each character carries six bits, from + for 0 to z for 63. The order is +, -, digits,
    // capitals, small letters: Base64's T is 19, which here is H, as the digits end at 11 and A is
    // 12.
    EXPECT_EQ(TTwofish::EncodeText(QByteArray(3, '\0')), QByteArray("++++"));
    EXPECT_EQ(TTwofish::EncodeText(QByteArray(3, '\xFF')), QByteArray("zzzz"));
    EXPECT_EQ(TTwofish::EncodeText("Man"), QByteArray("HK3i")); // Base64 "TWFu" in this alphabet
    EXPECT_EQ(TTwofish::EncodeText("M"), QByteArray("HE")); // Base64 "TQ"
    EXPECT_EQ(TTwofish::DecodeText("H#3i"), TTwofish::DecodeText("H+3i")); // unknown characters count as "+"
    EXPECT_EQ(TTwofish::DecodeText("HK3iz"), QByteArray("Man")); // a lone last character gives nothing
    // The formula is 4n/3 rounded up, since no fill characters are added: 16 bytes give 66/3 = 22.
    for (int n : {16, 32, 48})
        EXPECT_EQ(TTwofish::EncodeText(QByteArray(n, 'x')).size(), (4 * n + 2) / 3);
    EXPECT_EQ(TTwofish::EncodeText(QByteArray(16, 'x')).size(), 22);
    EXPECT_EQ(TTwofish::EncodeText(QByteArray(32, 'x')).size(), 43);
    EXPECT_EQ(TTwofish::EncodeText(QByteArray(48, 'x')).size(), 64);
    // A fixed seed makes a failure repeatable. Lengths 0 to 50 take in all three remainders by 3,
    // where the last group of characters differs.
    QRandomGenerator random(4711);
    for (int n = 0; n <= 50; ++n) {
        QByteArray bytes(n, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random.bounded(256));
        EXPECT_EQ(TTwofish::DecodeText(TTwofish::EncodeText(bytes)), bytes) << n;
    }
}

TEST(Twofish, KeyAndIvStrings)
{
    // Only the first 16 bytes of a long key count with a 128-bit key size.
    auto a = keyed(Mode::CBC, "0123456789abcdefXXXXXXXXXXXXXXXXXXXXXXX");
    // The keys differ only from byte 16 on, so equal cipher texts show that the rest is ignored.
    auto b = keyed(Mode::CBC, "0123456789abcdefYYYYYYYYYYYYYYYYYYYYYYY");
    EXPECT_EQ(a->EncString(QByteArray("lösen")), b->EncString(QByteArray("lösen")));

    // A 36-byte IV string folds bytes 0, 16 and 32 into IV byte 0.
    QByteArray ivString(36, '\0');
    ivString[0] = 0x01;
    ivString[16] = 0x02;
    ivString[32] = 0x04;
    // Byte 35 goes to IV byte 35 - 32 = 3. The values folded into byte 0 are separate bits, so
    // 0x07 shows that all three arrived.
    ivString[35] = 0x10;
    auto tf = keyed(Mode::CBC, "k", ivString);
    std::uint8_t iv[16];
    tf->CBCMACBlock(iv);
    EXPECT_EQ(iv[0], 0x07);
    EXPECT_EQ(iv[3], 0x10);
}

TEST(Twofish, FilesAndStreamsRoundTrip)
{
    QTemporaryDir dir;
    QRandomGenerator random(17);
    // The sizes lie on both sides of the 16-byte block and of 4096 bytes, so that a mistake in
    // carrying the chain or the padding across a boundary would show.
    for (int size : {0, 1, 15, 16, 4095, 4096, 4097, 10000}) {
        SCOPED_TRACE(size);
        QByteArray data(size, '\0');
        for (char& c : data)
            c = static_cast<char>(random.bounded(256));
        const QString plain = dir.filePath(QStringLiteral("in"));
        const QString cipher = dir.filePath(QStringLiteral("krypterad"));
        const QString back = dir.filePath(QStringLiteral("ut"));
        testsupport::writeFile(plain, data);

        keyed(Mode::CBC)->EncFile(plain, cipher);
        // Padding is always added, a whole block when the size is already a multiple of 16: 15
        // bytes give 16, 16 give 32. An empty file gives 16, unlike an empty string or stream.
        EXPECT_EQ(QFileInfo(cipher).size(), (size / 16 + 1) * 16);
        keyed(Mode::CBC)->DecFile(cipher, back);
        EXPECT_EQ(testsupport::readFile(back), data);

        // A stream gives the same cipher text as the string form, and nothing for nothing.
        QBuffer in(&data), out;
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::ReadWrite);
        keyed(Mode::OFB)->EncStream(in, out);
        auto s = keyed(Mode::OFB);
        s->StringMode = TTwofish::TStringMode::smNormal;
        EXPECT_EQ(out.data(), s->EncString(data));
        QBuffer decoded;
        decoded.open(QIODevice::ReadWrite);
        // out still holds what was just written and is not rewound here, so the round trip relies
        // on the stream methods to start reading at the beginning.
        keyed(Mode::OFB)->DecStream(out, decoded);
        EXPECT_EQ(decoded.data(), data);
    }

    auto tf = keyed(Mode::CBC);
    EXPECT_EQ(errorOf([&] { tf->EncFile(dir.filePath(QStringLiteral("saknas")), dir.filePath(QStringLiteral("x"))); }),
              QStringLiteral("Twofish: Input file not found"));
    // The input is the file left by the last round of the loop; only the output fails, as its
    // folder does not exist.
    EXPECT_EQ(errorOf([&] { tf->EncFile(dir.filePath(QStringLiteral("in")), dir.filePath(QStringLiteral("nej/x"))); }),
              QStringLiteral("Twofish: Could not open output file"));
    const QString odd = dir.filePath(QStringLiteral("udda"));
    testsupport::writeFile(odd, QByteArray(20, 'x'));
    EXPECT_EQ(errorOf([&] { tf->DecFile(odd, dir.filePath(QStringLiteral("y"))); }),
              QStringLiteral("Twofish: Input not valid - not a whole number of blocks"));
    // Refused input must leave no output file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("y"))));
}

// ---- EncodeString / DecodeString -------------------------------------------------------------

namespace {

// The string code's settings are shared by the process, so they are reloaded before and after each
// test. In TearDown the ini file has to go first, or the reload would pick up the test's key
// again.
class StringCode : public ::testing::Test {
protected:
    void SetUp() override { ReloadStringCodeSettings(); }
    void TearDown() override
    {
        QFile::remove(iniPath());
        ReloadStringCodeSettings();
    }
    static QString iniPath() { return platform::configDirectory() + QStringLiteral("/norvika.ini"); }
    // Only writes the file; the test must call ReloadStringCodeSettings before the new values
    // count.
    static void writeIni(const QByteArray& text)
    {
        platform::ensureDirectory(platform::configDirectory());
        testsupport::writeFile(iniPath(), text);
    }
};

} // namespace

TEST_F(StringCode, BlankTextsStayAsTheyAre)
{
    // Blank text passes through unchanged in both directions, so an empty field does not turn into
    // a code.
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \t ")}) {
        EXPECT_EQ(EncodeString(blank), blank);
        EXPECT_EQ(DecodeString(blank), blank);
    }
}

TEST_F(StringCode, LengthsOfTheCode)
{
    // The cases are the ends of each range. Up to 15 bytes pad to 16 and encode as 22 characters,
    // 16 to 31 pad to 32 and give 43, and 32 to 47 pad to 48 and give 64.
    struct Case {
        int chars;
        int codeLength;
    };
    for (const Case& c : {Case{1, 22}, Case{15, 22}, Case{16, 43}, Case{31, 43}, Case{32, 64}, Case{47, 64}}) {
        const QString code = EncodeString(QString(c.chars, QLatin1Char('a')));
        EXPECT_EQ(code.size(), c.codeLength) << c.chars;
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[-+0-9A-Za-z]+$")).match(code).hasMatch());
    }
    // Å is one Windows-1252 byte: 15 characters are 15 bytes.
    EXPECT_EQ(EncodeString(QString(15, QChar(0xC5))).size(), 22);
}

TEST_F(StringCode, RoundTripAndDeterminism)
{
    // The euro sign, dash and curly quotes exist in Windows-1252 but not in Latin-1, so a mix-up
    // of the two would show. The last text checks that outer blanks survive.
    for (const QString& text : {QStringLiteral("Åkerlund & Söner åäö ÅÄÖ"), QStringLiteral("Pris 100 € – “netto”"),
                                QStringLiteral("12;1;ANNA;2018-05-04 10:11:12"), QStringLiteral(" lösen med blanka ")}) {
        const QString code = EncodeString(text);
        EXPECT_NE(code, text);
        // The same text always gives the same code under the same settings;
        // KeyAndIvComeFromNorvikaIni compares codes on that ground.
        EXPECT_EQ(EncodeString(text), code);
        EXPECT_EQ(DecodeString(code), text);
    }
}

TEST_F(StringCode, CharactersOutsideWindows1252AreRefused)
{
    try {
        EncodeString(QStringLiteral("Łukasz"));
        FAIL() << "Ł was accepted";
    } catch (const EmyException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Ł"))) << e.message().toStdString();
    }
}

TEST_F(StringCode, DamagedCodesFailCleanlyOrDecodeToSomethingElse)
{
    const QString code = EncodeString(QStringLiteral("hemligt lösenord"));
    // The text is 16 bytes in Windows-1252, so it pads to 32 and encodes as 43 characters. Cutting
    // it to 21 leaves 15 bytes, and to 30 leaves 22, which gives the two errors below.
    ASSERT_EQ(code.size(), 43);
    EXPECT_EQ(errorOf([&] { DecodeString(code.left(21)); }), QStringLiteral("Twofish: Input not valid - too short"));
    EXPECT_EQ(errorOf([&] { DecodeString(code.left(30)); }),
              QStringLiteral("Twofish: Input not valid - not a whole number of blocks"));
    QString garbled = code;
    // Picks whichever of x and y is not already there, so the character is sure to change.
    garbled[3] = garbled[3] == QLatin1Char('x') ? QLatin1Char('y') : QLatin1Char('x');
    garbled[40] = QChar(0x0142); // not even an alphabet character
    QString decoded;
    // The length is still right, so this damage raises no error; callers get a different text and
    // must not take the lack of an exception as proof that the code was intact.
    EXPECT_NO_THROW(decoded = DecodeString(garbled));
    EXPECT_NE(decoded, QStringLiteral("hemligt lösenord"));
}

TEST_F(StringCode, KeyAndIvComeFromNorvikaIni)
{
    const QString text = QStringLiteral("SYSDBA");
    const QString withDefault = EncodeString(text);
    EXPECT_EQ(CurrentStringCodeSettings().key, kDefaultStringCodeKey);

    // The key is longer than 16 bytes on purpose: its first 16, annannyckel12345, are shared with
    // the next key, which must then give the same code.
    writeIni("[system]\nhttptimeout=5000\nkodnyckel=annannyckel1234567890\nkodvektor=annanvektor\n");
    ReloadStringCodeSettings();
    const QString withSetting = EncodeString(text);
    EXPECT_NE(withSetting, withDefault);
    EXPECT_EQ(DecodeString(withSetting), text);

    // Only the first 16 bytes of the key count; a blank value means the default.
    writeIni("[system]\nkodnyckel=annannyckel12345XYZ\nkodvektor=annanvektor\n");
    ReloadStringCodeSettings();
    EXPECT_EQ(EncodeString(text), withSetting);
    writeIni("[system]\nkodnyckel=\nkodvektor=\n");
    ReloadStringCodeSettings();
    // Equal codes show that both blank values, key and IV, went back to the defaults.
    EXPECT_EQ(EncodeString(text), withDefault);
}
