#pragma once

#include <QByteArray>
#include <QString>

namespace server {

// A salted PBKDF2-HMAC-SHA256 hash of a login's password, as the server's login table stores it.
struct PasswordHash {
    // For new hashes. Stored per row, so a later build can raise it without breaking old rows.
    static constexpr int kDefaultIterations = 310000;
    // The count new hashes get: kDefaultIterations unless lowered for a test run (at least 1000).
    static int iterationsForNewHashes();
    static void setIterationsForNewHashes(int iterations);
    static constexpr int kSaltBytes = 16;
    static constexpr int kHashBytes = 32;

    QByteArray salt;
    int iterations = 0;
    QByteArray hash;

    // A new random salt and the hash of password (UTF-8).
    // iterations 0: iterationsForNewHashes().
    static PasswordHash make(const QString& password, int iterations = 0);
    // From the stored hexadecimal texts; an invalid row gives an object that matches nothing.
    static PasswordHash fromStored(int iterations, const QString& saltHex, const QString& hashHex);

    bool isValid() const;
    // Constant-time comparison of the derived key with the stored one.
    bool matches(const QString& password) const;
    // Spends the time a real check takes, for unknown logins, so that timing does not tell
    // whether a login exists.
    static void burnEquivalentTime(const QString& password);

    QString saltHex() const { return QString::fromLatin1(salt.toHex()); }
    QString hashHex() const { return QString::fromLatin1(hash.toHex()); }
};

// Constant-time equality of two byte strings of any length.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

} // namespace server
