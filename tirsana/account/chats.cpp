/*
 * Turns chat-list and address-book calls into encrypted requests on the shared context, through
 * Part::request. No call keeps state between requests; paging and update positions come from the
 * caller or the clock. The method name also decides delivery: the "get" calls may be repeated,
 * while setActionChat, addAddressBook and deleteContact go once.
 */
#include "tirsana/account/chats.h"

#include "base/clock.h"

#include <QDateTime>

namespace tirsana::account {

// An empty startId drops the key, which asks for the list without a starting point; a later page
// needs the caller to pass one.
Result<Event> parts::Chats::getChats(const Context &ctx, const QString &startId)
{
    QJsonObject input;
    if (!startId.isEmpty())
        input.insert(QStringLiteral("start_id"), startId);
    return request(ctx, QString(), QString(), input, QStringLiteral("getChats"), enums::EncryptPayload);
}

// Neither the last state nor the answer is remembered, so successive calls overlap: at 1000 s and
// 1060 s they ask from 850 and 910, and a change at 950 can arrive twice. Callers must tolerate
// repeats.
Result<Event> parts::Chats::getChatsUpdates(const Context &ctx)
{
    // The service answers the changes since "state"; a look-back of 150 s covers the gap
    // between two keep-alive ticks with room to spare.
    const qint64 state = Clock::system()->nowSecs() - 150;
    const QJsonObject input{{QStringLiteral("state"), state}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getChatsUpdates"), enums::EncryptPayload);
}

Result<Event> parts::Chats::getAvatars(const Context &ctx, const QString &objectGuid)
{
    const QJsonObject input{{QStringLiteral("object_guid"), objectGuid}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getAvatars"), enums::EncryptPayload);
}

// The action string is passed on unchecked.
Result<Event> parts::Chats::setActionChat(const Context &ctx, const QString &objectGuid, const QString &action)
{
    const QJsonObject input{{QStringLiteral("object_guid"), objectGuid}, {QStringLiteral("action"), action}};
    return request(ctx, QString(), QString(), input, QStringLiteral("setActionChat"), enums::EncryptPayload);
}

// Pages in the same way as getChats.
Result<Event> parts::Chats::getContacts(const Context &ctx, const QString &startId)
{
    QJsonObject input;
    if (!startId.isEmpty())
        input.insert(QStringLiteral("start_id"), startId);
    return request(ctx, QString(), QString(), input, QStringLiteral("getContacts"), enums::EncryptPayload);
}

Result<Event> parts::Chats::addAddressBook(const Context &ctx, const QString &phone, const QString &firstName,
                                           const QString &lastName)
{
    const QJsonObject input{{QStringLiteral("phone"), phone},
                            {QStringLiteral("first_name"), firstName},
                            {QStringLiteral("last_name"), lastName}};
    return request(ctx, QString(), QString(), input, QStringLiteral("addAddressBook"), enums::EncryptPayload);
}

// Takes the user's guid, not the phone number that addAddressBook was given.
Result<Event> parts::Chats::deleteContact(const Context &ctx, const QString &userGuid)
{
    const QJsonObject input{{QStringLiteral("user_guid"), userGuid}};
    return request(ctx, QString(), QString(), input, QStringLiteral("deleteContact"), enums::EncryptPayload);
}

} // namespace tirsana::account
