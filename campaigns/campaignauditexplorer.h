#pragma once

#include <QJsonObject>
#include <QString>

class CampaignContext;

// Searches and pages the audit trail of one campaign. Reads only.
namespace CampaignAuditExplorer {

struct Query
{
    qint64 campaignId = 0;
    QString search;  // matched in action, detail and the contact id's text (LIKE, its wildcards work)
    QString action;  // exact
    QString fromIso; // inclusive bounds, compared as text with the stored times
    QString toIso;
    int offset = 0;
    int limit = 100;
};

// {ok, campaign_id, total, offset, limit, has_more, events, actions}; {ok:false, campaign_id,
// error} for an unknown campaign or a failed read.
QJsonObject page(const CampaignContext &context, const Query &query);

} // namespace CampaignAuditExplorer
