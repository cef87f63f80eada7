// 10,000 "message" event lines through the account manager's event reader on a write-ahead-log
// file, in the bursts a pipe delivers them (what 64 KiB hold), beside raw SQLite doing the same
// work on a copy of the file: each line parsed as JSON and the reader's six writes (the
// account's bookkeeping, the message row, the search index row out and in, the conversation,
// the account's last incoming time), statements prepared once, at most as many lines in one
// transaction as the reader puts in one, the program's connection settings and its log
// checkpointer. Then the same raw work with every
// statement on its own, the event loop's longest wait while 10,000 lines that arrived at once
// are applied, and the bridge log's share.

#include "accounts/accountmanager.h"
#include "accounts/bridgelog.h"
#include "accounts/personalbridge.h"
#include "base/persiantext.h"
#include "bench/rawside.h"
#include "database/database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int kLines = 10000;
constexpr qsizetype kPipeBytes = 65536;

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

// The lines as a pipe of 64 KiB hands them over: each burst what fits in one read.
QList<QList<QByteArray>> pipeBursts(const QList<QByteArray> &lines)
{
    QList<QList<QByteArray>> bursts(1);
    qsizetype bytes = 0;
    for (const QByteArray &line : lines) {
        if (bytes + line.size() + 1 > kPipeBytes && !bursts.last().isEmpty()) {
            bursts.append(QList<QByteArray>());
            bytes = 0;
        }
        bursts.last().append(line);
        bytes += line.size() + 1;
    }
    return bursts;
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

int storedMessages(const QSqlDatabase &db)
{
    QSqlQuery count(db);
    return count.exec(QStringLiteral("SELECT COUNT(*) FROM personal_messages")) && count.next() ? count.value(0).toInt()
                                                                                                : -1;
}

struct ReaderRun
{
    double linesPerSecond = 0;
    double longestHoldMs = 0; // the event loop's longest wait between two turns
    int bursts = 0;
    int stored = 0;
    QStringList settings;
};

// Feeds the bursts as the child's reader does, each when the one before is applied; with
// atOnce, all lines in one go, as a pipe emptied after a long stall would hand them over.
ReaderRun throughReader(const QString &path, const QList<QList<QByteArray>> &bursts, const QString &logFolder,
                        bool atOnce)
{
    ReaderRun run;
    Database db;
    if (!db.initStorage(path))
        return run;
    AccountManager manager(&db, db.sqlDatabase());
    if (!manager.ensureAccountSchema())
        return run;
    run.settings = RawSide::programSettings(db.sqlDatabase());
    PersonalBridge &bridge = manager.personalBridge();
    bridge.setLogFolder(logFolder);
    QList<QList<QByteArray>> feed = bursts;
    if (atOnce) {
        QList<QByteArray> all;
        for (const auto &burst : bursts)
            all += burst;
        feed = {all};
    }
    QElapsedTimer since;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        run.longestHoldMs = qMax(run.longestHoldMs, since.nsecsElapsed() / 1e6);
        since.restart();
    });
    QElapsedTimer timer;
    timer.start();
    since.start();
    beat.start();
    for (const auto &burst : std::as_const(feed)) {
        bridge.receiveBridgeLines(burst);
        ++run.bursts;
        while (bridge.queuedBridgeLines() > 0)
            QCoreApplication::processEvents();
    }
    const qint64 elapsed = timer.nsecsElapsed();
    beat.stop();
    run.longestHoldMs = qMax(run.longestHoldMs, since.nsecsElapsed() / 1e6);
    run.linesPerSecond = kLines * 1e9 / qMax<qint64>(1, elapsed);
    run.stored = storedMessages(db.sqlDatabase());
    return run;
}

QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The reader's work for one line in its own statements: the JSON parse and the six writes.
struct RawWrites
{
    explicit RawWrites(sqlite3 *db)
        : bookkeeping(db, "UPDATE communication_accounts SET last_bridge_event=?,updated_at=? WHERE id=? "
                          "AND provider_type='rubika_user_account'"),
          message(db, "INSERT INTO personal_messages(account_id, remote_chat_id, message_id, sender_id, "
                      "sender_name, text, message_type, media_json, direction, sent_at, received_at, raw_json, "
                      "is_read) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,0) ON CONFLICT DO NOTHING"),
          unindex(db, "DELETE FROM personal_message_fts WHERE rowid=?"),
          index(db, "INSERT INTO personal_message_fts(rowid, message_db_id, account_id, remote_chat_id, text, "
                    "sender_name) VALUES(?,?,?,?,?,?)"),
          conversation(db, "INSERT INTO personal_conversations(account_id, chat_id, last_text, last_at, "
                           "server_last_at, newest_message_id, updated_at, sync_state) VALUES(?,?,?,?,?,?,?,'fresh') "
                           "ON CONFLICT(account_id, chat_id) DO UPDATE SET last_text=excluded.last_text, "
                           "newest_message_id=CASE WHEN excluded.last_at>=last_at THEN excluded.newest_message_id "
                           "ELSE newest_message_id END, "
                           "last_at=MAX(last_at, excluded.last_at), server_last_at=MAX(server_last_at, "
                           "excluded.server_last_at), updated_at=excluded.updated_at"),
          incoming(db, "UPDATE communication_accounts SET last_incoming_at=?, updated_at=? WHERE id=? "
                       "AND provider_type='rubika_user_account'"),
          m_db(db)
    {
    }
    bool prepared() const
    {
        return bookkeeping.prepared() && message.prepared() && unindex.prepared() && index.prepared() &&
               conversation.prepared() && incoming.prepared();
    }
    void apply(const QByteArray &line)
    {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        const qint64 account = event.value(QLatin1String("accountId")).toInteger();
        const QString chat = event.value(QLatin1String("chatId")).toString();
        const QString id = event.value(QLatin1String("messageId")).toString();
        const QString text = event.value(QLatin1String("text")).toString();
        const qint64 sentAt = event.value(QLatin1String("timestamp")).toInteger();
        const QString now = nowIso();
        bookkeeping.text(1, event.value(QLatin1String("event")).toString()).text(2, now).whole(3, account).step();
        message.whole(1, account)
            .text(2, chat)
            .text(3, id)
            .text(4, event.value(QLatin1String("senderId")).toString())
            .text(5, QByteArray())
            .text(6, text)
            .text(7, event.value(QLatin1String("messageType")).toString())
            .text(8, QByteArray())
            .text(9, event.value(QLatin1String("direction")).toString())
            .whole(10, sentAt)
            .text(11, now)
            .text(12, line);
        if (message.step() != SQLITE_DONE || sqlite3_changes(m_db) < 1)
            return;
        const qint64 row = sqlite3_last_insert_rowid(m_db);
        unindex.whole(1, row).step();
        index.whole(1, row)
            .text(2, QByteArray::number(row))
            .text(3, QByteArray::number(account))
            .text(4, chat)
            .text(5, PersianText::searchForm(text))
            .text(6, QByteArray())
            .step();
        conversation.whole(1, account)
            .text(2, chat)
            .text(3, text)
            .whole(4, sentAt)
            .whole(5, sentAt)
            .text(6, id)
            .whole(7, QDateTime::currentSecsSinceEpoch())
            .step();
        incoming.text(1, now).text(2, now).whole(3, account).step();
    }

    RawSide::Statement bookkeeping, message, unindex, index, conversation, incoming;
    sqlite3 *m_db;
};

double throughRawSqlite(const QString &path, const QList<QList<QByteArray>> &bursts, const QStringList &settings,
                        bool batched, int *stored, int *commitCount = nullptr)
{
    RawSide::Connection raw(path, settings, true);
    if (!raw.handle())
        return 0;
    RawWrites writes(raw.handle());
    if (!writes.prepared())
        return 0;
    QElapsedTimer timer;
    timer.start();
    // The program's transaction size: at most PersonalBridge::kBurstLines lines of a burst in
    // one transaction, the rest in the next.
    int commits = 0;
    for (const auto &burst : bursts) {
        for (qsizetype from = 0; from < burst.size(); from += PersonalBridge::kBurstLines) {
            if (batched)
                RawSide::exec(raw.handle(), "BEGIN IMMEDIATE");
            const qsizetype to = qMin(burst.size(), from + PersonalBridge::kBurstLines);
            for (qsizetype at = from; at < to; ++at)
                writes.apply(burst.at(at));
            if (batched) {
                RawSide::exec(raw.handle(), "COMMIT");
                ++commits;
            }
        }
    }
    if (commitCount)
        *commitCount = commits;
    const qint64 elapsed = timer.nsecsElapsed();
    RawSide::Statement count(raw.handle(), "SELECT COUNT(*) FROM personal_messages");
    *stored = sqlite3_step(count.handle()) == SQLITE_ROW ? sqlite3_column_int(count.handle(), 0) : -1;
    return kLines * 1e9 / qMax<qint64>(1, elapsed);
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
    const QString viaFlood = dir.filePath(QStringLiteral("flood.db"));
    const QString viaRaw = dir.filePath(QStringLiteral("raw.db"));
    const QString viaRawPlain = dir.filePath(QStringLiteral("raw-plain.db"));
    if (!prepareFile(viaReader) || !QFile::copy(viaReader, viaRaw) || !QFile::copy(viaReader, viaRawPlain) ||
        !QFile::copy(viaReader, viaFlood))
        return 1;
    QList<QByteArray> lines;
    for (int i = 0; i < kLines; ++i)
        lines.append(messageLine(i));
    const QList<QList<QByteArray>> bursts = pipeBursts(lines);

    const ReaderRun reader = throughReader(viaReader, bursts, dir.filePath(QStringLiteral("logs")), false);
    // "--reader" runs the event reader alone, for a profiler.
    if (app.arguments().contains(QStringLiteral("--reader"))) {
        QTextStream(stdout) << "event reader: " << qRound(reader.linesPerSecond) << " lines/s\n";
        return 0;
    }
    int rawStored = 0, plainStored = 0;
    int rawCommits = 0;
    const double raw = throughRawSqlite(viaRaw, bursts, reader.settings, true, &rawStored, &rawCommits);
    const double plain = throughRawSqlite(viaRawPlain, bursts, reader.settings, false, &plainStored);
    const ReaderRun flood = throughReader(viaFlood, bursts, dir.filePath(QStringLiteral("flood-logs")), true);
    const qint64 logMs = logOnlyMs(dir.filePath(QStringLiteral("logs-only")));
    const double readerMs = kLines * 1000.0 / qMax(1.0, reader.linesPerSecond);

    QTextStream out(stdout);
    out << "bridge event lines, " << kLines << " \"message\" lines on a write-ahead-log file, in " << bursts.size()
        << " bursts of what a 64 KiB pipe holds\n";
    out << "  event reader: " << qRound(reader.linesPerSecond) << " lines/s (goal: at least 8000), " << reader.stored
        << " messages stored\n";
    out << "  raw SQLite:   " << qRound(raw) << " lines/s, " << rawStored
        << " stored: each line parsed as JSON and the reader's six writes, statements prepared once, " << rawCommits
        << " transactions of at most " << PersonalBridge::kBurstLines << " lines, as the program's\n";
    out << "                with " << RawSide::Connection::describe(reader.settings, true) << "\n";
    out << "  ratio (raw / reader): " << QString::number(raw / qMax(1.0, reader.linesPerSecond), 'f', 2)
        << " (goal: within 2)\n";
    out << "  raw SQLite, every statement on its own: " << qRound(plain) << " lines/s, " << plainStored
        << " stored (for comparison)\n";
    out << "  " << kLines << " lines arriving at once: " << qRound(flood.linesPerSecond)
        << " lines/s, the event loop's longest wait " << QString::number(flood.longestHoldMs, 'f', 1) << " ms, "
        << flood.stored << " stored\n";
    out << "  bridge log alone: " << logMs << " ms, " << QString::number(100.0 * logMs / qMax(1.0, readerMs), 'f', 1)
        << "% of the reader's time\n";
    return 0;
}
