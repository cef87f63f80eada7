#pragma once

// The start-up makes it on the main connection after the shop and initialises it on the first turn
// of the event loop (and again before the integrity audit): sends left in flight by a crashed run
// become "uncertain" (never resent by themselves), rows claimed by a lane go back to "pending", and
// a campaign that was running is paused until the operator resumes it. A campaign whose queue has
// nothing left to send (no pending, retry, leased or sending row) is settled by that recovery and
// by a resume instead: completed, completed with failures, or paused for the review of its
// uncertain rows (the latter only when it was running at the kill), with a `campaign_settled` audit
// row; a recurring series then gets its next occurrence. A restore drops the connection and
// initialises again on the new file.

#include <QList>
#include <QString>
#include <QtGlobal>

class CampaignContext;

// Work that a run left in flight.
namespace CampaignRecovery {
// The schema, then the recovery below, in one transaction that takes the write lock at once:
// the ids of the campaigns that were running go to *interrupted, and each of them gets an
// audit row of what the recovery did. *notice tells the operator of them (empty when none
// was running). False (logged) when the handle is closed or any of it fails.
bool prepare(const CampaignContext &context, QList<qint64> *interrupted, QString *notice);
// At every initialisation, inside its transaction: sends in flight become uncertain (never
// resent by themselves), attempts in flight too, rows claimed by a lane go back to pending,
// and every running campaign is paused. False at the first failed statement.
bool recoverInterrupted(const CampaignContext &context);
// Before the connection is replaced under a running campaign: the same for that campaign,
// in a transaction of its own whose outcome is not examined.
void persistInterruption(const CampaignContext &context, qint64 campaignId);
} // namespace CampaignRecovery
