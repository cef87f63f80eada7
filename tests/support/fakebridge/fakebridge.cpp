/*
 * Talks to the fake program over a local socket, one line per message in both directions.
 * readCommands() cuts the incoming bytes into JSON commands, which waitForCommand() searches;
 * everything sent, events and "!" control lines alike, goes through sendLine() to the newest
 * connection. Signals deliver the input, so the event loop must run, as it does inside the waiting
 * methods.
 */
#include "fakebridge.h"

#include <QJsonDocument>
#include <QLocalSocket>
#include <QTest>
#include <QUuid>

FakeBridgeServer::FakeBridgeServer()
{
    // A random name keeps test processes that run side by side from meeting on one socket.
    const QString name = QStringLiteral("korvane-fake-bridge-") + QUuid::createUuid().toString(QUuid::Id128);
    m_server.listen(name);
    qputenv("KORVANE_FAKE_BRIDGE_SOCKET", m_server.fullServerName().toLocal8Bit());
    connect(&m_server, &QLocalServer::newConnection, this, &FakeBridgeServer::onConnection);
}

FakeBridgeServer::~FakeBridgeServer()
{
    qunsetenv("KORVANE_FAKE_BRIDGE_SOCKET");
}

void FakeBridgeServer::onConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        m_current = socket;
        // Half a line left by the previous connection must not be joined to the first line of this
        // one.
        m_buffer.clear();
        connect(socket, &QLocalSocket::readyRead, this, &FakeBridgeServer::readCommands);
    }
}

void FakeBridgeServer::readCommands()
{
    auto *socket = qobject_cast<QLocalSocket *>(sender());
    // Data still arriving from an older connection is dropped here.
    if (!socket || socket != m_current)
        return;
    m_buffer += socket->readAll();
    qsizetype end;
    // Only whole lines are taken: after one full line and the start of another, one command is
    // added and the rest waits for the next readyRead.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        m_commands.append(QJsonDocument::fromJson(line).object());
    }
}

bool FakeBridgeServer::waitForConnections(int n)
{
    return QTest::qWaitFor([&] { return m_connections >= n && m_current; }, 30000);
}

QStringList FakeBridgeServer::commandNames() const
{
    QStringList names;
    for (const QJsonObject &command : m_commands)
        names << command.value(QStringLiteral("command")).toString();
    return names;
}

QJsonObject FakeBridgeServer::waitForCommand(const QString &name)
{
    QJsonObject found;
    QTest::qWaitFor(
        [&] {
            // The search starts after the last command found, so commands passed over are not
            // looked at again. With a, b, c received, waiting for c sets m_waited to 3, and a
            // later wait for a needs a new a.
            for (int i = m_waited; i < m_commands.size(); ++i) {
                if (m_commands.at(i).value(QStringLiteral("command")).toString() == name) {
                    found = m_commands.at(i);
                    m_waited = i + 1;
                    return true;
                }
            }
            return false;
        },
        30000);
    return found;
}

void FakeBridgeServer::sendLine(const QByteArray &line)
{
    // Without a live connection the line is dropped, so wait for the connection before sending.
    if (!m_current)
        return;
    m_current->write(line + '\n');
    m_current->flush();
}

void FakeBridgeServer::send(const QJsonObject &event)
{
    sendLine(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

void FakeBridgeServer::sendRaw(const QByteArray &bytes)
{
    // Hex keeps line feeds within the bytes from ending the control line early.
    sendLine("!raw " + bytes.toHex());
}

void FakeBridgeServer::sendStderr(const QByteArray &text)
{
    sendLine("!stderr " + text);
}

void FakeBridgeServer::exitWith(int code)
{
    sendLine("!exit " + QByteArray::number(code));
}

void FakeBridgeServer::mute()
{
    sendLine("!mute");
}

void FakeBridgeServer::crash()
{
    sendLine("!crash");
}
