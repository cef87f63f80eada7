// The websocket side of the fake service: hand-shake check, keep-alive answers, encrypted
// pushes, refusals, silence and dropped connections.
#include "fakeuseraccountservice.h"
#include "tirsana/security/security.h"

#include <QJsonDocument>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

// The second connection must be direct: the server reads the answer from the authenticator as soon
// as the signal returns, so a queued slot would set it too late.
void FakeUserAccountService::setUpWebSocketSide()
{
    connect(m_ws, &QWebSocketServer::newConnection, this, &FakeUserAccountService::onWsConnection);
    // Asked before the opening handshake is answered; a refusal answers it with 403.
    connect(
        m_ws, &QWebSocketServer::originAuthenticationRequired, this,
        [this](QWebSocketCorsAuthenticator *opening) {
            // Each refused opening uses up one count: after wsRefuseNext(2) two openings are
            // refused and the third goes through.
            QMutexLocker lock(&m_mutex);
            if (m_wsRefuse > 0) {
                --m_wsRefuse;
                opening->setAllowed(false);
            }
        },
        Qt::DirectConnection);
}

void FakeUserAccountService::onWsConnection()
{
    while (QWebSocket *client = m_ws->nextPendingConnection()) {
        m_wsClients.append(client);
        connect(client, &QWebSocket::textMessageReceived, this,
                [this, client](const QString &text) { onWsFrame(client, text); });
        // The socket is a key in the hashes, so it leaves every container before it is deleted.
        // deleteLater() is needed because the socket is still emitting this signal.
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            m_wsClients.removeOne(client);
            m_wsKeys.remove(client);
            m_wsUsers.remove(client);
            m_wsGreeted.remove(client);
            client->deleteLater();
        });
    }
}

void FakeUserAccountService::onWsFrame(QWebSocket *client, const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_wsReceived.append(text);
    // A client's first frame is judged as its handshake, whatever it holds, and later frames are
    // not. After a bad one the socket stays open but has no key, so it gets neither keep-alive
    // answers nor pushes, and a second handshake on it is not examined.
    if (!m_wsGreeted.contains(client)) {
        m_wsGreeted.insert(client);
        const QJsonObject hello = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString auth = hello.value(QStringLiteral("auth")).toString();
        // The version must be the string "6": a JSON number 6 turns into an empty string here and
        // fails. isString() tells an empty "data" from a missing one.
        const bool good = text.endsWith(QLatin1Char('\n')) &&
                          hello.value(QStringLiteral("method")).toString() == QLatin1String("handShake") &&
                          hello.value(QStringLiteral("api_version")).toString() == QLatin1String("6") &&
                          hello.value(QStringLiteral("data")).isString() &&
                          hello.value(QStringLiteral("data")).toString().isEmpty() && m_sessions.contains(auth);
        auto key = tirsana::security::deriveKey(auth);
        if (good && key.ok()) {
            m_wsKeys.insert(client, key.value().toLatin1());
            m_wsUsers.insert(client, m_sessions.value(auth).guid);
            ++m_wsHandshakes;
        } else {
            ++m_wsBadHandshakes;
        }
        return;
    }
    // Unlocked first, so that the socket write does not run with the mutex held.
    if (text == QLatin1String("{}\n") && m_wsKeys.contains(client) && !m_wsSilent) {
        lock.unlock();
        client->sendTextMessage(QStringLiteral("{\"status\":\"OK\",\"status_det\":\"OK\"}"));
    }
}

int FakeUserAccountService::wsHandshakes() const
{
    QMutexLocker lock(&m_mutex);
    return m_wsHandshakes;
}

int FakeUserAccountService::wsBadHandshakes() const
{
    QMutexLocker lock(&m_mutex);
    return m_wsBadHandshakes;
}

// Runs the push on the fake's thread and waits, which keeps the captured reference to the local
// valid. Calling it from the fake's own thread would deadlock.
qsizetype FakeUserAccountService::wsPushEncrypted(const QByteArray &plainText)
{
    qsizetype sent = 0;
    QMetaObject::invokeMethod(
        this, [this, plainText, &sent] { sent = pushSealed(plainText, QString()); }, Qt::BlockingQueuedConnection);
    return sent;
}

qsizetype FakeUserAccountService::wsPushUpdate(const QJsonObject &update)
{
    return wsPushEncrypted(QJsonDocument(update).toJson(QJsonDocument::Compact));
}

qsizetype FakeUserAccountService::wsPushUpdateTo(const QString &userGuid, const QJsonObject &update)
{
    const QByteArray plainText = QJsonDocument(update).toJson(QJsonDocument::Compact);
    // Handlers already on the fake's thread push directly, since a blocking queued call to their
    // own thread would never return.
    if (QThread::currentThread() == thread())
        return pushSealed(plainText, userGuid);
    qsizetype sent = 0;
    QMetaObject::invokeMethod(
        this, [this, plainText, userGuid, &sent] { sent = pushSealed(plainText, userGuid); },
        Qt::BlockingQueuedConnection);
    return sent;
}

// On the fake's thread: to every hand-shaken client, or to those of one user.
qsizetype FakeUserAccountService::pushSealed(const QByteArray &plainText, const QString &userGuid)
{
    {
        // The mutex covers just the flag and is released before the sends.
        QMutexLocker lock(&m_mutex);
        if (m_wsSilent)
            return 0;
    }
    qsizetype sent = 0;
    for (auto it = m_wsKeys.cbegin(); it != m_wsKeys.cend(); ++it) {
        if (!userGuid.isEmpty() && m_wsUsers.value(it.key()) != userGuid)
            continue;
        auto sealed = tirsana::security::encrypt(plainText, it.value());
        const QByteArray frame = "{\"data_enc\":\"" + sealed.value().toLatin1() + "\"}";
        it.key()->sendTextMessage(QString::fromLatin1(frame));
        // Assigned, not summed: the result is the size of the last frame sent, and 0 when silent
        // or when no client matched.
        sent = frame.size();
    }
    return sent;
}

void FakeUserAccountService::wsRefuseNext(int n)
{
    QMutexLocker lock(&m_mutex);
    m_wsRefuse = n;
}

// Silence stops keep-alive answers and pushes, while sockets stay open, frames are still recorded
// and handshakes still counted.
void FakeUserAccountService::wsSetSilent(bool silent)
{
    QMutexLocker lock(&m_mutex);
    m_wsSilent = silent;
}

void FakeUserAccountService::wsDisconnectAll()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // An abort says disconnected at once, and its handler takes the client off the
            // list: the loop walks a copy, or it would step over the next client.
            const QList<QWebSocket *> clients = m_wsClients;
            for (QWebSocket *c : clients)
                c->abort();
        },
        Qt::BlockingQueuedConnection);
}
