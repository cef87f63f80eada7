/*
 * Derives, draws and compares the secrets of the login through OpenSSL. A refused input or a
 * failed OpenSSL call comes back as an empty array, and constantTimeEquals answers false for an
 * empty array, so a failed derivation cannot pass as a match. The rounds and the derivation
 * counter are atomics shared by the whole process.
 */
#include "authcrypto.h"

#include <atomic>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace AuthCrypto {

namespace {
std::atomic<quint64> g_derivations{0};
// Read by the derivations on workers.
std::atomic<int> g_iterations{kIterations};
} // namespace

int iterations()
{
    return g_iterations.load();
}

void setIterations(int rounds)
{
    Q_ASSERT(rounds > 0);
    // Q_ASSERT is gone in a release build, so zero or a negative count falls back to kIterations
    // here.
    g_iterations.store(rounds > 0 ? rounds : kIterations);
}

QByteArray derivePasswordHash(const QString &secret, const QByteArray &salt)
{
    if (secret.isEmpty() || salt.size() < kMinSaltSize)
        return {};
    const QByteArray utf8 = secret.toUtf8();
    if (utf8.size() > kMaxSecretBytes)
        return {};
    // Counted after the input checks: a refused secret or salt leaves the counter alone, while a
    // derivation that OpenSSL fails still counts.
    ++g_derivations;
    QByteArray out(kHashSize, Qt::Uninitialized);
    const int ok = PKCS5_PBKDF2_HMAC(
        utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
        g_iterations.load(), EVP_sha256(), kHashSize, reinterpret_cast<unsigned char *>(out.data()));
    if (ok != 1)
        return {};
    return out;
}

QByteArray randomBytes(int count)
{
    if (count <= 0)
        return {};
    QByteArray out(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        return {};
    return out;
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QByteArray keyedDigest(const QByteArray &key, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Room for the largest digest OpenSSL has; the call reports 32 bytes for SHA-256 and the rest
    // is cut off.
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    size_t outSize = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.constData(), size_t(key.size()),
                   reinterpret_cast<const unsigned char *>(utf8.constData()), size_t(utf8.size()),
                   reinterpret_cast<unsigned char *>(out.data()), size_t(out.size()), &outSize))
        return {};
    out.truncate(qsizetype(outSize));
    return out;
}

quint64 derivationCount()
{
    return g_derivations.load();
}

} // namespace AuthCrypto
