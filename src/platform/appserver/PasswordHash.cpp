/*
 * Turns passwords into salted keys and checks attempts against them. make() draws a salt and
 * derives a key for a new login; fromStored() rebuilds the same values from a row, and matches()
 * derives again with the row's own salt and count before comparing. Both go through derive(), so a
 * change to its encoding or digest would stop existing rows from matching.
 */
#include "PasswordHash.h"

#include "ServerError.h"

#include <algorithm>
#include <atomic>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace server {

namespace {

// Upper bound for a stored count, so that a damaged row cannot stall the server.
constexpr int kMaxIterations = 10'000'000;

// Atomic, so one thread may change the count while others hash; a hash already made keeps its own
// count.
std::atomic<int> g_iterations{PasswordHash::kDefaultIterations};

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray secret = password.toUtf8();
    QByteArray out(PasswordHash::kHashBytes, Qt::Uninitialized);
    // OpenSSL returns 1 on success; out is uninitialised until then, so a failure must throw
    // instead of returning its bytes.
    if (PKCS5_PBKDF2_HMAC(secret.constData(), static_cast<int>(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw ServerError(QStringLiteral("Lösenordet kunde inte kontrolleras (kryptofel)."));
    return out;
}

} // namespace

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    if (a.isEmpty())
        return true;
    return CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

int PasswordHash::iterationsForNewHashes()
{
    return g_iterations.load();
}

void PasswordHash::setIterationsForNewHashes(int iterations)
{
    // A request for 200 becomes 1000; the upper limit keeps the count within what isValid()
    // accepts.
    g_iterations.store(std::clamp(iterations, 1000, kMaxIterations));
}

PasswordHash PasswordHash::make(const QString& password, int iterations)
{
    if (iterations <= 0)
        iterations = iterationsForNewHashes();
    PasswordHash result;
    result.salt.resize(kSaltBytes);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(result.salt.data()), kSaltBytes) != 1)
        throw ServerError(QStringLiteral("Slumptal för lösenordet kunde inte tas fram."));
    result.iterations = iterations;
    result.hash = derive(password, result.salt, iterations);
    return result;
}

PasswordHash PasswordHash::fromStored(int iterations, const QString& saltHex, const QString& hashHex)
{
    // Nothing is checked here: a hash text of 62 hexadecimal digits gives 31 bytes, which
    // isValid() later refuses.
    PasswordHash result;
    result.iterations = iterations;
    result.salt = QByteArray::fromHex(saltHex.toLatin1());
    result.hash = QByteArray::fromHex(hashHex.toLatin1());
    return result;
}

bool PasswordHash::isValid() const
{
    return iterations > 0 && iterations <= kMaxIterations && salt.size() >= 8 && hash.size() == kHashBytes;
}

bool PasswordHash::matches(const QString& password) const
{
    if (!isValid()) {
        burnEquivalentTime(password);
        return false;
    }
    return constantTimeEquals(derive(password, salt, iterations), hash);
}

void PasswordHash::burnEquivalentTime(const QString& password)
{
    // 16 bytes, as long as the salt make() draws.
    static const QByteArray dummySalt("norvika-no-login");
    (void)derive(password, dummySalt, iterationsForNewHashes());
}

} // namespace server
