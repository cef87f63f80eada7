/*
 * Declares the part that lists chats, polls for their changes and edits contacts, with every call
 * going through the shared request.
 */
#pragma once

// The account's chat list and address book.

#include "tirsana/account/accountcontext.h"

namespace tirsana::account {

namespace parts {

// Adds no fields of its own. The inherited context holds references, so the settings, session and
// API must outlive this object.
class Chats : public Part
{
public:
    explicit Chats(const AccountContext &context) : Part(context) {}

    Result<Event> getChats(const Context &ctx, const QString &startId);
    Result<Event> getChatsUpdates(const Context &ctx);
    Result<Event> getAvatars(const Context &ctx, const QString &objectGuid);
    Result<Event> setActionChat(const Context &ctx, const QString &objectGuid, const QString &action);
    Result<Event> getContacts(const Context &ctx, const QString &startId);
    Result<Event> addAddressBook(const Context &ctx, const QString &phone, const QString &firstName,
                                 const QString &lastName);
    Result<Event> deleteContact(const Context &ctx, const QString &userGuid);
};

} // namespace parts

} // namespace tirsana::account
