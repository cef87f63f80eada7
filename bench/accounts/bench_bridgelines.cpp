// 10,000 "message" event lines through the account manager's event reader on a write-ahead-log
// file, in the bursts a pipe delivers them (what 64 KiB hold), beside two raw SQLite sides on
// copies of the file, with the program's connection settings and its log checkpointer, at most
// as many lines in one transaction as the reader puts in one:
// - the replay: each line parsed as JSON and the reader's own statements (the message row and
//   its search row for each line; at the end of each transaction one upsert per chat and one
//   update of the account), prepared once;
// - the expert: a plain C-API program on the program's schema that stores the same rows from
//   the same lines as an expert would write it (the line's text kept as the raw JSON, values
//   bound as UTF-8, the account and the chats written once a transaction).
// A digest of the stored rows (the clock held still, so the times are the same) shows that all
// three store the same. Then the replay with every statement on its own, the event loop's
// longest wait while 10,000 lines that arrived at once are applied, and the bridge log's share.

#include "accounts/accountmanager.h"
#include "accounts/bridgelog.h"
#include "accounts/personalbridge.h"
#include "base/clock.h"
#include "base/persiantext.h"
#include "bench/rawside.h"
#include "database/database.h"

#include <QCoreApplication>
#include <QCryptographicHash>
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
constexpr qint64 kNowMs = 1'765'000'123'456;

// The clock of every side, held still so that the stored times are the same on all of them.
class StillClock : public Clock
{
public:
    qint64 nowMs() const override { return kNowMs; }
};
const StillClock stillClock;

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
    {
        Database db;
        if (!db.initStorage(path))
            return false;
        AccountManager manager(&db, db.sqlDatabase());
        if (!manager.ensureAccountSchema())
            return false;
        QSqlQuery insert(db.sqlDatabase());
        if (!insert.exec(QStringLiteral("INSERT INTO communication_accounts(id, name, provider_type, "
                                        "encrypted_credentials, updated_at) VALUES(1, 'me', 'rubika_user_account', "
                                        "'x', '')")))
            return false;
    }
    // Opened once more, as the reader's run opens it, so that what a start-up settles on the
    // account's row is on the copies too.
    Database db;
    if (!db.initStorage(path))
        return false;
    AccountManager manager(&db, db.sqlDatabase());
    return manager.ensureAccountSchema();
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
    QByteArray digest;
};

// The stored rows the messages write, in one digest.
QByteArray storedDigest(const QString &path)
{
    sqlite3 *db = nullptr;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        for (const char *sql :
             {"SELECT * FROM personal_messages ORDER BY id", "SELECT rowid, * FROM personal_message_fts ORDER BY rowid",
              "SELECT * FROM personal_conversations ORDER BY account_id, chat_id",
              "SELECT * FROM communication_accounts ORDER BY id"}) {
            RawSide::Statement query(db, sql);
            while (sqlite3_step(query.handle()) == SQLITE_ROW) {
                for (int i = 0; i < sqlite3_column_count(query.handle()); ++i) {
                    const int type = sqlite3_column_type(query.handle(), i);
                    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(query.handle(), i));
                    hash.addData(QByteArray::number(type) + ':' +
                                 QByteArray(bytes, sqlite3_column_bytes(query.handle(), i)) + '\x1f');
                }
                hash.addData("\x1e");
            }
        }
    }
    sqlite3_close(db);
    return hash.result().toHex().left(16);
}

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
    manager.setClock(&stillClock);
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
    run.digest = storedDigest(path);
    return run;
}

QString nowIso()
{
    return QDateTime::fromMSecsSinceEpoch(kNowMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

// The reader's statements, replayed: for each line the JSON parse, the message row and its
// search row; at the end of a transaction the upsert of each chat met and the one update of
// the account, with the values the reader keeps for them.
struct Replay
{
    explicit Replay(sqlite3 *db)
        : message(db, "INSERT INTO personal_messages(account_id, remote_chat_id, message_id, sender_id, "
                      "sender_name, text, message_type, media_json, direction, sent_at, received_at, raw_json, "
                      "is_read) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,0) ON CONFLICT DO NOTHING"),
          index(db, "INSERT INTO personal_message_fts(rowid, message_db_id, account_id, remote_chat_id, text, "
                    "sender_name) VALUES(?,?,?,?,?,?)"),
          conversation(db, "INSERT INTO personal_conversations(account_id, chat_id, last_text, last_at, "
                           "server_last_at, newest_message_id, updated_at, sync_state) VALUES(?,?,?,?,?,?,?,'fresh') "
                           "ON CONFLICT(account_id, chat_id) DO UPDATE SET last_text=CASE WHEN "
                           "excluded.last_at>=last_at THEN excluded.last_text ELSE last_text END, "
                           "newest_message_id=CASE WHEN excluded.last_at>=last_at THEN excluded.newest_message_id "
                           "ELSE newest_message_id END, "
                           "last_at=MAX(last_at, excluded.last_at), server_last_at=MAX(server_last_at, "
                           "excluded.server_last_at), updated_at=excluded.updated_at"),
          account(db, "UPDATE communication_accounts SET "
                      "last_bridge_event=CASE WHEN ?1 THEN ?2 ELSE last_bridge_event END, "
                      "last_incoming_at=CASE WHEN ?3 THEN ?4 ELSE last_incoming_at END, updated_at=?5 "
                      "WHERE id=?6 AND provider_type='rubika_user_account'"),
          m_db(db)
    {
    }
    bool prepared() const
    {
        return message.prepared() && index.prepared() && conversation.prepared() && account.prepared();
    }
    struct Chat
    {
        QString text, id;
        qint64 lastAt = 0;
        qint64 updatedAt = 0;
    };
    void apply(const QByteArray &line)
    {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        const qint64 accountId = event.value(QLatin1String("accountId")).toInteger();
        const QString chat = event.value(QLatin1String("chatId")).toString();
        const QString id = event.value(QLatin1String("messageId")).toString();
        const QString text = event.value(QLatin1String("text")).toString();
        const qint64 sentAt = event.value(QLatin1String("timestamp")).toInteger();
        const QString now = nowIso();
        m_account = accountId;
        m_event = event.value(QLatin1String("event")).toString();
        m_updatedAt = now;
        message.whole(1, accountId)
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
            .text(12, QString::fromUtf8(line));
        if (message.step() != SQLITE_DONE || sqlite3_changes(m_db) < 1)
            return;
        const qint64 row = sqlite3_last_insert_rowid(m_db);
        index.whole(1, row)
            .text(2, QByteArray::number(row))
            .text(3, QByteArray::number(accountId))
            .text(4, chat)
            .text(5, PersianText::searchForm(text))
            .text(6, QByteArray())
            .step();
        auto found = m_chatAt.constFind(chat);
        if (found == m_chatAt.constEnd()) {
            found = m_chatAt.insert(chat, m_chats.size());
            m_chats.append({chat, Chat{text, id, sentAt, kNowMs / 1000}});
        } else {
            Chat &c = m_chats[*found].second;
            if (sentAt >= c.lastAt)
                c = Chat{text, id, sentAt, kNowMs / 1000};
        }
        m_incomingAt = now;
    }
    void endTransaction()
    {
        for (const auto &[chat, c] : std::as_const(m_chats))
            conversation.whole(1, m_account)
                .text(2, chat)
                .text(3, c.text)
                .whole(4, c.lastAt)
                .whole(5, c.lastAt)
                .text(6, c.id)
                .whole(7, c.updatedAt)
                .step();
        if (m_account > 0)
            account.whole(1, 1)
                .text(2, m_event)
                .whole(3, m_incomingAt.isEmpty() ? 0 : 1)
                .text(4, m_incomingAt)
                .text(5, m_updatedAt)
                .whole(6, m_account)
                .step();
        m_chats.clear();
        m_chatAt.clear();
        m_incomingAt.clear();
        m_account = 0;
    }

    RawSide::Statement message, index, conversation, account;
    sqlite3 *m_db;
    QList<QPair<QString, Chat>> m_chats;
    QHash<QString, qsizetype> m_chatAt;
    qint64 m_account = 0;
    QString m_event, m_updatedAt, m_incomingAt;
};

// What an expert would write to store the same rows from the same lines on the C API: the
// line's own text as the raw JSON, every value bound as UTF-8, and per transaction the newest
// message of each chat and the account's times kept in memory and written once.
struct Expert
{
    explicit Expert(sqlite3 *db)
        : message(db, "INSERT INTO personal_messages(account_id, remote_chat_id, message_id, sender_id, "
                      "sender_name, text, message_type, media_json, direction, sent_at, received_at, raw_json, "
                      "is_read) VALUES(?1,?2,?3,?4,'',?5,?6,'',?7,?8,?9,?10,0) ON CONFLICT DO NOTHING"),
          index(db, "INSERT INTO personal_message_fts(rowid, message_db_id, account_id, remote_chat_id, text, "
                    "sender_name) VALUES(?1,CAST(?1 AS TEXT),CAST(?2 AS TEXT),?3,?4,'')"),
          conversation(db, "INSERT INTO personal_conversations(account_id, chat_id, last_text, last_at, "
                           "server_last_at, newest_message_id, updated_at, sync_state) "
                           "VALUES(?1,?2,?3,?4,?4,?5,?6,'fresh') ON CONFLICT(account_id, chat_id) DO UPDATE SET "
                           "last_text=iif(?4>=last_at, ?3, last_text), "
                           "newest_message_id=iif(?4>=last_at, ?5, newest_message_id), "
                           "last_at=max(last_at, ?4), server_last_at=max(server_last_at, ?4), updated_at=?6"),
          account(db, "UPDATE communication_accounts SET last_bridge_event=?1, last_incoming_at=?2, updated_at=?2 "
                      "WHERE id=?3 AND provider_type='rubika_user_account'"),
          eventOnly(db, "UPDATE communication_accounts SET last_bridge_event=?1, updated_at=?2 "
                        "WHERE id=?3 AND provider_type='rubika_user_account'"),
          m_db(db), m_now(nowIso().toUtf8())
    {
    }
    bool prepared() const
    {
        return message.prepared() && index.prepared() && conversation.prepared() && account.prepared() &&
               eventOnly.prepared();
    }
    struct Chat
    {
        QByteArray text, id;
        qint64 lastAt = 0;
    };
    static QByteArray utf8(const QJsonObject &event, const char *key)
    {
        return event.value(QLatin1String(key)).toString().toUtf8();
    }
    void apply(const QByteArray &line)
    {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        const qint64 accountId = event.value(QLatin1String("accountId")).toInteger();
        const QByteArray chat = utf8(event, "chatId");
        const QByteArray id = utf8(event, "messageId");
        const QString text = event.value(QLatin1String("text")).toString();
        const QByteArray textUtf8 = text.toUtf8();
        const qint64 sentAt = event.value(QLatin1String("timestamp")).toInteger();
        m_account = accountId;
        const QByteArray direction = utf8(event, "direction");
        message.whole(1, accountId)
            .text(2, chat)
            .text(3, id)
            .text(4, utf8(event, "senderId"))
            .text(5, textUtf8)
            .text(6, utf8(event, "messageType"))
            .text(7, direction)
            .whole(8, sentAt)
            .text(9, m_now)
            .text(10, line);
        if (message.step() != SQLITE_DONE || sqlite3_changes(m_db) < 1)
            return;
        index.whole(1, sqlite3_last_insert_rowid(m_db))
            .whole(2, accountId)
            .text(3, chat)
            .text(4, PersianText::searchForm(text))
            .step();
        Chat &c = m_chats[chat];
        if (c.id.isNull() || sentAt >= c.lastAt)
            c = Chat{textUtf8, id, sentAt};
        m_incoming = m_incoming || direction != "outgoing";
    }
    void endTransaction()
    {
        for (auto it = m_chats.cbegin(); it != m_chats.cend(); ++it)
            conversation.whole(1, m_account)
                .text(2, it.key())
                .text(3, it->text)
                .whole(4, it->lastAt)
                .text(5, it->id)
                .whole(6, kNowMs / 1000)
                .step();
        if (m_account > 0)
            (m_incoming ? account : eventOnly).text(1, QByteArray("message")).text(2, m_now).whole(3, m_account).step();
        m_chats.clear();
        m_account = 0;
        m_incoming = false;
    }

    RawSide::Statement message, index, conversation, account, eventOnly;
    sqlite3 *m_db;
    QByteArray m_now;
    QHash<QByteArray, Chat> m_chats;
    qint64 m_account = 0;
    bool m_incoming = false;
};

struct RawRun
{
    double linesPerSecond = 0;
    int stored = 0;
    int commits = 0;
    QByteArray digest;
};

template <class Writes>
RawRun throughRawSqlite(const QString &path, const QList<QList<QByteArray>> &bursts, const QStringList &settings,
                        bool batched)
{
    RawRun run;
    {
        RawSide::Connection raw(path, settings, true);
        if (!raw.handle())
            return run;
        Writes writes(raw.handle());
        if (!writes.prepared())
            return run;
        QElapsedTimer timer;
        timer.start();
        // The program's transaction size: at most PersonalBridge::kBurstLines lines of a burst in
        // one transaction, the rest in the next.
        for (const auto &burst : bursts) {
            for (qsizetype from = 0; from < burst.size(); from += PersonalBridge::kBurstLines) {
                if (batched)
                    RawSide::exec(raw.handle(), "BEGIN IMMEDIATE");
                const qsizetype to = qMin(burst.size(), from + PersonalBridge::kBurstLines);
                for (qsizetype at = from; at < to; ++at) {
                    writes.apply(burst.at(at));
                    if (!batched)
                        writes.endTransaction();
                }
                if (batched) {
                    writes.endTransaction();
                    RawSide::exec(raw.handle(), "COMMIT");
                    ++run.commits;
                }
            }
        }
        const qint64 elapsed = timer.nsecsElapsed();
        RawSide::Statement count(raw.handle(), "SELECT COUNT(*) FROM personal_messages");
        run.stored = sqlite3_step(count.handle()) == SQLITE_ROW ? sqlite3_column_int(count.handle(), 0) : -1;
        run.linesPerSecond = kLines * 1e9 / qMax<qint64>(1, elapsed);
    }
    run.digest = storedDigest(path);
    return run;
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
    // "--keep" leaves the four files for a look at what differs.
    if (app.arguments().contains(QStringLiteral("--keep"))) {
        dir.setAutoRemove(false);
        QTextStream(stdout) << "files in " << dir.path() << "\n";
    }
    const QString prepared = dir.filePath(QStringLiteral("prepared.db"));
    if (!prepareFile(prepared))
        return 1;
    // Each side runs on a fresh copy of the prepared file.
    int copies = 0;
    const auto copy = [&](const char *name) {
        const QString path = dir.filePath(QStringLiteral("%1-%2.db").arg(QLatin1String(name)).arg(++copies));
        return QFile::copy(prepared, path) ? path : QString();
    };
    QList<QByteArray> lines;
    for (int i = 0; i < kLines; ++i)
        lines.append(messageLine(i));
    const QList<QList<QByteArray>> bursts = pipeBursts(lines);

    // "--reader" runs the event reader alone, for a profiler.
    if (app.arguments().contains(QStringLiteral("--reader"))) {
        const ReaderRun reader = throughReader(copy("reader"), bursts, dir.filePath(QStringLiteral("logs")), false);
        QTextStream(stdout) << "event reader: " << qRound(reader.linesPerSecond) << " lines/s\n";
        return 0;
    }
    // The sides take turns, three rounds, and each keeps its best round: on a shared machine
    // a side that happens to run while others work is not the one measured.
    constexpr int kRounds = 3;
    ReaderRun reader;
    RawRun raw, expert;
    for (int round = 0; round < kRounds; ++round) {
        const ReaderRun r = throughReader(copy("reader"), bursts, dir.filePath(QStringLiteral("logs")), false);
        if (r.linesPerSecond > reader.linesPerSecond)
            reader = r;
        const RawRun e = throughRawSqlite<Expert>(copy("expert"), bursts, reader.settings, true);
        if (e.linesPerSecond > expert.linesPerSecond)
            expert = e;
        const RawRun p = throughRawSqlite<Replay>(copy("replay"), bursts, reader.settings, true);
        if (p.linesPerSecond > raw.linesPerSecond)
            raw = p;
    }
    const RawRun plain = throughRawSqlite<Replay>(copy("plain"), bursts, reader.settings, false);
    const ReaderRun flood = throughReader(copy("flood"), bursts, dir.filePath(QStringLiteral("flood-logs")), true);
    const qint64 logMs = logOnlyMs(dir.filePath(QStringLiteral("logs-only")));
    const double readerMs = kLines * 1000.0 / qMax(1.0, reader.linesPerSecond);
    const double readerRate = qMax(1.0, reader.linesPerSecond);

    QTextStream out(stdout);
    out << "bridge event lines, " << kLines << " \"message\" lines on a write-ahead-log file, in " << bursts.size()
        << " bursts of what a 64 KiB pipe holds; the best of " << kRounds << " rounds of each side\n";
    out << "  event reader: " << qRound(reader.linesPerSecond) << " lines/s (goal: at least 8000), " << reader.stored
        << " messages stored, digest " << reader.digest << "\n";
    out << "  replay:       " << qRound(raw.linesPerSecond) << " lines/s, " << raw.stored << " stored, digest "
        << raw.digest << ": each line parsed as JSON and the reader's own statements prepared once, " << raw.commits
        << " transactions of at most " << PersonalBridge::kBurstLines << " lines, as the program's\n";
    out << "  expert:       " << qRound(expert.linesPerSecond) << " lines/s, " << expert.stored << " stored, digest "
        << expert.digest << ": a C-API program storing the same rows, " << expert.commits << " transactions\n";
    out << "                both with " << RawSide::Connection::describe(reader.settings, true) << "\n";
    const bool same = reader.digest == raw.digest && reader.digest == expert.digest;
    out << "  stored rows: " << (same ? "the same on all three sides" : "DIFFERENT") << "\n";
    out << "  program / replay: " << QString::number(raw.linesPerSecond / readerRate, 'f', 2) << " (goal: within 2)\n";
    out << "  program / expert: " << QString::number(expert.linesPerSecond / readerRate, 'f', 2)
        << " (goal: at most 1.5)\n";
    out << "  replay, every statement on its own: " << qRound(plain.linesPerSecond) << " lines/s, " << plain.stored
        << " stored (for comparison)\n";
    out << "  " << kLines << " lines arriving at once: " << qRound(flood.linesPerSecond)
        << " lines/s, the event loop's longest wait " << QString::number(flood.longestHoldMs, 'f', 1) << " ms, "
        << flood.stored << " stored\n";
    out << "  bridge log alone: " << logMs << " ms, " << QString::number(100.0 * logMs / qMax(1.0, readerMs), 'f', 1)
        << "% of the reader's time\n";
    return same ? 0 : 2;
}
