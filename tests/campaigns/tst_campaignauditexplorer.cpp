// Search and pages of a campaign's audit trail: over a generated history, then a trail of 120
// rows written by the audit writer for the paging and filter edges, and the refusals and a read
// that fails.
#include "campaignfixture.h"
#include "campaignhistory.h"
#include "campaigns/campaignaudit.h"
#include "campaigns/campaignoutcomes.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// 120 audit rows of one campaign, a minute apart on the clock from 2025-12-06T05:46:40Z:
// actions a (60), b (40), c (20); contact ids 0, 12, 312 in turn; every tenth detail names a flood.
qint64 trailOf120(CampaignFixture &f)
{
    // Row i is written i minutes after the start, so the last one, i = 119, is stamped 07:45:40.
    // The totals in the tests below are worked out from these patterns; changing a modulus or the
    // start time changes them.
    const qint64 id = f.addCampaign(QStringLiteral("completed"));
    for (int i = 0; i < 120; ++i) {
        // In each six rows the actions run a, a, a, b, b, c, which gives 60, 40 and 20 over 120
        // rows.
        const QString action = i % 6 < 3 ? QStringLiteral("a") : i % 6 < 5 ? QStringLiteral("b") : QStringLiteral("c");
        const qint64 contact = QList<qint64>{0, 12, 312}.at(i % 3);
        CampaignAudit::write(f.manager->context(), id, contact, action,
                             i % 10 == 0 ? QStringLiteral("FLOOD_WAIT %1").arg(i) : QStringLiteral("row %1").arg(i));
        // The clock moves after the write, so row 0 carries the start time itself.
        f.clock.advanceSecs(60);
    }
    return id;
}

} // namespace

class TestCampaignAuditExplorer : public QObject
{
    Q_OBJECT

private slots:
    // The history is generated, so the expected numbers are read back from the table or from the
    // run's own record instead of being fixed here.
    void generatedHistory()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        CampaignHistory history(f);
        QVERIFY2(history.make(), qPrintable(history.error()));
        const qint64 id = history.runs.at(0).campaignId;
        const qint64 rows = f.scalar("SELECT COUNT(*) FROM campaign_audit WHERE campaign_id=?", {id}).toLongLong();

        // Empty filters select the whole trail. The has_more check needs the generated run to have
        // left more than 50 rows.
        const QJsonObject all = f.manager->campaignAuditExplorer(id, {}, {}, {}, {}, 0, 50);
        QVERIFY(all.value("ok").toBool());
        QCOMPARE(all.value("total").toInteger(), rows);
        QCOMPARE(all.value("events").toArray().size(), 50);
        QVERIFY(all.value("has_more").toBool());
        // Newest first, each with its local Jalali time.
        const QJsonObject newest = all.value("events").toArray().first().toObject();
        // Newest means the highest id, which the test takes straight from the table.
        QCOMPARE(newest.value("id").toInteger(),
                 f.scalar("SELECT MAX(id) FROM campaign_audit WHERE campaign_id=?", {id}).toLongLong());
        QCOMPARE(newest.value("created_at_jalali").toString(),
                 CampaignTime::toJalaliText(newest.value("created_at").toString()));

        // The action list counts the whole trail, most frequent first.
        qint64 counted = 0;
        // Starting from the largest qint64 lets the first count pass, so that every later one is
        // compared with its predecessor.
        qint64 previous = std::numeric_limits<qint64>::max();
        for (const QJsonValue &value : all.value("actions").toArray()) {
            const qint64 n = value.toObject().value("count").toInteger();
            QVERIFY(n <= previous);
            previous = n;
            counted += n;
        }
        // The counts must add up to the full trail and not to the 50 events of this page.
        QCOMPARE(counted, rows);
        const QString top = all.value("actions").toArray().first().toObject().value("action").toString();
        QCOMPARE(top, QStringLiteral("delivery_attempt_started"));

        // The outcomes of the sends by action, and a search that finds the rate-limit refusals.
        const QJsonObject sent = f.manager->campaignAuditExplorer(id, {}, "message_sent_concurrent");
        QCOMPARE(
            sent.value("total").toInteger(),
            f.scalar("SELECT COUNT(*) FROM campaign_audit WHERE campaign_id=? AND action='message_sent_concurrent'",
                     {id})
                .toLongLong());
        // Filtering by one action must leave the action list as it was, so that a user can still
        // see and pick the others.
        QCOMPARE(sent.value("actions"), all.value("actions"));
        // The search term is trimmed and then matched anywhere in the text. This equality
        // therefore also needs that no other row of the generated trail holds the digits 429, for
        // instance inside an id.
        QCOMPARE(f.manager->campaignAuditExplorer(id, "  429  ").value("total").toInt(),
                 history.runs.at(0).rateLimited);
    }

    // The columns pair what is asked for with what the explorer reports having used, since it
    // corrects values that are out of range.
    void paging_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("usedOffset");
        QTest::addColumn<int>("usedLimit");
        QTest::addColumn<int>("events");
        QTest::addColumn<bool>("hasMore");
        // 100 + 20 reaches the total of 120, so nothing more follows, though the page is not full.
        QTest::newRow("last page") << 100 << 50 << 100 << 50 << 20 << false;
        QTest::newRow("first hundred") << 0 << 100 << 0 << 100 << 100 << true;
        // An offset past the end is kept as given and yields an empty page, not an error or a jump
        // back to the last page.
        QTest::newRow("beyond the end") << 500 << 50 << 500 << 50 << 0 << false;
        // The limit is held between 1 and 200. One event out of 120 leaves more to read.
        QTest::newRow("limit 0 is 1") << 0 << 0 << 0 << 1 << 1 << true;
        // A negative offset becomes 0, and the limit capped at 200 still covers all 120 rows.
        QTest::newRow("limit 500 is 200") << -3 << 500 << 0 << 200 << 120 << false;
    }
    void paging()
    {
        QFETCH(int, offset);
        QFETCH(int, limit);
        QFETCH(int, usedOffset);
        QFETCH(int, usedLimit);
        QFETCH(int, events);
        QFETCH(bool, hasMore);
        CampaignFixture f;
        QVERIFY(f.open());
        const qint64 id = trailOf120(f);
        const QJsonObject page = f.manager->campaignAuditExplorer(id, {}, {}, {}, {}, offset, limit);
        // The total counts the matching rows before paging, so it stays 120 even on an empty page.
        QCOMPARE(page.value("total").toInt(), 120);
        QCOMPARE(page.value("offset").toInt(), usedOffset);
        QCOMPARE(page.value("limit").toInt(), usedLimit);
        QCOMPARE(page.value("events").toArray().size(), events);
        QCOMPARE(page.value("has_more").toBool(), hasMore);
    }

    // Each row names the filters and how many of the 120 rows must pass. Blank filters do not
    // restrict.
    void filters_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("total");
        QTest::newRow("blank search") << "   "
                                      << ""
                                      << ""
                                      << "" << 120;
        // The term goes into a LIKE pattern with its wildcards in force. Taken literally, an
        // underscore would match only the 12 FLOOD_WAIT rows, and the percent sign below none.
        QTest::newRow("underscore matches all") << "_"
                                                << ""
                                                << ""
                                                << "" << 120;
        QTest::newRow("percent matches all") << "%"
                                             << ""
                                             << ""
                                             << "" << 120;
        // The search looks for a substring in the contact id and the detail: 40 rows of contact
        // 12, 40 of contact 312, and "row 12", which belongs to contact 0, make 81. The timestamps
        // also contain "-12-" but are not searched, or all 120 would match.
        QTest::newRow("contact 12 also finds 312") << "12"
                                                   << ""
                                                   << ""
                                                   << "" << 81;
        // The rows with i = 0, 10, up to 110 say FLOOD_WAIT, which makes 12.
        QTest::newRow("detail, any case") << "flood"
                                          << ""
                                          << ""
                                          << "" << 12;
        // The action is trimmed and then has to match as a whole.
        QTest::newRow("action exact") << ""
                                      << " b "
                                      << ""
                                      << "" << 40;
        // Both filters must hold. Of the 12 flood rows, i = 10, 40, 70 and 100 have action b,
        // which leaves 8.
        QTest::newRow("action and search") << "flood"
                                           << "a"
                                           << ""
                                           << "" << 8;
        // The bounds fall exactly on rows 1 and 3, so a strict comparison at either end would lose
        // a row and give 2.
        QTest::newRow("inclusive bounds") << ""
                                          << ""
                                          << "2025-12-06T05:47:40.000Z"
                                          << "2025-12-06T05:49:40.000Z" << 3;
        // A bare date stands for the start of that day. All rows lie later on 2025-12-06, so none
        // passes, and a caller who wants the whole day has to give the next date, as the row below
        // does.
        QTest::newRow("bare end date excludes the day") << ""
                                                        << ""
                                                        << ""
                                                        << "2025-12-06" << 0;
        QTest::newRow("next day's bare date includes it") << ""
                                                          << ""
                                                          << ""
                                                          << "2025-12-07" << 120;
    }
    void filters()
    {
        QFETCH(QString, search);
        QFETCH(QString, action);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, total);
        CampaignFixture f;
        QVERIFY(f.open());
        const qint64 id = trailOf120(f);
        // 200 is the largest page allowed and more than the 120 rows, so the events on the page
        // can be compared with the total.
        const QJsonObject page = f.manager->campaignAuditExplorer(id, search, action, from, to, 0, 200);
        QVERIFY(page.value("ok").toBool());
        QCOMPARE(page.value("total").toInt(), total);
        QCOMPARE(page.value("events").toArray().size(), total);
        // The action list ignores the filters.
        const QJsonArray actions{QJsonObject{{"action", "a"}, {"count", 60}},
                                 QJsonObject{{"action", "b"}, {"count", 40}},
                                 QJsonObject{{"action", "c"}, {"count", 20}}};
        QCOMPARE(page.value("actions").toArray(), actions);
    }

    // Which audit rows count as rate-limit events (the run's isolation and insights count them):
    // the words in any letter case, the status code on its own, the Persian word.
    void rateLimitEvents_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("counted");
        // The digits 429 appear twice here, in 1429 and in b429, both times as part of a longer
        // token. Ordinary start rows carry such ids, and counting them would report limits that
        // never happened.
        QTest::newRow("a plain start") << "delivery_attempt_started"
                                       << "queue_id=7;attempt_id=1429;account_id=2;request_id=4a29-b429;concurrent=1"
                                       << false;
        // The action alone is enough; the detail is empty.
        QTest::newRow("rate in the action") << "account_rate_limited"
                                            << "" << true;
        QTest::newRow("flood in the action, small letters") << "flood_wait"
                                                            << "x" << true;
        QTest::newRow("the status alone") << "delivery_failed"
                                          << "HTTP 429" << true;
        QTest::newRow("the status at the start") << "delivery_failed"
                                                 << "429: too many" << true;
        // Punctuation such as = and ; ends the number, while a digit or a letter on either side,
        // as in the rows below, makes it part of something else.
        QTest::newRow("the status between marks") << "delivery_failed"
                                                  << "code=429;" << true;
        QTest::newRow("the status inside a number") << "delivery_failed"
                                                    << "id=14290" << false;
        QTest::newRow("the status after a letter") << "delivery_failed"
                                                   << "x429" << false;
        QTest::newRow("the status before a letter") << "delivery_failed"
                                                    << "429x" << false;
        QTest::newRow("rate in the detail, mixed case") << "delivery_failed"
                                                        << "Too many requests: RaTe" << true;
        QTest::newRow("Persian limit") << "delivery_failed" << QStringLiteral("ارسال محدود شد") << true;
        QTest::newRow("Persian text without it") << "delivery_failed" << QStringLiteral("ارسال ناموفق بود") << false;
        // The blanks around the number separate it from the Persian letters. The text has no other
        // trigger word, so the status itself must be recognised.
        QTest::newRow("the status beside Persian text") << "delivery_failed" << QStringLiteral("خطای 429 سرور") << true;
        // Upper case of the ligature is "FL": the same as the text written in letters.
        QTest::newRow("a ligature that reads flood") << "delivery_failed" << QStringLiteral("\uFB02ood wait") << true;
    }
    void rateLimitEvents()
    {
        QFETCH(QString, action);
        QFETCH(QString, detail);
        QFETCH(bool, counted);
        CampaignFixture f;
        QVERIFY(f.open());
        const qint64 id = f.addCampaign(QStringLiteral("running"));
        // The rule is checked twice, as a plain function and then as the flag stored with the row.
        // Counts read the stored column, so the two have to agree.
        QCOMPARE(CampaignAudit::isRateLimitEvent(action, detail), counted);
        QVERIFY(CampaignAudit::write(f.manager->context(), id, 0, action, detail));
        QCOMPARE(f.scalar("SELECT rate_limit_event FROM campaign_audit WHERE campaign_id=?", {id}).toInt(),
                 counted ? 1 : 0);
    }

    // The status 429 as the transports write it counts, as a rate-limit event of the audit and as
    // the class of a failed delivery alike; the number 429 as an id or another key's value does not.
    void statusForms_data()
    {
        // The same text goes to two separate functions, the audit's rule and the delivery error
        // classifier. If they drifted apart, a delivery could be classed as rate limited without
        // being counted as such an event.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("status");
        // An underscore before the number does not hide it here, unlike the letter in "x429".
        QTest::newRow("bot client's failure")
            << "NETWORK_ERROR: HTTP_STATUS_429|DETAIL=server replied: Too Many Requests" << true;
        QTest::newRow("bot client's code alone") << "HTTP_STATUS_429" << true;
        QTest::newRow("personal transport's failure") << "transport: http 429: {\"error\":\"slow down\"}" << true;
        QTest::newRow("status and reason") << "429 Too Many Requests" << true;
        QTest::newRow("status in words") << "status 429" << true;
        // What stands before the number decides: code, http_status and error_code name a status,
        // whereas queue_id, contact, message_id and account_id name something else that may happen
        // to be 429.
        QTest::newRow("code as a key") << "code=429;" << true;
        QTest::newRow("status as a key, spaced") << "http_status = 429" << true;
        QTest::newRow("error code in an answer") << "{\"ok\":false,\"error_code\":429}" << true;
        // A colon after a plain word introduces a status, but the colon after the quoted
        // message_id key below does not.
        QTest::newRow("after a colon in words") << "Error: 429" << true;
        QTest::newRow("queue id") << "queue_id=429;" << false;
        QTest::newRow("contact") << "contact=429" << false;
        QTest::newRow("id in an answer") << "{\"message_id\":429}" << false;
        QTest::newRow("quoted id in an answer") << "{\"message_id\": \"429\"}" << false;
        // Four keys hold 429 at once and none is a status key, so repetition must not tip the
        // result.
        QTest::newRow("attempt start") << "queue_id=7;attempt_id=429;account_id=429;request_id=429" << false;
        QTest::newRow("route fallback") << "failed_account=429;queue_id=3;timeout" << false;
        // The number on its own could be any row id, so it does not count, with or without blanks
        // around it. It needs words beside it, as in "429 Too Many Requests".
        QTest::newRow("row id alone") << "429" << false;
        QTest::newRow("row id with blanks") << " 429 " << false;
        // The key is a Persian word that is not a status key, so keys outside the Latin alphabet
        // have to be recognised as keys too.
        QTest::newRow("Persian key") << QStringLiteral("مخاطب=429") << false;
        QTest::newRow("digits of a longer id") << "attempt_id=1429" << false;
    }
    void statusForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, status);
        // The action delivery_failed holds no trigger word of its own, so the result depends on
        // the text alone.
        QCOMPARE(CampaignAudit::isRateLimitEvent(QStringLiteral("delivery_failed"), text), status);
        QCOMPARE(classifyDeliveryError(text) == QLatin1String("rate_limited"), status);
    }

    // A refusal carries ok, campaign_id and error and nothing else, which the comparisons of whole
    // objects enforce.
    void refusalsAndFailures()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        CampaignManager &m = *f.manager;
        // Id 0 is answered as invalid, with a different message from that for an id that is well
        // formed but unknown.
        QCOMPARE(
            m.campaignAuditExplorer(0),
            (QJsonObject{{"ok", false}, {"campaign_id", 0}, {"error", QStringLiteral("شناسه کمپین نامعتبر است.")}}));
        // The trail of a deleted campaign is not shown.
        QVERIFY(f.exec("INSERT INTO campaign_audit(campaign_id,action,created_at) VALUES(77,'left','')"));
        // Row 77 does exist in the audit table, so this answer shows that the campaign itself is
        // looked up and not just its trail.
        QCOMPARE(m.campaignAuditExplorer(77),
                 (QJsonObject{{"ok", false}, {"campaign_id", 77}, {"error", QStringLiteral("کمپین پیدا نشد.")}}));

        const qint64 id = f.addCampaign("draft");
        // An empty created_at cannot be converted to a Jalali date, so a dash is shown and the row
        // still appears in the list.
        QVERIFY(f.exec("INSERT INTO campaign_audit(campaign_id,action,created_at) VALUES(?,'untimed','')", {id}));
        const QJsonObject page = m.campaignAuditExplorer(id);
        QCOMPARE(page.value("events").toArray().first().toObject().value("created_at_jalali").toString(),
                 QStringLiteral("-"));

        // An audit trail that cannot be read is not an empty one.
        QVERIFY(f.exec("ALTER TABLE campaign_audit RENAME TO audit_gone"));
        // With the table renamed, the query itself fails while the campaign is still found. The
        // answer must then be an error.
        const QJsonObject broken = m.campaignAuditExplorer(id);
        QVERIFY(!broken.value("ok").toBool());
        QCOMPARE(broken.value("campaign_id").toInteger(), id);
        // The text comes from the failed read, so only its presence is checked, not its wording.
        QVERIFY(!broken.value("error").toString().isEmpty());
        // Leaving out the total keeps a caller from reading a failed query as a trail with zero
        // rows.
        QVERIFY(!broken.contains("total"));
    }
};

// Only a core application is needed, as the tests call the manager directly and show no window.
QTEST_GUILESS_MAIN(TestCampaignAuditExplorer)
#include "tst_campaignauditexplorer.moc"
