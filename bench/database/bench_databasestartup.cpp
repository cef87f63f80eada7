// `bench_databasestartup [--sizes 100,2048] [--dir FOLDER]` prints the start-up cost on generated
// files beside `sqlite3 FILE "PRAGMA integrity_check"` (not run by CTest).

// Start-up cost of the database on large files, beside SQLite's own integrity check.
//
//   bench_databasestartup [--sizes 100,2048] [--dir FOLDER]
//
// For each size (in MB) a database of the current schema is generated in a temporary folder
// (messages with their indexes, warnings and members, the rest as blob rows), then the start
// is timed: the start-up file check, opening with the pragmas, and the schema step, each on
// its own and as a whole (initStorage); then `sqlite3 FILE "PRAGMA integrity_check"` on the
// same file. The ratio shows what the start-up checks cost against a plain integrity check.
#include "database/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace {

bool exec(QSqlQuery &query, const QString &sql)
{
    if (query.exec(sql))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(query.lastError().text()));
    return false;
}

// Fills path up to about sizeMb: a fifth in indexed message rows, the rest in blob rows.
bool generate(const QString &path, qint64 sizeMb)
{
    {
        Database db;
        if (!db.initStorage(path))
            return false;
    }
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("generate"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery query(db);
        ok = ok && exec(query, QStringLiteral("PRAGMA journal_mode = WAL")) &&
             exec(query, QStringLiteral("PRAGMA synchronous = OFF")) &&
             exec(query,
                  QStringLiteral("CREATE TABLE IF NOT EXISTS bench_filler (id INTEGER PRIMARY KEY, payload BLOB)"));
        const qint64 target = sizeMb * 1024 * 1024;
        const qint64 messageBytes = target / 5;
        int round = 0;
        while (ok && QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size() < messageBytes) {
            ok = exec(query, QStringLiteral("BEGIN")) &&
                 exec(query,
                      QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                                     "INSERT INTO messages(chat_id, user_id, message_id, message_type, sent_at) "
                                     "SELECT 'g' || (i % 40), 'u' || (i * 7919 % 100000), '%1-' || i, 'text', "
                                     "1700000000 + i FROM n")
                          .arg(round)) &&
                 exec(query,
                      QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                                     "INSERT INTO warnings_log(chat_id, user_id, reason) "
                                     "SELECT 'g' || (i % 40), 'u' || i, 'bench' FROM n WHERE i <= 400")) &&
                 exec(query, QStringLiteral("COMMIT")) &&
                 exec(query, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            ++round;
        }
        while (ok && QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size() < target) {
            ok = exec(query, QStringLiteral("BEGIN")) &&
                 exec(query,
                      QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8) "
                                     "INSERT INTO bench_filler(payload) SELECT randomblob(1048576) FROM n")) &&
                 exec(query, QStringLiteral("COMMIT")) &&
                 exec(query, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        query = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("generate"));
    return ok;
}

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void measure(const QString &path, qint64 sizeMb)
{
    const double fileMb = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    QElapsedTimer timer;

    // The file check that the start runs on the live file before opening it; run once
    // before measuring so that both it and the start below read from a warm page cache.
    Database::validateDatabaseFile(path);
    timer.start();
    const bool valid = Database::validateDatabaseFile(path);
    const double checkMs = ms(timer);

    // The whole start: recovery check, connection with pragmas, schema step.
    double startMs = 0;
    double openMs = 0;
    {
        Database db;
        timer.start();
        const bool started = db.initStorage(path);
        startMs = ms(timer);
        if (!started)
            std::fprintf(stderr, "initStorage failed on %s\n", qPrintable(path));
        db.closeConnection();
        timer.start();
        db.openConnection();
        openMs = ms(timer);
    }
    const double schemaMs = qMax(0.0, startMs - checkMs - openMs);

    timer.start();
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {path, QStringLiteral("PRAGMA integrity_check")});
    const bool ran = sqlite.waitForFinished(-1) && sqlite.exitCode() == 0;
    const double sqliteMs = ms(timer);
    const QByteArray verdict = sqlite.readAllStandardOutput().trimmed();

    std::printf("size %lld MB (file %.1f MB, check %s)\n", static_cast<long long>(sizeMb), fileMb,
                valid ? "passed" : "FAILED");
    std::printf("  start-up file check      %10.1f ms\n", checkMs);
    std::printf("  open with pragmas        %10.1f ms\n", openMs);
    std::printf("  schema step (approx.)    %10.1f ms\n", schemaMs);
    std::printf("  initStorage in total     %10.1f ms\n", startMs);
    std::printf("  sqlite3 integrity_check  %10.1f ms (%s)\n", sqliteMs, ran ? verdict.constData() : "sqlite3 not run");
    if (ran && sqliteMs > 0)
        std::printf("  ratio start-up / sqlite3 %10.2f\n", startMs / sqliteMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QList<qint64> sizes = {100, 2048};
    QString folder;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--sizes")) {
            sizes.clear();
            for (const QString &size : args.at(i + 1).split(QLatin1Char(',')))
                sizes << size.toLongLong();
        } else if (args.at(i) == QLatin1String("--dir")) {
            folder = args.at(i + 1);
        }
    }
    QTemporaryDir temporary(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/korvane-bench-XXXXXX")
                                             : folder + QStringLiteral("/korvane-bench-XXXXXX"));
    if (!temporary.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    for (const qint64 size : sizes) {
        const QString path = temporary.filePath(QStringLiteral("bench-%1mb.db").arg(size));
        QElapsedTimer timer;
        timer.start();
        if (!generate(path, size)) {
            std::fprintf(stderr, "could not generate %s\n", qPrintable(path));
            return 1;
        }
        std::printf("generated %s in %.1f s\n", qPrintable(path), ms(timer) / 1000.0);
        measure(path, size);
        QFile::remove(path);
    }
    return 0;
}
