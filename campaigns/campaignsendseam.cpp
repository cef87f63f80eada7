// Until the senders are in place, the send queue's slots and outcome handlers do nothing.

#include "campaignmanager.h"

// ---- the sequential pump, the bot and personal outcomes ----

void CampaignManager::pumpQueue() {}
void CampaignManager::onApiResponse(const QString &, const QString &, bool, const QJsonObject &, const QString &,
                                    const QString &)
{
}
void CampaignManager::onFileSentTracked(const QString &, bool, const QString &) {}
void CampaignManager::pollPersonalCampaignRequest() {}
void CampaignManager::onPersonalDeliveryResult(qlonglong, const QString &, bool, const QString &, const QString &) {}
void CampaignManager::handleConcurrentTextOutcome(ConcurrentLane &, const QString &, bool, const QJsonObject &,
                                                  const QString &)
{
}
void CampaignManager::handleConcurrentMediaOutcome(ConcurrentLane &, bool, const QString &) {}
bool CampaignManager::sendPersonalCampaignMessage(qint64, qint64, qint64, const QString &, const QString &)
{
    return false;
}
void CampaignManager::handlePersonalOutcome(bool, const QString &, const QString &, bool) {}
void CampaignManager::handleConcurrentPersonalOutcome(ConcurrentLane &, bool, const QString &, const QString &, bool) {}
