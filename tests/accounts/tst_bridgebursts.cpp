#include "database/statementrows.h"
#include "inboxfixture.h"
#include "support/database/databasefixtures.h"
#include "support/database/locktakenmidway.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <sqlite3.h>

// One message of a burst: chat, id, text, sent time, direction.
struct Message
{
    QString chat, id, text;
    qint64 time;
    QString direction = QStringLiteral("incoming");
};
Q_DECLARE_METATYPE(QList<Message>)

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

    static QByteArray messageLine(qint64 account, const Message &m)
    {
        return line(InboxFixture::messageEvent(account, m.chat, m.id, m.text, m.time, m.direction));
    }
    // Every row of the tables the messages write, as another connection reads them.
    static QStringList storedRows(const InboxFixture &f)
    {
        QStringList out;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dump"));
        db.setDatabaseName(f.databasePath());
        if (db.open()) {
            for (const char *table : {"communication_accounts", "personal_messages", "personal_message_fts",
                                      "personal_conversations", "account_events"}) {
                QSqlQuery query(db);
                if (!query.exec(QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(QLatin1String(table))))
                    out << QStringLiteral("%1: %2").arg(QLatin1String(table), query.lastError().text());
                while (query.next()) {
                    QStringList values;
                    for (int i = 0; i < query.record().count(); ++i) {
                        // Sealed anew by every run.
                        if (query.record().fieldName(i) != QLatin1String("encrypted_credentials"))
                            values << query.record().fieldName(i) + QLatin1Char('=') + query.value(i).toString();
                    }
                    out << QLatin1String(table) + QLatin1String(": ") + values.join(QLatin1Char(' '));
                }
            }
            db.close();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("dump"));
        return out;
    }
    // What a run stored and signalled.
    struct Outcome
    {
        QStringList rows, changes, incoming, diagnostics;
    };
    // Lines applied to a fresh inbox after the setup statements; each line takes its own time
    // (the clock moves on as each is passed to the pages). With inBurst the lines arrive in one
    // read; otherwise each is applied on its own, written with spaces (so that the event is
    // written again for its raw text rather than kept as it came).
    static Outcome applied(const QList<Message> &messages, const QStringList &setup, bool inBurst,
                           qint64 startOffsetMs = 0, int from = 0)
    {
        Outcome out;
        InboxFixture f;
        const qint64 id = f.openInbox();
        if (!id || !f.execute(setup))
            return out;
        f.clock.advanceMs(startOffsetMs);
        QObject::connect(f.manager.get(), &AccountManager::userAccountEvent, [&f] { f.clock.advanceMs(1500); });
        QObject::connect(f.manager.get(), &AccountManager::personalDataChanged,
                         [&out](qlonglong account, const QString &scope, const QString &chat) {
                             out.changes << QStringLiteral("%1 %2 %3").arg(account).arg(scope, chat);
                         });
        QObject::connect(f.manager.get(), &AccountManager::personalIncomingMessageStored,
                         [&out](qlonglong account, const QString &chat, const QString &sender, const QString &messageId,
                                const QString &text) {
                             out.incoming
                                 << QStringLiteral("%1 %2 %3 %4 %5").arg(account).arg(chat, sender, messageId, text);
                         });
        QList<QByteArray> lines;
        for (qsizetype i = from; i < messages.size(); ++i)
            lines << messageLine(id, messages.at(i));
        if (inBurst) {
            f.bridgeSide().receiveBridgeLines(lines);
            if (f.bridgeSide().queuedBridgeLines() != 0 || inTransaction(f))
                return out;
        } else {
            for (const QByteArray &each : std::as_const(lines))
                f.manager->handleBridgeLine(QJsonDocument::fromJson(each).toJson(QJsonDocument::Indented));
        }
        out.rows = storedRows(f);
        out.diagnostics = f.logged(QStringLiteral("MESSAGE_STORE_DIAGNOSTIC"));
        return out;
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

    // A burst writes the account's row and each conversation once, at its end; what it
    // stores, and the signals the pages read on, are what the same lines applied one by one
    // give: the last event and times of the last lines, the newest message of every chat
    // however the lines were ordered, and the last incoming time from the last incoming line.
    void burstStoresWhatLinesDo_data()
    {
        QTest::addColumn<QList<Message>>("messages");
        QTest::addColumn<QStringList>("setup");
        const QString out = QStringLiteral("outgoing");
        QTest::newRow("several chats interleaved") << QList<Message>{{"u0a", "1", "a one", 100},
                                                                     {"u0b", "2", "b one", 101},
                                                                     {"u0a", "3", "a two", 102},
                                                                     {"g0c", "4", "c one", 103},
                                                                     {"u0b", "5", "b two", 104}}
                                                   << QStringList();
        QTest::newRow("older messages after newer ones") << QList<Message>{{"u0a", "1", "newest", 200},
                                                                           {"u0a", "2", "older", 150},
                                                                           {"u0a", "3", "oldest", 100},
                                                                           {"u0b", "4", "b", 50},
                                                                           {"u0b", "5", "b same time", 50}}
                                                         << QStringList();
        QTest::newRow("outgoing last: the incoming time stays the earlier line's")
            << QList<Message>{{"u0a", "1", "in", 100}, {"u0b", "2", "in b", 101}, {"u0a", "3", "mine", 102, out}}
            << QStringList();
        QTest::newRow("a message twice, and one without id")
            << QList<Message>{{"u0a", "1", "once", 100}, {"u0a", "1", "once", 100}, {"u0a", "", "no id", 101}}
            << QStringList();
        QTest::newRow("a chat stored before, newer than the burst")
            << QList<Message>{{"u0a", "1", "late", 100}, {"u0b", "2", "b", 300}}
            << QStringList{QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id, last_text, "
                                          "last_at, server_last_at, newest_message_id, updated_at, sync_state) "
                                          "VALUES(1, 'u0a', 'kept', 500, 500, '9', 1, 'fresh')")};
        QTest::newRow("echo of an own send settles its pending row")
            << QList<Message>{{"u0a", "1", "in", 100}, {"u0a", "2", "sent by me", 1765000000, out}}
            << QStringList{QStringLiteral("INSERT INTO personal_messages(account_id, remote_chat_id, message_id, "
                                          "text, direction, delivery_status, sent_at, received_at, "
                                          "client_request_id) VALUES(1, 'u0a', '', 'sent by me', 'outgoing', "
                                          "'pending', 1765000000, 'x', 'r1')")};
    }
    void burstStoresWhatLinesDo()
    {
        QFETCH(QList<Message>, messages);
        QFETCH(QStringList, setup);
        const Outcome alone = applied(messages, setup, false);
        const Outcome burst = applied(messages, setup, true);
        QVERIFY(!alone.rows.isEmpty());
        QCOMPARE(burst.rows, alone.rows);
        QCOMPARE(burst.changes, alone.changes);
        QCOMPARE(burst.incoming, alone.incoming);
        QCOMPARE(burst.diagnostics, alone.diagnostics);
    }

    // SQLite ends the burst's transaction under the third line: the two lines before it are
    // lost with their account and conversation writes and their signals, and the lines after
    // it store what they would on their own.
    void rolledBackBurstKeepsOnlyTheLinesAfter()
    {
        const QList<Message> messages{{"u0a", "1", "a lost", 100},
                                      {"u0b", "2", "b lost", 101},
                                      {"u0b", "3", "refused", 102},
                                      {"u0c", "4", "c kept", 103},
                                      {"u0b", "5", "b kept", 104}};
        const QStringList refuse{QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON personal_messages "
                                                "WHEN NEW.text='refused' BEGIN SELECT RAISE(ROLLBACK, 'no'); END")};
        const Outcome burst = applied(messages, refuse, true);
        // The same lines after the refused one, each on its own at the time it had in the burst.
        const Outcome after = applied(messages, refuse, false, 3 * 1500, 3);
        QVERIFY(!after.rows.isEmpty());
        QCOMPARE(burst.rows, after.rows);
        QCOMPARE(burst.changes, after.changes);
        QCOMPARE(burst.incoming, after.incoming);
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

        // The answer is applied on its own: once it has taken a turn's budget (a loaded
        // machine), the message after it comes at the next turn.
        QTRY_COMPARE(f.bridgeSide().queuedBridgeLines(), 0);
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

    // While a worker holds the write lock (a select-all of a large book, an approval) the lines
    // wait, in order, without the window's thread waiting in SQLite's busy handler for the
    // worker's whole transaction; once the lock is free they are applied as one burst would be.
    // A program that ends right after the worker stopped stores them before the registry goes.
    void linesWaitForAWorkersWriteLock_data()
    {
        QTest::addColumn<bool>("programEnds");
        QTest::newRow("the worker's transaction ends") << false;
        QTest::newRow("the program ends after the worker stopped") << true;
    }
    void linesWaitForAWorkersWriteLock()
    {
        QFETCH(bool, programEnds);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        auto holder = std::make_unique<WriteLockHolder>(f.databasePath());
        QVERIFY(holder->isHolding());

        f.bridgeSide().receiveBridgeLines(messages(id, 3));
        f.bridgeSide().receiveBridgeLines(messages(id, 5).mid(3));
        QCOMPARE(f.bridgeSide().queuedBridgeLines(), 5);
        QVERIFY(!inTransaction(f));
        // Turns of the event loop pass with the lines held and nothing written.
        bool served = false;
        QTimer::singleShot(0, [&served] { served = true; });
        QTRY_VERIFY(served);
        QCOMPARE(f.bridgeSide().queuedBridgeLines(), 5);
        QVERIFY(signalledIds(events).isEmpty());

        holder->release();
        if (programEnds) {
            f.close();
            QCOMPARE(storedIds(f), ids(0, 4).join(QLatin1Char(',')));
            return;
        }
        QTRY_COMPARE(f.bridgeSide().queuedBridgeLines(), 0);
        QCOMPARE(storedIds(f), ids(0, 4).join(QLatin1Char(',')));
        QCOMPARE(signalledIds(events), ids(0, 4));
        QVERIFY(f.logged(QStringLiteral("BRIDGE_BURST_COMMIT_FAILED")).isEmpty());
    }

    // A worker that takes the write lock after the reader's look found it free, before a line's
    // first write: the lines wait for it without holding the window, the line that found it
    // taken goes back before the others, lines that arrive meanwhile come after them, and once
    // the worker is done every line is applied once, in order, and what it writes is stored.
    void linesWaitForAWorkerThatTookTheLockAfterTheLook_data()
    {
        // "message", "avatar", "ack" (a send's acknowledgement), "seen" (a read mark's answer),
        // "reaction" (a reaction's answer), "code" (a session event asking for the code), "stop"
        // (the end of the account's session), "deleting stop" (the same end of an account whose
        // deletion waited for it) or "started" (an event with single writes of its own), in the
        // order they arrive
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QByteArray>("statementStart");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<int>("waiting"); // lines held while the worker has the lock
        const QStringList messagesOnly{"message", "message", "message"};
        // The look is a transaction of its own: the burst's begin is the second.
        QTest::newRow("taken at a burst's begin") << messagesOnly << QByteArray("BEGIN IMMEDIATE") << 2 << 3;
        QTest::newRow("taken at a later burst's begin, after a line applied on its own")
            << QStringList{"message", "started", "message", "message"} << QByteArray("BEGIN IMMEDIATE") << 3 << 2;
        QTest::newRow("taken at the avatar's row")
            << QStringList{"avatar", "message"} << QByteArray("UPDATE personal_conversations SET avatar_thumbnail") << 1
            << 0;
        QTest::newRow("taken at the avatar line's begin")
            << QStringList{"avatar", "message"} << QByteArray("BEGIN IMMEDIATE") << 2 << 2;
        QTest::newRow("taken at an acknowledgement's row")
            << QStringList{"ack", "message"} << QByteArray("UPDATE personal_outbox") << 1 << 0;
        QTest::newRow("taken at the acknowledgement line's begin")
            << QStringList{"message", "ack", "message"} << QByteArray("BEGIN IMMEDIATE") << 3 << 2;
        QTest::newRow("taken at a read mark's row")
            << QStringList{"seen", "message"} << QByteArray("DELETE FROM personal_pending_reads") << 1 << 0;
        QTest::newRow("taken at a reaction's row")
            << QStringList{"reaction", "message"} << QByteArray("INSERT INTO personal_message_reactions") << 1 << 0;
        QTest::newRow("taken at a session event's row")
            << QStringList{"code", "message"} << QByteArray("UPDATE communication_accounts SET auth_step") << 1 << 0;
        QTest::newRow("taken at a stop's row")
            << QStringList{"stop", "message"} << QByteArray("UPDATE communication_accounts SET auth_step") << 1 << 0;
        QTest::newRow("taken at the stop line's begin")
            << QStringList{"message", "stop", "message"} << QByteArray("BEGIN IMMEDIATE") << 3 << 2;
        QTest::newRow("taken at the row of a stop that ends a deletion")
            << QStringList{"deleting stop"} << QByteArray("UPDATE communication_accounts SET auth_step") << 1 << 0;
        QTest::newRow("taken at the begin of a stop that ends a deletion")
            << QStringList{"message", "deleting stop"} << QByteArray("BEGIN IMMEDIATE") << 3 << 1;
    }
    void linesWaitForAWorkerThatTookTheLockAfterTheLook()
    {
        QFETCH(QStringList, events);
        QFETCH(QByteArray, statementStart);
        QFETCH(int, occurrence);
        QFETCH(int, waiting);
        // Outlives the fixture, whose close applies the lines still held.
        QStringList signalled;
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QVERIFY(f.execute(
            {QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id) VALUES(%1, 'g0a')").arg(id),
             QStringLiteral("INSERT INTO personal_pending_reads(account_id, chat_id) VALUES(%1, 'g0a')").arg(id),
             QStringLiteral("INSERT INTO personal_outbox(account_id, chat_id, request_id, kind, status, created_at, "
                            "updated_at) VALUES(%1, 'u0peer', 'send-1', 'text', 'pending', 1, 1)")
                 .arg(id)}));
        QStringList sent;
        QList<QByteArray> lines;
        for (const QString &event : std::as_const(events)) {
            const QString n = QString::number(100 + lines.size());
            if (event == QLatin1String("avatar")) {
                lines << line({{QStringLiteral("event"), QStringLiteral("avatar_result")},
                               {QStringLiteral("accountId"), id},
                               {QStringLiteral("chatId"), QStringLiteral("g0a")},
                               {QStringLiteral("avatarPath"), QStringLiteral("/tmp/a%1.avatar.png").arg(n)}});
                sent << QStringLiteral("avatar_result /tmp/a%1.avatar.png").arg(n);
            } else if (event == QLatin1String("ack") || event == QLatin1String("seen") ||
                       event == QLatin1String("reaction") || event == QLatin1String("code")) {
                const QString name = event == QLatin1String("ack")    ? QStringLiteral("send_success")
                                     : event == QLatin1String("seen") ? QStringLiteral("mark_seen_result")
                                     : event == QLatin1String("code") ? QStringLiteral("code_required")
                                                                      : QStringLiteral("message_reaction_result");
                QJsonObject answer{{QStringLiteral("event"), name},
                                   {QStringLiteral("accountId"), id},
                                   {QStringLiteral("chatId"), QStringLiteral("g0a")},
                                   {QStringLiteral("messageId"), QStringLiteral("m") + n},
                                   {QStringLiteral("reactionId"), QStringLiteral("r1")}};
                // Only the acknowledgement answers a request the outbox keeps.
                if (event == QLatin1String("ack"))
                    answer.insert(QStringLiteral("requestId"), QStringLiteral("send-1"));
                lines << line(answer);
                sent << name + QLatin1Char(' ');
            } else if (event.endsWith(QLatin1String("stop"))) {
                lines << line(
                    {{QStringLiteral("event"), QStringLiteral("stopped")}, {QStringLiteral("accountId"), id}});
                sent << QStringLiteral("stopped ");
            } else if (event == QLatin1String("started")) {
                lines << line({{QStringLiteral("event"), QStringLiteral("media_send_started")},
                               {QStringLiteral("accountId"), id}});
                sent << QStringLiteral("media_send_started ");
            } else {
                lines << line(InboxFixture::messageEvent(id, QStringLiteral("u0peer"), n, QStringLiteral("text ") + n,
                                                         1000 + lines.size()));
                sent << QStringLiteral("message ") + n;
            }
        }
        const QList<QByteArray> later = messages(id, 12).mid(10);
        sent << QStringLiteral("message 110") << QStringLiteral("message 111");
        connect(f.manager.get(), &AccountManager::userAccountEvent,
                [&signalled](qlonglong, const QString &event, const QJsonObject &object) {
                    signalled << event + QLatin1Char(' ') +
                                     object
                                         .value(event == QLatin1String("message") ? QStringLiteral("messageId")
                                                                                  : QStringLiteral("avatarPath"))
                                         .toString();
                });
        const bool deleting = events.contains(QLatin1String("deleting stop"));
        if (deleting) {
            // The account's session is live: its deletion waits for the stop.
            f.bridge.live.insert(id);
            QVERIFY(f.manager->deleteAccount(id));
            QCOMPARE(f.bridge.stopRequests, QList<qint64>{id});
        }
        LockTakenMidway midway(f.databasePath(), statementStart, occurrence);
        QVERIFY(midway.watch(f.manager->connection()));

        f.bridgeSide().receiveBridgeLines(lines);
        // Lines applied on their own may take a turn's budget (a loaded machine): the rest
        // come at the next turns, and meet the worker's lock there.
        QTRY_VERIFY(midway.tried());
        QTRY_COMPARE(f.bridgeSide().queuedBridgeLines(), waiting);
        QVERIFY(!inTransaction(f));
        f.bridgeSide().receiveBridgeLines(later);
        QVERIFY(midway.commit());

        QTRY_COMPARE(f.bridgeSide().queuedBridgeLines(), 0);
        QCOMPARE(signalled, sent);
        QStringList stored;
        for (const QString &each : std::as_const(sent)) {
            if (each.startsWith(QLatin1String("message ")))
                stored << each.mid(8);
        }
        if (deleting) {
            // The deletion went in whole: the account and every row of it are gone.
            QCOMPARE(f.count(QStringLiteral("communication_accounts"), QStringLiteral("id=%1").arg(id)), 0);
            for (const char *table : {"personal_conversations", "personal_outbox", "personal_pending_reads"})
                QCOMPARE(f.count(QLatin1String(table), QStringLiteral("account_id=%1").arg(id)), 0);
        } else {
            QCOMPARE(storedIds(f), stored.join(QLatin1Char(',')));
        }
        if (events.contains(QLatin1String("stop"))) {
            QCOMPARE(
                f.value(QStringLiteral("SELECT status FROM communication_accounts WHERE id=%1").arg(id)).toString(),
                QStringLiteral("configured"));
            QCOMPARE(f.logged(QStringLiteral("STOP_STATE_UPDATE_FAILED")), QStringList());
        }
        if (events.contains(QLatin1String("avatar")))
            QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("avatar_thumbnail")).toString(),
                     sent.at(events.lastIndexOf(QLatin1String("avatar"))).mid(14));
        if (events.contains(QLatin1String("ack")))
            QCOMPARE(f.value(QStringLiteral("SELECT status FROM personal_outbox")).toString(), QStringLiteral("sent"));
        if (events.contains(QLatin1String("seen")))
            QCOMPARE(f.count(QStringLiteral("personal_pending_reads")), 0);
        if (events.contains(QLatin1String("reaction")))
            QCOMPARE(f.value(QStringLiteral("SELECT mine FROM personal_message_reactions")).toInt(), 1);
        if (events.contains(QLatin1String("code")))
            QCOMPARE(
                f.value(QStringLiteral("SELECT auth_step FROM communication_accounts WHERE id=%1").arg(id)).toString(),
                QStringLiteral("code"));
        QVERIFY(f.logged(QStringLiteral("BRIDGE_BURST_COMMIT_FAILED")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBridgeBursts)
#include "tst_bridgebursts.moc"
