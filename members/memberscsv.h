#pragma once

#include "database/members.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

// The members CSV of a group, written from the database file itself: the rows are read on the
// thread that runs the export (a connection of its own, one read transaction for the count and
// the rows) and each is written as it is read, so that no list of every member is built and no
// thread of the window waits for it. The file is replaced whole or not at all (`ExportFiles`).
namespace MembersCsv {

// The file's columns, in its order: columns of the member list, under their names.
inline constexpr int kColumns[] = {Db::MemberList::column("user_id"),   Db::MemberList::column("first_name"),
                                   Db::MemberList::column("last_name"), Db::MemberList::column("username"),
                                   Db::MemberList::column("title"),     Db::MemberList::column("warn_count"),
                                   Db::MemberList::column("role")};

// The header row: the columns' names.
const QStringList &header();

struct Outcome
{
    bool ok = false;
    // Stopped on request: nothing was written, a file already at the path is as it was.
    bool cancelled = false;
    // The group has nobody to list: nothing was written.
    bool empty = false;
    qint64 rows = 0;
    // The file written (the path as the exports normalise it).
    QString path;
    // Why nothing was written, for the log.
    QString error;
};

// Rows written so far and rows in all; called on the exporting thread once the rows are
// counted, then every few hundred rows.
using Progress = std::function<void(qint64 written, qint64 total)>;

// Writes the members of the group to the path; `cancelled` is read between rows.
Outcome write(const QString &databasePath, const QString &chatId, const QString &path,
              const std::atomic_bool &cancelled, const Progress &progress);

} // namespace MembersCsv
