/*
 * Exercises the inbox's reads and writes through the account manager: rows are put into the tables
 * by SQL or by the manager, and results are read back as JSON, as single columns or as commands
 * caught by the fake bridge. Each test begins with openInbox() and needs its non-zero id. Time
 * comes from the fixture's clock, so ages and back-offs are exact, and the mute, outbox and
 * read-mark timers are run by calling their methods. takeCommands() empties the list it returns,
 * so commands sent during set-up must be taken before later ones are counted.
 */
#include "inboxfixture.h"
#include "support/database/locktakenmidway.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// What the inbox page reads and changes of a conversation, on a real database file: the
// conversation list with its order and limits, message pages with keyset paging, the history
// sync information, profiles and unread counts; read marks with their resend, hiding, drafts,
// chat actions, timed mutes and the inbox activity.
class TestInboxQueries : public QObject
{
    Q_OBJECT

    static QStringList chatIds(const QJsonArray &rows, const char *key = "chat_id")
    {
        // Goes through QVariant so that numbers and text both come out as strings: messagePaging
        // reads the integer key id with it, other tests chat_id or guid.
        QStringList out;
        for (const QJsonValue &row : rows)
            out << row.toObject().value(QLatin1String(key)).toVariant().toString();
        return out;
    }
    static bool addConversation(InboxFixture &f, qint64 account, const QString &chat, const QString &columns,
                                const QString &values)
    {
        // Columns and values each bring their own comma, so both must be given or both left empty.
        // Values are raw SQL and text needs its own quotes: title with 'Named' ends as
        // (account_id, chat_id, title) VALUES(1, 'u0named', 'Named') for account 1. They are
        // filled in last, so a percent sign in them is not taken for a placeholder.
        return f.execute({QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id%1) VALUES(%2, '%3'%4)")
                              .arg(columns.isEmpty() ? QString() : QStringLiteral(", ") + columns)
                              .arg(account)
                              .arg(chat)
                              .arg(values.isEmpty() ? QString() : QStringLiteral(", ") + values)});
    }
    static bool addMessage(InboxFixture &f, qint64 account, const QString &chat, qint64 id, qint64 sentAt,
                           const QString &more = QString())
    {
        // The id is used three times: 3 makes row 3 with message_id m3 and text t3. Columns not
        // named here, such as direction and is_read, keep the table's defaults. The extra
        // statement runs after the insert, so it can update the row just made; SELECT 1 takes its
        // place when there is none.
        return f.execute(
            {QStringLiteral("INSERT INTO personal_messages(id, account_id, remote_chat_id, message_id, text, "
                            "sent_at) VALUES(%1, %2, '%3', 'm%1', 't%1', %4)")
                 .arg(id)
                 .arg(account)
                 .arg(chat)
                 .arg(sentAt),
             more.isEmpty() ? QStringLiteral("SELECT 1") : more});
    }

private slots:
    void conversationOrder()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // Every row below lists its values in this order, so "'', 900, 0, 0, 0, 1, 0, 0" means no
        // title, last_at 900 and archived.
        const QString cols =
            QStringLiteral("title, last_at, updated_at, is_pinned, pin_order, is_archived, is_hidden, is_removed");
        // Pinned and archived at once: the pin has to win, so this row comes second, by its
        // pin_order of 2, although its last_at is only 1.
        QVERIFY(
            addConversation(f, id, QStringLiteral("pinned-archived"), cols, QStringLiteral("'', 1, 0, 1, 2, 1, 0, 0")));
        QVERIFY(
            addConversation(f, id, QStringLiteral("pinned-first"), cols, QStringLiteral("'P', 1, 0, 1, 1, 0, 0, 0")));
        // Has the latest last_at of the visible rows, 900, and must still come last, because an
        // archived chat without a pin sinks below the plain ones.
        QVERIFY(
            addConversation(f, id, QStringLiteral("archived-new"), cols, QStringLiteral("'', 900, 0, 0, 0, 1, 0, 0")));
        QVERIFY(
            addConversation(f, id, QStringLiteral("plain-old"), cols, QStringLiteral("'  ', 100, 0, 0, 0, 0, 0, 0")));
        // Without a last message the chat has to be placed by updated_at: 500 puts it ahead of
        // plain-old with its 100.
        QVERIFY(
            addConversation(f, id, QStringLiteral("draft-only"), cols, QStringLiteral("'', 0, 500, 0, 0, 0, 0, 0")));
        // Hidden and removed both carry 999, so either would stand ahead of the unpinned rows if
        // the list let it through.
        QVERIFY(addConversation(f, id, QStringLiteral("hidden"), cols, QStringLiteral("'', 999, 0, 0, 0, 0, 1, 0")));
        QVERIFY(addConversation(f, id, QStringLiteral("removed"), cols, QStringLiteral("'', 999, 0, 0, 0, 0, 0, 1")));
        // Of the three messages in plain-old only the first is unread: the second is marked read
        // and the third is outgoing. The fourth goes to the hidden chat, to show up in the
        // account's total.
        QVERIFY(
            f.execute({QStringLiteral("INSERT INTO personal_messages(account_id, remote_chat_id, direction, is_read) "
                                      "VALUES(%1,'plain-old','incoming',0), (%1,'plain-old','incoming',1), "
                                      "(%1,'plain-old','outgoing',0), (%1,'hidden','incoming',0)")
                           .arg(id)}));
        const QJsonArray rows = f.manager->personalConversations(id);
        QCOMPARE(chatIds(rows), (QStringList{QStringLiteral("pinned-first"), QStringLiteral("pinned-archived"),
                                             QStringLiteral("draft-only"), QStringLiteral("plain-old"),
                                             QStringLiteral("archived-new")}));
        // An empty title is replaced by the chat id, while the two blanks of plain-old come back
        // as they are: the title is not trimmed before the test for emptiness.
        QCOMPARE(rows.at(1).toObject().value(QStringLiteral("title")).toString(), QStringLiteral("pinned-archived"));
        QCOMPARE(rows.at(3).toObject().value(QStringLiteral("title")).toString(), QStringLiteral("  "));
        QCOMPARE(rows.at(3).toObject().value(QStringLiteral("unread")).toInt(), 1);
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("is_pinned")).toBool(), true);
        // The exact number of keys is checked, so a field added to or dropped from the row shows
        // up here.
        QCOMPARE(rows.at(0).toObject().keys().size(), 21);
        // One from plain-old and one from the hidden chat.
        QCOMPARE(f.manager->personalUnreadCount(id), 2); // hidden conversations count too
        // A limit of 0 is raised to 1 here, unlike the message pages, where 0 stands for 50. A
        // negative offset is taken as 0.
        QCOMPARE(f.manager->personalConversations(id, 0).size(), 1);
        QCOMPARE(chatIds(f.manager->personalConversations(id, 2, -5)),
                 chatIds(f.manager->personalConversations(id, 2, 0)));
        QVERIFY(f.manager->personalConversations(0).isEmpty());
    }

    void conversationLimitCap()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QStringList values;
        // last_at runs from 1000 for c0 to 1699 for c699. Newest first, c3 with 1003 has 696 chats
        // ahead of it and so lies outside a page of 500.
        for (int i = 0; i < 700; ++i)
            values << QStringLiteral("(%1, 'c%2', %3)").arg(id).arg(i).arg(1000 + i);
        QVERIFY(f.execute({QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id, last_at) VALUES ") +
                           values.join(QLatin1Char(','))}));
        // A limit of 1000 is cut to 500, and an offset of 500 then reaches the other 200 of the
        // 700 rows.
        QCOMPARE(f.manager->personalConversations(id, 1000).size(), 500);
        QCOMPARE(f.manager->personalConversations(id, 500, 500).size(), 200);
        // A conversation beyond the first page that gets a new message moves to the top.
        QVERIFY(
            f.manager->storeMessageEvent(id, InboxFixture::messageEvent(id, QStringLiteral("c3"), QStringLiteral("n1"),
                                                                        QStringLiteral("new"), 5000)));
        // The event's time of 5000 is later than the highest last_at, 1699, so c3 must now lead,
        // with its text and unread count taken from the same event.
        const QJsonObject top = f.manager->personalConversations(id, 500).first().toObject();
        QCOMPARE(top.value(QStringLiteral("chat_id")).toString(), QStringLiteral("c3"));
        QCOMPARE(top.value(QStringLiteral("last_text")).toString(), QStringLiteral("new"));
        QCOMPARE(top.value(QStringLiteral("unread")).toInt(), 1);
    }

    void messagePaging_data()
    {
        QTest::addColumn<int>("limit");
        // A value of -1 never reaches the store: the test body takes it as the sign to call
        // personalMessages and not personalMessagesBefore.
        QTest::addColumn<qint64>("beforeSentAt");
        QTest::addColumn<qint64>("beforeDbId");
        QTest::addColumn<QString>("ids"); // row ids, oldest first
        // Rows (id: sent_at): 1:100 2:200 3:200 4:300 5:400
        QTest::newRow("newest page") << 2 << qint64(-1) << qint64(0) << "4,5";
        QTest::newRow("default page") << 0 << qint64(-1) << qint64(0) << "1,2,3,4,5";
        // Without an id the time bound is inclusive: rows 1 to 4 lie at or before 300, and the
        // newest two of them are 3 and 4.
        QTest::newRow("up to 300, no id") << 2 << qint64(300) << qint64(0) << "3,4";
        // With an id the bound is the pair of time and id, itself left out: (200, 3) drops row 3
        // but keeps row 2, which has the same time and a smaller id. A page that ends inside a tie
        // therefore loses no message.
        QTest::newRow("before the tie's larger id") << 5 << qint64(200) << qint64(3) << "1,2";
        QTest::newRow("the whole tie included") << 5 << qint64(200) << qint64(0) << "1,2,3";
        // The pair (200, 2) shuts out both rows of the tie, which leaves row 1 at 100.
        QTest::newRow("before the tie's smaller id") << 5 << qint64(200) << qint64(2) << "1";
        // A time of 0 is taken as a bound that nothing lies before, and does not fall back to the
        // newest page.
        QTest::newRow("no time") << 5 << qint64(0) << qint64(0) << "";
        QTest::newRow("limit 0 means 50") << 0 << qint64(1000) << qint64(0) << "1,2,3,4,5";
    }
    void messagePaging()
    {
        QFETCH(int, limit);
        QFETCH(qint64, beforeSentAt);
        QFETCH(qint64, beforeDbId);
        QFETCH(QString, ids);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        const qint64 times[] = {100, 200, 200, 300, 400};
        for (int i = 0; i < 5; ++i)
            QVERIFY(addMessage(f, id, QStringLiteral("g0a"), i + 1, times[i]));
        // Its time of 250 falls between those of g0a, so a query that did not filter by chat would
        // return it.
        QVERIFY(addMessage(f, id, QStringLiteral("g0other"), 9, 250));
        // The blanks around g0a check that the newest-page query trims the chat id.
        const QJsonArray rows = beforeSentAt < 0 ? f.manager->personalMessages(id, QStringLiteral(" g0a "), limit)
                                                 : f.manager->personalMessagesBefore(id, QStringLiteral("g0a"), limit,
                                                                                     beforeSentAt, beforeDbId);
        // The limit counts from the newest end, but the rows of a page are returned oldest first,
        // as in "4,5".
        QCOMPARE(chatIds(rows, "id").join(QLatin1Char(',')), ids);
    }

    // A query that fails is told apart from an empty answer; the next read that works clears it.
    void failedReadsAreNamed_data()
    {
        // The table is renamed away during the test, and read picks the query that is run against
        // the gap; both message queries depend on the same table.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("read");
        QTest::newRow("conversations") << "personal_conversations"
                                       << "conversations";
        QTest::newRow("messages") << "personal_messages"
                                  << "messages";
        QTest::newRow("older messages") << "personal_messages"
                                        << "before";
    }
    void failedReadsAreNamed()
    {
        QFETCH(QString, table);
        QFETCH(QString, read);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QVERIFY(addConversation(f, id, QStringLiteral("u0a"), QString(), QString()));
        QVERIFY(addMessage(f, id, QStringLiteral("u0a"), 1, 100));
        // The same read runs before, during and after the failure, and each of the three queries
        // has exactly one row to find.
        auto readOnce = [&] {
            if (read == QLatin1String("conversations"))
                return f.manager->personalConversations(id, 500, 0);
            if (read == QLatin1String("messages"))
                return f.manager->personalMessages(id, QStringLiteral("u0a"), 30, 0);
            return f.manager->personalMessagesBefore(id, QStringLiteral("u0a"), 30, 1000, 0);
        };
        QCOMPARE(readOnce().size(), 1);
        QCOMPARE(f.manager->personalLastReadError(), QString());
        // Renaming makes the statement itself fail and keeps the rows, so the read after the
        // rename back can find them again.
        QVERIFY(f.execute({QStringLiteral("ALTER TABLE %1 RENAME TO %1_away").arg(table)}));
        // Has to be set before the read that logs the warning; the test also fails if no such
        // warning comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("\\[PersonalInbox\\] Read .* failed")));
        QCOMPARE(readOnce().size(), 0);
        // The array is empty either way, so a caller has to look at the error text before its next
        // read, which replaces it. The text must name the table.
        QVERIFY2(f.manager->personalLastReadError().contains(table), qPrintable(f.manager->personalLastReadError()));
        QVERIFY(f.execute({QStringLiteral("ALTER TABLE %1_away RENAME TO %1").arg(table)}));
        QCOMPARE(readOnce().size(), 1);
        QCOMPARE(f.manager->personalLastReadError(), QString());
        // An empty answer that worked is no failure either.
        QCOMPARE(f.manager->personalMessages(id, QStringLiteral("u0none"), 30, 0).size(), 0);
        QCOMPARE(f.manager->personalLastReadError(), QString());
    }

    void messageRows()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QTemporaryDir dir;
        const QString cached = dir.filePath(QStringLiteral("thumb.jpg"));
        QFile file(cached);
        // write() returns the bytes written, 4 for "jpeg"; closing the file flushes them to disk
        // before the queries run.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("jpeg") == 4);
        file.close();
        // Row 1 has no media_json; its file id F7 is found only in raw_json, under
        // message.file_inline, and the newest-page query has to rebuild the media from there.
        QVERIFY(addMessage(f, id, QStringLiteral("g0a"), 1, 100,
                           QStringLiteral("UPDATE personal_messages SET raw_json='{\"message\":{\"file_inline\":"
                                          "{\"file_id\":\"F7\"}}}' WHERE id=1")));
        // Row 2 names a file F8 that has no row in the media cache, together with a local_path.
        // The newest page must drop that path, while the older-page query returns the text
        // untouched.
        QVERIFY(addMessage(
            f, id, QStringLiteral("g0a"), 2, 200,
            QStringLiteral("UPDATE personal_messages SET media_json='{\"fileid\":\"F8\",\"local_path\":\"x\"}', "
                           "edited_at=7 WHERE id=2")));
        // Row 3 holds an array where the others hold an object, and an empty message_id. The first
        // must pass through unchanged, and the second must not attract reactions.
        QVERIFY(
            addMessage(f, id, QStringLiteral("g0a"), 3, 300,
                       QStringLiteral("UPDATE personal_messages SET media_json='[1,2]', message_id='' WHERE id=3")));
        // The cache key is the file id with a suffix: F7|thumb is the preview of F7. There is no
        // entry for the full file, so the rebuilt media gets a preview_path and no full_path. One
        // of the reactions has an empty message_id on purpose, to match the one in row 3.
        QVERIFY(
            f.execute({QStringLiteral("INSERT INTO personal_media_cache(account_id, file_id, local_path) "
                                      "VALUES(%1, 'F7|thumb', '%2')")
                           .arg(id)
                           .arg(cached),
                       QStringLiteral("INSERT INTO personal_message_reactions(account_id, remote_chat_id, message_id, "
                                      "reaction_id, reaction_count, mine, updated_at) VALUES "
                                      "(%1,'g0a','m2','❤',2,1,20), (%1,'g0a','m2','👍',1,0,10), (%1,'g0a','',"
                                      "'x',1,0,1)")
                           .arg(id)}));
        // The older-page query does not restore media: it has none before the newest page ran.
        const QJsonArray before = f.manager->personalMessagesBefore(id, QStringLiteral("g0a"), 10, 1000);
        QCOMPARE(before.first().toObject().value(QStringLiteral("media_json")).toString(), QString());
        // "fileid" in lower case is a file id for the newest page only.
        QCOMPARE(before.at(1).toObject().value(QStringLiteral("media_json")).toString(),
                 QStringLiteral("{\"fileid\":\"F8\",\"local_path\":\"x\"}"));

        const QJsonArray rows = f.manager->personalMessages(id, QStringLiteral("g0a"));
        QCOMPARE(rows.size(), 3);
        const QJsonObject restored =
            QJsonDocument::fromJson(rows.at(0).toObject().value(QStringLiteral("media_json")).toString().toUtf8())
                .object();
        // The object from raw_json is taken over with its message key, and the preview path is
        // added beside it.
        QVERIFY(restored.contains(QStringLiteral("message")));
        QCOMPARE(restored.value(QStringLiteral("preview_path")).toString(), QDir::toNativeSeparators(cached));
        QVERIFY(!restored.contains(QStringLiteral("full_path")));
        // The newest-page read also writes the rebuilt media back to the table, which is why the
        // older-page query had to be tried before it.
        QVERIFY(
            f.value(QStringLiteral("SELECT media_json FROM personal_messages WHERE id=1")).toString().contains("F7"));
        // With no cache entry for F8 the stored local_path is taken out, and the rest of the
        // object stays.
        QCOMPARE(rows.at(1).toObject().value(QStringLiteral("media_json")).toString(),
                 QStringLiteral("{\"fileid\":\"F8\"}"));
        QCOMPARE(rows.at(1).toObject().value(QStringLiteral("edited_at")).toInteger(), 7);
        const QJsonArray reactions = rows.at(1).toObject().value(QStringLiteral("reactions")).toArray();
        QCOMPARE(reactions.size(), 2);
        // Reactions are ordered by updated_at, oldest first: 10 for the thumb, 20 for the heart,
        // although the heart was inserted first.
        QCOMPARE(reactions.first().toObject().value(QStringLiteral("reaction_id")).toString(), QStringLiteral("👍"));
        QCOMPARE(reactions.last().toObject().value(QStringLiteral("mine")).toBool(), true);
        // A message without reactions lacks the key and does not carry an empty array. This holds
        // for row 3 too, although a reaction is stored under the same empty message_id.
        QVERIFY(!rows.at(0).toObject().contains(QStringLiteral("reactions")));
        QVERIFY(!rows.at(2).toObject().contains(QStringLiteral("reactions")));
        QCOMPARE(rows.at(2).toObject().value(QStringLiteral("media_json")).toString(), QStringLiteral("[1,2]"));
    }

    void syncInformation_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<qint64>("syncedAgo"); // -1: never
        QTest::addColumn<qint64>("retryIn");
        QTest::addColumn<int>("messages");
        QTest::addColumn<qint64>("serverAhead"); // server_last_at minus the newest local time
        QTest::addColumn<bool>("needsSync");
        // Synced only 5 s ago, but with nothing stored the chat still needs its history.
        QTest::newRow("no messages") << "fresh" << qint64(5) << qint64(0) << 0 << qint64(0) << true;
        QTest::newRow("fresh and recent") << "fresh" << qint64(5) << qint64(0) << 2 << qint64(0) << false;
        // server_last_at becomes 501 against a newest local message at 500; one second is enough
        // to ask again.
        QTest::newRow("server has newer") << "fresh" << qint64(5) << qint64(0) << 2 << qint64(1) << true;
        QTest::newRow("599 s old") << "fresh" << qint64(599) << qint64(0) << 2 << qint64(0) << false;
        // The age limit is inclusive: 599 s is still good and 600 s is due.
        QTest::newRow("600 s old") << "fresh" << qint64(600) << qint64(0) << 2 << qint64(0) << true;
        QTest::newRow("never synced") << "never" << qint64(-1) << qint64(0) << 2 << qint64(0) << true;
        // A retryIn of -1 puts the retry time one second in the past, so the back-off is over and
        // the age decides: at 30 s not yet, at 31 s yes.
        QTest::newRow("error 30 s ago") << "error" << qint64(30) << qint64(-1) << 2 << qint64(0) << false;
        QTest::newRow("error 31 s ago") << "error" << qint64(31) << qint64(-1) << 2 << qint64(0) << true;
        // The retry time is still 5 s ahead and outranks the lack of messages, which alone would
        // ask for a sync.
        QTest::newRow("error backing off") << "error" << qint64(100) << qint64(5) << 0 << qint64(0) << false;
    }
    void syncInformation()
    {
        QFETCH(QString, state);
        QFETCH(qint64, syncedAgo);
        QFETCH(qint64, retryIn);
        QFETCH(int, messages);
        QFETCH(qint64, serverAhead);
        QFETCH(bool, needsSync);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        const qint64 now = f.nowSecs();
        // A syncedAgo of -1 is stored as 0, the mark for never. The server's time is counted from
        // 500, the time of the newest local message.
        QVERIFY(addConversation(f, id, QStringLiteral("g0a"),
                                QStringLiteral("sync_state, last_history_sync_at, sync_retry_at, server_last_at"),
                                QStringLiteral("'%1', %2, %3, %4")
                                    .arg(state)
                                    .arg(syncedAgo < 0 ? 0 : now - syncedAgo)
                                    .arg(now + retryIn)
                                    .arg(500 + serverAhead)));
        // Message i is sent at 500 - i, so two messages lie at 500 and 499 and the newest time
        // does not depend on their number.
        for (int i = 0; i < messages; ++i)
            QVERIFY(addMessage(f, id, QStringLiteral("g0a"), i + 1, 500 - i));
        const QJsonObject info = f.manager->personalConversationSyncInfo(id, QStringLiteral("g0a"));
        QCOMPARE(info.value(QStringLiteral("needsSync")).toBool(), needsSync);
        QCOMPARE(info.value(QStringLiteral("localMessageCount")).toInt(), messages);
        QCOMPARE(info.keys().size(), 17);
    }

    void syncInformationEdges()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // Account 0 gets a short answer of 10 keys, where a real account gets 17.
        QCOMPARE(f.manager->personalConversationSyncInfo(0, QStringLiteral("g0a")).keys().size(), 10);
        // A chat that has no row at all is reported as never synced, and so as needing a sync.
        const QJsonObject none = f.manager->personalConversationSyncInfo(id, QStringLiteral("g0none"));
        QCOMPARE(none.value(QStringLiteral("syncState")).toString(), QStringLiteral("never"));
        QVERIFY(none.value(QStringLiteral("needsSync")).toBool());
        // A pending own message does not count as the newest known one.
        QVERIFY(addMessage(f, id, QStringLiteral("g0a"), 1, 100));
        // If this message at 900 were counted, anything the service had at up to 900 would look
        // already known, and its history would not be fetched.
        QVERIFY(
            addMessage(f, id, QStringLiteral("g0a"), 2, 900,
                       QStringLiteral("UPDATE personal_messages SET direction='outgoing', delivery_status='pending' "
                                      "WHERE id=2")));
        const QJsonObject info = f.manager->personalConversationSyncInfo(id, QStringLiteral("g0a"));
        QCOMPARE(info.value(QStringLiteral("localNewestAt")).toInteger(), 100);
        QCOMPARE(info.value(QStringLiteral("localOldestAt")).toInteger(), 100);
        // In flight: never "needs" another.
        QVERIFY(f.manager->requestPersonalHistory(id, QStringLiteral("g0a"), 30, QString(), true));
        // The chat has never been synced, so without the request just made the answer would be
        // true.
        QVERIFY(!f.manager->personalConversationSyncInfo(id, QStringLiteral("g0a"))
                     .value(QStringLiteral("needsSync"))
                     .toBool());
    }

    void chatListFreshness_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<qint64>("syncedAgo");
        QTest::addColumn<int>("maxAge");
        QTest::addColumn<bool>("needs");
        // The asked age is held between 30 and 3600 s: 5 is raised to 30, so a list 29 s old still
        // serves and one 30 s old is due.
        QTest::newRow("5 s asked, 29 s old") << "fresh" << qint64(29) << 5 << false;
        QTest::newRow("5 s asked, 30 s old") << "fresh" << qint64(30) << 5 << true;
        // At the other end 7200 is cut to 3600, so a list one hour old is due although two hours
        // were allowed.
        QTest::newRow("7200 s asked, 3599 s old") << "fresh" << qint64(3599) << 7200 << false;
        QTest::newRow("7200 s asked, 3600 s old") << "fresh" << qint64(3600) << 7200 << true;
        // While a list is being fetched its age does not matter: 9999 s against the 60 allowed
        // asks for nothing.
        QTest::newRow("syncing") << "syncing" << qint64(9999) << 60 << false;
        QTest::newRow("never") << "never" << qint64(-1) << 60 << true;
    }
    void chatListFreshness()
    {
        QFETCH(QString, state);
        QFETCH(qint64, syncedAgo);
        QFETCH(int, maxAge);
        QFETCH(bool, needs);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // The state is written straight into the account's row, with 0 as the time when the list
        // was never fetched.
        QVERIFY(f.execute({QStringLiteral("UPDATE communication_accounts SET personal_chats_sync_state='%1', "
                                          "personal_chats_sync_at=%2")
                               .arg(state)
                               .arg(syncedAgo < 0 ? 0 : f.nowSecs() - syncedAgo)}));
        QCOMPARE(f.manager->personalChatsNeedsSync(id, maxAge), needs);
        // An account id without a row is reported as needing a sync.
        QVERIFY(f.manager->personalChatsNeedsSync(id + 100));
    }

    void profiles()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QVERIFY(addConversation(f, id, QStringLiteral("u0named"), QStringLiteral("title"), QStringLiteral("'Named'")));
        QVERIFY(!f.manager->personalProfilesNeedSync(id));
        // The title is just the chat id between blanks, which after trimming is no name, so a
        // profile is wanted for this chat.
        QVERIFY(
            addConversation(f, id, QStringLiteral("u0bare"), QStringLiteral("title"), QStringLiteral("' u0bare '")));
        QVERIFY(f.manager->personalProfilesNeedSync(id));
        // A profile for u0bare ends the need. u0other has neither a conversation nor a username
        // and is listed all the same, first because its updated_at is 9 against 5.
        QVERIFY(f.execute({QStringLiteral("INSERT INTO personal_profiles(account_id, guid, username, updated_at) "
                                          "VALUES(%1, 'u0bare', 'bare', 5), (%1, 'u0other', '', 9)")
                               .arg(id)}));
        QVERIFY(!f.manager->personalProfilesNeedSync(id));
        QCOMPARE(chatIds(f.manager->personalProfiles(id), "guid"),
                 (QStringList{QStringLiteral("u0other"), QStringLiteral("u0bare")}));
    }

    void markReadAndResend()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QSignalSpy changes(f.manager.get(), &AccountManager::personalDataChanged);
        // Nothing unread: the mark still goes to the service, without a change signal.
        QVERIFY(f.manager->markPersonalConversationRead(id, QStringLiteral("g0a")));
        // Taking the command also clears it, so later counts start from zero.
        QCOMPARE(f.takeCommands().size(), 1);
        QCOMPARE(changes.count(), 0);

        QVERIFY(f.execute({QStringLiteral("INSERT INTO personal_messages(account_id, remote_chat_id, direction) "
                                          "VALUES(%1, 'g0a', 'incoming')")
                               .arg(id)}));
        // The local mark must not depend on the bridge: with the write refused the call still
        // succeeds, the message becomes read and the change is announced, while the mark for the
        // service waits in personal_pending_reads.
        f.bridge.failWrites = true;
        QVERIFY(f.manager->markPersonalConversationRead(id, QStringLiteral(" g0a ")));
        QCOMPARE(f.count(QStringLiteral("personal_messages"), QStringLiteral("is_read=0")), 0);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().at(1).toString(), QStringLiteral("message_read"));
        QCOMPARE(f.value(QStringLiteral("SELECT next_retry_at FROM personal_pending_reads")).toLongLong(),
                 f.nowSecs() + 10);
        // A second mark 4 s later must not add a second row: the waiting one is renewed, and its
        // 10 s start again from the new time.
        f.clock.advanceSecs(4);
        QVERIFY(f.manager->markPersonalConversationRead(id, QStringLiteral("g0a")));
        QCOMPARE(f.count(QStringLiteral("personal_pending_reads")), 1);
        QCOMPARE(f.value(QStringLiteral("SELECT next_retry_at FROM personal_pending_reads")).toLongLong(),
                 f.nowSecs() + 10);

        // Not due yet: nothing; a failed write waits 30 s; written ones back off 10, 20, ... 300 s.
        f.bridge.failWrites = false;
        f.manager->retryPendingReads();
        QVERIFY(f.takeCommands().isEmpty());
        // Reaches next_retry_at exactly, which already counts as due.
        f.clock.advanceSecs(10);
        f.bridge.failWrites = true;
        f.manager->retryPendingReads();
        QCOMPARE(
            f.value(QStringLiteral("SELECT next_retry_at - %1 FROM personal_pending_reads").arg(f.nowSecs())).toInt(),
            30);
        f.bridge.failWrites = false;
        // The waits double from 20, because the first 10 s were given by the mark itself, and stop
        // at 300 where 160 doubled would be 320. The refused write just before did not move the
        // doubling on, or the list would begin with 40.
        const int waits[] = {20, 40, 80, 160, 300, 300, 300};
        for (int wait : waits) {
            // No wait is longer than 300 s, so this step makes the mark due in every round, and
            // each round sends one command.
            f.clock.advanceSecs(300);
            f.manager->retryPendingReads();
            const QList<QJsonObject> commands = f.takeCommands();
            QCOMPARE(commands.size(), 1);
            QCOMPARE(commands.first().value(QStringLiteral("command")).toString(), QStringLiteral("mark_seen"));
            QCOMPARE(f.value(QStringLiteral("SELECT next_retry_at - %1 FROM personal_pending_reads").arg(f.nowSecs()))
                         .toInt(),
                     wait);
        }
        // The bridge stopped: nothing is tried.
        f.bridge.running = false;
        // By the clock the mark is due again, so the empty command list can only come from the
        // stopped bridge.
        f.clock.advanceSecs(300);
        f.manager->retryPendingReads();
        QVERIFY(f.takeCommands().isEmpty());
    }

    void hideAndDraft()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QSignalSpy changes(f.manager.get(), &AccountManager::personalDataChanged);
        // Hiding needs an existing conversation and does not create one.
        QVERIFY(!f.manager->hidePersonalConversation(id, QStringLiteral("g0none")));
        // Saving a draft creates the conversation if there is none. The chat id is trimmed, but
        // the text keeps its blanks, since the user may still be typing.
        QVERIFY(f.manager->savePersonalDraft(id, QStringLiteral(" g0draft "), QStringLiteral(" half a sentence ")));
        QCOMPARE(f.conversation(id, QStringLiteral("g0draft"), QStringLiteral("draft_text")).toString(),
                 QStringLiteral(" half a sentence "));
        QCOMPARE(chatIds(f.manager->personalConversations(id)), QStringList{QStringLiteral("g0draft")});
        QCOMPARE(f.manager->personalConversations(id).first().toObject().value(QStringLiteral("title")).toString(),
                 QStringLiteral("g0draft"));
        // Neither the refused hide nor the saved draft announces a change.
        QCOMPARE(changes.count(), 0);
        // Hiding a chat that is already hidden succeeds and is announced again, hence the count of
        // 2.
        QVERIFY(f.manager->hidePersonalConversation(id, QStringLiteral("g0draft")));
        QVERIFY(f.manager->hidePersonalConversation(id, QStringLiteral("g0draft")));
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.first().at(1).toString(), QStringLiteral("conversation_removed"));
        // It never comes back, not with a new message nor with the chat list.
        QVERIFY(
            f.manager->storeMessageEvent(id, InboxFixture::messageEvent(id, QStringLiteral("g0draft"),
                                                                        QStringLiteral("m1"), QStringLiteral("x"), 5)));
        f.manager->storeChatList(
            id, {{QStringLiteral("chats"), QJsonArray{InboxFixture::chat(QStringLiteral("g0draft"), QStringLiteral("T"),
                                                                         QStringLiteral("y"), 6)}}});
        QVERIFY(f.manager->personalConversations(id).isEmpty());
        // An empty text clears the draft, and a hidden conversation accepts it too.
        QVERIFY(f.manager->savePersonalDraft(id, QStringLiteral("g0draft"), QString()));
        QCOMPARE(f.conversation(id, QStringLiteral("g0draft"), QStringLiteral("draft_text")).toString(), QString());
    }

    // The page leaves the service's chats that the operator hid out of its list by these ids;
    // they stay hidden through new messages and chat lists, and a failed read says so.
    void hiddenConversationIds()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // A second account with a hidden chat of its own shows that the ids are kept apart by
        // account.
        const qint64 other = f.manager->saveUserAccount(QStringLiteral("other"), QStringLiteral("+989120000002"))
                                 .value(QStringLiteral("id"))
                                 .toInteger();
        QVERIFY(other > id);
        // Folds a failure into the list as one entry, "failed: " and the error, so a comparison
        // with the expected ids fails and shows the reason. The ids are sorted because their order
        // is not under test.
        auto idsOf = [&](qint64 account) {
            const QJsonObject answer = f.manager->personalHiddenConversationIds(account);
            if (!answer.value(QStringLiteral("ok")).toBool())
                return QStringList{QStringLiteral("failed: ") + answer.value(QStringLiteral("error")).toString()};
            QStringList ids = answer.value(QStringLiteral("ids")).toVariant().toStringList();
            ids.sort();
            return ids;
        };
        QCOMPARE(idsOf(id), QStringList());
        // u0shown is never hidden; it must stay in the list and out of the ids.
        for (const char *chat : {"u0shown", "u0gone", "g0gone"})
            QVERIFY(addConversation(f, id, QLatin1String(chat), QString(), QString()));
        QVERIFY(addConversation(f, other, QStringLiteral("u0elsewhere"), QString(), QString()));
        QVERIFY(f.manager->hidePersonalConversation(id, QStringLiteral("u0gone")));
        QVERIFY(f.manager->hidePersonalConversation(id, QStringLiteral("g0gone")));
        QVERIFY(f.manager->hidePersonalConversation(other, QStringLiteral("u0elsewhere")));
        QVERIFY(
            f.manager->storeMessageEvent(id, InboxFixture::messageEvent(id, QStringLiteral("u0gone"),
                                                                        QStringLiteral("m1"), QStringLiteral("x"), 5)));
        f.manager->storeChatList(
            id,
            {{QStringLiteral("chats"),
              QJsonArray{InboxFixture::chat(QStringLiteral("g0gone"), QStringLiteral("G"), QStringLiteral("y"), 6),
                         InboxFixture::chat(QStringLiteral("u0shown"), QStringLiteral("S"), QStringLiteral("z"), 7)}}});
        QCOMPARE(idsOf(id), (QStringList{QStringLiteral("g0gone"), QStringLiteral("u0gone")}));
        QCOMPARE(idsOf(other), QStringList{QStringLiteral("u0elsewhere")});
        QCOMPARE(chatIds(f.manager->personalConversations(id)), QStringList{QStringLiteral("u0shown")});
        // Account 0 is answered with ok and no ids; a failure would have given one "failed: "
        // entry.
        QCOMPARE(idsOf(0), QStringList());

        QVERIFY(
            f.execute({QStringLiteral("ALTER TABLE personal_conversations RENAME TO personal_conversations_away")}));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("\\[PersonalInbox\\] Read hidden .* failed")));
        const QJsonObject failed = f.manager->personalHiddenConversationIds(id);
        QCOMPARE(failed.value(QStringLiteral("ok")).toBool(), false);
        // Without the key a caller cannot mistake a failed read for "nothing is hidden" and bring
        // the hidden chats back into its list.
        QVERIFY(!failed.contains(QStringLiteral("ids")));
        QVERIFY2(failed.value(QStringLiteral("error")).toString().contains(QStringLiteral("personal_conversations")),
                 qPrintable(failed.value(QStringLiteral("error")).toString()));
        QVERIFY(
            f.execute({QStringLiteral("ALTER TABLE personal_conversations_away RENAME TO personal_conversations")}));
        QCOMPARE(idsOf(id), (QStringList{QStringLiteral("g0gone"), QStringLiteral("u0gone")}));
    }

    void chatActionCommands_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("sent");
        // Action names are matched with their case: mute is refused, while timedMutes shows that
        // Mute is sent.
        QTest::newRow("lower case") << "mute" << false << "";
        // The action is trimmed before it is matched and sent, so the bridge receives Pin without
        // blanks.
        QTest::newRow("blanks around") << " Pin " << true << "Pin";
        QTest::newRow("not an action") << "Delete" << false << "";
        QTest::newRow("presence") << "Typing" << true << "Typing";
        QTest::newRow("empty") << "" << false << "";
    }
    void chatActionCommands()
    {
        QFETCH(QString, action);
        QFETCH(bool, answer);
        QFETCH(QString, sent);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QCOMPARE(f.manager->setPersonalChatAction(id, QStringLiteral(" g0a "), action), answer);
        const QList<QJsonObject> commands = f.takeCommands();
        // A refused action must be stopped before the bridge; an accepted one goes out exactly
        // once.
        QCOMPARE(commands.size(), sent.isEmpty() ? 0 : 1);
        if (!sent.isEmpty()) {
            QCOMPARE(commands.first().value(QStringLiteral("action")).toString(), sent);
            QCOMPARE(commands.first().value(QStringLiteral("target")).toString(), QStringLiteral("g0a"));
        }
        f.bridge.failWrites = true;
        QVERIFY(!f.manager->setPersonalChatAction(id, QStringLiteral("g0a"), QStringLiteral("Pin")));
        // The refused Pin must leave no waiting entry. Taking the commands does not settle
        // requests, so the accepted action from above still counts as 1.
        QCOMPARE(f.bridgeSide().pendingRequests().size(), sent.isEmpty() ? 0 : 1);
    }

    void timedMutes()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QVERIFY(addConversation(f, id, QStringLiteral("g0a"), QString(), QString()));
        QSignalSpy changes(f.manager.get(), &AccountManager::personalDataChanged);
        const qint64 until = f.nowSecs() + 10;
        // The bridge gets the action Mute, and the end is kept in the row as an absolute time, so
        // lifting the mute is left to the tick.
        QVERIFY(f.manager->setPersonalChatMuteUntil(id, QStringLiteral("g0a"), until));
        QCOMPARE(f.takeCommandValues(QStringLiteral("action")), QStringList{QStringLiteral("Mute")});
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("mute_until")).toLongLong(), until);
        QCOMPARE(changes.last().at(1).toString(), QStringLiteral("conversations"));

        // Not yet over: nothing happens; over, with the bridge refusing: it stays muted.
        f.manager->muteExpiryTick();
        QVERIFY(f.takeCommands().isEmpty());
        // The clock now stands exactly at the end time, which already counts as over.
        f.clock.advanceSecs(10);
        f.bridge.failWrites = true;
        f.manager->muteExpiryTick();
        // The row may change only after the bridge has taken the Unmute. Cleared earlier, it would
        // say unmuted while the service keeps the chat muted, and no later tick would find it to
        // try again.
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("is_muted")).toInt(), 1);
        f.bridge.failWrites = false;
        f.manager->muteExpiryTick();
        QCOMPARE(f.takeCommandValues(QStringLiteral("action")), QStringList{QStringLiteral("Unmute")});
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("is_muted")).toInt(), 0);
        // The end time goes back to 0 together with the flag, so the next tick does not find this
        // chat again.
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("mute_until")).toLongLong(), 0);
        QVERIFY(!f.manager->setPersonalChatMuteUntil(0, QStringLiteral("g0a"), until));
    }

    // While another connection holds the file's write lock (a campaign worker's long write),
    // the tick leaves an expired mute for its next turn: no Unmute goes to the bridge that the
    // stored row could not follow.
    void timedMuteWaitsForAWorkersWrite()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QVERIFY(addConversation(f, id, QStringLiteral("g0a"), QString(), QString()));
        QVERIFY(f.manager->setPersonalChatMuteUntil(id, QStringLiteral("g0a"), f.nowSecs() + 10));
        // Drops the Mute sent by the set-up, so the emptiness check below speaks of the tick
        // alone.
        f.takeCommands();
        f.clock.advanceSecs(10);
        {
            // A connection under its own name, separate from the fixture's. The inner block ends
            // both it and its query before removeDatabase(), which Qt requires to be called with
            // no copy still in use.
            QSqlDatabase worker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("worker"));
            worker.setDatabaseName(f.databasePath());
            QVERIFY(worker.open());
            QSqlQuery lock(worker);
            // IMMEDIATE takes the write lock at once; a plain BEGIN would leave the file free
            // until the first write.
            QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
            f.manager->muteExpiryTick();
            QVERIFY(f.takeCommands().isEmpty());
            QVERIFY(lock.exec(QStringLiteral("COMMIT")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("worker"));
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("is_muted")).toInt(), 1);
        // The row was left as it was, so the first tick after the commit finds the same expired
        // mute, sends the Unmute and clears the flag.
        f.manager->muteExpiryTick();
        QCOMPARE(f.takeCommandValues(QStringLiteral("action")), QStringList{QStringLiteral("Unmute")});
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("is_muted")).toInt(), 0);
    }

    // The inbox's timers on the window's thread, with a worker that takes the write lock after
    // the timer found it free and before its write: the timer holds the lock itself by then, so
    // its write is done in that turn, and what it wrote to the bridge is what the file keeps.
    void timersHoldTheLockFromTheirLookToTheirWrite_data()
    {
        QTest::addColumn<QString>("timer");
        // Together with the occurrence this picks the moment at which the second connection steps
        // in: the n-th statement that begins with this text.
        QTest::addColumn<QByteArray>("statementStart");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("expected");
        // The moment chosen is the write that lifts the mute. The sent column has the form
        // command:detail, and the check is a query whose single value is compared as text.
        QTest::newRow("expired mute lifted")
            << QStringLiteral("mute") << QByteArray("UPDATE personal_conversations SET is_muted") << 1
            << QStringLiteral("chat_action:Unmute")
            << QStringLiteral("SELECT is_muted FROM personal_conversations WHERE chat_id='g0a'") << QStringLiteral("0");
        // The look begins a transaction of its own: the resend's is the second.
        QTest::newRow("failed send resent")
            << QStringLiteral("outbox") << QByteArray("BEGIN IMMEDIATE") << 2 << QStringLiteral("send_text:hi")
            << QStringLiteral("SELECT status FROM personal_outbox ORDER BY id DESC LIMIT 1")
            << QStringLiteral("pending");
        // The mark's try is counted, so that the next one waits out its back-off.
        QTest::newRow("unsent read mark retried")
            << QStringLiteral("read") << QByteArray("UPDATE personal_pending_reads SET attempts") << 1
            << QStringLiteral("mark_seen:g0a") << QStringLiteral("SELECT attempts FROM personal_pending_reads")
            << QStringLiteral("1");
    }

    void timersHoldTheLockFromTheirLookToTheirWrite()
    {
        QFETCH(QString, timer);
        QFETCH(QByteArray, statementStart);
        QFETCH(int, occurrence);
        QFETCH(QString, sent);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        if (timer == QLatin1String("mute")) {
            QVERIFY(addConversation(f, id, QStringLiteral("g0a"), QString(), QString()));
            QVERIFY(f.manager->setPersonalChatMuteUntil(id, QStringLiteral("g0a"), f.nowSecs() + 10));
            f.clock.advanceSecs(10);
        } else if (timer == QLatin1String("outbox")) {
            // The refused write makes the send return false but leaves the text in the outbox,
            // where the tick finds it once kFirstRetrySecs have passed.
            f.bridge.failWrites = true;
            QVERIFY(!f.manager->sendUserAccountMessage(id, QStringLiteral("u0peer"), QStringLiteral("hi")));
            f.bridge.failWrites = false;
            f.manager->setPersonalInboxActive(true);
            f.clock.advanceSecs(PersonalOutbox::kFirstRetrySecs);
        } else {
            // A mark the bridge refused is due again after 10 s, so the clock moves by just that.
            f.bridge.failWrites = true;
            QVERIFY(f.manager->markPersonalConversationRead(id, QStringLiteral("g0a")));
            f.bridge.failWrites = false;
            f.clock.advanceSecs(10);
        }
        f.takeCommands();
        LockTakenMidway midway(f.databasePath(), statementStart, occurrence);
        // Watches the fixture's own connection, and only from here on, so statements run by the
        // set-up do not count towards the occurrence.
        QVERIFY(midway.watch(f.database->sqlDatabase()));
        if (timer == QLatin1String("mute"))
            f.manager->muteExpiryTick();
        else if (timer == QLatin1String("outbox"))
            f.manager->outboxRetryTick();
        else
            f.manager->retryPendingReads();
        QVERIFY(midway.commit());
        QStringList commands;
        // Each command is reduced to its name and one telling field: the action for chat_action,
        // the text for send_text and the chat for the rest, as in mark_seen:g0a.
        for (const QJsonObject &command : f.takeCommands()) {
            const QString name = command.value(QStringLiteral("command")).toString();
            commands << name + QLatin1Char(':') +
                            command
                                .value(name == QLatin1String("chat_action") ? QStringLiteral("action")
                                       : name == QLatin1String("send_text") ? QStringLiteral("text")
                                                                            : QStringLiteral("chatId"))
                                .toString();
        }
        // Command and stored value are checked together: one sent without the other would leave
        // the service and the file in disagreement.
        QCOMPARE(commands, QStringList{sent});
        QCOMPARE(f.value(check).toString(), expected);
    }

    void inboxActivity()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QVERIFY(f.manager->selectPersonalAccount(id));
        // The second call changes nothing, so one request and one log entry are expected for the
        // two.
        f.manager->setPersonalInboxActive(true);
        f.manager->setPersonalInboxActive(true);
        QTRY_COMPARE(f.bridge.commands.size(), 1);
        QCOMPARE(f.takeCommands().first().value(QStringLiteral("command")).toString(), QStringLiteral("get_chats"));
        // The entry carries account 0 although an account is selected: the activity is logged for
        // the inbox as a whole.
        QCOMPARE(f.logged(QStringLiteral("PERSONAL_INBOX_ACTIVITY")),
                 QStringList{QStringLiteral("accountId=0 active=1")});
        // Switched off before the shot runs: nothing is asked.
        f.manager->setPersonalInboxActive(false);
        f.clock.advanceSecs(600);
        f.manager->setPersonalInboxActive(true);
        f.manager->setPersonalInboxActive(false);
        // The loop has to turn for a waiting shot to run at all, or the empty list would prove
        // nothing; the second turn catches work queued by the first.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(f.takeCommands().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestInboxQueries)
#include "tst_inboxqueries.moc"
