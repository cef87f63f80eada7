/*
 * Carries one API call from input to typed result: the session is made ready, an envelope is built
 * for the API version, the transport posts it, and the answer is parsed, decrypted and judged by
 * its status. The credentials are read once per call, so the key that encrypts the payload also
 * decrypts the answer. Failures at every step come back as errors in the Result. The free
 * functions at the end keep message text, phone numbers and keys out of the debug log by masking
 * members or by logging only lengths and presence.
 */
#include "tirsana/account/api.h"

#include "tirsana/core/settings.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tirsana::account {

using errors::Kind;

namespace {
// Calls that only read may reach the service twice when a connection breaks; every other call
// changes something there (a message, a member, a setting, a sign-in step) and goes once.
transport::Delivery deliveryOf(const QString &method)
{
    // The test is on the name alone and is case-sensitive: "getChats" and
    // "channelPreviewByJoinLink" are repeatable, "sendCode" and "registerDevice" are not. A new
    // reading call named otherwise falls to Once, which costs a retry but never repeats a change.
    const bool reads = method.startsWith(QLatin1String("get")) || method.startsWith(QLatin1String("search")) ||
                       method.endsWith(QLatin1String("PreviewByJoinLink"));
    return reads ? transport::Delivery::Repeatable : transport::Delivery::Once;
}
} // namespace

// Input is sent as given; the flags choose encryption and the temporary session. An error may mean
// that nothing was sent, that the outcome is unknown, or that the service refused, so callers
// should look at its kind before trying again.
Result<events::Event> parts::Api::request(const Context &ctx, const QString &apiVersionIn,
                                          const QString &sessionOverride, const QJsonObject &input,
                                          const QString &methodIn, int flags)
{
    // Checked before the session is touched, because the web identity takes its package from this
    // host.
    if (m_settings.platform == enums::PlatformWeb && core::webClientHost().isEmpty())
        return core::notConfigured(QStringLiteral("TIRSANA_WEB_CLIENT_HOST"));
    // Must come before credentials(), which reads what the session holds; a failure here ends the
    // call with nothing posted by this function.
    if (Error e = m_session.ensureReady(ctx, *m_settings.transport))
        return e;

    const QString version = apiVersionIn.isEmpty() ? QStringLiteral("6") : apiVersionIn;
    const QString method = methodIn.isEmpty() ? QStringLiteral("getUserInfo") : methodIn;
    // An override is handed to the session here, so the returned set already reflects it and the
    // code below never looks at sessionOverride again.
    const auto [session, key, rsa, apiUrl] = m_session.credentials(sessionOverride);
    const bool encrypt = flags & enums::EncryptPayload;
    const bool tmp = flags & enums::UseTmpSession;

    QJsonObject envelope;
    envelope.insert(QStringLiteral("api_version"), version);
    // A temporary session goes out as it is, under its own name; a signed-in one is passed through
    // decodeAuth first.
    if (tmp)
        envelope.insert(QStringLiteral("tmp_session"), session);
    else
        envelope.insert(QStringLiteral("auth"), security::decodeAuth(session));

    // Only "6", "0" and "4" add a body. Any other version posts just api_version and the session
    // member.
    if (version.size() == 1) {
        if (version == QLatin1String("6")) {
            const QJsonObject payload{{QStringLiteral("client"), m_settings.identity.toJson()},
                                      {QStringLiteral("method"), method},
                                      {QStringLiteral("input"), input}};
            // Only key names are logged for most calls; sendMessage gets a summary without its
            // text. Both run before encryption, while the input is still readable.
            if (m_settings.debug) {
                if (method == QLatin1String("sendMessage"))
                    m_settings.log(core::LevelInfo,
                                   QStringLiteral("sendMessage input: %1").arg(summarizeSendInput(input)));
                else
                    m_settings.log(
                        core::LevelDebug,
                        QStringLiteral("%1 input keys: [%2]").arg(method, input.keys().join(QLatin1Char(' '))));
            }
            // The whole payload is encrypted, so the client, method and input names are not
            // readable in the envelope.
            if (encrypt) {
                auto enc = security::encryptJson(payload, key.toLatin1());
                if (!enc.ok())
                    return enc.error();
                envelope.insert(QStringLiteral("data_enc"), enc.value());
                // The signature covers the encrypted text, not the plain payload, so it has to
                // follow encryption. Calls on a temporary session, or without an RSA key, go
                // unsigned.
                if (!tmp && !rsa.isNull()) {
                    auto sig = security::signRsa(rsa, enc.value());
                    if (!sig.ok())
                        return sig.error();
                    envelope.insert(QStringLiteral("sign"), sig.value());
                }
            } else {
                // Without the encrypt flag the same member holds a plain JSON object instead of a
                // string.
                envelope.insert(QStringLiteral("data_enc"), payload);
            }
        } else if (version == QLatin1String("0")) {
            // Replaces the decoded auth set above with the session as it stands; on a temporary
            // session the envelope then holds both tmp_session and auth.
            envelope.insert(QStringLiteral("auth"), session);
            envelope.insert(QStringLiteral("client"), m_settings.identity.toJson());
            envelope.insert(QStringLiteral("data"), input);
            envelope.insert(QStringLiteral("method"), method);
        } else if (version == QLatin1String("4")) {
            envelope.insert(QStringLiteral("client"), m_settings.identity.toJson());
            envelope.insert(QStringLiteral("method"), method);
        }
    }

    // Kept in a variable because it is needed twice: by the transport for its retries, and below
    // to word the error when the answer cannot be read.
    const transport::Delivery delivery = deliveryOf(method);
    const transport::HttpResult posted = m_settings.transport->post(ctx, apiUrl, envelope, delivery);
    if (posted.error)
        return posted.error;

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(posted.body, &parseError);
    // A body such as [1] parses without a parse error yet is no object, hence the second test and
    // its own message.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        const QString why = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                         : QStringLiteral("not a JSON object");
        // The service took the request and its answer cannot be read: a call made once may have
        // been carried out.
        if (delivery == transport::Delivery::Once)
            return errors::wrap(Kind::Api, QStringLiteral("decode response"),
                                std::make_shared<transport::TransportError>(why + transport::deliveryUnknownNote,
                                                                            posted.status, false, Error(), true));
        // A repeatable call only read, so its error needs no note about an unknown outcome.
        return errors::wrap(Kind::Api, QStringLiteral("decode response"), makeError(why));
    }
    QJsonObject answer = doc.object();
    const QJsonValue dataEnc = answer.value(QStringLiteral("data_enc"));
    // An answer without data_enc, or with an empty one, is taken as plain and goes straight to the
    // status check.
    if (dataEnc.isString() && !dataEnc.toString().isEmpty()) {
        auto plain = security::decrypt(dataEnc.toString(), key.toLatin1());
        if (!plain.ok())
            return errors::wrap(Kind::Auth, QStringLiteral("decrypt"), plain.error());
        const QJsonDocument inner = QJsonDocument::fromJson(plain.value(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !inner.isObject())
            return errors::wrap(Kind::Api, QStringLiteral("decode decrypted"),
                                makeError(parseError.error != QJsonParseError::NoError
                                              ? parseError.errorString()
                                              : QStringLiteral("not a JSON object")));
        const QJsonObject merged = inner.object();
        // Decrypted members overwrite outer ones of the same name: with status "OK" outside and
        // another status inside, the inner one decides. The status must therefore be read after
        // this loop.
        for (auto it = merged.begin(); it != merged.end(); ++it)
            answer.insert(it.key(), it.value());
    }
    const QJsonValue status = answer.value(QStringLiteral("status"));
    const QJsonValue statusDet = answer.value(QStringLiteral("status_det"));
    if (status.toString() == QLatin1String("OK") && statusDet.toString() == QLatin1String("OK") && status.isString() &&
        statusDet.isString()) {
        // A missing or non-object "data" turns into an empty object, so a bare success still
        // yields an event.
        return events::Event::fromJson(answer.value(QStringLiteral("data")).toObject());
    }
    if (m_settings.debug)
        m_settings.log(core::LevelInfo, QStringLiteral("%1 server response: %2").arg(method, redactForLog(answer)));
    // A status_det that is not a string counts as empty. Details known to statusError win; the
    // rest become an Api error that names the method.
    const QString det = statusDet.isString() ? statusDet.toString() : QString();
    if (Error shared = errors::statusError(det))
        return shared;
    return errors::withStatus(Kind::Api, det, QStringLiteral("%1 failed").arg(method));
}

// Matches a whole word or a word followed by an underscore, ignoring case: "Text" and "phone_code"
// are sensitive, "context" and "messages" are not. Add a word here to mask a new member in all
// redacted logs.
bool isSensitiveKey(const QString &keyIn)
{
    static const QStringList words = {QStringLiteral("text"),
                                      QStringLiteral("message"),
                                      QStringLiteral("bio"),
                                      QStringLiteral("password"),
                                      QStringLiteral("phone_number"),
                                      QStringLiteral("phone"),
                                      QStringLiteral("auth"),
                                      QStringLiteral("private_key"),
                                      QStringLiteral("sign"),
                                      QStringLiteral("data_enc"),
                                      QStringLiteral("file_id"),
                                      QStringLiteral("dc_id"),
                                      QStringLiteral("access_hash"),
                                      QStringLiteral("access_hash_send"),
                                      QStringLiteral("access_hash_rec"),
                                      QStringLiteral("hash_file_request"),
                                      QStringLiteral("hash_file_receive")};
    const QString key = keyIn.toLower();
    for (const QString &w : words) {
        if (key == w || key.startsWith(w + QLatin1Char('_')))
            return true;
    }
    return false;
}

// Returns a masked copy and leaves its argument alone. A sensitive key hides its whole value, even
// an object or array, without descending: {"user":{"phone":"1","id":2}} becomes
// {"user":{"phone":"[REDACTED]","id":2}}. Strings directly in an array have no key of their own
// and pass through unless a key above them is sensitive.
QJsonValue redactAny(const QJsonValue &value)
{
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(it.key(),
                       isSensitiveKey(it.key()) ? QJsonValue(QStringLiteral("[REDACTED]")) : redactAny(it.value()));
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &v : value.toArray())
            out.append(redactAny(v));
        return out;
    }
    return value;
}

QString redactForLog(const QJsonValue &value)
{
    const QJsonValue r = redactAny(value);
    if (r.isObject())
        return QString::fromUtf8(QJsonDocument(r.toObject()).toJson(QJsonDocument::Compact));
    if (r.isArray())
        return QString::fromUtf8(QJsonDocument(r.toArray()).toJson(QJsonDocument::Compact));
    // Tested before the wrapping below, since an undefined value put in a JSON array turns into
    // null.
    if (r.isUndefined())
        return QStringLiteral("<unmarshalable>");
    // QJsonDocument takes only an object or array at the top, so a scalar is wrapped and the
    // brackets cut off: true becomes [true], then true.
    const QByteArray one = QJsonDocument(QJsonArray{r}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(one.mid(1, one.size() - 2));
}

QString summarizeSendInput(const std::optional<QJsonObject> &input)
{
    if (!input)
        return QStringLiteral("<nil>");
    // Sizes here are UTF-8 bytes, not characters. A 12-letter ASCII guid is cut to its first 10
    // plus an ellipsis, while one of exactly 10 stays whole.
    QByteArray guid = input->value(QStringLiteral("object_guid")).toString().toUtf8();
    if (guid.size() > 10)
        guid = guid.left(10) + "…";
    // A two-letter Persian text counts as 4, and a missing or non-string text as 0.
    const qsizetype textLen = input->value(QStringLiteral("text")).toString().toUtf8().size();
    return QStringLiteral("chat=%1 text_len=%2 reply=%3 file=%4")
        .arg(QString::fromUtf8(guid))
        .arg(textLen)
        .arg(input->contains(QStringLiteral("reply_to_message_id")) ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(input->contains(QStringLiteral("file_inline")) ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace tirsana::account
