#pragma once

// `campaignaccountstates.cpp`: each account's sending state for a campaign (disabled, resting,
// daily or campaign limit, ready, connecting, ...), read as the send gate reads the policy (a
// capacity of 0 is no limit, a count of an earlier day is 0). `connectionReadiness` gives the ready
// flag of a campaign's connections to whoever grades them.

#include "database/result.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

class CampaignContext;

// One account as a campaign's senders see it: its registry row, its policy and what it sent for
// the campaign, and the sending state that follows. `ready` is the one answer to "can this
// account send for the campaign now"; the dashboard, the routing figures and whoever else asks
// take it from here.
struct CampaignAccountState
{
    qint64 id = 0;
    QString name;
    QString providerType;
    QString status;         // trimmed
    QString transportState; // trimmed, empty when unset
    QString desiredState;   // trimmed, empty when unset
    QString lastError;      // as stored, empty when unset
    bool policyEnabled = true;
    qint64 sentToday = 0; // of the local day of the last send: 0 once that day is over
    qint64 dailyCapacity = 60;
    qint64 campaignSent = 0;
    qint64 campaignCapacity = 60;
    qint64 messagesSinceRest = 0;
    QString lastSentAt;
    QString restUntil;
    bool apiLoaded = false; // a bot with a live client; always true for other providers

    QString state; // disabled, resting, daily_limit, campaign_limit, ready, connecting,
                   // api_unloaded, checking, error or offline
    bool ready() const { return state == QLatin1String("ready"); }
    QString stateLabel() const;
    // The dashboard's account row.
    QJsonObject toJson() const;
};

namespace CampaignAccountStates {
// Which accounts may serve a campaign: "selected" those with an enabled connection row of the
// campaign, "bots" and "users" one provider, anything else both; a media campaign only bots.
struct Filter
{
    QString mode;
    bool mediaCampaign = false;
    // The campaign's sent rows per account when the caller has counted them already; the read
    // then leaves its own count out.
    const QHash<qint64, qint64> *campaignSent = nullptr;
};

// The state of the facts of the row at nowMs, the first that applies: the policy's switch, its
// rest, the day's and the campaign's capacity, then the provider's own readiness.
QString stateOf(const CampaignAccountState &row, qint64 nowMs);

// The accounts that pass the filter, in ascending id, each with its state; apiLoaded tells which
// bot accounts have a live client (absent: none). A failed read is an error, never an empty list.
Result<QList<CampaignAccountState>> read(const CampaignContext &context, qint64 campaignId, const Filter &filter,
                                         const QHash<qint64, bool> &apiLoaded);
} // namespace CampaignAccountStates
