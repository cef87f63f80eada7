#include "database/botsupport.h"
#include "moderationharness.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

// One message's database work: its writes stand or fall together, a step of it that fails is
// undone alone, and the settings kept between messages (automatic responses, required
// channels, the active quiz) follow every change to them, whoever makes it.

namespace {

const QString kGroup = QStringLiteral("g0messagework");
const QString kMember = QStringLiteral("u0member");
const QString kOwner = QStringLiteral("u0owner");
const QString kPong = QStringLiteral("🏓 Pong!");

enum class Change { Added, Removed, SameConnection, OtherConnection, Restore, RolledBackAfterAProbe };

QJsonObject update(const QString &senderId, const QString &messageId, const QString &text)
{
    QJsonObject update = ModerationHarness::message(kGroup, senderId, messageId, text);
    update.insert("_botengine_ack_token", messageId);
    return update;
}

// Membership checks of the force-join check (member syncs ask about the group instead).
int channelChecks(const ModerationHarness &h, const QString &channel)
{
    const QList<FakeBotApiRequest> requests = h.server.requests(QStringLiteral("getChatMember"));
    return int(std::count_if(requests.cbegin(), requests.cend(), [&](const FakeBotApiRequest &request) {
        return request.json.value("chat_id").toString() == channel;
    }));
}

// Runs one statement on a connection of its own to the file, as another program would.
bool execElsewhere(const QString &path, const QString &sql)
{
    const QString name = QStringLiteral("messagework-other");
    bool ok = false;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(path);
        QSqlQuery query(other);
        ok = other.open() && query.exec(sql);
        if (!ok)
            qWarning() << query.lastError().text();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestModerationMessageWork : public QObject
{
    Q_OBJECT

private slots:
    void keptAutoResponsesFollowEveryChange_data();
    void keptAutoResponsesFollowEveryChange();
    void keptChannelsAndQuizFollowAWrite();
    void failedCommitStoresNothingAndLeavesTheMessage();
    void failedStepIsUndoneAlone();
};

void TestModerationMessageWork::keptAutoResponsesFollowEveryChange_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("answers");
    QTest::newRow("another rule added") << Change::Added << "hi" << QStringList{"first", "second", kPong};
    QTest::newRow("the rule removed") << Change::Removed << "hello" << QStringList{"first", kPong};
    QTest::newRow("a statement on the same connection")
        << Change::SameConnection << "hello" << QStringList{"first", "second", kPong};
    QTest::newRow("another connection") << Change::OtherConnection << "hello" << QStringList{"first", "second", kPong};
    QTest::newRow("a restore") << Change::Restore << "hello" << QStringList{"first", "second", kPong};
    // A message handled inside a transaction of the connection's own reads the rule it changed;
    // the rollback undoes the change, and the rule read inside goes with it, also after the
    // write-lock probe that the window's writers make before they write.
    QTest::newRow("a rollback after a write-lock probe")
        << Change::RolledBackAfterAProbe << "hello" << QStringList{"first", "second", "first", kPong};
}

void TestModerationMessageWork::keptAutoResponsesFollowEveryChange()
{
    QFETCH(Change, change);
    QFETCH(QString, text);
    QFETCH(QStringList, answers);
    ModerationHarness h;
    QTemporaryDir dir;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->updateGroupSetting(kGroup, "owner_id", kOwner));
    QVERIFY(h.base->addAutoResponse(kGroup, "hello", "second", true));
    const QString backup = dir.filePath("second.db");
    QVERIFY(h.base->backupDatabase(backup));
    QVERIFY(h.base.exec("UPDATE auto_responses SET response = 'first'"));

    h.handler->onNewUpdate(update(kMember, "1", "hello"));
    QTRY_COMPARE(h.sentTexts(kGroup), QStringList{"first"});

    switch (change) {
    case Change::Added:
        QVERIFY(h.base->addAutoResponse(kGroup, "hi", "second", true));
        break;
    case Change::Removed: {
        const int id = h.base.scalar("SELECT id FROM auto_responses").toInt();
        QVERIFY(h.base->removeAutoResponse(id));
        break;
    }
    case Change::SameConnection:
        QVERIFY(h.base.exec("UPDATE auto_responses SET response = 'second'"));
        break;
    case Change::OtherConnection:
        QVERIFY(execElsewhere(h.base.path(), "UPDATE auto_responses SET response = 'second'"));
        break;
    case Change::Restore:
        QVERIFY(h.base->restoreDatabase(backup));
        break;
    case Change::RolledBackAfterAProbe: {
        QVERIFY(!BotSql::writeLockHeldElsewhere(h.base.db().sqlDatabase()));
        QVERIFY(h.base.exec("BEGIN"));
        QVERIFY(h.base.exec("UPDATE auto_responses SET response = 'second'"));
        h.handler->onNewUpdate(update(kMember, "1b", "hello"));
        QTRY_COMPARE(h.sentTexts(kGroup), (QStringList{"first", "second"}));
        QVERIFY(h.base.exec("ROLLBACK"));
        break;
    }
    }

    QSignalSpy finished(h.handler, &CommandHandler::updateProcessingFinished);
    h.handler->onNewUpdate(update(kMember, "2", text));
    // The owner's command after it shows when everything before it was sent.
    h.handler->onNewUpdate(update(kOwner, "3", "/ping"));
    QTRY_COMPARE(h.sentTexts(kGroup).size(), answers.size());
    // Sends travel on parallel connections and may arrive in another order.
    QStringList sent = h.sentTexts(kGroup);
    sent.sort();
    answers.sort();
    QCOMPARE(sent, answers);
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.first().at(2).toBool(), true);
}

// A channel required, or a quiz started, between two messages applies to the second.
void TestModerationMessageWork::keptChannelsAndQuizFollowAWrite()
{
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->updateGroupSetting(kGroup, "owner_id", kOwner));
    QVERIFY(h.base->setForceJoinEnabled(kGroup, true));
    h.server.setReply("getChatMember",
                      FakeBotApiReply::ok({{"member", QJsonObject{{"user_id", kMember}, {"status", "Member"}}}}));

    // No channel yet: nothing to check, and no quiz to answer.
    QSignalSpy finished(h.handler, &CommandHandler::updateProcessingFinished);
    h.handler->onNewUpdate(update(kMember, "1", "42"));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(2).toBool(), true);
    QCOMPARE(channelChecks(h, "c0news"), 0);

    QVERIFY(h.base->addRequiredChannel(kGroup, "c0news", "News"));
    QVERIFY(h.base->createQuiz(kGroup, "Numbers", "6 x 7?", "42", "", 10, 600) > 0);
    h.handler->onNewUpdate(update(kMember, "2", "42"));
    // The membership check holds the message and lets it go on; then the answer wins.
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(finished.last().at(2).toBool(), true);
    QCOMPARE(channelChecks(h, "c0news"), 1);
    QTRY_COMPARE(h.logTexts("QUIZ_WINNER").size(), 1);
    QVERIFY(h.base->getActiveQuiz(kGroup).isEmpty());
    h.verifyAcknowledgements();
}

// A commit that fails (here a deferred foreign key the message's claim breaks) stores none of
// the message's writes, and the message is left for the engine to deliver again.
void TestModerationMessageWork::failedCommitStoresNothingAndLeavesTheMessage()
{
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->updateGroupSetting(kGroup, "owner_id", kOwner));
    QVERIFY(h.base->updateGroupSetting(kGroup, "antiforward_enabled", 1));
    QVERIFY(h.base.exec("CREATE TABLE parents (id INTEGER PRIMARY KEY)"));
    QVERIFY(h.base.exec("CREATE TABLE children (parent INTEGER REFERENCES parents(id) DEFERRABLE INITIALLY DEFERRED)"));
    QVERIFY(h.base.exec("CREATE TRIGGER orphan AFTER INSERT ON messages BEGIN INSERT INTO children VALUES (-1); END"));

    QSignalSpy finished(h.handler, &CommandHandler::updateProcessingFinished);
    QJsonObject forward = update(kMember, "1", "hello");
    QJsonObject body = forward.value("new_message").toObject();
    body.insert("forwarded_from", QJsonObject{{"type_from", "Channel"}});
    forward.insert("new_message", body);
    h.handler->onNewUpdate(forward);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first(), QList<QVariant>({kGroup, "1", false, "1"}));
    QVERIFY(!h.base->messageExists(kGroup, "1"));
    QCOMPARE(h.base->getWarnCount(kGroup, kMember), 0);
    QCOMPARE(h.base->getXpInfo(kGroup, kMember).value("xp").toInt(), 0);
    QCOMPARE(h.base.scalar("SELECT COUNT(*) FROM users WHERE user_id = ?", {kMember}).toInt(), 0);
    QCOMPARE(h.logTexts("ERROR").size(), 1);
    QVERIFY2(h.logTexts("ERROR").first().contains("(message commit)"), qPrintable(h.logTexts("ERROR").first()));

    // Delivered again once the file takes it, the message is processed in full.
    QVERIFY(h.base.exec("DROP TRIGGER orphan"));
    forward.insert("_botengine_ack_token", "1b");
    h.handler->onNewUpdate(forward);
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.last().at(2).toBool(), true);
    QVERIFY(h.base->messageExists(kGroup, "1"));
    QCOMPARE(h.base->getWarnCount(kGroup, kMember), 1);
    QCOMPARE(h.base->getXpInfo(kGroup, kMember).value("xp").toInt(), 5);
}

// A step that fails inside the message's transaction (the XP award) is undone by itself: the
// claim and the stages after it stand.
void TestModerationMessageWork::failedStepIsUndoneAlone()
{
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->addAutoResponse(kGroup, "hello", "answer", true));
    QVERIFY(h.base.exec("CREATE TRIGGER no_xp BEFORE UPDATE OF xp ON users BEGIN SELECT RAISE(ABORT, 'no xp'); END"));

    QSignalSpy finished(h.handler, &CommandHandler::updateProcessingFinished);
    h.handler->onNewUpdate(update(kMember, "1", "hello"));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(2).toBool(), true);
    QVERIFY(h.base->messageExists(kGroup, "1"));
    QTRY_COMPARE(h.sentTexts(kGroup), QStringList{"answer"});
    QCOMPARE(h.base->getXpInfo(kGroup, kMember).value("xp").toInt(), 0);
    // The award's cool-down went with it, so the next message is awarded once XP is allowed.
    QCOMPARE(h.base.scalar("SELECT COUNT(*) FROM xp_cooldowns").toInt(), 0);
    QVERIFY(h.base.exec("DROP TRIGGER no_xp"));
    h.handler->onNewUpdate(update(kMember, "2", "again"));
    QCOMPARE(h.base->getXpInfo(kGroup, kMember).value("xp").toInt(), 5);
}

QTEST_GUILESS_MAIN(TestModerationMessageWork)
#include "tst_moderationmessagework.moc"
