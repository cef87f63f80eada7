#pragma once

#include <QtGlobal>

class CampaignFrame;

// Work that a run left in flight. Nothing here writes audit rows.
namespace CampaignRecovery {
// At every initialisation, inside its transaction: sends in flight become uncertain (never
// resent by themselves), attempts in flight too, rows claimed by a lane go back to pending,
// and every running campaign is paused. False at the first failed statement.
bool recoverInterrupted(const CampaignFrame &frame);
// Before the connection is replaced under a running campaign: the same for that campaign,
// in a transaction of its own whose outcome is not examined.
void persistInterruption(const CampaignFrame &frame, qint64 campaignId);
} // namespace CampaignRecovery
