// Campaign analytics, the reports CSV, the audience figures and the status report, read from
// histories the program wrote and from small hand-made rows that show one rule each. Runs
// under TZ=Asia/Tehran (set by CTest), whose days begin 3:30 hours before UTC's.
#include "campaignfixture.h"
#include "campaignhistory.h"

#include <QFile>
#include <QUrl>
#include <QtTest>

namespace {

// Scans from the front and returns the first match. With no match it returns an empty object,
// whose fields read as 0 or an empty string, so a test that expects zeros should also check
// something a missing row cannot give, such as the status.
QJsonObject rowOf(const QJsonArray &rows, qint64 campaignId)
{
    for (const QJsonValue &value : rows) {
        if (value.toObject().value(QStringLiteral("campaign_id")).toInteger() == campaignId)
            return value.toObject();
    }
    return {};
}

// Keeps the order of the array, so comparing the result with a list checks the sorting as well as
// the content. A row without the key contributes 0 rather than being dropped, which keeps the
// length equal to the number of rows.
QList<qint64> idsOf(const QJsonArray &rows, const QString &key = QStringLiteral("campaign_id"))
{
    QList<qint64> ids;
    for (const QJsonValue &value : rows)
        ids << value.toObject().value(key).toInteger();
    return ids;
}

// The marker text tells a file that cannot be opened from one that exists but is empty; both would
// otherwise compare as empty bytes.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The row is inserted first and its creation time overwritten afterwards, because a campaign from
// the fixture starts with 2025-01-01T10:00:00.000Z, as the expected text in reportsCsv shows. The
// time is written as UTC, while the ranges under test are local days.
qint64 campaignCreatedAt(CampaignFixture &f, const QString &title, const QString &createdAt)
{
    const qint64 id = f.addCampaign(QStringLiteral("draft"), title);
    f.exec(QStringLiteral("UPDATE campaigns SET created_at=? WHERE id=?"), {createdAt, id});
    return id;
}

} // namespace

// Each test builds its own fixture, so ids start anew and no test depends on what another one left
// behind. A slot ending in _data fills the table that drives the slot of the same name, once per
// row.
class TestCampaignAnalytics : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before the other slots, and a failure here keeps them from running, so a
    // wrong zone shows up as one clear message instead of several puzzling day mismatches.
    void initTestCase()
    {
        // The day-bound cases mean nothing in a zone that shares UTC's days.
        const QDateTime localMidnight(QDate(2025, 3, 2), QTime(0, 0), Qt::LocalTime);
        // 12600 seconds are 3 hours 30 minutes. The timestamps in localDays are placed around
        // exactly this offset.
        QVERIFY2(localMidnight.offsetFromUtc() == 12600, "run under TZ=Asia/Tehran, as CTest does");
    }

    // What the send queue wrote is what the analytics, the account figures, the audience
    // figures and the report count.
    void readsAHistory()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        CampaignHistory history(f);
        // The 40 comes back below as each run's total and selected audience, and three accounts
        // must be listed for each run. The runs' own counters are the expected values, so nothing
        // is worked out twice by the code under test.
        QVERIFY2(history.make({3, 40}), qPrintable(history.error()));

        const QJsonArray rows = f.manager->campaignAnalytics();
        // The plain array and the result object must carry the same rows. The object also has the
        // ok and error fields, which the array has no room for; exportFailures relies on them.
        QCOMPARE(f.manager->campaignAnalyticsResult().value(QStringLiteral("rows")).toArray(), rows);
        // Newest campaign first: the last run made leads the list.
        QCOMPARE(idsOf(rows), (QList<qint64>{history.runs.at(2).campaignId, history.runs.at(1).campaignId,
                                             history.runs.at(0).campaignId}));
        for (const CampaignHistoryRun &run : std::as_const(history.runs)) {
            const QJsonObject row = rowOf(rows, run.campaignId);
            QCOMPARE(row.value(QStringLiteral("status")).toString(), run.status);
            QCOMPARE(row.value(QStringLiteral("total")).toInt(), 40);
            QCOMPARE(row.value(QStringLiteral("sent")).toInt(), run.sent);
            QCOMPARE(row.value(QStringLiteral("failed")).toInt(), run.failed);
            QCOMPARE(row.value(QStringLiteral("uncertain")).toInt(), run.uncertain);
            // Rows waiting for a retry are still to be sent; skipped rows count in the total only.
            QCOMPARE(row.value(QStringLiteral("pending")).toInt(), run.pending + run.retryWaiting);
            // An uncertain row is not decided, since nobody knows whether it arrived. It therefore
            // stays out of the success rate below as well.
            QCOMPARE(row.value(QStringLiteral("decided")).toInt(), run.sent + run.failed);
            // In a history the queue wrote, failed and uncertain rows carry an error text, so the
            // two counts add up. The count itself follows last_error and not the status, which
            // reportsCsv shows with hand-made rows.
            QCOMPARE(row.value(QStringLiteral("error_count")).toInt(), run.failed + run.uncertain);
            // Each run needs at least one decided row for this expected value; otherwise the test
            // would divide 0 by 0, while the analytics answer 0.0 for that case, as the idle
            // account in accountAnalytics shows.
            QCOMPARE(row.value(QStringLiteral("success_rate")).toDouble(),
                     double(run.sent) * 100.0 / double(run.sent + run.failed));

            const QJsonArray accounts = f.manager->campaignAccountAnalytics(run.campaignId);
            QCOMPARE(accounts.size(), 3);
            int queued = 0, sent = 0, attempts = 0;
            for (const QJsonValue &value : accounts) {
                const QJsonObject account = value.toObject();
                QVERIFY(history.accounts.contains(account.value(QStringLiteral("account_id")).toInteger()));
                queued += account.value(QStringLiteral("queue_total")).toInt();
                sent += account.value(QStringLiteral("sent")).toInt();
                attempts += account.value(QStringLiteral("attempts")).toInt();
            }
            // Skipped rows and rows still pending belong to no account, so they are missing from
            // the sum. Rows waiting for a retry have already been with an account and stay in it.
            QCOMPARE(queued, 40 - run.skipped - run.pending);
            QCOMPARE(sent, run.sent);
            // Attempts count tries and not recipients, so a row sent after a retry adds more than
            // one.
            QCOMPARE(attempts, run.attempts);

            const QJsonObject stats = f.manager->campaignAudienceStats(run.campaignId);
            QVERIFY(stats.value(QStringLiteral("ok")).toBool());
            QCOMPARE(stats.value(QStringLiteral("skipped")).toInt(), run.skipped);
            // Skipped contacts remain part of the selected audience, hence the full 40.
            QCOMPARE(stats.value(QStringLiteral("selected_audience")).toInt(), 40);

            const QJsonObject report = f.manager->report(run.campaignId);
            QCOMPARE(report.value(QStringLiteral("total")).toInt(), 40);
            QCOMPARE(report.value(QStringLiteral("sent")).toInt(), run.sent);
            QCOMPARE(report.value(QStringLiteral("campaign_status")).toString(), run.status);
            // Here every waiting row has a reachable, selected contact, so ready equals all of
            // them. audienceHealthAndReport covers the rows that wait without being ready.
            QCOMPARE(report.value(QStringLiteral("ready")).toInt(), run.pending + run.retryWaiting);
        }
    }

    // A campaign belongs to the operator's local day of its creation, also where that day
    // differs from UTC's.
    void localDays_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // Titles stand in the order expected back, newest creation first, because localDays
        // compares whole lists.
        QTest::addColumn<QStringList>("titles");
        // The same date on both sides means one full local day, as both ends are included. In UTC,
        // 1 March runs from 2025-02-28T20:30 up to, but not including, 2025-03-01T20:30.
        QTest::newRow("1 March") << "2025-03-01"
                                 << "2025-03-01" << QStringList{"last second of 1 March", "early 1 March"};
        QTest::newRow("2 March") << "2025-03-02"
                                 << "2025-03-02"
                                 << QStringList{"1:30 on 2 March, UTC's 1 March", "local midnight of 2 March"};
        QTest::newRow("from 2 March on") << "2025-03-02"
                                         << ""
                                         << QStringList{"1:30 on 2 March, UTC's 1 March", "local midnight of 2 March"};
        QTest::newRow("up to 1 March") << ""
                                       << "2025-03-01" << QStringList{"last second of 1 March", "early 1 March"};
        // An empty text leaves that side of the range open, so two empty texts select every
        // campaign.
        QTest::newRow("open") << ""
                              << ""
                              << QStringList{"1:30 on 2 March, UTC's 1 March", "local midnight of 2 March",
                                             "last second of 1 March", "early 1 March"};
    }
    void localDays()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, titles);
        CampaignFixture f;
        QVERIFY(f.open());
        // With 3:30 added, the four times read locally as 05:30 on 1 March, 23:59:59.999 on 1
        // March, 00:00 on 2 March and 01:30 on 2 March. All four fall on 1 March in UTC, so a
        // filter working on UTC days would put them together. The second and third are one
        // millisecond apart on either side of the boundary.
        campaignCreatedAt(f, QStringLiteral("early 1 March"), QStringLiteral("2025-03-01T02:00:00.000Z"));
        campaignCreatedAt(f, QStringLiteral("last second of 1 March"), QStringLiteral("2025-03-01T20:29:59.999Z"));
        campaignCreatedAt(f, QStringLiteral("local midnight of 2 March"), QStringLiteral("2025-03-01T20:30:00.000Z"));
        campaignCreatedAt(f, QStringLiteral("1:30 on 2 March, UTC's 1 March"),
                          QStringLiteral("2025-03-01T22:00:00.000Z"));
        QStringList found;
        for (const QJsonValue &value : f.manager->campaignAnalytics(from, to))
            found << value.toObject().value(QStringLiteral("title")).toString();
        QCOMPARE(found, titles);
    }

    // The first row has two valid dates in the wrong order. The others pair one malformed date
    // with an open side, which localDays shows to be allowed, so the refusal can come from the
    // malformed one alone.
    void invalidRanges_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("end before start") << "2025-03-02"
                                          << "2025-03-01";
        QTest::newRow("one-digit day") << "2025-03-1"
                                       << "";
        QTest::newRow("slashes") << ""
                                 << "2025/03/01";
        // Right in shape but not a calendar day, so checking the pattern of digits and dashes is
        // not enough.
        QTest::newRow("30 February") << "2025-02-30"
                                     << "";
        QTest::newRow("a time behind the date") << "2025-03-01T00:00"
                                                << "";
    }
    void invalidRanges()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        CampaignFixture f;
        QVERIFY(f.open());
        // One campaign exists, at 11:30 local time on 1 March, so an empty answer below means a
        // refused range and not an empty table.
        campaignCreatedAt(f, QStringLiteral("A"), QStringLiteral("2025-03-01T08:00:00.000Z"));
        // ignoreMessage has to come before the call that warns, and it covers one message. If the
        // warning never appears the test fails, so this also proves that the refusal is logged.
        // Each of the three reads below needs its own.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[CampaignManager\\] invalid analytics "
                                                                             "date range")));
        QVERIFY(f.manager->campaignAnalytics(from, to).isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("invalid analytics date range")));
        // The layer below the manager returns a result whose ok() tells a refused range from one
        // without campaigns; the manager's bare array is empty in both cases.
        QVERIFY(
            !CampaignInsightPages(f.manager->context(), f.manager->senderPool()).campaignAnalyticsRows(from, to).ok());
        // The export adds no file for it.
        const QString path = f.env.root() + QStringLiteral("/report.csv");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("invalid analytics date range")));
        QVERIFY(!f.manager->exportCampaignReportsCsv(path, from, to));
        QVERIFY(!QFile::exists(path));
    }

    // The whole file: mark, header, quoted texts, formula guards, counts and two decimals.
    void reportsCsv()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        const qint64 mixed = f.addCampaign(QStringLiteral("completed"), QStringLiteral("Sale, \"big\" one"));
        // Ten rows: 2 sent, 1 failed, 3 uncertain, 1 leased, 2 cancelled and 1 skipped. The leased
        // row appears in the total alone; the other statuses add up to 9.
        for (const char *status : {"sent", "sent", "failed", "uncertain", "uncertain", "uncertain", "leased",
                                   "cancelled", "cancelled", "skipped"})
            f.addQueueRow(mixed, QString::fromLatin1(status));
        // Gives an error text to two of the three uncertain rows. The subquery is needed because a
        // plain SQLite UPDATE takes no LIMIT unless built for it. Which two are hit does not
        // matter, as only their number is compared.
        f.exec(QStringLiteral("UPDATE campaign_queue SET last_error='timeout' WHERE status='uncertain' AND id IN "
                              "(SELECT id FROM campaign_queue WHERE status='uncertain' LIMIT 2)"));
        f.addCampaign(QStringLiteral("draft"), QString());
        // A spreadsheet would run a title starting with an equals sign as a formula. The export is
        // expected to put an apostrophe before it and to double the quotes inside.
        f.addCampaign(QStringLiteral("draft"), QStringLiteral("=HYPERLINK(\"http://x\")"));

        const QJsonObject row = rowOf(f.manager->campaignAnalytics(), mixed);
        QCOMPARE(row.value(QStringLiteral("total")).toInt(), 10);
        // The rows a stop cancelled and the ones passed over are counted, not lost in the total.
        QCOMPARE(row.value(QStringLiteral("cancelled")).toInt(), 2);
        QCOMPARE(row.value(QStringLiteral("skipped")).toInt(), 1);
        // A leased row is already being handled, so it is not pending.
        QCOMPARE(row.value(QStringLiteral("pending")).toInt(), 0);
        QCOMPARE(row.value(QStringLiteral("decided")).toInt(), 3);
        // The two rows with last_error set. The failed row has no error text and does not count,
        // nor does the third uncertain one.
        QCOMPARE(row.value(QStringLiteral("error_count")).toInt(), 2);
        // 2 sent of 3 decided. The JSON keeps the unrounded 66.666..., and the CSV below rounds it
        // to 66.67.
        QCOMPARE(row.value(QStringLiteral("success_rate")).toDouble(), 200.0 / 3.0);

        const QString path = f.env.root() + QStringLiteral("/report.csv");
        // Passed as a file URL here, while the other tests pass a plain path; the export must
        // accept both.
        QVERIFY(f.manager->exportCampaignReportsCsv(QUrl::fromLocalFile(path).toString()));
        // The mark sits in a literal of its own because a hex escape takes every hex digit that
        // follows: joined with the header, the c and a of campaign_id would be read as part of the
        // last byte. The three campaigns share one creation time, so the order 3, 2, 1 shows that
        // the higher id goes first on a tie.
        const QByteArray expected =
            "\xEF\xBB\xBF"
            "campaign_id,title,status,created_at,total,sent,failed,pending,unsubscribed,uncertain,error_count,"
            "unsubscribed_contacts,decided,success_rate_percent,cancelled,skipped\n"
            "3,\"'=HYPERLINK(\"\"http://x\"\")\",\"draft\",\"2025-01-01T10:00:00.000Z\",0,0,0,0,0,0,0,0,0,0.00,0,0\n"
            "2,\"\",\"draft\",\"2025-01-01T10:00:00.000Z\",0,0,0,0,0,0,0,0,0,0.00,0,0\n"
            "1,\"Sale, \"\"big\"\" one\",\"completed\",\"2025-01-01T10:00:00.000Z\",10,2,1,0,0,3,2,0,3,66.67,2,1\n";
        QCOMPARE(fileBytes(path), expected);
    }

    void exportFailures()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        f.addCampaign(QStringLiteral("draft"), QStringLiteral("A"));
        const QString path = f.env.root() + QStringLiteral("/report.csv");

        // A path of blanks is no path: the export refuses, and the next line checks that no oddly
        // named CSV appeared.
        QVERIFY(!f.manager->exportCampaignReportsCsv(QStringLiteral("   ")));
        QVERIFY(QDir(f.env.root()).entryList(QStringList{QStringLiteral("*.csv")}).isEmpty());

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\[CampaignManager\\] report CSV open:")));
        QVERIFY(!f.manager->exportCampaignReportsCsv(f.env.root() + QStringLiteral("/no/such/folder/report.csv")));

        // A read that fails is no report of zero campaigns: the earlier file stays.
        QVERIFY(f.manager->exportCampaignReportsCsv(path));
        const QByteArray before = fileBytes(path);
        // Proves that a real report was written. Without it, two "<missing>" markers would compare
        // equal below and the test would pass for no reason.
        QVERIFY(before.contains("\"A\""));
        // Renaming the table makes each later query that names it fail, while the campaigns table
        // can still be read.
        QVERIFY(f.exec(QStringLiteral("ALTER TABLE campaign_queue RENAME TO campaign_queue_gone")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\[CampaignManager\\] analytics query:")));
        QVERIFY(!f.manager->exportCampaignReportsCsv(path));
        QCOMPARE(fileBytes(path), before);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\[CampaignManager\\] analytics query:")));
        const QJsonObject failed = f.manager->campaignAnalyticsResult();
        QVERIFY(!failed.value(QStringLiteral("ok")).toBool());
        // The error text names the table, so the database's own message reaches the caller.
        QVERIFY(failed.value(QStringLiteral("error")).toString().contains(QStringLiteral("campaign_queue")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\[CampaignManager\\] account analytics query:")));
        QVERIFY(!f.manager->campaignAccountAnalyticsResult(1).value(QStringLiteral("ok")).toBool());
    }

    void accountAnalytics()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        const qint64 campaign = f.addCampaign(QStringLiteral("running"));
        const qint64 busy = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("busy"));
        const qint64 idle = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("idle"));
        const qint64 off = f.addAccount(QStringLiteral("rubika_user_account"), QStringLiteral("off"));
        const qint64 lone = f.addAccount(QStringLiteral("rubika_user_account"), QStringLiteral("lone"));
        // The four accounts cover the ways of belonging to a campaign: busy and lone have queue
        // rows but no connection, idle has an enabled connection but no rows, and off has just a
        // disabled connection.
        f.exec(QStringLiteral("INSERT INTO campaign_connections(campaign_id,account_id,enabled) VALUES(?,?,1),(?,?,0)"),
               {campaign, idle, campaign, off});
        for (const char *status : {"sent", "failed", "uncertain", "retry"}) {
            const qint64 row = f.addQueueRow(campaign, QString::fromLatin1(status));
            f.exec(QStringLiteral("UPDATE campaign_queue SET account_id=? WHERE id=?"), {busy, row});
            // A row waiting for a retry has a failed attempt behind it, so its attempt is stored
            // as failed while the queue row keeps the status retry. Wrapping the word in
            // QByteArray makes the comparison one of text instead of pointers.
            f.exec(QStringLiteral("INSERT INTO delivery_attempts(queue_id,account_id,status) VALUES(?,?,?)"),
                   {row, busy, QString::fromLatin1(status == QByteArray("retry") ? "failed" : status)});
        }
        const qint64 loneRow = f.addQueueRow(campaign, QStringLiteral("sent"));
        f.exec(QStringLiteral("UPDATE campaign_queue SET account_id=? WHERE id=?"), {lone, loneRow});

        const QJsonArray rows = f.manager->campaignAccountAnalytics(campaign);
        // Queue rows or an enabled connection bring an account into the list; off has neither and
        // is missing. The order agrees with the queue totals 4, 1 and 0.
        QCOMPARE(idsOf(rows, QStringLiteral("account_id")), (QList<qint64>{busy, lone, idle}));
        const QJsonObject first = rows.at(0).toObject();
        QCOMPARE(first.value(QStringLiteral("queue_total")).toInt(), 4);
        QCOMPARE(first.value(QStringLiteral("pending")).toInt(), 1);
        QCOMPARE(first.value(QStringLiteral("attempts")).toInt(), 4);
        QCOMPARE(first.value(QStringLiteral("attempts_sent")).toInt(), 1);
        // The failed, the uncertain and the retry row's failed attempt. Together with the one
        // sent, they make up the 4 attempts.
        QCOMPARE(first.value(QStringLiteral("attempts_failed_or_uncertain")).toInt(), 3);
        // 1 sent of 2 decided queue rows. Counted over attempts it would be 25, so this also shows
        // that the rate is taken from the queue rows.
        QCOMPARE(first.value(QStringLiteral("success_rate")).toDouble(), 50.0);
        const QJsonObject last = rows.at(2).toObject();
        QCOMPARE(last.value(QStringLiteral("queue_total")).toInt(), 0);
        QCOMPARE(last.value(QStringLiteral("success_rate")).toDouble(), 0.0);
        QVERIFY(f.manager->campaignAccountAnalytics(0).isEmpty());
    }

    void audienceHealthAndReport()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        const qint64 campaign = f.addCampaign(QStringLiteral("running"));
        const qint64 stopped =
            f.addContact(QStringLiteral("Stopped"), QString(), QStringLiteral("u0a"), QStringLiteral("all"), 1);
        const qint64 imported = f.addContact(QStringLiteral("Imported"), QString(), QStringLiteral("u0b"),
                                             QStringLiteral("all"), 0, QStringLiteral("managed_group"));
        const qint64 unreachable = f.addContact(QStringLiteral("No chat"), QStringLiteral("+989120000001"), QString());
        f.select(campaign, stopped);
        f.select(campaign, unreachable);
        // Enabled 0 keeps the contact as a member that is no longer selected, so it counts in
        // total_members and unselected.
        f.exec(QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled) VALUES(?,?,0)"),
               {campaign, imported});
        f.addQueueRow(campaign, QStringLiteral("pending"), stopped);
        f.addQueueRow(campaign, QStringLiteral("retry"), unreachable);
        f.addQueueRow(campaign, QStringLiteral("pending"), imported);

        QJsonObject health = f.manager->campaignAudienceHealth(campaign);
        QVERIFY(health.value(QStringLiteral("ok")).toBool());
        QCOMPARE(health.value(QStringLiteral("total_members")).toInt(), 3);
        // Just the contact without a chat: at this level selected leaves out suppressed members,
        // so 1 selected, 1 suppressed and 1 unselected add up to the 3 members.
        QCOMPARE(health.value(QStringLiteral("selected")).toInt(), 1);
        QCOMPARE(health.value(QStringLiteral("selected_suppressed")).toInt(), 1);
        QCOMPARE(health.value(QStringLiteral("unselected")).toInt(), 1);
        const QJsonArray sources = health.value(QStringLiteral("sources")).toArray();
        QCOMPARE(sources.size(), 2);
        // The suppressed member is selected in its source item, unlike at the top.
        QCOMPARE(sources.at(0).toObject(), (QJsonObject{{QStringLiteral("source"), QStringLiteral("unknown")},
                                                        {QStringLiteral("total"), 2},
                                                        {QStringLiteral("selected"), 2},
                                                        {QStringLiteral("suppressed"), 1}}));
        QCOMPARE(f.manager->campaignAudienceHealth(0).value(QStringLiteral("error")).toString(),
                 QStringLiteral("کمپین نامعتبر است."));

        // Pending rows of a suppressed contact, of one without any destination and of one no
        // longer selected are still pending, but none of them is ready.
        QJsonObject report = f.manager->report(campaign);
        QCOMPARE(report.value(QStringLiteral("pending")).toInt(), 2);
        QCOMPARE(report.value(QStringLiteral("retry")).toInt(), 1);
        QCOMPARE(report.value(QStringLiteral("ready")).toInt(), 0);
        QCOMPARE(report.value(QStringLiteral("unsubscribed_contacts")).toInt(), 1);
        // An endpoint on a personal account gives the contact a destination, so its retry row
        // becomes ready. The two pending rows stay held back by suppression and by the missing
        // selection.
        QVERIFY(f.addEndpoint(unreachable, f.addAccount(QStringLiteral("rubika_user_account"), QStringLiteral("P")),
                              QStringLiteral("u0c")));
        QCOMPARE(f.manager->report(campaign).value(QStringLiteral("ready")).toInt(), 1);

        // A read that fails says so instead of answering zeros.
        QVERIFY(f.exec(QStringLiteral("ALTER TABLE campaign_contacts RENAME TO campaign_contacts_gone")));
        health = f.manager->campaignAudienceHealth(campaign);
        QVERIFY(!health.value(QStringLiteral("ok")).toBool());
        QVERIFY(!health.value(QStringLiteral("error")).toString().isEmpty());
        report = f.manager->report(campaign);
        QVERIFY(!report.value(QStringLiteral("ok")).toBool());
        // The key must be absent, not 0, so that a reader cannot take a failed read for an empty
        // queue.
        QVERIFY(!report.contains(QStringLiteral("ready")));
        // The renames are not undone, so these checks have to stay at the end of the test.
        QVERIFY(f.exec(QStringLiteral("ALTER TABLE campaign_queue RENAME TO campaign_queue_gone")));
        QVERIFY(!f.manager->campaignAudienceStats(campaign).value(QStringLiteral("ok")).toBool());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCampaignAnalytics)
#include "tst_campaignanalytics.moc"
