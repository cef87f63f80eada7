/*
 * Exchanges JSON lines with the program over a local socket and blocks until the matching answer
 * arrives or the time is up. connectTo() keeps trying while the program starts; request() then
 * numbers each request and recognises its answer by that id. m_buffer holds received bytes not yet
 * used and lasts from one request to the next, so a timed-out request leaves the channel usable.
 */
#include "controlclient.h"

#include "childprogram.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

bool ControlClient::connectTo(const QString &socketPath, const ChildProgram &program, int timeoutMs, QString *error)
{
    const QDeadlineTimer deadline(timeoutMs);
    // A client may be pointed at a program started again: what the last one left goes.
    m_socket.abort();
    // Half a line from the former connection would otherwise be glued to the first answer of the
    // new one.
    m_buffer.clear();
    while (true) {
        // The file alone proves nothing, since a killed program can leave its socket behind. A
        // failed connection is therefore just another reason to look again.
        if (QFileInfo::exists(socketPath)) {
            m_socket.connectToServer(socketPath);
            if (m_socket.waitForConnected(5000))
                return true;
            m_socket.abort();
        }
        if (!program.isRunning()) {
            *error = QStringLiteral("the program %1 before it listened on %2").arg(program.state(), socketPath);
            return false;
        }
        if (deadline.hasExpired()) {
            *error = QStringLiteral("the program did not listen on %1 within %2 ms").arg(socketPath).arg(timeoutMs);
            return false;
        }
        // The program is starting: look again shortly.
        QThread::msleep(50);
    }
}

ControlClient::Answer ControlClient::request(QJsonObject request, int timeoutMs)
{
    Answer answer;
    const int id = m_nextId++;
    request.insert(QStringLiteral("id"), id);
    if (m_socket.state() != QLocalSocket::ConnectedState) {
        answer.error = QStringLiteral("the control channel is closed");
        return answer;
    }
    m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_socket.flush();
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            const QJsonObject reply = QJsonDocument::fromJson(m_buffer.left(end)).object();
            // Removed before the id is compared, or the loop would find the same line for ever.
            m_buffer.remove(0, end + 1);
            // If request 7 timed out, request 8 may read answer 7 first and drops it here. A line
            // that is not a JSON object gives id 0, which is dropped too, as ids start at 1.
            if (reply.value(QStringLiteral("id")).toInt() != id)
                continue; // the late answer of a request that timed out
            answer.ok = reply.value(QStringLiteral("ok")).toBool();
            answer.value = reply.value(QStringLiteral("value"));
            answer.error = reply.value(QStringLiteral("error")).toString();
            return answer;
        }
        if (deadline.hasExpired()) {
            answer.error = QStringLiteral("no answer to %1 within %2 ms")
                               .arg(request.value(QStringLiteral("op")).toString())
                               .arg(timeoutMs);
            return answer;
        }
        // False also means that the time ran out, so only a lost connection ends the request here;
        // otherwise the loop goes back to the deadline check.
        if (!m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (m_socket.state() != QLocalSocket::ConnectedState) {
                answer.error = QStringLiteral("the program closed the control channel");
                return answer;
            }
            continue;
        }
        m_buffer += m_socket.readAll();
    }
}
