#pragma once

#include <QByteArray>
#include <QString>

class QFile;

namespace security {

// Outcome of a signature check. Converts to true only for a signature that checked out; every
// failure carries a Swedish reason for the user or the log.
struct [[nodiscard]] SignatureCheck {
    bool valid = false;
    QString reason; // empty when valid

    explicit operator bool() const { return valid; }
};

// Checks a detached signature over the whole of dataFile: SHA-256 with an RSA key (PKCS #1 v1.5,
// at least 2048 bits) or a pure Ed25519 signature. signatureFile holds the raw signature bytes
// (as "openssl dgst -sha256 -sign key -out file.sig file" or "openssl pkeyutl -sign -rawin"
// write them); publicKeyPem is a "BEGIN PUBLIC KEY" block, normally from the installation's
// settings. A missing or empty key, an unreadable file, an unsupported or weak key and a wrong
// signature all give false.
//
// The check holds for the bytes read now: check the file where only this program writes, and run
// it from there straight after the check.
[[nodiscard]] SignatureCheck verifyDetachedSignature(const QString& dataFile, const QString& signatureFile,
                                                     const QByteArray& publicKeyPem);

// The same over a file already open for reading: the bytes checked are those of that open file,
// whatever its name has come to point at since. dataName names it in the reason.
[[nodiscard]] SignatureCheck verifyDetachedSignature(QFile& openData, const QString& dataName, const QString& signatureFile,
                                                     const QByteArray& publicKeyPem);

} // namespace security
