#pragma once

#include "database/result.h"

#include <QJsonArray>
#include <QJsonObject>

class CampaignContext;

// Looks into one campaign's send queue: its rows (whole or a page, with the contact's name),
// the count per status, the rows that wait for the operator, and one row's attempts. Reads only;
// a failed statement is an error here, which the face turns into the answers the page expects.
namespace CampaignQueueReads {

// The campaign's rows in id order, every row or a page (limit above 0); with issuesOnly only
// failed and uncertain rows. Rows whose contact is gone are left out.
Result<QJsonArray> rows(const CampaignContext &context, qint64 campaignId, bool issuesOnly, int limit = 0,
                        int offset = 0);
// {status: count, ..., total, issues} over every row of the campaign.
Result<QJsonObject> statusCounts(const CampaignContext &context, qint64 campaignId);
// The failed and uncertain rows, every uncertain one first, newest first within each.
Result<QJsonArray> deliveryIssues(const CampaignContext &context, qint64 campaignId);
// The attempts of one queue row in attempt order.
Result<QJsonArray> attempts(const CampaignContext &context, qint64 queueId);

} // namespace CampaignQueueReads
