#pragma once

// The Twofish block cipher in four chaining modes, with byte-string, text, file and stream forms
// and a printable text form of cipher text; and EncodeString/DecodeString, the one convention by
// which the programs store and send secrets (remembered passwords, server credentials, mail
// passwords, approval seals).

#include "vbFunc.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

class QIODevice;

namespace shared {

// Key, IV or mode problems.
class EKeyError : public Exception {
public:
    using Exception::Exception;
};
// File problems.
class EFileError : public Exception {
public:
    using Exception::Exception;
};
// Invalid cipher text.
class EInputError : public Exception {
public:
    using Exception::Exception;
};

class TTwofish : public QObject {
public:
    enum class TCipherMode { ECB, CBC, CFB, OFB };
    enum class TKeySize { Small128, Med192, Large256 };
    // smEncode: string cipher text is printable (the encoded-text form); smNormal: raw bytes.
    enum class TStringMode { smEncode, smNormal };

    explicit TTwofish(QObject* owner = nullptr);
    ~TTwofish() override;

    TCipherMode CipherMode = TCipherMode::CBC;
    TKeySize KeySize = TKeySize::Small128;
    TStringMode StringMode = TStringMode::smEncode;

    static QString GetVersion();

    // Key set-up from 1 to 156 bytes; the first 16, 24 or 32 count (by KeySize), a shorter key is
    // filled up with zero bytes. The IV is not touched.
    void InitialiseString(const QByteArray& key);
    void InitialiseByte(const void* key, int length);
    // IV = 16 zero bytes with byte i of the string XORed into byte i mod 16.
    void LoadIVString(const QByteArray& iv);
    void LoadIVByte(const void* iv, int length);

    // One 16-byte block in the current mode; the IV moves on in the chaining modes.
    void EncBlock(const std::uint8_t* in, std::uint8_t* out);
    void DecBlock(const std::uint8_t* in, std::uint8_t* out);

    // Byte strings, padded as PKCS #7 pads. An empty input gives an empty output.
    QByteArray EncString(const QByteArray& input);
    QByteArray DecString(const QByteArray& input);
    // Texts in the Windows-1252 code page; a character outside it raises EmyException.
    QString EncString(const QString& input);
    QString DecString(const QString& input);

    void EncFile(const QString& inputFile, const QString& outputFile);
    void DecFile(const QString& inputFile, const QString& outputFile);
    // Both streams from their start; nothing is written for an empty input.
    void EncStream(QIODevice& input, QIODevice& output);
    void DecStream(QIODevice& input, QIODevice& output);

    // The CBC-MAC so far (the current IV); CBC mode only.
    void CBCMACBlock(std::uint8_t* out);
    // The same as 32 upper-case hexadecimal digits.
    QString CBCMACString();

    // Wipes key and chaining state; the instance must be keyed and given an IV again.
    void Burn();

    // The encoded-text form: RFC 4648 Base64 bit grouping over the alphabet
    // "+-0-9A-Za-z", no padding, no line breaks. Decoding counts unknown characters as 0.
    static QByteArray EncodeText(const QByteArray& bytes);
    static QByteArray DecodeText(const QByteArray& text);

private:
    void checkReady() const;
    void crypt(const std::uint8_t* in, std::uint8_t* out, bool encrypt);
    void cryptFile(const QString& inputFile, const QString& outputFile, bool encrypt);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    std::uint32_t g(std::uint32_t x) const;
    QByteArray processBlocks(const QByteArray& data, bool encrypt);
    void encryptDevice(QIODevice& input, QIODevice& output, bool writeForEmpty);
    void decryptDevice(QIODevice& input, QIODevice& output);

    std::uint32_t m_subKeys[40] = {};
    std::uint32_t m_sBoxes[4][256] = {};
    std::uint8_t m_iv[16] = {};
    int m_keyBits = 0;
    bool m_keySet = false;
    bool m_ivSet = false;
};

// The settings of the string encoding: norvika.ini (found in platform::configDirectory()),
// section `system`, keys `kodnyckel` (the key string; its first 16 bytes form the key) and
// `kodvektor` (the IV string, folded into 16 bytes). Each falls back to its default when absent
// or blank. Every program and the application server must use the same pair.
struct StringCodeSettings {
    QString key;
    QString iv;
};
inline const QString kDefaultStringCodeKey = QStringLiteral("hk0t3x79qjlgqbxjybvu1vgazmzs1wrrbx78g6f");
inline const QString kDefaultStringCodeIV = QStringLiteral("chjbtziwfjsgaamzjirsqtczpyzgliqugoku");
StringCodeSettings ReadStringCodeSettings(const QString& iniFile);
// The settings in use: read from norvika.ini on first use and kept.
StringCodeSettings CurrentStringCodeSettings();
// Forgets the kept settings; the next call reads norvika.ini again.
void ReloadStringCodeSettings();

// Twofish-CBC with the settings above, 128-bit key, encoded-text form: equal texts give equal
// codes. A blank text (empty after trimming codes up to 32) is returned unchanged.
// EncodeString raises EmyException for a character outside Windows-1252; DecodeString raises
// EInputError for a code shorter than one block or not a whole number of blocks.
QString EncodeString(const QString& EjKod);
QString DecodeString(const QString& Kod);

} // namespace shared
