/*
 * Runs the bridge executable as a child process and exchanges text lines with it over its standard
 * streams. ensureRunning() has to succeed before write(), which refuses a command while no child
 * runs and otherwise sends it as one compact JSON line. Output goes on in batches of whole lines
 * through linesReceived, error output goes to the logs, and exited reports the end of the process.
 * shutdown() blocks its caller while the child ends, and the destructor relies on it.
 */
#include "bridgechild.h"

#include "base/clock.h"
#include "bridgelog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace {
// Shared by all instances; empty means that the usual places are searched.
QString g_executableOverride;
} // namespace

// The log is borrowed and must outlive this object, since the destructor can still write to it
// through shutdown().
BridgeChild::BridgeChild(const BridgeLog *log, QObject *parent)
    : QObject(parent), m_log(log), m_process(new QProcess(this))
{
    // Kept apart so that error text can't land between the event lines of standard output.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &BridgeChild::readOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, &BridgeChild::readErrors);
    connect(m_process, &QProcess::errorOccurred, this, &BridgeChild::onError);
    connect(m_process, &QProcess::finished, this, &BridgeChild::onFinished);
}

BridgeChild::~BridgeChild()
{
    // The exit of a child that is ended here is no event for the rest of the program.
    disconnect(m_process, nullptr, this, nullptr);
    shutdown();
}

QString BridgeChild::executableName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("services/tirsana-bridge.exe");
#else
    return QStringLiteral("services/tirsana-bridge");
#endif
}

QStringList BridgeChild::candidatePaths(const QString &programDir, const QString &buildDir, const QString &buildOutput)
{
    const QDir program(programDir);
    // In order of preference. A program in /opt/app/bin looks in its own services folder first,
    // then under /opt/app/libexec, where the file lies without the services part of its name.
    QStringList candidates{program.filePath(executableName()),
                           QDir::cleanPath(program.filePath(QStringLiteral("../libexec/korvane/")) + u'/' +
                                           QFileInfo(executableName()).fileName())};
    // Canonical paths compare equal through symbolic links, but are empty for a missing directory;
    // the check for empty keeps two missing directories from passing as the same one.
    const QString built = QFileInfo(programDir).canonicalFilePath();
    if (!buildOutput.isEmpty() && !built.isEmpty() && built == QFileInfo(buildDir).canonicalFilePath())
        candidates.append(buildOutput);
    return candidates;
}

QString BridgeChild::locate(const QStringList &candidates)
{
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return candidate;
    // With no file found the first candidate still comes back, so that the error message can name
    // a path; callers have to check that it exists.
    return candidates.value(0);
}

QString BridgeChild::executablePath()
{
    if (!g_executableOverride.isEmpty())
        return g_executableOverride;
    return locate(candidatePaths(QCoreApplication::applicationDirPath(), QStringLiteral(KORVANE_BUILD_DIR),
                                 QStringLiteral(KORVANE_BRIDGE_BUILD_OUTPUT)));
}

void BridgeChild::setExecutablePathOverride(const QString &path)
{
    g_executableOverride = path;
}

bool BridgeChild::available()
{
    return QFileInfo(executablePath()).isFile();
}

bool BridgeChild::ensureRunning()
{
    if (isRunning())
        return true;
    m_executablePath = executablePath();
    const QFileInfo program(m_executablePath);
    if (!program.isFile()) {
        m_log->append(QStringLiteral("PROCESS_NOT_FOUND"), 0,
                      QStringLiteral("Bridge executable was not found at the application or source path."));
        emit toast(QStringLiteral("برنامه پل (tirsana-bridge) در %1 پیدا نشد؛ آن را با ./scripts/build.sh بسازید.")
                       .arg(m_executablePath),
                   QStringLiteral("error"));
        return false;
    }
    // Reached when the process is neither running nor stopped; false here means "not yet", and a
    // later call can succeed.
    if (!isStopped()) {
        // Still starting, or ending: no second child beside it.
        return false;
    }
    m_process->setProgram(m_executablePath);
    m_process->setArguments({});
    m_process->setWorkingDirectory(program.absolutePath());
    m_log->append(QStringLiteral("PROCESS_START"), 0,
                  QStringLiteral("Starting bridge executable: %1").arg(m_executablePath));
    m_process->start(QIODevice::ReadWrite);
    // Blocks until the process has started or the limit has passed, so a true result lets the
    // caller write at once.
    if (!m_process->waitForStarted(TimeScale::scaledLimit(kStartWaitMs))) {
        const QString error = m_process->errorString();
        m_log->append(QStringLiteral("PROCESS_START_FAILED"), 0, error);
        emit toast(QStringLiteral("اجرای سرویس Tirsana ناموفق بود: ") + error, QStringLiteral("error"));
        return false;
    }
    m_log->append(QStringLiteral("PROCESS_STARTED"), 0, QStringLiteral("Bridge process started"));
    m_startedAt = Clock::system()->nowUtc();
    // A pong of the previous child must not count as a sign of life from this one.
    m_lastPongAt = QDateTime();
    ++m_startCount;
    return true;
}

bool BridgeChild::fits(const QJsonObject &command)
{
    // Measures the same compact form as write(), without the line feed, so a command that fits
    // here is not refused there for its length.
    return QJsonDocument(command).toJson(QJsonDocument::Compact).size() <= kMaxLineBytes;
}

bool BridgeChild::write(const QJsonObject &command)
{
    const QJsonValue nameValue = command.value(QStringLiteral("command"));
    const QString name = nameValue.isString() ? nameValue.toString() : QStringLiteral("unknown");
    const QJsonValue idValue = command.value(QStringLiteral("accountId"));
    // The id is accepted as text or as a number, "42" or 42; a missing or unreadable one gives 0.
    // It serves only the log lines.
    const qint64 accountId = idValue.isString() ? idValue.toString().toLongLong() : idValue.toInteger();
    if (!isRunning()) {
        m_log->append(QStringLiteral("COMMAND_REJECTED"), accountId,
                      QStringLiteral("command=%1 reason=bridge_not_running").arg(name));
        return false;
    }
    const QByteArray line = QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n';
    // The line feed is not counted: a command of exactly kMaxLineBytes makes a line one byte
    // longer and still passes.
    if (line.size() - 1 > kMaxLineBytes) {
        m_log->append(QStringLiteral("COMMAND_TOO_LONG"), accountId,
                      QStringLiteral("command=%1 bytes=%2 limit=%3").arg(name).arg(line.size() - 1).arg(kMaxLineBytes));
        emit toast(
            QStringLiteral(
                "فرمان %1 برای سرویس حساب‌های شخصی بیش از حد بزرگ است و فرستاده نشد.")
                .arg(name),
            QStringLiteral("error"));
        return false;
    }
    // QProcess buffers what it takes, so a full count means that the line is queued for the child,
    // not that the child has read it.
    const qint64 written = m_process->write(line);
    const QString detail = QStringLiteral("command=%1 bytes=%2").arg(name).arg(line.size());
    if (written == line.size()) {
        m_log->append(QStringLiteral("COMMAND_SENT"), accountId, detail);
        return true;
    }
    m_log->append(QStringLiteral("COMMAND_WRITE_FAILED"), accountId, detail);
    return false;
}

void BridgeChild::shutdown()
{
    if (isStopped())
        return;
    write(QJsonObject{{QStringLiteral("command"), QStringLiteral("shutdown")}});
    m_process->terminate();
    // Up to two waits of this length: one for the child to end by itself, one more after the kill.
    if (!m_process->waitForFinished(TimeScale::scaledLimit(kKillDelayMs))) {
        m_process->kill();
        m_process->waitForFinished(TimeScale::scaledLimit(kKillDelayMs));
    }
}

void BridgeChild::readOutput()
{
    // What the pipe held goes on as one burst, so that its lines share one transaction.
    QList<QByteArray> lines;
    // An unfinished line stays in the process's buffer until its line feed arrives, so receivers
    // never get half an event.
    while (m_process->canReadLine())
        lines.append(m_process->readLine().trimmed());
    if (!lines.isEmpty())
        emit linesReceived(lines);
}

void BridgeChild::readErrors()
{
    const QByteArray bytes = m_process->readAllStandardError();
    if (bytes.isEmpty())
        return;
    const QString text = QString::fromUtf8(bytes).trimmed();
    m_log->append(QStringLiteral("STDERR"), 0, text.left(BridgeLog::kMaxDetail));
    // The debug log gets the error output with the same phone redaction as the bridge log.
    qWarning().noquote() << "[AccountBridge]" << BridgeLog::redactPhones(text);
}

void BridgeChild::onError(QProcess::ProcessError error)
{
    // A failed start comes only here, as error 0, with no exited signal after it; a crash is error
    // 1 and goes through onFinished() as well.
    m_log->append(QStringLiteral("PROCESS_ERROR"), 0,
                  QStringLiteral("QProcess error=%1: %2").arg(int(error)).arg(m_process->errorString()));
    emit toast(QStringLiteral("سرویس حساب\u200cهای کاربری اجرا نشد؛ فایل اجرایی Tirsana Bridge و ابزارهای "
                              "ساخت آن را بررسی کنید."),
               QStringLiteral("error"));
}

void BridgeChild::onFinished(int exitCode, QProcess::ExitStatus status)
{
    // Whole lines written just before the end are still applied.
    readOutput();
    // An exitStatus of 0 is a normal exit and 1 a crash; the exit code has a meaning only with the
    // first.
    m_log->append(QStringLiteral("PROCESS_EXIT"), 0,
                  QStringLiteral("exitCode=%1 exitStatus=%2").arg(exitCode).arg(int(status)));
    m_lastPongAt = QDateTime();
    // Sent last, when the final lines have been handed on and the pong time is cleared, so a
    // receiver may start a new child from here.
    emit exited(exitCode, int(status));
}
