// The scheduler panel's snapshots: waiting and due scheduled campaigns with the timer's state,
// and per campaign what a resume or the scheduler would pick up, over a generated history and
// on hand-set schedules and retries.
#include "campaignfixture.h"
#include "campaignhistory.h"

#include <QJsonArray>
#include <QtTest>

// The slots share no state: each opens its own CampaignFixture, so ids, rows and the clock start
// afresh and the tests may run in any order.
class TestCampaignSnapshots : public QObject
{
    Q_OBJECT

private slots:
    void schedulerSnapshot()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        CampaignManager &m = *f.manager;
        // Taken before a campaign exists, and compared as a whole object so that an added or
        // missing key fails too. With nothing scheduled the ids are 0 and the times are empty
        // strings, and the keys are still there. The timer already counts as active although no
        // campaign is running.
        const QJsonObject none = m.campaignSchedulerSnapshot();
        QCOMPARE(none, (QJsonObject{{"ok", true},
                                    {"running", false},
                                    {"active_campaign_id", 0},
                                    {"scheduled_count", 0},
                                    {"due_count", 0},
                                    {"next_campaign_id", 0},
                                    {"next_scheduled_at", ""},
                                    {"next_scheduled_at_jalali", ""},
                                    {"scheduler_active", true},
                                    {"scheduler_interval_ms", TimeScale::scaled(10000)}}));

        // Inserts the campaign first and sets its time in a second statement; the returned id lets
        // the test name the row it expects to come next.
        const auto schedule = [&](const QString &at, int approved) {
            const qint64 id = f.addCampaign("scheduled", "S", QString(), approved);
            f.exec("UPDATE campaigns SET scheduled_at=? WHERE id=?", {at, id});
            return id;
        };
        // Both times are reckoned from the fixture's clock, one minute back and one hour ahead, so
        // the machine's own time cannot change what is due.
        const QString past = CampaignTime::isoUtc(f.clock.nowMs() - 60'000);
        const QString soon = CampaignTime::isoUtc(f.clock.nowMs() + 3'600'000);
        const qint64 dueFirst = schedule(past, 1);
        schedule(past, 1);
        schedule(soon, 1);
        schedule(past, 0);      // not approved: the scheduler never starts it
        schedule(QString(), 1); // no time
        const QJsonObject some = m.campaignSchedulerSnapshot();
        // Of the five rows, the two past ones and the later one are approved and have a time,
        // which gives 3. The two past ones are due. The unapproved row and the one without a time
        // enter neither count.
        QCOMPARE(some.value("scheduled_count").toInt(), 3);
        QCOMPARE(some.value("due_count").toInt(), 2);
        // Equal times: the lower id goes first.
        QCOMPARE(some.value("next_campaign_id").toInteger(), dueFirst);
        QCOMPARE(some.value("next_scheduled_at").toString(), past);
        QCOMPARE(some.value("next_scheduled_at_jalali").toString(), CampaignTime::toJalaliText(past));

        // While the database is being replaced the timer stands still.
        m.replaceDatabase(QSqlDatabase());
        // A failed snapshot has another shape: ok is false, error holds a text, and the state keys
        // are left out. A reader has to look at ok before it reads running or the counts.
        const QJsonObject replacing = m.campaignSchedulerSnapshot();
        QCOMPARE(replacing.value("ok"), QJsonValue(false));
        QVERIFY(!replacing.value("error").toString().isEmpty());
        QVERIFY(!replacing.contains("running"));
        QVERIFY(!m.run().scheduler().timer().isActive());
        // The timer is stopped but keeps its interval, so starting it again needs no new setting.
        QCOMPARE(m.run().scheduler().timer().interval(), TimeScale::scaled(10000));
    }

    void recoveryOfAHistory()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        CampaignHistory history(f);
        QVERIFY2(history.make(), qPrintable(history.error()));
        // Added after the history, so it has the highest id and must head the list, which runs
        // from the newest campaign to the oldest. It also shows that a campaign without queue rows
        // is listed, with zeros.
        const qint64 empty = f.addCampaign("draft", "Empty");

        const QJsonObject all = f.manager->campaignRecoverySnapshot();
        QVERIFY(all.value("ok").toBool());
        QCOMPARE(all.value("campaign_id").toInteger(), 0);
        const QJsonArray campaigns = all.value("campaigns").toArray();
        // Three campaigns of the history and the empty draft.
        QCOMPARE(campaigns.size(), 4);
        QCOMPARE(campaigns.at(0).toObject(), (QJsonObject{{"campaign_id", empty},
                                                          {"title", "Empty"},
                                                          {"status", "draft"},
                                                          {"pending", 0},
                                                          {"sending", 0},
                                                          {"uncertain", 0},
                                                          {"sent", 0},
                                                          {"retry_waiting", 0},
                                                          {"retry_due", 0},
                                                          {"total", 0}}));
        for (int i = 0; i < 3; ++i) {
            // history.runs goes from oldest to newest and the snapshot the other way round, with
            // the draft at index 0. So i = 0 compares runs.at(2) with campaigns.at(1), and i = 2
            // compares runs.at(0) with campaigns.at(3).
            const CampaignHistoryRun &run = history.runs.at(2 - i);
            const QJsonObject item = campaigns.at(i + 1).toObject();
            QCOMPARE(item.value("campaign_id").toInteger(), run.campaignId);
            QCOMPARE(item.value("status").toString(), run.status);
            // Rows waiting for a retry are part of pending and are shown again in retry_waiting.
            // Adding up the two fields would count them twice.
            QCOMPARE(item.value("pending").toInt(), run.pending + run.retryWaiting);
            QCOMPARE(item.value("uncertain").toInt(), run.uncertain);
            QCOMPARE(item.value("sent").toInt(), run.sent);
            QCOMPARE(item.value("retry_waiting").toInt(), run.retryWaiting);
            QCOMPARE(item.value("total").toInt(), 40);
        }
        // Of the retries left waiting, due are those whose scheduled time the clock has passed.
        QCOMPARE(campaigns.at(1).toObject().value("retry_due").toInt(), history.runs.last().retryDue);

        const QJsonObject one = f.manager->campaignRecoverySnapshot(history.runs.at(1).campaignId);
        QCOMPARE(one.value("campaigns").toArray().size(), 1);
        // A negative id is echoed in the answer but filters nothing, just as 0 does. A positive id
        // that matches no campaign is not an error: the answer is ok with an empty list.
        const QJsonObject negative = f.manager->campaignRecoverySnapshot(-4);
        QCOMPARE(negative.value("campaign_id").toInteger(), -4);
        QCOMPARE(negative.value("campaigns").toArray().size(), 4);
        QCOMPARE(f.manager->campaignRecoverySnapshot(999),
                 (QJsonObject{{"ok", true}, {"campaign_id", 999}, {"campaigns", QJsonArray()}}));
    }

    void retriesDue()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        const qint64 id = f.addCampaign("paused");
        // The queue row is created while the arguments are built, so its new id is there for the
        // UPDATE that sets the retry time.
        const auto retry = [&](const QString &at) {
            f.exec("UPDATE campaign_queue SET next_retry_at=? WHERE id=?", {at, f.addQueueRow(id, "retry")});
        };
        retry(QString());
        // Exactly the present moment, to pin the boundary: a retry is due when its time is
        // reached, not only once it has passed.
        retry(CampaignTime::isoUtc(f.clock.nowMs()));
        retry(CampaignTime::isoUtc(f.clock.nowMs() + 60'000));
        f.addQueueRow(id, "sending");
        f.addQueueRow(id, "pending");
        const QJsonObject item =
            f.manager->campaignRecoverySnapshot(id).value("campaigns").toArray().first().toObject();
        // Three rows have the status retry. Due are the one without a time and the one set to now,
        // which gives 2; the one a minute ahead still waits. Pending is the three retries plus the
        // pending row, 4, and with the sending row the total is 5.
        QCOMPARE(item.value("retry_waiting").toInt(), 3);
        QCOMPARE(item.value("retry_due").toInt(), 2);
        QCOMPARE(item.value("pending").toInt(), 4);
        QCOMPARE(item.value("sending").toInt(), 1);
        QCOMPARE(item.value("total").toInt(), 5);

        // Renaming the table makes the queue query fail while the connection stays open. The
        // snapshot must then report the error and leave campaigns out, so that a failure cannot be
        // taken for an empty list.
        QVERIFY(f.exec("ALTER TABLE campaign_queue RENAME TO queue_gone"));
        const QJsonObject broken = f.manager->campaignRecoverySnapshot(id);
        QCOMPARE(broken.value("ok"), QJsonValue(false));
        QVERIFY(!broken.value("error").toString().isEmpty());
        QVERIFY(!broken.contains("campaigns"));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included below it;
// without that the meta-object code is missing at link time.
QTEST_GUILESS_MAIN(TestCampaignSnapshots)
#include "tst_campaignsnapshots.moc"
