#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QString>
#include <optional>

// The BotApiResponse: the one JSON object every Bot API call ends in, and what the signals read
// from it. Statuses are compared exactly; only "OK" is a success.
namespace BotApiResult {

inline const QString Ok = QStringLiteral("OK");
inline const QString NoToken = QStringLiteral("NO_TOKEN");
inline const QString RequestQueueFull = QStringLiteral("REQUEST_QUEUE_FULL");
inline const QString Cancelled = QStringLiteral("CANCELLED");
inline const QString NetworkTimeout = QStringLiteral("NETWORK_TIMEOUT");
inline const QString NetworkError = QStringLiteral("NETWORK_ERROR");
inline const QString InvalidResponse = QStringLiteral("INVALID_RESPONSE");
inline const QString FileError = QStringLiteral("FILE_ERROR");
inline const QString UploadTimeout = QStringLiteral("UPLOAD_TIMEOUT");
inline const QString UploadError = QStringLiteral("UPLOAD_ERROR");
inline const QString UploadInvalidResponse = QStringLiteral("UPLOAD_INVALID_RESPONSE");

// A failure made by the client itself: {status, error}.
QJsonObject localFailure(const QString &status, const QString &error);
// {status "NETWORK_ERROR", error, http_status}.
QJsonObject networkFailure(const QString &error, int httpStatus);

bool isSuccess(const QJsonObject &answer);
// The `data` member when it is an object, otherwise empty.
QJsonObject dataOf(const QJsonObject &answer);
// The whole answer as compact JSON text.
QString rawText(const QJsonObject &answer);
// The status of a failed answer, or "UNKNOWN_ERROR" when it names none: a failure always has a text.
QString failureStatus(const QJsonObject &answer);
// failureStatus, then ": " and the trimmed dev_message, or else the trimmed error.
QString errorText(const QJsonObject &answer);
// A member read as text: empty when it is missing or of another JSON type.
QString textMember(const QJsonObject &object, const QString &key);

// The detail of a failure after a request went out and before its answer came, so that the
// service may have carried it out: "NO_RESPONSE: " and a Persian text, followed by the
// transport's own text in parentheses when it says more than Qt's refusal to post it again.
QString noResponseDetail(QNetworkReply::NetworkError transportError, const QString &transportText);
// Whether a failed call's error text leaves open that the service carried the call out: no
// answer after the request went out, a time-out, an answer that could not be read, or a
// gateway's word that the service behind it did not answer. Such a send must not be repeated
// by the caller on its own.
bool mayHaveArrived(const QString &errorText);

// "HTTP_STATUS_%1[|RETRY_AFTER=%1][|DETAIL=%1]" for an HTTP status above 0, else the detail.
QString networkErrorText(int httpStatus, std::optional<qint64> retryAfterSecs, const QString &detail);
// Seconds to wait from a Retry-After header: a decimal count (negative ones dropped) or an
// HTTP date, rounded up, 0 when already past.
std::optional<qint64> retryAfterSeconds(const QByteArray &header, qint64 nowMs);

} // namespace BotApiResult
