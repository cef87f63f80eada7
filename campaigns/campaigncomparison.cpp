/*
 * Compares two campaigns and answers with JSON holding their figures, a winner and advice.
 * insights checks the ids, has comparisonMetrics read each campaign from the database, and hands
 * the two sets of figures to evaluate, which needs no database. Measured carries the same results
 * twice: metrics for the answer and figures for the arithmetic. A failed read ends the comparison
 * with an error instead of a verdict on partial numbers.
 */
#include "campaigncomparison.h"

#include "campaigncontext.h"
#include "campaignmeasures.h"
#include "campaignoptimisation.h"
#include "database/botsupport.h"

#include <QDateTime>
#include <QSqlQuery>
#include <algorithm>

namespace CampaignComparison {

using CampaignInsights::insightRecommendation;
using CampaignInsights::percentText;
using CampaignMeasures::percent;

namespace {

// Differences within this many points are no win for either side.
constexpr double kMargin = 0.1;

// Expects a difference already turned so that positive favours the primary. The margin itself is
// still a tie: 0.3 gives "primary", -0.3 gives "comparison" and 0.05 gives "tie".
QString deltaWinner(double delta)
{
    if (delta > kMargin)
        return QStringLiteral("primary");
    if (delta < -kMargin)
        return QStringLiteral("comparison");
    return QStringLiteral("tie");
}

} // namespace

// Adds one signal and takes the winner as given, so the caller must pass a delta and a winner that
// agree in direction.
void comparisonDelta(QJsonArray &deltas, const QString &metric, const QString &label, double delta,
                     const QString &winner)
{
    deltas.append(QJsonObject{{QStringLiteral("metric"), metric},
                              {QStringLiteral("label"), label},
                              {QStringLiteral("delta"), delta},
                              {QStringLiteral("winner"), winner}});
}

// Works in three steps: five signals with their differences, a score over six indicators, then
// advice. Rate events count in the score but have no signal of their own. The order of the
// arguments matters, because the first four pieces of advice speak only of where the primary is
// behind.
Verdict evaluate(const Figures &p, const Figures &c)
{
    Verdict v;
    // Positive means the primary is ahead; the advice below relies on this sign and negates the
    // value for display.
    const double successDelta = p.successRate - c.successRate;
    const double readinessDelta = p.readiness - c.readiness;
    const double completionDelta = p.completionRate - c.completionRate;
    // For errors and uncertain results less is better, so the primary is ahead by the
    // comparison's excess.
    const double failureDelta = c.failureRate - p.failureRate;
    const double uncertaintyDelta = c.uncertaintyRate - p.uncertaintyRate;
    comparisonDelta(v.signalItems, QStringLiteral("success_rate"), QStringLiteral("موفقیت ارسال"), successDelta,
                    deltaWinner(successDelta));
    comparisonDelta(v.signalItems, QStringLiteral("readiness"), QStringLiteral("آمادگی مخاطبان"), readinessDelta,
                    deltaWinner(readinessDelta));
    comparisonDelta(v.signalItems, QStringLiteral("completion_rate"), QStringLiteral("تکمیل صف"), completionDelta,
                    deltaWinner(completionDelta));
    comparisonDelta(v.signalItems, QStringLiteral("failure_rate"), QStringLiteral("برتری از نظر خطا"), failureDelta,
                    deltaWinner(failureDelta));
    comparisonDelta(v.signalItems, QStringLiteral("uncertainty_rate"), QStringLiteral("برتری از نظر نتایج نامشخص"),
                    uncertaintyDelta, deltaWinner(uncertaintyDelta));

    // Gives a point to the side that leads by more than the margin, and to neither within it. 80
    // against 75 is a point for the primary; 80 against 80.05 is none.
    const auto higherWins = [&v](double primary, double comparison) {
        if (primary > comparison + kMargin)
            ++v.primaryScore;
        else if (comparison > primary + kMargin)
            ++v.comparisonScore;
    };
    higherWins(p.successRate, c.successRate);
    higherWins(p.readiness, c.readiness);
    higherWins(p.completionRate, c.completionRate);
    // The arguments are swapped because less is better here. With failure rates of 2 for the
    // primary and 6 for the comparison, the call sees 6 and 2 and the primary gets the point.
    higherWins(c.failureRate, p.failureRate);
    higherWins(c.uncertaintyRate, p.uncertaintyRate);
    // Rate events are whole counts: any difference decides.
    if (p.rateEvents < c.rateEvents)
        ++v.primaryScore;
    else if (c.rateEvents < p.rateEvents)
        ++v.comparisonScore;

    // Each indicator weighs the same, whatever the size of the lead. Indicators without a lead
    // give no point, so 2 to 2 with two undecided is a tie.
    if (v.primaryScore > v.comparisonScore) {
        v.winner = QStringLiteral("primary");
        v.decisionSummary = QStringLiteral("کمپین اصلی در مجموع عملکرد بهتری دارد؛ تمرکز بعدی روی حفظ موفقیت و رفع "
                                           "نقاط ضعف آن باشد.");
    } else if (v.comparisonScore > v.primaryScore) {
        v.winner = QStringLiteral("comparison");
        v.decisionSummary = QStringLiteral("کمپین مقایسه\u200cای در مجموع عملکرد بهتری دارد؛ الگوی Audience و اجرای "
                                           "آن می\u200cتواند مبنای تصمیم کمپین بعدی باشد.");
    } else {
        v.winner = QStringLiteral("tie");
        v.decisionSummary = QStringLiteral("دو کمپین برتری قاطعی نسبت به یکدیگر ندارند؛ قبل از تصمیم نهایی، گزارش "
                                           "خطاها و کیفیت مخاطبان را بررسی کنید.");
    }

    QJsonArray &rec = v.recommendations;
    // The bound is strict: 70 against 76 gives -6 and the advice names 6 points, while a
    // difference of exactly -5 gives no advice.
    if (successDelta < -5)
        insightRecommendation(
            rec, QStringLiteral("high"), QStringLiteral("موفقیت کمپین اصلی پایین\u200cتر است"),
            QStringLiteral("نرخ موفقیت کمپین اصلی %1 واحد درصد کمتر است.").arg(percentText(-successDelta)),
            QStringLiteral("Audience، اتصال\u200cها و خطاهای کمپین مقایسه\u200cای را با کمپین اصلی "
                           "تطبیق دهید."));
    // Readiness may lag further than success before it is raised: the gap has to exceed 10 points.
    if (readinessDelta < -10)
        insightRecommendation(
            rec, QStringLiteral("high"), QStringLiteral("آمادگی Audience ضعیف\u200cتر است"),
            QStringLiteral("آمادگی کمپین اصلی %1 واحد درصد پایین\u200cتر است.").arg(percentText(-readinessDelta)),
            QStringLiteral("منابع مخاطب و مسیرهای ارسال آماده را بررسی و مخاطبان ناسازگار را "
                           "اصلاح کنید."));
    // Any excess is enough here, as in the score; 5 events against 3 are reported as 2 more.
    if (c.rateEvents < p.rateEvents)
        insightRecommendation(
            rec, QStringLiteral("high"), QStringLiteral("محدودیت بیشتری در کمپین اصلی ثبت شده است"),
            QStringLiteral("کمپین اصلی %1 رویداد محدودیت بیشتر دارد.").arg(p.rateEvents - c.rateEvents),
            QStringLiteral("سرعت ارسال را افزایش ندهید؛ علت محدودیت\u200cها را در Audit و Safety "
                           "بررسی کنید."));
    // The delta is negative when the primary has more uncertain results: 5 against 1 gives -4,
    // which passes the bound and is shown as 4.
    if (uncertaintyDelta < -3)
        insightRecommendation(
            rec, QStringLiteral("medium"), QStringLiteral("نتایج نامشخص در کمپین اصلی بیشتر است"),
            QStringLiteral("نرخ نتایج نامشخص %1 واحد درصد بیشتر است.").arg(percentText(-uncertaintyDelta)),
            QStringLiteral("موارد نامشخص را تعیین تکلیف کنید و از Retry کورکورانه خودداری کنید."));
    // The total named is the number of decided indicators, not all six: a score of 4 to 1 with one
    // undecided reads as 4 of 5.
    if (v.winner == QLatin1String("comparison"))
        insightRecommendation(rec, QStringLiteral("info"), QStringLiteral("الگوی کمپین مقایسه\u200cای ارزش بررسی دارد"),
                              QStringLiteral("کمپین «%1» در %2 شاخص از %3 شاخص برتری دارد.")
                                  .arg(c.title)
                                  .arg(v.comparisonScore)
                                  .arg(v.primaryScore + v.comparisonScore),
                              QStringLiteral("قبل از ساخت کمپین بعدی، Audience و اتصال\u200cهای موفق آن را بررسی "
                                             "کنید."));
    return v;
}

// Reads all the numbers of one campaign. There are three results: an error when a read fails, a
// success with found unset when the campaign has no row, and a success with found set once
// everything has been gathered. Callers must check found before using the figures.
Result<Measured> comparisonMetrics(const CampaignContext &context, qint64 campaignId)
{
    Measured measured;
    QSqlQuery row(context.db);
    if (!BotSql::run(row,
                     QStringLiteral("SELECT id,title,status,created_at,scheduled_at,started_at,finished_at,"
                                    "connection_mode,frequency_cap_days,recurrence_enabled FROM campaigns WHERE id=?"),
                     {campaignId}))
        return Result<Measured>::failed(BotSql::errorText(row));
    if (!row.next())
        return measured;
    // A reference into measured, so what is inserted below lands in the returned value.
    QJsonObject &m = measured.metrics;
    m.insert(QStringLiteral("id"), row.value(0).toLongLong());
    m.insert(QStringLiteral("title"), row.value(1).toString());
    m.insert(QStringLiteral("status"), row.value(2).toString());
    m.insert(QStringLiteral("created_at"), row.value(3).toString());
    m.insert(QStringLiteral("created_at_jalali"), CampaignTime::toJalaliText(row.value(3).toString()));
    m.insert(QStringLiteral("scheduled_at_jalali"), CampaignTime::toJalaliText(row.value(4).toString()));
    m.insert(QStringLiteral("started_at_jalali"), CampaignTime::toJalaliText(row.value(5).toString()));
    m.insert(QStringLiteral("finished_at_jalali"), CampaignTime::toJalaliText(row.value(6).toString()));
    m.insert(QStringLiteral("connection_mode"), row.value(7).toString());
    m.insert(QStringLiteral("frequency_cap_days"), row.value(8).toInt());
    m.insert(QStringLiteral("recurrence_enabled"), row.value(9).toInt() != 0);
    // The title is kept with the figures too, because evaluate names the comparison campaign in
    // its advice.
    measured.figures.title = row.value(1).toString();
    // Ends the finished SELECT before the further reads on the same connection.
    row.finish();

    // This and the next three reads each end the whole measurement on failure, so a missing count
    // can't pass for a zero.
    const auto audience = CampaignMeasures::audienceCounts(context, campaignId);
    if (!audience.ok())
        return Result<Measured>::failed(audience.error());
    const auto queue = CampaignMeasures::queueCounts(context, campaignId);
    if (!queue.ok())
        return Result<Measured>::failed(queue.error());
    const auto rateEvents = CampaignMeasures::rateEvents(context, campaignId);
    if (!rateEvents.ok())
        return Result<Measured>::failed(rateEvents.error());
    const auto duplicates = CampaignMeasures::duplicateRisk(context, campaignId);
    if (!duplicates.ok())
        return Result<Measured>::failed(duplicates.error());

    // One item per sending account, the one with the most rows first and equal ones by id, so the
    // order is stable. Rows without an account are left out, and the sum of the queued counts can
    // therefore be lower than the campaign's total. TOTAL gives a floating-point number, read back
    // as an integer below.
    QSqlQuery accounts(context.db);
    if (!BotSql::run(accounts,
                     QStringLiteral("SELECT account_id,COUNT(*),TOTAL(status='sent'),TOTAL(status='failed'),"
                                    "TOTAL(status='uncertain') FROM campaign_queue WHERE campaign_id=? AND "
                                    "account_id>0 GROUP BY account_id ORDER BY COUNT(*) DESC,account_id"),
                     {campaignId}))
        return Result<Measured>::failed(BotSql::errorText(accounts));
    QJsonArray accountItems;
    while (accounts.next())
        accountItems.append(QJsonObject{{QStringLiteral("account_id"), accounts.value(0).toLongLong()},
                                        {QStringLiteral("queued"), accounts.value(1).toInt()},
                                        {QStringLiteral("sent"), accounts.value(2).toInt()},
                                        {QStringLiteral("failed"), accounts.value(3).toInt()},
                                        {QStringLiteral("uncertain"), accounts.value(4).toInt()}});
    // The loop also ends when a step fails; without this check a list cut short would look
    // complete.
    if (BotSql::stepFailed(accounts))
        return Result<Measured>::failed(BotSql::errorText(accounts));

    const CampaignMeasures::AudienceCounts &a = audience.value();
    const CampaignMeasures::QueueCounts &q = queue.value();
    Figures &f = measured.figures;
    // Selected 200 and suppressed 50 put 150 of 200 into the rate. The lower bound keeps it from
    // going negative should more contacts be suppressed than selected.
    f.readiness = percent(std::max(0, a.selected - a.suppressed), a.selected);
    // The values are positional: total, sent, failed, uncertain. The three rates and the outcome
    // fields added to the metrics come from this one object, so both views rest on the same
    // counts.
    const CampaignMeasures::Outcomes outcomes{q.total, q.sent, q.failed, q.uncertain};
    f.successRate = outcomes.successRate();
    f.failureRate = outcomes.failureRate();
    f.uncertaintyRate = outcomes.uncertaintyRate();
    // Counts the rows that have reached an end, cancelled, unsubscribed and skipped ones included;
    // a pending row lowers the rate. With 100 rows, 60 sent, 10 failed and 5 skipped, 75 of 100
    // are complete.
    f.completionRate = percent(q.sent + q.failed + q.uncertain + q.cancelled + q.unsubscribed + q.skipped, q.total);
    f.rateEvents = rateEvents.value();
    m.insert(QStringLiteral("selected"), a.selected);
    m.insert(QStringLiteral("suppressed"), a.suppressed);
    m.insert(QStringLiteral("ready"), a.ready);
    m.insert(QStringLiteral("readiness"), f.readiness);
    m.insert(QStringLiteral("pending"), q.pending);
    m.insert(QStringLiteral("cancelled"), q.cancelled);
    m.insert(QStringLiteral("unsubscribed"), q.unsubscribed);
    m.insert(QStringLiteral("skipped"), q.skipped);
    m.insert(QStringLiteral("completion_rate"), f.completionRate);
    m.insert(QStringLiteral("rate_events"), f.rateEvents);
    m.insert(QStringLiteral("duplicate_risk"), duplicates.value());
    m.insert(QStringLiteral("accounts"), accountItems);
    // Passes the fields gathered so far through withOutcomes and puts the result back in their
    // place, so it has to follow the inserts above.
    m = outcomes.withOutcomes(m);
    // Set last, after every read has succeeded.
    measured.found = true;
    return measured;
}

// Builds the whole answer for a comparison. The keys set first are there on failure as well, with
// ok false and empty lists, so a reader can use them without checking; the error key appears only
// on failure.
QJsonObject insights(const CampaignContext &context, qint64 primaryId, qint64 comparisonId)
{
    QJsonObject answer{{QStringLiteral("ok"), false},
                       {QStringLiteral("primary_campaign_id"), primaryId},
                       {QStringLiteral("comparison_campaign_id"), comparisonId},
                       {QStringLiteral("recommendations"), QJsonArray()},
                       {QStringLiteral("signals"), QJsonArray()}};
    // Adds the error to the prepared answer and returns a copy of it. It must be used before ok is
    // set to true further down.
    const auto fail = [&answer](const QString &error) {
        answer.insert(QStringLiteral("error"), error);
        return answer;
    };
    // Checked before any read: a campaign compared with itself would give nothing but ties.
    if (primaryId <= 0 || comparisonId <= 0 || primaryId == comparisonId || !context.isOpen())
        return fail(QStringLiteral("دو کمپین متفاوت و معتبر برای مقایسه لازم است."));
    // The primary is read first, so its error is the one reported and the comparison isn't read
    // after it fails.
    const auto primary = comparisonMetrics(context, primaryId);
    if (!primary.ok())
        return fail(primary.error());
    const auto comparison = comparisonMetrics(context, comparisonId);
    if (!comparison.ok())
        return fail(comparison.error());
    // A missing campaign isn't a read error, so it passes the checks above and is caught here,
    // before its empty figures could be scored.
    if (!primary.value().found || !comparison.value().found)
        return fail(QStringLiteral("یکی از کمپین\u200cها پیدا نشد."));

    // The primary has to be the first argument, since the winner's name, the scores and the advice
    // all follow that order.
    const Verdict verdict = evaluate(primary.value().figures, comparison.value().figures);
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("primary"), primary.value().metrics);
    answer.insert(QStringLiteral("comparison"), comparison.value().metrics);
    answer.insert(QStringLiteral("winner"), verdict.winner);
    answer.insert(QStringLiteral("primary_score"), verdict.primaryScore);
    answer.insert(QStringLiteral("comparison_score"), verdict.comparisonScore);
    answer.insert(QStringLiteral("decision_summary"), verdict.decisionSummary);
    answer.insert(QStringLiteral("signals"), verdict.signalItems);
    answer.insert(QStringLiteral("recommendations"), verdict.recommendations);
    // The time comes from the context's clock and is formatted by the same function as the
    // campaign times in the metrics.
    answer.insert(QStringLiteral("compared_at_jalali"),
                  CampaignTime::toJalaliText(CampaignTime::isoUtc(context.nowMs())));
    return answer;
}

} // namespace CampaignComparison
