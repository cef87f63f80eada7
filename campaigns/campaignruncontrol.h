#pragma once

#include <QJsonObject>
#include <QString>

class CampaignApproval;
class CampaignCompletion;
class CampaignContext;
class CampaignLanes;
class CampaignPersonalSends;
class CampaignPump;
class CampaignRunState;
class CampaignSafetyWatch;
class CampaignSenderChoice;
class CampaignSendPolicy;

// Start, pause, resume and emergency stop of a campaign. They set the run state and the audit
// rows, and drive the senders only through their seams: the sender choice, the lanes (with an
// account registry) or the pump (without), the safety watch and the personal poll.
class CampaignRunControl
{
public:
    struct Parts
    {
        CampaignApproval &approval;
        const CampaignSendPolicy &sendPolicy;
        CampaignSenderChoice &senderChoice;
        CampaignPump &pump;
        CampaignLanes &lanes;
        CampaignPersonalSends &personalSends;
        CampaignSafetyWatch &safety;
        CampaignCompletion &completion;
    };
    CampaignRunControl(CampaignContext &context, CampaignRunState &state, Parts parts);

    bool startCampaign(qlonglong campaignId, int pacingMilliseconds = 5000);
    bool startCampaignInternal(qlonglong campaignId, int pacingMilliseconds, bool allowScheduled);
    // A start is under way: a second one, from whatever the first one set off, is refused.
    bool starting() const { return m_starting; }
    // The active run; the forms with an id act only on that campaign and answer
    // {ok, campaign_id, status, message} or {ok:false, error}.
    void pause();
    QJsonObject pauseCampaign(qlonglong campaignId);
    void resume();
    bool resumeCampaign(qlonglong campaignId);
    void emergencyStop();
    QJsonObject emergencyStopCampaign(qlonglong campaignId);

    // The fixed sender account while no run chooses one per row; ignored while a run or a send
    // is under way.
    void setAccountContext(qlonglong accountId);
    // A run or a send is under way.
    bool busy() const;

private:
    // One lane per sending account; the pump stays idle. False when the lanes cannot start.
    bool startLanes(qint64 campaignId, bool acceptWaits);
    // The run is marked running but its lanes could not be made: it is paused again, without
    // audit row; false.
    bool lanesNotStarted(qint64 campaignId, const QString &statusText);
    // The sequential form of the emergency stop, on a campaign with no lanes.
    QJsonObject stopSequential(qint64 campaignId, bool activeRun);
    static QJsonObject runAnswer(qint64 campaignId, const QString &status, const QString &message);
    // A refused run change: the text becomes the status line and the failure answer.
    QJsonObject refuseRun(const QString &text, bool busy = false);

    CampaignContext &m_context;
    CampaignRunState &m_state;
    CampaignApproval &m_approval;
    const CampaignSendPolicy &m_sendPolicy;
    CampaignSenderChoice &m_senderChoice;
    CampaignPump &m_pump;
    CampaignLanes &m_lanes;
    CampaignPersonalSends &m_personalSends;
    CampaignSafetyWatch &m_safety;
    CampaignCompletion &m_completion;
    bool m_starting = false;
};
