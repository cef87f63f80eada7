/*
 * Routes the answers of bot clients to whichever part of the campaign is waiting for them. The
 * chosen sender's client and the lanes' clients feed the same two slots, which pass their work
 * through m_answers. When its turn comes, an answer is offered to the lanes first and goes to the
 * pump if they do not take it.
 */
#include "campaignbotanswers.h"

#include "botapi/ririrovez.h"
#include "campaignlanes.h"
#include "campaignpump.h"
#include "campaignsenderchoice.h"

CampaignBotAnswers::CampaignBotAnswers(CampaignSenderChoice &senderChoice, CampaignPump &pump, CampaignLanes &lanes,
                                       WriteTurn::HeldElsewhere writeLockHeldElsewhere, QObject *parent)
    : QObject(parent), m_pump(pump), m_lanes(lanes), m_answers(std::move(writeLockHeldElsewhere))
{
    connect(&senderChoice, &CampaignSenderChoice::clientChanged, this, &CampaignBotAnswers::attach);
    connect(&lanes, &CampaignLanes::clientAdded, this, &CampaignBotAnswers::listenForLane);
}

CampaignBotAnswers::~CampaignBotAnswers()
{
    // The work that held the lock has been stopped by now: the outcomes are written before the
    // lanes and the pump go.
    m_answers.runAllNow();
}

void CampaignBotAnswers::attach(RiriroVez *client)
{
    // Disconnects by stored handle, not by client, so connections made in listenForLane() survive
    // a change of sender.
    for (const QMetaObject::Connection &connection : std::as_const(m_attached))
        disconnect(connection);
    m_attached.clear();
    if (!client)
        return;
    // Direct connections run the slot inside the client's emit, before it returns.
    m_attached = {
        connect(client, &RiriroVez::apiResponseTracked, this, &CampaignBotAnswers::onApiResponse, Qt::DirectConnection),
        connect(client, &RiriroVez::fileSentTracked, this, &CampaignBotAnswers::onFileSentTracked,
                Qt::DirectConnection)};
}

void CampaignBotAnswers::listenForLane(RiriroVez *client)
{
    // Destroyed clients leave null pointers behind, dropped here. The check that follows prevents
    // a second connection, which would deliver each answer twice.
    m_laneClients.removeIf([](const QPointer<QObject> &known) { return known.isNull(); });
    if (m_laneClients.contains(client))
        return;
    m_laneClients.append(client);
    connect(client, &RiriroVez::apiResponseTracked, this, &CampaignBotAnswers::onApiResponse);
    connect(client, &RiriroVez::fileSentTracked, this, &CampaignBotAnswers::onFileSentTracked);
}

void CampaignBotAnswers::forgetClient(QObject *client)
{
    if (!client)
        return;
    // Cuts every signal from this client to this object, whichever method connected it.
    disconnect(client, nullptr, this, nullptr);
    m_attached.clear();
    m_laneClients.removeAll(client);
}

void CampaignBotAnswers::onApiResponse(const QString &requestId, const QString &method, bool success,
                                       const QJsonObject &data, const QString &raw, const QString &error)
{
    Q_UNUSED(raw)
    m_answers.inTurn([this, requestId, method, success, data, error] {
        if (!m_lanes.takeBotAnswer(requestId, method, success, data, error))
            m_pump.takeBotAnswer(requestId, method, success, data, error);
    });
}

void CampaignBotAnswers::onFileSentTracked(const QString &requestId, bool success, const QString &messageIdOrError)
{
    // The arguments are captured by copy, since the work may run after the signal's references
    // have gone.
    m_answers.inTurn([this, requestId, success, messageIdOrError] {
        if (!m_lanes.takeFileAnswer(requestId, success, messageIdOrError))
            m_pump.takeFileAnswer(requestId, success, messageIdOrError);
    });
}
