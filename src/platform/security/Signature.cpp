/*
 * Verifies a detached signature over a file's whole content with a PEM public key through OpenSSL.
 * The overload taking a path opens the file and hands it to the one taking an open QFile, which
 * checks the key, then the signature file, then maps the data and verifies it in one call. Each
 * refusal goes through fail, so a false result carries a reason and a true one has none.
 */
#include "Signature.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace security {

namespace {

// These deleters let unique_ptr release the OpenSSL objects on each of the early returns below.
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// A signature is a few hundred bytes; anything far larger is not one.
constexpr qint64 maxSignatureSize = 16 * 1024;
constexpr int minRsaBits = 2048;

SignatureCheck fail(const QString& reason)
{
    ERR_clear_error(); // leave no OpenSSL errors behind for unrelated callers
    return {false, reason};
}

} // namespace

SignatureCheck verifyDetachedSignature(const QString& dataFile, const QString& signatureFile,
                                       const QByteArray& publicKeyPem)
{
    QFile data(dataFile);
    if (!data.exists())
        return fail(QStringLiteral("Filen \"%1\" saknas.").arg(dataFile));
    if (!data.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Filen \"%1\" kunde inte läsas: %2").arg(dataFile, data.errorString()));
    return verifyDetachedSignature(data, dataFile, signatureFile, publicKeyPem);
}

SignatureCheck verifyDetachedSignature(QFile& data, const QString& dataFile, const QString& signatureFile,
                                       const QByteArray& publicKeyPem)
{
    if (publicKeyPem.trimmed().isEmpty())
        return fail(QStringLiteral("Ingen publik nyckel för signaturkontrollen är inställd."));

    // The BIO reads straight from the array's buffer without copying it, so publicKeyPem must stay
    // unchanged while keyBio lives.
    const std::unique_ptr<BIO, BioDeleter> keyBio(BIO_new_mem_buf(publicKeyPem.constData(), static_cast<int>(publicKeyPem.size())));
    if (!keyBio)
        return fail(QStringLiteral("Den publika nyckeln kunde inte läsas."));
    const std::unique_ptr<EVP_PKEY, KeyDeleter> key(PEM_read_bio_PUBKEY(keyBio.get(), nullptr, nullptr, nullptr));
    if (!key)
        return fail(QStringLiteral("Den publika nyckeln kunde inte läsas."));

    const EVP_MD* digest = nullptr;
    switch (EVP_PKEY_get_base_id(key.get())) {
    case EVP_PKEY_RSA:
        // A 2048-bit key passes and a 2047-bit one is refused. Ed25519 keys have one fixed size
        // and need no such test.
        if (EVP_PKEY_get_bits(key.get()) < minRsaBits)
            return fail(QStringLiteral("Den publika nyckeln är för kort (minst %1 bitar krävs).").arg(minRsaBits));
        digest = EVP_sha256();
        break;
    case EVP_PKEY_ED25519:
        digest = nullptr; // Ed25519 hashes internally
        break;
    default:
        return fail(QStringLiteral("Den publika nyckelns typ stöds inte (endast RSA och Ed25519)."));
    }

    QFile signature(signatureFile);
    if (!signature.exists())
        return fail(QStringLiteral("Signaturfilen \"%1\" saknas.").arg(signatureFile));
    if (!signature.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Signaturfilen \"%1\" kunde inte läsas: %2").arg(signatureFile, signature.errorString()));
    // Tested before readAll, so an oversized file is never loaded. From 1 to 16384 bytes pass; a
    // 2048-bit RSA signature takes 256 and an Ed25519 one 64.
    if (signature.size() == 0 || signature.size() > maxSignatureSize)
        return fail(QStringLiteral("Signaturfilen \"%1\" innehåller ingen giltig signatur.").arg(signatureFile));
    const QByteArray signatureBytes = signature.readAll();

    const qint64 size = data.size();
    const uchar* bytes = nullptr;
    // An empty file cannot be mapped, so this byte supplies a non-null pointer. It goes with
    // length 0 and is not read, and an empty file can still have a valid signature.
    static const uchar empty = 0;
    if (size > 0) {
        // Maps from offset 0, whatever read position the caller left the open file at.
        bytes = data.map(0, size);
        if (!bytes)
            return fail(QStringLiteral("Filen \"%1\" kunde inte läsas: %2").arg(dataFile, data.errorString()));
    } else {
        bytes = &empty;
    }
    // Removes the mapping on every return below. The size test leaves out the static byte, which
    // map did not supply.
    struct Unmap {
        QFile& file;
        const uchar* bytes;
        qint64 size;
        ~Unmap()
        {
            if (size > 0)
                file.unmap(const_cast<uchar*>(bytes));
        }
    } unmap{data, bytes, size};

    const std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, digest, nullptr, key.get()) != 1)
        return fail(QStringLiteral("Signaturkontrollen kunde inte startas."));
    // Ed25519 works only with this one-shot call, not with piecewise updates, which is why the
    // data must be one contiguous block.
    const int result = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signatureBytes.constData()),
                                        static_cast<size_t>(signatureBytes.size()), bytes, static_cast<size_t>(size));
    // A mismatch gives 0 and other errors may give a negative value, so anything but 1 is refused.
    if (result != 1)
        return fail(QStringLiteral("Signaturen för \"%1\" är inte giltig. Filen kan ha ändrats eller kommer inte från "
                                   "utgivaren.")
                        .arg(dataFile));
    return {true, {}};
}

} // namespace security
