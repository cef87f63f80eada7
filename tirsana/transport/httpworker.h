#pragma once

#include "base/sendoncebody.h"
#include "tirsana/core/context.h"
#include "tirsana/transport/transport.h"

#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <atomic>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace tirsana::transport {

// One HTTP exchange handed from a blocked caller to the network thread.
struct HttpJob
{
    QByteArray method;
    QUrl url;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    qint64 timeoutMs = 30000;
    // A POST sent once goes out through a body Qt cannot post again; the mark tells any thread
    // whether a byte of it has left.
    Delivery delivery = Delivery::Repeatable;
    SendOnceBody::ReadMark bodyRead = SendOnceBody::newReadMark();
    bool leftUnanswered() const { return delivery == Delivery::Once && bodyRead->load(std::memory_order_acquire); }

    BodySink sink; // no data: the body is gathered in result.body

    Completion done;
    HttpResult result;
};

// Lives on the transport's thread and owns the network access manager there.
class HttpWorker : public QObject
{
    Q_OBJECT
public:
    explicit HttpWorker(const QNetworkProxy &proxy);
    ~HttpWorker() override;

    Q_INVOKABLE void start(std::shared_ptr<tirsana::transport::HttpJob> job);
    Q_INVOKABLE void abort(std::shared_ptr<tirsana::transport::HttpJob> job, const QString &reason);

private:
    struct Active;
    void finish(Active *active);
    void takeBody(Active *active);
    void fail(Active *active, const QString &reason);

    QNetworkProxy m_proxy;
    QNetworkAccessManager *m_nam = nullptr;
    QList<Active *> m_active;
};

// Parses the proxy setting; a null error with NoProxy for an empty text.
Result<QNetworkProxy> parseProxy(const QString &proxy);

} // namespace tirsana::transport

Q_DECLARE_METATYPE(std::shared_ptr<tirsana::transport::HttpJob>)
