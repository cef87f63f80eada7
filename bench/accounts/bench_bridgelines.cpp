// 10,000 "message" event lines through the account manager's event reader on a write-ahead-log
// file, beside raw SQLite running the same statement per line on a copy of the file, and the
// bridge log's share: the same lines' log writes alone. Prints lines per second, the ratio
// and the share.

#include "accounts/accountmanager.h"
#include "accounts/bridgelog.h"
#include "accounts/personalbridge.h"
#include "database/database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <sqlite3.h>

namespace {

constexpr int kLines = 10000;

QByteArray messageLine(int i)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("event"), QStringLiteral("message")},
                                     {QStringLiteral("accountId"), 1},
                                     {QStringLiteral("chatId"), QStringLiteral("u0peer%1").arg(i % 50)},
                                     {QStringLiteral("messageId"), QString::number(100000 + i)},
                                     {QStringLiteral("senderId"), QStringLiteral("u0peer")},
                                     {QStringLiteral("text"), QStringLiteral("پیام شماره %1").arg(i)},
                                     {QStringLiteral("messageType"), QStringLiteral("Text")},
                                     {QStringLiteral("direction"), QStringLiteral("incoming")},
                                     {QStringLiteral("timestamp"), 1765000000 + i}})
        .toJson(QJsonDocument::Compact);
}

bool prepareFile(const QString &path)
{
    Database db;
    if (!db.initStorage(path))
        return false;
    AccountManager manager(&db, db.sqlDatabase());
    if (!manager.ensureAccountSchema())
        return false;
    QSqlQuery insert(db.sqlDatabase());
    return insert.exec(QStringLiteral("INSERT INTO communication_accounts(id, name, provider_type, "
                                      "encrypted_credentials, updated_at) VALUES(1, 'me', 'rubika_user_account', "
                                      "'x', '')"));
}

double throughReader(const QString &path, const QList<QByteArray> &lines, const QString &logFolder)
{
    Database db;
    if (!db.initStorage(path))
        return 0;
    AccountManager manager(&db, db.sqlDatabase());
    manager.personalBridge().setLogFolder(logFolder);
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray &line : lines)
        manager.handleBridgeLine(line);
    return kLines * 1000.0 / qMax<qint64>(1, timer.elapsed());
}

double throughRawSqlite(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return 0;
    for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA temp_store=MEMORY",
                               "PRAGMA cache_size=-32768", "PRAGMA foreign_keys=ON"})
        sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
    sqlite3_stmt *update = nullptr;
    sqlite3_prepare_v2(db,
                       "UPDATE communication_accounts SET last_bridge_event=?,updated_at=? WHERE id=? "
                       "AND provider_type='rubika_user_account'",
                       -1, &update, nullptr);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kLines; ++i) {
        const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
        sqlite3_bind_text(update, 1, "message", -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 2, now.constData(), int(now.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(update, 3, 1);
        sqlite3_step(update);
        sqlite3_reset(update);
    }
    const qint64 elapsed = timer.elapsed();
    sqlite3_finalize(update);
    sqlite3_close(db);
    return kLines * 1000.0 / qMax<qint64>(1, elapsed);
}

qint64 logOnlyMs(const QString &folder)
{
    BridgeLog log(folder);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kLines; ++i)
        log.append(QStringLiteral("BRIDGE_EVENT"), 1, QStringLiteral("event=message"));
    return timer.elapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString viaReader = dir.filePath(QStringLiteral("reader.db"));
    const QString viaRaw = dir.filePath(QStringLiteral("raw.db"));
    if (!prepareFile(viaReader) || !QFile::copy(viaReader, viaRaw))
        return 1;
    QList<QByteArray> lines;
    for (int i = 0; i < kLines; ++i)
        lines.append(messageLine(i));

    QElapsedTimer readerTimer;
    readerTimer.start();
    const double reader = throughReader(viaReader, lines, dir.filePath(QStringLiteral("logs")));
    const double raw = throughRawSqlite(viaRaw);
    const qint64 logMs = logOnlyMs(dir.filePath(QStringLiteral("logs-only")));
    const double readerMs = kLines * 1000.0 / qMax(1.0, reader);

    QTextStream out(stdout);
    out << "bridge event lines, " << kLines << " \"message\" lines on a write-ahead-log file\n";
    out << "  event reader: " << qRound(reader) << " lines/s\n";
    out << "  raw SQLite:   " << qRound(raw) << " lines/s (the same update per line)\n";
    out << "  ratio (raw / reader): " << QString::number(raw / qMax(1.0, reader), 'f', 2) << " (goal: within 2)\n";
    out << "  bridge log alone: " << logMs << " ms, " << QString::number(100.0 * logMs / qMax(1.0, readerMs), 'f', 1)
        << "% of the reader's time\n";
    return 0;
}
