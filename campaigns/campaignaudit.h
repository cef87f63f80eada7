#pragma once

#include <QString>

class CampaignContext;

// The campaign audit trail (campaign_audit). Every row goes through write(); it opens no
// transaction, so inside a caller's transaction the row commits or rolls back with it.
namespace CampaignAudit {
// True when the row speaks of a rate limit: the action names RATE or FLOOD, or the detail
// holds 429, FLOOD, RATE (letter case ignored) or the Persian word for "limited".
bool isRateLimitEvent(const QString &action, const QString &detail);
// Inserts one row stamped with the context's time; false (and a logged warning) when it fails.
bool write(const CampaignContext &context, qint64 campaignId, qint64 contactId, const QString &action,
           const QString &detail, QString *error = nullptr);
} // namespace CampaignAudit
