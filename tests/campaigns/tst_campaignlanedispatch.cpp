// One lane's dispatch: the lease of the next row its account owns, the destination, the
// atomic attempt start, the send over the fake Bot API server, the pacing, and the refusals
// that are settled as the attempt's failure.
#include "botapi/ririrovez.h"
#include "campaignfixture.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/botapi/logcapture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The world of one test: a fake Bot API server, a campaign fixture, and one running campaign with
// a ready bot and a ready personal account. The helpers write rows straight into the fixture's
// database, and the tests then drive the lanes over them.
struct Dispatch
{
    // Declared ahead of the fixture, so it is destroyed after it: the server still exists while
    // the fixture and its senders are torn down.
    FakeBotApiServer server;
    CampaignFixture f{CampaignFixture::Face::None};
    qint64 bot = 0;
    qint64 personal = 0;
    qint64 campaign = 0;

    // Has to succeed before any other helper is used, since they rely on the ids set here. It
    // stops at the first failing step and leaves those ids at 0, so the tests wrap it in QVERIFY.
    // The base URL is overridden before the fixture opens and the senders are attached, so that
    // sends reach the local server.
    bool open()
    {
        if (!server.start())
            return false;
        server.installBaseUrlOverride();
        if (!f.open())
            return false;
        f.attachSenders();
        bot = f.addReadyBot(QStringLiteral("Bot"));
        personal = f.addReadyPersonal(QStringLiteral("Phone"));
        campaign = f.addCampaign(QStringLiteral("running"), QStringLiteral("Spring"), QString(), 1);
        // The campaign row alone does not start anything in memory: the run has to adopt the
        // campaign before its lanes can work on it.
        f.run().state().adoptRun(campaign, true, false);
        return bot > 0 && personal > 0 && campaign > 0;
    }
    // A due row owned by the account, for a new contact with the chat id.
    qint64 addRow(qint64 owner, const QString &chat, const QString &text = QStringLiteral("Hello"),
                  const QString &mediaType = QString(), const QString &mediaPath = QString(),
                  const QString &previousChat = QString())
    {
        const qint64 contact = f.addContact(QStringLiteral("C"), QString(), chat);
        f.select(campaign, contact);
        const qint64 row = f.addQueueRow(campaign, QStringLiteral("pending"), contact);
        f.exec(
            QStringLiteral("UPDATE campaign_queue SET assigned_account_id=?,message_snapshot=?,media_type_snapshot=?,"
                           "media_path_snapshot=?,delivery_chat_id=?,chat_id_snapshot=? WHERE id=?"),
            {owner, text, mediaType, mediaPath, previousChat, chat, row});
        return row;
    }
    qint64 contactOf(qint64 row) const
    {
        return f.scalar(QStringLiteral("SELECT contact_id FROM campaign_queue WHERE id=?"), {row}).toLongLong();
    }
    // Refreshes the lane from the account's data, then returns a reference into the run's own
    // container, so changes made by dispatchLane show through it. Checks made after an
    // asynchronous outcome mostly read the lane again from the state instead of relying on this
    // reference.
    ConcurrentLane &lane(qint64 account)
    {
        f.run().lanes().refreshLaneAccount(account, campaign);
        return f.run().lanes().state().lanes[account];
    }
    // Status, account, endpoint and delivery chat as one string, for example "sending|3|0|u0dest"
    // for account 3 without an endpoint. In SQL a NULL in one of the four would make the whole
    // result NULL, so an expected value such as "pending|0|0|" also demands an empty chat id
    // rather than a NULL one.
    QString row(qint64 id) const
    {
        return f
            .rows(QStringLiteral("SELECT status||'|'||account_id||'|'||endpoint_id||'|'||delivery_chat_id FROM "
                                 "campaign_queue WHERE id=?"),
                  {id})
            .value(0);
    }
    // Joins all attempts of the row with commas, so a second attempt would break an exact
    // comparison, and a row without attempts gives an empty string.
    QString attempt(qint64 row) const
    {
        return f.rows(QStringLiteral("SELECT status||'|'||error FROM delivery_attempts WHERE queue_id=?"), {row})
            .join(QLatin1Char(','));
    }
    // Marks one chat of the row's contact as unavailable for the bot. The block ends 3,600,000 ms,
    // one hour, after the fixture clock's present, so it is in force during the dispatch.
    void block(qint64 row, const QString &chat)
    {
        f.exec(QStringLiteral("INSERT INTO bot_route_registry(account_id,contact_id,chat_id,status,blocked_until) "
                              "VALUES(?,?,?,'unavailable',?)"),
               {bot, contactOf(row), chat, CampaignTime::isoUtc(f.clock.nowMs() + 3'600'000)});
    }
};

} // namespace

// Each test builds its own Dispatch, so no database row, lane or request carries over to the next.
// Most tests call dispatchLane directly; the two-lane test goes through the pool's pump instead,
// and the exclusion test calls only the lease step.
class TestCampaignLaneDispatch : public QObject
{
    Q_OBJECT

private slots:
    void botTextGoesOutWithItsAttempt();
    // Qt Test pairs a slot with the one named after it plus "_data" and runs the test once for
    // each row of that table, so the two names must change together.
    void botDestination_data();
    void botDestination();
    void personalDestinationPrefersTheContactsChat();
    void frequencyCapSkipsAndGoesOn();
    void pacing_data();
    void pacing();
    void refusalsAfterTheAttemptOpened_data();
    void refusalsAfterTheAttemptOpened();
    void mediaCaptionFallsBackToTheText();
    void failedAttemptStartGivesTheRowBack();
    void failedAttemptStartUndoesTheWholeTick();
    void excludedRowsHoldTheLane();
    void laneWaitsForItsAccount();
};

void TestCampaignLaneDispatch::botTextGoesOutWithItsAttempt()
{
    Dispatch w;
    QVERIFY(w.open());
    const qint64 row = w.addRow(w.bot, QStringLiteral("u0dest"), QStringLiteral("  Hi there "));
    ConcurrentLane &lane = w.lane(w.bot);
    CampaignRun &m = w.f.run();
    m.lanes().dispatchLane(lane);

    // These checks run before the event loop turns: the lane, the row, the attempt and the audit
    // entry are all in place when dispatchLane returns, ahead of any handled answer.
    QVERIFY(lane.busy);
    QCOMPARE(lane.queueId, row);
    QVERIFY(lane.attemptId > 0);
    // The index leads from a request id back to the account of its lane, which ties an answer to
    // the lane that is waiting for it.
    QCOMPARE(m.lanes().state().requestLaneIndex.value(lane.requestId), w.bot);
    // The endpoint is 0 because the contact has none; the destination comes from the contact's own
    // chat id.
    QCOMPARE(w.row(row), QStringLiteral("sending|%1|0|u0dest").arg(w.bot));
    QCOMPARE(w.f.rows(QStringLiteral(
                 "SELECT attempt_no||'|'||account_id||'|'||chat_id_snapshot||'|'||status||'|'||request_id "
                 "FROM delivery_attempts")),
             QStringList{QStringLiteral("1|%1|u0dest|sending|%2").arg(w.bot).arg(lane.requestId)});
    // The list has exactly one entry, so any further audit row written by the dispatch would fail
    // the comparison.
    QCOMPARE(
        w.f.rows(QStringLiteral("SELECT action||' '||detail FROM campaign_audit")),
        QStringList{QStringLiteral("delivery_attempt_started queue_id=%1;attempt_id=%2;account_id=%3;request_id=%4;"
                                   "concurrent=1")
                        .arg(row)
                        .arg(lane.attemptId)
                        .arg(w.bot)
                        .arg(lane.requestId)});
    // The text goes out untrimmed, and the answer settles the row.
    QTRY_COMPARE(w.server.requestCount(QStringLiteral("sendMessage")), 1);
    const QJsonObject payload = w.server.lastRequest(QStringLiteral("sendMessage")).json;
    QCOMPARE(payload.value(QStringLiteral("chat_id")).toString(), QStringLiteral("u0dest"));
    QCOMPARE(payload.value(QStringLiteral("text")).toString(), QStringLiteral("  Hi there "));
    // Only the status field is compared, and QTRY_COMPARE keeps the event loop running until the
    // answer has been processed.
    QTRY_COMPARE(w.row(row).section(QLatin1Char('|'), 0, 0), QStringLiteral("sent"));
    QVERIFY(!m.lanes().state().lanes.value(w.bot).busy);
}

void TestCampaignLaneDispatch::botDestination_data()
{
    QTest::addColumn<bool>("endpoint");    // an active endpoint u0ep of the bot for the contact
    QTest::addColumn<QString>("chat");     // the contact's chat id
    QTest::addColumn<QString>("previous"); // the row's previous delivery chat id
    // Chats blocked for the bot before the dispatch. A bot tries the endpoint, then the contact's
    // chat, then the previous delivery chat, and takes the first one that is not blocked.
    QTest::addColumn<QStringList>("blocked");
    QTest::addColumn<QString>("destination"); // empty: the row fails for want of a route
    QTest::addColumn<bool>("viaEndpoint");
    QTest::addColumn<QStringList>("later"); // endpoints of the bot for the contact added after u0ep

    QTest::newRow("endpoint first") << true << "u0chat"
                                    << "" << QStringList{} << "u0ep" << true << QStringList{};
    QTest::newRow("blocked endpoint falls back to the contact's chat")
        << true << "u0chat"
        << "" << QStringList{"u0ep"} << "u0chat" << false << QStringList{};
    QTest::newRow("then the previous delivery chat")
        << true << "u0chat"
        << "g0prev" << QStringList{"u0ep", "u0chat"} << "g0prev" << false << QStringList{};
    QTest::newRow("no endpoint: the contact's chat") << false << "c0chan"
                                                     << "" << QStringList{} << "c0chan" << false << QStringList{};
    QTest::newRow("no endpoint and a blocked chat: the previous chat")
        << false << "u0chat"
        << "u0prev" << QStringList{"u0chat"} << "u0prev" << false << QStringList{};
    QTest::newRow("every route blocked") << true << "u0chat"
                                         << "u0prev" << QStringList{"u0ep", "u0chat", "u0prev"} << "" << false
                                         << QStringList{};
    QTest::newRow("the newest endpoint") << true << "u0chat"
                                         << "" << QStringList{} << "g0late" << true << QStringList{"g0late"};
    // The newer endpoint x0person does not shadow the older one: it is left out of the choice, so
    // u0ep is used although it was added first.
    QTest::newRow("an endpoint no bot addresses is passed over")
        << true << "u0chat"
        << "" << QStringList{} << "u0ep" << true << QStringList{"x0person"};
    // Only the newest addressable endpoint is considered. With b0late blocked, the dispatch does
    // not return to the older u0ep, which is not blocked, but moves on to the contact's chat.
    QTest::newRow("a blocked newest endpoint falls back to the contact's chat")
        << true << "u0chat"
        << "" << QStringList{"b0late"} << "u0chat" << false << QStringList{"b0late"};
}

void TestCampaignLaneDispatch::botDestination()
{
    QFETCH(bool, endpoint);
    QFETCH(QString, chat);
    QFETCH(QString, previous);
    QFETCH(QStringList, blocked);
    QFETCH(QString, destination);
    QFETCH(bool, viaEndpoint);
    QFETCH(QStringList, later);

    Dispatch w;
    QVERIFY(w.open());
    const qint64 row = w.addRow(w.bot, chat, QStringLiteral("Hi"), QString(), QString(), previous);
    // Added before the later ones, so that u0ep has the lower id and the endpoints in that list
    // count as newer.
    if (endpoint)
        QVERIFY(w.f.addEndpoint(w.contactOf(row), w.bot, QStringLiteral("u0ep")));
    for (const QString &chatId : later)
        QVERIFY(w.f.addEndpoint(w.contactOf(row), w.bot, chatId));
    // Looks up the endpoint by the expected destination. MAX over no rows is NULL, which COALESCE
    // turns into 0, so a destination that is no endpoint, such as u0chat, gives 0.
    const qint64 endpointId =
        w.f.scalar(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM contact_endpoints WHERE remote_chat_id=?"),
                   {destination})
            .toLongLong();
    for (const QString &b : blocked)
        w.block(row, b);
    ConcurrentLane &lane = w.lane(w.bot);
    w.f.run().lanes().dispatchLane(lane);
    // Without a route the row fails before an attempt is opened. The lane stays free, the pair of
    // row and account is excluded from later leases, and the audit names the reason.
    if (destination.isEmpty()) {
        QCOMPARE(w.row(row), QStringLiteral("failed|%1|0|").arg(w.bot));
        QCOMPARE(w.attempt(row), QString());
        QVERIFY(w.f.run().lanes().state().laneExclusions.contains(exclusionKey(row, w.bot)));
        QCOMPARE(w.f.rows(QStringLiteral("SELECT action||' '||detail FROM campaign_audit")),
                 QStringList{QStringLiteral("recipient_route_unavailable account=%1;queue=%2;"
                                            "reason=no_active_endpoint_for_assigned_lane")
                                 .arg(w.bot)
                                 .arg(row)});
        QVERIFY(!lane.busy);
        return;
    }
    // Taking the endpoint stores its id with the row; falling back to a chat stores 0, even when
    // the contact has a blocked endpoint. "endpoint first" therefore ends in the id and u0ep, and
    // the next case in 0 and u0chat.
    QCOMPARE(w.row(row),
             QStringLiteral("sending|%1|%2|%3").arg(w.bot).arg(viaEndpoint ? endpointId : 0).arg(destination));
    QTRY_COMPARE(w.server.requestCount(QStringLiteral("sendMessage")), 1);
    QCOMPARE(w.server.lastRequest(QStringLiteral("sendMessage")).json.value(QStringLiteral("chat_id")).toString(),
             destination);
}

// The contact's own chat wins over the endpoint's, and the endpoint is still named.
void TestCampaignLaneDispatch::personalDestinationPrefersTheContactsChat()
{
    Dispatch w;
    QVERIFY(w.open());
    const qint64 row = w.addRow(w.personal, QStringLiteral("u0own"));
    QVERIFY(w.f.addEndpoint(w.contactOf(row), w.personal, QStringLiteral("u0endpoint")));
    const qint64 endpointId = w.f.scalar(QStringLiteral("SELECT MAX(id) FROM contact_endpoints")).toLongLong();
    ConcurrentLane &lane = w.lane(w.personal);
    w.f.run().lanes().dispatchLane(lane);
    // A personal lane differs from a bot lane here: the message is addressed to u0own, yet the
    // attempt still carries the endpoint's id, where a bot lane would have taken the endpoint's
    // chat.
    QCOMPARE(w.f.rows(QStringLiteral("SELECT endpoint_id||'|'||chat_id_snapshot FROM delivery_attempts")),
             QStringList{QStringLiteral("%1|u0own").arg(endpointId)});
    // Without a bridge here the outbox refuses the send: the attempt is settled as its failure.
    QVERIFY(w.attempt(row).startsWith(QStringLiteral("failed|")));
    QVERIFY(!lane.busy);
}

void TestCampaignLaneDispatch::frequencyCapSkipsAndGoesOn()
{
    Dispatch w;
    QVERIFY(w.open());
    QVERIFY(w.f.exec(QStringLiteral("UPDATE campaigns SET frequency_cap_days=7 WHERE id=?"), {w.campaign}));
    const qint64 capped = w.addRow(w.bot, QStringLiteral("u0seen"));
    const qint64 fresh = w.addRow(w.bot, QStringLiteral("u0new"));
    // The earlier message belongs to another campaign, so the cap is shown to count sends to the
    // contact across campaigns. It was sent 86,400,000 ms, one day, ago, which is well inside the
    // seven days.
    const qint64 earlier = w.f.addCampaign(QStringLiteral("completed"));
    const qint64 sent = w.f.addQueueRow(earlier, QStringLiteral("sent"), w.contactOf(capped));
    QVERIFY(w.f.exec(QStringLiteral("UPDATE campaign_queue SET sent_at=? WHERE id=?"),
                     {CampaignTime::isoUtc(w.f.clock.nowMs() - 86'400'000), sent}));
    ConcurrentLane &lane = w.lane(w.bot);
    w.f.run().lanes().dispatchLane(lane);
    QCOMPARE(w.row(capped).section(QLatin1Char('|'), 0, 0), QStringLiteral("skipped"));
    // Filtered by the capped contact, because the fresh row's attempt start writes an audit entry
    // in the same dispatch.
    QCOMPARE(w.f.rows(QStringLiteral("SELECT action||' '||detail FROM campaign_audit WHERE contact_id=?"),
                      {w.contactOf(capped)}),
             QStringList{QStringLiteral("recipient_skipped_frequency_cap %1").arg(capped)});
    // One call skips the capped row and goes on to lease the next, so a capped contact does not
    // cost the lane its turn.
    QCOMPARE(lane.queueId, fresh);
    QCOMPARE(w.row(fresh).section(QLatin1Char('|'), 0, 0), QStringLiteral("sending"));
}

void TestCampaignLaneDispatch::pacing_data()
{
    QTest::addColumn<int>("minDelay");
    QTest::addColumn<qint64>("waitMs");
    QTest::newRow("no delay") << 0 << qint64(0);
    // The delay is clamped at both ends: a negative value means no wait, and 100,000 seconds is
    // cut to 86,400, one day, which is 86,400,000 ms.
    QTest::newRow("below zero") << -5 << qint64(0);
    QTest::newRow("a minute") << 60 << qint64(60'000);
    QTest::newRow("above a day") << 100'000 << qint64(86'400'000);
}

void TestCampaignLaneDispatch::pacing()
{
    QFETCH(int, minDelay);
    QFETCH(qint64, waitMs);
    Dispatch w;
    QVERIFY(w.open());
    QVERIFY(w.f.exec(QStringLiteral("UPDATE account_policies SET min_delay_seconds=? WHERE account_id=?"),
                     {minDelay, w.bot}));
    // Two rows, so that the second dispatch has something left to send. With one row the lane
    // would stay idle whatever the delay, and the last check would prove nothing about pacing.
    w.addRow(w.bot, QStringLiteral("u0a"));
    w.addRow(w.bot, QStringLiteral("u0b"));
    ConcurrentLane &lane = w.lane(w.bot);
    LogCapture logs;
    w.f.run().lanes().dispatchLane(lane);
    // The comparison is exact because both sides use the fixture's clock; it relies on that clock
    // standing still during the test.
    QCOMPARE(lane.nextSendAtMs, w.f.clock.nowMs() + waitMs);
    QCOMPARE(logs.linesContaining(QStringLiteral("[CampaignConcurrent][Pacing]")).size(), waitMs > 0 ? 1 : 0);
    // Once the outcome has freed the lane, it sends again only when its interval has passed.
    QTRY_VERIFY(!w.f.run().lanes().state().lanes.value(w.bot).busy);
    w.f.run().lanes().dispatchLane(lane);
    // Without a delay the second row goes out at once. With one, the next send time is still ahead
    // of the clock, so the call leaves the lane idle.
    QCOMPARE(lane.busy, waitMs == 0);
}

void TestCampaignLaneDispatch::refusalsAfterTheAttemptOpened_data()
{
    QTest::addColumn<bool>("personalLane");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mediaType");
    QTest::addColumn<QString>("mediaPath"); // "file", "folder" or empty
    QTest::addColumn<QString>("error");

    const QString preflight = QStringLiteral("پیش\u200cبررسی فایل رسانه ناموفق بود؛ فایل قابل استفاده نیست.");
    QTest::newRow("media over a personal account")
        << true << "Hi"
        << "Image"
        << "file" << QStringLiteral("ارسال رسانه با حساب شخصی در اجرای همزمان پشتیبانی نمی\u200cشود.");
    // Both refusals would apply to this row. The error about the empty text is expected, so the
    // text is checked before the media, and a single space counts as empty.
    QTest::newRow("personal media row without text")
        << true << " "
        << "Image"
        << "file" << QStringLiteral("متن پیام کمپین برای حساب شخصی خالی است؛ درخواست ارسال نشد.");
    // Blank text is refused, but text that has content keeps its outer spaces when sent, as the
    // first test shows: trimming decides only whether there is anything to send.
    QTest::newRow("bot text row without text") << false << "  "
                                               << ""
                                               << "" << QStringLiteral("متن پیام کمپین خالی است؛ درخواست ارسال نشد.");
    // The file exists and is usable here; only the spelling of the type differs from "Image", so
    // the match is case-sensitive.
    QTest::newRow("media type in lower case") << false << "Hi"
                                              << "image"
                                              << "file" << preflight;
    QTest::newRow("media path to a folder") << false << "Hi"
                                            << "Image"
                                            << "folder" << preflight;
    QTest::newRow("media path missing") << false << "Hi"
                                        << "Image"
                                        << "" << preflight;
}

void TestCampaignLaneDispatch::refusalsAfterTheAttemptOpened()
{
    QFETCH(bool, personalLane);
    QFETCH(QString, text);
    QFETCH(QString, mediaType);
    QFETCH(QString, mediaPath);
    QFETCH(QString, error);

    Dispatch w;
    QVERIFY(w.open());
    QString path;
    if (mediaPath == QLatin1String("folder")) {
        path = w.f.env.root();
    } else if (mediaPath == QLatin1String("file")) {
        path = w.f.env.root() + QStringLiteral("/photo.jpg");
        // Local to this branch, so its destructor closes the file and flushes the bytes before the
        // dispatch looks at it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("jpeg") == 4);
    }
    const qint64 account = personalLane ? w.personal : w.bot;
    const qint64 row = w.addRow(account, QStringLiteral("u0dest"), text, mediaType, path);
    ConcurrentLane &lane = w.lane(account);
    w.f.run().lanes().dispatchLane(lane);
    // Unlike a missing route, these refusals come after the attempt has been opened, so the reason
    // is kept on the attempt. The exact match also shows that there is only one.
    QCOMPARE(w.attempt(row), QStringLiteral("failed|") + error);
    QVERIFY(!w.f.run().lanes().state().lanes.value(account).busy);
    // Settling the refusal must also remove the request from the index, otherwise an id that will
    // get no answer would keep pointing at a lane that is already free.
    QVERIFY(w.f.run().lanes().state().requestLaneIndex.isEmpty());
    QCOMPARE(w.server.requestCount(), 0);
}

void TestCampaignLaneDispatch::mediaCaptionFallsBackToTheText()
{
    Dispatch w;
    QVERIFY(w.open());
    const QString path = w.f.env.root() + QStringLiteral("/photo.jpg");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("jpeg") == 4);
    // The object stays alive to the end of the test, so it is closed by hand: QFile buffers its
    // writes, and the sender has to find the four bytes on disk.
    file.close();
    const qint64 row =
        w.addRow(w.bot, QStringLiteral("u0dest"), QStringLiteral("The text"), QStringLiteral("Image"), path);
    ConcurrentLane &lane = w.lane(w.bot);
    w.f.run().lanes().dispatchLane(lane);
    QTRY_COMPARE(w.server.requestCount(QStringLiteral("sendFile")), 1);
    // The row is given no caption apart from its message text, which is expected in the text field
    // of the file request.
    QCOMPARE(w.server.lastRequest(QStringLiteral("sendFile")).json.value(QStringLiteral("text")).toString(),
             QStringLiteral("The text"));
    QTRY_COMPARE(w.row(row).section(QLatin1Char('|'), 0, 0), QStringLiteral("sent"));
}

// The audit row of the attempt start cannot be written: nothing of the attempt remains, the
// row is due again and the campaign is paused.
void TestCampaignLaneDispatch::failedAttemptStartGivesTheRowBack()
{
    Dispatch w;
    QVERIFY(w.open());
    const qint64 row = w.addRow(w.bot, QStringLiteral("u0dest"));
    // RAISE(ABORT) makes the audit insert fail while the rest of the database keeps working. The
    // WHEN clause limits this to the start of an attempt, so other audit entries can still be
    // written.
    QVERIFY(
        w.f.exec(QStringLiteral("CREATE TRIGGER refuse_start BEFORE INSERT ON campaign_audit WHEN "
                                "NEW.action='delivery_attempt_started' BEGIN SELECT RAISE(ABORT,'no audit'); END")));
    ConcurrentLane &lane = w.lane(w.bot);
    w.f.run().lanes().dispatchLane(lane);
    // Account, endpoint and chat are cleared along with the status, so the row carries no trace of
    // the lane that had taken it.
    QCOMPARE(w.row(row), QStringLiteral("pending|0|0|"));
    // The reason stays on the row, but the attempt counter is still 0: a start that could not be
    // recorded does not use up one of its attempts.
    QCOMPARE(
        w.f.scalar(QStringLiteral("SELECT last_error||'|'||attempts FROM campaign_queue WHERE id=?"), {row}).toString(),
        QStringLiteral("ثبت حسابرسی شروع تلاش ناموفق بود.|0"));
    QCOMPARE(w.f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts")).toInt(), 0);
    QVERIFY(w.f.run().state().paused() && !w.f.run().state().running());
    QCOMPARE(w.f.run().state().status(), QStringLiteral("ثبت اتمیک شروع ارسال همزمان ناموفق بود؛ کمپین متوقف شد."));
    QCOMPARE(w.f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {w.campaign}).toString(),
             QStringLiteral("paused"));
    // The lane in memory has to be released together with the row, or it would stay busy with a
    // request that was never sent.
    QVERIFY(!lane.busy && lane.queueId == 0);
}

// In a tick of two lanes, one lane's attempt start cannot be written: nothing of the tick is
// stored (neither lane's attempt, nor the other lane's row taken), no lane sends, both rows are
// due again and the campaign is paused.
void TestCampaignLaneDispatch::failedAttemptStartUndoesTheWholeTick()
{
    Dispatch w;
    QVERIFY(w.open());
    const qint64 other = w.f.addReadyBot(QStringLiteral("Bot 2"));
    QVERIFY(other > 0);
    const qint64 first = w.addRow(w.bot, QStringLiteral("u0first"));
    const qint64 refused = w.addRow(other, QStringLiteral("u0second"));
    // The trigger refuses only the second contact, so the first lane's start is valid by itself.
    // The id is put into the SQL text because SQLite does not allow bound parameters inside a
    // trigger.
    QVERIFY(w.f.exec(QStringLiteral("CREATE TRIGGER refuse_start BEFORE INSERT ON campaign_audit WHEN "
                                    "NEW.action='delivery_attempt_started' AND NEW.contact_id=%1 BEGIN "
                                    "SELECT RAISE(ABORT,'no audit'); END")
                         .arg(w.contactOf(refused))));
    CampaignRun &m = w.f.run();
    // Called only to create and refresh the two lanes. The references are dropped, and the checks
    // below go through the state.
    w.lane(w.bot);
    w.lane(other);
    // The pump serves the lanes as one tick in concurrent mode, so both attempt starts share one
    // fate; calling dispatchLane for each lane would not show that.
    m.lanes().state().concurrentMode = true;
    m.lanes().pumpConcurrentPool();

    // Nothing was wrong with this row. It is pending again because its start was undone together
    // with the refused one.
    QCOMPARE(w.row(first), QStringLiteral("pending|0|0|"));
    QCOMPARE(w.row(refused), QStringLiteral("pending|0|0|"));
    QCOMPARE(w.f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts")).toInt(), 0);
    QCOMPARE(w.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action='delivery_attempt_started'"))
                 .toInt(),
             0);
    QCOMPARE(w.f.scalar(QStringLiteral("SELECT last_error||'|'||attempts FROM campaign_queue WHERE id=?"), {refused})
                 .toString(),
             QStringLiteral("ثبت حسابرسی شروع تلاش ناموفق بود.|0"));
    // Makes sure that both lanes are still there, since the loop below would also pass over an
    // empty container.
    QVERIFY(m.lanes().state().lanes.contains(w.bot) && m.lanes().state().lanes.contains(other));
    for (const ConcurrentLane &lane : std::as_const(m.lanes().state().lanes))
        QVERIFY(!lane.busy && lane.queueId == 0);
    QVERIFY(m.lanes().state().requestLaneIndex.isEmpty());
    QVERIFY(m.state().paused() && !m.state().running());
    QCOMPARE(m.state().status(), QStringLiteral("ثبت اتمیک شروع ارسال همزمان ناموفق بود؛ کمپین متوقف شد."));
    QCOMPARE(w.server.requestCount(QStringLiteral("sendMessage")), 0);
}

// The lease looks at no more than fifty due rows, and excluded ones take up places among them.
// Rows 0 to 49 are excluded and row 50 is free, yet the lane finds nothing while all fifty stand
// in front of it.
void TestCampaignLaneDispatch::excludedRowsHoldTheLane()
{
    Dispatch w;
    QVERIFY(w.open());
    QList<qint64> rows;
    for (int i = 0; i < 51; ++i)
        rows.append(w.addRow(w.bot, QStringLiteral("u0c%1").arg(i)));
    for (int i = 0; i < 50; ++i)
        w.f.run().lanes().state().laneExclusions.insert(exclusionKey(rows.at(i), w.bot));
    ConcurrentLane &lane = w.lane(w.bot);
    QVERIFY(!w.f.run().lanes().leaseNextQueueRow(lane));
    QCOMPARE(w.row(rows.last()).section(QLatin1Char('|'), 0, 0), QStringLiteral("pending"));
    // Once one of them has left the queue, the row behind the fifty is reached.
    QVERIFY(w.f.exec(QStringLiteral("UPDATE campaign_queue SET status='failed' WHERE id=?"), {rows.first()}));
    // Only the lease is run, so the row is assigned to the lane without an attempt or a send.
    QVERIFY(w.f.run().lanes().leaseNextQueueRow(lane));
    QCOMPARE(lane.queueId, rows.last());
}

// A lane sends only while its account is live and the gate lets it.
void TestCampaignLaneDispatch::laneWaitsForItsAccount()
{
    Dispatch w;
    QVERIFY(w.open());
    const qint64 row = w.addRow(w.personal, QStringLiteral("u0dest"));
    ConcurrentLane &lane = w.lane(w.personal);
    // Written after the lane was refreshed, so dispatchLane itself has to notice the account's
    // present state. The match is case-sensitive: "Connected" does not count as live.
    QVERIFY(w.f.exec(QStringLiteral("UPDATE communication_accounts SET transport_state='Connected' WHERE id=?"),
                     {w.personal}));
    w.f.run().lanes().dispatchLane(lane);
    QCOMPARE(w.row(row).section(QLatin1Char('|'), 0, 0), QStringLiteral("pending"));
    QVERIFY(w.f.exec(QStringLiteral("UPDATE communication_accounts SET transport_state='connected' WHERE id=?"),
                     {w.personal}));
    // The account is live again, so the only thing holding the lane now is the rest period, which
    // ends 60 seconds ahead of the fixture's clock.
    QVERIFY(w.f.exec(QStringLiteral("UPDATE account_policies SET rest_until=? WHERE account_id=?"),
                     {CampaignTime::isoUtc(w.f.clock.nowMs() + 60'000), w.personal}));
    w.f.run().lanes().dispatchLane(lane);
    QCOMPARE(w.row(row).section(QLatin1Char('|'), 0, 0), QStringLiteral("pending"));
    // One millisecond is enough to hold the lane. The rest period is cleared next, which leaves
    // the lane's own send time as the only obstacle.
    lane.nextSendAtMs = w.f.clock.nowMs() + 1;
    QVERIFY(w.f.exec(QStringLiteral("UPDATE account_policies SET rest_until=''")));
    w.f.run().lanes().dispatchLane(lane);
    QCOMPARE(w.row(row).section(QLatin1Char('|'), 0, 0), QStringLiteral("pending"));
    // None of the three calls opened an attempt: a waiting lane leaves the row untouched instead
    // of failing it.
    QVERIFY(w.attempt(row).isEmpty());
}

QTEST_GUILESS_MAIN(TestCampaignLaneDispatch)
#include "tst_campaignlanedispatch.moc"
