// 10,000 group messages from 1,000 senders through CommandHandler::onNewUpdate with every
// protection on, every content lock but the plain-text one, XP and 20 automatic responses,
// on a write-ahead-log file. Prints p50 and p99 time per message, SQL statements per message,
// and raw SQLite doing the same message insert and XP transaction, with the ratio. The client
// has no token, so every send ends at once inside the client and the figures are the
// pipeline's own (the user-interface thread's share of a batch).

#include "botapi/ririrovez.h"
#include "core/clock.h"
#include "database/database.h"
#include "moderation/commandhandler.h"
#include "support/fakes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QSqlDriver>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <sqlite3.h>

namespace {

constexpr int kMessages = 10000;
constexpr int kSenders = 1000;
const QString kChat = QStringLiteral("g0benchgroup");

qint64 g_statements = 0;
QHash<QByteArray, qint64> g_byStatement;

int countStatement(unsigned, void *, void *, void *sql)
{
    ++g_statements;
    const QByteArray text(static_cast<const char *>(sql));
    ++g_byStatement[text.left(70).simplified()];
    return 0;
}

QString textOf(int i)
{
    static const QStringList words{QStringLiteral("سلام"), QStringLiteral("دوستان"), QStringLiteral("امروز"),
                                   QStringLiteral("خوب"), QStringLiteral("چطور"), QStringLiteral("هستید"),
                                   QStringLiteral("کتاب"), QStringLiteral("باران")};
    QString text;
    for (int n = i, k = 0; k < 4; ++k, n /= 8)
        text += words.at(n % 8) + QLatin1Char(' ');
    return text.trimmed();
}

sqlite3 *handleOf(Database &db)
{
    const QVariant handle = db.sqlDatabase().driver()->handle();
    return handle.isValid() ? *static_cast<sqlite3 *const *>(handle.data()) : nullptr;
}

double percentile(QList<qint64> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(values.size() * p))) / 1000.0;
}

QList<qint64> rawSqlite(const QString &path)
{
    QList<qint64> times;
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return times;
    for (const char *pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                               "PRAGMA busy_timeout = 10000",
                               "CREATE TABLE IF NOT EXISTS m (chat_id TEXT, user_id TEXT, message_type TEXT, "
                               "message_id TEXT, sent_at INTEGER, UNIQUE(chat_id, message_id))",
                               "CREATE TABLE IF NOT EXISTS u (user_id TEXT PRIMARY KEY, xp INTEGER, level INTEGER)",
                               "CREATE TABLE IF NOT EXISTS c (chat_id TEXT, user_id TEXT, at INTEGER, "
                               "PRIMARY KEY(chat_id, user_id))"})
        sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr, *user = nullptr, *cool = nullptr, *xp = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO m VALUES (?, ?, 'text', ?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO u VALUES (?, 0, 1)", -1, &user, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO c VALUES (?, ?, ?) ON CONFLICT(chat_id, user_id) DO UPDATE SET at = excluded.at",
                       -1, &cool, nullptr);
    sqlite3_prepare_v2(db, "UPDATE u SET xp = xp + 5, level = 1 WHERE user_id = ?", -1, &xp, nullptr);
    QElapsedTimer timer;
    for (int i = 0; i < kMessages; ++i) {
        const QByteArray sender = "u0sender" + QByteArray::number(i % kSenders);
        const QByteArray id = QByteArray::number(i);
        timer.start();
        sqlite3_bind_text(insert, 1, "g0benchgroup", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, sender.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 4, i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(user, 1, sender.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(user);
        sqlite3_reset(user);
        sqlite3_bind_text(cool, 1, "g0benchgroup", -1, SQLITE_STATIC);
        sqlite3_bind_text(cool, 2, sender.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(cool, 3, i);
        sqlite3_step(cool);
        sqlite3_reset(cool);
        sqlite3_bind_text(xp, 1, sender.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(xp);
        sqlite3_reset(xp);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        times.append(timer.nsecsElapsed());
    }
    for (sqlite3_stmt *statement : {insert, user, cool, xp})
        sqlite3_finalize(statement);
    sqlite3_close(db);
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    ManualClock clock(QDateTime(QDate(2026, 5, 5), QTime(12, 0)).toMSecsSinceEpoch());
    Database db;
    db.setClock(&clock);
    if (!db.initStorage(dir.filePath(QStringLiteral("bench.db"))))
        return 1;
    db.ensureGroupExists(kChat, QStringLiteral("bench"));
    for (const char *setting : {"antiflood_enabled", "antiforward_enabled", "antilink_enabled", "night_mode_enabled",
                                "suspicious_enabled", "duplicate_enabled", "welcome_enabled", "force_join_enabled"})
        db.updateGroupSetting(kChat, QLatin1String(setting), 1);
    db.updateGroupSetting(kChat, QStringLiteral("night_start_hour"), 2);
    db.updateGroupSetting(kChat, QStringLiteral("night_end_hour"), 3);
    db.updateGroupSetting(kChat, QStringLiteral("antiflood_max"), 50);
    db.updateGroupSetting(kChat, QStringLiteral("welcome_text"), QStringLiteral("Welcome {name}"));
    db.updateGroupSetting(kChat, QStringLiteral("owner_id"), QStringLiteral("u0owner"));
    db.addRequiredChannel(kChat, QStringLiteral("c0benchchannel"), QStringLiteral("news"));
    for (const QString &lock : Database::allowedLockNames())
        if (lock != QLatin1String("text"))
            db.setLock(kChat, lock, true);
    for (int i = 0; i < 20; ++i)
        db.addAutoResponse(kChat, QStringLiteral("trigger%1").arg(i), QStringLiteral("answer %1").arg(i), i % 2 == 0);

    RiriroVez api; // no token: sends end inside the client, force-join is skipped
    CommandHandler handler;
    handler.setClock(&clock);
    handler.setApi(&api);
    handler.setDb(&db);

    sqlite3 *handle = handleOf(db);
    if (handle)
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, countStatement, nullptr);
    QList<qint64> times;
    QElapsedTimer timer;
    for (int i = 0; i < kMessages; ++i) {
        const QJsonObject update{
            {"type", "NewMessage"},
            {"chat_id", kChat},
            {"_botengine_ack_token", QString::number(i)},
            {"new_message", QJsonObject{{"message_id", QString::number(i)},
                                        {"text", textOf(i)},
                                        {"sender_id", QStringLiteral("u0sender%1").arg(i % kSenders)}}}};
        clock.advanceMs(700);
        timer.start();
        handler.onNewUpdate(update);
        times.append(timer.nsecsElapsed());
    }
    if (handle)
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    const QList<qint64> raw = rawSqlite(dir.filePath(QStringLiteral("raw.db")));

    const double p50 = percentile(times, 0.5), p99 = percentile(times, 0.99);
    const double rawP50 = percentile(raw, 0.5), rawP99 = percentile(raw, 0.99);
    QTextStream out(stdout);
    out << "pipeline, " << kMessages << " messages from " << kSenders << " senders, all protections on\n";
    out << "  CommandHandler: p50 " << QString::number(p50, 'f', 1) << " us, p99 " << QString::number(p99, 'f', 1)
        << " us, " << QString::number(double(g_statements) / kMessages, 'f', 1) << " statements/message\n";
    out << "  raw SQLite (insert + XP transaction): p50 " << QString::number(rawP50, 'f', 1) << " us, p99 "
        << QString::number(rawP99, 'f', 1) << " us\n";
    out << "  ratio p50 " << QString::number(p50 / qMax(0.001, rawP50), 'f', 2) << "x, p99 "
        << QString::number(p99 / qMax(0.001, rawP99), 'f', 2) << "x\n";
    QList<QPair<qint64, QByteArray>> ranked;
    for (auto it = g_byStatement.cbegin(); it != g_byStatement.cend(); ++it)
        ranked.append({it.value(), it.key()});
    std::sort(ranked.begin(), ranked.end(), std::greater<>());
    out << "  most frequent statements (per message):\n";
    for (int i = 0; i < qMin<int>(8, ranked.size()); ++i)
        out << "    " << QString::number(double(ranked.at(i).first) / kMessages, 'f', 2) << "  "
            << QString::fromUtf8(ranked.at(i).second) << "\n";
    out << "  a 50-update batch at p99: " << QString::number(p99 * 50 / 1000.0, 'f', 1) << " ms\n";
    return 0;
}
