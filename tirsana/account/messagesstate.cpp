/*
 * Answers two questions that start from a chat's information: which messages are pinned, and which
 * message is the last one to mark as seen. Both first fetch that information and stop with its
 * error if it fails, then make a second request from the ids found in it.
 */
#include "tirsana/account/account.h"

#include <QJsonArray>

namespace tirsana::account {

namespace {
// anyToStr over a decoded value; a number kept as its text stays exact.
QString idText(const events::Value &value)
{
    if (const auto *number = std::get_if<events::NumberText>(&value.v))
        return number->text;
    // Printed directly because anyToStr reads numbers as double, which is exact for integers only
    // up to 2^53.
    if (const auto *integer = std::get_if<qint64>(&value.v))
        return QString::number(*integer);
    return anyToStr(value.toJson());
}
} // namespace

Result<Event> Account::getPinnedMessages(const Context &ctx, const QString &chatGuid)
{
    Result<Event> info;
    // The first two characters of the guid choose the call; a guid with neither prefix is treated
    // as a user's.
    if (chatGuid.startsWith(QLatin1String("g0")))
        info = getGroupInfo(ctx, chatGuid);
    else if (chatGuid.startsWith(QLatin1String("c0")))
        info = getChannelInfo(ctx, chatGuid);
    else
        info = getUserInfo(ctx, chatGuid);
    if (!info.ok())
        return info.error();

    const events::Value pinned = info.value().find({QStringLiteral("pinned_message_ids")});
    if (const events::List *list = pinned.list(); list && !list->empty()) {
        QStringList ids;
        for (const events::Value &item : *list)
            ids << idText(item);
        return getMessagesById(ctx, chatGuid, ids);
    }
    // Nothing pinned is a success with an empty "messages" array, and no second request is made.
    return Event::fromJson(QJsonObject{{QStringLiteral("messages"), QJsonArray()}});
}

Error Account::markAsRead(const Context &ctx, const QString &chatGuid)
{
    const Result<Event> info = getInfo(ctx, chatGuid);
    if (!info.ok())
        return info.error();
    // The id travels as text; one that is not a decimal integer counts as 0.
    qint64 lastId = 0;
    if (const std::shared_ptr<Event> last = info.value().eventOf({QStringLiteral("last_message")}))
        lastId = events::valueToInt(events::Value(last->anyStr({QStringLiteral("message_id")})));
    // Without a last message the chat is still sent, with 0 as the id.
    const QJsonObject input{{QStringLiteral("seen_list"), QJsonObject{{chatGuid, lastId}}}};
    return request(ctx, QString(), QString(), input, QStringLiteral("seenChats"), enums::EncryptPayload).error();
}

} // namespace tirsana::account
