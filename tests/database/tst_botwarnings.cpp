/*
 * Checks warnings, message claims, the audit log and the stored bot state. A warning has two
 * parts, a counter per group and user and a history of log rows, and the tests watch that both
 * stay in step when a write is refused, blocked by another process or at the largest count.
 * Messages are claimed by group and message id, so a second record of the same pair is refused.
 * The clock is moved between writes where the order of the results matters.
 */
#include "support/database/botdatabase.h"

#include <QtTest>

class TestBotWarnings : public QObject
{
    Q_OBJECT

private slots:
    void warningsCountAndReset();
    void warningRefusals_data();
    void warningRefusals();
    void warningWhileAnotherProcessWrites();
    void anotherProcessHoldsTheLockOnlyOnceItHasIt();
    void counterStopsAtTheCeiling();
    void warningHistoryLimits();
    void messageClaims();
    void messageWithoutIdIsNeverDeduplicated();
    void recentMessageIds();
    void auditLog();
    void botState();
};

void TestBotWarnings::warningsCountAndReset()
{
    BotDatabase bot;
    // The return value is the new count for this user in this group; the warning in g2 further
    // down starts at 1 again.
    QCOMPARE(bot->recordWarning("g", "u", "spam", "mod"), 1);
    bot.clock().advanceSecs(1);
    QCOMPARE(bot->recordWarning("g", "u", "flood", "mod"), 2);
    bot.clock().advanceSecs(1);
    QCOMPARE(bot->recordWarning("g", "u", "link", "mod"), 3);
    QCOMPARE(bot->recordWarning("g2", "u", "link", "mod"), 1);
    QCOMPARE(bot->getWarnCount("g", "u"), 3);

    // A reset clears the counter but keeps the history, so all three log rows are still there and
    // the next warning counts as the first.
    QVERIFY(bot->resetWarn("g", "u"));
    QCOMPARE(bot->getWarnCount("g", "u"), 0);
    const QJsonArray history = bot->getWarningHistory("g", "u");
    QCOMPARE(history.size(), 3);
    QCOMPARE(history.first().toObject().value("reason").toString(), QString("link"));
    QCOMPARE(bot->recordWarning("g", "u", "again", "mod"), 1);
    // Resetting a user without warnings succeeds, while a user id of spaces is refused.
    QVERIFY(bot->resetWarn("g", "nobody"));
    QVERIFY(!bot->resetWarn("g", " "));
    // addWarningLog writes history without raising the counter: the count stays at 1 from "again",
    // and the history has 3 + 1 + 1 = 5 rows.
    QVERIFY(bot->addWarningLog("g", "u", "manual", "mod"));
    QCOMPARE(bot->getWarnCount("g", "u"), 1);
    QCOMPARE(bot->getWarningHistory("g", "u").size(), 5);
}

void TestBotWarnings::warningRefusals_data()
{
    QTest::addColumn<QString>("chat");
    QTest::addColumn<QString>("user");
    QTest::newRow("user of spaces") << "g"
                                    << "   ";
    QTest::newRow("empty chat") << ""
                                << "u";
}

void TestBotWarnings::warningRefusals()
{
    QFETCH(QString, chat);
    QFETCH(QString, user);
    BotDatabase bot;
    // A refused warning gives -1 and leaves nothing behind, not even a row for the group.
    QCOMPARE(bot->recordWarning(chat, user, "r", "m"), -1);
    QCOMPARE(bot.scalar("SELECT COUNT(*) FROM warnings_log").toInt(), 0);
    QCOMPARE(bot.scalar("SELECT COUNT(*) FROM group_warning_counts").toInt(), 0);
    QCOMPARE(bot.scalar("SELECT COUNT(*) FROM groups").toInt(), 0);
}

void TestBotWarnings::warningWhileAnotherProcessWrites()
{
    BotDatabase bot;
    QCOMPARE(bot->recordWarning("g", "u", "first", "m"), 1);
    // While the other process holds the write lock, the transaction cannot start, so neither the
    // counter nor the history is touched.
    QVERIFY(bot.lockFromAnotherProcess());
    QCOMPARE(bot->recordWarning("g", "u", "second", "m"), -1);
    QVERIFY(!bot.errors().isEmpty());
    // Only the start of the message is compared; what follows the colon is left open.
    QVERIFY(bot.errors().last().at(0).toString().startsWith("شروع تراکنش ثبت اخطار ناموفق بود: "));
    bot.releaseLock();
    // Counter and history still agree.
    QCOMPARE(bot->getWarnCount("g", "u"), 1);
    QCOMPARE(bot->getWarningHistory("g", "u").size(), 1);
    QCOMPARE(bot->recordWarning("g", "u", "third", "m"), 2);
}

// The lock of the other process is what the cases above rely on: taken while a connection of the
// program holds the lock for a moment, it is not reported held before the shell has it.
void TestBotWarnings::anotherProcessHoldsTheLockOnlyOnceItHasIt()
{
    BotDatabase bot;
    {
        // The handle and its queries live in a block of their own, because Qt wants them gone
        // before removeDatabase() drops the connection name.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(bot.path());
        QVERIFY(other.open());
        QSqlQuery begin(other);
        // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would wait until the first
        // write.
        QVERIFY(begin.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY(!bot.lockFromAnotherProcess());
        bot.releaseLock();
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("ROLLBACK")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    QVERIFY(bot.lockFromAnotherProcess());
    QCOMPARE(bot->recordWarning("g", "u", "held", "m"), -1);
    bot.releaseLock();
    QCOMPARE(bot->recordWarning("g", "u", "free", "m"), 1);
}

void TestBotWarnings::counterStopsAtTheCeiling()
{
    BotDatabase bot;
    QCOMPARE(bot->recordWarning("g", "u", "r", "m"), 1);
    // 2147483647 is the largest 32-bit signed integer. One more warning must return the same
    // number and not wrap to a negative one, and the history still gains its row.
    QVERIFY(bot.exec("UPDATE group_warning_counts SET warn_count = 2147483647"));
    QCOMPARE(bot->recordWarning("g", "u", "r", "m"), 2147483647);
    QCOMPARE(bot->getWarningHistory("g", "u").size(), 2);
}

void TestBotWarnings::warningHistoryLimits()
{
    BotDatabase bot;
    // Odd and even numbers alternate between u1 and u0, so each user gets 30 of the 60 entries.
    for (int i = 0; i < 60; ++i) {
        QVERIFY(bot->addWarningLog("g", QString("u%1").arg(i % 2), QString::number(i), "m"));
        bot.clock().advanceSecs(1);
    }
    QCOMPARE(bot->getWarningHistory("g", "u0").size(), 30);
    QCOMPARE(bot->getAllWarningHistory("g").size(), 60);
    QCOMPARE(bot->getAllWarningHistory("g", 10).size(), 10);
    // A limit of 0 gives no rows, while a negative limit gives all 60.
    QCOMPARE(bot->getAllWarningHistory("g", 0).size(), 0);
    QCOMPARE(bot->getAllWarningHistory("g", -1).size(), 60);
    // The history is newest first, so a limit of 1 returns the last entry written.
    QCOMPARE(bot->getAllWarningHistory("g", 1).first().toObject().value("reason").toString(), QString("59"));
}

void TestBotWarnings::messageClaims()
{
    BotDatabase bot;
    QVERIFY(bot->recordMessage("g", "u1", "text", "m1"));
    // The id is already claimed in this group; a different sender or type does not make it new,
    // and the first sender stays on record.
    QVERIFY(!bot->recordMessage("g", "u2", "media", "m1"));
    QVERIFY(bot->messageExists("g", "m1"));
    QCOMPARE(bot->getMessageSender("g", "m1"), QString("u1"));
    // An id is unique within its group only, so g2 can store m1 as well.
    QVERIFY(bot->recordMessage("g2", "u2", "text", "m1"));
    QVERIFY(!bot->messageExists("g3", "m1"));
    QCOMPARE(bot->getMessageSender("g", "nothing"), QString());

    QVERIFY(!bot->recordMessage("", "u1", "text", "m9"));
    QCOMPARE(bot.scalar("SELECT COUNT(*) FROM messages").toInt(), 2);
}

void TestBotWarnings::messageWithoutIdIsNeverDeduplicated()
{
    BotDatabase bot;
    // Without an id there is nothing to compare, so each call stores a row; an empty id counts as
    // no id, and looking it up finds nothing.
    QVERIFY(bot->recordMessage("g", "u", "text"));
    QVERIFY(bot->recordMessage("g", "u", "text"));
    QVERIFY(bot->recordMessage("g", "u", "text", ""));
    QCOMPARE(bot.scalar("SELECT COUNT(*) FROM messages").toInt(), 3);
    QVERIFY(!bot->messageExists("g", ""));
    QCOMPARE(bot->getMessageSender("g", ""), QString());
}

void TestBotWarnings::recentMessageIds()
{
    BotDatabase bot;
    for (int i = 1; i <= 5; ++i) {
        QVERIFY(bot->recordMessage("g", "u", "text", QString("m%1").arg(i)));
        // Each round also stores a message without an id. Those rows must not appear in the list
        // or use up its limit.
        QVERIFY(bot->recordMessage("g", "u", "text"));
        bot.clock().advanceSecs(1);
    }
    QCOMPARE(bot->getRecentMessageIds("g", 3), (QStringList{"m5", "m4", "m3"}));
    QCOMPARE(bot->getRecentMessageIds("g").size(), 5);
    QCOMPARE(bot->getRecentMessageIds("g", 0).size(), 0);
}

void TestBotWarnings::auditLog()
{
    BotDatabase bot;
    // An entry without an action or without a group is refused with -1.
    QCOMPARE(bot->addAuditLog("g", "", "t", "n", "d"), -1);
    QCOMPARE(bot->addAuditLog("", "warn", "t", "n", "d"), -1);
    QCOMPARE(bot.scalar("SELECT COUNT(*) FROM audit_log").toInt(), 0);
    const int id = bot->addAuditLog("g", "warn", "u", "Sara", "spam");
    QVERIFY(id > 0);
    QCOMPARE(bot->getAuditLogs("g").first().toObject().value("source").toString(), QString("app"));
    // With the earlier entry the group has 206 rows, more than the 200 returned when the limit is
    // zero or negative. This differs from the warning history, where 0 means no rows.
    for (int i = 0; i < 205; ++i)
        QVERIFY(bot->addAuditLog("g", "ban", "u", "Sara", "", "bot") > 0);
    QCOMPARE(bot->getAuditLogs("g", 0).size(), 200);
    QCOMPARE(bot->getAuditLogs("g", -5).size(), 200);
    QCOMPARE(bot->getAuditLogs("g", 3).size(), 3);
    QVERIFY(bot->clearAuditLogs("g"));
    QCOMPARE(bot->getAuditLogs("g").size(), 0);
}

void TestBotWarnings::botState()
{
    BotDatabase bot;
    QCOMPARE(bot->getBotState("last_offset_id", "none"), QString("none"));
    QVERIFY(bot->setBotState("last_offset_id", "abc"));
    QCOMPARE(bot->getBotState("last_offset_id", "none"), QString("abc"));
    // A stored empty value is still a value: the default is returned only while the key is absent.
    QVERIFY(bot->setBotState("last_offset_id", ""));
    QCOMPARE(bot->getBotState("last_offset_id", "none"), QString(""));
}

QTEST_GUILESS_MAIN(TestBotWarnings)
#include "tst_botwarnings.moc"
