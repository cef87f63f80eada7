#pragma once

#include "campaigndeliverystate.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class CampaignContext;
class CampaignRoutes;
class CampaignRunState;
class CampaignSendPolicy;
class CampaignSenders;
class RiriroVez;

// One account that passed every filter of the per-row sender choice.
struct SenderCandidate
{
    qint64 accountId = 0;
    QString providerType;
    // The account's last send (stored time text), empty when it never sent.
    QString lastSentAt;
    // The smaller of the daily and the campaign remainder; the largest int when both are open.
    int remainingCapacity = 0;
};

// The order of the choice: more remaining capacity first, then an account that never sent,
// then the older last send. Equal candidates are not ordered.
bool senderCandidateLess(const SenderCandidate &a, const SenderCandidate &b);

// The sequential pump's sender: the fixed account the operator chose with its Bot API client
// (setApi), or, with an account registry, the account chosen for each row, whose route is
// written into the row and whose client is attached for that row only. It owns the sender,
// the attached client and the routes that failed for a row. Who hears the client's answers is
// not its concern: it tells clientChanged.
class CampaignSenderChoice : public QObject
{
    Q_OBJECT

public:
    CampaignSenderChoice(CampaignContext &context, const CampaignSendPolicy &sendPolicy, CampaignRoutes &routes,
                         CampaignRunState &state, QObject *parent = nullptr);

    PumpSender &sender() { return m_sender; }
    const PumpSender &sender() const { return m_sender; }
    qint64 accountId() const { return m_sender.senderAccountId; }
    bool chosenPerRow() const { return m_sender.senderChosenPerRow; }

    // The attached Bot API client (null for none); a non-client object is refused.
    void setApi(QObject *apiObject);
    QObject *api() const { return m_api.data(); }
    RiriroVez *client() const;
    // A client is attached and has a token.
    bool clientReady() const;

    // The operator's fixed sender while nothing runs; stateChanged when it changed.
    void setFixedSender(qint64 accountId);
    // A run chooses its sender per row (with a registry) or keeps the fixed one.
    void setPerRow(bool perRow) { m_sender.senderChosenPerRow = perRow; }
    // A new run forgets the route failures of the one before.
    void clearRouteExclusions() { m_sender.routeExclusions.clear(); }
    // The sender and its client are let go.
    void drop();
    // A sender chosen for one row is let go after it; a fixed sender stays.
    void releaseRowSender();

    // The best account to send the queue row (pending or retry) of the campaign: its route is
    // written into the row, it becomes the sender and a bot's client is attached. With queueId
    // 0 only whether some account could send now. On refusal *error is "WAIT:" and the text of
    // the account that waits least, with its wait in *waitMs, or the reason.
    bool selectSenderAccount(qint64 queueId, qint64 campaignId, QString *error = nullptr, int *waitMs = nullptr);
    // Whether the run could get a sender now: a registry account, or the fixed bot sender.
    bool readyFor(qint64 campaignId);

    // The row's route through the account failed: another account gets it.
    void excludeRoute(qint64 queueId, qint64 accountId);
    // The row was handed back after a failed route.
    bool routeExcluded(qint64 queueId) const;

    // The newest active endpoint of a contact for an account; for a bot only one whose chat id
    // a bot can address. Id 0 and no chat id when there is none (or the read fails).
    struct Endpoint
    {
        qint64 id = 0;
        QString chatId;
    };
    Endpoint newestEndpoint(qint64 contactId, qint64 accountId, bool botOnly) const;

signals:
    // Another client (or none) is attached.
    void clientChanged(RiriroVez *client);

private:
    // What the choice is for: the campaign's connection mode and media, and the row's contact.
    struct SenderTarget
    {
        QString mode = QStringLiteral("pool");
        QString mediaType;
        qint64 contactId = 0;
        QString contactChat;
    };
    // The soonest end of the waits that held accounts back.
    struct SenderWait
    {
        bool seen = false;
        QString reason;
        int shortestMs = 0;
    };
    // False when the row (queueId > 0) is no longer due.
    bool readTarget(qint64 queueId, qint64 campaignId, SenderTarget *target) const;
    // A count of the walk; 0 when it cannot be read.
    qint64 countOf(const QString &sql, const QVariantList &values) const;
    // The account has a route to the row's recipient that is not out of use.
    bool reachesRow(qint64 accountId, bool bot, const SenderTarget &target) const;
    // The accounts that may take the row now, with room left; the waits of the others in *wait.
    QList<SenderCandidate> senderCandidates(qint64 queueId, qint64 campaignId, const SenderTarget &target,
                                            CampaignSenders &senders, SenderWait *wait) const;
    // The row goes to the chosen account with its destination and endpoint.
    bool assignChosen(qint64 queueId, qint64 campaignId, const SenderCandidate &chosen, SenderTarget &target,
                      QString *error);

    CampaignContext &m_context;
    const CampaignSendPolicy &m_sendPolicy;
    CampaignRoutes &m_routes;
    CampaignRunState &m_state;
    PumpSender m_sender;
    QPointer<QObject> m_api;
};
