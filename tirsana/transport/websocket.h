#pragma once

#include "tirsana/core/context.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>

namespace tirsana::transport {

inline constexpr qint64 wsHandshakeLimitMs = 10000;
inline constexpr qint64 wsReadLimitMs = 120000;
inline constexpr qint64 wsMaxMessageBytes = 8388608;

class WsWorker;

// One connection of the update stream. Sends are serialised; a read may run beside a send; a
// close from another thread makes a blocked read fail. The socket runs on a thread of its own.
class WebSocket
{
public:
    WebSocket(QString url, QMap<QString, QString> headers = {});
    ~WebSocket();
    WebSocket(const WebSocket &) = delete;
    WebSocket &operator=(const WebSocket &) = delete;

    void setProxy(const QString &proxyUrl);
    QString url() const { return m_url; }

    Error dial(const Context &ctx);
    // Sends {"method":"handShake","auth":auth,"api_version":"6","data":""}.
    Error handshake(const QString &auth);
    // One text message: the value's compact JSON and a line feed.
    Error sendJson(const QJsonObject &value);
    // One message; fails after 120 s without one.
    Result<QByteArray> read();
    // Sends "{}" every interval, then runs the callback; the first failure or the end of ctx
    // ends it.
    Error keepAlive(const Context &ctx, qint64 intervalMs, const std::function<Error()> &callback = {});
    Error close();

private:
    struct State;
    QString m_url;
    QMap<QString, QString> m_headers;
    QString m_proxyUrl;
    QMutex m_sendMutex;
    std::shared_ptr<State> m_state;
};

// The message as one JSON object.
Result<QJsonObject> decodeMessage(const QByteArray &bytes);

} // namespace tirsana::transport
