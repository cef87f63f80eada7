// Looking into a campaign's send queue: pages, counts, the rows for the operator and the
// attempts of a row, over a generated history, then the edges (clamps, refusals, a contact that
// is gone, the chat id an issue shows) and a read that fails.
#include "campaignfixture.h"
#include "campaignhistory.h"

#include <QJsonArray>
#include <QtTest>

// Each test opens a fixture of its own, so rows that one test inserts, deletes or renames away are
// not seen by the next, and the tests can run alone or in another order.
class TestCampaignQueueReads : public QObject
{
    Q_OBJECT

private slots:
    void generatedHistory()
    {
        // The expected numbers are the ones the generator keeps for its run (sent, failed,
        // uncertain, skipped), so the reads are compared with what was written and not with one
        // another alone. The second run is read, which also shows that the queries keep to one
        // campaign when the history holds more.
        CampaignFixture f;
        QVERIFY(f.open());
        CampaignHistory history(f);
        CampaignHistoryPlan plan;
        // 60 is no multiple of the page size of 25, so the loop below also meets a short page:
        // offsets 0, 25 and 50 give 25, 25 and 10 rows.
        plan.recipients = 60;
        QVERIFY2(history.make(plan), qPrintable(history.error()));
        CampaignManager &m = *f.manager;
        const CampaignHistoryRun &run = history.runs.at(1);

        // The pages of 25 put together are the whole queue, in id order.
        const QJsonArray whole = m.campaignQueue(run.campaignId);
        QCOMPARE(whole.size(), 60);
        QJsonArray paged;
        for (int offset = 0; offset < 60; offset += 25) {
            const QJsonObject page = m.campaignQueuePage(run.campaignId, offset, 25);
            QVERIFY(page.value("ok").toBool());
            for (const QJsonValue &row : page.value("rows").toArray())
                paged.append(row);
        }
        // The arrays are compared value by value and in order, so a row repeated or skipped where
        // two pages meet fails here even if the total is still 60.
        QCOMPARE(paged, whole);
        const QJsonObject first = whole.first().toObject();
        QCOMPARE(first.value("name").toString(), QStringLiteral("Recipient 1"));
        QCOMPARE(first.value("chat_id").toString(), QStringLiteral("u0h0000001"));
        QCOMPARE(first.value("status").toString(), QStringLiteral("sent"));
        QCOMPARE(first.value("account_id").toInteger(), history.accounts.first());

        const QJsonObject counts = m.campaignQueueStatusCounts(run.campaignId);
        QCOMPARE(counts.value("ok").toBool(), true);
        QCOMPARE(counts.value("total").toInt(), 60);
        QCOMPARE(counts.value("sent").toInt(), run.sent);
        QCOMPARE(counts.value("failed").toInt(), run.failed);
        QCOMPARE(counts.value("uncertain").toInt(), run.uncertain);
        QCOMPARE(counts.value("skipped").toInt(), run.skipped);
        // The issues are a sum over two statuses, not a status in the table: failed and uncertain
        // rows count, skipped ones do not.
        QCOMPARE(counts.value("issues").toInt(), run.failed + run.uncertain);
        // A status without rows has no key at all. A reader has to take a missing key as zero, as
        // toInt() does.
        QVERIFY(!counts.contains("pending"));

        // The issues: uncertain rows first, each class newest first; the issues page holds the same rows.
        const QJsonArray issues = m.campaignDeliveryIssues(run.campaignId);
        QCOMPARE(issues.size(), run.failed + run.uncertain);
        // Starting with "uncertain" and the largest id lets the first row pass whatever its id. If
        // the list has no uncertain rows, the first failed one simply switches the class.
        QString previousStatus = QStringLiteral("uncertain");
        qint64 previousId = std::numeric_limits<qint64>::max();
        for (const QJsonValue &value : issues) {
            const QJsonObject issue = value.toObject();
            const QString status = issue.value("status").toString();
            // One switch is allowed, from uncertain to failed; a switch back would meet the check
            // for "failed" and stop the test. The id limit starts again because ids fall within a
            // class, not across the two.
            if (status != previousStatus) {
                QCOMPARE(status, QStringLiteral("failed"));
                previousStatus = status;
                previousId = std::numeric_limits<qint64>::max();
            }
            // Strictly less, so a row listed twice in a row fails as well.
            QVERIFY(issue.value("queue_id").toInteger() < previousId);
            previousId = issue.value("queue_id").toInteger();
            QVERIFY(!issue.value("error").toString().isEmpty());
        }
        // The limit of 100 is above the 60 recipients, so the issues fit on one page and the sizes
        // can be compared directly.
        const QJsonObject issuesPage = m.campaignQueuePage(run.campaignId, 0, 100, true);
        QCOMPARE(issuesPage.value("rows").toArray().size(), issues.size());

        // A row refused for a rate limit after its retry: two attempts, in order.
        const qint64 limited =
            f.scalar("SELECT queue_id FROM delivery_attempts WHERE error LIKE '429%' AND queue_id IN "
                     "(SELECT id FROM campaign_queue WHERE campaign_id=?) LIMIT 1",
                     {run.campaignId})
                .toLongLong();
        // Had the query above found no attempt with a 429 error, the id would be 0, for which
        // deliveryAttempts gives an empty array, and the size check would fail instead of passing
        // on nothing.
        const QJsonArray attempts = m.deliveryAttempts(limited);
        QCOMPARE(attempts.size(), 2);
        QCOMPARE(attempts.at(0).toObject().value("attempt_no").toInt(), 1);
        QCOMPARE(attempts.at(1).toObject().value("attempt_no").toInt(), 2);
        QCOMPARE(attempts.at(1).toObject().value("status").toString(), QStringLiteral("failed"));
        QVERIFY(attempts.at(1).toObject().value("request_id").toString().startsWith("history-"));
        // The times are compared as text, which orders ISO times of one format and zone correctly.
        // The retry has to begin after the first attempt has ended.
        QVERIFY(attempts.at(0).toObject().value("finished_at").toString() <
                attempts.at(1).toObject().value("started_at").toString());
    }

    void pageClamps_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("usedOffset");
        QTest::addColumn<int>("usedLimit");
        QTest::addColumn<int>("rows");
        // An offset below zero becomes 0 and a limit below one becomes 1, so the caller gets one
        // row and not an empty page.
        QTest::newRow("negative offset, no limit") << -5 << 0 << 0 << 1 << 1;
        QTest::newRow("limit above the cap") << 0 << 10000 << 0 << 500 << 500;
        // The queue has 520 rows: from offset 480 there are 40 left, fewer than the limit of 100,
        // and the limit is still reported as 100.
        QTest::newRow("last part") << 480 << 100 << 480 << 100 << 40;
        // An offset past the end is kept as asked and answered with ok and no rows; it is not
        // moved back to the last page.
        QTest::newRow("beyond the end") << 900 << 100 << 900 << 100 << 0;
    }
    void pageClamps()
    {
        QFETCH(int, offset);
        QFETCH(int, limit);
        QFETCH(int, usedOffset);
        QFETCH(int, usedLimit);
        QFETCH(int, rows);
        CampaignFixture f;
        QVERIFY(f.open());
        const qint64 contact = f.addContact("C", "", "u0c");
        const qint64 id = f.addCampaign("running");
        // The recursive query counts from 1 and adds one while i is below 520, which gives 520
        // rows in one statement. That is more than the cap of 500, without which the cap would not
        // show. The rows share one existing contact, since a row whose contact is gone is not
        // listed.
        QVERIFY(f.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<520) "
                       "INSERT INTO campaign_queue(campaign_id,contact_id,status) SELECT ?,?,'pending' FROM n",
                       {id, contact}));
        const QJsonObject page = f.manager->campaignQueuePage(id, offset, limit);
        QVERIFY(page.value("ok").toBool());
        QCOMPARE(page.value("offset").toInt(), usedOffset);
        QCOMPARE(page.value("limit").toInt(), usedLimit);
        QCOMPARE(page.value("rows").toArray().size(), rows);
    }

    void edges()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        CampaignManager &m = *f.manager;
        QCOMPARE(m.campaignQueuePage(0),
                 (QJsonObject{{"ok", false}, {"error", QStringLiteral("شناسه کمپین برای دریافت صف نامعتبر است.")}}));
        // For id 0 the counts have no "ok" key, while for a campaign without rows they have ok set
        // to true.
        QCOMPARE(m.campaignQueueStatusCounts(0), (QJsonObject{{"total", 0}, {"issues", 0}}));
        QCOMPARE(m.campaignDeliveryIssues(0), QJsonArray());
        QCOMPARE(m.deliveryAttempts(0), QJsonArray());

        const qint64 empty = f.addCampaign("approved");
        QCOMPARE(m.campaignQueuePage(empty),
                 (QJsonObject{{"ok", true}, {"rows", QJsonArray()}, {"offset", 0}, {"limit", 100}}));
        QCOMPARE(m.campaignQueueStatusCounts(empty), (QJsonObject{{"ok", true}, {"total", 0}, {"issues", 0}}));

        const qint64 id = f.addCampaign("paused");
        const qint64 kept = f.addContact("Kept", "", "u0kept");
        const qint64 gone = f.addContact("Gone", "", "u0gone");
        // This row has the snapshot alone and the next has a delivery chat id too, so the two ways
        // an issue gets its chat id both occur.
        const qint64 snapshotOnly = f.addQueueRow(id, "failed", kept);
        QVERIFY(
            f.exec("UPDATE campaign_queue SET chat_id_snapshot='u0snap',last_error='x' WHERE id=?", {snapshotOnly}));
        const qint64 delivered = f.addQueueRow(id, "uncertain", kept);
        QVERIFY(f.exec("UPDATE campaign_queue SET chat_id_snapshot='u0snap',delivery_chat_id='u0route' WHERE id=?",
                       {delivered}));
        f.addQueueRow(id, "failed", gone);
        // Deleting the contact with plain SQL leaves its queue row behind, which is the state the
        // counts and lists below disagree on.
        QVERIFY(f.exec("DELETE FROM campaign_contacts WHERE id=?", {gone}));
        QCOMPARE(m.deliveryAttempts(delivered), QJsonArray());

        // The contact that is gone is counted but not listed.
        QCOMPARE(m.campaignQueueStatusCounts(id).value("issues").toInt(), 3);
        QCOMPARE(m.campaignQueue(id).size(), 2);
        QCOMPARE(m.campaignQueuePage(id, 0, 100, true).value("rows").toArray().size(), 2);
        const QJsonArray issues = m.campaignDeliveryIssues(id);
        QCOMPARE(issues.size(), 2);
        QCOMPARE(issues.at(0).toObject().value("queue_id").toInteger(), delivered);
        // The issue shows the delivery chat id when the row has one and falls back to the snapshot
        // otherwise.
        QCOMPARE(issues.at(0).toObject().value("chat_id").toString(), QStringLiteral("u0route"));
        QCOMPARE(issues.at(1).toObject().value("chat_id").toString(), QStringLiteral("u0snap"));
        // The queue row keeps the snapshot and the route apart.
        const QJsonObject row = m.campaignQueue(id).at(1).toObject();
        QCOMPARE(row.value("chat_id").toString(), QStringLiteral("u0snap"));
        QCOMPARE(row.value("delivery_chat_id").toString(), QStringLiteral("u0route"));

        // A queue that cannot be read is no empty queue.
        QVERIFY(f.exec("ALTER TABLE campaign_queue RENAME TO queue_gone"));
        const QJsonObject page = m.campaignQueuePage(id);
        QVERIFY(!page.value("ok").toBool());
        QVERIFY(!page.value("error").toString().isEmpty());
        const QJsonObject counts = m.campaignQueueStatusCounts(id);
        // The failed read also has a total of 0, as an empty campaign does; "ok" and the error
        // text are what tell the two apart.
        QCOMPARE(counts.value("ok"), QJsonValue(false));
        QCOMPARE(counts.value("total").toInt(), 0);
        QVERIFY(!counts.value("error").toString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCampaignQueueReads)
#include "tst_campaignqueuereads.moc"
