#pragma once

// - `backupDatabase` writes a `VACUUM INTO` copy under a private name (the target's, ".partial-"
//   and a UUID, made owner-only before its first byte) and moves it into place without ever
//   replacing a file. The folder is recorded beside the database (".backup-folders") while the
//   copy is written, and the next start removes the partial files of that name pattern that a
//   killed backup left there (of this user, nothing else).
// - `restoreDatabase` compares the staged copy's schema with the program's own (`ProgramSchema`,
//   `database/programschema.h`: every trigger, view, index and table the copy holds must be one
//   the schema steps make) and refuses, naming the object, before anything changes; it gives the
//   copy the live file's update offset when that one is later, so that the bot does not handle
//   again what it handled after the backup. It then swaps files with a kept pre-restore copy and
//   emits `databaseAboutToBeReplaced` / `databaseConnectionReplaced` around the swap. The staged
//   copy is synced to disk before the swap, the folder before and after the renames, and the
//   pre-restore copy is deleted only after the restored file has opened and taken the schema (then
//   the folder is synced again), so a power cut leaves one whole file under the main name.
// - A start with no leftover of a restore (no `.pre-restore`, no `.restore-staging`: every ordinary
//   start) does not run the full file check: the main file only has to open and read its schema,
//   and one that does not still refuses the start. The full check (integrity, core tables) runs
//   only when a leftover must be chosen between. Each start that sets a pre-restore copy aside
//   keeps only the newest 3 `.pre-restore-recovered-*` copies.

#include "database/databasecontext.h"

#include <QString>

namespace Db {

class IntegrityAudit;

// What a backup and a restore ask of the owner of the main connection, which opens and closes
// it with everything that goes with it.
class ConnectionOwner
{
public:
    // The connection is open and answers a trivial query.
    virtual bool isOperational() const = 0;
    virtual bool openConnection() = 0;
    virtual void closeConnection() = 0;
    // The log's checkpointer holds a second connection: it lets go of the file before a swap
    // and takes it again when the swap was given up.
    virtual void stopWalCheckpointer() = 0;
    virtual void startWalCheckpointer() = 0;

protected:
    ~ConnectionOwner() = default;
};
class ProtectedValues;
class Schema;

// A full backup of the open file, its restore from a chosen file, the checks of a file, and
// the start-up recovery of what an interrupted restore left beside the file.
class Backups : public Part
{
    Q_OBJECT

public:
    explicit Backups(Context &context, ConnectionOwner &owner, Schema &schema, IntegrityAudit &integrity,
                     ProtectedValues &protectedValues)
        : Part(context), m_schema(schema), m_integrity(integrity), m_protectedValues(protectedValues), m_owner(owner),
          m_databasePath(context.databasePath)
    {
    }

    // Writes a full copy of the database to a new file; never replaces an existing file.
    bool backupDatabase(const QString &filePath);
    // Replaces the database by a validated copy of the given file, keeping the previous file
    // until the new one has opened and passed the schema step.
    bool restoreDatabase(const QString &filePath);
    // Opens the file on a connection of its own and checks integrity and the core tables.
    static bool validateDatabaseFile(const QString &path);
    // Resolves what an interrupted restore left beside mainPath; false when the start must
    // not go on. When no restore was left unfinished and the main file is no whole database,
    // *unreadable says why in Persian.
    static bool recoverRestoreLeftovers(const QString &mainPath, QString *unreadable = nullptr);
    // The local path of a "file" URL, otherwise the text unchanged.
    static QString localFilePath(const QString &text);
    // Removes the partial files that backups ended by a kill left in the folders they were
    // being written in (recorded beside mainPath), and nothing else there; run at the start.
    static void removeCutBackups(const QString &mainPath);

signals:
    // Emitted by a restore right before the main connection is closed: drop every copy of
    // it and every query on it now.
    void databaseAboutToBeReplaced();
    // Emitted once the main connection is open again (on the new or the previous file).
    void databaseConnectionReplaced();

private:
    // Records (running) or forgets the folder of a backup being written.
    static void noteBackupFolder(const QString &mainPath, const QString &folder, bool running);
    // The steps of a restore, in their order.
    QString restoreSource(const QString &filePath);
    bool stageRestore(const QString &source, const QString &prePath, const QString &stagingPath);
    bool checkpointBeforeRestore(const QString &stagingPath);
    bool swapInRestored(const QString &stagingPath, const QString &prePath);
    bool openRestored(const QString &prePath);
    bool reopenAfterFailedSwap(const QString &reopenFailure);
    bool rollBackFailedRestore(const QString &preRestorePath);

    Schema &m_schema;
    IntegrityAudit &m_integrity;
    ProtectedValues &m_protectedValues;
    ConnectionOwner &m_owner;
    // The context's path of the file, which the lifecycle sets.
    const QString &m_databasePath;
};

} // namespace Db
