#pragma once

// A campaign is deleted only without unsettled queue rows; a count that cannot be read refuses the
// deletion.

#include "database/result.h"

#include <QJsonObject>

class CampaignContext;

// Permanent deletion of a campaign with its queue, attempts, recovery events, audience,
// connections and audit history. The guarded form keeps the rules (no run, no schedule, never
// a campaign that ran from the approved state, nothing unsettled in its queue) and leaves one
// audit row with campaign id 0; the cascade form removes without rules or trace.
class CampaignDeletion
{
public:
    explicit CampaignDeletion(const CampaignContext &context) : m_context(context) {}

    // {ok, campaign_id, title, status, message} or {ok:false, error}.
    QJsonObject deleteCampaign(qint64 campaignId);
    // Without rules or audit row, for taking back an occurrence the run made itself; true when
    // every row went and the commit held.
    bool deleteCascade(qint64 campaignId);
    // Queue rows still pending, retrying, being sent or with an unknown outcome.
    Result<qint64> unsettledRows(qint64 campaignId) const;

private:
    bool removeRows(qint64 campaignId, const QString &auditDetail);

    const CampaignContext &m_context;
};
