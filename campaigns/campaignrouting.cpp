/*
 * Rates the sending connections of one campaign and derives advice from the ratings. insights
 * reads the campaign, counts its queue rows per enabled connection, merges in the readiness from
 * the caller's function, and builds the JSON answer. gradeFor is the single source of the grade:
 * toJson, the healthy counts and recommendations all go through it. Readiness must be filled in
 * before the connections are turned into JSON or passed on for advice.
 */
#include "campaignrouting.h"

#include "campaigncontext.h"
#include "campaignmeasures.h"
#include "campaignoptimisation.h"
#include "database/botsupport.h"

#include <QSqlQuery>

namespace CampaignRouting {

using CampaignInsights::insightRecommendation;
using CampaignInsights::percentText;

// The grade is worked out afresh on each call, while ready is whatever the object holds at that
// moment.
QJsonObject Connection::toJson() const
{
    return withOutcomes({{QStringLiteral("account_id"), accountId},
                         {QStringLiteral("name"), name},
                         {QStringLiteral("provider_type"), providerType},
                         {QStringLiteral("account_status"), accountStatus},
                         {QStringLiteral("ready"), ready},
                         {QStringLiteral("pending"), pending},
                         {QStringLiteral("unique_recipients"), uniqueRecipients},
                         {QStringLiteral("problem_items"), problemItems},
                         {QStringLiteral("grade"), gradeFor(*this)}});
}

// The order of the tests decides. Too many failures or unclear results give the risky grade before
// the success rate is looked at. With 14.9 failed, 9.9 uncertain and 85 successful, the first two
// tests fail and the third gives the good grade; at 84.9 successful it falls to the last one.
QString gradeFor(const Connection &c)
{
    if (c.failureRate() >= 15 || c.uncertaintyRate() >= 10)
        return QStringLiteral("ریسکی");
    if (c.successRate() >= 95)
        return QStringLiteral("عالی");
    if (c.successRate() >= 85)
        return QStringLiteral("خوب");
    return QStringLiteral("نیازمند توجه");
}

// Compares with the displayed texts, so a grade reworded in gradeFor must be reworded here too, or
// healthy connections would count as zero.
bool isHealthy(const QString &grade)
{
    return grade == QStringLiteral("عالی") || grade == QStringLiteral("خوب");
}

// Works in two passes: the totals come first, so that advice on the whole campaign stands before
// advice on single connections.
QJsonArray recommendations(const QList<Connection> &connections)
{
    QJsonArray rec;
    int ready = 0;
    int healthy = 0;
    for (const Connection &c : connections) {
        ready += c.ready ? 1 : 0;
        healthy += isHealthy(gradeFor(c)) ? 1 : 0;
    }
    // Returns at once, because with no connections healthy is also 0 and the warning below would
    // be added as well.
    if (connections.isEmpty()) {
        insightRecommendation(rec, QStringLiteral("critical"), QStringLiteral("اتصال ارسال فعال وجود ندارد"),
                              QStringLiteral("این کمپین مسیر ارسال فعال ندارد و در وضعیت عملیاتی آماده نیست."),
                              QStringLiteral("اتصال\u200cهای مجاز و سالم کمپین را در بخش اتصالات بررسی و فعال کنید."));
        return rec;
    }
    if (ready < connections.size())
        insightRecommendation(rec, QStringLiteral("high"), QStringLiteral("برخی اتصال\u200cها آماده نیستند"),
                              QStringLiteral("%1 اتصال از %2 اتصال وضعیت آماده/آنلاین قابل تشخیص دارند.")
                                  .arg(ready)
                                  .arg(connections.size()),
                              QStringLiteral("وضعیت اتصال\u200cهای مشکل\u200cدار را قبل از ادامه ارسال بررسی کنید."));
    if (healthy == 0)
        insightRecommendation(
            rec, QStringLiteral("high"), QStringLiteral("هیچ مسیر ارسال سالمی شناسایی نشد"),
            QStringLiteral("در مسیرهای ثبت\u200cشده، کیفیت ارسال به سطح مطلوب نرسیده است."),
            QStringLiteral("گزارش خطاها و Safety Center را بررسی کنید؛ محدودیت\u200cها را دور نزنید."));
    for (const Connection &c : connections) {
        // The limits 15 and 10 match those for the risky grade in gradeFor and should move with
        // them. Both tests run, so one connection can bring two entries. Name and rate are passed
        // to a single arg call, which keeps a %2 inside a name from being replaced by the rate.
        if (c.failureRate() >= 15)
            insightRecommendation(
                rec, QStringLiteral("high"), QStringLiteral("نرخ خطای یک اتصال بالاست"),
                QStringLiteral("اتصال «%1» نرخ خطای %2٪ دارد.").arg(c.name, percentText(c.failureRate())),
                QStringLiteral("علت خطاهای همان اتصال را بررسی و در صورت نیاز آن را موقتاً از کمپین "
                               "خارج کنید."));
        if (c.uncertaintyRate() >= 10)
            insightRecommendation(rec, QStringLiteral("high"), QStringLiteral("نتایج نامشخص یک اتصال زیاد است"),
                                  QStringLiteral("اتصال «%1» نتیجه نامشخص قابل توجهی دارد.").arg(c.name),
                                  QStringLiteral("موارد نامشخص را بررسی کنید و از Retry کورکورانه جلوگیری کنید."));
    }
    return rec;
}

QJsonObject insights(const CampaignContext &context, qint64 campaignId, const Readiness &readiness)
{
    // Starts as a refusal with empty lists, so an early return needs to add only the error text
    // and callers find both arrays in place.
    QJsonObject answer{{QStringLiteral("ok"), false},
                       {QStringLiteral("campaign_id"), campaignId},
                       {QStringLiteral("accounts"), QJsonArray()},
                       {QStringLiteral("recommendations"), QJsonArray()}};
    if (campaignId <= 0 || !context.isOpen()) {
        answer.insert(QStringLiteral("error"), QStringLiteral("شناسه کمپین نامعتبر است."));
        return answer;
    }
    QSqlQuery campaign(context.db);
    if (!BotSql::run(campaign, QStringLiteral("SELECT title,status FROM campaigns WHERE id=?"), {campaignId}) ||
        !campaign.next()) {
        answer.insert(QStringLiteral("error"), QStringLiteral("کمپین پیدا نشد."));
        return answer;
    }
    answer.insert(QStringLiteral("title"), campaign.value(0).toString());
    answer.insert(QStringLiteral("status"), campaign.value(1).toString());
    campaign.finish();

    QSqlQuery rows(context.db);
    // The left join keeps a connection that has no queue rows, and TOTAL then gives 0 where SUM
    // would give NULL. Statuses overlap on purpose: with 6 sent, 2 failed, 1 uncertain and 1
    // retry, queued is 10, pending 1 and problem items 3. Queue rows whose account is not an
    // enabled connection of the campaign are counted nowhere.
    if (!BotSql::run(
            rows,
            QStringLiteral("SELECT a.id,COALESCE(a.name,''),COALESCE(a.provider_type,''),COALESCE(a.status,''),"
                           "COUNT(q.id),TOTAL(q.status='sent'),TOTAL(q.status='failed'),"
                           "TOTAL(q.status='uncertain'),TOTAL(q.status IN ('pending','retry','sending')),"
                           "COUNT(DISTINCT q.contact_id),TOTAL(q.status IN ('failed','uncertain')) "
                           "FROM campaign_connections cc JOIN communication_accounts a ON a.id=cc.account_id "
                           "LEFT JOIN campaign_queue q ON q.campaign_id=cc.campaign_id AND q.account_id=a.id "
                           "WHERE cc.campaign_id=? AND cc.enabled=1 GROUP BY a.id "
                           "ORDER BY COUNT(q.id) DESC,a.id"),
            {campaignId})) {
        answer.insert(QStringLiteral("error"), BotSql::errorText(rows));
        return answer;
    }
    QList<Connection> connections;
    // The indexes follow the column order of the SELECT, so a new column belongs at its end.
    while (rows.next()) {
        Connection c;
        c.accountId = rows.value(0).toLongLong();
        c.name = rows.value(1).toString();
        c.providerType = rows.value(2).toString();
        c.accountStatus = rows.value(3).toString();
        c.queued = rows.value(4).toInt();
        c.sent = rows.value(5).toInt();
        c.failed = rows.value(6).toInt();
        c.uncertain = rows.value(7).toInt();
        c.pending = rows.value(8).toInt();
        c.uniqueRecipients = rows.value(9).toInt();
        c.problemItems = rows.value(10).toInt();
        connections.append(c);
    }
    // An error partway ends the loop just as the last row does; it is reported here so that a
    // shortened list is not rated.
    if (BotSql::stepFailed(rows)) {
        answer.insert(QStringLiteral("error"), BotSql::errorText(rows));
        return answer;
    }
    rows.finish();

    // An account whose readiness could not be read is not taken for one that is not ready.
    const Result<QHash<qint64, bool>> readyById = readiness ? readiness() : QHash<qint64, bool>();
    // When the caller passes no function, the map is empty and no error arises, so the connections
    // count as not ready.
    if (!readyById.ok()) {
        answer.insert(QStringLiteral("error"), readyById.error());
        return answer;
    }
    QJsonArray items;
    int ready = 0;
    int healthy = 0;
    // The loop takes references because ready must be stored in the list itself: recommendations
    // reads it from there afterwards. An account absent from the map is not ready.
    for (Connection &c : connections) {
        c.ready = readyById.value().value(c.accountId, false);
        ready += c.ready ? 1 : 0;
        healthy += isHealthy(gradeFor(c)) ? 1 : 0;
        items.append(c.toJson());
    }
    answer.insert(QStringLiteral("accounts"), items);
    answer.insert(QStringLiteral("connection_count"), int(connections.size()));
    answer.insert(QStringLiteral("ready_connections"), ready);
    answer.insert(QStringLiteral("healthy_connections"), healthy);
    answer.insert(QStringLiteral("recommendations"), recommendations(connections));
    answer.insert(QStringLiteral("generated_at_jalali"),
                  CampaignTime::toJalaliText(CampaignTime::isoUtc(context.nowMs())));
    // Set last, after every read has succeeded.
    answer.insert(QStringLiteral("ok"), true);
    return answer;
}

} // namespace CampaignRouting
