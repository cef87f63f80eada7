#pragma once

// Testing: `tests/support/useraccount/` holds the fake user-account service. It speaks TLS with a
// certificate of a throwaway certificate authority generated at run time (certificate checks stay
// on; the test process trusts that CA through Qt's default TLS configuration), and it is reached by
// host name (`dc1.tirsana.test`, `api.tirsana.test`, ...) through an HTTP CONNECT proxy on
// 127.0.0.1 that the client uses through its ordinary proxy support (`withProxy`). So the client
// never talks to a loopback address itself and the address policy stays on. The fake decrypts and
// answers requests with the library's own security functions and checks every signature.
// `bench_tirsanarequests` prints signed round trips per second with 16 tasks beside
// `openssl speed rsa2048`. `FakeFileStorage` (`fakeuseraccountfiles.h`) adds upload slots, parts
// and ranged downloads with scripted faults, `signInToFake` (`fakesignin.h`) a signed-in account;
// its websocket side (`fakeuseraccountws.cpp`) checks the hand-shake frame, answers keep-alives,
// pushes updates encrypted with each session's key and can refuse, fall silent or drop connections;
// `setDropShare` carries out a seeded share of a method's calls and closes their connections
// without an answer; The proxy relays on a thread of its own, beside the thread of the TLS servers.

#include "connectproxy.h"
#include "throwawayca.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

class QThread;
class QSslServer;
class QSslSocket;
class QWebSocketServer;
class QWebSocket;

// A fake of the service's user-account side for tests: data-centre discovery, the encrypted
// API envelope (decrypted, checked and answered with the library's own security functions),
// sendCode / signIn / registerDevice / getUserInfo, and a websocket endpoint. It speaks TLS
// with a certificate of a throwaway CA and is reached through its CONNECT proxy on 127.0.0.1
// by host name; it runs on a thread of its own, so tests may block on the client meanwhile.
class FakeUserAccountService : public QObject
{
    Q_OBJECT
public:
    static inline const QString primaryHost = QStringLiteral("dc1.tirsana.test");
    static inline const QString fallbackHost = QStringLiteral("dc2.tirsana.test");
    static inline const QString apiHost = QStringLiteral("api.tirsana.test");
    static inline const QString wsHost = QStringLiteral("ws.tirsana.test");
    static inline const QString webHost = QStringLiteral("web.tirsana.test");
    // Upload addresses and the storage endpoints of data centres 1 and 2 (storage<dc>.tirsana.test).
    static inline const QString uploadHost = QStringLiteral("upload.tirsana.test");
    static inline const QString storageHostPattern = QStringLiteral("storage%1.tirsana.test");
    static QString storageHost(int dc) { return storageHostPattern.arg(dc); }

    // The answer object of the encrypted API: status "OK" with the data, else "ERROR_ACTION"
    // with the status detail.
    static QJsonObject answer(const QString &statusDet, const QJsonObject &data = {});

    // The proxy listens on proxyPort of 127.0.0.1, or on a free port for 0.
    explicit FakeUserAccountService(quint16 proxyPort = 0);
    ~FakeUserAccountService() override;

    bool isValid() const { return m_valid; }
    QString proxyUrl() const { return m_proxyUrl; }
    const ThrowawayCa &ca() const { return m_ca; }
    // Trusts the CA in this process and points the library's service settings at the fake.
    void installInProcess() const;

    struct User
    {
        QString phone;    // normalised, e.g. 989121234567
        QString password; // two-step password; empty for none
        QString hint;
        QString code = QStringLiteral("12345");
        QString guid;
        bool notRegistered = false; // getUserInfo of its sessions answers NotRegistered
    };
    void addUser(const User &user);

    // The next calls of the method answer these status details instead of their own.
    void scriptStatuses(const QString &method, const QStringList &statusDets);

    struct Canned
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool hang = false; // never answer
        bool drop = false; // close the connection without a byte of answer
    };
    // The next HTTP requests to the host get these answers, one each, before the protocol.
    void scriptHttp(const QString &host, const QList<Canned> &answers);
    void setDiscoveryPayload(const QByteArray &json);
    void setProxyMode(const QString &host, ConnectProxy::Mode mode);
    void setProxyDelay(const QString &host, int delayMs);
    QStringList proxyTargets() const;

    // Forgets every session, so stored ones answer InvalidAuth.
    void dropSessions();

    struct Recorded
    {
        QString host;
        QByteArray httpMethod;
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QJsonObject envelope;
        QString apiMethod;
        QJsonObject input;
        QJsonObject client;
        bool signed_ = false;
        bool signatureValid = false;
        QByteArray path;      // request target, e.g. "/GetFile.ashx"
        QByteArray body;      // raw body of plain HTTP requests (uploads, downloads)
        bool dropped = false; // carried out, then its connection closed without an answer
    };

    // A share of the API requests of the method is carried out (its handler runs, its answer
    // is made) and then the connection is closed without a byte of the answer, as a service
    // that lost the connection after doing the work would. Which ones is decided by a
    // generator seeded with the seed, so that a run can be repeated; a share of 0 ends it.
    void setDropShare(const QString &apiMethod, double share, quint32 seed = 1);
    int droppedCount() const;

    // Answers an API method of a signed-in session (called without the fake's lock held, on
    // its thread); the guid is the session's user. Replaces the built-in echo for the method.
    // Methods that always go under the temporary session (getObjectByUsername, the join-link
    // previews, getMessageShareUrl) reach it that way too, with an empty guid.
    using MethodHandler = std::function<QJsonObject(const Recorded &request, const QString &userGuid)>;
    void setMethodHandler(const QString &apiMethod, MethodHandler handler);

    // Answers plain HTTP requests to a host (upload and storage hosts); canned answers come first.
    using HttpHandler = std::function<Canned(const Recorded &request)>;
    void setHttpHandler(const QString &host, HttpHandler handler);
    QList<Recorded> requests() const;
    QList<Recorded> requests(const QString &apiMethod) const;
    int httpCount(const QString &host) const;
    void clearRecords();

    // Websocket side: messages received and a way to push one to every client.
    QStringList wsReceived() const;
    void wsPush(const QByteArray &message, bool binary = false);
    int wsClients() const;
    // A client's first frame must be the hand-shake {"method":"handShake","auth":<a signed-in
    // session's auth>,"api_version":"6","data":""}; only hand-shaken clients get encrypted
    // pushes and answers to their "{}" keep-alives. Counts of good and bad first frames:
    int wsHandshakes() const;
    int wsBadHandshakes() const;
    // Pushes {"data_enc": <the plain text encrypted with each hand-shaken client's key>} and
    // answers the size of the last frame sent (0 when no client is hand-shaken).
    qsizetype wsPushEncrypted(const QByteArray &plainText);
    qsizetype wsPushUpdate(const QJsonObject &update);
    // The same, only to the clients hand-shaken with a session of that user; also from a method
    // handler, on the fake's own thread.
    qsizetype wsPushUpdateTo(const QString &userGuid, const QJsonObject &update);
    // The next n opening handshakes are refused (HTTP 403).
    void wsRefuseNext(int n);
    // While silent the service sends nothing: no keep-alive answers, no pushes.
    void wsSetSilent(bool silent);
    // Drops every connection without a close frame, as a broken network would.
    void wsDisconnectAll();

private:
    struct Connection;
    struct Session
    {
        QString phone;
        QString guid;
        QByteArray publicKeyPem;
        bool notRegistered = false;
    };

    void setUp(quint16 proxyPort);
    void tearDown();
    void onReadable(QSslSocket *socket);
    void handle(QSslSocket *socket, const QByteArray &method, const QByteArray &path,
                const QMap<QByteArray, QByteArray> &headers, const QByteArray &body);
    QByteArray apiAnswer(Recorded &rec, const QByteArray &body, int *httpStatus);
    QJsonObject dispatch(Recorded &rec, const QString &session, bool tmp);
    static void respond(QSslSocket *socket, int status, const QByteArray &body,
                        const QList<QPair<QByteArray, QByteArray>> &headers = {});

    QThread *m_thread = nullptr;
    bool m_valid = false;
    ThrowawayCa m_ca;
    QString m_proxyUrl;
    ConnectProxy *m_proxy = nullptr; // lives on m_proxyThread
    QThread *m_proxyThread = nullptr;
    QSslServer *m_https = nullptr;
    QWebSocketServer *m_ws = nullptr;
    QList<QWebSocket *> m_wsClients;
    void setUpWebSocketSide();
    void onWsConnection();
    void onWsFrame(QWebSocket *client, const QString &text);
    // Seals and pushes the text to the hand-shaken clients, those of one user when given.
    qsizetype pushSealed(const QByteArray &plainText, const QString &userGuid);
    QHash<QWebSocket *, QByteArray> m_wsKeys; // hand-shaken clients and their payload keys
    QHash<QWebSocket *, QString> m_wsUsers;   // the user of each hand-shaken client's session
    QSet<QWebSocket *> m_wsGreeted;           // clients whose first frame has come
    int m_wsRefuse = 0;                       // the rest under m_mutex
    bool m_wsSilent = false;
    int m_wsHandshakes = 0;
    int m_wsBadHandshakes = 0;
    QHash<QSslSocket *, QByteArray> m_buffers;

    mutable QMutex m_mutex;
    QByteArray m_discovery;
    QHash<QString, User> m_users;           // by phone
    QHash<QString, Session> m_sessions;     // by auth
    QHash<QString, QStringList> m_statuses; // by method
    QHash<QString, QList<Canned>> m_canned; // by host
    QHash<QString, MethodHandler> m_methodHandlers;
    QHash<QString, HttpHandler> m_httpHandlers;
    QHash<QString, int> m_httpCounts;
    struct DropRule
    {
        double share = 0;
        QRandomGenerator random;
    };
    QHash<QString, DropRule> m_drops; // by API method
    int m_droppedCount = 0;
    QList<Recorded> m_records;
    QStringList m_wsReceived;
    int m_hashCounter = 0;
};
