#pragma once

// `RiriroVez` is the queued client of the Rubika Bot API; its limits on how long a call or an
// upload may take go through `TimeScale::scaledLimit`, so that tests shorten them, though never
// below 2 s. The bot token never appears in a log line or an error text; it reads "[REDACTED]". A
// base-address override by the environment that is a plain `http://` address of a host other than a
// loopback one (127.0.0.0/8, ::1, localhost) is ignored with a warning.
//
// A call that changes something on the service (every method but the "get..." reads and
// `requestSendFile`, and the upload) is posted at most once. Qt 6.4 posts a request a second time
// by itself when its connection closes before the answer starts (a peer that read it and dropped
// the connection gets it twice); its body is therefore a `SendOnceBody` (`base/sendoncebody.h`),
// which Qt cannot rewind once a byte of it left, so the call fails with `NETWORK_ERROR`
// (`UPLOAD_ERROR` for an upload) whose detail begins "NO_RESPONSE". Such a send may have been
// delivered: `BotApiResult::mayHaveArrived` tells a caller not to repeat it (the campaign queue
// makes the row "uncertain", scheduled messages and daily reports move on, the bot pages say that
// the outcome is unknown). Reads keep Qt's second post. `bench_ririrovez` prints calls per second
// through `RiriroVez` beside a bare `QNetworkAccessManager`, and peak memory.

#include "botapi/outgoingpayload.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class Clock;
class QNetworkAccessManager;
class QNetworkReply;

// RiriroVez: the client of the Rubika Bot API. One object per bot token; clients share nothing.
//
// Interface for the rest of the program:
// - Base address: the build setting KORVANE_BOTAPI_BASE_URL ("https://botapi.rubika.ir/v3"),
//   overridden at run time by the environment variable of the same name (plain http only for
//   loopback hosts). Fixed when the client is constructed; see baseUrl().
// - Every call ends in exactly one BotApiResponse, a JSON object (see ririrovezresult.h): the
//   service's own answer, or a local failure {status, error[, http_status]} with the status
//   NO_TOKEN, REQUEST_QUEUE_FULL, CANCELLED, NETWORK_TIMEOUT, NETWORK_ERROR, INVALID_RESPONSE,
//   FILE_ERROR, UPLOAD_TIMEOUT, UPLOAD_ERROR or UPLOAD_INVALID_RESPONSE.
// - enqueueRequest(method, payload, handler, requestId) is the raw entry (no digit
//   normalisation, no signals); the handler may run before enqueueRequest returns (NO_TOKEN,
//   REQUEST_QUEUE_FULL) or during a cancellation (CANCELLED), otherwise later from the event
//   loop. callApi / callApiWithId / callApiInternal normalise the payload and answer through
//   the signals apiResponse, apiResponseTracked and the method's own signal.
// - At most 8 calls in flight (uploads included) and 256 waiting; calls time out after
//   TimeScale::scaledLimit(20000) ms, uploads after TimeScale::scaledLimit(120000) ms.
// - setBotToken with another token, or cancelAllRequests, answers everything pending
//   "CANCELLED"; nothing started under the old token is answered afterwards.
//   cancelRequestsById cancels the waiting calls and one in-flight call of that request id.
// - redactToken replaces the token (also in its URL-encoded forms) by "[REDACTED]"; every log
//   line of the client goes through it.
// - A call that changes something on the service (see isResendable) is posted at most once:
//   when its connection breaks after the request went out and before the answer, it ends in
//   NETWORK_ERROR (UPLOAD_ERROR for an upload) whose detail begins "NO_RESPONSE", and the
//   caller must treat the outcome as unknown (BotApiResult::mayHaveArrived), not repeat it.
class RiriroVez : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString botToken READ botToken WRITE setBotToken NOTIFY botTokenChanged)

public:
    using Completion = std::function<void(const QJsonObject &)>;

    static constexpr int maxInFlight = 8;
    static constexpr int maxWaiting = 256;
    static constexpr int requestTimeoutMs = 20000;
    static constexpr int uploadTimeoutMs = 120000;

    explicit RiriroVez(QObject *parent = nullptr);
    ~RiriroVez() override;

    QString botToken() const { return m_botToken; }
    void setBotToken(const QString &token);

    // Whether the network layer may post a call of the method again when its connection breaks
    // before the answer: reads ("get..." methods) and the request for an upload address, which
    // change nothing anybody sees. Every other method (sends, edits, deletions, bans, settings,
    // and any name not known here) is posted at most once, as are uploads.
    static bool isResendable(const QString &method);

    // The address calls go to, without trailing slash (path ends in "/v3").
    QString baseUrl() const { return m_baseUrl; }
    // The build setting, unless KORVANE_BOTAPI_BASE_URL names an acceptable override.
    static QString resolveBaseUrl();

    // The single entry into the queue; see the comment above the class.
    void enqueueRequest(const QString &method, const QJsonObject &payload, Completion handler,
                        const QString &requestId = QString());
    Q_INVOKABLE void cancelAllRequests();
    Q_INVOKABLE void cancelRequestsById(const QString &requestId);
    Q_INVOKABLE QString redactToken(const QString &text) const;

    int activeRequestCount() const { return int(m_inFlight.size()); }
    int waitingRequestCount() const { return int(m_waiting.size()); }

    // Time for the start marks and the Retry-After date; the system clock unless a test sets one.
    void setClock(Clock *clock);

    // Outgoing-text normalisation (digits become Persian outside web addresses and code spans).
    static QString normalizeDigits(const QString &text) { return OutgoingPayload::normalizeDigits(text); }
    static QJsonObject normalizePayload(const QJsonObject &payload)
    {
        return OutgoingPayload::normalizePayload(payload);
    }
    static QJsonArray normalizeKeypad(const QJsonArray &rows) { return OutgoingPayload::normalizeKeypad(rows); }

    // Method catalogue. Every call answers through the signals below.
    Q_INVOKABLE void callApi(const QString &method, const QJsonObject &payload = QJsonObject());
    Q_INVOKABLE void callApiWithId(const QString &method, const QJsonObject &payload, const QString &requestId);
    Q_INVOKABLE void getUpdates(const QString &offsetId = QString(), int limit = 50);
    void getUpdatesWithId(const QString &offsetId, int limit, const QString &requestId);
    Q_INVOKABLE void sendTextMessage(const QString &chatId, const QString &text);
    Q_INVOKABLE void deleteMessage(const QString &chatId, const QString &messageId);
    Q_INVOKABLE void editMessageText(const QString &chatId, const QString &messageId, const QString &newText);
    Q_INVOKABLE void forwardMessage(const QString &fromChatId, const QString &messageId, const QString &toChatId);
    Q_INVOKABLE void banChatMember(const QString &chatId, const QString &userId);
    Q_INVOKABLE void unbanChatMember(const QString &chatId, const QString &userId);
    Q_INVOKABLE void sendPoll(const QString &chatId, const QString &question, const QStringList &options);
    Q_INVOKABLE void sendLocation(const QString &chatId, const QString &latitude, const QString &longitude);
    Q_INVOKABLE void sendContact(const QString &chatId, const QString &firstName, const QString &lastName,
                                 const QString &phoneNumber);
    Q_INVOKABLE void setCommands(const QJsonArray &commands);
    Q_INVOKABLE void updateBotEndpoints(const QString &url, const QString &type);
    Q_INVOKABLE void sendFile(const QString &chatId, const QString &filePath, const QString &fileType,
                              const QString &caption = QString());
    Q_INVOKABLE void sendFileWithRequestId(const QString &chatId, const QString &filePath, const QString &fileType,
                                           const QString &caption, const QString &requestId);
    Q_INVOKABLE void getChatMember(const QString &chatId, const QString &userId);
    Q_INVOKABLE void getFile(const QString &fileId);

    // Normalises the payload, queues the call and answers through the result dispatch.
    void callApiInternal(const QString &method, const QJsonObject &payload, const QString &requestId);

signals:
    void botTokenChanged();
    void apiResponse(const QString &method, bool success, const QJsonObject &data, const QString &raw,
                     const QString &error);
    void apiResponseTracked(const QString &requestId, const QString &method, bool success, const QJsonObject &data,
                            const QString &raw, const QString &error);
    void updatesReceived(bool success, const QJsonArray &updates, const QString &nextOffsetId, const QString &error);
    void updatesReceivedTracked(const QString &requestId, bool success, const QJsonArray &updates,
                                const QString &nextOffsetId, const QString &error);
    void messageSent(bool success, const QString &messageIdOrError);
    void chatInfoReceived(bool success, const QJsonObject &chatData, const QString &error);
    void fileSent(bool success, const QString &messageIdOrError);
    void fileSentTracked(const QString &requestId, bool success, const QString &messageIdOrError);
    void chatMemberReceived(bool success, const QString &chatId, const QString &userId, const QJsonObject &memberData,
                            const QString &error);
    void fileReceived(bool success, const QString &fileId, const QString &downloadUrl, const QString &error);

private:
    struct PendingRequest
    {
        QString method;
        QJsonObject payload;
        Completion handler;
        QString requestId;
        qint64 generation = 0;
    };

    // Queue and transport (ririrovezqueue.cpp).
    void pumpRequestQueue();
    void startRequest(PendingRequest request);
    void onReplyFinished(QNetworkReply *reply, const QString &method, qint64 generation);
    void trackReply(QNetworkReply *reply, Completion handler);
    Completion untrackReply(QNetworkReply *reply);
    // A failed reply of a call posted once whose body had gone out and whose answer did not come.
    static bool leftWithoutAnswer(QNetworkReply *reply);
    QUrl methodUrl(const QString &method) const;
    void log(QtMsgType type, const QString &line) const;
    qint64 nowMs() const;

    // Results (ririrovezmethods.cpp).
    void dispatchApiResult(const QJsonObject &answer, const QString &method, const QString &requestId);

    // File sending (ririrovezfiles.cpp).
    void sendFileInternal(const QString &chatId, const QString &filePath, const QString &fileType,
                          const QString &caption, const QString &requestId);
    void reportFileFailure(const QString &requestId, const QString &text);
    void requestUploadUrl(const QJsonObject &answer, const QString &chatId, const QString &filePath,
                          const QString &fileType, const QString &caption, const QString &requestId);
    void uploadFile(const QString &uploadUrl, const QString &filePath, Completion handler);
    void onUploadFinished(QNetworkReply *reply, qint64 generation);
    void applyUploadResult(const QJsonObject &answer, const QString &chatId, const QString &fileType,
                           const QString &caption, const QString &requestId);

    QString m_botToken;
    QStringList m_tokenForms; // the token as it may appear in texts, longest first
    QString m_baseUrl;
    QNetworkAccessManager *m_network = nullptr;
    QList<PendingRequest> m_waiting;
    QList<QNetworkReply *> m_inFlight;
    QHash<QNetworkReply *, Completion> m_completions;
    qint64 m_generation = 0;
    int m_pumpHeld = 0;
    Clock *m_clock = nullptr;
};
