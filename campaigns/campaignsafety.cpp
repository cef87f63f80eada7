/*
 * Measures one campaign against the limits stored on its own row and returns the figures, the risk
 * flags and the reasons as one JSON object. Four reads run in turn: the campaign row, the queue
 * counts, the rate-limit audit rows and the finish time of the last attempt. The first that fails
 * ends the snapshot, so the flags are never worked out from partial figures. No state is kept
 * between calls. The second function picks the sentence to show as the pause reason out of a
 * finished snapshot.
 */
#include "campaignsafety.h"

#include "accounts/accounttime.h"
#include "campaignattempttrail.h"
#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QJsonArray>
#include <QSqlQuery>

namespace CampaignSafety {

QJsonObject snapshot(const CampaignContext &context, qint64 campaignId, qint64 runningSinceMs)
{
    if (campaignId <= 0 || !context.isOpen())
        return {{QStringLiteral("ok"), false}};
    QSqlQuery row(context.db);
    if (!BotSql::run(row,
                     QStringLiteral("SELECT status,safety_auto_pause,safety_max_uncertain,safety_max_failed_percent,"
                                    "safety_max_rate_events,safety_max_stall_minutes FROM campaigns WHERE id=?"),
                     {campaignId}) ||
        !row.next())
        return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("کمپین پیدا نشد.")}};
    const QString status = row.value(0).toString();
    const bool autoPause = row.value(1).toInt() != 0;
    const int maxUncertain = row.value(2).toInt();
    const double maxFailedPercent = row.value(3).toDouble();
    const int maxStallMinutes = row.value(5).toInt();
    // The statement is closed once its values are copied out, so it does not stay open as a reader
    // during the queries that follow.
    row.finish();

    // Counted per status from the queue's index alone, then summed here.
    QSqlQuery counters(context.db);
    counters.setForwardOnly(true);
    if (!BotSql::run(counters,
                     QStringLiteral("SELECT status,COUNT(*) FROM campaign_queue WHERE campaign_id=? GROUP BY status"),
                     {campaignId}))
        return {{QStringLiteral("error"), QStringLiteral("خواندن شمارنده\u200cهای صف برای بررسی ایمنی ناموفق بود.")}};
    // `total` takes in rows of every status, while the other four cover named statuses, so it can
    // exceed their sum.
    qint64 total = 0, sent = 0, failed = 0, uncertain = 0, pending = 0;
    while (counters.next()) {
        const QString rowStatus = counters.value(0).toString();
        const qint64 n = counters.value(1).toLongLong();
        total += n;
        if (rowStatus == QLatin1String("sent"))
            sent += n;
        else if (rowStatus == QLatin1String("failed"))
            failed += n;
        else if (rowStatus == QLatin1String("uncertain"))
            uncertain += n;
        else if (rowStatus == QLatin1String("pending") || rowStatus == QLatin1String("retry") ||
                 rowStatus == QLatin1String("sending"))
            pending += n;
    }
    counters.finish();

    // Rate-limit events are counted for the answer only: no flag below depends on them, and
    // `rateRisk` stays false.
    QSqlQuery rate(context.db);
    if (!BotSql::run(rate,
                     QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE campaign_id=? AND rate_limit_event=1"),
                     {campaignId}) ||
        !rate.next())
        return {{QStringLiteral("error"), QStringLiteral("خواندن رویدادهای محدودیت نرخ برای بررسی ایمنی ناموفق بود.")}};
    const qint64 rateEvents = rate.value(0).toLongLong();
    rate.finish();

    const auto latest = CampaignAttemptTrail::read(context, campaignId, {}, 0);
    if (!latest.ok())
        return {{QStringLiteral("error"), QStringLiteral("خواندن زمان آخرین ارسال برای بررسی ایمنی ناموفق بود.")}};
    const QDateTime finished = AccountTime::parseIso(latest.value().lastFinished);
    // Stays 0 when no finish time can be parsed, so a campaign without a finished attempt shows no
    // stall.
    qint64 stallSeconds = 0;
    if (finished.isValid()) {
        // The clock starts at the later of the last finish and the start of this run. With a
        // finish at 10:00, a resume at 10:20 and the time now 10:25, the stall is 300 seconds, not
        // 1500.
        const qint64 from = qMax(finished.toMSecsSinceEpoch(), runningSinceMs);
        stallSeconds = qMax<qint64>(0, (context.nowMs() - from) / 1000);
    }

    // The share is of settled rows only, without uncertain or pending ones: 1 failed and 3 sent
    // give 25. With nothing settled it is 0, which avoids a division by zero.
    const double failedPercent = failed + sent == 0 ? 0.0 : double(failed) * 100.0 / double(failed + sent);
    // A limit of 0 switches its check off, and reaching the limit exactly already counts as a
    // risk.
    const bool uncertainRisk = maxUncertain > 0 && uncertain >= maxUncertain;
    const bool failedRisk = maxFailedPercent > 0 && failedPercent >= maxFailedPercent;
    // A stall needs a running campaign with rows still to send, so a drained queue never raises
    // it. A limit of 10 minutes trips at 600 seconds.
    const bool stallRisk = status == QLatin1String("running") && pending > 0 && maxStallMinutes > 0 &&
                           stallSeconds >= qint64(maxStallMinutes) * 60;
    // The order of the entries matters, because `pauseReason` shows the first one.
    QJsonArray reasons;
    if (uncertainRisk)
        reasons.append(QStringLiteral("تعداد نتایج نامشخص از آستانه ایمنی عبور کرده است"));
    if (failedRisk)
        reasons.append(QStringLiteral("نرخ خطای گیرندگان از آستانه هشدار عبور کرده است؛ این شاخص به\u200cتنهایی باعث "
                                      "توقف خودکار نمی\u200cشود"));
    if (stallRisk)
        reasons.append(QStringLiteral("صف در حال اجرا بیش از حد مجاز بدون تحویل مانده است"));
    // `risk` leaves `failedRisk` out on purpose of the rule stated in its reason text: a high
    // failure share warns but does not pause by itself.
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("status"), status},
            {QStringLiteral("autoPause"), autoPause},
            {QStringLiteral("total"), total},
            {QStringLiteral("sent"), sent},
            {QStringLiteral("failed"), failed},
            {QStringLiteral("uncertain"), uncertain},
            {QStringLiteral("pending"), pending},
            {QStringLiteral("failedPercent"), failedPercent},
            {QStringLiteral("rateEvents"), rateEvents},
            {QStringLiteral("stallSeconds"), stallSeconds},
            {QStringLiteral("risk"), uncertainRisk || stallRisk},
            {QStringLiteral("uncertainRisk"), uncertainRisk},
            {QStringLiteral("failedRisk"), failedRisk},
            {QStringLiteral("rateRisk"), false},
            {QStringLiteral("stallRisk"), stallRisk},
            {QStringLiteral("maxUncertain"), maxUncertain},
            {QStringLiteral("maxFailedPercent"), maxFailedPercent},
            {QStringLiteral("maxRateEvents"), 0},
            {QStringLiteral("maxStallMinutes"), maxStallMinutes},
            {QStringLiteral("reasons"), reasons}};
}

QString pauseReason(const QJsonObject &snapshot)
{
    const QJsonArray reasons = snapshot.value(QStringLiteral("reasons")).toArray();
    return reasons.isEmpty() ? QStringLiteral("هشدار ایمنی کمپین") : reasons.first().toString();
}

} // namespace CampaignSafety
