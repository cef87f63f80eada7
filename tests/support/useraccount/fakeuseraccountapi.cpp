/*
 * Plays the server's side of the encrypted API. apiAnswer opens a request envelope, derives the
 * key from its session, checks the signature and seals the answer of dispatch with that same key.
 * Scripted statuses and drop rules are looked up in between, before dispatch runs. sendCode and
 * signIn work under a temporary session, and signIn adds the entry to m_sessions that later signed
 * calls are matched against. Users, sessions and rules are read under m_mutex, which dispatch
 * releases before it calls a method handler.
 */
#include "fakeuseraccountservice.h"
#include "tirsana/security/security.h"

#include <QJsonDocument>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace sec = tirsana::security;

namespace {
// The inverse of the client's auth substitution, found by asking the client's own function.
QString undoDecodeAuth(const QString &sent)
{
    // Built once, on first use. The whole alphabet goes through decodeAuth and each pair is stored
    // reversed: if 'a' came out as 'x', the map holds x to a. This needs decodeAuth to replace
    // characters one for one, in place, with no two giving the same result.
    static const QHash<QChar, QChar> inverse = [] {
        QHash<QChar, QChar> map;
        const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        const QString image = sec::decodeAuth(alphabet);
        for (int i = 0; i < alphabet.size(); ++i)
            map.insert(image.at(i), alphabet.at(i));
        return map;
    }();
    QString out = sent;
    // Characters outside the alphabet stay as they are, such as the '+', '/' and '=' of a Base64
    // key.
    for (QChar &c : out)
        c = inverse.value(c, c);
    return out;
}

EVP_PKEY *readPublicKey(const QByteArray &pem)
{
    // The BIO reads the bytes of pem in place, without a copy, so pem must outlive it. The result
    // is null when the PEM can't be parsed; otherwise the caller owns the key and must free it.
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY *key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

bool verify(const QByteArray &publicPem, const QString &text, const QString &signatureB64)
{
    EVP_PKEY *key = readPublicKey(publicPem);
    if (!key)
        return false;
    const QByteArray sig = QByteArray::fromBase64(signatureB64.toLatin1());
    const QByteArray data = text.toUtf8();
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    // With no padding chosen, an RSA key is checked with the PKCS#1 v1.5 default. EVP_DigestVerify
    // gives 1 for a match, 0 for a mismatch and possibly a negative number for an error, so
    // anything but 1 counts as invalid.
    const bool ok =
        EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestVerify(md, reinterpret_cast<const unsigned char *>(sig.constData()), size_t(sig.size()),
                         reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    return ok;
}

// Returns the ciphertext as Base64, or an empty string when the key can't be read or a step fails;
// signIn tests for that empty string.
QString encryptOaep(const QByteArray &publicPem, const QByteArray &plain)
{
    EVP_PKEY *key = readPublicKey(publicPem);
    if (!key)
        return QString();
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t len = 0;
    QByteArray out;
    // The padding has to be set before the OAEP digests, which OpenSSL accepts only for OAEP. The
    // call with a null output only asks for the buffer size: 256 bytes for a 2048-bit key. Whoever
    // decrypts must use SHA-1 for both digests too.
    if (EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) == 1 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) == 1 &&
        EVP_PKEY_encrypt(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(plain.constData()),
                         size_t(plain.size())) == 1) {
        out.resize(qsizetype(len));
        // The second call writes the ciphertext and sets len to the length really used, hence the
        // second resize.
        if (EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char *>(out.data()), &len,
                             reinterpret_cast<const unsigned char *>(plain.constData()), size_t(plain.size())) == 1)
            out.resize(qsizetype(len));
        else
            out.clear();
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    return QString::fromLatin1(out.toBase64());
}

QJsonObject status(const QString &det, const QJsonObject &data = {})
{
    return FakeUserAccountService::answer(det, data);
}
} // namespace

// Every detail but "OK" makes the outer status an error: "CodeIsExpired" gives status
// ERROR_ACTION, status_det CodeIsExpired and, by default, an empty data object.
QJsonObject FakeUserAccountService::answer(const QString &statusDet, const QJsonObject &data)
{
    return {{QStringLiteral("status"),
             statusDet == QLatin1String("OK") ? QStringLiteral("OK") : QStringLiteral("ERROR_ACTION")},
            {QStringLiteral("status_det"), statusDet},
            {QStringLiteral("data"), data}};
}

QByteArray FakeUserAccountService::apiAnswer(Recorded &rec, const QByteArray &body, int *httpStatus)
{
    // rec is filled in step by step, so a request that is turned away early still keeps the parts
    // read up to then. A body that isn't a JSON object gives an empty envelope.
    const QJsonObject envelope = QJsonDocument::fromJson(body).object();
    rec.envelope = envelope;
    // The presence of tmp_session alone decides the kind of session. A permanent one arrives
    // substituted in "auth" and is turned back first, because both the key and the lookup in
    // m_sessions use the secret as signIn made it.
    const bool tmp = envelope.contains(QStringLiteral("tmp_session"));
    const QString session = tmp ? envelope.value(QStringLiteral("tmp_session")).toString()
                                : undoDecodeAuth(envelope.value(QStringLiteral("auth")).toString());
    auto key = sec::deriveKey(session);
    // Without a key nothing can be sealed, so this error goes out as plain JSON.
    if (!key.ok()) {
        *httpStatus = 400;
        return "{\"status\":\"ERROR\",\"status_det\":\"InvalidAuth\"}";
    }
    const QString dataEnc = envelope.value(QStringLiteral("data_enc")).toString();
    auto plain = sec::decrypt(dataEnc, key.value().toLatin1());
    // This answer is unsealed as well, although a key exists by now.
    if (!plain.ok()) {
        *httpStatus = 200;
        return QJsonDocument(status(QStringLiteral("InvalidInput"))).toJson(QJsonDocument::Compact);
    }
    const QJsonObject payload = QJsonDocument::fromJson(plain.value()).object();
    rec.apiMethod = payload.value(QStringLiteral("method")).toString();
    rec.input = payload.value(QStringLiteral("input")).toObject();
    rec.client = payload.value(QStringLiteral("client")).toObject();
    rec.signed_ = envelope.contains(QStringLiteral("sign"));
    // The signature covers data_enc as sent, still encrypted, and is checked with the public key
    // given at signIn. For an unknown session or an unsigned request signatureValid isn't touched
    // here; dispatch decides by it.
    if (!tmp) {
        QMutexLocker lock(&m_mutex);
        const auto it = m_sessions.constFind(session);
        if (it != m_sessions.constEnd() && rec.signed_)
            rec.signatureValid = verify(it->publicKeyPem, dataEnc, envelope.value(QStringLiteral("sign")).toString());
    }
    QJsonObject answer;
    QString forced;
    {
        // The lock ends with this block because dispatch takes m_mutex itself.
        QMutexLocker lock(&m_mutex);
        // One queued status is used up per call, from the front: with two queued, the next two
        // calls get them and the third reaches dispatch. value() is asked first so that methods
        // without a queue don't gain an empty entry.
        if (!m_statuses.value(rec.apiMethod).isEmpty())
            forced = m_statuses[rec.apiMethod].takeFirst();
        // Decided before the call is carried out, so that its handler may change the rule.
        const auto rule = m_drops.find(rec.apiMethod);
        // The random number is at least 0 and below 1, so a share of 0 drops nothing and a share
        // of 1 drops every call. A dropped call is still dispatched and takes effect; here it is
        // only marked and counted.
        rec.dropped = rule != m_drops.end() && rule->random.generateDouble() < rule->share;
        if (rec.dropped)
            ++m_droppedCount;
    }
    // A forced status skips dispatch, so the call changes no user or session.
    answer = forced.isEmpty() ? dispatch(rec, session, tmp) : status(forced);
    auto sealed = sec::encryptJson(answer, key.value().toLatin1());
    *httpStatus = 200;
    return QJsonDocument(QJsonObject{{QStringLiteral("data_enc"), sealed.value()}}).toJson(QJsonDocument::Compact);
}

namespace {
const QStringList &tmpSessionMethods()
{
    // A handler runs under a temporary session only for these methods; for others dispatch answers
    // InvalidAuth even if a handler is set.
    static const QStringList methods{QStringLiteral("getObjectByUsername"), QStringLiteral("groupPreviewByJoinLink"),
                                     QStringLiteral("channelPreviewByJoinLink"), QStringLiteral("getMessageShareUrl")};
    return methods;
}
} // namespace

QJsonObject FakeUserAccountService::dispatch(Recorded &rec, const QString &session, bool tmp)
{
    const QString method = rec.apiMethod;
    const QJsonObject &in = rec.input;
    QMutexLocker lock(&m_mutex);
    if (method == QLatin1String("sendCode")) {
        if (!tmp)
            return status(QStringLiteral("InvalidInput"));
        const QString phone = in.value(QStringLiteral("phone_number")).toString();
        // The first sendCode for a number creates its user, so numbers needn't be set up
        // beforehand; signIn refuses one that never asked for a code.
        User &user = m_users[phone];
        user.phone = phone;
        // A missing or wrong pass_key gets the hint instead of a code hash, under an outer status
        // of OK. The client then has to call sendCode again with the password.
        if (!user.password.isEmpty() && in.value(QStringLiteral("pass_key")).toString() != user.password)
            return status(QStringLiteral("OK"), {{QStringLiteral("status"), QStringLiteral("SendPassKey")},
                                                 {QStringLiteral("hint_pass_key"), user.hint}});
        return status(QStringLiteral("OK"), {{QStringLiteral("status"), QStringLiteral("OK")},
                                             {QStringLiteral("phone_code_hash"),
                                              QStringLiteral("hash-%1-%2").arg(phone).arg(++m_hashCounter)}});
    }
    if (method == QLatin1String("signIn")) {
        if (!tmp)
            return status(QStringLiteral("InvalidInput"));
        const QString phone = in.value(QStringLiteral("phone_number")).toString();
        const auto user = m_users.constFind(phone);
        // Only the start of the hash is compared, so after hash-989121234567-1 and
        // hash-989121234567-2 either is accepted for that number.
        if (user == m_users.constEnd() ||
            !in.value(QStringLiteral("phone_code_hash")).toString().startsWith(QStringLiteral("hash-") + phone))
            return status(QStringLiteral("InvalidInput"));
        if (in.value(QStringLiteral("phone_code")).toString() != user->code)
            return status(QStringLiteral("CodeIsExpired"));
        // The client sends its key as Base64 of the PEM text under the auth substitution, so the
        // two layers come off in this order.
        const QString sentKey = undoDecodeAuth(in.value(QStringLiteral("public_key")).toString());
        const QByteArray publicPem = QByteArray::fromBase64(sentKey.toLatin1());
        auto auth = sec::randomSecret(32);
        const QString encrypted = encryptOaep(publicPem, auth.value().toUtf8());
        if (encrypted.isEmpty())
            return status(QStringLiteral("InvalidInput"));
        // A user without a guid of its own gets one from the number: 989121234567 becomes
        // u0989121234567.
        const QString guid = user->guid.isEmpty() ? QStringLiteral("u0") + phone : user->guid;
        // The session is stored under the plain secret, while the client gets it only encrypted to
        // its own key.
        m_sessions.insert(auth.value(), Session{phone, guid, publicPem, user->notRegistered});
        return status(QStringLiteral("OK"), {{QStringLiteral("status"), QStringLiteral("OK")},
                                             {QStringLiteral("auth"), encrypted},
                                             {QStringLiteral("user"), QJsonObject{{QStringLiteral("user_guid"), guid},
                                                                                  {QStringLiteral("phone"), phone}}}});
    }
    // Methods that always go under the temporary session answer it through their handler,
    // with an empty user guid.
    if (tmp) {
        if (const MethodHandler handler = m_methodHandlers.value(method);
            handler && tmpSessionMethods().contains(method)) {
            lock.unlock();
            return handler(rec, QString());
        }
    }
    // Everything else needs a signed-in session with a valid signature.
    const auto it = m_sessions.constFind(session);
    // Past this point it refers to a real session, which the code below relies on.
    if (tmp || it == m_sessions.constEnd() || !rec.signatureValid)
        return status(QStringLiteral("InvalidAuth"));
    if (const MethodHandler handler = m_methodHandlers.value(method)) {
        // The guid is copied while the lock is held, since m_sessions may change once it is
        // released. The handler runs unlocked so that it can call the service's locking methods.
        const QString guid = it->guid;
        lock.unlock();
        return handler(rec, guid);
    }
    if (method == QLatin1String("registerDevice"))
        return status(QStringLiteral("OK"), {});
    if (method == QLatin1String("getUserInfo")) {
        if (it->notRegistered)
            return status(QStringLiteral("NotRegistered"));
        // Without a user_guid the session's own is used; the phone is the session's in either
        // case.
        const QString guid = in.value(QStringLiteral("user_guid")).toString(it->guid);
        return status(QStringLiteral("OK"),
                      {{QStringLiteral("user"),
                        QJsonObject{{QStringLiteral("user_guid"), guid}, {QStringLiteral("phone"), it->phone}}}});
    }
    // A method with neither a handler nor a case above succeeds, with its name echoed in data.
    return status(QStringLiteral("OK"), {{QStringLiteral("echo"), method}});
}
