#pragma once

#include "database/writeturn.h"

#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class CampaignLanes;
class CampaignPump;
class CampaignSenderChoice;
class RiriroVez;

// The Bot API clients' answers to campaign sends: the client the sender choice attached and
// every lane's client are heard, each answer goes to the lane whose send it is, else to the
// pump's send in flight. Answers of other callers of the same clients (the bot pages) match
// nothing and are ignored without a word. It owns the connections to the clients.
// Each answer's outcome is written, so an answer that comes while a worker holds the write lock
// (an approval, a select-all of another campaign) waits for it, in order, rather than holding
// the window's thread in SQLite's busy handler; those still waiting when it goes are settled
// then.
class CampaignBotAnswers : public QObject
{
    Q_OBJECT

public:
    CampaignBotAnswers(CampaignSenderChoice &senderChoice, CampaignPump &pump, CampaignLanes &lanes,
                       WriteTurn::HeldElsewhere writeLockHeldElsewhere, QObject *parent = nullptr);
    ~CampaignBotAnswers() override;

    // Answers that came while a worker held the write lock, waiting for it.
    int answersWaiting() const { return m_answers.waiting(); }

    // The client is heard no more, by the pump's side or the lanes' (a database swap).
    void forgetClient(QObject *client);

public slots:
    void onApiResponse(const QString &requestId, const QString &method, bool success, const QJsonObject &data,
                       const QString &raw, const QString &error);
    void onFileSentTracked(const QString &requestId, bool success, const QString &messageIdOrError);

private:
    // Only what this attachment made goes: the same client may carry a lane's sends, whose
    // answers must still arrive after the sender choice has let the client go.
    void attach(RiriroVez *client);
    // A lane's client is heard once, whatever the sender choice attaches or detaches.
    void listenForLane(RiriroVez *client);

    CampaignPump &m_pump;
    CampaignLanes &m_lanes;
    // Each answer settled after those held before it, once no worker holds the lock.
    WriteQueue m_answers;
    QList<QMetaObject::Connection> m_attached;
    QList<QPointer<QObject>> m_laneClients;
};
