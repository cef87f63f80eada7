#pragma once

// The send side's rules are in place for the send queue to come: the per-account gate
// (`campaignsendpolicy.cpp`: rate-limit block, daily and per-campaign capacity, active hours in
// local time, rest and minimum delay, with "WAIT:" refusals that say when to ask again), the
// frequency cap, the bot route registry (`campaignroutes.cpp`) and the outcome classes with the
// transaction that stores a send's row, attempt and audit row together (`campaignoutcomes.cpp`). An
// account's daily count belongs to the local day of its last send wherever it is read.

#include "database/result.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

class CampaignContext;
class StatementRow;
class CampaignSenders;

// The rules that decide whether one account may send one more campaign message now and
// whether one recipient may be messaged at all under the campaign's frequency cap. They keep
// no state between calls (but within a ReadScope); the account's counters live in
// account_policies.
class CampaignSendPolicy
{
public:
    // The gate's answer. A reason that begins with "WAIT:" is a refusal whose end is known:
    // waitMs (1,000..86,400,000) says when to ask again. Any other refusal has waitMs 0.
    struct Verdict
    {
        bool allowed = false;
        QString reason;
        int waitMs = 0;
    };

    explicit CampaignSendPolicy(const CampaignContext &context) : m_context(context) {}

    // While one is open, an account's stored policy and kept sent count, the campaign's settings
    // and the account's provider are read once and answered from that read again: a tick asks
    // the gate of every lane several times before any of its sends is recorded. It is ended
    // before anything stores an outcome or changes a policy. Scopes opened inside one add nothing.
    class ReadScope
    {
    public:
        explicit ReadScope(const CampaignSendPolicy &policy);
        ~ReadScope() { end(); }
        ReadScope(const ReadScope &) = delete;
        ReadScope &operator=(const ReadScope &) = delete;
        // Forgets the reads; later calls read the database again.
        void end();

    private:
        const CampaignSendPolicy *m_policy;
    };

    // Within an open scope: the campaign's connection mode as the caller read it, and the
    // providers, stored policies and kept sent counts of the campaign of these accounts, read
    // together in one statement (a tick asks them of every lane). Nothing without a scope; an
    // account the read misses is read alone when asked.
    void keepAccountReads(qint64 campaignId, const QString &connectionMode, const QList<qint64> &accountIds) const;

    Verdict checkAccountPolicy(qint64 accountId, qint64 campaignId) const;
    // The pause after a send of the account (the sequential pump's wait, a lane's pacing): its
    // stored minimum delay, the run's pacing when its policy is missing or cannot be read, 100 ms
    // without an account.
    int accountMinDelayMs(qint64 accountId, int pacingMs) const;
    // Trimmed, lower-cased provider_type; empty when unknown.
    QString accountProviderType(qint64 accountId) const;
    bool isAccountAllowedForCampaign(qint64 campaignId, qint64 accountId) const;
    // The personal account's stored state is exactly verified, connected and meant online.
    bool personalAccountLive(qint64 accountId) const;
    // Whether the frequency cap holds this contact back now; a failed lookup is a failure,
    // never a permission.
    Result<bool> recentlyMessaged(qint64 campaignId, qint64 contactId) const;
    // Counts one successful send against the account: daily and rest counters (after the day
    // rollover), the last send time, and a rest once the rest threshold is reached.
    void updatePolicyCounters(qint64 accountId) const;
    // Counts a rate-limit answer against the account through the senders (the registry, which
    // blocks it once it has too many); nothing without senders.
    void isolateAccountRateLimit(CampaignSenders *senders, qint64 accountId, const QString &detail) const;

    // A chat id a bot can address: a user, group or channel id, or a bot's private chat.
    static bool isBotChatId(const QString &chatId);
    // A chat id a personal account can address: any but a bot's private chat, which names the
    // chat between that bot and a person and means nothing to anyone else.
    static bool isPersonalChatId(const QString &chatId);
    // The two tests above as SQL conditions over a text column (or expression).
    static QString botChatSql(const QString &column);
    static QString personalChatSql(const QString &column);
    // A failed attempt (of the given alias of delivery_attempts) whose error says that its
    // account could not reach the recipient: another route may, the same one will not.
    static QString unreachedSql(const QString &attempt);
    // "phone:" and the canonical phone, else "chat:" and the lower-cased chat id, else empty.
    static QString recipientKey(const QString &chatId, const QString &phone);
    // The same key from the phone's canonical form as the contact keeps it (empty when the
    // phone has none), without reading the phone again.
    static QString recipientKeyOfCanonical(const QString &chatId, const QString &canonicalPhone);

private:
    // An account's row of account_policies as the gate reads it.
    struct StoredPolicy
    {
        bool found = false;
        int enabled = 0, dailyCapacity = 0, campaignCapacity = 0;
        qint64 minDelayMs = 0, sentToday = 0;
        QString activeFrom, activeTo, lastSentAt;
        QDateTime restUntil, rateLimitUntil, lastSent;
    };
    struct KeptReads
    {
        bool open = false;
        QHash<qint64, StoredPolicy> policies;
        QHash<QPair<qint64, qint64>, qint64> sentRows; // by campaign and account
        QHash<qint64, QString> providers, connectionModes;
        QHash<qint64, int> capDays;
        QHash<QPair<qint64, qint64>, Verdict> verdicts; // by account and campaign
    };
    Verdict computeAccountPolicy(qint64 accountId, qint64 campaignId) const;
    // The policy columns of kPolicyRead from column first on.
    static StoredPolicy policyOfRow(const StatementRow &row, int first);
    // False when the read failed; a missing row is found=false.
    bool storedPolicy(qint64 accountId, StoredPolicy *policy) const;

    const CampaignContext &m_context;
    mutable KeptReads m_kept;
};
