/*
 * Answers Bot API calls on a loopback port with scripted or built-in replies and records what was
 * asked. Bytes from a socket gather in its Connection; parseOne cuts out one HTTP request, handle
 * picks the answer by path, and send writes it at once, after a delay, or when releaseHeld lets it
 * go. The answering flag keeps each connection to one request at a time, so further requests wait
 * in the buffer until send clears it. The work runs on Qt signals and timers and therefore needs
 * an event loop. Call start before taking any URL from the server, because the URLs contain the
 * port.
 */
#include "fakebotapiserver.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Only arrays and objects survive: a plain string or number has no object form and comes out as
// {}.
QByteArray jsonBytes(const QJsonValue &value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// The value of a header parameter such as boundary=... (quotes removed).
QByteArray headerParameter(const QByteArray &header, const QByteArray &name)
{
    for (QByteArray piece : header.split(';')) {
        piece = piece.trimmed();
        // Only the header side is lowered, so callers must pass the name in lower case.
        if (piece.toLower().startsWith(name + '=')) {
            QByteArray value = piece.mid(name.size() + 1).trimmed();
            // The size check keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

// Reads the first part of a multipart body only. With no boundary, or a part whose headers never
// end, the upload fields of the request stay as they were.
void parseUpload(FakeBotApiRequest &request)
{
    const QByteArray boundary = headerParameter(request.headers.value("content-type"), "boundary");
    if (boundary.isEmpty())
        return;
    const QByteArray delimiter = "--" + boundary;
    const qsizetype first = request.body.indexOf(delimiter);
    if (first < 0)
        return;
    const qsizetype headersStart = request.body.indexOf("\r\n", first) + 2;
    const qsizetype headersEnd = request.body.indexOf("\r\n\r\n", headersStart);
    // A failed search gives -1, and the 2 added above turns it into 1; hence the test against 2
    // instead of 0.
    if (headersStart < 2 || headersEnd < 0)
        return;
    request.uploadPartHeaders = request.body.mid(headersStart, headersEnd - headersStart);
    const qsizetype dataStart = headersEnd + 4;
    // The line break before the delimiter belongs to the delimiter, so it is searched for along
    // with it and kept out of the file's bytes. Without a closing delimiter, the rest of the body
    // is taken.
    const qsizetype dataEnd = request.body.indexOf("\r\n" + delimiter, dataStart);
    request.uploadData = request.body.mid(dataStart, dataEnd < 0 ? -1 : dataEnd - dataStart);
    for (const QByteArray &line : request.uploadPartHeaders.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-disposition")
            request.uploadDisposition = value;
        else if (name == "content-type")
            request.uploadContentType = value;
    }
}

} // namespace

// State of one open socket, owned by m_connections and freed when the socket disconnects or the
// server is destroyed.
struct FakeBotApiServer::Connection
{
    // Received bytes not yet cut into requests: part of one, or several in a row.
    QByteArray buffer;
    bool answering = false; // a request of this connection is waiting for its answer
};

FakeBotApiReply FakeBotApiReply::ok(const QJsonObject &data)
{
    return json(QJsonObject{{QStringLiteral("status"), QStringLiteral("OK")}, {QStringLiteral("data"), data}});
}

FakeBotApiReply FakeBotApiReply::json(const QJsonValue &body, int httpStatus)
{
    return raw(jsonBytes(body), httpStatus, "application/json");
}

FakeBotApiReply FakeBotApiReply::raw(const QByteArray &body, int httpStatus, const QByteArray &contentType)
{
    FakeBotApiReply reply;
    reply.httpStatus = httpStatus;
    reply.body = body;
    reply.headers.append({"Content-Type", contentType});
    return reply;
}

FakeBotApiReply FakeBotApiReply::serviceError(const QString &status, const QString &devMessage)
{
    QJsonObject body{{QStringLiteral("status"), status}};
    if (!devMessage.isEmpty())
        body.insert(QStringLiteral("dev_message"), devMessage);
    return json(body);
}

// The header value is sent as the raw bytes given, so a test can also try one that is no number;
// an empty value leaves the header out.
FakeBotApiReply FakeBotApiReply::tooManyRequests(const QByteArray &retryAfter)
{
    FakeBotApiReply reply = json(QJsonObject{{QStringLiteral("status"), QStringLiteral("TOO_MANY_REQUESTS")}}, 429);
    if (!retryAfter.isEmpty())
        reply.headers.append({"Retry-After", retryAfter});
    return reply;
}

FakeBotApiReply FakeBotApiReply::unauthorized()
{
    return json(QJsonObject{{QStringLiteral("status"), QStringLiteral("INVALID_ACCESS")}}, 401);
}

FakeBotApiReply FakeBotApiReply::httpError(int httpStatus)
{
    return raw("error", httpStatus);
}

// Carries no content: send sees the action and aborts the socket without writing a byte.
FakeBotApiReply FakeBotApiReply::dropConnection()
{
    FakeBotApiReply reply;
    reply.action = Action::Drop;
    return reply;
}

// The JSON stops inside a string, and send announces more bytes than it writes, so the client
// meets both a short body and a closed connection.
FakeBotApiReply FakeBotApiReply::truncated()
{
    FakeBotApiReply reply = raw("{\"status\":\"OK\",\"data\":{\"message_id\":\"1", 200, "application/json");
    reply.action = Action::Truncate;
    return reply;
}

FakeBotApiServer::FakeBotApiServer(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)),
      m_tokenMismatchReply(
          FakeBotApiReply::serviceError(QStringLiteral("INVALID_ACCESS"), QStringLiteral("token not accepted")))
{
    // Needed for requestReceived to carry its argument through a queued connection.
    qRegisterMetaType<FakeBotApiRequest>();
    connect(m_server, &QTcpServer::newConnection, this, &FakeBotApiServer::onNewConnection);
}

FakeBotApiServer::~FakeBotApiServer()
{
    // Puts the environment back as it was before the first override, removing the variable if it
    // was not set then, so later code in the same process does not call a server that is gone.
    if (m_overrideInstalled) {
        if (m_hadOverride)
            qputenv("KORVANE_BOTAPI_BASE_URL", m_savedOverride);
        else
            qunsetenv("KORVANE_BOTAPI_BASE_URL");
    }
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        // The sockets are children of m_server and die after this body has run. Without the
        // disconnect, their closing could call the lambdas of an object already half destroyed.
        disconnect(it.key(), nullptr, this, nullptr);
        delete it.value();
    }
    m_connections.clear();
}

bool FakeBotApiServer::start(quint16 port)
{
    // Port 0 lets the system choose a free port, which port() then reports.
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 FakeBotApiServer::port() const
{
    return m_server->serverPort();
}

QString FakeBotApiServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/v3").arg(port());
}

// Names the number that the next answered upload will get: after two uploads it ends in /upload/3.
// Asking again without an upload in between gives the same URL.
QString FakeBotApiServer::uploadUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/upload/%2").arg(port()).arg(m_uploadCounter + 1);
}

void FakeBotApiServer::installBaseUrlOverride()
{
    // Only the first call saves the old value; saving again would take this server's own URL for
    // the original.
    if (!m_overrideInstalled) {
        m_hadOverride = qEnvironmentVariableIsSet("KORVANE_BOTAPI_BASE_URL");
        m_savedOverride = qgetenv("KORVANE_BOTAPI_BASE_URL");
        m_overrideInstalled = true;
    }
    qputenv("KORVANE_BOTAPI_BASE_URL", baseUrl().toUtf8());
}

void FakeBotApiServer::setAcceptedToken(const QString &token)
{
    // An empty token switches the check off, and any token is accepted.
    m_acceptedToken = token;
}

void FakeBotApiServer::setTokenMismatchReply(const FakeBotApiReply &reply)
{
    m_tokenMismatchReply = reply;
}

void FakeBotApiServer::queueReply(const QString &method, const FakeBotApiReply &reply)
{
    m_queued[method].append(reply);
}

void FakeBotApiServer::setReply(const QString &method, const FakeBotApiReply &reply)
{
    m_standing.insert(method, reply);
}

void FakeBotApiServer::clearReply(const QString &method)
{
    // Removes all three kinds of scripted answer, so the method falls back to builtInAnswer. A
    // drop share set for it stays.
    m_standing.remove(method);
    m_queued.remove(method);
    m_handlers.remove(method);
}

void FakeBotApiServer::setHandler(const QString &method, Handler handler)
{
    m_handlers.insert(method, std::move(handler));
}

void FakeBotApiServer::queueUploadReply(const FakeBotApiReply &reply)
{
    m_queuedUploads.append(reply);
}

void FakeBotApiServer::setUploadReply(const FakeBotApiReply &reply)
{
    m_uploadReply = reply;
}

// Setting an id again replaces its bytes and its held state. A download already waiting in m_held
// keeps the old bytes and still has to be released.
void FakeBotApiServer::setFile(const QString &fileId, const QByteArray &bytes, bool held)
{
    m_files.insert(fileId, bytes);
    if (held)
        m_heldFiles.insert(fileId);
    else
        m_heldFiles.remove(fileId);
}

void FakeBotApiServer::setDropShare(const QString &method, double share, quint32 seed)
{
    // The generator is stored with the share, so the same seed gives the same run of drops, and
    // setting the share again starts that run over.
    if (share <= 0)
        m_drops.remove(method);
    else
        m_drops.insert(method, {share, QRandomGenerator(seed)});
}

// A method without a rule of its own uses the one stored under the empty name. Each call with a
// matching rule draws one number from 0 up to but not including 1: with a share of 0.25, a draw of
// 0.2 drops and 0.25 does not, while a share of 1 drops every time.
bool FakeBotApiServer::dropsNext(const QString &method)
{
    auto rule = m_drops.find(method);
    if (rule == m_drops.end())
        rule = m_drops.find(QString());
    if (rule == m_drops.end())
        return false;
    return rule->random.generateDouble() < rule->share;
}

void FakeBotApiServer::addUpdate(const QJsonObject &update)
{
    // The index in this list is the offset that getUpdates works with, so entries must keep their
    // places after they have been read.
    m_updates.append(update);
}

QJsonObject FakeBotApiServer::customerMessage(const QString &chatId, const QString &senderId, const QString &messageId,
                                              const QJsonObject &fields, const QString &firstName)
{
    QJsonObject message{{QStringLiteral("message_id"), messageId},
                        {QStringLiteral("sender_id"), senderId},
                        {QStringLiteral("sender_type"), QStringLiteral("User")},
                        {QStringLiteral("sender"), QJsonObject{{QStringLiteral("first_name"), firstName}}}};
    // Merged last, so a caller's field replaces a default of the same name, such as sender_type.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        message.insert(it.key(), it.value());
    return {{QStringLiteral("type"), QStringLiteral("NewMessage")},
            {QStringLiteral("chat_id"), chatId},
            {QStringLiteral("new_message"), message}};
}

FakeBotApiReply FakeBotApiServer::controlAnswer(const FakeBotApiRequest &request, const QStringList &segments)
{
    // The path starts with a slash, so segment 0 is empty: /control/file/a splits into "",
    // "control", "file" and "a".
    const QString what = segments.value(2);
    const auto refuse = [](const QString &why) {
        return FakeBotApiReply::json(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}}, 400);
    };
    if (what == QLatin1String("update") && request.httpMethod == "POST") {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        if (!document.isObject())
            return refuse(QStringLiteral("the update is no JSON object: ") + error.errorString());
        addUpdate(document.object());
        return FakeBotApiReply::json(
            QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("count"), int(m_updates.size())}});
    }
    if (what == QLatin1String("file") && segments.size() == 4 && request.httpMethod == "POST") {
        // Decoded only after the path was split, so an encoded slash in the id cannot add a
        // segment.
        setFile(QUrl::fromPercentEncoding(segments[3].toLatin1()), request.body);
        return FakeBotApiReply::json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    if (what == QLatin1String("calls") && request.httpMethod == "GET") {
        const QUrlQuery query(QUrl(QString::fromLatin1(request.path)).query());
        // With five calls logged, from=3 returns entries 3 and 4 and next=5. A missing or
        // unreadable number starts at 0, and one past the end gives an empty list.
        const int from = qBound(0, query.queryItemValue(QStringLiteral("from")).toInt(), int(m_calls.size()));
        QJsonArray calls;
        for (int i = from; i < m_calls.size(); ++i)
            calls.append(m_calls.at(i));
        return FakeBotApiReply::json(QJsonObject{{QStringLiteral("ok"), true},
                                                 {QStringLiteral("calls"), calls},
                                                 {QStringLiteral("next"), int(m_calls.size())}});
    }
    return refuse(QStringLiteral("unknown control request: ") + QString::fromLatin1(request.path));
}

int FakeBotApiServer::heldCount() const
{
    return int(m_held.size());
}

// Sends the oldest held replies first and stops early when none are left.
void FakeBotApiServer::releaseHeld(int count)
{
    while (count-- > 0 && !m_held.isEmpty()) {
        HeldReply held = m_held.takeFirst();
        held.reply.held = false;
        held.reply.delayMs = 0;
        // The pointer is null once the client has gone. Its reply is then discarded but still
        // counts towards the number released.
        if (held.socket)
            send(held.socket, held.reply);
    }
}

void FakeBotApiServer::releaseAllHeld()
{
    releaseHeld(int(m_held.size()));
}

// Leaves uploads out; those are returned by uploads().
QList<FakeBotApiRequest> FakeBotApiServer::requests(const QString &method) const
{
    QList<FakeBotApiRequest> result;
    for (const FakeBotApiRequest &request : m_requests) {
        if (!request.upload && request.method == method)
            result.append(request);
    }
    return result;
}

int FakeBotApiServer::requestCount(const QString &method) const
{
    // An empty name counts everything recorded, including uploads, file downloads and control
    // requests.
    return method.isEmpty() ? int(m_requests.size()) : int(requests(method).size());
}

// Gives a default-constructed request when nothing matches, so check requestCount first if that
// difference matters.
FakeBotApiRequest FakeBotApiServer::lastRequest(const QString &method) const
{
    const QList<FakeBotApiRequest> list = method.isEmpty() ? m_requests : requests(method);
    return list.isEmpty() ? FakeBotApiRequest() : list.constLast();
}

QList<FakeBotApiRequest> FakeBotApiServer::uploads() const
{
    QList<FakeBotApiRequest> result;
    for (const FakeBotApiRequest &request : m_requests) {
        if (request.upload)
            result.append(request);
    }
    return result;
}

int FakeBotApiServer::openConnectionCount() const
{
    return int(m_connections.size());
}

void FakeBotApiServer::onNewConnection()
{
    // One signal may stand for several waiting connections, hence the loop.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The socket is still emitting its signal here, so it is deleted later and not on the
        // spot.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            delete m_connections.take(socket);
            socket->deleteLater();
        });
    }
}

// Runs on new data and also from the timer in send, where there may be nothing new to read and
// only the buffer is worked through.
void FakeBotApiServer::onReadyRead(QTcpSocket *socket)
{
    Connection *connection = m_connections.value(socket);
    if (!connection)
        return;
    connection->buffer += socket->readAll();
    // An answer may drop the connection, and its disconnected handler deletes the Connection:
    // look it up again before every further request instead of keeping the pointer.
    while ((connection = m_connections.value(socket)) && !connection->answering && parseOne(socket, *connection)) {
    }
}

// Returns true once a request was taken out of the buffer and handled, and false when more bytes
// are needed or the socket was aborted. An incomplete request leaves the buffer untouched and is
// parsed again from its start on the next call.
bool FakeBotApiServer::parseOne(QTcpSocket *socket, Connection &connection)
{
    const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
    FakeBotApiRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.httpMethod = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Names are stored in lower case, so every lookup must use lower case too. Trimming also
        // removes the carriage return left by splitting at the line feed.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype bodyStart = headerEnd + 4;
    if (request.headers.value("transfer-encoding").toLower() == "chunked") {
        qsizetype position = bodyStart;
        QByteArray body;
        // For 5, hello, 0 and the closing empty line, counted from bodyStart: the size line ends
        // at 1, the data covers 3 to 7, and the next chunk starts at 3 + 5 + 2 = 10. The zero
        // chunk there moves the position to 15, just past the request.
        while (true) {
            const qsizetype lineEnd = connection.buffer.indexOf("\r\n", position);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // The size is hexadecimal, and anything after a semicolon is a chunk extension that is
            // ignored.
            const qsizetype size =
                connection.buffer.mid(position, lineEnd - position).split(';').value(0).toLongLong(&ok, 16);
            if (!ok) {
                socket->abort();
                return false;
            }
            // The last 2 stands for the line break after the chunk's data, which must have arrived
            // as well.
            if (connection.buffer.size() < lineEnd + 2 + size + 2)
                return false;
            body += connection.buffer.mid(lineEnd + 2, size);
            position = lineEnd + 2 + size + 2;
            if (size == 0)
                break;
        }
        request.body = body;
        connection.buffer.remove(0, position);
    } else {
        // A missing length reads as 0, so a plain GET is complete as soon as its header is.
        const qsizetype length = request.headers.value("content-length").toLongLong();
        if (connection.buffer.size() < bodyStart + length)
            return false;
        request.body = connection.buffer.mid(bodyStart, length);
        connection.buffer.remove(0, bodyStart + length);
    }
    // Must be set before handle, which may send the answer right away and clear the flag; set
    // afterwards, it would block the connection for good. The connection must not be used after
    // handle, because a dropped answer deletes it.
    connection.answering = true;
    handle(socket, std::move(request));
    return true;
}

void FakeBotApiServer::handle(QTcpSocket *socket, FakeBotApiRequest request)
{
    request.receivedAtMs = QDateTime::currentMSecsSinceEpoch();
    // Routing ignores the query, while request.path keeps it for controlAnswer to read.
    const QString path = QString::fromLatin1(request.path.split('?').value(0));
    const QStringList segments = path.split(QLatin1Char('/'));
    FakeBotApiReply reply;
    // /v3/T/getMe gives four segments, the first of them empty.
    if (segments.size() == 4 && segments[1] == QLatin1String("v3")) {
        request.token = QUrl::fromPercentEncoding(segments[2].toLatin1());
        request.method = QUrl::fromPercentEncoding(segments[3].toLatin1());
        const QJsonDocument document = QJsonDocument::fromJson(request.body);
        request.json = document.object();
        // Decided before an answer is picked, so a dropped call uses up no queued reply and no
        // message number. It is still recorded and announced below.
        request.dropped = dropsNext(request.method);
        reply = request.dropped ? FakeBotApiReply::dropConnection() : answerFor(request);
    } else if (segments.size() == 3 && segments[1] == QLatin1String("upload")) {
        request.upload = true;
        parseUpload(request);
        // Uploads take their drop rule from the name "upload". A dropped one does not move the
        // upload counter.
        request.dropped = dropsNext(QStringLiteral("upload"));
        reply = request.dropped ? FakeBotApiReply::dropConnection() : uploadAnswer(request);
    } else if (m_controlEnabled && segments.size() >= 3 && segments[1] == QLatin1String("control")) {
        reply = controlAnswer(request, segments);
    } else if (segments.size() == 3 && segments[1] == QLatin1String("files")) {
        const QString fileId = QUrl::fromPercentEncoding(segments[2].toLatin1());
        reply = m_files.contains(fileId) ? FakeBotApiReply::raw(m_files.value(fileId), 200, "application/octet-stream")
                                         : FakeBotApiReply::raw("not found", 404);
        // Held files park their reply in m_held until releaseHeld, so a test can act while a
        // download is pending.
        reply.held = m_heldFiles.contains(fileId);
    } else {
        reply = FakeBotApiReply::raw("not found", 404);
    }
    if (request.dropped)
        ++m_droppedCount;
    // Polling with getUpdates would flood this log, so it is left out. Uploads, downloads and
    // control requests have no method name and do not appear either.
    if (m_controlEnabled && !request.method.isEmpty() && request.method != QLatin1String("getUpdates"))
        m_calls.append(QJsonObject{{QStringLiteral("method"), request.method}, {QStringLiteral("json"), request.json}});
    if (m_recording)
        m_requests.append(request);
    // Comes before the reply is sent, so a directly connected slot runs while the client is still
    // waiting.
    emit requestReceived(request);

    // The client may hang up while its reply waits, and the guard then turns null. Holding is
    // tested before the delay, so a held reply goes out on release without waiting for its delay.
    QPointer<QTcpSocket> guard(socket);
    if (reply.held) {
        m_held.append({guard, reply});
        return;
    }
    if (reply.delayMs > 0) {
        QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
            if (guard)
                send(guard, reply);
        });
        return;
    }
    send(socket, reply);
}

// The first match wins: wrong token, queued reply, standing reply, handler, built-in answer. A
// call with the wrong token therefore leaves the queue as it is, and a standing reply hides a
// handler for the same method.
FakeBotApiReply FakeBotApiServer::answerFor(const FakeBotApiRequest &request)
{
    if (!m_acceptedToken.isEmpty() && request.token != m_acceptedToken)
        return m_tokenMismatchReply;
    auto queued = m_queued.find(request.method);
    // Each queued reply serves one call; an emptied queue stays in the map, so emptiness is tested
    // too.
    if (queued != m_queued.end() && !queued->isEmpty())
        return queued->takeFirst();
    if (m_standing.contains(request.method))
        return m_standing.value(request.method);
    if (m_handlers.contains(request.method))
        return m_handlers.value(request.method)(request);
    return builtInAnswer(request);
}

FakeBotApiReply FakeBotApiServer::builtInAnswer(const FakeBotApiRequest &request)
{
    const QString &method = request.method;
    const QJsonObject &in = request.json;
    if (method == QLatin1String("getMe"))
        return FakeBotApiReply::ok(
            {{QStringLiteral("bot"), QJsonObject{{QStringLiteral("bot_id"), QStringLiteral("b0fake")},
                                                 {QStringLiteral("bot_title"), QStringLiteral("Fake bot")},
                                                 {QStringLiteral("username"), QStringLiteral("fake_bot")}}}});
    // All sending methods draw from one counter, so a message id is not repeated between them.
    if (method == QLatin1String("sendMessage") || method == QLatin1String("sendPoll") ||
        method == QLatin1String("sendLocation") || method == QLatin1String("sendContact") ||
        method == QLatin1String("forwardMessage") || method == QLatin1String("sendFile"))
        return FakeBotApiReply::ok({{QStringLiteral("message_id"), QString::number(++m_messageCounter)}});
    if (method == QLatin1String("getChat"))
        return FakeBotApiReply::ok(
            {{QStringLiteral("chat"), QJsonObject{{QStringLiteral("chat_id"), in.value(QStringLiteral("chat_id"))},
                                                  {QStringLiteral("chat_type"), QStringLiteral("Group")},
                                                  {QStringLiteral("title"), QStringLiteral("Fake group")}}}});
    if (method == QLatin1String("getChatMember"))
        return FakeBotApiReply::ok(
            {{QStringLiteral("member"), QJsonObject{{QStringLiteral("user_id"), in.value(QStringLiteral("user_id"))},
                                                    {QStringLiteral("status"), QStringLiteral("Member")}}}});
    // The URL is given even for an id that was never set; the download then answers 404.
    if (method == QLatin1String("getFile"))
        return FakeBotApiReply::ok(
            {{QStringLiteral("download_url"), QStringLiteral("http://127.0.0.1:%1/files/%2")
                                                  .arg(port())
                                                  .arg(in.value(QStringLiteral("file_id")).toString())}});
    if (method == QLatin1String("requestSendFile"))
        return FakeBotApiReply::ok({{QStringLiteral("upload_url"), uploadUrl()}});
    if (method == QLatin1String("getUpdates")) {
        // With five updates, offset "2" and limit 2, entries 2 and 3 are returned and the next
        // offset is "4". A missing or negative offset starts at 0, and a missing limit means 50.
        const int start = qMax(0, in.value(QStringLiteral("offset_id")).toString().toInt());
        const int limit = qMax(1, in.value(QStringLiteral("limit")).toInt(50));
        QJsonArray batch;
        for (int i = start; i < m_updates.size() && batch.size() < limit; ++i)
            batch.append(m_updates.at(i));
        QJsonObject data{{QStringLiteral("updates"), batch}};
        // An empty batch hands the caller's own offset back, so that the next poll continues from
        // the same place. Without an offset in the request the key is left out.
        if (!batch.isEmpty())
            data.insert(QStringLiteral("next_offset_id"), QString::number(start + batch.size()));
        else if (in.contains(QStringLiteral("offset_id")))
            data.insert(QStringLiteral("next_offset_id"), in.value(QStringLiteral("offset_id")));
        return FakeBotApiReply::ok(data);
    }
    // Any other method name succeeds too, so a misspelt one shows up only in the recorded
    // requests.
    return FakeBotApiReply::ok();
}

FakeBotApiReply FakeBotApiServer::uploadAnswer(const FakeBotApiRequest &)
{
    // Counted before the reply is chosen, so scripted replies move it as well, and the built-in
    // file-1 belongs to /upload/1.
    ++m_uploadCounter;
    if (!m_queuedUploads.isEmpty())
        return m_queuedUploads.takeFirst();
    if (m_uploadReply)
        return *m_uploadReply;
    return FakeBotApiReply::ok({{QStringLiteral("file_id"), QStringLiteral("file-%1").arg(m_uploadCounter)}});
}

void FakeBotApiServer::send(QTcpSocket *socket, const FakeBotApiReply &reply)
{
    Connection *connection = m_connections.value(socket);
    if (reply.action == FakeBotApiReply::Action::Drop) {
        // Aborting fires the disconnected handler, which frees the Connection, so the pointer
        // above must not be used after this.
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.httpStatus) + ' ' + reasonPhrase(reply.httpStatus) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    if (reply.action == FakeBotApiReply::Action::Truncate) {
        // Promises 100 bytes that never come. The answering flag stays set, so nothing more is
        // parsed on this connection while it closes.
        out += "Content-Length: " + QByteArray::number(reply.body.size() + 100) + "\r\n\r\n";
        out += reply.body;
        socket->write(out);
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    out += reply.body;
    socket->write(out);
    if (connection) {
        // After a delayed or held answer no new data may arrive to wake the parser, so the timer
        // below calls onReadyRead itself. Going through the event loop also avoids nesting it
        // inside a parse still in progress.
        connection->answering = false;
        // The next request may already be buffered.
        QTimer::singleShot(0, this, [this, guard = QPointer<QTcpSocket>(socket)] {
            if (guard)
                onReadyRead(guard);
        });
    }
}
