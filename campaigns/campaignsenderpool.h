#pragma once

#include "campaignaccountstates.h"
#include "database/result.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

class CampaignContext;
class CampaignSendPolicy;
class CampaignSenders;

// The attached senders as a campaign sees them: which accounts may send for it now, which bots
// have a live client, and each account's sending state. The approval's checks, the lanes and
// the status board ask here, so that they agree on who can send. Without senders no account
// can.
class CampaignSenderPool
{
public:
    CampaignSenderPool(const CampaignContext &context, const CampaignSendPolicy &policy)
        : m_context(context), m_policy(policy)
    {
    }

    // Not owned; null detaches.
    void setSenders(CampaignSenders *senders) { m_senders = senders; }
    CampaignSenders *senders() const { return m_senders; }

    // The account entry may carry the campaign's sends under the mode: allowed by the campaign
    // and its mode, verified, policy enabled, and live (a bot's client with its token, a
    // personal account connected and meant online).
    bool usable(const QJsonObject &account, qint64 campaignId, const QString &mode) const;
    // Accounts that could send for the campaign now, ascending: usable, and passed by their
    // send gate (a gate that only asks to wait passes when acceptWaits is set, for a run that
    // begins later).
    QList<qint64> eligibleConnections(qint64 campaignId, const QString &mode, bool botsOnly,
                                      bool acceptWaits = false) const;
    // Which bot accounts have a live client, by id.
    QHash<qint64, bool> liveBotClients() const;
    // The accounts that may serve the campaign under the filter, in ascending id, each with its
    // sending state; a failed read is an error, never an empty list.
    Result<QList<CampaignAccountState>> accountStates(qint64 campaignId,
                                                      const CampaignAccountStates::Filter &filter) const;
    // Whether each account with an enabled connection row of the campaign can send for it now,
    // by account id: the ready state the status board shows.
    Result<QHash<qint64, bool>> connectionReadiness(qint64 campaignId) const;

    // The run mode of a stored connection mode: selected, bots, users, else pool.
    static QString runMode(const QString &mode);
    static bool providerAllowedByMode(const QString &provider, const QString &mode);
    // The registry entry of a personal account says connected and meant online.
    static bool personalOnline(const QJsonObject &account);
    // The entry's policy is enabled (an account without a policy row is).
    static bool policyEnabled(const QJsonObject &account);

private:
    const CampaignContext &m_context;
    const CampaignSendPolicy &m_policy;
    CampaignSenders *m_senders = nullptr;
};
