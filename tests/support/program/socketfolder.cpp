#include "socketfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

// The longest socket path the system takes (sun_path less its closing zero), less a margin.
constexpr int kMaxSocketPath = 100;
// Room below the base for the folder's own name and a socket's.
constexpr int kRoomForNames = 40;

QString baseFolder()
{
    const QStringList candidates{qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(), QStringLiteral("/tmp")};
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (!candidate.isEmpty() && info.isAbsolute() && info.isDir() && info.isWritable() &&
            QFile::encodeName(info.absoluteFilePath()).size() + kRoomForNames <= kMaxSocketPath)
            return info.absoluteFilePath();
    }
    return QDir::tempPath();
}

} // namespace

SocketFolder::SocketFolder() : m_dir(baseFolder() + QStringLiteral("/korvane-test-XXXXXX"))
{
}

QString SocketFolder::socketPath(const QString &name, QString *error) const
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no folder for the sockets: ") + m_dir.errorString();
        return QString();
    }
    const QString socket = m_dir.filePath(name);
    if (QFile::encodeName(socket).size() >= kMaxSocketPath) {
        *error = QStringLiteral("socket path too long: ") + socket;
        return QString();
    }
    return socket;
}
