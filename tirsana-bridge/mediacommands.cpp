// Media commands of a running account: sending a file and downloading the file of a message.
#include "mediacommands.h"

#include "base/clock.h"
#include "mediafilecheck.h"
#include "rangeddownload.h"
#include "texts.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <functional>

using namespace tirsana;
using namespace tirsana::account;

namespace bridge {

namespace {
// Ten minutes, the limit handed to runRequest for both commands. One send has to fit the target
// lookup and the whole upload into it, not the upload alone.
constexpr qint64 mediaCallMs = 600000;

// The first answer of matchHere in the tree: each object is tried before the values inside
// it, and the values of objects and arrays in their order.
std::shared_ptr<Event> firstInTree(const QJsonValue &value,
                                   const std::function<std::shared_ptr<Event>(const QJsonObject &)> &matchHere)
{
    // An empty pointer means no match, so the recursion goes on until a branch gives something.
    // QJsonObject keeps its keys sorted, so the order among siblings is by key and not by their
    // place in the text: {"b":{"file_id":"1"},"a":{"file_id":"2"}} yields "2".
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        if (auto found = matchHere(o))
            return found;
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            if (auto found = firstInTree(it.value(), matchHere))
                return found;
        }
    } else if (value.isArray()) {
        for (const QJsonValue &item : value.toArray()) {
            if (auto found = firstInTree(item, matchHere))
                return found;
        }
    }
    return {};
}

// The first object in the tree that refers to a stored file.
std::shared_ptr<Event> findReference(const QJsonValue &value)
{
    return firstInTree(value, [](const QJsonObject &o) -> std::shared_ptr<Event> {
        // This tests that the keys are present and does not look at their values. An object with a
        // blank file_id therefore still ends the search, and downloadMedia turns it down
        // afterwards.
        if (o.contains(QStringLiteral("file_id")) ||
            (o.contains(QStringLiteral("dc_id")) && o.contains(QStringLiteral("access_hash_rec"))))
            return std::make_shared<Event>(Event::fromJson(o));
        return {};
    });
}

// The thumbnail's reference of a descriptor, when it has one.
std::shared_ptr<Event> findThumbnailReference(const QJsonValue &value)
{
    return firstInTree(value, [](const QJsonObject &o) -> std::shared_ptr<Event> {
        // Within one object "thumbnail" is tried before "thumb". A value that is not an object,
        // such as inline text, is passed over, and an object without a reference inside lets the
        // next key have its turn before the search goes deeper.
        for (const QString &key : {QStringLiteral("thumbnail"), QStringLiteral("thumb")}) {
            if (o.value(key).isObject()) {
                if (auto found = findReference(o.value(key)))
                    return found;
            }
        }
        return {};
    });
}

using SendFn = Result<Event> (Account::*)(const Context &, const QString &, const Account::MediaFile &, const QString &,
                                          const SendOptions &);

// Gives a null member pointer for a type outside the table. The match is exact, so "Photo" is not
// found while "photo" is. sendMedia relies on the null to refuse the type before it starts a task.
SendFn senderFor(const QString &mediaType)
{
    static const QHash<QString, SendFn> senders{
        {QStringLiteral("photo"), &Account::sendPhoto},       {QStringLiteral("video"), &Account::sendVideo},
        {QStringLiteral("voice"), &Account::sendVoice},       {QStringLiteral("music"), &Account::sendMusic},
        {QStringLiteral("document"), &Account::sendDocument},
    };
    return senders.value(mediaType);
}
} // namespace

// Refusals are settled at once with media_send_error. Otherwise media_send_started goes out and a
// task resolves the target, uploads the file and ends with media_send_success or media_send_error.
// The events share the keys gathered here, so a caller can match them by requestId.
void MediaCommands::sendMedia(const Command &c)
{
    const QString target = c.target.trimmed();
    const QString mediaType = c.mediaType.trimmed().isEmpty() ? QStringLiteral("document") : c.mediaType.trimmed();
    const QFileInfo file(c.path);
    QJsonObject keys{{QStringLiteral("requestId"), c.requestId}, {QStringLiteral("chatId"), target}};
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    QString refusal;
    if (readiness != Readiness::Ready) {
        refusal = readiness == Readiness::NotRunning ? texts::sendNotConnected : texts::signInUnfinished;
    } else if (target.isEmpty()) {
        refusal = texts::targetRequired;
    } else {
        // From here on the keys describe the file too. A refusal for readiness or a missing target
        // leaves them out, while one for a bad file already carries the path and the type.
        keys.insert(QStringLiteral("path"), c.path);
        keys.insert(QStringLiteral("mediaType"), mediaType);
        refusal = mediaFileRefusal(c.path);
        if (refusal.isEmpty()) {
            keys.insert(QStringLiteral("fileName"), file.fileName());
            keys.insert(QStringLiteral("totalBytes"), file.size());
            // The task calls through this pointer without testing it again, so an unknown type has
            // to be stopped here. Calling a null member pointer would be undefined behaviour.
            if (!senderFor(mediaType))
                refusal = texts::mediaTypeUnsupported;
        }
    }
    if (!refusal.isEmpty()) {
        keys.insert(QStringLiteral("message"), refusal);
        m_out.emitEvent(QStringLiteral("media_send_error"), c.accountId, keys);
        return;
    }
    // A separate copy, so that the caption and the "uploading" status do not leak into a later
    // error event, which is built from keys.
    QJsonObject started = keys;
    started.insert(QStringLiteral("caption"), c.caption);
    started.insert(QStringLiteral("status"), QStringLiteral("uploading"));
    // Sent before the task is handed over, so the started event comes ahead of the outcome.
    m_out.emitEvent(QStringLiteral("media_send_started"), c.accountId, started);

    runRequest(
        std::move(session), mediaCallMs, [this, c, target, mediaType, keys](const Context &ctx, Account &account) {
            // Capturing by reference is enough here, because fail is used within the task body and
            // does not outlive it.
            auto fail = [&](const Error &err) {
                QJsonObject payload = keys;
                payload.insert(QStringLiteral("message"), errorText(err));
                m_out.emitEvent(QStringLiteral("media_send_error"), c.accountId, payload);
            };
            const Result<QString> guid = resolveTarget(ctx, account, target);
            if (!guid.ok())
                return fail(guid.error());
            const Result<Event> sent =
                (account.*senderFor(mediaType))(ctx, guid.value(), Account::MediaFile::fromPath(c.path), c.caption, {});
            if (!sent.ok())
                return fail(sent.error());
            // A time of zero or less in the answer is replaced by the current system time in
            // seconds, so the success event carries a usable timestamp.
            qint64 timestamp = sent.value().toInt({QStringLiteral("time")});
            if (timestamp <= 0)
                timestamp = Clock::system()->nowSecs();
            QJsonObject payload = keys;
            payload.insert(QStringLiteral("targetGuid"), guid.value());
            payload.insert(QStringLiteral("messageId"), sent.value().anyStr({QStringLiteral("message_id")}));
            payload.insert(QStringLiteral("caption"), c.caption);
            payload.insert(QStringLiteral("timestamp"), timestamp);
            payload.insert(QStringLiteral("status"), QStringLiteral("sent"));
            payload.insert(QStringLiteral("result"), sent.value().toJsonObject());
            m_out.emitEvent(QStringLiteral("media_send_success"), c.accountId, payload);
        });
}

void MediaCommands::downloadMedia(const Command &c)
{
    QJsonObject keys{{QStringLiteral("requestId"), c.requestId},
                     {QStringLiteral("fileId"), c.target},
                     {QStringLiteral("action"), c.action}};
    // Captures by value, unlike the helper in sendMedia, because the task takes a copy of it and
    // runs with it after this method may have returned.
    auto fail = [this, c](QJsonObject payload, const QString &message) {
        payload.insert(QStringLiteral("message"), message);
        m_out.emitEvent(QStringLiteral("media_download_error"), c.accountId, payload);
    };
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    if (readiness != Readiness::Ready)
        return fail(keys, texts::sendNotConnected);
    if (c.target.trimmed().isEmpty() || c.path.trimmed().isEmpty()) {
        return fail(keys, texts::downloadArgsRequired);
    }
    keys.insert(QStringLiteral("path"), c.path);
    runRequest(std::move(session), mediaCallMs, [this, c, keys, fail](const Context &ctx, Account &account) {
        QJsonParseError parseError;
        const QJsonDocument descriptor = QJsonDocument::fromJson(c.mediaJson.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !descriptor.isObject() || descriptor.object().isEmpty())
            return fail(keys, texts::mediaDescriptorMissing);
        // The trimmed, lower-case form is for comparing: " Preview " counts as "preview". The
        // events give back c.action as it was received.
        const QString action = c.action.trimmed().toLower();
        std::shared_ptr<Event> reference;
        // A preview prefers the thumbnail and falls back to the main file when the descriptor has
        // none. Other actions, "full_preview" included, go straight to the first reference in the
        // tree.
        if (action == QLatin1String("preview"))
            reference = findThumbnailReference(descriptor.object());
        if (!reference)
            reference = findReference(descriptor.object());
        if (!reference)
            return fail(keys, texts::mediaReferenceMissing);
        if (reference->anyStr({QStringLiteral("file_id")}).trimmed().isEmpty())
            return fail(keys, texts::mediaFileIdInvalid);

        QString savedPath;
        // A reference with a known size goes through the account's own download. Without one,
        // downloadUnsized fetches the file and returns the path it saved to.
        if (reference->toInt({QStringLiteral("size")}) > 0) {
            QDir().mkpath(QFileInfo(c.path).absolutePath());
            const auto done = account.download(ctx, reference, c.path);
            if (!done.ok())
                return fail(keys, errorText(done.error()));
            // The path reported is the one the download gives back, which may differ from the one
            // asked for. The requested path stands in when none is returned.
            savedPath = done.value().path.isEmpty() ? c.path : done.value().path;
        } else {
            const auto done = downloadUnsized(ctx, account, *reference, c.path);
            if (!done.ok())
                return fail(keys, errorText(done.error()));
            savedPath = done.value();
        }
        QJsonObject payload{{QStringLiteral("fileId"), c.target},
                            {QStringLiteral("path"), savedPath},
                            {QStringLiteral("requestId"), c.requestId}};
        // "preview" is reported with quality "thumb" and "full_preview" with "full", both as
        // media_preview_success. Any other action, an empty one too, ends in
        // media_download_success with the action echoed.
        if (action == QLatin1String("preview") || action == QLatin1String("full_preview")) {
            payload.insert(QStringLiteral("quality"),
                           action == QLatin1String("preview") ? QStringLiteral("thumb") : QStringLiteral("full"));
            m_out.emitEvent(QStringLiteral("media_preview_success"), c.accountId, payload);
        } else {
            payload.insert(QStringLiteral("action"), c.action);
            m_out.emitEvent(QStringLiteral("media_download_success"), c.accountId, payload);
        }
    });
}

} // namespace bridge
