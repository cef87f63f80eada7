#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class CampaignLanes;
class CampaignPump;

// The results of campaign sends over personal accounts. The account registry's outbox stores
// such a send and hands it to the bridge; its result comes back by polling the outbox every
// second (the pump's send, the lanes' and those of a stopped run) or by the registry's
// delivery signal (the lanes'), and goes to the send it belongs to. It owns the poll timer,
// which runs while some personal send waits for its result.
class CampaignPersonalSends : public QObject
{
    Q_OBJECT

public:
    CampaignPersonalSends(CampaignPump &pump, CampaignLanes &lanes, QObject *parent = nullptr);

    const QTimer &timer() const { return m_timer; }
    // The poll starts (again from now), or runs on when it does.
    void startPolling() { m_timer.start(); }
    void ensurePolling();
    void stopPolling() { m_timer.stop(); }

public slots:
    void pollPersonalCampaignRequest();
    // The registry's delivery result of a personal send.
    void onPersonalDeliveryResult(qlonglong accountId, const QString &requestId, bool success, const QString &messageId,
                                  const QString &error);

private:
    CampaignPump &m_pump;
    CampaignLanes &m_lanes;
    QTimer m_timer;
};
