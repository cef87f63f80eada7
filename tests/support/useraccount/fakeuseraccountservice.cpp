/*
 * Runs an HTTPS server, a secure websocket server and a CONNECT proxy for tests, and answers
 * requests from scripted or handler-made replies. Bytes from a TLS socket collect in a buffer, are
 * cut into whole requests by onReadable, and go to handle, which chooses the answer by host and
 * script. The servers and their sockets belong to the fake's thread, the proxy to a second one.
 * Test code scripts answers and reads records from its own thread, so that state is shared under
 * m_mutex. Construction and destruction block until the servers are up or gone.
 */
#include "fakeuseraccountservice.h"

#include "tirsana/security/threadstate.h"

#include <QJsonDocument>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <utility>

// The blocking call to setUp makes isValid() and proxyUrl() final when the constructor returns.
// The object takes no parent, because Qt refuses to move an object with a parent to another
// thread.
FakeUserAccountService::FakeUserAccountService(quint16 proxyPort)
{
    // One authority per process, so that every fake of a test run is trusted alike.
    static const ThrowawayCa shared =
        ThrowawayCa::create({primaryHost, fallbackHost, apiHost, wsHost, uploadHost, storageHost(1), storageHost(2)});
    m_ca = shared;
    // The default entries name key "1" of each map, so a client that reads this payload is sent to
    // apiHost for requests and to wsHost for the socket. It is filled before the thread starts and
    // so needs no lock yet.
    m_discovery =
        QJsonDocument(
            QJsonObject{{QStringLiteral("status"), QStringLiteral("OK")},
                        {QStringLiteral("data"),
                         QJsonObject{{QStringLiteral("API"),
                                      QJsonObject{{QStringLiteral("1"), QStringLiteral("https://%1/").arg(apiHost)}}},
                                     {QStringLiteral("socket"),
                                      QJsonObject{{QStringLiteral("1"), QStringLiteral("wss://%1/").arg(wsHost)}}},
                                     {QStringLiteral("default_api"), 1},
                                     {QStringLiteral("default_socket"), 1}}}})
            .toJson(QJsonDocument::Compact);
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("fake-useraccount"));
    // The move comes before setUp so that the servers, created there as children of this object,
    // belong to the thread whose event loop serves them.
    moveToThread(m_thread);
    m_thread->start();
    QMetaObject::invokeMethod(
        this, [this, proxyPort] { setUp(proxyPort); }, Qt::BlockingQueuedConnection);
}

// Must run on a thread other than the fake's own, since a blocking queued call to the calling
// thread never returns. tearDown goes first because it needs the event loop that quit() ends, and
// the thread object may be deleted only once wait() has seen it finish.
FakeUserAccountService::~FakeUserAccountService()
{
    QMetaObject::invokeMethod(
        this, [this] { tearDown(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void FakeUserAccountService::setUp(quint16 proxyPort)
{
    // Leaves m_valid false and the server pointers null; tearDown copes with that, as deleting
    // null does nothing and the proxy part is guarded by m_proxyThread.
    if (!m_ca.valid)
        return;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(m_ca.serverCertificate);
    tls.setPrivateKey(m_ca.serverKey);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    // onReadable parses HTTP/1.1 text only, so no other protocol may be negotiated.
    tls.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});

    m_https = new QSslServer(this);
    m_https->setSslConfiguration(tls);
    connect(m_https, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (auto *socket = qobject_cast<QSslSocket *>(m_https->nextPendingConnection())) {
            connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadable(socket); });
            connect(socket, &QSslSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
            // Data that arrived before readyRead was connected raises no new signal; without this
            // check such a request would wait until the client sent more.
            if (socket->bytesAvailable())
                onReadable(socket);
        }
    });
    m_ws = new QWebSocketServer(QStringLiteral("fake"), QWebSocketServer::SecureMode, this);
    m_ws->setSslConfiguration(tls);
    setUpWebSocketSide();
    // The proxy relays every byte of every tunnel twice; on a thread of its own it does not
    // share one core with the TLS work of the servers, which would make that core the limit of
    // any number of parallel transfers.
    m_proxyThread = new QThread;
    m_proxyThread->setObjectName(QStringLiteral("fake-proxy"));
    m_proxyThread->start();
    // Created without a parent so that it can be moved to its thread.
    m_proxy = new ConnectProxy;
    m_proxy->moveToThread(m_proxyThread);
    bool proxyListens = false;
    // The proxy starts listening on its own thread, where its sockets have to live. Capturing the
    // local flag by reference works because the call blocks until the lambda is done.
    QMetaObject::invokeMethod(
        m_proxy, [this, &proxyListens, proxyPort] { proxyListens = m_proxy->listen(proxyPort); },
        Qt::BlockingQueuedConnection);
    if (!m_https->listen(QHostAddress::LocalHost, 0) || !m_ws->listen(QHostAddress::LocalHost, 0) || !proxyListens)
        return;
    // The HTTP host names all lead to the one HTTPS port; handle tells them apart by the Host
    // header.
    for (const QString &host : {primaryHost, fallbackHost, apiHost, uploadHost, storageHost(1), storageHost(2)})
        m_proxy->route(host, m_https->serverPort());
    m_proxy->route(wsHost, m_ws->serverPort());
    m_proxyUrl = m_proxy->url();
    // Set last, so true means that both servers and the proxy listen and the routes are in place.
    m_valid = true;
}

void FakeUserAccountService::tearDown()
{
    // The accepted sockets have no parent, and a deferred deletion could come after the thread
    // has ended: they go here, our handlers taken off first so that none runs on the way.
    const QList<QWebSocket *> clients = std::exchange(m_wsClients, {});
    for (QWebSocket *c : clients) {
        c->disconnect(this);
        c->abort();
        delete c;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_wsKeys.clear();
        m_wsUsers.clear();
        m_wsGreeted.clear();
    }
    delete m_ws;
    m_ws = nullptr;
    delete m_https;
    m_https = nullptr;
    if (m_proxyThread) {
        // The proxy is deleted on the thread it lives on, while that thread's event loop still
        // runs; only then is the loop ended.
        QMetaObject::invokeMethod(
            m_proxy, [this] { delete m_proxy; }, Qt::BlockingQueuedConnection);
        m_proxy = nullptr;
        m_proxyThread->quit();
        m_proxyThread->wait();
        delete m_proxyThread;
        m_proxyThread = nullptr;
    }
    // The server's thread did TLS work, so OpenSSL holds an error queue and random generators
    // for it; they are not always released when the thread ends (a leak in every test process
    // that ran a fake), so the thread hands them back before it stops.
    tirsana::security::releaseThreadState();
}

// The trust and the environment variables hold for the whole process, and nothing here takes them
// back when the fake is destroyed. The proxy is not set here: a client must be given proxyUrl()
// itself.
void FakeUserAccountService::installInProcess() const
{
    m_ca.trustInProcess();
    qputenv("TIRSANA_DISCOVERY_PRIMARY_HOST", primaryHost.toLatin1());
    qputenv("TIRSANA_DISCOVERY_FALLBACK_HOST", fallbackHost.toLatin1());
    qputenv("TIRSANA_WEB_CLIENT_HOST", webHost.toLatin1());
}

// A second user with the same phone replaces the first.
void FakeUserAccountService::addUser(const User &user)
{
    QMutexLocker lock(&m_mutex);
    m_users.insert(user.phone, user);
}

// Appends to the details still queued for the method, so scripting "A" and then "B" leaves A
// before B.
void FakeUserAccountService::scriptStatuses(const QString &method, const QStringList &statusDets)
{
    QMutexLocker lock(&m_mutex);
    m_statuses[method].append(statusDets);
}

void FakeUserAccountService::scriptHttp(const QString &host, const QList<Canned> &answers)
{
    QMutexLocker lock(&m_mutex);
    m_canned[host].append(answers);
}

void FakeUserAccountService::setDiscoveryPayload(const QByteArray &json)
{
    QMutexLocker lock(&m_mutex);
    m_discovery = json;
}

void FakeUserAccountService::setProxyMode(const QString &host, ConnectProxy::Mode mode)
{
    m_proxy->setMode(host, mode);
}

void FakeUserAccountService::setProxyDelay(const QString &host, int delayMs)
{
    m_proxy->setDelay(host, delayMs);
}

QStringList FakeUserAccountService::proxyTargets() const
{
    return m_proxy->connectTargets();
}

void FakeUserAccountService::setMethodHandler(const QString &apiMethod, MethodHandler handler)
{
    QMutexLocker lock(&m_mutex);
    m_methodHandlers.insert(apiMethod, std::move(handler));
}

void FakeUserAccountService::setHttpHandler(const QString &host, HttpHandler handler)
{
    QMutexLocker lock(&m_mutex);
    m_httpHandlers.insert(host, std::move(handler));
}

// Setting a share again replaces the rule with a freshly seeded generator, so the sequence of
// decisions starts over. The count of dropped calls carries on.
void FakeUserAccountService::setDropShare(const QString &apiMethod, double share, quint32 seed)
{
    QMutexLocker lock(&m_mutex);
    if (share <= 0)
        m_drops.remove(apiMethod);
    else
        m_drops.insert(apiMethod, {share, QRandomGenerator(seed)});
}

int FakeUserAccountService::droppedCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_droppedCount;
}

void FakeUserAccountService::dropSessions()
{
    QMutexLocker lock(&m_mutex);
    m_sessions.clear();
}

QList<FakeUserAccountService::Recorded> FakeUserAccountService::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_records;
}

QList<FakeUserAccountService::Recorded> FakeUserAccountService::requests(const QString &apiMethod) const
{
    QMutexLocker lock(&m_mutex);
    QList<Recorded> out;
    for (const Recorded &r : m_records) {
        if (r.apiMethod == apiMethod)
            out.append(r);
    }
    return out;
}

int FakeUserAccountService::httpCount(const QString &host) const
{
    QMutexLocker lock(&m_mutex);
    return m_httpCounts.value(host);
}

// Forgets what was recorded, but not what was scripted: queued answers, handlers, sessions and the
// dropped count stay.
void FakeUserAccountService::clearRecords()
{
    QMutexLocker lock(&m_mutex);
    m_records.clear();
    m_httpCounts.clear();
    m_wsReceived.clear();
}

QStringList FakeUserAccountService::wsReceived() const
{
    QMutexLocker lock(&m_mutex);
    return m_wsReceived;
}

// m_wsClients is not guarded by m_mutex but belongs to the fake's thread, so the count is fetched
// there. Calling this from a method or HTTP handler would deadlock, as those already run on that
// thread.
int FakeUserAccountService::wsClients() const
{
    int n = 0;
    QMetaObject::invokeMethod(
        const_cast<FakeUserAccountService *>(this), [this, &n] { n = int(m_wsClients.size()); },
        Qt::BlockingQueuedConnection);
    return n;
}

// Blocks until the message has been handed to each client's socket, so it must not be called from
// a handler; wsPushUpdateTo is the push for that case.
void FakeUserAccountService::wsPush(const QByteArray &message, bool binary)
{
    QMetaObject::invokeMethod(
        this,
        [this, message, binary] {
            for (QWebSocket *c : std::as_const(m_wsClients)) {
                if (binary)
                    c->sendBinaryMessage(message);
                else
                    c->sendTextMessage(QString::fromUtf8(message));
            }
        },
        Qt::BlockingQueuedConnection);
}

// A read may bring part of a request or several at once, so bytes are kept per socket and the loop
// handles each complete request. What remains waits for the next readyRead.
void FakeUserAccountService::onReadable(QSslSocket *socket)
{
    m_buffers[socket] += socket->readAll();
    // A dropped request closes the socket, whose buffer then goes: looked up for every request.
    while (m_buffers.contains(socket)) {
        QByteArray &buffer = m_buffers[socket];
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        QMap<QByteArray, QByteArray> headers;
        for (int i = 1; i < lines.size(); ++i) {
            // Splitting at the first colon keeps later ones in the value, as in "Host: name:443".
            // Names are stored in lower case for the lookups, and a repeated header keeps its last
            // value.
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        const qsizetype length = headers.value("content-length", "0").toLongLong();
        // With a head of 40 bytes and a content-length of 5, the request is complete at 40 + 4 + 5
        // = 49 bytes; the 4 are the blank line's "\r\n\r\n". No content-length means an empty
        // body.
        if (buffer.size() < headEnd + 4 + length)
            return;
        const QByteArray body = buffer.mid(headEnd + 4, length);
        // The request leaves the buffer before handle runs, because handle may abort the socket,
        // which removes the buffer and makes this reference invalid.
        buffer.remove(0, headEnd + 4 + length);
        handle(socket, requestLine.value(0), requestLine.value(1), headers, body);
    }
}

// Adds a JSON content type unless the headers bring one in any letter case. The length is always
// written from the body, since on a kept-alive connection it tells the client where the answer
// ends.
void FakeUserAccountService::respond(QSslSocket *socket, int status, const QByteArray &body,
                                     const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Fake\r\n";
    bool typed = false;
    for (const auto &h : headers) {
        out += h.first + ": " + h.second + "\r\n";
        typed = typed || h.first.toLower() == "content-type";
    }
    if (!typed)
        out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n";
    socket->write(out);
    socket->write(body);
}

// The first match decides: a scripted answer, then discovery, then a plain HTTP handler or file
// host, and the encrypted API for whatever is left.
void FakeUserAccountService::handle(QSslSocket *socket, const QByteArray &method, const QByteArray &path,
                                    const QMap<QByteArray, QByteArray> &headers, const QByteArray &body)
{
    // "API.tirsana.test:443" becomes "api.tirsana.test", the form used as key in the tables by
    // host.
    const QString host = QString::fromLatin1(headers.value("host")).section(QLatin1Char(':'), 0, 0).toLower();
    Recorded rec;
    rec.host = host;
    rec.httpMethod = method;
    rec.headers = headers;
    rec.path = path;
    Canned canned;
    bool haveCanned = false;
    {
        QMutexLocker lock(&m_mutex);
        ++m_httpCounts[host];
        // value() looks without inserting, so hosts that were never scripted get no entry.
        if (!m_canned.value(host).isEmpty()) {
            canned = m_canned[host].takeFirst();
            haveCanned = true;
        }
    }
    if (haveCanned) {
        QMutexLocker lock(&m_mutex);
        m_records.append(rec);
        lock.unlock();
        // drop wins over hang. abort() emits disconnected at once, which removes the socket's
        // buffer; a hanging request keeps its connection open.
        if (canned.drop)
            socket->abort();
        else if (!canned.hang)
            respond(socket, canned.status, canned.body, canned.headers);
        return;
    }
    if (host == primaryHost || host == fallbackHost) {
        QByteArray payload;
        {
            QMutexLocker lock(&m_mutex);
            m_records.append(rec);
            payload = m_discovery;
        }
        respond(socket, 200, payload);
        return;
    }
    HttpHandler plain;
    {
        QMutexLocker lock(&m_mutex);
        // The handler is copied out and called after the lock is released, so it may use the
        // fake's own locking methods; m_mutex is not recursive.
        plain = m_httpHandlers.value(host);
    }
    if (plain || host == uploadHost || host.startsWith(QStringLiteral("storage"))) {
        rec.body = body;
        // Recorded before the answer is made, so that a test woken by its handler sees it.
        {
            QMutexLocker lock(&m_mutex);
            m_records.append(rec);
        }
        // An upload or storage host without a handler answers 404.
        const Canned reply = plain ? plain(rec) : Canned{404, "{\"status\":\"ERROR\"}", {}, false};
        if (!reply.hang)
            respond(socket, reply.status, reply.body, reply.headers);
        return;
    }
    int status = 200;
    // apiAnswer fills in the record's remaining fields and may change the status, so an API
    // request is recorded only after its answer is made.
    const QByteArray answer = apiAnswer(rec, body, &status);
    {
        QMutexLocker lock(&m_mutex);
        m_records.append(rec);
    }
    // The record is already stored when the connection closes, so a test that sees the failure can
    // find the call that caused it.
    if (rec.dropped) {
        socket->abort();
        return;
    }
    respond(socket, status, answer);
}
