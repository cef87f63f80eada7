/*
 * Keeps a message waiting while the service is asked about its sender's membership in the required
 * channels, then resumes, blocks or leaves it undecided. begin stores the update and posts the
 * requests, handleReply interprets an answer as it arrives, and finish applies it later, in its
 * turn in m_context.answers. The maps keyed by key form one record per held message, and the
 * generation number separates live checks from cancelled ones. A block is claimed in the database
 * under a write lock before anything is deleted or sent, and cancelAll settles whatever is still
 * held.
 */
#include "moderation/forcejoincheck.h"

#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "database/botsupport.h"
#include "database/database.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// Separates an abort by the timer from one by cancelAll, since Qt gives both the same error code.
const char kTimedOutProperty[] = "rubikaForceJoinTimedOut";

// The update may come bare or inside an "update" object. An "update" value that is not an object
// is ignored and the input is returned unchanged.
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
    // "member" is preferred and "chat_member" is the fallback; an answer with neither yields false
    // and not an error, so it counts as a refusal.
    const QJsonObject data = answer.value(QStringLiteral("data")).toObject();
    QJsonObject member = data.value(QStringLiteral("member")).toObject();
    if (member.isEmpty())
        member = data.value(QStringLiteral("chat_member")).toObject();
    if (member.isEmpty())
        return false;
    // A missing status becomes an empty string, which is neither of the two words, so a non-empty
    // member object without one counts as a member.
    const QString status = member.value(QStringLiteral("status")).toString().trimmed().toLower();
    return status != QLatin1String("left") && status != QLatin1String("kicked");
}

} // namespace

// finish calls resume without testing it, so it must hold a callable. It receives the update in
// the form in which begin was given it, with the latest token written in.
ForceJoinCheck::ForceJoinCheck(ModerationContext &context, QNetworkAccessManager *network, QString botApiBaseUrl,
                               std::function<void(const QJsonObject &)> resume)
    : ModerationPart(context), m_network(network), m_resume(std::move(resume)),
      m_botApiBaseUrl(std::move(botApiBaseUrl))
{
}

// The result tells the caller who answers the delivery: Held means this class or the resumed
// handling does, while Unchecked and ReadFailed emit no processing result. A repeat is recognised
// by key alone, so the key must be stable across deliveries of one message and differ between
// messages.
ForceJoinCheck::Start ForceJoinCheck::begin(const QJsonObject &update, const QString &chatId, const QString &senderId,
                                            const QString &key, const GroupSettings &group)
{
    Database *db = m_context.db;
    RiriroVez *api = m_context.api;
    if (!db || !api || !m_network)
        return Start::Unchecked;
    if (group.forceJoinEnabled != 1)
        return Start::Unchecked;
    // Channels that cannot be read are not "no channels": the message waits for a reading.
    const Result<QJsonArray> channelsRead = db->requiredChannelRows(chatId);
    if (!channelsRead.ok()) {
        m_context.reportFailedRead(QStringLiteral("required channels"), chatId, channelsRead.error());
        return Start::ReadFailed;
    }
    const QJsonArray channels = channelsRead.value();
    if (channels.isEmpty())
        return Start::Unchecked;

    // Looked up before the token and the ids, so a repeat needs neither: the first delivery's
    // requests are still under way and will decide.
    if (m_pendingUpdates.contains(key)) {
        const QString token = unwrapped(update).value(QStringLiteral("_botengine_ack_token")).toString();
        // The running check decides for the latest delivery. The earlier one is answered now
        // (not processed), so that every delivery gets its one answer; the engine ignores a
        // token it no longer waits for.
        const QString earlier = m_ackTokens.value(key);
        const QJsonObject heldUpdate = unwrapped(m_pendingUpdates.value(key));
        m_ackTokens.insert(key, token);
        // The same token again means the same wait, and a "not processed" now would end it too
        // early.
        if (earlier != token)
            emit m_context.updateProcessingFinished(chatId,
                                                    heldUpdate.value(QStringLiteral("new_message"))
                                                        .toObject()
                                                        .value(QStringLiteral("message_id"))
                                                        .toString(),
                                                    false, earlier);
        // The token lives in two places, m_ackTokens for the answers given here and the held
        // update for m_resume; both must name the latest delivery. It is written at the level
        // unwrapped reads from, and the changed copies are stored back because JSON objects are
        // values.
        QJsonObject held = m_pendingUpdates.value(key);
        if (held.value(QStringLiteral("update")).isObject()) {
            QJsonObject inner = held.value(QStringLiteral("update")).toObject();
            inner.insert(QStringLiteral("_botengine_ack_token"), token);
            held.insert(QStringLiteral("update"), inner);
        } else {
            held.insert(QStringLiteral("_botengine_ack_token"), token);
        }
        m_pendingUpdates.insert(key, held);
        return Start::Held;
    }

    // Without a token no channel can be asked about: the message goes on unchecked.
    const QString token = api->botToken();
    // Tested before the maps are filled, so this return has no entries to take back.
    if (token.isEmpty())
        return Start::Unchecked;

    // One request per distinct id. Two rows for one channel would otherwise name it twice in the
    // notice; empty ids cannot be asked about and are skipped.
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
        return Start::Unchecked;

    // The five entries are made together and taken together in finish. m_remaining must equal the
    // number of requests posted below, or the check would end early or not at all.
    m_pendingUpdates.insert(key, update);
    m_ackTokens.insert(key, unwrapped(update).value(QStringLiteral("_botengine_ack_token")).toString());
    m_missingChannels.insert(key, {});
    m_failedChecks.insert(key, {});
    m_remaining.insert(key, int(ids.size()));

    // The token is part of the address, which is why error texts that quote the address are
    // redacted before they are logged.
    const QUrl url(m_botApiBaseUrl + QLatin1Char('/') + token + QStringLiteral("/getChatMember"));
    const quint64 generation = m_generation;
    for (const QString &id : ids) {
        const QString name = titles.value(id).isEmpty() ? id : titles.value(id);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("chat_id"), id}, {QStringLiteral("user_id"), senderId}})
                .toJson(QJsonDocument::Compact);
        QNetworkReply *reply = m_network->post(request, body);
        m_replies[key].insert(reply);
        // Bound to the reply, so the timer's callback does not run once the reply is gone.
        QTimer::singleShot(TimeScale::scaled(kTimeoutMs), reply, [this, reply] { abortTimedOut(reply); });
        // The lambda copies the key, name and generation, since the loop variables are gone by the
        // time the reply finishes.
        connect(reply, &QNetworkReply::finished, this,
                [this, reply, key, name, generation] { handleReply(reply, key, name, generation); });
    }
    return Start::Held;
}

// Does nothing for a reply that has already finished. Otherwise the mark is set before abort,
// whose finished signal leads into handleReply, where the mark is read.
void ForceJoinCheck::abortTimedOut(QNetworkReply *reply)
{
    if (reply && reply->isRunning()) {
        reply->setProperty(kTimedOutProperty, true);
        reply->abort();
    }
}

// Interprets the answer but changes no counts or lists; those wait for finish. Three results leave
// here: member, non-member, or a non-empty error for "undecided".
void ForceJoinCheck::handleReply(QNetworkReply *reply, const QString &key, const QString &channelName,
                                 quint64 generation)
{
    // The reply belongs to a cancelled check. Its key may be in use again, so it must not touch
    // the maps.
    if (generation != m_generation) {
        reply->deleteLater();
        return;
    }
    // The reply is about to be deleted, so cancelAll must no longer find it. The set goes with its
    // last reply.
    auto replies = m_replies.find(key);
    if (replies != m_replies.end()) {
        replies->remove(reply);
        if (replies->isEmpty())
            m_replies.erase(replies);
    }

    bool isMember = false;
    QString error;
    // A reply closed by abort gives an empty body instead of a read on a closed device.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    const QString status =
        document.isObject() ? document.object().value(QStringLiteral("status")).toString() : QString();
    // The order of these tests matters: a timeout also shows as a transport error and as
    // unparsable JSON, and the first match supplies the text. A transport error counts only if no
    // status could be read, so an HTTP error with a proper refusal in its body is still decided.
    if (reply->property(kTimedOutProperty).toBool()) {
        error = QStringLiteral("مهلت بررسی عضویت به پایان رسید (۱۲ ثانیه)");
    } else if (reply->error() != QNetworkReply::NoError && status.isEmpty()) {
        // The error text names the request address, which holds the bot token.
        error = m_context.redacted(reply->errorString());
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
    // Deleted from the event loop, as the reply is still emitting finished. The queued step below
    // uses only copied values, not the reply.
    reply->deleteLater();
    // What the answer decides is written (the claim, the notice, the message taken on) in its
    // turn with the bot's other answers; a check cancelled meanwhile is answered already.
    m_context.answers.inTurn([this, key, channelName, isMember, error, generation] {
        // Tested again because cancelAll may run while the step waits for its turn.
        if (generation == m_generation)
            finish(key, channelName, isMember, error, generation);
    });
}

// May run more than once for the same answer when the database lock is taken, so up to that return
// it must leave the maps untouched. After it, the answer is counted exactly once.
void ForceJoinCheck::finish(const QString &key, const QString &channelName, bool isMember, const QString &error,
                            quint64 generation)
{
    Database *db = m_context.db;
    RiriroVez *api = m_context.api;
    if (!m_pendingUpdates.contains(key))
        return;
    const QString trimmedError = error.trimmed();
    // The last answer of a message it blocks claims the message: the write lock is taken without
    // waiting before anything of the check changes, and held to the claim, since a worker may
    // begin between the answers' look at the lock and the claim. Found taken, the answer goes
    // back in turn, before the answers that came after it.
    const bool blocks = db && m_remaining.value(key, 0) <= 1 && trimmedError.isEmpty() &&
                        m_failedChecks.value(key).isEmpty() && (!isMember || !m_missingChannels.value(key).isEmpty());
    // The last answer need not be the refusal: with two channels, a "no" followed by a "yes"
    // arrives here with 1 remaining, a non-empty missing list and isMember true, and still blocks.
    // An earlier failure rules blocking out, so no lock is needed then.
    BotSql::ImmediateTransaction claim(db ? db->sqlDatabase() : QSqlDatabase());
    // While the context is ending, the plain begin is used and a busy lock does not send the
    // answer back to the queue, so it is settled in this call.
    const bool claiming = blocks && (m_context.ending ? claim.begin() : claim.beginWithoutWait());
    if (blocks && !claiming && claim.busy() && !m_context.ending) {
        // Carries the same answer and generation, so the next try starts from the same state
        // unless the check was cancelled.
        m_context.answers.again([this, key, channelName, isMember, error, generation] {
            if (generation == m_generation)
                finish(key, channelName, isMember, error, generation);
        });
        return;
    }
    // Not held for another reason than the lock: the claim's write reports what fails.
    if (trimmedError.isEmpty()) {
        // A member leaves no trace beyond the count: an empty missing list at the end is what
        // means "passed".
        if (!isMember)
            m_missingChannels[key].append(channelName);
    } else {
        m_failedChecks[key].append(channelName + QStringLiteral(": ") + trimmedError);
    }
    // Two channels give 2, 1, 0; only the call that reaches 0 goes on to decide.
    const int remaining = m_remaining.value(key, 0) - 1;
    m_remaining.insert(key, remaining);
    if (remaining > 0)
        return;

    // Emptied before signals and m_resume run, since these can lead back into begin with the same
    // key, which must then find no running check.
    const QJsonObject held = m_pendingUpdates.take(key);
    const QString token = m_ackTokens.take(key);
    const QStringList missing = m_missingChannels.take(key);
    const QStringList failures = m_failedChecks.take(key);
    m_remaining.remove(key);
    m_replies.remove(key);

    const QJsonObject update = unwrapped(held);
    const QJsonObject message = update.value(QStringLiteral("new_message")).toObject();
    const QString chatId = update.value(QStringLiteral("chat_id")).toString();
    const QString senderId = message.value(QStringLiteral("sender_id")).toString();
    const QString messageId = message.value(QStringLiteral("message_id")).toString();
    const QString text = message.value(QStringLiteral("text")).toString();

    // One undecided channel is enough to keep the message, even if another gave a clear refusal.
    // The delivery is reported as not processed.
    if (!failures.isEmpty()) {
        emit m_context.logMessage(
            QStringLiteral("WARNING"),
            QStringLiteral(
                "بررسی عضویت کامل نشد؛ پیام حذف نمی‌شود و پس از دریافت مجدد بررسی خواهد شد: ") +
                m_context.redacted(failures.join(QStringLiteral(" | "))));
        emit m_context.updateProcessingFinished(chatId, messageId, false, token);
        return;
    }
    if (missing.isEmpty()) {
        // The mark is set before m_resume so that it is already there while the update is handled
        // again. The answer to this delivery is left to that handling.
        m_passed.insert(key);
        m_resume(held);
        return;
    }

    if (db) {
        // The notice's text is read before the claim, so that a failed read leaves the message
        // to be delivered and checked again.
        const Result<QJsonObject> groupRead = db->groupRow(chatId);
        if (!groupRead.ok()) {
            m_context.reportFailedRead(QStringLiteral("group settings"), chatId, groupRead.error());
            emit m_context.updateProcessingFinished(chatId, messageId, false, token);
            return;
        }
        // The write that records the message serves as the claim. When it returns false,
        // messageRecorded separates "already on record", answered as processed without a second
        // notice, from a write that failed.
        if (!db->recordMessage(chatId, senderId, text.isEmpty() ? QStringLiteral("media") : QStringLiteral("text"),
                               messageId)) {
            const Result<bool> recorded = db->messageRecorded(chatId, messageId);
            if (!recorded.ok()) {
                m_context.reportFailedRead(QStringLiteral("message claim check"), chatId, recorded.error());
                emit m_context.updateProcessingFinished(chatId, messageId, false, token);
                return;
            }
            if (recorded.value()) {
                emit m_context.updateProcessingFinished(chatId, messageId, true, token);
                return;
            }
        } else if (!claiming || claim.commit()) {
            // The record is written here and, if a transaction was opened, committed. A failed
            // commit goes to the error at the end instead, so nothing is deleted or announced on a
            // claim that did not last.
            if (api && !messageId.isEmpty())
                api->deleteMessage(chatId, messageId);
            QString notice = groupRead.value().value(QStringLiteral("force_join_text")).toString();
            if (notice.isEmpty())
                notice = QStringLiteral(
                    "⚠️ برای ارسال پیام در این گروه، ابتدا در کانال‌های زیر عضو شوید:");
            notice += QStringLiteral("\n\n");
            // The names stand in the order in which the answers were applied, not in the order of
            // the channel list.
            for (const QString &channel : missing)
                notice += QStringLiteral("📌 ") + channel + QLatin1Char('\n');
            notice += QStringLiteral("\n✅ پس از عضویت، دوباره پیام دهید.");
            m_context.sendText(chatId, notice);
            emit m_context.logMessage(QStringLiteral("FORCE_JOIN"),
                                      QStringLiteral("پیام بلاک شد برای: ") + senderId + QStringLiteral(" (عضو ") +
                                          QString::number(missing.size()) + QStringLiteral(" کانال نیست)"));
            emit m_context.updateProcessingFinished(chatId, messageId, true, token);
            return;
        }
    }
    // Common end for a missing database, a failed write and a failed commit. Delete and notice
    // have not happened, and false reports the delivery as not processed.
    qWarning() << "[ForceJoin] Message claim failed; side effects skipped."
               << "message claim failed";
    emit m_context.logMessage(QStringLiteral("ERROR"),
                              QStringLiteral("ثبت پیام ForceJoin ناموفق بود؛ عملیات جانبی اجرا نشد."));
    emit m_context.updateProcessingFinished(chatId, messageId, false, token);
}

// Drops the running checks and gives each held delivery its answer, so that no token is left
// waiting for a reply that will be ignored.
void ForceJoinCheck::cancelAll()
{
    // Raised first: it disowns both the replies aborted below, whose finished signal arrives
    // during abort, and the answers already queued for finish.
    ++m_generation;
    // The signals below are sent from copies, after the members are cleared. A slot may call begin
    // again, and its new entries must not be mixed with the old or wiped.
    const auto updates = m_pendingUpdates;
    const auto tokens = m_ackTokens;
    QList<QNetworkReply *> replies;
    for (const QSet<QNetworkReply *> &set : std::as_const(m_replies))
        replies.append(set.values());
    m_pendingUpdates.clear();
    m_ackTokens.clear();
    m_missingChannels.clear();
    m_failedChecks.clear();
    m_remaining.clear();
    m_replies.clear();
    m_passed.clear();
    for (auto it = updates.cbegin(); it != updates.cend(); ++it) {
        const QJsonObject update = unwrapped(it.value());
        emit m_context.updateProcessingFinished(
            update.value(QStringLiteral("chat_id")).toString(),
            update.value(QStringLiteral("new_message")).toObject().value(QStringLiteral("message_id")).toString(),
            false, tokens.value(it.key()));
    }
    // Replies come last, when the maps are empty and the deliveries answered. One that has
    // finished is not aborted, only deleted, and a repeated deleteLater changes nothing.
    for (QNetworkReply *reply : replies) {
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
}
