#pragma once

#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

class Clock;
class AccountStore;

// The sending policy of an account (account_policies, one row per account) and its
// rate-limit accounting. Answers are the operator-facing {ok, error} objects.
class AccountPolicies
{
public:
    struct Limits
    {
        int dailyCapacity = 60;
        int campaignCapacity = 60;
        int minDelaySeconds = 60;
        int restAfterMessages = 20;
        int restDurationSeconds = 900;
        QString activeFrom = QStringLiteral("00:00");
        QString activeTo = QStringLiteral("23:59");
        bool enabled = true;
        int rateLimitMaxEvents = 0;
        int rateLimitCooldownSeconds = 300;
        int routeFailureCooldownSeconds = 3600;
    };

    AccountPolicies(AccountStore *store, const Clock *clock) : m_store(store), m_clock(clock) {}
    void setClock(const Clock *clock) { m_clock = clock; }

    QJsonObject policy(qint64 accountId) const;
    // Validates the active times and every number (a value out of its range is refused with
    // the range, never changed) and upserts the row: the campaign's counters stay as they are,
    // but a rest already running is planned again by the new rest settings. Answers policy()
    // of the account.
    QJsonObject save(qint64 accountId, Limits limits);
    // The stored policy with only its campaign use changed; answers as save() does.
    QJsonObject setEnabled(qint64 accountId, bool enabled);
    // Counts one rate-limit event against the account and blocks it until the cool-down ends,
    // or until the next local midnight once the day's maximum is reached.
    QJsonObject recordRateLimitEvent(qint64 accountId, const QString &detail);

    // Why the save refuses these numbers: the first field out of its range, with the range;
    // empty when every number is within its range.
    static QString outOfRange(const Limits &limits);
    // "H:mm" or "HH:mm" within 00:00..23:59, answered zero-padded; empty when it is not a time.
    static QString normalizedTime(const QString &typed);

private:
    AccountStore *m_store;
    const Clock *m_clock;
};
