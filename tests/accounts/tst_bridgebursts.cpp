#include "database/statementrows.h"
#include "inboxfixture.h"

#include <QtTest>
#include <sqlite3.h>

// The event reader fed what one read of the bridge's output holds, all at once: the live
// messages of a burst share one write transaction, a line whose write fails loses only
// itself, an answer with a transaction of its own keeps it, and a flood of lines leaves the
// event loop running between bursts.
class TestBridgeBursts : public QObject
{
    Q_OBJECT

    static QByteArray line(const QJsonObject &event) { return QJsonDocument(event).toJson(QJsonDocument::Compact); }
    // Message lines with the ids 100, 101, ...; the one at refusedAt carries the text the test
    // trigger refuses.
    static QList<QByteArray> messages(qint64 account, int count, int refusedAt = -1)
    {
        QList<QByteArray> out;
        for (int i = 0; i < count; ++i)
            out << line(InboxFixture::messageEvent(
                account, QStringLiteral("u0peer"), QString::number(100 + i),
                i == refusedAt ? QStringLiteral("refused") : QStringLiteral("text %1").arg(i), 1000 + i));
        return out;
    }
    // The ids of the stored messages as another connection reads them.
    static QString storedIds(const InboxFixture &f)
    {
        return f
            .value(QStringLiteral("SELECT coalesce(group_concat(message_id, ','), '') FROM "
                                  "(SELECT message_id FROM personal_messages ORDER BY message_id)"))
            .toString();
    }
    // The message ids of the "message" events signalled, in order.
    static QStringList signalledIds(const QSignalSpy &events)
    {
        QStringList out;
        for (const QList<QVariant> &args : events) {
            if (args.at(1).toString() == QLatin1String("message"))
                out << args.at(2).toJsonObject().value(QStringLiteral("messageId")).toString();
        }
        return out;
    }
    static QStringList ids(int from, int to, int except = -1)
    {
        QStringList out;
        for (int i = from; i <= to; ++i) {
            if (i != except)
                out << QString::number(100 + i);
        }
        return out;
    }
    static bool inTransaction(InboxFixture &f)
    {
        return !sqlite3_get_autocommit(sqliteHandleOf(f.manager->connection()));
    }

private slots:
    // The trigger refuses one line's insert the way SQLite refuses a statement: ABORT and FAIL
    // undo the statement alone; ROLLBACK ends the whole transaction, which loses what the
    // burst applied before it and leaves the rest of the burst to be applied statement by
    // statement.
    void burstWithOneBadLine_data()
    {
        QTest::addColumn<int>("refusedAt");
        QTest::addColumn<QString>("raise");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("rolledBack");
        QTest::newRow("first line refused") << 0 << "ABORT" << ids(1, 4) << QStringList();
        QTest::newRow("middle line refused") << 2 << "ABORT" << ids(0, 4, 2) << QStringList();
        QTest::newRow("last line fails") << 4 << "FAIL" << ids(0, 3) << QStringList();
        QTest::newRow("transaction ended under it")
            << 2 << "ROLLBACK" << ids(3, 4) << QStringList{QStringLiteral("accountId=0 lines=3 error=refused by test")};
    }
    void burstWithOneBadLine()
    {
        QFETCH(int, refusedAt);
        QFETCH(QString, raise);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, rolledBack);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QVERIFY(f.execute({QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON personal_messages "
                                          "WHEN NEW.text='refused' BEGIN SELECT RAISE(%1, 'refused by test'); END")
                               .arg(raise)}));
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);

        f.bridgeSide().receiveBridgeLines(messages(id, 5, refusedAt));

        QCOMPARE(f.bridgeSide().queuedBridgeLines(), 0);
        QVERIFY(!inTransaction(f));
        QCOMPARE(storedIds(f), stored.join(QLatin1Char(',')));
        QCOMPARE(signalledIds(events), ids(0, 4));
        const QStringList errors = f.logged(QStringLiteral("MESSAGE_INSERT_SQL_ERROR"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("messageId=%1 ").arg(100 + refusedAt)),
                 qPrintable(errors.first()));
        QCOMPARE(f.logged(QStringLiteral("BRIDGE_BURST_ROLLED_BACK")), rolledBack);
        QCOMPARE(f.logged(QStringLiteral("MESSAGE_STORED")).size(), 4);
        QCOMPARE(f.conversation(id, QStringLiteral("u0peer"), QStringLiteral("newest_message_id")).toString(),
                 stored.last());
    }

    // A chat-list answer between two messages runs its own transaction: when that cannot be
    // committed the sync reads as failed, and the messages around it are stored all the same.
    void answerKeepsItsOwnTransaction()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QVERIFY(f.manager->requestPersonalChats(id));
        f.takeCommands();
        QVERIFY(f.failCommitsAfterInsertInto(QStringLiteral("personal_profiles")));
        const QJsonObject chats{
            {QStringLiteral("chats"),
             QJsonArray{InboxFixture::chat(QStringLiteral("u0a"), QStringLiteral("A"), QStringLiteral("x"), 5)}},
            {QStringLiteral("user_abs_objects"),
             QJsonArray{QJsonObject{{QStringLiteral("object_guid"), QStringLiteral("u0a")},
                                    {QStringLiteral("first_name"), QStringLiteral("A")}}}}};
        QList<QByteArray> lines = messages(id, 2);
        lines.insert(1, line({{QStringLiteral("event"), QStringLiteral("chats_result")},
                              {QStringLiteral("accountId"), id},
                              {QStringLiteral("resultJson"), InboxFixture::json(chats)}}));
        QSignalSpy changes(f.manager.get(), &AccountManager::personalDataChanged);

        f.bridgeSide().receiveBridgeLines(lines);

        QCOMPARE(storedIds(f), QStringLiteral("100,101"));
        QCOMPARE(f.count(QStringLiteral("personal_conversations"), QStringLiteral("chat_id='u0a'")), 0);
        QCOMPARE(f.count(QStringLiteral("personal_profiles")), 0);
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_state")).toString(), QStringLiteral("error"));
        QStringList scopes;
        for (const QList<QVariant> &args : changes)
            scopes << args.at(1).toString();
        QVERIFY2(scopes.contains(QStringLiteral("sync_error")), qPrintable(scopes.join(QLatin1Char(' '))));
        QVERIFY(f.logged(QStringLiteral("BRIDGE_BURST_COMMIT_FAILED")).isEmpty());
    }

    // More lines than one burst takes: the rest waits for the event loop's next turns, which
    // other work gets between the bursts, and every line is applied once, in order.
    void floodLetsTheEventLoopRun_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one burst and a line") << PersonalBridge::kBurstLines + 1;
        QTest::newRow("three bursts") << 3 * PersonalBridge::kBurstLines;
    }
    void floodLetsTheEventLoopRun()
    {
        QFETCH(int, count);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);

        f.bridgeSide().receiveBridgeLines(messages(id, count));
        const qsizetype waiting = f.bridgeSide().queuedBridgeLines();
        QCOMPARE(waiting, count - PersonalBridge::kBurstLines);
        QVERIFY(!inTransaction(f));
        // What the first burst applied is committed before the event loop runs again.
        QCOMPARE(f.count(QStringLiteral("personal_messages")), PersonalBridge::kBurstLines);
        qsizetype seenByTheLoop = -1;
        QTimer::singleShot(0, [&] { seenByTheLoop = f.bridgeSide().queuedBridgeLines(); });

        QTRY_COMPARE(f.bridgeSide().queuedBridgeLines(), 0);
        // The timer came after the second burst had been scheduled, and ran before the third.
        QTRY_COMPARE(seenByTheLoop, qMax<qsizetype>(0, waiting - PersonalBridge::kBurstLines));
        QCOMPARE(f.count(QStringLiteral("personal_messages")), count);
        QCOMPARE(signalledIds(events), ids(0, count - 1));
    }
};

QTEST_GUILESS_MAIN(TestBridgeBursts)
#include "tst_bridgebursts.moc"
