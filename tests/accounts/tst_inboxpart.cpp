/*
 * Runs the inbox part with no account manager around it: the fixture supplies the context,
 * PersonalParts is built on that context, and the tests call the inbox directly. Effects are
 * looked for in the commands kept by the fixture's link, in the context's pending and in-flight
 * records, in its signals, and in the account's row. Each test makes its own World, and open() has
 * to give a non-zero id before the inbox is asked for anything. Times come from the fixture's
 * clock, so a retry time can be compared exactly.
 */
#include "partfixture.h"

#include <QSignalSpy>
#include <QtTest>

// The personal inbox built alone on the accounts context, with its two neighbours, as the
// registry builds it: the chat-list request goes through the context's link and bookkeeping,
// what it stores is announced through the context's signals, and the inbox's activity reaches
// whoever listens to the context.
class TestInboxPart : public QObject
{
    Q_OBJECT

    struct World
    {
        // The order of these members matters: p takes f.context in its initializer, so f has to be
        // built first, and in destruction p goes before f.
        PartFixture f;
        PersonalParts p{f.context};
        qint64 id = 0;
    };

    static QJsonObject chat(const QString &guid, const QString &title, qint64 lastAt)
    {
        // The last message's text is the title plus an exclamation mark, so Sara gives "Sara!";
        // the caller sets the time, on which the order of the list depends.
        return {{QStringLiteral("object_guid"), guid},
                {QStringLiteral("abs_object"),
                 QJsonObject{{QStringLiteral("object_guid"), guid}, {QStringLiteral("title"), title}}},
                {QStringLiteral("last_message"),
                 QJsonObject{{QStringLiteral("text"), title + QStringLiteral("!")}, {QStringLiteral("time"), lastAt}}}};
    }

private slots:
    void chatListRequestedAndStored()
    {
        World w;
        w.id = w.f.open();
        QVERIFY(w.id);
        QVERIFY(w.p.inbox.requestPersonalChats(w.id, false));
        const QList<QJsonObject> commands = w.f.takeCommands();
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands.first().value(QStringLiteral("command")).toString(), QStringLiteral("get_chats"));
        const QString requestId = commands.first().value(QStringLiteral("requestId")).toString();
        // The answer is awaited in the context's bookkeeping, which the bridge's reader settles.
        QVERIFY(w.f.context.pending.contains(requestId));
        QCOMPARE(w.f.context.pending.entry(requestId).accountId, w.id);
        // A running request is marked twice, in memory as in flight and in the account's row as
        // syncing. The failure test below checks that neither mark outlives a write that did not
        // go out.
        QVERIFY(w.f.context.inFlight.chatListSync.contains(w.id));
        QCOMPARE(w.f.column(w.id, QStringLiteral("personal_chats_sync_state")).toString(), QStringLiteral("syncing"));

        // The answer is handed to the store directly and not through the bridge's reader, so this
        // half covers storing alone. The result's value is the number of chats stored.
        const Result<int> stored = w.p.inbox.storeChatList(
            w.id,
            {{QStringLiteral("chats"), QJsonArray{chat(QStringLiteral("u0sara"), QStringLiteral("Sara"), 1700),
                                                  chat(QStringLiteral("g0shop"), QStringLiteral("Shop"), 1800)}}});
        QVERIFY(stored.ok());
        QCOMPARE(stored.value(), 2);
        const QJsonArray conversations = w.p.inbox.conversations(w.id, 500, 0);
        QCOMPARE(conversations.size(), 2);
        // Sara came first in the array, but 1800 is later than 1700, so the shop leads: the order
        // follows the last message and not the arrival.
        QCOMPARE(conversations.first().toObject().value(QStringLiteral("chat_id")).toString(),
                 QStringLiteral("g0shop"));
        QVERIFY(w.p.inbox.lastReadError().isEmpty());
    }

    void failedWriteEndsTheSync()
    {
        World w;
        w.id = w.f.open();
        QVERIFY(w.id);
        w.f.link.failWrites = true;
        QVERIFY(!w.p.inbox.requestPersonalChats(w.id, false));
        // A leftover pending entry or in-flight mark would make the account look busy with an
        // answer that cannot come.
        QCOMPARE(w.f.context.pending.size(), 0);
        QVERIFY(!w.f.context.inFlight.chatListSync.contains(w.id));
        QCOMPARE(w.f.column(w.id, QStringLiteral("personal_chats_sync_state")).toString(), QStringLiteral("error"));
        // A refused write sets the next try 30 s ahead.
        QCOMPARE(w.f.column(w.id, QStringLiteral("personal_chats_sync_retry_at")).toLongLong(), w.f.nowSecs() + 30);
        // Without a link nothing is written either, and nothing is left waiting.
        w.f.link.failWrites = false;
        w.f.context.link = nullptr;
        // Moves exactly to the retry time, so the refusal that follows comes from the absent link
        // and not from the 30 s wait.
        w.f.clock.advanceSecs(30);
        QVERIFY(!w.p.inbox.requestPersonalChats(w.id, false));
        QCOMPARE(w.f.context.pending.size(), 0);
    }

    void incomingMessageAnnounced()
    {
        World w;
        w.id = w.f.open();
        QVERIFY(w.id);
        QSignalSpy stored(&w.f.context, &AccountsContext::personalIncomingMessageStored);
        QSignalSpy changed(&w.f.context, &AccountsContext::personalDataChanged);
        // Chat and sender are the same guid, and the direction is incoming, which lets the message
        // count as unread below.
        const QJsonObject event{{QStringLiteral("event"), QStringLiteral("message")},
                                {QStringLiteral("accountId"), w.id},
                                {QStringLiteral("chatId"), QStringLiteral("u0sara")},
                                {QStringLiteral("messageId"), QStringLiteral("m1")},
                                {QStringLiteral("senderId"), QStringLiteral("u0sara")},
                                {QStringLiteral("text"), QStringLiteral("سلام")},
                                {QStringLiteral("messageType"), QStringLiteral("Text")},
                                {QStringLiteral("direction"), QStringLiteral("incoming")},
                                {QStringLiteral("timestamp"), w.f.nowSecs()}};
        QVERIFY(w.p.inbox.storeMessageEvent(w.id, event));
        QCOMPARE(stored.size(), 1);
        // Arguments 3 and 4 of the stored signal are the message id and its text; argument 1 of
        // the change signal names the kind of change.
        QCOMPARE(stored.first().at(3).toString(), QStringLiteral("m1"));
        QCOMPARE(stored.first().at(4).toString(), QStringLiteral("سلام"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(1).toString(), QStringLiteral("message"));
        QCOMPARE(w.p.inbox.messages(w.id, QStringLiteral("u0sara"), 30, 0).size(), 1);
        QCOMPARE(w.p.inbox.unreadCount(w.id), 1);
        // The same event again stores and announces nothing new.
        QVERIFY(!w.p.inbox.storeMessageEvent(w.id, event));
        QCOMPARE(stored.size(), 1);
    }

    void activityReachesTheContext()
    {
        World w;
        w.id = w.f.open();
        QVERIFY(w.id);
        QSignalSpy activity(&w.f.context, &AccountsContext::inboxActivityChanged);
        w.p.inbox.setInboxActive(true);
        QCOMPARE(activity.size(), 1);
        QCOMPARE(activity.first().first().toBool(), true);
        // Shown, the inbox asks for the chosen account's chat list on the next turn.
        QTRY_COMPARE(w.f.link.commands.size(), 1);
        QCOMPARE(w.f.link.commands.first().value(QStringLiteral("accountId")).toInteger(), w.id);
        // Setting the state it already has announces nothing, so the count stays at 1.
        w.p.inbox.setInboxActive(true);
        QCOMPARE(activity.size(), 1);
    }
};

QTEST_MAIN(TestInboxPart)
#include "tst_inboxpart.moc"
