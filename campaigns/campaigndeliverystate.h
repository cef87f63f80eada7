#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

class RiriroVez;

// What ties a send in flight back to its queue row, in memory only: after a restart the
// start-up recovery settles the rows that were left sending or leased.

// One per sending account in the concurrent mode.
struct ConcurrentLane
{
    qint64 accountId = 0;
    qint64 campaignId = 0;
    qint64 queueId = 0;
    qint64 attemptId = 0;
    qint64 contactId = 0;
    qint64 endpointId = 0;
    QString providerType;
    QString requestId;
    QString personalRequestId;
    QString chatId;
    QString text;
    QString mediaType;
    QString mediaPath;
    QString caption;
    bool busy = false;
    bool awaitingPersonalResult = false;
    qint64 nextSendAtMs = 0;
    QPointer<RiriroVez> api;
};

// Clears what describes the held row; the account, campaign, provider, pacing and client stay.
void resetLane(ConcurrentLane &lane);

// "%1|%2" of a queue row and an account, the entries of both exclusion sets.
QString exclusionKey(qint64 queueId, qint64 accountId);

struct DeliveryRunState
{
    // The sequential pump's one send.
    qint64 currentQueueId = 0;
    qint64 currentContactId = 0;
    qint64 currentAttemptId = 0;
    QString currentRequestId;
    QString currentDeliveryChatId;
    bool sendInFlight = false;
    qint64 senderAccountId = 0;
    bool senderChosenPerRow = false;
    QSet<QString> routeExclusions;

    // The sequential pump's personal-account send.
    bool personalRequestInFlight = false;
    QString personalSendRequestId;
    bool personalSendAccepted = false;
    QString personalSendError;
    bool personalSendStorageFault = false;

    // The concurrent lanes.
    bool concurrentMode = false;
    QHash<qint64, ConcurrentLane> lanes;
    QHash<QString, qint64> requestLaneIndex;
    QSet<QString> laneExclusions;
    QHash<qint64, QString> laneGateStates;
    // Sends of a stopped run whose answers are still on their way, by attempt id: their rows
    // stay sending until the answer is stored, like any other outcome.
    QHash<qint64, ConcurrentLane> settlingLanes;

    // The sequential send in flight and the personal send are forgotten.
    void clearSequentialSend();
    // The concurrent mode ends with its lanes, request map and exclusions.
    void endConcurrentMode();
};
