/*
 * Keeps one WebSocket connected and feeds what it reads to handler threads. listen() finds the
 * address, then loops over dial, handshake and runConnection, with a wait before each new dial;
 * runConnection reads beside a keep-alive thread and starts one detached thread per decoded
 * message. stop() acts from another thread through the m_stopped flag and the socket kept under
 * m_wsMutex, while the end of the context reaches a blocked read through a watcher thread. The
 * handler limit lives in StreamRun, so it spans all connections of one listen().
 */
#include "tirsana/account/updatestream.h"

#include "tirsana/account/updatehandling.h"
#include "tirsana/core/timescale.h"
#include "tirsana/security/threadstate.h"

#include <QRandomGenerator>
#include <thread>

namespace tirsana::account {

namespace {
// Spreads the redials of many accounts: a whole number of milliseconds in [-250, 249].
qint64 jitterMs()
{
    return qint64(QRandomGenerator::system()->bounded(500)) - 250;
}

// Waits the scaled time; true when the context ended first.
bool waitBeforeRedial(const Context &ctx, qint64 ms)
{
    // For 1000 ms the jitter gives 750 to 1249 ms before scaling; the lower bound of 1 keeps a
    // small wait from turning zero or negative.
    return ctx.sleepFor(TimeScale::scaled(qMax<qint64>(1, ms + jitterMs())));
}
} // namespace

void parts::UpdateStream::stop()
{
    // The flag goes up before the socket is fetched, while listen() stores its socket before it
    // tests the flag. Whichever thread comes first, either this call finds the socket or listen()
    // sees the flag.
    m_stopped.store(true);
    std::shared_ptr<transport::WebSocket> ws;
    {
        QMutexLocker lock(&m_wsMutex);
        ws = m_ws;
    }
    if (ws)
        ws->close();
}

void parts::UpdateStream::setWebSocket(std::shared_ptr<transport::WebSocket> ws)
{
    QMutexLocker lock(&m_wsMutex);
    m_ws = std::move(ws);
}

std::shared_ptr<transport::WebSocket> parts::UpdateStream::webSocket() const
{
    QMutexLocker lock(&m_wsMutex);
    return m_ws;
}

int parts::UpdateStream::addListener(Listener fn, std::shared_ptr<Matcher> matcher)
{
    if (!fn || !matcher)
        return -1;
    QWriteLocker lock(&m_listenerRegistry->lock);
    // Ids start at 1 and are not reused, so -1 can only mean a refused registration. The map is
    // sorted by them, which keeps the listeners in the order they were added.
    const int id = ++m_listenerRegistry->nextId;
    m_listenerRegistry->entries.insert(id, ListenerEntry{std::move(fn), std::move(matcher)});
    return id;
}

int parts::UpdateStream::addMessageListener(Listener fn)
{
    return addListener(std::move(fn), listenerChain(std::make_shared<listeners::Messages>()));
}

// State of one listen(): shared with the handler threads it starts.
struct parts::UpdateStream::StreamRun
{
    MessageHandling handling;
    std::shared_ptr<TaskLimit> handlerLimit = std::make_shared<TaskLimit>(wsMaxMessagesInHandling);
};

Error parts::UpdateStream::listen(const Context &ctx)
{
    // An address already in the session is used as it is; a discovered one is stored there, so
    // that a later listen() can do without the discovery.
    std::optional<transport::DCConfig> dc = m_context.session.dcConfig();
    if (!dc || dc->wssUrl.isEmpty()) {
        auto found = transport::discoverDcs(ctx, *m_context.settings.transport);
        if (!found.ok())
            return found.error();
        m_context.session.setDcConfig(found.value());
        dc = found.value();
    }
    log(core::LevelDebug, QStringLiteral("WebSocket URL = %1").arg(dc->wssUrl));
    auto ws = std::make_shared<transport::WebSocket>(dc->wssUrl);
    if (!m_context.settings.proxy.isEmpty())
        ws->setProxy(m_context.settings.proxy);
    setWebSocket(ws);

    // Ending the context closes the socket, so that a blocked read returns at once.
    Completion listenEnded;
    std::thread watcher(security::releasingThreadState([ctx, ws, listenEnded]() mutable {
        if (listenEnded.wait(ctx) == Completion::Outcome::ContextEnded)
            ws->close();
    }));
    // Each way out of listen() must end and join the watcher, since destroying a joinable
    // std::thread terminates the process. Being declared after watcher and listenEnded, this guard
    // is destroyed before them.
    struct JoinWatcher
    {
        Completion &ended;
        std::thread &thread;
        ~JoinWatcher()
        {
            ended.complete();
            thread.join();
        }
    } joinWatcher{listenEnded, watcher};

    auto run = std::make_shared<StreamRun>();
    run->handling.registry = m_listenerRegistry;
    run->handling.logger = m_context.settings.logger;
    run->handling.sequential = m_context.settings.sequential;
    // Handlers get the context of the listen(), not that of one connection, so a dropped
    // connection does not cancel listeners still at work.
    run->handling.ctx = ctx;

    qint64 backoff = wsFirstBackoffMs;
    while (!m_stopped.load()) {
        if (ctx.done())
            return ctx.err();
        if (Error dialed = ws->dial(ctx)) {
            if (m_stopped.load())
                return {};
            log(core::LevelWarn,
                QStringLiteral("ws dial failed: %1 (backoff %2)").arg(errorText(dialed), formatDurationMs(backoff)));
            if (waitBeforeRedial(ctx, backoff))
                return ctx.err();
            backoff = nextBackoffMs(backoff);
            continue;
        }
        // A stop that came during the dial found no socket to close.
        if (m_stopped.load()) {
            ws->close();
            return {};
        }
        log(core::LevelInfo, QStringLiteral("ws connected, sending handshake..."));
        if (Error refused = ws->handshake(m_context.session.auth())) {
            log(core::LevelWarn, QStringLiteral("ws handshake failed: %1 (backoff %2)")
                                     .arg(errorText(refused), formatDurationMs(backoff)));
            ws->close();
            if (waitBeforeRedial(ctx, backoff))
                return ctx.err();
            backoff = nextBackoffMs(backoff);
            continue;
        }
        log(core::LevelInfo, QStringLiteral("ws handshake OK, listening for updates..."));
        runConnection(ctx, ws, run);
        ws->close();
        if (m_stopped.load())
            return {};
        if (ctx.done())
            return ctx.err();
        log(core::LevelDebug, QStringLiteral("ws reconnect in %1").arg(formatDurationMs(wsRedialAfterReadMs)));
        if (waitBeforeRedial(ctx, wsRedialAfterReadMs))
            return ctx.err();
        // The wait above already served as the 1000 ms step, so a dial that fails next goes on
        // with 2000 ms.
        backoff = wsBackoffAfterReadMs;
    }
    return {};
}

void parts::UpdateStream::runConnection(const Context &ctx, const std::shared_ptr<transport::WebSocket> &ws,
                                        const std::shared_ptr<StreamRun> &run)
{
    // A child of ctx: it ends with ctx, and cancelling it below stops the keep-alive without
    // touching ctx or the next connection.
    const Context connection = Context::withCancel(ctx);
    // Every tick sends "{}" over the socket and asks the API for chat changes; the first failure
    // ends the keep-alive of this connection only, and the read limit then ends a dead one.
    std::thread keepAlive(security::releasingThreadState([this, ws, connection] {
        const Error failed =
            ws->keepAlive(connection, TimeScale::scaled(wsKeepAliveIntervalMs),
                          [this, connection]() -> Error { return m_chats.getChatsUpdates(connection).error(); });
        if (failed && !connection.done())
            log(core::LevelDebug, QStringLiteral("ws keepalive: %1").arg(errorText(failed)));
    }));

    while (!connection.done()) {
        auto read = ws->read();
        if (!read.ok()) {
            // A socket closed by stop() or by the end of the context is no failure to report.
            if (!m_stopped.load() && !connection.done())
                log(core::LevelWarn, QStringLiteral("ws read error: %1").arg(errorText(read.error())));
            break;
        }
        const bool debug = m_context.settings.debug.load();
        if (debug)
            log(core::LevelInfo, QStringLiteral("ws received %1 bytes").arg(read.value().size()));
        auto message = transport::decodeMessage(read.value());
        if (!message.ok()) {
            log(core::LevelWarn, QStringLiteral("ws decode error: %1").arg(errorText(message.error())));
            continue;
        }
        if (debug)
            log(core::LevelInfo, QStringLiteral("ws message keys: %1").arg(keyList(message.value().keys())));
        // The place is taken before the thread starts, so with 64 messages in handling the reader
        // itself waits here and reads no further until one is finished.
        if (!run->handlerLimit->acquire(connection))
            break;
        MessageHandling handling = run->handling;
        // Read anew for each message, so that a key replaced in the session counts from the next
        // message on.
        handling.key = m_context.session.symmetricKey().toLatin1();
        handling.debug = debug;
        std::thread(security::releasingThreadState([handling, limit = run->handlerLimit, message = message.value()] {
            handleWsMessage(handling, message);
            limit->release();
        })).detach();
    }
    // Cancel comes before join, because the keep-alive may otherwise go on ticking and the join
    // would wait for it. The thread uses this object, so it must be gone before the return.
    connection.cancel();
    keepAlive.join();
}

} // namespace tirsana::account
