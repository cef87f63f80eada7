/*
 * Each test builds its own InboxFixture, opens an account with openInbox and drives the
 * AccountManager, either by calling its request and store methods or by feeding it an event as the
 * bridge would deliver it. A request leaves marks in the database, in the in-flight records and in
 * the commands written to the bridge; the matching answer or error has to clear or advance all of
 * them. The tests read these marks back through the fixture, and takeCommands also empties the
 * list, so a later call shows only what was written since. Waiting times are crossed by moving the
 * fixture's clock, never by sleeping.
 */
#include "inboxfixture.h"

#include <QtTest>

// The chat-list and history syncs of a personal account on a real database file: when a
// request may start and which command it writes, the stores of "chats_result" and
// "history_result" answers fed to the event reader, their bookkeeping, and answers whose
// transaction cannot be committed.
class TestInboxSync : public QObject
{
    Q_OBJECT

    static QJsonObject chatsResult(qint64 account, const QJsonObject &result)
    {
        // The result travels as JSON text inside the event, not as a nested object, so the reader
        // has to parse it a second time. This helper takes only objects, which is why the
        // malformed answer in chatListCompletion is put together by hand.
        return {{QStringLiteral("event"), QStringLiteral("chats_result")},
                {QStringLiteral("accountId"), account},
                {QStringLiteral("resultJson"), InboxFixture::json(result)}};
    }
    static QJsonObject historyResult(qint64 account, const QString &chat, const QJsonArray &rows,
                                     const QJsonObject &extra = {})
    {
        QJsonObject event{
            {QStringLiteral("event"), QStringLiteral("history_result")},
            {QStringLiteral("accountId"), account},
            {QStringLiteral("chatId"), chat},
            {QStringLiteral("maxId"), QString()},
            {QStringLiteral("resultJson"), InboxFixture::json(QJsonObject{{QStringLiteral("messages"), rows}})}};
        // The extra fields go in last and insert replaces an existing key, so a test can add
        // hasMore, nextCursor or requestId and could also override a default such as maxId. They
        // land beside resultJson, not inside it.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            event.insert(it.key(), it.value());
        return event;
    }
    static QJsonObject row(const QString &id, const QString &text, qint64 time)
    {
        // The time is written even when it is 0, which the store has to treat as missing.
        QJsonObject out{{QStringLiteral("text"), text}, {QStringLiteral("time"), time}};
        // An empty id leaves the key out altogether, so the row counts as one without an id. Such
        // a row cannot be recognised when the same page comes again.
        if (!id.isEmpty())
            out.insert(QStringLiteral("message_id"), id);
        return out;
    }

private slots:
    // Qt Test calls this slot to fill the table and then runs chatListRequestTiming once for each
    // row. The column names and types here must match the QFETCH lines there.
    void chatListRequestTiming_data()
    {
        QTest::addColumn<qint64>("storedAgo"); // -1: never stored
        QTest::addColumn<QString>("state");
        // Seconds from now until a retry is allowed; 0 puts that moment at the present second,
        // which already counts as over.
        QTest::addColumn<qint64>("retryIn");
        QTest::addColumn<bool>("force");
        // The expected return value. True means that a sync is running or was started, not that a
        // command was written: one row expects true together with an empty command.
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("command"); // empty: nothing written
        QTest::newRow("first ever") << qint64(-1) << "never" << qint64(0) << false << true << "get_chats";
        // Below 60 s the stored list is recent enough: the request is turned down with false and
        // nothing is sent.
        QTest::newRow("59 s old") << qint64(59) << "fresh" << qint64(0) << false << false << "";
        // From 60 s up to and including 120 s only the changes are fetched; at 121 s the whole
        // list is asked for again. The four rows around these limits pin both edges.
        QTest::newRow("60 s old") << qint64(60) << "fresh" << qint64(0) << false << true << "get_chats_updates";
        QTest::newRow("120 s old") << qint64(120) << "fresh" << qint64(0) << false << true << "get_chats_updates";
        QTest::newRow("121 s old") << qint64(121) << "fresh" << qint64(0) << false << true << "get_chats";
        // Force lifts the 60 s minimum but does not turn the fetch into a full one: a list 59 s
        // old still gets the updates command.
        QTest::newRow("59 s old, forced") << qint64(59) << "fresh" << qint64(0) << true << true << "get_chats_updates";
        QTest::newRow("error backing off") << qint64(-1) << "error" << qint64(10) << false << false << "";
        // Force also breaks through the back-off. With no list ever stored there is nothing to
        // update from, so the full list is asked for.
        QTest::newRow("error backing off, forced")
            << qint64(-1) << "error" << qint64(10) << true << true << "get_chats";
        QTest::newRow("error, back-off over") << qint64(-1) << "error" << qint64(0) << false << true << "get_chats";
        // The state says syncing, yet this manager has sent no request. Without force the stored
        // state is believed, giving true and no command; the forced row below starts a real
        // request.
        QTest::newRow("syncing after a stop") << qint64(-1) << "syncing" << qint64(0) << false << true << "";
        QTest::newRow("syncing, forced") << qint64(-1) << "syncing" << qint64(0) << true << true << "get_chats";
    }
    void chatListRequestTiming()
    {
        QFETCH(qint64, storedAgo);
        QFETCH(QString, state);
        QFETCH(qint64, retryIn);
        QFETCH(bool, force);
        QFETCH(bool, answer);
        QFETCH(QString, command);
        InboxFixture f;
        const qint64 id = f.openInbox();
        // An id of 0 means that the account could not be opened. QVERIFY then leaves the test
        // function, so the lines below never work on a missing account.
        QVERIFY(id);
        // Taken once and used both for the stored times and for the exact comparison with
        // personal_chats_sync_started_at, which holds only while the fixture's clock stands still
        // between the two.
        const qint64 now = f.nowSecs();
        // The bookkeeping is written straight into the account row, so each case starts from its
        // state without a sync before it. A storedAgo of -1 becomes a sync time of 0, which reads
        // as never stored; 59 becomes now - 59.
        QVERIFY(f.execute({QStringLiteral("UPDATE communication_accounts SET personal_chats_sync_at=%1, "
                                          "personal_chats_sync_state='%2', personal_chats_sync_retry_at=%3 WHERE id=%4")
                               .arg(storedAgo < 0 ? 0 : now - storedAgo)
                               .arg(state)
                               .arg(now + retryIn)
                               .arg(id)}));
        QCOMPARE(f.manager->requestPersonalChats(id, force), answer);
        const QList<QJsonObject> commands = f.takeCommands();
        // Where nothing is sent, the request must also leave the state as it found it: a fresh,
        // failed or syncing account stays so. The checks after this block need a command and are
        // skipped.
        if (command.isEmpty()) {
            QVERIFY(commands.isEmpty());
            QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_state")).toString(), state);
            return;
        }
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands.first().value(QStringLiteral("command")).toString(), command);
        // The flag has to agree with the command name. A missing key reads as false here, so a
        // full request passes whether it writes delta as false or leaves it out.
        QCOMPARE(commands.first().value(QStringLiteral("delta")).toBool(),
                 command == QLatin1String("get_chats_updates"));
        QCOMPARE(commands.first().value(QStringLiteral("accountId")).toInteger(), id);
        QCOMPARE(commands.first().value(QStringLiteral("requestId")).toString().size(), 36);
        // Sending marks the account at once, before an answer exists: syncing, the start time and
        // one more attempt. The attempts go from 0 to 1 here and return to 0 only when an answer
        // is stored.
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_state")).toString(), QStringLiteral("syncing"));
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_started_at")).toLongLong(), now);
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_attempts")).toInt(), 1);

        // While it runs, even a forced request sends nothing more.
        QVERIFY(f.manager->requestPersonalChats(id, true));
        QVERIFY(f.takeCommands().isEmpty());
    }

    void chatListWriteFailure()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // The bridge now refuses writes, so the request gets as far as sending and has to undo its
        // own start: it returns false and turns the syncing state into an error.
        f.bridge.failWrites = true;
        QVERIFY(!f.manager->requestPersonalChats(id));
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_state")).toString(), QStringLiteral("error"));
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_error")).toString(),
                 QStringLiteral("ارسال درخواست فهرست گفتگوها ناموفق بود."));
        // The first failure allows the next try 30 s later, counted from the present second.
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_retry_at")).toLongLong(), f.nowSecs() + 30);
        // A command that was never written can get no answer, so its id must not stay among the
        // pending requests.
        QCOMPARE(f.bridgeSide().pendingRequests().size(), 0);
        // The error backs off: nothing is tried again before its time.
        f.bridge.failWrites = false;
        // The bridge accepts writes again at this point, so a refusal can only come from the
        // back-off.
        QVERIFY(!f.manager->requestPersonalChats(id));
        // Exactly 30 s later the retry time equals the present second, and that is already enough:
        // the limit is inclusive.
        f.clock.advanceSecs(30);
        QVERIFY(f.manager->requestPersonalChats(id));
    }

    void chatListCompletion()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // The request puts the account into the in-flight set, which the check further down
        // expects to be empty again once the answer is stored.
        QVERIFY(f.manager->requestPersonalChats(id));
        // The chat u0sara comes without a title, so its name must be joined from the user object
        // with the same guid: Sara and Ahmadi give "Sara Ahmadi". The user object u0me matches
        // my_guid and supplies the account's own avatar, and my_username carries spaces that have
        // to be trimmed.
        const QJsonObject result{
            {QStringLiteral("chats"),
             QJsonArray{InboxFixture::chat(QStringLiteral("u0sara"), QString(), QStringLiteral("سلام"), 1700),
                        InboxFixture::chat(QStringLiteral("g0shop"), QStringLiteral("Shop"), QStringLiteral("hi"), 1800,
                                           QStringLiteral("Group"))}},
            {QStringLiteral("user_abs_objects"),
             QJsonArray{QJsonObject{{QStringLiteral("object_guid"), QStringLiteral("u0sara")},
                                    {QStringLiteral("first_name"), QStringLiteral("Sara")},
                                    {QStringLiteral("last_name"), QStringLiteral("Ahmadi")},
                                    {QStringLiteral("username"), QStringLiteral("sara")}},
                        QJsonObject{{QStringLiteral("object_guid"), QStringLiteral("u0me")},
                                    {QStringLiteral("avatar_thumbnail"), QStringLiteral("me-thumb")}}}},
            {QStringLiteral("my_guid"), QStringLiteral("u0me")},
            {QStringLiteral("my_username"), QStringLiteral("  myself ")},
            {QStringLiteral("next_start_id"), QStringLiteral("cursor-2")}};
        // Both signals append to one list, which shows their order across signals; two separate
        // spies would only show that each was emitted.
        QStringList order;
        QObject::connect(f.manager.get(), &AccountManager::personalDataChanged,
                         [&](qlonglong, const QString &scope, const QString &) { order << scope; });
        QObject::connect(f.manager.get(), &AccountManager::userAccountEvent,
                         [&](qlonglong, const QString &event, const QJsonObject &) { order << event; });
        f.feed(chatsResult(id, result));

        // The change signal comes first and the raw event second, so whoever listens to
        // chats_result is told after the conversations were announced as changed.
        QCOMPARE(order, (QStringList{QStringLiteral("conversations"), QStringLiteral("chats_result")}));
        QCOMPARE(f.conversation(id, QStringLiteral("u0sara"), QStringLiteral("title")).toString(),
                 QStringLiteral("Sara Ahmadi"));
        QCOMPARE(f.conversation(id, QStringLiteral("g0shop"), QStringLiteral("chat_type")).toString(),
                 QStringLiteral("Group"));
        QCOMPARE(f.conversation(id, QStringLiteral("g0shop"), QStringLiteral("server_last_at")).toLongLong(), 1800);
        // One query reads two columns. In SQL a NULL on either side makes the joined value NULL,
        // so the comparison also fails when just one of them was left unset.
        QCOMPARE(f.value(QStringLiteral("SELECT display_name || '/' || username FROM personal_profiles "
                                        "WHERE guid='u0sara'"))
                     .toString(),
                 QStringLiteral("Sara Ahmadi/sara"));
        // A stored answer closes the sync: state fresh, the sync time set to now, the attempts
        // back to 0, and next_start_id kept as the cursor for later updates.
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_state")).toString(), QStringLiteral("fresh"));
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_at")).toLongLong(), f.nowSecs());
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_attempts")).toInt(), 0);
        QCOMPARE(f.column(id, QStringLiteral("personal_update_cursor")).toString(), QStringLiteral("cursor-2"));
        QCOMPARE(f.column(id, QStringLiteral("profile_username")).toString(), QStringLiteral("myself"));
        QCOMPARE(f.column(id, QStringLiteral("profile_avatar")).toString(), QStringLiteral("me-thumb"));
        // If the account stayed in this set, later requests would be answered with true and send
        // nothing.
        QVERIFY(!f.bridgeSide().inFlight().chatListSync.contains(id));
        QCOMPARE(f.logged(QStringLiteral("CHATS_STORED")).size(), 1);

        // A later answer without a cursor or a user name keeps both.
        f.feed(chatsResult(id, QJsonObject{{QStringLiteral("chats"), QJsonArray{}}}));
        QCOMPARE(f.column(id, QStringLiteral("personal_update_cursor")).toString(), QStringLiteral("cursor-2"));
        QCOMPARE(f.column(id, QStringLiteral("profile_username")).toString(), QStringLiteral("myself"));

        // An answer that is no object is ignored whole; the sync stays as it was.
        QVERIFY(f.execute({QStringLiteral("UPDATE communication_accounts SET personal_chats_sync_state='syncing'")}));
        // The text is valid JSON but an array, so parsing succeeds and it is the check for an
        // object that has to stop it.
        f.feed(QJsonObject{{QStringLiteral("event"), QStringLiteral("chats_result")},
                           {QStringLiteral("accountId"), id},
                           {QStringLiteral("resultJson"), QStringLiteral("[1,2]")}});
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_state")).toString(), QStringLiteral("syncing"));
    }

    void chatListStoreRules()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // This entry has no id at its top level; the id comes from object_guid inside abs_object,
        // and without one the entry could not be stored.
        QJsonObject bare{
            {QStringLiteral("abs_object"), QJsonObject{{QStringLiteral("object_guid"), QStringLiteral("u0abs")},
                                                       {QStringLiteral("username"), QStringLiteral("absuser")}}},
            {QStringLiteral("last_message"),
             QJsonObject{{QStringLiteral("text"), QStringLiteral("first")}, {QStringLiteral("time"), 100}}}};
        // A title alone is not enough: an entry without any id is skipped and not counted.
        QJsonObject nothing{{QStringLiteral("title"), QStringLiteral("no id")}};
        // The return value counts the listed chats that were stored, here only u0abs.
        // storeChatList is called directly, so no request has to be running.
        QCOMPARE(
            f.manager->storeChatList(id, {{QStringLiteral("chats"), QJsonArray{bare, nothing}},
                                          {QStringLiteral("removed_chats"), QJsonArray{QStringLiteral("g0gone")}}}),
            1);
        // The title is found anywhere in the entry, here the user name inside abs_object.
        QCOMPARE(f.conversation(id, QStringLiteral("u0abs"), QStringLiteral("title")).toString(),
                 QStringLiteral("absuser"));
        // One row in the table shows that neither the entry without an id nor the removal of the
        // unknown chat g0gone created a conversation.
        QCOMPARE(f.count(QStringLiteral("personal_conversations")), 1);

        // A later entry without title, text or usable avatar keeps the stored ones; the time moves.
        QJsonObject later{{QStringLiteral("object_guid"), QStringLiteral("u0abs")},
                          {QStringLiteral("abs_object"),
                           QJsonObject{{QStringLiteral("avatar_thumbnail"), QJsonObject{{QStringLiteral("size"), 3}}}}},
                          {QStringLiteral("last_message"), QJsonObject{{QStringLiteral("time"), 200}}}};
        // The first entry brought no avatar, so one is written by hand; otherwise there would be
        // nothing for the later entry to keep.
        QVERIFY(f.execute({QStringLiteral("UPDATE personal_conversations SET avatar_thumbnail='kept.png'")}));
        // Removed and listed in one answer: it stays listed.
        QCOMPARE(f.manager->storeChatList(
                     id, {{QStringLiteral("chats"), QJsonArray{later}},
                          {QStringLiteral("deleted_chats"),
                           QJsonArray{QJsonObject{{QStringLiteral("chat_id"), QStringLiteral("u0abs")}}}}}),
                 1);
        QCOMPARE(f.conversation(id, QStringLiteral("u0abs"), QStringLiteral("title")).toString(),
                 QStringLiteral("absuser"));
        QCOMPARE(f.conversation(id, QStringLiteral("u0abs"), QStringLiteral("last_text")).toString(),
                 QStringLiteral("first"));
        QCOMPARE(f.conversation(id, QStringLiteral("u0abs"), QStringLiteral("last_at")).toLongLong(), 200);
        QCOMPARE(f.conversation(id, QStringLiteral("u0abs"), QStringLiteral("avatar_thumbnail")).toString(),
                 QStringLiteral("kept.png"));
        QCOMPARE(f.conversation(id, QStringLiteral("u0abs"), QStringLiteral("is_removed")).toInt(), 0);

        // Removed alone: flagged, not dropped; listed again: back.
        QCOMPARE(f.manager->storeChatList(id, {{QStringLiteral("deleted_ids"), QJsonArray{QStringLiteral(" u0abs ")}}}),
                 0);
        QCOMPARE(f.conversation(id, QStringLiteral("u0abs"), QStringLiteral("is_removed")).toInt(), 1);
        // Account id 0 stores nothing: the same entry that counted as 1 above gives 0 here.
        QCOMPARE(f.manager->storeChatList(0, {{QStringLiteral("chats"), QJsonArray{later}}}), 0);
    }

    // A chat-list answer whose transaction cannot be committed left nothing stored: the sync
    // must not read as fresh, and the list is fetched again, whole, after the back-off.
    void chatListCommitFailure()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QVERIFY(f.manager->requestPersonalChats(id));
        // The first command is taken away so that the count at the end covers the retry alone.
        f.takeCommands();
        // The failure is set up only after the request, because the request's own bookkeeping has
        // to be written normally. The insert itself goes through and the commit fails, so the
        // error shows up only at the very end of the store.
        QVERIFY(f.failCommitsAfterInsertInto(QStringLiteral("personal_conversations")));
        QSignalSpy changes(f.manager.get(), &AccountManager::personalDataChanged);
        f.feed(chatsResult(
            id, {{QStringLiteral("chats"), QJsonArray{InboxFixture::chat(QStringLiteral("u0a"), QStringLiteral("A"),
                                                                         QStringLiteral("x"), 5)}}}));
        QCOMPARE(f.count(QStringLiteral("personal_conversations")), 0);
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_state")).toString(), QStringLiteral("error"));
        // The sync time must stay 0. A recent time here would make the retry fetch only updates,
        // and the chats lost with this answer might never be listed.
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_at")).toLongLong(), 0);
        // The single signal carries sync_error; a second one announcing conversations would report
        // rows that were rolled back.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().at(1).toString(), QStringLiteral("sync_error"));

        QVERIFY(f.healCommits(QStringLiteral("personal_conversations")));
        f.clock.advanceSecs(31);
        QVERIFY(f.manager->requestPersonalChats(id));
        const QList<QJsonObject> commands = f.takeCommands();
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands.first().value(QStringLiteral("command")).toString(), QStringLiteral("get_chats"));
    }

    // The limit is kept between 1 and 100: 0 and -5 become 1, 250 becomes 100, and a call without
    // a limit asks for 30 messages.
    void historyRequestLimits_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("sent");
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("negative") << -5 << 1;
        QTest::newRow("above the page") << 250 << 100;
        QTest::newRow("default") << -1000 << 30; // stands for the overload without a limit
    }
    void historyRequestLimits()
    {
        QFETCH(int, limit);
        QFETCH(int, sent);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // The chat id is passed with spaces on both sides. The command and the conversation row
        // must both use the trimmed form, or the later lookups for g0a would miss.
        const bool started = limit == -1000 ? f.manager->requestPersonalHistory(id, QStringLiteral(" g0a "))
                                            : f.manager->requestPersonalHistory(id, QStringLiteral(" g0a "), limit);
        QVERIFY(started);
        const QList<QJsonObject> commands = f.takeCommands();
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands.first().value(QStringLiteral("limit")).toInt(), sent);
        QCOMPARE(commands.first().value(QStringLiteral("chatId")).toString(), QStringLiteral("g0a"));
        QCOMPARE(commands.first().value(QStringLiteral("sort")).toString(), QStringLiteral("FromMax"));
        // The conversation row was made for the request and marked.
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("sync_state")).toString(),
                 QStringLiteral("syncing"));
        // The row starts from zero, so the first request brings both the generation and the
        // attempts to 1.
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("sync_generation")).toInt(), 1);
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("sync_attempts")).toInt(), 1);
        QVERIFY(f.manager->personalConversationSyncInfo(id, QStringLiteral("g0a"))
                    .value(QStringLiteral("inFlight"))
                    .toBool());
        // In flight: true, nothing more sent, even forced.
        QVERIFY(f.manager->requestPersonalHistory(id, QStringLiteral("g0a"), 30, QString(), true));
        QVERIFY(f.takeCommands().isEmpty());
    }

    void historyRequestSkipsWhatIsFresh()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QVERIFY(f.manager->requestPersonalHistory(id, QStringLiteral("g0a")));
        f.takeCommands();
        // The answer names no requestId and still completes the request, which is matched here by
        // account and chat.
        f.feed(
            historyResult(id, QStringLiteral("g0a"), {row(QStringLiteral("1"), QStringLiteral("a"), 100)},
                          {{QStringLiteral("hasMore"), true}, {QStringLiteral("nextCursor"), QStringLiteral("c1")}}));
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("sync_state")).toString(),
                 QStringLiteral("fresh"));
        // Newest page, just stored: nothing to do.
        QVERIFY(f.manager->requestPersonalHistory(id, QStringLiteral("g0a")));
        QVERIFY(f.takeCommands().isEmpty());
        // An older page always goes.
        QVERIFY(f.manager->requestPersonalHistory(id, QStringLiteral("g0a"), 30, QStringLiteral("c1")));
        QCOMPARE(f.takeCommands().size(), 1);
    }

    void historyWriteFailureAndBridgeError()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        f.bridge.failWrites = true;
        QVERIFY(!f.manager->requestPersonalHistory(id, QStringLiteral("g0a")));
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("sync_error")).toString(),
                 QStringLiteral("ارسال درخواست تاریخچه ناموفق بود."));
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("sync_retry_at")).toLongLong(),
                 f.nowSecs() + 30);
        QVERIFY(!f.manager->requestPersonalHistory(id, QStringLiteral("g0a"))); // backing off
        f.bridge.failWrites = false;
        // As with the chat list, the retry is allowed as soon as the 30 s are reached.
        f.clock.advanceSecs(30);
        QVERIFY(f.manager->requestPersonalHistory(id, QStringLiteral("g0a")));
        // The id of the running request goes back with the error below, so the error can be tied
        // to that request.
        const QString requestId = f.takeCommands().first().value(QStringLiteral("requestId")).toString();

        QSignalSpy changes(f.manager.get(), &AccountManager::personalDataChanged);
        // The message is 400 characters long on purpose: only the first 300 may reach the
        // sync_error column, as the size check below shows.
        f.feed(QStringLiteral("request_error"), id,
               {{QStringLiteral("request"), QStringLiteral("history")},
                {QStringLiteral("requestId"), requestId},
                {QStringLiteral("chatId"), QStringLiteral("g0a")},
                {QStringLiteral("message"), QString(400, QLatin1Char('x'))}});
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("sync_state")).toString(),
                 QStringLiteral("error"));
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("sync_error")).toString().size(), 300);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().at(1).toString(), QStringLiteral("history_sync"));
        // The in-flight key joins account and chat with a bar, for example 1|g0a for account 1.
        // The error must remove it, or further requests for this chat would return true without
        // sending.
        QVERIFY(!f.bridgeSide().inFlight().history.contains(QStringLiteral("%1|g0a").arg(id)));
    }

    void historyPageStore()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // The photo has neither text nor details, yet it is kept as a message and gets a
        // media_json because of its type and photo field.
        QJsonObject photo = row(QStringLiteral("3"), QString(), 300);
        photo.insert(QStringLiteral("message_type"), QStringLiteral("photo"));
        photo.insert(QStringLiteral("photo"), QJsonObject{});
        // A time of 0 is replaced by the present time when the row is stored. The direction is
        // spelled with a capital and is not recognised, so the row falls back to incoming; only
        // the exact word outgoing in the message below counts.
        QJsonObject odd = row(QStringLiteral("4"), QStringLiteral("no time"), 0);
        odd.insert(QStringLiteral("direction"), QStringLiteral("Outgoing"));
        QJsonObject mine = row(QStringLiteral("5"), QStringLiteral("mine"), 500);
        mine.insert(QStringLiteral("direction"), QStringLiteral("outgoing"));
        QJsonObject text = row(QStringLiteral("2"), QStringLiteral("plain"), 200);
        text.insert(QStringLiteral("message_type"), QStringLiteral("text"));
        // Seven entries, of which the number 7 is no object: six objects remain. The ids 2, 3, 4
        // and 5 make four with an id, four have text, the note is skipped as empty, and five are
        // inserted. These are the counts the diagnostic line below must report.
        const QJsonArray page{row(QString(), QStringLiteral("no id"), 100),
                              text,
                              photo,
                              odd,
                              mine,
                              QJsonValue(7),
                              QJsonObject{{QStringLiteral("note"), QStringLiteral("nothing usable")}}};
        QCOMPARE(
            f.manager->storeHistoryPage(id, QStringLiteral("g0a"), QJsonObject{{QStringLiteral("messages"), page}}), 5);
        // Each stored message has its row in the search index, even the photo without text.
        QCOMPARE(f.count(QStringLiteral("personal_message_fts")), 5);
        QCOMPARE(f.message(id, QStringLiteral("4"), QStringLiteral("sent_at")).toLongLong(), f.nowSecs());
        QCOMPARE(f.message(id, QStringLiteral("4"), QStringLiteral("direction")).toString(),
                 QStringLiteral("incoming"));
        QCOMPARE(f.message(id, QStringLiteral("5"), QStringLiteral("direction")).toString(),
                 QStringLiteral("outgoing"));
        // The row says nothing about being read; a message that comes from the history is stored
        // as read.
        QCOMPARE(f.message(id, QStringLiteral("2"), QStringLiteral("is_read")).toInt(), 1);
        QVERIFY(!f.message(id, QStringLiteral("3"), QStringLiteral("media_json")).toString().isEmpty());
        QVERIFY(f.message(id, QStringLiteral("2"), QStringLiteral("media_json")).toString().isEmpty());
        QVERIFY(
            f.logged(QStringLiteral("HISTORY_STORE_DIAGNOSTIC"))
                .first()
                .endsWith(QStringLiteral("rows=7 objectRows=6 rowsWithId=4 rowsWithText=4 skippedEmpty=1 inserted=5 "
                                         "ignored=0 enriched=0 sqlFailed=0")));

        // The same page again: only the row without an id is added again.
        QCOMPARE(f.manager->storeHistoryPage(id, QStringLiteral("g0a"), page), 1);
        QCOMPARE(f.count(QStringLiteral("personal_messages")), 6);
        // The index must grow in step with the messages: a copy that is ignored may not add a
        // second search row.
        QCOMPARE(f.count(QStringLiteral("personal_message_fts")), 6);

        // A copy with an inline file fills in the media of a stored text row, not of the photo.
        QJsonObject textAgain = text;
        // The stored text row has no media yet, so this copy may supply it, and the message type
        // changes with it from text to FileInline.
        textAgain.insert(QStringLiteral("file_inline"), QJsonObject{{QStringLiteral("file_id"), QStringLiteral("f1")}});
        textAgain.insert(QStringLiteral("message_type"), QStringLiteral("FileInline"));
        QJsonObject photoAgain = photo;
        // The photo already has its media_json, and a later copy must not overwrite it.
        photoAgain.insert(QStringLiteral("file_inline"),
                          QJsonObject{{QStringLiteral("file_id"), QStringLiteral("f2")}});
        // The result is 0 although a row was changed: filling in media is not counted as a new
        // message.
        QCOMPARE(f.manager->storeHistoryPage(id, QStringLiteral("g0a"), QJsonArray{textAgain, photoAgain}), 0);
        QVERIFY(
            f.message(id, QStringLiteral("2"), QStringLiteral("media_json")).toString().contains(QStringLiteral("f1")));
        QCOMPARE(f.message(id, QStringLiteral("2"), QStringLiteral("message_type")).toString(),
                 QStringLiteral("FileInline"));
        QVERIFY(!f.message(id, QStringLiteral("3"), QStringLiteral("media_json"))
                     .toString()
                     .contains(QStringLiteral("f2")));
        QCOMPARE(f.message(id, QStringLiteral("3"), QStringLiteral("message_type")).toString(),
                 QStringLiteral("photo"));
    }

    void historyCompletionBookkeeping()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // A page for a conversation without a row makes the row, fresh, with the page's ids.
        QJsonObject timeless = row(QStringLiteral("t1"), QStringLiteral("x"), 0);
        QJsonObject timeless2 = row(QStringLiteral("t2"), QStringLiteral("y"), 0);
        // No request came before this answer. It gives neither hasMore nor a cursor, so nothing
        // points to older messages and the history counts as complete.
        f.feed(historyResult(id, QStringLiteral("g0new"), {timeless, timeless2}));
        QCOMPARE(f.conversation(id, QStringLiteral("g0new"), QStringLiteral("sync_state")).toString(),
                 QStringLiteral("fresh"));
        QCOMPARE(f.conversation(id, QStringLiteral("g0new"), QStringLiteral("history_complete")).toInt(), 1);

        QVERIFY(f.manager->requestPersonalHistory(id, QStringLiteral("g0a"), 30, QString(), true));
        f.takeCommands();
        // The rows are out of order in time. The oldest is 10 at time 100; 20 and 30 share the
        // time 200, and 30 has to be taken as the newest. Without hasMore, the cursor alone tells
        // that older messages remain, so the history is not complete.
        f.feed(historyResult(id, QStringLiteral("g0a"),
                             {row(QStringLiteral("20"), QStringLiteral("b"), 200),
                              row(QStringLiteral("10"), QStringLiteral("a"), 100),
                              row(QStringLiteral("30"), QStringLiteral("c"), 200)},
                             {{QStringLiteral("nextCursor"), QStringLiteral("c-older")}}));
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("history_complete")).toInt(), 0);
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("oldest_message_id")).toString(),
                 QStringLiteral("10"));
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("newest_message_id")).toString(),
                 QStringLiteral("30"));
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("server_last_at")).toLongLong(), 200);
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("history_next_cursor")).toString(),
                 QStringLiteral("c-older"));
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("sync_attempts")).toInt(), 0);

        // hasMore decides over the cursor; complete stays complete; an empty cursor keeps the old one.
        f.feed(historyResult(
            id, QStringLiteral("g0a"), {},
            {{QStringLiteral("hasMore"), false}, {QStringLiteral("nextCursor"), QStringLiteral("ignored?")}}));
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("history_complete")).toInt(), 1);
        f.feed(historyResult(id, QStringLiteral("g0a"), {}, {{QStringLiteral("hasMore"), true}}));
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("history_complete")).toInt(), 1);
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("history_next_cursor")).toString(),
                 QStringLiteral("ignored?"));
        // The log line reports complete=0 because it describes this answer, whose hasMore was
        // true, while the conversation row keeps its earlier 1.
        QCOMPARE(f.logged(QStringLiteral("HISTORY_STORED")).last(),
                 QStringLiteral("accountId=%1 Stored 0 history messages; mode=latest complete=0 maxId=<none>").arg(id));
    }

    // A page whose transaction cannot be committed stored nothing: the conversation must not
    // read as fresh or complete, and the page is asked for again after the back-off.
    void historyCommitFailure()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QVERIFY(f.manager->requestPersonalHistory(id, QStringLiteral("g0a")));
        const QString requestId = f.takeCommands().first().value(QStringLiteral("requestId")).toString();
        // The failure is set up after the request, which has to create and mark the conversation
        // row first.
        QVERIFY(f.failCommitsAfterInsertInto(QStringLiteral("personal_messages")));
        // hasMore false would mark the history complete if the page were stored, so the 0 expected
        // below proves that the bookkeeping did not run ahead of the failed commit.
        f.feed(historyResult(id, QStringLiteral("g0a"), {row(QStringLiteral("1"), QStringLiteral("a"), 100)},
                             {{QStringLiteral("hasMore"), false}, {QStringLiteral("requestId"), requestId}}));
        QCOMPARE(f.count(QStringLiteral("personal_messages")), 0);
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("sync_state")).toString(),
                 QStringLiteral("error"));
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("history_complete")).toInt(), 0);
        // The time of the last history sync stays 0 as well; a time here would let the newest page
        // pass for recently stored.
        QCOMPARE(f.conversation(id, QStringLiteral("g0a"), QStringLiteral("last_history_sync_at")).toLongLong(), 0);

        QVERIFY(f.healCommits(QStringLiteral("personal_messages")));
        f.clock.advanceSecs(31);
        // Once the back-off is over, the sync info has to ask for a new sync by itself, and the
        // request below then goes out without force.
        QVERIFY(f.manager->personalConversationSyncInfo(id, QStringLiteral("g0a"))
                    .value(QStringLiteral("needsSync"))
                    .toBool());
        QVERIFY(f.manager->requestPersonalHistory(id, QStringLiteral("g0a")));
        QCOMPARE(f.takeCommands().size(), 1);
    }
};

// This main runs the slots without a GUI application. Because the class with Q_OBJECT is defined
// in a .cpp file, the generated moc code has to be included after it, or the test would not link.
QTEST_GUILESS_MAIN(TestInboxSync)
#include "tst_inboxsync.moc"
