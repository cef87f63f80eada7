/*
 * Carries out HTTP exchanges for blocked callers on worker threads and decides which failed POSTs
 * are sent again. post encodes JSON and passes it to postRaw, which loops over exchange under a
 * RetryPolicy; get, send and sendInto go to exchange once. exchange packs the request into a
 * shared HttpJob, queues it to the HttpWorker of a lane and waits until the job completes or the
 * context ends. Headers, lanes and the buffer pool are shared between threads, each behind a lock
 * of its own.
 */
#include "tirsana/transport/transport.h"

#include "tirsana/core/settings.h"
#include "tirsana/core/timescale.h"
#include "tirsana/security/threadstate.h"
#include "tirsana/transport/httpworker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThread>
#include <random>

namespace tirsana::transport {

// With the default settings and a fraction of 0.5, attempt 1 waits 1000 - 250 = 750 ms and attempt
// 2 waits 2000 + 500 = 2500 ms. The cap applies before the jitter, so an even attempt may exceed
// it: attempt 6 doubles to 32000, is cut to 30000 and can wait up to nearly 45000 ms.
qint64 RetryPolicy::delayFor(int attempt, double jitterFraction) const
{
    if (baseDelayMs <= 0 || attempt <= 0)
        return 0;
    qint64 delay = baseDelayMs;
    // Doubling stops once the delay reaches 2^40, which keeps a large attempt number from
    // overflowing it.
    for (int i = 1; i < attempt && delay < (qint64(1) << 40); ++i)
        delay *= 2;
    if (maxDelayMs > 0 && maxDelayMs < delay)
        delay = maxDelayMs;
    const qint64 jitter = qint64(double(delay / 2) * jitterFraction);
    return attempt % 2 == 1 ? delay - jitter : delay + jitter;
}

Error RetryPolicy::sleep(const Context &ctx, int attempt) const
{
    // One generator per thread, since the standard engines may not be used from several threads at
    // once without a lock.
    thread_local std::minstd_rand rng{std::random_device{}()};
    const double fraction = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    // Rounding can make the distribution return its upper bound, which delayFor does not accept,
    // so that case counts as no jitter.
    const qint64 ms = delayFor(attempt, fraction >= 1.0 ? 0.0 : fraction);
    if (ms <= 0)
        return {};
    if (ctx.sleepFor(TimeScale::scaled(ms)))
        return ctx.err();
    return {};
}

RetryPolicy postRetryPolicy(int maxRetries)
{
    RetryPolicy p;
    p.maxRetries = maxRetries;
    p.baseDelayMs = 1000;
    p.maxDelayMs = 30000;
    // An exchange that ended in an error has no status to judge, so it is never retried.
    p.retryable = [](int status, const Error &err) {
        if (err)
            return false;
        switch (status) {
        case 408:
        case 425:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
        }
    };
    return p;
}

bool retryableOnce(int status)
{
    switch (status) {
    case 408:
    case 425:
    case 429:
    case 503:
        return true;
    default:
        return false;
    }
}

// The names must be lower-case: setHeader replaces entries under the lower-cased name, and
// exchange compares these keys unchanged with lower-cased extra headers. The empty user agent is
// filled in by the constructor when the options give one.
QMap<QString, QString> defaultHeaders()
{
    const QString origin = QStringLiteral("https://") + core::webClientHost();
    return {
        {QStringLiteral("origin"), origin},
        {QStringLiteral("referer"), origin + QLatin1Char('/')},
        {QStringLiteral("content-type"), QStringLiteral("application/json")},
        {QStringLiteral("connection"), QStringLiteral("keep-alive")},
        {QStringLiteral("user-agent"), QString()},
    };
}

Transport::Transport(const TransportOptions &options) : m_options(options)
{
    m_headers = defaultHeaders();
    if (!m_options.userAgent.isEmpty())
        m_headers.insert(QStringLiteral("user-agent"), m_options.userAgent);
    // A proxy setting that cannot be parsed does not fail the construction. The error is kept, and
    // exchange returns it for every request before a worker is involved, so the NoProxy stand-by
    // below is never used for traffic.
    auto proxy = parseProxy(m_options.proxy);
    if (!proxy.ok())
        m_proxyError = proxy.error();
    // The job type must be registered before exchange queues the first call to a worker, and
    // m_proxy must be set before workerFor, which copies it into the worker.
    qRegisterMetaType<std::shared_ptr<HttpJob>>();
    m_proxy = proxy.ok() ? proxy.value() : QNetworkProxy(QNetworkProxy::NoProxy);
    workerFor(0);
}

// Each thread must have ended before its object is deleted, so the destructor blocks until all
// lanes have stopped. No caller may still be inside an exchange by then.
Transport::~Transport()
{
    for (QThread *thread : std::as_const(m_threads)) {
        thread->quit();
        thread->wait();
        delete thread;
    }
}

HttpWorker *Transport::workerFor(int lane)
{
    // Lane 0 and negative numbers map to index 0, lanes 1 to 8 to themselves, and lane 9 wraps to
    // 1 + 8 % 8 = 1, so an overflow never lands on the common lane.
    const int index = lane <= 0 ? 0 : 1 + (lane - 1) % (maxLanes - 1);
    QMutexLocker lock(&m_laneLock);
    // The lists have no gaps, so asking for lane 3 first also makes lanes 1 and 2. The lock keeps
    // two callers from making the same lane twice.
    while (m_workers.size() <= index) {
        auto *thread = new QThread;
        thread->setObjectName(m_workers.isEmpty() ? QStringLiteral("tirsana-transport")
                                                  : QStringLiteral("tirsana-lane-%1").arg(m_workers.size()));
        auto *worker = new HttpWorker(m_proxy);
        // The worker has to move before its thread starts and before any job is queued, so that
        // its slots run there; it makes its network manager only in start, on that thread.
        worker->moveToThread(thread);
        security::deleteAtThreadEnd(thread, worker);
        thread->start();
        m_threads.append(thread);
        m_workers.append(worker);
    }
    return m_workers.at(index);
}

void Transport::setHeader(const QString &name, const QString &value)
{
    QWriteLocker lock(&m_headerLock);
    m_headers.insert(name.toLower(), value);
}

// Returns a copy, so the caller can read it without holding the lock.
QMap<QString, QString> Transport::headers() const
{
    QReadLocker lock(&m_headerLock);
    return m_headers;
}

// Stored without a lock and called on the posting thread, so set it before other threads begin to
// post.
void Transport::setRetryObserver(std::function<void(int, qint64)> observer)
{
    m_retryObserver = std::move(observer);
}

namespace {
// Header names in their canonical capitalisation ("content-type" -> "Content-Type").
QByteArray canonical(const QString &name)
{
    QByteArray out = name.toLatin1();
    bool up = true;
    for (char &c : out) {
        if (up && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        up = c == '-';
    }
    return out;
}
} // namespace

HttpResult Transport::send(const Context &ctx, const QByteArray &method, const QString &url, const QByteArray &body,
                           const QList<QPair<QByteArray, QByteArray>> &extraHeaders)
{
    return exchange(ctx, method, url, body, extraHeaders);
}

HttpResult Transport::sendInto(const Context &ctx, const QByteArray &method, const QString &url,
                               const QList<QPair<QByteArray, QByteArray>> &extraHeaders, BodySink sink, int lane)
{
    return exchange(ctx, method, url, QByteArray(), extraHeaders, Delivery::Repeatable, sink, lane);
}

// Blocks the calling thread. A status of 400 or more is no error here; postRaw and get judge it,
// and for send and sendInto the caller does.
HttpResult Transport::exchange(const Context &ctx, const QByteArray &method, const QString &url, const QByteArray &body,
                               const QList<QPair<QByteArray, QByteArray>> &extraHeaders, Delivery delivery,
                               BodySink sink, int lane)
{
    HttpResult result;
    if (m_proxyError) {
        result.error = std::make_shared<TransportError>(
            QStringLiteral("transport: proxy requested but unavailable; refusing to fall back to a direct connection"),
            0, true, m_proxyError);
        return result;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
        result.error = makeError(QStringLiteral("transport: parse \"%1\": invalid URL").arg(url));
        return result;
    }
    if (ctx.done()) {
        result.error =
            std::make_shared<TransportError>(QStringLiteral("transport: %1 \"%2\": %3")
                                                 .arg(QString::fromLatin1(method).toLower(), url, errorText(ctx.err())),
                                             0, true, ctx.err());
        return result;
    }
    auto job = std::make_shared<HttpJob>();
    job->method = method;
    job->url = parsed;
    job->body = body;
    job->delivery = delivery;
    job->sink = sink;
    job->timeoutMs = m_options.timeoutMs > 0 ? m_options.timeoutMs : 30000;
    {
        QReadLocker lock(&m_headerLock);
        for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it) {
            // An extra header replaces the default of the same name whatever its case, so the
            // request never carries both.
            bool overridden = false;
            for (const auto &extra : extraHeaders)
                overridden = overridden || extra.first.toLower() == it.key().toLatin1();
            if (!overridden)
                job->headers.append({canonical(it.key()), it.value().toUtf8()});
        }
    }
    for (const auto &extra : extraHeaders)
        job->headers.append({canonical(QString::fromLatin1(extra.first.toLower())), extra.second});
    HttpWorker *worker = workerFor(lane);
    QMetaObject::invokeMethod(worker, "start", Qt::QueuedConnection,
                              Q_ARG(std::shared_ptr<tirsana::transport::HttpJob>, job));
    // When the context ends first, the abort is queued behind the start, so the worker knows the
    // job by then. If the job has finished meanwhile, the worker no longer lists it and the abort
    // does nothing.
    if (job->done.wait(ctx) != Completion::Outcome::Completed) {
        const QString why = errorText(ctx.err());
        QMetaObject::invokeMethod(worker, "abort", Qt::QueuedConnection,
                                  Q_ARG(std::shared_ptr<tirsana::transport::HttpJob>, job), Q_ARG(QString, why));
        // The sink is the caller's: nothing may be read into it once this returns.
        if (sink.data)
            job->done.wait(Context::background());
        // The error is built in a local result, because without a sink the worker may still be
        // writing job->result. The read mark is atomic and can be asked from this thread.
        const bool unanswered = job->leftUnanswered();
        result.error = std::make_shared<TransportError>(
            QStringLiteral("transport: %1 \"%2\": %3%4")
                .arg(QString::fromLatin1(method).toLower(), url, why, unanswered ? deliveryUnknownNote : QString()),
            0, true, ctx.err(), unanswered);
        return result;
    }
    return job->result;
}

// Only objects and arrays can be sent; a bare string, number, boolean or null is refused before
// any request is made.
HttpResult Transport::post(const Context &ctx, const QString &url, const QJsonValue &value, Delivery delivery)
{
    QByteArray buffer = acquireBuffer();
    if (value.isObject())
        buffer.append(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    else if (value.isArray())
        buffer.append(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    else {
        releaseBuffer(buffer);
        HttpResult r;
        r.error = wrapError(QStringLiteral("transport: marshal: %w"), makeError(QStringLiteral("unsupported value")));
        return r;
    }
    HttpResult r = postRaw(ctx, url, buffer, delivery);
    releaseBuffer(std::move(buffer));
    return r;
}

HttpResult Transport::postRaw(const Context &ctx, const QString &url, const QByteArray &body, Delivery delivery)
{
    // maxRetries counts all attempts, the first included, so 1 posts once; a setting below 1 means
    // 5.
    RetryPolicy policy = postRetryPolicy(m_options.maxRetries < 1 ? 5 : m_options.maxRetries);
    if (delivery == Delivery::Once)
        policy.retryable = [](int status, const Error &err) { return !err && retryableOnce(status); };
    HttpResult last;
    for (int attempt = 1; attempt <= policy.maxRetries; ++attempt) {
        if (ctx.done()) {
            HttpResult r;
            r.error = ctx.err();
            return r;
        }
        HttpResult r = exchange(ctx, "POST", url, body, {}, delivery);
        if (r.error)
            return r; // never retried: connection, TLS, time limit, proxy, body read or size
        if (r.status < 400)
            return r;
        // last keeps the newest refused answer as an error without its body, ready to be returned
        // when the attempts run out.
        last.body.clear();
        last.status = r.status;
        // A failing service or a gateway without the service's answer: a call posted once may
        // have been carried out all the same.
        const bool unknown = delivery == Delivery::Once && (r.status == 500 || r.status == 502 || r.status == 504);
        // A 500 to a call posted once is marked as of unknown delivery and returned at once, while
        // a repeatable call that gets the same 500 goes on to the next attempt.
        last.error = std::make_shared<TransportError>(
            QStringLiteral("transport: http %1: %2%3")
                .arg(r.status)
                .arg(sanitizeForError(r.body), unknown ? deliveryUnknownNote : QString()),
            r.status, policy.shouldRetry(r.status, {}) || r.status >= 500, Error(), unknown);
        if (!policy.shouldRetry(r.status, {}))
            return last;
        // The observer gets the wait without jitter: 1000, 2000 and 4000 ms after attempts 1, 2
        // and 3 with the policy above.
        if (m_retryObserver)
            m_retryObserver(attempt, policy.delayFor(attempt, 0));
        // A context that ends during the wait is reported by the check at the top of the next
        // round; after the last attempt there is no such round, so the service's refusal is
        // returned instead.
        if (Error e = policy.sleep(ctx, attempt)) {
            if (attempt == policy.maxRetries)
                return last;
        }
    }
    return last;
}

// Unlike send, it turns a status of 400 or more into an error, but it keeps the status and body in
// the result.
HttpResult Transport::get(const Context &ctx, const QString &url)
{
    HttpResult r = exchange(ctx, "GET", url, QByteArray());
    if (!r.error && r.status >= 400)
        r.error = std::make_shared<TransportError>(
            QStringLiteral("transport: http %1: %2").arg(r.status).arg(sanitizeForError(r.body)), r.status,
            r.status >= 500 || r.status == 408 || r.status == 429);
    return r;
}

QString sanitizeForError(const QByteArray &body)
{
    // The cut counts bytes, so a multi-byte character split at the end decodes to a replacement
    // character.
    QByteArray head = body.left(512);
    const qsizetype pem = head.indexOf("-----BEGIN");
    if (pem >= 0)
        head = head.left(pem) + "[redacted pem]";
    return QString::fromUtf8(head);
}

namespace {
QMutex g_poolMutex;
QList<QByteArray> g_pool;
} // namespace

// The buffer comes back empty with room for at least 4096 bytes. The lock covers only the list, so
// the allocation does not hold up other threads.
QByteArray acquireBuffer()
{
    QMutexLocker lock(&g_poolMutex);
    QByteArray b = g_pool.isEmpty() ? QByteArray() : g_pool.takeLast();
    lock.unlock();
    b.truncate(0);
    if (b.capacity() < 4096)
        b.reserve(4096);
    return b;
}

void releaseBuffer(QByteArray buffer)
{
    // A buffer that grew past 1 MiB is swapped for an empty one, so that one large request does
    // not pin its memory in the pool.
    if (buffer.capacity() > 1048576)
        buffer = QByteArray();
    buffer.truncate(0);
    QMutexLocker lock(&g_poolMutex);
    // With 64 buffers already pooled, the returned one is simply freed.
    if (g_pool.size() < 64)
        g_pool.append(std::move(buffer));
}

} // namespace tirsana::transport
