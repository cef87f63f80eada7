/*
 * Creates, edits, lists and revokes join links and handles join requests, by building JSON input
 * and passing it to request. trailingSlug, shared with the group and channel previews, cuts a link
 * down to its last part, so callers may give a full link or the bare slug. Optional texts that are
 * empty and expiry times not above zero are left out of the input.
 */
#include "tirsana/account/joinlinks.h"

#include <QJsonArray>

namespace tirsana::account {

QString trailingSlug(const QString &link)
{
    // lastIndexOf gives -1 without a slash, and the text is then returned whole. "x/joing/AB"
    // gives "AB"; a link that ends in "/" gives an empty text.
    const qsizetype slash = link.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? link : link.mid(slash + 1);
}

Result<Event> parts::JoinLinks::getJoinLinks(const Context &ctx, const QString &objectGuid)
{
    const QJsonObject input{{QStringLiteral("object_guid"), objectGuid}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getJoinLinks"), enums::EncryptPayload);
}

Result<Event> parts::JoinLinks::createJoinLink(const Context &ctx, const QString &objectGuid, const QString &title,
                                               qint64 expireTime, int usageLimit, bool requestNeeded)
{
    // request_needed and usage_limit go out in any case, a limit of 0 included, while title and
    // expire_time are added only when set.
    QJsonObject input{{QStringLiteral("object_guid"), objectGuid},
                      {QStringLiteral("request_needed"), requestNeeded},
                      {QStringLiteral("usage_limit"), usageLimit}};
    if (!title.isEmpty())
        input.insert(QStringLiteral("title"), title);
    if (expireTime > 0)
        input.insert(QStringLiteral("expire_time"), expireTime);
    return request(ctx, QString(), QString(), input, QStringLiteral("createJoinLink"), enums::EncryptPayload);
}

Result<Event> parts::JoinLinks::editJoinLink(const Context &ctx, const QString &objectGuid, const QString &link,
                                             const QString &title, qint64 expireTime, int usageLimit,
                                             std::optional<bool> requestNeeded)
{
    QJsonObject input{{QStringLiteral("object_guid"), objectGuid}, {QStringLiteral("join_link"), trailingSlug(link)}};
    // Each optional value sent is also named here, so the two must be changed together: title "A"
    // and limit 5 give ["title", "usage_limit"]. Empty text and numbers not above zero mean "leave
    // it as it is", so this method does not send a limit of 0.
    QStringList updated;
    if (!title.isEmpty()) {
        input.insert(QStringLiteral("title"), title);
        updated << QStringLiteral("title");
    }
    if (expireTime > 0) {
        input.insert(QStringLiteral("expire_time"), expireTime);
        updated << QStringLiteral("expire_time");
    }
    if (usageLimit > 0) {
        input.insert(QStringLiteral("usage_limit"), usageLimit);
        updated << QStringLiteral("usage_limit");
    }
    // Tests whether a value was given, not whether it is true: false is sent as a change, and an
    // empty optional leaves the setting out.
    if (requestNeeded) {
        input.insert(QStringLiteral("request_needed"), *requestNeeded);
        updated << QStringLiteral("request_needed");
    }
    input.insert(QStringLiteral("updated_parameters"), QJsonArray::fromStringList(updated));
    return request(ctx, QString(), QString(), input, QStringLiteral("editJoinLink"), enums::EncryptPayload);
}

Result<Event> parts::JoinLinks::revokeJoinLink(const Context &ctx, const QString &objectGuid, const QString &link)
{
    const QJsonObject input{{QStringLiteral("object_guid"), objectGuid},
                            {QStringLiteral("join_link"), trailingSlug(link)}};
    return request(ctx, QString(), QString(), input, QStringLiteral("revokeJoinLink"), enums::EncryptPayload);
}

Result<Event> parts::JoinLinks::getJoinRequests(const Context &ctx, const QString &objectGuid, const QString &cursor)
{
    QJsonObject input{{QStringLiteral("object_guid"), objectGuid}};
    if (!cursor.isEmpty())
        input.insert(QStringLiteral("cursor"), cursor);
    return request(ctx, QString(), QString(), input, QStringLiteral("getJoinRequests"), enums::EncryptPayload);
}

Result<Event> parts::JoinLinks::actionOnJoinRequest(const Context &ctx, const QString &objectGuid,
                                                    const QString &userGuid, const QString &action)
{
    // A GUID that does not start with "c0" is sent as "Group"; no other kind is told apart.
    const bool channel = objectGuid.startsWith(QLatin1String("c0"));
    const QJsonObject input{
        {QStringLiteral("object_guid"), objectGuid},
        {QStringLiteral("object_type"), channel ? QStringLiteral("Channel") : QStringLiteral("Group")},
        {QStringLiteral("user_guid"), userGuid},
        {QStringLiteral("action"), action}};
    return request(ctx, QString(), QString(), input, QStringLiteral("actionOnJoinRequest"), enums::EncryptPayload);
}

} // namespace tirsana::account
