#pragma once

// Users, bots, services and channels looked up by id, user name or link, and the object GUID
// of a target however it is written.

#include "tirsana/account/accountcontext.h"
#include "tirsana/account/groups.h"
#include "tirsana/account/signin.h"

namespace tirsana::account {

namespace parts {

class Directory : public Part
{
public:
    // The sign-in answers the user information, the groups the group information and previews.
    Directory(const AccountContext &context, SignIn &signIn, Groups &groups)
        : Part(context), m_signIn(signIn), m_groups(groups)
    {
    }

    Result<Event> getBotInfo(const Context &ctx, const QString &botGuid);
    Result<Event> getServiceInfo(const Context &ctx, const QString &serviceGuid);
    Result<Event> getObjectByUsername(const Context &ctx, const QString &username);
    Result<Event> getInfo(const Context &ctx, const QString &objectId);
    Result<Event> getChannelInfo(const Context &ctx, const QString &channelGuid);
    Result<Event> getChannelAllMembers(const Context &ctx, const QString &channelGuid, const QString &startId,
                                       const QString &searchText, int limit);
    Result<Event> channelPreviewByJoinLink(const Context &ctx, const QString &link);
    Result<QString> getGuid(const Context &ctx, const QString &target);

private:
    SignIn &m_signIn;
    Groups &m_groups;
};

} // namespace parts

// The text in double quotes, with quotes, backslashes and unprintable characters escaped.
QString quotedText(const QString &text);

} // namespace tirsana::account
