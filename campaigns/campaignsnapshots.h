#pragma once

#include <QJsonObject>

class CampaignContext;

// What the scheduler panel shows: the scheduled campaigns that wait and are due, and per
// campaign what a resume or the next scheduler tick would pick up. Reads only.
namespace CampaignSnapshots {

// The waiting and due scheduled campaigns and the next of them, as of nowIso (the stored form):
// {ok, scheduled_count, due_count, next_campaign_id, next_scheduled_at, next_scheduled_at_jalali}
// or {ok:false, error}.
QJsonObject scheduled(const CampaignContext &context, const QString &nowIso);
// Per campaign (every one for an id below 1), newest first: its waiting, in-flight, uncertain,
// sent and retry rows, retries due as of nowIso. {ok, campaign_id, campaigns} or {ok:false, error}.
QJsonObject recovery(const CampaignContext &context, qint64 campaignId, const QString &nowIso);

} // namespace CampaignSnapshots
