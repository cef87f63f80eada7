// The per-message path of the moderation bot (duplicate check, claim, group read, message XP)
// through Database, beside raw SQLite doing exactly the same work, on a write-ahead-log file
// that already holds a million messages. Prints messages per second for both and their ratio.
//
// The raw side: the same messages through Database on a copy of the file, with SQLite's trace
// on; the statements it caught (with their values and transactions) run again on another copy,
// each distinct statement prepared once, on a connection with the program's pragmas and its
// checkpoint policy (a log checkpointer of the program's kind on a thread of its own, the
// connection's own bound the program's), so that neither side checkpoints on the timed thread.

#include "botdatafill.h"
#include "database/database.h"
#include "database/statementrows.h"
#include "database/walcheckpointer.h"
#include "replay/statementreplay.h"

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

// With recording, the statements are caught (and the rate is not a timed one), and settings
// takes the connection's.
double throughDatabase(const QString &path, StatementRecording *recording = nullptr,
                       ConnectionSettings *settings = nullptr)
{
    Database db;
    if (!db.initStorage(path))
        return 0;
    if (recording) {
        sqlite3 *handle = sqliteHandleOf(db.sqlDatabase());
        const WalCheckpointer *checkpointer = db.walCheckpointer();
        *settings = ConnectionSettings::of(handle, checkpointer && checkpointer->isRunning());
        recording->start(handle);
    }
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
    const double rate = kMessages * 1000.0 / qMax<qint64>(1, timer.elapsed());
    if (recording)
        recording->stop();
    return rate;
}

double replayed(const StatementRecording &recording, const QString &path, const ConnectionSettings &settings,
                QString *applied, QString *failure)
{
    RawConnection raw;
    if (!raw.open(path, settings))
        return 0;
    *applied = raw.settings();
    StatementReplay replay(recording, raw.handle());
    QElapsedTimer timer;
    timer.start();
    replay.runAll();
    const double rate = kMessages * 1000.0 / qMax<qint64>(1, timer.elapsed());
    if (replay.failedSteps() > 0)
        *failure =
            QStringLiteral("%1 failed steps, the first: %2").arg(replay.failedSteps()).arg(replay.firstFailure());
    return rate;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString viaDatabase = dir.filePath(QStringLiteral("database.db"));
    const QString recorded = dir.filePath(QStringLiteral("recorded.db"));
    const QString viaRaw = dir.filePath(QStringLiteral("raw.db"));
    BotDataFill::Sizes sizes;
    sizes.users = kUsers;
    if (!BotDataFill::makeFilledFile(viaDatabase, sizes, QDateTime::currentSecsSinceEpoch()) ||
        !QFile::copy(viaDatabase, recorded) || !QFile::copy(viaDatabase, viaRaw))
        return 1;

    StatementRecording recording;
    ConnectionSettings settings;
    if (throughDatabase(recorded, &recording, &settings) <= 0)
        return 1;
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(recorded + suffix);
    const double database = throughDatabase(viaDatabase);
    QString applied, failure;
    const double raw = replayed(recording, viaRaw, settings, &applied, &failure);
    QTextStream out(stdout);
    out << "per-message path, " << kMessages << " messages on a file of " << sizes.messages << " messages\n";
    out << "  Database:     " << qRound(database) << " messages/s\n";
    out << "  raw SQLite:   " << qRound(raw) << " messages/s: the " << recording.statementCount()
        << " statements Database ran for these messages (caught on a copy of the file), each prepared once, "
        << "on another copy\n";
    out << "    its connection: " << applied << "\n";
    if (!failure.isEmpty())
        out << "    replay: " << failure << "\n";
    out << "  ratio (raw / Database): " << QString::number(raw / qMax(1.0, database), 'f', 2) << "\n";
    return 0;
}
