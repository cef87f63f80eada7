#pragma once

#include <QString>

class CampaignContext;

namespace CampaignAttemptStart {

// The attempt of one row begins: the row 'sending', its attempt row and the audit row in one
// transaction, or nothing (false with *error). Inside a transaction of the caller's, a
// savepoint of it.
bool begin(const CampaignContext &context, qint64 queueId, qint64 contactId, qint64 campaignId, qint64 accountId,
           qint64 endpointId, const QString &destination, const QString &requestId, qint64 *attemptId, QString *error);

} // namespace CampaignAttemptStart
