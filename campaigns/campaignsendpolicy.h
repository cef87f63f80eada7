#pragma once

// The send side's rules are in place for the send queue to come: the per-account gate
// (`campaignsendpolicy.cpp`: rate-limit block, daily and per-campaign capacity, active hours in
// local time, rest and minimum delay, with "WAIT:" refusals that say when to ask again), the
// frequency cap, the bot route registry (`campaignroutes.cpp`) and the outcome classes with the
// transaction that stores a send's row, attempt and audit row together (`campaignoutcomes.cpp`). An
// account's daily count belongs to the local day of its last send wherever it is read.

#include "database/result.h"

#include <QString>

class CampaignFrame;
class CampaignSenders;

// The rules that decide whether one account may send one more campaign message now and
// whether one recipient may be messaged at all under the campaign's frequency cap. They keep
// no state between calls; the account's counters live in account_policies.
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

    explicit CampaignSendPolicy(const CampaignFrame &frame) : m_frame(frame) {}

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

    // A chat id a bot can address (a user, group or channel id).
    static bool isBotChatId(const QString &chatId);
    // "phone:" and the canonical phone, else "chat:" and the lower-cased chat id, else empty.
    static QString recipientKey(const QString &chatId, const QString &phone);
    // The same key from the phone's canonical form as the contact keeps it (empty when the
    // phone has none), without reading the phone again.
    static QString recipientKeyOfCanonical(const QString &chatId, const QString &canonicalPhone);

private:
    const CampaignFrame &m_frame;
};
