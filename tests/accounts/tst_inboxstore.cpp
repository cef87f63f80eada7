/*
 * Runs Qt Test cases that put bridge events into an AccountManager and then read the database
 * rows, the log and the emitted signals back. A test opens its own InboxFixture, and the id from
 * openInbox goes into the events and the queries, so no rows carry over between tests. Events
 * arrive either through feed and handleBridgeLine, as from the bridge, or straight through
 * storeMessageEvent where the returned bool matters. Rows, pending requests and signal spies have
 * to be in place before the event, since a spy records just what is emitted after it is built.
 * Functions ending in _data supply the rows for the test they are named after.
 */
#include "base/persiantext.h"
#include "inboxfixture.h"

#include <QTemporaryDir>
#include <QtTest>

// Live messages and the smaller answers of the bridge applied to the store, fed line by line
// to the event reader on a real database file: new messages and their notices, echoes that
// settle own pending sends, reactions, message actions, chat actions, read receipts, media
// results and avatars.
class TestInboxStore : public QObject
{
    Q_OBJECT

    static bool addPending(InboxFixture &f, qint64 account, const QString &chat, const QString &text, qint64 sentAt,
                           const QString &requestId)
    {
        // No message_id is given, so an echo can find this row just by its request id or by chat
        // and text. The account number fills %1 first; the three strings then fill %2 to %4 in a
        // single pass, so a percent sign followed by a digit inside the text is not taken for a
        // place marker, and the time takes %5.
        return f.execute({QStringLiteral("INSERT INTO personal_messages(account_id, remote_chat_id, text, direction, "
                                         "delivery_status, client_request_id, sent_at) "
                                         "VALUES(%1, '%2', '%3', 'outgoing', 'pending', '%4', %5)")
                              .arg(account)
                              .arg(chat, text, requestId)
                              .arg(sentAt)});
    }
    // Registers a request on the bridge side and hands back its id, so that an answer fed with
    // that id has a pending request to belong to. Chat may be left out; several tests below do so
    // and name the chat in the answer instead.
    static QString registered(InboxFixture &f, qint64 account, const QString &operation, const QString &chat = {})
    {
        return f.bridgeSide().registerPendingRequest(account, operation, chat);
    }

private slots:
    // One message is fed three ways: fresh, repeated with the same id, and followed by an older
    // one. The checks build on each other, so the counts after the repeat hold only because the
    // first feed left exactly one row, one incoming signal and one notice.
    void newIncomingMessage()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QSignalSpy stored(f.manager.get(), &AccountManager::personalIncomingMessageStored);
        QSignalSpy notices(f.manager.get(), &AccountManager::personalNotification);
        QSignalSpy toasts(f.manager.get(), &AccountManager::toast);
        // Collects the names from three different signals in one list, because separate spies
        // could show how often each signal came but not in which order they came relative to each
        // other.
        QStringList order;
        QObject::connect(f.manager.get(), &AccountManager::personalDataChanged,
                         [&](qlonglong, const QString &scope, const QString &) { order << scope; });
        QObject::connect(f.manager.get(), &AccountManager::personalIncomingMessageStored, [&] { order << "incoming"; });
        QObject::connect(f.manager.get(), &AccountManager::userAccountEvent,
                         [&](qlonglong, const QString &event, const QJsonObject &) { order << event; });
        f.feed(InboxFixture::messageEvent(id, QStringLiteral("u0sara"), QStringLiteral("m1"), QStringLiteral("سلام"),
                                          1000));

        // Both the data change and the account event add the word "message", so the list does not
        // tell which of them came first. What it pins down is that the incoming signal lies
        // between two of them and that nothing else was announced through these signals.
        QCOMPARE(order,
                 (QStringList{QStringLiteral("message"), QStringLiteral("incoming"), QStringLiteral("message")}));
        // Neither u0sender nor Sara is an argument of the feed above; look into InboxFixture when
        // these checks fail. Argument 0 is skipped, and the chat, the sender and the shown title
        // are read by position, so a reordered signal breaks here.
        QCOMPARE(stored.first().at(1).toString(), QStringLiteral("u0sara"));
        QCOMPARE(stored.first().at(2).toString(), QStringLiteral("u0sender"));
        QCOMPARE(notices.first().at(1).toString(), QStringLiteral("Sara"));
        QCOMPARE(notices.first().at(2).toString(), QStringLiteral("سلام"));
        QCOMPARE(toasts.count(), 1);
        // A live incoming message starts out unread, and storing it also creates or updates the
        // conversation row, the account's last_incoming_at and one search row. All of these come
        // from the single feed above.
        QCOMPARE(f.message(id, QStringLiteral("m1"), QStringLiteral("is_read")).toInt(), 0);
        QCOMPARE(f.conversation(id, QStringLiteral("u0sara"), QStringLiteral("last_text")).toString(),
                 QStringLiteral("سلام"));
        QCOMPARE(f.conversation(id, QStringLiteral("u0sara"), QStringLiteral("newest_message_id")).toString(),
                 QStringLiteral("m1"));
        QCOMPARE(f.conversation(id, QStringLiteral("u0sara"), QStringLiteral("sync_state")).toString(),
                 QStringLiteral("fresh"));
        QVERIFY(!f.column(id, QStringLiteral("last_incoming_at")).toString().isEmpty());
        QCOMPARE(f.count(QStringLiteral("personal_message_fts")), 1);

        // Delivered again: nothing new, no second notice.
        f.feed(InboxFixture::messageEvent(id, QStringLiteral("u0sara"), QStringLiteral("m1"), QStringLiteral("سلام"),
                                          1000));
        // The repeat is recognised by its message id m1: the table keeps one row and neither the
        // incoming signal nor the notice is sent a second time.
        QCOMPARE(f.count(QStringLiteral("personal_messages")), 1);
        QCOMPARE(stored.count(), 1);
        QCOMPARE(notices.count(), 1);
        // A repeat is still logged, with affected=0 and the row that was found. The compared text
        // stops right after "existingId=" so that the test does not depend on the database's row
        // number.
        QVERIFY(f.logged(QStringLiteral("MESSAGE_INSERT_RESULT"))
                    .last()
                    .contains(QStringLiteral("affected=0 timestamp=1000 existingId=")));

        // An older message: the preview, the time and the newest id stay the newer message's.
        f.feed(InboxFixture::messageEvent(id, QStringLiteral("u0sara"), QStringLiteral("m0"), QString(), 900));
        // The late message has time 900 and an empty text. Had it been taken as the newest,
        // last_text would be empty, last_at would be 900 and newest_message_id would be m0; since
        // 900 is less than 1000, all three keep the values of m1.
        QCOMPARE(f.conversation(id, QStringLiteral("u0sara"), QStringLiteral("last_text")).toString(),
                 QStringLiteral("سلام"));
        QCOMPARE(f.conversation(id, QStringLiteral("u0sara"), QStringLiteral("last_at")).toLongLong(), 1000);
        QCOMPARE(f.conversation(id, QStringLiteral("u0sara"), QStringLiteral("newest_message_id")).toString(),
                 QStringLiteral("m1"));
        // Without a title anywhere the notice names nobody.
        QCOMPARE(notices.last().at(1).toString(), QStringLiteral("Sara"));
    }

    // Rows hold the event without its name and account id, which the test adds. The logTag column
    // names the log entry that must appear exactly once, which also tells the two kinds of refusal
    // apart. For events that are not stored, chat, sentAt and direction are mere fillers, as the
    // test stops before reading them.
    void eventShapes_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("chat");
        QTest::addColumn<qint64>("sentAt"); // -1: the storing time
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("logTag");
        const QJsonObject payloadChat{{QStringLiteral("object_guid"), QStringLiteral("g0payload")},
                                      {QStringLiteral("time"), 4242}};
        // A timestamp of 0 counts as no time, so the payload's 4242 is stored, and with no chat at
        // the top level the payload's object_guid becomes the chat.
        QTest::newRow("chat and time from the payload")
            << QJsonObject{{QStringLiteral("messageId"), QStringLiteral("p1")},
                           {QStringLiteral("timestamp"), 0},
                           {QStringLiteral("payload"), payloadChat}}
            << true << "g0payload" << qint64(4242) << "incoming"
            << "MESSAGE_INSERT_RESULT";
        // Neither a time nor a message id is needed for storing: a chat and a text are enough. The
        // row then takes the fixture's current time, which the -1 stands for.
        QTest::newRow("no time anywhere") << QJsonObject{{QStringLiteral("chatId"), QStringLiteral("g0a")},
                                                         {QStringLiteral("text"), QStringLiteral("x")}}
                                          << true << "g0a" << qint64(-1) << "incoming"
                                          << "MESSAGE_INSERT_RESULT";
        // The direction is compared exactly. "Outgoing" with a capital letter is not recognised
        // and the message is stored as incoming; compare the row with "outgoing" further down.
        QTest::newRow("direction in other case")
            << QJsonObject{{QStringLiteral("chatId"), QStringLiteral("g0a")},
                           {QStringLiteral("messageId"), QStringLiteral("d1")},
                           {QStringLiteral("direction"), QStringLiteral("Outgoing")},
                           {QStringLiteral("timestamp"), 5}}
            << true << "g0a" << qint64(5) << "incoming"
            << "MESSAGE_INSERT_RESULT";
        // A time written as text is accepted, and the blanks around it are dropped: " 77 " is
        // stored as 77.
        QTest::newRow("time as text") << QJsonObject{{QStringLiteral("chatId"), QStringLiteral("g0a")},
                                                     {QStringLiteral("messageId"), QStringLiteral("t1")},
                                                     {QStringLiteral("timestamp"), QStringLiteral(" 77 ")}}
                                      << true << "g0a" << qint64(77) << "incoming"
                                      << "MESSAGE_INSERT_RESULT";
        // Read as a JSON number is read: as a double, which holds no odd integer this large.
        QTest::newRow("time beyond a double's exact integers")
            << QJsonObject{{QStringLiteral("chatId"), QStringLiteral("g0a")},
                           {QStringLiteral("messageId"), QStringLiteral("t2")},
                           {QStringLiteral("timestamp"), qint64(12345678901234567)}}
            << true << "g0a" << qint64(12345678901234568) << "incoming"
            << "MESSAGE_INSERT_RESULT";
        // A chat id made of blanks counts as missing, so the search goes on to objectGuid and does
        // not store a message under a blank chat.
        QTest::newRow("blank chat, the other name")
            << QJsonObject{{QStringLiteral("chatId"), QStringLiteral("  ")},
                           {QStringLiteral("objectGuid"), QStringLiteral("g0o")},
                           {QStringLiteral("messageId"), QStringLiteral("b1")},
                           {QStringLiteral("timestamp"), 6}}
            << true << "g0o" << qint64(6) << "incoming"
            << "MESSAGE_INSERT_RESULT";
        // The number 5 is not turned into the chat "5". Only text serves as a chat id here, so
        // objectGuid is used just as if chatId were absent.
        QTest::newRow("chat as a number, the other name")
            << QJsonObject{{QStringLiteral("chatId"), 5},
                           {QStringLiteral("objectGuid"), QStringLiteral("g0n")},
                           {QStringLiteral("messageId"), QStringLiteral("c1")},
                           {QStringLiteral("timestamp"), 8}}
            << true << "g0n" << qint64(8) << "incoming"
            << "MESSAGE_INSERT_RESULT";
        // The lower-case word is the form that is recognised. With no pending send in the fresh
        // database there is nothing to settle, so the message gets a row of its own.
        QTest::newRow("own message from another device")
            << QJsonObject{{QStringLiteral("chatId"), QStringLiteral("g0a")},
                           {QStringLiteral("messageId"), QStringLiteral("o1")},
                           {QStringLiteral("direction"), QStringLiteral("outgoing")},
                           {QStringLiteral("timestamp"), 9}}
            << true << "g0a" << qint64(9) << "outgoing"
            << "MESSAGE_INSERT_RESULT";
        // A message id without any chat cannot be filed under a conversation, so no row is
        // written. This event and the next one are refused under different log tags, depending on
        // whether the event held anything to work with.
        QTest::newRow("no chat") << QJsonObject{{QStringLiteral("messageId"), QStringLiteral("n1")}} << false << ""
                                 << qint64(0) << ""
                                 << "MESSAGE_NOT_STORED";
        // A payload that is plain text and not an object yields no fields at all, and nothing else
        // is in the event. That ends under its own tag and not under the one for a missing chat.
        QTest::newRow("nothing usable") << QJsonObject{{QStringLiteral("payload"), QStringLiteral("text")}} << false
                                        << "" << qint64(0) << ""
                                        << "MESSAGE_STORE_EMPTY_FIELDS";
    }
    // The same rows from the parsed event alone, from its line in the writer's form (whose
    // values are then read from its text) and from the line with white space (read from the
    // parsed event).
    void eventShapes()
    {
        QFETCH(QJsonObject, event);
        QFETCH(bool, stored);
        QFETCH(QString, chat);
        QFETCH(qint64, sentAt);
        QFETCH(QString, direction);
        QFETCH(QString, logTag);
        // Each form gets a fresh fixture. This is what lets the checks below select from
        // personal_messages without a WHERE and expect the log to hold a single entry; the form is
        // passed as the failure message so that a failing round can be told from the others.
        for (const char *form : {"event", "the writer's line", "a spaced line"}) {
            const QByteArray formName(form);
            InboxFixture f;
            const qint64 id = f.openInbox();
            QVERIFY(id);
            // The name and the account id are added to a copy, so the row's event stays as it was
            // for the next form. QJsonObject keeps its keys sorted, which means the compact text
            // comes out with sorted keys and no white space, whatever order the row was written
            // in.
            QJsonObject line = event;
            line.insert(QStringLiteral("event"), QStringLiteral("message"));
            line.insert(QStringLiteral("accountId"), id);
            // Just the direct call returns whether the event was stored. The two line forms return
            // nothing to compare, so they are judged by the log entry and the table below.
            if (formName == "event")
                QCOMPARE(f.manager->storeMessageEvent(id, line), stored);
            else
                f.manager->handleBridgeLine(QJsonDocument(line).toJson(
                    formName == "a spaced line" ? QJsonDocument::Indented : QJsonDocument::Compact));
            QVERIFY2(f.logged(logTag).size() == 1, form);
            // For refused events the empty table is the whole result; continue moves on to the
            // next form, where a return would leave the remaining forms untested.
            if (!stored) {
                QVERIFY2(f.count(QStringLiteral("personal_messages")) == 0, form);
                continue;
            }
            QCOMPARE(f.value(QStringLiteral("SELECT remote_chat_id FROM personal_messages")).toString(), chat);
            // For -1 the storing time is expected. The clock is read here after the row was
            // written, so the equality needs the fixture's time to be the same at both moments.
            QCOMPARE(f.value(QStringLiteral("SELECT sent_at FROM personal_messages")).toLongLong(),
                     sentAt < 0 ? f.nowSecs() : sentAt);
            QCOMPARE(f.value(QStringLiteral("SELECT direction FROM personal_messages")).toString(), direction);
        }
    }

    // The two diagnostic lines of a stored message read the same whether the line is in the
    // writer's own form (its keys then come from its text) or not (they come from the parsed
    // event, in its order): spaces, keys out of order, a payload object or array.
    void diagnosticLines_data()
    {
        // The expected texts leave out the leading account id, because it is known only once the
        // inbox is open; the test puts it in front of both.
        QTest::addColumn<QString>("line"); // %1: the account id
        QTest::addColumn<QString>("diagnostic");
        QTest::addColumn<QString>("insertResult");
        // The key list is sorted by name and not by the order in the line. The row with its keys
        // out of order therefore shares this text with the row in the writer's form.
        const QString keys = QStringLiteral("eventKeys=[accountId,chatId,event,messageId,text,timestamp] ");
        const QString found = QStringLiteral(" chatEmpty=0 messageEmpty=0 textEmpty=0");
        // A line without a payload reports payloadType=other with an empty key list, and a missing
        // messageType leaves "type=" with nothing after it. No direction is given either, and it
        // is logged as incoming.
        QTest::newRow("the writer's form")
            << R"({"accountId":%1,"chatId":"u0a","event":"message","messageId":"m1","text":"hi","timestamp":1000})"
            << keys + "payloadType=other payloadKeys=[]" + found
            << "chatId=u0a messageId=m1 direction=incoming type= affected=1 timestamp=1000";
        QTest::newRow("spaces and keys out of order")
            << R"({"event": "message", "text": "hi", "accountId": %1, "timestamp": 1000, "chatId": "u0a", "messageId": "m1"})"
            << keys + "payloadType=other payloadKeys=[]" + found
            << "chatId=u0a messageId=m1 direction=incoming type= affected=1 timestamp=1000";
        // Chat, text and time are all inside the payload here: g0p comes from object_guid, 7 from
        // time, and textEmpty=0 is due to the payload's "x". The diagnostic thus describes the
        // fields after the payload was searched, not just the top level.
        QTest::newRow("payload object in the writer's form")
            << R"({"accountId":%1,"event":"message","messageId":"m2","payload":{"object_guid":"g0p","text":"x","time":7}})"
            << "eventKeys=[accountId,event,messageId,payload] payloadType=object payloadKeys=[object_guid,text,time]" +
                   found
            << "chatId=g0p messageId=m2 direction=incoming type= affected=1 timestamp=7";
        // The payload's keys stand as time, text, object_guid in the line but are logged in sorted
        // order, so the expected texts equal those of the row before.
        QTest::newRow("payload object out of order")
            << R"({"accountId":%1,"event":"message","messageId":"m2","payload":{"time":7,"text":"x","object_guid":"g0p"}})"
            << "eventKeys=[accountId,event,messageId,payload] payloadType=object payloadKeys=[object_guid,text,time]" +
                   found
            << "chatId=g0p messageId=m2 direction=incoming type= affected=1 timestamp=7";
        // An array is named as a payload type of its own but has no keys to list, and the fields
        // then come from the top level. The ten-digit time is expected in the log as
        // [REDACTED_PHONE], while the short times 1000 and 7 in the rows above appear as they are.
        // The log is therefore no place to read such a time back from.
        QTest::newRow("payload array, an own message with its type")
            << R"({"accountId":%1,"chatId":"u0a","direction":"outgoing","event":"message","messageId":"m3","messageType":"Text","payload":[1,2],"text":"hi","timestamp":1765000000})"
            << "eventKeys=[accountId,chatId,direction,event,messageId,messageType,payload,text,timestamp] "
               "payloadType=array payloadKeys=[]" +
                   found
            << "chatId=u0a messageId=m3 direction=outgoing type=Text affected=1 timestamp=[REDACTED_PHONE]";
    }
    void diagnosticLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, diagnostic);
        QFETCH(QString, insertResult);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // The text goes in as written. Building it through QJsonDocument would sort the keys and
        // remove the spaces, and these differences are what the rows are about.
        f.manager->handleBridgeLine(line.arg(id).toUtf8());
        QCOMPARE(f.count(QStringLiteral("personal_messages")), 1);
        const QString account = QStringLiteral("accountId=%1 ").arg(id);
        // Comparing whole lists also checks that each tag was logged exactly once. A second entry
        // would fail even if its text were the same.
        QCOMPARE(f.logged(QStringLiteral("MESSAGE_STORE_DIAGNOSTIC")), QStringList{account + diagnostic});
        QCOMPARE(f.logged(QStringLiteral("MESSAGE_INSERT_RESULT")), QStringList{account + insertResult});
    }

    // A line in the writer's form gives its texts to the rows as it holds them, unless they hold
    // an escape: the rows keep the texts the event holds either way, and so does the search row.
    void textsOfTheLine_data()
    {
        // Column text is what stands between the quotes in the JSON line, so it must already be
        // escaped; stored is the same text after decoding. Where the two differ, the line cannot
        // be copied into the row as it is.
        QTest::addColumn<QString>("text"); // as JSON writes it
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << "hello there"
                               << "hello there";
        QTest::newRow("persian") << QStringLiteral("سلام دنیا ۱۲") << QStringLiteral("سلام دنیا ۱۲");
        QTest::newRow("a quote") << R"(say \"hi\")"
                                 << R"(say "hi")";
        // The raw literal holds a backslash followed by the letter n, while the expected text
        // holds a real line break. Losing the R prefix would put a bare line break into the JSON
        // string, which JSON does not allow.
        QTest::newRow("a line break") << R"(one\ntwo)"
                                      << "one\ntwo";
        QTest::newRow("a backslash") << R"(a\\b)"
                                     << R"(a\b)";
        // Message text keeps the blanks at both ends, in contrast to chat ids and paths, which are
        // trimmed in other tests here.
        QTest::newRow("blanks around") << "  x  "
                                       << "  x  ";
    }
    void textsOfTheLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // The Persian letter goes into the chat, the message id, the type, the sender id and the
        // sender name, so each of these columns is checked with a character of more than one byte
        // in UTF-8. Filling %2 and %3 in one call keeps the inserted text from being searched for
        // place markers again.
        const QString line = QStringLiteral(R"({"accountId":%1,"chatId":"u0%2","event":"message","messageId":"m%2",)"
                                            R"("messageType":"T%2","senderId":"u0s%2","senderName":"N%2","text":"%3"})")
                                 .arg(id)
                                 .arg(QStringLiteral("ی"), text);
        f.manager->handleBridgeLine(line.toUtf8());
        // Checks the table row itself first: Qt's parser must read the same text from the line as
        // the stored column claims. A failure here points to the test data, a failure further down
        // to the store.
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
        QCOMPARE(event.value(QStringLiteral("text")).toString(), stored);
        const QString messageId = QStringLiteral("mی");
        QCOMPARE(f.message(id, messageId, QStringLiteral("text")).toString(), stored);
        QCOMPARE(f.message(id, messageId, QStringLiteral("remote_chat_id")).toString(), QStringLiteral("u0ی"));
        QCOMPARE(f.message(id, messageId, QStringLiteral("sender_id")).toString(), QStringLiteral("u0sی"));
        QCOMPARE(f.message(id, messageId, QStringLiteral("sender_name")).toString(), QStringLiteral("Nی"));
        QCOMPARE(f.message(id, messageId, QStringLiteral("message_type")).toString(), QStringLiteral("Tی"));
        // raw_json keeps the line character by character with its escapes, whereas the text column
        // holds the decoded form. For the quote row the two differ: say \"hi\" here, say "hi"
        // there.
        QCOMPARE(f.message(id, messageId, QStringLiteral("raw_json")).toString(), line);
        // The search table holds the text as PersianText::searchForm gives it, not necessarily the
        // text that is shown. The expected value is worked out with the same function so that the
        // test does not fix its details.
        QCOMPARE(f.value(QStringLiteral("SELECT text FROM personal_message_fts")).toString(),
                 PersianText::searchForm(stored));
    }

    // An empty message id cannot mark a repeat. The very same event is stored twice, both calls
    // return true and two rows remain, whereas a repeat with an id returns false, as
    // repeatedIncomingTakesItsMedia shows.
    void messagesWithoutIdAreNotUnique()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        const QJsonObject event =
            InboxFixture::messageEvent(id, QStringLiteral("g0a"), QString(), QStringLiteral("x"), 5);
        QVERIFY(f.manager->storeMessageEvent(id, event));
        QVERIFY(f.manager->storeMessageEvent(id, event));
        QCOMPARE(f.count(QStringLiteral("personal_messages")), 2);
    }

    // An echo is matched to a pending send by its request id, or else by its text within a limited
    // age. The column settled tells whether the pending row turns into the sent message or stays
    // beside a new row.
    void echoSettlesPendingSend_data()
    {
        QTest::addColumn<QString>("requestId"); // of the echo
        QTest::addColumn<qint64>("pendingAge"); // seconds
        QTest::addColumn<int>("pendingRows");
        QTest::addColumn<QString>("messageId");
        QTest::addColumn<bool>("settled");
        // The pending send is 1000 s old, far beyond the age at which the text still matches. A
        // request id is proof enough on its own, so the age does not count.
        QTest::newRow("by request id") << "req-1" << qint64(1000) << 1 << "e1" << true;
        // This row and the next enclose the age limit for a match by text: 299 s still settles and
        // 301 s no longer does. The limit lies between them; 300 itself is not tested.
        QTest::newRow("by text 299 s ago") << "" << qint64(299) << 1 << "e1" << true;
        QTest::newRow("by text 301 s ago") << "" << qint64(301) << 1 << "e1" << false;
        // With two pending rows of the same text it cannot be told which one the echo belongs to.
        // Neither is settled, even though both are only 10 s old.
        QTest::newRow("two pending copies") << "" << qint64(10) << 2 << "e1" << false;
        // Even a fitting request id settles nothing when the echo brings no message id, so the
        // pending row stays pending and the echo is added as a row without an id.
        QTest::newRow("no message id") << "req-1" << qint64(10) << 1 << "" << false;
    }
    void echoSettlesPendingSend()
    {
        QFETCH(QString, requestId);
        QFETCH(qint64, pendingAge);
        QFETCH(int, pendingRows);
        QFETCH(QString, messageId);
        QFETCH(bool, settled);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // The copies share chat, text and time and differ only in their request ids, req-1 and
        // req-2. The first is the one that the rows with a request id refer to.
        for (int i = 0; i < pendingRows; ++i)
            QVERIFY(addPending(f, id, QStringLiteral("u0sara"), QStringLiteral("درود"), f.nowSecs() - pendingAge,
                               QStringLiteral("req-%1").arg(i + 1)));
        QJsonObject echo = InboxFixture::messageEvent(id, QStringLiteral("u0sara"), messageId, QStringLiteral("درود"),
                                                      f.nowSecs(), QStringLiteral("outgoing"));
        // Whatever payload the fixture's event carries is taken out, so the match can rest only on
        // the fields at the top level. The request id is added just when the row has one, as an
        // absent key and not as an empty text.
        echo.remove(QStringLiteral("payload"));
        if (!requestId.isEmpty())
            echo.insert(QStringLiteral("requestId"), requestId);
        QSignalSpy changes(f.manager.get(), &AccountManager::personalDataChanged);
        QSignalSpy incoming(f.manager.get(), &AccountManager::personalIncomingMessageStored);
        // True is expected in both cases: settling a pending row counts as storing the message,
        // just as adding a new row does. The returned bool therefore does not tell the two apart;
        // the row counts below do.
        QVERIFY(f.manager->storeMessageEvent(id, echo));
        QCOMPARE(incoming.count(), 0);
        if (settled) {
            // The count does not grow, because the pending row itself takes the message id and
            // becomes "sent". A second row would show the operator the same message twice.
            QCOMPARE(f.count(QStringLiteral("personal_messages")), pendingRows);
            QCOMPARE(f.message(id, messageId, QStringLiteral("delivery_status")).toString(), QStringLiteral("sent"));
            // The sender name is the Persian word for "you", which the echo's own sender does not
            // replace.
            QCOMPARE(f.message(id, messageId, QStringLiteral("sender_name")).toString(), QStringLiteral("شما"));
            // The settled row keeps the time at which it was put in, not the echo's. In the first
            // row of the table that is 1000 s before the echo, so the message does not move within
            // the chat.
            QCOMPARE(f.message(id, messageId, QStringLiteral("sent_at")).toLongLong(), f.nowSecs() - pendingAge);
            // The settled message is the conversation's last one, and the page hears of it.
            QCOMPARE(f.conversation(id, QStringLiteral("u0sara"), QStringLiteral("last_text")).toString(),
                     QStringLiteral("درود"));
            QCOMPARE(f.conversation(id, QStringLiteral("u0sara"), QStringLiteral("newest_message_id")).toString(),
                     messageId);
            QCOMPARE(changes.count(), 1);
        } else {
            // The echo becomes a row of its own and no pending row is touched. With two copies
            // that makes three rows, two of them still pending.
            QCOMPARE(f.count(QStringLiteral("personal_messages")), pendingRows + 1);
            QCOMPARE(f.count(QStringLiteral("personal_messages"), QStringLiteral("delivery_status='pending'")),
                     pendingRows);
            // One store, one announcement, whether the echo was settled or added.
            QCOMPARE(changes.count(), 1);
        }
    }

    // The reply came before the echo of the message it answers: the preview stays the reply,
    // with the reply's time, however the echo is matched.
    void lateEchoKeepsTheNewerPreview_data()
    {
        // Both ways of matching are run, since each must leave the conversation's preview alone
        // when the settled message is not the newest.
        QTest::addColumn<QString>("requestId");
        QTest::newRow("by request id") << "req-1";
        QTest::newRow("by text") << "";
    }
    void lateEchoKeepsTheNewerPreview()
    {
        QFETCH(QString, requestId);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // The times carry the case: the own message was sent 20 s ago and the reply came 5 s ago,
        // but the reply is stored first. The age of 20 s is well inside the limit for a match by
        // text.
        QVERIFY(addPending(f, id, QStringLiteral("u0sara"), QStringLiteral("درود"), f.nowSecs() - 20,
                           QStringLiteral("req-1")));
        QVERIFY(f.manager->storeMessageEvent(id, InboxFixture::messageEvent(id, QStringLiteral("u0sara"),
                                                                            QStringLiteral("r1"),
                                                                            QStringLiteral("سلام"), f.nowSecs() - 5)));
        QJsonObject echo =
            InboxFixture::messageEvent(id, QStringLiteral("u0sara"), QStringLiteral("e1"), QStringLiteral("درود"),
                                       f.nowSecs() - 20, QStringLiteral("outgoing"));
        echo.remove(QStringLiteral("payload"));
        if (!requestId.isEmpty())
            echo.insert(QStringLiteral("requestId"), requestId);
        // The echo arrives last but is older than the reply. Order of arrival must not decide the
        // preview, or the chat would show the operator's question below the answer.
        QVERIFY(f.manager->storeMessageEvent(id, echo));
        // Makes sure the echo was really matched. Without this check, an echo that was ignored
        // would also leave the preview unchanged and the test would pass for the wrong reason.
        QCOMPARE(f.message(id, QStringLiteral("e1"), QStringLiteral("delivery_status")).toString(),
                 QStringLiteral("sent"));
        QCOMPARE(f.conversation(id, QStringLiteral("u0sara"), QStringLiteral("last_text")).toString(),
                 QStringLiteral("سلام"));
        QCOMPARE(f.conversation(id, QStringLiteral("u0sara"), QStringLiteral("last_at")).toLongLong(), f.nowSecs() - 5);
        QCOMPARE(f.conversation(id, QStringLiteral("u0sara"), QStringLiteral("newest_message_id")).toString(),
                 QStringLiteral("r1"));
    }

    // A message can arrive first as bare text and later again with its media. The second delivery
    // adds no row but completes the stored one with the media and the better type.
    void repeatedIncomingTakesItsMedia()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QJsonObject first = InboxFixture::messageEvent(id, QStringLiteral("g0a"), QStringLiteral("m1"), QString(), 5);
        first.insert(QStringLiteral("messageType"), QStringLiteral("text"));
        QVERIFY(f.manager->storeMessageEvent(id, first));
        QJsonObject again = first;
        again.insert(QStringLiteral("messageType"), QStringLiteral("FileInline"));
        again.insert(QStringLiteral("file_inline"), QJsonObject{{QStringLiteral("file_id"), QStringLiteral("f-9")}});
        // False means that no new message was stored, not that nothing happened: the checks below
        // show that the existing row was changed by this same call.
        QVERIFY(!f.manager->storeMessageEvent(id, again));
        QVERIFY(f.message(id, QStringLiteral("m1"), QStringLiteral("media_json"))
                    .toString()
                    .contains(QStringLiteral("f-9")));
        QCOMPARE(f.message(id, QStringLiteral("m1"), QStringLiteral("message_type")).toString(),
                 QStringLiteral("FileInline"));
        // The completion has a log entry of its own, and it is written once, for the second
        // delivery. The first one had no media to add to an existing row.
        QCOMPARE(f.logged(QStringLiteral("MESSAGE_MEDIA_ENRICHED")).size(), 1);
    }

    // An outgoing message with no pending send behind it, as when it was written elsewhere. The
    // conversation's preview follows it, but everything that speaks of something received stays
    // silent.
    void outgoingFromAnotherDevice()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QSignalSpy incoming(f.manager.get(), &AccountManager::personalIncomingMessageStored);
        QSignalSpy notices(f.manager.get(), &AccountManager::personalNotification);
        QSignalSpy toasts(f.manager.get(), &AccountManager::toast);
        f.feed(InboxFixture::messageEvent(id, QStringLiteral("g0a"), QStringLiteral("o1"), QStringLiteral("mine"), 5,
                                          QStringLiteral("outgoing")));
        QCOMPARE(incoming.count(), 0);
        // The operator's own message is stored, but told of as nothing new received.
        QCOMPARE(notices.count(), 0);
        QCOMPARE(toasts.count(), 0);
        // The account's last_incoming_at must not move for own messages, or it would claim that
        // somebody wrote. In newIncomingMessage the same column is filled by an incoming one.
        QVERIFY(f.column(id, QStringLiteral("last_incoming_at")).toString().isEmpty());
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("last_text")).toString(),
                 QStringLiteral("mine"));
    }

    void reactionAnswers_data()
    {
        // The before columns hold the state that the operator's click has already left in the
        // table, and the answer either confirms it or takes it back. That is why a confirmed add
        // finds mine already at 1 in most cases. For an absent row, given as -1, the mine column
        // is not read.
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<int>("count");  // -1: absent
        QTest::addColumn<int>("before"); // stored count, -1: no row
        QTest::addColumn<int>("beforeMine");
        QTest::addColumn<int>("after"); // -1: no row
        QTest::addColumn<int>("afterMine");
        QTest::newRow("confirmed add, no count, new row")
            << "message_reaction_result" << false << -1 << -1 << 0 << 1 << 1;
        // The stored 4 already includes the operator's own reaction, since mine is 1. Adding one
        // again on the confirmation would give 5, so the count stays at 4.
        QTest::newRow("confirmed add, no count, others reacted")
            << "message_reaction_result" << false << -1 << 4 << 1 << 4 << 1;
        // A count in the answer replaces the stored one, 7 instead of 4; nothing is added up. The
        // removal with a count of 5 further down follows the same rule.
        QTest::newRow("confirmed add with count") << "message_reaction_result" << false << 7 << 4 << 1 << 7 << 1;
        // Here mine is still 1 when the removal is confirmed, so the own reaction is taken off
        // now: 1 becomes 0 and the row is deleted, and in the next row 3 becomes 2. No row with a
        // count of 0 is left behind.
        QTest::newRow("confirmed removal, last one") << "message_reaction_result" << true << -1 << 1 << 1 << -1 << 0;
        QTest::newRow("confirmed removal, others stay") << "message_reaction_result" << true << -1 << 3 << 1 << 2 << 0;
        QTest::newRow("confirmed removal with count") << "message_reaction_result" << true << 5 << 3 << 1 << 5 << 0;
        QTest::newRow("confirmed removal, row gone") << "message_reaction_result" << true << -1 << -1 << 0 << -1 << 0;
        // A refused add is undone: the own reaction goes, and with it the row when nobody else
        // reacted. With others it drops from 3 to 2. Where mine is already 0 there is nothing to
        // undo and the 3 stays.
        QTest::newRow("refused add, alone") << "message_reaction_error" << false << -1 << 1 << 1 << -1 << 0;
        QTest::newRow("refused add, others stay") << "message_reaction_error" << false << -1 << 3 << 1 << 2 << 0;
        QTest::newRow("refused add, not mine") << "message_reaction_error" << false << -1 << 3 << 0 << 3 << 0;
        // A refused removal gives the reaction back. A deleted row returns with a count of 1 and
        // mine set; in the next case the row is still there, so mine goes back to 1 and the count
        // remains 2.
        QTest::newRow("refused removal, row gone") << "message_reaction_error" << true << -1 << -1 << 0 << 1 << 1;
        QTest::newRow("refused removal, others") << "message_reaction_error" << true << -1 << 2 << 0 << 2 << 1;
    }
    void reactionAnswers()
    {
        QFETCH(QString, event);
        QFETCH(bool, remove);
        QFETCH(int, count);
        QFETCH(int, before);
        QFETCH(int, beforeMine);
        QFETCH(int, after);
        QFETCH(int, afterMine);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // With -1 no row is inserted, which is a different start from a row with a count of 0.
        if (before >= 0)
            QVERIFY(f.execute({QStringLiteral("INSERT INTO personal_message_reactions(account_id, remote_chat_id, "
                                              "message_id, reaction_id, reaction_count, mine) VALUES(%1, 'g0a', 'm1', "
                                              "'👍', %2, %3)")
                                   .arg(id)
                                   .arg(before)
                                   .arg(beforeMine)}));
        // The chat id has blanks around it while the stored row says g0a, so the answer can find
        // its row only if the id is trimmed first. The signal below must carry the trimmed id too.
        QJsonObject keys{{QStringLiteral("chatId"), QStringLiteral(" g0a ")},
                         {QStringLiteral("messageId"), QStringLiteral("m1")},
                         {QStringLiteral("reactionId"), QStringLiteral("👍")},
                         {QStringLiteral("remove"), remove},
                         {QStringLiteral("requestId"), registered(f, id, QStringLiteral("message_reaction"))}};
        if (count >= 0)
            keys.insert(QStringLiteral("count"), count);
        QSignalSpy changes(f.manager.get(), &AccountManager::personalDataChanged);
        f.feed(event, id, keys);
        // An answer is announced once even when the table stays as it was, as in "confirmed
        // removal, row gone". Listeners cannot take the signal as proof that a row changed.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().at(1).toString(), QStringLiteral("reactions"));
        QCOMPARE(changes.first().at(2).toString(), QStringLiteral("g0a"));
        const QString where = QStringLiteral("message_id='m1' AND reaction_id='👍'");
        QCOMPARE(f.count(QStringLiteral("personal_message_reactions"), where), after < 0 ? 0 : 1);
        if (after >= 0) {
            QCOMPARE(
                f.value(QStringLiteral("SELECT reaction_count FROM personal_message_reactions WHERE ") + where).toInt(),
                after);
            QCOMPARE(f.value(QStringLiteral("SELECT mine FROM personal_message_reactions WHERE ") + where).toInt(),
                     afterMine);
        }
    }

    // A reaction id of blanks counts as missing. Nothing is stored and nothing is announced,
    // unlike the complete answers above, which are announced even if they change no row.
    void reactionWithoutReactionIdChangesNothing()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QSignalSpy changes(f.manager.get(), &AccountManager::personalDataChanged);
        f.feed(QStringLiteral("message_reaction_result"), id,
               {{QStringLiteral("chatId"), QStringLiteral("g0a")},
                {QStringLiteral("messageId"), QStringLiteral("m1")},
                {QStringLiteral("reactionId"), QStringLiteral(" ")}});
        QCOMPARE(changes.count(), 0);
        QCOMPARE(f.count(QStringLiteral("personal_message_reactions")), 0);
    }

    // One message goes through edit, pin, unpin and delete in turn. The order matters, as delete
    // empties the text and removes the search row that the steps before it look at.
    void messageActions()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QVERIFY(
            f.manager->storeMessageEvent(id, InboxFixture::messageEvent(id, QStringLiteral("g0a"), QStringLiteral("m1"),
                                                                        QStringLiteral("old words"), 5)));
        QSignalSpy changes(f.manager.get(), &AccountManager::personalDataChanged);
        // Each call registers a request of its own, so no two answers share an id. The extra keys
        // are added last and would replace one of the standard keys of the same name.
        auto action = [&](const QString &name, const QString &messageId, const QJsonObject &extra = {}) {
            QJsonObject keys{{QStringLiteral("chatId"), QStringLiteral("g0a")},
                             {QStringLiteral("messageId"), messageId},
                             {QStringLiteral("action"), name},
                             {QStringLiteral("requestId"), registered(f, id, QStringLiteral("message_action"))}};
            for (auto it = extra.begin(); it != extra.end(); ++it)
                keys.insert(it.key(), it.value());
            f.feed(QStringLiteral("message_action_result"), id, keys);
        };
        // As the bridge sends it: no text, so nothing is written, but the page is told.
        action(QStringLiteral("edit"), QStringLiteral("m1"));
        // No text was remembered for this request, and the answer has none. Taking the missing
        // text as an empty one would wipe the message, so the old words must stay.
        QCOMPARE(f.message(id, QStringLiteral("m1"), QStringLiteral("text")).toString(), QStringLiteral("old words"));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.last().at(1).toString(), QStringLiteral("messages"));

        // Message actions are read without regard to case or outer blanks: " EDIT " and "Pin" work
        // here. Chat actions differ, see the row "lower case" in chatActionAnswers_data.
        action(QStringLiteral(" EDIT "), QStringLiteral("m1"),
               {{QStringLiteral("newText"), QStringLiteral("fresh words")}});
        QCOMPARE(f.message(id, QStringLiteral("m1"), QStringLiteral("text")).toString(), QStringLiteral("fresh words"));
        QVERIFY(f.message(id, QStringLiteral("m1"), QStringLiteral("edited_at")).toLongLong() > 0);
        // An edit has to renew the search row along with the message, or the search would keep
        // finding the old words.
        QCOMPARE(f.value(QStringLiteral("SELECT text FROM personal_message_fts")).toString(),
                 QStringLiteral("fresh words"));

        action(QStringLiteral("Pin"), QStringLiteral("m1"));
        QCOMPARE(f.message(id, QStringLiteral("m1"), QStringLiteral("is_pinned")).toInt(), 1);
        action(QStringLiteral("unpin"), QStringLiteral("m1"));
        QCOMPARE(f.message(id, QStringLiteral("m1"), QStringLiteral("is_pinned")).toInt(), 0);

        // Deleting keeps the row and marks it. The shown text is emptied and the search row is
        // dropped, while raw_json stays, so the event as it was received can still be read after
        // the delete.
        action(QStringLiteral("delete"), QStringLiteral("m1"));
        QCOMPARE(f.message(id, QStringLiteral("m1"), QStringLiteral("is_deleted")).toInt(), 1);
        QCOMPARE(f.message(id, QStringLiteral("m1"), QStringLiteral("delivery_status")).toString(),
                 QStringLiteral("deleted"));
        QCOMPARE(f.message(id, QStringLiteral("m1"), QStringLiteral("text")).toString(), QString());
        QVERIFY(!f.message(id, QStringLiteral("m1"), QStringLiteral("raw_json")).toString().isEmpty());
        QCOMPARE(f.count(QStringLiteral("personal_message_fts")), 0);

        // Deleting a message that is not stored and an action that changes no column are both
        // announced, hence two more signals. The count is taken right before, so the earlier steps
        // do not matter.
        const int before = changes.count();
        action(QStringLiteral("delete"), QStringLiteral("not-stored"));
        action(QStringLiteral("forward"), QStringLiteral("m1"));
        QCOMPARE(changes.count(), before + 2);
    }

    // The bridge confirms an edit without its text; the text sent with the edit is the one
    // the service now shows, so it is what the store must hold.
    void confirmedEditTakesTheTextSent()
    {
        // The text has to be remembered before the answer is fed, under the same request id that
        // the answer brings back. It then goes into both the message and its search row, as an
        // edit with its text in the answer does.
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QVERIFY(
            f.manager->storeMessageEvent(id, InboxFixture::messageEvent(id, QStringLiteral("g0a"), QStringLiteral("m1"),
                                                                        QStringLiteral("typo"), 5)));
        const QString requestId = registered(f, id, QStringLiteral("message_action"), QStringLiteral("g0a"));
        f.manager->inbox().rememberEditText(requestId, QStringLiteral("corrected"));
        f.feed(QStringLiteral("message_action_result"), id,
               {{QStringLiteral("chatId"), QStringLiteral("g0a")},
                {QStringLiteral("messageId"), QStringLiteral("m1")},
                {QStringLiteral("action"), QStringLiteral("edit")},
                {QStringLiteral("requestId"), requestId},
                {QStringLiteral("result"), QJsonObject{}}});
        QCOMPARE(f.message(id, QStringLiteral("m1"), QStringLiteral("text")).toString(), QStringLiteral("corrected"));
        QCOMPARE(f.value(QStringLiteral("SELECT text FROM personal_message_fts")).toString(),
                 QStringLiteral("corrected"));
    }

    // The chat list's preview line follows an edit of the chat's last message, also when the
    // bridge confirms it without the text; an edit of an older message leaves it alone.
    void editedLastMessageIsThePreview_data()
    {
        // The rows vary which message is edited and where the new text comes from. For the older
        // message, the expected preview is the unedited text of m2.
        QTest::addColumn<QString>("messageId");
        QTest::addColumn<bool>("textInAnswer");
        QTest::addColumn<QString>("preview");
        QTest::newRow("last message") << "m2" << true << "فردا ارسال می‌شود ok2";
        QTest::newRow("last message, text kept from the request")
            << "m2" << false << "فردا ارسال می‌شود ok2";
        QTest::newRow("older message") << "m1" << true << "فردا ارسال می‌شود";
    }
    void editedLastMessageIsThePreview()
    {
        QFETCH(QString, messageId);
        QFETCH(bool, textInAnswer);
        QFETCH(QString, preview);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // m1 at 900 comes in and m2 at 1000 goes out, so m2 is the last message and its text the
        // preview. The check after both stores makes sure of that before the edit starts.
        QVERIFY(f.manager->storeMessageEvent(id, InboxFixture::messageEvent(id, QStringLiteral("u0arash"),
                                                                            QStringLiteral("m1"),
                                                                            QStringLiteral("سلام"), 900)));
        QVERIFY(f.manager->storeMessageEvent(
            id, InboxFixture::messageEvent(id, QStringLiteral("u0arash"), QStringLiteral("m2"),
                                           QStringLiteral("فردا ارسال می‌شود"), 1000,
                                           QStringLiteral("outgoing"))));
        QCOMPARE(f.conversation(id, QStringLiteral("u0arash"), QStringLiteral("last_text")).toString(),
                 QStringLiteral("فردا ارسال می‌شود"));
        const QString requestId = registered(f, id, QStringLiteral("message_action"), QStringLiteral("u0arash"));
        const QString edited = QStringLiteral("فردا ارسال می‌شود ok2");
        // Remembered in all rows, also when the answer has the text itself. Both texts are equal,
        // so the first row does not show which of the two is used; the row without the text in the
        // answer needs this one.
        f.manager->inbox().rememberEditText(requestId, edited);
        QJsonObject answer{{QStringLiteral("chatId"), QStringLiteral("u0arash")},
                           {QStringLiteral("messageId"), messageId},
                           {QStringLiteral("action"), QStringLiteral("edit")},
                           {QStringLiteral("requestId"), requestId}};
        if (textInAnswer)
            answer.insert(QStringLiteral("text"), edited);
        f.feed(QStringLiteral("message_action_result"), id, answer);
        // The edited message takes the new text in each row of the table; only the preview depends
        // on whether it is the chat's last one. The time stays 1000, since an edit must not move
        // the chat within the list.
        QCOMPARE(f.message(id, messageId, QStringLiteral("text")).toString(), edited);
        QCOMPARE(f.conversation(id, QStringLiteral("u0arash"), QStringLiteral("last_text")).toString(), preview);
        QCOMPARE(f.conversation(id, QStringLiteral("u0arash"), QStringLiteral("last_at")).toLongLong(), 1000);
    }

    void chatActionAnswers_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("action");
        // Five numbers in the order of the comment, joined with commas; the test splits them for
        // the insert and has SQL join them again for the comparison. A column added in one place
        // must be added in the other two as well.
        QTest::addColumn<QString>("before"); // is_pinned,pin_order,is_archived,is_muted,mute_until
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("announced");
        // The test puts two other pinned chats beside this one, with orders 1 and 4. The new pin
        // goes behind the highest: 4 + 1 = 5.
        QTest::newRow("pin after 1 and 4") << "chat_action_result"
                                           << "Pin"
                                           << "0,0,0,0,0"
                                           << "1,5,0,0,0" << true;
        // Pinning a pinned chat must not move it. Its own 5 is the highest order here, so a
        // freshly given one would be 6.
        QTest::newRow("pin keeps its order") << "chat_action_result"
                                             << "Pin"
                                             << "1,5,0,0,0"
                                             << "1,5,0,0,0" << true;
        QTest::newRow("unpin") << "chat_action_result"
                               << "Unpin"
                               << "1,5,0,0,0"
                               << "0,0,0,0,0" << true;
        QTest::newRow("archive") << "chat_action_result"
                                 << "Archive"
                                 << "0,0,0,0,0"
                                 << "0,0,1,0,0" << true;
        QTest::newRow("unarchive") << "chat_action_result"
                                   << "UnArchive"
                                   << "0,0,1,0,0"
                                   << "0,0,0,0,0" << true;
        // The answer to a mute sets only the flag and leaves a stored mute_until of 99 alone.
        // Unmuting in the next row clears both, so no old end time is left for a later mute to
        // pick up.
        QTest::newRow("mute keeps its end") << "chat_action_result"
                                            << "Mute"
                                            << "0,0,0,0,99"
                                            << "0,0,0,1,99" << true;
        QTest::newRow("unmute clears its end") << "chat_action_result"
                                               << "Unmute"
                                               << "0,0,0,1,99"
                                               << "0,0,0,0,0" << true;
        // An action that changes no flag is not announced either, in contrast to message actions,
        // where each fed answer gives a signal.
        QTest::newRow("typing") << "chat_action_result"
                                << "Typing"
                                << "0,0,0,0,0"
                                << "0,0,0,0,0" << false;
        // Chat actions are matched in their exact spelling. "pin" does nothing at all, though the
        // same word would be accepted for a message.
        QTest::newRow("lower case") << "chat_action_result"
                                    << "pin"
                                    << "0,0,0,0,0"
                                    << "0,0,0,0,0" << false;
        // A failed request leaves the flags as they are stored but is still announced. The same
        // holds for the failures below, which cover states where undoing by guesswork would go
        // wrong: a pin that was there before keeps its order 3, and a mute keeps its end.
        QTest::newRow("failed unpin") << "request_error"
                                      << "Unpin"
                                      << "1,5,0,0,0"
                                      << "1,5,0,0,0" << true;
        QTest::newRow("failed pin of a pinned one") << "request_error"
                                                    << "Pin"
                                                    << "1,3,0,0,0"
                                                    << "1,3,0,0,0" << true;
        QTest::newRow("failed mute of a muted one") << "request_error"
                                                    << "Mute"
                                                    << "0,0,0,1,99"
                                                    << "0,0,0,1,99" << true;
        // The chat was not muted when the request failed, so it must not become muted by turning
        // the request around.
        QTest::newRow("failed unmute") << "request_error"
                                       << "Unmute"
                                       << "0,0,0,0,0"
                                       << "0,0,0,0,0" << true;
        QTest::newRow("failed archive") << "request_error"
                                        << "Archive"
                                        << "0,0,1,0,0"
                                        << "0,0,1,0,0" << true;
    }
    void chatActionAnswers()
    {
        QFETCH(QString, event);
        QFETCH(QString, action);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, announced);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        const QStringList b = before.split(QLatin1Char(','));
        // The numbers go into the statement as text, in the order of the before column. The two
        // chats from the second statement are present in each row of the table, which gives the
        // pin order something to count from.
        QVERIFY(
            f.execute({QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id, is_pinned, pin_order, "
                                      "is_archived, is_muted, mute_until) VALUES(%1, 'g0a', %2, %3, %4, %5, %6)")
                           .arg(id)
                           .arg(b[0], b[1], b[2], b[3], b[4]),
                       QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id, is_pinned, pin_order) "
                                      "VALUES(%1, 'g0one', 1, 1), (%1, 'g0four', 1, 4)")
                           .arg(id)}));
        QSignalSpy changes(f.manager.get(), &AccountManager::personalDataChanged);
        // The target is an empty text and the request was registered without a chat, so g0a can
        // only be found through chatId.
        QJsonObject keys{{QStringLiteral("target"), QString()},
                         {QStringLiteral("chatId"), QStringLiteral("g0a")},
                         {QStringLiteral("action"), action},
                         {QStringLiteral("requestId"), registered(f, id, QStringLiteral("chat_action"))}};
        // A request_error can belong to any kind of request; the key request names the kind, which
        // the event's own name does not.
        if (event == QLatin1String("request_error"))
            keys.insert(QStringLiteral("request"), QStringLiteral("chat_action"));
        f.feed(event, id, keys);
        QCOMPARE(f.value(QStringLiteral("SELECT is_pinned || ',' || pin_order || ',' || is_archived || ',' || is_muted "
                                        "|| ',' || mute_until FROM personal_conversations WHERE chat_id='g0a'"))
                     .toString(),
                 after);
        QCOMPARE(changes.count(), announced ? 1 : 0);
        if (announced)
            QCOMPARE(changes.first().at(1).toString(), QStringLiteral("conversation_flags"));
    }

    // Two kinds of answer follow one after the other with a shared spy, so the counts of the
    // second part build on the first: the signals from the read receipts are the only ones
    // expected in the whole test.
    void readReceiptsAndAvatars()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QVERIFY(f.execute(
            {QStringLiteral("INSERT INTO personal_pending_reads(account_id, chat_id) VALUES(%1, 'g0a')").arg(id),
             QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id) VALUES(%1, 'g0a')").arg(id)}));
        QSignalSpy changes(f.manager.get(), &AccountManager::personalDataChanged);
        f.feed(QStringLiteral("mark_seen_result"), id,
               {{QStringLiteral("chatId"), QStringLiteral(" g0a ")},
                {QStringLiteral("requestId"), registered(f, id, QStringLiteral("mark_seen"), QStringLiteral("g0a"))}});
        // The confirmed read removes the waiting one, found by the trimmed chat id. A second
        // answer for a chat with no waiting read and with no request id is announced all the same.
        QCOMPARE(f.count(QStringLiteral("personal_pending_reads")), 0);
        QCOMPARE(changes.last().at(1).toString(), QStringLiteral("read_receipt"));
        f.feed(QStringLiteral("mark_seen_result"), id, {{QStringLiteral("chatId"), QStringLiteral("g0other")}});
        QCOMPARE(changes.count(), 2);

        // Marks two avatars as being fetched, keyed by account and chat with a bar between them.
        // The mark must go when the answer arrives, even for g0none, which has no conversation to
        // put the picture in.
        f.bridgeSide().inFlight().avatar.insert(QStringLiteral("%1|g0a").arg(id), f.nowSecs());
        f.bridgeSide().inFlight().avatar.insert(QStringLiteral("%1|g0none").arg(id), f.nowSecs());
        f.feed(QStringLiteral("avatar_result"), id,
               {{QStringLiteral("chatId"), QStringLiteral("g0a")},
                {QStringLiteral("avatarPath"), QStringLiteral(" /tmp/a.png ")}});
        f.feed(QStringLiteral("avatar_result"), id,
               {{QStringLiteral("chatId"), QStringLiteral("g0none")},
                {QStringLiteral("avatarPath"), QStringLiteral("/tmp/b.png")}});
        f.feed(QStringLiteral("avatar_result"), id,
               {{QStringLiteral("chatId"), QStringLiteral("u0me")},
                {QStringLiteral("avatarPath"), QStringLiteral("/tmp/me.png")},
                {QStringLiteral("isSelf"), true}});
        // The path is trimmed before it is stored. The result for g0none creates no conversation,
        // so the count stays 1, and the one with isSelf goes to the account's own profile_avatar
        // and not to a chat.
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("avatar_thumbnail")).toString(),
                 QStringLiteral("/tmp/a.png"));
        QCOMPARE(f.count(QStringLiteral("personal_conversations")), 1);
        QCOMPARE(f.column(id, QStringLiteral("profile_avatar")).toString(), QStringLiteral("/tmp/me.png"));
        QVERIFY(f.bridgeSide().inFlight().avatar.isEmpty());
        // The avatars raise no personalDataChanged: the count is still the 2 from the read
        // receipts.
        QCOMPARE(changes.count(), 2);
    }

    // Follows one file id, F1, through a stored preview, a failed preview and a download without a
    // file. The waiting marks are checked after each answer, as an answer may end just its own
    // wait.
    void mediaResults()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QTemporaryDir dir;
        const QString preview = dir.filePath(QStringLiteral("p.jpg"));
        QFile file(preview);
        // Five bytes are written so that the size in the cache row can be compared with 5. The
        // file is closed before the event is fed, because buffered bytes might not be on disk yet
        // when its size is read.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("12345") == 5);
        file.close();
        // m1 holds proper media data with two old path keys. m2 contains F1 as well but is not
        // JSON, so a plain text search for the id would find it; it must come through unchanged.
        QVERIFY(f.execute(
            {QStringLiteral("INSERT INTO personal_messages(account_id, remote_chat_id, message_id, media_json) "
                            "VALUES(%1, 'g0a', 'm1', '{\"file_id\":\"F1\",\"local_path\":\"old\",\"path\":\"x\"}'), "
                            "(%1, 'g0a', 'm2', 'not json F1')")
                 .arg(id)}));
        // Three waits for the same file: the full preview, the small preview and the download. The
        // first two differ only in the last part of the key.
        InFlightRecords &inFlight = f.bridgeSide().inFlight();
        inFlight.mediaPreview.insert(QStringLiteral("%1|F1|full").arg(id), 1);
        inFlight.mediaPreview.insert(QStringLiteral("%1|F1|thumb").arg(id), 1);
        inFlight.mediaDownload.insert(QStringLiteral("%1|F1").arg(id), 1);

        f.feed(QStringLiteral("media_preview_success"), id,
               {{QStringLiteral("fileId"), QStringLiteral("F1")},
                {QStringLiteral("path"), preview},
                {QStringLiteral("quality"), QStringLiteral(" FULL ")}});
        // The quality " FULL " is trimmed and put in lower case, and it becomes part of the cache
        // key, F1|full. Previews of different quality can thus be kept side by side.
        QCOMPARE(f.value(QStringLiteral(
                             "SELECT media_type || ':' || size FROM personal_media_cache WHERE file_id='F1|full'"))
                     .toString(),
                 QStringLiteral("full:5"));
        const QJsonObject media =
            QJsonDocument::fromJson(
                f.message(id, QStringLiteral("m1"), QStringLiteral("media_json")).toString().toUtf8())
                .object();
        // The path is written under full_path, and the old local_path and path are dropped from
        // the media data, so no reader can pick up the outdated file.
        QCOMPARE(media.value(QStringLiteral("full_path")).toString(), preview);
        QVERIFY(!media.contains(QStringLiteral("local_path")) && !media.contains(QStringLiteral("path")));
        QCOMPARE(f.message(id, QStringLiteral("m2"), QStringLiteral("media_json")).toString(),
                 QStringLiteral("not json F1"));
        QVERIFY(!inFlight.mediaPreview.contains(QStringLiteral("%1|F1|full").arg(id)));
        // The queries name the cached file while it is there.
        QCOMPARE(f.manager->personalMediaCachePath(id, QStringLiteral("F1"), true), QDir::toNativeSeparators(preview));
        // Only the full quality was cached. Asking for the small one gives an empty path and not
        // the full file in its place.
        QCOMPARE(f.manager->personalMediaCachePath(id, QStringLiteral("F1"), false), QString());

        f.feed(
            QStringLiteral("media_download_error"), id,
            {{QStringLiteral("fileId"), QStringLiteral("F1")}, {QStringLiteral("action"), QStringLiteral("PREVIEW")}});
        // With the action PREVIEW, in whatever case, the error ends the waiting preview but not
        // the download of the same file, which is still under way.
        QVERIFY(!inFlight.mediaPreview.contains(QStringLiteral("%1|F1|thumb").arg(id)));
        QVERIFY(inFlight.mediaDownload.contains(QStringLiteral("%1|F1").arg(id)));
        // A download reported at a path where no file is: nothing cached, the wait ends.
        f.feed(QStringLiteral("media_download_success"), id,
               {{QStringLiteral("fileId"), QStringLiteral("F1")},
                {QStringLiteral("path"), dir.filePath(QStringLiteral("gone"))}});
        // The wait ends although the file is missing, or the download could never be asked for
        // again while the mark stands. The cached preview of the same file keeps its path.
        QVERIFY(inFlight.mediaDownload.isEmpty());
        QCOMPARE(
            f.value(QStringLiteral("SELECT local_path FROM personal_media_cache WHERE file_id='F1|full'")).toString(),
            preview);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The class is declared in a
// source file and uses Q_OBJECT, which is why the generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestInboxStore)
#include "tst_inboxstore.moc"
