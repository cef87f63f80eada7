// The operator's findings on failed and uncertain deliveries and the retry of definite
// failures: what each changes in the row, its latest attempt, the campaign and the audit
// trail, and what each refuses, all in one transaction.
#include "campaignfixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Fixture for one test function: an opened database with one campaign, plus readers that flatten
// rows into text so a single QCOMPARE covers several columns. Call open() before addRow(), because
// addRow() attaches its row to the campaign that open() stored.
struct World
{
    CampaignFixture f;
    // Stays 0 until open() has added the campaign.
    qint64 campaign = 0;

    // Returns false as soon as a step fails, so a test can stop at QVERIFY instead of running on a
    // half-built database.
    bool open(const QString &campaignStatus)
    {
        if (!f.open())
            return false;
        campaign = f.addCampaign(campaignStatus, QStringLiteral("Spring"), QString(), 1);
        // The fixed schedule makes a cleared one visible: campaignState() gives
        // "paused|2030-01-01T00:00:00.000Z" when the schedule was kept and "paused|" when it was
        // emptied.
        return campaign > 0 &&
               f.exec(QStringLiteral("UPDATE campaigns SET scheduled_at='2030-01-01T00:00:00.000Z' WHERE id=?"),
                      {campaign});
    }
    // A row of a new contact in the status, with its attempts (oldest first) in the statuses.
    qint64 addRow(const QString &status, const QStringList &attempts, bool suppressed = false,
                  const QString &chat = QStringLiteral("u0chat"), bool inAudience = true)
    {
        // The chat id goes into the contact here and into the row's snapshot and delivery chat
        // below, so passing an empty chat leaves the row with no destination at all.
        const qint64 contact =
            f.addContact(QStringLiteral("C"), QString(), chat, QStringLiteral("all"), suppressed ? 1 : 0);
        // With inAudience false the queue row exists but its contact is not selected for the
        // campaign, which is how a contact who left the audience after queueing is modelled.
        if (inAudience)
            f.select(campaign, contact);
        // addQueueRow() knows nothing of the attempts; the UPDATE and the loop below bring the
        // row's counter and its history in line with the list.
        const qint64 row = f.addQueueRow(campaign, status, contact);
        // The values are deliberately not the reset ones: account 4, two automatic retries and
        // next retry 'x' turn into 0, 0 and empty text when the code under test clears them, so
        // the row text shows which fields were reset and which survived.
        f.exec(QStringLiteral(
                   "UPDATE campaign_queue SET chat_id_snapshot=?,attempts=?,account_id=4,endpoint_id=8,"
                   "delivery_chat_id=?,personal_request_id='p-1',auto_retry_count=2,next_retry_at='x' WHERE id=?"),
               {chat, attempts.size(), chat, row});
        // Numbers the attempts from 1 in list order, so the last status in the list becomes the
        // latest attempt and also gets the highest id. An empty list writes no history and leaves
        // the counter at 0.
        int n = 0;
        for (const QString &attempt : attempts)
            f.exec(
                QStringLiteral("INSERT INTO delivery_attempts(queue_id,attempt_no,status,started_at) VALUES(?,?,?,?)"),
                {row, ++n, attempt, QStringLiteral("2025-01-01T10:00:00.000Z")});
        return row;
    }
    // SQL concatenation with NULL yields NULL for the whole expression, so an expected text such
    // as "pending|0||0||1" also demands that the cleared delivery chat and next retry are empty
    // strings, not NULL. An id without a row gives an empty string through value(0).
    QString row(qint64 id) const
    {
        return f
            .rows(QStringLiteral("SELECT status||'|'||account_id||'|'||delivery_chat_id||'|'||auto_retry_count||'|'||"
                                 "next_retry_at||'|'||attempts FROM campaign_queue WHERE id=?"),
                  {id})
            .value(0);
    }
    // Ordering by id puts the oldest attempt first, matching the order of the list given to
    // addRow().
    QString attempts(qint64 id) const
    {
        return f.rows(QStringLiteral("SELECT status FROM delivery_attempts WHERE queue_id=? ORDER BY id"), {id})
            .join(QLatin1Char(','));
    }
    // Status and schedule are read together because a finding or a retry may empty the schedule
    // while the status stays "paused"; the status alone would hide that.
    QString campaignState() const
    {
        return f.rows(QStringLiteral("SELECT status||'|'||scheduled_at FROM campaigns WHERE id=?"), {campaign})
            .value(0);
    }
    // Returns the whole trail, so comparing it with a one-element list also proves that no second
    // audit row was written.
    QStringList audit() const
    {
        return f.rows(QStringLiteral("SELECT action||' '||detail FROM campaign_audit ORDER BY id"));
    }
};

} // namespace

// Qt Test runs the private slots as test functions and pairs resolve() and retry() with the _data
// slot of the same name. Each function builds its own World, so rows and audit entries of one case
// do not reach the next.
class TestCampaignResolution : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data();
    void resolve();
    void idempotentDeliveryKeepsTheSendTime();
    void runningCampaignOfTheManagerKeepsItsStatus();
    void failedAuditUndoesTheFinding();
    void retry_data();
    void retry();
    void retryRefusedWhileAnyCampaignRuns();
};

// Values are streamed in column order and their types must match the columns. For refused cases
// the last four columns stay empty: resolve() then compares with a snapshot taken before the call
// and does not read them.
void TestCampaignResolution::resolve_data()
{
    QTest::addColumn<QString>("rowStatus");
    QTest::addColumn<QStringList>("attempts");
    QTest::addColumn<QString>("campaignStatus");
    QTest::addColumn<bool>("suppressed");
    QTest::addColumn<QString>("chat");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<QString>("error");    // empty: accepted
    QTest::addColumn<QString>("rowAfter"); // status|account|delivery chat|auto retries|next retry|attempts
    QTest::addColumn<QString>("attemptsAfter");
    QTest::addColumn<QString>("campaignAfter");
    QTest::addColumn<QString>("audit");

    // Campaign text for a finding that leaves the campaign alone: status and schedule exactly as
    // World::open() set them.
    const QString held = QStringLiteral("completed_with_failures|2030-01-01T00:00:00.000Z");
    // Only the latest attempt takes the finding: "failed,uncertain" becomes
    // "failed,manually_confirmed_delivered". The row turns "sent" but keeps account 4, its chat,
    // both retry fields and the attempt count of 2, so it still tells how the message went out.
    QTest::newRow("delivered from uncertain")
        << "uncertain" << QStringList{"failed", "uncertain"} << "completed_with_failures" << false << "u0chat"
        << "delivered"
        << ""
        << "sent|4|u0chat|2|x|2"
        << "failed,manually_confirmed_delivered" << held
        << "operator_confirmed_delivered queue_id=1; previous_status=uncertain";
    QTest::newRow("delivered from failed") << "failed" << QStringList{"failed"} << "paused" << false << "u0chat"
                                           << "delivered"
                                           << ""
                                           << "sent|4|u0chat|2|x|1"
                                           << "manually_confirmed_delivered"
                                           << "paused|2030-01-01T00:00:00.000Z"
                                           << "operator_confirmed_delivered queue_id=1; previous_status=failed";
    // The opposite finding makes the row sendable again, so its old route and retry state go:
    // "uncertain|4|u0chat|2|x|1" becomes "pending|0||0||1". The attempt count stays. The campaign
    // goes from completed_with_failures to paused and loses its schedule.
    QTest::newRow("not delivered releases the row and holds the campaign")
        << "uncertain" << QStringList{"uncertain"} << "completed_with_failures" << false << "u0chat"
        << "confirm_not_delivered"
        << ""
        << "pending|0||0||1"
        << "confirmed_not_delivered"
        << "paused|"
        << "operator_confirmed_not_delivered queue_id=1; previous_status=uncertain";
    // Suppression forbids sending, not recording: stating that a message did arrive puts nothing
    // back in the queue, so it is accepted.
    QTest::newRow("delivered for a suppressed contact")
        << "uncertain" << QStringList{"uncertain"} << "paused" << true << "u0chat"
        << "delivered"
        << ""
        << "sent|4|u0chat|2|x|1"
        << "manually_confirmed_delivered"
        << "paused|2030-01-01T00:00:00.000Z"
        << "operator_confirmed_delivered queue_id=1; previous_status=uncertain";
    // Same setup as the case before, but this finding would return the row to the queue, and a
    // suppressed contact must not be sent to again. The expected text says a resend needs an
    // unblocked contact and a valid destination.
    QTest::newRow("not delivered for a suppressed contact")
        << "uncertain" << QStringList{"uncertain"} << "paused" << true << "u0chat"
        << "confirm_not_delivered"
        << "ارسال مجدد مجاز نیست؛ مخاطب باید مسدود نباشد و مقصد معتبر داشته باشد."
        << ""
        << ""
        << ""
        << "";
    // Shares the error text of the suppressed case, since one message covers both conditions. Here
    // the contact is allowed and only the destination is empty.
    QTest::newRow("not delivered without a chat id snapshot")
        << "uncertain" << QStringList{"uncertain"} << "paused" << false << ""
        << "confirm_not_delivered"
        << "ارسال مجدد مجاز نیست؛ مخاطب باید مسدود نباشد و مقصد معتبر داشته باشد."
        << ""
        << ""
        << ""
        << "";
    // The stored status "running" is enough for the refusal; no run has been adopted by the
    // manager in this case. A row made pending now could be picked up by the run in progress.
    QTest::newRow("not delivered while the campaign runs")
        << "uncertain" << QStringList{"uncertain"} << "running" << false << "u0chat"
        << "confirm_not_delivered"
        << "برای جلوگیری از ورود همزمان retry دستی، ابتدا کمپین را متوقف کنید."
        << ""
        << ""
        << ""
        << "";
    // The whole history counts, not just the latest attempt: "sent" followed by "failed" means the
    // contact already has the message, and another send would duplicate it.
    QTest::newRow("not delivered after an earlier delivery")
        << "failed" << QStringList{"sent", "failed"} << "paused" << false << "u0chat"
        << "confirm_not_delivered"
        << "برای این گیرنده یک تلاش قبلی قبلاً به\u200cعنوان تحویل\u200cشده ثبت شده است؛ ارسال مجدد برای جلوگیری از "
           "duplicate مسدود شد."
        << ""
        << ""
        << ""
        << "";
    // The row says "uncertain" but its latest attempt is still "sending". The attempt decides, as
    // its outcome may yet arrive.
    QTest::newRow("not delivered with an attempt still open")
        << "uncertain" << QStringList{"sending"} << "paused" << false << "u0chat"
        << "confirm_not_delivered"
        << "این رکورد هنوز یک تلاش فعال/زمان\u200cبندی\u200cشده دارد و فعلاً قابل retry دستی نیست."
        << ""
        << ""
        << ""
        << "";
    // Of the row statuses tried here, "failed" and "uncertain" accept a finding and "sent" does
    // not, even when the finding agrees with it.
    QTest::newRow("row no longer open to a finding") << "sent" << QStringList{"sent"} << "paused" << false << "u0chat"
                                                     << "delivered"
                                                     << "این رکورد دیگر در وضعیت قابل تعیین نتیجه نیست."
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << "";
    // A finding is written into the latest attempt, so a row without history is refused even for
    // "delivered", although its status would allow it.
    QTest::newRow("no attempt on record") << "failed" << QStringList{} << "paused" << false << "u0chat"
                                          << "delivered"
                                          << "سابقه تلاش ارسال برای این رکورد پیدا نشد؛ رسیدگی دستی متوقف شد."
                                          << ""
                                          << ""
                                          << ""
                                          << "";
    // The resolution is matched exactly, without folding case; together with the next case this
    // pins that the input is not normalised.
    QTest::newRow("resolution in another letter case")
        << "uncertain" << QStringList{"uncertain"} << "paused" << false << "u0chat"
        << "Delivered"
        << "درخواست تعیین نتیجه نامعتبر است."
        << ""
        << ""
        << ""
        << "";
    // The leading blank is not trimmed away.
    QTest::newRow("resolution with blanks") << "uncertain" << QStringList{"uncertain"} << "paused" << false << "u0chat"
                                            << " delivered"
                                            << "درخواست تعیین نتیجه نامعتبر است."
                                            << ""
                                            << ""
                                            << ""
                                            << "";
}

void TestCampaignResolution::resolve()
{
    QFETCH(QString, rowStatus);
    QFETCH(QStringList, attempts);
    QFETCH(QString, campaignStatus);
    QFETCH(bool, suppressed);
    QFETCH(QString, chat);
    QFETCH(QString, resolution);
    QFETCH(QString, error);
    QFETCH(QString, rowAfter);
    QFETCH(QString, attemptsAfter);
    QFETCH(QString, campaignAfter);
    QFETCH(QString, audit);

    World w;
    QVERIFY(w.open(campaignStatus));
    const qint64 row = w.addRow(rowStatus, attempts, suppressed, chat);
    // The expected audit texts contain the literal queue_id=1, so the row must be the first one in
    // a fresh database.
    QCOMPARE(row, 1);
    // The snapshots are taken after the setup and before the call, so the refused branch can
    // require that nothing moved, whatever the case's starting values.
    const QString rowBefore = w.row(row);
    const QString attemptsBefore = w.attempts(row);
    const QString campaignBefore = w.campaignState();
    // Created after the setup, so only signals of the call under test are counted. No event loop
    // runs before the count is read, so dataChanged has to be emitted before the call returns.
    QSignalSpy changed(w.f.manager.get(), &CampaignManager::dataChanged);

    const QJsonObject answer = w.f.manager->resolveDeliveryIssue(row, resolution);
    // A refusal must be complete: the error text, an unchanged row, history and campaign, no audit
    // entry and no dataChanged.
    if (!error.isEmpty()) {
        QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(answer.value(QStringLiteral("error")).toString(), error);
        QCOMPARE(w.row(row), rowBefore);
        QCOMPARE(w.attempts(row), attemptsBefore);
        QCOMPARE(w.campaignState(), campaignBefore);
        QVERIFY(w.audit().isEmpty());
        QCOMPARE(changed.count(), 0);
        return;
    }
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
    QCOMPARE(answer.value(QStringLiteral("resolution")).toString(), resolution);
    // The "idempotent" key marks the separate path for rows whose history already shows a
    // delivery; an ordinary finding must not carry it.
    QVERIFY(!answer.contains(QStringLiteral("idempotent")));
    QCOMPARE(w.row(row), rowAfter);
    QCOMPARE(w.attempts(row), attemptsAfter);
    QCOMPARE(w.campaignState(), campaignAfter);
    QCOMPARE(w.audit(), QStringList{audit});
    QCOMPARE(changed.count(), 1);
}

// A row whose history already shows the delivery is only brought in line: the earlier send
// time stays, and the audit row names the attempt that delivered.
void TestCampaignResolution::idempotentDeliveryKeepsTheSendTime()
{
    World w;
    QVERIFY(w.open(QStringLiteral("completed_with_failures")));
    // The older attempt already delivered while the row and its latest attempt are still
    // uncertain, which is the mismatch this finding settles.
    const qint64 row = w.addRow(QStringLiteral("uncertain"), {QStringLiteral("sent"), QStringLiteral("uncertain")});
    // Attempts are inserted oldest first, so the smallest id belongs to the "sent" one, the
    // attempt the audit text must name.
    const qint64 sentAttempt = w.f.scalar(QStringLiteral("SELECT MIN(id) FROM delivery_attempts")).toLongLong();
    QVERIFY(w.f.exec(QStringLiteral("UPDATE campaign_queue SET sent_at='2025-01-01T10:00:05.000Z' WHERE id=?"), {row}));
    // The second row covers the simpler shape: its single attempt is itself the delivery, and no
    // send time is set.
    const qint64 other = w.addRow(QStringLiteral("failed"), {QStringLiteral("confirmed_delivered")});

    QJsonObject answer = w.f.manager->resolveDeliveryIssue(row, QStringLiteral("delivered"));
    QVERIFY(answer.value(QStringLiteral("idempotent")).toBool());
    QCOMPARE(w.f.scalar(QStringLiteral("SELECT status||'|'||sent_at FROM campaign_queue WHERE id=?"), {row}).toString(),
             QStringLiteral("sent|2025-01-01T10:00:05.000Z"));
    // The delivering attempt keeps "sent" and the later uncertain one is closed as confirmed, so
    // no attempt stays open to a finding.
    QCOMPARE(w.attempts(row), QStringLiteral("sent,manually_confirmed_delivered"));
    QCOMPARE(w.audit().value(0),
             QStringLiteral("operator_confirmed_delivered_idempotent queue_id=%1;successful_attempt_id=%2")
                 .arg(row)
                 .arg(sentAttempt));

    // Without a send time the finding's time fills it.
    answer = w.f.manager->resolveDeliveryIssue(other, QStringLiteral("delivered"));
    QVERIFY(answer.value(QStringLiteral("idempotent")).toBool());
    // The clock is read again after the call, so this holds to the millisecond only while the
    // fixture's clock stands still in between.
    QCOMPARE(w.f.scalar(QStringLiteral("SELECT sent_at FROM campaign_queue WHERE id=?"), {other}).toString(),
             CampaignTime::isoUtc(w.f.clock.nowMs()));
    // The latest attempt already counts as delivered and is not relabelled as manually confirmed.
    QCOMPARE(w.attempts(other), QStringLiteral("confirmed_delivered"));
    QCOMPARE(w.campaignState(), QStringLiteral("completed_with_failures|2030-01-01T00:00:00.000Z"));
}

// The campaign the manager runs right now keeps its stored status: the run owns it. A row
// that an unsubscribe settled during a lane's send is such a case.
void TestCampaignResolution::runningCampaignOfTheManagerKeepsItsStatus()
{
    World w;
    QVERIFY(w.open(QStringLiteral("paused")));
    const qint64 row = w.addRow(QStringLiteral("uncertain"), {QStringLiteral("uncertain")});
    // Marks the campaign as the manager's current run in memory while the database still says
    // "paused". The refusal for a stored "running" status therefore does not apply and the finding
    // goes through.
    w.f.manager->run().state().adoptRun(w.campaign, true, true);
    const QJsonObject answer = w.f.manager->resolveDeliveryIssue(row, QStringLiteral("confirm_not_delivered"));
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
    // The schedule is the telling part: without an adopted run this finding would leave "paused|",
    // as the data table of resolve() shows.
    QCOMPARE(w.campaignState(), QStringLiteral("paused|2030-01-01T00:00:00.000Z"));
    QCOMPARE(w.row(row).section(QLatin1Char('|'), 0, 0), QStringLiteral("pending"));
}

// Uses confirm_not_delivered because that finding changes the row, the attempt and the campaign,
// so a missing rollback would show in at least one of the three comparisons.
void TestCampaignResolution::failedAuditUndoesTheFinding()
{
    World w;
    QVERIFY(w.open(QStringLiteral("completed_with_failures")));
    const qint64 row = w.addRow(QStringLiteral("uncertain"), {QStringLiteral("uncertain")});
    // RAISE(ABORT) undoes only the failing INSERT and leaves the transaction open with its earlier
    // changes. The unchanged values below therefore show that the manager itself rolls back when
    // the audit cannot be written.
    QVERIFY(w.f.exec(QStringLiteral("CREATE TRIGGER refuse_audit BEFORE INSERT ON campaign_audit BEGIN "
                                    "SELECT RAISE(ABORT,'audit refused'); END")));
    const QString before = w.row(row);
    const QJsonObject answer = w.f.manager->resolveDeliveryIssue(row, QStringLiteral("confirm_not_delivered"));
    QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("ثبت ممیزی نتیجه ناموفق بود."));
    QCOMPARE(w.row(row), before);
    QCOMPARE(w.attempts(row), QStringLiteral("uncertain"));
    QCOMPARE(w.campaignState(), QStringLiteral("completed_with_failures|2030-01-01T00:00:00.000Z"));
}

// retry() builds the same four rows for each case; they differ in what makes them eligible, and
// the expected text lists their statuses in that order. "queued" is checked only when the retry is
// accepted.
void TestCampaignResolution::retry_data()
{
    QTest::addColumn<QString>("campaignStatus");
    QTest::addColumn<int>("approved");
    QTest::addColumn<QString>("which"); // "all" or the index of the row named
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("queued");
    QTest::addColumn<QString>("statuses"); // of the four rows after

    // Rows: failed, failed of a suppressed contact, uncertain, failed of a contact who left the audience.
    const QString untouched = QStringLiteral("failed,failed,uncertain,failed");
    // One of the four rows qualifies: the suppressed contact, the uncertain delivery and the
    // contact outside the audience are skipped without an error, and the answer counts 1.
    QTest::newRow("all eligible failures") << "completed_with_failures" << 1 << "all"
                                           << "" << 1 << "pending,failed,uncertain,failed";
    QTest::newRow("one named row of a paused campaign") << "paused" << 1 << "0"
                                                        << "" << 1 << "pending,failed,uncertain,failed";
    // A retry of an uncertain delivery could send the message twice, so naming the row does not
    // override the rule; it first needs a finding through resolveDeliveryIssue().
    QTest::newRow("an uncertain row named")
        << "completed_with_failures" << 1 << "2"
        << "این مورد در وضعیت ناموفق قطعی و قابل تلاش مجدد نیست؛ موارد نامشخص عمداً مستثنا هستند." << 0 << untouched;
    // In the "all" case this row is passed over silently; named on its own it leaves nothing to
    // queue and becomes an error.
    QTest::newRow("a suppressed contact's row named")
        << "completed_with_failures" << 1 << "1"
        << "این مورد در وضعیت ناموفق قطعی و قابل تلاش مجدد نیست؛ موارد نامشخص عمداً مستثنا هستند." << 0 << untouched;
    // Plain "completed" is refused even though failed rows exist; the accepted cases here start
    // from "completed_with_failures" and "paused".
    QTest::newRow("a completed campaign")
        << "completed" << 1 << "all"
        << "تلاش مجدد فقط پس از پایان یا توقف کمپین امکان\u200cپذیر است." << 0 << untouched;
    // The status would allow the retry; the missing approval alone stops it, with the text that no
    // approved campaign was found.
    QTest::newRow("an unapproved campaign") << "paused" << 0 << "all"
                                            << "کمپین تأییدشده پیدا نشد." << 0 << untouched;
}

void TestCampaignResolution::retry()
{
    QFETCH(QString, campaignStatus);
    QFETCH(int, approved);
    QFETCH(QString, which);
    QFETCH(QString, error);
    QFETCH(int, queued);
    QFETCH(QString, statuses);

    World w;
    QVERIFY(w.open(campaignStatus));
    QVERIFY(w.f.exec(QStringLiteral("UPDATE campaigns SET approved=? WHERE id=?"), {approved, w.campaign}));
    // The order is fixed by the "which" indexes and the expected statuses in retry_data(): index 0
    // is the eligible row, 1 the suppressed contact, 2 the uncertain one, 3 the contact outside
    // the audience.
    const QList<qint64> rows{
        w.addRow(QStringLiteral("failed"), {QStringLiteral("failed")}),
        w.addRow(QStringLiteral("failed"), {QStringLiteral("failed")}, true),
        w.addRow(QStringLiteral("uncertain"), {QStringLiteral("uncertain")}),
        w.addRow(QStringLiteral("failed"), {QStringLiteral("failed")}, false, QStringLiteral("u0chat"), false)};
    const QString campaignBefore = w.campaignState();
    // Queue id 0 asks for the eligible failures of the whole campaign; another value names a
    // single row.
    const qint64 queueId = which == QLatin1String("all") ? 0 : rows.at(which.toInt());

    const QJsonObject answer = w.f.manager->retryFailedCampaignDeliveries(w.campaign, queueId);
    QStringList after;
    for (const qint64 row : rows)
        after.append(w.row(row).section(QLatin1Char('|'), 0, 0));
    // Compared before the branch on the error, so refused cases also prove that none of the four
    // rows moved.
    QCOMPARE(after.join(QLatin1Char(',')), statuses);
    if (!error.isEmpty()) {
        QCOMPARE(answer.value(QStringLiteral("error")).toString(), error);
        QCOMPARE(w.campaignState(), campaignBefore);
        QVERIFY(w.audit().isEmpty());
        return;
    }
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
    QCOMPARE(answer.value(QStringLiteral("queued")).toInt(), queued);
    QCOMPARE(answer.value(QStringLiteral("requires_start")).toBool(), true);
    QCOMPARE(answer.value(QStringLiteral("campaign_id")).toInteger(), w.campaign);
    // Holds for both starting statuses: the campaign ends up paused with its schedule emptied,
    // which fits requires_start, since queueing a retry does not begin sending.
    QCOMPARE(w.campaignState(), QStringLiteral("paused|"));
    // The route and the attempt count stay; automatic retries start over; history is kept.
    QCOMPARE(w.row(rows.at(0)), QStringLiteral("pending|4|u0chat|0||1"));
    QCOMPARE(w.attempts(rows.at(0)), QStringLiteral("failed"));
    QCOMPARE(w.audit(), QStringList{QStringLiteral("delivery_retry_queued queue_id=%1; source=failed_delivery; "
                                                   "previous_attempts_preserved=1")
                                        .arg(rows.at(0))});
}

// The campaign to retry has ended, so its own status is no obstacle; the run of a different
// campaign is what blocks it.
void TestCampaignResolution::retryRefusedWhileAnyCampaignRuns()
{
    World w;
    QVERIFY(w.open(QStringLiteral("completed_with_failures")));
    const qint64 row = w.addRow(QStringLiteral("failed"), {QStringLiteral("failed")});
    const qint64 other = w.f.addCampaign(QStringLiteral("running"), QStringLiteral("Other"), QString(), 1);
    // The run has to be adopted in the manager's state as well as stored, so that the manager sees
    // a current run that is not w.campaign.
    w.f.manager->run().state().adoptRun(other, true, false);
    const QJsonObject answer = w.f.manager->retryFailedCampaignDeliveries(w.campaign);
    QCOMPARE(answer.value(QStringLiteral("error")).toString(),
             QStringLiteral("تا پایان یا توقف امن کمپین جاری، تلاش مجدد آغاز نمی\u200cشود."));
    QCOMPARE(w.row(row).section(QLatin1Char('|'), 0, 0), QStringLiteral("failed"));
    // The other run is still adopted here, yet the answer is the invalid id text, so the ids are
    // checked before the running campaign.
    QCOMPARE(w.f.manager->retryFailedCampaignDeliveries(0).value(QStringLiteral("error")).toString(),
             QStringLiteral("شناسه کمپین یا صف نامعتبر است."));
}

// Needs no display, as it sets up a core application without a GUI. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCampaignResolution)
#include "tst_campaignresolution.moc"
