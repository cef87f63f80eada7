#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLocalSocket>
#include <QString>

class ChildProgram;

// The scripted operator's end of the program's test control channel: one JSON request per line,
// one answer line each, waited for in turn.
class ControlClient
{
public:
    struct Answer
    {
        bool ok = false;
        QJsonValue value;
        QString error;
    };

    // Connects to the socket once the program listens on it; false when the program ends or the
    // time is up first, with the reason in *error.
    bool connectTo(const QString &socketPath, const ChildProgram &program, int timeoutMs, QString *error);
    // Sends the request (its "id" is added) and waits for its answer up to timeoutMs.
    Answer request(QJsonObject request, int timeoutMs = 60000);

private:
    QLocalSocket m_socket;
    QByteArray m_buffer;
    int m_nextId = 1;
};
