/*
 * Resets the in-memory records of sends and builds or reads the small texts that sending code
 * compares and stores, none of it touching the database.
 */
#include "campaigndeliverystate.h"

#include "botapi/ririrovez.h"

QString exclusionKey(qint64 queueId, qint64 accountId)
{
    return QStringLiteral("%1|%2").arg(queueId).arg(accountId);
}

void SequentialSend::clear()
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

// settlingLanes is left alone on purpose: its sends still await answers, and dropping them would
// cut the tie to their rows. laneGateStates is kept as well.
void LaneSet::endConcurrentMode()
{
    concurrentMode = false;
    lanes.clear();
    requestLaneIndex.clear();
    laneExclusions.clear();
}

namespace CampaignSend {

QString messageIdOf(const QJsonObject &data)
{
    const QJsonValue value = data.value(QStringLiteral("message_id"));
    // QJsonValue::toString gives an empty text for a number, so a numeric id such as 42 is
    // converted to "42" here; a missing id comes out empty.
    if (value.isDouble())
        return QString::number(value.toInteger());
    return value.toString();
}

bool namesInvalidInput(const QString &errorText)
{
    return errorText.toUpper().contains(QLatin1String("INVALID_INPUT"));
}

QString personalMessageId(const QString &requestId)
{
    return QStringLiteral("personal:%1").arg(requestId);
}

QString personalUnknownText()
{
    return QStringLiteral("نتیجه ارسال حساب شخصی نامشخص است");
}

bool acceptedMediaType(const QString &type)
{
    static const QStringList types{QStringLiteral("Image"), QStringLiteral("Video"), QStringLiteral("Music"),
                                   QStringLiteral("Voice"), QStringLiteral("Gif"),   QStringLiteral("File")};
    return types.contains(type);
}

} // namespace CampaignSend
