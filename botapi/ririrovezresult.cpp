/*
 * Builds the JSON answers for calls that fail on the client's side, reads status, data and texts
 * out of an answer, and turns a failure into one line of error text. That text is all
 * mayHaveArrived has to go by, so the markers written by noResponseDetail and networkErrorText,
 * and the status errorText puts first, must stay in step with what it looks for. Nothing here
 * keeps state between calls; the clock for Retry-After comes from the caller.
 */
#include "ririrovezresult.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>

namespace BotApiResult {

QJsonObject localFailure(const QString &status, const QString &error)
{
    return QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("error"), error}};
}

QJsonObject networkFailure(const QString &error, int httpStatus)
{
    QJsonObject answer = localFailure(NetworkError, error);
    answer.insert(QStringLiteral("http_status"), httpStatus);
    return answer;
}

QString textMember(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString();
}

bool isSuccess(const QJsonObject &answer)
{
    return textMember(answer, QStringLiteral("status")) == Ok;
}

QJsonObject dataOf(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("data")).toObject();
}

QString rawText(const QJsonObject &answer)
{
    return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

QString failureStatus(const QJsonObject &answer)
{
    const QString status = textMember(answer, QStringLiteral("status"));
    return status.isEmpty() ? QStringLiteral("UNKNOWN_ERROR") : status;
}

QString errorText(const QJsonObject &answer)
{
    QString text = failureStatus(answer);
    const QString devMessage = textMember(answer, QStringLiteral("dev_message")).trimmed();
    const QString error = textMember(answer, QStringLiteral("error")).trimmed();
    // dev_message wins over error. Both were trimmed first, so a text of blanks counts as missing
    // and leaves no bare colon after the status.
    if (!devMessage.isEmpty())
        text += QStringLiteral(": ") + devMessage;
    else if (!error.isEmpty())
        text += QStringLiteral(": ") + error;
    return text;
}

QString noResponseDetail(QNetworkReply::NetworkError transportError, const QString &transportText)
{
    QString text = QStringLiteral("NO_RESPONSE: اتصال پس از ارسال درخواست و پیش از رسیدن پاسخ قطع شد؛ "
                                  "ممکن است سرویس آن را انجام داده باشد");
    // Qt's refusal to post the request again comes with no text of its own ("Unknown error").
    if (transportError != QNetworkReply::ContentReSendError && !transportText.trimmed().isEmpty())
        text += QStringLiteral(" (%1)").arg(transportText.trimmed());
    return text;
}

bool mayHaveArrived(const QString &errorText)
{
    const QString text = errorText.trimmed().toUpper();
    // The two statuses are matched at the start only, so that UPLOAD_INVALID_RESPONSE does not
    // pass for INVALID_RESPONSE. The other markers may follow a status, as in "NETWORK_ERROR:
    // HTTP_STATUS_502|DETAIL=...", and are therefore looked for anywhere.
    return text.contains(QLatin1String("NO_RESPONSE")) || text.startsWith(NetworkTimeout) ||
           text.startsWith(InvalidResponse) || text.contains(QLatin1String("HTTP_STATUS_502")) ||
           text.contains(QLatin1String("HTTP_STATUS_504"));
}

QString networkErrorText(int httpStatus, std::optional<qint64> retryAfterSecs, const QString &detail)
{
    if (httpStatus <= 0)
        return detail;
    QString text = QStringLiteral("HTTP_STATUS_%1").arg(httpStatus);
    if (retryAfterSecs && *retryAfterSecs >= 0)
        text += QStringLiteral("|RETRY_AFTER=%1").arg(*retryAfterSecs);
    if (!detail.isEmpty())
        text += QStringLiteral("|DETAIL=%1").arg(detail);
    return text;
}

std::optional<qint64> retryAfterSeconds(const QByteArray &header, qint64 nowMs)
{
    const QString text = QString::fromLatin1(header).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qint64 seconds = text.toLongLong(&isNumber, 10);
    if (isNumber) {
        if (seconds < 0)
            return std::nullopt;
        return seconds;
    }
    // HTTP dates name their zone "GMT", which Qt's RFC 2822 reader does not take; the numeric
    // zone means the same.
    QString dateText = text;
    // Only a zone at the very end is replaced: "Sun, 06 Nov 1994 08:49:37 GMT" becomes "Sun, 06
    // Nov 1994 08:49:37 +0000".
    static const QRegularExpression gmtZone(QStringLiteral("\\s(GMT|UTC|UT)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    dateText.replace(gmtZone, QStringLiteral(" +0000"));
    const QDateTime when = QDateTime::fromString(dateText, Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    const qint64 delta = when.toMSecsSinceEpoch() - nowMs;
    // Rounded up so that the wait does not end before the date: 1 ms and 1000 ms both give 1, 1001
    // ms gives 2. A date 5 s in the past gives -4 here and 0 below.
    const qint64 rounded = (delta + 999) / 1000;
    return rounded > 0 ? rounded : 0;
}

} // namespace BotApiResult
