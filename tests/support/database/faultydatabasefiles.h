#pragma once

#include "database/databasefiles.h"

#include <QStringList>
#include <functional>

// File operations of the database that can be made to fail, or to end the process, at the
// n-th operation (counting from 0), and that record what was done.
class FaultyDatabaseFiles : public DatabaseFiles
{
public:
    // The exit code of a process stopped by crashAt.
    static constexpr int kCrashExitCode = 70;

    bool copy(const QString &from, const QString &to) override;
    bool rename(const QString &from, const QString &to) override;
    bool remove(const QString &path) override;
    // Syncs are journalled but not counted among the operations, so that the indexes of
    // failAt and crashAt name the same file changes with or without them.
    bool sync(const QString &path) override;

    // The operation with this index answers false without touching anything.
    int failAt = -1;
    // The process ends (as if the power went) right before, or with crashAfter right after,
    // the operation with this index.
    int crashAt = -1;
    bool crashAfter = false;

    // Syncs answer false without syncing.
    bool failSyncs = false;
    // Called with the line of each operation and sync right before it is carried out.
    std::function<void(const QString &line)> beforeEach;

    // One line per operation: "copy <from> -> <to>", "rename ...", "remove <path>".
    QStringList operations;
    // The operations and the syncs ("sync <name>", a folder's name ending in "/"), in order.
    QStringList journal;

private:
    bool run(const QString &description, const std::function<bool()> &operation);
};

// Installs files as the process-wide instance for the lifetime of the object.
class ScopedDatabaseFiles
{
public:
    explicit ScopedDatabaseFiles(DatabaseFiles *files) { DatabaseFiles::setInstance(files); }
    ~ScopedDatabaseFiles() { DatabaseFiles::setInstance(nullptr); }
};
