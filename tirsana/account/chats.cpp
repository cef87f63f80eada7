#include "base/clock.h"
#include "tirsana/account/account.h"

#include <QDateTime>

namespace tirsana::account {

Result<Event> Account::getChats(const Context &ctx, const QString &startId)
{
    QJsonObject input;
    if (!startId.isEmpty())
        input.insert(QStringLiteral("start_id"), startId);
    return request(ctx, QString(), QString(), input, QStringLiteral("getChats"), enums::EncryptPayload);
}

Result<Event> Account::getChatsUpdates(const Context &ctx)
{
    // The service answers the changes since "state"; a look-back of 150 s covers the gap
    // between two keep-alive ticks with room to spare.
    const qint64 state = Clock::system()->nowSecs() - 150;
    const QJsonObject input{{QStringLiteral("state"), state}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getChatsUpdates"), enums::EncryptPayload);
}

Result<Event> Account::getAvatars(const Context &ctx, const QString &objectGuid)
{
    const QJsonObject input{{QStringLiteral("object_guid"), objectGuid}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getAvatars"), enums::EncryptPayload);
}

Result<Event> Account::setActionChat(const Context &ctx, const QString &objectGuid, const QString &action)
{
    const QJsonObject input{{QStringLiteral("object_guid"), objectGuid}, {QStringLiteral("action"), action}};
    return request(ctx, QString(), QString(), input, QStringLiteral("setActionChat"), enums::EncryptPayload);
}

} // namespace tirsana::account
