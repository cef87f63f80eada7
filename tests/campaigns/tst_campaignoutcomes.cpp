/*
 * Puts a campaign row into the middle of a send, hands the handlers an answer for it, and compares
 * the database and the in-memory run state with what that answer should leave. sendingRow builds
 * the rows and must come first, because awaitSequential and awaitLane copy its ids into the pump
 * or a lane. An answer is matched by request id against that in-memory state, and its effects are
 * then read back from the queue row, its attempt, the audit log, the account's counters and the
 * campaign status. Some cases add a trigger that refuses a write, so that storing the outcome
 * fails halfway.
 */
#include "botapi/ririrovez.h"
#include "campaignfixture.h"

#include <QSignalSpy>
#include <QtTest>

// The handlers of send outcomes: the Bot API client's answers for the sequential send and the
// lanes, and the personal-account results from the outbox's poll and the registry's signal.
// Each case starts from a row being sent with its attempt, as the pump or a lane leaves it.

namespace {

// sendingRow compares its provider with this value alone; anything else gets a personal account.
const QString kBot = QStringLiteral("rubika_bot_api");
const QString kPersonal = QStringLiteral("rubika_user_account");
// One chat id serves the contact, the queue row, the attempt, the pump or lane state and the
// outbox row, so the chat is never the reason an answer fails to match.
const QString kChat = QStringLiteral("u0sara");

// Ids of the database rows behind one send, passed by const reference or copied. They stay zero
// until sendingRow has inserted the rows, so a default-constructed value refers to nothing.
struct Send
{
    qint64 campaign = 0;
    qint64 account = 0;
    qint64 contact = 0;
    qint64 row = 0;
    qint64 attempt = 0;
};

// A running campaign whose one row is being sent over a ready account of the provider.
Send sendingRow(CampaignFixture &f, const QString &provider, int autoRetryCount = 0)
{
    Send s;
    // The account comes first because its id goes into both the queue row and the attempt below.
    s.account = provider == kBot ? f.addReadyBot(QStringLiteral("A")) : f.addReadyPersonal(QStringLiteral("P"));
    s.contact = f.addContact(QStringLiteral("Sara"), QStringLiteral("+989121234567"), kChat);
    s.campaign =
        f.addCampaign(QStringLiteral("running"), QStringLiteral("Live"), QStringLiteral("2025-01-01T10:00:00.000Z"), 1);
    f.select(s.campaign, s.contact);
    // The row is inserted already in 'sending' with attempts at 1, which agrees with attempt_no 1
    // below. auto_retry_count is the one value a case varies: 3 makes a transient personal error
    // final, while 0 leaves it a retry.
    f.exec(
        QStringLiteral("INSERT INTO campaign_queue(campaign_id,contact_id,status,attempts,auto_retry_count,account_id,"
                       "delivery_chat_id,message_snapshot) VALUES(?,?,'sending',1,?,?,?,'Hi')"),
        {s.campaign, s.contact, autoRetryCount, s.account, kChat});
    // The highest id is the row just inserted, as a case calls this helper once on its own
    // fixture.
    s.row = f.scalar(QStringLiteral("SELECT MAX(id) FROM campaign_queue")).toLongLong();
    // The attempt is open ('sending') and carries req-1, the request id that awaitSequential gives
    // the pump. An attempt that is already settled would make the answer stale instead of storing
    // it.
    f.exec(QStringLiteral("INSERT INTO delivery_attempts(queue_id,attempt_no,account_id,chat_id_snapshot,status,"
                          "request_id) VALUES(?,1,?,?,'sending','req-1')"),
           {s.row, s.account, kChat});
    s.attempt = f.scalar(QStringLiteral("SELECT MAX(id) FROM delivery_attempts")).toLongLong();
    f.attachSenders();
    // The in-memory run is adopted after the rows exist. The cases later check this state and the
    // status column of campaigns separately, since a pause has to reach both.
    f.run().state().adoptRun(s.campaign, true, false);
    return s;
}

// The sequential pump's state while the row's send is in flight.
void awaitSequential(CampaignFixture &f, const Send &s, bool perRow, bool personal = false)
{
    // A reference, so the assignments below change the pump's own state and not a copy.
    SequentialSend &d = f.run().pump().send();
    d.currentQueueId = s.row;
    d.currentContactId = s.contact;
    d.currentAttemptId = s.attempt;
    // Bot answers are compared with this id. A case that wants its answer accepted has to send
    // req-1 while sendInFlight is set.
    d.currentRequestId = QStringLiteral("req-1");
    d.currentDeliveryChatId = kChat;
    d.sendInFlight = true;
    // The account id and the per-row flag decide what happens to the sender afterwards: a per-row
    // sender may be released, which sets the id back to 0, while a fixed one stays for the next
    // row.
    f.run().senderChoice().sender().senderAccountId = s.account;
    f.run().senderChoice().sender().senderChosenPerRow = perRow;
    // A personal send is awaited under its own id, p-1, which is also the request_id of the outbox
    // row in the timeout case. While personalRequestInFlight is set, a bot answer for req-1 is
    // ignored.
    if (personal) {
        d.personalRequestInFlight = true;
        d.personalSendAccepted = true;
        d.personalSendRequestId = QStringLiteral("p-1");
    }
}

// A busy lane holding the row, registered under its request id.
ConcurrentLane &awaitLane(CampaignFixture &f, const Send &s, const QString &provider)
{
    LaneSet &d = f.run().lanes().state();
    d.concurrentMode = true;
    ConcurrentLane lane;
    lane.accountId = s.account;
    lane.campaignId = s.campaign;
    lane.queueId = s.row;
    lane.attemptId = s.attempt;
    lane.contactId = s.contact;
    lane.providerType = provider;
    lane.chatId = kChat;
    lane.busy = true;
    // The index maps a request id to the account whose lane waits for it. A bot lane is registered
    // under requestId and a personal lane under personalRequestId, so lane-req finds only a bot
    // lane and p-lane only a personal one.
    if (provider == kBot) {
        lane.requestId = QStringLiteral("lane-req");
        d.requestLaneIndex.insert(lane.requestId, s.account);
    } else {
        lane.requestId = QStringLiteral("lane-req");
        lane.personalRequestId = QStringLiteral("p-lane");
        lane.awaitingPersonalResult = true;
        d.requestLaneIndex.insert(lane.personalRequestId, s.account);
    }
    // The container stores its own copy, so the returned reference has to be to that element and
    // not to the local lane. A second call for the same account replaces the earlier lane, which
    // the personal lane case uses for its second attempt.
    d.lanes.insert(s.account, lane);
    return d.lanes[s.account];
}

// Reads the stored status, so a handler that changed only its in-memory state would not satisfy a
// check.
QString rowStatus(CampaignFixture &f, const Send &s)
{
    return f.scalar(QStringLiteral("SELECT status FROM campaign_queue WHERE id=?"), {s.row}).toString();
}

// Lists the audit actions in the order they were written. The automatic safety pause is left out
// by default, so that an expected list names just the entries of the outcome itself.
QStringList audit(CampaignFixture &f, const QString &except = QStringLiteral("campaign_safety_auto_paused"))
{
    return f.rows(QStringLiteral("SELECT action FROM campaign_audit WHERE action<>? ORDER BY id"), {except});
}

// The counter belongs to the account's policy row. It shows whether an answer was taken as a rate
// limit, even where the queue row looks like one with an ordinary failure.
int rateEvents(CampaignFixture &f, const Send &s)
{
    return f
        .scalar(QStringLiteral("SELECT rate_limit_events_today FROM account_policies WHERE account_id=?"), {s.account})
        .toInt();
}

} // namespace

// Each case opens its own fixture, so the cases share no rows or run state and may run in any
// order. Qt Test pairs a slot with the one named the same plus _data and runs it once per row of
// that table.
class TestCampaignOutcomes : public QObject
{
    Q_OBJECT

private slots:
    void sequentialBotOutcome_data();
    void sequentialBotOutcome();
    void foreignAnswersAreIgnored_data();
    void foreignAnswersAreIgnored();
    void repeatedAndLateAnswersChangeNothing();
    void unstoredBotOutcomePauses_data();
    void unstoredBotOutcomePauses();
    void failedRouteFallbackPauses();

    void laneBotOutcome_data();
    void laneBotOutcome();
    void laneDuplicateOnlyFreesTheLane();
    void unstoredLaneTextKeepsItsRequest();

    void sequentialPersonalOutcome_data();
    void sequentialPersonalOutcome();
    void personalRearmFollowsThePolicy_data();
    void personalRearmFollowsThePolicy();
    void timedOutPersonalSendIsUncertainForGood();
    void personalStartNeedsItsInputs();

    void lanePersonalResults();
    void lanePollSettlesUnknownAsUncertain();
};

// ---- the sequential bot send ----

void TestCampaignOutcomes::sequentialBotOutcome_data()
{
    // In this table answer is the message id on success and the error text otherwise. An empty
    // route means no route was recorded, an empty statusText means the status line must stay as it
    // was, and delayMs -1 means the pump's timer must be stopped, while 0 still means an active
    // timer.
    QTest::addColumn<bool>("media");
    QTest::addColumn<bool>("perRow");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("storedError");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("statusText");

    const QStringList started{};
    // Stands in for an empty error, so that last_error is not left blank on a failed row.
    const QString unknownApi = QStringLiteral("خطای نامشخص API");
    // With a fixed sender the next row waits 60000 ms. The per-row case below gets the same answer
    // and waits only 100 ms, as the next row chooses its sender afresh.
    QTest::newRow("text sent, fixed sender") << false << false << true << "m-77"
                                             << "sent"
                                             << "" << QStringList{"message_sent"} << true << 60000 << "verified"
                                             << "";
    QTest::newRow("text sent, per-row sender") << false << true << true << "m-77"
                                               << "sent"
                                               << "" << QStringList{"message_sent"} << true << 100 << "verified"
                                               << "";
    // Same outcome as a text, but the route registry stays empty: in these rows a sent text marks
    // the route verified and a sent file does not.
    QTest::newRow("media sent") << true << false << true << "m-88"
                                << "sent"
                                << "" << QStringList{"media_sent"} << true << 60000 << ""
                                << "";
    // The row becomes 'retry' while its attempt is closed as failed, so a later try needs a new
    // attempt. Two delays are at work: the row is due 30000 ms from now, and the pump looks for
    // its next row after 60000 ms.
    QTest::newRow("text transient") << false << false << false << "SERVER_ERROR"
                                    << "retry"
                                    << "SERVER_ERROR" << QStringList{"delivery_retry_scheduled"} << true << 60000 << ""
                                    << QStringLiteral("خطای موقت API ثبت شد؛ تلاش مجدد با تأخیر زمان\u200cبندی شد.");
    QTest::newRow("media transient") << true << false << false << "SERVER_ERROR"
                                     << "retry"
                                     << "SERVER_ERROR" << QStringList{"media_retry_scheduled"} << true << 60000 << ""
                                     << QStringLiteral("خطای موقت رسانه ثبت شد؛ تلاش مجدد با تأخیر زمان\u200cبندی شد.");
    // A rate limit is not turned into a retry here: the row fails and the account's counter rises.
    // The run goes on after 100 ms because the limit concerns this connection alone. The 3 in the
    // answer shows up in none of the expected values.
    QTest::newRow("rate limited, per-row sender")
        << false << true << false << "HTTP_STATUS_429|RETRY_AFTER=3"
        << "failed"
        << "HTTP_STATUS_429|RETRY_AFTER=3" << QStringList{"delivery_failed"} << true << 100 << ""
        << QStringLiteral("محدودیت نرخ فقط روی اتصال جاری اعمال شد؛ سایر اتصالات مستقل ادامه می\u200cدهند.");
    // A refused token would fail the following rows in the same way, so the run pauses and the
    // timer stops instead of going through the queue.
    QTest::newRow("text auth") << false << false << false << "HTTP_STATUS_401"
                               << "failed"
                               << "HTTP_STATUS_401" << QStringList{"delivery_failed"} << false << -1 << ""
                               << QStringLiteral("خطای دسترسی یا اعتبار توکن؛ کمپین متوقف شد");
    QTest::newRow("media auth") << true << false << false << "HTTP_STATUS_401"
                                << "failed"
                                << "HTTP_STATUS_401" << QStringList{"media_failed"} << false << -1 << ""
                                << QStringLiteral("خطای دسترسی فایل یا توکن؛ کمپین متوقف شد");
    // After a timeout the message may or may not have been delivered. Row and attempt both become
    // 'uncertain' and the run pauses; a retry could send the text twice.
    QTest::newRow("text uncertain") << false << false << false << "NETWORK_ERROR: timeout"
                                    << "uncertain"
                                    << "NETWORK_ERROR: timeout" << QStringList{"delivery_uncertain"} << false << -1
                                    << ""
                                    << QStringLiteral(
                                           "نتیجه درخواست نامشخص است؛ برای جلوگیری از ارسال تکراری کمپین متوقف شد");
    // An uncertain file send is audited as delivery_uncertain, the same action as for a text,
    // although the other failures of a file have media_ actions of their own.
    QTest::newRow("media uncertain") << true << false << false << "UPLOAD_TIMEOUT"
                                     << "uncertain"
                                     << "UPLOAD_TIMEOUT" << QStringList{"delivery_uncertain"} << false << -1 << ""
                                     << QStringLiteral("نتیجه ارسال فایل نامشخص است؛ کمپین متوقف شد");
    // An empty error is an ordinary failure: the default text is stored, the run goes on and the
    // status line is untouched.
    QTest::newRow("text without error text")
        << false << false << false << ""
        << "failed" << unknownApi << QStringList{"delivery_failed"} << true << 60000 << ""
        << "";
    // Two spaces count as no error text, and a file has a default text of its own.
    QTest::newRow("media with a blank error")
        << true << false << false << "  "
        << "failed" << QStringLiteral("ارسال فایل ناموفق بود") << QStringList{"media_failed"} << true << 60000 << ""
        << "";
    // A refused destination marks the route unavailable. With a fixed sender no other connection
    // can take the row, so it fails and the run moves on to the next.
    QTest::newRow("route refused, fixed sender")
        << false << false << false << "INVALID_INPUT"
        << "failed"
        << "INVALID_INPUT" << QStringList{"delivery_failed"} << true << 60000 << "unavailable"
        << "";
    // The same refusal with a per-row sender puts the row back to 'pending' for another
    // connection. The attempt's failure and the fallback are audited as two entries in that order,
    // last_error explains the return, and the pump fires at once with delay 0.
    QTest::newRow("route refused, per-row sender")
        << false << true << false << "INVALID_INPUT"
        << "pending"
        << QStringLiteral("Bot API مسیر/مقصد را با INVALID_INPUT "
                          "رد کرد؛ اتصال دیگری باید برای همین "
                          "گیرنده امتحان شود.")
        << QStringList{"delivery_failed", "delivery_route_fallback"} << true << 0 << "unavailable"
        << "";
    // The file is unreadable for every recipient alike, so the run pauses after the first failure.
    // The error text is appended to the status line.
    QTest::newRow("media file refused locally")
        << true << false << false << "FILE_NOT_FOUND"
        << "failed"
        << "FILE_NOT_FOUND" << QStringList{"media_failed"} << false << -1 << ""
        << QStringLiteral("خطای محلی هنگام آماده\u200cسازی رسانه رخ داد؛ پس از ثبت تلاش ناموفق کمپین متوقف شد تا همان "
                          "خطا برای تمام گیرندگان تکرار نشود. FILE_NOT_FOUND");
    // A storage word in the answer's text does not pause the sequential send. The same text on a
    // lane does, as the lane table shows.
    QTest::newRow("storage text goes on") << false << false << false << "SQLITE_FULL"
                                          << "failed"
                                          << "SQLITE_FULL" << QStringList{"delivery_failed"} << true << 60000 << ""
                                          << "";
}

void TestCampaignOutcomes::sequentialBotOutcome()
{
    QFETCH(bool, media);
    QFETCH(bool, perRow);
    QFETCH(bool, success);
    QFETCH(QString, answer);
    QFETCH(QString, status);
    QFETCH(QString, storedError);
    QFETCH(QStringList, actions);
    QFETCH(bool, runs);
    QFETCH(int, delayMs);
    QFETCH(QString, route);
    QFETCH(QString, statusText);
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const Send s = sendingRow(f, kBot);
    awaitSequential(f, s, perRow);
    // Stands for the Bot API connection. No request is made through it: the case emits its signals
    // by hand, as if the service had answered.
    RiriroVez client;
    client.setBotToken(QStringLiteral("token-A"));
    // The handlers hear the client only once it is set here, so this has to precede the emit.
    f.run().senderChoice().setApi(&client);
    // Taken before the answer, because rows with an empty statusText expect exactly this text
    // afterwards.
    const QString before = f.run().state().status();
    // Created after the setup, so it counts only the changes announced while the answer is
    // handled.
    QSignalSpy data(&f.run().state(), &CampaignRunState::dataChanged);

    // Files and texts arrive through different signals. A file's message id or error is one
    // string, while a text's id sits in the result object and its error in the last argument. No
    // event loop runs before the checks, so the handling must be complete when emit returns.
    if (media)
        emit client.fileSentTracked(QStringLiteral("req-1"), success, answer);
    else
        emit client.apiResponseTracked(QStringLiteral("req-1"), QStringLiteral("sendMessage"), success,
                                       success ? QJsonObject{{QStringLiteral("message_id"), answer}} : QJsonObject{},
                                       QString(), answer);

    QCOMPARE(rowStatus(f, s), status);
    // No WHERE is needed, as the table holds a single row.
    QCOMPARE(f.scalar(QStringLiteral("SELECT last_error FROM campaign_queue")).toString(), storedError);
    QCOMPARE(f.scalar(QStringLiteral("SELECT message_id FROM campaign_queue")).toString(),
             success ? answer : QString());
    // The attempt knows fewer endings than the row: 'retry', 'pending' and 'failed' all close it
    // as failed, and only 'sent' and 'uncertain' are carried over.
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM delivery_attempts")).toString(),
             success                                ? QStringLiteral("sent")
             : status == QLatin1String("uncertain") ? status
                                                    : QStringLiteral("failed"));
    QCOMPARE(audit(f), actions);
    // The first entry is the attempt's own outcome. In the fallback case the requeue entry follows
    // it, so the order matters.
    const QString detail = f.scalar(QStringLiteral("SELECT detail FROM campaign_audit ORDER BY id LIMIT 1")).toString();
    // A success is audited with the queue row's id. A retry carries its due time, which is the
    // fixture clock plus 30000 ms, so the result does not depend on the real time.
    if (success)
        QCOMPARE(detail, QString::number(s.row));
    else if (status == QLatin1String("retry"))
        QCOMPARE(detail,
                 QStringLiteral("SERVER_ERROR;next_retry_at=%1").arg(CampaignTime::isoUtc(f.clock.nowMs() + 30000)));
    // The wait ends whatever the outcome was, which is what lets a repeated answer be recognised
    // and dropped.
    QVERIFY(!f.run().pump().send().sendInFlight);
    QVERIFY(f.run().pump().send().currentRequestId.isEmpty());
    QCOMPARE(f.run().state().running(), runs);
    // A run that stops here is paused, so that it can be resumed, and the stored campaign status
    // agrees with it.
    QCOMPARE(f.run().state().paused(), !runs);
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns")).toString(),
             runs ? QStringLiteral("running") : QStringLiteral("paused"));
    QCOMPARE(f.run().pump().timer().isActive(), delayMs >= 0);
    // The expected delay passes through the same scaling as the pump's, so the table can hold
    // unscaled milliseconds.
    if (delayMs >= 0)
        QCOMPARE(f.run().pump().timer().interval(), TimeScale::scaled(delayMs));
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM bot_route_registry")).toString(), route);
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT sent_today FROM account_policies WHERE account_id=?"), {s.account}).toInt(),
        success ? 1 : 0);
    // HTTP_STATUS_429 is the only rate limit in this table, so its text alone predicts the
    // counter.
    QCOMPARE(rateEvents(f, s), answer.contains(QLatin1String("429")) ? 1 : 0);
    QCOMPARE(f.run().state().status(), statusText.isEmpty() ? before : statusText);
    QVERIFY(!data.isEmpty());
    // A sender chosen for the row is let go after a success, a rate limit or a route refusal.
    const bool released =
        perRow && (success || answer.contains(QLatin1String("429")) || status == QLatin1String("pending"));
    // Example: the per-row 429 case leaves no client and account 0, so the next row must choose
    // again. The fixed-sender cases keep both, even when the run has paused.
    QCOMPARE(f.run().senderChoice().api() == nullptr, released);
    QCOMPARE(f.run().senderChoice().accountId(), released ? 0 : s.account);
}

void TestCampaignOutcomes::foreignAnswersAreIgnored_data()
{
    // Each row spoils one condition for accepting an answer and leaves the others valid, so a
    // check that goes missing in the handlers shows up as its own failure.
    QTest::addColumn<bool>("media");
    QTest::addColumn<QString>("requestId");
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("personalAwaited");
    QTest::addColumn<bool>("inFlight");
    QTest::newRow("another request") << false << "req-2"
                                     << "sendMessage" << false << true;
    // The request id is right, but the answer belongs to a different call. The id alone is not
    // enough to settle a message.
    QTest::newRow("another method") << false << "req-1"
                                    << "getMe" << false << true;
    // While the pump waits for a personal result, a bot answer must not settle the row, even with
    // the matching id.
    QTest::newRow("personal result awaited") << false << "req-1"
                                             << "sendMessage" << true << true;
    QTest::newRow("nothing in flight") << false << "req-1"
                                       << "sendMessage" << false << false;
    QTest::newRow("file of another request") << true << "req-2"
                                             << "" << false << true;
    // An empty id must not be taken for the awaited one, or a file answer without an id could
    // settle whichever row is in flight.
    QTest::newRow("file without request id") << true << ""
                                             << "" << false << true;
}

void TestCampaignOutcomes::foreignAnswersAreIgnored()
{
    QFETCH(bool, media);
    QFETCH(QString, requestId);
    QFETCH(QString, method);
    QFETCH(bool, personalAwaited);
    QFETCH(bool, inFlight);
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const Send s = sendingRow(f, kBot);
    awaitSequential(f, s, false);
    // These overrides follow awaitSequential because it sets the state of an accepted send, from
    // which each case then departs.
    f.run().pump().send().personalRequestInFlight = personalAwaited;
    f.run().pump().send().sendInFlight = inFlight;
    if (!inFlight)
        f.run().pump().send().currentRequestId = QStringLiteral("req-1");
    // The slots are called directly, so this case needs no client. Every answer reports success;
    // one wrongly accepted would turn the row to 'sent'.
    if (media)
        f.run().botAnswers().onFileSentTracked(requestId, true, QStringLiteral("m-1"));
    else
        f.run().botAnswers().onApiResponse(requestId, method, true,
                                           {{QStringLiteral("message_id"), QStringLiteral("m-1")}}, {}, {});
    QCOMPARE(rowStatus(f, s), QStringLiteral("sending"));
    // Ignoring an answer must also leave the wait intact. Clearing the flag or the id here would
    // make the real answer, when it comes, look foreign too.
    QCOMPARE(f.run().pump().send().sendInFlight, inFlight);
    QCOMPARE(f.run().pump().send().currentRequestId, QStringLiteral("req-1"));
    QVERIFY(audit(f).isEmpty());
    // An active timer would mean the pump is about to take another row while this one is still
    // being sent.
    QVERIFY(!f.run().pump().timer().isActive());
}

void TestCampaignOutcomes::repeatedAndLateAnswersChangeNothing()
{
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const Send s = sendingRow(f, kBot);
    awaitSequential(f, s, false);
    // The id arrives as the JSON number 501 and must be stored as the text "501"; reading it as a
    // string only would lose it.
    f.run().botAnswers().onApiResponse(QStringLiteral("req-1"), QStringLiteral("sendMessage"), true,
                                       {{QStringLiteral("message_id"), 501}}, {}, {});
    QCOMPARE(f.scalar(QStringLiteral("SELECT message_id FROM campaign_queue")).toString(), QStringLiteral("501"));
    // The same answer again: the send is no longer awaited.
    f.run().botAnswers().onApiResponse(QStringLiteral("req-1"), QStringLiteral("sendMessage"), false, {}, {},
                                       QStringLiteral("late"));
    // An answer that still finds the send awaited but its row settled is stale.
    awaitSequential(f, s, false);
    // The expectation must be registered before the call, and Qt Test fails the case if the
    // message does not appear. So this also proves that the answer got as far as the stored
    // outcome and was refused there.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Outcome already committed; stale callback ignored"));
    f.run().botAnswers().onApiResponse(QStringLiteral("req-1"), QStringLiteral("sendMessage"), false, {}, {},
                                       QStringLiteral("late"));
    // Status, message id and error are compared together: a late failure must not overwrite 'sent'
    // or leave its text in last_error.
    QCOMPARE(f.rows(QStringLiteral("SELECT status,message_id,last_error FROM campaign_queue")),
             QStringList{"sent|501|"});
    QCOMPARE(audit(f), QStringList{"message_sent"});
    // The success is counted once; a second count would use up the account's daily allowance for a
    // message that was not sent.
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT sent_today FROM account_policies WHERE account_id=?"), {s.account}).toInt(), 1);
}

void TestCampaignOutcomes::unstoredBotOutcomePauses_data()
{
    QTest::addColumn<bool>("media");
    QTest::addColumn<QString>("text");
    // Text and file have separate status texts, which shows which handler met the failure.
    QTest::newRow("text")
        << false
        << QStringLiteral("ثبت اتمیک نتیجه ارسال ناموفق بود؛ کمپین متوقف شد و وضعیت برای بازیابی ایمن باقی ماند");
    QTest::newRow("media")
        << true
        << QStringLiteral("ثبت اتمیک نتیجه ارسال فایل ناموفق بود؛ کمپین متوقف شد و وضعیت برای بررسی محفوظ ماند");
}

void TestCampaignOutcomes::unstoredBotOutcomePauses()
{
    QFETCH(bool, media);
    QFETCH(QString, text);
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const Send s = sendingRow(f, kBot);
    awaitSequential(f, s, false);
    // The file refuses the attempt's update: the outcome transaction rolls back as a whole.
    QVERIFY(f.exec(QStringLiteral("CREATE TRIGGER refuse_attempt BEFORE UPDATE ON delivery_attempts BEGIN "
                                  "SELECT RAISE(ABORT,'disk refused'); END")));
    // This message names the attempt's update, so it was that step and not the queue row's that
    // failed.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Attempt outcome update failed or stale row"));
    if (media)
        f.run().botAnswers().onFileSentTracked(QStringLiteral("req-1"), true, QStringLiteral("m-1"));
    else
        f.run().botAnswers().onApiResponse(QStringLiteral("req-1"), QStringLiteral("sendMessage"), true,
                                           {{QStringLiteral("message_id"), QStringLiteral("m-1")}}, {}, {});
    // Both records still say 'sending' although the answer was a success. The row is neither
    // counted as sent nor free to be sent again, and can be settled later.
    QCOMPARE(rowStatus(f, s), QStringLiteral("sending"));
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM delivery_attempts")).toString(), QStringLiteral("sending"));
    QVERIFY(audit(f).isEmpty());
    QVERIFY(!f.run().state().running());
    QVERIFY(f.run().state().paused());
    QCOMPARE(f.run().state().status(), text);
    // The pause is stored outside the failed transaction, and the trigger does not touch
    // campaigns, so this write goes through.
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns")).toString(), QStringLiteral("paused"));
    // Pump and safety timers are both stopped, since an active one could carry the run on past a
    // result that was not recorded.
    QVERIFY(!f.run().pump().timer().isActive());
    QVERIFY(!f.run().safety().timer().isActive());
}

void TestCampaignOutcomes::failedRouteFallbackPauses()
{
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const Send s = sendingRow(f, kBot);
    // The sender must be per row: with a fixed one the refusal just fails the row and no requeue
    // is tried.
    awaitSequential(f, s, true);
    // The trigger fires only for a change to 'pending'. Storing the row as 'failed' therefore
    // succeeds, and the second step, which gives the row back, is the one that breaks.
    QVERIFY(
        f.exec(QStringLiteral("CREATE TRIGGER refuse_requeue BEFORE UPDATE ON campaign_queue WHEN NEW.status='pending' "
                              "BEGIN SELECT RAISE(ABORT,'refused'); END")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\\[CampaignManager\\] SQL:"));
    f.run().botAnswers().onApiResponse(QStringLiteral("req-1"), QStringLiteral("sendMessage"), false, {}, {},
                                       QStringLiteral("INVALID_INPUT"));
    // The first step stays committed when the second fails. The row keeps a settled status, and
    // the run pauses because the recipient did not get the other connection.
    QCOMPARE(rowStatus(f, s), QStringLiteral("failed"));
    QVERIFY(f.run().state().paused());
    QCOMPARE(f.run().state().status(), QStringLiteral("تخصیص مسیر جایگزین پس از INVALID_INPUT ناموفق بود."));
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns")).toString(), QStringLiteral("paused"));
}

// ---- the lanes' bot sends ----

void TestCampaignOutcomes::laneBotOutcome_data()
{
    // The row column is status, account and retry time joined by bars. The 1 between bars stands
    // for the real account id and <retry> for the due time; <row> in detail stands for the queue
    // row's id. The case fills them in once the rows exist.
    QTest::addColumn<bool>("media");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<bool>("excluded");
    QTest::addColumn<QString>("route");

    QTest::newRow("text sent") << false << true << "m-1"
                               << "sent|1|"
                               << "message_sent_concurrent"
                               << "<row>" << true << false << "verified";
    // The spaces matter: the audit detail is the trimmed id, while the attempt keeps the answer as
    // it came.
    QTest::newRow("media sent") << true << true << " m-2 "
                                << "sent|1|"
                                << "media_sent_concurrent"
                                << "m-2" << true << false << "";
    // A transient error gives the row a due time, so it waits 30 seconds before it may be taken
    // again.
    QTest::newRow("text transient") << false << false << "TEMPORARY"
                                    << "retry|1|<retry>"
                                    << "delivery_retry_scheduled_concurrent"
                                    << "TEMPORARY" << true << false << "";
    // A rate limit on a lane keeps the row, unlike the sequential send, where it fails. The row
    // goes to 'retry' under the same account and with no due time; the account's rate counter
    // records the limit.
    QTest::newRow("text rate limited, back to the lane") << false << false << "FLOOD_WAIT"
                                                         << "retry|1|"
                                                         << "delivery_failed_concurrent"
                                                         << "FLOOD_WAIT" << true << false << "";
    QTest::newRow("media rate limited, back to the lane") << true << false << "HTTP_STATUS_429"
                                                          << "retry|1|"
                                                          << "media_failed_concurrent"
                                                          << "HTTP_STATUS_429" << true << false << "";
    // The account cannot send this row, so the pair of row and account is excluded and the run
    // goes on with the other lanes. The sequential send pauses on such an error.
    QTest::newRow("text auth excludes the pair") << false << false << "UNAUTHORIZED"
                                                 << "failed|1|"
                                                 << "delivery_failed_concurrent"
                                                 << "UNAUTHORIZED" << true << true << "";
    // A file with the same error fails its row but excludes nothing.
    QTest::newRow("media auth goes on") << true << false << "UNAUTHORIZED"
                                        << "failed|1|"
                                        << "media_failed_concurrent"
                                        << "UNAUTHORIZED" << true << false << "";
    QTest::newRow("text uncertain pauses") << false << false << "NETWORK_ERROR"
                                           << "uncertain|1|"
                                           << "delivery_uncertain_concurrent"
                                           << "NETWORK_ERROR" << false << false << "";
    // The row is uncertain though the audit action says media_failed_concurrent, so the row's
    // status tells the outcome and not the action.
    QTest::newRow("media uncertain pauses") << true << false << "UPLOAD_TIMEOUT"
                                            << "uncertain|1|"
                                            << "media_failed_concurrent"
                                            << "UPLOAD_TIMEOUT" << false << false << "";
    // The answer holds both a route refusal and a network word. The row becomes uncertain because
    // of the second, but the first decides the rest: the route is unavailable, the pair is
    // excluded and the run does not pause.
    QTest::newRow("uncertain route refusal is a route failure")
        << false << false << "INVALID_INPUT: network"
        << "uncertain|1|"
        << "delivery_uncertain_concurrent"
        << "INVALID_INPUT: network" << true << true << "unavailable";
    // For a text on a lane a storage error pauses the run. The file row below, with the same
    // error, lets it go on.
    QTest::newRow("text storage pauses") << false << false << "SQLITE_FULL"
                                         << "failed|1|"
                                         << "delivery_failed_concurrent"
                                         << "SQLITE_FULL" << false << false << "";
    QTest::newRow("media storage goes on") << true << false << "SQLITE_FULL"
                                           << "failed|1|"
                                           << "media_failed_concurrent"
                                           << "SQLITE_FULL" << true << false << "";
    QTest::newRow("blank text error") << false << false << "  "
                                      << "failed|1|"
                                      << "delivery_failed_concurrent" << QStringLiteral("خطای نامشخص API") << true
                                      << false << "";
}

void TestCampaignOutcomes::laneBotOutcome()
{
    QFETCH(bool, media);
    QFETCH(bool, success);
    QFETCH(QString, answer);
    QFETCH(QString, row);
    QFETCH(QString, action);
    QFETCH(QString, detail);
    QFETCH(bool, runs);
    QFETCH(bool, excluded);
    QFETCH(QString, route);
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const Send s = sendingRow(f, kBot);
    awaitLane(f, s, kBot);
    // No sequential send is set up in this case, so the changes counted here come from the lane's
    // handling.
    QSignalSpy data(&f.run().state(), &CampaignRunState::dataChanged);
    // The answer reaches the lane through the sequential slots, which look the request id up.
    if (media)
        f.run().botAnswers().onFileSentTracked(QStringLiteral("lane-req"), success, answer);
    else
        f.run().botAnswers().onApiResponse(
            QStringLiteral("lane-req"), QStringLiteral("sendMessage"), success,
            success ? QJsonObject{{QStringLiteral("message_id"), answer}} : QJsonObject{}, {}, answer);
    // Example: for account 7, "retry|1|<retry>" becomes "retry|7|" followed by the time 30000 ms
    // after the fixture clock. An empty last field means no due time is stored.
    row.replace(QLatin1String("|1|"), QStringLiteral("|%1|").arg(s.account));
    row.replace(QLatin1String("<retry>"), CampaignTime::isoUtc(f.clock.nowMs() + 30000));
    QCOMPARE(f.rows(QStringLiteral("SELECT status,account_id,next_retry_at FROM campaign_queue")), QStringList{row});
    QCOMPARE(audit(f), QStringList{action});
    QCOMPARE(f.scalar(QStringLiteral("SELECT detail FROM campaign_audit")).toString(),
             detail == QLatin1String("<row>") ? QString::number(s.row) : detail);
    QCOMPARE(f.scalar(QStringLiteral("SELECT message_id FROM delivery_attempts")).toString(),
             success ? answer : QString());
    QCOMPARE(f.run().state().running(), runs);
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns")).toString(),
             runs ? QStringLiteral("running") : QStringLiteral("paused"));
    // The key joins row and account, so an exclusion bars this account from this row only and
    // leaves it free for other rows.
    QCOMPARE(f.run().lanes().state().laneExclusions.contains(exclusionKey(s.row, s.account)), excluded);
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM bot_route_registry")).toString(), route);
    // The retry rows of the table are two rate limits and one transient error. "TEMPORARY"
    // contains TEMP and so expects 0, while FLOOD_WAIT and HTTP_STATUS_429 expect 1.
    QCOMPARE(rateEvents(f, s),
             row.startsWith(QLatin1String("retry|")) && !answer.contains(QLatin1String("TEMP")) ? 1 : 0);
    // The lane is not removed after the outcome. It keeps its account and drops its row, ready for
    // the next one, even where the run has paused.
    const ConcurrentLane lane = f.run().lanes().state().lanes.value(s.account);
    QVERIFY(!lane.busy);
    QCOMPARE(lane.queueId, 0);
    QCOMPARE(lane.accountId, s.account);
    // The finished request must leave the index, or a repeated answer would still be led to this
    // account's lane.
    QVERIFY(f.run().lanes().state().requestLaneIndex.isEmpty());
    QVERIFY(!data.isEmpty());
}

void TestCampaignOutcomes::laneDuplicateOnlyFreesTheLane()
{
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const Send s = sendingRow(f, kBot);
    ConcurrentLane &lane = awaitLane(f, s, kBot);
    // Stores the outcome straight away without freeing the lane. The lane is still busy under
    // lane-req while its row is already settled, which is the state a duplicate answer has to cope
    // with.
    QVERIFY(f.run().outcomes().persistConcurrentOutcome(lane, QStringLiteral("sent"), QStringLiteral("m-1"), QString(),
                                                        QStringLiteral("message_sent_concurrent"), QStringLiteral("x"),
                                                        QString()));
    // Started after the first outcome, so it sees only what the duplicate causes.
    QSignalSpy data(&f.run().state(), &CampaignRunState::dataChanged);
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Duplicate delivery outcome ignored queue=\\d+ attempt=\\d+"));
    f.run().botAnswers().onApiResponse(QStringLiteral("lane-req"), QStringLiteral("sendMessage"), false, {}, {},
                                       QStringLiteral("FLOOD"));
    QCOMPARE(rowStatus(f, s), QStringLiteral("sent"));
    QCOMPARE(audit(f).size(), 1);
    // FLOOD would count as a rate limit if the answer were new. The zero shows that the duplicate
    // is recognised before the account is charged.
    QCOMPARE(rateEvents(f, s), 0);
    QVERIFY(!f.run().lanes().state().lanes.value(s.account).busy);
    QVERIFY(f.run().lanes().state().requestLaneIndex.isEmpty());
    // Nothing visible has changed, so no refresh is announced.
    QVERIFY(data.isEmpty());
    // A lane already free takes nothing more.
    f.run().botAnswers().onApiResponse(QStringLiteral("lane-req"), QStringLiteral("sendMessage"), false, {}, {},
                                       QStringLiteral("x"));
    QCOMPARE(audit(f).size(), 1);
}

void TestCampaignOutcomes::unstoredLaneTextKeepsItsRequest()
{
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const Send s = sendingRow(f, kBot);
    awaitLane(f, s, kBot);
    // Refuses every update of the queue row, so the outcome fails at its first record. The
    // sequential case above breaks at the attempt instead.
    QVERIFY(f.exec(QStringLiteral("CREATE TRIGGER refuse_row BEFORE UPDATE ON campaign_queue BEGIN "
                                  "SELECT RAISE(ABORT,'disk refused'); END")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Queue outcome UPDATE failed"));
    f.run().botAnswers().onApiResponse(QStringLiteral("lane-req"), QStringLiteral("sendMessage"), true,
                                       {{QStringLiteral("message_id"), QStringLiteral("m")}}, {}, {});
    QCOMPARE(rowStatus(f, s), QStringLiteral("sending"));
    QVERIFY(f.run().state().paused());
    QCOMPARE(f.run().state().status(), QStringLiteral("ثبت نتیجه ارسال همزمان ناموفق بود؛ کمپین متوقف شد."));
    // The lane is released although the result was not stored; the pause, not a busy lane, is what
    // holds back further sends.
    QVERIFY(!f.run().lanes().state().lanes.value(s.account).busy);
    // The request stays in the index, unlike after a stored outcome, so the id still leads to the
    // account it was sent from.
    QVERIFY(f.run().lanes().state().requestLaneIndex.contains(QStringLiteral("lane-req")));
}

// ---- personal accounts ----

void TestCampaignOutcomes::sequentialPersonalOutcome_data()
{
    // error and uncertain are separate inputs: the flag says whether the result is known at all,
    // and the text classifies a known failure. autoRetries is how many retries the row has already
    // had.
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("uncertain");
    QTest::addColumn<int>("autoRetries");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QString>("statusText");
    QTest::newRow("sent") << true << "" << false << 0 << "sent"
                          << "personal_message_sent" << true << "";
    QTest::newRow("transient, retries left")
        << false << "TEMPORARY" << false << 0 << "retry"
        << "personal_delivery_retry_scheduled" << true
        << QStringLiteral("خطای موقت حساب شخصی ثبت شد؛ تلاش مجدد زمان\u200cبندی شد.");
    // The same error as above on a row that has had three retries is final. Without such a limit a
    // lasting fault would keep the row coming back.
    QTest::newRow("transient, three retries had") << false << "TEMPORARY" << false << 3 << "failed"
                                                  << "personal_delivery_failed" << true << "";
    // The flag alone makes the row uncertain; the text "no answer" contains no network word.
    QTest::newRow("undetermined") << false << "no answer" << true << 0 << "uncertain"
                                  << "personal_delivery_uncertain" << false
                                  << QStringLiteral("نتیجه ارسال نامشخص است؛ کمپین برای جلوگیری از تکرار متوقف شد");
    // Without the flag the row fails, yet the network word still pauses the run. Row status and
    // pause are decided separately.
    QTest::newRow("network words alone fail the row")
        << false << "NETWORK down" << false << 0 << "failed"
        << "personal_delivery_failed" << false
        << QStringLiteral("نتیجه ارسال نامشخص است؛ کمپین برای جلوگیری از تکرار متوقف شد");
    // The row fails and the account's counter rises, but the run continues on the other
    // connections.
    QTest::newRow("rate limited") << false << "FLOOD_WAIT_30" << false << 0 << "failed"
                                  << "personal_delivery_failed" << true
                                  << QStringLiteral("این اتصال به\u200cدلیل محدودیت نرخ موقتاً کنار گذاشته شد؛ سایر "
                                                    "اتصالات کمپین ادامه می\u200cدهند.");
    QTest::newRow("account refused") << false << "AUTH_EXPIRED" << false << 0 << "failed"
                                     << "personal_delivery_failed" << false
                                     << QStringLiteral("خطای دسترسی یا اعتبار حساب؛ کمپین متوقف شد");
    // An empty error gets a personal-account text of its own in last_error, and the run goes on.
    QTest::newRow("refused without text") << false << "" << false << 0 << "failed"
                                          << "personal_delivery_failed" << true << "";
}

void TestCampaignOutcomes::sequentialPersonalOutcome()
{
    QFETCH(bool, success);
    QFETCH(QString, error);
    QFETCH(bool, uncertain);
    QFETCH(int, autoRetries);
    QFETCH(QString, status);
    QFETCH(QString, action);
    QFETCH(bool, runs);
    QFETCH(QString, statusText);
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const Send s = sendingRow(f, kPersonal, autoRetries);
    // The sender is per row in all these cases, so its release can be checked below for successes
    // and failures alike.
    awaitSequential(f, s, true, true);
    const QString before = f.run().state().status();
    // Calls the handler that the poll would call, so the outcome is tested without an outbox row.
    f.run().pump().handlePersonalOutcome(success, success ? QStringLiteral("personal:p-1") : QString(), error,
                                         uncertain);
    QCOMPARE(rowStatus(f, s), status);
    QCOMPARE(f.scalar(QStringLiteral("SELECT last_error FROM campaign_queue")).toString(),
             success           ? QString()
             : error.isEmpty() ? QStringLiteral("نتیجه ارسال حساب شخصی نامشخص است")
                               : error);
    QCOMPARE(f.scalar(QStringLiteral("SELECT message_id FROM campaign_queue")).toString(),
             success ? QStringLiteral("personal:p-1") : QString());
    QCOMPARE(audit(f), QStringList{action});
    QCOMPARE(f.run().state().running(), runs);
    QCOMPARE(f.run().state().paused(), !runs);
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns")).toString(),
             runs ? QStringLiteral("running") : QStringLiteral("paused"));
    QCOMPARE(f.run().state().status(), statusText.isEmpty() ? before : statusText);
    // The two error texts that do not stand for a limit, such as TEMPORARY, must leave the counter
    // at 0; only the FLOOD case expects 1.
    QCOMPARE(rateEvents(f, s), error.startsWith(QLatin1String("FLOOD")) ? 1 : 0);
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT sent_today FROM account_policies WHERE account_id=?"), {s.account}).toInt(),
        success ? 1 : 0);
    // All marks of the personal wait must be cleared together. A leftover personalRequestInFlight
    // would make the next bot answer look foreign.
    const SequentialSend &d = f.run().pump().send();
    QVERIFY(!d.sendInFlight && !d.personalRequestInFlight && !d.personalSendAccepted);
    QVERIFY(d.personalSendRequestId.isEmpty());
    // A per-row sender is released after each of these outcomes, including those that pause the
    // run.
    QCOMPARE(f.run().senderChoice().accountId(), 0);
    // Nothing is awaited any more, so the poll must not go on asking about p-1.
    QVERIFY(!f.run().personalSends().timer().isActive());
    QCOMPARE(f.run().pump().timer().isActive(), runs);
}

void TestCampaignOutcomes::personalRearmFollowsThePolicy_data()
{
    QTest::addColumn<bool>("perRow");
    QTest::addColumn<int>("minDelaySeconds");
    QTest::addColumn<int>("delayMs");
    // A per-row sender waits 100 ms whatever its policy says; the 60 seconds here are not used.
    QTest::newRow("per-row sender") << true << 60 << 100;
    QTest::newRow("thirty seconds") << false << 30 << 30000;
    // 100000 seconds would be 100,000,000 ms. The delay is capped at one day, 86,400,000 ms.
    QTest::newRow("beyond a day") << false << 100000 << 86400000;
}

void TestCampaignOutcomes::personalRearmFollowsThePolicy()
{
    QFETCH(bool, perRow);
    QFETCH(int, minDelaySeconds);
    QFETCH(int, delayMs);
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const Send s = sendingRow(f, kPersonal);
    // Set before the outcome, because the delay is worked out when the result is handled.
    QVERIFY(f.exec(QStringLiteral("UPDATE account_policies SET min_delay_seconds=? WHERE account_id=?"),
                   {minDelaySeconds, s.account}));
    awaitSequential(f, s, perRow, true);
    f.run().pump().handlePersonalOutcome(true, QStringLiteral("personal:p-1"), QString(), false);
    QVERIFY(f.run().pump().timer().isActive());
    QCOMPARE(f.run().pump().timer().interval(), TimeScale::scaled(delayMs));
    QCOMPARE(f.run().senderChoice().accountId(), perRow ? 0 : s.account);
}

void TestCampaignOutcomes::timedOutPersonalSendIsUncertainForGood()
{
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const Send s = sendingRow(f, kPersonal);
    awaitSequential(f, s, false, true);
    // The outbox row of the send, as the registry stored it when the bridge took the command.
    const qint64 nowSecs = f.clock.nowMs() / 1000;
    // Times are in seconds of the fixture clock, and the request id is the p-1 that
    // awaitSequential set. The poll finds the send by that id and judges its age by that clock.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO personal_outbox(account_id,chat_id,request_id,kind,payload_json,status,"
                                  "created_at,updated_at) VALUES(?,?,'p-1','campaign_text','{}','pending',?,?)"),
                   {s.account, kChat, nowSecs, nowSecs}));
    // At age 0 the pending outbox row says nothing yet, so the poll leaves the send alone.
    f.run().personalSends().pollPersonalCampaignRequest();
    QCOMPARE(rowStatus(f, s), QStringLiteral("sending"));
    // At 119 seconds the send is still awaited; two seconds more bring it to 121. The two polls
    // enclose the limit, so it lies above 119 and at or below 121 seconds.
    f.clock.advanceMs(119'000);
    f.run().personalSends().pollPersonalCampaignRequest();
    QCOMPARE(rowStatus(f, s), QStringLiteral("sending"));
    QVERIFY(f.run().pump().send().personalRequestInFlight);
    f.clock.advanceMs(2'000);
    f.run().personalSends().pollPersonalCampaignRequest();
    // The outbox cannot tell whether the message went out, so the timeout gives 'uncertain' and
    // not 'failed', and the run pauses.
    QCOMPARE(rowStatus(f, s), QStringLiteral("uncertain"));
    QCOMPARE(audit(f), QStringList{"personal_delivery_uncertain"});
    QVERIFY(f.run().state().paused());
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns")).toString(), QStringLiteral("paused"));
    QVERIFY(!f.run().personalSends().timer().isActive());
    // Neither the outbox's resend pass nor a later poll sends it again or changes it.
    f.accounts->setPersonalInboxActive(true);
    // An hour later the outbox row is old enough for any resend pass to look tempting, which makes
    // the unchanged result below meaningful.
    f.clock.advanceMs(3'600'000);
    f.accounts->outboxRetryTick();
    f.run().personalSends().pollPersonalCampaignRequest();
    // The outbox row still has its first request id and no attempts: a resend would have raised
    // the count and could have delivered the text twice.
    QCOMPARE(f.rows(QStringLiteral("SELECT status,request_id,attempts FROM personal_outbox")),
             QStringList{"pending|p-1|0"});
    QCOMPARE(rowStatus(f, s), QStringLiteral("uncertain"));
    QCOMPARE(audit(f).size(), 1);
}

void TestCampaignOutcomes::personalStartNeedsItsInputs()
{
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const Send s = sendingRow(f, kPersonal);
    // The personal flags stay unset, so personalSendAccepted is false at the start and must still
    // be false after the refusals.
    awaitSequential(f, s, false);
    const QString missing = QStringLiteral("اطلاعات لازم برای آغاز ارسال حساب شخصی کامل نیست.");
    // A chat id of blanks counts as missing, and so does account 0 below. Both are refused with
    // the same text before the registry is asked.
    QVERIFY(!f.run().pump().sendPersonalCampaignMessage(s.row, s.campaign, s.account, QStringLiteral("  "),
                                                        QStringLiteral("Hi")));
    QCOMPARE(f.run().pump().send().personalSendError, missing);
    QVERIFY(!f.run().pump().sendPersonalCampaignMessage(s.row, s.campaign, 0, kChat, QStringLiteral("Hi")));
    QCOMPARE(f.run().pump().send().personalSendError, missing);
    // The registry refuses an account that is not connected; nothing is stored or sent.
    QVERIFY(f.exec(QStringLiteral("UPDATE communication_accounts SET transport_state='disconnected' WHERE id=?"),
                   {s.account}));
    // All inputs are valid now, so this refusal comes from the account's state, and the error text
    // changes accordingly.
    QVERIFY(!f.run().pump().sendPersonalCampaignMessage(s.row, s.campaign, s.account, kChat, QStringLiteral("Hi")));
    QCOMPARE(f.run().pump().send().personalSendError, QStringLiteral("حساب شخصی برای ارسال کمپین متصل و آماده نیست."));
    // The refusal is kept apart from a storage fault: the account is not ready, but the database
    // works.
    QVERIFY(!f.run().pump().send().personalSendStorageFault);
    QVERIFY(!f.run().pump().send().personalSendAccepted);
    QCOMPARE(f.run().state().status(), QStringLiteral("حساب شخصی برای ارسال کمپین متصل و آماده نیست."));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM personal_outbox")).toInt(), 0);
    // A refused start does not settle the row. That is left to the caller, which gets false and
    // the reason in personalSendError.
    QCOMPARE(rowStatus(f, s), QStringLiteral("sending"));
}

void TestCampaignOutcomes::lanePersonalResults()
{
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const Send s = sendingRow(f, kPersonal);
    awaitLane(f, s, kPersonal);
    // A signal for another request of the lane's account is stale; one of an unknown account
    // and request finds no lane.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Ignored stale personal ACK request=p-old"));
    f.run().personalSends().onPersonalDeliveryResult(s.account, QStringLiteral("p-old"), true, QStringLiteral("9"),
                                                     QString());
    // Account 999 has no lane and p-x is not in the index, so neither way of finding a lane
    // succeeds.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("no matching lane remains request=p-x account=999"));
    f.run().personalSends().onPersonalDeliveryResult(999, QStringLiteral("p-x"), true, QStringLiteral("9"), QString());
    // A blank id is not matched to the account's busy lane, even though the account is right;
    // otherwise any result of the account could settle the row.
    f.run().personalSends().onPersonalDeliveryResult(s.account, QStringLiteral("  "), true, QStringLiteral("9"),
                                                     QString());
    QCOMPARE(rowStatus(f, s), QStringLiteral("sending"));
    // The lane's own request, announced under another account id, is found through the index.
    QTest::ignoreMessage(QtInfoMsg,
                         QRegularExpression("Personal ACK matched request=p-lane queue=\\d+ account=\\d+ success=1"));
    // The id is trimmed before it is looked up, so account 0 does not matter. The blank message id
    // is replaced by one built from the request, giving personal:p-lane, and a sent row is not
    // left without an id.
    f.run().personalSends().onPersonalDeliveryResult(0, QStringLiteral(" p-lane "), true, QStringLiteral("  "),
                                                     QString());
    QCOMPARE(f.rows(QStringLiteral("SELECT status,message_id FROM campaign_queue")),
             QStringList{"sent|personal:p-lane"});
    QCOMPARE(audit(f), QStringList{"personal_message_sent_concurrent"});
    QVERIFY(!f.run().lanes().state().lanes.value(s.account).busy);
    QVERIFY(f.run().lanes().state().requestLaneIndex.isEmpty());
    // The poll after the signal finds the lane free and asks nothing.
    f.run().personalSends().pollPersonalCampaignRequest();
    // With no lane waiting the poll's timer stops, and the settled row gets no second audit entry.
    QVERIFY(!f.run().personalSends().timer().isActive());
    QCOMPARE(audit(f).size(), 1);

    // A rate limit hands the next row back to the same account at once.
    f.exec(QStringLiteral("UPDATE campaign_queue SET status='sending'"));
    // The first attempt is closed as sent, so an answer for it would be a duplicate. The row needs
    // a second open attempt before it can be settled again.
    f.exec(
        QStringLiteral("INSERT INTO delivery_attempts(queue_id,attempt_no,account_id,status) VALUES(?,2,?,'sending')"),
        {s.row, s.account});
    // Same row, account and contact; only the attempt differs. The lane takes its ids from this
    // copy.
    Send second = s;
    second.attempt = f.scalar(QStringLiteral("SELECT MAX(id) FROM delivery_attempts")).toLongLong();
    awaitLane(f, second, kPersonal);
    f.run().personalSends().onPersonalDeliveryResult(s.account, QStringLiteral("p-lane"), false, QString(),
                                                     QStringLiteral("FLOOD_WAIT"));
    // The row keeps its account and loses its old request id, so the next try is not confused with
    // the limited one.
    QCOMPARE(f.rows(QStringLiteral("SELECT status,account_id,personal_request_id FROM campaign_queue")),
             QStringList{QStringLiteral("retry|%1|").arg(s.account)});
    // Exactly one: neither the stale signals nor the earlier success counted as a limit.
    QCOMPARE(rateEvents(f, s), 1);
    QVERIFY(f.run().state().running());
}

void TestCampaignOutcomes::lanePollSettlesUnknownAsUncertain()
{
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const Send s = sendingRow(f, kPersonal);
    awaitLane(f, s, kPersonal);
    // The outbox has no row of the request: it cannot say, so the row is uncertain.
    f.run().personalSends().pollPersonalCampaignRequest();
    // A missing outbox row settles the send at once, with no waiting for the timeout as with a
    // pending one.
    QCOMPARE(rowStatus(f, s), QStringLiteral("uncertain"));
    QCOMPARE(f.scalar(QStringLiteral("SELECT last_error FROM campaign_queue")).toString(),
             QStringLiteral("وضعیت درخواست حساب شخصی نامشخص است."));
    // The action says failed while the row says uncertain, as with an uncertain file on a lane.
    QCOMPARE(audit(f), QStringList{"personal_delivery_failed_concurrent"});
    QVERIFY(f.run().state().paused());
    QCOMPARE(f.run().state().status(), QStringLiteral("نتیجه ارسال حساب شخصی نامشخص است؛ کمپین متوقف شد."));
    // The signal that arrives afterwards is stale.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Ignored stale personal ACK request=p-lane"));
    // Reports a success under the right request id, but the lane is already free, so the id no
    // longer matches a waiting send.
    f.run().personalSends().onPersonalDeliveryResult(s.account, QStringLiteral("p-lane"), true, QStringLiteral("5"),
                                                     QString());
    // Even a late success does not rewrite the row: once stored, the outcome holds.
    QCOMPARE(rowStatus(f, s), QStringLiteral("uncertain"));
}

// Provides a QCoreApplication, which the timers need to become active, without any GUI. The moc
// file is included after it because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestCampaignOutcomes)
#include "tst_campaignoutcomes.moc"
