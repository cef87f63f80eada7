#pragma once

// A call that changes something on the service (every method but "get...", "search..." and the
// join-link previews) is posted once (`transport::Delivery::Once`): Qt cannot post it again
// (`SendOnceBody`), and of the retried HTTP statuses only 408, 425, 429 and 503, which say the
// service did not take it up, are retried. When it went out and no answer came (a broken
// connection, a time limit or the caller's deadline, 500, 502, 504, an unreadable answer) the error
// is a `TransportError` with `deliveryUnknown()`, whose text ends in "(no answer after the request
// went out; delivery unknown)"; the outbox keeps such a send "unknown" and never repeats it. The
// update stream's websocket carries only the hand-shake and keep-alives, no call.

#include "tirsana/core/context.h"
#include "tirsana/core/errors/errors.h"
#include "tirsana/transport/transporterror.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QMap>
#include <QMutex>
#include <QNetworkProxy>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QThread;

namespace tirsana::transport {

class HttpWorker;

inline constexpr qint64 maxBodyBytes = 16777216;

// Limits of one HTTPS exchange besides the whole-request limit; all pass through
// TimeScale::scaledLimit.
inline constexpr qint64 connectLimitMs = 30000;
inline constexpr qint64 tlsHandshakeLimitMs = 10000;
inline constexpr qint64 responseHeaderLimitMs = 30000;

// Where the body of an answer goes instead of HttpResult::body: the network thread reads it
// straight into these bytes, so that a large answer is neither gathered in a buffer of its
// own nor copied again by the caller. Bytes past size are counted (HttpResult::sunk) but not
// kept; the data must stay valid until the exchange returns.
struct BodySink
{
    char *data = nullptr;
    qint64 size = 0;
};

struct HttpResult
{
    QByteArray body;
    qint64 sunk = 0; // the body's length, when it went to a sink
    int status = 0;
    Error error;
    bool ok() const { return !error; }
};

// Retry settings of one kind of request.
struct RetryPolicy
{
    int maxRetries = 5;
    qint64 baseDelayMs = 1000;
    qint64 maxDelayMs = 30000;
    std::function<bool(int status, const Error &err)> retryable;

    bool shouldRetry(int status, const Error &err) const { return retryable && retryable(status, err); }
    // The wait after the given attempt with a jitter fraction in [0, 1): odd attempts wait less
    // than the doubled delay, even attempts more.
    qint64 delayFor(int attempt, double jitterFraction) const;
    // Waits delayFor(attempt) (scaled) or until ctx ends; the context's error when it ended.
    Error sleep(const Context &ctx, int attempt) const;
};

// The policy of every POST: 408, 425, 429, 500, 502, 503 and 504 are retried.
RetryPolicy postRetryPolicy(int maxRetries);

// Whether a request may reach the service more than once. A read may be posted again, by Qt
// when a connection breaks before the answer and by the retry policy. A call that changes
// something on the service (a message, a membership, a sign-in step) is posted once: Qt may not
// repeat it, and of the retried statuses only those that say the service did not take it up
// (408, 425, 429, 503) are retried; after a 500, 502 or 504, or a connection, time limit or
// context that ended once the request had gone out, the failure is of unknown delivery
// (TransportError::deliveryUnknown).
enum class Delivery { Repeatable, Once };

// The statuses after which a call posted once is retried.
bool retryableOnce(int status);

struct TransportOptions
{
    QString userAgent;
    QString proxy;            // empty: direct connections
    qint64 timeoutMs = 30000; // whole-request limit
    int maxRetries = 5;
};

// The account's HTTPS client: default headers of the web client, retries of POSTs, no
// redirects followed, a proxy that never falls back to direct connections. Shared by all tasks
// of one account; its network work runs on a thread of its own, so callers block on any thread
// but that one.
class Transport
{
public:
    explicit Transport(const TransportOptions &options);
    ~Transport();
    Transport(const Transport &) = delete;
    Transport &operator=(const Transport &) = delete;

    void setHeader(const QString &name, const QString &value);
    QMap<QString, QString> headers() const;
    QString proxy() const { return m_options.proxy; }
    qint64 timeoutMs() const { return m_options.timeoutMs; }
    int maxRetries() const { return m_options.maxRetries; }

    // POSTs the value as compact JSON; 4xx/5xx answers are errors, some retried.
    HttpResult post(const Context &ctx, const QString &url, const QJsonValue &value,
                    Delivery delivery = Delivery::Repeatable);
    HttpResult postRaw(const Context &ctx, const QString &url, const QByteArray &body,
                       Delivery delivery = Delivery::Repeatable);
    // One GET, no retries.
    HttpResult get(const Context &ctx, const QString &url);
    // One exchange of any method with the default headers plus extra ones (which win), no
    // retries and no status check: the status is the caller's to judge. For file transfer.
    HttpResult send(const Context &ctx, const QByteArray &method, const QString &url, const QByteArray &body,
                    const QList<QPair<QByteArray, QByteArray>> &extraHeaders = {});
    // The same with the answer's body read into sink, on one of the transport's lanes: lane 0
    // is the thread of every other exchange, lanes 1 to maxLanes - 1 have a thread and
    // connections of their own each (made when first used), so that transfers in parallel
    // decrypt and read on as many cores. A lane number past the last wraps around.
    HttpResult sendInto(const Context &ctx, const QByteArray &method, const QString &url,
                        const QList<QPair<QByteArray, QByteArray>> &extraHeaders, BodySink sink, int lane = 0);
    static constexpr int maxLanes = 9;

    // Called before each retry wait with the attempt number and the unscaled wait.
    void setRetryObserver(std::function<void(int attempt, qint64 delayMs)> observer);

private:
    HttpResult exchange(const Context &ctx, const QByteArray &method, const QString &url, const QByteArray &body,
                        const QList<QPair<QByteArray, QByteArray>> &extraHeaders = {},
                        Delivery delivery = Delivery::Repeatable, BodySink sink = {}, int lane = 0);
    HttpWorker *workerFor(int lane);

    TransportOptions m_options;
    mutable QReadWriteLock m_headerLock;
    QMap<QString, QString> m_headers;
    QMutex m_laneLock;
    // Lane 0 first, the others as they were made; each worker lives on its thread.
    QList<QThread *> m_threads;
    QList<HttpWorker *> m_workers;
    QNetworkProxy m_proxy;
    Error m_proxyError;
    std::function<void(int, qint64)> m_retryObserver;
};

// The headers every request carries (lower-case names).
QMap<QString, QString> defaultHeaders();

// The first 512 bytes of an error body, cut before any PEM block.
QString sanitizeForError(const QByteArray &body);

// Pooled encoding buffers; large ones are not kept.
QByteArray acquireBuffer();
void releaseBuffer(QByteArray buffer);

// The result of data-centre discovery.
struct DCConfig
{
    QString apiUrl; // ends in exactly one "/"
    QString wssUrl;
    QMap<QString, QString> apiMap;
    QStringList priority;
};

// The two discovery endpoints (primary, fallback) of the build settings; empty when unset.
QStringList discoveryEndpoints();
// Asks the endpoints in order; the first usable answer wins.
Result<DCConfig> discoverDcs(const Context &ctx, Transport &transport);
Result<DCConfig> parseDcs(const QByteArray &body);

} // namespace tirsana::transport
