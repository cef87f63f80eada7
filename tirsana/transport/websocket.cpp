/*
 * Carries JSON over a WebSocket whose Qt socket lives on a worker thread, while callers block on
 * their own threads. A dial builds a new State, wires the socket's signals to it, opens the
 * connection and publishes the State only after success; incoming messages then queue there until
 * a read takes them. Sends and aborts are posted to the socket's thread and waited for, so these
 * calls must not be made from that thread. Closing swaps in an empty State before it tears the old
 * one down.
 */
#include "tirsana/transport/websocket.h"

#include "tirsana/core/errors/errors.h"
#include "tirsana/core/timescale.h"
#include "tirsana/security/threadstate.h"
#include "tirsana/transport/httpworker.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QQueue>
#include <QThread>
#include <QWebSocket>
#include <condition_variable>
#include <mutex>

namespace tirsana::transport {

using errors::Kind;

// Held by shared pointer, also from the signal handlers, so a reader still waiting on an old
// connection keeps it valid after close has replaced it. The mutex guards the fields once the
// thread runs.
struct WebSocket::State
{
    std::mutex mutex;
    std::condition_variable cv;
    QQueue<QByteArray> messages;
    bool connected = false;
    QString failure; // why the connection ended
    QThread *thread = nullptr;
    QWebSocket *socket = nullptr; // lives on thread
};

WebSocket::WebSocket(QString url, QMap<QString, QString> headers)
    : m_url(std::move(url)), m_headers(std::move(headers)), m_state(std::make_shared<State>())
{
}

WebSocket::~WebSocket()
{
    close();
}

// Read at the next dial; a connection already open keeps the proxy it was made with.
void WebSocket::setProxy(const QString &proxyUrl)
{
    m_proxyUrl = proxyUrl;
}

Error WebSocket::dial(const Context &ctx)
{
    auto proxy = parseProxy(m_proxyUrl);
    if (!proxy.ok())
        return errors::wrap(Kind::Network, QStringLiteral("ws proxy"), proxy.error());
    // Comes after the proxy check, so a bad proxy URL leaves an existing connection untouched.
    // From here on a failed dial leaves the object unconnected.
    close();
    auto state = std::make_shared<State>();
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("tirsana-websocket"));
    auto *socket = new QWebSocket;
    socket->setProxy(proxy.value());
    socket->setMaxAllowedIncomingMessageSize(quint64(wsMaxMessageBytes));
    socket->moveToThread(thread);
    security::deleteAtThreadEnd(thread, socket);
    state->thread = thread;
    state->socket = socket;

    Completion opened;
    auto fail = [state](const QString &why) {
        {
            std::lock_guard lock(state->mutex);
            // The first reason wins: an error followed by the disconnected signal keeps the
            // error's text.
            if (state->failure.isEmpty())
                state->failure = why;
            state->connected = false;
        }
        state->cv.notify_all();
    };
    // The handlers are connected before the thread starts and the open is posted, so no signal can
    // be missed. With the socket as context object they run on its thread.
    QObject::connect(socket, &QWebSocket::connected, socket, [state, opened]() mutable {
        {
            std::lock_guard lock(state->mutex);
            state->connected = true;
        }
        opened.complete();
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                     [socket, fail, opened](QAbstractSocket::SocketError) mutable {
                         fail(socket->errorString());
                         opened.complete();
                     });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [socket, fail, opened]() mutable {
        fail(socket->closeReason().isEmpty() ? QStringLiteral("connection closed") : socket->closeReason());
        opened.complete();
    });
    auto push = [state](const QByteArray &bytes) {
        {
            std::lock_guard lock(state->mutex);
            state->messages.enqueue(bytes);
        }
        state->cv.notify_all();
    };
    // Text and binary messages share one queue in order of arrival, so a reader cannot tell them
    // apart.
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [push](const QString &t) { push(t.toUtf8()); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, push);
    thread->start();

    QNetworkRequest request{QUrl(m_url)};
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
        request.setRawHeader(it.key().toLatin1(), it.value().toUtf8());
    QMetaObject::invokeMethod(
        socket, [socket, request] { socket->open(request); }, Qt::QueuedConnection);

    const auto outcome = opened.wait(ctx, TimeScale::scaledLimit(wsHandshakeLimitMs));
    bool ok = false;
    QString why;
    {
        std::lock_guard lock(state->mutex);
        // Completion alone is not success, since the error and disconnected handlers complete it
        // too.
        ok = outcome == Completion::Outcome::Completed && state->connected;
        why = state->failure;
    }
    if (!ok) {
        if (outcome == Completion::Outcome::ContextEnded)
            why = errorText(ctx.err());
        else if (outcome == Completion::Outcome::TimedOut)
            why = QStringLiteral("websocket: handshake timeout");
        // The abort has to run on the socket's thread while its event loop still turns, hence
        // before quit; the thread must have finished before it is deleted.
        QMetaObject::invokeMethod(
            socket, [socket] { socket->abort(); }, Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait();
        delete thread;
        return errors::wrap(Kind::Network, QStringLiteral("ws dial"), makeError(why));
    }
    QMutexLocker lock(&m_sendMutex);
    m_state = state;
    return {};
}

Error WebSocket::handshake(const QString &auth)
{
    return sendJson(QJsonObject{{QStringLiteral("method"), QStringLiteral("handShake")},
                                {QStringLiteral("auth"), auth},
                                {QStringLiteral("api_version"), QStringLiteral("6")},
                                {QStringLiteral("data"), QString()}});
}

Error WebSocket::sendJson(const QJsonObject &value)
{
    // Held until the write has returned. Close needs the same mutex to take the State away, so it
    // cannot end the socket's thread in the middle of a send.
    QMutexLocker lock(&m_sendMutex);
    auto state = m_state;
    QWebSocket *socket = nullptr;
    {
        std::lock_guard guard(state->mutex);
        if (state->connected)
            socket = state->socket;
    }
    if (!socket)
        return errors::newError(Kind::Network, QStringLiteral("ws not connected"));
    const QString text = QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
    qint64 sent = -1;
    // The blocking call makes it valid for the lambda to write to the local variable by reference.
    QMetaObject::invokeMethod(
        socket, [socket, text, &sent] { sent = socket->sendTextMessage(text); }, Qt::BlockingQueuedConnection);
    if (sent < 0)
        return makeError(QStringLiteral("transport: ws write failed"));
    return {};
}

Result<QByteArray> WebSocket::read()
{
    std::shared_ptr<State> state;
    {
        // Released before the wait, so a blocked read holds up neither sends nor close.
        QMutexLocker lock(&m_sendMutex);
        state = m_state;
    }
    std::unique_lock lock(state->mutex);
    if (!state->socket || (!state->connected && state->messages.isEmpty()))
        return errors::newError(Kind::Network, QStringLiteral("ws not connected"));
    const auto limit = std::chrono::milliseconds(TimeScale::scaledLimit(wsReadLimitMs));
    const bool got = state->cv.wait_for(lock, limit, [&] { return !state->messages.isEmpty() || !state->connected; });
    // Queued messages go first even if the connection has ended meanwhile: with two queued at a
    // disconnect, two reads succeed and the third fails.
    if (!state->messages.isEmpty())
        return state->messages.dequeue();
    if (!got)
        return makeError(QStringLiteral("transport: ws read: i/o timeout"));
    return makeError(QStringLiteral("transport: ws read: %1").arg(state->failure));
}

Error WebSocket::keepAlive(const Context &ctx, qint64 intervalMs, const std::function<Error()> &callback)
{
    for (;;) {
        // The wait comes first: with an interval of 30000 the first message goes out after 30 s,
        // not at once.
        if (ctx.sleepFor(intervalMs))
            return ctx.err();
        if (Error e = sendJson(QJsonObject()))
            return e;
        if (callback) {
            if (Error e = callback())
                return e;
        }
    }
}

Error WebSocket::close()
{
    std::shared_ptr<State> state;
    {
        QMutexLocker lock(&m_sendMutex);
        state = m_state;
        // A second close finds this empty State, sees no thread and returns at once.
        m_state = std::make_shared<State>();
    }
    QThread *thread = nullptr;
    QWebSocket *socket = nullptr;
    {
        std::lock_guard lock(state->mutex);
        thread = state->thread;
        socket = state->socket;
        state->connected = false;
        // Set before the abort, so a disconnected signal it raises cannot replace this reason.
        if (state->failure.isEmpty())
            state->failure = QStringLiteral("use of closed network connection");
    }
    state->cv.notify_all();
    if (!thread)
        return {};
    // No close message: the connection is dropped, as a network close would.
    QMetaObject::invokeMethod(
        socket, [socket] { socket->abort(); }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete thread;
    {
        std::lock_guard lock(state->mutex);
        state->thread = nullptr;
        state->socket = nullptr;
    }
    return {};
}

Result<QJsonObject> decodeMessage(const QByteArray &bytes)
{
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &e);
    if (e.error != QJsonParseError::NoError)
        return wrapError(QStringLiteral("transport: ws decode: %w"), makeError(e.errorString()));
    // Valid JSON is not enough: {} passes, while [1] parses but is refused here.
    if (!doc.isObject())
        return wrapError(QStringLiteral("transport: ws decode: %w"), makeError(QStringLiteral("not an object")));
    return doc.object();
}

} // namespace tirsana::transport
