#pragma once

#include "campaignmeasures.h"
#include "database/result.h"

#include <QObject>
#include <QString>

class CampaignContext;
class CampaignRunState;
class CampaignSafetyWatch;

// The end of a campaign whose queue has nothing left to send: completed,
// completed_with_failures, or paused for the review of its uncertain rows, from the queue's
// counts. The pump and the lanes ask it when they find nothing due, a resume and the
// start-up's recovery when they find a drained queue.
class CampaignCompletion : public QObject
{
    Q_OBJECT

public:
    CampaignCompletion(CampaignContext &context, CampaignRunState &state, CampaignSafetyWatch &safety,
                       QObject *parent = nullptr);

    // Completes, fails safe or pauses the active campaign once nothing is left to send.
    void checkCampaignCompletion();
    // Writes the end of a drained campaign from its queue's counts (audited and in one
    // transaction when settledBy is given) and, for the active run, its run state and status
    // text. False when an audited change could not be stored.
    bool finishDrainedCampaign(qint64 campaignId, const CampaignMeasures::QueueCounts &counts,
                               const QString &settledBy);
    // A campaign whose queue holds rows but none pending, retry, leased or sending is settled
    // as the run's own completion would, with an audit row naming who found it ("recovery",
    // "resume"). Answers the status it has now, empty when rows are still open, failed when the
    // queue cannot be read or the change not stored.
    Result<QString> settleDrainedCampaign(qint64 campaignId, const QString &settledBy);

signals:
    // The active run ends here: its lanes go with it.
    void activeRunEnding();
    // The campaign completed (with or without failures); a series makes its next occurrence.
    void completed(qint64 campaignId);

private:
    CampaignContext &m_context;
    CampaignRunState &m_state;
    CampaignSafetyWatch &m_safety;
};
