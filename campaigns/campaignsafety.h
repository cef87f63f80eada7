#pragma once

#include <QJsonObject>

class CampaignContext;

// The measure of one campaign against its safety thresholds: queue counters, rate-limit audit
// rows and the time since a delivery last finished. Reads only.
namespace CampaignSafety {
// The snapshot object; {ok:false[, error]} when the campaign cannot be read, and an object with
// only "error" when a later read fails. runningSinceMs is when the campaign last began to run
// in this program (0 when unknown): the stall clock starts no earlier, so time spent paused
// never counts as a stall.
QJsonObject snapshot(const CampaignContext &context, qint64 campaignId, qint64 runningSinceMs);
// The pause reason of a snapshot: its first reason, or the general warning.
QString pauseReason(const QJsonObject &snapshot);
} // namespace CampaignSafety
