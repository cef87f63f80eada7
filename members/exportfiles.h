#pragma once

#include <QString>

class QSaveFile;

// Every export opens, commits and deletes its files through this one interface, so that tests
// can make any single step fail: file modes do not stop a process that runs as root.
class ExportFiles
{
public:
    virtual ~ExportFiles() = default;

    // Opens the save file for writing; false leaves nothing behind.
    virtual bool open(QSaveFile &file);
    // Moves the completed save file into place; false leaves the target as it was.
    virtual bool commit(QSaveFile &file);
    // Deletes a file an export wrote; true when it no longer exists.
    virtual bool remove(const QString &path);

    // The process-wide instance: plain file operations unless a test replaced it.
    static ExportFiles *instance();
    // Replaces the process-wide instance (tests); nullptr restores the default. Not owned.
    static void setInstance(ExportFiles *files);
};
