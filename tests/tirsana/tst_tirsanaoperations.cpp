/*
 * Checks how the account's operations translate their arguments into requests and the service's
 * answers into results, against a fake service that records what it receives. The large table in
 * singleRequest_data pairs a call with the method, input and session kind it must produce, and
 * singleRequest runs it once with success and once with a refusal. The other slots cover
 * operations that need more than one step or compute something: changing group rights, resolving a
 * target to a guid, fetching pinned messages and marking a chat as read. They set the answers
 * through answer() or scriptStatuses(), call the account, then inspect the records. Handlers must
 * be in place before the call, and records are cleared where a slot counts again.
 */
#include "signedintest.h"
#include "tirsana/account/account.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace tirsana;
using namespace tirsana::account;
using Fake = FakeUserAccountService;

// One operation called with fixed arguments.
using Call = std::function<Result<Event>(Account &, const Context &)>;
// Qt Test keeps columns as QVariant, so addColumn<Call> and QFETCH need the type declared. The
// macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Call)

namespace {
const QString phone = QStringLiteral("989121234567");
// The first two characters mark the kind of object, and getInfo() and actionOnJoinRequest() choose
// by them. Prefix and 32 characters make 34, the length that getGuid() accepts without asking the
// service.
const QString group = QStringLiteral("g0") + QString(32, 'a');
const QString channel = QStringLiteral("c0") + QString(32, 'b');
const QString user = QStringLiteral("u0") + QString(32, 'c');
const QString bot = QStringLiteral("b0") + QString(32, 'd');
const QString service = QStringLiteral("s0") + QString(32, 'e');

// Builds an expected input from key and value pairs; a key given twice keeps its last value.
// Inputs are compared as whole objects, so a key too many fails a row just like one too few.
QJsonObject in(std::initializer_list<QPair<QString, QJsonValue>> members)
{
    QJsonObject o;
    for (const auto &m : members)
        o.insert(m.first, m.second);
    return o;
}
} // namespace

// The chat, contact, user, channel, group, join-link and message-state operations as they
// reach the fake service: method, input and session kind on the wire, and the answer back.
class TestTirsanaOperations : public SignedInTest
{
    Q_OBJECT
public:
    TestTirsanaOperations() : SignedInTest(phone) {}

private:
    // The method answers this data to every call.
    void answer(const QString &method, const QJsonObject &data)
    {
        // The data is captured by copy because the handler runs after this function has returned.
        m_fake->setMethodHandler(method, [data](const Fake::Recorded &, const QString &) {
            return Fake::answer(QStringLiteral("OK"), data);
        });
    }

private slots:
    // One row per call. An operation appears several times where an argument changes which keys
    // are sent, above all for empty texts, zeros and empty lists, which are not treated alike by
    // all operations.
    void singleRequest_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QJsonObject>("input");
        // True for calls that go out under a temporary session and unsigned, false for those
        // signed by the account.
        QTest::addColumn<bool>("tmp");
        using A = Account;
        using C = Context;
        // Only the last part of these links may reach the service; the two differ in the path,
        // joinc for channels and joing for groups.
        const QString joinc = QStringLiteral("https://rubika.ir/joinc/CHANSLUG");
        const QString joing = QStringLiteral("https://rubika.ir/joing/GROUPSLUG");

        // An empty cursor leaves start_id out, so the first page is asked for with an empty input;
        // the next row shows the key once there is a cursor.
        QTest::newRow("getChats first page")
            << Call([](A &a, const C &c) { return a.getChats(c, QString()); }) << "getChats" << QJsonObject() << false;
        QTest::newRow("getChats next page") << Call([](A &a, const C &c) { return a.getChats(c, "1700000000"); })
                                            << "getChats" << in({{"start_id", "1700000000"}}) << false;
        QTest::newRow("getAvatars") << Call([](A &a, const C &c) { return a.getAvatars(c, user); }) << "getAvatars"
                                    << in({{"object_guid", user}}) << false;
        // The action text is passed on as the caller gave it.
        QTest::newRow("setActionChat") << Call([](A &a, const C &c) { return a.setActionChat(c, group, "UnArchive"); })
                                       << "setActionChat" << in({{"object_guid", group}, {"action", "UnArchive"}})
                                       << false;
        QTest::newRow("getContacts first page") << Call([](A &a, const C &c) { return a.getContacts(c, QString()); })
                                                << "getContacts" << QJsonObject() << false;
        QTest::newRow("getContacts next page") << Call([](A &a, const C &c) { return a.getContacts(c, "u0next"); })
                                               << "getContacts" << in({{"start_id", "u0next"}}) << false;
        // Unlike an empty cursor, an empty last name is still sent, as "".
        QTest::newRow("addAddressBook empty last name")
            << Call([](A &a, const C &c) { return a.addAddressBook(c, "989351112233", "Sara", QString()); })
            << "addAddressBook" << in({{"phone", "989351112233"}, {"first_name", "Sara"}, {"last_name", ""}}) << false;
        QTest::newRow("deleteContact") << Call([](A &a, const C &c) { return a.deleteContact(c, user); })
                                       << "deleteContact" << in({{"user_guid", user}}) << false;

        // The key for the guid changes with the kind of object: bot_guid here, service_guid and
        // user_guid in other rows.
        QTest::newRow("getBotInfo") << Call([](A &a, const C &c) { return a.getBotInfo(c, bot); }) << "getBotInfo"
                                    << in({{"bot_guid", bot}}) << false;
        QTest::newRow("getServiceInfo") << Call([](A &a, const C &c) { return a.getServiceInfo(c, service); })
                                        << "getServiceInfo" << in({{"service_guid", service}}) << false;
        // Looking up a user name needs no account, so this runs under a temporary session. The
        // three rows show that one leading @ is removed and no more: "@@shop" is sent as "@shop".
        QTest::newRow("getObjectByUsername bare")
            << Call([](A &a, const C &c) { return a.getObjectByUsername(c, "shop"); }) << "getObjectByUsername"
            << in({{"username", "shop"}}) << true;
        QTest::newRow("getObjectByUsername with @")
            << Call([](A &a, const C &c) { return a.getObjectByUsername(c, "@shop"); }) << "getObjectByUsername"
            << in({{"username", "shop"}}) << true;
        QTest::newRow("getObjectByUsername only one @ dropped")
            << Call([](A &a, const C &c) { return a.getObjectByUsername(c, "@@shop"); }) << "getObjectByUsername"
            << in({{"username", "@shop"}}) << true;

        // getInfo() has no method of its own on the wire. It picks one by the guid's prefix, so
        // c0, g0, b0, s0 and u0 lead to five different methods with five different keys.
        QTest::newRow("getInfo channel") << Call([](A &a, const C &c) { return a.getInfo(c, channel); })
                                         << "getChannelInfo" << in({{"channel_guid", channel}}) << false;
        QTest::newRow("getInfo group") << Call([](A &a, const C &c) { return a.getInfo(c, group); }) << "getGroupInfo"
                                       << in({{"group_guid", group}}) << false;
        QTest::newRow("getInfo bot") << Call([](A &a, const C &c) { return a.getInfo(c, bot); }) << "getBotInfo"
                                     << in({{"bot_guid", bot}}) << false;
        QTest::newRow("getInfo service") << Call([](A &a, const C &c) { return a.getInfo(c, service); })
                                         << "getServiceInfo" << in({{"service_guid", service}}) << false;
        QTest::newRow("getInfo user") << Call([](A &a, const C &c) { return a.getInfo(c, user); }) << "getUserInfo"
                                      << in({{"user_guid", user}}) << false;
        // The name begins with "s" but not with "s0", so it is taken as a user name and not as a
        // service guid, and the session kind changes with it.
        QTest::newRow("getInfo user name") << Call([](A &a, const C &c) { return a.getInfo(c, "shop_support"); })
                                           << "getObjectByUsername" << in({{"username", "shop_support"}}) << true;

        QTest::newRow("getChannelInfo") << Call([](A &a, const C &c) { return a.getChannelInfo(c, channel); })
                                        << "getChannelInfo" << in({{"channel_guid", channel}}) << false;
        // The full set of optional keys; the two rows after it show them being left out.
        QTest::newRow("getChannelAllMembers all keys")
            << Call([](A &a, const C &c) { return a.getChannelAllMembers(c, channel, "u0start", "ali", 100); })
            << "getChannelAllMembers"
            << in({{"channel_guid", channel}, {"start_id", "u0start"}, {"search_text", "ali"}, {"limit", 100}})
            << false;
        // A limit of 0 means that none was asked for, and a negative one is treated the same way;
        // neither reaches the service.
        QTest::newRow("getChannelAllMembers limit 0")
            << Call([](A &a, const C &c) { return a.getChannelAllMembers(c, channel, QString(), QString(), 0); })
            << "getChannelAllMembers" << in({{"channel_guid", channel}}) << false;
        QTest::newRow("getChannelAllMembers negative limit")
            << Call([](A &a, const C &c) { return a.getChannelAllMembers(c, channel, QString(), QString(), -5); })
            << "getChannelAllMembers" << in({{"channel_guid", channel}}) << false;
        // The link is cut to its slug before it is sent, so a whole link and a bare slug give the
        // same input.
        QTest::newRow("channelPreviewByJoinLink whole link")
            << Call([joinc](A &a, const C &c) { return a.channelPreviewByJoinLink(c, joinc); })
            << "channelPreviewByJoinLink" << in({{"hash_link", "CHANSLUG"}}) << true;
        QTest::newRow("channelPreviewByJoinLink slug")
            << Call([](A &a, const C &c) { return a.channelPreviewByJoinLink(c, "CHANSLUG"); })
            << "channelPreviewByJoinLink" << in({{"hash_link", "CHANSLUG"}}) << true;

        QTest::newRow("getGroupInfo") << Call([](A &a, const C &c) { return a.getGroupInfo(c, group); })
                                      << "getGroupInfo" << in({{"group_guid", group}}) << false;
        // updated_parameters names the fields that the request changes, in the order title,
        // description.
        QTest::newRow("editGroupInfo both")
            << Call([](A &a, const C &c) { return a.editGroupInfo(c, group, "Shop", "Our shop"); }) << "editGroupInfo"
            << in({{"group_guid", group},
                   {"title", "Shop"},
                   {"description", "Our shop"},
                   {"updated_parameters", QJsonArray{"title", "description"}}})
            << false;
        // An empty title counts as not given: it is missing from the input and from
        // updated_parameters, so a title cannot be cleared this way.
        QTest::newRow("editGroupInfo description only")
            << Call([](A &a, const C &c) { return a.editGroupInfo(c, group, QString(), "Our shop"); })
            << "editGroupInfo"
            << in({{"group_guid", group},
                   {"description", "Our shop"},
                   {"updated_parameters", QJsonArray{"description"}}})
            << false;
        // With nothing to change the request is still made, with an empty list and not without the
        // key.
        QTest::newRow("editGroupInfo neither")
            << Call([](A &a, const C &c) { return a.editGroupInfo(c, group, QString(), QString()); }) << "editGroupInfo"
            << in({{"group_guid", group}, {"updated_parameters", QJsonArray()}}) << false;
        // The extra members are laid over the plain ones, so "New" replaces "Old". The list of
        // changed names comes from the last argument, and title appears in it once.
        QTest::newRow("editGroupInfoFull extra wins over title")
            << Call([](A &a, const C &c) {
                   return a.editGroupInfoFull(
                       c, group, "Old", QString(),
                       QJsonObject{{"title", "New"}, {"chat_history_for_new_members", "Visible"}},
                       {"title", "chat_history_for_new_members"});
               })
            << "editGroupInfo"
            << in({{"group_guid", group},
                   {"title", "New"},
                   {"chat_history_for_new_members", "Visible"},
                   {"updated_parameters", QJsonArray{"title", "chat_history_for_new_members"}}})
            << false;
        // Slow mode is one more field of editGroupInfo. Here 0 is a real value and must be sent,
        // unlike a limit of 0.
        QTest::newRow("editSlowMode 0")
            << Call([](A &a, const C &c) { return a.editSlowMode(c, group, 0); }) << "editGroupInfo"
            << in({{"group_guid", group}, {"slow_mode", 0}, {"updated_parameters", QJsonArray{"slow_mode"}}}) << false;
        // The members travel as a list even when there is just one.
        QTest::newRow("addGroupMembers") << Call([](A &a, const C &c) { return a.addGroupMembers(c, group, {user}); })
                                         << "addGroupMembers"
                                         << in({{"group_guid", group}, {"member_guids", QJsonArray{user}}}) << false;
        // Banning and unbanning share one method and differ in the action, Set or Unset.
        QTest::newRow("banGroupMember") << Call([](A &a, const C &c) { return a.banGroupMember(c, group, user); })
                                        << "banGroupMember"
                                        << in({{"group_guid", group}, {"member_guid", user}, {"action", "Set"}})
                                        << false;
        QTest::newRow("unbanGroupMember")
            << Call([](A &a, const C &c) { return a.unbanGroupMember(c, group, user); }) << "banGroupMember"
            << in({{"group_guid", group}, {"member_guid", user}, {"action", "Unset"}}) << false;
        QTest::newRow("getGroupAllMembers first page")
            << Call([](A &a, const C &c) { return a.getGroupAllMembers(c, group, QString(), QString()); })
            << "getGroupAllMembers" << in({{"group_guid", group}}) << false;
        // The cursor and the search text are independent keys; both were empty, and so left out,
        // in the row before.
        QTest::newRow("getGroupAllMembers search")
            << Call([](A &a, const C &c) { return a.getGroupAllMembers(c, group, "u0start", "ali"); })
            << "getGroupAllMembers" << in({{"group_guid", group}, {"start_id", "u0start"}, {"search_text", "ali"}})
            << false;
        // The cursor is sent as text even when it looks like a number.
        QTest::newRow("getGroupAdminMembers")
            << Call([](A &a, const C &c) { return a.getGroupAdminMembers(c, group, "7"); }) << "getGroupAdminMembers"
            << in({{"group_guid", group}, {"start_id", "7"}}) << false;
        QTest::newRow("getBannedGroupMembers")
            << Call([](A &a, const C &c) { return a.getBannedGroupMembers(c, group, QString()); })
            << "getBannedGroupMembers" << in({{"group_guid", group}}) << false;
        QTest::newRow("getGroupAdminAccessList")
            << Call([](A &a, const C &c) { return a.getGroupAdminAccessList(c, group, user); })
            << "getGroupAdminAccessList" << in({{"group_guid", group}, {"member_guid", user}}) << false;
        // The rights keep the order in which they were given.
        QTest::newRow("setGroupAdmin with rights") << Call([](A &a, const C &c) {
            return a.setGroupAdmin(c, group, user, "SetAdmin", {"BanMember", "PinMessages"});
        }) << "setGroupAdmin"
                                                   << in({{"group_guid", group},
                                                          {"member_guid", user},
                                                          {"action", "SetAdmin"},
                                                          {"access_list", QJsonArray{"BanMember", "PinMessages"}}})
                                                   << false;
        // Without rights the access_list key is left out. setGroupDefaultAccess below does the
        // opposite and sends the empty list, because there it means that members have no rights.
        QTest::newRow("setGroupAdmin no rights")
            << Call([](A &a, const C &c) { return a.setGroupAdmin(c, group, user, "UnsetAdmin", {}); })
            << "setGroupAdmin" << in({{"group_guid", group}, {"member_guid", user}, {"action", "UnsetAdmin"}}) << false;
        QTest::newRow("getGroupDefaultAccess")
            << Call([](A &a, const C &c) { return a.getGroupDefaultAccess(c, group); }) << "getGroupDefaultAccess"
            << in({{"group_guid", group}}) << false;
        QTest::newRow("setGroupDefaultAccess none")
            << Call([](A &a, const C &c) { return a.setGroupDefaultAccess(c, group, {}); }) << "setGroupDefaultAccess"
            << in({{"group_guid", group}, {"access_list", QJsonArray()}}) << false;
        QTest::newRow("getGroupLink") << Call([](A &a, const C &c) { return a.getGroupLink(c, group); })
                                      << "getGroupLink" << in({{"group_guid", group}}) << false;
        // The input is the same as for getGroupLink; the method name alone makes the difference.
        QTest::newRow("setGroupLink") << Call([](A &a, const C &c) { return a.setGroupLink(c, group); })
                                      << "setGroupLink" << in({{"group_guid", group}}) << false;
        // Like the channel preview, this goes out under a temporary session, with the link cut to
        // its slug.
        QTest::newRow("groupPreviewByJoinLink")
            << Call([joing](A &a, const C &c) { return a.groupPreviewByJoinLink(c, joing); })
            << "groupPreviewByJoinLink" << in({{"hash_link", "GROUPSLUG"}}) << true;
        // The message id stays a text and is not turned into a number.
        QTest::newRow("getGroupMessageReadParticipants")
            << Call([](A &a, const C &c) { return a.getGroupMessageReadParticipants(c, group, "9001"); })
            << "getGroupMessageReadParticipants" << in({{"group_guid", group}, {"message_id", "9001"}}) << false;
        QTest::newRow("leaveGroup") << Call([](A &a, const C &c) { return a.leaveGroup(c, group); }) << "leaveGroup"
                                    << in({{"group_guid", group}}) << false;

        // Join link calls use object_guid for groups and channels alike, where the calls for one
        // kind name it in the key.
        QTest::newRow("getJoinLinks") << Call([](A &a, const C &c) { return a.getJoinLinks(c, channel); })
                                      << "getJoinLinks" << in({{"object_guid", channel}}) << false;
        // The flag and the usage limit are sent even as false and 0, while an empty title and an
        // expiry of 0 are left out.
        QTest::newRow("createJoinLink minimal")
            << Call([](A &a, const C &c) { return a.createJoinLink(c, group, QString(), 0, 0, false); })
            << "createJoinLink" << in({{"object_guid", group}, {"request_needed", false}, {"usage_limit", 0}}) << false;
        // The expiry is sent as the number given: 86400 stays 86400 and is not added to the
        // current time.
        QTest::newRow("createJoinLink full")
            << Call([](A &a, const C &c) { return a.createJoinLink(c, group, "Friends", 86400, 5, true); })
            << "createJoinLink"
            << in({{"object_guid", group},
                   {"request_needed", true},
                   {"usage_limit", 5},
                   {"title", "Friends"},
                   {"expire_time", 86400}})
            << false;
        // The flag is an optional, so false counts as given and is sent and listed. The expiry of
        // 0 is not, and the link is cut to its slug.
        QTest::newRow("editJoinLink title, limit and flag")
            << Call([joing](A &a, const C &c) { return a.editJoinLink(c, group, joing, "Friends", 0, 10, false); })
            << "editJoinLink"
            << in({{"object_guid", group},
                   {"join_link", "GROUPSLUG"},
                   {"title", "Friends"},
                   {"usage_limit", 10},
                   {"request_needed", false},
                   {"updated_parameters", QJsonArray{"title", "usage_limit", "request_needed"}}})
            << false;
        // std::nullopt keeps request_needed out of the input. A usage limit of 0 is left out as
        // well, although createJoinLink sends it.
        QTest::newRow("editJoinLink expiry only") << Call([](A &a, const C &c) {
            return a.editJoinLink(c, group, "GROUPSLUG", QString(), 3600, 0, std::nullopt);
        }) << "editJoinLink"
                                                  << in({{"object_guid", group},
                                                         {"join_link", "GROUPSLUG"},
                                                         {"expire_time", 3600},
                                                         {"updated_parameters", QJsonArray{"expire_time"}}})
                                                  << false;
        // As with editGroupInfo, an edit without changes is still sent, with an empty
        // updated_parameters.
        QTest::newRow("editJoinLink nothing")
            << Call([](A &a, const C &c) {
                   return a.editJoinLink(c, group, "GROUPSLUG", QString(), 0, 0, std::nullopt);
               })
            << "editJoinLink"
            << in({{"object_guid", group}, {"join_link", "GROUPSLUG"}, {"updated_parameters", QJsonArray()}}) << false;
        // The slug is also cut out here, but the call is signed by the account, unlike the preview
        // of the same link.
        QTest::newRow("revokeJoinLink whole link")
            << Call([joinc](A &a, const C &c) { return a.revokeJoinLink(c, channel, joinc); }) << "revokeJoinLink"
            << in({{"object_guid", channel}, {"join_link", "CHANSLUG"}}) << false;
        QTest::newRow("getJoinRequests") << Call(
                                                [](A &a, const C &c) { return a.getJoinRequests(c, group, QString()); })
                                         << "getJoinRequests" << in({{"object_guid", group}}) << false;
        // Join requests are paged with a key named cursor, not start_id.
        QTest::newRow("getJoinRequests cursor")
            << Call([](A &a, const C &c) { return a.getJoinRequests(c, group, "next"); }) << "getJoinRequests"
            << in({{"object_guid", group}, {"cursor", "next"}}) << false;
        // The caller does not give object_type; it is worked out from the guid's prefix.
        QTest::newRow("actionOnJoinRequest channel")
            << Call([](A &a, const C &c) { return a.actionOnJoinRequest(c, channel, user, "Accept"); })
            << "actionOnJoinRequest"
            << in({{"object_guid", channel}, {"object_type", "Channel"}, {"user_guid", user}, {"action", "Accept"}})
            << false;
        QTest::newRow("actionOnJoinRequest group")
            << Call([](A &a, const C &c) { return a.actionOnJoinRequest(c, group, user, "Reject"); })
            << "actionOnJoinRequest"
            << in({{"object_guid", group}, {"object_type", "Group"}, {"user_guid", user}, {"action", "Reject"}})
            << false;
        // The single letter "c" is not the two-character prefix, so the type falls back to Group
        // and the short id does not cause a read past its end.
        QTest::newRow("actionOnJoinRequest short id")
            << Call([](A &a, const C &c) { return a.actionOnJoinRequest(c, "c", user, "Reject"); })
            << "actionOnJoinRequest"
            << in({{"object_guid", "c"}, {"object_type", "Group"}, {"user_guid", user}, {"action", "Reject"}}) << false;
    }
    // Runs the row's call twice: first against an answer made for its method, then against a
    // scripted refusal.
    void singleRequest()
    {
        QFETCH(Call, call);
        QFETCH(QString, method);
        QFETCH(QJsonObject, input);
        QFETCH(bool, tmp);
        // The answer echoes the method's name, which ties the result to this request. has_continue
        // lies one level down, so the check of find() below also covers a nested key.
        answer(method, {{"answered", method}, {"page", QJsonObject{{"has_continue", true}}}});

        const Result<Event> r = call(*m_account, Context::background());
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));
        QCOMPARE(r.value().anyStr({"answered"}), method);
        QCOMPARE(r.value().find({"has_continue"}).toJson(), QJsonValue(true));

        // Looks at the whole log and not at sent(method), so an extra request to some other method
        // would break the count.
        const auto recorded = m_fake->requests();
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(recorded.at(0).apiMethod, method);
        QCOMPARE(recorded.at(0).input, input);
        // The two checks go together: a temporary session puts tmp_session into the envelope and
        // leaves the request unsigned, while the account's own session does the reverse.
        QCOMPARE(recorded.at(0).envelope.contains("tmp_session"), tmp);
        QCOMPARE(recorded.at(0).signed_, !tmp);

        // A failure of the service comes back as the status's shared error.
        m_fake->clearRecords();
        // The handler set by answer() is still there, so the scripted status has to take effect
        // ahead of it.
        m_fake->scriptStatuses(method, {"TooRequests"});
        const Result<Event> failed = call(*m_account, Context::background());
        QVERIFY(isError(failed.error(), errors::errTooRequests()));
        // The refusal is handed to the caller without a second attempt; a count of 2 would mean a
        // retry.
        QCOMPARE(m_fake->requests().size(), 1);
    }

    // The service reads the call and its connection breaks before the answer: a read is posted
    // again and answered; a call that changes something reached the service once, and its
    // outcome is unknown.
    void dropAfterReading_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");
        // True for calls that change something. The expected number of posts, the success and the
        // kind of error all follow from it.
        QTest::addColumn<bool>("changes");
        using A = Account;
        using C = Context;
        QTest::newRow("sendMessage") << Call([](A &a, const C &c) { return a.sendMessage(c, user, "hi"); })
                                     << "sendMessage" << true;
        QTest::newRow("editMessage") << Call([](A &a, const C &c) { return a.editMessage(c, user, "7", "hi"); })
                                     << "editMessage" << true;
        QTest::newRow("deleteMessages") << Call([](A &a, const C &c) { return a.deleteMessages(c, user, {"7"}); })
                                        << "deleteMessages" << true;
        // Repeating this one after a lost answer could forward the message twice, which is why
        // such calls are not posted again.
        QTest::newRow("forwardMessages") << Call([](A &a, const C &c) {
            return a.forwardMessages(c, user, {"7"}, false, group, false);
        }) << "forwardMessages" << true;
        QTest::newRow("banGroupMember") << Call([](A &a, const C &c) { return a.banGroupMember(c, group, user); })
                                        << "banGroupMember" << true;
        QTest::newRow("leaveGroup") << Call([](A &a, const C &c) { return a.leaveGroup(c, group); }) << "leaveGroup"
                                    << true;
        // Reads may be repeated, since asking twice leaves the service as it was; this row and the
        // next two expect a second post.
        QTest::newRow("getChats") << Call([](A &a, const C &c) { return a.getChats(c); }) << "getChats" << false;
        QTest::newRow("getGroupInfo") << Call([](A &a, const C &c) { return a.getGroupInfo(c, group); })
                                      << "getGroupInfo" << false;
        QTest::newRow("searchChatMessages")
            << Call([](A &a, const C &c) { return a.searchChatMessages(c, group, "x"); }) << "searchChatMessages"
            << false;
    }
    void dropAfterReading()
    {
        QFETCH(Call, call);
        QFETCH(QString, method);
        QFETCH(bool, changes);
        // An account of its own: Qt's budget of second posts belongs to its connections, and
        // the drops of other cases would have spent it.
        QTemporaryDir dir;
        // The directory is declared before the account and so destroyed after it; the path handed
        // to the sign-in stays valid while the account exists.
        const auto fresh = signInToFake(*m_fake, dir.filePath(QStringLiteral("drop.json")), phone);
        QVERIFY2(fresh.ok(), qPrintable(errorText(fresh.error())));
        // The share is set after signing in and for this method alone, so the sign-in itself is
        // not disturbed.
        m_fake->setDropShare(method, 1);
        // The test relies on the loss being decided before the handler runs: the handler sets the
        // share back to 0, and yet the first call is still lost. A second post then finds a share
        // of 0 and is answered.
        m_fake->setMethodHandler(method, [this, method](const Fake::Recorded &, const QString &) {
            // Only the first call is lost.
            m_fake->setDropShare(method, 0);
            return Fake::answer(QStringLiteral("OK"), {{"answered", method}});
        });
        const Result<Event> r = call(*fresh.value(), Context::background());
        fresh.value()->close();
        // Resets the share once more in case the handler was not reached, so that a failed row
        // leaves no losses behind.
        m_fake->setDropShare(method, 0);
        // One post for a change, two for a read: the lost one and its repeat.
        QCOMPARE(sent(method).size(), changes ? 1 : 2);
        QCOMPARE(r.ok(), !changes);
        // Checked for both kinds: a change must report that its outcome is unknown, and a read
        // that succeeded must not.
        QCOMPARE(transport::isDeliveryUnknown(r.error()), changes);
        if (changes)
            QVERIFY2(errorText(r.error()).contains(QStringLiteral("delivery unknown")),
                     qPrintable(errorText(r.error())));
    }

    // The time is taken before and after the call because the clock may move on in between. With
    // 1000 before and 1001 after, a state of 850 or 851 is accepted.
    void getChatsUpdatesLooksBack150Seconds()
    {
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QVERIFY(m_account->getChatsUpdates(Context::background()).ok());
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        const QJsonObject input = sent("getChatsUpdates").value(0).input;
        QCOMPARE(input.keys(), QStringList{"state"});
        const QJsonValue state = input.value("state");
        // toInteger() gives 0 for a number with a fraction, so this comparison fails unless the
        // state is in whole seconds.
        QCOMPARE(state.toDouble(), double(state.toInteger()));
        QVERIFY(state.toInteger() >= before - 150 && state.toInteger() <= after - 150);
    }

    // Uses an account of its own that has not signed in, reaching the fake through its proxy
    // address. The same getUserInfo goes out under the account's session once it is signed in.
    void getUserInfoBeforeSignInGoesUnderTheTemporarySession()
    {
        auto made = Account::create({withProxy(m_fake->proxyUrl())});
        QVERIFY(made.ok());
        QVERIFY(made.value()->auth().isEmpty());
        // The result is not looked at; what counts is the envelope that the fake recorded.
        made.value()->getUserInfo(Context::background(), user);
        const auto recorded = sent("getUserInfo");
        QCOMPARE(recorded.size(), 1);
        QVERIFY(recorded.at(0).envelope.contains("tmp_session"));
        QVERIFY(!recorded.at(0).envelope.contains("auth"));
        QCOMPARE(recorded.at(0).input, in({{"user_guid", user}}));
        made.value()->close();
    }

    // Locking removes SendMessages from the current rights and unlocking adds it. The current
    // object is what the read returns, and expected is the list that must be written back.
    void groupRights_data()
    {
        QTest::addColumn<bool>("lock");
        QTest::addColumn<QJsonObject>("current");
        QTest::addColumn<QJsonArray>("expected");
        QTest::newRow("lock keeps the other rights")
            << true << in({{"access_list", QJsonArray{"SendMessages", "ViewMembers"}}}) << QJsonArray{"ViewMembers"};
        // Removing the last right must still send a list, because an empty one is what locks the
        // group.
        QTest::newRow("lock of the last right sends an empty list")
            << true << in({{"access_list", QJsonArray{"SendMessages"}}}) << QJsonArray();
        // Without a current list, locking starts from an empty one and still writes it.
        QTest::newRow("lock without a list") << true << QJsonObject() << QJsonArray();
        // A text in place of the list counts as no list; it is not taken as a single right.
        QTest::newRow("lock of a list that is not one")
            << true << in({{"access_list", "SendMessages"}}) << QJsonArray();
        // Entries that are not texts are dropped while the list is rebuilt, so 5 and null go along
        // with SendMessages and AddMember stays.
        QTest::newRow("lock drops non-texts")
            << true << in({{"access_list", QJsonArray{"SendMessages", 5, "AddMember", QJsonValue()}}})
            << QJsonArray{"AddMember"};
        // The right is added at the end and the order of the others is kept.
        QTest::newRow("unlock appends") << false << in({{"access_list", QJsonArray{"ViewMembers"}}})
                                        << QJsonArray{"ViewMembers", "SendMessages"};
        // A right that is already there is not added twice, so the list is written back as it was.
        QTest::newRow("unlock of an unlocked group")
            << false << in({{"access_list", QJsonArray{"SendMessages", "ViewMembers"}}})
            << QJsonArray{"SendMessages", "ViewMembers"};
        QTest::newRow("unlock without a list") << false << QJsonObject() << QJsonArray{"SendMessages"};
    }
    // Both operations read the rights, change the list and write it whole, so the read and the
    // write each need an answer.
    void groupRights()
    {
        QFETCH(bool, lock);
        QFETCH(QJsonObject, current);
        QFETCH(QJsonArray, expected);
        answer("getGroupDefaultAccess", current);
        answer("setGroupDefaultAccess", {{"answered", "set"}});

        const Result<Event> r = lock ? m_account->lockGroup(Context::background(), group)
                                     : m_account->unlockGroup(Context::background(), group);
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));
        // The caller gets the answer to the write, not the one to the read.
        QCOMPARE(r.value().anyStr({"answered"}), QStringLiteral("set"));
        QCOMPARE(sent("getGroupDefaultAccess").value(0).input, in({{"group_guid", group}}));
        const auto set = sent("setGroupDefaultAccess");
        QCOMPARE(set.size(), 1);
        QCOMPARE(set.at(0).input, in({{"group_guid", group}, {"access_list", expected}}));
        QVERIFY(set.at(0).input.value("access_list").isArray());
    }

    // If the read fails, nothing may be written: a list built without the current rights would
    // wipe out those the group has.
    void groupRightsStopAtAFailedRead()
    {
        for (const bool lock : {true, false}) {
            // Without clearing, the second pass would count requests from the first.
            m_fake->clearRecords();
            m_fake->scriptStatuses("getGroupDefaultAccess", {"ServerError"});
            const Result<Event> r = lock ? m_account->lockGroup(Context::background(), group)
                                         : m_account->unlockGroup(Context::background(), group);
            QVERIFY(isError(r.error(), errors::errServerError()));
            QCOMPARE(sent("setGroupDefaultAccess").size(), 0);
        }
        m_fake->clearRecords();
        // The read now succeeds, so the refusal meets the write and must come back as that
        // status's error.
        answer("getGroupDefaultAccess", {{"access_list", QJsonArray{"SendMessages"}}});
        m_fake->scriptStatuses("setGroupDefaultAccess", {"InvalidInput"});
        QVERIFY(isError(m_account->lockGroup(Context::background(), group).error(), errors::errInvalidInput()));
    }

    // The slug is what follows the last slash: the whole text when there is none, and nothing when
    // the text ends in one.
    void trailingSlug_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("slug");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("no slash") << "ABC"
                                  << "ABC";
        QTest::newRow("whole link") << "https://rubika.ir/joing/ABC"
                                    << "ABC";
        QTest::newRow("ends in slash") << "https://rubika.ir/joing/"
                                       << "";
    }
    void trailingSlug()
    {
        QFETCH(QString, text);
        QFETCH(QString, slug);
        // Here too the slot hides the free function of the same name, hence the full
        // qualification.
        QCOMPARE(tirsana::account::trailingSlug(text), slug);
    }

    // A target resolves in one of three ways: a full guid is returned without a request, a join
    // link is previewed, and anything else goes through getInfo() or a user name lookup. The error
    // column is empty for rows that succeed.
    void getGuid_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("method"); // the one request made; empty for none
        QTest::addColumn<QJsonObject>("input");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QString>("error");
        const QString joing = QStringLiteral("https://rubika.ir/joing/GROUPSLUG");
        const QString joinc = QStringLiteral("https://rubika.ir/joinc/CHANSLUG");

        QTest::newRow("user guid as it stands") << user << "" << QJsonObject() << QJsonObject() << user << "";
        QTest::newRow("group guid as it stands") << group << "" << QJsonObject() << QJsonObject() << group << "";
        // 32 characters without a known prefix are no guid, so the text is looked up as a user
        // name.
        QTest::newRow("32 characters go to getInfo")
            << QString(32, 'f') << "getObjectByUsername" << in({{"username", QString(32, 'f')}})
            << in({{"object_guid", user}}) << user << "";
        // The prefix is right but five characters are too few for a full guid, so the service is
        // asked and the guid in its answer is used.
        QTest::newRow("short u0 id is asked about") << "u0abc"
                                                    << "getUserInfo" << in({{"user_guid", "u0abc"}})
                                                    << in({{"user", in({{"object_guid", user}})}}) << user << "";
        // The guid is found inside the nested user object, whatever else the answer holds.
        QTest::newRow("user name") << "@shop"
                                   << "getObjectByUsername" << in({{"username", "shop"}})
                                   << in({{"exist", true}, {"type", "User"}, {"user", in({{"object_guid", user}})}})
                                   << user << "";
        // An empty guid does not end the search: the user part is passed over and the channel's
        // guid is taken.
        QTest::newRow("user name of a channel, empty user guid skipped")
            << "@news"
            << "getObjectByUsername" << in({{"username", "news"}})
            << in({{"user", in({{"object_guid", ""}})}, {"channel", in({{"object_guid", channel}})}}) << channel << "";
        QTest::newRow("user name of a bot") << "@helper_bot"
                                            << "getObjectByUsername" << in({{"username", "helper_bot"}})
                                            << in({{"bot", in({{"object_guid", bot}})}}) << bot << "";
        // The request carries the name without its @, but the error shows the target as the caller
        // wrote it.
        QTest::newRow("unknown user name")
            << "@nobody"
            << "getObjectByUsername" << in({{"username", "nobody"}}) << in({{"exist", false}}) << ""
            << "could not resolve username \"@nobody\"";
        QTest::newRow("group link") << joing << "groupPreviewByJoinLink" << in({{"hash_link", "GROUPSLUG"}})
                                    << in({{"group", in({{"group_guid", group}})}}) << group << "";
        // The service answered, yet without a guid, so the error is made here and quotes the whole
        // link and not just its slug.
        QTest::newRow("dead group link") << joing << "groupPreviewByJoinLink" << in({{"hash_link", "GROUPSLUG"}})
                                         << QJsonObject() << ""
                                         << "could not resolve group link \"https://rubika.ir/joing/GROUPSLUG\"";
        QTest::newRow("channel link") << joinc << "channelPreviewByJoinLink" << in({{"hash_link", "CHANSLUG"}})
                                      << in({{"channel", in({{"channel_guid", channel}})}}) << channel << "";
        QTest::newRow("dead channel link")
            << joinc << "channelPreviewByJoinLink" << in({{"hash_link", "CHANSLUG"}}) << QJsonObject() << ""
            << "could not resolve channel link \"https://rubika.ir/joinc/CHANSLUG\"";
        // The lookup gets the raw text, while the error shows the quote and the line break
        // escaped, so the message stays on one line.
        QTest::newRow("unknown target quoted")
            << "a\"b\n"
            << "getObjectByUsername" << in({{"username", "a\"b\n"}}) << QJsonObject() << ""
            << "could not resolve link \"a\\\"b\\n\"";
    }
    // Checks the resolved guid or the error text, and that the row's target caused exactly the
    // request it names, or none.
    void getGuid()
    {
        QFETCH(QString, target);
        QFETCH(QString, method);
        QFETCH(QJsonObject, input);
        QFETCH(QJsonObject, answer);
        QFETCH(QString, guid);
        QFETCH(QString, error);
        // The fetched variable hides the member function of the same name, so the call needs
        // this->.
        if (!method.isEmpty())
            this->answer(method, answer);

        const Result<QString> r = m_account->getGuid(Context::background(), target);
        // Successful rows expect an empty text, so this line also proves that they returned no
        // error.
        QCOMPARE(errorText(r.error()), error);
        if (r.ok())
            QCOMPARE(r.value(), guid);
        const auto recorded = m_fake->requests();
        QCOMPARE(recorded.size(), method.isEmpty() ? 0 : 1);
        if (!method.isEmpty()) {
            QCOMPARE(recorded.at(0).apiMethod, method);
            QCOMPARE(recorded.at(0).input, input);
        }
    }

    // A refused request must keep the service's own error and not turn into the "could not
    // resolve" text, so that callers can tell a limit from an unknown name.
    void getGuidPassesRequestErrors()
    {
        m_fake->scriptStatuses("getObjectByUsername", {"TooRequests"});
        QVERIFY(isError(m_account->getGuid(Context::background(), "@shop").error(), errors::errTooRequests()));
        m_fake->scriptStatuses("groupPreviewByJoinLink", {"UrlNotFound"});
        QVERIFY(isError(m_account->getGuid(Context::background(), "https://rubika.ir/joing/X").error(),
                        errors::errUrlNotFound()));
    }

    // The expected texts include the surrounding quotes, which are there even for an empty text.
    void quotedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "shop"
                               << "\"shop\"";
        QTest::newRow("empty") << ""
                               << "\"\"";
        // The backslash has to be escaped as well as the quote, or the result could not be read
        // back without doubt.
        QTest::newRow("quote and backslash") << "a\"b\\c"
                                             << "\"a\\\"b\\\\c\"";
        QTest::newRow("tab and return") << "a\tb\r"
                                        << "\"a\\tb\\r\"";
        // A control character without a short form such as \t is written with two hex digits.
        QTest::newRow("control character") << QString(QChar(0x01)) << "\"\\x01\"";
        // Printable letters beyond ASCII stay readable; just characters that cannot be seen are
        // escaped, like the joiner in the next row, which takes four hex digits.
        QTest::newRow("persian stays") << QString::fromUtf8("سلام") << QString::fromUtf8("\"سلام\"");
        QTest::newRow("zero-width joiner escaped") << QString(QChar(0x200d)) << "\"\\u200d\"";
    }
    void quotedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(tirsana::account::quotedText(text), quoted);
    }

    // Covers a list of pins, an empty list, a missing key and a value that is no list. The last
    // three must lead to the same empty result.
    void getPinnedMessages_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("infoMethod");
        QTest::addColumn<QJsonObject>("info");
        QTest::addColumn<QJsonArray>("ids"); // asked of getMessagesByID; empty: not asked
        // The ids may arrive as text or number and are all sent as text; 12.9 loses its fraction
        // and becomes "12".
        QTest::newRow("group with pins") << group << "getGroupInfo"
                                         << in({{"group", in({{"pinned_message_ids", QJsonArray{"10", 11, 12.9}}})}})
                                         << QJsonArray{"10", "11", "12"};
        QTest::newRow("channel without pins")
            << channel << "getChannelInfo" << in({{"channel", in({{"pinned_message_ids", QJsonArray()}})}})
            << QJsonArray();
        QTest::newRow("user without the key")
            << user << "getUserInfo" << in({{"user", in({{"user_guid", user}})}}) << QJsonArray();
        // The text "10" is not taken as a single pin: what is not a list counts as no pins.
        QTest::newRow("pins not a list") << group << "getGroupInfo" << in({{"pinned_message_ids", "10"}})
                                         << QJsonArray();
    }
    // Follows the two steps: the chat's info gives the ids, and a second request fetches those
    // messages.
    void getPinnedMessages()
    {
        QFETCH(QString, chat);
        QFETCH(QString, infoMethod);
        QFETCH(QJsonObject, info);
        QFETCH(QJsonArray, ids);
        answer(infoMethod, info);
        // Set for the rows without pins too, so a needless second request would be answered and
        // then show up in the count below.
        answer("getMessagesByID", {{"messages", QJsonArray{in({{"message_id", "10"}})}}});

        const Result<Event> r = m_account->getPinnedMessages(Context::background(), chat);
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));
        // The info call names its guid by the kind of chat, so the key is derived from the method.
        const QString idKey = infoMethod == "getGroupInfo"     ? "group_guid"
                              : infoMethod == "getChannelInfo" ? "channel_guid"
                                                               : "user_guid";
        QCOMPARE(sent(infoMethod).value(0).input, in({{idKey, chat}}));
        const auto byId = sent("getMessagesByID");
        if (ids.isEmpty()) {
            QCOMPARE(m_fake->requests().size(), 1);
            // Without pins the result is made up locally in the shape of an answer, so callers can
            // read messages in both cases.
            QCOMPARE(r.value().toJsonObject(), in({{"messages", QJsonArray()}}));
        } else {
            QCOMPARE(byId.size(), 1);
            QCOMPARE(byId.at(0).input, in({{"object_guid", chat}, {"message_ids", ids}}));
            QCOMPARE(r.value().anyStr({"message_id"}), QStringLiteral("10"));
        }
    }

    void markAsRead_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("infoMethod");
        QTest::addColumn<QJsonObject>("info");
        QTest::addColumn<qint64>("seen");
        QTest::newRow("user chat") << user << "getUserInfo"
                                   << in({{"chat", in({{"last_message", in({{"message_id", "123"}})}})}})
                                   << qint64(123);
        // 9007199254740993 is 2^53 + 1, which a double cannot hold: it would become
        // 9007199254740992. The id therefore has to stay an integer from the text to the JSON.
        QTest::newRow("group beyond 2^53")
            << group << "getGroupInfo" << in({{"last_message", in({{"message_id", "9007199254740993"}})}})
            << qint64(9007199254740993LL);
        // Without a last message the chat is still marked, with 0.
        QTest::newRow("no last message") << channel << "getChannelInfo" << in({{"channel", in({{"title", "x"}})}})
                                         << qint64(0);
        // The text must be a number as a whole; the leading 12 is not used, and the id becomes 0.
        QTest::newRow("id not an integer")
            << user << "getUserInfo" << in({{"last_message", in({{"message_id", "12ab"}})}}) << qint64(0);
        // A user name is accepted too. The list sent to the service is then keyed by the name as
        // given, not by a guid.
        QTest::newRow("user name") << "shop"
                                   << "getObjectByUsername" << in({{"last_message", in({{"message_id", "7"}})}})
                                   << qint64(7);
    }
    // Marking takes two steps: the chat's info gives the id of the last message, and seenChats
    // sends it under the chat's own key.
    void markAsRead()
    {
        QFETCH(QString, chat);
        QFETCH(QString, infoMethod);
        QFETCH(QJsonObject, info);
        QFETCH(qint64, seen);
        answer(infoMethod, info);

        const Error e = m_account->markAsRead(Context::background(), chat);
        QVERIFY2(!e, qPrintable(errorText(e)));
        QCOMPARE(sent(infoMethod).size(), 1);
        const auto seenChats = sent("seenChats");
        QCOMPARE(seenChats.size(), 1);
        const QJsonObject list = seenChats.at(0).input.value("seen_list").toObject();
        QCOMPARE(seenChats.at(0).input.keys(), QStringList{"seen_list"});
        QCOMPARE(list.keys(), QStringList{chat});
        // A missing value or one that is no integer gives -1, which keeps it apart from the 0 that
        // two rows expect.
        QCOMPARE(list.value(chat).toInteger(-1), seen);
    }

    // An error in either step reaches the caller, and a failed read must stop the operation before
    // seenChats is sent.
    void markAsReadErrors()
    {
        m_fake->scriptStatuses("getGroupInfo", {"ServerError"});
        QVERIFY(isError(m_account->markAsRead(Context::background(), group), errors::errServerError()));
        QCOMPARE(sent("seenChats").size(), 0);

        // The first step now succeeds, so the refusal scripted next can meet just the second one.
        answer("getGroupInfo", {{"last_message", in({{"message_id", "5"}})}});
        m_fake->scriptStatuses("seenChats", {"TooRequests"});
        QVERIFY(isError(m_account->markAsRead(Context::background(), group), errors::errTooRequests()));
    }
};

// Runs without a GUI, as these slots need just an event loop and the network.
QTEST_GUILESS_MAIN(TestTirsanaOperations)
#include "tst_tirsanaoperations.moc"
