// The contacts file import and the deletion of every contact as the window runs them (on the
// campaign manager's worker, the event loop of this thread turning a 1 ms timer meanwhile),
// beside an expert's plain SQLite C-API program doing the same work on a copy of the same empty
// file: prepared statements, 500 rows a transaction, each row looked up by phone and chat id,
// inserted or merged, with its audit row; the deletion in one transaction. The phone is read by
// the program's own Phones::read on both sides (its E.164 text is also the stored canonical key),
// so that the stored texts are the same, and a
// digest of the stored rows (times left out) must agree. Prints rows/s and the longest
// event-loop gap of each run: min / median / max of the runs.
//
//   bench_contactimport [--rows 200000,1000000] [--runs 3] [--walk]
//
// --walk adds the operator's 50 MB file: 1,850,000 rows, one run of each side.
#include "accounts/accountschema.h"
#include "base/clock.h"
#include "bench/eventloopgap.h"
#include "campaigns/campaignmanager.h"
#include "phones/phonenumber.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

// Takes the list by value because it sorts it, so the caller keeps its order of runs. An even
// count gives the mean of the two middle values (10 and 14 give 12), and an empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

QString spread(const QList<double> &values, int decimals = 1)
{
    // min_element and max_element return the end iterator of an empty list, which must not be
    // dereferenced, so no values print as a dash.
    if (values.isEmpty())
        return QStringLiteral("-");
    return QStringLiteral("%1 / %2 / %3")
        .arg(*std::min_element(values.begin(), values.end()), 0, 'f', decimals)
        .arg(median(values), 0, 'f', decimals)
        .arg(*std::max_element(values.begin(), values.end()), 0, 'f', decimals);
}

// The operator's file: a header, Persian and Latin names, mobiles written the ways people
// write them, some chat ids, a segment and tags; one row in fifty repeats an earlier phone (a
// merge) and one in a thousand has no valid number (a rejection).
bool writeContactsFile(const QString &path, qint64 rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk;
    chunk.reserve(1 << 20);
    chunk += "name,phone,chat_id,segment,tags\n";
    for (qint64 i = 0; i < rows; ++i) {
        // Row 49 takes number 42 again. The distance of 7 is odd, so the repeat is spelled the
        // other way: row 42 writes "+98 912 1000042" and row 49 "09121000042". The two merge only
        // if the lookup runs on the normalized phone.
        const qint64 number = (i % 50 == 49) ? i - 7 : i;
        chunk += (i % 3 == 0) ? QByteArray("علی ") : QByteArray("Sara ");
        chunk += QByteArray::number(i);
        chunk += ',';
        // Tested before the spellings, so row 999, which would also be a repeat, becomes a
        // rejection instead. The 1000000 offset keeps the subscriber part at seven digits as long
        // as the numbers stay under 9,000,000.
        if (i % 1000 == 999)
            chunk += "0912";
        else if (i % 2)
            chunk += "0912" + QByteArray::number(1000000 + number);
        else
            chunk += "+98 912 " + QByteArray::number(1000000 + number);
        chunk += ',';
        // Chat ids sit on rows divisible by four, while the repeats are odd rows and so have none.
        // Row 99 repeats the phone of row 92 without a chat id, so its merge must leave the stored
        // u0c92 in place.
        if (i % 4 == 0)
            chunk += "u0c" + QByteArray::number(i);
        chunk += (i % 5 == 0) ? ",vip," : ",all,";
        if (i % 7 == 0)
            chunk += "buyer";
        chunk += '\n';
        // The margin of 256 bytes is larger than a generated row, so a chunk is written out before
        // it can pass 1 MiB.
        if (chunk.size() > (1 << 20) - 256) {
            if (file.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    // Writes what the last flush left over, which for zero rows is just the header. A short or
    // failed write counts as failure.
    return file.write(chunk) == chunk.size();
}

// The stored book and audit trail without their times.
QByteArray digestOf(const QString &path)
{
    sqlite3 *db = nullptr;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return {};
    // The ids are part of the hashed rows and give their order, so both sides must have inserted
    // the same contacts and audit rows in the same sequence, not merely the same set.
    for (const char *sql :
         {"SELECT id,name,phone,chat_id,segment,tags,source_key,suppressed,campaign_enabled,phone_canonical "
          "FROM campaign_contacts ORDER BY id",
          "SELECT campaign_id,contact_id,action,detail,rate_limit_event FROM campaign_audit ORDER BY id"}) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                // A NULL column yields zero bytes here and therefore hashes like an empty text.
                hash.addData(QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(statement, c)),
                                            sqlite3_column_bytes(statement, c)));
                // The unit separator marks where a field ends. Without it the fields "ab","c" and
                // "a","bc" would hash alike; the record separator below does the same for rows.
                hash.addData("\x1f");
            }
            hash.addData("\x1e");
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    // Keeps 16 hex digits, the first 64 bits of the hash, which is enough to compare two runs by
    // eye.
    return hash.result().toHex().left(16);
}

// ---- the expert ----

struct ExpertStatements
{
    // Prepared once in expertImport, reset after each use and finalized there before the
    // connection closes.
    sqlite3_stmt *lookup = nullptr, *insert = nullptr, *update = nullptr, *audit = nullptr;
};

bool prepare(sqlite3 *db, const char *sql, sqlite3_stmt **statement)
{
    // The persistent flag tells SQLite that the statement will be kept and reused many times, so
    // it avoids spending its small lookaside memory on it.
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) == SQLITE_OK;
}

void bindText(sqlite3_stmt *statement, int index, const QByteArray &text)
{
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, so the array must
    // stay alive and unchanged until the statement has been stepped; never pass a temporary. An
    // empty array binds as '' and not as NULL, which the tests against '' in the SQL rely on.
    sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_STATIC);
}

// Splits a line of the generated file (no quotes in it) into its five fields.
QList<QByteArrayView> splitLine(QByteArrayView line)
{
    // The returned fields are views into the caller's bytes and are valid only as long as those
    // are.
    QList<QByteArrayView> fields;
    qsizetype start = 0;
    // Runs one step past the last character so that the end of the line closes the final field:
    // "a,b," gives three fields, the last one empty. The size test comes first, which keeps at()
    // inside the line.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line.at(i) == ',') {
            fields.append(line.sliced(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

// Rows imported, or -1.
qint64 expertImport(const QString &dbPath, const QString &csvPath)
{
    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The whole file stays in memory for the import, because the fields of each line are views
    // into this array.
    const QByteArray bytes = file.readAll();
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(dbPath).constData(), &db) != SQLITE_OK)
        return -1;
    // The journal mode is stored in the database file, but synchronous belongs to the connection
    // and has to be set on each new one.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    ExpertStatements s;
    // The tests against '' keep a row without a phone or chat id from matching all contacts that
    // lack one too. Two hits are enough to see that a row is ambiguous, hence LIMIT 2. In the
    // update, an empty phone or chat id leaves the stored value as it is.
    if (!prepare(db,
                 "SELECT id FROM campaign_contacts WHERE (?1<>'' AND phone=?1) OR (?2<>'' AND chat_id=?2) "
                 "ORDER BY id LIMIT 2",
                 &s.lookup) ||
        !prepare(db,
                 "INSERT INTO campaign_contacts(name,phone,chat_id,segment,source_key,tags,suppressed,"
                 "campaign_enabled,created_at,updated_at,phone_canonical) VALUES(?1,?2,?3,?4,'',?5,0,0,?6,?6,?2)",
                 &s.insert) ||
        !prepare(db,
                 "UPDATE campaign_contacts SET name=?1, segment=?4, tags=?5, "
                 "phone=CASE WHEN ?2<>'' THEN ?2 ELSE phone END, chat_id=CASE WHEN ?3<>'' THEN ?3 ELSE chat_id END, "
                 "updated_at=?6 WHERE id=?7",
                 &s.update) ||
        !prepare(db,
                 "INSERT INTO campaign_audit(campaign_id,contact_id,action,detail,created_at,rate_limit_event) "
                 "VALUES(0,?1,?2,?3,?4,0)",
                 &s.audit))
        return -1;
    // A fixed time is enough for all rows, since the digest leaves the time columns out.
    const QByteArray now = "2026-01-01T00:00:00.000Z";
    qint64 imported = 0;
    int inChunk = 0;
    qsizetype at = bytes.indexOf('\n') + 1; // past the header
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    while (at < bytes.size()) {
        // A last line without a newline ends at the end of the data; the position then moves past
        // the size and the loop stops.
        qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            end = bytes.size();
        const QList<QByteArrayView> f = splitLine(QByteArrayView(bytes).sliced(at, end - at));
        at = end + 1;
        if (f.size() < 2)
            continue;
        const QByteArray name = f.at(0).toByteArray().trimmed();
        const Phones::Reading reading = Phones::read(QString::fromUtf8(f.at(1)));
        // Drops a row that has no name, a phone that is present but not readable, or neither phone
        // nor chat id. value() gives an empty view for a missing field, so a line with two fields
        // passes through here without reading out of range.
        if (name.isEmpty() || (!reading.blank() && !reading.ok()) || (reading.blank() && f.value(2).isEmpty()))
            continue;
        // These named arrays back the static bindings below and have to outlive the steps of this
        // pass. The pointers the statements keep afterwards are stale, but every text parameter is
        // bound again before the next step.
        const QByteArray phone = reading.e164.toUtf8();
        const QByteArray chat = f.value(2).toByteArray().trimmed();
        const QByteArray segment = f.value(3).toByteArray().trimmed();
        const QByteArray tags = f.value(4).toByteArray().trimmed();
        bindText(s.lookup, 1, phone);
        bindText(s.lookup, 2, chat);
        qint64 found[2] = {0, 0};
        int count = 0;
        while (sqlite3_step(s.lookup) == SQLITE_ROW && count < 2)
            found[count++] = sqlite3_column_int64(s.lookup, 0);
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // lookup must be reset before the next line uses it.
        sqlite3_reset(s.lookup);
        // The phone belongs to one contact and the chat id to another. Neither is a clear target,
        // so the row is skipped without a write, an audit row or a count.
        if (count > 1)
            continue;
        qint64 id = found[0];
        // Insert and update number their first six parameters alike, so one block of bindings
        // serves both. The update alone has a seventh, the id of the contact to merge into.
        sqlite3_stmt *write = count == 1 ? s.update : s.insert;
        bindText(write, 1, name);
        bindText(write, 2, phone);
        bindText(write, 3, chat);
        bindText(write, 4, segment);
        bindText(write, 5, tags);
        bindText(write, 6, now);
        if (count == 1)
            sqlite3_bind_int64(write, 7, id);
        if (sqlite3_step(write) != SQLITE_DONE)
            return -1;
        sqlite3_reset(write);
        // Has to be read before the audit row is inserted, because that insert replaces the
        // connection's last row id. A merged row keeps the id the lookup found.
        if (count == 0)
            id = sqlite3_last_insert_rowid(db);
        sqlite3_bind_int64(s.audit, 1, id);
        // Static so that the four texts are built once rather than per row and remain valid behind
        // their static bindings.
        static const QByteArray created("contact_created"), updated("contact_updated"),
            createdDetail("contact created"), updatedDetail("contact details updated");
        bindText(s.audit, 2, count == 1 ? updated : created);
        bindText(s.audit, 3, count == 1 ? updatedDetail : createdDetail);
        bindText(s.audit, 4, now);
        if (sqlite3_step(s.audit) != SQLITE_DONE)
            return -1;
        sqlite3_reset(s.audit);
        ++imported;
        // Counts written rows, not lines read, so skipped lines do not shorten a transaction.
        // After 1,000 written rows two commits have happened here and the COMMIT after the loop
        // closes an empty transaction.
        if (++inChunk == 500) {
            sqlite3_exec(db, "COMMIT; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            inChunk = 0;
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // sqlite3_close refuses to close a connection that still has unfinalized statements. Closing
    // the last connection also folds the log into the file, so that work is part of the import's
    // measured time.
    for (sqlite3_stmt *statement : {s.lookup, s.insert, s.update, s.audit})
        sqlite3_finalize(statement);
    sqlite3_close(db);
    return imported;
}

bool expertDeleteAll(const QString &dbPath)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(dbPath).constData(), &db) != SQLITE_OK)
        return false;
    // The attempts go first because they are found through the queue's ids, and the contacts go
    // last, after the rows that refer to them. Audit rows are kept but detached, with their detail
    // overwritten. sqlite3_exec stops at the first error; the transaction is then still open, and
    // closing the connection rolls it back.
    const int rc = sqlite3_exec(
        db,
        "PRAGMA synchronous=NORMAL; BEGIN IMMEDIATE; "
        "DELETE FROM delivery_attempts WHERE queue_id IN (SELECT id FROM campaign_queue); "
        "DELETE FROM campaign_queue WHERE contact_id IS NOT NULL; "
        "DELETE FROM campaign_audience_members WHERE contact_id IS NOT NULL; "
        "DELETE FROM contact_endpoints WHERE contact_id IS NOT NULL; DELETE FROM campaign_contact_group_members; "
        "DELETE FROM bot_route_registry; "
        "UPDATE campaign_audit SET contact_id=0, detail='contact_deleted' WHERE contact_id<>0; "
        "DELETE FROM campaign_contacts; COMMIT",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

// ---- the program ----

struct ProgramRun
{
    // Stays 0, with an empty result, when the work was refused at its start.
    double ms = 0;
    double longestGapMs = 0;
    QString longestGapSplit; // the longest gap's own CPU time, wait for a core and blocked time
    // What contactWorkFinished delivered; for an import, measure reads the added and updated
    // counts from it.
    QJsonObject result;
};

// From the start to contactWorkFinished, with the gaps of a 1 ms timer on this thread.
template <class Start> ProgramRun timedWork(CampaignManager &manager, Start start)
{
    ProgramRun run;
    QEventLoop loop;
    // Connected before the start so that the signal cannot be missed. The loop as context object
    // ends the connection when this function returns; the same manager later runs the deletion,
    // and a surviving lambda would then write into a run that no longer exists.
    QObject::connect(&manager, &CampaignManager::contactWorkFinished, &loop,
                     [&](const QString &, const QJsonObject &result) {
                         run.result = result;
                         loop.quit();
                     });
    EventLoopGap gap;
    QElapsedTimer timer;
    timer.start();
    gap.start();
    const QJsonObject started = start();
    if (!started.value(QStringLiteral("ok")).toBool()) {
        std::fprintf(stderr, "not started: %s\n", qPrintable(started.value(QStringLiteral("error")).toString()));
        return run;
    }
    // The finish signal has to arrive while this loop runs, since a quit() before exec() has no
    // effect. Turning the loop is also what lets the gap timer fire.
    loop.exec();
    // The time is taken before the gap measurement is closed, so that closing it is not counted as
    // work.
    run.ms = timer.nsecsElapsed() / 1e6;
    run.longestGapMs = gap.stop();
    run.longestGapSplit = gap.describeLongest();
    return run;
}

// An empty campaign database, made once and copied for every run.
bool makeTemplate(const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("template"));
    db.setDatabaseName(path);
    if (!db.open())
        return false;
    // WAL mode is recorded in the file, so the copies made from it start in that mode.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // The account registry's tables too (the contacts' endpoints among them), as in the program.
    QString error;
    bool ok = AccountSchema::ensure(db, *Clock::system(), &error);
    // The manager works on this connection, so its scope ends before the connection is closed.
    if (ok) {
        CampaignManager manager(db);
        ok = manager.initialize();
    }
    if (!ok)
        std::fprintf(stderr, "template: %s\n", qPrintable(error));
    // copyFresh takes the main file alone. Folding the log in first makes sure the whole schema is
    // in it.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    db.close();
    // Qt wants no handle left on a connection when it is removed, so the local one is dropped
    // first.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("template"));
    return ok;
}

bool copyFresh(const QString &from, const QString &to)
{
    // QFile::copy does not overwrite, so the old file must go. Its log and shared-memory files go
    // too, because SQLite would otherwise find the previous run's log beside the new database.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(to + suffix);
    return QFile::copy(from, to);
}

QList<double> seconds(const QList<double> &ms)
{
    QList<double> out;
    for (double m : ms)
        out.append(m / 1000.0);
    return out;
}

qint64 fileSize(const QString &path)
{
    // A file that does not exist counts as 0 bytes, as when there is no log.
    return QFileInfo(path).size();
}

// Both sides get a new copy of the empty file in each run. The times of all runs are collected,
// while the digests, counts and file sizes printed at the end are those of the last run.
void measure(const QString &dir, const QString &emptyDb, qint64 rows, int runs)
{
    const QString csv = dir + QStringLiteral("/contacts-%1.csv").arg(rows);
    if (!writeContactsFile(csv, rows)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(csv));
        return;
    }
    std::printf("\n%lld rows, file %.1f MB\n", static_cast<long long>(rows), fileSize(csv) / 1048576.0);
    QList<double> importMs, importGap, deleteMs, deleteGap, expertImportMs, expertDeleteMs;
    QByteArray programImportDigest, expertImportDigest, programDeleteDigest, expertDeleteDigest;
    qint64 imported = 0, expertImported = 0, databaseBytes = 0, walBytes = 0;
    for (int r = 0; r < runs; ++r) {
        const QString programDb = dir + QStringLiteral("/program.db");
        const QString expertDb = dir + QStringLiteral("/expert.db");
        if (!copyFresh(emptyDb, programDb) || !copyFresh(emptyDb, expertDb))
            return;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("program"));
            db.setDatabaseName(programDb);
            db.open();
            QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            // Lets this connection wait up to 10 seconds for a lock held by another one instead of
            // failing at once.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=10000"));
            {
                CampaignManager manager(db);
                manager.initialize();
                const ProgramRun import = timedWork(manager, [&] { return manager.startContactsCsvImport(csv, true); });
                importMs.append(import.ms);
                importGap.append(import.longestGapMs);
                // A merged row is reported as updated, so the sum of both corresponds to the
                // expert's count, which includes inserts and merges.
                imported = import.result.value(QStringLiteral("added")).toInteger() +
                           import.result.value(QStringLiteral("updated")).toInteger();
                // Measured while the connection is still open, before a checkpoint or the close
                // can fold the log and change both sizes.
                databaseBytes = fileSize(programDb);
                walBytes = fileSize(programDb + QStringLiteral("-wal"));
                programImportDigest = digestOf(programDb);
                // BENCH_KEEP names an existing directory that receives the database as it is after
                // the import and before the deletion. The log is folded first because only the
                // main file is copied.
                if (!qEnvironmentVariableIsEmpty("BENCH_KEEP")) {
                    QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                    const QString keep = qEnvironmentVariable("BENCH_KEEP");
                    QFile::remove(keep + QStringLiteral("/program.db"));
                    QFile::copy(programDb, keep + QStringLiteral("/program.db"));
                }
                const ProgramRun deletion = timedWork(manager, [&] { return manager.startDeleteAllContacts(); });
                deleteMs.append(deletion.ms);
                deleteGap.append(deletion.longestGapMs);
                programDeleteDigest = digestOf(programDb);
                std::printf("  run %d: import gap %.1f ms (%s); delete all gap %.1f ms (%s)\n", r + 1,
                            import.longestGapMs, qPrintable(import.longestGapSplit), deletion.longestGapMs,
                            qPrintable(deletion.longestGapSplit));
                std::fflush(stdout);
            }
            db.close();
        }
        // Comes after the block so that the manager and the last handle on the connection are gone
        // by then.
        QSqlDatabase::removeDatabase(QStringLiteral("program"));

        QElapsedTimer timer;
        timer.start();
        expertImported = expertImport(expertDb, csv);
        expertImportMs.append(timer.nsecsElapsed() / 1e6);
        // The digest and the optional copy fall between the two timings: the import's time is
        // already stored, and the timer restarts before the deletion. The copy needs no
        // checkpoint, as expertImport closed its connection.
        expertImportDigest = digestOf(expertDb);
        if (!qEnvironmentVariableIsEmpty("BENCH_KEEP")) {
            const QString keep = qEnvironmentVariable("BENCH_KEEP");
            QFile::remove(keep + QStringLiteral("/expert.db"));
            QFile::copy(expertDb, keep + QStringLiteral("/expert.db"));
        }
        timer.restart();
        expertDeleteAll(expertDb);
        expertDeleteMs.append(timer.nsecsElapsed() / 1e6);
        expertDeleteDigest = digestOf(expertDb);
    }
    // Millions of file rows per second, rejected rows included: 200,000 rows in 2,000 ms give 0.1.
    // The slowest run has the lowest rate, so the first rate printed belongs to the last time
    // printed.
    const auto rate = [rows](const QList<double> &ms) {
        QList<double> perSecond;
        for (double m : ms)
            perSecond.append(rows / (m / 1000.0) / 1e6);
        return perSecond;
    };
    std::printf("  import      program %s s  (%s M rows/s)  longest event-loop gap %s ms (goal <= 16)\n",
                qPrintable(spread(seconds(importMs), 2)), qPrintable(spread(rate(importMs), 3)),
                qPrintable(spread(importGap)));
    // The ratio divides the medians, program by expert, so a value above 1 means that the program
    // took longer.
    std::printf("              expert  %s s  (%s M rows/s)   ratio %.2f\n",
                qPrintable(spread(seconds(expertImportMs), 2)), qPrintable(spread(rate(expertImportMs), 3)),
                median(importMs) / median(expertImportMs));
    std::printf("              stored contacts %lld / %lld, digest %s / %s (%s); database %.0f MB, WAL %.0f MB\n",
                static_cast<long long>(imported), static_cast<long long>(expertImported),
                programImportDigest.constData(), expertImportDigest.constData(),
                programImportDigest == expertImportDigest ? "equal" : "DIFFER", databaseBytes / 1048576.0,
                walBytes / 1048576.0);
    std::printf("  delete all  program %s s  (%s M rows/s)  longest event-loop gap %s ms (goal <= 16)\n",
                qPrintable(spread(seconds(deleteMs), 2)), qPrintable(spread(rate(deleteMs), 3)),
                qPrintable(spread(deleteGap)));
    std::printf("              expert  %s s  (%s M rows/s)   ratio %.2f; digest %s / %s (%s)\n",
                qPrintable(spread(seconds(expertDeleteMs), 2)), qPrintable(spread(rate(expertDeleteMs), 3)),
                median(deleteMs) / median(expertDeleteMs), programDeleteDigest.constData(),
                expertDeleteDigest.constData(), programDeleteDigest == expertDeleteDigest ? "equal" : "DIFFER");
    std::fflush(stdout);
    // Frees the space before the next size writes its own file.
    QFile::remove(csv);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QList<qint64> sizes{200000, 1000000};
    int runs = 3;
    bool walk = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // A given list replaces the default sizes rather than adding to them. An option that needs
        // a value but stands last on the command line matches no branch and is ignored.
        if (args.at(i) == QLatin1String("--rows") && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &n : args.at(++i).split(QLatin1Char(',')))
                sizes.append(n.toLongLong());
        } else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = args.at(++i).toInt();
        } else if (args.at(i) == QLatin1String("--walk")) {
            walk = true;
        }
    }
    // Holds the template, the databases and the generated files, and removes them all when main
    // returns.
    QTemporaryDir dir;
    const QString emptyDb = dir.filePath(QStringLiteral("empty.db"));
    if (!makeTemplate(emptyDb))
        return 1;
    std::printf("contacts file import and deletion of every contact, on the campaign manager's worker, "
                "beside an expert C-API program; min / median / max of %d runs\n",
                runs);
    for (qint64 rows : sizes)
        measure(dir.path(), emptyDb, rows, runs);
    if (walk)
        measure(dir.path(), emptyDb, 1850000, 1);
    return 0;
}
