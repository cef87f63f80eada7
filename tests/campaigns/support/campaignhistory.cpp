/*
 * Fills a fixture's database with campaigns whose rows end in a fixed mix of outcomes. make() adds
 * the accounts, then the contacts, then runs the campaigns one after another, each from a start
 * time set on the manual clock. Within a campaign, claim() gives a lane a leased row with an open
 * attempt and settle() stores how it ended and empties the lane for its next lease. What a row
 * meets is decided by its position in the campaign and its try number. The order of the accounts
 * list is shared state: its third entry is taken as the personal account.
 */
#include "campaignhistory.h"

#include "campaignfixture.h"
#include "campaigns/campaignaudit.h"
#include "campaigns/campaigndeliverystate.h"
#include "database/botsupport.h"

#include <QHash>
#include <QSqlQuery>

namespace {

constexpr qint64 kDayMs = 86'400'000;
// Long enough for every automatic retry time of the first pass to be due.
constexpr qint64 kRetryPauseMs = 15 * 60'000;

// A queue row as read back after the dealing. Its position in the list, not its id, picks its
// outcome.
struct Row
{
    qint64 id = 0;
    qint64 contactId = 0;
    qint64 owner = 0; // the account the send queue dealt the row to
};

} // namespace

CampaignHistory::Outcome CampaignHistory::outcomeOf(int campaignIndex, int row)
{
    // Of every twenty rows: thirteen sent, two failed, one uncertain, one sent and one refused
    // for a rate limit after a retry, one skipped by the frequency cap and one whose every try
    // meets a transient error (sent after its retry outside the campaign left running). The
    // first campaign has no uncertain row, so that it completes.
    switch (row % 20) {
    case 12:
    case 18:
        return Outcome::Failed;
    // Rows 13, 33, 53 and so on land here: sent in campaign 0, uncertain in each later one.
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

// Returns false so that a caller can record the step and give up in one statement. A later call
// replaces the text of an earlier one.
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
    // Read once, so each start is counted from the same instant: campaign 2 starts 172,800,000 ms
    // after campaign 0, however far the clock moved while campaign 1 ran.
    const qint64 firstDay = m_f.clock.nowMs();
    for (int k = 0; k < plan.campaigns; ++k) {
        m_f.clock.setMs(firstDay + k * kDayMs);
        if (!runCampaign(k, plan))
            return false;
    }
    return true;
}

// The policy update names no account and reaches only the policy rows there are by then, so it has
// to follow the three registrations.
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
    // runCampaign() and settle() read value(2) as the personal account, so the personal id has to
    // stay third.
    accounts = {first, second, personal};
    return true;
}

bool CampaignHistory::makeContacts(int count)
{
    // upsertInOpenTransaction() relies on the transaction held here, and the single commit after
    // the loop stores all the contacts together.
    BotSql::ImmediateTransaction transaction(m_f.database->sqlDatabase());
    if (!transaction.begin())
        return fail(QStringLiteral("contacts transaction: ") + transaction.errorText());
    const QString now = CampaignTime::isoUtc(m_f.clock.nowMs());
    // The number is padded to seven digits: contact 1 gets +989120000001 and u0h0000001. No two
    // contacts share a phone or a chat id, and the length stays the same up to 9,999,999 contacts.
    for (int i = 1; i <= count; ++i) {
        CampaignContacts::Fields fields;
        fields.name = QStringLiteral("Recipient %1").arg(i);
        fields.phone = QStringLiteral("+98912%1").arg(i, 7, 10, QLatin1Char('0'));
        fields.chatId = QStringLiteral("u0h%1").arg(i, 7, 10, QLatin1Char('0'));
        fields.segment = QStringLiteral("all");
        const QJsonObject saved = CampaignContacts(m_f.manager->context()).upsertInOpenTransaction(fields, now);
        if (!saved.value(QStringLiteral("ok")).toBool())
            return fail(QStringLiteral("contact: ") + saved.value(QStringLiteral("error")).toString());
    }
    if (!transaction.commit())
        return fail(QStringLiteral("contacts commit: ") + transaction.errorText());
    return true;
}

// Takes one campaign from draft to its final counts. The steps depend on each other: the rows are
// dealt after the start, read back with their owners, attempted in a first pass, and, unless this
// is the last campaign, attempted again until no retry is due.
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

    // The send queue deals the rows to the three accounts, in rotation.
    QString partitionError;
    // The mode is read from the stored campaign, so the dealing follows what the campaign row
    // really holds.
    const QString mode =
        m_f.scalar(QStringLiteral("SELECT connection_mode FROM campaigns WHERE id=?"), {run.campaignId}).toString();
    if (!m.run().lanes().partitionQueueForLanes(run.campaignId, accounts, mode, &partitionError))
        return fail(QStringLiteral("partition: ") + partitionError);

    QList<Row> rows;
    // Leads from a queue id back to the row's position. A lease names only the id, while
    // outcomeOf() needs the position.
    QHash<qint64, int> indexOf;
    {
        // The inner block destroys the query, and with it the open read, before the write
        // transactions below begin. Ordering by id fixes each row's position and so its outcome.
        QSqlQuery query(m_f.database->sqlDatabase());
        if (!BotSql::run(query,
                         QStringLiteral("SELECT id,contact_id,assigned_account_id FROM campaign_queue WHERE "
                                        "campaign_id=? ORDER BY id"),
                         {run.campaignId}))
            return fail(QStringLiteral("queue read"));
        while (query.next()) {
            indexOf.insert(query.value(0).toLongLong(), int(rows.size()));
            rows.append({query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toLongLong()});
        }
    }
    for (const Row &row : std::as_const(rows)) {
        // An owner outside the list would make lanes[row.owner] below insert a blank lane without
        // account or campaign.
        if (!accounts.contains(row.owner))
            return fail(QStringLiteral("queue row %1 was given no account").arg(row.id));
    }
    // One lane per account serves the whole campaign. Account, campaign and provider are set once
    // here; the row's fields change with each lease.
    QHash<qint64, ConcurrentLane> lanes;
    for (const qint64 account : std::as_const(accounts)) {
        ConcurrentLane lane;
        lane.accountId = account;
        lane.campaignId = run.campaignId;
        lane.providerType =
            account == accounts.value(2) ? QStringLiteral("rubika_user_account") : QStringLiteral("rubika_bot_api");
        lanes.insert(account, lane);
    }

    const bool last = index == plan.campaigns - 1;
    // With 40 rows and 25 percent unsent, 40 * 75 / 100 gives 30 rows to settle and 10 left
    // pending. The division rounds down: 7 rows give 5 settled and 2 pending. A percentage outside
    // 0 to 100 is pulled back to the nearer end.
    const int settledRows = last ? rows.size() * (100 - qBound(0, plan.unsentPercentOfLast, 100)) / 100 : rows.size();
    // Attempts so far by queue id. The count tells a first try from a retry, both when choosing
    // the outcome and when checking the lease order.
    QHash<qint64, int> tries;
    // The last stored status by queue id. A later attempt overwrites it, so a row that was retried
    // and then sent is counted once, as sent.
    QHash<qint64, QString> ended;
    QHash<qint64, QString> retries; // the retry time each row's last outcome stored

    // One attempt of the row the lane holds, ended as the row's outcome says for its try.
    const auto attempt = [&](ConcurrentLane &lane) {
        // The default of -1 keeps an unknown id apart from the row at position 0.
        const int at = indexOf.value(lane.queueId, -1);
        if (at < 0)
            return fail(QStringLiteral("lease of queue row %1 of another campaign").arg(lane.queueId));
        const int tryNo = ++tries[lane.queueId];
        ++run.attempts;
        Outcome outcome = outcomeOf(index, at);
        // Only the campaign left running keeps rows waiting for a retry.
        if (outcome == Outcome::RetryWaiting && !last)
            outcome = Outcome::RetryThenSent;
        // Sent is the preset and the cases only override it. That is how the second try of a
        // RetryThenSent row, which sets nothing, ends as sent.
        QString status = QStringLiteral("sent");
        QString error;
        const QString transient = QStringLiteral("SERVICE_UNAVAILABLE: temporary server error");
        switch (outcome) {
        case Outcome::Failed:
            status = QStringLiteral("failed");
            error = QStringLiteral("Bad Request: chat not found");
            break;
        case Outcome::Uncertain:
            status = QStringLiteral("uncertain");
            error = QStringLiteral("TIMEOUT: no answer from the service");
            break;
        case Outcome::RetryThenSent:
            if (tryNo == 1) {
                status = QStringLiteral("retry");
                error = transient;
            }
            break;
        case Outcome::RetryThenRateLimited:
            status = tryNo == 1 ? QStringLiteral("retry") : QStringLiteral("failed");
            error = tryNo == 1 ? transient : QStringLiteral("429 Too Many Requests: FLOOD_WAIT");
            // Counted here because the stored status is a plain "failed", which the totals below
            // could not tell from the other failures.
            if (tryNo > 1)
                ++run.rateLimited;
            break;
        case Outcome::RetryWaiting:
            status = QStringLiteral("retry");
            error = transient;
            break;
        default:
            break;
        }
        QString stored;
        QString retryAt;
        if (!settle(lane, status, error, &stored, &retryAt))
            return false;
        // What settle() stored is kept, not what was asked for: a retry turns into a failure when
        // no retry time is left.
        ended.insert(rows.at(at).id, stored);
        retries.insert(rows.at(at).id, retryAt);
        return true;
    };
    // The lane's next lease and its attempt; the row in *leased, 0 when nothing was due for it.
    const auto turn = [&](ConcurrentLane &lane, qint64 *leased) {
        // claim() returns false in two cases and this flag separates them. With nothing due, the
        // turn succeeds and *leased stays 0; when the attempt could not be opened, the turn fails.
        bool failed = false;
        *leased = 0;
        if (!claim(lane, &failed))
            return !failed;
        *leased = lane.queueId;
        // The id was copied to *leased first because settle() sets lane.queueId back to 0.
        return attempt(lane);
    };

    // The first pass: every row's first attempt, in row order, each on the account that owns
    // it. A lease finds a retry of the same account first once it is due: it is attempted
    // again then, as the queue would.
    for (int start = 0; start < settledRows; start += plan.batch) {
        // One transaction per slice of rows: 450 rows with a batch of 200 give 0 to 199, 200 to
        // 399 and 400 to 449. The batch must be at least 1, as the loop advances by it.
        BotSql::ImmediateTransaction batch(m_f.database->sqlDatabase());
        if (!batch.begin())
            return fail(QStringLiteral("batch: ") + batch.errorText());
        for (int i = start; i < qMin(settledRows, start + plan.batch); ++i) {
            // Time moves once per row, skipped rows included. This is also what brings earlier
            // retries due during the pass; a retry picked up on the way to a row shares that row's
            // time.
            m_f.clock.advanceMs(plan.stepMs);
            const Row &row = rows.at(i);
            // A skipped row never gets a lease or an attempt, so it adds nothing to run.attempts.
            if (outcomeOf(index, i) == Outcome::Skipped) {
                if (!skip(run.campaignId, row.id, row.contactId))
                    return false;
                ended.insert(row.id, QStringLiteral("skipped"));
                continue;
            }
            ConcurrentLane &lane = lanes[row.owner];
            // Takes turns until the lane has leased this very row. If rows 14 and 17 share an
            // account and the retry of 14 is due when 17 comes up, the first turn makes the second
            // try of 14 and the next one attempts 17. Starting at 0, which is no row's id, makes
            // at least one turn happen.
            for (qint64 leased = 0; leased != row.id;) {
                if (!turn(lane, &leased))
                    return false;
                if (leased == 0)
                    return fail(QStringLiteral("queue row %1 was not leased by its account").arg(row.id));
                // A different row is acceptable only as a retry. A count of 1 means it has just
                // had its first attempt, ahead of its place in the order.
                if (leased != row.id && tries.value(leased) == 1)
                    return fail(QStringLiteral("queue row %1 leased before row %2").arg(leased).arg(row.id));
            }
        }
        if (!batch.commit())
            return fail(QStringLiteral("batch commit: ") + batch.errorText());
    }

    // A finished campaign's retries that were still waiting are sent once due, on the accounts
    // that own them; the campaign left running keeps its own waiting.
    if (!last) {
        m_f.clock.advanceMs(kRetryPauseMs);
        BotSql::ImmediateTransaction batch(m_f.database->sqlDatabase());
        if (!batch.begin())
            return fail(QStringLiteral("retry batch: ") + batch.errorText());
        // Each round gives every account one turn, and the loop stops after a round in which none
        // leased a row. It comes to an end because outside the last campaign no row asks for a
        // retry after its second try.
        for (bool progress = true; progress;) {
            progress = false;
            for (const qint64 account : std::as_const(accounts)) {
                m_f.clock.advanceMs(plan.stepMs);
                qint64 leased = 0;
                if (!turn(lanes[account], &leased))
                    return false;
                progress = progress || leased != 0;
            }
        }
        if (!batch.commit())
            return fail(QStringLiteral("retry commit: ") + batch.errorText());
    }
    const QString now = CampaignTime::isoUtc(m_f.clock.nowMs());
    // Each settled row has exactly one entry, so sent, failed, uncertain, retryWaiting and skipped
    // add up to settledRows, and with pending to all rows. retryDue is a part of retryWaiting and
    // must not be added to them.
    for (auto row = ended.cbegin(); row != ended.cend(); ++row) {
        const QString &status = row.value();
        // The times are compared as text, which follows time order for ISO UTC stamps written in
        // one format.
        if (status == QLatin1String("retry") && retries.value(row.key()) <= now)
            ++run.retryDue;
        if (status == QLatin1String("sent"))
            ++run.sent;
        else if (status == QLatin1String("failed"))
            ++run.failed;
        else if (status == QLatin1String("uncertain"))
            ++run.uncertain;
        else if (status == QLatin1String("retry"))
            ++run.retryWaiting;
        else if (status == QLatin1String("skipped"))
            ++run.skipped;
    }
    run.pending = rows.size() - settledRows;

    // A finished campaign ends as the send queue ends it once nothing is left to send.
    if (!last)
        m.run().completion().checkCampaignCompletion();
    // Read after the completion check so that it holds the campaign's closing status. The run is
    // appended last; a campaign that fails midway leaves no entry in runs.
    run.status = m_f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {run.campaignId}).toString();
    runs.append(run);
    return true;
}

bool CampaignHistory::claim(ConcurrentLane &lane, bool *failed)
{
    CampaignManager &m = *m_f.manager;
    *failed = false;
    // The lease fills in the row, contact, endpoint and chat that beginConcurrentAttempt() is
    // given below. *failed stays false here, which the caller reads as nothing due.
    if (!m.run().lanes().leaseNextQueueRow(lane))
        return false;
    // The counter belongs to the object and is not reset between campaigns, so request ids do not
    // repeat within a history.
    lane.requestId = QStringLiteral("history-%1").arg(++m_requests);
    QString error;
    if (!m.run().lanes().beginConcurrentAttempt(lane.queueId, lane.contactId, lane.campaignId, lane.accountId,
                                                lane.endpointId, lane.chatId, lane.requestId, &lane.attemptId,
                                                &error)) {
        *failed = true;
        return fail(QStringLiteral("attempt of queue row %1: %2").arg(lane.queueId).arg(error));
    }
    return true;
}

bool CampaignHistory::settle(ConcurrentLane &lane, const QString &statusIn, const QString &error, QString *stored,
                             QString *storedRetryAt)
{
    CampaignManager &m = *m_f.manager;
    const bool personal = lane.accountId == accounts.value(2);
    const qint64 queueId = lane.queueId;
    const qint64 accountId = lane.accountId;
    const qint64 attemptId = lane.attemptId;
    // A transient error is retried while the automatic retries last; after them it fails.
    const QString retryAt =
        statusIn == QLatin1String("retry") ? m.run().outcomes().nextAutoRetryAt(queueId) : QString();
    // A retry without a next time is stored as failed; otherwise the row would wait for a time
    // that never comes.
    const QString status =
        statusIn == QLatin1String("retry") && retryAt.isEmpty() ? QStringLiteral("failed") : statusIn;
    QString action;
    QString detail = error;
    // The order of the tests matters: a personal account has one action for failed, uncertain and
    // retry alike, so it is tested before the statuses that only bots tell apart. For a sent row
    // the detail is the queue id in place of an error.
    if (status == QLatin1String("sent")) {
        action =
            personal ? QStringLiteral("personal_message_sent_concurrent") : QStringLiteral("message_sent_concurrent");
        detail = QString::number(queueId);
    } else if (personal) {
        action = QStringLiteral("personal_delivery_failed_concurrent");
    } else if (status == QLatin1String("retry")) {
        action = QStringLiteral("delivery_retry_scheduled_concurrent");
        // Both values go in with one arg() call, so a percent mark inside the error text is not
        // taken for a placeholder.
        detail = QStringLiteral("%1;next_retry_at=%2").arg(error, retryAt);
    } else {
        action = status == QLatin1String("uncertain") ? QStringLiteral("delivery_uncertain_concurrent")
                                                      : QStringLiteral("delivery_failed_concurrent");
    }
    // Built from the attempt id, as in m-7 for attempt 7, so that each sent attempt has its own
    // message id. Other outcomes carry none.
    const QString messageId = status == QLatin1String("sent") ? QStringLiteral("m-%1").arg(attemptId) : QString();
    if (!m.run().outcomes().persistConcurrentOutcome(lane, status, messageId, error, action, detail, retryAt))
        return fail(QStringLiteral("outcome %1 of queue row %2").arg(status).arg(queueId));
    // The account's counters move only for a sent message, and only after its outcome has been
    // stored.
    if (status == QLatin1String("sent"))
        m.run().sendPolicy().updatePolicyCounters(accountId);
    *stored = status;
    *storedRetryAt = status == QLatin1String("retry") ? retryAt : QString();
    lane.queueId = 0;
    lane.attemptId = 0;
    lane.contactId = 0;
    return true;
}

bool CampaignHistory::skip(qint64 campaignId, qint64 queueId, qint64 contactId)
{
    CampaignManager &m = *m_f.manager;
    // The audit entry is written only if the update succeeded. The update touches a row only while
    // it is pending or in retry, and clears account_id but leaves assigned_account_id, so the row
    // still shows whom it was dealt to.
    if (!m.context().exec(
            QStringLiteral("UPDATE campaign_queue SET status='skipped',last_error=?,next_retry_at='',"
                           "delivery_chat_id='',account_id=0,endpoint_id=0 WHERE id=? AND campaign_id=? AND "
                           "status IN ('pending','retry')"),
            {QStringLiteral("گیرنده در بازه Frequency Cap قبلاً پیام دریافت کرده است."), queueId, campaignId}) ||
        !CampaignAudit::write(m.context(), campaignId, contactId, QStringLiteral("recipient_skipped_frequency_cap"),
                              QString::number(queueId)))
        return fail(QStringLiteral("skip of queue row %1").arg(queueId));
    return true;
}
