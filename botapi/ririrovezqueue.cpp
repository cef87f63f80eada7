// Queue, transport and cancellation of Bot API calls.
#include "base/clock.h"
#include "base/sendoncebody.h"
#include "ririrovez.h"
#include "ririrovezresult.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {

// Keeps calls in a first-in, first-out list and posts them while fewer than maxInFlight replies
// are running. A started call lives on as a reply in the in-flight list, its handler in the
// completion table and its marks as properties of the reply. Finishing or cancelling takes the
// handler out of the table before running it, so a call is answered once even when handlers start
// or cancel other calls. The generation counter separates calls made before a full cancellation
// from later ones, and the pump runs again whenever a slot is freed.
const char *const RequestIdMark = "rubikaRequestId";
const char *const StartedAtMark = "rubikaStartedAtMs";
// Set by both cancel methods before they abort a reply, because abort() runs onReplyFinished at
// once and that method must already see it.
const char *const CancelledMark = "rubikaCancelled";
const char *const TimedOutMark = "rubikaTimedOut";

QJsonObject noTokenAnswer()
{
    return BotApiResult::localFailure(BotApiResult::NoToken, QStringLiteral("توکن تنظیم نشده"));
}

QJsonObject tokenChangedAnswer()
{
    return BotApiResult::localFailure(
        BotApiResult::Cancelled, QStringLiteral("درخواست به‌دلیل تغییر توکن لغو شد."));
}

} // namespace

bool RiriroVez::isResendable(const QString &method)
{
    if (method == QLatin1String("requestSendFile"))
        return true;
    // The size test protects at(3), and the capital keeps out words that merely begin with "get":
    // "getUpdates" passes, while "get" and "getaway" do not. The comparison is case-sensitive.
    return method.size() > 3 && method.startsWith(QLatin1String("get")) && method.at(3).isUpper();
}

void RiriroVez::enqueueRequest(const QString &method, const QJsonObject &payload, Completion handler,
                               const QString &requestId)
{
    if (m_botToken.isEmpty()) {
        if (handler)
            handler(noTokenAnswer());
        return;
    }
    // The limit counts waiting calls alone, so with 8 in flight and 256 waiting the next call is
    // refused. Its handler runs before this method returns.
    if (m_waiting.size() >= maxWaiting) {
        log(QtWarningMsg, QStringLiteral("[RiriroVez] outbound queue is full; rejecting method: %1").arg(method));
        if (handler)
            handler(BotApiResult::localFailure(
                BotApiResult::RequestQueueFull,
                QStringLiteral(
                    "صف درخواست‌های ربات پر است؛ لطفاً کمی بعد دوباره تلاش کنید.")));
        return;
    }
    // The id is trimmed as in cancelRequestsById, so that the two compare equal. The generation
    // stamp ties the call to the token in force now.
    m_waiting.append({method, payload, std::move(handler), requestId.trimmed(), m_generation});
    log(QtDebugMsg, QStringLiteral("[RiriroVez] request queued %1 active=%2 waiting=%3")
                        .arg(method)
                        .arg(m_inFlight.size())
                        .arg(m_waiting.size()));
    pumpRequestQueue();
}

void RiriroVez::pumpRequestQueue()
{
    // Held while cancelAllRequests works. It is a counter and not a flag because a handler run
    // there may call cancelAllRequests again.
    if (m_pumpHeld > 0)
        return;
    while (m_inFlight.size() < maxInFlight && !m_waiting.isEmpty()) {
        // The call leaves the list before any handler runs, as a handler may queue further calls
        // and change the list.
        PendingRequest request = m_waiting.takeFirst();
        if (request.generation != m_generation)
            continue;
        if (m_botToken.isEmpty()) {
            if (request.handler)
                request.handler(noTokenAnswer());
            continue;
        }
        startRequest(std::move(request));
    }
}

QUrl RiriroVez::methodUrl(const QString &method) const
{
    // The token is one path segment whatever characters it holds; a '/', '?' or '#' in it must
    // not lead the call to another address.
    const QString token = QString::fromLatin1(QUrl::toPercentEncoding(m_botToken));
    // The three values must go into one arg() call. An encoded token may contain "%2", as in
    // "a%2Fb", and a chained arg() would take that for a placeholder.
    return QUrl(QStringLiteral("%1/%2/%3").arg(m_baseUrl, token, method), QUrl::TolerantMode);
}

void RiriroVez::trackReply(QNetworkReply *reply, Completion handler)
{
    // The length of this list is the number of used slots, so each tracked reply must pass through
    // untrackReply when it finishes.
    m_inFlight.append(reply);
    m_completions.insert(reply, std::move(handler));
}

RiriroVez::Completion RiriroVez::untrackReply(QNetworkReply *reply)
{
    m_inFlight.removeOne(reply);
    // After a cancellation the entry is already gone and take() returns an empty handler, which
    // callers must test for.
    return m_completions.take(reply);
}

void RiriroVez::startRequest(PendingRequest request)
{
    QNetworkRequest httpRequest(methodUrl(request.method));
    httpRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray body = QJsonDocument(request.payload).toJson(QJsonDocument::Indented);
    QNetworkReply *reply = nullptr;
    if (isResendable(request.method)) {
        reply = m_network->post(httpRequest, body);
    } else {
        auto *once = new SendOnceBody(body);
        reply = m_network->post(httpRequest, once);
        // The body must live as long as the transfer, and as a child of the reply it can be found
        // by leftWithoutAnswer.
        once->setParent(reply);
    }
    if (!request.requestId.isEmpty())
        reply->setProperty(RequestIdMark, request.requestId);
    trackReply(reply, std::move(request.handler));
    reply->setProperty(StartedAtMark, nowMs());

    // The timer is a child of the reply and dies with it. The isRunning test keeps a reply that
    // has finished but is not yet deleted from being marked as timed out.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply] {
        if (reply->isRunning()) {
            reply->setProperty(TimedOutMark, true);
            reply->abort();
        }
    });
    timer->start(TimeScale::scaledLimit(requestTimeoutMs));

    const QString method = request.method;
    const qint64 generation = request.generation;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, method, generation] { onReplyFinished(reply, method, generation); });
}

void RiriroVez::onReplyFinished(QNetworkReply *reply, const QString &method, qint64 generation)
{
    // The slot is freed first, so a call or upload started by the handler can use it. The pump
    // runs after the handler: with 8 in flight, the answer to requestSendFile leaves 7 and its
    // upload takes the eighth slot before a waiting call can.
    Completion handler = untrackReply(reply);
    const qint64 startedAt = reply->property(StartedAtMark).toLongLong();
    const qint64 elapsed = startedAt > 0 ? nowMs() - startedAt : -1;
    log(QtDebugMsg, QStringLiteral("[RiriroVez] request completed %1 elapsed_ms=%2 active=%3 waiting=%4")
                        .arg(method)
                        .arg(elapsed)
                        .arg(m_inFlight.size())
                        .arg(m_waiting.size()));

    const bool cancelled = reply->property(CancelledMark).toBool();
    const bool timedOut = reply->property(TimedOutMark).toBool();
    const QString transportText = redactToken(reply->errorString());
    const QNetworkReply::NetworkError transportError = reply->error();
    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray retryAfter = reply->rawHeader("Retry-After");
    const QByteArray body = reply->readAll();
    const bool unanswered = leftWithoutAnswer(reply);
    reply->deleteLater();

    auto answer = [&](const QJsonObject &result) {
        if (handler)
            handler(result);
    };

    // The cancel methods have already answered the caller, so all that remains is to refill the
    // slot.
    if (cancelled || generation != m_generation) {
        pumpRequestQueue();
        return;
    }
    // Must precede the transport check: the timer's abort() also sets an error, which would turn
    // NETWORK_TIMEOUT into NETWORK_ERROR.
    if (timedOut) {
        log(QtWarningMsg, QStringLiteral("[RiriroVez] Request timed out: %1").arg(method));
        answer(BotApiResult::localFailure(
            BotApiResult::NetworkTimeout,
            QStringLiteral(
                "مهلت پاسخ‌گویی درخواست API به پایان رسید (۲۰ ثانیه)")));
        pumpRequestQueue();
        return;
    }
    // Qt reports HTTP statuses from 400 up as errors too, so a 429 arrives here with its
    // Retry-After, and its body is not parsed. When no response came, httpStatus is 0 and no delay
    // is worked out.
    if (transportError != QNetworkReply::NoError) {
        std::optional<qint64> retryDelay;
        if (httpStatus > 0)
            retryDelay = BotApiResult::retryAfterSeconds(retryAfter, nowMs());
        const QString text = BotApiResult::networkErrorText(
            httpStatus, retryDelay,
            unanswered ? BotApiResult::noResponseDetail(transportError, transportText) : transportText);
        log(QtWarningMsg, QStringLiteral("[RiriroVez] HTTP/network failure: %1 HTTP %2 %3")
                              .arg(method)
                              .arg(httpStatus)
                              .arg(transportText));
        answer(BotApiResult::networkFailure(text, httpStatus));
        pumpRequestQueue();
        return;
    }

    log(QtDebugMsg, QStringLiteral("[RiriroVez] Response received: %1 bytes=%2").arg(method).arg(body.size()));
    QJsonParseError parseError;
    // An empty body fails to parse and "[1]" is no object; both end in INVALID_RESPONSE. Any
    // object is passed on unjudged, even one that reports a failure.
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        answer(BotApiResult::localFailure(BotApiResult::InvalidResponse, parseError.errorString()));
    else if (!document.isObject())
        answer(BotApiResult::localFailure(BotApiResult::InvalidResponse,
                                          QStringLiteral("پاسخ سرور یک شیء JSON معتبر نیست")));
    else
        answer(document.object());
    pumpRequestQueue();
}

bool RiriroVez::leftWithoutAnswer(QNetworkReply *reply)
{
    // Reads are posted without a SendOnceBody, so they give false, as does a body of which nothing
    // was read. For a body that was read, a missing status counts as 0 and gives true, a 200 cut
    // off midway gives true, and a 502 gives false.
    const auto *once = reply->findChild<SendOnceBody *>();
    if (!once || !once->wasRead())
        return false;
    // An HTTP error status is the service's answer; anything else after the body left (a
    // connection closed before or during the answer) leaves the outcome unknown.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 400;
}

void RiriroVez::cancelAllRequests()
{
    // Raised before any handler runs, so calls queued by handlers carry the new number and
    // survive, while results of older replies are dropped.
    ++m_generation;
    ++m_pumpHeld;
    const QJsonObject cancelled = tokenChangedAnswer();
    // The list is emptied before the handlers run, so what they queue goes into a fresh list and
    // is not cancelled with the rest.
    const QList<PendingRequest> waiting = std::exchange(m_waiting, {});
    for (const PendingRequest &request : waiting) {
        if (request.handler)
            request.handler(cancelled);
    }
    // Handlers may start new calls; only the replies that were in flight before are cancelled.
    const QList<QNetworkReply *> replies = m_inFlight;
    // Iterates over a copy, because abort() leads to onReplyFinished, which removes the reply from
    // m_inFlight.
    for (QNetworkReply *reply : replies) {
        // The handler below is foreign code during which the reply may be deleted; the guard then
        // reads null and the reply is left alone.
        QPointer<QNetworkReply> guard(reply);
        Completion handler = m_completions.take(reply);
        if (handler)
            handler(cancelled);
        if (!guard)
            continue;
        reply->setProperty(CancelledMark, true);
        if (reply->isRunning())
            reply->abort();
    }
    // The hold is released before the single pump that starts whatever the handlers queued
    // meanwhile.
    --m_pumpHeld;
    pumpRequestQueue();
}

void RiriroVez::cancelRequestsById(const QString &requestId)
{
    const QString id = requestId.trimmed();
    if (id.isEmpty())
        return;
    const QJsonObject cancelled =
        BotApiResult::localFailure(BotApiResult::Cancelled, QStringLiteral("درخواست لغو شد."));
    // Handlers are collected first and run after the loop, since one that queues a call would
    // change m_waiting and invalidate the iterator.
    QList<Completion> waitingHandlers;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it->requestId == id) {
            waitingHandlers.append(std::move(it->handler));
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    for (const Completion &handler : waitingHandlers) {
        if (handler)
            handler(cancelled);
    }
    const QList<QNetworkReply *> replies = m_inFlight;
    for (QNetworkReply *reply : replies) {
        if (reply->property(RequestIdMark).toString() != id)
            continue;
        QPointer<QNetworkReply> guard(reply);
        // The generation stays the same here, so this mark alone tells onReplyFinished that the
        // caller has been answered.
        reply->setProperty(CancelledMark, true);
        Completion handler = m_completions.take(reply);
        if (handler)
            handler(cancelled);
        if (guard && reply->isRunning())
            reply->abort();
        // One in-flight call at most is cancelled. After its handler has run, the other pointers
        // in the copied list are unguarded and must not be used.
        break;
    }
}
