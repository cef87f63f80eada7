#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

// An HTTP CONNECT proxy on 127.0.0.1 that tunnels every named host to a local port. It lets the
// client reach the fake service by host name, through its ordinary proxy support, while the
// address policy still refuses loopback addresses. Lives on the thread it is made on.
class ConnectProxy : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Forward, Refuse, Silent };

    explicit ConnectProxy(QObject *parent = nullptr);
    // On the given port of 127.0.0.1, or on a free one for 0.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString url() const;

    // Host names are matched without their port.
    void route(const QString &host, quint16 localPort);
    void setMode(const QString &host, Mode mode);
    // A forwarded host's CONNECT is answered only after this many milliseconds, as over a slow
    // network or on a busy machine; 0 answers at once.
    void setDelay(const QString &host, int delayMs);
    // The hosts clients asked to reach, in order.
    QStringList connectTargets() const;

private:
    void onConnection();
    void tunnel(QTcpSocket *client, const QByteArray &head);
    void forward(QTcpSocket *client, const QByteArray &head, quint16 port);

    QTcpServer *m_server;
    mutable QMutex m_mutex;
    QHash<QString, quint16> m_routes;
    QHash<QString, Mode> m_modes;
    QHash<QString, int> m_delays;
    QStringList m_targets;
};
