#pragma once

#include "database/result.h"

#include <QList>
#include <QString>

class CampaignContext;

// The newest finished delivery attempts of one campaign: the sent ones since a time, the latest
// of any status and the latest minutes with their counts. Attempts carry no campaign id, so a
// count over the campaign joins every one of its queue rows; this walks the attempts from the
// newest down instead and stops as soon as the answer is known, which for the campaign that
// sends now is after a few rows. A walk that meets too many attempts of other campaigns gives
// way to the grouped statements, so no case costs much more than those.
namespace CampaignAttemptTrail {

struct Minute
{
    QString bucket; // the first 16 characters of finished_at
    qint64 sent = 0;
    qint64 failed = 0;
    qint64 uncertain = 0;
};

struct Trail
{
    qint64 sentSince = 0;  // sent attempts finished at or after the given time
    QString lastSentSince; // the newest of them, empty when none
    QString lastFinished;  // the newest finished attempt of any status, empty when none
    QList<Minute> minutes; // newest first, at most the number asked for
};

// sinceIso empty: no sent count. minutes 0: no minutes.
Result<Trail> read(const CampaignContext &context, qint64 campaignId, const QString &sinceIso, int minutes);

} // namespace CampaignAttemptTrail
