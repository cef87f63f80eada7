#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class CampaignApproval;
class CampaignCompletion;
class CampaignDeletion;
class CampaignContext;
class CampaignPump;
class CampaignRunControl;
class CampaignRunState;
class CampaignSenderChoice;
class RiriroVez;

// The schedules: one-off start times, the scheduler pass that starts due campaigns (every
// 10 s through the time scale, and at once after a change), and the series of a recurring
// campaign, whose next occurrence is cloned, approved and scheduled when the previous one
// completes. After the start-up's recovery it also settles what a closed program left
// unfinished: drained paused campaigns and series whose next occurrence was never made. The
// date arithmetic is CampaignCalendar's. It owns the scheduler timer.
class CampaignScheduler : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        CampaignApproval &approval;
        CampaignDeletion &deletion;
        CampaignRunControl &control;
        CampaignCompletion &completion;
        CampaignSenderChoice &senderChoice;
        const CampaignPump &pump;
    };
    // ready makes the schema ready when it is not (the face's initialisation).
    CampaignScheduler(CampaignContext &context, CampaignRunState &state, Parts parts, std::function<bool()> ready,
                      QObject *parent = nullptr);

    const QTimer &timer() const { return m_timer; }

    // After the recovery: every paused campaign whose queue is drained is settled; one that
    // waits for the review of uncertain rows only when the recovery has just paused it. A
    // finished occurrence of a series whose next one was never (or only partly) made gets it.
    // Then the scheduler runs.
    void afterInitialize(const QList<qint64> &interrupted);
    // The scheduler stops (the database goes).
    void stop() { m_timer.stop(); }

    bool scheduleCampaign(qlonglong campaignId, const QString &isoDateTime);
    bool cancelScheduledCampaign(qlonglong campaignId);
    bool startScheduledCampaignNow(qlonglong campaignId);
    bool scheduleRecurringCampaign(qlonglong campaignId, const QString &isoDateTime, const QString &recurrenceType,
                                   int interval = 1, const QString &daysOfWeek = QString(),
                                   const QString &recurrenceEndIso = QString());
    bool cancelRecurringCampaign(qlonglong campaignId);
    // The id of the next occurrence made of a completed campaign of a series, or 0.
    qlonglong scheduleNextRecurrence(qlonglong campaignId);

public slots:
    void processScheduledCampaigns();

private:
    // The due campaigns of a pass, examined while the pass holds the write lock.
    void examineDueCampaigns();
    // The scheduler pass, run from the event loop rather than inside the caller.
    void queueSchedulerPass();
    // Queued: a client attached while a start chooses its sender must not start another
    // campaign from inside that start.
    void clientAttached(RiriroVez *client);
    void settleDrainedCampaigns(const QList<qint64> &interrupted);

    CampaignContext &m_context;
    CampaignRunState &m_state;
    CampaignApproval &m_approval;
    CampaignDeletion &m_deletion;
    CampaignRunControl &m_control;
    CampaignCompletion &m_completion;
    CampaignSenderChoice &m_senderChoice;
    const CampaignPump &m_pump;
    std::function<bool()> m_ready;
    bool m_passQueued = false;
    QTimer m_timer;
};
