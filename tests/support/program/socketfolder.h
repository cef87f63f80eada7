#pragma once

#include <QString>
#include <QTemporaryDir>

// A private folder for the local sockets of a test. A socket's path holds at most 107 bytes,
// and the folders below the build tree of a deep checkout are longer than that, so the folder
// lies below the user's runtime folder ($XDG_RUNTIME_DIR) or, without one, the temporary
// folder (or /tmp when that is deep too). It is made for the owner alone, as the program's
// test control channel demands, and goes with the object.
class SocketFolder
{
public:
    SocketFolder();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // The path of the socket of that name in the folder; empty, with the reason in *error,
    // when no socket can be made there.
    QString socketPath(const QString &name, QString *error) const;

private:
    QTemporaryDir m_dir;
};
