#pragma once

// Keys and detached signatures made on the spot, for tests of the signature checks.

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string_view>

namespace testenv {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// A new key: "RSA" (rsaBits), "EC" (P-256) or "ED25519".
inline Key generateKey(const char* type, size_t rsaBits = 2048)
{
    EVP_PKEY* key = std::string_view(type) == "RSA" ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, rsaBits)
        : std::string_view(type) == "EC"            ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, "P-256")
                                                    : EVP_PKEY_Q_keygen(nullptr, nullptr, type);
    return Key(key);
}

// The public half as a "BEGIN PUBLIC KEY" block.
inline QByteArray publicPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, static_cast<qsizetype>(size));
    BIO_free(bio);
    return pem;
}

// The raw detached signature of data: SHA-256 for RSA and EC, pure Ed25519 otherwise.
inline QByteArray sign(EVP_PKEY* key, const QByteArray& data)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const EVP_MD* md = EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
    EVP_DigestSignInit(ctx, nullptr, md, nullptr, key);
    size_t size = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    EVP_DigestSign(ctx, nullptr, &size, bytes, static_cast<size_t>(data.size()));
    QByteArray signature(static_cast<qsizetype>(size), '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size, bytes, static_cast<size_t>(data.size()));
    signature.resize(static_cast<qsizetype>(size));
    EVP_MD_CTX_free(ctx);
    return signature;
}

} // namespace testenv
