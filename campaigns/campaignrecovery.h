#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

class CampaignFrame;

// Work that a run left in flight.
namespace CampaignRecovery {
// The schema, then the recovery below, in one transaction that takes the write lock at once:
// the ids of the campaigns that were running go to *interrupted, and each of them gets an
// audit row of what the recovery did. *notice tells the operator of them (empty when none
// was running). False (logged) when the handle is closed or any of it fails.
bool prepare(const CampaignFrame &frame, QList<qint64> *interrupted, QString *notice);
// At every initialisation, inside its transaction: sends in flight become uncertain (never
// resent by themselves), attempts in flight too, rows claimed by a lane go back to pending,
// and every running campaign is paused. False at the first failed statement.
bool recoverInterrupted(const CampaignFrame &frame);
// Before the connection is replaced under a running campaign: the same for that campaign,
// in a transaction of its own whose outcome is not examined.
void persistInterruption(const CampaignFrame &frame, qint64 campaignId);
} // namespace CampaignRecovery
