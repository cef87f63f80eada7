// The per-message path of the moderation bot (duplicate check, claim, group read, message XP)
// through Database, beside raw SQLite prepared statements doing the same statements under
// the same connection settings, on a write-ahead-log file that already holds a million
// messages. Prints messages per second for both and their ratio.

#include "botdatafill.h"
#include "database/database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int kMessages = 20000;
constexpr int kUsers = 20000;

QByteArray userOf(int i)
{
    return "user-" + QByteArray::number((i * 31) % kUsers);
}

double throughDatabase(const QString &path)
{
    Database db;
    if (!db.initStorage(path))
        return 0;
    QElapsedTimer timer;
    timer.start();
    const QString chat = QStringLiteral("g-main");
    for (int i = 0; i < kMessages; ++i) {
        const QString messageId = QStringLiteral("new-%1").arg(i);
        if (db.messageExists(chat, messageId))
            continue;
        const QString user = QString::fromLatin1(userOf(i));
        db.recordMessage(chat, user, QStringLiteral("text"), messageId);
        db.getGroup(chat);
        db.awardMessageXp(chat, user, 5, 0);
    }
    return kMessages * 1000.0 / qMax<qint64>(1, timer.elapsed());
}

struct Raw
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *exists = nullptr, *insert = nullptr, *group = nullptr, *userKnown = nullptr, *begin = nullptr,
                 *commit = nullptr, *coolRead = nullptr, *coolWrite = nullptr, *xpRead = nullptr, *xpAdd = nullptr,
                 *level = nullptr;

    bool prepare(sqlite3_stmt **statement, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, statement, nullptr) == SQLITE_OK)
            return true;
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        return false;
    }
    static bool step(sqlite3_stmt *statement)
    {
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                sqlite3_column_value(statement, c);
        }
        sqlite3_reset(statement);
        return rc == SQLITE_DONE;
    }
    static bool hasRow(sqlite3_stmt *statement)
    {
        const bool row = sqlite3_step(statement) == SQLITE_ROW;
        sqlite3_reset(statement);
        return row;
    }
};

double throughRawSqlite(const QString &path)
{
    Raw raw;
    if (sqlite3_open(path.toUtf8().constData(), &raw.db) != SQLITE_OK)
        return 0;
    for (const char *pragma :
         {"PRAGMA busy_timeout = 10000", "PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL",
          "PRAGMA synchronous = NORMAL", "PRAGMA temp_store = MEMORY", "PRAGMA cache_size = -20000"})
        BotDataFill::exec(raw.db, pragma);
    bool ok =
        raw.prepare(&raw.exists, "SELECT 1 FROM messages WHERE chat_id = ? AND message_id = ? "
                                 "AND message_id <> '' LIMIT 1") &&
        raw.prepare(&raw.insert, "INSERT OR IGNORE INTO messages (chat_id, user_id, message_type, "
                                 "message_id, sent_at) VALUES (?, ?, ?, ?, ?)") &&
        raw.prepare(&raw.group, "SELECT * FROM groups WHERE chat_id = ?") &&
        raw.prepare(&raw.userKnown, "SELECT 1 FROM users WHERE user_id = ?") &&
        raw.prepare(&raw.begin, "BEGIN IMMEDIATE") && raw.prepare(&raw.commit, "COMMIT") &&
        raw.prepare(&raw.coolRead, "SELECT last_awarded_at FROM xp_cooldowns WHERE chat_id = ? AND user_id = ?") &&
        raw.prepare(&raw.coolWrite, "INSERT INTO xp_cooldowns (chat_id, user_id, last_awarded_at) "
                                    "VALUES (?, ?, ?) ON CONFLICT(chat_id, user_id) DO UPDATE SET "
                                    "last_awarded_at = excluded.last_awarded_at") &&
        raw.prepare(&raw.xpRead, "SELECT xp FROM users WHERE user_id = ?") &&
        raw.prepare(&raw.xpAdd, "UPDATE users SET xp = MIN(2147483647, MAX(0, COALESCE(xp, 0)) + ?) "
                                "WHERE user_id = ?") &&
        raw.prepare(&raw.level, "UPDATE users SET level = ? WHERE user_id = ?");
    if (!ok)
        return 0;
    const char chat[] = "g-main";
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kMessages; ++i) {
        const QByteArray messageId = "new-" + QByteArray::number(i);
        const QByteArray user = userOf(i);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        sqlite3_bind_text(raw.exists, 1, chat, -1, SQLITE_STATIC);
        sqlite3_bind_text(raw.exists, 2, messageId.constData(), -1, SQLITE_TRANSIENT);
        if (Raw::hasRow(raw.exists))
            continue;
        sqlite3_bind_text(raw.insert, 1, chat, -1, SQLITE_STATIC);
        sqlite3_bind_text(raw.insert, 2, user.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(raw.insert, 3, "text", -1, SQLITE_STATIC);
        sqlite3_bind_text(raw.insert, 4, messageId.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(raw.insert, 5, now);
        Raw::step(raw.insert);
        sqlite3_bind_text(raw.group, 1, chat, -1, SQLITE_STATIC);
        Raw::step(raw.group);

        sqlite3_bind_text(raw.userKnown, 1, user.constData(), -1, SQLITE_TRANSIENT);
        Raw::hasRow(raw.userKnown);
        Raw::step(raw.begin);
        sqlite3_bind_text(raw.coolRead, 1, chat, -1, SQLITE_STATIC);
        sqlite3_bind_text(raw.coolRead, 2, user.constData(), -1, SQLITE_TRANSIENT);
        Raw::step(raw.coolRead);
        sqlite3_bind_text(raw.coolWrite, 1, chat, -1, SQLITE_STATIC);
        sqlite3_bind_text(raw.coolWrite, 2, user.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(raw.coolWrite, 3, now);
        Raw::step(raw.coolWrite);
        sqlite3_bind_text(raw.xpRead, 1, user.constData(), -1, SQLITE_TRANSIENT);
        Raw::step(raw.xpRead);
        sqlite3_bind_int(raw.xpAdd, 1, 5);
        sqlite3_bind_text(raw.xpAdd, 2, user.constData(), -1, SQLITE_TRANSIENT);
        Raw::step(raw.xpAdd);
        Raw::step(raw.xpRead);
        sqlite3_bind_int(raw.level, 1, 1);
        sqlite3_bind_text(raw.level, 2, user.constData(), -1, SQLITE_TRANSIENT);
        Raw::step(raw.level);
        Raw::step(raw.commit);
    }
    const double rate = kMessages * 1000.0 / qMax<qint64>(1, timer.elapsed());
    for (sqlite3_stmt *statement : {raw.exists, raw.insert, raw.group, raw.userKnown, raw.begin, raw.commit,
                                    raw.coolRead, raw.coolWrite, raw.xpRead, raw.xpAdd, raw.level})
        sqlite3_finalize(statement);
    sqlite3_close(raw.db);
    return rate;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString viaDatabase = dir.filePath(QStringLiteral("database.db"));
    const QString viaRaw = dir.filePath(QStringLiteral("raw.db"));
    BotDataFill::Sizes sizes;
    sizes.users = kUsers;
    if (!BotDataFill::makeFilledFile(viaDatabase, sizes, QDateTime::currentSecsSinceEpoch()) ||
        !QFile::copy(viaDatabase, viaRaw))
        return 1;

    const double database = throughDatabase(viaDatabase);
    const double raw = throughRawSqlite(viaRaw);
    QTextStream out(stdout);
    out << "per-message path, " << kMessages << " messages on a file of " << sizes.messages << " messages\n";
    out << "  Database:     " << qRound(database) << " messages/s\n";
    out << "  raw SQLite:   " << qRound(raw) << " messages/s\n";
    out << "  ratio (raw / Database): " << QString::number(raw / qMax(1.0, database), 'f', 2) << "\n";
    return 0;
}
