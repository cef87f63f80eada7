/*
 * Runs one external program through QProcess and reports on its output and its end. start()
 * decides where standard output goes: to the log file, or into a pipe that setting() drains and
 * splits into NAME=value lines. Values met on the way to the one asked for are kept, so settings
 * may be asked for in any order. state() and logTail() supply the wording for failures, both here
 * and in the classes that drive the program.
 */
#include "childprogram.h"

#include <QDeadlineTimer>
#include <QFile>

ChildProgram::~ChildProgram()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The program gets ten seconds to end in an orderly way before it is killed; the second wait
    // lets QProcess see the end before it is destroyed.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool ChildProgram::start(const QString &program, const QStringList &arguments, const QStringList &environment,
                         const QString &logFile, bool readSettings)
{
    m_logFile = logFile;
    m_process.setEnvironment(environment);
    // With readSettings only standard error goes to the file, and standard output stays a pipe for
    // setting() to read.
    if (readSettings) {
        m_process.setStandardErrorFile(logFile);
    } else {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(logFile);
    }
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(30000)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(m_name, m_process.errorString());
        return false;
    }
    return true;
}

QString ChildProgram::setting(const QString &name, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_settings.contains(name)) {
        if (m_process.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("%1 %2 before it printed %3:\n%4").arg(m_name, state(), name, logTail());
            return QString();
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("%1 printed no %2 in %3 ms").arg(m_name, name).arg(timeoutMs);
            return QString();
        }
        // At least 1 ms, because a negative time would make QProcess wait without limit.
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        m_pending += m_process.readAllStandardOutput();
        // A read may stop in the middle of a line, so only whole lines are taken: "A=1\nB=" stores
        // A as "1" and leaves "B=" for the next read.
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            // Skips lines with no "=" (-1) or with no name before it (0). The first "=" splits, so
            // a value may contain more of them.
            if (equals < 1)
                continue;
            const QString key = line.left(equals);
            // A name printed again takes the new value but keeps its first place in m_order.
            if (!m_settings.contains(key))
                m_order.append(key);
            m_settings.insert(key, line.mid(equals + 1));
        }
    }
    return m_settings.value(name);
}

QStringList ChildProgram::settingsAsEnvironment() const
{
    QStringList out;
    for (const QString &key : m_order)
        out.append(key + QLatin1Char('=') + m_settings.value(key));
    return out;
}

void ChildProgram::killNow()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(30000);
}

bool ChildProgram::waitForEnd(int timeoutMs)
{
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
}

QString ChildProgram::state() const
{
    if (m_process.state() != QProcess::NotRunning)
        return QStringLiteral("still running");
    if (m_process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("killed by signal %1").arg(m_process.exitCode());
    return QStringLiteral("ended with exit code %1").arg(m_process.exitCode());
}

QString ChildProgram::logTail(int lines) const
{
    QFile file(m_logFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // A closing newline yields an empty last element that counts as a line: for "a\nb\n",
    // logTail(2) returns "b\n".
    const QList<QByteArray> all = file.readAll().split('\n');
    return QString::fromUtf8(all.mid(qMax<qsizetype>(0, all.size() - lines)).join('\n'));
}
