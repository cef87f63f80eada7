/*
 * Reads channel data: its details, its members page by page and a preview from a join link. All
 * three only read, so Api treats them as repeatable when a connection breaks.
 */
#include "tirsana/account/account.h"

namespace tirsana::account {

Result<Event> Account::getChannelInfo(const Context &ctx, const QString &channelGuid)
{
    const QJsonObject input{{QStringLiteral("channel_guid"), channelGuid}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getChannelInfo"), enums::EncryptPayload);
}

Result<Event> Account::getChannelAllMembers(const Context &ctx, const QString &channelGuid, const QString &startId,
                                            const QString &searchText, int limit)
{
    QJsonObject input{{QStringLiteral("channel_guid"), channelGuid}};
    // Optional filters are added only when set; an empty string or a limit of 0 or less leaves the
    // key out, so the service's own default applies.
    if (!startId.isEmpty())
        input.insert(QStringLiteral("start_id"), startId);
    if (!searchText.isEmpty())
        input.insert(QStringLiteral("search_text"), searchText);
    if (limit > 0)
        input.insert(QStringLiteral("limit"), limit);
    return request(ctx, QString(), QString(), input, QStringLiteral("getChannelAllMembers"), enums::EncryptPayload);
}

Result<Event> Account::channelPreviewByJoinLink(const Context &ctx, const QString &link)
{
    // Only the slug cut from the link is sent, not the link itself. The temporary session flag
    // means the request carries no account auth and no signature.
    const QJsonObject input{{QStringLiteral("hash_link"), trailingSlug(link)}};
    return request(ctx, QString(), QString(), input, QStringLiteral("channelPreviewByJoinLink"),
                   enums::EncryptPayload | enums::UseTmpSession);
}

} // namespace tirsana::account
