#pragma once

#include <QByteArray>
#include <QString>

// Key derivation, random bytes and comparisons of the operator login.
namespace AuthCrypto {

inline constexpr int kIterations = 310000;
inline constexpr int kHashSize = 32;
inline constexpr int kSaltSize = 32;
inline constexpr int kMinSaltSize = 16;
inline constexpr int kMaxSecretBytes = 4096;

// Rounds of derivePasswordHash: kIterations unless a test has lowered them for its own process
// (setIterations, from its set-up; the program never calls it). A stored hash records no rounds,
// so a test that lowers them derives the accounts it seeds at the rounds it set.
int iterations();
void setIterations(int rounds);

// PBKDF2-HMAC-SHA256 at iterations() rounds of the UTF-8 form of the secret: 32 bytes, or empty
// when the secret is empty or longer than 4096 UTF-8 bytes, the salt is shorter than 16 bytes, or
// OpenSSL fails.
QByteArray derivePasswordHash(const QString &secret, const QByteArray &salt);

// Bytes from the cryptographic random generator; empty when it fails.
QByteArray randomBytes(int count);

// Equal length and equal bytes, in time that does not depend on where they differ.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

// HMAC-SHA256 of the UTF-8 form of the text under the key; empty when OpenSSL fails.
QByteArray keyedDigest(const QByteArray &key, const QString &text);

// Derivations run by this process so far (lets tests see the work a check did).
quint64 derivationCount();

} // namespace AuthCrypto
