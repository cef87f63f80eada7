#include "tirsana/transport/httpworker.h"

#include "tirsana/core/timescale.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace tirsana::transport {

Result<QNetworkProxy> parseProxy(const QString &proxy)
{
    if (proxy.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QUrl url(proxy, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return wrapError(QStringLiteral("transport: parse proxy url: %w"),
                         makeError(url.isValid() ? QStringLiteral("missing scheme") : url.errorString()));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h")) {
        if (url.host().isEmpty())
            return makeError(QStringLiteral("transport: socks5 proxy missing host"));
        QNetworkProxy p(QNetworkProxy::Socks5Proxy, url.host(), quint16(url.port(1080)),
                        url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded));
        // The target's name goes to the proxy, which resolves it.
        p.setCapabilities(p.capabilities() | QNetworkProxy::HostNameLookupCapability);
        return p;
    }
    if (url.host().isEmpty())
        return makeError(QStringLiteral("transport: proxy missing host"));
    return QNetworkProxy(QNetworkProxy::HttpProxy, url.host(),
                         quint16(url.port(scheme == QLatin1String("https") ? 443 : 80)),
                         url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded));
}

struct HttpWorker::Active
{
    std::shared_ptr<HttpJob> job;
    QPointer<QNetworkReply> reply;
    QTimer *whole = nullptr;
    QTimer *phase = nullptr;
    QByteArray body;
    qint64 sunk = 0; // bytes of the body that reached the job's sink, or would have
    QString failure; // set when we abort on our own
    bool tooLarge = false;
    bool finished = false;
};

HttpWorker::HttpWorker(const QNetworkProxy &proxy) : m_proxy(proxy)
{
}

HttpWorker::~HttpWorker()
{
    const auto active = m_active;
    for (Active *a : active)
        fail(a, QStringLiteral("transport closed"));
}

void HttpWorker::start(std::shared_ptr<HttpJob> job)
{
    if (!m_nam) {
        m_nam = new QNetworkAccessManager(this);
        m_nam->setProxy(m_proxy);
        m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    QNetworkRequest request(job->url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    // An answer of a known length within the limit goes from the network thread straight into
    // one buffer of that length, read once when it is complete (into the sink, when the job has
    // one); otherwise each piece the network thread reads (8 to 32 KiB) is copied to this
    // thread and again into the body or the sink.
    request.setAttribute(QNetworkRequest::MaximumDownloadBufferSizeAttribute, maxBodyBytes);
    for (const auto &h : job->headers)
        request.setRawHeader(h.first, h.second);

    auto *a = new Active;
    a->job = job;
    m_active.append(a);
    QNetworkReply *reply = nullptr;
    if (job->method == "POST" && job->delivery == Delivery::Once) {
        auto *once = new SendOnceBody(job->body, job->bodyRead);
        reply = m_nam->post(request, once);
        once->setParent(reply);
    } else {
        reply = job->method == "POST"  ? m_nam->post(request, job->body)
                : job->method == "GET" ? m_nam->get(request)
                                       : m_nam->sendCustomRequest(request, job->method, job->body);
    }
    a->reply = reply;

    a->whole = new QTimer(this);
    a->whole->setSingleShot(true);
    connect(a->whole, &QTimer::timeout, this,
            [this, a] { fail(a, QStringLiteral("request timeout (Client.Timeout exceeded)")); });
    a->whole->start(int(qMin<qint64>(job->timeoutMs, std::numeric_limits<int>::max())));

    // Qt has no separate connect, TLS and header limits: one phase timer is re-armed as the
    // exchange moves on, and aborts the reply when a phase overruns.
    a->phase = new QTimer(this);
    a->phase->setSingleShot(true);
    auto arm = [this, a](qint64 ms, const QString &what) {
        a->phase->disconnect();
        connect(a->phase, &QTimer::timeout, this, [this, a, what] { fail(a, what); });
        a->phase->start(int(TimeScale::scaledLimit(ms)));
    };
    connect(reply, &QNetworkReply::socketStartedConnecting, this, [arm] {
        arm(connectLimitMs + tlsHandshakeLimitMs, QStringLiteral("dial tcp: i/o timeout (connect or TLS handshake)"));
    });
    connect(reply, &QNetworkReply::encrypted, this, [a] { a->phase->stop(); });
    connect(reply, &QNetworkReply::requestSent, this,
            [arm] { arm(responseHeaderLimitMs, QStringLiteral("timeout awaiting response headers")); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [a] { a->phase->stop(); });
    connect(reply, &QNetworkReply::readyRead, this, [this, a] {
        if (!a->reply || a->reply->attribute(QNetworkRequest::DownloadBufferAttribute).isValid())
            return;
        takeBody(a);
        if (qMax<qint64>(a->body.size(), a->sunk) > maxBodyBytes) {
            a->tooLarge = true;
            finish(a);
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, a] { finish(a); });
}

// What the reply holds of the body, into the job's sink (the part past its end counted and
// dropped) or onto the gathered body.
void HttpWorker::takeBody(Active *a)
{
    const BodySink &sink = a->job->sink;
    if (!sink.data) {
        a->body += a->reply->readAll();
        return;
    }
    if (a->sunk < sink.size) {
        const qint64 n = a->reply->read(sink.data + a->sunk, sink.size - a->sunk);
        if (n > 0)
            a->sunk += n;
    }
    const qint64 past = a->reply->bytesAvailable();
    if (past > 0)
        a->sunk += a->reply->skip(past);
}

void HttpWorker::abort(std::shared_ptr<HttpJob> job, const QString &reason)
{
    for (Active *a : std::as_const(m_active)) {
        if (a->job == job) {
            fail(a, reason);
            return;
        }
    }
}

void HttpWorker::fail(Active *a, const QString &reason)
{
    if (a->finished)
        return;
    a->failure = reason;
    finish(a);
}

void HttpWorker::finish(Active *a)
{
    if (a->finished)
        return;
    a->finished = true;
    m_active.removeOne(a);
    // The timers live until the reply is deleted; they must not fire for a finished exchange.
    for (QTimer *timer : {a->whole, a->phase}) {
        timer->stop();
        timer->disconnect();
        timer->deleteLater();
    }
    HttpResult &r = a->job->result;
    QNetworkReply *reply = a->reply;
    const QString where =
        QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(a->job->method).toLower(), a->job->url.toString());
    if (reply) {
        reply->disconnect(this);
        if (a->failure.isEmpty() && !a->tooLarge)
            takeBody(a);
    }
    const QVariant statusAttr = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    // A request posted once that went out and got no answer: no word of the service says
    // whether it was carried out.
    const bool unanswered = a->job->leftUnanswered();
    const QString note = unanswered ? deliveryUnknownNote : QString();
    if (!a->failure.isEmpty()) {
        r.status = 0;
        r.error = std::make_shared<TransportError>(QStringLiteral("transport: %1: %2%3").arg(where, a->failure, note),
                                                   0, true, Error(), unanswered);
    } else if (a->tooLarge) {
        r.status = statusAttr.toInt();
        r.error = std::make_shared<TransportError>(
            QStringLiteral("transport: response body exceeds %1 bytes").arg(maxBodyBytes), r.status, false);
    } else if (!statusAttr.isValid()) {
        r.status = 0;
        QString why = reply ? reply->errorString() : QStringLiteral("no reply");
        // Qt's refusal to post the request a second time has no text of its own.
        if (reply && reply->error() == QNetworkReply::ContentReSendError)
            why = QStringLiteral("connection closed before the answer");
        r.error = std::make_shared<TransportError>(QStringLiteral("transport: %1: %2%3").arg(where, why, note), 0, true,
                                                   Error(), unanswered);
    } else if (reply && reply->error() != QNetworkReply::NoError &&
               reply->error() < QNetworkReply::ContentAccessDenied &&
               (reply->error() != QNetworkReply::RemoteHostClosedError || unanswered)) {
        // The answer started but the connection broke while the body was read.
        r.status = statusAttr.toInt();
        r.error = wrapError(
            QStringLiteral("transport: read response: %w"),
            std::make_shared<TransportError>(reply->errorString() + note, r.status, false, Error(), unanswered));
    } else {
        r.status = statusAttr.toInt();
        r.body = a->body;
        r.sunk = a->sunk;
    }
    if (reply) {
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
    a->job->done.complete();
    delete a;
}

} // namespace tirsana::transport
