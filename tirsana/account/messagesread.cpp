/*
 * Builds the inputs of the calls that read messages and returns what request gives back, answer or
 * error, without looking inside it. Optional arguments are either replaced by a default or left
 * out of the input, and getChatHistory is getMessages with both its sort and its limit settled.
 * Two free helpers stand beside them, one turning a JSON value into text and one a MIME type into
 * a file extension.
 */
#include "base/jsonnumber.h"
#include "tirsana/account/account.h"

#include <QJsonArray>
#include <cmath>

namespace tirsana::account {

QString anyToStr(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        // A number for which truncatedInteger has no qint64 becomes empty text, the same as a
        // value of another type.
        const std::optional<qint64> whole = JsonNumber::truncatedInteger(value.toDouble());
        return whole ? QString::number(*whole) : QString();
    }
    return QString();
}

// Cuts the type down to its subtype and maps that to an extension: "video/x-matroska; codecs=avc1"
// becomes "x-matroska" and then "mkv", while "image/png" is not in the table and stays "png". Text
// without a slash is taken whole as the subtype.
QString safeExtFromMime(const QString &mime)
{
    const qsizetype slash = mime.indexOf(QLatin1Char('/'));
    QString sub = slash < 0 ? mime : mime.mid(slash + 1);
    const qsizetype semi = sub.indexOf(QLatin1Char(';'));
    if (semi >= 0)
        sub = sub.left(semi);
    sub = sub.trimmed().toLower();
    static const QHash<QString, QString> known{
        {QStringLiteral("jpeg"), QStringLiteral("jpg")},      {QStringLiteral("mpeg"), QStringLiteral("mp3")},
        {QStringLiteral("svg+xml"), QStringLiteral("svg")},   {QStringLiteral("quicktime"), QStringLiteral("mov")},
        {QStringLiteral("x-msvideo"), QStringLiteral("avi")}, {QStringLiteral("x-matroska"), QStringLiteral("mkv")},
    };
    // The lookup comes before the character check, since "svg+xml" and "x-msvideo" would fail that
    // check.
    const auto it = known.constFind(sub);
    if (it != known.constEnd())
        return *it;
    if (sub.isEmpty())
        return QString();
    // A subtype with anything but ASCII letters and digits, such as "vnd.ms-excel", gives no
    // extension.
    for (const QChar c : sub)
        if (!(c.unicode() < 128 && c.isLetterOrNumber()))
            return QString();
    return sub;
}

Result<Event> Account::searchChatMessages(const Context &ctx, const QString &chatGuid, const QString &searchText,
                                          const QString &searchType)
{
    const QJsonObject input{{QStringLiteral("object_guid"), chatGuid},
                            {QStringLiteral("search_text"), searchText},
                            {QStringLiteral("type"), searchType.isEmpty() ? QStringLiteral("Text") : searchType}};
    return request(ctx, QString(), QString(), input, QStringLiteral("searchChatMessages"), enums::EncryptPayload);
}

Result<Event> Account::getMessages(const Context &ctx, const QString &chatGuid, const QString &maxId, int limit,
                                   const QString &sort)
{
    QJsonObject input{{QStringLiteral("object_guid"), chatGuid},
                      {QStringLiteral("sort"), sort.isEmpty() ? QStringLiteral("FromMax") : sort}};
    if (!maxId.isEmpty())
        input.insert(QStringLiteral("max_id"), maxId);
    // A limit of 0 or less is not sent, so the page size is then left to the service.
    if (limit > 0)
        input.insert(QStringLiteral("limit"), limit);
    return request(ctx, QString(), QString(), input, QStringLiteral("getMessages"), enums::EncryptPayload);
}

Result<Event> Account::getChatHistory(const Context &ctx, const QString &chatGuid, const QString &maxId, int limit)
{
    // Unlike getMessages, this sends a limit in every case: 0 becomes 50, 20 stays 20.
    return getMessages(ctx, chatGuid, maxId, limit < 1 ? 50 : limit, QStringLiteral("FromMax"));
}

Result<Event> Account::getMessagesById(const Context &ctx, const QString &chatGuid, const QStringList &messageIds)
{
    QJsonArray ids;
    for (const QString &id : messageIds)
        ids.append(id);
    const QJsonObject input{{QStringLiteral("object_guid"), chatGuid}, {QStringLiteral("message_ids"), ids}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getMessagesByID"), enums::EncryptPayload);
}

Result<Event> Account::getMessageShareUrl(const Context &ctx, const QString &chatGuid, const QString &messageId)
{
    const QJsonObject input{{QStringLiteral("object_guid"), chatGuid}, {QStringLiteral("message_id"), messageId}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getMessageShareUrl"),
                   enums::EncryptPayload | enums::UseTmpSession);
}

} // namespace tirsana::account
