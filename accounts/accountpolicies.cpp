/*
 * Reads, checks and writes the account_policies row of an account and answers each operation as a
 * JSON object. The write paths check their input, open a transaction, read the state the new
 * values depend on, write the row and record an event before committing. After the commit they
 * read the row back through policy(), so a caller sees what was stored and not what was sent.
 * Switching an account on or off takes the same path: it loads the stored policy and hands it to
 * save() with one field changed. The clock decides what counts as today and whether a rest is
 * still running.
 */
#include "accountpolicies.h"

#include "accountanswers.h"
#include "accountstore.h"
#include "accounttime.h"
#include "database/botsupport.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimeZone>
#include <algorithm>
#include <optional>

namespace {

// Also the answer when the store is not open, because each entry point tests the id and the store
// in one condition.
const QString kInvalidId = QStringLiteral("شناسه اتصال نامعتبر است.");
const QString kNoPolicy = QStringLiteral("سیاست ارسال این اتصال پیدا نشد.");
const QString kNoRatePolicy = QStringLiteral("سیاست محدودیت نرخ این اتصال پیدا نشد.");
const QString kBadTimes = QStringLiteral("بازه زمانی فعالیت معتبر نیست.");
const QString kNoAccount = QStringLiteral("اتصال پیدا نشد.");

// The limit is written in Persian digits to match the ۰ in the sentence. Both markers are filled
// by one arg() call, so a percent sign in the field name is not taken for a marker.
QString rangeRefusal(const QString &field, int high)
{
    return QStringLiteral("مقدار «%1» باید بین ۰ و %2 باشد.")
        .arg(field, QLocale(QLocale::Persian, QLocale::Iran).toString(high));
}

} // namespace

// Passes through the full save(), so the stored times and numbers are checked again and the switch
// is refused if one of them no longer passes. The rest settings go back as they were read, so a
// running rest is not planned again by the switch.
QJsonObject AccountPolicies::setEnabled(qint64 accountId, bool enabled)
{
    const QJsonObject stored = policy(accountId);
    if (!stored.value(QStringLiteral("ok")).toBool())
        return stored;
    // The keys must match the ones policy() writes. A misspelt key gives no error: it reads as 0,
    // which would save that limit as turned off.
    const auto number = [&](const char *key) { return stored.value(QLatin1String(key)).toInt(); };
    Limits limits;
    limits.dailyCapacity = number("daily_capacity");
    limits.campaignCapacity = number("campaign_capacity");
    limits.minDelaySeconds = number("min_delay_seconds");
    limits.restAfterMessages = number("rest_after_messages");
    limits.restDurationSeconds = number("rest_duration_seconds");
    limits.activeFrom = stored.value(QStringLiteral("active_from")).toString();
    limits.activeTo = stored.value(QStringLiteral("active_to")).toString();
    limits.enabled = enabled;
    limits.rateLimitMaxEvents = number("rate_limit_max_events");
    limits.rateLimitCooldownSeconds = number("rate_limit_cooldown_seconds");
    limits.routeFailureCooldownSeconds = number("route_failure_cooldown_seconds");
    return save(accountId, limits);
}

QString AccountPolicies::normalizedTime(const QString &typed)
{
    // The digits matched are ASCII only, so a time typed in Persian digits is refused. The minutes
    // need two digits: "9:05" matches, while "9:5" and "24:00" do not.
    static const QRegularExpression time(QStringLiteral("^([01]?\\d|2[0-3]):([0-5]\\d)$"));
    const auto match = time.match(typed.trimmed());
    if (!match.hasMatch())
        return QString();
    // Only the hour needs padding, since the pattern already demands two minute digits: "7:30"
    // becomes "07:30".
    return QStringLiteral("%1:%2").arg(match.captured(1).toInt(), 2, 10, QLatin1Char('0')).arg(match.captured(2));
}

QString AccountPolicies::outOfRange(const Limits &l)
{
    // 0 turns a limit off; the campaign's share and the rest count live within the day's.
    const int withinDay = l.dailyCapacity > 0 ? l.dailyCapacity : 1000000;
    // The daily capacity must stay first: the upper limit of two later rows comes from it, so a
    // bad daily value is reported before anything measured against it. With a daily capacity of
    // 60, a campaign capacity of 61 is refused as outside 0 to 60; with 0, it may go up to
    // 1000000.
    const struct
    {
        int value;
        int high;
        const char16_t *field;
    } fields[] = {
        {l.dailyCapacity, 1000000, u"ظرفیت روزانه"},
        {l.campaignCapacity, withinDay, u"ظرفیت هر کمپین"},
        {l.minDelaySeconds, 86400, u"حداقل فاصله (ثانیه)"},
        {l.restAfterMessages, withinDay, u"استراحت پس از چند ارسال"},
        {l.restDurationSeconds, 86400, u"مدت استراحت (ثانیه)"},
        {l.rateLimitMaxEvents, 1000000, u"حد رویداد محدودیت نرخ"},
        {l.rateLimitCooldownSeconds, 86400, u"مدت کنارگذاری پس از محدودیت نرخ (ثانیه)"},
        {l.routeFailureCooldownSeconds, 604800, u"مدت کنارگذاری مسیر نامعتبر (ثانیه)"},
    };
    // Both ends are allowed, so 0 and the upper limit itself pass.
    for (const auto &field : fields)
        if (field.value < 0 || field.value > field.high)
            return rangeRefusal(QString::fromUtf16(field.field), field.high);
    return QString();
}

// Reads the row without changing it. An account without a row gets an error, not the defaults of
// Limits.
QJsonObject AccountPolicies::policy(qint64 accountId) const
{
    if (accountId < 1 || !m_store->isOpen())
        return failureAnswer(kInvalidId);
    QSqlQuery q(m_store->database());
    if (!BotSql::run(q,
                     QStringLiteral("SELECT account_id, enabled, daily_capacity, campaign_capacity, "
                                    "min_delay_seconds, rest_after_messages, rest_duration_seconds, "
                                    "active_from, active_to, sent_today, last_sent_at, rest_until, "
                                    "updated_at, rate_limit_max_events, rate_limit_cooldown_seconds, "
                                    "rate_limit_events_today, rate_limit_events_date, rate_limit_until, "
                                    "route_failure_cooldown_seconds FROM account_policies "
                                    "WHERE account_id = ?"),
                     {accountId}))
        return failureAnswer(BotSql::errorText(q));
    if (!q.next())
        return failureAnswer(kNoPolicy);
    // Columns are read by position, so a column added to the SELECT anywhere but at its end shifts
    // the indexes below. A NULL number reads as 0 and a NULL text as an empty string.
    auto num = [&q](int i) { return q.value(i).toLongLong(); };
    auto str = [&q](int i) { return q.value(i).isNull() ? QString() : q.value(i).toString(); };
    // The rate-limit count goes out as stored, next to the day it belongs to, so the two have to
    // be read together. The sent count is instead fitted to the current day here.
    return {
        {QStringLiteral("ok"), true},
        {QStringLiteral("account_id"), num(0)},
        {QStringLiteral("enabled"), num(1) != 0},
        {QStringLiteral("daily_capacity"), num(2)},
        {QStringLiteral("campaign_capacity"), num(3)},
        {QStringLiteral("min_delay_seconds"), num(4)},
        {QStringLiteral("rest_after_messages"), num(5)},
        {QStringLiteral("rest_duration_seconds"), num(6)},
        {QStringLiteral("active_from"), str(7)},
        {QStringLiteral("active_to"), str(8)},
        // The count belongs to the local day of the last send.
        {QStringLiteral("sent_today"), AccountTime::countToday(num(9), str(10), m_clock->nowMs())},
        {QStringLiteral("last_sent_at"), str(10)},
        {QStringLiteral("rest_until"), str(11)},
        {QStringLiteral("updated_at"), str(12)},
        {QStringLiteral("rate_limit_max_events"), num(13)},
        {QStringLiteral("rate_limit_cooldown_seconds"), num(14)},
        {QStringLiteral("rate_limit_events_today"), num(15)},
        {QStringLiteral("rate_limit_events_date"), str(16)},
        {QStringLiteral("rate_limit_until"), str(17)},
        {QStringLiteral("route_failure_cooldown_seconds"), num(18)},
    };
}

QJsonObject AccountPolicies::save(qint64 accountId, Limits limits)
{
    // The checks down to the ranges come before the transaction, so a refused value never opens
    // one.
    if (accountId < 1 || !m_store->isOpen())
        return failureAnswer(kInvalidId);
    const QString from = normalizedTime(limits.activeFrom);
    const QString to = normalizedTime(limits.activeTo);
    // normalizedTime() signals a bad time with an empty string. The two times are not compared
    // with each other, so 22:00 to 06:00 is stored as given.
    if (from.isEmpty() || to.isEmpty())
        return failureAnswer(kBadTimes);
    const auto account = m_store->row(accountId);
    if (!account.ok())
        return failureAnswer(account.error());
    // A lookup that finds nothing is not an error of the store: it succeeds with id 0, so it needs
    // its own test.
    if (account.value().id == 0)
        return failureAnswer(kNoAccount);

    if (const QString refused = outOfRange(limits); !refused.isEmpty())
        return failureAnswer(refused);
    const Limits &l = limits;
    const QString now = m_store->nowIso();
    // The read of the running rest, the upsert, the new rest end and the event form one unit. Each
    // failure below returns before commit().
    BotSql::ImmediateTransaction transaction(m_store->database());
    if (!transaction.begin())
        return failureAnswer(transaction.errorText());
    QSqlQuery q(m_store->database());
    // A rest running now was started by the old settings: it ends where the new ones end it
    // (at once when the rest is turned off), counted from the send that started it.
    if (!BotSql::run(q,
                     QStringLiteral("SELECT rest_after_messages, rest_duration_seconds, COALESCE(rest_until,''), "
                                    "COALESCE(last_sent_at,'') FROM account_policies WHERE account_id = ?"),
                     {accountId}))
        return failureAnswer(BotSql::errorText(q));
    // Three states: no value leaves rest_until alone, an empty string clears it, and a time moves
    // it.
    std::optional<QString> replannedRest;
    // On the first save there is no row yet, so there is no rest to plan again and the upsert
    // inserts.
    if (q.next()) {
        const QDateTime restUntil = AccountTime::parseIso(q.value(2).toString());
        const qint64 nowMs = m_clock->nowMs();
        // Only these two settings can move a running rest; a change to any other limit leaves its
        // end as it is.
        const bool restChanged =
            q.value(0).toInt() != l.restAfterMessages || q.value(1).toInt() != l.restDurationSeconds;
        if (restChanged && restUntil.isValid() && restUntil.toMSecsSinceEpoch() > nowMs) {
            const QDateTime started = AccountTime::parseIso(q.value(3).toString());
            // Stays 0 when the rest is turned off; 0 lies before now, so the rest is cleared
            // below.
            qint64 endMs = 0;
            // The new end can only come earlier, never later. Take a send at 10:00 with a 900
            // second rest, saved at 10:05: 600 seconds moves the end from 10:15 to 10:10, 240
            // gives 10:04, which has passed, so the rest is cleared, and 1800 gives 10:30, so
            // 10:15 stays. Without a readable last send, the new duration counts from now.
            if (l.restAfterMessages > 0 && l.restDurationSeconds > 0)
                endMs =
                    std::min(restUntil.toMSecsSinceEpoch(), (started.isValid() ? started.toMSecsSinceEpoch() : nowMs) +
                                                                qint64(l.restDurationSeconds) * 1000);
            replannedRest = endMs > nowMs ? AccountTime::isoFromMs(endMs) : QString();
        }
    }
    // Ends the SELECT before the same query object is used for the writes.
    q.finish();
    // An upsert, not a replacement: the campaign's counters (sent today, rest, rate-limit
    // events) belong to the running sends and survive an edit of the limits.
    if (!BotSql::run(
            q,
            QStringLiteral("INSERT INTO account_policies (account_id, enabled, daily_capacity, campaign_capacity, "
                           "min_delay_seconds, rest_after_messages, rest_duration_seconds, active_from, active_to, "
                           "rate_limit_max_events, rate_limit_cooldown_seconds, route_failure_cooldown_seconds, "
                           "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                           "ON CONFLICT(account_id) DO UPDATE SET enabled = excluded.enabled, "
                           "daily_capacity = excluded.daily_capacity, campaign_capacity = excluded.campaign_capacity, "
                           "min_delay_seconds = excluded.min_delay_seconds, "
                           "rest_after_messages = excluded.rest_after_messages, "
                           "rest_duration_seconds = excluded.rest_duration_seconds, "
                           "active_from = excluded.active_from, active_to = excluded.active_to, "
                           "rate_limit_max_events = excluded.rate_limit_max_events, "
                           "rate_limit_cooldown_seconds = excluded.rate_limit_cooldown_seconds, "
                           "route_failure_cooldown_seconds = excluded.route_failure_cooldown_seconds, "
                           "updated_at = excluded.updated_at"),
            {accountId, l.enabled ? 1 : 0, l.dailyCapacity, l.campaignCapacity, l.minDelaySeconds, l.restAfterMessages,
             l.restDurationSeconds, from, to, l.rateLimitMaxEvents, l.rateLimitCooldownSeconds,
             l.routeFailureCooldownSeconds, now}))
        return failureAnswer(BotSql::errorText(q));
    // Tests whether a plan exists, not whether its text is empty, since an empty text must be
    // written to clear the rest. It needs its own statement because the upsert leaves rest_until
    // out.
    if (replannedRest &&
        !BotSql::run(q, QStringLiteral("UPDATE account_policies SET rest_until = ? WHERE account_id = ?"),
                     {*replannedRest, accountId}))
        return failureAnswer(BotSql::errorText(q));
    // Each arg() fills the lowest marker left, so the calls must follow the numbering; the call
    // with both times fills %7 and %8 together.
    const QString detail = QStringLiteral("enabled=%1,daily=%2,campaign=%3,min_delay=%4,rest_after=%5,rest_duration=%6,"
                                          "active=%7-%8,rate_max=%9,rate_cooldown=%10,route_cooldown=%11")
                               .arg(l.enabled ? 1 : 0)
                               .arg(l.dailyCapacity)
                               .arg(l.campaignCapacity)
                               .arg(l.minDelaySeconds)
                               .arg(l.restAfterMessages)
                               .arg(l.restDurationSeconds)
                               .arg(from, to)
                               .arg(l.rateLimitMaxEvents)
                               .arg(l.rateLimitCooldownSeconds)
                               .arg(l.routeFailureCooldownSeconds);
    // Recorded before the commit, so a policy whose event cannot be recorded is not committed.
    if (!m_store->recordEvent(accountId, QStringLiteral("policy_updated"), detail))
        return failureAnswer(m_store->lastError());
    if (!transaction.commit())
        return failureAnswer(transaction.errorText());
    return policy(accountId);
}

QJsonObject AccountPolicies::recordRateLimitEvent(qint64 accountId, const QString &detail)
{
    if (accountId < 1 || !m_store->isOpen())
        return failureAnswer(kInvalidId);
    BotSql::ImmediateTransaction transaction(m_store->database());
    if (!transaction.begin())
        return failureAnswer(transaction.errorText());
    QSqlQuery q(m_store->database());
    if (!BotSql::run(q,
                     QStringLiteral("SELECT rate_limit_max_events, rate_limit_cooldown_seconds, "
                                    "rate_limit_events_today, COALESCE(rate_limit_events_date, '') "
                                    "FROM account_policies WHERE account_id = ?"),
                     {accountId}))
        return failureAnswer(BotSql::errorText(q));
    // Unlike save(), this never creates the row: an account without a policy has no limits to
    // count against.
    if (!q.next())
        return failureAnswer(kNoRatePolicy);
    const qint64 stored = q.value(0).toLongLong();
    // Any stored maximum below 1 becomes 0, which means no daily maximum, so only the cool-down
    // applies.
    const qint64 maxEvents = stored < 1 ? 0 : stored;
    // Held to the range save() accepts, whatever the row contains.
    const qint64 cooldown = std::clamp<qint64>(q.value(1).toLongLong(), 0, 86400);
    const qint64 before = q.value(2).toLongLong();
    const QString date = q.value(3).toString();
    q.finish();

    const QDateTime nowLocal = QDateTime::fromMSecsSinceEpoch(m_clock->nowMs()).toLocalTime();
    // Compared as text with the stored date, so the format must stay the one already in the rows.
    const QString today = nowLocal.date().toString(QStringLiteral("yyyy-MM-dd"));
    // The count restarts by itself: 7 events stored under yesterday's date become 1 with the first
    // event today.
    const qint64 events = date == today ? before + 1 : 1;
    // With a maximum of 3 and a cool-down of 300 seconds, a second event at 14:20 blocks until
    // 14:25 and a third until midnight. The test is "at least", so it still holds when the maximum
    // is lowered below the day's count. Midnight is built from the next local date, not by adding
    // 24 hours, so it stays right when the clocks change.
    const qint64 untilMs = maxEvents > 0 && events >= maxEvents
                               ? QDateTime(nowLocal.date().addDays(1), QTime(0, 0)).toMSecsSinceEpoch()
                               : m_clock->nowMs() + cooldown * 1000;
    const QString until = AccountTime::isoFromMs(untilMs);
    const QString now = m_store->nowIso();

    if (!BotSql::run(q,
                     QStringLiteral("UPDATE account_policies SET rate_limit_events_today = ?, "
                                    "rate_limit_events_date = ?, rate_limit_until = ?, updated_at = ? "
                                    "WHERE account_id = ?"),
                     {events, today, until, now, accountId}))
        return failureAnswer(BotSql::errorText(q));
    // The caller's detail is filled in last, together with the end time, so percent signs inside
    // it are kept as text.
    if (!m_store->recordEvent(accountId, QStringLiteral("rate_limit"),
                              QStringLiteral("events_today=%1,max=%2,cooldown_seconds=%3,until=%4; %5")
                                  .arg(events)
                                  .arg(maxEvents)
                                  .arg(cooldown)
                                  .arg(until, detail)))
        return failureAnswer(m_store->lastError());
    if (!transaction.commit())
        return failureAnswer(transaction.errorText());
    return policy(accountId);
}
