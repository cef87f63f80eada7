// Administration of the account's groups and its address book: one service call per command,
// answered with the command's result event or a request_error naming the operation.
#include "groupcommands.h"

#include "payloads.h"
#include "texts.h"

using namespace tirsana;
using namespace tirsana::account;

namespace bridge {

namespace {
// Passed to runRequest for every command in the table: 45 seconds, in milliseconds.
constexpr qint64 groupCallMs = 45000;

// What a table entry's call hands back. The event name travels with the result because it can
// depend on the command's fields: get_group_link answers with a different event after
// "regenerate".
struct Answer
{
    QString event; // the result event's name
    Result<Event> result;
};

// One table entry. groupCommand runs check first and starts the request only when it returns an
// empty text, so call may rely on what check has established and does not test it again.
struct GroupCommand
{
    // Need not match the command's name: lock_group and unlock_group both fail as group_lock.
    QString request; // the `request` of its failure event
    // The refusal text for a command that cannot be sent, or empty.
    std::function<QString(const Command &)> check;
    std::function<Answer(const Context &, Account &, const Command &)> call;
};

// The checks, the calls and the event keys all take the id from here, so they agree on the trimmed
// form: " g1 " becomes "g1", and an id of blanks counts as missing.
QString group(const Command &c)
{
    return c.groupGuid.trimmed();
}

QString user(const Command &c)
{
    return c.userGuid.trimmed();
}

// An empty return means the command may be sent, as for the other checks.
QString needGroup(const Command &c)
{
    return group(c).isEmpty() ? texts::chatIdRequired : QString();
}

// The group is tested first, so a command that lacks both ids is refused for the group.
QString needGroupAndUser(const Command &c)
{
    return group(c).isEmpty() ? texts::chatIdRequired : user(c).isEmpty() ? texts::targetRequired : QString();
}

// Quotes the action as it was received, without trimming, so the sender can recognise its own
// input.
QString invalidAction(const Command &c)
{
    return QStringLiteral("invalid action: %1").arg(c.action);
}

// Reading members, admins and join requests, and acting on them.
QHash<QString, GroupCommand> memberCommands()
{
    // Keyed by command name; the values are the failure name, the check and the call, in the field
    // order of GroupCommand.
    return {
        {QStringLiteral("get_group_info"),
         {QStringLiteral("group_info"), needGroup,
          [](const Context &ctx, Account &a, const Command &c) {
              return Answer{QStringLiteral("group_info_result"), a.getGroupInfo(ctx, group(c))};
          }}},
        {QStringLiteral("get_group_members"),
         {QStringLiteral("group_members"), needGroup,
          [](const Context &ctx, Account &a, const Command &c) {
              // The start id and the search text are optional: when left out they go to the call
              // as empty strings.
              return Answer{QStringLiteral("group_members_result"),
                            a.getGroupAllMembers(ctx, group(c), c.startId.trimmed(), c.searchText.trimmed())};
          }}},
        {QStringLiteral("get_banned_group_members"),
         {QStringLiteral("banned_group_members"), needGroup,
          [](const Context &ctx, Account &a, const Command &c) {
              return Answer{QStringLiteral("banned_group_members_result"),
                            a.getBannedGroupMembers(ctx, group(c), c.startId.trimmed())};
          }}},
        {QStringLiteral("get_group_admins"),
         {QStringLiteral("group_admins"), needGroup,
          [](const Context &ctx, Account &a, const Command &c) {
              return Answer{QStringLiteral("group_admins_result"),
                            a.getGroupAdminMembers(ctx, group(c), c.startId.trimmed())};
          }}},
        {QStringLiteral("get_group_admin_access"),
         {QStringLiteral("group_admin_access"), needGroupAndUser,
          [](const Context &ctx, Account &a, const Command &c) {
              return Answer{QStringLiteral("group_admin_access_result"),
                            a.getGroupAdminAccessList(ctx, group(c), user(c))};
          }}},
        {QStringLiteral("set_group_admin"),
         {QStringLiteral("set_group_admin"),
          [](const Command &c) {
              const QString missing = needGroupAndUser(c);
              if (!missing.isEmpty())
                  return missing;
              // Compared with case: "SetAdmin" passes, "setadmin" is refused as an invalid action.
              const QString action = c.action.trimmed();
              return action == QLatin1String("SetAdmin") || action == QLatin1String("UnsetAdmin") ? QString()
                                                                                                  : invalidAction(c);
          },
          [](const Context &ctx, Account &a, const Command &c) {
              // The access list is handed over for "UnsetAdmin" as well; the check does not ask
              // for one in either case.
              return Answer{QStringLiteral("set_group_admin_result"),
                            a.setGroupAdmin(ctx, group(c), user(c), c.action.trimmed(), c.accessList)};
          }}},
        {QStringLiteral("group_member_action"),
         {QStringLiteral("group_member_action"),
          [](const Command &c) {
              const QString missing = needGroupAndUser(c);
              if (!missing.isEmpty())
                  return missing;
              // Exact lower-case words, apart from blanks around them: " ban " passes, "Ban" is
              // refused.
              return QStringList{QStringLiteral("add"), QStringLiteral("ban"), QStringLiteral("unban")}.contains(
                         c.action.trimmed())
                         ? QString()
                         : invalidAction(c);
          },
          [](const Context &ctx, Account &a, const Command &c) {
              const QString action = c.action.trimmed();
              // Unban is the branch for whatever is neither add nor ban, which holds because the
              // check lets just three words through. A fourth word added to the check needs its
              // own branch here, or it would unban the user. Adding takes a list, hence the braces
              // around the single user.
              return Answer{QStringLiteral("group_member_action_result"),
                            action == QLatin1String("add")   ? a.addGroupMembers(ctx, group(c), {user(c)})
                            : action == QLatin1String("ban") ? a.banGroupMember(ctx, group(c), user(c))
                                                             : a.unbanGroupMember(ctx, group(c), user(c))};
          }}},
        {QStringLiteral("get_group_join_requests"),
         {QStringLiteral("group_join_requests"),
          [](const Command &c) {
              if (group(c).isEmpty())
                  return texts::chatIdRequired;
              // Lower-cased, so "Accept" and "ACCEPT" work too. An empty action means listing the
              // requests, which needs no user; accepting or rejecting needs one.
              const QString action = c.action.trimmed().toLower();
              if (action.isEmpty())
                  return QString();
              if (action != QLatin1String("accept") && action != QLatin1String("reject"))
                  return invalidAction(c);
              return user(c).isEmpty() ? texts::targetRequired : QString();
          },
          [](const Context &ctx, Account &a, const Command &c) {
              // Must be normalised exactly as in the check, or an action accepted there could take
              // the wrong branch here.
              const QString action = c.action.trimmed().toLower();
              if (action.isEmpty())
                  return Answer{QStringLiteral("group_join_requests_result"), a.getJoinRequests(ctx, group(c))};
              // The call is given the capitalised words, whatever case the command used. Whatever
              // is not "accept" becomes "Reject", which relies on the check having refused other
              // words.
              return Answer{QStringLiteral("group_join_request_action_result"),
                            a.actionOnJoinRequest(ctx, group(c), user(c),
                                                  action == QLatin1String("accept") ? QStringLiteral("Accept")
                                                                                    : QStringLiteral("Reject"))};
          }}},
    };
}

// The group's own settings, links and locks, and the address book.
QHash<QString, GroupCommand> settingCommands()
{
    return {
        {QStringLiteral("edit_group_info"),
         {QStringLiteral("edit_group_info"),
          [](const Command &c) {
              if (group(c).isEmpty())
                  return texts::chatIdRequired;
              // One of the two is enough; the other then goes to the call as an empty string.
              return c.groupTitle.trimmed().isEmpty() && c.groupDescription.trimmed().isEmpty()
                         ? QStringLiteral("a title or a description is required")
                         : QString();
          },
          [](const Context &ctx, Account &a, const Command &c) {
              return Answer{QStringLiteral("edit_group_info_result"),
                            a.editGroupInfo(ctx, group(c), c.groupTitle.trimmed(), c.groupDescription.trimmed())};
          }}},
        {QStringLiteral("get_group_link"),
         {QStringLiteral("group_link"), needGroup,
          [](const Context &ctx, Account &a, const Command &c) {
              // The action is not checked for this command: an empty one, or a word other than
              // "regenerate", reads the current link.
              if (c.action.trimmed() == QLatin1String("regenerate"))
                  return Answer{QStringLiteral("group_link_regenerated_result"), a.setGroupLink(ctx, group(c))};
              return Answer{QStringLiteral("group_link_result"), a.getGroupLink(ctx, group(c))};
          }}},
        {QStringLiteral("manage_group_join_links"),
         {QStringLiteral("group_join_links"),
          [](const Command &c) {
              if (group(c).isEmpty())
                  return texts::chatIdRequired;
              // The action is required here, even for listing: an empty one is refused, unlike in
              // get_group_join_requests.
              const QString action = c.action.trimmed();
              // Zero passes, and it is also what both numbers hold when the command leaves them
              // out.
              if (action == QLatin1String("create"))
                  return c.expirationSec < 0 || c.usageLimit < 0
                             ? QStringLiteral("the expiry and the usage limit cannot be negative")
                             : QString();
              if (action == QLatin1String("revoke"))
                  return c.hashLink.trimmed().isEmpty() ? QStringLiteral("the join link is required") : QString();
              return action == QLatin1String("list") ? QString() : invalidAction(c);
          },
          [](const Context &ctx, Account &a, const Command &c) {
              const QString action = c.action.trimmed();
              const QString result = QStringLiteral("group_join_links_result");
              // The usage limit is 64 bits wide but is passed as an int, so it is capped before
              // the cast: 3000000000 becomes 2147483647 instead of wrapping to a negative number.
              // The check has already refused negative values.
              if (action == QLatin1String("create"))
                  return Answer{result, a.createJoinLink(ctx, group(c), c.linkTitle.trimmed(), c.expirationSec,
                                                         int(qMin<qint64>(c.usageLimit, INT_MAX)), c.requestNeeded)};
              if (action == QLatin1String("revoke"))
                  return Answer{result, a.revokeJoinLink(ctx, group(c), c.hashLink.trimmed())};
              // Reached for "list", the one action the check leaves over.
              return Answer{result, a.getJoinLinks(ctx, group(c))};
          }}},
        {QStringLiteral("get_group_default_access"),
         {QStringLiteral("group_default_access"), needGroup,
          [](const Context &ctx, Account &a, const Command &c) {
              // With "set", a missing access list is passed on as an empty list, not refused;
              // other actions read the current access.
              if (c.action.trimmed() == QLatin1String("set"))
                  return Answer{QStringLiteral("set_group_default_access_result"),
                                a.setGroupDefaultAccess(ctx, group(c), c.accessList)};
              return Answer{QStringLiteral("group_default_access_result"), a.getGroupDefaultAccess(ctx, group(c))};
          }}},
        {QStringLiteral("edit_group_slow_mode"),
         {QStringLiteral("edit_group_slow_mode"),
          [](const Command &c) {
              if (group(c).isEmpty())
                  return texts::chatIdRequired;
              // Keeps the cast to int in the call lossless. A value beyond the range is refused
              // rather than capped: 3000000000 gives "invalid slow mode: 3000000000".
              return c.slowMode < 0 || c.slowMode > INT_MAX ? QStringLiteral("invalid slow mode: %1").arg(c.slowMode)
                                                            : QString();
          },
          [](const Context &ctx, Account &a, const Command &c) {
              return Answer{QStringLiteral("edit_group_slow_mode_result"),
                            a.editSlowMode(ctx, group(c), int(c.slowMode))};
          }}},
        {QStringLiteral("lock_group"),
         {QStringLiteral("group_lock"), needGroup,
          [](const Context &ctx, Account &a, const Command &c) {
              // The same event name as for unlocking; the name alone does not tell which of the
              // two was done.
              return Answer{QStringLiteral("group_lock_result"), a.lockGroup(ctx, group(c))};
          }}},
        {QStringLiteral("unlock_group"),
         {QStringLiteral("group_lock"), needGroup,
          [](const Context &ctx, Account &a, const Command &c) {
              return Answer{QStringLiteral("group_lock_result"), a.unlockGroup(ctx, group(c))};
          }}},
        {QStringLiteral("add_contact"),
         {QStringLiteral("add_contact"),
          [](const Command &c) {
              // The one entry that asks for no group id. The last name may stay empty and is not
              // mentioned in the refusal.
              return c.phone.trimmed().isEmpty() || c.firstName.trimmed().isEmpty()
                         ? QStringLiteral("a phone number and a first name are required")
                         : QString();
          },
          [](const Context &ctx, Account &a, const Command &c) {
              return Answer{QStringLiteral("add_contact_result"),
                            a.addAddressBook(ctx, c.phone.trimmed(), c.firstName.trimmed(), c.lastName.trimmed())};
          }}},
    };
}

// Joins both tables on the first call and keeps the result for the rest of the run. The language
// makes this initialisation happen once even with several threads, and afterwards the table is
// only read. A name must not appear in both tables, since the later insert would replace the
// earlier entry.
const QHash<QString, GroupCommand> &groupCommands()
{
    static const QHash<QString, GroupCommand> commands = [] {
        QHash<QString, GroupCommand> all = memberCommands();
        all.insert(settingCommands());
        return all;
    }();
    return commands;
}
} // namespace

// The gate for groupCommand, which expects a name that passes this test.
bool GroupCommands::isGroupCommand(const QString &name)
{
    return groupCommands().contains(name);
}

// Refuses the command at once if the account is not ready or the entry's check objects; otherwise
// hands the entry's call to runRequest and reports its outcome from there. Failures carry the
// entry's request name and the same keys as the result.
void GroupCommands::groupCommand(const Command &c)
{
    // The name must be in the table: for an unknown one the lookup yields a default entry whose
    // functions are empty and cannot be called.
    const GroupCommand &command = groupCommands()[c.command];
    // Filled before the first test, so that refusals carry the ids too and can be matched to their
    // command. Ids that are missing or blank are left out instead of being sent as empty strings.
    QJsonObject keys;
    if (!group(c).isEmpty())
        keys.insert(QStringLiteral("groupGuid"), group(c));
    if (!user(c).isEmpty())
        keys.insert(QStringLiteral("userGuid"), user(c));
    if (!c.action.isEmpty())
        keys.insert(QStringLiteral("action"), c.action);
    addRequestId(keys, c);
    Readiness readiness;
    // Tested before the command's own fields, so a faulty command for an account that is not ready
    // is answered with "not connected".
    auto session = accountSession(c.accountId, &readiness);
    if (readiness != Readiness::Ready)
        return requestError(command.request, c.accountId, texts::accountNotConnected, keys);
    const QString refusal = command.check(c);
    if (!refusal.isEmpty())
        return requestError(command.request, c.accountId, refusal, keys);
    // The command, the keys and the table entry are captured by value, so the task does not depend
    // on the locals of this call.
    runRequest(std::move(session), groupCallMs, [this, c, keys, command](const Context &ctx, Account &account) {
        const Answer answer = command.call(ctx, account, c);
        if (!answer.result.ok())
            return requestError(command.request, c.accountId, errorText(answer.result.error()), keys);
        const QJsonObject result = answer.result.value().toJsonObject();
        // An empty object counts as a failure for the member list alone; for the other commands it
        // still goes out as their result event.
        if (result.isEmpty() && command.request == QLatin1String("group_members"))
            return requestError(command.request, c.accountId, QStringLiteral("the service answered no members"), keys);
        m_out.emitEvent(answer.event, c.accountId, withResultJson(keys, result));
    });
}

} // namespace bridge
