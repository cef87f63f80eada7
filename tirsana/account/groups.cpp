#include "tirsana/account/account.h"

#include <QJsonArray>

namespace tirsana::account {

namespace {
QJsonObject groupInput(const QString &groupGuid)
{
    return QJsonObject{{QStringLiteral("group_guid"), groupGuid}};
}
} // namespace

Result<Event> Account::getGroupInfo(const Context &ctx, const QString &groupGuid)
{
    return request(ctx, QString(), QString(), groupInput(groupGuid), QStringLiteral("getGroupInfo"),
                   enums::EncryptPayload);
}

Result<Event> Account::editGroupInfo(const Context &ctx, const QString &groupGuid, const QString &title,
                                     const QString &description)
{
    QStringList updated;
    if (!title.isEmpty())
        updated << QStringLiteral("title");
    if (!description.isEmpty())
        updated << QStringLiteral("description");
    return editGroupInfoFull(ctx, groupGuid, title, description, QJsonObject(), updated);
}

Result<Event> Account::editGroupInfoFull(const Context &ctx, const QString &groupGuid, const QString &title,
                                         const QString &description, const QJsonObject &extra,
                                         const QStringList &updatedParameters)
{
    QJsonObject input = groupInput(groupGuid);
    if (!title.isEmpty())
        input.insert(QStringLiteral("title"), title);
    if (!description.isEmpty())
        input.insert(QStringLiteral("description"), description);
    // Extra settings come last, so one named "title" or "description" wins over the argument.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        input.insert(it.key(), it.value());
    input.insert(QStringLiteral("updated_parameters"), QJsonArray::fromStringList(updatedParameters));
    return request(ctx, QString(), QString(), input, QStringLiteral("editGroupInfo"), enums::EncryptPayload);
}

Result<Event> Account::editSlowMode(const Context &ctx, const QString &groupGuid, int seconds)
{
    return editGroupInfoFull(ctx, groupGuid, QString(), QString(), QJsonObject{{QStringLiteral("slow_mode"), seconds}},
                             {QStringLiteral("slow_mode")});
}

Result<Event> Account::getGroupLink(const Context &ctx, const QString &groupGuid)
{
    return request(ctx, QString(), QString(), groupInput(groupGuid), QStringLiteral("getGroupLink"),
                   enums::EncryptPayload);
}

Result<Event> Account::setGroupLink(const Context &ctx, const QString &groupGuid)
{
    return request(ctx, QString(), QString(), groupInput(groupGuid), QStringLiteral("setGroupLink"),
                   enums::EncryptPayload);
}

Result<Event> Account::groupPreviewByJoinLink(const Context &ctx, const QString &link)
{
    const QJsonObject input{{QStringLiteral("hash_link"), trailingSlug(link)}};
    return request(ctx, QString(), QString(), input, QStringLiteral("groupPreviewByJoinLink"),
                   enums::EncryptPayload | enums::UseTmpSession);
}

Result<Event> Account::getGroupMessageReadParticipants(const Context &ctx, const QString &groupGuid,
                                                       const QString &messageId)
{
    QJsonObject input = groupInput(groupGuid);
    input.insert(QStringLiteral("message_id"), messageId);
    return request(ctx, QString(), QString(), input, QStringLiteral("getGroupMessageReadParticipants"),
                   enums::EncryptPayload);
}

Result<Event> Account::leaveGroup(const Context &ctx, const QString &groupGuid)
{
    return request(ctx, QString(), QString(), groupInput(groupGuid), QStringLiteral("leaveGroup"),
                   enums::EncryptPayload);
}

} // namespace tirsana::account
