#include "campaignhistory.h"

#include "campaignfixture.h"

#include "campaigns/campaigndeliverystate.h"
#include "database/botsupport.h"

#include <QSqlQuery>

namespace {

constexpr qint64 kDayMs = 86'400'000;
// Long enough for every automatic retry time of the first pass to be due.
constexpr qint64 kRetryPauseMs = 15 * 60'000;

struct Row
{
    qint64 id = 0;
    qint64 contactId = 0;
    QString chatId;
};

bool isPersonal(int row)
{
    return row % 3 == 2;
}

} // namespace

CampaignHistory::Outcome CampaignHistory::outcomeOf(int campaignIndex, int row)
{
    // Of every twenty rows: thirteen sent, two failed, one uncertain, one sent and one refused
    // for a rate limit after a retry, one skipped by the frequency cap and one left waiting for
    // its retry. The first campaign has no uncertain row, so that it completes.
    switch (row % 20) {
    case 12:
    case 18:
        return Outcome::Failed;
    case 13:
        return campaignIndex == 0 ? Outcome::Sent : Outcome::Uncertain;
    case 14:
        return Outcome::RetryThenSent;
    case 15:
        return Outcome::RetryThenRateLimited;
    case 16:
        return Outcome::Skipped;
    case 17:
        return Outcome::RetryWaiting;
    default:
        return Outcome::Sent;
    }
}

bool CampaignHistory::fail(const QString &step)
{
    m_error = step;
    return false;
}

bool CampaignHistory::make(const CampaignHistoryPlan &plan)
{
    if (!m_f.manager || !m_f.accounts)
        return fail(QStringLiteral("fixture not open"));
    m_f.manager->setAccountManager(m_f.accounts.get());
    if (!makeAccounts() || !makeContacts(plan.recipients))
        return false;
    const qint64 firstDay = m_f.clock.nowMs();
    for (int k = 0; k < plan.campaigns; ++k) {
        m_f.clock.setMs(firstDay + k * kDayMs);
        if (!runCampaign(k, plan))
            return false;
    }
    return true;
}

bool CampaignHistory::makeAccounts()
{
    const qint64 first = m_f.addReadyBot(QStringLiteral("history-bot-a"));
    const qint64 second = m_f.addReadyBot(QStringLiteral("history-bot-b"));
    const qint64 personal = m_f.addReadyPersonal(QStringLiteral("history-personal"));
    if (first < 1 || second < 1 || personal < 1)
        return fail(QStringLiteral("accounts"));
    // The default pacing would let each account send once a minute; the history sends faster.
    if (!m_f.exec(QStringLiteral("UPDATE account_policies SET min_delay_seconds=0,daily_capacity=1000000,"
                                 "campaign_capacity=1000000")))
        return fail(QStringLiteral("policies"));
    accounts = {first, second, personal};
    return true;
}

bool CampaignHistory::makeContacts(int count)
{
    BotSql::ImmediateTransaction transaction(m_f.database->sqlDatabase());
    if (!transaction.begin())
        return fail(QStringLiteral("contacts transaction: ") + transaction.errorText());
    const QString now = CampaignTime::isoUtc(m_f.clock.nowMs());
    for (int i = 1; i <= count; ++i) {
        CampaignContacts::Fields fields;
        fields.name = QStringLiteral("Recipient %1").arg(i);
        fields.phone = QStringLiteral("+98912%1").arg(i, 7, 10, QLatin1Char('0'));
        fields.chatId = QStringLiteral("u0h%1").arg(i, 7, 10, QLatin1Char('0'));
        fields.segment = QStringLiteral("all");
        const QJsonObject saved = m_f.manager->upsertContactInOpenTransaction(fields, now);
        if (!saved.value(QStringLiteral("ok")).toBool())
            return fail(QStringLiteral("contact: ") + saved.value(QStringLiteral("error")).toString());
    }
    if (!transaction.commit())
        return fail(QStringLiteral("contacts commit: ") + transaction.errorText());
    return true;
}

bool CampaignHistory::runCampaign(int index, const CampaignHistoryPlan &plan)
{
    CampaignManager &m = *m_f.manager;
    CampaignHistoryRun run;
    run.startedMs = m_f.clock.nowMs();
    run.campaignId = m.createCampaign(QStringLiteral("History %1").arg(index + 1), QStringLiteral("Hello {name}"),
                                      QStringLiteral("all"));
    if (run.campaignId < 1)
        return fail(QStringLiteral("draft"));
    if (!m.startBulkActivateCampaignAudience(run.campaignId).value(QStringLiteral("ok")).toBool())
        return fail(QStringLiteral("audience"));
    if (!m.approveCampaign(run.campaignId, true))
        return fail(QStringLiteral("approval"));
    if (!m.startCampaign(run.campaignId))
        return fail(QStringLiteral("start: ") + m.status());

    QList<Row> rows;
    {
        QSqlQuery query(m_f.database->sqlDatabase());
        if (!BotSql::run(query,
                         QStringLiteral("SELECT id,contact_id,chat_id_snapshot FROM campaign_queue WHERE campaign_id=? "
                                        "ORDER BY id"),
                         {run.campaignId}))
            return fail(QStringLiteral("queue read"));
        while (query.next())
            rows.append({query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toString()});
    }
    const bool last = index == plan.campaigns - 1;
    const int settledRows = last ? rows.size() * (100 - qBound(0, plan.unsentPercentOfLast, 100)) / 100 : rows.size();
    const auto accountFor = [this](int row) { return accounts.at(row % 3); };

    // The first pass: every row's first attempt, in batches of one enclosing transaction.
    QList<int> retried;
    for (int start = 0; start < settledRows; start += plan.batch) {
        BotSql::ImmediateTransaction batch(m_f.database->sqlDatabase());
        if (!batch.begin())
            return fail(QStringLiteral("batch: ") + batch.errorText());
        for (int i = start; i < qMin(settledRows, start + plan.batch); ++i) {
            m_f.clock.advanceMs(plan.stepMs);
            const Row &row = rows.at(i);
            Outcome outcome = outcomeOf(index, i);
            // Only the campaign left running keeps rows waiting for a retry.
            if (outcome == Outcome::RetryWaiting && !last)
                outcome = Outcome::RetryThenSent;
            if (outcome == Outcome::Skipped) {
                if (!skip(run.campaignId, row.id, row.contactId))
                    return false;
                ++run.skipped;
                continue;
            }
            const qint64 account = accountFor(i);
            const qint64 attempt = claim(run.campaignId, row.id, row.contactId, account, row.chatId);
            if (attempt < 1)
                return false;
            ++run.attempts;
            QString status = QStringLiteral("sent");
            QString error;
            switch (outcome) {
            case Outcome::Failed:
                status = QStringLiteral("failed");
                error = QStringLiteral("Bad Request: chat not found");
                ++run.failed;
                break;
            case Outcome::Uncertain:
                status = QStringLiteral("uncertain");
                error = QStringLiteral("TIMEOUT: no answer from the service");
                ++run.uncertain;
                break;
            case Outcome::RetryThenSent:
            case Outcome::RetryThenRateLimited:
            case Outcome::RetryWaiting:
                status = QStringLiteral("retry");
                error = QStringLiteral("SERVICE_UNAVAILABLE: temporary server error");
                if (outcome == Outcome::RetryWaiting)
                    ++run.retryWaiting;
                else
                    retried.append(i);
                break;
            default:
                ++run.sent;
                break;
            }
            if (!settle(run.campaignId, row.id, row.contactId, account, attempt, status, error))
                return false;
        }
        if (!batch.commit())
            return fail(QStringLiteral("batch commit: ") + batch.errorText());
    }

    // The second pass: the retries that came due, on the same account.
    m_f.clock.advanceMs(kRetryPauseMs);
    {
        BotSql::ImmediateTransaction batch(m_f.database->sqlDatabase());
        if (!batch.begin())
            return fail(QStringLiteral("retry batch: ") + batch.errorText());
        for (const int i : std::as_const(retried)) {
            m_f.clock.advanceMs(plan.stepMs);
            const Row &row = rows.at(i);
            const qint64 account = accountFor(i);
            const qint64 attempt = claim(run.campaignId, row.id, row.contactId, account, row.chatId);
            if (attempt < 1)
                return false;
            ++run.attempts;
            const bool limited = outcomeOf(index, i) == Outcome::RetryThenRateLimited;
            if (limited) {
                ++run.failed;
                ++run.rateLimited;
            } else {
                ++run.sent;
            }
            if (!settle(run.campaignId, row.id, row.contactId, account, attempt,
                        limited ? QStringLiteral("failed") : QStringLiteral("sent"),
                        limited ? QStringLiteral("429 Too Many Requests: FLOOD_WAIT") : QString()))
                return false;
        }
        if (!batch.commit())
            return fail(QStringLiteral("retry commit: ") + batch.errorText());
    }
    run.pending = rows.size() - settledRows;

    // A finished campaign ends as the send queue ends it once nothing is left to send.
    if (!last)
        m.checkCampaignCompletion();
    run.status = m_f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {run.campaignId}).toString();
    runs.append(run);
    return true;
}

qint64 CampaignHistory::claim(qint64 campaignId, qint64 queueId, qint64 contactId, qint64 accountId,
                              const QString &chatId)
{
    CampaignManager &m = *m_f.manager;
    BotSql::ImmediateTransaction transaction(m_f.database->sqlDatabase());
    if (!transaction.begin()) {
        fail(QStringLiteral("claim: ") + transaction.errorText());
        return 0;
    }
    const QString requestId = QStringLiteral("history-%1").arg(++m_requests);
    qint64 attemptId = 0;
    const bool claimed =
        m.execSql(QStringLiteral("UPDATE campaign_queue SET status='sending',attempts=attempts+1,account_id=?,"
                                 "assigned_account_id=?,endpoint_id=0,delivery_chat_id=?,personal_request_id='',"
                                 "last_error='',next_retry_at='' WHERE id=? AND campaign_id=? AND contact_id=? AND "
                                 "status IN ('pending','retry')"),
                  {accountId, accountId, chatId, queueId, campaignId, contactId})
        && m_f.scalar(QStringLiteral("SELECT changes()")).toInt() == 1
        && m.execSql(QStringLiteral("INSERT INTO delivery_attempts(queue_id,attempt_no,account_id,endpoint_id,"
                                    "chat_id_snapshot,status,request_id,started_at) SELECT id,attempts,account_id,0,"
                                    "delivery_chat_id,'sending',?,? FROM campaign_queue WHERE id=? AND campaign_id=? "
                                    "AND status='sending'"),
                     {requestId, CampaignTime::isoUtc(m_f.clock.nowMs()), queueId, campaignId}, &attemptId)
        && attemptId > 0
        && m.writeAudit(campaignId, contactId, QStringLiteral("delivery_attempt_started"),
                        QStringLiteral("queue_id=%1;attempt_id=%2;account_id=%3;request_id=%4;concurrent=1")
                            .arg(queueId)
                            .arg(attemptId)
                            .arg(accountId)
                            .arg(requestId));
    if (!claimed || !transaction.commit()) {
        fail(QStringLiteral("claim of queue row %1").arg(queueId));
        return 0;
    }
    return attemptId;
}

bool CampaignHistory::settle(qint64 campaignId, qint64 queueId, qint64 contactId, qint64 accountId,
                             qint64 attemptId, const QString &status, const QString &error)
{
    CampaignManager &m = *m_f.manager;
    const bool personal = accountId == accounts.value(2);
    ConcurrentLane lane;
    lane.accountId = accountId;
    lane.campaignId = campaignId;
    lane.queueId = queueId;
    lane.attemptId = attemptId;
    lane.contactId = contactId;
    lane.requestId = QStringLiteral("history-%1").arg(m_requests);
    lane.providerType = personal ? QStringLiteral("rubika_user_account") : QStringLiteral("rubika_bot_api");
    const QString retryAt = status == QLatin1String("retry") ? m.nextAutoRetryAt(queueId) : QString();
    QString action;
    QString detail = error;
    if (status == QLatin1String("sent")) {
        action = personal ? QStringLiteral("personal_message_sent_concurrent") : QStringLiteral("message_sent_concurrent");
        detail = QString::number(queueId);
    } else if (personal) {
        action = QStringLiteral("personal_delivery_failed_concurrent");
    } else if (status == QLatin1String("retry")) {
        action = QStringLiteral("delivery_retry_scheduled_concurrent");
        detail = QStringLiteral("%1;next_retry_at=%2").arg(error, retryAt);
    } else {
        action = status == QLatin1String("uncertain") ? QStringLiteral("delivery_uncertain_concurrent")
                                                      : QStringLiteral("delivery_failed_concurrent");
    }
    const QString messageId = status == QLatin1String("sent") ? QStringLiteral("m-%1").arg(attemptId) : QString();
    if (!m.persistConcurrentOutcome(lane, status, messageId, error, action, detail, retryAt))
        return fail(QStringLiteral("outcome %1 of queue row %2").arg(status).arg(queueId));
    if (status == QLatin1String("sent"))
        m.updatePolicyCounters(accountId);
    return true;
}

bool CampaignHistory::skip(qint64 campaignId, qint64 queueId, qint64 contactId)
{
    CampaignManager &m = *m_f.manager;
    if (!m.execSql(QStringLiteral("UPDATE campaign_queue SET status='skipped',last_error=?,next_retry_at='',"
                                  "delivery_chat_id='',account_id=0,endpoint_id=0 WHERE id=? AND campaign_id=? AND "
                                  "status IN ('pending','retry')"),
                   {QStringLiteral("گیرنده در بازه Frequency Cap قبلاً پیام دریافت کرده است."), queueId, campaignId})
        || !m.writeAudit(campaignId, contactId, QStringLiteral("recipient_skipped_frequency_cap"),
                         QString::number(queueId)))
        return fail(QStringLiteral("skip of queue row %1").arg(queueId));
    return true;
}
