/*
 * Offers the address-book calls on Account itself, with the same method names and input keys as
 * the Chats part. A change to a key or flag here has to be made there too if both are to send the
 * same request.
 */
#include "tirsana/account/account.h"

namespace tirsana::account {

// An empty startId leaves start_id out instead of sending an empty string.
Result<Event> Account::getContacts(const Context &ctx, const QString &startId)
{
    QJsonObject input;
    if (!startId.isEmpty())
        input.insert(QStringLiteral("start_id"), startId);
    return request(ctx, QString(), QString(), input, QStringLiteral("getContacts"), enums::EncryptPayload);
}

Result<Event> Account::addAddressBook(const Context &ctx, const QString &phone, const QString &firstName,
                                      const QString &lastName)
{
    const QJsonObject input{{QStringLiteral("phone"), phone},
                            {QStringLiteral("first_name"), firstName},
                            {QStringLiteral("last_name"), lastName}};
    return request(ctx, QString(), QString(), input, QStringLiteral("addAddressBook"), enums::EncryptPayload);
}

Result<Event> Account::deleteContact(const Context &ctx, const QString &userGuid)
{
    const QJsonObject input{{QStringLiteral("user_guid"), userGuid}};
    return request(ctx, QString(), QString(), input, QStringLiteral("deleteContact"), enums::EncryptPayload);
}

} // namespace tirsana::account
