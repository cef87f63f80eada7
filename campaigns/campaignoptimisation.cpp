/*
 * Rates one campaign from 0 to 100 and explains the score with signals (measured values with a
 * severity) and recommendations (advice with a priority). insights() reads the campaign row, then
 * the counts from CampaignMeasures, and gathers them in a Metrics; evaluate() judges that without
 * touching the database, and insights() packs the verdict into JSON. The score starts from the
 * state of the audience and each later problem takes points off, while some findings add advice
 * alone. If a read fails, the answer keeps ok false and a score of 0.
 */
#include "campaignoptimisation.h"

#include "campaigncontext.h"
#include "campaignmeasures.h"
#include "database/botsupport.h"

#include <QSqlQuery>
#include <algorithm>

namespace CampaignInsights {

// Appends to the caller's array, so signals stand in the order in which evaluate() makes its
// checks, not by severity. The value is a double because rates and plain counts share the field.
void insightSignal(QJsonArray &signalItems, const QString &type, const QString &label, double value,
                   const QString &severity)
{
    signalItems.append(QJsonObject{{QStringLiteral("type"), type},
                                   {QStringLiteral("label"), label},
                                   {QStringLiteral("value"), value},
                                   {QStringLiteral("severity"), severity}});
}

void insightRecommendation(QJsonArray &recommendations, const QString &priority, const QString &title,
                           const QString &detail, const QString &action)
{
    recommendations.append(QJsonObject{{QStringLiteral("priority"), priority},
                                       {QStringLiteral("title"), title},
                                       {QStringLiteral("detail"), detail},
                                       {QStringLiteral("action"), action}});
}

// Rounds for display; the thresholds compare the unrounded rate. A failure rate of 9.96 is shown
// as 10.0 and still falls in the band from 5 to 10.
QString percentText(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace CampaignInsights

namespace CampaignOptimisation {

using CampaignInsights::insightRecommendation;
using CampaignInsights::insightSignal;
using CampaignInsights::percentText;
using CampaignMeasures::percent;

// Measures the share that is not suppressed and does not look at ready: 200 selected with 50
// suppressed give 75, even if some of the other 150 have no chat id. The floor at 0 guards against
// a Metrics with more suppressed than selected.
double Metrics::audienceReadiness() const
{
    return percent(std::max(0, selected - suppressed), selected);
}

// Rates are worked out here from the counts, so they cannot drift from them. Status, body, media
// type, frequency cap and recurrence steer the verdict but are left out of this object.
QJsonObject Metrics::toJson() const
{
    return withOutcomes({{QStringLiteral("selected"), selected},
                         {QStringLiteral("suppressed"), suppressed},
                         {QStringLiteral("ready"), ready},
                         {QStringLiteral("pending"), pending},
                         {QStringLiteral("audience_readiness"), audienceReadiness()},
                         {QStringLiteral("rate_events"), rateEvents},
                         {QStringLiteral("duplicate_risk"), duplicateRisk},
                         {QStringLiteral("connection_mode"), connectionMode},
                         {QStringLiteral("target_segment"), targetSegment}});
}

// Tests run from the highest bound down and each bound belongs to the better grade: 85 gets the
// first, 84 the second, 50 the third and 49 the last.
QString gradeFor(int score)
{
    if (score >= 85)
        return QStringLiteral("عالی");
    if (score >= 70)
        return QStringLiteral("خوب");
    if (score >= 50)
        return QStringLiteral("نیازمند توجه");
    return QStringLiteral("پرریسک");
}

// Worked example: 200 selected with 50 suppressed start at 80; 94 sent and 6 failed take 12; two
// rate events take 10. The score is 58, which falls in the third grade. Checks are independent
// unless joined by else, so their deductions add up.
Verdict evaluate(const Metrics &m)
{
    Verdict v;
    QJsonArray &sig = v.signalItems;
    QJsonArray &rec = v.recommendations;
    const double readiness = m.audienceReadiness();
    const double failureRate = m.failureRate();
    const double uncertaintyRate = m.uncertaintyRate();
    const int decided = m.sent + m.failed;
    int score = 0;

    // The audience sets where the score starts.
    if (m.selected == 0) {
        // Has to come before the readiness test: percent() gives 0 for an empty audience, which
        // would otherwise start at 80 with advice about low readiness. No readiness signal is
        // added, as there is nothing to measure.
        score = 65;
        insightRecommendation(rec, QStringLiteral("critical"), QStringLiteral("مخاطب برای کمپین انتخاب نشده است"),
                              QStringLiteral("بدون Audience فعال، اجرای کمپین نتیجه\u200cای نخواهد داشت."),
                              QStringLiteral("ابتدا مخاطبان واجد شرایط را در مرحله مخاطبان انتخاب کنید."));
    } else if (readiness < 80) {
        score = 80;
        insightSignal(sig, QStringLiteral("audience_readiness"), QStringLiteral("آمادگی مخاطبان"), readiness,
                      QStringLiteral("warning"));
        insightRecommendation(rec, QStringLiteral("high"), QStringLiteral("آمادگی مخاطبان پایین است"),
                              QStringLiteral("فقط حدود %1٪ از مخاطبان انتخاب\u200cشده سرنخ قابل استفاده دارند.")
                                  .arg(percentText(readiness)),
                              QStringLiteral("منابع مخاطب و اتصال\u200cهای ارسال را بررسی کنید."));
    } else {
        score = 100;
        insightSignal(sig, QStringLiteral("audience_readiness"), QStringLiteral("آمادگی مخاطبان"), readiness,
                      QStringLiteral("good"));
    }

    // Size counts UTF-16 units: 19 loses points, 20 does not. An empty body is passed over here,
    // and a media type excuses a short text.
    if (!m.body.isEmpty() && m.body.size() < 20 && m.mediaType.isEmpty()) {
        score -= 8;
        insightRecommendation(rec, QStringLiteral("medium"), QStringLiteral("پیام بسیار کوتاه است"),
                              QStringLiteral("متن کوتاه بدون رسانه ممکن است اطلاعات کافی برای مخاطب نداشته باشد."),
                              QStringLiteral("متن پیام را بازبینی و در صورت نیاز توضیح یا رسانه مناسب اضافه کنید."));
    }

    // The two bands exclude each other, so a rate of 12 costs 25 and not 25 plus 12. The rate is
    // of sent and failed rows: 90 sent and 10 failed make exactly 10 and land here.
    if (failureRate >= 10) {
        score -= 25;
        insightSignal(sig, QStringLiteral("failure_rate"), QStringLiteral("نرخ خطا"), failureRate,
                      QStringLiteral("critical"));
        insightRecommendation(rec, QStringLiteral("critical"), QStringLiteral("نرخ خطا بالاست"),
                              QStringLiteral("نرخ خطای ثبت\u200cشده %1٪ است.").arg(percentText(failureRate)),
                              QStringLiteral("علت خطاها را در گزارش ارسال بررسی و قبل از ادامه، اتصال یا مخاطبان "
                                             "مشکل\u200cدار را اصلاح کنید."));
    } else if (failureRate >= 5) {
        score -= 12;
        insightSignal(sig, QStringLiteral("failure_rate"), QStringLiteral("نرخ خطا"), failureRate,
                      QStringLiteral("warning"));
        insightRecommendation(rec, QStringLiteral("high"), QStringLiteral("نرخ خطا نیاز به بررسی دارد"),
                              QStringLiteral("نرخ خطا %1٪ است.").arg(percentText(failureRate)),
                              QStringLiteral("گزارش خطا و سلامت اتصال\u200cها را بررسی کنید."));
    } else if (decided >= 1) {
        insightSignal(sig, QStringLiteral("failure_rate"), QStringLiteral("نرخ خطا"), failureRate,
                      QStringLiteral("good"));
    }

    // Either bound is enough. The rate catches small queues (1 of 10 is 10%), the count large
    // ones: 5 of 1000 is 0.5% and still costs 20. The signal carries the rate, so its value may be
    // below 3.
    if (uncertaintyRate >= 3 || m.uncertain >= 5) {
        score -= 20;
        insightSignal(sig, QStringLiteral("uncertain"), QStringLiteral("نتایج نامشخص"), uncertaintyRate,
                      QStringLiteral("warning"));
        insightRecommendation(
            rec, QStringLiteral("high"), QStringLiteral("نتایج نامشخص وجود دارد"),
            QStringLiteral("%1٪ از صف در وضعیت نامشخص قرار گرفته است.").arg(percentText(uncertaintyRate)),
            QStringLiteral("موارد نامشخص را ابتدا تعیین تکلیف کنید و از ارسال مجدد کورکورانه "
                           "جلوگیری کنید."));
    }

    if (m.rateEvents >= 1) {
        // Five points an event, at most 20: two events cost 10, four cost 20 and nine still cost
        // 20. The signal turns critical from the third event, before the cap is reached.
        score -= std::min(5 * m.rateEvents, 20);
        insightSignal(sig, QStringLiteral("rate_events"), QStringLiteral("رویداد محدودیت"), m.rateEvents,
                      m.rateEvents >= 3 ? QStringLiteral("critical") : QStringLiteral("warning"));
        insightRecommendation(rec, QStringLiteral("high"), QStringLiteral("رویداد محدودیت ثبت شده است"),
                              QStringLiteral("%1 رویداد مرتبط با Rate/Flood/429 ثبت شده است.").arg(m.rateEvents),
                              QStringLiteral("سرعت ارسال را افزایش ندهید؛ علت محدودیت را بررسی و در صورت نیاز "
                                             "کمپین را موقتاً متوقف کنید."));
    }

    // A flat cost: one contact with several queue rows weighs as much as fifty.
    if (m.duplicateRisk >= 1) {
        score -= 15;
        insightSignal(sig, QStringLiteral("duplicate_risk"), QStringLiteral("مخاطبان تکراری در صف"), m.duplicateRisk,
                      QStringLiteral("warning"));
        insightRecommendation(rec, QStringLiteral("high"), QStringLiteral("احتمال ارسال تکراری وجود دارد"),
                              QStringLiteral("%1 مخاطب بیش از یک رکورد صف دارد.").arg(m.duplicateRisk),
                              QStringLiteral("صف و تاریخچه ارسال را بررسی کنید و قبل از اجرای مجدد، موارد تکراری "
                                             "را تعیین تکلیف کنید."));
    }

    // Advice without a deduction. Pending covers pending, retry and sending rows, so leased rows
    // alone do not bring it up.
    if (m.pending >= 1 && m.status == QLatin1String("paused")) {
        insightRecommendation(rec, QStringLiteral("medium"),
                              QStringLiteral("صف باقی\u200cمانده نیازمند تصمیم اپراتور است"),
                              QStringLiteral("%1 مورد هنوز در صف قرار دارد.").arg(m.pending),
                              QStringLiteral("قبل از Resume، وضعیت خطاها و موارد نامشخص را بررسی کنید."));
    }

    // A cap of 0 or below counts as not set, and so does a NULL column, which toInt() reads as 0.
    // An empty audience is left out because it already has its critical advice.
    if (m.frequencyCapDays < 1 && m.selected >= 1) {
        insightRecommendation(rec, QStringLiteral("medium"), QStringLiteral("سقف تکرار کمپین تنظیم نشده است"),
                              QStringLiteral("برای کمپین\u200cهای تکرارشونده، نبودن فاصله مشخص می\u200cتواند کنترل "
                                             "تماس را دشوار کند."),
                              QStringLiteral("در تنظیمات ارسال، Frequency Cap مناسب تعیین کنید."));
    }

    // The value 1 merely marks that the campaign recurs. This costs no points, but its advice
    // fills the list, so a recurring campaign does not get the all-clear below.
    if (m.recurrenceEnabled) {
        insightSignal(sig, QStringLiteral("recurrence"), QStringLiteral("کمپین تکرارشونده"), 1, QStringLiteral("info"));
        insightRecommendation(rec, QStringLiteral("info"), QStringLiteral("کمپین تکرارشونده است"),
                              QStringLiteral("برای اجرای بعدی، Audience و نتایج اجرای قبلی را بررسی کنید."),
                              QStringLiteral("قبل از هر اجرای بعدی، Execution Intelligence و Safety Center را مرور "
                                             "کنید."));
    }

    // Must stay after every other check, since it looks at whether any of them gave advice.
    // Signals do not matter here: a good readiness signal can stand beside the all-clear.
    if (rec.isEmpty()) {
        insightRecommendation(rec, QStringLiteral("info"), QStringLiteral("وضعیت کمپین مناسب است"),
                              QStringLiteral("سیگنال بحرانی در داده\u200cهای فعلی مشاهده نشد."),
                              QStringLiteral("پایش معمول و بررسی گزارش نهایی را ادامه دهید."));
    }

    // The deductions can reach 88 (8, 25, 20, 20 and 15). From 100 that leaves 12, but from 80 it
    // would give -8, so the lower bound is needed. The grade is taken from the clamped score.
    v.score = std::clamp(score, 0, 100);
    v.grade = gradeFor(v.score);
    return v;
}

QJsonObject insights(const CampaignContext &context, qint64 campaignId)
{
    // Starts as a complete failed answer, so score, recommendations and signals exist on each
    // return path; success overwrites them at the end.
    QJsonObject answer{{QStringLiteral("ok"), false},
                       {QStringLiteral("campaign_id"), campaignId},
                       {QStringLiteral("score"), 0},
                       {QStringLiteral("recommendations"), QJsonArray()},
                       {QStringLiteral("signals"), QJsonArray()}};
    // Works on answer by reference and returns a copy of it, with the defaults still in place.
    const auto fail = [&answer](const QString &error) {
        answer.insert(QStringLiteral("error"), error);
        return answer;
    };
    if (campaignId <= 0 || !context.isOpen())
        return fail(QStringLiteral("شناسه کمپین نامعتبر است."));

    QSqlQuery row(context.db);
    // Columns are read by position below, so their order must match the indexes. A failed
    // statement and an unknown id get the same message.
    if (!BotSql::run(row,
                     QStringLiteral("SELECT title,status,body,media_type,target_segment,connection_mode,"
                                    "frequency_cap_days,created_at,recurrence_enabled FROM campaigns WHERE id=?"),
                     {campaignId}) ||
        !row.next())
        return fail(QStringLiteral("کمپین پیدا نشد."));
    Metrics m;
    const QString title = row.value(0).toString();
    m.status = row.value(1).toString();
    // Trimmed before it is judged, so spaces around a text neither lift it over the length limit
    // nor make a blank body count as a short one.
    m.body = row.value(2).toString().trimmed();
    m.mediaType = row.value(3).toString().trimmed();
    m.targetSegment = row.value(4).toString().trimmed();
    m.connectionMode = row.value(5).toString().trimmed();
    m.frequencyCapDays = row.value(6).toInt();
    const QString createdAt = row.value(7).toString();
    m.recurrenceEnabled = row.value(8).toInt() != 0;
    // Ends the statement before the counting queries run on the same connection; the values needed
    // later have been copied out by now.
    row.finish();

    // A count that cannot be read would make the campaign look healthier than it is.
    const auto audience = CampaignMeasures::audienceCounts(context, campaignId);
    if (!audience.ok())
        return fail(audience.error());
    const auto queue = CampaignMeasures::queueCounts(context, campaignId);
    if (!queue.ok())
        return fail(queue.error());
    const auto rateEvents = CampaignMeasures::rateEvents(context, campaignId);
    if (!rateEvents.ok())
        return fail(rateEvents.error());
    const auto duplicates = CampaignMeasures::duplicateRisk(context, campaignId);
    if (!duplicates.ok())
        return fail(duplicates.error());
    m.selected = audience.value().selected;
    m.suppressed = audience.value().suppressed;
    m.ready = audience.value().ready;
    // Takes the rows of every status, cancelled and skipped ones included, so they too lower the
    // uncertainty rate.
    m.queued = queue.value().total;
    m.sent = queue.value().sent;
    m.failed = queue.value().failed;
    m.uncertain = queue.value().uncertain;
    m.pending = queue.value().pending;
    m.rateEvents = rateEvents.value();
    m.duplicateRisk = duplicates.value();

    const Verdict verdict = evaluate(m);
    // Set after all reads have succeeded, so ok true means that the score rests on a full set of
    // counts.
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("title"), title);
    answer.insert(QStringLiteral("status"), m.status);
    // The stored creation time goes out only in this converted form.
    answer.insert(QStringLiteral("created_at_jalali"), CampaignTime::toJalaliText(createdAt));
    answer.insert(QStringLiteral("score"), verdict.score);
    answer.insert(QStringLiteral("grade"), verdict.grade);
    answer.insert(QStringLiteral("metrics"), m.toJson());
    answer.insert(QStringLiteral("recommendations"), verdict.recommendations);
    answer.insert(QStringLiteral("signals"), verdict.signalItems);
    return answer;
}

} // namespace CampaignOptimisation
