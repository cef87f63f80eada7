/*
 * Runs the bridge program as a child and talks to it in lines of JSON. send() and sendRaw() write
 * to its input, fill() moves raw output into m_buffer, and next() cuts one line at a time from
 * that buffer and parses it; waitFor() and signIn() build on next(). Events are consumed in order,
 * so one that waitFor() skips cannot be read again later.
 */
#include "bridgeprocess.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
// A guard against a hung child, not a measured time: every expected line comes far sooner.
constexpr int guardMs = 30000;
} // namespace

BridgeProcess::BridgeProcess(const QProcessEnvironment &env, ErrorOutput errors, EventOutput events)
{
    int fds[2] = {-1, -1};
    // If pipe2 fails, m_outFd stays -1 and fill() reads the events through QProcess, as in Process
    // mode.
    if (events == EventOutput::OwnPipe && ::pipe2(fds, O_CLOEXEC) == 0) {
        m_outFd = fds[0];
        const int writeEnd = fds[1];
        // Runs in the child after QProcess set up its channels; dup2 drops close-on-exec.
        m_process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    }
    m_process.setProcessEnvironment(env);
    // Its error output is log lines; let them through for failure diagnosis unless the test
    // reads them.
    m_process.setProcessChannelMode(errors == ErrorOutput::Captured ? QProcess::SeparateChannels
                                                                    : QProcess::ForwardedErrorChannel);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start(QStringLiteral(BRIDGE_PROGRAM), QStringList());
    m_started = m_process.waitForStarted(guardMs);
    // The child holds its own copy of the write end. The parent's copy must go, or read() would
    // never report the end of the output after the child exits.
    if (fds[1] >= 0)
        ::close(fds[1]);
}

BridgeProcess::~BridgeProcess()
{
    closeOutput();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(guardMs);
    }
}

void BridgeProcess::send(const QJsonObject &command)
{
    sendRaw(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
}

void BridgeProcess::sendRaw(const QByteArray &bytes)
{
    m_process.write(bytes);
    m_process.waitForBytesWritten(guardMs);
}

void BridgeProcess::closeOutput()
{
    if (m_outFd >= 0)
        ::close(m_outFd);
    m_outFd = -1;
}

bool BridgeProcess::fill()
{
    if (m_outFd >= 0) {
        pollfd p{m_outFd, POLLIN, 0};
        // A hang-up wakes poll() too; read() then returns 0, which counts as no more output.
        if (::poll(&p, 1, guardMs) <= 0)
            return false;
        char chunk[65536];
        const ssize_t got = ::read(m_outFd, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        m_buffer.append(chunk, got);
        return true;
    }
    // waitForReadyRead() waits for new data, so bytes QProcess already holds must be taken without
    // waiting.
    if (m_process.bytesAvailable() == 0 && !m_process.waitForReadyRead(guardMs))
        return false;
    m_buffer += m_process.readAllStandardOutput();
    return true;
}

QJsonObject BridgeProcess::next()
{
    QDeadlineTimer guard(guardMs);
    while (!m_buffer.contains('\n')) {
        if (guard.hasExpired() || !fill())
            return {};
    }
    const qsizetype end = m_buffer.indexOf('\n');
    const QByteArray line = m_buffer.left(end);
    m_buffer.remove(0, end + 1);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    // Serialising the parsed object again must give the same bytes, so {"a": 1} with its space is
    // refused. A refused line is kept in m_badLines and returned as an empty object, which also
    // ends a waitFor().
    if (error.error != QJsonParseError::NoError || !doc.isObject() || doc.toJson(QJsonDocument::Compact) != line) {
        m_badLines << line;
        return {};
    }
    return doc.object();
}

QJsonObject BridgeProcess::waitFor(const QString &event)
{
    for (;;) {
        // The deadline starts anew for each event, so a steady stream of other events can keep
        // this waiting beyond guardMs.
        const QJsonObject e = next();
        if (e.isEmpty() || e.value(QStringLiteral("event")).toString() == event)
            return e;
    }
}

bool BridgeProcess::waitForExit()
{
    // waitForFinished() returns false for a process that has already ended, so that case is
    // answered first.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    return m_process.waitForFinished(guardMs);
}

QByteArray BridgeProcess::errorOutput()
{
    // Reading drains the channel; m_errors keeps the earlier part so that each call returns
    // everything so far.
    m_errors += m_process.readAllStandardError();
    return m_errors;
}

QJsonObject BridgeProcess::command(const QString &name, QJsonObject keys)
{
    keys.insert(QStringLiteral("command"), name);
    return keys;
}

bool BridgeProcess::signIn(qint64 accountId, const QString &phone, const QString &sessionPath)
{
    send(command(QStringLiteral("start"), {{QStringLiteral("accountId"), accountId},
                                           {QStringLiteral("phone"), phone},
                                           {QStringLiteral("sessionPath"), sessionPath},
                                           {QStringLiteral("sessionPassphrase"), QString(64, QLatin1Char('p'))}}));
    if (waitFor(QStringLiteral("code_required")).isEmpty())
        return false;
    send(command(QStringLiteral("submit_code"),
                 {{QStringLiteral("accountId"), accountId}, {QStringLiteral("code"), QStringLiteral("12345")}}));
    return !waitFor(QStringLiteral("connection_stable")).isEmpty();
}
