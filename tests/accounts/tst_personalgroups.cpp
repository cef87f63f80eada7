/*
 * Runs AccountManager operations through tables of callables and compares what reaches the
 * fixture's bridge. A row in the first table pairs a call with the JSON command it must produce; a
 * row in the second holds a call that must answer false and leave the bridge's command list empty.
 * QtTest runs init() and cleanup() around each row, so a row starts with a fresh manager and an
 * empty command list, and an exact count of commands is meaningful. The last test keeps a valid
 * request and breaks the link instead, so its false answers come from the write.
 */
#include "accountfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <functional>

// The personal-group and contact-book operations: what each writes to the bridge, and what
// each refuses without writing anything.
using Call = std::function<bool(AccountManager &)>;
// QtTest stores column values through the meta-type system, so this must stand at global scope
// before the first addColumn<Call>.
Q_DECLARE_METATYPE(Call)

namespace {
// Text that does not parse becomes an empty object. A typo in an expected command therefore shows
// up as a failed comparison, not as a parse error.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}
} // namespace

class TestPersonalGroups : public QObject
{
    Q_OBJECT

private slots:
    // QtTest recognises init and cleanup by name. A method ending in _data fills the table for the
    // test of the same name without that ending.
    void init();
    void cleanup();
    void commands_data();
    void commands();
    void refusals_data();
    void refusals();
    void unwrittenCommandAnswersFalse();

private:
    std::unique_ptr<AccountFixture> f;
};

void TestPersonalGroups::init()
{
    f = std::make_unique<AccountFixture>();
    // A failure here makes QtTest skip the test body for this row, so the tests can use the
    // manager without checking it again.
    QVERIFY(f->open());
}

void TestPersonalGroups::cleanup()
{
    // Dropping the fixture also drops a changed failWrites flag or a detached bridge link, so
    // neither leaks into the next test.
    f.reset();
}

void TestPersonalGroups::commands_data()
{
    // The values streamed into a row must have exactly the column's type. That is why the lambdas
    // are wrapped in Call(...): a bare lambda has a type of its own and would not match.
    QTest::addColumn<Call>("call");
    QTest::addColumn<QJsonObject>("command");
    using M = AccountManager;
    // Ids are trimmed before they are sent: " g1 " goes out as "g1".
    QTest::newRow("group info") << Call([](M &m) { return m.requestPersonalGroupInfo(3, QStringLiteral(" g1 ")); })
                                << json(R"({"command":"get_group_info","accountId":3,"groupGuid":"g1"})");
    QTest::newRow("members") << Call([](M &m) {
        return m.requestPersonalGroupMembers(3, QStringLiteral("g1"), QStringLiteral(" ali "));
    }) << json(R"({"command":"get_group_members","accountId":3,"groupGuid":"g1","searchText":"ali"})");
    // Without a search text the key is still sent, as an empty string, so the command has the same
    // shape with and without a search.
    QTest::newRow("members, no search") << Call([](M &m) {
        return m.requestPersonalGroupMembers(3, QStringLiteral("g1"));
    }) << json(R"({"command":"get_group_members","accountId":3,"groupGuid":"g1","searchText":""})");
    QTest::newRow("banned") << Call([](M &m) { return m.requestPersonalBannedGroupMembers(3, QStringLiteral("g1")); })
                            << json(R"({"command":"get_banned_group_members","accountId":3,"groupGuid":"g1"})");
    QTest::newRow("admins") << Call([](M &m) { return m.requestPersonalGroupAdmins(3, QStringLiteral("g1")); })
                            << json(R"({"command":"get_group_admins","accountId":3,"groupGuid":"g1"})");
    QTest::newRow("admin access") << Call([](M &m) {
        return m.requestPersonalGroupAdminAccess(3, QStringLiteral("g1"), QStringLiteral(" u1 "));
    }) << json(R"({"command":"get_group_admin_access","accountId":3,"groupGuid":"g1","userGuid":"u1"})");
    // The action is trimmed but keeps its capitals, while the access names pass through untouched:
    // " BanMember" keeps its leading space in the command.
    QTest::newRow("set admin") << Call([](M &m) {
        return m.setPersonalGroupAdmin(3, QStringLiteral("g1"), QStringLiteral("u1"), QStringLiteral(" SetAdmin "),
                                       {QStringLiteral("PinMessages"), QStringLiteral(" BanMember")});
    }) << json(R"({"command":"set_group_admin","accountId":3,"groupGuid":"g1","userGuid":"u1","action":"SetAdmin","accessList":["PinMessages"," BanMember"]})");
    // Leaving out the access list sends an empty array, not a command without the key.
    QTest::newRow("unset admin") << Call([](M &m) {
        return m.setPersonalGroupAdmin(3, QStringLiteral("g1"), QStringLiteral("u1"), QStringLiteral("UnsetAdmin"));
    }) << json(R"({"command":"set_group_admin","accountId":3,"groupGuid":"g1","userGuid":"u1","action":"UnsetAdmin","accessList":[]})");
    QTest::newRow("ban member") << Call([](M &m) {
        return m.managePersonalGroupMember(3, QStringLiteral("g1"), QStringLiteral("u1"), QStringLiteral("ban"));
    }) << json(R"({"command":"group_member_action","accountId":3,"groupGuid":"g1","userGuid":"u1","action":"ban"})");
    QTest::newRow("join requests") << Call([](M &m) {
        return m.requestPersonalGroupJoinRequests(3, QStringLiteral("g1"));
    }) << json(R"({"command":"get_group_join_requests","accountId":3,"groupGuid":"g1"})");
    // Accepting shares its command name with listing the requests; the added userGuid and action
    // make the difference. The action is trimmed and lowercased here, so " Accept " becomes
    // "accept", unlike the case-sensitive admin and member actions.
    QTest::newRow("accept join request") << Call([](M &m) {
        return m.actionPersonalGroupJoinRequest(3, QStringLiteral("g1"), QStringLiteral("u1"),
                                                QStringLiteral(" Accept "));
    }) << json(R"({"command":"get_group_join_requests","accountId":3,"groupGuid":"g1","userGuid":"u1","action":"accept"})");
    // One text is enough for an edit. The blank description is trimmed to "" and still sent; the
    // refusal table covers the case where both are blank.
    QTest::newRow("edit title only") << Call([](M &m) {
        return m.editPersonalGroupInfo(3, QStringLiteral("g1"), QStringLiteral(" گروه "), QStringLiteral(" "));
    }) << json(R"({"command":"edit_group_info","accountId":3,"groupGuid":"g1","groupTitle":"گروه","groupDescription":""})");
    QTest::newRow("link") << Call([](M &m) { return m.requestPersonalGroupLink(3, QStringLiteral("g1")); })
                          << json(R"({"command":"get_group_link","accountId":3,"groupGuid":"g1"})");
    // Regenerating reuses get_group_link and differs from reading the link by the action key
    // alone.
    QTest::newRow("regenerate link") << Call([](M &m) {
        return m.regeneratePersonalGroupLink(3, QStringLiteral("g1"));
    }) << json(R"({"command":"get_group_link","accountId":3,"groupGuid":"g1","action":"regenerate"})");
    QTest::newRow("join links") << Call([](M &m) {
        return m.requestPersonalGroupJoinLinks(3, QStringLiteral("g1"));
    }) << json(R"({"command":"manage_group_join_links","accountId":3,"groupGuid":"g1","action":"list"})");
    // A usage limit of 0 is valid and is sent as the number 0; the refusals begin at -1.
    QTest::newRow("create join link") << Call([](M &m) {
        return m.createPersonalGroupJoinLink(3, QStringLiteral("g1"), QStringLiteral(" vip "), 3600, 0, true);
    }) << json(R"({"command":"manage_group_join_links","accountId":3,"groupGuid":"g1","action":"create","linkTitle":"vip","expirationSec":3600,"usageLimit":0,"requestNeeded":true})");
    QTest::newRow("revoke join link") << Call([](M &m) {
        return m.revokePersonalGroupJoinLink(3, QStringLiteral("g1"), QStringLiteral(" h1 "));
    }) << json(R"({"command":"manage_group_join_links","accountId":3,"groupGuid":"g1","action":"revoke","hashLink":"h1"})");
    QTest::newRow("default access") << Call([](M &m) {
        return m.requestPersonalGroupDefaultAccess(3, QStringLiteral("g1"));
    }) << json(R"({"command":"get_group_default_access","accountId":3,"groupGuid":"g1"})");
    // Setting the default access also goes out under the get_ command name, with "set" as its
    // action.
    QTest::newRow("set default access") << Call([](M &m) {
        return m.setPersonalGroupDefaultAccess(3, QStringLiteral("g1"), {QStringLiteral("SendMessages")});
    }) << json(R"({"command":"get_group_default_access","accountId":3,"groupGuid":"g1","action":"set","accessList":["SendMessages"]})");
    QTest::newRow("slow mode") << Call([](M &m) {
        return m.editPersonalGroupSlowMode(3, QStringLiteral("g1"), 30);
    }) << json(R"({"command":"edit_group_slow_mode","accountId":3,"groupGuid":"g1","slowMode":30})");
    QTest::newRow("lock") << Call([](M &m) { return m.lockPersonalGroup(3, QStringLiteral("g1")); })
                          << json(R"({"command":"lock_group","accountId":3,"groupGuid":"g1"})");
    QTest::newRow("unlock") << Call([](M &m) { return m.unlockPersonalGroup(3, QStringLiteral("g1")); })
                            << json(R"({"command":"unlock_group","accountId":3,"groupGuid":"g1"})");
    // Leaving names the group under "target", where the neighbouring group commands use
    // "groupGuid".
    QTest::newRow("leave") << Call([](M &m) { return m.leavePersonalGroup(3, QStringLiteral(" g1 ")); })
                           << json(R"({"command":"leave_group","accountId":3,"target":"g1"})");
    QTest::newRow("pinned messages") << Call([](M &m) {
        return m.requestPersonalGroupPinnedMessages(3, QStringLiteral("c1"));
    }) << json(R"({"command":"get_pinned_messages","accountId":3,"chatId":"c1"})");
    // The message id stays a string: " 77 " is sent as "77", and a JSON number 77 would fail the
    // comparison.
    QTest::newRow("read participants") << Call([](M &m) {
        return m.requestPersonalGroupMessageReadParticipants(3, QStringLiteral("g1"), QStringLiteral(" 77 "));
    }) << json(R"({"command":"get_group_message_read_participants","accountId":3,"groupGuid":"g1","messageId":"77"})");
    // The plus sign of the phone survives trimming. The last name may be blank, but a blank first
    // name is refused.
    QTest::newRow("add contact") << Call([](M &m) {
        return m.addPersonalContact(3, QStringLiteral(" +98912 "), QStringLiteral(" علی "), QStringLiteral(" "));
    }) << json(R"({"command":"add_contact","accountId":3,"phone":"+98912","firstName":"علی","lastName":""})");
    QTest::newRow("delete contact") << Call([](M &m) { return m.deletePersonalContact(3, QStringLiteral(" u1 ")); })
                                    << json(R"({"command":"delete_contact","accountId":3,"target":"u1"})");
}

void TestPersonalGroups::commands()
{
    QFETCH(Call, call);
    QFETCH(QJsonObject, command);
    QVERIFY(call(*f->manager));
    // The count comes before first(), which must not be called on an empty list; QCOMPARE leaves
    // the function when it fails.
    QCOMPARE(f->bridge.commands.size(), 1);
    // The whole object is compared, so an extra key or a value of another JSON type fails as well.
    // The order of the keys does not matter.
    QCOMPARE(f->bridge.commands.first(), command);
}

void TestPersonalGroups::refusals_data()
{
    QTest::addColumn<Call>("call");
    using M = AccountManager;
    // The lambdas below capture these strings by value because they run after this function has
    // returned; captured references would dangle.
    const QString g = QStringLiteral("g1");
    const QString u = QStringLiteral("u1");
    QTest::newRow("account 0") << Call([g](M &m) { return m.requestPersonalGroupInfo(0, g); });
    QTest::newRow("negative account") << Call([g](M &m) { return m.lockPersonalGroup(-2, g); });
    QTest::newRow("blank group") << Call([](M &m) { return m.requestPersonalGroupAdmins(3, QStringLiteral("  ")); });
    QTest::newRow("blank user") << Call(
        [g](M &m) { return m.requestPersonalGroupAdminAccess(3, g, QStringLiteral(" ")); });
    // The exact spelling "SetAdmin" passes in the commands table, so case alone causes this
    // refusal.
    QTest::newRow("admin action case") << Call(
        [g, u](M &m) { return m.setPersonalGroupAdmin(3, g, u, QStringLiteral("setadmin")); });
    QTest::newRow("member action") << Call(
        [g, u](M &m) { return m.managePersonalGroupMember(3, g, u, QStringLiteral("kick")); });
    // "ban" is accepted for the same member, so this action is not lowercased first.
    QTest::newRow("member action case") << Call(
        [g, u](M &m) { return m.managePersonalGroupMember(3, g, u, QStringLiteral("Ban")); });
    QTest::newRow("join request action") << Call(
        [g, u](M &m) { return m.actionPersonalGroupJoinRequest(3, g, u, QStringLiteral("ignore")); });
    // The action is valid here, so the empty user id is what refuses the call.
    QTest::newRow("join request without user")
        << Call([g](M &m) { return m.actionPersonalGroupJoinRequest(3, g, QString(), QStringLiteral("accept")); });
    QTest::newRow("edit without texts") << Call(
        [g](M &m) { return m.editPersonalGroupInfo(3, g, QStringLiteral(" "), QString()); });
    // Expiry and usage are tested apart, with the other value at 0, so each check has to refuse on
    // its own.
    QTest::newRow("negative expiry") << Call(
        [g](M &m) { return m.createPersonalGroupJoinLink(3, g, QString(), -1, 0, false); });
    QTest::newRow("negative usage") << Call(
        [g](M &m) { return m.createPersonalGroupJoinLink(3, g, QString(), 0, -1, false); });
    QTest::newRow("revoke without hash") << Call(
        [g](M &m) { return m.revokePersonalGroupJoinLink(3, g, QStringLiteral(" ")); });
    QTest::newRow("negative slow mode") << Call([g](M &m) { return m.editPersonalGroupSlowMode(3, g, -5); });
    QTest::newRow("leave without group") << Call([](M &m) { return m.leavePersonalGroup(3, QString()); });
    QTest::newRow("pinned without chat") << Call(
        [](M &m) { return m.requestPersonalGroupPinnedMessages(3, QStringLiteral(" ")); });
    QTest::newRow("read participants without message")
        << Call([g](M &m) { return m.requestPersonalGroupMessageReadParticipants(3, g, QString()); });
    QTest::newRow("contact without phone")
        << Call([](M &m) { return m.addPersonalContact(3, QStringLiteral(" "), QStringLiteral("a")); });
    QTest::newRow("contact without first name")
        << Call([](M &m) { return m.addPersonalContact(3, QStringLiteral("+98"), QStringLiteral(" ")); });
    QTest::newRow("delete contact without user") << Call([](M &m) { return m.deletePersonalContact(3, QString()); });
}

void TestPersonalGroups::refusals()
{
    QFETCH(Call, call);
    QVERIFY(!call(*f->manager));
    // The false answer is not enough by itself: a call that wrote its command and then reported
    // failure would pass without this check.
    QCOMPARE(f->bridge.commands.size(), 0);
}

// Uses requests that would otherwise be valid, first with a link whose writes fail and then with
// no link at all. The manager must accept a null link and answer false rather than use it.
void TestPersonalGroups::unwrittenCommandAnswersFalse()
{
    f->bridge.failWrites = true;
    QVERIFY(!f->manager->requestPersonalGroupInfo(3, QStringLiteral("g1")));
    f->manager->setBridgeLink(nullptr);
    QVERIFY(!f->manager->lockPersonalGroup(3, QStringLiteral("g1")));
}

// These tests need an event loop but no windows, so a QCoreApplication is enough. The class is
// declared in a .cpp file, so moc's output has to be included below it.
QTEST_GUILESS_MAIN(TestPersonalGroups)
#include "tst_personalgroups.moc"
