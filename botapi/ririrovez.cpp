/*
 * Turns bot operations into JSON POSTs to the Bot API and reports their answers as Qt signals. A
 * call enters enqueueRequest, waits in m_waiting for a free place in m_inFlight, and ends in
 * onReplyFinished, which gives the answer to the completion stored for that reply; for the generic
 * calls this leads to dispatchApiResult. Sending a file chains three exchanges: requestSendFile, a
 * multipart upload, then sendFile. Calls and uploads share m_inFlight, m_completions and the
 * generation number, which a token change moves on so that work begun under one token is not
 * answered under the next.
 */
#include "ririrovez.h"

#include "base/clock.h"
#include "base/sendoncebody.h"
#include "botupdates.h"
#include "filesend.h"
#include "ririrovezresult.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>

using BotApiResult::textMember;

#ifndef KORVANE_BOTAPI_DEFAULT_BASE_URL
// Used when the environment gives no acceptable address. A build may define the macro itself; a
// trailing slash in it does no harm, since resolveBaseUrl strips it.
#define KORVANE_BOTAPI_DEFAULT_BASE_URL "https://botapi.rubika.ir/v3"
#endif

namespace {

QString withoutTrailingSlash(QString address)
{
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Every spelling in which the token can show up in a text: as set, percent-encoded as it goes
// into the request address, and as Qt writes that address back into its error texts.
QStringList tokenForms(const QString &token)
{
    if (token.isEmpty())
        return {};
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(token));
    QStringList forms{token, encoded};
    const QString prefix = QStringLiteral("http://h/");
    const QString suffix = QStringLiteral("/m");
    // Lets Qt write an address with the encoded token as its middle segment, then cuts out what
    // stands between the known prefix and suffix. That gives the spellings Qt itself uses,
    // whichever characters it chose to decode.
    const QUrl url(prefix + encoded + suffix, QUrl::TolerantMode);
    const QStringList written{url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()};
    for (const QString &text : written) {
        if (text.startsWith(prefix) && text.endsWith(suffix))
            forms << text.mid(prefix.size(), text.size() - prefix.size() - suffix.size());
    }
    // An empty form would match at every position of a text, and redactToken would then scatter
    // its mark through the whole of it.
    forms.removeAll(QString());
    forms.removeDuplicates();
    // Longest first, because one form can begin another. For the token "ab%" the encoded form is
    // "ab%25"; replacing "ab%" first would leave "25" behind the mark.
    std::sort(forms.begin(), forms.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return forms;
}

} // namespace

RiriroVez::RiriroVez(QObject *parent)
    : QObject(parent), m_baseUrl(resolveBaseUrl()), m_network(new QNetworkAccessManager(this))
{
    // A redirect is not followed, so the address, which has the token in its path, and the body
    // are not sent on to wherever an answer points.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

RiriroVez::~RiriroVez()
{
    // Pending work is dropped silently: no handler runs and no signal leaves a dying client.
    m_waiting.clear();
    m_completions.clear();
    const QList<QNetworkReply *> replies = m_inFlight;
    m_inFlight.clear();
    for (QNetworkReply *reply : replies) {
        // abort() emits finished at once, which would run onReplyFinished on an object already
        // being destroyed, so the connection is cut first.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

QString RiriroVez::resolveBaseUrl()
{
    const QString builtIn = withoutTrailingSlash(QStringLiteral(KORVANE_BOTAPI_DEFAULT_BASE_URL));
    const QString override = qEnvironmentVariable("KORVANE_BOTAPI_BASE_URL").trimmed();
    if (override.isEmpty())
        return builtIn;
    // Strict parsing makes a malformed address invalid instead of repairing it into one that was
    // not written.
    const QUrl url(override, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool acceptable =
        url.isValid() && !url.host().isEmpty() &&
        (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host())));
    if (!acceptable) {
        qWarning().noquote() << "[RiriroVez] KORVANE_BOTAPI_BASE_URL ignored (only https, or http"
                                " on a loopback address, is accepted):"
                             << override;
        return builtIn;
    }
    return withoutTrailingSlash(override);
}

void RiriroVez::setBotToken(const QString &token)
{
    if (token == m_botToken)
        return;
    // Calls queued by cancellation handlers wait until the new token is in place, so that none
    // of them goes out under the old one.
    ++m_pumpHeld;
    // cancelAllRequests raises and lowers m_pumpHeld as well, from 1 to 2 and back to 1, so the
    // pump at its end still returns at once. A plain flag would be released there too early.
    cancelAllRequests();
    m_botToken = token;
    m_tokenForms = tokenForms(token);
    --m_pumpHeld;
    // The token, its forms and the queue are all in their new state by now, so a slot may make
    // calls right away.
    emit botTokenChanged();
    pumpRequestQueue();
}

// Uses the forms setBotToken prepared, in their order. The result goes not just to the log but
// also into the error texts handed to callers.
QString RiriroVez::redactToken(const QString &text) const
{
    if (m_botToken.isEmpty())
        return text;
    QString result = text;
    for (const QString &form : m_tokenForms)
        result.replace(form, QStringLiteral("[REDACTED]"), Qt::CaseSensitive);
    return result;
}

void RiriroVez::setClock(Clock *clock)
{
    // A null clock puts nowMs() back on the system clock.
    m_clock = clock;
}

qint64 RiriroVez::nowMs() const
{
    return (m_clock ? m_clock : Clock::system())->nowMs();
}

void RiriroVez::log(QtMsgType type, const QString &line) const
{
    // Error texts of the network layer can quote the request address, and the token is part of it,
    // so lines are redacted here rather than at each call.
    const QString safe = redactToken(line);
    switch (type) {
    case QtDebugMsg:
        qDebug().noquote() << safe;
        break;
    case QtInfoMsg:
        qInfo().noquote() << safe;
        break;
    case QtWarningMsg:
        qWarning().noquote() << safe;
        break;
    // Critical and fatal both end up here; a line logged as fatal does not stop the program.
    default:
        qCritical().noquote() << safe;
        break;
    }
}

// ---- Queue, transport and cancellation of Bot API calls.

namespace {

// State of one request, kept as dynamic properties of its reply, so it disappears with the reply.
// The cancelling methods and the timers set their mark before abort(), and onReplyFinished reads
// it to tell these cases from a real network error.
const char *const RequestIdMark = "rubikaRequestId";
const char *const StartedAtMark = "rubikaStartedAtMs";
const char *const CancelledMark = "rubikaCancelled";
const char *const TimedOutMark = "rubikaTimedOut";

// Built by localFailure as a JSON object, so a completion handles a call that was not sent by the
// same path as an answer from the service.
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

// Tells which bodies may be posted more than once: reads, and requestSendFile, which asks for an
// upload address. startRequest wraps the body of the others in a SendOnceBody.
bool RiriroVez::isResendable(const QString &method)
{
    if (method == QLatin1String("requestSendFile"))
        return true;
    // "get" must be followed by a capital: "getFile" passes, while "get" and "gettext" do not. The
    // size check comes first because at(3) needs a fourth character.
    return method.size() > 3 && method.startsWith(QLatin1String("get")) && method.at(3).isUpper();
}

// Without a token, or with a full queue, the handler runs before this method returns; a caller
// must not count on it coming later. An accepted call is answered after its reply ends or when it
// is cancelled.
void RiriroVez::enqueueRequest(const QString &method, const QJsonObject &payload, Completion handler,
                               const QString &requestId)
{
    if (m_botToken.isEmpty()) {
        if (handler)
            handler(noTokenAnswer());
        return;
    }
    // Counts waiting calls, not those in flight. The new call is refused and the ones already
    // waiting keep their places.
    if (m_waiting.size() >= maxWaiting) {
        log(QtWarningMsg, QStringLiteral("[RiriroVez] outbound queue is full; rejecting method: %1").arg(method));
        if (handler)
            handler(BotApiResult::localFailure(
                BotApiResult::RequestQueueFull,
                QStringLiteral(
                    "صف درخواست‌های ربات پر است؛ لطفاً کمی بعد دوباره تلاش کنید.")));
        return;
    }
    // The id is trimmed here and in cancelRequestsById, so " a1 " and "a1" match. The generation
    // ties the call to the token in force when it was queued.
    m_waiting.append({method, payload, std::move(handler), requestId.trimmed(), m_generation});
    log(QtDebugMsg, QStringLiteral("[RiriroVez] request queued %1 active=%2 waiting=%3")
                        .arg(method)
                        .arg(m_inFlight.size())
                        .arg(m_waiting.size()));
    pumpRequestQueue();
}

// Starts waiting calls in the order they were queued while places are free. It runs after each
// accepted call and after each finished reply; while m_pumpHeld is above zero it does nothing, and
// whoever lowers the hold pumps again.
void RiriroVez::pumpRequestQueue()
{
    if (m_pumpHeld > 0)
        return;
    while (m_inFlight.size() < maxInFlight && !m_waiting.isEmpty()) {
        // Taken out of the queue before a handler can run, because that handler may queue a call
        // and enter this method again.
        PendingRequest request = m_waiting.takeFirst();
        // Dropped without calling its handler: cancelAllRequests answers the waiting calls itself
        // when it moves the generation on.
        if (request.generation != m_generation)
            continue;
        // A cancellation handler may queue a call while the old token is still set. If the new
        // token is empty, that call passed the check in enqueueRequest and is answered here.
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
    // The three values must go in with one arg() call. An encoded token such as "12%3Aab" contains
    // "%3", which a chain of arg() calls would take for the place of the method.
    return QUrl(QStringLiteral("%1/%2/%3").arg(m_baseUrl, token, method), QUrl::TolerantMode);
}

// The list counts the occupied places; the map holds the completions. A cancelling method takes
// the completion but leaves the reply in the list, so its place stays occupied until finished
// arrives.
void RiriroVez::trackReply(QNetworkReply *reply, Completion handler)
{
    m_inFlight.append(reply);
    m_completions.insert(reply, std::move(handler));
}

// Returns an empty completion if cancellation has already taken it, which keeps a call from being
// answered twice.
RiriroVez::Completion RiriroVez::untrackReply(QNetworkReply *reply)
{
    m_inFlight.removeOne(reply);
    return m_completions.take(reply);
}

void RiriroVez::startRequest(PendingRequest request)
{
    QNetworkRequest httpRequest(methodUrl(request.method));
    httpRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray body = QJsonDocument(request.payload).toJson(QJsonDocument::Indented);
    QNetworkReply *reply = nullptr;
    if (isResendable(request.method)) {
        // Given as a byte array, the body stays available to Qt should it need to send the request
        // again over a new connection.
        reply = m_network->post(httpRequest, body);
    } else {
        auto *once = new SendOnceBody(body);
        reply = m_network->post(httpRequest, once);
        // The body must live as long as the reply reads from it. Being its child also lets
        // leftWithoutAnswer find it.
        once->setParent(reply);
    }
    if (!request.requestId.isEmpty())
        reply->setProperty(RequestIdMark, request.requestId);
    trackReply(reply, std::move(request.handler));
    reply->setProperty(StartedAtMark, nowMs());

    // A child of the reply, so it ends with it. It starts after the post, so time spent in the
    // waiting queue does not count towards the limit.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply] {
        if (reply->isRunning()) {
            // Set before abort(), which emits finished at once and so runs onReplyFinished inside
            // this call.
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

// Frees the place first, then reads all it needs from the reply before any handler runs. The
// outcomes are tested in a fixed order: cancelled, timed out, transport error, then the body.
// Every path ends by pumping, since a place has become free.
void RiriroVez::onReplyFinished(QNetworkReply *reply, const QString &method, qint64 generation)
{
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
    // Stays 0 when no HTTP answer arrived, for example when the connection was refused.
    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray retryAfter = reply->rawHeader("Retry-After");
    const QByteArray body = reply->readAll();
    const bool unanswered = leftWithoutAnswer(reply);
    reply->deleteLater();

    auto answer = [&](const QJsonObject &result) {
        if (handler)
            handler(result);
    };

    // The cancelling method has already answered this call. An id cancellation is known by the
    // mark, a token change by the generation as well.
    if (cancelled || generation != m_generation) {
        pumpRequestQueue();
        return;
    }
    // Must come before the transport error test, because abort() also leaves an error on the reply
    // and the timeout would be reported as a plain network failure.
    if (timedOut) {
        log(QtWarningMsg, QStringLiteral("[RiriroVez] Request timed out: %1").arg(method));
        // The text spells out 20 seconds and the upload's text 120; neither follows a change of
        // the timeout constants.
        answer(BotApiResult::localFailure(
            BotApiResult::NetworkTimeout,
            QStringLiteral(
                "مهلت پاسخ‌گویی درخواست API به پایان رسید (۲۰ ثانیه)")));
        pumpRequestQueue();
        return;
    }
    if (transportError != QNetworkReply::NoError) {
        std::optional<qint64> retryDelay;
        // The header may hold a number of seconds or a date, hence the current time. It has a
        // meaning only if an HTTP answer came.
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
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // A body that is not JSON and one whose top level is not an object, such as "[]", both count
    // as an invalid response. An object goes to the handler even if it reports a refusal; judging
    // its status is the handler's work.
    if (parseError.error != QJsonParseError::NoError)
        answer(BotApiResult::localFailure(BotApiResult::InvalidResponse, parseError.errorString()));
    else if (!document.isObject())
        answer(BotApiResult::localFailure(BotApiResult::InvalidResponse,
                                          QStringLiteral("پاسخ سرور یک شیء JSON معتبر نیست")));
    else
        answer(document.object());
    pumpRequestQueue();
}

// Tells whether a call that must not be repeated may have taken effect without the client learning
// of it. With the body read, status 0 or a broken 200 gives true and a 502 gives false. Resendable
// calls carry no SendOnceBody and give false.
bool RiriroVez::leftWithoutAnswer(QNetworkReply *reply)
{
    const auto *once = reply->findChild<SendOnceBody *>();
    if (!once || !once->wasRead())
        return false;
    // An HTTP error status is the service's answer; anything else after the body left (a
    // connection closed before or during the answer) leaves the outcome unknown.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 400;
}

// Answers waiting and running calls, uploads included, with a cancelled result. The generation
// moves first, say from 4 to 5, so that calls queued by the handlers belong to 5 and survive while
// late replies of 4 are ignored.
void RiriroVez::cancelAllRequests()
{
    ++m_generation;
    ++m_pumpHeld;
    const QJsonObject cancelled = tokenChangedAnswer();
    // The queue is emptied before any handler runs; a call that a handler adds lands in the fresh
    // list and is not cancelled by this loop.
    const QList<PendingRequest> waiting = std::exchange(m_waiting, {});
    for (const PendingRequest &request : waiting) {
        if (request.handler)
            request.handler(cancelled);
    }
    // Handlers may start new calls; only the replies that were in flight before are cancelled.
    const QList<QNetworkReply *> replies = m_inFlight;
    // Walks a copy, because abort() leads to onReplyFinished, which removes the reply from
    // m_inFlight.
    for (QNetworkReply *reply : replies) {
        QPointer<QNetworkReply> guard(reply);
        Completion handler = m_completions.take(reply);
        if (handler)
            handler(cancelled);
        // The handler is foreign code and the reply may be gone after it; the guard is then null
        // and the reply must not be touched.
        if (!guard)
            continue;
        reply->setProperty(CancelledMark, true);
        if (reply->isRunning())
            reply->abort();
    }
    --m_pumpHeld;
    pumpRequestQueue();
}

void RiriroVez::cancelRequestsById(const QString &requestId)
{
    const QString id = requestId.trimmed();
    // Calls made without an id store an empty one, so a blank id would otherwise match all of
    // them.
    if (id.isEmpty())
        return;
    const QJsonObject cancelled =
        BotApiResult::localFailure(BotApiResult::Cancelled, QStringLiteral("درخواست لغو شد."));
    // Handlers are collected and run after the loop: one of them may queue a call, which changes
    // m_waiting and would invalidate the iterator.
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
        // The generation does not change here, so this mark alone tells onReplyFinished that the
        // call was already answered.
        reply->setProperty(CancelledMark, true);
        Completion handler = m_completions.take(reply);
        if (handler)
            handler(cancelled);
        if (guard && reply->isRunning())
            reply->abort();
        break;
    }
}

// ---- The method catalogue: typed operations, the generic calls and the result dispatch.

namespace {

QString str(const char *key)
{
    return QString::fromLatin1(key);
}

} // namespace

// The route of calls whose answers go out through dispatchApiResult. The queue keeps a trimmed id
// for cancelling, while the tracked signals return the id exactly as the caller gave it.
void RiriroVez::callApiInternal(const QString &method, const QJsonObject &payload, const QString &requestId)
{
    enqueueRequest(
        method, normalizePayload(payload),
        [this, method, requestId](const QJsonObject &answer) { dispatchApiResult(answer, method, requestId); },
        requestId);
}

// Emits the general signal first and then the one that belongs to the method, with the same
// success value in both. Local failures, such as a timeout or a cancellation, arrive here as well.
void RiriroVez::dispatchApiResult(const QJsonObject &answer, const QString &method, const QString &requestId)
{
    const QString status = textMember(answer, str("status"));
    bool success = BotApiResult::isSuccess(answer);
    const QJsonObject data = BotApiResult::dataOf(answer);
    const QString raw = BotApiResult::rawText(answer);
    QString error;

    // An OK status with an unusable batch is made a failure before any signal goes out, so a
    // receiver is not told to go on from a batch without a valid next offset.
    if (success && method == QLatin1String("getUpdates")) {
        if (!BotUpdates::isBatchShape(data)) {
            error = QStringLiteral("INVALID_RESPONSE: پاسخ getUpdates با وجود status=OK ساختار معتبر ندارد؛ فیلد "
                                   "updates باید آرایه باشد و برای batch غیرخالی next_offset_id معتبر لازم است.");
            log(QtWarningMsg, QStringLiteral("[RiriroVez] Invalid getUpdates payload shape"));
            success = false;
        }
    }
    // Keeps the shape error set above; the answer itself reports success and has no error to give.
    if (!success && error.isEmpty())
        error = BotApiResult::errorText(answer);

    if (method == QLatin1String("sendMessage")) {
        if (success)
            log(QtInfoMsg, QStringLiteral("[RiriroVez] sendMessage accepted; message_id=%1")
                               .arg(textMember(data, str("message_id"))));
        else
            log(QtWarningMsg,
                QStringLiteral("[RiriroVez] sendMessage rejected; status=%1 error=%2").arg(status, error));
    }

    emit apiResponse(method, success, data, raw, error);
    // The tracked signal comes in addition to the plain one, so a receiver connected to both sees
    // the answer twice.
    if (!requestId.isEmpty())
        emit apiResponseTracked(requestId, method, success, data, raw, error);

    if (method == QLatin1String("sendFile")) {
        QString text = error;
        if (success) {
            text = textMember(data, str("message_id"));
            // The success text is therefore not necessarily a message id.
            if (text.isEmpty())
                text = QStringLiteral("درخواست ارسال فایل با موفقیت ثبت شد");
        }
        emit fileSent(success, text);
        if (!requestId.isEmpty())
            emit fileSentTracked(requestId, success, text);
    } else if (method == QLatin1String("getUpdates")) {
        // These are read from the data even after a failure, so a receiver has to look at success
        // before using them.
        const QJsonArray updates = data.value(str("updates")).toArray();
        const QString nextOffset = textMember(data, str("next_offset_id"));
        emit updatesReceived(success, updates, nextOffset, error);
        if (!requestId.isEmpty())
            emit updatesReceivedTracked(requestId, success, updates, nextOffset, error);
    } else if (method == QLatin1String("sendMessage") || method == QLatin1String("sendPoll") ||
               method == QLatin1String("sendLocation") || method == QLatin1String("sendContact") ||
               method == QLatin1String("forwardMessage")) {
        // Five methods share this signal, and its second value is a message id on success but an
        // error text on failure. It does not say which call it answers.
        emit messageSent(success, success ? textMember(data, str("message_id")) : error);
    } else if (method == QLatin1String("getChat")) {
        emit chatInfoReceived(success, data.value(str("chat")).toObject(), error);
    }
}

void RiriroVez::callApi(const QString &method, const QJsonObject &payload)
{
    callApiInternal(method, payload, QString());
}

void RiriroVez::callApiWithId(const QString &method, const QJsonObject &payload, const QString &requestId)
{
    callApiInternal(method, payload, requestId);
}

void RiriroVez::getUpdates(const QString &offsetId, int limit)
{
    getUpdatesWithId(offsetId, limit, QString());
}

void RiriroVez::getUpdatesWithId(const QString &offsetId, int limit, const QString &requestId)
{
    QJsonObject payload{{str("limit"), limit}};
    // Without an offset the member is left out altogether rather than sent empty.
    if (!offsetId.isEmpty())
        payload.insert(str("offset_id"), offsetId);
    callApiInternal(str("getUpdates"), payload, requestId);
}

// This and the wrappers down to updateBotEndpoints pass no request id, so cancelRequestsById
// cannot reach them and no tracked signal follows.
void RiriroVez::sendTextMessage(const QString &chatId, const QString &text)
{
    callApiInternal(str("sendMessage"), {{str("chat_id"), chatId}, {str("text"), text}}, QString());
}

// dispatchApiResult has no signal of its own for this method; its outcome shows in apiResponse.
void RiriroVez::deleteMessage(const QString &chatId, const QString &messageId)
{
    callApiInternal(str("deleteMessage"), {{str("chat_id"), chatId}, {str("message_id"), messageId}}, QString());
}

void RiriroVez::editMessageText(const QString &chatId, const QString &messageId, const QString &newText)
{
    callApiInternal(str("editMessageText"),
                    {{str("chat_id"), chatId}, {str("message_id"), messageId}, {str("text"), newText}}, QString());
}

void RiriroVez::forwardMessage(const QString &fromChatId, const QString &messageId, const QString &toChatId)
{
    callApiInternal(str("forwardMessage"),
                    {{str("from_chat_id"), fromChatId}, {str("message_id"), messageId}, {str("to_chat_id"), toChatId}},
                    QString());
}

void RiriroVez::banChatMember(const QString &chatId, const QString &userId)
{
    callApiInternal(str("banChatMember"), {{str("chat_id"), chatId}, {str("user_id"), userId}}, QString());
}

void RiriroVez::unbanChatMember(const QString &chatId, const QString &userId)
{
    callApiInternal(str("unbanChatMember"), {{str("chat_id"), chatId}, {str("user_id"), userId}}, QString());
}

void RiriroVez::sendPoll(const QString &chatId, const QString &question, const QStringList &options)
{
    callApiInternal(
        str("sendPoll"),
        {{str("chat_id"), chatId}, {str("question"), question}, {str("options"), QJsonArray::fromStringList(options)}},
        QString());
}

void RiriroVez::sendLocation(const QString &chatId, const QString &latitude, const QString &longitude)
{
    callApiInternal(str("sendLocation"),
                    {{str("chat_id"), chatId}, {str("latitude"), latitude}, {str("longitude"), longitude}}, QString());
}

void RiriroVez::sendContact(const QString &chatId, const QString &firstName, const QString &lastName,
                            const QString &phoneNumber)
{
    callApiInternal(str("sendContact"),
                    {{str("chat_id"), chatId},
                     {str("first_name"), firstName},
                     {str("last_name"), lastName},
                     {str("phone_number"), phoneNumber}},
                    QString());
}

void RiriroVez::setCommands(const QJsonArray &commands)
{
    callApiInternal(str("setCommands"), {{str("bot_commands"), commands}}, QString());
}

void RiriroVez::updateBotEndpoints(const QString &url, const QString &type)
{
    callApiInternal(str("updateBotEndpoints"), {{str("url"), url}, {str("type"), type}}, QString());
}

// Goes past dispatchApiResult, so no apiResponse is emitted. The chat and user are captured
// because the answer is reported together with them, and several such calls can be in flight at
// once.
void RiriroVez::getChatMember(const QString &chatId, const QString &userId)
{
    enqueueRequest(str("getChatMember"), {{str("chat_id"), chatId}, {str("user_id"), userId}},
                   [this, chatId, userId](const QJsonObject &answer) {
                       bool success = BotApiResult::isSuccess(answer);
                       const QJsonObject data = BotApiResult::dataOf(answer);
                       // The member is accepted under either of two names; "chat_member" is looked
                       // at when "member" is missing or empty.
                       QJsonObject member = data.value(str("member")).toObject();
                       if (member.isEmpty())
                           member = data.value(str("chat_member")).toObject();
                       QString error;
                       if (!success) {
                           error = BotApiResult::failureStatus(answer);
                       } else if (member.isEmpty()) {
                           // An OK answer without a member is of no use to the receiver, so it is
                           // reported as an invalid response.
                           success = false;
                           error = BotApiResult::InvalidResponse;
                       }
                       emit chatMemberReceived(success, chatId, userId, member, error);
                   });
}

// The file id is captured to let receivers match the answer to their call. As with getChatMember,
// no apiResponse is emitted.
void RiriroVez::getFile(const QString &fileId)
{
    enqueueRequest(str("getFile"), {{str("file_id"), fileId}}, [this, fileId](const QJsonObject &answer) {
        const bool success = BotApiResult::isSuccess(answer);
        const QString url = textMember(BotApiResult::dataOf(answer), str("download_url"));
        emit fileReceived(success, fileId, url, success ? QString() : BotApiResult::failureStatus(answer));
    });
}

// ---- File sending: requestSendFile for an upload address, a multipart upload, then sendFile.

namespace {

// Names are compared with their case, so "image" is refused.
const QStringList &acceptedFileTypes()
{
    static const QStringList types{QStringLiteral("Image"), QStringLiteral("Video"), QStringLiteral("Music"),
                                   QStringLiteral("Voice"), QStringLiteral("Gif"),   QStringLiteral("File")};
    return types;
}

} // namespace

void RiriroVez::sendFile(const QString &chatId, const QString &filePath, const QString &fileType,
                         const QString &caption)
{
    sendFileInternal(chatId, filePath, fileType, caption, QString());
}

void RiriroVez::sendFileWithRequestId(const QString &chatId, const QString &filePath, const QString &fileType,
                                      const QString &caption, const QString &requestId)
{
    // With a blank id there is nothing to track by, so this failure goes out through the plain
    // signal.
    if (requestId.trimmed().isEmpty()) {
        emit fileSent(false, QStringLiteral("شناسه درخواست ارسال فایل معتبر نیست."));
        return;
    }
    sendFileInternal(chatId, filePath, fileType, caption, requestId);
}

// Emits one signal or the other, unlike dispatchApiResult, which emits the plain one in both
// cases.
void RiriroVez::reportFileFailure(const QString &requestId, const QString &text)
{
    if (requestId.isEmpty())
        emit fileSent(false, text);
    else
        emit fileSentTracked(requestId, false, text);
}

// Checks everything that can be checked locally before a call is spent. The file is not opened
// yet; it can still vanish while the upload address is being fetched, and uploadFile reports that
// case itself.
void RiriroVez::sendFileInternal(const QString &chatId, const QString &filePath, const QString &fileType,
                                 const QString &caption, const QString &requestId)
{
    const QString chat = chatId.trimmed();
    const QString path = filePath.trimmed();
    if (chat.isEmpty()) {
        reportFileFailure(requestId, QStringLiteral("شناسه مقصد وارد نشده است."));
        return;
    }
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile()) {
        reportFileFailure(
            requestId,
            QStringLiteral(
                "فایل انتخاب‌شده وجود ندارد یا مسیر آن معتبر نیست."));
        return;
    }
    if (!info.isReadable()) {
        reportFileFailure(requestId, QStringLiteral("فایل انتخاب‌شده قابل خواندن نیست."));
        return;
    }
    if (!acceptedFileTypes().contains(fileType)) {
        reportFileFailure(requestId, QStringLiteral("نوع فایل انتخاب‌شده معتبر نیست."));
        return;
    }
    // Queued directly, so this intermediate step emits no apiResponse; the caller hears of it only
    // if it fails.
    enqueueRequest(QStringLiteral("requestSendFile"), {{QStringLiteral("type"), fileType}},
                   [this, chat, path, fileType, caption, requestId](const QJsonObject &answer) {
                       requestUploadUrl(answer, chat, path, fileType, caption, requestId);
                   });
}

// Continues after requestSendFile has been answered: takes the upload address out of the answer
// and starts the upload, or ends the chain with a failure.
void RiriroVez::requestUploadUrl(const QJsonObject &answer, const QString &chatId, const QString &filePath,
                                 const QString &fileType, const QString &caption, const QString &requestId)
{
    const BotFileSend::Step uploadUrl = BotFileSend::uploadAddress(answer);
    if (!uploadUrl.ok()) {
        reportFileFailure(requestId, uploadUrl.failure);
        return;
    }
    uploadFile(uploadUrl.value, filePath,
               [this, chatId, fileType, caption, requestId](const QJsonObject &uploadAnswer) {
                   applyUploadResult(uploadAnswer, chatId, fileType, caption, requestId);
               });
}

// Posts at once instead of waiting in the queue, but the tracked reply still occupies a place.
// Uploads can thus push m_inFlight past maxInFlight, and queued calls wait until it falls below
// again.
void RiriroVez::uploadFile(const QString &uploadUrl, const QString &filePath, Completion handler)
{
    // Owned here until release() hands it to the body, so the early return closes and frees it.
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        handler(BotApiResult::localFailure(BotApiResult::FileError, file->errorString()));
        return;
    }

    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    // The type comes from the content, not the name: a PNG image called "a.txt" is still sent as
    // image/png.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(filePath, QMimeDatabase::MatchContent);
    for (const auto &[name, value] : BotFileSend::filePartHeaders(QFileInfo(filePath).fileName(), mime))
        part.setRawHeader(name, value);
    // The upload stores a file on the service: posted once, like every call that changes
    // something there.
    auto *body = new SendOnceBody(file.release(), SendOnceBody::newReadMark(), form);
    part.setBodyDevice(body);
    form->append(part);

    QNetworkRequest request(QUrl(uploadUrl, QUrl::TolerantMode));
    QNetworkReply *reply = m_network->post(request, form);
    // The form is read while the upload runs, so it may be freed only together with the reply.
    form->setParent(reply);
    trackReply(reply, std::move(handler));
    const qint64 generation = m_generation;

    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply] {
        if (reply->isRunning()) {
            // Same text as TimedOutMark; onUploadFinished reads it under this name.
            reply->setProperty("rubikaTimedOut", true);
            reply->abort();
        }
    });
    timer->start(TimeScale::scaledLimit(uploadTimeoutMs));
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] { onUploadFinished(reply, generation); });
}

void RiriroVez::onUploadFinished(QNetworkReply *reply, qint64 generation)
{
    Completion handler = untrackReply(reply);
    // Pumping before the handler lets the early returns below go without it. Calls already waiting
    // get the freed place ahead of the sendFile that the handler may queue.
    pumpRequestQueue();
    const bool timedOut = reply->property("rubikaTimedOut").toBool();
    const QNetworkReply::NetworkError transportError = reply->error();
    const QString transportText = redactToken(reply->errorString());
    const QByteArray body = reply->readAll();
    const bool unanswered = leftWithoutAnswer(reply);
    reply->deleteLater();
    // After a token change cancelAllRequests has taken and answered the handler, so the chain
    // already ended with a failure.
    if (generation != m_generation || !handler)
        return;

    if (timedOut) {
        log(QtWarningMsg, QStringLiteral("[upload] timed out after 120 seconds"));
        handler(BotApiResult::localFailure(BotApiResult::UploadTimeout,
                                           QStringLiteral("مهلت آپلود فایل به پایان رسید (۱۲۰ ثانیه)")));
        return;
    }
    if (transportError != QNetworkReply::NoError) {
        log(QtDebugMsg, QStringLiteral("[upload] error: %1").arg(transportText));
        handler(BotApiResult::localFailure(BotApiResult::UploadError,
                                           unanswered ? BotApiResult::noResponseDetail(transportError, transportText)
                                                      : transportText));
        return;
    }
    log(QtDebugMsg, QStringLiteral("[upload] response received; bytes=%1").arg(body.size()));
    handler(BotFileSend::uploadAnswer(body));
}

// Last step of the chain. The final sendFile goes through the queue like other calls, and
// dispatchApiResult reports its outcome under the caller's id.
void RiriroVez::applyUploadResult(const QJsonObject &answer, const QString &chatId, const QString &fileType,
                                  const QString &caption, const QString &requestId)
{
    const BotFileSend::Step fileId = BotFileSend::uploadedFileId(answer);
    if (!fileId.ok()) {
        reportFileFailure(requestId, fileId.failure);
        return;
    }
    QJsonObject payload{{QStringLiteral("chat_id"), chatId},
                        {QStringLiteral("file_id"), fileId.value},
                        {QStringLiteral("type"), fileType}};
    // A caption of blanks adds no "text" member; "  hi " is sent as "hi".
    if (!caption.trimmed().isEmpty())
        payload.insert(QStringLiteral("text"), caption.trimmed());
    callApiInternal(QStringLiteral("sendFile"), payload, requestId);
}
