#pragma once

// Every file change of the legacy move, restore and start-up recovery goes through `DatabaseFiles`
// (`database/databasefiles.h`); tests replace it to fail or stop the process at any step
// (`tests/support/database/faultydatabasefiles.h`, helper program `korvane_dbhelper` that also
// holds `BEGIN IMMEDIATE` as a second process).

#include <QFileDevice>
#include <QString>

// Every change the database makes to files on disk beside the live database (legacy move,
// restore swap, start-up recovery) goes through this one interface, so that tests can make
// any single step fail or stop the process right there, and see when the changes are made
// durable.
class DatabaseFiles
{
public:
    virtual ~DatabaseFiles() = default;

    // The permissions of a file the database writes beside the live one: its owner's alone.
    static constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    // Copies from to a new file to; never replaces an existing file.
    virtual bool copy(const QString &from, const QString &to);
    // Renames from to to; never replaces an existing file.
    virtual bool rename(const QString &from, const QString &to);
    // Deletes path; true when it no longer exists.
    virtual bool remove(const QString &path);
    // Writes what the system holds of a file (its data) or of a folder (its entries: renames,
    // new and deleted names) to the disk; true when the disk has it.
    virtual bool sync(const QString &path);

    // path + suffix + "-yyyyMMdd-HHmmss-zzz" of the current UTC time.
    static QString timestampedPath(const QString &path, const QString &suffix);

    // The process-wide instance: plain file operations unless a test replaced it.
    static DatabaseFiles *instance();
    // Replaces the process-wide instance (tests); nullptr restores the default. Not owned.
    static void setInstance(DatabaseFiles *files);
};
