/*
 * Runs a set of database reads along two paths and checks that they agree: read() goes through the
 * calls that return a Result, invokableAnswer() through the plain getters, and both flatten what
 * they get into the same text so that one string comparison covers a whole row. Each test function
 * takes its cases from the _data function of the same name and builds its own BotDatabase, so no
 * rows pass from one case to the next. The cases cover an empty database, a filled one, a dropped
 * table, a closed connection and group settings with unusual stored values.
 */
#include "support/database/botdatabase.h"

#include <QJsonDocument>
#include <QtTest>

// The reads the moderation bot decides on tell "none" from "could not read": a missing row
// is an empty answer, a missing table or a closed connection a failure with SQLite's text,
// while the invokables of the same rows keep answering their empty value.

namespace {

// Selects the read a test row exercises. A new enumerator needs a case in both read() and
// invokableAnswer(), with the same text form in each, and rows in the four tables that have a
// "which" column.
enum class Read { Group, Channels, Standing, Recorded, Warnings, Settings, Sender };

// The group settings the stages decide on, as a comparable text.
QString settingsText(const GroupSettings &g)
{
    // Each arg() call fills the lowest-numbered markers still left, so the calls below must keep
    // the order of the numbers. Flags print as 0 or 1, and the brackets make an empty welcome text
    // visible. The locks are printed in base 16.
    return QStringLiteral("%1 owner=%2 exempt=%3 warn=%4 join=%5 welcome=%6[%7] spokes=%8/%9 xp=%10/%11/%12 "
                          "flood=%13/%14/%15/%16/%17 forward=%18 link=%19/%20 night=%21/%22/%23 "
                          "suspicious=%24/%25/%26 duplicate=%27/%28/%29 locks=%30")
        .arg(g.exists ? "present" : "absent", g.ownerId)
        .arg(g.exemptAdmins)
        .arg(g.warnLimit)
        .arg(g.forceJoinEnabled)
        .arg(g.welcomeEnabled)
        .arg(g.welcomeText, g.spokespersonId)
        .arg(g.spokespersonActive)
        .arg(g.xpEnabled)
        .arg(g.xpPerMessage)
        .arg(g.xpCooldown)
        .arg(g.antifloodEnabled)
        .arg(g.antifloodMax)
        .arg(g.antifloodWindow)
        .arg(g.antifloodMuteDuration)
        .arg(g.antifloodAction)
        .arg(g.antiforwardEnabled)
        .arg(g.antilinkEnabled)
        .arg(g.antilinkAction)
        .arg(g.nightModeEnabled)
        .arg(g.nightStartHour)
        .arg(g.nightEndHour)
        .arg(g.suspiciousEnabled)
        .arg(g.suspiciousCount)
        .arg(g.suspiciousWindow)
        .arg(g.duplicateEnabled)
        .arg(g.duplicateCount)
        .arg(g.duplicateWindow)
        .arg(g.locks, 0, 16);
}

QString senderText(const Database::SenderSnapshot &s)
{
    // The first five fields have the layout that the Standing case builds, so "0 0 member [] 0"
    // reads the same in both. A full example is "1 1 muted [Creator] 160 stored [Reader] known":
    // exempt, owner, role, status, end of the mute, stored user with first name, known in the
    // group.
    return QStringLiteral("%1 %2 %3 [%4] %5 %6 [%7] %8")
        .arg(s.standing.exempt)
        .arg(s.standing.owner)
        .arg(s.standing.role, s.standing.status)
        .arg(s.standing.mutedUntil)
        .arg(s.userStored ? "stored" : "unstored", s.firstName)
        .arg(s.known ? "known" : "unknown");
}

// One read as (ok, error, value in a comparable text form).
struct Answer
{
    // Starts as a failure with no text, so the empty Answer that read() returns when no case
    // matches cannot pass as a successful read.
    bool ok = false;
    QString error;
    QString value;
};

// The caller builds the text from result.value() whether or not the read succeeded. A failed
// Result must therefore still give a usable value, which failureIsNotNone() compares with the
// empty one.
template <class T> Answer answerOf(const Result<T> &result, const QString &value)
{
    return {result.ok(), result.error(), value};
}

Answer read(Database &db, Read which)
{
    // These ids and the message id "17" must match those in invokableAnswer() and the rows written
    // by storedValuesAreRead(), or the filled cases would look up rows that do not exist.
    const QString chat = QStringLiteral("g0reads");
    const QString user = QStringLiteral("u0reader");
    switch (which) {
    case Read::Group: {
        const auto r = db.groupRow(chat);
        return answerOf(r, QString::fromUtf8(QJsonDocument(r.value()).toJson(QJsonDocument::Compact)));
    }
    case Read::Channels: {
        const auto r = db.requiredChannelRows(chat);
        return answerOf(r, QString::fromUtf8(QJsonDocument(r.value()).toJson(QJsonDocument::Compact)));
    }
    case Read::Standing: {
        const auto r = db.memberStanding(chat, user);
        const Database::MemberStanding s = r.value();
        return answerOf(
            r, QStringLiteral("%1 %2 %3 [%4] %5").arg(s.exempt).arg(s.owner).arg(s.role, s.status).arg(s.mutedUntil));
    }
    case Read::Recorded: {
        const auto r = db.messageRecorded(chat, QStringLiteral("17"));
        return answerOf(r, r.value() ? QStringLiteral("recorded") : QStringLiteral("not recorded"));
    }
    case Read::Warnings: {
        const auto r = db.warningCount(chat, user);
        return answerOf(r, QString::number(r.value()));
    }
    case Read::Settings: {
        const auto r = db.groupSettings(chat);
        return answerOf(r, settingsText(r.value()));
    }
    case Read::Sender: {
        // The group settings come from getGroup(), which has no way to report an error and answers
        // an empty object instead. Only the outcome of senderSnapshot() itself reaches the Answer.
        const auto r = db.senderSnapshot(chat, user, GroupSettings::fromRow(db.getGroup(chat)));
        return answerOf(r, senderText(r.value()));
    }
    }
    return {};
}

// What the invokable over the same row answers, in the same text form.
QString invokableAnswer(Database &db, Read which)
{
    const QString chat = QStringLiteral("g0reads");
    const QString user = QStringLiteral("u0reader");
    switch (which) {
    case Read::Group:
        return QString::fromUtf8(QJsonDocument(db.getGroup(chat)).toJson(QJsonDocument::Compact));
    case Read::Channels:
        return QString::fromUtf8(QJsonDocument(db.getRequiredChannels(chat)).toJson(QJsonDocument::Compact));
    case Read::Standing:
        return QStringLiteral("%1 %2 %3 [%4] %5")
            .arg(db.isExempt(chat, user))
            .arg(db.isOwner(chat, user))
            .arg(db.getMemberRole(chat, user), db.getRubikaStatus(chat, user))
            .arg(db.getMutedUntil(chat, user));
    case Read::Recorded:
        return db.messageExists(chat, QStringLiteral("17")) ? QStringLiteral("recorded")
                                                            : QStringLiteral("not recorded");
    case Read::Warnings:
        return QString::number(db.getWarnCount(chat, user));
    case Read::Settings:
        return settingsText(GroupSettings::fromRow(db.getGroup(chat)));
    case Read::Sender: {
        // Rebuilds by hand, from separate getters, the snapshot that senderSnapshot() returns in
        // one call. An empty user object counts as not stored, and isFirstMessage() asks the
        // opposite of "known", so its answer is negated.
        Database::SenderSnapshot s;
        s.standing.exempt = db.isExempt(chat, user);
        s.standing.owner = db.isOwner(chat, user);
        s.standing.role = db.getMemberRole(chat, user);
        s.standing.status = db.getRubikaStatus(chat, user);
        s.standing.mutedUntil = db.getMutedUntil(chat, user);
        const QJsonObject row = db.getUser(user);
        s.userStored = !row.isEmpty();
        s.firstName = row.value("first_name").toString();
        s.known = !db.isFirstMessage(chat, user);
        return senderText(s);
    }
    }
    return {};
}

} // namespace

// Lets addColumn() and QFETCH carry a Read through the test table. The macro has to stand outside
// any namespace and after the enum is defined.
Q_DECLARE_METATYPE(Read)

class TestBotReads : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order of declaration. A slot whose name ends in _data
    // is not a test: it is called first to fill the table, and the slot it is named after then
    // runs once for each row.
    void noneIsAnAnswer_data();
    void noneIsAnAnswer();
    void storedValuesAreRead_data();
    void storedValuesAreRead();
    void failureIsNotNone_data();
    void failureIsNotNone();
    void closedDatabaseFails_data();
    void closedDatabaseFails();
    void settingsReadAsTheirRow_data();
    void settingsReadAsTheirRow();
};

void TestBotReads::noneIsAnAnswer_data()
{
    QTest::addColumn<Read>("which");
    QTest::addColumn<QString>("none");
    QTest::newRow("group without row") << Read::Group << "{}";
    QTest::newRow("no required channels") << Read::Channels << "[]";
    QTest::newRow("member without row") << Read::Standing << "0 0 member [] 0";
    QTest::newRow("message not recorded") << Read::Recorded << "not recorded";
    QTest::newRow("no warnings") << Read::Warnings << "0";
    // A missing group gives zeros and empty texts, not the values of a newly created row: warn=0
    // and exempt=0 here, against warn=3 and exempt=1 in storedValuesAreRead_data().
    QTest::newRow("settings of a group without row")
        << Read::Settings
        << "absent owner= exempt=0 warn=0 join=0 welcome=0[] spokes=/0 xp=0/0/0 flood=0/0/0/0/ forward=0 link=0/ "
           "night=0/0/0 suspicious=0/0/0 duplicate=0/0/0 locks=0";
    QTest::newRow("sender never seen") << Read::Sender << "0 0 member [] 0 unstored [] unknown";
}

void TestBotReads::noneIsAnAnswer()
{
    QFETCH(Read, which);
    QFETCH(QString, none);
    // Nothing is written before the read, so the value is what an intact but empty schema gives.
    // The error text is checked apart from ok, so a success that carries a message fails too.
    BotDatabase bot;
    QVERIFY(bot.isOpen());
    const Answer answer = read(bot.db(), which);
    QVERIFY2(answer.ok, qPrintable(answer.error));
    QVERIFY(answer.error.isEmpty());
    QCOMPARE(answer.value, none);
    QCOMPARE(invokableAnswer(bot.db(), which), none);
}

void TestBotReads::storedValuesAreRead_data()
{
    QTest::addColumn<Read>("which");
    QTest::addColumn<QString>("stored");
    // For the group and channel rows this text is only descriptive: the test compares a single
    // JSON field with its own constants and does not use the column.
    QTest::newRow("group row") << Read::Group << "owner u0reader";
    QTest::newRow("required channel") << Read::Channels << "c0news";
    // Muting changes the role but leaves the owner flag and the Creator status. The 160 is not
    // compared as it stands; the test swaps it for the current time plus 60.
    QTest::newRow("muted owner, creator status") << Read::Standing << "1 1 muted [Creator] 160";
    QTest::newRow("recorded message") << Read::Recorded << "recorded";
    QTest::newRow("two warnings") << Read::Warnings << "2";
    // The owner and locks=1 come from the writes in the test, where "link" is the lowest lock bit;
    // the other values are what ensureGroupExists() leaves. join=0 shows that adding a required
    // channel does not switch forced joining on.
    QTest::newRow("settings") << Read::Settings
                              << "present owner=u0reader exempt=1 warn=3 join=0 welcome=0[] spokes=/0 xp=1/5/60 "
                                 "flood=0/5/3/600/warn_then_mute forward=0 link=0/delete_warn night=0/0/8 "
                                 "suspicious=0/10/10 duplicate=0/3/10 locks=1";
    QTest::newRow("sender seen before") << Read::Sender << "1 1 muted [Creator] 160 stored [Reader] known";
}

void TestBotReads::storedValuesAreRead()
{
    QFETCH(Read, which);
    QFETCH(QString, stored);
    BotDatabase bot;
    QVERIFY(bot.isOpen());
    const QString chat = QStringLiteral("g0reads");
    const QString user = QStringLiteral("u0reader");
    QVERIFY(bot->ensureGroupExists(chat, "Reads"));
    QVERIFY(bot->updateGroupSetting(chat, "owner_id", user));
    QVERIFY(bot->addRequiredChannel(chat, "c0news", "News"));
    QVERIFY(bot->setRubikaStatus(chat, user, "Creator"));
    QVERIFY(bot->muteUser(chat, user, 60));
    QVERIFY(bot->recordMessage(chat, user, "text", "17"));
    // recordWarning() returns the running count, so the two calls give 1 and then 2, the number
    // that the warnings row expects.
    QCOMPARE(bot->recordWarning(chat, user, "a", "bot"), 1);
    QCOMPARE(bot->recordWarning(chat, user, "b", "bot"), 2);
    QVERIFY(bot->setLock(chat, "link", true));
    QVERIFY(bot->updateUserSetting(user, "first_name", "Reader"));
    // Gives the sender row its "known"; without it that case would end in "unknown".
    bot->markUserKnown(chat, user);

    const Answer answer = read(bot.db(), which);
    QVERIFY2(answer.ok, qPrintable(answer.error));
    // The JSON of a group or channel row holds more columns than the test wants to spell out, so
    // one field is checked here and the full text is compared with the invokable's answer at the
    // end.
    switch (which) {
    case Read::Group:
        QCOMPARE(bot->groupRow(chat).value().value("owner_id").toString(), user);
        break;
    case Read::Channels:
        QCOMPARE(bot->requiredChannelRows(chat).value().first().toObject().value("channel_chat_id").toString(),
                 QStringLiteral("c0news"));
        break;
    default:
        // With now() at 1000, "160" becomes "1060". The other rows do not contain "160" (the flood
        // duration is 600), so they stay as written. The mute was set earlier, so equality
        // requires that the test clock has not moved since.
        QCOMPARE(answer.value, stored.replace("160", QString::number(bot.now() + 60)));
    }
    QCOMPARE(invokableAnswer(bot.db(), which), answer.value);
}

void TestBotReads::failureIsNotNone_data()
{
    QTest::addColumn<Read>("which");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("none");
    QTest::newRow("group row") << Read::Group << "groups"
                               << "{}";
    QTest::newRow("required channels") << Read::Channels << "required_channels"
                                       << "[]";
    QTest::newRow("member standing, members gone") << Read::Standing << "group_members"
                                                   << "0 0 member [] 0";
    // A member's standing draws on both group_members and groups, so the loss of either one has to
    // fail the read, not just that of the members.
    QTest::newRow("member standing, groups gone") << Read::Standing << "groups"
                                                  << "0 0 member [] 0";
    QTest::newRow("message claim check") << Read::Recorded << "messages"
                                         << "not recorded";
    QTest::newRow("warning count") << Read::Warnings << "group_warning_counts"
                                   << "0";
    QTest::newRow("group settings")
        << Read::Settings << "groups"
        << "absent owner= exempt=0 warn=0 join=0 welcome=0[] spokes=/0 xp=0/0/0 flood=0/0/0/0/ forward=0 link=0/ "
           "night=0/0/0 suspicious=0/0/0 duplicate=0/0/0 locks=0";
    QTest::newRow("sender, members gone") << Read::Sender << "group_members"
                                          << "0 0 member [] 0 unstored [] unknown";
    QTest::newRow("sender, users gone") << Read::Sender << "users"
                                        << "0 0 member [] 0 unstored [] unknown";
}

void TestBotReads::failureIsNotNone()
{
    QFETCH(Read, which);
    QFETCH(QString, table);
    QFETCH(QString, none);
    BotDatabase bot;
    QVERIFY(bot.isOpen());
    // Read once first, so that the statement is prepared and cached when its table goes.
    QVERIFY(read(bot.db(), which).ok);
    // The table name is inserted as text because SQL cannot bind an identifier. It comes from the
    // fixed rows above.
    QVERIFY(bot.exec(QStringLiteral("DROP TABLE %1").arg(table)));

    const Answer answer = read(bot.db(), which);
    QVERIFY(!answer.ok);
    // Matching SQLite's wording proves that the read failed because of the dropped table and not
    // for some other reason.
    QVERIFY2(answer.error.contains(QStringLiteral("no such table")), qPrintable(answer.error));
    QCOMPARE(answer.value, none);
    // The invokables keep their answers for the pages.
    QCOMPARE(invokableAnswer(bot.db(), which), none);
}

void TestBotReads::closedDatabaseFails_data()
{
    QTest::addColumn<Read>("which");
    QTest::newRow("group row") << Read::Group;
    QTest::newRow("required channels") << Read::Channels;
    QTest::newRow("member standing") << Read::Standing;
    QTest::newRow("message claim check") << Read::Recorded;
    QTest::newRow("warning count") << Read::Warnings;
    QTest::newRow("group settings") << Read::Settings;
    QTest::newRow("sender") << Read::Sender;
}

void TestBotReads::closedDatabaseFails()
{
    QFETCH(Read, which);
    BotDatabase bot;
    QVERIFY(bot.isOpen());
    // Closed only after isOpen() has passed, so the failure comes from the lost connection and not
    // from a database that never opened. The test asks for some error text but does not fix its
    // wording.
    bot->closeConnection();
    const Answer answer = read(bot.db(), which);
    QVERIFY(!answer.ok);
    QVERIFY(!answer.error.isEmpty());
}

// The typed settings read what the row's JSON form gives every stored value, also an odd one,
// and follow the table's columns when they change under a prepared statement.
void TestBotReads::settingsReadAsTheirRow_data()
{
    // The updates have no WHERE clause, as the test creates a single group. No expected values are
    // listed, because the row's JSON form supplies them at run time.
    QTest::addColumn<QString>("statement");
    QTest::newRow("NULL number") << "UPDATE groups SET warn_limit = NULL";
    QTest::newRow("whole real number") << "UPDATE groups SET warn_limit = 4.0";
    QTest::newRow("fraction") << "UPDATE groups SET warn_limit = 2.5";
    QTest::newRow("text in a number column") << "UPDATE groups SET warn_limit = 'many'";
    // 10000000000 is above 2147483647, the largest 32-bit int, so both forms must agree on what an
    // unrepresentable number turns into.
    QTest::newRow("number past int") << "UPDATE groups SET xp_per_message = 10000000000";
    QTest::newRow("negative number") << "UPDATE groups SET antiflood_max = -3";
    QTest::newRow("number in a text column") << "UPDATE groups SET welcome_text = 12";
    QTest::newRow("NULL text") << "UPDATE groups SET antilink_action = NULL";
    // This and the next two rows store values close to a plain 1, to check that both forms agree
    // on which of them set the lock's bit.
    QTest::newRow("lock of 2") << "UPDATE groups SET lock_photo = 2";
    QTest::newRow("lock of 1.0") << "UPDATE groups SET lock_photo = 1.0";
    QTest::newRow("lock in text") << "UPDATE groups SET lock_photo = '1'";
    // Columns behind the dropped one move up by one position, so a read that kept its old
    // positions would take values from the wrong columns.
    QTest::newRow("column dropped") << "ALTER TABLE groups DROP COLUMN antiflood_max";
    // SQLite appends an added column at the end, so existing positions hold while the column count
    // grows.
    QTest::newRow("column added in front of none") << "ALTER TABLE groups ADD COLUMN extra INTEGER DEFAULT 7";
}

void TestBotReads::settingsReadAsTheirRow()
{
    QFETCH(QString, statement);
    BotDatabase bot;
    const QString chat = QStringLiteral("g0reads");
    QVERIFY(bot->ensureGroupExists(chat, "Reads"));
    QVERIFY(bot->setLock(chat, "link", true));
    // 9 differs from the 5 of a new row, so a read of this column that fell back to the initial
    // value would show.
    QVERIFY(bot->updateGroupSetting(chat, "antiflood_max", 9));
    // Prepared and stepped once before the change.
    QVERIFY(bot->groupSettings(chat).ok());
    QVERIFY(bot.exec(statement));
    // The typed read comes before getGroup(), so it is the first to meet the changed table with
    // its statement already prepared.
    const Result<GroupSettings> typed = bot->groupSettings(chat);
    QVERIFY2(typed.ok(), qPrintable(typed.error()));
    QCOMPARE(settingsText(typed.value()), settingsText(GroupSettings::fromRow(bot->getGroup(chat))));
}

// Provides a main() with a QCoreApplication, so the tests run without a display. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBotReads)
#include "tst_botreads.moc"
