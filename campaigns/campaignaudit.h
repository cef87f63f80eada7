#pragma once

#include <QString>
#include <QStringView>

class CampaignContext;

// The campaign audit trail (campaign_audit). Every row goes through write(); it opens no
// transaction, so inside a caller's transaction the row commits or rolls back with it.
namespace CampaignAudit {
// True when the text carries the HTTP status 429 as the services and the transports write it
// ("HTTP_STATUS_429", "http 429: ...", "429 Too Many Requests", "code=429", "\"error_code\":429"),
// not as digits of a longer number, the value of another key ("queue_id=429") or an id alone.
bool holdsStatus429(QStringView text);
// True when the row speaks of a rate limit: the action names RATE or FLOOD, or the detail
// holds the status 429, FLOOD, RATE (letter case ignored) or the Persian word for "limited".
bool isRateLimitEvent(const QString &action, const QString &detail);
// Inserts one row stamped with the context's time; false (and a logged warning) when it fails.
bool write(const CampaignContext &context, qint64 campaignId, qint64 contactId, const QString &action,
           const QString &detail, QString *error = nullptr);
} // namespace CampaignAudit
