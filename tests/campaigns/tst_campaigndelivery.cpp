/*
 * Checks what becomes of a campaign message once its send has ended: how the error text is
 * classed, how the outcome reaches the queue row, the attempt and the audit table, and when a
 * retry, a pause or the campaign's end follows. The database tests open a fresh CampaignFixture,
 * seed rows, call one part of the manager's run and read the tables back. The sequential path
 * takes its ids from the pump's shared send state, the concurrent path from a ConcurrentLane. Two
 * tests take error texts from the real bot client and from SQLite, so the classifier also meets
 * wording it gets in use.
 */
#include "botapi/ririrovez.h"
#include "campaignfixture.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/database/databasefixtures.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

namespace {

// Ids of the seeded campaign, queue row and attempt, kept so that tests can build a lane or an
// expected audit line. The contact id is fixed at 7; startSend adds no contact for it, and
// expected values further down repeat the 7 literally.
struct Sending
{
    qint64 campaign = 0;
    qint64 row = 0;
    qint64 attempt = 0;
    qint64 contact = 7;
};

// A running campaign with one row being sent and its attempt, as the pump leaves them.
Sending startSend(CampaignFixture &f, int autoRetryCount = 0)
{
    Sending s;
    s.campaign =
        f.addCampaign(QStringLiteral("running"), QStringLiteral("Live"), QStringLiteral("2025-01-01T10:00:00.000Z"), 1);
    // The row starts with attempts at 1 because one attempt is inserted below; autoRetryCount is
    // the separate count of automatic retries already used, which picks the next delay.
    f.exec(QStringLiteral("INSERT INTO campaign_queue(campaign_id,contact_id,status,attempts,auto_retry_count) "
                          "VALUES(?,?,'sending',1,?)"),
           {s.campaign, s.contact, autoRetryCount});
    // MAX(id) finds the row just inserted because the test has the database to itself; a second
    // writer here would make the id unreliable.
    s.row = f.scalar(QStringLiteral("SELECT MAX(id) FROM campaign_queue")).toLongLong();
    f.exec(QStringLiteral("INSERT INTO delivery_attempts(queue_id,attempt_no,account_id,status,request_id) "
                          "VALUES(?,1,3,'sending','r-1')"),
           {s.row});
    s.attempt = f.scalar(QStringLiteral("SELECT MAX(id) FROM delivery_attempts")).toLongLong();
    // The run has to be adopted as well as stored: the manager reports running from its own state,
    // and requeueWithoutARunDoesNothing shows a requeue being refused without this step.
    f.manager->run().state().adoptRun(s.campaign, true, false);
    // This must stay a reference. persistOutcome takes no ids as arguments, so the values set here
    // on the pump's own state are what tie an outcome to the seeded row and attempt.
    SequentialSend &state = f.manager->run().pump().send();
    state.currentQueueId = s.row;
    state.currentAttemptId = s.attempt;
    state.currentContactId = s.contact;
    state.sendInFlight = true;
    return s;
}

// Describes the delivery seeded by startSend as a concurrent lane. Account 3 repeats the
// account_id stored with the attempt, and the request id differs from the stored 'r-1', so the log
// line expected later can only show the lane's own id.
ConcurrentLane laneOf(const Sending &s)
{
    ConcurrentLane lane;
    lane.accountId = 3;
    lane.campaignId = s.campaign;
    lane.queueId = s.row;
    lane.attemptId = s.attempt;
    lane.contactId = s.contact;
    lane.providerType = QStringLiteral("rubika_bot_api");
    lane.requestId = QStringLiteral("lane-request");
    lane.busy = true;
    return lane;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot named with _data first to fill its
// table, so the two names must stay in step. No fixture is kept as a member; a test that needs a
// database opens its own and leaves nothing for the next one.
class TestCampaignDelivery : public QObject
{
    Q_OBJECT

private slots:
    void classification_data();
    void classification();
    void realBotAnswersClassify_data();
    void realBotAnswersClassify();
    void realLocalFailuresClassify();

    void retrySchedule_data();
    void retrySchedule();
    void sequentialOutcomeIsOneTransaction_data();
    void sequentialOutcomeIsOneTransaction();
    void secondOutcomeChangesNothing();
    void invalidContextIsRefused();
    void lockedFileLeavesTheRowSending();
    void concurrentOutcomeKeepsTheMessageId();
    void duplicateLaneOutcomeIsRecognised();
    void resetLaneKeepsTheAccount();

    void pauseAfterAnIssue();
    void completion_data();
    void completion();
    void completionWaitsForOpenRows();

    void routeRegistry();
    void routeCooldownFromThePolicy_data();
    void routeCooldownFromThePolicy();
    void requeueForAnotherSender();
    void requeueWithoutARunDoesNothing();
};

// Pins the markers the classifier looks for and, where a text holds two of them, which one wins.
// Lower and mixed case rows such as "network_timeout" and "Too_Many requests" show that case does
// not matter. Reordering the checks inside the classifier can break rows here even when no marker
// changes.
void TestCampaignDelivery::classification_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("errorClass");
    // An empty or blank error says nothing about whether the message arrived, so it counts as
    // unknown and not as a rejection.
    QTest::newRow("empty") << ""
                           << "delivery_unknown";
    QTest::newRow("blank") << "   "
                           << "delivery_unknown";
    // The port 42907 contains the digits 429, yet the text must not be taken for a rate limit. The
    // 503 behind NETWORK_ERROR does not make it retryable either: the message may have gone out.
    QTest::newRow("port that reads as 429")
        << "NETWORK_ERROR: HTTP_STATUS_503|DETAIL=Error transferring http://127.0.0.1:42907/v3/x/sendMessage - server replied: Service Unavailable"
        << "delivery_unknown";
    // A text without a known marker ends as recipient_rejected, which makes that class the
    // fallback. The next row lands there too, since "rate limit" written with a space is not a
    // marker.
    QTest::newRow("no text from the service") << QStringLiteral("خطای نامشخص API") << "recipient_rejected";
    QTest::newRow("rate limit in words") << "rate limit reached"
                                         << "recipient_rejected";
    QTest::newRow("too many") << "Too_Many requests"
                              << "rate_limited";
    QTest::newRow("reset connection") << "connection reset by peer"
                                      << "delivery_unknown";
    // The class for 5xx answers hangs on the digit directly after "HTTP_". In HTTP_STATUS_500 the
    // word STATUS stands between, so the text drops to the fallback, while HTTP_502 in the next
    // row is retryable.
    QTest::newRow("http 500 alone") << "HTTP_STATUS_500"
                                    << "recipient_rejected";
    QTest::newRow("http 5 directly") << "HTTP_502"
                                     << "transient_retryable";
    QTest::newRow("http 429") << "HTTP_STATUS_429|RETRY_AFTER=3"
                              << "rate_limited";
    // Two markers compete here: storage is decided before timeout. In the next row the flood
    // marker likewise beats TIMEOUT, although a timeout alone would give delivery_unknown.
    QTest::newRow("sqlite before timeout") << "SQLITE_BUSY timeout"
                                           << "storage_failure";
    QTest::newRow("timeout and flood") << "FLOOD_WAIT after TIMEOUT"
                                       << "rate_limited";
    QTest::newRow("upload timeout") << "UPLOAD_TIMEOUT"
                                    << "delivery_unknown";
    QTest::newRow("network timeout") << "network_timeout"
                                     << "delivery_unknown";
    QTest::newRow("persian storage") << QStringLiteral("خطای پایگاه داده") << "storage_failure";
    QTest::newRow("persian queue preparation")
        << QStringLiteral("آماده\u200cسازی ثبت صف ناموفق بود") << "storage_failure";
    QTest::newRow("unauthorized") << "unauthorized"
                                  << "account_auth";
    QTest::newRow("bot token") << "INVALID BOT_TOKEN"
                               << "account_auth";
    QTest::newRow("file not found") << "FILE_NOT_FOUND"
                                    << "local_preflight";
    QTest::newRow("persian file") << QStringLiteral("فایل انتخاب\u200cشده پیدا نشد") << "local_preflight";
    QTest::newRow("persian file without the joiner") << QStringLiteral("فایل انتخابشده پیدا نشد") << "local_preflight";
    QTest::newRow("persian unreadable") << QStringLiteral("فایل قابل خواندن نیست") << "local_preflight";
    QTest::newRow("temporary") << "temporary failure"
                               << "transient_retryable";
    QTest::newRow("service unavailable") << "SERVICE_UNAVAILABLE"
                                         << "transient_retryable";
    QTest::newRow("invalid input") << "INVALID_INPUT"
                                   << "recipient_rejected";
    QTest::newRow("refused token") << "INVALID_ACCESS"
                                   << "account_auth";
    // Compare the row with port 42907: the same NETWORK_ERROR prefix gives delivery_unknown with a
    // 503 but account_auth with a 401, because a refused login is a definite answer and the
    // message was not taken.
    QTest::newRow("http 401 as network error") << "NETWORK_ERROR: HTTP_STATUS_401"
                                               << "account_auth";
    QTest::newRow("http 403") << "HTTP_STATUS_403"
                              << "account_auth";
    // An answer arrived but could not be read, so it proves neither delivery nor refusal.
    QTest::newRow("unreadable answer") << "INVALID_RESPONSE: illegal value"
                                       << "delivery_unknown";
}

void TestCampaignDelivery::classification()
{
    QFETCH(QString, error);
    QFETCH(QString, errorClass);
    QCOMPARE(classifyDeliveryError(error), errorClass);
}

// The first column is a key for the if chain in the test body, not a text to classify. Keys
// without a branch there, such as INVALID_ACCESS or SERVER_ERROR, are handed to the fake server as
// the service's own error status.
void TestCampaignDelivery::realBotAnswersClassify_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("errorClass");
    QTest::newRow("429 with retry delay") << "429"
                                          << "rate_limited";
    QTest::newRow("401") << "401"
                         << "account_auth";
    QTest::newRow("invalid access") << "INVALID_ACCESS"
                                    << "account_auth";
    QTest::newRow("invalid input") << "INVALID_INPUT"
                                   << "recipient_rejected";
    // The client writes an HTTP failure as a network error: the outcome of a 5xx stays unknown.
    QTest::newRow("http 503") << "503"
                              << "delivery_unknown";
    QTest::newRow("service's server error") << "SERVER_ERROR"
                                            << "transient_retryable";
    QTest::newRow("body that is not json") << "garbage"
                                           << "delivery_unknown";
    QTest::newRow("dropped connection") << "drop"
                                        << "delivery_unknown";
    QTest::newRow("time-out") << "hold"
                              << "delivery_unknown";
}

// Sends one message through the real client for each row and classifies the error text the client
// reports. If the client's wording changes, this test fails while the fixed strings in
// classification would still pass.
void TestCampaignDelivery::realBotAnswersClassify()
{
    QFETCH(QString, answer);
    QFETCH(QString, errorClass);
    // Set before the client starts its request. The "hold" row gets no answer at all, so it can
    // only end through the client's own time-out, and that has to fall within the 20 second wait
    // below.
    TimeScale::setFactor(0.01);
    FakeBotApiServer server;
    QVERIFY(server.start());
    // Has to come before the call, so that the request goes to the local server and not to the
    // real service.
    server.installBaseUrlOverride();
    if (answer == QLatin1String("429"))
        server.setReply(QStringLiteral("sendMessage"), FakeBotApiReply::tooManyRequests("7"));
    else if (answer == QLatin1String("401"))
        server.setReply(QStringLiteral("sendMessage"), FakeBotApiReply::unauthorized());
    else if (answer == QLatin1String("503"))
        server.setReply(QStringLiteral("sendMessage"), FakeBotApiReply::httpError(503));
    else if (answer == QLatin1String("garbage"))
        server.setReply(QStringLiteral("sendMessage"), FakeBotApiReply::raw("<html>not json</html>"));
    else if (answer == QLatin1String("drop"))
        server.setReply(QStringLiteral("sendMessage"), FakeBotApiReply::dropConnection());
    else if (answer == QLatin1String("hold"))
        server.setReply(QStringLiteral("sendMessage"), FakeBotApiReply::ok().hold());
    else
        server.setReply(QStringLiteral("sendMessage"), FakeBotApiReply::serviceError(answer));
    RiriroVez client;
    client.setBotToken(QStringLiteral("campaign-token"));
    // The spy is connected before the call so that no signal is missed. The checks below read
    // argument 0 as the request id, 2 as the success flag and 5 as the error text.
    QSignalSpy tracked(&client, &RiriroVez::apiResponseTracked);
    const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    client.callApiWithId(
        QStringLiteral("sendMessage"),
        {{QStringLiteral("chat_id"), QStringLiteral("u0abc")}, {QStringLiteral("text"), QStringLiteral("Hi")}},
        requestId);
    // QSignalSpy::wait only notices a signal emitted after it has started. That works because the
    // network answer comes through the event loop; the file test below also has to accept a signal
    // already recorded during the call.
    QVERIFY(tracked.wait(20000));
    QCOMPARE(tracked.at(0).at(0).toString(), requestId);
    QCOMPARE(tracked.at(0).at(2).toBool(), false);
    const QString error = tracked.at(0).at(5).toString();
    // QVERIFY2 prints the raw error on failure, which tells more than the two class names a
    // QCOMPARE would show.
    QVERIFY2(classifyDeliveryError(error) == errorClass, qPrintable(error));
    // Matters for the "hold" row, whose request is still parked at the server after the client has
    // given up on it.
    server.releaseAllHeld();
}

// Covers failures that arise on this machine, with texts taken from where they are produced: the
// client refusing a missing path, and SQLite refusing a write while another holder has the lock.
void TestCampaignDelivery::realLocalFailuresClassify()
{
    // A file the client cannot read.
    FakeBotApiServer server;
    QVERIFY(server.start());
    server.installBaseUrlOverride();
    RiriroVez client;
    client.setBotToken(QStringLiteral("campaign-token"));
    QSignalSpy sent(&client, &RiriroVez::fileSentTracked);
    client.sendFileWithRequestId(QStringLiteral("u0abc"), QStringLiteral("/no/such/picture.jpg"),
                                 QStringLiteral("Image"), QString(),
                                 QUuid::createUuid().toString(QUuid::WithoutBraces));
    // A file that is not there is refused before anything is sent, within the call.
    QVERIFY(!sent.isEmpty() || sent.wait(20000));
    QCOMPARE(sent.at(0).at(1).toBool(), false);
    const QString fileError = sent.at(0).at(2).toString();
    QVERIFY2(classifyDeliveryError(fileError) == QLatin1String("local_preflight"), qPrintable(fileError));

    // The local database refusing a write.
    CampaignFixture f;
    QVERIFY(f.open());
    // With no busy timeout SQLite reports the lock at once instead of waiting for the holder,
    // which keeps the lock for the rest of this test.
    QVERIFY(f.exec(QStringLiteral("PRAGMA busy_timeout = 0")));
    WriteLockHolder holder(f.databasePath());
    // Without this check a holder that failed to get its lock would show up only as a puzzling
    // successful INSERT below.
    QVERIFY(holder.isHolding());
    QSqlQuery write(f.database->sqlDatabase());
    QVERIFY(!write.exec(QStringLiteral("INSERT INTO campaign_templates(name) VALUES('x')")));
    const QString storageError = write.lastError().text();
    QVERIFY2(classifyDeliveryError(storageError) == QLatin1String("storage_failure"), qPrintable(storageError));
}

// The count is the number of automatic retries already used: the waits are 30 seconds, 2 minutes
// and 10 minutes, then none. A delay of -1 is this table's sign for "no retry", which the test
// turns into an empty string.
void TestCampaignDelivery::retrySchedule_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("delayMs");
    QTest::newRow("first") << 0 << qint64(30'000);
    QTest::newRow("second") << 1 << qint64(120'000);
    QTest::newRow("third") << 2 << qint64(600'000);
    QTest::newRow("none left") << 3 << qint64(-1);
    QTest::newRow("negative") << -1 << qint64(-1);
}

void TestCampaignDelivery::retrySchedule()
{
    QFETCH(int, count);
    QFETCH(qint64, delayMs);
    CampaignFixture f;
    QVERIFY(f.open());
    const Sending s = startSend(f, count);
    // With count 1 the expected time is the fixture clock plus 120,000 ms. The clock moves only
    // when a test advances it, so the comparison can be exact to the millisecond.
    QCOMPARE(f.manager->run().outcomes().nextAutoRetryAt(s.row),
             delayMs < 0 ? QString() : CampaignTime::isoUtc(f.clock.nowMs() + delayMs));
    // Queue id 0 matches no row and gives an empty time, not an error.
    QCOMPARE(f.manager->run().outcomes().nextAutoRetryAt(0), QString());
    // A retry time is given only while the row is still being sent; after this update the same id
    // yields nothing, whatever its count.
    QVERIFY(f.exec(QStringLiteral("UPDATE campaign_queue SET status='sent'")));
    QCOMPARE(f.manager->run().outcomes().nextAutoRetryAt(s.row), QString());
}

void TestCampaignDelivery::sequentialOutcomeIsOneTransaction_data()
{
    QTest::addColumn<QString>("status");
    for (const char *status : {"sent", "failed", "uncertain", "retry"})
        QTest::newRow(status) << QString::fromLatin1(status);
}

// Makes one persistOutcome call per status and then reads all three tables it writes: queue row,
// attempt and audit. An outcome that reached only some of them would fail here.
void TestCampaignDelivery::sequentialOutcomeIsOneTransaction()
{
    QFETCH(QString, status);
    CampaignFixture f;
    QVERIFY(f.open());
    const Sending s = startSend(f);
    // Asked for before the outcome is stored, because a row that has left 'sending' no longer gets
    // a retry time.
    const QString retryAt = f.manager->run().outcomes().nextAutoRetryAt(s.row);
    const bool sent = status == QLatin1String("sent");
    const bool retry = status == QLatin1String("retry");
    // The error text is passed for "sent" as well, on purpose: the expected row below has an empty
    // last_error, so a success must drop it.
    QVERIFY(f.manager->run().pump().persistOutcome(status, sent ? QStringLiteral("m-9") : QString(),
                                                   QStringLiteral("INVALID_INPUT"), QStringLiteral("delivery_failed"),
                                                   QStringLiteral("detail"), retry ? retryAt : QString()));
    const QString now = CampaignTime::isoUtc(f.clock.nowMs());
    QString row, attempt;
    if (sent) {
        // Columns are joined with "|" and NULL reads as empty. For a sent row that leaves
        // last_error and next_retry_at blank and the retry count at 0.
        row = "sent|m-9|" + now + "|||0";
        attempt = "sent||" + now + "|";
    } else if (retry) {
        // The two tables differ here: the queue row waits as 'retry' with its due time and a count
        // raised from 0 to 1, while the attempt is closed as 'failed', since that one try is over.
        row = "retry|||INVALID_INPUT|" + retryAt + "|1";
        attempt = "failed|INVALID_INPUT|" + now + "|";
    } else {
        // Failed and uncertain use the same status in both tables, set no retry time and leave the
        // retry count alone.
        row = status + "|||INVALID_INPUT||0";
        attempt = status + "|INVALID_INPUT|" + now + "|";
    }
    QCOMPARE(f.rows(QStringLiteral("SELECT status,message_id,sent_at,last_error,next_retry_at,auto_retry_count "
                                   "FROM campaign_queue")),
             QStringList{row});
    // The sequential attempt does not keep the message id; the row does.
    QCOMPARE(f.rows(QStringLiteral("SELECT status,error,finished_at,message_id FROM delivery_attempts")),
             QStringList{attempt});
    QCOMPARE(f.rows(QStringLiteral("SELECT campaign_id,contact_id,action,detail FROM campaign_audit")),
             QStringList{QStringLiteral("%1|7|delivery_failed|detail").arg(s.campaign)});
}

// A late callback must not overwrite a stored result. The second call asks for 'failed' after
// 'sent' was committed, and row, attempt and audit count all have to stay as they were.
void TestCampaignDelivery::secondOutcomeChangesNothing()
{
    CampaignFixture f;
    QVERIFY(f.open());
    startSend(f);
    QVERIFY(f.manager->run().pump().persistOutcome(QStringLiteral("sent"), QStringLiteral("m-1"), QString(),
                                                   QStringLiteral("message_sent"), QStringLiteral("1"), QString()));
    const QStringList before = f.rows(QStringLiteral("SELECT status,message_id,sent_at FROM campaign_queue"));
    // ignoreMessage also works as a check: Qt Test fails the test if the announced message never
    // appears. It must be registered before the call that logs it.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Outcome already committed; stale callback ignored"));
    // The late call still returns true: the delivery already has its outcome, so the caller need
    // not treat this as a storage failure.
    QVERIFY(f.manager->run().pump().persistOutcome(QStringLiteral("failed"), QString(), QStringLiteral("late"),
                                                   QStringLiteral("delivery_failed"), QStringLiteral("late"),
                                                   QString()));
    QCOMPARE(f.rows(QStringLiteral("SELECT status,message_id,sent_at FROM campaign_queue")), before);
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM delivery_attempts")).toString(), QStringLiteral("sent"));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit")).toInt(), 1);
}

// Three calls that must be refused before anything is written: a retry whose time is only blanks,
// a status that is not an outcome ('pending'), and a lane that names no delivery. Unlike a stale
// callback, these return false.
void TestCampaignDelivery::invalidContextIsRefused()
{
    CampaignFixture f;
    QVERIFY(f.open());
    startSend(f);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Invalid persistence context"));
    QVERIFY(!f.manager->run().pump().persistOutcome(QStringLiteral("retry"), QString(), QStringLiteral("TEMPORARY"),
                                                    QStringLiteral("delivery_retry_scheduled"), QString(),
                                                    QStringLiteral("  ")));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Invalid persistence context"));
    QVERIFY(!f.manager->run().pump().persistOutcome(QStringLiteral("pending"), QString(), QString(),
                                                    QStringLiteral("x"), QString(), QString()));
    QVERIFY(!f.manager->run().outcomes().persistConcurrentOutcome(
        ConcurrentLane(), QStringLiteral("sent"), QString(), QString(), QStringLiteral("x"), QString(), QString()));
    // After all three refusals the row is still 'sending', so a valid outcome could still be
    // stored for it.
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaign_queue")).toString(), QStringLiteral("sending"));
}

// If the transaction cannot even begin, persistOutcome returns false and both rows keep 'sending'.
// The caller has to look at the result, because the message itself may already have gone out.
void TestCampaignDelivery::lockedFileLeavesTheRowSending()
{
    CampaignFixture f;
    QVERIFY(f.open());
    startSend(f);
    QVERIFY(f.exec(QStringLiteral("PRAGMA busy_timeout = 0")));
    WriteLockHolder holder(f.databasePath());
    QVERIFY(holder.isHolding());
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Could not begin outcome transaction"));
    QVERIFY(!f.manager->run().pump().persistOutcome(QStringLiteral("sent"), QStringLiteral("m"), QString(),
                                                    QStringLiteral("message_sent"), QString(), QString()));
    // The lock is given up before the tables are read, so the checks below cannot fail because of
    // the lock itself.
    holder.release();
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaign_queue")).toString(), QStringLiteral("sending"));
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM delivery_attempts")).toString(), QStringLiteral("sending"));
}

// The lane path writes the message id to the attempt as well as to the queue row, whereas the
// sequential path stores it in the row alone. Merging the two paths would change one of these
// expectations.
void TestCampaignDelivery::concurrentOutcomeKeepsTheMessageId()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const Sending s = startSend(f);
    const ConcurrentLane lane = laneOf(s);
    // attemptOutcomeState answers whether the lane's attempt already has its outcome: false while
    // it is 'sending', and true at the end of the test once 'sent' is committed.
    QVERIFY(!f.manager->run().outcomes().attemptOutcomeState(lane));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Outcome committed queue=\\d+ attempt=\\d+ status=sent "
                                                       "requestId=lane-request"));
    QVERIFY(f.manager->run().outcomes().persistConcurrentOutcome(lane, QStringLiteral("sent"), QStringLiteral("m-5"),
                                                                 QString(), QStringLiteral("message_sent_concurrent"),
                                                                 QString::number(s.row), QString()));
    QCOMPARE(f.rows(QStringLiteral("SELECT status,message_id FROM delivery_attempts")), QStringList{"sent|m-5"});
    QCOMPARE(f.rows(QStringLiteral("SELECT status,message_id FROM campaign_queue")), QStringList{"sent|m-5"});
    QVERIFY(f.manager->run().outcomes().attemptOutcomeState(lane));
}

// The first outcome wins for lanes too. 'sent' arrives after 'failed', the call returns true, and
// the log names the stored status 'failed', not the one just asked for. No second audit row is
// added.
void TestCampaignDelivery::duplicateLaneOutcomeIsRecognised()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const Sending s = startSend(f);
    const ConcurrentLane lane = laneOf(s);
    QVERIFY(f.manager->run().outcomes().persistConcurrentOutcome(
        lane, QStringLiteral("failed"), QString(), QStringLiteral("x"), QStringLiteral("delivery_failed_concurrent"),
        QStringLiteral("x"), QString()));
    QTest::ignoreMessage(QtInfoMsg,
                         QRegularExpression("Outcome already committed queue=\\d+ attempt=\\d+ status=failed"));
    QVERIFY(f.manager->run().outcomes().persistConcurrentOutcome(lane, QStringLiteral("sent"), QStringLiteral("m"),
                                                                 QString(), QStringLiteral("message_sent_concurrent"),
                                                                 QString(), QString()));
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaign_queue")).toString(), QStringLiteral("failed"));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit")).toInt(), 1);
}

// resetLane clears what belongs to one delivery and keeps what belongs to the lane: account,
// campaign, provider and the next send time. If nextSendAtMs were cleared too, the lane would
// forget how long it has to wait before its next message.
void TestCampaignDelivery::resetLaneKeepsTheAccount()
{
    ConcurrentLane lane;
    lane.accountId = 4;
    lane.campaignId = 9;
    lane.providerType = QStringLiteral("rubika_user_account");
    lane.nextSendAtMs = 1234;
    lane.queueId = 5;
    lane.attemptId = 6;
    lane.busy = true;
    lane.awaitingPersonalResult = true;
    lane.personalRequestId = QStringLiteral("p");
    lane.text = QStringLiteral("t");
    resetLane(lane);
    QCOMPARE(lane.accountId, 4);
    QCOMPARE(lane.campaignId, 9);
    QCOMPARE(lane.providerType, QStringLiteral("rubika_user_account"));
    QCOMPARE(lane.nextSendAtMs, 1234);
    QCOMPARE(lane.queueId, 0);
    QCOMPARE(lane.attemptId, 0);
    QVERIFY(!lane.busy && !lane.awaitingPersonalResult);
    QVERIFY(lane.personalRequestId.isEmpty() && lane.text.isEmpty());
}

void TestCampaignDelivery::pauseAfterAnIssue()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const Sending s = startSend(f);
    // Created after startSend, so that only signals caused by the pause are counted; exactly one
    // is expected.
    QSignalSpy data(f.manager.get(), &CampaignManager::dataChanged);
    // The pause has to reach both the manager's flags and the stored campaign, and the given text
    // becomes the status unchanged. It writes no audit row of its own, as the count at the end
    // shows.
    f.manager->run().state().pauseAfterDeliveryIssue(QStringLiteral("ارسال متوقف شد"));
    QVERIFY(!f.manager->running());
    QVERIFY(f.manager->paused());
    QCOMPARE(f.manager->status(), QStringLiteral("ارسال متوقف شد"));
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {s.campaign}).toString(),
             QStringLiteral("paused"));
    QCOMPARE(data.size(), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit")).toInt(), 0);
}

void TestCampaignDelivery::completion_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("campaignStatus");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("paused");
    // 'skipped' counts as finished and not as a failure, so the campaign still ends as plain
    // "completed".
    QTest::newRow("all sent") << QStringList{"sent", "sent", "skipped"} << "completed"
                              << QStringLiteral("ارسال کمپین به پایان رسید") << false;
    QTest::newRow("two failed") << QStringList{"sent", "failed", "failed"} << "completed_with_failures"
                                << QStringLiteral("ارسال کمپین به پایان رسید؛ تعدادی ارسال ناموفق بود") << false;
    // One uncertain row is enough to keep the campaign from completing. It is paused instead,
    // because somebody has to decide by hand whether that message arrived.
    QTest::newRow("one uncertain") << QStringList{"sent", "uncertain"} << "paused"
                                   << QStringLiteral("ارسال متوقف است؛ یک یا چند نتیجه نامشخص باید دستی بررسی شود")
                                   << true;
}

void TestCampaignDelivery::completion()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, campaignStatus);
    QFETCH(QString, text);
    QFETCH(bool, paused);
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 campaign =
        f.addCampaign(QStringLiteral("running"), QStringLiteral("C"), QStringLiteral("2025-01-01T10:00:00.000Z"), 1);
    for (const QString &status : rows)
        f.addQueueRow(campaign, status);
    f.manager->run().state().adoptRun(campaign, true, false);
    // Concurrent mode and one lane are set up only so that the checks below can show them being
    // cleared, which happens for the paused result as well as for a finished campaign.
    f.manager->run().lanes().state().concurrentMode = true;
    f.manager->run().lanes().state().lanes.insert(3, ConcurrentLane());
    f.manager->run().completion().checkCampaignCompletion();
    QVERIFY(!f.manager->running());
    QCOMPARE(f.manager->paused(), paused);
    QCOMPARE(f.manager->status(), text);
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns")).toString(), campaignStatus);
    // finished_at is written only when the campaign has really ended; a pause over an uncertain
    // row leaves it empty.
    QCOMPARE(f.scalar(QStringLiteral("SELECT finished_at FROM campaigns")).toString(),
             paused ? QString() : CampaignTime::isoUtc(f.clock.nowMs()));
    QVERIFY(!f.manager->run().lanes().state().concurrentMode);
    QVERIFY(f.manager->run().lanes().state().lanes.isEmpty());
    // The campaign stays the active one after its run ends, so its id remains available from the
    // manager.
    QCOMPARE(f.manager->activeCampaignId(), campaign);
}

void TestCampaignDelivery::completionWaitsForOpenRows()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const Sending s = startSend(f);
    // The seeded row is still 'sending', which counts as open work: the check must change neither
    // the manager nor the stored campaign.
    f.manager->run().completion().checkCampaignCompletion();
    QVERIFY(f.manager->running());
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {s.campaign}).toString(),
             QStringLiteral("running"));
    // A queue that cannot be read leaves the campaign paused in memory, its row untouched.
    QVERIFY(f.exec(QStringLiteral("ALTER TABLE campaign_queue RENAME TO campaign_queue_gone")));
    f.manager->run().completion().checkCampaignCompletion();
    QVERIFY(!f.manager->running());
    QVERIFY(f.manager->paused());
    QCOMPARE(f.manager->status(), QStringLiteral("خواندن وضعیت صف ناموفق بود؛ کمپین در حالت توقف ایمن قرار گرفت"));
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {s.campaign}).toString(),
             QStringLiteral("running"));
}

// Follows one route, keyed by account, contact and chat id, through its life: unknown, failed and
// blocked, free again after the cooldown, then verified. The steps build on each other, so their
// order matters.
void TestCampaignDelivery::routeRegistry()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // A route without a registry row is open; only a recorded failure can block it.
    QVERIFY(!f.manager->run().routes().botRouteBlocked(3, 7, QStringLiteral("u0abc")));
    // The padded values check trimming. Had the blanks been kept, the stored chat id would not be
    // "u0abc" and the lookups below would miss it. Three failures give one row with a count of 3,
    // not three rows.
    for (int i = 0; i < 3; ++i)
        f.manager->run().routes().recordRouteFailure(3, 7, QStringLiteral(" u0abc "),
                                                     QStringLiteral(" INVALID_INPUT "));
    const qint64 failedAt = f.clock.nowMs();
    // No policy was added for account 3, so the block lasts the default of 3,600,000 ms, one hour,
    // counted from the failure.
    QCOMPARE(
        f.rows(QStringLiteral("SELECT chat_id,status,failure_count,blocked_until,last_error FROM bot_route_registry")),
        QStringList{"u0abc|unavailable|3|" + CampaignTime::isoUtc(failedAt + 3'600'000) + "|INVALID_INPUT"});
    QVERIFY(f.manager->run().routes().botRouteBlocked(3, 7, QStringLiteral("u0abc")));
    // Another chat id or another contact is another route.
    QVERIFY(!f.manager->run().routes().botRouteBlocked(3, 7, QStringLiteral("u0other")));
    QVERIFY(!f.manager->run().routes().botRouteBlocked(3, 8, QStringLiteral("u0abc")));
    // Moves the clock exactly onto blocked_until, where the route is already open again: the end
    // of the block is not part of it.
    f.clock.advanceMs(3'600'000);
    QVERIFY(!f.manager->run().routes().botRouteBlocked(3, 7, QStringLiteral("u0abc")));
    // A success resets the count and empties the block time and the error, but the time of the
    // last failure is kept as history.
    f.manager->run().routes().recordRouteSuccess(3, 7, QStringLiteral("u0abc"));
    QCOMPARE(
        f.rows(QStringLiteral("SELECT status,failure_count,blocked_until,last_error,last_failure_at,last_success_at "
                              "FROM bot_route_registry")),
        QStringList{"verified|0|||" + CampaignTime::isoUtc(failedAt) + "|" + CampaignTime::isoUtc(f.clock.nowMs())});
    // A verified route is never blocked, whatever its block time says.
    QVERIFY(f.exec(QStringLiteral("UPDATE bot_route_registry SET blocked_until='2999-01-01T00:00:00.000Z'")));
    QVERIFY(!f.manager->run().routes().botRouteBlocked(3, 7, QStringLiteral("u0abc")));
    // Account id 0 and a chat id of blanks do not name a route. Both calls are ignored, so the
    // table still holds its single row.
    f.manager->run().routes().recordRouteFailure(0, 7, QStringLiteral("u0abc"), QString());
    f.manager->run().routes().recordRouteSuccess(3, 7, QStringLiteral("  "));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM bot_route_registry")).toInt(), 1);
}

// The policy value is in seconds, the expected block in milliseconds, and -1 means no block time.
// Longer values are capped at a week: 1,000,000 s is cut to 604,800 s, hence 604,800,000 ms.
void TestCampaignDelivery::routeCooldownFromThePolicy_data()
{
    QTest::addColumn<int>("cooldown");
    QTest::addColumn<qint64>("blockedMs");
    QTest::newRow("policy of an hour") << 3600 << qint64(3'600'000);
    QTest::newRow("none") << 0 << qint64(-1);
    QTest::newRow("negative") << -5 << qint64(-1);
    QTest::newRow("over a week") << 1'000'000 << qint64(604'800'000);
}

void TestCampaignDelivery::routeCooldownFromThePolicy()
{
    QFETCH(int, cooldown);
    QFETCH(qint64, blockedMs);
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 account = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("Bot"));
    QVERIFY(
        f.exec(QStringLiteral("INSERT INTO account_policies(account_id,route_failure_cooldown_seconds) VALUES(?,?)"),
               {account, cooldown}));
    f.manager->run().routes().recordRouteFailure(account, 7, QStringLiteral("u0abc"), QStringLiteral("INVALID_INPUT"));
    // With a cooldown of zero or less the failure is still recorded as 'unavailable', but with an
    // empty blocked_until, and the route then does not count as blocked.
    QCOMPARE(
        f.rows(QStringLiteral("SELECT status,blocked_until FROM bot_route_registry")),
        QStringList{"unavailable|" + (blockedMs < 0 ? QString() : CampaignTime::isoUtc(f.clock.nowMs() + blockedMs))});
    QCOMPARE(f.manager->run().routes().botRouteBlocked(account, 7, QStringLiteral("u0abc")), blockedMs > 0);
}

// After one bot account was rejected, the recipient goes back into the queue for another sender.
// The test checks the stored row, the exclusion that keeps the same account from being chosen
// again, and the pump state left for the next pass.
void TestCampaignDelivery::requeueForAnotherSender()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const Sending s = startSend(f);
    // The row has to be 'failed' first, since the requeue moves only rows in that state; the end
    // of the test shows what happens otherwise.
    QVERIFY(f.manager->run().pump().persistOutcome(QStringLiteral("failed"), QString(), QStringLiteral("INVALID_INPUT"),
                                                   QStringLiteral("delivery_failed"), QStringLiteral("INVALID_INPUT"),
                                                   QString()));
    RiriroVez client;
    // A client is set so that the null check below proves something: the requeue has to let go of
    // the rejected account's client.
    f.manager->setApi(&client);
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Bot route rejected; recipient requeued for alternative sender "
                                                       "account=3 queue=\\d+ reason=other"));
    QVERIFY(f.manager->run().pump().requeueForAlternativeRoute(QStringLiteral(" other "), 3));
    // The row is pending with its account cleared to 0, so a new sender can be picked. attempts
    // stays at 1, and the reason is stored without its blanks.
    QCOMPARE(f.rows(QStringLiteral("SELECT status,account_id,last_error,attempts FROM campaign_queue")),
             QStringList{"pending|0|other|1"});
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM delivery_attempts")).toString(), QStringLiteral("failed"));
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT detail FROM campaign_audit WHERE action='delivery_route_fallback'")).toString(),
        QStringLiteral("failed_account=3;queue_id=%1;other").arg(s.row));
    // Exclusions are keyed as "queue id|account id", so account 3 is ruled out for this recipient
    // only and can still serve other rows.
    QVERIFY(f.manager->run().senderChoice().sender().routeExclusions.contains(QStringLiteral("%1|3").arg(s.row)));
    // The in-flight flag is released so that the next send can start, while currentQueueId stays;
    // the second requeue below finds its row through it.
    QVERIFY(!f.manager->run().pump().send().sendInFlight);
    QCOMPARE(f.manager->run().pump().send().currentQueueId, s.row);
    QCOMPARE(f.manager->run().senderChoice().api(), nullptr);
    QVERIFY(f.manager->run().pump().timer().isActive());
    // A row that is no longer failed stays, but the exclusion and the audit row are written.
    QVERIFY(f.manager->run().pump().requeueForAlternativeRoute(QString(), 4));
    // The row is 'pending' by now, so the second call leaves it alone and last_error keeps "other"
    // although an empty reason was passed.
    QCOMPARE(f.scalar(QStringLiteral("SELECT last_error FROM campaign_queue")).toString(), QStringLiteral("other"));
    QVERIFY(f.manager->run().senderChoice().sender().routeExclusions.contains(QStringLiteral("%1|4").arg(s.row)));
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action='delivery_route_fallback'")).toInt(),
        2);
}

// A queue id in the send state is not enough: with no adopted run the requeue returns false before
// it notes any exclusion.
void TestCampaignDelivery::requeueWithoutARunDoesNothing()
{
    CampaignFixture f;
    QVERIFY(f.open());
    f.manager->run().pump().send().currentQueueId = 5;
    QVERIFY(!f.manager->run().pump().requeueForAlternativeRoute(QStringLiteral("x"), 3));
    QVERIFY(f.manager->run().senderChoice().sender().routeExclusions.isEmpty());
}

// Runs the tests with a QCoreApplication and no GUI; its event loop is needed for the network
// answers and signal waits above. The moc include below is required because a class with Q_OBJECT
// is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCampaignDelivery)
#include "tst_campaigndelivery.moc"
