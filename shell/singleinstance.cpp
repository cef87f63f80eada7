#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// How long a lock that names no process is given to be written by a copy that starts meanwhile.
constexpr int kLockSettleMs = 1000;

// The longest socket path the system takes, less a margin.
constexpr int kMaxSocketPath = 100;

const QByteArray kShow = "show\n";
const QByteArray kStarted = "started\n";
const QByteArray kAnswer = "ok\n";

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent) : QObject(parent), m_folder(std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::lockPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("Korvane.lock"));
}

QString SingleInstance::socketPath() const
{
    const QString beside = QDir(m_folder).filePath(QStringLiteral("Korvane.instance"));
    if (QFile::encodeName(beside).size() <= kMaxSocketPath)
        return beside;
    // A deep data folder: a name in the temporary folder that stands for it and this user.
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(QFileInfo(m_folder).absoluteFilePath()), QCryptographicHash::Sha256)
            .toHex()
            .left(24);
    return QDir::temp().filePath(
        QStringLiteral("korvane-%1-%2.instance").arg(QString::number(::getuid()), QString::fromLatin1(digest)));
}

SingleInstance::Claim SingleInstance::claim()
{
    if (!QFileInfo(m_folder).isDir()) {
        QDir().mkpath(QFileInfo(m_folder).absolutePath());
        QDir().mkdir(m_folder, kOwnerFolder);
    }
    if (!QFileInfo(m_folder).isDir())
        return fail(QStringLiteral("پوشه داده‌های برنامه ساخته نمی‌شود."));
    // A clean end removes the lock; one that is still there when this start takes it was left
    // by a run that was killed, crashed or lost its power.
    const bool lockWasThere = QFileInfo::exists(lockPath());
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Never stale by age: only a lock whose process has ended is taken over (the lock file
    // names the process, and QLockFile checks whether it still runs).
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_lastRunLeftItsLock = lockWasThere;
        listen();
        return Claim::First;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        if (QFileInfo(lockPath()).isDir())
            return fail(QStringLiteral("به جای فایل قفل، پوشه‌ای با همین نام هست."));
        // A lock that names a process is held by a live one (QLockFile takes over the lock of
        // an ended one). A lock being written by a copy that starts this moment names nobody
        // yet, so an unreadable one is looked at again before it counts as unreadable.
        qint64 pid = 0;
        QString host;
        QString application;
        const auto held = [&] {
            // QLockFile never takes over the lock of another machine, whose process it cannot see.
            if (!host.isEmpty() && host != QSysInfo::machineHostName())
                return takeOverStaleLock(pid, host, application, QStringLiteral("names another machine"));
            // Nor always one of this machine's name that no process of this boot holds: a lock
            // left by a crash before a reboot, or brought back with a backup of the home.
            if (const QString why = staleOnThisMachine(pid); !why.isEmpty())
                return takeOverStaleLock(pid, host, application, why);
            m_holderPid = pid;
            return Claim::Running;
        };
        if (m_lock->getLockInfo(&pid, &host, &application))
            return held();
        if (m_lock->tryLock(kLockSettleMs)) {
            m_lastRunLeftItsLock = true;
            listen();
            return Claim::First;
        }
        if (m_lock->error() == QLockFile::LockFailedError && m_lock->getLockInfo(&pid, &host, &application))
            return held();
        if (m_lock->error() == QLockFile::LockFailedError)
            return fail(QStringLiteral(
                "فایل قفل هست، ولی خوانده نمی‌شود؛ معلوم نیست نسخه دیگری از برنامه در "
                "حال اجراست یا نه."));
    }
    if (m_lock->error() == QLockFile::PermissionError)
        return fail(QStringLiteral(
            "فایل قفل ساخته نمی‌شود؛ اجازه نوشتن در پوشه داده‌های برنامه نیست."));
    return fail(QStringLiteral("فایل قفل ساخته نمی‌شود."));
}

QString SingleInstance::staleOnThisMachine(qint64 pid) const
{
    // After the process id, the program's and the machine's names, QLockFile writes the
    // machine's and the boot's ids; a lock from before them has neither, and only its process
    // tells.
    QFile file(lockPath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> lines = file.read(4096).split('\n');
    const QByteArray machineId = lines.value(3).trimmed();
    const QByteArray bootId = lines.value(4).trimmed();
    if (!machineId.isEmpty() && machineId != QSysInfo::machineUniqueId())
        return QStringLiteral("was written by another machine of this name");
    if (!bootId.isEmpty() && bootId != QSysInfo::bootUniqueId())
        return QStringLiteral("was written before this machine last started");
    // A process of another user counts as running: it cannot be told apart from a copy here.
    if (pid <= 0 || (::kill(pid_t(pid), 0) == -1 && errno == ESRCH))
        return QStringLiteral("names a process that has ended");
    return QString();
}

SingleInstance::Claim SingleInstance::takeOverStaleLock(qint64 pid, const QString &host, const QString &application,
                                                        const QString &why)
{
    // Looked at once more just before it goes: a copy that started meanwhile and took the lock
    // over first has written its own, which must stay.
    qint64 nowPid = 0;
    QString nowHost;
    QString nowApplication;
    if (!m_lock->getLockInfo(&nowPid, &nowHost, &nowApplication) || nowPid != pid || nowHost != host) {
        m_holderPid = nowPid;
        return nowHost == QSysInfo::machineHostName()
                   ? Claim::Running
                   : fail(QStringLiteral("فایل قفل هم‌زمان تغییر کرد."));
    }
    qWarning().noquote() << "[main] The single-instance lock " + why + "; it is stale and taken over:" << lockPath()
                         << "host=" + host << "pid=" + QString::number(pid) << "application=" + application;
    if (m_lock->removeStaleLockFile() && m_lock->tryLock(0)) {
        m_lastRunLeftItsLock = true;
        listen();
        return Claim::First;
    }
    if (m_lock->error() == QLockFile::PermissionError)
        return fail(QStringLiteral(
            "فایل قفل مانده از اجرای پیشین برداشته نمی‌شود؛ اجازه نوشتن در پوشه داده‌های برنامه نیست."));
    return fail(
        QStringLiteral("فایل قفل مانده از اجرای پیشین برداشته نمی‌شود."));
}

SingleInstance::Claim SingleInstance::fail(const QString &reason)
{
    m_lock.reset();
    m_failureReason = reason;
    qWarning().noquote() << "[main] Could not take the single-instance lock:" << lockPath();
    return Claim::Failed;
}

void SingleInstance::listen()
{
    const QString path = socketPath();
    // Only the holder of the lock gets here, so a socket left under this name belongs to a
    // copy that has ended.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qWarning().noquote() << "[main] Later starts cannot reach this one:" << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::answer);
}

void SingleInstance::answer()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine()) {
                // A request is one short line; anything longer is not ours.
                if (socket->bytesAvailable() > 64)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(64);
            socket->write(kAnswer);
            socket->flush();
            socket->disconnectFromServer();
            if (line == kShow) {
                qInfo("[main] Another start asked to show the window");
                emit showRequested();
            } else if (line == kStarted) {
                qInfo("[main] Another start was turned away");
            }
        });
    }
}

bool SingleInstance::notifyRunning(bool show, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    const QString path = socketPath();
    do {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(show ? kShow : kStarted);
            if (socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())))) {
                while (!socket.canReadLine() &&
                       socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
                }
                if (socket.canReadLine() && socket.readLine(64) == kAnswer)
                    return true;
            }
        }
        // The running copy may not listen yet.
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}
