#pragma once

// Join links of a group or channel and the requests to join through them.

#include "tirsana/account/accountcontext.h"

#include <optional>

namespace tirsana::account {

namespace parts {

class JoinLinks : public Part
{
public:
    explicit JoinLinks(const AccountContext &context) : Part(context) {}

    Result<Event> getJoinLinks(const Context &ctx, const QString &objectGuid);
    Result<Event> createJoinLink(const Context &ctx, const QString &objectGuid, const QString &title, qint64 expireTime,
                                 int usageLimit, bool requestNeeded);
    Result<Event> editJoinLink(const Context &ctx, const QString &objectGuid, const QString &link, const QString &title,
                               qint64 expireTime, int usageLimit, std::optional<bool> requestNeeded);
    Result<Event> revokeJoinLink(const Context &ctx, const QString &objectGuid, const QString &link);
    Result<Event> getJoinRequests(const Context &ctx, const QString &objectGuid, const QString &cursor);
    Result<Event> actionOnJoinRequest(const Context &ctx, const QString &objectGuid, const QString &userGuid,
                                      const QString &action);
};

} // namespace parts

// The part of a link after its last "/" (the whole text without one).
QString trailingSlug(const QString &link);

} // namespace tirsana::account
