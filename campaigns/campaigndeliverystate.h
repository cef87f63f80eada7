#pragma once

#include "concurrentlane.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

// What ties a send in flight back to its queue row, in memory only: after a restart the
// start-up recovery settles the rows that were left sending or leased. Each record has one
// owner among the run's parts.

// "%1|%2" of a queue row and an account, the entries of both exclusion sets.
QString exclusionKey(qint64 queueId, qint64 accountId);

// The sequential pump's one send, and the outbox's side of it when it goes over a personal
// account. The pump owns it.
struct SequentialSend
{
    qint64 currentQueueId = 0;
    qint64 currentContactId = 0;
    qint64 currentAttemptId = 0;
    QString currentRequestId;
    QString currentDeliveryChatId;
    bool sendInFlight = false;

    bool personalRequestInFlight = false;
    QString personalSendRequestId;
    bool personalSendAccepted = false;
    QString personalSendError;
    bool personalSendStorageFault = false;

    // The send in flight and the personal send are forgotten.
    void clear();
};

// The sequential pump's sender: the fixed account, or one chosen for each row. The sender
// choice owns it.
struct PumpSender
{
    qint64 senderAccountId = 0;
    bool senderChosenPerRow = false;
    // Row and account pairs (exclusionKey) whose route failed: the row goes to another account.
    QSet<QString> routeExclusions;
};

// The concurrent mode: one lane per sending account. The lane pool owns it.
struct LaneSet
{
    bool concurrentMode = false;
    QHash<qint64, ConcurrentLane> lanes;
    QHash<QString, qint64> requestLaneIndex;
    QSet<QString> laneExclusions;
    QHash<qint64, QString> laneGateStates;
    // Sends of a stopped run whose answers are still on their way, by attempt id: their rows
    // stay sending until the answer is stored, like any other outcome.
    QHash<qint64, ConcurrentLane> settlingLanes;

    // The concurrent mode ends with its lanes, request map and exclusions.
    void endConcurrentMode();
};

// What the pump and the lanes read alike in the answers to their sends.
namespace CampaignSend {
// The message id of a Bot API answer, which the service writes as a number or as text.
QString messageIdOf(const QJsonObject &data);
// The error text names the service's INVALID_INPUT (a route this account cannot use).
bool namesInvalidInput(const QString &errorText);
// The message id stored for a personal send: "personal:" and its request id.
QString personalMessageId(const QString &requestId);
// The text of a personal result that said nothing of the send.
QString personalUnknownText();
// The media types a Bot API send takes: Image, Video, Music, Voice, Gif, File (case-sensitive).
bool acceptedMediaType(const QString &type);
} // namespace CampaignSend
