#pragma once

#include <QJsonArray>
#include <QJsonObject>

class CampaignContext;

// Which accounts may send for a campaign and how often one recipient may be messaged: the
// per-campaign account rows (campaign_connections, counted in connection mode "selected"),
// the connection mode and the frequency cap. Changed only while the campaign is an unapproved
// draft.
class CampaignConnections
{
public:
    explicit CampaignConnections(const CampaignContext &context) : m_context(context) {}

    // Every bot and personal account with its sending policy and whether it is enabled for
    // the campaign (none when campaignId < 1); newest account first, empty on failure.
    QJsonArray list(qint64 campaignId) const;
    QJsonObject setEnabled(qint64 campaignId, qint64 accountId, bool enabled);
    QJsonObject setDeliveryOptions(qint64 campaignId, const QString &connectionMode, int frequencyCapDays);

    // pool, selected, bots or users, from a text trimmed and lower-cased; empty for others.
    static QString normalizedMode(const QString &mode);

private:
    const CampaignContext &m_context;
};
