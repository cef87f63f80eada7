/*
 * Reads the accounts that may serve a campaign and gives each one a single sending state. `read`
 * builds one query from the filter, joins every account with its policy, fills a row from the
 * result and has stateOf derive the state from the finished row. stateLabel and toJson then only
 * present what the row holds, so a row whose fields are changed later needs stateOf again.
 */
#include "campaignaccountstates.h"

#include "accounts/accounttime.h"
#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSqlQuery>

namespace {

const QLatin1String kBot("rubika_bot_api");
const QLatin1String kPersonal("rubika_user_account");

bool reportsError(const CampaignAccountState &row)
{
    // A last error of blanks still names a fault.
    return !row.lastError.isEmpty() || row.status == QLatin1String("error") ||
           row.status == QLatin1String("credential_error");
}

} // namespace

QString CampaignAccountState::stateLabel() const
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("disabled"), QStringLiteral("غیرفعال")},
        {QStringLiteral("resting"), QStringLiteral("در استراحت")},
        {QStringLiteral("daily_limit"), QStringLiteral("ظرفیت روزانه تکمیل")},
        {QStringLiteral("campaign_limit"), QStringLiteral("ظرفیت کمپین تکمیل")},
        {QStringLiteral("ready"), QStringLiteral("متصل")},
        {QStringLiteral("connecting"), QStringLiteral("در حال اتصال")},
        {QStringLiteral("api_unloaded"), QStringLiteral("API بارگذاری نشده")},
        {QStringLiteral("checking"), QStringLiteral("در حال بررسی")},
        {QStringLiteral("error"), QStringLiteral("خطا")},
    };
    // "offline" has no entry of its own, so it falls through to the text below, which depends on
    // the provider: cut off for a personal account, not ready for a bot.
    const auto found = labels.constFind(state);
    if (found != labels.constEnd())
        return found.value();
    return providerType == kPersonal ? QStringLiteral("قطع") : QStringLiteral("آماده نیست");
}

QJsonObject CampaignAccountState::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("providerType"), providerType},
            {QStringLiteral("status"), status},
            {QStringLiteral("transportState"), transportState},
            {QStringLiteral("desiredState"), desiredState},
            {QStringLiteral("lastError"), lastError},
            {QStringLiteral("apiLoaded"), apiLoaded},
            {QStringLiteral("state"), state},
            {QStringLiteral("stateLabel"), stateLabel()},
            {QStringLiteral("ready"), ready()},
            {QStringLiteral("sentToday"), sentToday},
            {QStringLiteral("dailyCapacity"), dailyCapacity},
            {QStringLiteral("campaignSent"), campaignSent},
            {QStringLiteral("campaignCapacity"), campaignCapacity},
            {QStringLiteral("messagesSinceRest"), messagesSinceRest},
            {QStringLiteral("lastSentAt"), lastSentAt},
            {QStringLiteral("restUntil"), restUntil}};
}

namespace CampaignAccountStates {

QString stateOf(const CampaignAccountState &row, qint64 nowMs)
{
    if (!row.policyEnabled)
        return QStringLiteral("disabled");
    // A rest text that does not parse, an unset one included, counts as no rest. The rest is over
    // at the very millisecond it names, because only a later time still holds the account back.
    const QDateTime rest = AccountTime::parseIso(row.restUntil);
    if (rest.isValid() && rest.toMSecsSinceEpoch() > nowMs)
        return QStringLiteral("resting");
    // A capacity of 0 is no limit, as the send gate reads it.
    if (row.dailyCapacity >= 1 && row.sentToday >= row.dailyCapacity)
        return QStringLiteral("daily_limit");
    // Limits are reached at equality: with a capacity of 60, the 60th sent message closes the
    // account for this campaign. The daily limit was tested first, so an account at both limits
    // shows "daily_limit".
    if (row.campaignCapacity >= 1 && row.campaignSent >= row.campaignCapacity)
        return QStringLiteral("campaign_limit");
    const QString &status = row.status;
    // A personal account is ready only when it is verified, connected and wanted online, all three
    // together. One that is verified but disconnected goes on to the last line and ends as "error"
    // or "offline".
    if (row.providerType == kPersonal) {
        if (status == QLatin1String("verified") && row.transportState == QLatin1String("connected") &&
            row.desiredState == QLatin1String("online"))
            return QStringLiteral("ready");
        if (row.transportState == QLatin1String("connecting") || row.transportState == QLatin1String("reconnecting"))
            return QStringLiteral("connecting");
    } else {
        // A verified bot is settled here, before reportsError is asked, so an old last error does
        // not take its readiness away.
        if (status == QLatin1String("verified"))
            return row.apiLoaded ? QStringLiteral("ready") : QStringLiteral("api_unloaded");
        if (status == QLatin1String("checking"))
            return QStringLiteral("checking");
    }
    return reportsError(row) ? QStringLiteral("error") : QStringLiteral("offline");
}

Result<QList<CampaignAccountState>> read(const CampaignContext &context, qint64 campaignId, const Filter &filter,
                                         const QHash<qint64, bool> &apiLoaded)
{
    using Rows = Result<QList<CampaignAccountState>>;
    if (!context.isOpen())
        return Rows::failed(QStringLiteral("database not open"));
    const QString mode = filter.mode.trimmed().toLower();
    QString where;
    QVariantList values;
    // The values must follow the order of the placeholders in the final text. The count of sent
    // rows stands in the SELECT list, ahead of the WHERE clause, so its campaign id goes in first.
    // Mode "selected" without a ready-made count therefore binds the id twice, and mode "bots"
    // with one binds nothing.
    if (!filter.campaignSent)
        values.append(campaignId);
    if (mode == QLatin1String("selected")) {
        where = QStringLiteral("EXISTS(SELECT 1 FROM campaign_connections cc WHERE cc.campaign_id=? AND "
                               "cc.account_id=a.id AND cc.enabled=1)");
        values.append(campaignId);
    } else if (mode == QLatin1String("bots")) {
        where = QStringLiteral("a.provider_type='rubika_bot_api'");
    } else if (mode == QLatin1String("users")) {
        where = QStringLiteral("a.provider_type='rubika_user_account'");
    } else {
        where = QStringLiteral("a.provider_type IN ('rubika_bot_api','rubika_user_account')");
    }
    // Added on top of the mode, not in place of it: "users" together with a media campaign asks
    // for two providers at once and matches no account.
    if (filter.mediaCampaign)
        where += QStringLiteral(" AND a.provider_type='rubika_bot_api'");
    QSqlQuery query(context.db);
    // The LEFT JOIN keeps accounts that have no policy row. The COALESCE defaults then make them
    // enabled with both capacities at 60 and nothing sent, the same defaults the struct carries.
    if (!BotSql::run(
            query,
            QStringLiteral("SELECT a.id,COALESCE(a.name,''),COALESCE(a.provider_type,''),COALESCE(a.status,''),"
                           "COALESCE(a.transport_state,''),COALESCE(a.desired_state,''),"
                           "COALESCE(a.last_error,''),COALESCE(p.enabled,1),COALESCE(p.daily_capacity,60),"
                           "COALESCE(p.campaign_capacity,60),COALESCE(p.sent_today,0),"
                           "COALESCE(p.messages_since_rest,0),COALESCE(p.last_sent_at,''),"
                           "COALESCE(p.rest_until,''),%1 "
                           "FROM communication_accounts a LEFT JOIN account_policies p ON p.account_id=a.id "
                           "WHERE %2 ORDER BY a.id")
                .arg(filter.campaignSent ? QStringLiteral("0")
                                         : QStringLiteral("(SELECT COUNT(*) FROM campaign_queue q WHERE "
                                                          "q.campaign_id=? AND q.account_id=a.id AND "
                                                          "q.status='sent')"),
                     where),
            values))
        return Rows::failed(BotSql::errorText(query));
    // Taken once, so that all rows are judged against the same moment and the same local day.
    const qint64 nowMs = context.nowMs();
    QList<CampaignAccountState> rows;
    while (query.next()) {
        CampaignAccountState row;
        row.id = query.value(0).toLongLong();
        row.name = query.value(1).toString();
        row.providerType = query.value(2).toString();
        row.status = query.value(3).toString().trimmed();
        row.transportState = query.value(4).toString().trimmed();
        row.desiredState = query.value(5).toString().trimmed();
        row.lastError = query.value(6).toString();
        row.policyEnabled = query.value(7).toLongLong() == 1;
        row.dailyCapacity = query.value(8).toLongLong();
        row.campaignCapacity = query.value(9).toLongLong();
        // Read ahead of columns 10 and 11, because both counts below need the time of the last
        // send to tell whether they still belong to today.
        row.lastSentAt = query.value(12).toString();
        row.sentToday = AccountTime::countToday(query.value(10).toLongLong(), row.lastSentAt, nowMs);
        row.messagesSinceRest = AccountTime::countToday(query.value(11).toLongLong(), row.lastSentAt, nowMs);
        row.restUntil = query.value(13).toString();
        // An account missing from the caller's counts has sent nothing: value() gives 0 for it.
        // Without such counts, column 14 holds the query's own count; with them it is only a
        // constant 0.
        row.campaignSent = filter.campaignSent ? filter.campaignSent->value(row.id) : query.value(14).toLongLong();
        // Providers other than the bot need no loaded client, so they count as loaded; a bot
        // absent from the map does not.
        row.apiLoaded = row.providerType != kBot || apiLoaded.value(row.id, false);
        // Comes last, since stateOf reads the policy, counts and provider fields set above.
        row.state = stateOf(row, nowMs);
        rows.append(row);
    }
    return rows;
}

} // namespace CampaignAccountStates
