#pragma once

#include "base/atomicfile.h"

#include <QString>

// Every export opens, commits and deletes its files through this one interface, so that tests
// can make any single step fail: file modes do not stop a process that runs as root.
// Opening and committing are the atomic writer's steps.
class ExportFiles : public AtomicFile::Steps
{
public:
    // Deletes a file an export wrote; true when it no longer exists.
    virtual bool remove(const QString &path);

    // The warning texts of one atomic write, by failed step; a null text is not logged.
    struct WriteLogs
    {
        const char *openFailed;
        const char *shortWrite;
        const char *commitFailed;
    };
    // Writes the bytes atomically through the process-wide steps, readable by the owner only; a
    // failure is logged with the text of its step, the path and the system's error text.
    static bool writeAtomically(const QString &path, const QByteArray &bytes, const WriteLogs &logs);
    // The same with the content written by a callback (which logs its own failures).
    static bool writeAtomically(const QString &path, const AtomicFile::Content &content, const WriteLogs &logs);

    // The process-wide instance: plain file operations unless a test replaced it.
    static ExportFiles *instance();
    // Replaces the process-wide instance (tests); nullptr restores the default. Not owned.
    static void setInstance(ExportFiles *files);
};
