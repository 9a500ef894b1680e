/*
 * Encrypts and decrypts byte arrays, texts, streams and files with the Twofish block cipher, and
 * builds on that a text code whose key and IV come from a settings file. Key set-up turns the key
 * into 40 subkeys and four key-dependent tables; the block routines then work from those alone.
 * Data flows from the string, stream and file methods through processBlocks to crypt, which
 * applies the cipher mode. A key must be set first, and an IV too unless the mode is ECB. The IV
 * buffer doubles as the chaining state, so it moves on with each block outside ECB and must be
 * loaded again to start a new message.
 */
#include "Twofish.h"

#include "core/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QSettings>

#include <openssl/crypto.h>

#include <cstring>
#include <mutex>
#include <optional>

namespace shared {

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

constexpr int kBlock = 16;
// Must stay a multiple of the block size: full chunks are encrypted without padding, and 4096
// bytes are exactly 256 blocks.
constexpr int kChunk = 4096;

const QString kKeyNotSet = QStringLiteral("Twofish: Key not set");
const QString kIVNotSet = QStringLiteral("Twofish: IV not set");
const QString kTooShort = QStringLiteral("Twofish: Input not valid - too short");
const QString kNotWholeBlocks = QStringLiteral("Twofish: Input not valid - not a whole number of blocks");

// The shift count must be 1 to 31; with 0 the other half would shift by 32, which is undefined for
// a 32-bit value. The callers use 1, 8 and 9.
constexpr u32 rol(u32 x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr u32 ror(u32 x, int n) { return (x >> n) | (x << (32 - n)); }
constexpr u8 byteOf(u32 x, int i) { return static_cast<u8>(x >> (8 * i)); }

// Words are little-endian whatever the machine: the bytes 01 02 03 04 give 0x04030201, and
// storeWord writes them back in the same order.
u32 loadWord(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void storeWord(u32 x, u8* p)
{
    for (int i = 0; i < 4; ++i)
        p[i] = byteOf(x, i);
}

// Multiplication in GF(2^8) modulo the given primitive polynomial.
u8 gfMul(u8 a, u8 b, unsigned poly)
{
    // Shift-and-add without carries: x holds a times the current power of two and is added by XOR
    // for each set bit of b. As soon as bit 8 appears the polynomial is XORed in, which brings x
    // back under 256. With poly 0x169, 0x80 times 2 shifts to 0x100 and reduces to 0x69.
    unsigned r = 0;
    unsigned x = a;
    for (; b; b >>= 1) {
        if (b & 1)
            r ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= poly;
    }
    return static_cast<u8>(r);
}

constexpr unsigned kMdsPoly = 0x169; // x^8 + x^6 + x^5 + x^3 + 1
constexpr unsigned kRsPoly = 0x14D;  // x^8 + x^6 + x^3 + x^2 + 1

constexpr u8 kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B},
    {0x5B, 0xEF, 0xEF, 0x01},
    {0xEF, 0x5B, 0x01, 0xEF},
    {0xEF, 0x01, 0xEF, 0x5B}};

constexpr u8 kRs[4][8] = {
    {0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// The 4-bit tables from which the fixed permutations q0 and q1 are built.
constexpr u8 kQt[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

// Rotates within four bits, so x must be below 16: 3 (0011) becomes 9 (1001).
constexpr u8 ror4(u8 x) { return static_cast<u8>(((x >> 1) | (x << 3)) & 0xF); }

// Splits the byte into two halves and runs them twice through a mixing step and a pair of 4-bit
// tables, ending with the halves swapped. The mask after 8 * a leaves just the lowest bit of a,
// moved to bit 3: a = 5 gives 40, or 0x28, and then 8.
u8 qPermute(int which, u8 x)
{
    const auto& t = kQt[which];
    u8 a = x >> 4, b = x & 0xF;
    u8 a1 = a ^ b;
    u8 b1 = static_cast<u8>((a ^ ror4(b) ^ (8 * a)) & 0xF);
    a = t[0][a1];
    b = t[1][b1];
    a1 = a ^ b;
    b1 = static_cast<u8>((a ^ ror4(b) ^ (8 * a)) & 0xF);
    return static_cast<u8>(t[3][b1] << 4 | t[2][a1]);
}

// Key-independent tables, built once: q0, q1, and per byte position the MDS column times the
// last permutation that byte passes through.
struct Tables {
    u8 q[2][256];
    u32 mds[4][256];

    Tables()
    {
        for (int x = 0; x < 256; ++x) {
            q[0][x] = qPermute(0, static_cast<u8>(x));
            q[1][x] = qPermute(1, static_cast<u8>(x));
        }
        // Says which of the two permutations comes last for each byte position. Both q tables must
        // be complete before this point, because the mds entries are computed from them.
        static constexpr int lastQ[4] = {1, 0, 1, 0};
        for (int j = 0; j < 4; ++j)
            for (int x = 0; x < 256; ++x) {
                const u8 y = q[lastQ[j]][x];
                u32 word = 0;
                // Row i of the matrix column lands in byte i of the word, so one look-up yields a
                // whole column product and XORing four of them gives the full matrix product.
                for (int i = 0; i < 4; ++i)
                    word |= u32(gfMul(kMds[i][j], y, kMdsPoly)) << (8 * i);
                mds[j][x] = word;
            }
    }
};

const Tables& tables()
{
    // A function-local static is built by the first caller, and other threads wait until it is
    // complete; afterwards it is only read.
    static const Tables t;
    return t;
}

// Byte j of X through the key-dependent chain of h, up to (not including) the last permutation,
// for a key of k words L[0..k-1].
u8 hChain(int j, u8 x, const u32* L, int k)
{
    // For each stage, the permutation used at byte positions 0 to 3. Longer keys enter the chain
    // earlier: with k = 4 all four stages run, with k = 3 the last three, with k = 2 the last two.
    // The key words are mixed in from the highest index down to L[0].
    static constexpr int stage4[4] = {1, 0, 0, 1};
    static constexpr int stage3[4] = {1, 1, 0, 0};
    static constexpr int stage2[4] = {0, 1, 0, 1};
    static constexpr int stage1[4] = {0, 0, 1, 1};
    const Tables& t = tables();
    u8 y = x;
    if (k == 4)
        y = t.q[stage4[j]][y] ^ byteOf(L[3], j);
    if (k >= 3)
        y = t.q[stage3[j]][y] ^ byteOf(L[2], j);
    y = t.q[stage2[j]][y] ^ byteOf(L[1], j);
    y = t.q[stage1[j]][y] ^ byteOf(L[0], j);
    return y;
}

u32 h(u32 x, const u32* L, int k)
{
    const Tables& t = tables();
    u32 z = 0;
    for (int j = 0; j < 4; ++j)
        z ^= t.mds[j][hChain(j, byteOf(x, j), L, k)];
    return z;
}

// The order here and the arithmetic in alphabetValue must agree: "+" is 0, "-" is 1, digits start
// at 2, capitals at 12, small letters at 38, and "z" is 63.
constexpr char kAlphabet[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

int alphabetValue(char c)
{
    if (c == '+')
        return 0;
    if (c == '-')
        return 1;
    if (c >= '0' && c <= '9')
        return 2 + (c - '0');
    if (c >= 'A' && c <= 'Z')
        return 12 + (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 38 + (c - 'a');
    // A character outside the alphabet counts as 0, just like "+", so it keeps its place in the
    // group and decoding goes on.
    return 0;
}

// Reads up to max bytes, also from devices that deliver less per call.
QByteArray readUpTo(QIODevice& device, qint64 max)
{
    QByteArray data;
    // Callers take a result shorter than max as the end of the input, so a short read must not end
    // the loop; an empty one does.
    while (data.size() < max) {
        const QByteArray part = device.read(max - data.size());
        if (part.isEmpty())
            break;
        data += part;
    }
    return data;
}

void writeAll(QIODevice& device, const QByteArray& data)
{
    if (device.write(data) != data.size())
        throw EFileError(QStringLiteral("Twofish: Error writing output file"));
}

// Padding removal: the last byte L in 1-16 drops L bytes; any other value drops only the last.
QByteArray unpad(const QByteArray& data)
{
    if (data.isEmpty())
        return data;
    const int last = static_cast<u8>(data.back());
    const int drop = (last >= 1 && last <= kBlock) ? last : 1;
    // A final byte of 3 drops three bytes, one of 65 drops one. The lower bound keeps left() from
    // being asked for a negative length.
    return data.left(std::max<qsizetype>(data.size() - drop, 0));
}

QByteArray pad(const QByteArray& data)
{
    // At least one byte is added, so unpad finds a count to read: 13 bytes get three bytes of
    // value 3, and 16 bytes get a whole extra block of value 16.
    const int p = kBlock - static_cast<int>(data.size() % kBlock);
    return data + QByteArray(p, static_cast<char>(p));
}

} // namespace

TTwofish::TTwofish(QObject* owner)
    : QObject(owner)
{
    tables();
}

TTwofish::~TTwofish()
{
    Burn();
}

QString TTwofish::GetVersion()
{
    return QStringLiteral("Twofish 1.15");
}

// Takes as many key bytes as KeySize asks for: longer keys are cut and shorter ones filled up with
// zeros, so 20 bytes under Small128 count as their first 16. KeySize must therefore be set before
// the key. A bad length throws before anything changes, leaving an earlier key in force. The IV is
// not touched.
void TTwofish::InitialiseByte(const void* key, int length)
{
    if (length < 1 || length > 156)
        throw EKeyError(QStringLiteral("Twofish: Key must be between 1 and 156 bytes"));
    const int keyBytes = KeySize == TKeySize::Small128 ? 16 : KeySize == TKeySize::Med192 ? 24 : 32;
    u8 material[32] = {};
    std::memcpy(material, key, static_cast<std::size_t>(std::min(length, keyBytes)));

    // The key length in 8-byte groups: 2, 3 or 4. Each group gives one even word, one odd word and
    // one S-box word.
    const int k = keyBytes / 8;
    u32 even[4] = {}, odd[4] = {}, sKey[4] = {};
    for (int i = 0; i < k; ++i) {
        even[i] = loadWord(material + 8 * i);
        odd[i] = loadWord(material + 8 * i + 4);
        // Reed-Solomon code of the 8 key bytes i; the S-box key words are used in reverse order.
        u32 s = 0;
        for (int row = 0; row < 4; ++row) {
            u8 v = 0;
            for (int c = 0; c < 8; ++c)
                v ^= gfMul(kRs[row][c], material[8 * i + c], kRsPoly);
            s |= u32(v) << (8 * row);
        }
        sKey[k - 1 - i] = s;
    }

    // Multiplying by rho copies a small number into all four bytes: for i = 3 the two inputs are
    // 0x06060606 and 0x07070707. The largest, 39, still fits a byte, so nothing carries over. The
    // 20 passes fill subkeys 0 to 39: 0-3 for whitening the input, 4-7 for the output, and two for
    // each of the 16 rounds. The sums wrap modulo 2^32 as the cipher requires.
    constexpr u32 rho = 0x01010101;
    for (u32 i = 0; i < 20; ++i) {
        const u32 a = h(2 * i * rho, even, k);
        const u32 b = rol(h((2 * i + 1) * rho, odd, k), 8);
        m_subKeys[2 * i] = a + b;
        m_subKeys[2 * i + 1] = rol(a + 2 * b, 9);
    }
    // Full keying: each round's g is four table look-ups.
    const Tables& t = tables();
    for (int j = 0; j < 4; ++j)
        for (int x = 0; x < 256; ++x)
            m_sBoxes[j][x] = t.mds[j][hChain(j, static_cast<u8>(x), sKey, k)];

    // A plain memset on locals that are about to vanish may be optimised away; OPENSSL_cleanse is
    // made not to be.
    OPENSSL_cleanse(material, sizeof material);
    OPENSSL_cleanse(even, sizeof even);
    OPENSSL_cleanse(odd, sizeof odd);
    OPENSSL_cleanse(sKey, sizeof sKey);
    m_keyBits = keyBytes * 8;
    m_keySet = true;
}

void TTwofish::InitialiseString(const QByteArray& key)
{
    // Capping at 157 keeps the cast to int from overflowing while an over-long key still exceeds
    // the limit of 156 and is refused; a cap of 156 would quietly accept it.
    InitialiseByte(key.constData(), static_cast<int>(std::min<qsizetype>(key.size(), 157)));
}

void TTwofish::LoadIVByte(const void* iv, int length)
{
    std::memset(m_iv, 0, sizeof m_iv);
    const auto* bytes = static_cast<const u8*>(iv);
    // An IV longer than a block is folded by XOR: of 20 bytes, the last four are mixed into
    // positions 0 to 3. A shorter one leaves the remaining positions zero.
    for (int i = 0; i < length; ++i)
        m_iv[i % kBlock] ^= bytes[i];
    m_ivSet = true;
}

void TTwofish::LoadIVString(const QByteArray& iv)
{
    LoadIVByte(iv.constData(), static_cast<int>(iv.size()));
}

u32 TTwofish::g(u32 x) const
{
    return m_sBoxes[0][byteOf(x, 0)] ^ m_sBoxes[1][byteOf(x, 1)] ^ m_sBoxes[2][byteOf(x, 2)]
        ^ m_sBoxes[3][byteOf(x, 3)];
}

// The whole input is loaded before anything is stored, so in and out may overlap. Round r uses
// subkeys 2r + 8 and 2r + 9, from 8 and 9 in the first round to 38 and 39 in the last.
void TTwofish::encryptBlock(const u8* in, u8* out) const
{
    const u32* K = m_subKeys;
    u32 r0 = loadWord(in) ^ K[0], r1 = loadWord(in + 4) ^ K[1];
    u32 r2 = loadWord(in + 8) ^ K[2], r3 = loadWord(in + 12) ^ K[3];
    for (int round = 0; round < 16; ++round) {
        const u32 t0 = g(r0);
        const u32 t1 = g(rol(r1, 8));
        const u32 f0 = t0 + t1 + K[2 * round + 8];
        const u32 f1 = t0 + 2 * t1 + K[2 * round + 9];
        const u32 n2 = ror(r2 ^ f0, 1);
        const u32 n3 = rol(r3, 1) ^ f1;
        r2 = r0;
        r3 = r1;
        r0 = n2;
        r1 = n3;
    }
    // The last round's swap is undone.
    storeWord(r2 ^ K[4], out);
    storeWord(r3 ^ K[5], out + 4);
    storeWord(r0 ^ K[6], out + 8);
    storeWord(r1 ^ K[7], out + 12);
}

void TTwofish::decryptBlock(const u8* in, u8* out) const
{
    const u32* K = m_subKeys;
    u32 r2 = loadWord(in) ^ K[4], r3 = loadWord(in + 4) ^ K[5];
    u32 r0 = loadWord(in + 8) ^ K[6], r1 = loadWord(in + 12) ^ K[7];
    // The rounds run backwards with the same g values. Encryption rotates r2 right after its XOR,
    // so here r0 is rotated left before it, and the other word is turned round in the same way;
    // swapping the two steps would not undo the round.
    for (int round = 15; round >= 0; --round) {
        const u32 t0 = g(r2);
        const u32 t1 = g(rol(r3, 8));
        const u32 f0 = t0 + t1 + K[2 * round + 8];
        const u32 f1 = t0 + 2 * t1 + K[2 * round + 9];
        const u32 p2 = rol(r0, 1) ^ f0;
        const u32 p3 = ror(r1 ^ f1, 1);
        r0 = r2;
        r1 = r3;
        r2 = p2;
        r3 = p3;
    }
    storeWord(r0 ^ K[0], out);
    storeWord(r1 ^ K[1], out + 4);
    storeWord(r2 ^ K[2], out + 8);
    storeWord(r3 ^ K[3], out + 12);
}

void TTwofish::checkReady() const
{
    if (!m_keySet)
        throw EKeyError(kKeyNotSet);
    if (CipherMode != TCipherMode::ECB && !m_ivSet)
        throw EKeyError(kIVNotSet);
}

// Handles one block and leaves m_iv ready for the next, which lets a message be split over several
// calls. Decryption must start from the same IV as encryption, not from the state encryption left
// behind.
void TTwofish::crypt(const u8* in, u8* out, bool encrypt)
{
    checkReady();
    u8 input[kBlock];
    u8 work[kBlock];
    std::memcpy(input, in, kBlock); // in and out may be the same block
    switch (CipherMode) {
    case TCipherMode::ECB:
        encrypt ? encryptBlock(input, out) : decryptBlock(input, out);
        break;
    case TCipherMode::CBC:
        if (encrypt) {
            for (int i = 0; i < kBlock; ++i)
                work[i] = input[i] ^ m_iv[i];
            encryptBlock(work, out);
            std::memcpy(m_iv, out, kBlock);
        } else {
            decryptBlock(input, work);
            for (int i = 0; i < kBlock; ++i)
                out[i] = work[i] ^ m_iv[i];
            // The next block is chained to the cipher text, which may be overwritten by now if in
            // and out are the same; the copy in input still has it.
            std::memcpy(m_iv, input, kBlock);
        }
        break;
    case TCipherMode::CFB:
        // CFB and OFB run the cipher forwards in both directions, since its output is just XORed
        // onto the data. In OFB the state depends on earlier states alone, so encrypting and
        // decrypting are the same operation.
        encryptBlock(m_iv, work);
        for (int i = 0; i < kBlock; ++i)
            out[i] = work[i] ^ input[i];
        std::memcpy(m_iv, encrypt ? out : input, kBlock); // the feedback is always the cipher block
        break;
    case TCipherMode::OFB:
        encryptBlock(m_iv, work);
        std::memcpy(m_iv, work, kBlock);
        for (int i = 0; i < kBlock; ++i)
            out[i] = input[i] ^ m_iv[i];
        break;
    }
    OPENSSL_cleanse(input, sizeof input);
    OPENSSL_cleanse(work, sizeof work);
}

void TTwofish::EncBlock(const u8* in, u8* out)
{
    crypt(in, out, true);
}

void TTwofish::DecBlock(const u8* in, u8* out)
{
    crypt(in, out, false);
}

QByteArray TTwofish::processBlocks(const QByteArray& data, bool encrypt)
{
    QByteArray out(data.size(), Qt::Uninitialized);
    const auto* in = reinterpret_cast<const u8*>(data.constData());
    auto* dst = reinterpret_cast<u8*>(out.data());
    // Callers must pass a whole number of blocks: the result starts uninitialised and a remainder
    // would not be filled in.
    for (qsizetype at = 0; at + kBlock <= data.size(); at += kBlock) {
        if (encrypt)
            EncBlock(in + at, dst + at);
        else
            DecBlock(in + at, dst + at);
    }
    return out;
}

QByteArray TTwofish::EncString(const QByteArray& input)
{
    // Checked before the empty test, so a missing key is reported even for empty input. Empty
    // input gives empty output with no padding block; 16 bytes pad to 32, which become 43
    // characters in the text form.
    checkReady();
    if (input.isEmpty())
        return {};
    const QByteArray cipher = processBlocks(pad(input), true);
    return StringMode == TStringMode::smEncode ? EncodeText(cipher) : cipher;
}

QByteArray TTwofish::DecString(const QByteArray& input)
{
    checkReady();
    if (input.isEmpty())
        return {};
    const QByteArray cipher = StringMode == TStringMode::smEncode ? DecodeText(input) : input;
    // The checks apply to the decoded bytes: 22 characters give exactly one block of 16, while 20
    // give 15 and are refused as too short.
    if (cipher.size() < kBlock)
        throw EInputError(kTooShort);
    if (cipher.size() % kBlock != 0)
        throw EInputError(kNotWholeBlocks);
    return unpad(processBlocks(cipher, false));
}

QString TTwofish::EncString(const QString& input)
{
    return FromWindows1252(EncString(ToWindows1252(input)));
}

QString TTwofish::DecString(const QString& input)
{
    // Cipher text is only ever alphabet characters (or, raw, Windows-1252 bytes); any other
    // character is garbage and counts like one outside the alphabet.
    QByteArray bytes;
    bytes.reserve(input.size());
    // Converted one character at a time, so that one which has no Windows-1252 form becomes a "?"
    // without failing the whole text.
    for (QChar c : input) {
        try {
            bytes += ToWindows1252(QString(c));
        } catch (const EmyException&) {
            bytes += '?';
        }
    }
    return FromWindows1252(DecString(bytes));
}

void TTwofish::encryptDevice(QIODevice& input, QIODevice& output, bool writeForEmpty)
{
    bool first = true;
    for (;;) {
        const QByteArray chunk = readUpTo(input, kChunk);
        if (first && chunk.isEmpty() && !writeForEmpty)
            return;
        first = false;
        // A short chunk marks the end and takes the padding, even when it is empty. 5000 bytes go
        // out as 4096 and then 904 padded to 912; exactly 4096 bytes are followed by one block of
        // pure padding. Empty input gives that single block for files and nothing for streams.
        if (chunk.size() < kChunk) {
            writeAll(output, processBlocks(pad(chunk), true));
            return;
        }
        writeAll(output, processBlocks(chunk, true));
    }
}

void TTwofish::decryptDevice(QIODevice& input, QIODevice& output)
{
    // The last block waits until the end is known: its padding is dropped.
    QByteArray held;
    bool first = true;
    for (;;) {
        const QByteArray chunk = readUpTo(input, kChunk);
        if (chunk.isEmpty())
            break;
        if (first && chunk.size() < kBlock)
            throw EInputError(kTooShort);
        first = false;
        if (chunk.size() % kBlock != 0)
            throw EInputError(kNotWholeBlocks);
        const QByteArray plain = processBlocks(chunk, false);
        // Writes the block held back from the previous chunk and everything but the last block of
        // this one. A bad length found in a later chunk throws after earlier output has been
        // written; for files the unfinished output is then discarded.
        writeAll(output, held + plain.left(plain.size() - kBlock));
        held = plain.right(kBlock);
    }
    writeAll(output, unpad(held));
}

void TTwofish::EncStream(QIODevice& input, QIODevice& output)
{
    checkReady();
    input.seek(0);
    output.seek(0);
    encryptDevice(input, output, false);
}

void TTwofish::DecStream(QIODevice& input, QIODevice& output)
{
    checkReady();
    input.seek(0);
    output.seek(0);
    decryptDevice(input, output);
}

void TTwofish::cryptFile(const QString& inputFile, const QString& outputFile, bool encrypt)
{
    // Checked before a file is opened, and the input is opened before the output, so a missing key
    // or input leaves the target untouched.
    checkReady();
    QFile in(inputFile);
    if (!in.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Twofish: Input file not found"));
    // Written aside and put in place only when whole: a failure leaves no half file behind.
    QSaveFile out(outputFile);
    if (!out.open(QIODevice::WriteOnly))
        throw EFileError(QStringLiteral("Twofish: Could not open output file"));
    encrypt ? encryptDevice(in, out, true) : decryptDevice(in, out);
    if (!out.commit())
        throw EFileError(QStringLiteral("Twofish: Error writing output file"));
}

void TTwofish::EncFile(const QString& inputFile, const QString& outputFile)
{
    cryptFile(inputFile, outputFile, true);
}

void TTwofish::DecFile(const QString& inputFile, const QString& outputFile)
{
    cryptFile(inputFile, outputFile, false);
}

void TTwofish::CBCMACBlock(u8* out)
{
    // The buffer must hold 16 bytes. It is cleared first, so a thrown error leaves zeros and no
    // stale value. In CBC mode m_iv is the last cipher block handled, which is the MAC; before a
    // block has passed it is still the loaded IV.
    std::memset(out, 0, kBlock);
    if (CipherMode != TCipherMode::CBC)
        throw EKeyError(QStringLiteral("Twofish: Mode must be CBC for CBCMAC"));
    checkReady();
    std::memcpy(out, m_iv, kBlock);
}

QString TTwofish::CBCMACString()
{
    u8 mac[kBlock];
    CBCMACBlock(mac);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(mac), kBlock).toHex().toUpper());
}

void TTwofish::Burn()
{
    // Wipes the key material and chaining state but keeps the mode settings; until a key is set
    // again, the encrypting and decrypting methods throw.
    OPENSSL_cleanse(m_subKeys, sizeof m_subKeys);
    OPENSSL_cleanse(m_sBoxes, sizeof m_sBoxes);
    OPENSSL_cleanse(m_iv, sizeof m_iv);
    m_keyBits = 0;
    m_keySet = false;
    m_ivSet = false;
}

QByteArray TTwofish::EncodeText(const QByteArray& bytes)
{
    QByteArray text;
    // Exact size without fill characters: 1, 2 and 3 bytes need 2, 3 and 4 characters.
    text.reserve((bytes.size() * 4 + 2) / 3);
    const auto* b = reinterpret_cast<const u8*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const u32 v = u32(b[i]) << 16 | u32(b[i + 1]) << 8 | b[i + 2];
        text += kAlphabet[v >> 18];
        text += kAlphabet[(v >> 12) & 63];
        text += kAlphabet[(v >> 6) & 63];
        text += kAlphabet[v & 63];
    }
    // Leftover bits are moved to the top of the last character. The single byte 0xFF gives the
    // values 63 and 48, or "zk", and DecodeText puts 63 << 2 and 48 >> 4 together to 255 again.
    if (n - i == 1) {
        text += kAlphabet[b[i] >> 2];
        text += kAlphabet[(b[i] & 3) << 4];
    } else if (n - i == 2) {
        const u32 v = u32(b[i]) << 8 | b[i + 1];
        text += kAlphabet[v >> 10];
        text += kAlphabet[(v >> 4) & 63];
        text += kAlphabet[(v & 15) << 2];
    }
    return text;
}

QByteArray TTwofish::DecodeText(const QByteArray& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 3 / 4);
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto val = [&](qsizetype at) { return u32(alphabetValue(text.at(at))); };
    for (; i + 4 <= n; i += 4) {
        const u32 v = val(i) << 18 | val(i + 1) << 12 | val(i + 2) << 6 | val(i + 3);
        bytes += static_cast<char>(v >> 16);
        bytes += static_cast<char>(v >> 8);
        bytes += static_cast<char>(v);
    }
    // A single leftover character holds just 6 bits, too few for a byte, and adds nothing.
    if (n - i == 2) {
        bytes += static_cast<char>(val(i) << 2 | val(i + 1) >> 4);
    } else if (n - i == 3) {
        const u32 v = val(i) << 12 | val(i + 1) << 6 | val(i + 2);
        bytes += static_cast<char>(v >> 10);
        bytes += static_cast<char>(v >> 2);
    }
    return bytes;
}

// --- The string encoding -----------------------------------------------------------------------

namespace {

std::mutex g_settingsMutex;
// Empty means not read yet; access goes through the mutex above.
std::optional<StringCodeSettings> g_settings;

QString settingOrDefault(QSettings& ini, const QString& key, const QString& fallback)
{
    const QString value = ini.value(key).toString();
    return IsBlank(value) ? fallback : value;
}

} // namespace

StringCodeSettings ReadStringCodeSettings(const QString& iniFile)
{
    StringCodeSettings s{kDefaultStringCodeKey, kDefaultStringCodeIV};
    if (!QFileInfo::exists(iniFile))
        return s;
    QSettings ini(iniFile, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("system"));
    // The two values fall back separately: a file with a key but a blank or absent vector keeps
    // its key and takes the default IV.
    s.key = settingOrDefault(ini, QStringLiteral("kodnyckel"), s.key);
    s.iv = settingOrDefault(ini, QStringLiteral("kodvektor"), s.iv);
    return s;
}

StringCodeSettings CurrentStringCodeSettings()
{
    // Held while the file is read, so threads arriving together cause one read. The result is a
    // copy and stays valid after a reload.
    std::lock_guard lock(g_settingsMutex);
    if (!g_settings)
        g_settings = ReadStringCodeSettings(platform::configDirectory() + QStringLiteral("/norvika.ini"));
    return *g_settings;
}

void ReloadStringCodeSettings()
{
    std::lock_guard lock(g_settingsMutex);
    // Just drops the cached values; the file is read again at the next use.
    g_settings.reset();
}

namespace {

QString runStringCode(const QString& text, bool encode)
{
    // Blank text passes unchanged in both directions, so an empty field stays empty.
    if (IsBlank(text))
        return text;
    const StringCodeSettings settings = CurrentStringCodeSettings();
    // A new cipher for each text starts the chain from the configured IV, so decoding one text
    // does not depend on what was coded before it.
    TTwofish cipher;
    cipher.CipherMode = TTwofish::TCipherMode::CBC;
    cipher.KeySize = TTwofish::TKeySize::Small128;
    cipher.StringMode = TTwofish::TStringMode::smEncode;
    QByteArray key = ToWindows1252(settings.key);
    QByteArray iv = ToWindows1252(settings.iv);
    cipher.InitialiseString(key);
    cipher.LoadIVString(iv);
    OPENSSL_cleanse(key.data(), static_cast<std::size_t>(key.size()));
    OPENSSL_cleanse(iv.data(), static_cast<std::size_t>(iv.size()));
    return encode ? cipher.EncString(text) : cipher.DecString(text); // the destructor burns it
}

} // namespace

QString EncodeString(const QString& EjKod)
{
    return runStringCode(EjKod, true);
}

QString DecodeString(const QString& Kod)
{
    // Text that is not blank but too short to hold a block throws EInputError, as does one that
    // decodes to an uneven number of bytes.
    return runStringCode(Kod, false);
}

} // namespace shared
