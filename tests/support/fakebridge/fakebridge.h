#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QLocalServer>
#include <QPointer>

class QLocalSocket;

// The test's side of the fake bridge program: a local server that the program connects to.
// Commands the program reads arrive here; events sent from here are its output. Each start of
// the program is a new connection; the newest one is spoken to.
class FakeBridgeServer : public QObject
{
    Q_OBJECT
public:
    FakeBridgeServer();
    ~FakeBridgeServer() override;

    // The program of the fake, and the environment variable that names this server; the
    // constructor sets it for this process, so that a child started later inherits it.
    static QString program() { return QStringLiteral(FAKE_BRIDGE_PROGRAM); }
    bool isListening() const { return m_server.isListening(); }

    int connections() const { return m_connections; }
    // Waits until the count of program starts that reached the server is at least n.
    bool waitForConnections(int n);
    // Every command received, in order, over all connections.
    QList<QJsonObject> commands() const { return m_commands; }
    QStringList commandNames() const;
    // Waits for the next command of that name not waited for before; empty when none comes.
    QJsonObject waitForCommand(const QString &name);

    // One event line of the program.
    void send(const QJsonObject &event);
    void sendLine(const QByteArray &line);
    // Bytes of the program's output as they are: part of a line, or several lines at once.
    void sendRaw(const QByteArray &bytes);
    void sendStderr(const QByteArray &text);
    // The program stops answering pings, as a hung bridge does.
    void mute();
    void exitWith(int code);
    void crash();

private:
    void onConnection();
    void readCommands();

    QLocalServer m_server;
    QPointer<QLocalSocket> m_current;
    int m_connections = 0;
    QList<QJsonObject> m_commands;
    QByteArray m_buffer;
    int m_waited = 0;
};
