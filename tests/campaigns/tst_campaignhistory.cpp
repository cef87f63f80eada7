// The generated campaign histories that the reporting tests read: what the manager and the
// outcome transactions wrote must be what the history says it made, on every run alike.
#include "campaignfixture.h"
#include "campaignhistory.h"

#include <QCryptographicHash>
#include <QtTest>

// Builds campaign histories in a fresh fixture database and holds the stored rows against the
// totals the generator reports for its runs. The first test makes one history with the default
// plan and counts queue rows, attempts and audit rows for each run, then checks how the rows are
// dealt over the accounts. The second makes a smaller history twice, in separate databases, and
// compares digests of the four tables. The fixture must be open before the history is made, and
// the tables are read only after that succeeded.
class TestCampaignHistory : public QObject
{
    Q_OBJECT

private:
    static QByteArray digest(const CampaignFixture &f)
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Ids and timestamps are hashed along with the outcomes, so two histories match only if
        // their rows were inserted in the same order and at the same recorded times. ORDER BY
        // matters because SQL promises no row order without it.
        const QStringList tables{
            QStringLiteral("SELECT id,campaign_id,contact_id,status,attempts,account_id,sent_at,next_retry_at,"
                           "last_error FROM campaign_queue ORDER BY id"),
            QStringLiteral("SELECT id,queue_id,attempt_no,account_id,status,error,started_at,finished_at "
                           "FROM delivery_attempts ORDER BY id"),
            QStringLiteral("SELECT id,campaign_id,contact_id,action,detail,created_at,rate_limit_event "
                           "FROM campaign_audit ORDER BY id"),
            QStringLiteral("SELECT id,status,started_at,finished_at FROM campaigns ORDER BY id")};
        for (const QString &sql : tables)
            hash.addData(f.rows(sql).join(QLatin1Char('\n')).toUtf8());
        return hash.result();
    }

private slots:
    void historyIsWhatItReports()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        CampaignHistory history(f);
        QVERIFY2(history.make(), qPrintable(history.error()));
        // QCOMPARE returns from the test on a mismatch, which keeps the at(0) to at(2) calls below
        // within the list.
        QCOMPARE(history.runs.size(), 3);

        // Finished with failures, paused on its uncertain rows, still sending.
        QCOMPARE(history.runs.at(0).status, QStringLiteral("completed_with_failures"));
        QCOMPARE(history.runs.at(1).status, QStringLiteral("paused"));
        QCOMPARE(history.runs.at(2).status, QStringLiteral("running"));
        QVERIFY(f.manager->running());
        QCOMPARE(f.manager->activeCampaignId(), history.runs.at(2).campaignId);

        for (const CampaignHistoryRun &run : std::as_const(history.runs)) {
            const auto count = [&](const char *status) {
                return f
                    .scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? AND status=?"),
                            {run.campaignId, QString::fromLatin1(status)})
                    .toInt();
            };
            QCOMPARE(count("sent"), run.sent);
            QCOMPARE(count("failed"), run.failed);
            QCOMPARE(count("uncertain"), run.uncertain);
            QCOMPARE(count("retry"), run.retryWaiting);
            QCOMPARE(count("skipped"), run.skipped);
            QCOMPARE(count("pending"), run.pending);
            // Holds for the running campaign too: its remaining rows wait as pending or retry, and
            // none is caught in the middle of a send.
            QCOMPARE(count("sending"), 0);
            // Without this, a generator that made no failures, skips or rate limits would pass the
            // equalities above with zero on both sides.
            QVERIFY(run.sent > 0 && run.failed > 0 && run.skipped > 0 && run.rateLimited > 0);
            // Attempts are tied to a campaign through their queue row, hence the join. A retried
            // row adds one attempt per try, so this total can exceed the number of rows.
            QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts a JOIN campaign_queue q ON "
                                             "q.id=a.queue_id WHERE q.campaign_id=?"),
                              {run.campaignId})
                         .toInt(),
                     run.attempts);
            // Every attempt was opened and closed with its audit row, and no attempt is left open.
            QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE campaign_id=? AND "
                                             "action='delivery_attempt_started'"),
                              {run.campaignId})
                         .toInt(),
                     run.attempts);
            // Either sign of an open attempt is enough to count it, so one that got its final
            // status but no finish time is found as well.
            QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts a JOIN campaign_queue q ON "
                                             "q.id=a.queue_id WHERE q.campaign_id=? AND (a.status='sending' OR "
                                             "a.finished_at='')"),
                              {run.campaignId})
                         .toInt(),
                     0);
            QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE campaign_id=? AND "
                                             "rate_limit_event=1"),
                              {run.campaignId})
                         .toInt(),
                     run.rateLimited);
            // The outcomes of one campaign fall on its own day.
            const QString day = CampaignTime::isoUtc(run.startedMs).left(10);
            // The first ten characters of an ISO time are its date. An outcome recorded past
            // midnight UTC would add a second row and fail the comparison.
            QCOMPARE(f.rows(QStringLiteral("SELECT DISTINCT substr(a.finished_at,1,10) FROM delivery_attempts a JOIN "
                                           "campaign_queue q ON q.id=a.queue_id WHERE q.campaign_id=?"),
                            {run.campaignId}),
                     QStringList{day});
        }
        // The campaign left running still holds a retry that is not yet due.
        QVERIFY(history.runs.last().retryWaiting > 0);
        // The rows are dealt over the three accounts, and every attempt is made by the account
        // its row was dealt to.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(DISTINCT account_id) FROM delivery_attempts")).toInt(), 3);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts a JOIN campaign_queue q ON "
                                         "q.id=a.queue_id WHERE a.account_id<>q.assigned_account_id"))
                     .toInt(),
                 0);
        // Rows that were never attempted, such as pending ones, do not appear in the join above,
        // so their assignment needs a check of its own.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE assigned_account_id=0")).toInt(),
                 0);
    }

    void sameHistoryEveryTime()
    {
        QByteArray first;
        // Each round opens its own fixture; the first digest is the reference and the second must
        // equal it.
        for (int round = 0; round < 2; ++round) {
            CampaignFixture f;
            QVERIFY(f.open());
            CampaignHistory history(f);
            CampaignHistoryPlan plan;
            plan.recipients = 30;
            plan.batch = 7;
            QVERIFY2(history.make(plan), qPrintable(history.error()));
            if (round == 0)
                first = digest(f);
            else
                QCOMPARE(digest(f), first);
        }
    }
};

QTEST_GUILESS_MAIN(TestCampaignHistory)
#include "tst_campaignhistory.moc"
