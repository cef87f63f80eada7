/*
 * Drives a running fake Bot API from a test through blocking HTTP requests to its control routes.
 * The customer helpers build an update with FakeBotApiServer::customerMessage and hand it to
 * addUpdate; addUpdate, setFile and newCalls then all go through exchange, which opens a fresh
 * socket for each request and puts the reason for a failure in m_error. The base URL has to be set
 * before the first request, because host and port come from it. The message number and the
 * position in the call log live in the object and carry over from one request to the next.
 */
#include "fakebotapicontrol.h"

#include "fakebotapiserver.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrl>

FakeBotApiControl::FakeBotApiControl(const QString &baseUrl)
{
    if (!baseUrl.isEmpty())
        setBaseUrl(baseUrl);
}

void FakeBotApiControl::setBaseUrl(const QString &baseUrl)
{
    // Only host and port are kept, since the control routes do not sit under the /v3 path. The URL
    // must name its port, as no default is filled in here.
    const QUrl url(baseUrl);
    m_host = url.host();
    m_port = quint16(url.port());
}

bool FakeBotApiControl::customerWrites(const QString &chatId, const QString &senderId, const QString &text)
{
    // The three customer helpers share m_messages, so ids run walk-1, walk-2 and so on across
    // kinds of message. The number is used up even if the request then fails.
    return addUpdate(FakeBotApiServer::customerMessage(chatId, senderId, QStringLiteral("walk-%1").arg(++m_messages),
                                                       {{QStringLiteral("text"), text}}));
}

bool FakeBotApiControl::customerPresses(const QString &chatId, const QString &senderId, const QString &buttonId,
                                        const QString &label)
{
    return addUpdate(FakeBotApiServer::customerMessage(
        chatId, senderId, QStringLiteral("walk-%1").arg(++m_messages),
        {{QStringLiteral("text"), label},
         {QStringLiteral("aux_data"), QJsonObject{{QStringLiteral("button_id"), buttonId}}}}));
}

bool FakeBotApiControl::customerSendsPhoto(const QString &chatId, const QString &senderId, const QString &fileId,
                                           const QByteArray &bytes)
{
    // The bytes go first, so that a bot reacting to the update can already download them. If
    // storing them fails, no update is sent and no message number is used.
    return setFile(fileId, bytes) &&
           addUpdate(FakeBotApiServer::customerMessage(
               chatId, senderId, QStringLiteral("walk-%1").arg(++m_messages),
               {{QStringLiteral("file"), QJsonObject{{QStringLiteral("file_id"), fileId},
                                                     {QStringLiteral("file_name"), QStringLiteral("receipt.png")}}}}));
}

bool FakeBotApiControl::addUpdate(const QJsonObject &update)
{
    QJsonObject answer;
    return exchange("POST", QStringLiteral("/control/update"), QJsonDocument(update).toJson(QJsonDocument::Compact),
                    &answer);
}

bool FakeBotApiControl::setFile(const QString &fileId, const QByteArray &bytes)
{
    QJsonObject answer;
    // Encoding keeps an id with a slash in one path segment: a/b travels as a%2Fb, and the server
    // accepts the file route only with exactly four segments.
    return exchange("POST", QStringLiteral("/control/file/") + QString::fromLatin1(QUrl::toPercentEncoding(fileId)),
                    bytes, &answer);
}

bool FakeBotApiControl::newCalls(QJsonArray *calls)
{
    QJsonObject answer;
    if (!exchange("GET", QStringLiteral("/control/calls?from=%1").arg(m_nextCall), QByteArray(), &answer))
        return false;
    *calls = answer.value(QStringLiteral("calls")).toArray();
    // The position moves only after a successful answer, so a failed call leaves *calls untouched
    // and the next one asks for the same entries again.
    m_nextCall = answer.value(QStringLiteral("next")).toInt(m_nextCall);
    return true;
}

bool FakeBotApiControl::exchange(const QByteArray &method, const QString &path, const QByteArray &body,
                                 QJsonObject *answer)
{
    QTcpSocket socket;
    socket.connectToHost(m_host, m_port);
    // Started before the connection wait, so connecting and reading share the same ten seconds.
    const QDeadlineTimer deadline(10000);
    if (!socket.waitForConnected(10000)) {
        m_error = QStringLiteral("the fake Bot API at %1:%2 cannot be reached: %3")
                      .arg(m_host)
                      .arg(m_port)
                      .arg(socket.errorString());
        return false;
    }
    socket.write(method + ' ' + path.toLatin1() + " HTTP/1.1\r\nHost: " + m_host.toLatin1() +
                 "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray reply;
    qsizetype bodyStart = -1;
    qsizetype length = -1;
    // The size of the reply is unknown until its header is complete. With the body starting at 84
    // and a length of 20, reading goes on until 104 bytes are there.
    while (bodyStart < 0 || reply.size() < bodyStart + length) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            m_error = QStringLiteral("the fake Bot API did not answer %1 %2").arg(QString::fromLatin1(method), path);
            return false;
        }
        reply += socket.readAll();
        const qsizetype end = reply.indexOf("\r\n\r\n");
        if (bodyStart < 0 && end >= 0) {
            bodyStart = end + 4;
            for (const QByteArray &line : reply.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // A reply without a length counts as an empty body, which then fails the check for
            // "ok" below.
            if (length < 0)
                length = 0;
        }
    }
    const QJsonObject parsed = QJsonDocument::fromJson(reply.mid(bodyStart, length)).object();
    // The HTTP status is not looked at; the "ok" field in the body decides.
    if (!parsed.value(QStringLiteral("ok")).toBool()) {
        m_error =
            QStringLiteral("the fake Bot API refused %1 %2: %3")
                .arg(QString::fromLatin1(method), path, QString::fromUtf8(reply.mid(bodyStart, length).left(300)));
        return false;
    }
    *answer = parsed;
    return true;
}
