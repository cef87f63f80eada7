#include "campaigndeliverystate.h"

#include "botapi/ririrovez.h"

void resetLane(ConcurrentLane &lane)
{
    lane.busy = false;
    lane.awaitingPersonalResult = false;
    lane.queueId = 0;
    lane.attemptId = 0;
    lane.contactId = 0;
    lane.endpointId = 0;
    lane.requestId.clear();
    lane.personalRequestId.clear();
    lane.chatId.clear();
    lane.text.clear();
    lane.mediaType.clear();
    lane.mediaPath.clear();
    lane.caption.clear();
}

QString exclusionKey(qint64 queueId, qint64 accountId)
{
    return QStringLiteral("%1|%2").arg(queueId).arg(accountId);
}

void DeliveryRunState::clearSequentialSend()
{
    currentQueueId = 0;
    currentContactId = 0;
    currentAttemptId = 0;
    currentRequestId.clear();
    currentDeliveryChatId.clear();
    sendInFlight = false;
    personalRequestInFlight = false;
    personalSendRequestId.clear();
    personalSendAccepted = false;
    personalSendError.clear();
    personalSendStorageFault = false;
}

void DeliveryRunState::endConcurrentMode()
{
    concurrentMode = false;
    lanes.clear();
    requestLaneIndex.clear();
    laneExclusions.clear();
}
