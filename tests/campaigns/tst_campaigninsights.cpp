// The insight engines on a real file: what each reads of a generated history and of small
// hand-made rows, how it answers a bad id, a missing campaign and a read that fails, and the
// runs of a recurring series.
#include "campaignfixture.h"
#include "campaignhistory.h"
#include "campaigns/campaignexecution.h"
#include "campaigns/campaignoptimisation.h"

#include <QtTest>

namespace {

QStringList keysOf(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// Keeps the array order, so a comparison with a list checks sorting as well as values. A missing
// or non-integer field reads as 0 and not as an error, so a misspelt key shows up as a row of
// zeros.
QList<qint64> column(const QJsonArray &items, const QString &key)
{
    QList<qint64> values;
    for (const QJsonValue &value : items)
        values << value.toObject().value(key).toInteger();
    return values;
}

// The inputs end in Z, so they are parsed as UTC and the result does not depend on the time zone
// of the machine that runs the test.
qint64 msOf(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

} // namespace

using CampaignExecution::Run;
// Lets QTest hold a Run in a QVariant, which addColumn and QFETCH in runMeasures need. The macro
// has to stand at global scope, outside any namespace, and after the full definition of the type;
// the using line above gives it a plain name.
Q_DECLARE_METATYPE(Run)

class TestCampaignInsights : public QObject
{
    Q_OBJECT

private slots:
    // Calls each engine with ids it cannot use. The refusals are answers with ok false and a text
    // for the user, so the exact wording is part of what is checked.
    void refusals()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        CampaignManager &m = *f.manager;
        // One real campaign is needed so that the comparison refusals below can be blamed on the
        // other id: the same id twice, 0, or an id with no row.
        const qint64 campaign = f.addCampaign(QStringLiteral("draft"));

        // Called without an argument, the engine answers for campaign 0. The whole object is
        // compared, so a key added to or dropped from the refusal fails here, and the empty arrays
        // have to be present.
        QJsonObject answer = m.campaignOptimizationInsights();
        QCOMPARE(answer, (QJsonObject{{QStringLiteral("ok"), false},
                                      {QStringLiteral("campaign_id"), 0},
                                      {QStringLiteral("score"), 0},
                                      {QStringLiteral("signals"), QJsonArray()},
                                      {QStringLiteral("recommendations"), QJsonArray()},
                                      {QStringLiteral("error"), QStringLiteral("شناسه کمپین نامعتبر است.")}}));
        // A fresh fixture with one campaign has no row 42. A well-formed id that finds nothing
        // gets a different text from the invalid id above.
        QCOMPARE(m.campaignOptimizationInsights(42).value(QStringLiteral("error")).toString(),
                 QStringLiteral("کمپین پیدا نشد."));

        const QString twoNeeded = QStringLiteral("دو کمپین متفاوت و معتبر برای مقایسه لازم است.");
        // A valid campaign compared with itself gets the same text as an invalid id, because one
        // message covers both conditions.
        QCOMPARE(m.campaignComparisonInsights(campaign, campaign).value(QStringLiteral("error")).toString(), twoNeeded);
        QCOMPARE(m.campaignComparisonInsights(0, campaign).value(QStringLiteral("error")).toString(), twoNeeded);
        answer = m.campaignComparisonInsights(campaign, 42);
        QCOMPARE(answer.value(QStringLiteral("error")).toString(),
                 QStringLiteral("یکی از کمپین‌ها پیدا نشد."));
        // The refused answer still carries the id that was asked for, even though no such campaign
        // exists.
        QCOMPARE(answer.value(QStringLiteral("comparison_campaign_id")).toInteger(), 42);

        QCOMPARE(m.campaignRoutingInsights().value(QStringLiteral("error")).toString(),
                 QStringLiteral("شناسه کمپین نامعتبر است."));
        QCOMPARE(m.campaignRoutingInsights(42).value(QStringLiteral("error")).toString(),
                 QStringLiteral("کمپین پیدا نشد."));

        // Unlike the other engines, this one treats a call without an id as a valid empty answer:
        // ok is true, and totals is an empty object without zero counts in it.
        QCOMPARE(m.campaignExecutionIntelligence(), (QJsonObject{{QStringLiteral("ok"), true},
                                                                 {QStringLiteral("campaign_id"), 0},
                                                                 {QStringLiteral("executions"), QJsonArray()},
                                                                 {QStringLiteral("trend"), QJsonArray()},
                                                                 {QStringLiteral("totals"), QJsonObject()},
                                                                 {QStringLiteral("has_recurrence"), false}}));
        answer = m.campaignExecutionIntelligence(42);
        QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
        // For a missing campaign this engine puts its text under "message" and not "error", and
        // the text has no full stop. Code that reads both kinds of answer has to look under both
        // keys.
        QCOMPARE(answer.value(QStringLiteral("message")).toString(), QStringLiteral("کمپین پیدا نشد"));
    }

    // The optimisation and comparison engines read what the send queue wrote.
    void readAHistory()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        CampaignHistory history(f);
        // Three runs of 40 recipients each. If the generator fails, its own error text becomes the
        // failure message, and the at(0) and at(2) below are not reached.
        QVERIFY2(history.make({3, 40}), qPrintable(history.error()));
        const CampaignHistoryRun &first = history.runs.at(0);
        const CampaignHistoryRun &last = history.runs.at(2);

        const QJsonObject answer = f.manager->campaignOptimizationInsights(last.campaignId);
        QVERIFY(answer.value(QStringLiteral("ok")).toBool());
        QCOMPARE(answer.value(QStringLiteral("status")).toString(), QStringLiteral("running"));
        // The expected text goes through the same conversion from milliseconds to UTC text to
        // Jalali, so this checks which moment is shown, not the calendar arithmetic.
        QCOMPARE(answer.value(QStringLiteral("created_at_jalali")).toString(),
                 CampaignTime::toJalaliText(CampaignTime::isoUtc(last.startedMs)));
        const QJsonObject metrics = answer.value(QStringLiteral("metrics")).toObject();
        // Pins the number of metrics, so adding or removing one fails here even when the values
        // checked below still agree.
        QCOMPARE(metrics.size(), 16);
        QCOMPARE(metrics.value(QStringLiteral("selected")).toInt(), 40);
        QCOMPARE(metrics.value(QStringLiteral("ready")).toInt(), 40);
        QCOMPARE(metrics.value(QStringLiteral("queued")).toInt(), 40);
        QCOMPARE(metrics.value(QStringLiteral("sent")).toInt(), last.sent);
        QCOMPARE(metrics.value(QStringLiteral("failed")).toInt(), last.failed);
        QCOMPARE(metrics.value(QStringLiteral("uncertain")).toInt(), last.uncertain);
        // Rows waiting for a retry count as pending, so the generator's two separate counts are
        // added before the comparison.
        QCOMPARE(metrics.value(QStringLiteral("pending")).toInt(), last.pending + last.retryWaiting);
        QCOMPARE(metrics.value(QStringLiteral("rate_events")).toInt(), last.rateLimited);
        QCOMPARE(metrics.value(QStringLiteral("duplicate_risk")).toInt(), 0);
        QCOMPARE(metrics.value(QStringLiteral("connection_mode")).toString(), QStringLiteral("pool"));
        // The score is the rule table's for exactly these metrics.
        CampaignOptimisation::Metrics read;
        // The same numbers are filled in by hand and given straight to the rule table. Fields left
        // alone keep their defaults, so this also relies on the history having nothing to report
        // for them, as with the duplicate risk of 0 above. The status and the body are inputs to
        // the rules too, not just the counts.
        read.selected = 40;
        read.ready = 40;
        read.queued = 40;
        read.sent = last.sent;
        read.failed = last.failed;
        read.uncertain = last.uncertain;
        read.pending = last.pending + last.retryWaiting;
        read.rateEvents = last.rateLimited;
        read.status = QStringLiteral("running");
        read.body = QStringLiteral("Hello {name}");
        const auto verdict = CampaignOptimisation::evaluate(read);
        // Score, recommendations and signals must all match, so the engine may not adjust or
        // reorder what the rules returned.
        QCOMPARE(answer.value(QStringLiteral("score")).toInt(), verdict.score);
        QCOMPARE(answer.value(QStringLiteral("recommendations")).toArray(), verdict.recommendations);
        QCOMPARE(answer.value(QStringLiteral("signals")).toArray(), verdict.signalItems);

        // The argument order decides the roles: the newest run is the primary and the oldest is
        // the comparison, so the object read next describes the first run.
        const QJsonObject comparison = f.manager->campaignComparisonInsights(last.campaignId, first.campaignId);
        QVERIFY(comparison.value(QStringLiteral("ok")).toBool());
        const QJsonObject older = comparison.value(QStringLiteral("comparison")).toObject();
        QCOMPARE(older.size(), 30);
        // The first run is finished, so every row of its queue is in a final state. The winner
        // check at the end of this test depends on that.
        QCOMPARE(older.value(QStringLiteral("completion_rate")).toDouble(), 100.0);
        QCOMPARE(older.value(QStringLiteral("skipped")).toInt(), first.skipped);
        QCOMPARE(older.value(QStringLiteral("recurrence_enabled")).toBool(), false);
        // Every row but the skipped ones went through one of the three accounts.
        const QJsonArray accounts = older.value(QStringLiteral("accounts")).toArray();
        QCOMPARE(accounts.size(), 3);
        int queued = 0;
        for (const QJsonValue &value : accounts)
            queued += value.toObject().value(QStringLiteral("queued")).toInt();
        QCOMPARE(queued, 40 - first.skipped);
        const QList<qint64> rowsPerAccount = column(accounts, QStringLiteral("queued"));
        // Walking backwards in ascending order means the list never rises when read forwards, so
        // the busiest account comes first. Equal counts are allowed: 14, 13, 13 would pass.
        QVERIFY(std::is_sorted(rowsPerAccount.rbegin(), rowsPerAccount.rend()));
        // The signals have fixed positions. The check below takes the one at index 2 as the
        // completion signal, so a new signal placed before it would break that check.
        QCOMPARE(comparison.value(QStringLiteral("signals")).toArray().size(), 5);
        QVERIFY(!comparison.value(QStringLiteral("compared_at_jalali")).toString().isEmpty());
        // The newer run is unfinished, so the finished one completes more of its queue.
        QCOMPARE(comparison.value(QStringLiteral("signals")).toArray().at(2).toObject().value(QStringLiteral("winner")),
                 QJsonValue(QStringLiteral("comparison")));
    }

    // The counting rules that a history does not show, on rows written by hand.
    void countingRules()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        const qint64 campaign = f.addCampaign(QStringLiteral("paused"));
        // This campaign gets no members and no queue rows. It is here because a comparison needs
        // two different existing campaigns.
        const qint64 other = f.addCampaign(QStringLiteral("completed"));
        const qint64 account = f.addAccount(QStringLiteral("rubika_user_account"), QStringLiteral("P"));
        // The four contacts differ in how they can be reached: one by its own identifier, one
        // through an active endpoint, one with just an inactive endpoint, and one that has opted
        // out. The first two are the ready ones.
        const qint64 direct = f.addContact(QStringLiteral("Direct"), QString(), QStringLiteral("u0a"));
        const qint64 viaEndpoint = f.addContact(QStringLiteral("Endpoint"), QStringLiteral("+989120000002"), QString());
        const qint64 inactive = f.addContact(QStringLiteral("Inactive"), QStringLiteral("+989120000003"), QString());
        const qint64 stopped =
            f.addContact(QStringLiteral("Stopped"), QString(), QStringLiteral("u0b"), QStringLiteral("all"), 1);
        f.addEndpoint(viaEndpoint, account, QStringLiteral("u0e"));
        // This contact has a phone number, as the previous one does, and differs in the state of
        // its endpoint. That is why it is selected but not ready.
        f.addEndpoint(inactive, account, QStringLiteral("u0i"), QStringLiteral("inactive"));
        // No contact was added with id 999, so five members are selected and four are counted
        // below.
        for (const qint64 contact : {direct, viaEndpoint, inactive, stopped, qint64(999)})
            f.select(campaign, contact);
        // The member whose contact row is gone counts nowhere; one contact is queued twice.
        for (const auto &[status, contact] : QList<std::pair<const char *, qint64>>{{"pending", direct},
                                                                                    {"retry", direct},
                                                                                    {"leased", viaEndpoint},
                                                                                    {"cancelled", inactive},
                                                                                    {"unsubscribed", stopped},
                                                                                    {"skipped", inactive}})
            f.addQueueRow(campaign, QString::fromLatin1(status), contact);
        // Two audit rows with the flag set on one of them, so that rate_events must be 1. Counting
        // audit rows without looking at the flag would give 2.
        f.exec(
            QStringLiteral("INSERT INTO campaign_audit(campaign_id,action,rate_limit_event) VALUES(?,'x',1),(?,'x',0)"),
            {campaign, campaign});

        const QJsonObject metrics =
            f.manager->campaignOptimizationInsights(campaign).value(QStringLiteral("metrics")).toObject();
        QCOMPARE(metrics.value(QStringLiteral("selected")).toInt(), 4);
        QCOMPARE(metrics.value(QStringLiteral("suppressed")).toInt(), 1);
        QCOMPARE(metrics.value(QStringLiteral("ready")).toInt(), 2);
        // Two ready of four selected would be 50, so this is not simply the ready share. 75 fits
        // the three of four contacts that have not opted out.
        QCOMPARE(metrics.value(QStringLiteral("audience_readiness")).toDouble(), 75.0);
        // Every queue row counts here whatever its status, including the cancelled, unsubscribed
        // and skipped ones.
        QCOMPARE(metrics.value(QStringLiteral("queued")).toInt(), 6);
        // The pending and the retry row. The leased row is not counted, although the completion
        // rate below does not treat it as complete either.
        QCOMPARE(metrics.value(QStringLiteral("pending")).toInt(), 2);
        QCOMPARE(metrics.value(QStringLiteral("rate_events")).toInt(), 1);
        // Six rows for four different contacts: the direct one is there as pending and retry, the
        // inactive one as cancelled and skipped, which gives 2.
        QCOMPARE(metrics.value(QStringLiteral("duplicate_risk")).toInt(), 2);

        const QJsonObject primary =
            f.manager->campaignComparisonInsights(campaign, other).value(QStringLiteral("primary")).toObject();
        // The comparison engine reports the same share under the key "readiness", so the two
        // engines have to agree on the rule.
        QCOMPARE(primary.value(QStringLiteral("readiness")).toDouble(), 75.0);
        // Cancelled, unsubscribed and skipped rows are complete; pending, retry and leased not.
        QCOMPARE(primary.value(QStringLiteral("completion_rate")).toDouble(), 50.0);
        // The queue rows were added without an account, so six rows still give an empty list and
        // no entry for an unknown account.
        QCOMPARE(primary.value(QStringLiteral("accounts")).toArray(), QJsonArray());
    }

    // A count that cannot be read fails the answer instead of making the campaign look clean.
    void failedReads()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        const qint64 a = f.addCampaign(QStringLiteral("running"));
        const qint64 b = f.addCampaign(QStringLiteral("completed"));
        // Renaming the table makes the query itself fail while the campaign rows stay readable.
        // The rename is not undone, so the later steps of this test run on a file that has lost
        // the table too.
        QVERIFY(f.exec(QStringLiteral("ALTER TABLE campaign_audit RENAME TO campaign_audit_gone")));
        QJsonObject answer = f.manager->campaignOptimizationInsights(a);
        QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
        QVERIFY(answer.value(QStringLiteral("error")).toString().contains(QStringLiteral("campaign_audit")));
        // No partial metrics come with the failure, so a caller cannot show figures from a read
        // that stopped halfway.
        QVERIFY(!answer.contains(QStringLiteral("metrics")));
        answer = f.manager->campaignComparisonInsights(a, b);
        QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
        QVERIFY(answer.value(QStringLiteral("error")).toString().contains(QStringLiteral("campaign_audit")));

        // The other two engines are tested against the queue table. Both tables are missing from
        // here on, so the order of the steps matters.
        QVERIFY(f.exec(QStringLiteral("ALTER TABLE campaign_queue RENAME TO campaign_queue_gone")));
        answer = f.manager->campaignExecutionIntelligence(a);
        QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
        QVERIFY(!answer.value(QStringLiteral("error")).toString().isEmpty());
        answer = f.manager->campaignRoutingInsights(a);
        QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
        // The title comes from the campaign row, which could still be read, so the failed answer
        // can still say which campaign it is about. "Spring" is the title the fixture gives when
        // none is passed.
        QCOMPARE(answer.value(QStringLiteral("title")).toString(), QStringLiteral("Spring"));
    }

    void routingConnections()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        const qint64 campaign = f.addCampaign(QStringLiteral("running"));
        // Before any connection exists the answer is ok with zero counts. The problem is reported
        // as a single critical recommendation and not as an error.
        QJsonObject answer = f.manager->campaignRoutingInsights(campaign);
        QVERIFY(answer.value(QStringLiteral("ok")).toBool());
        QCOMPARE(answer.value(QStringLiteral("accounts")).toArray(), QJsonArray());
        QCOMPARE(answer.value(QStringLiteral("connection_count")).toInt(), 0);
        QCOMPARE(answer.value(QStringLiteral("ready_connections")).toInt(), 0);
        QCOMPARE(answer.value(QStringLiteral("healthy_connections")).toInt(), 0);
        QCOMPARE(answer.value(QStringLiteral("recommendations")).toArray().size(), 1);
        QCOMPARE(answer.value(QStringLiteral("recommendations"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("priority")),
                 QJsonValue(QStringLiteral("critical")));

        // The names do not follow the order of creation: idle has the lowest id, then second, then
        // first. The expected order below can therefore not come from ids alone.
        const qint64 idle = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("idle"));
        const qint64 second = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("second"));
        const qint64 first = f.addAccount(QStringLiteral("rubika_user_account"), QStringLiteral("first"));
        const qint64 disabled = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("disabled"));
        for (const qint64 account : {idle, second, first})
            f.exec(QStringLiteral("INSERT INTO campaign_connections(campaign_id,account_id,enabled) VALUES(?,?,1)"),
                   {campaign, account});
        // Two connections that must be left out: one switched off, and one that is enabled but
        // points to account 999, which does not exist.
        f.exec(
            QStringLiteral("INSERT INTO campaign_connections(campaign_id,account_id,enabled) VALUES(?,?,0),(?,999,1)"),
            {campaign, disabled, campaign});
        // The fixture's queue row takes no account, so the row is added first and then assigned by
        // its returned id, as if it had been routed.
        const auto routed = [&](qint64 account, const char *status, qint64 contact) {
            const qint64 row = f.addQueueRow(campaign, QString::fromLatin1(status), contact);
            f.exec(QStringLiteral("UPDATE campaign_queue SET account_id=? WHERE id=?"), {account, row});
        };
        routed(second, "sent", 1);
        routed(second, "failed", 2);
        routed(first, "sent", 3);
        // The same contact as the row before, so this account has two rows but one unique
        // recipient.
        routed(first, "uncertain", 3);
        // Gives the disabled connection traffic of its own, so its absence from the answer is due
        // to the switch and not to a lack of rows.
        routed(disabled, "sent", 4);

        answer = f.manager->campaignRoutingInsights(campaign);
        const QJsonArray accounts = answer.value(QStringLiteral("accounts")).toArray();
        // Equal row counts by ascending id; the connection without rows last; the disabled one and
        // the one whose account is gone not at all.
        QCOMPARE(column(accounts, QStringLiteral("account_id")), (QList<qint64>{second, first, idle}));
        const QJsonObject one = accounts.at(1).toObject();
        QCOMPARE(one.value(QStringLiteral("unique_recipients")).toInt(), 1);
        QCOMPARE(one.value(QStringLiteral("problem_items")).toInt(), 1);
        // One uncertain row out of two. That same row is the one problem item, and the rate is
        // high enough for the risky grade below.
        QCOMPARE(one.value(QStringLiteral("uncertainty_rate")).toDouble(), 50.0);
        QCOMPARE(one.value(QStringLiteral("grade")).toString(), QStringLiteral("ریسکی"));
        const QJsonObject none = accounts.at(2).toObject();
        // A connection without rows is still listed and graded, so the rates have to cope with a
        // row count of zero.
        QCOMPARE(none.value(QStringLiteral("queued")).toInt(), 0);
        QCOMPARE(none.value(QStringLiteral("grade")).toString(), QStringLiteral("نیازمند توجه"));
        QCOMPARE(answer.value(QStringLiteral("connection_count")).toInt(), 3);
        QCOMPARE(answer.value(QStringLiteral("healthy_connections")).toInt(), 0);
        QVERIFY(!answer.value(QStringLiteral("generated_at_jalali")).toString().isEmpty());
    }

    // A connection is ready when the account can send for the campaign now, as the dashboard
    // says: not by status words of its own.
    void routingReadiness()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        // The history is used here for its three accounts, which are able to send. The second
        // run's campaign is the one the connections are added to.
        CampaignHistory history(f);
        QVERIFY2(history.make({2, 12}), qPrintable(history.error()));
        const qint64 campaign = history.runs.at(1).campaignId;
        const qint64 checking = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("checking"));
        f.exec(QStringLiteral("UPDATE communication_accounts SET status='checking' WHERE id=?"), {checking});
        // Starts as an account that can send and then loses its transport, so the lost connection
        // is the single reason it is not ready.
        const qint64 offline = f.addReadyPersonal(QStringLiteral("offline"));
        f.exec(QStringLiteral("UPDATE communication_accounts SET transport_state='disconnected' WHERE id=?"),
               {offline});
        // Has used its whole daily capacity, 5 of 5. The last send is set to the fixture clock's
        // now, so the five belong to the current day.
        const qint64 full = f.addReadyPersonal(QStringLiteral("full"));
        f.exec(QStringLiteral(
                   "UPDATE account_policies SET sent_today=5,daily_capacity=5,last_sent_at=? WHERE account_id=?"),
               {CampaignTime::isoUtc(f.clock.nowMs()), full});
        // Appends to a copy, so the history's own account list keeps its three entries for the
        // comparison below.
        const QList<qint64> connected = QList<qint64>(history.accounts) << checking << offline << full;
        for (const qint64 account : connected)
            f.exec(QStringLiteral("INSERT INTO campaign_connections(campaign_id,account_id,enabled) VALUES(?,?,1)"),
                   {campaign, account});

        QJsonObject answer = f.manager->campaignRoutingInsights(campaign);
        QVERIFY(answer.value(QStringLiteral("ok")).toBool());
        // Keyed by account id, so this test does not depend on the order of the accounts, which
        // routingConnections covers.
        QHash<qint64, bool> ready;
        for (const QJsonValue &value : answer.value(QStringLiteral("accounts")).toArray())
            ready.insert(value.toObject().value(QStringLiteral("account_id")).toInteger(),
                         value.toObject().value(QStringLiteral("ready")).toBool());
        QCOMPARE(ready, (QHash<qint64, bool>{{history.accounts.at(0), true},
                                             {history.accounts.at(1), true},
                                             {history.accounts.at(2), true},
                                             {checking, false},
                                             {offline, false},
                                             {full, false}}));
        QCOMPARE(answer.value(QStringLiteral("ready_connections")).toInt(), 3);
        QCOMPARE(answer.value(QStringLiteral("connection_count")).toInt(), 6);
        const QJsonObject first = answer.value(QStringLiteral("recommendations")).toArray().at(0).toObject();
        // The text carries the same two numbers as the fields above: 3 ready connections of 6.
        QCOMPARE(first.value(QStringLiteral("detail")).toString(),
                 QStringLiteral("3 اتصال از 6 اتصال وضعیت آماده/آنلاین قابل تشخیص دارند."));

        // Readiness that cannot be read fails the answer rather than calling every account not ready.
        QVERIFY(f.exec(QStringLiteral("ALTER TABLE account_policies RENAME TO account_policies_gone")));
        // Has to come before the call that logs the warning. It also acts as a check, because
        // QTest fails the test if the expected message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[AccountManager\\] Account list")));
        answer = f.manager->campaignRoutingInsights(campaign);
        QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
        QVERIFY(answer.value(QStringLiteral("error")).toString().contains(QStringLiteral("account_policies")));
    }

    // Every campaign of a series in occurrence order, whichever of them is asked for.
    void series()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        const qint64 root = f.addCampaign(QStringLiteral("completed"), QStringLiteral("Weekly"));
        const qint64 second = f.addCampaign(QStringLiteral("completed"), QStringLiteral("Weekly"));
        const qint64 third = f.addCampaign(QStringLiteral("running"), QStringLiteral("Weekly"));
        const qint64 lone = f.addCampaign(QStringLiteral("completed"), QStringLiteral("Once"));
        // Created after the third campaign, so it has the higher id, but it gets the same
        // occurrence number as the second. Sorting by id alone would put it last.
        const qint64 twin = f.addCampaign(QStringLiteral("completed"), QStringLiteral("Weekly"));
        // The root carries its own id as the group id, as the later runs do, so one condition on
        // the group finds the whole series. The lone campaign is left out of the update.
        f.exec(
            QStringLiteral("UPDATE campaigns SET recurrence_enabled=1,recurrence_type='weekly',recurrence_group_id=? "
                           "WHERE id IN (?,?,?,?)"),
            {root, root, second, third, twin});
        // Stored occurrences count from 0 and the answer counts from 1, so the stored 0, 1, 1, 2
        // are expected as 1, 2, 2, 3.
        f.exec(QStringLiteral("UPDATE campaigns SET recurrence_occurrence=0 WHERE id=?"), {root});
        f.exec(QStringLiteral("UPDATE campaigns SET recurrence_occurrence=1 WHERE id IN (?,?)"), {second, twin});
        f.exec(QStringLiteral("UPDATE campaigns SET recurrence_occurrence=2 WHERE id=?"), {third});
        for (int i = 0; i < 5; ++i)
            f.addQueueRow(root, QStringLiteral("sent"), i + 1);
        for (int i = 0; i < 2; ++i)
            f.addQueueRow(second, QStringLiteral("sent"), i + 1);
        f.addQueueRow(second, QStringLiteral("pending"), 3);
        f.addQueueRow(second, QStringLiteral("cancelled"), 4);

        // Asks for the last run and expects the whole series, headed by the root.
        QJsonObject answer = f.manager->campaignExecutionIntelligence(third);
        QVERIFY(answer.value(QStringLiteral("ok")).toBool());
        QCOMPARE(answer.value(QStringLiteral("recurrence_group_id")).toInteger(), root);
        QVERIFY(answer.value(QStringLiteral("has_recurrence")).toBool());
        const QJsonArray executions = answer.value(QStringLiteral("executions")).toArray();
        // Two occurrences with the same number go by id.
        QCOMPARE(column(executions, QStringLiteral("id")), (QList<qint64>{root, second, twin, third}));
        QCOMPARE(column(executions, QStringLiteral("occurrence")), (QList<qint64>{1, 2, 2, 3}));
        QCOMPARE(column(answer.value(QStringLiteral("trend")).toArray(), QStringLiteral("occurrence")),
                 (QList<qint64>{1, 2, 2, 3}));
        const QJsonObject secondItem = executions.at(1).toObject();
        // The second run has 2 sent, 1 pending and 1 cancelled. Progress counts the cancelled row
        // as done, 3 of 4, while success counts sent rows, 2 of 4. The delta is against the run
        // before it: the root sent 5 of 5, so 50 minus 100 gives -50.
        QCOMPARE(secondItem.value(QStringLiteral("progress_percent")).toDouble(), 75.0);
        QCOMPARE(secondItem.value(QStringLiteral("success_percent")).toDouble(), 50.0);
        QCOMPARE(secondItem.value(QStringLiteral("success_delta_percent")).toDouble(), -50.0);
        // Sums over the series: 5 rows of the root and 4 of the second run. Twin and third have no
        // queue rows and add nothing.
        QCOMPARE(answer.value(QStringLiteral("totals")).toObject(), (QJsonObject{{QStringLiteral("total"), 9},
                                                                                 {QStringLiteral("sent"), 7},
                                                                                 {QStringLiteral("failed"), 0},
                                                                                 {QStringLiteral("uncertain"), 0},
                                                                                 {QStringLiteral("pending"), 1},
                                                                                 {QStringLiteral("unsubscribed"), 0},
                                                                                 {QStringLiteral("cancelled"), 1}}));
        QCOMPARE(keysOf(executions.at(0).toObject()).size(), 27);

        // A campaign outside any series is its own first and only run.
        answer = f.manager->campaignExecutionIntelligence(lone);
        // Without a stored group, the campaign's own id stands in as the group id, so the field is
        // filled in either way.
        QCOMPARE(answer.value(QStringLiteral("recurrence_group_id")).toInteger(), lone);
        QVERIFY(!answer.value(QStringLiteral("has_recurrence")).toBool());
        QCOMPARE(column(answer.value(QStringLiteral("executions")).toArray(), QStringLiteral("occurrence")),
                 (QList<qint64>{1}));

        // The root of a series with no later run yet is a series all the same.
        const qint64 fresh = f.addCampaign(QStringLiteral("scheduled"), QStringLiteral("Daily"));
        // Sets the group id and the occurrence and nothing else about the recurrence. A group id
        // equal to the campaign's own id is enough to make it a series, which is what separates it
        // from the lone campaign above.
        f.exec(QStringLiteral("UPDATE campaigns SET recurrence_group_id=id,recurrence_occurrence=0 WHERE id=?"),
               {fresh});
        answer = f.manager->campaignExecutionIntelligence(fresh);
        QVERIFY(answer.value(QStringLiteral("has_recurrence")).toBool());
        QCOMPARE(column(answer.value(QStringLiteral("executions")).toArray(), QStringLiteral("occurrence")),
                 (QList<qint64>{1}));
    }

    // One Run is changed step by step and copied into each row, so a row inherits what the rows
    // before it set. Moving a row, or adding one in between, changes the rows after it.
    void runMeasures_data()
    {
        QTest::addColumn<Run>("run");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<double>("throughput");
        Run r;
        r.total = 10;
        // With no start time the elapsed time is 0, and the throughput must then be 0 and not a
        // division by zero.
        QTest::newRow("not started") << r << qint64(0) << 0.0;
        r.sent = 120;
        r.total = 120;
        r.startedAt = QStringLiteral("2025-05-01T10:00:00.000Z");
        r.finishedAt = QStringLiteral("2025-05-01T10:10:00.000Z");
        // 120 sent in 600 seconds is 120 in 10 minutes, so 12 a minute.
        QTest::newRow("120 sent in 600 s") << r << qint64(600) << 12.0;
        r.finishedAt = QStringLiteral("2025-05-01T09:00:00Z");
        // The negative span is raised to one second, and 120 in one second is 7200 a minute. This
        // finish time also has no milliseconds, so both forms of the text must parse.
        QTest::newRow("finished before it started") << r << qint64(1) << 7200.0;
        r.finishedAt.clear();
        // Without a finish time the span runs to the fixed now of 10:30 in runMeasures: 1800
        // seconds, and 120 in 30 minutes is 4 a minute.
        QTest::newRow("still running, to now") << r << qint64(1800) << 4.0;
        r.startedAt = QStringLiteral("2025-05-01T10:29:59.500Z");
        // A started run never measures less than one second, so half a second counts as 1 and does
        // not drop to 0, which would read as not started.
        QTest::newRow("started half a second ago") << r << qint64(1) << 7200.0;
        r.sent = 0;
        QTest::newRow("nothing sent") << r << qint64(1) << 0.0;
    }
    void runMeasures()
    {
        QFETCH(Run, run);
        QFETCH(qint64, elapsed);
        QFETCH(double, throughput);
        // A fixed now, passed in as an argument, keeps the rows for unfinished runs repeatable.
        // Those expected values are worked out from this moment, so changing it means changing
        // them.
        const qint64 now = msOf("2025-05-01T10:30:00.000Z");
        QCOMPARE(CampaignExecution::elapsedSeconds(run, now), elapsed);
        // The same run also goes through the summary, so the helper and the field shown to the
        // user cannot drift apart.
        const QJsonObject item = CampaignExecution::summarise({run}, now).executions.at(0).toObject();
        QCOMPARE(item.value(QStringLiteral("elapsed_seconds")).toInteger(), elapsed);
        QCOMPARE(item.value(QStringLiteral("throughput_per_minute")).toDouble(), throughput);
        // A single run has no earlier one to be compared with, so both deltas are 0 whatever its
        // own figures are.
        QCOMPARE(item.value(QStringLiteral("success_delta_percent")).toDouble(), 0.0);
        QCOMPARE(item.value(QStringLiteral("throughput_delta_percent")).toDouble(), 0.0);
    }
};

// Runs the tests with a core application and no window system. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCampaignInsights)
#include "tst_campaigninsights.moc"
