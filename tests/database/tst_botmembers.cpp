/*
 * Checks a member's role through mutes, bans and ownership changes, who is exempt, the service
 * status and its history, and the list of a group's people. The helpers seed and state write and
 * read member rows by plain SQL, so a starting state does not depend on the methods under test.
 * The list is compared with literal objects, with rows computed in C++ and with a reference query.
 * It is read both as JSON through getUsersWithRoles and row by row through visitUsersWithRoles,
 * and the two must agree.
 */
#include "database/statementrows.h"
#include "support/database/botdatabase.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

// A member row as (role, role_before_mute, role_before_ban, muted_until); "none" for no row.
using MemberState = QStringList;

// One element cannot equal the four of a real row, so a missing row is never mistaken for a member
// with empty fields.
const MemberState kNoRow{QStringLiteral("none")};
// The end of a mute, in seconds. It lies after the time that roleTransitions gives the clock, so a
// mute with this end is still running there.
constexpr qint64 kEnd = 1'800'000'000;

// Reads the row in group g as it is stored. A NULL column and an empty text both come back as an
// empty string, so the expected states need not tell them apart.
MemberState state(BotDatabase &bot, const QString &user)
{
    QSqlQuery query(bot->sqlDatabase());
    query.prepare("SELECT role, role_before_mute, role_before_ban, muted_until FROM group_members "
                  "WHERE chat_id = 'g' AND user_id = ?");
    query.addBindValue(user);
    if (!query.exec() || !query.next())
        return kNoRow;
    return {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(), query.value(3).toString()};
}

// Puts a user into group g in the given state. The group and the user are created in every case,
// but kNoRow stops before the membership row. Any other state must have four entries, since they
// are read by position.
bool seed(BotDatabase &bot, const QString &user, const MemberState &initial)
{
    if (!bot->ensureGroupExists("g") || !bot->ensureUserExists(user))
        return false;
    if (initial == kNoRow)
        return true;
    // Raw SQL allows states that setMemberRole would refuse to set, such as banned or an unknown
    // role.
    return bot.exec("INSERT INTO group_members (chat_id, user_id, role, role_before_mute, role_before_ban, "
                    "muted_until) VALUES ('g', ?, ?, ?, ?, ?)",
                    {user, initial.at(0), initial.at(1), initial.at(2), initial.at(3).toLongLong()});
}

} // namespace

class TestBotMembers : public QObject
{
    Q_OBJECT

private slots:
    void roleTransitions_data();
    void roleTransitions();
    void refusedRoles_data();
    void refusedRoles();
    void ownershipTransfer();
    void ownershipTransferOfRestrictedMembers();
    void ownershipTransferRefusals();
    void exemption_data();
    void exemption();
    void serviceStatusHistory();
    void coinsField_data();
    void coinsField();
    void peopleOfAGroup();
    void peopleOfAGroupEveryField_data();
    void peopleOfAGroupEveryField();
    void peopleOfALargeGroup_data();
    void peopleOfALargeGroup();
    void peopleOfAGroupAsDefined_data();
    void peopleOfAGroupAsDefined();
    void groupHasPeople_data();
    void groupHasPeople();
    void knownUsersAndSync();
};

// A ban lies over a mute and a mute over the plain role. The role column holds the topmost,
// role_before_ban what an unban returns to, and role_before_mute what an unmute returns to. An
// admin who is muted and then banned is stored as banned, admin, muted. Each operation is a verb
// with an optional argument after a colon, which roleTransitions takes apart.
void TestBotMembers::roleTransitions_data()
{
    QTest::addColumn<MemberState>("initial");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<MemberState>("expected");
    const QString end = QString::number(kEnd);
    // The end of a mute of 600 seconds, counted from the time that roleTransitions sets. The two
    // must be changed together.
    const QString now = QString::number(1'700'000'000 + 600);

    QTest::newRow("role for a new member") << kNoRow << "role:admin" << true << MemberState{"admin", "", "", "0"};
    // The argument reaches setMemberRole with its spaces and capital letter, and is stored trimmed
    // and in lower case.
    QTest::newRow("role in capitals") << kNoRow << "role: Admin " << true << MemberState{"admin", "", "", "0"};
    // A new role does not lift a mute. It goes into role_before_mute and shows once the member is
    // unmuted.
    QTest::newRow("role over a mute") << MemberState{"muted", "member", "", end} << "role:admin" << true
                                      << MemberState{"muted", "admin", "", end};
    QTest::newRow("role over a ban over a mute keeps the mute's end")
        << MemberState{"banned", "member", "muted", end} << "role:exempt" << true
        << MemberState{"banned", "exempt", "muted", end};
    // Without a mute under the ban, the new role waits in role_before_ban.
    QTest::newRow("role over a ban") << MemberState{"banned", "", "member", "0"} << "role:admin" << true
                                     << MemberState{"banned", "", "admin", "0"};
    // Muting by role gives no end time, and a stored 0 stands for a mute without end.
    QTest::newRow("endless mute by role")
        << MemberState{"admin", "", "", "0"} << "role:muted" << true << MemberState{"muted", "admin", "", "0"};
    // The ban stays on top and the mute is put under it. No earlier role is known, so member is
    // stored as the one to return to.
    QTest::newRow("muted by role while banned")
        << MemberState{"banned", "", "", "0"} << "role:muted" << true << MemberState{"banned", "member", "muted", "0"};
    QTest::newRow("timed mute of an admin")
        << MemberState{"admin", "", "", "0"} << "mute:600" << true << MemberState{"muted", "admin", "", now};
    QTest::newRow("mute without end") << kNoRow << "mute:0" << true << MemberState{"muted", "member", "", "0"};
    QTest::newRow("negative mute has no end") << kNoRow << "mute:-5" << true << MemberState{"muted", "member", "", "0"};
    // The admin role moves from role_before_ban to role_before_mute, because the mute now lies
    // between it and the ban.
    QTest::newRow("mute of a banned member") << MemberState{"banned", "", "admin", "0"} << "mute:600" << true
                                             << MemberState{"banned", "admin", "muted", now};
    QTest::newRow("unmute") << MemberState{"muted", "admin", "", end} << "unmute" << true
                            << MemberState{"admin", "", "", "0"};
    // Lifting a mute that is not there answers false, whereas the same case for a ban, further
    // down, answers true.
    QTest::newRow("unmute of one not muted")
        << MemberState{"admin", "", "", "0"} << "unmute" << false << MemberState{"admin", "", "", "0"};
    QTest::newRow("unmute without row") << kNoRow << "unmute" << false << kNoRow;
    // The mute is taken out from under the ban: admin moves up into role_before_ban, the end is
    // cleared and the member stays banned.
    QTest::newRow("unmute while banned over a mute")
        << MemberState{"banned", "admin", "muted", end} << "unmute" << true << MemberState{"banned", "", "admin", "0"};
    // The ban only adds a layer. The mute's earlier role and end stay, so that an unban can bring
    // the mute back as it was.
    QTest::newRow("ban over a mute") << MemberState{"muted", "admin", "", end} << "ban" << true
                                     << MemberState{"banned", "admin", "muted", end};
    QTest::newRow("ban of a new member") << kNoRow << "ban" << true << MemberState{"banned", "", "member", "0"};
    QTest::newRow("unban back to the mute keeps its end")
        << MemberState{"banned", "admin", "muted", end} << "unban" << true << MemberState{"muted", "admin", "", end};
    // A stored role that is not a known one must not come back, so the unban falls back to member.
    QTest::newRow("unban to an unknown role")
        << MemberState{"banned", "", "weird", "0"} << "unban" << true << MemberState{"member", "", "", "0"};
    QTest::newRow("unban of one not banned")
        << MemberState{"admin", "", "", "0"} << "unban" << true << MemberState{"admin", "", "", "0"};
    // An empty role after the colon asks for a reset, which lifts the mute together with the role.
    QTest::newRow("reset of a muted member")
        << MemberState{"muted", "admin", "", end} << "remove:" << true << MemberState{"member", "", "", "0"};
    // A reset does not lift a ban. It changes role_before_ban to member and leaves
    // role_before_mute and the end as they were.
    QTest::newRow("reset of a banned member") << MemberState{"banned", "admin", "muted", end} << "remove:" << true
                                              << MemberState{"banned", "admin", "member", end};
    // The role to remove is looked for under the mute, and the mute itself goes on.
    QTest::newRow("remove exempt under a mute") << MemberState{"muted", "exempt", "", end} << "remove:exempt" << true
                                                << MemberState{"muted", "member", "", end};
    QTest::newRow("remove a role not held")
        << MemberState{"admin", "", "", "0"} << "remove:exempt" << false << MemberState{"admin", "", "", "0"};
}

void TestBotMembers::roleTransitions()
{
    QFETCH(MemberState, initial);
    QFETCH(QString, operation);
    QFETCH(bool, answer);
    QFETCH(MemberState, expected);
    BotDatabase bot;
    // The clock is set in milliseconds while muted_until counts seconds, so a mute of 600 has to
    // be stored as 1700000600.
    bot.clock().setMs(1'700'000'000'000);
    QVERIFY(seed(bot, "u", initial));

    // The part before the colon picks the method. For remove: the rest is an empty string, which
    // asks for a reset, and unmute is the removal of the role muted.
    const QString verb = operation.section(':', 0, 0);
    const QString argument = operation.section(':', 1);
    bool result = false;
    if (verb == "role")
        result = bot->setMemberRole("g", "u", argument);
    else if (verb == "mute")
        result = bot->muteUser("g", "u", argument.toInt());
    else if (verb == "unmute")
        result = bot->removeMemberRole("g", "u", "muted");
    else if (verb == "remove")
        result = bot->removeMemberRole("g", "u", argument);
    else if (verb == "ban")
        result = bot->setMemberBanState("g", "u", true);
    else if (verb == "unban")
        result = bot->setMemberBanState("g", "u", false);
    QCOMPARE(result, answer);
    QCOMPARE(state(bot, "u"), expected);
    // No error was reported, so a false answer means there was nothing to change and not that a
    // statement failed.
    QCOMPARE(bot.errors().count(), 0);
}

// A ban is set through setMemberBanState, which records the role to return to, so setMemberRole
// does not take banned. Unknown roles and blank ids are refused as well.
void TestBotMembers::refusedRoles_data()
{
    QTest::addColumn<QString>("chat");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("role");
    QTest::newRow("banned is not a role to set") << "g"
                                                 << "u"
                                                 << "banned";
    QTest::newRow("unknown role") << "g"
                                  << "u"
                                  << "moderator";
    QTest::newRow("blank user") << "g"
                                << "  "
                                << "admin";
    QTest::newRow("blank chat") << " "
                                << "u"
                                << "admin";
}

void TestBotMembers::refusedRoles()
{
    QFETCH(QString, chat);
    QFETCH(QString, user);
    QFETCH(QString, role);
    BotDatabase bot;
    QVERIFY(!bot->setMemberRole(chat, user, role));
    // A refusal must not leave a membership row behind.
    QCOMPARE(bot.scalar("SELECT COUNT(*) FROM group_members").toInt(), 0);
}

void TestBotMembers::ownershipTransfer()
{
    BotDatabase bot;
    QVERIFY(bot->ensureGroupExists("g"));
    // The new owner has no membership row yet, and the id comes with spaces. The transfer trims it
    // and sets the group's owner, the member's role and the service status together.
    QVERIFY(bot->transferGroupOwnership("g", " u1 "));
    QCOMPARE(bot->getGroup("g").value("owner_id").toString(), QString("u1"));
    QCOMPARE(bot->getMemberRole("g", "u1"), QString("owner"));
    QCOMPARE(bot->getRubikaStatus("g", "u1"), QString("Creator"));

    // The second transfer has to undo all of that for u1. The role falls back to member and the
    // status is emptied; a Creator left behind would show two owners.
    QVERIFY(bot->transferGroupOwnership("g", "u2"));
    QCOMPARE(bot->getMemberRole("g", "u1"), QString("member"));
    QCOMPARE(bot->getRubikaStatus("g", "u1"), QString(""));
    QCOMPARE(bot->getMemberRole("g", "u2"), QString("owner"));
    QVERIFY(bot->isOwner("g", "u2"));
    QVERIFY(!bot->isOwner("g", "u1"));

    // To the current owner: nothing to demote.
    QVERIFY(bot->transferGroupOwnership("g", "u2"));
    QCOMPARE(bot->getMemberRole("g", "u2"), QString("owner"));
    // Statuses set by a transfer are not written to the history, unlike those set through
    // setRubikaStatus.
    QCOMPARE(bot.scalar("SELECT COUNT(*) FROM membership_status_history").toInt(), 0);
}

void TestBotMembers::ownershipTransferOfRestrictedMembers()
{
    BotDatabase bot;
    // The owner role is buried two layers deep here, under a mute and a ban, where a change of the
    // role column alone would miss it.
    QVERIFY(seed(bot, "old", MemberState{"banned", "owner", "muted", QString::number(kEnd)}));
    QVERIFY(seed(bot, "new", MemberState{"muted", "member", "", QString::number(kEnd)}));
    // The group's owner is set by hand to match the seeded row, since the transfer demotes the one
    // named there.
    QVERIFY(bot.exec("UPDATE groups SET owner_id = 'old' WHERE chat_id = 'g'"));
    QVERIFY(bot->transferGroupOwnership("g", "new"));
    // The former owner must not get the owner role back once unbanned and unmuted.
    QCOMPARE(state(bot, "old"), (MemberState{"banned", "member", "muted", QString::number(kEnd)}));
    // The new owner stays muted with the same end. The owner role waits in role_before_mute until
    // the mute is lifted.
    QCOMPARE(state(bot, "new"), (MemberState{"muted", "owner", "", QString::number(kEnd)}));
}

void TestBotMembers::ownershipTransferRefusals()
{
    BotDatabase bot;
    // Unlike setLock, a transfer does not create a group that is missing.
    QVERIFY(!bot->transferGroupOwnership("nogroup", "u1"));
    QCOMPARE(bot.scalar("SELECT COUNT(*) FROM groups").toInt(), 0);
    QVERIFY(!bot->transferGroupOwnership("g", "   "));

    QVERIFY(bot->ensureGroupExists("g"));
    QVERIFY(bot->ensureUserExists("u1"));
    // The group and the user exist by now, so the refusal that follows comes from the lock alone.
    QVERIFY(bot.lockFromAnotherProcess());
    QVERIFY(!bot->transferGroupOwnership("g", "u1"));
    QVERIFY(!bot.errors().isEmpty());
    // The message begins with the text for a transfer that could not be started, so the failure
    // comes before any of its changes.
    QVERIFY(bot.errors().last().at(0).toString().startsWith("شروع انتقال مالکیت ناموفق بود: "));
    bot.releaseLock();
    QCOMPARE(bot->getGroup("g").value("owner_id").toString(), QString(""));
}

// A user is exempt as the group's owner, by the role admin or exempt, or by the service status
// Admin. Only the last depends on the exempt_admins setting, and it is compared with its capital
// letter. The other columns of each row are chosen so that no second reason applies.
void TestBotMembers::exemption_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("exemptAdmins");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("exempt");
    QTest::newRow("owner of the group") << "u" << 0 << ""
                                        << "member" << true;
    QTest::newRow("service admin") << "x" << 1 << "Admin"
                                   << "member" << true;
    QTest::newRow("service admin, setting off") << "x" << 0 << "Admin"
                                                << "member" << false;
    QTest::newRow("status compared exactly") << "x" << 1 << "admin"
                                             << "member" << false;
    QTest::newRow("admin role, setting off") << "x" << 0 << ""
                                             << "admin" << true;
    QTest::newRow("exempt role") << "x" << 0 << ""
                                 << "exempt" << true;
    QTest::newRow("plain member") << "x" << 1 << "Member"
                                  << "member" << false;
}

void TestBotMembers::exemption()
{
    QFETCH(QString, owner);
    QFETCH(int, exemptAdmins);
    QFETCH(QString, status);
    QFETCH(QString, role);
    QFETCH(bool, exempt);
    BotDatabase bot;
    // With no group and no member yet, the answer is a plain false.
    QVERIFY(!bot->isExempt("g", "u"));
    QVERIFY(seed(bot, "u", MemberState{role, "", "", "0"}));
    // The database holds one group and one member, so these updates need no WHERE.
    QVERIFY(bot.exec("UPDATE groups SET owner_id = ?, exempt_admins = ?", {owner, exemptAdmins}));
    QVERIFY(bot.exec("UPDATE group_members SET rubika_status = ?", {status}));
    QCOMPARE(bot->isExempt("g", "u"), exempt);
}

void TestBotMembers::serviceStatusHistory()
{
    BotDatabase bot;
    QVERIFY(!bot->setRubikaStatus("g", "u", "  "));
    // Both ids and the status are trimmed before they are stored, so the lookup without spaces
    // finds them.
    QVERIFY(bot->setRubikaStatus(" g ", " u ", " Member "));
    QCOMPARE(bot->getRubikaStatus("g", "u"), QString("Member"));
    QCOMPARE(bot.scalar("SELECT COUNT(*) FROM membership_status_history").toInt(), 1);

    // A change of letter case is stored as given but does not count as a change of status, so the
    // history keeps its single row.
    QVERIFY(bot->setRubikaStatus("g", "u", "member"));
    QCOMPARE(bot->getRubikaStatus("g", "u"), QString("member"));
    QCOMPARE(bot.scalar("SELECT COUNT(*) FROM membership_status_history").toInt(), 1);

    bot.clock().advanceSecs(100);
    QVERIFY(bot->setRubikaStatus("g", "u", "Left"));
    // Read after the member has left, to be compared with the time written on the return.
    const qint64 joined = bot.scalar("SELECT joined_at FROM group_members").toLongLong();
    bot.clock().advanceSecs(100);
    // Coming back after Left counts as joining again, so joined_at moves to the present time.
    QVERIFY(bot->setRubikaStatus("g", "u", "Admin"));
    QCOMPARE(bot.scalar("SELECT joined_at FROM group_members").toLongLong(), bot.now());
    QVERIFY(joined < bot.now());
    QCOMPARE(bot.scalar("SELECT previous_status || '>' || current_status FROM membership_status_history "
                        "ORDER BY id DESC LIMIT 1")
                 .toString(),
             QString("Left>Admin"));
    // One row each for the first status, the leaving and the return.
    QCOMPARE(bot.scalar("SELECT COUNT(*) FROM membership_status_history").toInt(), 3);
}

// Coins are a whole number from zero up, given as a number or as text, with spaces around it
// allowed. 3000000000 is above 2147483647, the largest value of a 32-bit int, and is refused
// instead of being cut down.
void TestBotMembers::coinsField_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("text") << QVariant("12") << true;
    QTest::newRow("number") << QVariant(12) << true;
    QTest::newRow("padded text") << QVariant(" 12 ") << true;
    QTest::newRow("fraction") << QVariant("12.5") << false;
    QTest::newRow("negative") << QVariant("-1") << false;
    QTest::newRow("too large") << QVariant("3000000000") << false;
    QTest::newRow("words") << QVariant("many") << false;
}

void TestBotMembers::coinsField()
{
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    BotDatabase bot;
    QVERIFY(bot->ensureUserExists("u", "Sara"));
    QCOMPARE(bot->updateUserSetting("u", "coins", value), accepted);
    // A refused value leaves the coins at their starting 0.
    QCOMPARE(bot->getUser("u").value("coins").toInt(), accepted ? 12 : 0);
    // XP is not a setting and cannot be changed this way, and a user without a row gets none from
    // the attempt to set one.
    QVERIFY(!bot->updateUserSetting("u", "xp", 5));
    QVERIFY(!bot->updateUserSetting("nobody", "title", "x"));
    QVERIFY(bot->updateUserSetting("u", "title", "Hero"));
    QCOMPARE(bot->getUser("u").value("first_name").toString(), QString("Sara"));
}

void TestBotMembers::peopleOfAGroup()
{
    BotDatabase bot;
    QVERIFY(bot->ensureUserExists("b", "Bahar"));
    QVERIFY(bot->ensureUserExists("a", "Arash"));
    QVERIFY(bot->ensureUserExists("c", "Cyrus"));
    // Gives b a place on the list by role alone; a gets one through a message, and c writes in
    // another group and must stay out.
    QVERIFY(bot->setMemberRole("g", "b", "admin"));
    QVERIFY(bot->recordMessage("g", "a", "text", "m1"));
    QVERIFY(bot->recordMessage("other", "c", "text", "m1"));
    // The answer is the number of warnings after this one.
    QCOMPARE(bot->recordWarning("g", "a", "spam", "b"), 1);

    const QJsonArray people = bot->getUsersWithRoles("g");
    QCOMPARE(people.size(), 2);
    // Arash comes before Bahar although b was created first, since the list goes by name.
    const QJsonObject arash = people.at(0).toObject();
    QCOMPARE(arash.value("user_id").toString(), QString("a"));
    QCOMPARE(arash.value("role").toString(), QString("member"));
    QCOMPARE(arash.value("warn_count").toInt(), 1);
    QCOMPARE(arash.value("level").toInt(), 1);
    QCOMPARE(people.at(1).toObject().value("role").toString(), QString("admin"));

    // The three lists differ in whom they take: this one has one person where getUsersWithRoles
    // has two.
    QCOMPARE(bot->getAllUsersInChat("g").size(), 1);
    QCOMPARE(bot->getMembersByRole("g", "admin").size(), 1);
    // A user the group has never seen reads as a plain member, not as an error or an empty role.
    QCOMPARE(bot->getMemberRole("g", "stranger"), QString("member"));
}

// Every field of a member as the members page and its callers read it: texts as texts (an
// unset one empty), counts and times as whole numbers, a 64-bit value whole.
void TestBotMembers::peopleOfAGroupEveryField_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QJsonObject>("expected");
    // The twelve fields of a user with nothing but a name. The level starts at 1, and the last
    // four defaults stand even without a membership row.
    const QJsonObject plain{{"user_id", "u1"}, {"first_name", "Sara"}, {"last_name", ""},     {"username", ""},
                            {"title", ""},     {"avatar_url", ""},     {"warn_count", 0},     {"xp", 0},
                            {"level", 1},      {"role", "member"},     {"rubika_status", ""}, {"last_synced_at", 0}};
    QTest::newRow("only a name") << QString() << plain;
    QJsonObject full = plain;
    full["first_name"] = QString::fromUtf8("سارا");
    full["last_name"] = QString::fromUtf8("رضایی");
    full["username"] = "sara_r";
    full["title"] = "Hero";
    full["avatar_url"] = "https://a.example/s.png";
    // Above 32 bits, so a value cut to an int on its way would show.
    full["xp"] = qint64(5'000'000'000);
    // The list gives the level stored in the row. It is not worked out from the XP, which would
    // put this user at level 100.
    full["level"] = 7;
    full["role"] = "admin";
    full["rubika_status"] = "member";
    full["last_synced_at"] = qint64(1'790'000'000'123);
    // The test splits the setup at semicolons, so no value inside it may contain one.
    QTest::newRow("every field set")
        << QString::fromUtf8("UPDATE users SET first_name='سارا', last_name='رضایی', username='sara_r', title='Hero', "
                             "avatar_url='https://a.example/s.png', xp=5000000000, level=7 WHERE user_id='u1';"
                             "INSERT INTO group_members (chat_id, user_id, role, rubika_status, last_synced_at) "
                             "VALUES ('g', 'u1', 'admin', 'member', 1790000000123)")
        << full;
    QJsonObject nulls = plain;
    nulls["first_name"] = "";
    // A missing name reads as empty and missing XP as 0, but a missing level reads as 1, the
    // lowest there is.
    QTest::newRow("unset fields") << QStringLiteral("UPDATE users SET first_name=NULL, xp=NULL, level=NULL") << nulls;
    // Names with a character to escape, or one that is not ASCII, anywhere in a long name: first,
    // last, on either side of every eighth byte, after others of their kind.
    const struct
    {
        const char *tag;
        const char *sql; // the name as SQL makes it
        // The same name as the list must return it. Both forms have to be changed together.
        QString name;
    } names[] = {
        {"quote first", "'\"abcdefghijklmno'", QStringLiteral("\"abcdefghijklmno")},
        {"backslash eighth", "'abcdefg\\hijklmno'", QStringLiteral("abcdefg\\hijklmno")},
        {"tab ninth", "'abcdefgh' || char(9) || 'ijklmno'", QStringLiteral("abcdefgh\tijklmno")},
        {"quote in the second eight", "'abcdefghijk\"mnop'", QStringLiteral("abcdefghijk\"mnop")},
        {"control character last of sixteen", "'abcdefghijklmno' || char(31)", QStringLiteral("abcdefghijklmno\x1f")},
        {"control character past the last eight", "'abcdefghijklmnopq' || char(1)",
         QStringLiteral("abcdefghijklmnopq\x01")},
        {"newline after a Persian word", "'abcdefghijk سارا' || char(10) || 'x'",
         QString::fromUtf8("abcdefghijk سارا\nx")},
        {"Persian after eight ASCII bytes", "'abcdefgh سارا رضایی'", QString::fromUtf8("abcdefgh سارا رضایی")},
        {"delete character and tilde", "'abcdefg' || char(127) || '~~~~~~~~'", QStringLiteral("abcdefg\x7f~~~~~~~~")},
        {"every kind twice", "'\\\"' || char(13) || 'abcdefgh\\\"' || char(13)",
         QStringLiteral("\\\"\rabcdefgh\\\"\r")},
    };
    // Each name becomes a data row of its own, with everything but the first name as in the plain
    // case.
    for (const auto &name : names) {
        QJsonObject named = plain;
        named["first_name"] = name.name;
        QTest::newRow(name.tag)
            << QStringLiteral("UPDATE users SET first_name=%1 WHERE user_id='u1'").arg(QString::fromUtf8(name.sql))
            << named;
    }
}

void TestBotMembers::peopleOfAGroupEveryField()
{
    QFETCH(QString, setup);
    QFETCH(QJsonObject, expected);
    BotDatabase bot;
    QVERIFY(bot->ensureGroupExists("g", "G"));
    QVERIFY(bot->ensureUserExists("u1", "Sara"));
    // The message is what puts u1 on the list in the rows whose setup adds no membership.
    QVERIFY(bot->recordMessage("g", "u1", "text", "m1"));
    for (const QString &statement : setup.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        QVERIFY2(bot.exec(statement), qPrintable(statement));
    const QJsonArray people = bot->getUsersWithRoles("g");
    QCOMPARE(people.size(), 1);
    const QJsonObject person = people.at(0).toObject();
    // The keys must match exactly, so a field added to the list has to be added to the expected
    // objects too.
    QCOMPARE(person.keys(), expected.keys());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        // The type is compared first, so a number that arrives as text fails here and not with a
        // message that prints two equal-looking values.
        QCOMPARE(person.value(it.key()).type(), it.value().type());
        QVERIFY2(person.value(it.key()) == it.value(),
                 qPrintable(it.key() + QStringLiteral(": ") + person.value(it.key()).toVariant().toString()));
    }
    // A reader of the rows (the members page) finds each of them at the list's place of its name.
    QList<QJsonObject> visited;
    // The callback gets one row at a time and builds the same object as the JSON list, taking
    // names and kinds from kColumns.
    QVERIFY(bot->visitUsersWithRoles("g", [&visited](const StatementRow &row) {
        QJsonObject person;
        // The index serves twice, as the place in kColumns and as the place in the row. The
        // statement's columns must therefore stay in the order of that table.
        for (int place = 0; place < Db::MemberList::kColumnCount; ++place) {
            const Db::MemberList::Column &column = Db::MemberList::kColumns[place];
            // The column says whether it holds a whole number or a text, and the matching reader
            // is used for it.
            person.insert(QLatin1String(column.name),
                          column.whole ? QJsonValue(row.whole(place)) : QJsonValue(row.text(place)));
        }
        visited.append(person);
    }));
    QCOMPARE(visited, QList<QJsonObject>{expected});
}

// A long list is read in pieces of a thousand rows parsed apart and joined: every row comes
// once, in name order, with its values (its warnings among them), whatever the pieces'
// bounds, texts to escape and texts that are not ASCII among them. Three users of four are
// listed.
void TestBotMembers::peopleOfALargeGroup_data()
{
    // Three users of four are listed, so the rows give lists of 975, 1950, 4000, 4001 and 12001
    // people. The third fills four pieces to the last row and the fourth starts a fifth piece with
    // a single person.
    QTest::addColumn<int>("users");
    QTest::newRow("one piece, not full") << 1'300;
    QTest::newRow("two pieces, the second not full") << 2'600;
    QTest::newRow("pieces full to the row") << 5'333;
    QTest::newRow("one row past a piece") << 5'334;
    QTest::newRow("more pieces than there are threads to parse them") << 16'001;
}

void TestBotMembers::peopleOfALargeGroup()
{
    // The number of users created, not of people listed.
    QFETCH(int, users);
    BotDatabase bot;
    QVERIFY(bot->ensureGroupExists("g", "G"));
    // Even users are members, users 1 of 4 only wrote, users 3 of 4 are of another group.
    QVERIFY(bot.exec(
        QString::fromUtf8("INSERT INTO users (user_id, first_name, xp) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL "
                          "SELECT i + 1 FROM n WHERE i + 1 < %1) SELECT printf('u%05d', i), CASE i % 4 "
                          "WHEN 0 THEN printf('n%05d', i) WHEN 1 THEN printf('نام %05d', i) "
                          "WHEN 2 THEN printf('q\"' || char(10) || '%05d\\', i) ELSE printf('x%05d', i) END, "
                          "i * 1000003 FROM n")
            .arg(users)));
    // Each user's XP is the number i times 1000003, so xp / 1000003 gives i back in these
    // statements. Because 1000003 leaves 1 when divided by 3, the admins are the members whose
    // number divides by 3.
    QVERIFY(bot.exec("INSERT INTO group_members (chat_id, user_id, role) SELECT 'g', user_id, "
                     "CASE WHEN xp % 3 = 0 THEN 'admin' ELSE 'member' END FROM users WHERE (xp / 1000003) % 2 = 0"));
    // Users 1, 5, 9 and so on write in g, and users 3, 7, 11 and so on in the other group.
    QVERIFY(bot.exec("INSERT INTO messages (chat_id, user_id, message_id, message_type, sent_at) "
                     "SELECT CASE WHEN (xp / 1000003) % 4 = 1 THEN 'g' ELSE 'other' END, user_id, 'm-' || user_id, "
                     "'text', 1 FROM users WHERE (xp / 1000003) % 2 = 1"));
    // Users 0 of 5 are warned in the group, users 2 of 5 in another.
    QVERIFY(bot.exec("INSERT INTO group_warning_counts (chat_id, user_id, warn_count) SELECT CASE WHEN "
                     "(xp / 1000003) % 5 = 0 THEN 'g' ELSE 'other' END, user_id, 1 + (xp / 1000003) % 7 "
                     "FROM users WHERE (xp / 1000003) % 5 IN (0, 2)"));

    // Pairs of the name's UTF-8 bytes and the user's number. Sorting them gives the order the list
    // must have, and the number lets the other fields be worked out again.
    QList<QPair<QByteArray, int>> expected;
    for (int i = 0; i < users; ++i) {
        if (i % 4 == 3)
            continue;
        // Five digits with leading zeros, as printf made them in SQL, so that byte order and
        // number order agree within one kind of name.
        const QString number = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
        // The same three kinds of name as in the INSERT. Sorted by bytes, the names with n come
        // first, then those with q, then the Persian ones, so neighbours in the list were not
        // neighbours in the table.
        const QString name = i % 4 == 0   ? QStringLiteral("n") + number
                             : i % 4 == 1 ? QString::fromUtf8("نام ") + number
                                          : QStringLiteral("q\"\n") + number + QStringLiteral("\\");
        expected.append({name.toUtf8(), i});
    }
    // SQLite orders texts by their bytes.
    std::sort(expected.begin(), expected.end());

    const QJsonArray people = bot->getUsersWithRoles("g");
    // The size is checked before the loop, so a piece that was lost or joined twice shows at once
    // and no index runs past the expected rows.
    QCOMPARE(people.size(), expected.size());
    for (qsizetype at = 0; at < people.size(); ++at) {
        const QJsonObject person = people.at(at).toObject();
        // The user's number, from which each field below is computed independently of the
        // database.
        const int i = expected.at(at).second;
        QCOMPARE(person.value("user_id").toString(), QStringLiteral("u%1").arg(i, 5, 10, QLatin1Char('0')));
        QCOMPARE(person.value("first_name").toString().toUtf8(), expected.at(at).first);
        // User 16000 has 16000048000 XP, well above 32 bits.
        QCOMPARE(person.value("xp").toInteger(), qint64(i) * 1000003);
        // Only even users have a membership row, so an odd one is a plain member whatever the XP
        // says.
        const bool admin = i % 2 == 0 && (qint64(i) * 1000003) % 3 == 0;
        QCOMPARE(person.value("role").toString(), admin ? QStringLiteral("admin") : QStringLiteral("member"));
        // User 10 has 1 + 10 % 7 = 4 warnings. User 2 was warned in the other group and must show
        // 0 here.
        QCOMPARE(person.value("warn_count").toInteger(), i % 5 == 0 ? 1 + i % 7 : 0);
        QCOMPARE(person.size(), 12);
    }
}

// The list read from the group's own rows holds exactly the people of the plain rule (a users
// row and a membership row or a message in the group), in name order with ties in the users
// table's order, whatever other groups, deleted and moved messages and missing rows there are.
void TestBotMembers::peopleOfAGroupAsDefined_data()
{
    // Each setup is run on top of three users known only in another group: b as its admin, a and c
    // as senders. Without a setup, nobody is listed.
    QTest::addColumn<QString>("setup");
    QTest::newRow("people of other groups only") << QString();
    QTest::newRow("a sender without a membership row")
        << QStringLiteral("INSERT INTO messages (chat_id, user_id, message_id) VALUES ('g', 'a', 'm9')");
    // One membership row and two messages are three reasons to be listed, yet the person must
    // appear once.
    QTest::newRow("a member who also wrote, listed once")
        << QStringLiteral("INSERT INTO group_members (chat_id, user_id, role) VALUES ('g', 'b', 'owner');"
                          "INSERT INTO messages (chat_id, user_id, message_id) VALUES ('g', 'b', 'm9');"
                          "INSERT INTO messages (chat_id, user_id, message_id) VALUES ('g', 'b', 'm10')");
    // Having written once is not enough: with the last message gone, the sender leaves the list.
    QTest::newRow("a sender whose messages were deleted")
        << QStringLiteral("INSERT INTO messages (chat_id, user_id, message_id) VALUES ('g', 'a', 'm9');"
                          "DELETE FROM messages WHERE chat_id = 'g' AND user_id = 'a'");
    // Changing a message's group has to move its sender too, so a is listed and c is not.
    QTest::newRow("a message moved into the group and one out of it")
        << QStringLiteral("INSERT INTO messages (chat_id, user_id, message_id) VALUES ('g', 'c', 'm9');"
                          "UPDATE messages SET chat_id = 'g' WHERE user_id = 'a';"
                          "UPDATE messages SET chat_id = 'other' WHERE user_id = 'c'");
    // Neither id has a row in users, so there is no person to show and the list stays empty.
    QTest::newRow("a membership row and a message of no known user")
        << QStringLiteral("INSERT INTO group_members (chat_id, user_id) VALUES ('g', 'nobody');"
                          "INSERT INTO messages (chat_id, user_id, message_id) VALUES ('g', 'ghost', 'm9')");
    // The expected order is m1, z1, a1, k1: a missing name sorts first, and the three equal names
    // follow in the order they were inserted, not by id. The warnings and the status from the
    // other group must not show.
    QTest::newRow("names that tie, a missing name, warnings here and elsewhere")
        << QStringLiteral("INSERT INTO users (user_id, first_name) VALUES ('z1', 'Same'), ('a1', 'Same'), "
                          "('m1', NULL), ('k1', 'Same');"
                          "INSERT INTO group_members (chat_id, user_id, rubika_status, last_synced_at) VALUES "
                          "('g', 'k1', 'Admin', 5), ('g', 'm1', '', 0), ('other', 'z1', 'Creator', 9);"
                          "INSERT INTO messages (chat_id, user_id, message_id) VALUES ('g', 'z1', 'm9'), "
                          "('g', 'a1', 'm10');"
                          "INSERT INTO group_warning_counts (chat_id, user_id, warn_count) VALUES ('g', 'z1', 2), "
                          "('other', 'k1', 3), ('g', 'k1', 1)");
    // The warning counts are read apart and found by user id: each goes to its own person alone,
    // a member's or a sender's, whatever the group's other warnings.
    QTest::newRow("warned and unwarned members and senders, a warned user of the group who is gone")
        << QString::fromUtf8("INSERT INTO users (user_id, first_name) VALUES ('d', 'Dara'), ('e', 'Elham');"
                             "INSERT INTO group_members (chat_id, user_id) VALUES ('g', 'a'), ('g', 'd');"
                             "INSERT INTO messages (chat_id, user_id, message_id) VALUES ('g', 'c', 'm9'), "
                             "('g', 'e', 'm10');"
                             "INSERT INTO group_warning_counts (chat_id, user_id, warn_count) VALUES ('g', 'a', 2), "
                             "('g', 'c', 5), ('g', 'b', 7), ('other', 'c', 1), ('other', 'd', 4)");
    // Warnings must be matched by the whole id. The 6 of cc must not reach c, and the 8 kept under
    // the shorter Persian id must not reach the member whose id begins with it.
    QTest::newRow("warnings of a member whose id is not ASCII and of a sender whose id begins another")
        << QString::fromUtf8("INSERT INTO users (user_id, first_name) VALUES ('کاربر', 'Kian'), ('cc', 'Cyra');"
                             "INSERT INTO group_members (chat_id, user_id) VALUES ('g', 'کاربر');"
                             "INSERT INTO messages (chat_id, user_id, message_id) VALUES ('g', 'c', 'm9'), "
                             "('g', 'cc', 'm10');"
                             "INSERT INTO group_warning_counts (chat_id, user_id, warn_count) VALUES "
                             "('g', 'کاربر', 3), ('g', 'cc', 6), ('g', 'کار', 8)");
    // In SQLite a blob never equals a text, even with the same bytes, so this warning belongs to
    // nobody and a shows 0.
    QTest::newRow("a warning kept under an id that is not a text")
        << QStringLiteral("INSERT INTO group_members (chat_id, user_id) VALUES ('g', 'a');"
                          "INSERT INTO group_warning_counts (chat_id, user_id, warn_count) VALUES "
                          "('g', CAST('a' AS BLOB), 3)");
    // The list is sorted by the program, not by the database: every kind of name sorts as the
    // statement's ORDER BY sorts it (a name that begins another, letters above 127, an empty
    // name, a blob and a number stored as a name).
    QTest::newRow("names of every kind") << QString::fromUtf8(
        "INSERT INTO users (user_id, first_name) VALUES ('p1', 'Sam'), ('p2', 'Sa'), "
        "('p3', 'سارا'), ('p4', 'سار'), ('p5', ''), ('p6', X'53'), ('p7', X''), "
        "('p8', 42), ('p9', 'sa'), ('q1', NULL);"
        "INSERT INTO group_members (chat_id, user_id) VALUES ('g', 'p1'), ('g', 'p2'), "
        "('g', 'p3'), ('g', 'p5'), ('g', 'p6'), ('g', 'p8'), ('g', 'q1');"
        "INSERT INTO messages (chat_id, user_id, message_id) VALUES ('g', 'p4', 'm9'), "
        "('g', 'p7', 'm10'), ('g', 'p9', 'm11')");
}

void TestBotMembers::peopleOfAGroupAsDefined()
{
    QFETCH(QString, setup);
    BotDatabase bot;
    QVERIFY(bot->ensureGroupExists("g", "G"));
    QVERIFY(bot->ensureUserExists("a", "Arash"));
    QVERIFY(bot->ensureUserExists("b", "Bahar"));
    QVERIFY(bot->ensureUserExists("c", "Cyrus"));
    // These three rows in the other group give each user a reason to be listed there and none to
    // be listed in g.
    QVERIFY(bot->setMemberRole("other", "b", "admin"));
    QVERIFY(bot->recordMessage("other", "a", "text", "m1"));
    QVERIFY(bot->recordMessage("other", "c", "text", "m2"));
    for (const QString &statement : setup.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        QVERIFY2(bot.exec(statement), qPrintable(statement));

    QSqlQuery rule(bot->sqlDatabase());
    // The rule written as one plain statement, used as the reference. It sorts by the stored name
    // and not by the one with COALESCE, so a missing name comes before an empty one although both
    // are shown as empty.
    QVERIFY(rule.exec(
        "SELECT u.user_id, COALESCE(u.first_name, ''), COALESCE(w.warn_count, 0), COALESCE(m.role, 'member'), "
        "COALESCE(m.rubika_status, ''), COALESCE(m.last_synced_at, 0) FROM users u "
        "LEFT JOIN group_members m ON m.chat_id = 'g' AND m.user_id = u.user_id "
        "LEFT JOIN group_warning_counts w ON w.chat_id = 'g' AND w.user_id = u.user_id "
        "WHERE m.user_id IS NOT NULL OR EXISTS (SELECT 1 FROM messages s WHERE s.chat_id = 'g' AND "
        "s.user_id = u.user_id) ORDER BY u.first_name, u.rowid"));
    QStringList expected;
    while (rule.next()) {
        QStringList fields;
        // The six columns are joined in the order of the SELECT, and the listed rows further down
        // must use the same order.
        for (int column = 0; column < 6; ++column)
            fields << rule.value(column).toString();
        expected << fields.join(QLatin1Char('|'));
    }
    // The list in the same written form, so one comparison covers the people, their order and
    // their fields, and a failure names the first row that differs.
    QStringList listed;
    for (const QJsonValue &value : bot->getUsersWithRoles("g")) {
        const QJsonObject person = value.toObject();
        listed << QStringList{person.value("user_id").toString(),
                              person.value("first_name").toString(),
                              QString::number(person.value("warn_count").toInteger()),
                              person.value("role").toString(),
                              person.value("rubika_status").toString(),
                              QString::number(person.value("last_synced_at").toInteger())}
                      .join(QLatin1Char('|'));
    }
    QCOMPARE(listed, expected);
    // The row-by-row reader must give the same people in the same order. Comparing the ids is
    // enough for that.
    QStringList visited;
    QVERIFY(bot->visitUsersWithRoles(
        "g", [&visited](const StatementRow &row) { visited << row.text(Db::MemberList::column("user_id")); }));
    QCOMPARE(visited.size(), expected.size());
    // The id is the first field of each expected line, the part before the first bar.
    for (qsizetype at = 0; at < visited.size(); ++at)
        QCOMPARE(visited.at(at), expected.at(at).section(QLatin1Char('|'), 0, 0));
}

// Whether a group lists anyone, asked without reading the list (the members page's CSV export
// asks it first): the same answer as the list's emptiness, and a failed read an error.
void TestBotMembers::groupHasPeople_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("hasPeople");
    QTest::newRow("people of other groups only") << QString() << true << false;
    QTest::newRow("a membership row") << QStringLiteral("UPDATE group_members SET chat_id='g'") << true << true;
    QTest::newRow("a message") << QStringLiteral("UPDATE messages SET chat_id='g'") << true << true;
    QTest::newRow("a membership row of no known user")
        << QStringLiteral("UPDATE group_members SET chat_id='g', user_id='nobody'") << true << false;
    // The message alone would put someone on the list, but without the members' table the read has
    // to fail. The last column is not compared for this row, because the test returns before it.
    QTest::newRow("the members' table unreadable")
        << QStringLiteral("UPDATE messages SET chat_id='g';ALTER TABLE group_members RENAME TO members_away") << false
        << false;
}

void TestBotMembers::groupHasPeople()
{
    QFETCH(QString, setup);
    QFETCH(bool, ok);
    QFETCH(bool, hasPeople);
    BotDatabase bot;
    QVERIFY(bot->ensureGroupExists("g", "G"));
    QVERIFY(bot->ensureUserExists("a", "Arash"));
    QVERIFY(bot->ensureUserExists("b", "Bahar"));
    QVERIFY(bot->setMemberRole("other", "b", "admin"));
    QVERIFY(bot->recordMessage("other", "a", "text", "m1"));
    // Asked once before the change, so that the kept statement meets the changed file.
    QCOMPARE(bot->hasUsersWithRoles("g").value("hasUsers").toBool(), false);
    for (const QString &statement : setup.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        QVERIFY2(bot.exec(statement), qPrintable(statement));

    // The answer has three possible outcomes: people, no people, or an error text when the read
    // failed.
    const QJsonObject answer = bot->hasUsersWithRoles("g");
    QCOMPARE(answer.value("ok").toBool(), ok);
    if (!ok) {
        QVERIFY2(answer.value("error").toString().startsWith(QString::fromUtf8("خواندن فهرست اعضا ناموفق بود: ")),
                 qPrintable(answer.value("error").toString()));
        // On an error the key is left out, so a caller cannot take a failed read for an empty
        // group.
        QVERIFY(!answer.contains("hasUsers"));
        return;
    }
    // A real JSON true or false, not a count or a 0 and 1 from the database.
    QCOMPARE(answer.value("hasUsers").type(), QJsonValue::Bool);
    QCOMPARE(answer.value("hasUsers").toBool(), hasPeople);
    QCOMPARE(!bot->getUsersWithRoles("g").isEmpty(), hasPeople);
    // The setups that succeed move at most one of the two rows, so the other group still has
    // someone in every case.
    QCOMPARE(bot->hasUsersWithRoles("other").value("hasUsers").toBool(), true);
}

void TestBotMembers::knownUsersAndSync()
{
    BotDatabase bot;
    // Asking does not mark the user as known; markUserKnown has to be called for that, and it
    // counts for one group only.
    QVERIFY(bot->isFirstMessage("g", "u"));
    bot->markUserKnown("g", "u");
    QVERIFY(!bot->isFirstMessage("g", "u"));
    QVERIFY(bot->isFirstMessage("g2", "u"));

    // A member who was never synced reads as 0.
    QCOMPARE(bot->getMemberSyncTimestamp("g", "u"), 0);
    QVERIFY(bot->markMemberSynced("g", "u"));
    // The ids are trimmed on reading too, and the time stored is that of the test clock.
    QCOMPARE(bot->getMemberSyncTimestamp(" g ", " u "), bot.now());
    // A blank user id is refused, so no sync time is kept under it.
    QVERIFY(!bot->markMemberSynced("g", " "));
}

QTEST_GUILESS_MAIN(TestBotMembers)
#include "tst_botmembers.moc"
