/*
 * Builds large test databases for the benchmarks by writing rows straight through SQLite's C API
 * instead of through Database's own calls. Database first creates the schema, then a second
 * connection inserts groups, users, members, messages and history in one transaction, driven by
 * the counts in Sizes. The tables must exist before the filling starts, so a caller that prepares
 * the schema itself has to do that first. Ids, statuses and times are computed from the loop index
 * and the given time, so equal inputs give equal rows. Failures come back as false, with no
 * exception.
 */
#pragma once

// Fills a database file made by Database with bot-side rows, fast, through SQLite itself.

#include "database/database.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QString>
#include <QTextStream>
#include <cstdio>
#include <sqlite3.h>

namespace BotDataFill {

inline bool exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error ? error : "");
        // SQLite allocates the message, so it has to be released with sqlite3_free.
        sqlite3_free(error);
        return false;
    }
    return true;
}

// The SQLite connection under an open Database, for tracing its statements; null when the
// driver is not SQLite.
inline sqlite3 *handleOf(Database &db)
{
    // The variant holds the pointer itself, hence the type name check before its data is read as a
    // sqlite3*. The connection still belongs to the Database: callers must not close it.
    const QVariant handle = db.sqlDatabase().driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
               ? *static_cast<sqlite3 *const *>(handle.data())
               : nullptr;
}

struct Sizes
{
    int messages = 1'000'000;
    // Also the range of sender numbers: must be above zero when there are messages or history
    // rows, since it is the divisor there.
    int users = 20'000;
    int historyRows = 0;
    // Members of a third group "g-crowd" (users "crowd-N", no messages): people of other
    // groups who share the users table with the listed group.
    int otherGroupUsers = 0;
};

// One group "g-main" holding every message, spread over the users and the last 30 days, and
// a second group with a few rows so that the plans have to pick the group out.
inline bool fill(const QString &path, const Sizes &sizes, qint64 nowSecs)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    QElapsedTimer timer;
    timer.start();
    // A negative cache_size counts KiB, here about 400 MB. The single transaction spares a commit
    // for each row.
    bool ok = exec(db, "PRAGMA journal_mode = WAL") && exec(db, "PRAGMA synchronous = NORMAL") &&
              exec(db, "PRAGMA cache_size = -400000") && exec(db, "BEGIN") &&
              exec(db, "INSERT OR IGNORE INTO groups (chat_id, title) VALUES ('g-main', 'Main')") &&
              exec(db, "INSERT OR IGNORE INTO groups (chat_id, title) VALUES ('g-other', 'Other')") &&
              exec(db, "INSERT OR IGNORE INTO groups (chat_id, title) VALUES ('g-crowd', 'Crowd')");
    sqlite3_stmt *user = nullptr;
    sqlite3_stmt *member = nullptr;
    sqlite3_stmt *message = nullptr;
    sqlite3_stmt *history = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(db, "INSERT INTO users (user_id, first_name, xp, level) VALUES (?, ?, ?, 1)", -1, &user,
                            nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db,
                            "INSERT INTO group_members (chat_id, user_id, role, rubika_status) "
                            "VALUES ('g-main', ?, 'member', ?)",
                            -1, &member, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db,
                            "INSERT INTO messages (chat_id, user_id, message_id, message_type, sent_at) "
                            "VALUES (?, ?, ?, 'text', ?)",
                            -1, &message, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db,
                            "INSERT INTO membership_status_history (chat_id, user_id, previous_status, "
                            "current_status, observed_at) VALUES ('g-main', ?, ?, ?, ?)",
                            -1, &history, nullptr) == SQLITE_OK;
    // Indexed by i % 5; "member" stands twice, so 20,000 users give 8,000 members and 4,000 each
    // of the other three.
    static const char *const statuses[] = {"member", "left", "kicked", "admin", "member"};
    for (int i = 0; ok && i < sizes.users; ++i) {
        const QByteArray id = "user-" + QByteArray::number(i);
        sqlite3_bind_text(user, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(user, 2, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(user, 3, (i * 37) % 5000);
        // A reset readies the statement for the next row but keeps its bindings, so each pass
        // binds every parameter again.
        ok = sqlite3_step(user) == SQLITE_DONE && sqlite3_reset(user) == SQLITE_OK;
        sqlite3_bind_text(member, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(member, 2, statuses[i % 5], -1, SQLITE_STATIC);
        ok = ok && sqlite3_step(member) == SQLITE_DONE && sqlite3_reset(member) == SQLITE_OK;
    }
    for (int i = 0; ok && i < sizes.otherGroupUsers; ++i) {
        const QByteArray id = "crowd-" + QByteArray::number(i);
        sqlite3_bind_text(user, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(user, 2, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(user, 3, (i * 31) % 5000);
        ok = sqlite3_step(user) == SQLITE_DONE && sqlite3_reset(user) == SQLITE_OK;
    }
    // Finds the rows of the loop above by their "crowd-" prefix, so the two must change together.
    ok = ok && (sizes.otherGroupUsers == 0 ||
                exec(db, "INSERT INTO group_members (chat_id, user_id) SELECT 'g-crowd', user_id FROM users "
                         "WHERE user_id LIKE 'crowd-%'"));
    for (int i = 0; ok && i < sizes.messages; ++i) {
        // 64-bit, as 1,000,000 * 7919 overflows an int. With 20,000 users, each run of 20,000
        // messages reaches every user once.
        const QByteArray userId = "user-" + QByteArray::number((qint64(i) * 7919) % sizes.users);
        const QByteArray messageId = "m-" + QByteArray::number(i);
        // With 20,000 users, the messages of "g-other" all come from users whose number is a
        // multiple of 100, and those users send none in "g-main".
        const char *chat = i % 100 == 0 ? "g-other" : "g-main";
        sqlite3_bind_text(message, 1, chat, -1, SQLITE_STATIC);
        sqlite3_bind_text(message, 2, userId.constData(), int(userId.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(message, 3, messageId.constData(), int(messageId.size()), SQLITE_TRANSIENT);
        // Multiplies before dividing to keep the spacing: of 1,000,000 messages the first is 30
        // days old, the last 3 seconds.
        sqlite3_bind_int64(message, 4, nowSecs - 30LL * 86400 + qint64(i) * 30 * 86400 / sizes.messages);
        ok = sqlite3_step(message) == SQLITE_DONE && sqlite3_reset(message) == SQLITE_OK;
    }
    for (int i = 0; ok && i < sizes.historyRows; ++i) {
        const QByteArray userId = "user-" + QByteArray::number((qint64(i) * 104729) % sizes.users);
        sqlite3_bind_text(history, 1, userId.constData(), int(userId.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(history, 2, statuses[(i + 1) % 5], -1, SQLITE_STATIC);
        sqlite3_bind_text(history, 3, statuses[i % 5], -1, SQLITE_STATIC);
        sqlite3_bind_int64(history, 4, nowSecs - 120LL * 86400 + qint64(i) * 120 * 86400 / sizes.historyRows);
        ok = sqlite3_step(history) == SQLITE_DONE && sqlite3_reset(history) == SQLITE_OK;
    }
    // Statements must be finalized before sqlite3_close, which otherwise refuses with SQLITE_BUSY;
    // finalizing a null one does nothing.
    sqlite3_finalize(user);
    sqlite3_finalize(member);
    sqlite3_finalize(message);
    sqlite3_finalize(history);
    // The checkpoint moves the rows from the log into the main file, which bench_messagepath
    // copies on its own. After a failure COMMIT is skipped and closing rolls the rows back.
    ok = ok && exec(db, "COMMIT") && exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    QTextStream(stdout) << "filled " << sizes.messages << " messages, " << sizes.users << " users (and "
                        << sizes.otherGroupUsers << " of another group), " << sizes.historyRows << " history rows in "
                        << timer.elapsed() << " ms\n";
    return ok;
}

// A new file with the program's own schema, then filled.
inline bool makeFilledFile(const QString &path, const Sizes &sizes, qint64 nowSecs)
{
    {
        // The scope destroys this Database before fill opens its own connection.
        Database schema;
        if (!schema.initStorage(path))
            return false;
    }
    return fill(path, sizes, nowSecs);
}

} // namespace BotDataFill
