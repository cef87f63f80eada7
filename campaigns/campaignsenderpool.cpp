/*
 * Narrows the registry's account entries to the ones a campaign can send through, and reports the
 * sending state of its accounts. The stored mode text is reduced to a run mode first; each entry
 * must then pass the checks on its own fields and the campaign's rules before the send gate of the
 * policy is asked. State reads go another way: the live bot clients are collected from the
 * registry and handed to CampaignAccountStates together with the database context.
 */
#include "campaignsenderpool.h"

#include "botapi/ririrovez.h"
#include "campaigncontext.h"
#include "campaignsenders.h"
#include "campaignsendpolicy.h"

#include <QJsonArray>
#include <algorithm>

namespace {
const QString kPoolBot = QStringLiteral("rubika_bot_api");
const QString kPoolPersonal = QStringLiteral("rubika_user_account");
} // namespace

// Case and outer spaces do not matter: " Bots " gives bots, while an empty or unknown text gives
// pool.
QString CampaignSenderPool::runMode(const QString &mode)
{
    const QString m = mode.trimmed().toLower();
    if (m == QLatin1String("selected") || m == QLatin1String("bots") || m == QLatin1String("users"))
        return m;
    return QStringLiteral("pool");
}

// Compares exactly, so the mode must have passed through runMode: "Bots" as it stands would match
// neither case and let both providers in.
bool CampaignSenderPool::providerAllowedByMode(const QString &provider, const QString &mode)
{
    if (mode == QLatin1String("bots"))
        return provider == kPoolBot;
    if (mode == QLatin1String("users"))
        return provider == kPoolPersonal;
    return true;
}

bool CampaignSenderPool::personalOnline(const QJsonObject &account)
{
    return account.value(QStringLiteral("transport_state"))
                   .toString()
                   .compare(QLatin1String("connected"), Qt::CaseInsensitive) == 0 &&
           account.value(QStringLiteral("desired_state"))
                   .toString()
                   .compare(QLatin1String("online"), Qt::CaseInsensitive) == 0;
}

bool CampaignSenderPool::policyEnabled(const QJsonObject &account)
{
    // Only a JSON false disables the account; a missing field or a value of another type takes the
    // default true.
    return account.value(QStringLiteral("policy_enabled")).toBool(true);
}

bool CampaignSenderPool::usable(const QJsonObject &account, qint64 campaignId, const QString &mode) const
{
    // A missing id reads as 0 and is refused below.
    const qint64 id = account.value(QStringLiteral("id")).toInteger();
    const QString provider = account.value(QStringLiteral("provider_type")).toString().trimmed().toLower();
    if (!m_senders || id < 1 || (provider != kPoolBot && provider != kPoolPersonal))
        return false;
    // The policy judges by the campaign's stored mode, the second test by the mode passed in; an
    // account needs both.
    if (!m_policy.isAccountAllowedForCampaign(campaignId, id) || !providerAllowedByMode(provider, mode))
        return false;
    if (account.value(QStringLiteral("status")).toString() != QLatin1String("verified") || !policyEnabled(account))
        return false;
    if (provider == kPoolPersonal)
        return personalOnline(account);
    // Asked before botClient, which makes a client on first ask, so that a mere check does not
    // create one.
    if (!account.value(QStringLiteral("api_loaded")).toBool(false))
        return false;
    auto *client = m_senders->botClient(id);
    return client && !client->botToken().trimmed().isEmpty();
}

QList<qint64> CampaignSenderPool::eligibleConnections(qint64 campaignId, const QString &mode, bool botsOnly,
                                                      bool acceptWaits) const
{
    QList<qint64> ids;
    if (!m_senders || campaignId <= 0 || !m_context.isOpen())
        return ids;
    const QString used = runMode(mode);
    const QJsonArray accounts = m_senders->sendingAccounts();
    for (const QJsonValue &value : accounts) {
        const QJsonObject account = value.toObject();
        const qint64 id = account.value(QStringLiteral("id")).toInteger();
        // Skipped before usable, which may read the database for the entry.
        if (botsOnly && account.value(QStringLiteral("provider_type")).toString().trimmed().toLower() != kPoolBot)
            continue;
        if (!usable(account, campaignId, used))
            continue;
        // The prefix tells a wait from a final refusal: with acceptWaits a resting account passes,
        // one whose daily capacity is used up still does not.
        const CampaignSendPolicy::Verdict verdict = m_policy.checkAccountPolicy(id, campaignId);
        if (!verdict.allowed && !(acceptWaits && verdict.reason.startsWith(QLatin1String("WAIT:"))))
            continue;
        ids.append(id);
    }
    // unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

QHash<qint64, bool> CampaignSenderPool::liveBotClients() const
{
    // Without a registry, or once it is gone, no bot has a live client.
    QHash<qint64, bool> loaded;
    if (m_senders) {
        const QJsonArray entries = m_senders->accounts();
        for (const QJsonValue &value : entries) {
            const QJsonObject entry = value.toObject();
            const qint64 id = entry.value(QStringLiteral("id")).toInteger();
            if (id > 0)
                loaded.insert(id, entry.value(QStringLiteral("api_loaded")).toBool());
        }
    }
    return loaded;
}

Result<QList<CampaignAccountState>> CampaignSenderPool::accountStates(qint64 campaignId,
                                                                      const CampaignAccountStates::Filter &filter) const
{
    return CampaignAccountStates::read(m_context, campaignId, filter, liveBotClients());
}

Result<QHash<qint64, bool>> CampaignSenderPool::connectionReadiness(qint64 campaignId) const
{
    // The error is passed on, so that a failed read is not taken for a campaign without ready
    // accounts.
    const auto states = accountStates(campaignId, {QStringLiteral("selected"), false});
    if (!states.ok())
        return Result<QHash<qint64, bool>>::failed(states.error());
    QHash<qint64, bool> ready;
    for (const CampaignAccountState &state : states.value())
        ready.insert(state.id, state.ready());
    return ready;
}
