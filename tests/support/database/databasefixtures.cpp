/*
 * Prepares SQLite files in known states for tests and reads them back without going through the
 * program's own connection. The reading and writing helpers run on withConnection(), which opens a
 * short-lived connection for one piece of work, so no connection of theirs stays open between
 * calls. A file of the current schema and one with older tables both carry a fixture_marker row in
 * bot_state, by which marker() tells which file it is looking at. WriteLockHolder has a helper
 * process hold a lock on a file until release() or its destructor.
 */
#include "databasefixtures.h"

#include "database/database.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace DatabaseFixtures {

namespace {

// Runs work on a connection of its own and returns its result. If the file cannot be opened, work
// is not called and the caller gets a default value: false, an invalid QVariant or an empty list.
template <typename Work> auto withConnection(const QString &path, Work work)
{
    // A fresh name for each call keeps it from replacing another connection, as addDatabase does
    // when a name is already taken.
    const QString name = QStringLiteral("fixture_") + QUuid::createUuid().toString(QUuid::Id128);
    decltype(work(std::declval<QSqlDatabase &>())) result{};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open())
            result = work(db);
        db.close();
    }
    // Qt wants no QSqlDatabase or query left on a connection when it is removed; the block above
    // ends db's life first, and work's queries end with its return.
    QSqlDatabase::removeDatabase(name);
    return result;
}

} // namespace

// Stops at the first statement that fails. There is no transaction around the list, so the
// statements before it stay in effect. The error text is set only for a failed statement, not for
// a file that does not open.
bool execute(const QString &path, const QStringList &statements, QString *error)
{
    return withConnection(path, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        for (const QString &statement : statements) {
            if (!query.exec(statement)) {
                if (error)
                    *error = statement + QStringLiteral(": ") + query.lastError().text();
                return false;
            }
        }
        return true;
    });
}

QVariant value(const QString &path, const QString &statement)
{
    return withConnection(path, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (query.exec(statement) && query.next())
            return query.value(0);
        return QVariant();
    });
}

// A failed statement comes back as a single row starting with "error: ", so a comparison with
// expected rows shows the reason.
QStringList rows(const QString &path, const QString &statement)
{
    return withConnection(path, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (!query.exec(statement))
            return QStringList{QStringLiteral("error: ") + query.lastError().text()};
        return joinedRows(query);
    });
}

// Expects a query that has been executed and not yet stepped. A NULL gives an empty field, just as
// an empty text does.
QStringList joinedRows(QSqlQuery &query)
{
    QStringList result;
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << query.value(i).toString();
        result << fields.join(QLatin1Char('|'));
    }
    return result;
}

QStringList columns(const QString &path, const QString &table)
{
    QStringList names;
    // A table_info row starts with the column's index and name: "0|chat_id|TEXT|0||1" gives
    // "chat_id".
    for (const QString &row : rows(path, QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        names << row.section(QLatin1Char('|'), 1, 1);
    return names;
}

QString schemaDump(const QString &path)
{
    // Both lists are sorted by name, so the order in which tables were created does not change
    // their place in the dump.
    QStringList dump = rows(path, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                                 "ORDER BY type, name"));
    for (const QString &table :
         rows(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")))
        dump << rows(path, QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
    return dump.join(QLatin1Char('\n'));
}

bool makeCurrentFile(const QString &path, const QString &marker)
{
    {
        // The block closes the program's database before the marker is written over a separate
        // connection.
        Database database;
        if (!database.initStorage(path))
            return false;
    }
    return execute(path, {QStringLiteral("INSERT OR REPLACE INTO bot_state(key, value) VALUES "
                                         "('fixture_marker', '%1')")
                              .arg(marker)});
}

QString marker(const QString &path)
{
    // Opening a missing file with SQLite would create it, so asking for a marker must not get that
    // far.
    if (!QFile::exists(path))
        return QString();
    return value(path, QStringLiteral("SELECT value FROM bot_state WHERE key='fixture_marker'")).toString();
}

// Needs a path without these tables, as a plain CREATE TABLE fails on an existing one. The rows
// give a migration something to keep: one group, two warnings of the same user in it, and the
// marker "old-build".
bool makeOldFile(const QString &path)
{
    return execute(path, {
                             QStringLiteral("CREATE TABLE groups (chat_id TEXT PRIMARY KEY, title TEXT DEFAULT '', "
                                            "owner_id TEXT DEFAULT '', warn_limit INTEGER DEFAULT 3, "
                                            "warn_action TEXT DEFAULT 'ban', rules TEXT DEFAULT '', "
                                            "created_at INTEGER DEFAULT (strftime('%s','now')))"),
                             QStringLiteral("CREATE TABLE users (user_id TEXT PRIMARY KEY, first_name TEXT DEFAULT '', "
                                            "last_name TEXT DEFAULT '', title TEXT DEFAULT '', bio TEXT DEFAULT '', "
                                            "warn_count INTEGER DEFAULT 0, coins INTEGER DEFAULT 0, "
                                            "is_bot INTEGER DEFAULT 0, created_at INTEGER DEFAULT 0)"),
                             QStringLiteral("CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                            "chat_id TEXT NOT NULL, user_id TEXT NOT NULL, message_id TEXT DEFAULT '', "
                                            "message_type TEXT DEFAULT 'text', sent_at INTEGER DEFAULT 0)"),
                             QStringLiteral("CREATE TABLE warnings_log (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                            "chat_id TEXT NOT NULL, user_id TEXT NOT NULL, reason TEXT DEFAULT '', "
                                            "moderator_id TEXT DEFAULT '', created_at INTEGER DEFAULT 0)"),
                             QStringLiteral("CREATE TABLE bot_state (key TEXT PRIMARY KEY, value TEXT)"),
                             QStringLiteral("INSERT INTO groups(chat_id, title) VALUES ('c1', 'old group')"),
                             QStringLiteral("INSERT INTO warnings_log(chat_id, user_id, reason) VALUES "
                                            "('c1', 'u1', 'spam'), ('c1', 'u1', 'link')"),
                             QStringLiteral("INSERT INTO bot_state(key, value) VALUES ('fixture_marker', 'old-build')"),
                         });
}

bool writeGarbage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes;
    // The bytes are the same on every run: 7, 138, 18 and so on. The first one already differs
    // from the "S" that opens an SQLite header.
    for (int i = 0; i < 8192; ++i)
        bytes.append(char((i * 131 + 7) % 251));
    return file.write(bytes) == bytes.size();
}

} // namespace DatabaseFixtures

QString databaseHelperProgram()
{
    return QStringLiteral(KORVANE_DBHELPER_PATH);
}

WriteLockHolder::WriteLockHolder(const QString &path)
{
    // The helper's error output goes to the test's own, so only its answer is read from the pipe
    // below.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(databaseHelperProgram(), {QStringLiteral("lock"), path});
    if (!m_process.waitForStarted())
        return;
    // The helper answers one line once it holds the lock (or gives up).
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(30000);
    m_holding = m_process.readLine().trimmed() == "locked";
}

WriteLockHolder::~WriteLockHolder()
{
    release();
}

// Can be called more than once: after the helper has ended, a further call, such as the
// destructor's, returns at once.
void WriteLockHolder::release()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The end of its input tells the helper to finish. If it does not within 30 seconds it is
    // killed, and the system drops a dead process's file locks.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(30000))
        m_process.kill();
    m_holding = false;
}
