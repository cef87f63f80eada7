#pragma once

// `fake-botapi-server` (built from `tests/support/botapi/`) is the tests' fake service as a
// program: `fake-botapi-server [--port N] [--token T] [--quiet] [--control]` listens on 127.0.0.1,
// prints `KORVANE_BOTAPI_BASE_URL=http://127.0.0.1:<port>/v3` and answers the Bot API methods and
// the upload address with built-in answers. With `--control` a test drives it over the same port
// (`FakeBotApiControl`, `fakebotapicontrol.h`): `POST /control/update` adds an update to the feed
// (a customer's message, pressed button or photo), `POST /control/file/<id>` serves bytes at a
// file's download address, `GET /control/calls?from=N` tells the calls made since. Point the
// program at it by hand:
//
//       build/tests/support/botapi/fake-botapi-server --port 8123 &
//       KORVANE_BOTAPI_BASE_URL=http://127.0.0.1:8123/v3 build/appKorvane
//
// Tests use the same server as the library `korvane_fakebotapi` (`FakeBotApiServer`: scripted per
// method, delays, held answers, 429 with Retry-After, 401, refusals, bodies that are not JSON or
// are arrays, dropped connections, a seeded share of requests dropped after reading them
// (`setDropShare`; the program takes `--drop method:share --seed N` and prints "dropped " before
// such a request), every request recorded).

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

// One request as the fake Bot API server received it.
struct FakeBotApiRequest
{
    QByteArray httpMethod;                 // "POST"
    QByteArray path;                       // as sent, e.g. "/v3/<token>/sendMessage"
    QString token;                         // the token path segment, percent-decoded
    QString method;                        // Bot API method; empty for uploads
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QJsonObject json;             // the body when it is a JSON object
    bool upload = false;          // a multipart upload to uploadUrl()
    QByteArray uploadPartHeaders; // raw header block of the first form part
    QByteArray uploadDisposition; // its Content-Disposition value
    QByteArray uploadContentType; // its Content-Type value, empty when absent
    QByteArray uploadData;        // its body
    qint64 receivedAtMs = 0;
    bool dropped = false; // the connection was closed after reading it (setDropShare)
};

// What the fake server answers to one request.
struct FakeBotApiReply
{
    enum class Action { Answer, Drop, Truncate };
    int httpStatus = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    Action action = Action::Answer;
    int delayMs = 0;   // wait this long before answering
    bool held = false; // wait until releaseHeld()

    // {"status":"OK","data":data} with HTTP 200.
    static FakeBotApiReply ok(const QJsonObject &data = QJsonObject());
    // Any JSON value (object or array) as the body.
    static FakeBotApiReply json(const QJsonValue &body, int httpStatus = 200);
    // Bytes as they are (for bodies that are not JSON).
    static FakeBotApiReply raw(const QByteArray &body, int httpStatus = 200,
                               const QByteArray &contentType = "text/plain");
    // A refusal of the service in an HTTP 200 answer, e.g. "INVALID_ACCESS".
    static FakeBotApiReply serviceError(const QString &status, const QString &devMessage = QString());
    // HTTP 429 with the given Retry-After header value (seconds or an HTTP date); none if empty.
    static FakeBotApiReply tooManyRequests(const QByteArray &retryAfter);
    static FakeBotApiReply unauthorized();
    static FakeBotApiReply httpError(int httpStatus);
    // The connection is closed without a byte of answer.
    static FakeBotApiReply dropConnection();
    // Headers and part of the body are sent, then the connection is closed.
    static FakeBotApiReply truncated();

    FakeBotApiReply &after(int ms)
    {
        delayMs = ms;
        return *this;
    }
    FakeBotApiReply &hold()
    {
        held = true;
        return *this;
    }
    FakeBotApiReply &withHeader(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
};

// A Bot API service on 127.0.0.1 for tests: real HTTP/1.1 over loopback.
//
// POST /v3/<token>/<method> with a JSON body is answered, in this order of precedence, by the
// next one-shot reply queued for the method (queueReply), the standing reply (setReply), the
// method's handler (setHandler), or a built-in answer: getMe, sendMessage and the other send
// methods (running message ids), getChat, getChatMember, getFile, requestSendFile (an upload
// address of this server), sendFile, getUpdates (served from addUpdate's feed with
// next_offset_id as the running index) and {"status":"OK","data":{}} for anything else.
// POST /upload/<n> takes a multipart form ("file" part) and answers {"status":"OK",
// "data":{"file_id":...}} unless setUploadReply/queueUploadReply say otherwise.
// GET /files/<file id> (the download_url of the built-in getFile) serves the bytes given with
// setFile, and 404 for any other file id.
// When an accepted token is set, other tokens get the token-mismatch reply (by default a
// "INVALID_ACCESS" refusal). Every request is recorded.
//
// With the control interface on (setControlEnabled), a test that runs the fake as a program
// drives it over the same port: POST /control/update with an update object adds it to the feed
// (answered {"ok":true,"count":n}); POST /control/file/<file id> with the bytes as the body
// serves them at the file's download address; GET /control/calls?from=N answers
// {"ok":true,"calls":[{"method","json"}...],"next":M}: the Bot API calls other than getUpdates
// from the N-th on (the sends a customer would see among them), kept whether or not requests
// are recorded.
class FakeBotApiServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<FakeBotApiReply(const FakeBotApiRequest &)>;

    explicit FakeBotApiServer(QObject *parent = nullptr);
    ~FakeBotApiServer() override;

    // Listens on 127.0.0.1; port 0 picks a free port.
    bool start(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const;   // "http://127.0.0.1:<port>/v3"
    QString uploadUrl() const; // a fresh upload address of this server

    // Points KORVANE_BOTAPI_BASE_URL at this server until the server is destroyed; clients
    // constructed afterwards talk to it.
    void installBaseUrlOverride();

    void setAcceptedToken(const QString &token);
    void setTokenMismatchReply(const FakeBotApiReply &reply);

    void queueReply(const QString &method, const FakeBotApiReply &reply);
    void setReply(const QString &method, const FakeBotApiReply &reply);
    void clearReply(const QString &method);
    void setHandler(const QString &method, Handler handler);
    void queueUploadReply(const FakeBotApiReply &reply);
    void setUploadReply(const FakeBotApiReply &reply);
    // The bytes served at the download address of the file id; a held download waits for
    // releaseHeld() as a held reply does.
    void setFile(const QString &fileId, const QByteArray &bytes, bool held = false);

    // A share of the requests of the method ("upload" for uploads, empty for every request)
    // is read whole and then its connection closed without a byte of answer, as a service
    // that carried the request out and lost the connection would. Which ones is decided by a
    // generator seeded with the seed, so that a run can be repeated. It comes before every
    // scripted answer, which stays for the next request that is not dropped; a share of 0
    // ends the rule.
    void setDropShare(const QString &method, double share, quint32 seed = 1);
    int droppedCount() const { return m_droppedCount; }

    // The update feed that the built-in getUpdates serves.
    void addUpdate(const QJsonObject &update);
    // A customer's new message in a chat of the bot, as the service feeds it: the message id,
    // the sender, and the fields of the message ({"text"}, a pressed button's
    // {"aux_data": {"button_id"}}, a photo's {"file": {"file_id", "file_name"}}).
    static QJsonObject customerMessage(const QString &chatId, const QString &senderId, const QString &messageId,
                                       const QJsonObject &fields, const QString &firstName = QStringLiteral("مریم"));

    void setControlEnabled(bool on) { m_controlEnabled = on; }
    QJsonArray updates() const { return m_updates; }

    // Held replies are answered in arrival order.
    int heldCount() const;
    void releaseHeld(int count = 1);
    void releaseAllHeld();

    void setRecording(bool on) { m_recording = on; }
    QList<FakeBotApiRequest> requests() const { return m_requests; }
    QList<FakeBotApiRequest> requests(const QString &method) const;
    int requestCount(const QString &method = QString()) const;
    FakeBotApiRequest lastRequest(const QString &method = QString()) const;
    QList<FakeBotApiRequest> uploads() const;
    void clearRequests() { m_requests.clear(); }
    int openConnectionCount() const;

signals:
    void requestReceived(const FakeBotApiRequest &request);

private:
    struct Connection;
    struct HeldReply
    {
        QPointer<QTcpSocket> socket;
        FakeBotApiReply reply;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    bool parseOne(QTcpSocket *socket, Connection &connection);
    void handle(QTcpSocket *socket, FakeBotApiRequest request);
    FakeBotApiReply answerFor(const FakeBotApiRequest &request);
    bool dropsNext(const QString &method);
    FakeBotApiReply builtInAnswer(const FakeBotApiRequest &request);
    FakeBotApiReply uploadAnswer(const FakeBotApiRequest &request);
    FakeBotApiReply controlAnswer(const FakeBotApiRequest &request, const QStringList &segments);
    void send(QTcpSocket *socket, const FakeBotApiReply &reply);

    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, Connection *> m_connections;
    QHash<QString, QList<FakeBotApiReply>> m_queued;
    QHash<QString, FakeBotApiReply> m_standing;
    QHash<QString, Handler> m_handlers;
    QList<FakeBotApiReply> m_queuedUploads;
    std::optional<FakeBotApiReply> m_uploadReply;
    QSet<QString> m_heldFiles;
    QHash<QString, QByteArray> m_files;
    struct DropRule
    {
        double share = 0;
        QRandomGenerator random;
    };
    QHash<QString, DropRule> m_drops;
    int m_droppedCount = 0;
    QString m_acceptedToken;
    FakeBotApiReply m_tokenMismatchReply;
    QJsonArray m_updates;
    bool m_controlEnabled = false;
    QJsonArray m_calls; // for the control interface: {"method", "json"} of each call
    QList<HeldReply> m_held;
    QList<FakeBotApiRequest> m_requests;
    bool m_recording = true;
    qint64 m_messageCounter = 1000;
    qint64 m_uploadCounter = 0;
    bool m_overrideInstalled = false;
    QByteArray m_savedOverride;
    bool m_hadOverride = false;
};

Q_DECLARE_METATYPE(FakeBotApiRequest)
