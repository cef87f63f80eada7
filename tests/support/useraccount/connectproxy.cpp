/*
 * Answers HTTP CONNECT requests on the loopback address and tunnels each to a local port chosen by
 * host name, so a client can use public names while talking to local servers. A connection's bytes
 * are gathered until the request head is complete, then the host's mode, delay and route decide
 * whether it is refused, left waiting or joined to an upstream socket. The mutex guards the tables
 * and the list of targets, which the sockets' handlers share with the public methods.
 */
#include "connectproxy.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
struct RequestHead : QObject
{
    using QObject::QObject;
    QByteArray bytes;
};
} // namespace

ConnectProxy::ConnectProxy(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ConnectProxy::onConnection);
}

// Port 0 lets the system pick a free one. port() and url() give a usable value only after this has
// succeeded.
bool ConnectProxy::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 ConnectProxy::port() const
{
    return m_server->serverPort();
}

QString ConnectProxy::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void ConnectProxy::route(const QString &host, quint16 localPort)
{
    // Host names ignore case, so the tables are keyed in lower case and tunnel() lowers the
    // requested name before looking it up.
    QMutexLocker lock(&m_mutex);
    m_routes.insert(host.toLower(), localPort);
}

void ConnectProxy::setMode(const QString &host, Mode mode)
{
    QMutexLocker lock(&m_mutex);
    m_modes.insert(host.toLower(), mode);
}

void ConnectProxy::setDelay(const QString &host, int delayMs)
{
    QMutexLocker lock(&m_mutex);
    m_delays.insert(host.toLower(), delayMs);
}

QStringList ConnectProxy::connectTargets() const
{
    QMutexLocker lock(&m_mutex);
    return m_targets;
}

void ConnectProxy::onConnection()
{
    // One newConnection signal may stand for several waiting clients, so the queue is emptied.
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        // The request head lives as long as the client socket, also when the proxy goes away
        // with clients still connected (the server deletes them after this proxy's
        // connections are gone, so a "destroyed" handler of ours would never run).
        auto *head = &(new RequestHead(client))->bytes;
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, this, [this, client, head] {
            // Once the head is complete this handler leaves the bytes in the socket for the
            // handlers that forward() connects.
            if (client->property("tunnelled").toBool())
                return;
            // A head may arrive in pieces; it is complete at the first blank line, and until then
            // the handler just waits for more.
            head->append(client->readAll());
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            client->setProperty("tunnelled", true);
            tunnel(client, *head);
        });
    }
}

void ConnectProxy::tunnel(QTcpSocket *client, const QByteArray &head)
{
    // "CONNECT example.org:443 HTTP/1.1" splits into three parts, of which the second gives the
    // host "example.org". The requested port 443 is not used; the route alone decides the local
    // port.
    const QList<QByteArray> request = head.left(head.indexOf("\r\n")).split(' ');
    if (request.size() < 2 || request.at(0) != "CONNECT") {
        client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    const QString target = QString::fromLatin1(request.at(1));
    const QString host = target.section(QLatin1Char(':'), 0, 0).toLower();
    quint16 port = 0;
    Mode mode = Mode::Forward;
    int delayMs = 0;
    {
        // The settings are copied under the lock and used after it is released. The host is
        // recorded before its mode is looked at, so refused and silent requests also appear in
        // connectTargets(), once per request.
        QMutexLocker lock(&m_mutex);
        m_targets.append(host);
        port = m_routes.value(host);
        mode = m_modes.value(host, Mode::Forward);
        delayMs = m_delays.value(host);
    }
    if (mode == Mode::Silent)
        return; // the client waits for an answer that never comes
    // A host without a route has port 0 and is refused like one in Refuse mode.
    // disconnectFromHost() closes only after the answer has been written.
    if (mode == Mode::Refuse || port == 0) {
        client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    // What the client sends meanwhile stays in its socket until the tunnel stands.
    if (delayMs > 0)
        QTimer::singleShot(delayMs, client, [this, client, head, port] { forward(client, head, port); });
    else
        forward(client, head, port);
}

void ConnectProxy::forward(QTcpSocket *client, const QByteArray &head, quint16 port)
{
    // Bytes that came in the same read as the head but belong to the tunnel; the 4 skips the blank
    // line's "\r\n\r\n".
    const QByteArray early = head.mid(head.indexOf("\r\n\r\n") + 4);
    // As a child of the client socket, the upstream is deleted with it.
    auto *upstream = new QTcpSocket(client);
    // The order keeps the client's stream intact: first what followed the head, then what has
    // waited in the socket since. Those waiting bytes have already had their readyRead, so they
    // must be fetched here.
    connect(upstream, &QTcpSocket::connected, client, [client, upstream, early] {
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        if (!early.isEmpty())
            upstream->write(early);
        if (client->bytesAvailable())
            upstream->write(client->readAll());
    });
    // Before the upstream is connected the bytes are left unread, and the connected handler above
    // picks them up.
    connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
        if (upstream->state() == QAbstractSocket::ConnectedState)
            upstream->write(client->readAll());
    });
    connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
    connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
    // A connection that fails never emits disconnected, so this is what ends the client then,
    // without a 200 answer.
    connect(upstream, &QTcpSocket::errorOccurred, client,
            [client](QAbstractSocket::SocketError) { client->disconnectFromHost(); });
    upstream->connectToHost(QHostAddress::LocalHost, port);
}
