/*
 * Decides whether an account may send for a campaign now and how long it has to wait, whether a
 * contact was messaged too recently, and which chat ids each kind of account can address. While a
 * ReadScope is open, first answers are kept in m_kept and reused; keepAccountReads can fill it for
 * many accounts at once, and whatever it lacks is read singly. After a send, updatePolicyCounters
 * writes the counters and times that the gate judges by next. Writes do not touch the kept reads,
 * so an open scope goes on answering from what it read before.
 */
#include "campaignsendpolicy.h"

#include "accounts/accounttime.h"
#include "campaigncontext.h"
#include "campaignphone.h"
#include "campaignsenders.h"
#include "database/botsupport.h"
#include "database/statementrows.h"

#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <iterator>
#include <sqlite3.h>

namespace {

// Bounds of a reported wait, one second to one day: 200 ms is reported as 1000. The upper bound
// also lets the value fit an int.
constexpr qint64 kMinWaitMs = 1000;
constexpr qint64 kMaxWaitMs = 86'400'000;

// The one read of an account's stored policy, the gate's and the minimum delay's: kept prepared,
// as the gate runs for every lane several times a tick.
const QString kPolicyRead = QStringLiteral("SELECT enabled,daily_capacity,campaign_capacity,min_delay_seconds,"
                                           "active_from,active_to,sent_today,last_sent_at,rest_until,"
                                           "rate_limit_until FROM account_policies WHERE account_id=?");
// The order must match the columns of kPolicyRead and the policy columns in keepAccountReads,
// since policyOfRow adds these values to its first column.
enum PolicyColumn {
    Enabled,
    DailyCapacity,
    CampaignCapacity,
    MinDelaySeconds,
    ActiveFrom,
    ActiveTo,
    SentToday,
    LastSentAt,
    RestUntil,
    RateLimitUntil
};

// "HH:mm" exactly (two-digit hours and minutes); invalid otherwise.
QTime windowBound(const QString &text)
{
    // Five ASCII characters (nearly every stored bound, and the empty one) are read by hand: the
    // gate runs for every lane at every tick.
    if (text.isEmpty())
        return {};
    if (text.size() == 5 && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        // The difference is an int, so a character before 0 turns negative ('/' gives -1) and
        // fails the lower bound of isDigit.
        const auto digit = [&text](int at) { return text.at(at).unicode() - u'0'; };
        const auto isDigit = [&digit](int at) { return digit(at) >= 0 && digit(at) <= 9; };
        if (!isDigit(0) || !isDigit(1) || text.at(2) != QLatin1Char(':') || !isDigit(3) || !isDigit(4))
            return {};
        const int hours = digit(0) * 10 + digit(1), minutes = digit(3) * 10 + digit(4);
        // "09:30" gives 9 and 30; "24:00" has the right shape but is no time of day, so it counts
        // as no bound.
        return hours < 24 && minutes < 60 ? QTime(hours, minutes) : QTime();
    }
    static const QRegularExpression pattern(QStringLiteral("^\\d{2}:\\d{2}$"));
    if (!pattern.match(text).hasMatch())
        return {};
    return QTime::fromString(text, QStringLiteral("HH:mm"));
}

// Milliseconds until the active window opens again; 0 while inside it or without a window.
qint64 activeWindowWait(const QString &fromText, const QString &toText, const QDateTime &now)
{
    const QTime from = windowBound(fromText);
    const QTime to = windowBound(toText);
    // One missing or malformed bound switches the whole window off, and the account may send at
    // any hour.
    if (!from.isValid() || !to.isValid())
        return 0;
    // The bounds are wall-clock times of this machine's time zone, while now arrives in UTC.
    const QDateTime local = now.toLocalTime();
    const QTime time = local.time();
    // A start later than the end means a window across midnight: with 22:00 to 06:00, 23:00 and
    // 05:00 are inside and 12:00 is outside. Both bounds belong to the window, but 18:00 as the
    // end closes it right after 18:00:00.000.
    const bool inside = from <= to ? (from <= time && time <= to) : (time >= from || time <= to);
    if (inside)
        return 0;
    QDateTime start(local.date(), from, Qt::LocalTime);
    // Today's opening has passed: with 09:00 to 18:00 at 20:00 the next one is tomorrow, normally
    // 13 hours or 46,800,000 ms away. In an overnight window a time outside lies before today's
    // start, so the date stays.
    if (from <= to && time > to)
        start = QDateTime(local.date().addDays(1), from, Qt::LocalTime);
    // Keeps the start in the future whatever the date arithmetic gave, so the difference below is
    // positive.
    if (start <= local)
        start = QDateTime(start.date().addDays(1), from, Qt::LocalTime);
    return qMax(kMinWaitMs, local.msecsTo(start));
}

} // namespace

// Only the outermost scope takes hold of the policy. A nested one keeps a null pointer, so its end
// leaves the reads of the outer scope alone.
CampaignSendPolicy::ReadScope::ReadScope(const CampaignSendPolicy &policy)
    : m_policy(policy.m_kept.open ? nullptr : &policy)
{
    if (m_policy)
        m_policy->m_kept.open = true;
}

void CampaignSendPolicy::ReadScope::end()
{
    // Replacing the whole structure drops all kept answers together; the next read goes to the
    // database again.
    if (m_policy)
        m_policy->m_kept = KeptReads();
    // Makes a second call do nothing, even if another scope has been opened since.
    m_policy = nullptr;
}

// Reads the policy columns starting at first: 0 for the single read, 4 for the joint read, where
// id, provider, sent count and the policy flag come before them.
CampaignSendPolicy::StoredPolicy CampaignSendPolicy::policyOfRow(const StatementRow &row, int first)
{
    StoredPolicy stored;
    stored.found = true;
    stored.enabled = int(row.integer(first + Enabled));
    stored.dailyCapacity = int(row.integer(first + DailyCapacity));
    stored.campaignCapacity = int(row.integer(first + CampaignCapacity));
    // Clamped before the multiplication: -5 seconds becomes 0, 90 becomes 90,000 ms, and nothing
    // exceeds one day, which accountMinDelayMs relies on when it narrows the value to int.
    stored.minDelayMs = qBound(qint64(0), row.integer(first + MinDelaySeconds), qint64(86400)) * 1000LL;
    stored.activeFrom = row.text(first + ActiveFrom);
    stored.activeTo = row.text(first + ActiveTo);
    stored.sentToday = row.integer(first + SentToday);
    stored.lastSentAt = row.text(first + LastSentAt);
    stored.restUntil = AccountTime::parseIso(row.text(first + RestUntil));
    stored.rateLimitUntil = AccountTime::parseIso(row.text(first + RateLimitUntil));
    stored.lastSent = AccountTime::parseIso(stored.lastSentAt);
    return stored;
}

// Loads in one statement what the gate would otherwise read account by account. It does nothing
// outside a scope, and a failure costs only speed, because the single reads still work.
void CampaignSendPolicy::keepAccountReads(qint64 campaignId, const QString &connectionMode,
                                          const QList<qint64> &accountIds) const
{
    if (!m_kept.open || campaignId < 1 || !m_context.isOpen())
        return;
    // Kept as given, and isAccountAllowedForCampaign compares it exactly, so the caller must pass
    // it trimmed and in lower case. It stays kept even when the read below fails.
    m_kept.connectionModes.insert(campaignId, connectionMode);
    // The ids become a JSON array such as [3,7] for json_each, so one prepared statement serves
    // any number of accounts.
    QStringList ids;
    for (const qint64 id : accountIds) {
        if (id > 0)
            ids.append(QString::number(id));
    }
    if (ids.isEmpty())
        return;
    // Each account's provider, stored policy (the columns of the single read, after the flag
    // that it has one) and kept sent count of the campaign, in one read for all of them.
    static const QString sql =
        QStringLiteral("SELECT j.value,COALESCE((SELECT a.provider_type FROM communication_accounts a "
                       "WHERE a.id=j.value),''),COALESCE((SELECT s.sent_count FROM campaign_account_sent_counts s "
                       "WHERE s.campaign_id=? AND s.account_id=j.value),0),p.account_id IS NOT NULL,p.enabled,"
                       "p.daily_capacity,p.campaign_capacity,p.min_delay_seconds,p.active_from,p.active_to,"
                       "p.sent_today,p.last_sent_at,p.rest_until,p.rate_limit_until FROM json_each(?) j LEFT JOIN "
                       "account_policies p ON p.account_id=j.value");
    // Stepped on SQLite's own handle, without a QVariant per value: it runs every tick.
    sqlite3_stmt *rows = m_context.kept.handle(m_context.db, sql);
    if (!rows)
        return;
    StatementRows::bind(rows, 1, campaignId);
    StatementRows::bind(rows, 2, QStringLiteral("[%1]").arg(ids.join(QLatin1Char(','))));
    // Read into a list first: what fails half-way keeps nothing, and each account is read alone.
    struct Read
    {
        qint64 id;
        QString provider;
        qint64 sent;
        StoredPolicy policy;
    };
    QList<Read> read;
    const StatementRow row(rows);
    int code = SQLITE_ROW;
    // Column 3 tells a missing policy row from a row with empty values. Without one a default
    // StoredPolicy is kept, which spares a second read that would find nothing either.
    while ((code = sqlite3_step(rows)) == SQLITE_ROW)
        read.append({row.integer(0), row.text(1).trimmed().toLower(), row.integer(2),
                     row.integer(3) != 0 ? policyOfRow(row, 4) : StoredPolicy()});
    // The statement is kept for reuse, so it is reset on failure too; left in mid-step it would
    // hold its read of the database open.
    sqlite3_reset(rows);
    sqlite3_clear_bindings(rows);
    // Any end other than SQLITE_DONE is a read error, and the rows collected so far are discarded.
    if (code != SQLITE_DONE)
        return;
    for (const Read &one : std::as_const(read)) {
        m_kept.providers.insert(one.id, one.provider);
        m_kept.sentRows.insert({campaignId, one.id}, one.sent);
        m_kept.policies.insert(one.id, one.policy);
    }
}

// False means that the read failed. An account without a policy row gives true and a default
// StoredPolicy, so callers must look at found as well.
bool CampaignSendPolicy::storedPolicy(qint64 accountId, StoredPolicy *stored) const
{
    if (m_kept.open) {
        if (const auto kept = m_kept.policies.constFind(accountId); kept != m_kept.policies.constEnd()) {
            *stored = kept.value();
            return true;
        }
    }
    sqlite3_stmt *policy = m_context.kept.handle(m_context.db, kPolicyRead);
    if (!policy)
        return false;
    StatementRows::bind(policy, 1, accountId);
    // The row is copied into *stored before the reset, after which its column values are no longer
    // valid.
    const int code = sqlite3_step(policy);
    *stored = code == SQLITE_ROW ? policyOfRow(StatementRow(policy), 0) : StoredPolicy();
    sqlite3_reset(policy);
    sqlite3_clear_bindings(policy);
    // A failed read is not kept, so the next call in the scope tries again.
    if (code != SQLITE_ROW && code != SQLITE_DONE)
        return false;
    if (m_kept.open)
        m_kept.policies.insert(accountId, *stored);
    return true;
}

// The campaign is part of the key because its capacity and sent count enter the verdict: one
// account can be full for one campaign and free for another.
CampaignSendPolicy::Verdict CampaignSendPolicy::checkAccountPolicy(qint64 accountId, qint64 campaignId) const
{
    if (!m_kept.open)
        return computeAccountPolicy(accountId, campaignId);
    // Within a scope the clock moves by a moment only: the first answer stands for the scope.
    const QPair<qint64, qint64> key{accountId, campaignId};
    if (const auto kept = m_kept.verdicts.constFind(key); kept != m_kept.verdicts.constEnd())
        return kept.value();
    const Verdict verdict = computeAccountPolicy(accountId, campaignId);
    m_kept.verdicts.insert(key, verdict);
    return verdict;
}

// Tests run from final to temporary, except that a rate limit comes before the capacities. Final
// refusals carry plain text; a refusal that time alone lifts starts with "WAIT:" and has waitMs
// set, and callers tell the two apart by that prefix.
CampaignSendPolicy::Verdict CampaignSendPolicy::computeAccountPolicy(qint64 accountId, qint64 campaignId) const
{
    Verdict verdict;
    // An id below 1 names no account, so there is no policy to hold the send back.
    if (accountId < 1) {
        verdict.allowed = true;
        return verdict;
    }
    StoredPolicy policy;
    // An unreadable policy refuses just as a missing one does; the account does not send without
    // known limits.
    if (!storedPolicy(accountId, &policy) || !policy.found) {
        verdict.reason = QStringLiteral("سیاست ارسال برای این اتصال تعریف نشده است.");
        return verdict;
    }
    const int enabled = policy.enabled;
    const int dailyCapacity = policy.dailyCapacity;
    const int campaignCapacity = policy.campaignCapacity;
    const qint64 minDelayMs = policy.minDelayMs;
    const qint64 storedSentToday = policy.sentToday;
    const QDateTime &restUntil = policy.restUntil;
    const QDateTime &rateLimitUntil = policy.rateLimitUntil;

    if (enabled != 1) {
        verdict.reason = QStringLiteral("این اتصال برای ارسال غیرفعال است.");
        return verdict;
    }
    // The clock is read once, so every comparison below refers to the same moment.
    const qint64 nowValue = m_context.nowMs();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowValue, Qt::UTC);
    if (rateLimitUntil.isValid() && rateLimitUntil > now) {
        verdict.waitMs = int(qBound(kMinWaitMs, now.msecsTo(rateLimitUntil), kMaxWaitMs));
        verdict.reason = QStringLiteral("WAIT:این اتصال به\u200cدلیل Rate Limit موقتاً در استراحت است.");
        return verdict;
    }
    // The count goes through countToday with the time of the last send, as in
    // updatePolicyCounters, so that both judge the same number.
    const qint64 sentToday = AccountTime::countToday(storedSentToday, policy.lastSentAt, nowValue);
    // A capacity below 1 sets no limit. With a capacity of 50, the 50th send is still let through
    // and the 51st is refused.
    if (dailyCapacity >= 1 && sentToday >= dailyCapacity) {
        verdict.reason = QStringLiteral("ظرفیت روزانه این اتصال تکمیل شده است.");
        return verdict;
    }
    if (campaignCapacity >= 1) {
        // The count kept as sends are committed (the queue's triggers): the gate runs several
        // times a tick for every lane, and a long run's sent rows must not slow it down.
        const QPair<qint64, qint64> key{campaignId, accountId};
        // Outside a scope the iterator is set to the end on purpose, which sends the code below to
        // the database.
        const auto kept = m_kept.open ? m_kept.sentRows.constFind(key) : m_kept.sentRows.constEnd();
        bool counted = kept != m_kept.sentRows.constEnd();
        qint64 sentRows = counted ? kept.value() : 0;
        if (!counted) {
            QSqlQuery *sent =
                m_context.runKept(QStringLiteral("SELECT COALESCE((SELECT sent_count FROM campaign_account_sent_counts "
                                                 "WHERE campaign_id=? AND account_id=?),0)"),
                                  {campaignId, accountId});
            // COALESCE makes the statement return a row even when nothing was counted, so no row
            // here means a failed read and not zero sends.
            counted = sent && sent->next();
            sentRows = counted ? sent->value(0).toLongLong() : 0;
            if (sent)
                sent->finish();
            if (counted && m_kept.open)
                m_kept.sentRows.insert(key, sentRows);
        }
        // An unknown count must not pass as 0, or a full account would go on sending.
        if (!counted) {
            verdict.reason = QStringLiteral("بررسی ظرفیت کمپین ناموفق بود.");
            return verdict;
        }
        if (sentRows >= campaignCapacity) {
            verdict.reason = QStringLiteral("ظرفیت این اتصال برای این کمپین تکمیل شده است.");
            return verdict;
        }
    }

    // The longest of the three waits decides; on a tie the earlier reason stays.
    qint64 wait = 0;
    QString reason;
    // Starting from 0 with a strict comparison ignores zero and negative candidates, so callers
    // may pass a difference that has already run out.
    const auto consider = [&](qint64 candidate, const QString &text) {
        if (candidate > wait) {
            wait = candidate;
            reason = text;
        }
    };
    consider(activeWindowWait(policy.activeFrom, policy.activeTo, now),
             QStringLiteral("خارج از ساعت فعالیت تعیین\u200cشده برای این اتصال است"));
    if (restUntil.isValid() && restUntil > now)
        consider(qMax(kMinWaitMs, now.msecsTo(restUntil)), QStringLiteral("اتصال در زمان استراحت تنظیم\u200cشده است"));
    const QDateTime &last = policy.lastSent;
    // With a minimum delay of 30 s and a last send 12 s ago, 18,000 ms remain; after 40 s the
    // result is -10,000 and does not count. A rest that ends in 5 minutes would win over the 18 s
    // with 300,000 ms.
    if (last.isValid())
        consider(minDelayMs - last.msecsTo(now), QStringLiteral("فاصله حداقلی بین پیام\u200cها هنوز کامل نشده است"));
    if (wait >= 1) {
        verdict.waitMs = int(qBound(kMinWaitMs, wait, kMaxWaitMs));
        // The seconds shown are rounded up, so 1500 ms reads as 2 and the text does not promise an
        // earlier time than the wait.
        verdict.reason = QStringLiteral("WAIT:%1؛ ادامه خودکار صف حدود %2 ثانیه دیگر انجام می\u200cشود.")
                             .arg(reason, QString::number((verdict.waitMs + 999) / 1000));
        return verdict;
    }
    verdict.allowed = true;
    return verdict;
}

// The pause between two sends of an account: a fixed 100 ms without an account, the caller's
// pacing when no policy can be read, otherwise the policy's own delay, which may be 0.
int CampaignSendPolicy::accountMinDelayMs(qint64 accountId, int pacingMs) const
{
    if (accountId <= 0)
        return 100;
    StoredPolicy policy;
    if (!storedPolicy(accountId, &policy) || !policy.found)
        return pacingMs;
    return int(policy.minDelayMs);
}

QString CampaignSendPolicy::accountProviderType(qint64 accountId) const
{
    if (accountId <= 0 || !m_context.isOpen())
        return {};
    if (m_kept.open) {
        if (const auto kept = m_kept.providers.constFind(accountId); kept != m_kept.providers.constEnd())
            return kept.value();
    }
    QSqlQuery *query = m_context.runKept(
        QStringLiteral("SELECT provider_type FROM communication_accounts WHERE id=? LIMIT 1"), {accountId});
    if (!query)
        return {};
    const QString type = query->next() ? query->value(0).toString().trimmed().toLower() : QString();
    // An unknown account and a failed read both give an empty type. Only the first is a real
    // answer and may be kept; after a failure the next call reads again.
    const bool failed = BotSql::stepFailed(*query);
    query->finish();
    if (m_kept.open && !failed)
        m_kept.providers.insert(accountId, type);
    return type;
}

// Asks the database on every call, even within a scope, so a connection that dropped since the
// scope opened is noticed. The three texts must match exactly, including case.
bool CampaignSendPolicy::personalAccountLive(qint64 accountId) const
{
    QSqlQuery *account = m_context.runKept(
        QStringLiteral("SELECT status,transport_state,desired_state FROM communication_accounts WHERE id=? LIMIT 1"),
        {accountId});
    if (!account)
        return false;
    const bool live = account->next() && account->value(0).toString() == QLatin1String("verified") &&
                      account->value(1).toString() == QLatin1String("connected") &&
                      account->value(2).toString() == QLatin1String("online");
    account->finish();
    return live;
}

// Answers only whether the campaign's mode admits the account; verification, connection and limits
// are checked elsewhere. Each failed read refuses.
bool CampaignSendPolicy::isAccountAllowedForCampaign(qint64 campaignId, qint64 accountId) const
{
    if (campaignId < 1 || accountId < 1)
        return false;
    QString mode;
    if (const auto kept = m_kept.connectionModes.constFind(campaignId);
        m_kept.open && kept != m_kept.connectionModes.constEnd()) {
        mode = kept.value();
    } else {
        QSqlQuery *campaign =
            m_context.runKept(QStringLiteral("SELECT connection_mode FROM campaigns WHERE id=? LIMIT 1"), {campaignId});
        if (!campaign)
            return false;
        const bool found = campaign->next();
        mode = found ? campaign->value(0).toString().trimmed().toLower() : QString();
        campaign->finish();
        // A missing campaign is refused here, because its empty mode would otherwise count as pool
        // below.
        if (!found)
            return false;
        if (m_kept.open)
            m_kept.connectionModes.insert(campaignId, mode);
    }
    const QString provider = accountProviderType(accountId);
    const bool bot = provider == QLatin1String("rubika_bot_api");
    const bool user = provider == QLatin1String("rubika_user_account");
    // Comes before the modes, so an account of unknown provider is refused even when it is among
    // the selected ones.
    if (!bot && !user)
        return false;
    if (mode == QLatin1String("bots"))
        return bot;
    if (mode == QLatin1String("users"))
        return user;
    // Needs a connection row with enabled set to 1. This answer is not kept, so a change of the
    // selection counts within the same scope.
    if (mode == QLatin1String("selected")) {
        QSqlQuery *chosen = m_context.runKept(
            QStringLiteral("SELECT enabled FROM campaign_connections WHERE campaign_id=? AND account_id=?"),
            {campaignId, accountId});
        if (!chosen)
            return false;
        const bool enabled = chosen->next() && chosen->value(0).toInt() == 1;
        chosen->finish();
        return enabled;
    }
    // An empty mode acts as pool; any other unknown text admits no account.
    return mode.isEmpty() || mode == QLatin1String("pool");
}

// Tells whether the contact got a sent message inside the campaign's cap window, from whichever
// campaign. A failed read is an error of its own, since false would let the message go out.
Result<bool> CampaignSendPolicy::recentlyMessaged(qint64 campaignId, qint64 contactId) const
{
    if (campaignId < 1 || contactId < 1)
        return false;
    int capDays = 0;
    if (const auto kept = m_kept.capDays.constFind(campaignId); m_kept.open && kept != m_kept.capDays.constEnd()) {
        capDays = kept.value();
    } else {
        QSqlQuery *campaign = m_context.runKept(
            QStringLiteral("SELECT frequency_cap_days FROM campaigns WHERE id=? LIMIT 1"), {campaignId});
        const bool read = campaign && campaign->next();
        capDays = read ? campaign->value(0).toInt() : 0;
        if (campaign)
            campaign->finish();
        if (!read)
            return Result<bool>::failed(QStringLiteral("خواندن تنظیم Frequency Cap کمپین ناموفق بود."));
        if (m_kept.open)
            m_kept.capDays.insert(campaignId, capDays);
    }
    // Zero or negative days mean no cap, and the contact need not be read at all.
    if (capDays <= 0)
        return false;
    QSqlQuery *contact = m_context.runKept(
        QStringLiteral("SELECT chat_id,phone FROM campaign_contacts WHERE id=? LIMIT 1"), {contactId});
    if (!contact)
        return Result<bool>::failed(QStringLiteral("بررسی سابقه ارسال برای Frequency Cap ناموفق بود."));
    QString chatId, phone;
    // A contact that no longer exists leaves both texts empty, and then only the probe by contact
    // id can match.
    if (contact->next()) {
        chatId = contact->value(0).toString().trimmed();
        phone = contact->value(1).toString().trimmed();
    }
    const bool contactFailed = BotSql::stepFailed(*contact);
    contact->finish();
    if (contactFailed)
        return Result<bool>::failed(QStringLiteral("بررسی سابقه ارسال برای Frequency Cap ناموفق بود."));
    const QString key = recipientKey(chatId, phone);
    // The window rolls back from this moment and does not follow calendar days: 7 days are 604,800
    // seconds.
    const qint64 windowStartSecs = m_context.nowMs() / 1000 - qint64(capDays) * 86'400;
    const QString windowStart = CampaignTime::isoUtc(windowStartSecs * 1000);
    // Key and chat id are bound twice, once for the guard against an empty text and once for the
    // match. Without the guards a contact with no identity would match any sent row whose column
    // is empty too. The order of the values follows the question marks.
    QSqlQuery *sent = m_context.runKept(
        // One probe per identity, each on its own index.
        QStringLiteral("SELECT EXISTS(SELECT 1 FROM campaign_queue WHERE contact_id=? AND status='sent' "
                       "AND sent_at>=?) OR (?<>'' AND EXISTS(SELECT 1 FROM campaign_queue WHERE "
                       "recipient_key=? AND status='sent' AND sent_at>=?)) OR (?<>'' AND EXISTS(SELECT 1 "
                       "FROM campaign_queue WHERE chat_id_snapshot=? AND status='sent' AND sent_at>=?))"),
        {contactId, windowStart, key, key, windowStart, chatId, chatId, windowStart});
    if (!sent || !sent->next()) {
        qWarning().noquote() << "[CampaignFrequency] Runtime cap lookup failed:"
                             << (sent ? BotSql::errorText(*sent) : m_context.db.lastError().text());
        if (sent)
            sent->finish();
        return Result<bool>::failed(QStringLiteral("بررسی سابقه ارسال برای Frequency Cap ناموفق بود."));
    }
    const bool held = sent->value(0).toInt() != 0;
    sent->finish();
    return held;
}

// Records one finished send. Call it once per message, since each call adds one to both counters;
// an account without a policy row is left alone.
void CampaignSendPolicy::updatePolicyCounters(qint64 accountId) const
{
    if (accountId <= 0)
        return;
    QSqlQuery policy(m_context.db);
    if (!BotSql::run(policy,
                     QStringLiteral("SELECT rest_after_messages,rest_duration_seconds,sent_today,messages_since_rest,"
                                    "last_sent_at FROM account_policies WHERE account_id=?"),
                     {accountId}) ||
        !policy.next())
        return;
    const int restAfter = policy.value(0).toInt();
    const int restSeconds = policy.value(1).toInt();
    const QString lastSentAt = policy.value(4).toString();
    const qint64 nowValue = m_context.nowMs();
    qint64 sentToday = AccountTime::countToday(policy.value(2).toLongLong(), lastSentAt, nowValue) + 1;
    qint64 sinceRest = AccountTime::countToday(policy.value(3).toLongLong(), lastSentAt, nowValue) + 1;
    // The read is closed before the same row is updated.
    policy.finish();
    // Stays empty unless this send starts a rest, so the update also clears a rest that is over.
    QString restUntil;
    // With a rest of 600 s after 20 messages, the 20th send sets the end to now plus 600,000 ms
    // and the count starts again at 0. A rest without a duration is never started, and the count
    // keeps growing.
    if (restAfter >= 1 && sinceRest >= restAfter && restSeconds > 0) {
        restUntil = CampaignTime::isoUtc(nowValue + qint64(restSeconds) * 1000);
        sinceRest = 0;
    }
    const QString now = CampaignTime::isoUtc(nowValue);
    // last_sent_at is the moment from which the gate measures the minimum delay of the next send.
    m_context.exec(QStringLiteral("UPDATE account_policies SET sent_today=?,messages_since_rest=?,last_sent_at=?,"
                                  "rest_until=?,updated_at=? WHERE account_id=?"),
                   {sentToday, sinceRest, now, restUntil, now, accountId});
}

namespace {

// The kinds of service ids a bot can send to, by their first two characters; "b0" is a bot's
// private chat with a person, which only the bot reaches.
const QLatin1String kBotChatKinds[] = {QLatin1String("u0"), QLatin1String("g0"), QLatin1String("c0"),
                                       QLatin1String("b0")};
const QLatin1String kBotPrivateChat("b0");

} // namespace

// The prefixes are case-sensitive. botChatSql builds the same test for queries from the same list,
// so a new kind added there reaches both.
bool CampaignSendPolicy::isBotChatId(const QString &chatId)
{
    const QString trimmed = chatId.trimmed();
    return std::any_of(std::begin(kBotChatKinds), std::end(kBotChatKinds),
                       [&trimmed](QLatin1String kind) { return trimmed.startsWith(kind); });
}

// Accepts any text that is not empty and not a bot's private chat, so the two tests overlap: a
// "u0" id suits both kinds of account, a "b0" id only a bot.
bool CampaignSendPolicy::isPersonalChatId(const QString &chatId)
{
    const QString trimmed = chatId.trimmed();
    return !trimmed.isEmpty() && !trimmed.startsWith(kBotPrivateChat);
}

// The column goes into the statement as SQL, so it must be a name from the code and never data.
// The result is 1 or 0, and 0 for NULL as well.
QString CampaignSendPolicy::botChatSql(const QString &column)
{
    // A CASE rather than IN: SQLite builds a table for an IN list of more than two values at
    // every run of the statement, which cost a lane's next-row read more than its row.
    // An id that starts with a kind as it stands (the usual case) is told by two comparisons of
    // its bytes, with no text made by trim and substr; the others are trimmed first.
    QString plain, whens;
    for (const QLatin1String kind : kBotChatKinds) {
        // The first text after all those with the prefix: "u0" gives "u1", so the range from u0 up
        // to but not including u1 holds exactly the ids that begin with u0. That needs byte order,
        // hence COLLATE BINARY.
        const QString after = QString(kind.first(1)) + QChar(kind.at(1).unicode() + 1);
        plain +=
            QStringLiteral(" WHEN %1>='%2' COLLATE BINARY AND %1<'%3' COLLATE BINARY THEN 1").arg(column, kind, after);
        whens += QStringLiteral(" WHEN '%1' THEN 1").arg(kind);
    }
    return QStringLiteral("CASE%1 ELSE CASE substr(trim(%2),1,2)%3 ELSE 0 END END").arg(plain, column, whens);
}

// The query form of isPersonalChatId. A NULL column gives NULL, which a WHERE clause treats as not
// matching.
QString CampaignSendPolicy::personalChatSql(const QString &column)
{
    return QStringLiteral("(trim(%1)<>'' AND substr(trim(%1),1,2)<>'%2')").arg(column, kBotPrivateChat);
}

// Takes the table name or alias of the attempt. Only %1 is filled in; the other percent signs are
// LIKE wildcards, which arg leaves alone because no digit follows them.
QString CampaignSendPolicy::unreachedSql(const QString &attempt)
{
    // The Bot API's refusal of the destination, and the personal service's answers that the
    // chat id names no one it knows ("invalid input") or that a link or user name names no one.
    return QStringLiteral("(%1.status='failed' AND (UPPER(%1.error) LIKE '%INVALID_INPUT%' OR UPPER(%1.error) LIKE "
                          "'%ROUTE%' OR UPPER(%1.error) LIKE '%INVALID INPUT%' OR UPPER(%1.error) LIKE "
                          "'%COULD NOT RESOLVE%'))")
        .arg(attempt);
}

QString CampaignSendPolicy::recipientKey(const QString &chatId, const QString &phone)
{
    return recipientKeyOfCanonical(chatId, CampaignPhone::normalizeCampaignPhone(phone));
}

// The phone wins over the chat id, so one person reached through several chats keeps a single key.
// Without a phone, " U0Ab " becomes "chat:u0ab"; with neither the key is empty, and callers must
// not match on it.
QString CampaignSendPolicy::recipientKeyOfCanonical(const QString &chatId, const QString &canonical)
{
    if (!canonical.isEmpty())
        return QStringLiteral("phone:") + canonical;
    const QString chat = chatId.trimmed().toLower();
    return chat.isEmpty() ? QString() : QStringLiteral("chat:") + chat;
}

// The block takes effect through the stored policy, whose rate_limit_until the gate reads; a scope
// that has already kept this account's policy still answers with the old one. Failure is only
// logged, so the caller does not learn of it.
void CampaignSendPolicy::isolateAccountRateLimit(CampaignSenders *senders, qint64 accountId,
                                                 const QString &detail) const
{
    if (!senders || accountId <= 0)
        return;
    const QJsonObject answer = senders->recordRateLimit(accountId, detail);
    if (answer.value(QStringLiteral("ok")).toBool())
        qInfo().noquote() << "[Campaign] Account rate-limit isolated" << accountId
                          << "events=" << answer.value(QStringLiteral("rate_limit_events_today")).toInteger()
                          << "max=" << answer.value(QStringLiteral("rate_limit_max_events")).toInteger()
                          << "until=" << answer.value(QStringLiteral("rate_limit_until")).toString();
    else
        qWarning().noquote() << "[Campaign] Could not persist account rate-limit state" << accountId
                             << answer.value(QStringLiteral("error")).toString();
}
