// The phone import's two costs. First, 100,000 phone lines read into canonical numbers from a
// vCard file and from a CSV file, beside a raw pass doing the work no reader can skip (see
// rawPass). Second, a file of 50,000 numbers imported against a 20,000-entry
// address book through the campaign manager, its chunks on the event loop, beside raw SQLite
// writing the same rows with the same savepoints on a copy of the same file; the largest gap
// the window's event loop saw during the import is printed beside it.

#include "accounts/accountmanager.h"
#include "campaigns/campaignmanager.h"
#include "campaigns/campaignphone.h"
#include "campaigns/phonefilereader.h"
#include "database/database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>
#include <utility>

namespace {

// Counts numbers rather than lines of text: the vCard file spends five lines on each number,
// 500,000 in all, while the CSV file has 100,000 rows and a header.
constexpr int kLines = 100000;
constexpr int kFileNumbers = 50000;
// Keep twice this value within kFileNumbers. prepareFile gives the book the even numbers below 2 *
// kBook, so with 20,000 entries the last is 39,998, still inside the 50,000 numbers of the file.
constexpr int kBook = 20000;

// Pads the index to seven digits, so number(24) is "09120000024". Up to 9,999,999 the result keeps
// eleven digits and differs for each index; the same index therefore names the same phone in the
// files, the book and the stored contacts.
QString number(int i)
{
    return QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0'));
}

QByteArray vcardFile()
{
    QByteArray out;
    for (int i = 0; i < kLines; ++i)
        out += QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:نام %1\r\nTEL;TYPE=CELL:%2\r\nEND:VCARD\r\n")
                   .arg(i)
                   .arg(number(i))
                   .toUtf8();
    return out;
}

// The header row comes on top of the count, so the result holds rows + 1 lines. Row i carries
// number(i), which is what lets prepareFile choose in advance the rows that will match.
QByteArray csvFile(int rows)
{
    QByteArray out = "name,phone\r\n";
    for (int i = 0; i < rows; ++i)
        out += QStringLiteral("نام %1,%2\r\n").arg(i).arg(number(i)).toUtf8();
    return out;
}

// The work no reader can skip, done the plainest way: the file read and decoded, split into
// lines, the name and the number of each line taken (a vCard's FN and TEL lines, a CSV line
// split at its comma), the number's digits put in the canonical +98 form, and one row of both
// kept per number. The reader does more (the encoding found, quotes, the header's columns,
// digits of any script), which is its own cost.
qsizetype rawPass(const QString &path, bool vcard)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The line views below point into this string, so it has to stay alive and unchanged until the
    // loop ends; only the names and digits that are kept get copied out.
    const QString text = QString::fromUtf8(file.readAll());
    QList<PhoneFile::PhoneImportRow> rows;
    QString name;
    // True only for CSV, where the first line containing a comma is dropped as the header.
    bool header = !vcard;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        QStringView number;
        if (vcard) {
            if (line.startsWith(u"FN:")) {
                // The name is held until a TEL line uses it, so FN has to come before TEL within a
                // card, as vcardFile writes it. Two TEL lines in one card would give two rows with
                // the same name.
                name = line.sliced(3).toString();
                continue;
            }
            if (!line.startsWith(u"TEL"))
                continue;
            const qsizetype at = line.indexOf(u':');
            if (at < 0)
                continue;
            number = line.sliced(at + 1);
        } else {
            const qsizetype at = line.indexOf(u',');
            // The comma test comes first, so a line without a comma is skipped without using up
            // the header flag. The exchange returns true once, for the header, and false from then
            // on.
            if (at < 0 || std::exchange(header, false))
                continue;
            name = line.left(at).toString();
            number = line.sliced(at + 1);
        }
        QString digits;
        // The leading 0 gives way to three characters, a net growth of two, so the reserved space
        // covers the replacement.
        digits.reserve(number.size() + 2);
        for (const QChar c : number) {
            if (c >= u'0' && c <= u'9')
                digits.append(c);
        }
        // Only the national form with its leading zero is converted: "09120000024" becomes
        // "+989120000024". Shorter numbers and those starting with another digit yield no row.
        if (digits.size() < 10 || !digits.startsWith(u'0'))
            continue;
        digits.replace(0, 1, QStringLiteral("+98"));
        rows.append({name, digits});
    }
    return rows.size();
}

// Less than that, as the figure was taken before: the bytes already in memory decoded, split
// into lines and the digits of the number field counted, with no row kept.
int digitsPass(const QByteArray &bytes, bool vcard)
{
    const QString text = QString::fromUtf8(bytes);
    int numbers = 0;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (vcard && !line.startsWith(u"TEL"))
            continue;
        // The last separator is used, so digits in the name stay out of the count. The CSV header
        // needs no special case: "phone" has no digits and fails the length test below. A trailing
        // carriage return is not a digit either.
        const qsizetype at = line.lastIndexOf(vcard ? u':' : u',');
        if (at < 0)
            continue;
        QString digits;
        for (QChar c : line.mid(at + 1)) {
            if (c.isDigit())
                digits.append(c);
        }
        numbers += digits.size() >= 10;
    }
    return numbers;
}

// CPU time of the calling thread: on a shared machine a wall-clock gap can be another
// process's turn, this part of it is the event loop's own work.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void parseFigures(const QTemporaryDir &dir)
{
    for (const bool vcard : {true, false}) {
        // The bytes are built before any timer starts, and the file is closed before the first
        // pass, so neither generating nor writing is counted and each reader opens a complete
        // file.
        const QByteArray bytes = vcard ? vcardFile() : csvFile(kLines);
        const QString path = dir.filePath(vcard ? QStringLiteral("lines.vcf") : QStringLiteral("lines.csv"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        QElapsedTimer timer;
        timer.start();
        const qsizetype raw = rawPass(path, vcard);
        const double rawMs = msSince(timer);
        timer.restart();
        const int digits = digitsPass(bytes, vcard);
        const double digitsMs = msSince(timer);
        timer.restart();
        const auto rows = PhoneFile::readPhoneFile(path);
        const double readerMs = msSince(timer);
        std::printf("%-5s %d lines: reader %.1f ms (%lld rows) | raw: file read, decoded, split, name and number "
                    "taken, +98 form, a row each %.1f ms (%lld rows) | %.2fx (goal at most 3x); "
                    "%.2fx of a digits-only pass over the bytes in memory (%.1f ms, %d numbers)\n",
                    vcard ? "vCard" : "CSV", kLines, readerMs, static_cast<long long>(rows.size()), rawMs,
                    static_cast<long long>(raw), readerMs / rawMs, readerMs / digitsMs, digitsMs, digits);
    }
}

bool prepareFile(const QString &path)
{
    // Locals are destroyed in reverse order, so the query, the manager and the accounts go before
    // the Database whose connection they use. All of them are gone by the time main copies the
    // file.
    Database db;
    if (!db.initStorage(path))
        return false;
    AccountManager accounts(&db, db.sqlDatabase());
    if (!accounts.ensureAccountSchema())
        return false;
    CampaignManager manager(db.sqlDatabase());
    if (!manager.initialize())
        return false;
    QSqlQuery q(db.sqlDatabase());
    if (!q.exec(
            QStringLiteral("INSERT INTO communication_accounts(id,name,provider_type,encrypted_credentials,updated_at) "
                           "VALUES(1,'me','rubika_user_account','x','')")))
        return false;
    // One transaction holds both loops, so the 22,000 inserts share a single commit instead of
    // paying for one each.
    db.sqlDatabase().transaction();
    q.prepare(
        QStringLiteral("INSERT INTO personal_contact_cache(account_id,guid,name,phone,updated_at) VALUES(1,?,?,?,0)"));
    // Every other file number is in the book (20,000 of the first 40,000).
    for (int i = 0; i < kBook; ++i) {
        q.addBindValue(QStringLiteral("u0g%1").arg(2 * i));
        q.addBindValue(QStringLiteral("Book %1").arg(2 * i));
        // The book stores the number without a plus sign: number(24) becomes "989120000024". It
        // differs in spelling from the canonical "+98" form, so rawImport compares match keys
        // rather than the stored text.
        q.addBindValue(QStringLiteral("98") + number(2 * i).mid(1));
        if (!q.exec())
            return false;
    }
    // A tenth of the matched numbers are already contacts.
    q.prepare(QStringLiteral("INSERT INTO campaign_contacts(name,phone,created_at,updated_at) VALUES(?,?,'t','t')"));
    // Steps through book indexes, not file numbers: i = 10 stores number(20). That makes 2,000
    // contacts, each of whose numbers is also in the book.
    for (int i = 0; i < kBook; i += 10) {
        q.addBindValue(QStringLiteral("Old %1").arg(i));
        // Stored in normalized form because the lookup in rawImport compares the phone column for
        // exact equality with a normalized number. Another spelling would miss the row and insert
        // a second contact.
        q.addBindValue(CampaignPhone::normalizeCampaignPhone(number(2 * i)));
        if (!q.exec())
            return false;
    }
    return db.sqlDatabase().commit();
}

struct ImportRun
{
    // Runs from just before the import request to the finished signal, so it includes whatever
    // happens before the chunks begin.
    double totalMs = 0;
    // Runs from the progress report with a nonzero total and nothing processed yet to the finished
    // signal. This is the figure main divides by the raw time, since rawImport is also handed rows
    // that were already read.
    double chunksMs = 0;
    double largestGapMs = 0;
    double largestCpuGapMs = 0; // the main thread's own CPU time within one gap
    int imported = 0;
};

// A run that cannot open its storage, initialize or start returns early with its figures still
// zero.
ImportRun throughManager(const QString &dbPath, const QString &filePath)
{
    ImportRun run;
    Database db;
    if (!db.initStorage(dbPath))
        return run;
    CampaignManager manager(db.sqlDatabase());
    if (!manager.initialize())
        return run;
    QEventLoop loop;
    QElapsedTimer gap;
    QElapsedTimer chunks;
    QTimer beat;
    // An idle loop fires about every millisecond, so a gap includes that interval; anything much
    // longer is time during which the loop could not deliver the timer.
    beat.setInterval(1);
    QElapsedTimer since;
    since.start();
    double cpuAtBeat = threadCpuMs();
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double g = msSince(gap);
        const double cpu = threadCpuMs();
        if (g > 20 && qEnvironmentVariableIsSet("BENCH_GAPS"))
            std::fprintf(stderr, "gap %.1f ms (cpu %.1f ms) at %.1f ms\n", g, cpu - cpuAtBeat, msSince(since));
        run.largestGapMs = qMax(run.largestGapMs, g);
        run.largestCpuGapMs = qMax(run.largestCpuGapMs, cpu - cpuAtBeat);
        cpuAtBeat = cpu;
        // Restarted last, so the handler's own work, including the optional printing, is left out
        // of the next wall-clock gap.
        gap.restart();
    });
    QObject::connect(&manager, &CampaignManager::phoneContactsImportProgress, [&](qlonglong, int total, int processed) {
        if (total > 0 && processed == 0) {
            chunks.start();
            if (qEnvironmentVariableIsSet("BENCH_GAPS"))
                std::fprintf(stderr, "job began at %.1f ms\n", msSince(since));
        }
    });
    QObject::connect(&manager, &CampaignManager::phoneContactsImportFinished,
                     [&](qlonglong, bool, const QString &, int imported) {
                         run.imported = imported;
                         run.chunksMs = msSince(chunks);
                         loop.quit();
                     });
    QElapsedTimer timer;
    timer.start();
    // The clocks start before the request because the beat cannot fire until the loop runs. Work
    // done inside the call itself therefore shows up in the first gap as well as in the total.
    gap.start();
    beat.start();
    // Without a started job there may be no finished signal to end the loop, so the function
    // returns rather than waiting.
    if (!manager.importPhoneContactsFromFile(filePath, 1, QStringLiteral("bench"))[QStringLiteral("started")].toBool())
        return run;
    loop.exec();
    run.totalMs = msSince(timer);
    return run;
}

// The same rows, the same chunking and savepoints and the same statements, on SQLite directly.
double rawImport(const QString &dbPath, const QList<PhoneFile::PhoneImportRow> &rows)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(dbPath.toUtf8().constData(), &db) != SQLITE_OK)
        return 0;
    // The pragmas the program's connection runs.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; "
                 "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-20000",
                 nullptr, nullptr, nullptr);
    QElapsedTimer timer;
    timer.start();
    // Maps a match key to the guid. If two book entries share a key, the one read later replaces
    // the earlier.
    QHash<QString, QString> book;
    sqlite3_stmt *read = nullptr;
    sqlite3_prepare_v2(db, "SELECT guid, phone FROM personal_contact_cache WHERE account_id=1", -1, &read, nullptr);
    while (sqlite3_step(read) == SQLITE_ROW)
        book.insert(CampaignPhone::phoneMatchKey(
                        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, 1)))),
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, 0))));
    sqlite3_finalize(read);
    sqlite3_stmt *find = nullptr, *update = nullptr, *insert = nullptr, *endpoint = nullptr;
    // The tests against '' keep an empty phone or guid from matching every contact whose field is
    // empty. Each plain ? is a parameter of its own, so each value is bound twice. Only the first
    // row is stepped to, so the lowest id wins.
    sqlite3_prepare_v2(
        db, "SELECT id FROM campaign_contacts WHERE (?<>'' AND phone=?) OR (?<>'' AND chat_id=?) ORDER BY id LIMIT 2",
        -1, &find, nullptr);
    sqlite3_prepare_v2(db,
                       "UPDATE campaign_contacts SET name=?, phone=?, chat_id=?, segment=?, updated_at=? WHERE id=?",
                       -1, &update, nullptr);
    sqlite3_prepare_v2(
        db,
        "INSERT INTO campaign_contacts(name,phone,chat_id,segment,source_key,tags,created_at,updated_at) "
        "VALUES(?,?,?,?,'phone_contacts_rubika_match','phone-import,rubika-registered',?,?)",
        -1, &insert, nullptr);
    // A contact already linked to this account and chat keeps its row and created_at; only the
    // status and updated_at change.
    sqlite3_prepare_v2(
        db,
        "INSERT INTO contact_endpoints(contact_id,account_id,remote_chat_id,status,created_at,updated_at) "
        "VALUES(?,1,?,'active',?,?) ON CONFLICT(contact_id,account_id,remote_chat_id) "
        "DO UPDATE SET status='active', updated_at=excluded.updated_at",
        -1, &endpoint, nullptr);
    auto text = [](sqlite3_stmt *s, int i, const QByteArray &v) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so temporaries such as the array built
        // from "bench" may go away before the statement is stepped.
        sqlite3_bind_text(s, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    };
    const QByteArray now = "2026-01-01T00:00:00.000Z";
    // Lives across all chunks, so a number repeated anywhere later in the file is skipped and its
    // first row wins, whether or not the book knew it.
    QSet<QString> seen;
    // The 50,000 rows make 500 transactions. The qMin below lets a last chunk be shorter than 100
    // rows.
    for (qsizetype start = 0; start < rows.size(); start += 100) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (qsizetype r = start; r < qMin(rows.size(), start + 100); ++r) {
            const QString phone = CampaignPhone::normalizeCampaignPhone(rows.at(r).phone);
            const QString key = CampaignPhone::phoneMatchKey(phone);
            if (key.isEmpty() || seen.contains(key))
                continue;
            seen.insert(key);
            const auto guid = book.constFind(key);
            if (guid == book.cend())
                continue;
            // Numbered by position within the chunk, from 1: row 250 lies in the chunk starting at
            // 200 and gets phone_import_row_51. A savepoint name cannot be a bound parameter, so
            // the text is built for each row.
            const QByteArray savepoint = "phone_import_row_" + QByteArray::number(r - start + 1);
            sqlite3_exec(db, ("SAVEPOINT " + savepoint).constData(), nullptr, nullptr, nullptr);
            const QByteArray p = phone.toUtf8(), g = guid->toUtf8(), name = rows.at(r).name.toUtf8();
            text(find, 1, p);
            text(find, 2, p);
            text(find, 3, g);
            text(find, 4, g);
            qint64 id = 0;
            if (sqlite3_step(find) == SQLITE_ROW)
                id = sqlite3_column_int64(find, 0);
            // A statement that returned a row must be reset before it is bound again, or the binds
            // for the next number fail. The id is read first because the reset ends access to the
            // row.
            sqlite3_reset(find);
            if (id > 0) {
                text(update, 1, name);
                text(update, 2, p);
                text(update, 3, g);
                text(update, 4, "bench");
                text(update, 5, now);
                sqlite3_bind_int64(update, 6, id);
                sqlite3_step(update);
                sqlite3_reset(update);
            } else {
                text(insert, 1, name);
                text(insert, 2, p);
                text(insert, 3, g);
                text(insert, 4, "bench");
                text(insert, 5, now);
                text(insert, 6, now);
                sqlite3_step(insert);
                sqlite3_reset(insert);
                // Has to be read before the endpoint statement runs, since an insert there would
                // replace the connection's last rowid and the endpoint would no longer get the
                // contact's id.
                id = sqlite3_last_insert_rowid(db);
            }
            sqlite3_bind_int64(endpoint, 1, id);
            text(endpoint, 2, g);
            text(endpoint, 3, now);
            text(endpoint, 4, now);
            sqlite3_step(endpoint);
            sqlite3_reset(endpoint);
            sqlite3_exec(db, ("RELEASE SAVEPOINT " + savepoint).constData(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    const double ms = msSince(timer);
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so these
    // go first; the book query was finalized after its loop.
    for (sqlite3_stmt *s : {find, update, insert, endpoint})
        sqlite3_finalize(s);
    sqlite3_close(db);
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.info=false");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type >= QtWarningMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QTemporaryDir dir;
    parseFigures(dir);

    const QString managerDb = dir.filePath(QStringLiteral("manager.db"));
    const QString rawDb = dir.filePath(QStringLiteral("raw.db"));
    // The copy is taken before either import runs, so both start from the same book and the same
    // 2,000 existing contacts. Importing first would turn the other side's inserts into updates.
    if (!prepareFile(managerDb) || !QFile::copy(managerDb, rawDb)) {
        std::fprintf(stderr, "could not prepare the database\n");
        return 1;
    }
    const QString filePath = dir.filePath(QStringLiteral("numbers.csv"));
    QFile file(filePath);
    file.open(QIODevice::WriteOnly);
    file.write(csvFile(kFileNumbers));
    file.close();
    // Read here, outside any timer, and handed to rawImport; the manager gets the path and reads
    // the file itself.
    const auto rows = PhoneFile::readPhoneFile(filePath);

    const ImportRun run = throughManager(managerDb, filePath);
    const double raw = rawImport(rawDb, rows);
    std::printf("match %d numbers against a %d-entry book: manager %.1f ms (%.1f ms of chunks, %d imported), "
                "raw sqlite3 %.1f ms, ratio %.2fx (goal within 3x)\n",
                kFileNumbers, kBook, run.totalMs, run.chunksMs, run.imported, raw, run.chunksMs / raw);
    std::printf("largest event-loop gap during the import: %.1f ms wall, %.1f ms of the loop's own CPU time "
                "(goal at most 50 ms)\n",
                run.largestGapMs, run.largestCpuGapMs);
    return 0;
}
