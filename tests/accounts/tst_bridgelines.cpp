/*
 * Feeds single JSON lines to an AccountManager on a test database and checks what comes out:
 * signals, table columns and lines of the bridge log. Most tests follow one path: open a fixture
 * with an account, register a request or insert rows, start signal spies, feed an event, then
 * compare. Spies are created after the set-up so that its own signals are not counted. Time comes
 * from the fixture's clock, which a test advances by hand before it calls the watchdog, so
 * time-outs are exact to the second and need no waiting. Many tests are pairs, where a function
 * ending in _data supplies the rows that the function of the same name fetches.
 */
#include "accounts/jsonsearch.h"
#include "accounts/outboxsettlement.h"
#include "bridgefixture.h"

#include <QJsonArray>
#include <QtTest>

// The event reader fed line by line, on a real database file: unreadable lines, the answer
// matching against pending requests, the bookkeeping columns, the diagnostics lines, the
// watchdog's time-outs and the settlement of send acknowledgements.
class TestBridgeLines : public QObject
{
    Q_OBJECT

    static QByteArray deepArray(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

    // Reads one value of the outbox row with this request id, as text. The column may be any SQL
    // expression: sendAcknowledgements passes a whole concatenation.
    static QString outbox(BridgeFixture &f, const QString &requestId, const QString &column)
    {
        // Both values go in through a single arg() call, which replaces the two places in one
        // pass, so a percent sign inside the first value cannot be taken for the place of the
        // second.
        return f.value(QStringLiteral("SELECT %1 FROM personal_outbox WHERE request_id='%2'").arg(column, requestId))
            .toString();
    }
    // Inserts a row in the state of a send that awaits its acknowledgement. The attempts and
    // next_retry_at columns are not named, so they start at the table's defaults. The request id
    // is what later ties an acknowledgement to this row.
    static bool addOutboxRow(BridgeFixture &f, qint64 account, const QString &requestId, const QString &kind)
    {
        return f.execute({QStringLiteral("INSERT INTO personal_outbox(account_id, chat_id, request_id, kind, status, "
                                         "created_at, updated_at) VALUES(%1, 'u0peer', '%2', '%3', 'pending', 1, 1)")
                              .arg(account)
                              .arg(requestId, kind)});
    }

private slots:
    // Lines that must be refused as a whole. The bytes column is the size the log has to report,
    // and it is counted after the surrounding white space is removed: blank, tab, blank gives 0.
    void unreadableLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("bytes");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("white space") << QByteArray(" \t ") << 0;
        // Valid JSON is not enough: a line has to hold an object, so an array or a bare number is
        // refused like broken text.
        QTest::newRow("array") << QByteArray("[1,2]") << 5;
        QTest::newRow("number") << QByteArray("42") << 2;
        QTest::newRow("cut object") << QByteArray("{\"event\":\"pong\"") << 15;
        // 1100 opening and 1100 closing brackets make 2200 bytes. The accepted depth lies between
        // the 1001 levels that pass in oddButReadableLines and these 1100.
        QTest::newRow("too deep") << deepArray(1100) << 2200;
    }
    void unreadableLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, bytes);
        BridgeFixture f;
        QVERIFY(f.openWithAccount());
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        f.manager->handleBridgeLine(line);
        QCOMPARE(events.count(), 0);
        // Comparing the whole list also proves that exactly one line was logged. The account is 0
        // because no account can be read from a refused line.
        QCOMPARE(f.logged(QStringLiteral("INVALID_BRIDGE_OUTPUT")),
                 QStringList{QStringLiteral("accountId=0 Bridge emitted invalid JSON; bytes=%1").arg(bytes)});
    }

    // Lines with values of an unexpected type or size that still are JSON objects. Each has to
    // pass the reader as one event; a wrong field must not turn the line into invalid output.
    void oddButReadableLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        // The outer object adds one level to the 1000 arrays.
        QTest::newRow("nested 1000 deep")
            << "{\"event\":\"login_started\",\"accountId\":1,\"x\":" + deepArray(1000) + "}";
        // A request id that is not text must not get the answer dropped as one to an unknown
        // request: the test still expects one event.
        QTest::newRow("id as array") << QByteArray(
            R"({"event":"chats_result","accountId":1,"requestId":[1],"resultJson":{}})");
        QTest::newRow("event as number") << QByteArray(R"({"event":7,"accountId":1})");
        QTest::newRow("account as fraction") << QByteArray(R"({"event":"stopped","accountId":1.5})");
        // In C++ the conversion of a double that does not fit into a 64-bit integer is undefined,
        // so such a number needs a range check before it is cast. This row and the next one lie
        // beyond the two ends of the range.
        QTest::newRow("account beyond 64 bits") << QByteArray(R"({"event":"stopped","accountId":1e300})");
        QTest::newRow("account below 64 bits") << QByteArray(R"({"event":"stopped","accountId":-1e19})");
        // The line carries 10 MiB of text in one field, so a limit on line length below that would
        // make this row fail.
        QTest::newRow("huge result") << QByteArray(R"({"event":"history_result","accountId":1,"resultJson":")") +
                                            QByteArray(10 * 1024 * 1024, 'x') + "\"}";
    }
    void oddButReadableLines()
    {
        QFETCH(QByteArray, line);
        BridgeFixture f;
        QVERIFY(f.openWithAccount());
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        f.manager->handleBridgeLine(line);
        QCOMPARE(events.count(), 1);
        QVERIFY(f.logged(QStringLiteral("INVALID_BRIDGE_OUTPUT")).isEmpty());
    }

    // The account id may arrive as a JSON string and is then read as the number it spells. The
    // line also ends in a newline, which must not disturb the parsing.
    void accountIdAsText()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        f.manager->handleBridgeLine(QByteArray(R"({"event":"login_started","accountId":")") + QByteArray::number(id) +
                                    "\"}\n");
        QCOMPARE(events.count(), 1);
        QCOMPARE(events.first().at(0).toLongLong(), id);
        QCOMPARE(f.column(id, QStringLiteral("last_bridge_event")).toString(), QStringLiteral("login_started"));
        // The event name itself moves the account on: login_started sets its status to checking,
        // although the line carries no status field.
        QCOMPARE(f.column(id, QStringLiteral("status")).toString(), QStringLiteral("checking"));
        QCOMPARE(
            f.value(QStringLiteral("SELECT count(*) FROM account_events WHERE event_type='login_started'")).toInt(), 1);
    }

    // Each row varies one part of an answer against a request registered for the operation history
    // and the chat g0chat. The accepted column tells whether the answer reaches userAccountEvent
    // or is logged as stale.
    void answerMatching_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("requestId"); // "@" stands for the registered id
        QTest::addColumn<qint64>("accountOffset");
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<bool>("newEpoch");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("matching answer") << "history_result"
                                         << "@" << qint64(0) << "g0chat" << false << true;
        // An answer that names no chat is not held against the chat of the request; only a
        // different chat, as in the row "other chat", is a mismatch.
        QTest::newRow("answer without chat") << "history_result"
                                             << "@" << qint64(0) << "" << false << true;
        // The event name request_error does not tell which operation failed. The fed line also
        // carries request=history, as it does in the other rows.
        QTest::newRow("its error") << "request_error"
                                   << "@" << qint64(0) << "g0chat" << false << true;
        QTest::newRow("other operation") << "avatar_result"
                                         << "@" << qint64(0) << "g0chat" << false << false;
        QTest::newRow("other chat") << "history_result"
                                    << "@" << qint64(0) << "g0other" << false << false;
        // The offset is added to the real account id in the test, so 1 gives an account other than
        // the one that registered the request.
        QTest::newRow("other account") << "history_result"
                                       << "@" << qint64(1) << "g0chat" << false << false;
        QTest::newRow("older session") << "history_result"
                                       << "@" << qint64(0) << "g0chat" << true << false;
        QTest::newRow("unknown id") << "history_result"
                                    << "nobody" << qint64(0) << "g0chat" << false << false;
        // Without a request id there is nothing to look up, so the answer passes.
        QTest::newRow("no request id") << "history_result"
                                       << "" << qint64(0) << "g0chat" << false << true;
        // Whether an unknown id matters depends on the event: group_info_result passes with the id
        // "nobody", while history_result with the same id is dropped two rows above.
        QTest::newRow("no operation") << "group_info_result"
                                      << "nobody" << qint64(0) << "" << false << true;
    }
    void answerMatching()
    {
        QFETCH(QString, event);
        QFETCH(QString, requestId);
        QFETCH(qint64, accountOffset);
        QFETCH(QString, chatId);
        QFETCH(bool, newEpoch);
        QFETCH(bool, accepted);
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        // The chat is registered with blanks around it and the answers name it without them, so
        // the comparison has to work on the trimmed id.
        const QString registered =
            f.bridgeSide().registerPendingRequest(id, QStringLiteral("history"), QStringLiteral(" g0chat "));
        // 36 characters are a UUID without braces: 32 hexadecimal digits and four hyphens.
        QCOMPARE(registered.size(), 36);
        // A stopped event between the request and its answer ends the session the request was made
        // in. The answer that follows then has everything right but its age.
        if (newEpoch)
            f.feed(QStringLiteral("stopped"), id);
        // This leaves chats_result in last_bridge_event. If a dropped answer were written to the
        // bookkeeping all the same, the column would show the answer's event instead, which the
        // check further down would catch.
        f.feed(QStringLiteral("chats_result"), id, {}); // no id: a known last event
        // The spy starts only here, so the stopped and chats_result events fed above are not in
        // its count.
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        const QString answerId = requestId == QLatin1String("@") ? registered : requestId;
        f.feed(event, id + accountOffset,
               {{QStringLiteral("requestId"), answerId},
                {QStringLiteral("chatId"), chatId},
                {QStringLiteral("request"), QStringLiteral("history")}});
        QCOMPARE(events.count(), accepted ? 1 : 0);
        // A drop leaves exactly one log line, and an accepted answer leaves none.
        QCOMPARE(f.logged(QStringLiteral("STALE_RESPONSE_IGNORED")).size(), accepted ? 0 : 1);
        if (!accepted && accountOffset == 0)
            QCOMPARE(f.column(id, QStringLiteral("last_bridge_event")).toString(), QStringLiteral("chats_result"));
        // The entry is used up either way: a second, correct answer is dropped.
        if (requestId == QLatin1String("@")) {
            // A mismatch removes the entry just as a match does. A wrong answer therefore costs
            // the request its later right one, which the next feed shows by leaving the count as
            // it was.
            QVERIFY(!f.bridgeSide().pendingRequests().contains(registered));
            f.feed(QStringLiteral("history_result"), id,
                   {{QStringLiteral("requestId"), registered}, {QStringLiteral("chatId"), QStringLiteral("g0chat")}});
            QCOMPARE(events.count(), accepted ? 1 : 0);
        }
    }

    // Works on the register alone, without a fixture. A thousand requests with identical arguments
    // go in, so nothing but the generated id can tell them apart.
    void registrationsNeverShareAnId()
    {
        PendingRequests pending;
        QSet<QString> ids;
        for (int i = 0; i < 1000; ++i)
            ids.insert(pending.add(1, QStringLiteral("chats"), QString(), 0, 0));
        // A set keeps equal ids once, so a single repeat would leave 999.
        QCOMPARE(ids.size(), 1000);
        const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        QVERIFY(uuid.match(*ids.begin()).hasMatch());
        // forget() has to trim the id it is given: if the blanks counted, no entry would match and
        // the size would stay at 1000.
        pending.forget(QStringLiteral(" ") + *ids.begin() + QStringLiteral(" "));
        QCOMPARE(pending.size(), 999);
    }

    // Which columns an event touches depends on its kind. A search result counts as a successful
    // request but not as a transport event; login_error does count as a transport event.
    void bookkeeping()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        f.feed(QStringLiteral("search_messages_result"), id);
        QVERIFY(!f.column(id, QStringLiteral("last_request_success_at")).toString().isEmpty());
        QCOMPARE(f.column(id, QStringLiteral("last_bridge_event")).toString(),
                 QStringLiteral("search_messages_result"));
        // This has to be checked before login_error is fed below, because that event fills the
        // same column.
        QVERIFY(f.column(id, QStringLiteral("last_transport_event_at")).toString().isEmpty());

        // The message has 600 characters and the stored detail is cut to 500.
        f.feed(QStringLiteral("login_error"), id, {{QStringLiteral("message"), QString(600, QLatin1Char('m'))}});
        QCOMPARE(
            f.value(QStringLiteral("SELECT length(detail) FROM account_events WHERE event_type='login_error'")).toInt(),
            500);
        QVERIFY(!f.column(id, QStringLiteral("last_transport_event_at")).toString().isEmpty());

        // An event of no account is applied without bookkeeping.
        f.feed(QStringLiteral("error"), 0, {{QStringLiteral("message"), QStringLiteral("JSON نامعتبر: x")}});
        // Account 0 stands for no account here, so the event must not leave a row under that
        // number in account_events.
        QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM account_events WHERE account_id=0")).toInt(), 0);
    }

    // The expected tag and text of the log line for each event. The detail leaves out the account
    // prefix, which the test puts in front once the id is known.
    void diagnostics_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("detail");
        // Booleans are written as 1 and 0. The fields follow the fixed order of the log format,
        // not the sorted order in which a QJsonObject keeps its keys.
        QTest::newRow("already connected") << QJsonObject{{"event", "already_connected"},
                                                          {"status", "verified"},
                                                          {"started", true},
                                                          {"awaitingCode", false}}
                                           << "BRIDGE_EVENT"
                                           << "event=already_connected status=verified started=1 awaitingCode=0";
        QTest::newRow("login error") << QJsonObject{{"event", "login_error"}, {"message", "timeout"}} << "BRIDGE_ERROR"
                                     << "event=login_error message=timeout";
        // The request name is fed with blanks around it and has to be logged without them.
        QTest::newRow("request error") << QJsonObject{{"event", "request_error"},
                                                      {"message", "bad"},
                                                      {"request", " group_members "},
                                                      {"targetType", "admins"}}
                                       << "BRIDGE_ERROR"
                                       << "event=request_error message=bad request=group_members targetType=admins";
        // A missing message still gives its key with nothing after it, so the line keeps the same
        // form.
        QTest::newRow("error without message") << QJsonObject{{"event", "send_error"}} << "BRIDGE_ERROR"
                                               << "event=send_error message=";
        QTest::newRow("chats shape, not json")
            << QJsonObject{{"event", "chats_result"}, {"resultJson", "nope"}} << "CHATS_RESPONSE_SHAPE"
            << "Invalid JSON response";
        // The shape names keys, types and array counts but no values, so the text "x" and the
        // number 1 do not appear. The walk goes depth first through sorted keys: a is described
        // with its element and that element's b before c, although c comes first in the input.
        QTest::newRow("history shape")
            << QJsonObject{{"event", "history_result"}, {"resultJson", R"({"c":"x","a":[{"b":1}]})"}}
            << "HISTORY_RESPONSE_SHAPE"
            << "$: object keys=[a, c] | $.a: array count=1 | $.a[0]: object keys=[b] | $.a[0].b: number | $.c: string";
    }
    void diagnostics()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QString, tag);
        QFETCH(QString, detail);
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        // The id exists only after the fixture has opened its account, so the rows cannot hold it.
        event.insert(QStringLiteral("accountId"), id);
        f.feed(event);
        // The id is filled in before the detail is appended, so a percent sign in a detail would
        // stay as it is. The list comparison also rules out a second line with this tag.
        QCOMPARE(f.logged(tag), QStringList{QStringLiteral("accountId=%1 ").arg(id) + detail});
    }

    // A contacts_result is kept from the general path of events: it raises no userAccountEvent and
    // writes no BRIDGE_EVENT line, even when its result is an empty object.
    void contactsPageGoesOnlyToTheContactBook()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        f.feed(QStringLiteral("contacts_result"), id, {{QStringLiteral("resultJson"), QStringLiteral("{}")}});
        QVERIFY(f.logged(QStringLiteral("BRIDGE_EVENT")).isEmpty());
        QCOMPARE(events.count(), 0);
    }

    // The time starts out invalid, so a valid one afterwards can only come from the fed line. A
    // pong belongs to the bridge process and not to an account, hence account 0.
    void pongIsRecorded()
    {
        BridgeFixture f;
        QVERIFY(f.openWithAccount());
        QVERIFY(!f.bridgeSide().child().lastPongAt().isValid());
        f.feed(QStringLiteral("pong"), 0, {{QStringLiteral("version"), QStringLiteral("4.0.0")}});
        QVERIFY(f.bridgeSide().child().lastPongAt().isValid());
    }

    // Each row runs the three searches over the same JSON with the same keys, id before items. The
    // searches take different values because each passes over what it cannot use: an array search
    // skips a number, and an integer search skips text that is no number.
    void jsonSearch_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("array");
        QTest::addColumn<qint64>("integer");
        QTest::addColumn<QString>("string");
        const QStringList k{QStringLiteral("id"), QStringLiteral("items")};
        // The array search finds no array under id and goes on to items. The integer search reads
        // the text "7" as 7.
        QTest::newRow("first listed key") << R"({"items":[1],"id":"7"})" << k << "[1]" << qint64(7) << "7";
        // QJsonObject keeps its keys sorted, so a is visited before z although z is written first.
        // The text search stops at "x" in a; the integer search cannot use "x" and goes on to the
        // 2 in z.
        QTest::newRow("found below, sorted keys")
            << R"({"z":{"id":2},"a":{"id":"x"}})" << k << "[]" << qint64(2) << "x";
        // With no listed key present, an array under another name will do. The empty x in a is
        // reached first and passed over in favour of [3].
        QTest::newRow("any array below") << R"({"b":{"list":[3]},"a":{"x":[]}})" << k << "[3]" << qint64(0) << "";
        QTest::newRow("blank text skipped") << R"({"id":"  ","n":{"id":5}})" << k << "[]" << qint64(5) << "5";
        // The integer search cuts off the fraction, while the text search keeps it.
        QTest::newRow("numbers as text") << R"({"id":12.9})" << k << "[]" << qint64(12) << "12.9";
        // If the value searched is itself an array, that array is the result. The other two
        // searches look inside its elements.
        QTest::newRow("array itself") << R"([{"id":4}])" << k << R"([{"id":4}])" << qint64(4) << "4";
        // An empty array under a listed key ends the search. This differs from the row "any array
        // below", where an empty array under another name is passed over.
        QTest::newRow("empty listed array") << R"({"items":[],"x":[1]})" << k << "[]" << qint64(0) << "";
        // A number no 64-bit integer holds is no id: the search goes on below.
        QTest::newRow("number beyond 64 bits")
            << R"({"id":1e300,"n":{"id":5}})" << k << "[]" << qint64(5) << "1.0000000000000001e+300";
        // The text search has no such range: it takes the number it meets first and writes it out,
        // so the two results come from different places in the JSON.
        QTest::newRow("number below 64 bits") << R"({"id":-1e19,"n":{"id":6}})" << k << "[]" << qint64(6) << "-1e+19";
    }
    void jsonSearch()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, keys);
        QFETCH(QString, array);
        QFETCH(qint64, integer);
        QFETCH(QString, string);
        const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
        // A document can have an array or an object at its root, and the searches take a
        // QJsonValue, so the root is wrapped accordingly.
        const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        // Comparing compact text makes a difference in the arrays readable in the test output.
        QCOMPARE(QString::fromUtf8(QJsonDocument(JsonSearch::findArray(value, keys)).toJson(QJsonDocument::Compact)),
                 array);
        QCOMPARE(JsonSearch::findInteger(value, keys), integer);
        QCOMPARE(JsonSearch::findString(value, keys), string);
    }

    // The limit is the last age in seconds at which a request still waits; it is removed only when
    // it is older. An avatar request stays at 60 and is gone at 61.
    void pendingRequestTimeouts_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("limit");
        QTest::newRow("avatar") << "avatar" << 60;
        QTest::newRow("media preview") << "media_preview" << 120;
        QTest::newRow("media download") << "media_download" << 900;
        QTest::newRow("mark seen") << "mark_seen" << 45;
        QTest::newRow("chats") << "chats" << 180;
        QTest::newRow("history") << "history" << 120;
        QTest::newRow("send text") << "send_text" << 120;
    }
    void pendingRequestTimeouts()
    {
        QFETCH(QString, operation);
        QFETCH(int, limit);
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        const QString request = f.bridgeSide().registerPendingRequest(id, operation);
        // The watchdog runs at exactly the limit first. One more second then has to make the
        // difference, which pins the comparison to "greater than".
        f.clock.advanceSecs(limit);
        f.bridgeSide().bridgeWatchdogTick();
        QVERIFY(f.bridgeSide().pendingRequests().contains(request));
        f.clock.advanceSecs(1);
        f.bridgeSide().bridgeWatchdogTick();
        QVERIFY(!f.bridgeSide().pendingRequests().contains(request));
        // The id has to go through clean() here because the log does the same to its details: a
        // stretch of digits and hyphens in a UUID can look like a phone number and be replaced.
        // The logged age is the limit plus the one second added above.
        QCOMPARE(f.logged(QStringLiteral("PERSONAL_REQUEST_TIMEOUT")),
                 QStringList{QStringLiteral("accountId=%1 operation=%2 requestId=%3 age=%4")
                                 .arg(id)
                                 .arg(operation, BridgeLog::clean(request))
                                 .arg(limit + 1)});
    }

    // Three kinds of wait start at the same moment and expire at different ages. The clock stops
    // at 46, 91 and 121 seconds, and each stop has to end one more wait. An avatar wait ends
    // silently, while the other two announce themselves through personalDataChanged.
    void syncWaitsTimeOut()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        // The history time-out writes its result into this row, so the row has to exist and be
        // syncing before the watchdog runs.
        QVERIFY(f.execute({QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id, sync_state) "
                                          "VALUES(%1, 'g0chat', 'syncing')")
                               .arg(id)}));
        InFlightRecords &waits = f.bridgeSide().inFlight();
        const qint64 now = f.clock.nowSecs();
        waits.chatListSync.insert(id, now);
        // The key is built from a chat id with blanks around it, yet the signal further down names
        // g0chat without them: key() has to trim the id.
        waits.history.insert(InFlightRecords::key(id, QStringLiteral(" g0chat ")), now);
        waits.avatar.insert(InFlightRecords::key(id, QStringLiteral("g0chat")), now);
        QSignalSpy changes(f.manager.get(), &AccountManager::personalDataChanged);

        f.clock.advanceSecs(46);
        f.bridgeSide().bridgeWatchdogTick();
        QVERIFY(waits.avatar.isEmpty());
        // A lost avatar answer changes no synchronisation state, so there is nothing to announce.
        QCOMPARE(changes.count(), 0);

        f.clock.advanceSecs(45); // 91 s
        f.bridgeSide().bridgeWatchdogTick();
        QVERIFY(waits.history.isEmpty());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(1).toString(), QStringLiteral("history_sync"));
        QCOMPARE(changes.at(0).at(2).toString(), QStringLiteral("g0chat"));
        // Subtracting the current time turns the stored retry time into a delay: "error:30" means
        // that the state is error and the next try is allowed 30 seconds from now. There is only
        // one conversation, so the query needs no condition.
        QCOMPARE(f.value(QStringLiteral("SELECT sync_state || ':' || (sync_retry_at - %1) FROM personal_conversations")
                             .arg(f.clock.nowSecs()))
                     .toString(),
                 QStringLiteral("error:30"));

        f.clock.advanceSecs(30); // 121 s
        f.bridgeSide().bridgeWatchdogTick();
        QVERIFY(waits.chatListSync.isEmpty());
        QCOMPARE(changes.count(), 2);
        // The chat list belongs to the account and not to one chat, so its error is kept in the
        // account's columns, which the next two checks read.
        QCOMPARE(changes.at(1).at(1).toString(), QStringLiteral("sync_error"));
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_state")).toString(), QStringLiteral("error"));
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_error")).toString(),
                 QStringLiteral("زمان همگام\u200cسازی فهرست گفتگوها به پایان رسید."));
    }

    void contactSyncTimesOut()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        // The sync starts through a recording link (no bridge runs here).
        f.manager->setBridgeLink(&f.bridge);
        QVERIFY(f.manager->requestPersonalContacts(id));
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        // At 180 seconds the sync still waits and no event is raised; one second later it fails.
        // The event raised then comes from the watchdog, not from a fed line.
        f.clock.advanceSecs(180);
        f.bridgeSide().bridgeWatchdogTick();
        QCOMPARE(events.count(), 0);
        f.clock.advanceSecs(1);
        f.bridgeSide().bridgeWatchdogTick();
        QCOMPARE(events.count(), 1);
        QCOMPARE(events.first().at(1).toString(), QStringLiteral("contacts_sync_failed"));
        // After the time-out a new sync can start, so the failed one must not leave a mark that
        // keeps the account busy.
        QVERIFY(f.manager->requestPersonalContacts(id));
    }

    // An acknowledgement settles three things together: the outbox row, the local message and, for
    // campaign rows, the signal to the campaign side. The row column packs status, attempts and
    // seconds until the next try into one text, so "failed:1:10" is a failure with one attempt
    // counted and a retry in 10 seconds.
    void sendAcknowledgements_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("row");      // status:attempts:retry-in
        QTest::addColumn<QString>("campaign"); // the campaign side's view, empty for none
        QTest::addColumn<double>("timestamp"); // of the acknowledgement, 0 for none
        QTest::newRow("text sent") << "text"
                                   << "send_success"
                                   << ""
                                   << "sent:0:0"
                                   << "" << 0.0;
        // The write itself failed, so the text is taken as not sent and may be tried again.
        QTest::newRow("text, transient failure") << "text"
                                                 << "send_error"
                                                 << "write: broken pipe"
                                                 << "failed:1:10"
                                                 << "" << 0.0;
        // The command went out and the answer timed out: the text may have arrived.
        QTest::newRow("text, timed out") << "text"
                                         << "send_error"
                                         << "Context DEADLINE exceeded"
                                         << "unknown:1:0"
                                         << "" << 0.0;
        // A refusal that another try would not cure leaves attempts at 0 and sets no retry time.
        // An empty message, as in the next row, is treated the same way.
        QTest::newRow("text, final failure") << "text"
                                             << "send_error"
                                             << "مقصد و متن پیام الزامی است."
                                             << "failed:0:0"
                                             << "" << 0.0;
        QTest::newRow("text, empty failure") << "text"
                                             << "send_error"
                                             << ""
                                             << "failed:0:0"
                                             << "" << 0.0;
        QTest::newRow("media sent") << "media"
                                    << "media_send_success"
                                    << ""
                                    << "sent:0:0"
                                    << "" << 0.0;
        // What tells a campaign send from an ordinary one is the kind in the outbox row; the event
        // and the registered operation are the same as for plain text.
        QTest::newRow("campaign delivered") << "campaign_text"
                                            << "send_success"
                                            << ""
                                            << "sent:0:0"
                                            << "delivered" << 0.0;
        QTest::newRow("campaign refused") << "campaign_text"
                                          << "send_error"
                                          << "حساب به روبیکا متصل نیست."
                                          << "failed:0:0"
                                          << "failed" << 0.0;
        // The connection broke while the answer was being read, so the message may have arrived.
        // The campaign side must hear "uncertain" and not "failed", since a failure would suggest
        // that sending again cannot produce a duplicate.
        QTest::newRow("campaign broke off") << "campaign_text"
                                            << "send_error"
                                            << "read: connection reset"
                                            << "unknown:1:0"
                                            << "uncertain" << 0.0;
        // A time no 64-bit number holds is dropped, not converted.
        QTest::newRow("text sent at a time beyond 64 bits") << "text"
                                                            << "send_success"
                                                            << ""
                                                            << "sent:0:0"
                                                            << "" << 1e300;
    }
    void sendAcknowledgements()
    {
        QFETCH(QString, kind);
        QFETCH(QString, event);
        QFETCH(QString, message);
        QFETCH(QString, row);
        QFETCH(QString, campaign);
        QFETCH(double, timestamp);
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        // Only media is registered under its own operation; text and campaign_text both go out as
        // send_text.
        const QString request =
            f.bridgeSide().registerPendingRequest(id, kind == QLatin1String("media") ? "send_media" : "send_text");
        QVERIFY(addOutboxRow(f, id, request, kind));
        // The local copy of the message is tied to the outbox row only by client_request_id,
        // through which the outcome later reaches it.
        QVERIFY(f.execute(
            {QStringLiteral("INSERT INTO personal_messages(account_id, remote_chat_id, text, message_type, "
                            "client_request_id, delivery_status) VALUES(%1, 'u0peer', 'hi', 'text', '%2', 'pending')")
                 .arg(id)
                 .arg(request)}));
        QSignalSpy results(f.manager.get(), &AccountManager::campaignPersonalDeliveryResult);
        QSignalSpy uncertain(f.manager.get(), &AccountManager::campaignPersonalDeliveryUncertain);
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        QJsonObject keys{{QStringLiteral("requestId"), request}, {QStringLiteral("message"), message}};
        // A timestamp of 0 leaves the key out altogether, so most rows also show that an
        // acknowledgement without a time is enough.
        if (timestamp != 0)
            keys.insert(QStringLiteral("timestamp"), timestamp);
        f.feed(event, id, keys);
        QCOMPARE(events.count(), 1);
        // The CASE keeps a row without a retry time at 0; a plain subtraction would give a large
        // negative number. The current time is filled in here, before outbox() puts the expression
        // into its query.
        QCOMPARE(outbox(f, request,
                        QStringLiteral("status || ':' || attempts || ':' || "
                                       "CASE WHEN next_retry_at > 0 THEN next_retry_at - %1 ELSE 0 END")
                            .arg(f.clock.nowSecs())),
                 row);
        // The two campaign signals exclude each other: a known outcome raises only the result, an
        // open one only the uncertain signal, and an ordinary send neither.
        if (campaign.isEmpty()) {
            QCOMPARE(results.count() + uncertain.count(), 0);
        } else if (campaign == QLatin1String("uncertain")) {
            QCOMPARE(results.count(), 0);
            QCOMPARE(uncertain.count(), 1);
            QCOMPARE(uncertain.first().at(1).toString(), request);
        } else {
            QCOMPARE(uncertain.count(), 0);
            QCOMPARE(results.count(), 1);
            QCOMPARE(results.first().at(0).toLongLong(), id);
            QCOMPARE(results.first().at(2).toBool(), campaign == QLatin1String("delivered"));
            // The reason of a failure is passed on word for word; for a delivered message it is
            // empty.
            QCOMPARE(results.first().at(4).toString(), message);
        }
        // The local message takes the row's outcome.
        QCOMPARE(f.value(QStringLiteral("SELECT delivery_status FROM personal_messages")).toString(),
                 row.section(QLatin1Char(':'), 0, 0));
        // The acknowledgement is used up: the same one again changes nothing.
        f.feed(event, id, {{QStringLiteral("requestId"), request}, {QStringLiteral("message"), message}});
        QCOMPARE(events.count(), 1);
        // The totals must be what they were before the repeat. A second campaign signal for the
        // same acknowledgement would count one message twice.
        QCOMPARE(results.count() + uncertain.count(), campaign.isEmpty() ? 0 : 1);
    }

    // The account in an acknowledgement may be absent or wrong. The outbox row found by the
    // request id decides whose message it was, and the log tag tells which of the two cases was
    // met.
    void acknowledgementAccounts_data()
    {
        QTest::addColumn<qint64>("eventAccount"); // -1 for the other account
        QTest::addColumn<QString>("tag");
        QTest::newRow("missing account") << qint64(0) << "CAMPAIGN_ACK_ACCOUNT_RESOLVED";
        // The second account gets its id only while the test runs, so -1 marks the place and is
        // replaced there.
        QTest::newRow("other account") << qint64(-1) << "CAMPAIGN_ACK_ACCOUNT_REBOUND";
    }
    void acknowledgementAccounts()
    {
        QFETCH(qint64, eventAccount);
        QFETCH(QString, tag);
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        const qint64 other = f.manager->saveUserAccount(QStringLiteral("two"), QStringLiteral("+989351112233"))
                                 .value(QStringLiteral("id"))
                                 .toInteger();
        // Besides a successful save this makes sure that the two ids differ; otherwise the case of
        // a wrong account would not be tested.
        QVERIFY(other > id);
        // This id is not registered as a pending request. The acknowledgement has to be accepted
        // and settled through the outbox row alone.
        const QString request = QStringLiteral("campaign-1");
        QVERIFY(addOutboxRow(f, id, request, QStringLiteral("campaign_text")));
        QSignalSpy results(f.manager.get(), &AccountManager::campaignPersonalDeliveryResult);
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        const qint64 sentAs = eventAccount < 0 ? other : eventAccount;
        f.feed(QStringLiteral("send_success"), sentAs, {{QStringLiteral("requestId"), request}});
        QCOMPARE(f.logged(tag).size(), 1);
        // The log line names the owner of the row, not the account that came with the event.
        QVERIFY(f.logged(tag).first().startsWith(QStringLiteral("accountId=%1 ").arg(id)));
        QCOMPARE(f.logged(QStringLiteral("OUTBOX_ACK_PERSISTED")).size(), 1);
        QCOMPARE(outbox(f, request, QStringLiteral("status")), QStringLiteral("sent"));
        QCOMPARE(results.count(), 1);
        QCOMPARE(results.first().at(0).toLongLong(), id);
        // Only the settlement uses the corrected account. The general event still carries the
        // account it arrived with, which is 0 in the first case.
        QCOMPARE(events.first().at(0).toLongLong(), sentAs);
    }

    // A registered request lets the acknowledgement through, but without an outbox row there is
    // nothing to settle: the log reports rows=0 and the campaign side hears nothing.
    void acknowledgementWithoutRow()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        const QString request = f.bridgeSide().registerPendingRequest(id, QStringLiteral("send_text"));
        QSignalSpy results(f.manager.get(), &AccountManager::campaignPersonalDeliveryResult);
        f.feed(QStringLiteral("send_success"), id, {{QStringLiteral("requestId"), request}});
        QCOMPARE(f.logged(QStringLiteral("OUTBOX_ACK_NO_MATCH")),
                 QStringList{QStringLiteral("accountId=%1 event=send_success requestId=%2 rows=0 fallback=")
                                 .arg(id)
                                 .arg(BridgeLog::clean(request))});
        QCOMPARE(results.count(), 0);
    }

    // Decides which error texts count as passing trouble, whatever their capitals. The deadline
    // text is transient here, yet sendAcknowledgements expects it to end as unknown without a
    // retry, so a true result alone does not mean that the message is sent again.
    void transientTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("transient");
        QTest::newRow("deadline") << "context deadline exceeded" << true;
        QTest::newRow("capitals") << "CONNECTION refused" << true;
        QTest::newRow("disconnected") << "peer disconnected" << true;
        QTest::newRow("typed network") << "tirsana[network]: dial failed" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("not connected, persian") << "حساب به روبیکا متصل نیست." << false;
        QTest::newRow("blank target") << "مقصد و متن پیام الزامی است." << false;
        // The bracketed type makes the difference to the row "typed network": an answer from the
        // API is a refusal, even one that complains of too many requests.
        QTest::newRow("api refusal") << "tirsana[api]: TooRequests: too many requests" << false;
    }
    void transientTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, transient);
        QCOMPARE(PersonalSessions::isTransientError(text), transient);
    }
};

// The tests need an event loop but no display, so this main function creates a QCoreApplication.
// The moc file is included below because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestBridgeLines)
#include "tst_bridgelines.moc"
