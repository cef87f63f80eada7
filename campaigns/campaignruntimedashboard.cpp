/*
 * Builds the JSON answer for a campaign's live board from the database and the in-memory run state
 * passed in as Live. build picks the campaign, reads its row, and then fills the queue, the rates,
 * the audience, the events, the trend and the accounts. The queue comes first because its counts
 * feed the estimate, the stall test, the accounts and the health score. A failed section read adds
 * its text to one shared list and leaves neutral values behind; ok turns true only when that list
 * is still empty at the end.
 */
#include "campaignruntimedashboard.h"

#include "accounts/accounttime.h"
#include "campaignattempttrail.h"
#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>

namespace {

const QLatin1String kRunning("running");

// The reads that failed, by the database's text: their sections keep the neutral value, and the
// answer says that it is not whole.
using Failures = QStringList;

// The first column of the one row of a statement; *ok false when it could not be read.
QVariant single(const CampaignContext &context, const QString &sql, const QVariantList &values, bool *ok,
                Failures *failures = nullptr)
{
    QSqlQuery query(context.db);
    query.setForwardOnly(true);
    *ok = BotSql::run(query, sql, values) && query.next();
    // A statement that ran but gave no row also counts as not read. A caller for whom an empty
    // result is normal passes no list, as the search for a running campaign in build does.
    if (!*ok && failures)
        failures->append(BotSql::errorText(query));
    return *ok ? query.value(0) : QVariant();
}

// Meant for COUNT statements: they give one row even when nothing matches, so a missing value here
// is a failed read and not a zero. The 0 returned then is told apart only by the entry in
// failures.
qint64 count(const CampaignContext &context, const QString &sql, const QVariantList &values, Failures *failures)
{
    bool ok = false;
    const QVariant value = single(context, sql, values, &ok, failures);
    return ok ? value.toLongLong() : 0;
}

double percentOf(qint64 part, qint64 total)
{
    // A campaign with no queue rows gives 0 percent instead of a division by zero.
    return total > 0 ? double(part) * 100.0 / double(total) : 0.0;
}

// Rows of one campaign by status. pendingTotal and decided split the eight known statuses between
// them, so they add up to total unless a row has some other status, which is counted in total
// alone. With 60 sent, 5 failed, 5 uncertain, 20 pending and 10 retry, decided is 70, pendingTotal
// is 30 and the progress is 70 percent.
struct QueueCounts
{
    qint64 total = 0, sent = 0, failed = 0, uncertain = 0, retry = 0, sending = 0, pending = 0, unsubscribed = 0,
           cancelled = 0;
    qint64 pendingTotal() const { return pending + retry + sending; }
    qint64 decided() const { return sent + failed + uncertain + cancelled + unsubscribed; }
};

// The counts per status; the sent rows per account come from the same pass over the index.
QJsonObject queueObject(const CampaignContext &context, qint64 campaignId, QueueCounts *counts,
                        QHash<qint64, qint64> *sentByAccount, Failures *failures)
{
    QJsonObject queue;
    QSqlQuery query(context.db);
    query.setForwardOnly(true);
    if (BotSql::run(query,
                    QStringLiteral("SELECT status,COUNT(*),account_id FROM campaign_queue WHERE campaign_id=? "
                                   "GROUP BY account_id,status"),
                    {campaignId})) {
        // Maps the status text to the counter it feeds. A new status needs an entry here and a
        // place in pendingTotal or decided, or the percentages no longer cover the whole queue.
        const QHash<QString, qint64 QueueCounts::*> fields{{QStringLiteral("sent"), &QueueCounts::sent},
                                                           {QStringLiteral("failed"), &QueueCounts::failed},
                                                           {QStringLiteral("uncertain"), &QueueCounts::uncertain},
                                                           {QStringLiteral("retry"), &QueueCounts::retry},
                                                           {QStringLiteral("sending"), &QueueCounts::sending},
                                                           {QStringLiteral("pending"), &QueueCounts::pending},
                                                           {QStringLiteral("unsubscribed"), &QueueCounts::unsubscribed},
                                                           {QStringLiteral("cancelled"), &QueueCounts::cancelled}};
        while (query.next()) {
            const QString status = query.value(0).toString();
            const qint64 rows = query.value(1).toLongLong();
            counts->total += rows;
            // The grouping is by account and status, so one status can come back once per account
            // and must be added up, not overwritten.
            queue.insert(status, queue.value(status).toInteger() + rows);
            // An unknown status yields a null member pointer, so it raises no counter but keeps
            // its own key in the object.
            if (const auto field = fields.value(status))
                counts->*field += rows;
            // Sent rows without an account gather under key 0, as a null id converts to 0.
            if (status == QLatin1String("sent"))
                (*sentByAccount)[query.value(2).toLongLong()] += rows;
        }
    } else {
        failures->append(BotSql::errorText(query));
    }
    // The named keys are written after the loop so that they exist even when a status has no rows
    // or the read failed. This also replaces the plain pending count from the loop: with 20
    // pending, 10 retry and 2 sending rows the key pending ends as 32, while retry and sending
    // still show their own parts.
    const QueueCounts &c = *counts;
    queue.insert(QStringLiteral("total"), c.total);
    queue.insert(QStringLiteral("sent"), c.sent);
    queue.insert(QStringLiteral("failed"), c.failed);
    queue.insert(QStringLiteral("uncertain"), c.uncertain);
    queue.insert(QStringLiteral("retry"), c.retry);
    queue.insert(QStringLiteral("sending"), c.sending);
    queue.insert(QStringLiteral("pending"), c.pendingTotal());
    queue.insert(QStringLiteral("unsubscribed"), c.unsubscribed);
    queue.insert(QStringLiteral("cancelled"), c.cancelled);
    queue.insert(QStringLiteral("decided"), c.decided());
    queue.insert(QStringLiteral("progressPercent"), percentOf(c.decided(), c.total));
    queue.insert(QStringLiteral("sentPercent"), percentOf(c.sent, c.total));
    queue.insert(QStringLiteral("pendingPercent"), percentOf(c.pendingTotal(), c.total));
    queue.insert(QStringLiteral("failedPercent"), percentOf(c.failed, c.total));
    queue.insert(QStringLiteral("uncertainPercent"), percentOf(c.uncertain, c.total));
    queue.insert(QStringLiteral("unsubscribedPercent"), percentOf(c.unsubscribed, c.total));
    return queue;
}

// Who of the audience can be reached now, by connection mode and message kind: the condition on
// the contact c, with its bound values.
struct Reach
{
    QString condition;
    int campaignBindings = 0; // the campaign id, once for each connection test
};

// Puts the SQL condition together from account tests on the alias a and contact tests on c, so it
// only fits a statement that names the contacts c. Each ? in the text must be matched by
// campaignBindings.
Reach reachCondition(const QString &mode, bool media)
{
    const QString botReady = QStringLiteral("(a.provider_type='rubika_bot_api' AND a.status='verified')");
    // A personal account must be connected and wanted online besides being verified; for a bot the
    // verified status is enough.
    const QString personalReady = QStringLiteral("(a.provider_type='rubika_user_account' AND a.status='verified' AND "
                                                 "a.transport_state='connected' AND a.desired_state='online')");
    // An account without a policy row counts as enabled, through the default 1.
    const QString policyOn =
        QStringLiteral("COALESCE((SELECT p.enabled FROM account_policies p WHERE p.account_id=a.id),1)=1");
    const QString connected = QStringLiteral("EXISTS(SELECT 1 FROM campaign_connections cc WHERE cc.campaign_id=? AND "
                                             "cc.account_id=a.id AND cc.enabled=1)");
    // A contact with its own chat id needs no endpoint: that test comes first and is cheap.
    const auto direct = [](const QString &accounts) {
        return QStringLiteral("(c.chat_id<>'' AND EXISTS(SELECT 1 FROM communication_accounts a WHERE %1))")
            .arg(accounts);
    };
    const auto endpoint = [](const QString &accounts) {
        return QStringLiteral("EXISTS(SELECT 1 FROM contact_endpoints e JOIN communication_accounts a ON "
                              "a.id=e.account_id WHERE e.contact_id=c.id AND e.status='active' AND "
                              "e.remote_chat_id<>'' AND %1)")
            .arg(accounts);
    };
    const auto either = [&](const QString &accounts, int bindings) {
        // The OR stands without brackets of its own, so the caller has to wrap the condition;
        // otherwise an AND before it would bind to the first half only. The accounts text goes in
        // twice, once for each half.
        return Reach{QStringLiteral("%1 OR %2").arg(direct(accounts), endpoint(accounts)), bindings};
    };
    if (mode == QLatin1String("users")) {
        // Personal accounts are not counted as senders of media in any mode, so here nobody is
        // reachable: the constant 0 is a false condition and ready stays 0.
        if (media)
            return {QStringLiteral("0"), 0};
        // Only the contact's own chat id counts in this mode; endpoints are not looked at.
        return {direct(QStringLiteral("%1 AND %2").arg(personalReady, policyOn)), 0};
    }
    if (mode == QLatin1String("bots"))
        return either(QStringLiteral("%1 AND %2").arg(botReady, policyOn), 0);
    const QString senders = media ? botReady : QStringLiteral("(%1 OR %2)").arg(botReady, personalReady);
    // The connection test holds one ? and appears in both halves, hence two bindings.
    if (mode == QLatin1String("selected"))
        return either(QStringLiteral("%1 AND %2 AND %3").arg(senders, policyOn, connected), 2);
    // Any mode other than the three named above ends here, an empty one included, and takes every
    // ready account as a possible sender.
    return either(QStringLiteral("%1 AND %2").arg(senders, policyOn), 0);
}

QJsonObject audienceObject(const CampaignContext &context, qint64 campaignId, const QString &mode, bool media,
                           qint64 queued, qint64 *selectedOut, qint64 *noDestinationOut, Failures *failures)
{
    // The three counts in one pass over the audience: the members whose contact is gone count as
    // selected only.
    const Reach reach = reachCondition(mode, media);
    // The placeholders of the reach condition come before the one in the WHERE. In the selected
    // mode the id is therefore bound three times, in the others once.
    QVariantList values;
    for (int i = 0; i < reach.campaignBindings; ++i)
        values.append(campaignId);
    values.append(campaignId);
    qint64 selected = 0, suppressed = 0, ready = 0;
    QSqlQuery query(context.db);
    query.setForwardOnly(true);
    if (BotSql::run(query,
                    // A filter, unlike a value, stops at the first part of the condition that
                    // decides it: a contact with its own chat id never probes the endpoints.
                    QStringLiteral("SELECT COUNT(*),COUNT(*) FILTER (WHERE c.suppressed=1),"
                                   "COUNT(*) FILTER (WHERE c.suppressed=0 AND (%1)) FROM campaign_audience_members am "
                                   "LEFT JOIN campaign_contacts c ON c.id=am.contact_id WHERE am.campaign_id=? AND "
                                   "am.enabled=1")
                        .arg(reach.condition),
                    values) &&
        query.next()) {
        selected = query.value(0).toLongLong();
        suppressed = query.value(1).toLongLong();
        ready = query.value(2).toLongLong();
    } else {
        failures->append(BotSql::errorText(query));
    }
    // What is neither suppressed nor ready has no destination: of 10 selected with 2 suppressed
    // and 5 ready, 3 remain. Members whose contact is gone land here too, since the missing row's
    // null values pass neither filter.
    const qint64 noDestination = std::max<qint64>(0, selected - ready - suppressed);
    *selectedOut = selected;
    *noDestinationOut = noDestination;
    return {{QStringLiteral("selected"), selected},
            {QStringLiteral("suppressed"), suppressed},
            {QStringLiteral("ready"), ready},
            {QStringLiteral("noDestination"), noDestination},
            {QStringLiteral("queued"), queued}};
}

QJsonArray eventsArray(const CampaignContext &context, qint64 campaignId, Failures *failures)
{
    QJsonArray events;
    QSqlQuery query(context.db);
    query.setForwardOnly(true);
    // The newest twelve entries, ordered by id and not by the time text, so entries with equal
    // times keep their insertion order.
    if (!BotSql::run(query,
                     QStringLiteral("SELECT action,detail,created_at,id FROM campaign_audit WHERE campaign_id=? "
                                    "ORDER BY id DESC LIMIT 12"),
                     {campaignId})) {
        failures->append(BotSql::errorText(query));
        return events;
    }
    while (query.next()) {
        const QString createdAt = query.value(2).toString();
        const QDateTime when = AccountTime::parseIso(createdAt);
        // The label is in local time; a time that cannot be parsed is shown as it is stored.
        events.append(
            QJsonObject{{QStringLiteral("id"), query.value(3).toLongLong()},
                        {QStringLiteral("action"), query.value(0).toString()},
                        {QStringLiteral("detail"), query.value(1).toString()},
                        {QStringLiteral("createdAt"), createdAt},
                        {QStringLiteral("timeLabel"),
                         when.isValid() ? when.toLocalTime().toString(QStringLiteral("HH:mm:ss")) : createdAt}});
    }
    return events;
}

// The trend's minutes, oldest first.
QJsonArray trendArray(const QList<CampaignAttemptTrail::Minute> &newestFirst)
{
    QJsonArray trend;
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it)
        trend.append(QJsonObject{{QStringLiteral("bucket"), it->bucket},
                                 {QStringLiteral("sent"), it->sent},
                                 {QStringLiteral("failed"), it->failed},
                                 {QStringLiteral("uncertain"), it->uncertain}});
    return trend;
}

} // namespace

namespace {

// What the board shows of the campaign's own row.
struct CampaignHead
{
    QString status;
    QString startedAt;
    QString mode;
    QString mediaType;
};

// The campaign's row into the answer; false when there is none.
bool readHead(const CampaignContext &context, qint64 id, CampaignHead *head, QJsonObject *answer)
{
    QSqlQuery campaign(context.db);
    campaign.setForwardOnly(true);
    // Nothing is put into the answer before the row is there, so a false return leaves the neutral
    // values of build in place.
    if (!BotSql::run(campaign,
                     QStringLiteral("SELECT title,status,started_at,scheduled_at,created_at,connection_mode,media_type "
                                    "FROM campaigns WHERE id=?"),
                     {id}) ||
        !campaign.next())
        return false;
    head->status = campaign.value(1).toString();
    head->startedAt = campaign.value(2).toString();
    // Normalised because reachCondition compares the mode exactly with lower-case words.
    head->mode = campaign.value(5).toString().trimmed().toLower();
    // Trimmed so that blank text means no media: build treats any text left here as a media
    // campaign, which narrows the possible senders.
    head->mediaType = campaign.value(6).toString().trimmed();
    answer->insert(QStringLiteral("title"), campaign.value(0).toString());
    answer->insert(QStringLiteral("status"), head->status);
    answer->insert(QStringLiteral("startedAt"), head->startedAt);
    answer->insert(QStringLiteral("scheduledAt"), campaign.value(3).toString());
    answer->insert(QStringLiteral("createdAt"), campaign.value(4).toString());
    answer->insert(QStringLiteral("connectionMode"), head->mode);
    answer->insert(QStringLiteral("mediaType"), head->mediaType);
    return true;
}

// The sending accounts into the answer, with the estimate lengthened by the wait for the
// first rest to end while every sender rests (nothing goes out meanwhile); the ready ones.
qint64 accountsSection(const CampaignContext &context, qint64 id, const CampaignAccountStates::Filter &filter,
                       const QHash<qint64, bool> &apiLoaded, qint64 nowMs, qint64 eta, QJsonObject *answer,
                       Failures *failures)
{
    qint64 readyAccounts = 0;
    // Below zero means that no resting account has been seen yet, which differs from a rest that
    // has just ended with 0 seconds left.
    qint64 restWait = -1;
    const auto accounts = CampaignAccountStates::read(context, id, filter, apiLoaded);
    QJsonArray accountRows;
    if (accounts.ok()) {
        for (const CampaignAccountState &account : accounts.value()) {
            if (account.ready())
                ++readyAccounts;
            const QDateTime restUntil = AccountTime::parseIso(account.restUntil);
            // Only a rest with a readable end can shorten the wait. Two accounts with 300 and 120
            // seconds left give 120, because sending can go on when the first one is back.
            if (account.state == QLatin1String("resting") && restUntil.isValid()) {
                const qint64 left = std::max<qint64>(0, (restUntil.toMSecsSinceEpoch() - nowMs) / 1000);
                restWait = restWait < 0 ? left : std::min(restWait, left);
            }
            accountRows.append(account.toJson());
        }
        // One ready account is enough to make the wait 0, as sending need not stop for the others.
        const qint64 waitSeconds = readyAccounts == 0 && restWait > 0 ? restWait : 0;
        answer->insert(QStringLiteral("restWaitSeconds"), waitSeconds);
        // Replaces the estimate that build has already inserted: 450 seconds with a wait of 120
        // becomes 570. An estimate of 0 means there is none, and the wait must not turn it into
        // one.
        if (eta > 0)
            answer->insert(QStringLiteral("etaSeconds"), eta + waitSeconds);
        answer->insert(QStringLiteral("readyAccounts"), readyAccounts);
        answer->insert(QStringLiteral("totalAccounts"), qint64(accounts.value().size()));
    } else {
        failures->append(accounts.error());
    }
    answer->insert(QStringLiteral("accounts"), accountRows);
    return readyAccounts;
}

} // namespace

namespace CampaignRuntimeDashboard {

// Starts at 100 and takes off a capped amount for each trouble. With 2 percent uncertain (10), 5
// percent failed (15), 3 rate limit events (8) and 1 of 300 selected without a destination (1),
// the score is 66.
int healthScore(double uncertainPercent, double failedPercent, qint64 rateLimitEvents, bool stalled,
                bool sendingWithoutReadyAccount, qint64 selected, qint64 noDestination)
{
    // std::round takes halves away from zero.
    qint64 score = 100;
    // Uncertain sends weigh more per percent than failed ones and reach their cap at 6 percent,
    // where failed ones need about 12.
    score -= std::min<qint64>(30, qint64(std::round(uncertainPercent * 5.0)));
    score -= std::min<qint64>(35, qint64(std::round(failedPercent * 3.0)));
    // The first event already costs 6; from ten events on the cap of 15 holds.
    if (rateLimitEvents > 0)
        score -= std::min<qint64>(15, rateLimitEvents + 5);
    if (stalled)
        score -= 20;
    if (sendingWithoutReadyAccount)
        score -= 25;
    // The percentage is rounded up in whole numbers, so even one unreachable member in a large
    // audience costs a point.
    if (selected > 0 && noDestination > 0)
        score -= std::min<qint64>(10, (noDestination * 100 + selected - 1) / selected);
    // The deductions can add up to 135, so the lower bound is needed.
    return int(std::clamp<qint64>(score, 0, 100));
}

QJsonObject build(const CampaignContext &context, qint64 campaignId, const Live &live,
                  const QHash<qint64, bool> &apiLoaded)
{
    // Every key here has a neutral value from the start, so an early return still gives the reader
    // the full shape. Later inserts replace these values.
    QJsonObject answer{{QStringLiteral("ok"), false},
                       {QStringLiteral("queue"), QJsonObject{{QStringLiteral("total"), 0}}},
                       {QStringLiteral("accounts"), QJsonArray()},
                       {QStringLiteral("events"), QJsonArray()},
                       {QStringLiteral("trend"), QJsonArray()},
                       {QStringLiteral("audience"), QJsonObject()},
                       {QStringLiteral("stalled"), false},
                       {QStringLiteral("stallSeconds"), 0},
                       {QStringLiteral("rateLimitEvents"), 0},
                       {QStringLiteral("readyAccounts"), 0},
                       {QStringLiteral("totalAccounts"), 0}};
    qint64 id = campaignId;
    // Without a campaign id the board shows the running campaign that started last. Finding none
    // is a normal case, so no failure is recorded and the id stays below 1.
    if (id < 1) {
        bool found = false;
        const QVariant running =
            single(context,
                   QStringLiteral("SELECT id FROM campaigns WHERE status='running' ORDER BY started_at DESC,id DESC "
                                  "LIMIT 1"),
                   {}, &found);
        if (found)
            id = running.toLongLong();
    }
    answer.insert(QStringLiteral("campaignId"), id);
    if (id < 1) {
        answer.insert(QStringLiteral("message"), QStringLiteral("کمپین فعالی وجود ندارد"));
        return answer;
    }

    CampaignHead head;
    if (!readHead(context, id, &head, &answer)) {
        answer.insert(QStringLiteral("message"), QStringLiteral("کمپین پیدا نشد"));
        return answer;
    }
    const QString &status = head.status;
    const QString &startedText = head.startedAt;
    const QString &mode = head.mode;
    const QString &mediaType = head.mediaType;
    const bool isRunning = status == kRunning;

    Failures failures;
    QueueCounts counts;
    QHash<qint64, qint64> sentByAccount;
    answer.insert(QStringLiteral("queue"), queueObject(context, id, &counts, &sentByAccount, &failures));
    // Has to be taken right here, while the list can hold nothing but the queue's failure; later
    // sections add their own.
    const bool queueRead = failures.isEmpty();
    const qint64 pendingTotal = counts.pendingTotal();

    const qint64 nowMs = context.nowMs();
    const QDateTime started = AccountTime::parseIso(startedText);
    const qint64 startedMs = started.isValid() ? started.toMSecsSinceEpoch() : 0;
    // A start in the future, as after a clock change, counts as 0 seconds, and so does a missing
    // one.
    const qint64 elapsed = started.isValid() ? std::max<qint64>(0, (nowMs - startedMs) / 1000) : 0;
    // Average per minute since the start: 120 sent in 1,800 seconds give 4. The lower bound of one
    // second avoids a division by zero right after the start.
    const double lifetime = counts.sent > 0 ? double(counts.sent) / std::max(double(elapsed) / 60.0, 1.0 / 60.0) : 0.0;

    // Ten minutes back, matching the full window of 600 seconds below; the two must change
    // together.
    const qint64 windowStartMs = nowMs - 600'000;
    // The recent sends, the last delivery and the trend come from one walk of the newest attempts.
    const auto trail = CampaignAttemptTrail::read(context, id, CampaignTime::isoUtc(windowStartMs), 20);
    if (!trail.ok())
        failures.append(trail.error());
    const qint64 recentSent = trail.value().sentSince;
    QDateTime lastDelivery = AccountTime::parseIso(trail.value().lastSentSince);
    // Without a usable send time inside the window, the trail's last finished time stands in, so a
    // longer silence can still be measured.
    if (!lastDelivery.isValid())
        lastDelivery = AccountTime::parseIso(trail.value().lastFinished);
    // A campaign younger than ten minutes is measured over its own age, or its rate would come out
    // too low: 10 sends in 150 seconds give 4 a minute, not 1. The floor of 60 seconds keeps the
    // first moments from being inflated: 3 sends after 5 seconds give 3 a minute, not 36.
    double window = 600.0;
    if (started.isValid() && startedMs > windowStartMs)
        window = std::max(60.0, double(nowMs - startedMs) / 1000.0);
    const double recentRate = recentSent > 0 ? double(recentSent) * 60.0 / window : 0.0;
    // The recent rate wins as it follows the present pace; the lifetime average steps in when the
    // window holds no sends.
    const double throughput = recentRate > 0.001 ? recentRate : lifetime;
    // Seconds for the open rows at this rate: 30 rows at 4 a minute take 450. It stays 0 when the
    // campaign is not running, nothing is open or no rate is known.
    const qint64 eta =
        isRunning && pendingTotal > 0 && throughput > 0.001 ? qint64(double(pendingTotal) / throughput * 60.0) : 0;
    qint64 stallSeconds = 0;
    if (isRunning && pendingTotal > 0) {
        // Before the first delivery the silence is counted from the start. With neither time known
        // it stays 0, so the campaign is not called stalled.
        const QDateTime reference = lastDelivery.isValid() ? lastDelivery : started;
        if (reference.isValid())
            stallSeconds = std::max<qint64>(0, (nowMs - reference.toMSecsSinceEpoch()) / 1000);
    }
    // Three minutes of silence with rows still open. A campaign with an empty queue is never
    // stalled, however long ago its last delivery was.
    const bool stalled = isRunning && pendingTotal > 0 && stallSeconds >= 180;
    const qint64 rateLimitEvents =
        count(context, QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE campaign_id=? AND rate_limit_event=1"),
              {id}, &failures);
    answer.insert(QStringLiteral("elapsedSeconds"), elapsed);
    answer.insert(QStringLiteral("throughputPerMinute"), throughput);
    answer.insert(QStringLiteral("recentThroughputPerMinute"), recentRate);
    answer.insert(QStringLiteral("lifetimeThroughputPerMinute"), lifetime);
    answer.insert(QStringLiteral("etaSeconds"), eta);
    answer.insert(QStringLiteral("stalled"), stalled);
    answer.insert(QStringLiteral("stallSeconds"), stallSeconds);
    answer.insert(QStringLiteral("rateLimitEvents"), rateLimitEvents);
    answer.insert(QStringLiteral("lastDeliveryAt"),
                  lastDelivery.isValid() ? lastDelivery.toUTC().toString(Qt::ISODateWithMs) : QString());

    qint64 selected = 0, noDestination = 0;
    answer.insert(QStringLiteral("audience"), audienceObject(context, id, mode, !mediaType.isEmpty(), counts.total,
                                                             &selected, &noDestination, &failures));
    answer.insert(QStringLiteral("events"), eventsArray(context, id, &failures));
    answer.insert(QStringLiteral("trend"), trendArray(trail.value().minutes));

    // Must come after etaSeconds is inserted, because it may lengthen that value. The null pointer
    // keeps a queue that could not be read apart from one that was read and has no sent rows.
    const qint64 readyAccounts =
        accountsSection(context, id, {mode, !mediaType.isEmpty(), queueRead ? &sentByAccount : nullptr}, apiLoaded,
                        nowMs, eta, &answer, &failures);
    const QJsonObject queue = answer.value(QStringLiteral("queue")).toObject();
    // A missing ready account lowers the score only while the campaign runs with rows still open;
    // a finished or paused one needs no sender.
    answer.insert(QStringLiteral("healthScore"),
                  healthScore(queue.value(QStringLiteral("uncertainPercent")).toDouble(),
                              queue.value(QStringLiteral("failedPercent")).toDouble(), rateLimitEvents, stalled,
                              isRunning && pendingTotal > 0 && readyAccounts == 0, selected, noDestination));
    // The live flags describe the active run alone, so the board of another campaign shows both as
    // false, even if its stored status is running.
    answer.insert(QStringLiteral("running"), live.running && id == live.activeCampaignId);
    answer.insert(QStringLiteral("paused"), live.paused && id == live.activeCampaignId);
    answer.insert(QStringLiteral("statusText"), live.statusText);
    // The waiting reason belongs to a run that is sending; it is left empty for a paused run or
    // another campaign, where it would mislead.
    const bool sendingHere = live.running && !live.paused && id == live.activeCampaignId;
    answer.insert(QStringLiteral("waitingReason"), sendingHere ? live.waitingReason : QString());
    // A board with a section that could not be read is no whole answer: it keeps what it read,
    // and says that it is not to be taken as the campaign's state.
    if (failures.isEmpty()) {
        answer.insert(QStringLiteral("ok"), true);
    } else {
        // Only the earliest failure is named, in the order in which the sections were read.
        answer.insert(QStringLiteral("message"),
                      QStringLiteral("خواندن بخشی از وضعیت کمپین ناموفق بود: %1").arg(failures.first()));
    }
    return answer;
}

} // namespace CampaignRuntimeDashboard
