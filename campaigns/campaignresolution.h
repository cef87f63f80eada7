#pragma once

// Operator findings (`campaignresolution.cpp`): `resolveDeliveryIssue` records "delivered" or
// "confirm_not_delivered" (the row may be sent again; its campaign waits paused) for a failed or
// uncertain row, and `retryFailedCampaignDeliveries` puts definite failures of a finished or paused
// campaign back into the queue; earlier attempts stay on record, uncertain rows are never retried
// by themselves. An audit row counts as a rate limit on the status 429, never on the digits of a
// row or request id nor on another key's value.

#include <QJsonObject>
#include <QString>

class CampaignContext;

// The operator's findings on deliveries the engine leaves alone: a failed or uncertain row that
// the service's history shows delivered, or shows not delivered and so may be sent again; and
// definite failures of a finished or paused campaign put back into the queue. Each is one
// transaction with its attempt and audit rows; nothing is sent here, and earlier attempts stay
// on record.
class CampaignResolution
{
public:
    explicit CampaignResolution(const CampaignContext &context) : m_context(context) {}

    // resolution is exactly "delivered" or "confirm_not_delivered". activeRunCampaignId is the
    // campaign the manager is running now (0 when none): its status is left to the run.
    QJsonObject resolve(qint64 queueId, const QString &resolution, qint64 activeRunCampaignId) const;
    // queueId 0: every eligible failed row of the campaign. The caller refuses while a send runs.
    QJsonObject retryFailed(qint64 campaignId, qint64 queueId) const;

private:
    const CampaignContext &m_context;
};
