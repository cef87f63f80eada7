#pragma once

// Read-only answers for the dashboard and the campaign page (`CampaignMonitor`,
// `CampaignInsightPages`, forwarded by `CampaignManager`); none writes a row.
//
// - `runtimeDashboardJson` (`campaignruntimedashboard.cpp`): a campaign's progress, rates,
//   estimate, stall clock, reach of its audience, newest events, per-minute trend, accounts and
//   health score. The recent sends, the last delivery and the trend come from
//   `campaignattempttrail.cpp`, which walks the attempts down the index on their finish time and
//   stops once the answer is known (the safety snapshot finds its last delivery the same way);
//   behind more than 20,000 attempts of other campaigns it uses the grouped statements instead. A
//   section whose read fails keeps its neutral value and the answer says `ok` false with the reason
//   in `message`.
//
// - `bench_campaigndashboard` makes a running campaign of 100,000 rows (about 200,000 audit rows)
//   and prints `runtimeDashboardJson` and `campaignSafetySnapshot` beside the same statements on
//   SQLite directly, each statement's share, and what the walked figures cost as joins.

#include "campaignaccountstates.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

class CampaignContext;

// The live status board of one campaign: how far its frozen queue has got, how fast it sends
// and how long the rest will take, whether it stalled, how much of the audience can be reached
// now, the latest audit events, the per-minute trend, its accounts and a health score. Reads
// only, recomputes everything on each call.
namespace CampaignRuntimeDashboard {

// What the manager itself knows of its run, passed through to the answer.
struct Live
{
    bool running = false;
    bool paused = false;
    QString statusText;
    qint64 activeCampaignId = 0;
    // Why due rows of the active campaign wait with no account to take them; empty when none do.
    QString waitingReason;
};

// The answer for the campaign (below 1: the running campaign that started last). apiLoaded as
// CampaignAccountStates::read.
QJsonObject build(const CampaignContext &context, qint64 campaignId, const Live &live,
                  const QHash<qint64, bool> &apiLoaded);

// The health score of the finished figures: 100 less the penalties for uncertain and failed
// rows, rate-limit events, a stall, no ready account while sending, and unreachable members.
int healthScore(double uncertainPercent, double failedPercent, qint64 rateLimitEvents, bool stalled,
                bool sendingWithoutReadyAccount, qint64 selected, qint64 noDestination);

} // namespace CampaignRuntimeDashboard
