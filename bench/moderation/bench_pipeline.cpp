// Group messages (10,000 unless the first argument gives another number) from 1,000 senders
// through CommandHandler::onNewUpdate with every protection on, every content lock but the
// plain-text one, XP and 20 automatic responses, on a write-ahead-log file. Prints p50, p99,
// p99.9 and the largest time per message, SQL statements per message, and the same figures
// of raw SQLite doing exactly the program's work, with the ratios. The client has no token,
// so every send ends at once inside the client and the figures are the pipeline's own (the
// user-interface thread's share of a batch).
//
// The raw side: a first world, built the same way, takes the same messages with SQLite's
// trace on; the statements it caught (with their values, its one transaction per message and
// its savepoints among them) run again, message by message, on a copy of its file taken just
// before the burst, each distinct statement prepared once, on a connection with the program's
// pragmas (cache, synchronous, busy time-out, ...) and its checkpoint policy: a log
// checkpointer of the program's own kind on a thread of its own, handed the write lock between
// two messages when the log is at its bound as the program's message path hands it, the
// connection's own bound the program's.
//
// Every checkpoint on the timed thread (program or raw) goes through a hook of the same effect
// as SQLite's own (at the connection's own threshold) that times it; the checkpointers'
// rounds are timed on their thread. A file layer under SQLite (timingvfs.h) times the syncs,
// writes and busy sleeps of each message, so that the slowest messages show where their time
// went; after the burst the log's size, and its size after the first pause, are printed too.

#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "database/database.h"
#include "database/walcheckpointer.h"
#include "moderation/commandhandler.h"
#include "replay/statementreplay.h"
#include "support/fakes.h"
#include "timingvfs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMutex>
#include <QSqlDriver>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

int kMessages = 10000;
constexpr int kSenders = 1000;
const QString kChat = QStringLiteral("g0benchgroup");

constexpr int kCheckpointPages = 1000;
qint64 g_checkpointNs = 0; // checkpoint time since the last look
int g_checkpoints = 0;
QList<qint64> g_checkpointTimes;

// One message of the program side: its time, what of it went to checkpoints on this thread,
// and what to the files underneath (syncs, writes, busy sleeps).
struct MessageRecord
{
    int index = 0;
    qint64 ns = 0;
    qint64 ownCheckpointNs = 0;
    TimingVfs::Times io;
};

// SQLite's own automatic checkpoint (sqlite3WalDefaultHook), timed; the threshold in pages
// is the hook's data. A call turned away because another connection is checkpointing (the
// program's log checkpointer) copies nothing and does not count.
int checkpointHook(void *threshold, sqlite3 *db, const char *name, int pages)
{
    if (pages < int(reinterpret_cast<quintptr>(threshold)))
        return SQLITE_OK;
    QElapsedTimer timer;
    timer.start();
    if (sqlite3_wal_checkpoint(db, name) == SQLITE_BUSY)
        return SQLITE_OK;
    const qint64 spent = timer.nsecsElapsed();
    g_checkpointNs += spent;
    ++g_checkpoints;
    g_checkpointTimes.append(spent);
    return SQLITE_OK;
}

// Time per message and the share of it spent checkpointing.
struct Timings
{
    QList<qint64> all;
    QList<qint64> withoutCheckpoint; // messages during which no checkpoint ran
    int checkpoints = 0;
    QList<qint64> checkpointTimes;

    void add(qint64 ns)
    {
        all.append(ns);
        if (g_checkpointNs == 0)
            withoutCheckpoint.append(ns);
        g_checkpointNs = 0;
    }
    void takeCheckpoints()
    {
        checkpoints = g_checkpoints;
        checkpointTimes = g_checkpointTimes;
        g_checkpoints = 0;
        g_checkpointTimes.clear();
    }
};

QString textOf(int i)
{
    static const QStringList words{QStringLiteral("سلام"), QStringLiteral("دوستان"), QStringLiteral("امروز"),
                                   QStringLiteral("خوب"),  QStringLiteral("چطور"),   QStringLiteral("هستید"),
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

// The disk's own floor at the moment: 100 syncs of a 16 KiB overwrite in the folder the
// databases live in, in ns.
QList<qint64> probeSyncs(const QString &folder)
{
    QList<qint64> times;
    const QByteArray path = (folder + QStringLiteral("/sync-probe")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return times;
    const QByteArray block(16384, 'x');
    QElapsedTimer timer;
    for (int i = 0; i < 100; ++i) {
        if (::pwrite(fd, block.constData(), block.size(), off_t(i % 16) * block.size()) != block.size())
            break;
        timer.start();
        ::fdatasync(fd);
        times.append(timer.nsecsElapsed());
    }
    ::close(fd);
    ::unlink(path.constData());
    return times;
}

const qint64 kStartMs = QDateTime(QDate(2026, 5, 5), QTime(12, 0)).toMSecsSinceEpoch();

// The group with every protection on, its locks and automatic responses, on a new file.
bool openWorld(Database &db, ManualClock &clock, const QString &path)
{
    db.setClock(&clock);
    if (!db.initStorage(path))
        return false;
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
    return true;
}

QJsonObject updateOf(int i, int sender)
{
    return QJsonObject{{"type", "NewMessage"},
                       {"chat_id", kChat},
                       {"_botengine_ack_token", QString::number(i)},
                       {"new_message", QJsonObject{{"message_id", QString::number(i)},
                                                   {"text", textOf(i)},
                                                   {"sender_id", QStringLiteral("u0sender%1").arg(sender)}}}};
}

// The wal_autocheckpoint of a connection, SQLite's default where it has none.
int ownBoundOf(sqlite3 *db)
{
    const QByteArray value = Replay::pragma(db, "wal_autocheckpoint");
    return value.isEmpty() ? kCheckpointPages : value.toInt();
}

// The first world: the same messages with their statements caught, and a copy of its file as
// the burst began, for the raw side.
bool recordMessages(const QString &folder, const QString &copy, StatementRecording *recording,
                    ConnectionSettings *settings)
{
    ManualClock clock(kStartMs);
    Database db;
    const QString path = folder + QStringLiteral("/recorded.db");
    if (!openWorld(db, clock, path))
        return false;
    RiriroVez api;
    CommandHandler handler;
    handler.setClock(&clock);
    handler.setApi(&api);
    handler.setDb(&db);
    sqlite3 *handle = handleOf(db);
    const WalCheckpointer *checkpointer = db.walCheckpointer();
    *settings = ConnectionSettings::of(handle, checkpointer && checkpointer->isRunning());
    if (!Replay::copyDatabase(handle, copy))
        return false;
    recording->start(handle);
    for (int i = 0; i < kMessages; ++i) {
        clock.advanceMs(700);
        handler.onNewUpdate(updateOf(i, i % kSenders));
        recording->mark();
    }
    recording->stop();
    db.closeConnection();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    return true;
}

// The caught statements of each message run again on the copy, timed one message at a time.
Timings replayMessages(const StatementRecording &recording, const QString &copy, const ConnectionSettings &settings,
                       QString *applied, QString *failure, int *ownBound)
{
    Timings times;
    RawConnection raw;
    if (!raw.open(copy, settings)) {
        *failure = QStringLiteral("the copy did not open");
        return times;
    }
    *applied = raw.settings();
    *ownBound = ownBoundOf(raw.handle());
    if (*ownBound > 0)
        sqlite3_wal_hook(raw.handle(), checkpointHook, reinterpret_cast<void *>(quintptr(*ownBound)));
    g_checkpointNs = 0;
    {
        StatementReplay replay(recording, raw.handle());
        QElapsedTimer timer;
        WalCheckpointer *checkpointer = raw.checkpointer();
        for (int i = 0; i < recording.unitCount(); ++i) {
            timer.start();
            replay.runUnits(i, i + 1);
            // As the program's message path ends a message.
            if (checkpointer)
                checkpointer->handOver();
            times.add(timer.nsecsElapsed());
        }
        if (replay.failedSteps() > 0)
            *failure =
                QStringLiteral("%1 failed steps, the first: %2").arg(replay.failedSteps()).arg(replay.firstFailure());
        if (replay.latePrepared() > 0)
            *failure += QStringLiteral(" (%1 statements prepared only as they first ran)").arg(replay.latePrepared());
    }
    times.takeCheckpoints();
    sqlite3_wal_hook(raw.handle(), nullptr, nullptr);
    raw.close();
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!TimingVfs::install())
        QTextStream(stderr) << "the timing file layer did not install; no sync or write times\n";
    if (argc > 1) {
        bool ok = false;
        kMessages = QString::fromLocal8Bit(argv[1]).toInt(&ok);
        if (!ok || kMessages < 100) {
            QTextStream(stderr) << "usage: bench_pipeline [messages, at least 100]\n";
            return 2;
        }
    }
    QTemporaryDir dir;
    const QString rawCopy = dir.filePath(QStringLiteral("raw.db"));
    StatementRecording recording;
    ConnectionSettings settings;
    if (!recordMessages(dir.path(), rawCopy, &recording, &settings)) {
        QTextStream(stderr) << "the recorded world did not run\n";
        return 1;
    }

    ManualClock clock(kStartMs);
    Database db;
    if (!openWorld(db, clock, dir.filePath(QStringLiteral("bench.db"))))
        return 1;
    RiriroVez api; // no token: sends end inside the client, force-join is skipped
    CommandHandler handler;
    handler.setClock(&clock);
    handler.setApi(&api);
    handler.setDb(&db);

    // The checkpointer's rounds, timed on its own thread.
    QMutex roundsLock;
    QList<qint64> roundTimes;
    int roundsThatCopied = 0;
    int roundsThatRestarted = 0;
    int largestRoundLog = 0;
    qint64 roundSyncNs = 0;
    qint64 roundWriteNs = 0;
    WalCheckpointer *checkpointer = db.walCheckpointer();
    const bool checkpointerRunning = checkpointer && checkpointer->isRunning();
    if (checkpointer) {
        QObject::connect(
            checkpointer, &WalCheckpointer::checkpointed, checkpointer,
            [&](int logFrames, int, qint64 elapsedUs, bool restarted) {
                // Runs on the checkpointer's thread, after each of its rounds.
                static thread_local TimingVfs::Times last;
                const TimingVfs::Times now = TimingVfs::thisThread();
                const TimingVfs::Times spent = now - last;
                last = now;
                const QMutexLocker locker(&roundsLock);
                roundSyncNs += spent.syncFileNs + spent.syncLogNs;
                roundWriteNs += spent.writeFileNs;
                largestRoundLog = qMax(largestRoundLog, logFrames);
                roundTimes.append(elapsedUs * 1000);
                roundsThatCopied += elapsedUs >= 1000 ? 1 : 0;
                roundsThatRestarted += restarted ? 1 : 0;
            },
            Qt::DirectConnection);
    }
    sqlite3 *handle = handleOf(db);
    const int ownThreshold = handle ? ownBoundOf(handle) : kCheckpointPages;
    const QString logPath = db.databasePath() + QStringLiteral("-wal");
    qint64 largestLog = 0;

    if (handle && ownThreshold > 0)
        sqlite3_wal_hook(handle, checkpointHook, reinterpret_cast<void *>(quintptr(ownThreshold)));
    g_checkpointNs = 0;
    Timings times;
    QList<MessageRecord> records;
    records.reserve(kMessages);
    TimingVfs::takeSyncTimes();
    QElapsedTimer timer;
    for (int i = 0; i < kMessages; ++i) {
        const QJsonObject update = updateOf(i, i % kSenders);
        clock.advanceMs(700);
        const TimingVfs::Times ioBefore = TimingVfs::thisThread();
        timer.start();
        handler.onNewUpdate(update);
        MessageRecord record;
        record.index = i;
        record.ns = timer.nsecsElapsed();
        record.io = TimingVfs::thisThread() - ioBefore;
        record.ownCheckpointNs = g_checkpointNs;
        records.append(record);
        times.add(record.ns);
        largestLog = qMax(largestLog, QFileInfo(logPath).size());
    }
    const QList<qint64> programSyncs = TimingVfs::takeSyncTimes();
    // The first pause after the burst: once the checkpointer has gone quiet, the next message
    // starts the log over.
    int logFramesAfterPause = -1;
    qint64 afterPauseNs = 0;
    qint64 afterPauseLogSyncNs = 0;
    qint64 logAfterPause = -1;
    if (checkpointerRunning) {
        QElapsedTimer waited;
        waited.start();
        while (!checkpointer->isIdle() && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const QJsonObject update = updateOf(kMessages, 0);
        const TimingVfs::Times ioBefore = TimingVfs::thisThread();
        timer.start();
        handler.onNewUpdate(update);
        afterPauseNs = timer.nsecsElapsed();
        afterPauseLogSyncNs = (TimingVfs::thisThread() - ioBefore).syncLogNs;
        logFramesAfterPause = checkpointer->checkpointNow().logFrames;
        logAfterPause = QFileInfo(logPath).size();
    }
    times.takeCheckpoints();
    if (handle)
        sqlite3_wal_hook(handle, nullptr, nullptr);
    // Its rounds stop here, so that they do not share the disk with the raw run; its file is
    // not needed again.
    db.closeConnection();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(dir.filePath(QStringLiteral("bench.db")) + suffix);
    const QList<qint64> rounds = [&] {
        const QMutexLocker locker(&roundsLock);
        return roundTimes;
    }();
    const QList<qint64> probe = probeSyncs(dir.path());
    QString rawApplied, rawFailure;
    int rawOwnBound = 0;
    const Timings raw = replayMessages(recording, rawCopy, settings, &rawApplied, &rawFailure, &rawOwnBound);
    if (raw.all.isEmpty()) {
        QTextStream(stderr) << "the raw side did not run: " << rawFailure << "\n";
        return 1;
    }

    const double p50 = percentile(times.all, 0.5), p99 = percentile(times.all, 0.99);
    const double rawP50 = percentile(raw.all, 0.5), rawP99 = percentile(raw.all, 0.99);
    const double quietP99 = percentile(times.withoutCheckpoint, 0.99);
    const double rawQuietP99 = percentile(raw.withoutCheckpoint, 0.99);
    const auto us = [](double value) { return QString::number(value, 'f', 1) + QStringLiteral(" us"); };
    const auto tail = [&us](const QList<qint64> &values) {
        return QStringLiteral("p99.9 ") + us(percentile(values, 0.999)) + QStringLiteral(", max ") +
               us(percentile(values, 1.0));
    };
    const auto checkpointLine = [&us](const Timings &t) {
        return QString::number(t.checkpoints) + QStringLiteral(" checkpoints, p50 ") +
               us(t.checkpointTimes.isEmpty() ? 0 : percentile(t.checkpointTimes, 0.5)) + QStringLiteral(", max ") +
               us(t.checkpointTimes.isEmpty() ? 0 : percentile(t.checkpointTimes, 1.0));
    };
    QTextStream out(stdout);
    out << "pipeline, " << kMessages << " messages from " << kSenders << " senders, all protections on\n";
    const double statements = double(recording.statementCount()) / qMax(1, recording.unitCount());
    out << "  CommandHandler: p50 " << us(p50) << ", p99 " << us(p99) << ", " << QString::number(statements, 'f', 1)
        << " statements/message\n";
    out << "    " << tail(times.all) << "\n";
    out << "    p99 of the messages without a checkpoint " << us(quietP99) << "; on this thread "
        << checkpointLine(times) << " (at the connection's own bound of " << ownThreshold << " pages)\n";
    out << "    log checkpointer " << (checkpointerRunning ? "running" : "NOT running") << ": " << rounds.size()
        << " rounds (" << roundsThatCopied << " of 1 ms or more, " << roundsThatRestarted
        << " started the log over at its bound), p50 " << us(rounds.isEmpty() ? 0 : percentile(rounds, 0.5)) << ", max "
        << us(rounds.isEmpty() ? 0 : percentile(rounds, 1.0)) << "; largest log "
        << QString::number(largestLog / 1048576.0, 'f', 1) << " MiB (the file; at most " << largestRoundLog
        << " pages in it at a round)\n";
    out << "  raw SQLite doing the program's work: the " << recording.statementCount() << " statements the "
        << "program ran for these messages (caught in a world built the same way), message by message, each "
        << "prepared once, on a copy of that world's file as the burst began, the log checkpointer "
        << "handed the write lock between two messages as the program's message path hands it\n";
    out << "    its connection: " << rawApplied << "\n";
    if (!rawFailure.isEmpty())
        out << "    replay: " << rawFailure << "\n";
    out << "    p50 " << us(rawP50) << ", p99 " << us(rawP99) << ", " << tail(raw.all) << "\n";
    out << "    p99 of the messages without a checkpoint " << us(rawQuietP99) << "; on this thread "
        << checkpointLine(raw) << " (at its own bound of " << rawOwnBound << " pages)\n";
    out << "  ratio p50 " << QString::number(p50 / qMax(0.001, rawP50), 'f', 2) << "x, p99 "
        << QString::number(p99 / qMax(0.001, rawP99), 'f', 2) << "x, p99 without checkpoints "
        << QString::number(quietP99 / qMax(0.001, rawQuietP99), 'f', 2) << "x, largest "
        << QString::number(percentile(times.all, 1.0) / qMax(0.001, percentile(raw.all, 1.0)), 'f', 2) << "x\n";
    const double largest = percentile(times.all, 1.0);
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    out << "  goals: p50 within 2.5x of raw " << verdict(p50 <= 2.5 * rawP50) << ", p99 within 2x "
        << verdict(p99 <= 2 * rawP99) << ", largest message under 20 ms " << verdict(largest < 20000)
        << ", no checkpoint on the interface thread " << verdict(times.checkpoints == 0) << "\n";
    // Where the slow messages' time went.
    const auto ms = [](qint64 ns) { return QString::number(ns / 1e6, 'f', 1); };
    const auto msList = [&ms](QList<qint64> values) {
        if (values.isEmpty())
            return QStringLiteral("none");
        std::sort(values.begin(), values.end());
        return QString::number(values.size()) + QStringLiteral(" (p50 ") + ms(values.at(values.size() / 2)) +
               QStringLiteral(" ms, p99 ") + ms(values.at(qMin(values.size() - 1, qsizetype(values.size() * 0.99)))) +
               QStringLiteral(" ms, max ") + ms(values.last()) + QStringLiteral(" ms)");
    };
    out << "  log: largest " << QString::number(largestLog / 1048576.0, 'f', 1) << " MiB during the burst; after the "
        << "first pause and one message " << logFramesAfterPause << " frames in it, the file "
        << QString::number(logAfterPause / 1048576.0, 'f', 1) << " MiB; that message took " << ms(afterPauseNs)
        << " ms, " << ms(afterPauseLogSyncNs) << " ms of it the log's sync\n";
    out << "  the checkpointer's rounds spent " << ms(roundSyncNs) << " ms syncing and " << ms(roundWriteNs)
        << " ms copying into the file\n";
    out << "  the disk: a sync of a 16 KiB overwrite " << msList(probe) << "\n";
    out << "  syncs on the program side (all threads): " << msList(programSyncs) << "\n";
    out << "  syncs on the raw sides: " << msList(TimingVfs::takeSyncTimes()) << "\n";
    for (const qint64 bound : {qint64(5000000), qint64(20000000)}) {
        QList<qint64> own, logSync, other;
        TimingVfs::Times io;
        for (const MessageRecord &record : records) {
            if (record.ns < bound)
                continue;
            (record.ownCheckpointNs > 0 ? own : record.io.syncLogNs > 0 ? logSync : other).append(record.ns);
            io.syncFileNs += record.io.syncFileNs;
            io.syncLogNs += record.io.syncLogNs;
            io.writeFileNs += record.io.writeFileNs;
            io.writeLogNs += record.io.writeLogNs;
            io.sleepNs += record.io.sleepNs;
        }
        out << "  messages of " << bound / 1000000 << " ms or more: with the connection's own checkpoint "
            << msList(own) << "; with a sync of the log alone (its start over) " << msList(logSync) << "; with neither "
            << msList(other) << "\n";
        out << "    in them: file syncs " << ms(io.syncFileNs) << " ms, log syncs " << ms(io.syncLogNs)
            << " ms, file writes " << ms(io.writeFileNs) << " ms, log writes " << ms(io.writeLogNs)
            << " ms, busy sleeps " << ms(io.sleepNs) << " ms\n";
    }
    QList<MessageRecord> slowest = records;
    std::sort(slowest.begin(), slowest.end(),
              [](const MessageRecord &a, const MessageRecord &b) { return a.ns > b.ns; });
    out << "  slowest messages (ms: total, own checkpoint, file sync, log sync, file writes, log writes, "
           "busy sleeps):\n";
    for (int i = 0; i < qMin<int>(10, slowest.size()); ++i) {
        const MessageRecord &r = slowest.at(i);
        out << "    #" << r.index << ": " << ms(r.ns) << ", " << ms(r.ownCheckpointNs) << ", " << ms(r.io.syncFileNs)
            << ", " << ms(r.io.syncLogNs) << ", " << ms(r.io.writeFileNs) << " (" << r.io.fileWrites << "), "
            << ms(r.io.writeLogNs) << " (" << r.io.logWrites << "), " << ms(r.io.sleepNs) << "\n";
    }
    const QList<QPair<int, QByteArray>> ranked = recording.frequencies();
    out << "  most frequent statements (per message):\n";
    // BENCH_STATEMENTS=n lists n of them instead of 8.
    const int listed =
        qEnvironmentVariableIntValue("BENCH_STATEMENTS") > 0 ? qEnvironmentVariableIntValue("BENCH_STATEMENTS") : 8;
    for (int i = 0; i < qMin<int>(listed, ranked.size()); ++i)
        out << "    " << QString::number(double(ranked.at(i).first) / kMessages, 'f', 2) << "  "
            << QString::fromUtf8(ranked.at(i).second) << "\n";
    out << "  a 50-update batch at p99: " << QString::number(p99 * 50 / 1000.0, 'f', 1) << " ms\n";
    return 0;
}
