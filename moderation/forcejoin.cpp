/*
 * Holds a group message back until the service has told whether its sender belongs to the required
 * channels, then lets it go on or deletes it and lists the channels to join. beginForceJoinCheck
 * stores the update under key and posts one request per channel, handleForceJoinReply classes a
 * reply as member, non-member or undecided, and finishForceJoinCheck counts down and decides on
 * the last one. The maps for update, token, missing channels, failures and remaining count are
 * filled and emptied together per key. cancelPendingForceJoinChecks empties them and raises
 * forceJoinGeneration, which makes late replies count for nothing.
 */
#include "moderation/commandhandler.h"

#include "botapi/ririrovez.h"
#include "base/clock.h"
#include "database/database.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// Set on a reply that the timer aborts. Qt reports an abort as a cancelled operation whoever asked
// for it, so the mark is what identifies a timeout.
const char kTimedOutProperty[] = "rubikaForceJoinTimedOut";

// Accepts an update wrapped in an "update" object as well as a bare one, so the readers below need
// not know which form was delivered.
QJsonObject unwrapped(const QJsonObject &update)
{
    if (update.value(QStringLiteral("update")).isObject())
        return update.value(QStringLiteral("update")).toObject();
    return update;
}

// The service reports a member who left or was removed with status "OK" too; only a member
// object whose status is neither counts as membership.
bool answerShowsMembership(const QJsonObject &answer)
{
    // The member object may be under "member" or "chat_member"; with neither, or an empty one, the
    // answer does not show membership.
    const QJsonObject data = answer.value(QStringLiteral("data")).toObject();
    QJsonObject member = data.value(QStringLiteral("member")).toObject();
    if (member.isEmpty())
        member = data.value(QStringLiteral("chat_member")).toObject();
    if (member.isEmpty())
        return false;
    // Case and surrounding blanks do not matter: " Left " counts as left. A non-empty member
    // object without a status passes as a member.
    const QString status = member.value(QStringLiteral("status")).toString().trimmed().toLower();
    return status != QLatin1String("left") && status != QLatin1String("kicked");
}

} // namespace

// Unchecked and ReadFailed leave nothing newly stored and emit no processing result, so the
// message stays with the caller. Held means the outcome comes later, through a signal or by
// running the update again. Deliveries of one message must share the same key, since that is how a
// repeat finds the running check.
CommandHandler::ForceJoinStart CommandHandler::beginForceJoinCheck(const QJsonObject &update, const QString &chatId,
                                                                   const QString &senderId, const QString &key,
                                                                   const QJsonObject &group)
{
    if (!m_db || !m_api || !networkAccess)
        return ForceJoinStart::Unchecked;
    if (group.value(QStringLiteral("force_join_enabled")).toInt() != 1)
        return ForceJoinStart::Unchecked;
    // Channels that cannot be read are not "no channels": the message waits for a reading.
    const Result<QJsonArray> channelsRead = m_db->requiredChannelRows(chatId);
    if (!channelsRead.ok()) {
        reportFailedRead(QStringLiteral("required channels"), chatId, channelsRead.error());
        return ForceJoinStart::ReadFailed;
    }
    const QJsonArray channels = channelsRead.value();
    if (channels.isEmpty())
        return ForceJoinStart::Unchecked;

    // A repeat joins the running check and posts no second round of requests, which would upset
    // the remaining count.
    if (forceJoinPendingUpdates.contains(key)) {
        const QString token = unwrapped(update).value(QStringLiteral("_botengine_ack_token")).toString();
        // The running check decides for the latest delivery. The earlier one is answered now
        // (not processed), so that every delivery gets its one answer; the engine ignores a
        // token it no longer waits for.
        const QString earlier = forceJoinAckTokens.value(key);
        const QJsonObject heldUpdate = unwrapped(forceJoinPendingUpdates.value(key));
        forceJoinAckTokens.insert(key, token);
        // With an unchanged token there is no earlier delivery to settle; answering it would end
        // the one still being waited for.
        if (earlier != token)
            emit updateProcessingFinished(chatId,
                                          heldUpdate.value(QStringLiteral("new_message")).toObject()
                                              .value(QStringLiteral("message_id")).toString(),
                                          false, earlier);
        // The held update carries the token too and is what onNewUpdate receives after a pass, so
        // it must name the latest delivery. QJsonObject is a value: the changed inner object has
        // to be put back into held, and held back into the map.
        QJsonObject held = forceJoinPendingUpdates.value(key);
        if (held.value(QStringLiteral("update")).isObject()) {
            QJsonObject inner = held.value(QStringLiteral("update")).toObject();
            inner.insert(QStringLiteral("_botengine_ack_token"), token);
            held.insert(QStringLiteral("update"), inner);
        } else {
            held.insert(QStringLiteral("_botengine_ack_token"), token);
        }
        forceJoinPendingUpdates.insert(key, held);
        return ForceJoinStart::Held;
    }

    // Rows without an id and repeated ids are dropped, the first title winning. Rows A, B, A give
    // two requests, and the remaining count below is 2 to match; counting rows instead would leave
    // the check waiting for a third answer.
    QStringList ids;
    QHash<QString, QString> titles;
    for (const QJsonValue &value : channels) {
        const QJsonObject channel = value.toObject();
        const QString id = channel.value(QStringLiteral("channel_chat_id")).toString();
        if (id.isEmpty() || ids.contains(id))
            continue;
        ids.append(id);
        titles.insert(id, channel.value(QStringLiteral("channel_title")).toString());
    }
    if (ids.isEmpty())
        return ForceJoinStart::Unchecked;

    // Stored before the requests go out, because finishForceJoinCheck ignores an answer whose key
    // has no pending update.
    forceJoinPendingUpdates.insert(key, update);
    forceJoinAckTokens.insert(key, unwrapped(update).value(QStringLiteral("_botengine_ack_token")).toString());
    forceJoinMissingChannels.insert(key, {});
    forceJoinFailedChecks.insert(key, {});
    forceJoinRemaining.insert(key, int(ids.size()));

    const QString token = m_api->botToken();
    if (token.isEmpty()) {
        // All five entries are taken back. A pending update left behind would turn later
        // deliveries with this key into Held, with no reply to release them.
        forceJoinPendingUpdates.remove(key);
        forceJoinAckTokens.remove(key);
        forceJoinMissingChannels.remove(key);
        forceJoinFailedChecks.remove(key);
        forceJoinRemaining.remove(key);
        return ForceJoinStart::Unchecked;
    }

    const QUrl url(m_botApiBaseUrl + QLatin1Char('/') + token + QStringLiteral("/getChatMember"));
    // Each reply remembers the generation it was started in, so that a cancel can disown it.
    const quint64 generation = forceJoinGeneration;
    for (const QString &id : ids) {
        // This name goes into the notice and the failure text; a channel without a title appears
        // under its id.
        const QString name = titles.value(id).isEmpty() ? id : titles.value(id);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("chat_id"), id},
                                                          {QStringLiteral("user_id"), senderId}})
                                    .toJson(QJsonDocument::Compact);
        QNetworkReply *reply = networkAccess->post(request, body);
        // Kept so that a cancel can find and abort the requests still running.
        forceJoinReplies[key].insert(reply);
        // The reply is the timer's context object, so the callback is dropped if the reply is
        // deleted before the time is up.
        QTimer::singleShot(TimeScale::scaled(kForceJoinTimeoutMs), reply,
                           [this, reply] { abortTimedOutForceJoinReply(reply); });
        connect(reply, &QNetworkReply::finished, this, [this, reply, key, name, generation] {
            handleForceJoinReply(reply, key, name, generation);
        });
    }
    return ForceJoinStart::Held;
}

void CommandHandler::abortTimedOutForceJoinReply(QNetworkReply *reply)
{
    // The reply may have finished and be waiting for deletion when the timer fires; it is then
    // left alone. The mark comes before abort because abort emits finished, and the handler reads
    // the mark.
    if (reply && reply->isRunning()) {
        reply->setProperty(kTimedOutProperty, true);
        reply->abort();
    }
}

// Reduces a reply to isMember and error. A non-empty error means undecided, which keeps the
// message from being deleted. An HTTP error whose body still has a status, say
// {"status":"DENIED"}, passes over the transport branch and ends as a plain non-member.
void CommandHandler::handleForceJoinReply(QNetworkReply *reply, const QString &key,
                                          const QString &channelName, quint64 generation)
{
    // A cancelled check has been answered already, and its key may meanwhile belong to a new check
    // whose count this reply must not lower.
    if (generation != forceJoinGeneration) {
        reply->deleteLater();
        return;
    }
    // Taken out before the reply is deleted, so that a later cancel does not reach a dead pointer.
    auto replies = forceJoinReplies.find(key);
    if (replies != forceJoinReplies.end()) {
        replies->remove(reply);
        if (replies->isEmpty())
            forceJoinReplies.erase(replies);
    }

    bool isMember = false;
    QString error;
    // An aborted reply is closed and cannot be read; it gives an empty body, which also fails to
    // parse.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    const QString status = document.isObject()
                               ? document.object().value(QStringLiteral("status")).toString()
                               : QString();
    // Comes first because a timed-out reply also has a transport error and a parse error, and
    // either would hide the real cause.
    if (reply->property(kTimedOutProperty).toBool()) {
        error = QStringLiteral("مهلت بررسی عضویت به پایان رسید (۱۲ ثانیه)");
    } else if (reply->error() != QNetworkReply::NoError && status.isEmpty()) {
        // The error text names the request address, which holds the bot token.
        error = redacted(reply->errorString());
        qWarning().noquote() << "[ForceJoin] Membership transport failed:" << error;
    } else if (parseError.error != QJsonParseError::NoError) {
        error = parseError.errorString();
    } else if (!document.isObject()) {
        error = QStringLiteral("پاسخ سرویس عضویت یک شیء JSON معتبر نیست");
    } else if (status.isEmpty()) {
        error = QStringLiteral("پاسخ سرویس عضویت فاقد status است");
    } else {
        // A refusal of the service (any status but "OK", also in an HTTP error answer) is a
        // definite "not a member"; only transport failures leave the check undecided.
        isMember = status == QLatin1String("OK") && answerShowsMembership(document.object());
    }
    // The reply is emitting the signal being handled, so it is deleted later, from the event loop.
    reply->deleteLater();
    finishForceJoinCheck(key, channelName, isMember, error);
}

// Runs once per answered channel. With three channels and one refusal the count goes 3, 2, 1, 0,
// and the last call finds one missing channel and no failures. The order in which answers arrive
// changes nothing but the order of names.
void CommandHandler::finishForceJoinCheck(const QString &key, const QString &channelName, bool isMember,
                                          const QString &error)
{
    if (!forceJoinPendingUpdates.contains(key))
        return;
    const QString trimmedError = error.trimmed();
    if (trimmedError.isEmpty()) {
        if (!isMember)
            forceJoinMissingChannels[key].append(channelName);
    } else {
        forceJoinFailedChecks[key].append(channelName + QStringLiteral(": ") + trimmedError);
    }
    const int remaining = forceJoinRemaining.value(key, 0) - 1;
    forceJoinRemaining.insert(key, remaining);
    if (remaining > 0)
        return;

    // The key's state is taken out before any signal or onNewUpdate, so a delivery arriving from
    // within those calls starts a new check and does not join a finished one.
    const QJsonObject held = forceJoinPendingUpdates.take(key);
    const QString token = forceJoinAckTokens.take(key);
    const QStringList missing = forceJoinMissingChannels.take(key);
    const QStringList failures = forceJoinFailedChecks.take(key);
    forceJoinRemaining.remove(key);
    forceJoinReplies.remove(key);

    const QJsonObject update = unwrapped(held);
    const QJsonObject message = update.value(QStringLiteral("new_message")).toObject();
    const QString chatId = update.value(QStringLiteral("chat_id")).toString();
    const QString senderId = message.value(QStringLiteral("sender_id")).toString();
    const QString messageId = message.value(QStringLiteral("message_id")).toString();
    const QString text = message.value(QStringLiteral("text")).toString();

    // Failures outweigh refusals: if one channel says no and another timed out, nothing is deleted
    // and the delivery is answered as not processed.
    if (!failures.isEmpty()) {
        emit logMessage(QStringLiteral("WARNING"),
                        QStringLiteral("بررسی عضویت کامل نشد؛ پیام حذف نمیشود و پس از دریافت مجدد بررسی خواهد شد: ")
                            + redacted(failures.join(QStringLiteral(" | "))));
        emit updateProcessingFinished(chatId, messageId, false, token);
        return;
    }
    if (missing.isEmpty()) {
        // Marked before the update runs again, so the mark is in place during that call. No result
        // is emitted here; the held update takes its token along.
        forceJoinPassed.insert(key);
        onNewUpdate(held);
        return;
    }

    if (m_db) {
        // The notice's text is read before the claim, so that a failed read leaves the message
        // to be delivered and checked again.
        const Result<QJsonObject> groupRead = m_db->groupRow(chatId);
        if (!groupRead.ok()) {
            reportFailedRead(QStringLiteral("group settings"), chatId, groupRead.error());
            emit updateProcessingFinished(chatId, messageId, false, token);
            return;
        }
        // Recording the message is the claim to act on it. A false result may mean that it was
        // recorded before or that the write failed, and messageRecorded tells the two apart.
        if (!m_db->recordMessage(chatId, senderId,
                                 text.isEmpty() ? QStringLiteral("media") : QStringLiteral("text"), messageId)) {
            const Result<bool> recorded = m_db->messageRecorded(chatId, messageId);
            if (!recorded.ok()) {
                reportFailedRead(QStringLiteral("message claim check"), chatId, recorded.error());
                emit updateProcessingFinished(chatId, messageId, false, token);
                return;
            }
            // Already recorded, so the delivery counts as processed, with no second delete or
            // notice.
            if (recorded.value()) {
                emit updateProcessingFinished(chatId, messageId, true, token);
                return;
            }
        } else {
            // Reached only after the claim was written, so a repeated delivery does not bring the
            // notice again.
            if (m_api && !messageId.isEmpty())
                m_api->deleteMessage(chatId, messageId);
            QString notice = groupRead.value().value(QStringLiteral("force_join_text")).toString();
            if (notice.isEmpty())
                notice = QStringLiteral("⚠️ برای ارسال پیام در این گروه، ابتدا در کانالهای زیر عضو شوید:");
            notice += QStringLiteral("\n\n");
            for (const QString &channel : missing)
                notice += QStringLiteral("📌 ") + channel + QLatin1Char('\n');
            notice += QStringLiteral("\n✅ پس از عضویت، دوباره پیام دهید.");
            sendText(chatId, notice);
            emit logMessage(QStringLiteral("FORCE_JOIN"),
                            QStringLiteral("پیام بلاک شد برای: ") + senderId + QStringLiteral(" (عضو ")
                                + QString::number(missing.size()) + QStringLiteral(" کانال نیست)"));
            emit updateProcessingFinished(chatId, messageId, true, token);
            return;
        }
    }
    // Reached without a database, or when the write failed and the message is not on record.
    // Nothing was deleted or sent, and the delivery is answered as not processed.
    qWarning() << "[ForceJoin] Message claim failed; side effects skipped." << "message claim failed";
    emit logMessage(QStringLiteral("ERROR"), QStringLiteral("ثبت پیام ForceJoin ناموفق بود؛ عملیات جانبی اجرا نشد."));
    emit updateProcessingFinished(chatId, messageId, false, token);
}

// Ends the running checks and settles each held delivery as not processed. The passed marks go
// too.
void CommandHandler::cancelPendingForceJoinChecks()
{
    // Must precede the aborts below: abort emits finished, and the handler then sees an old
    // generation and returns without counting.
    ++forceJoinGeneration;
    // Copies are taken and the members cleared before any signal, so a slot that starts a new
    // check neither changes the map being walked nor loses its entries to the clearing.
    const auto updates = forceJoinPendingUpdates;
    const auto tokens = forceJoinAckTokens;
    QList<QNetworkReply *> replies;
    for (const QSet<QNetworkReply *> &set : std::as_const(forceJoinReplies))
        replies.append(set.values());
    forceJoinPendingUpdates.clear();
    forceJoinAckTokens.clear();
    forceJoinMissingChannels.clear();
    forceJoinFailedChecks.clear();
    forceJoinRemaining.clear();
    forceJoinReplies.clear();
    forceJoinPassed.clear();
    for (auto it = updates.cbegin(); it != updates.cend(); ++it) {
        const QJsonObject update = unwrapped(it.value());
        emit updateProcessingFinished(
            update.value(QStringLiteral("chat_id")).toString(),
            update.value(QStringLiteral("new_message")).toObject().value(QStringLiteral("message_id")).toString(),
            false, tokens.value(it.key()));
    }
    for (QNetworkReply *reply : replies) {
        if (reply->isRunning())
            reply->abort();
        // The handler may have asked for the deletion already during abort; a second deleteLater
        // has no further effect.
        reply->deleteLater();
    }
}
