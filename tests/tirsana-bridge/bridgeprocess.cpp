#include "bridgeprocess.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

namespace {
// A guard against a hung child, not a measured time: every expected line comes far sooner.
constexpr int guardMs = 30000;
} // namespace

BridgeProcess::BridgeProcess(const QProcessEnvironment &env)
{
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    // Its error output is log lines; let them through for failure diagnosis.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(BRIDGE_PROGRAM), QStringList());
    m_started = m_process.waitForStarted(guardMs);
}

BridgeProcess::~BridgeProcess()
{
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

bool BridgeProcess::fill()
{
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
    if (error.error != QJsonParseError::NoError || !doc.isObject()
        || doc.toJson(QJsonDocument::Compact) != line) {
        m_badLines << line;
        return {};
    }
    return doc.object();
}

QJsonObject BridgeProcess::waitFor(const QString &event)
{
    for (;;) {
        const QJsonObject e = next();
        if (e.isEmpty() || e.value(QStringLiteral("event")).toString() == event)
            return e;
    }
}

bool BridgeProcess::waitForExit()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    return m_process.waitForFinished(guardMs);
}
