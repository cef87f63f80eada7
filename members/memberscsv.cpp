/*
 * Streams one group's members from SQLite into a CSV, holding only a text buffer in memory.
 * `write` opens a read-only connection, counts the rows, then hands `ExportFiles::writeAtomically`
 * a lambda that steps the row statement, turns each cell into text and flushes the buffer as it
 * fills. That lambda returns false to abandon the file and leaves the reason in the shared
 * `outcome`, which `write` completes afterwards. `Reader` owns the SQLite handles, so every early
 * return releases them.
 */
#include "memberscsv.h"

#include "database/database.h"
#include "exportfiles.h"
#include "fileexporter.h"

#include <QDebug>
#include <QFileDevice>
#include <limits>
#include <sqlite3.h>

namespace MembersCsv {

namespace {

// Also how often the row loop looks at `cancelled`: a stop request waits for up to this many rows.
constexpr qint64 kRowsPerProgress = 500;
constexpr qsizetype kFlushBytes = 256 * 1024;

// A closed connection, and the statements on it finalized, whichever way the export ends.
struct Reader
{
    sqlite3 *connection = nullptr;
    sqlite3_stmt *count = nullptr;
    sqlite3_stmt *rows = nullptr;
    // The statements go first, because `sqlite3_close` refuses a connection that still has
    // unfinalized ones. Finalizing null does nothing, so a return before either was prepared needs
    // no check.
    ~Reader()
    {
        sqlite3_finalize(count);
        sqlite3_finalize(rows);
        if (connection) {
            sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(connection);
        }
    }
    // A failed open normally still leaves a handle that carries the message; it is null only when
    // SQLite could not allocate one.
    QString error() const
    {
        return connection ? QString::fromUtf8(sqlite3_errmsg(connection)) : QStringLiteral("out of memory");
    }
    // The chat id must be parameter 1 of the statement. Its length is passed in bytes, so 10
    // UTF-16 units give 20, and `SQLITE_TRANSIENT` makes SQLite keep its own copy.
    bool prepare(const QByteArray &sql, sqlite3_stmt **statement, const QString &chatId) const
    {
        if (sqlite3_prepare_v2(connection, sql.constData(), int(sql.size()), statement, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_text16(*statement, 1, chatId.utf16(), int(chatId.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
        return true;
    }
};

// A text column as the member list's JSON rows give it to the exports: a text (or a blob's
// UTF-8), anything else empty.
QString textCell(sqlite3_stmt *statement, int column)
{
    const int type = sqlite3_column_type(statement, column);
    if (type != SQLITE_TEXT && type != SQLITE_BLOB)
        return QString();
    const char *bytes = static_cast<const char *>(sqlite3_column_blob(statement, column));
    // The explicit length keeps a zero byte inside the text from ending it early.
    return QString::fromUtf8(bytes, sqlite3_column_bytes(statement, column));
}

// A whole column as a 32-bit integer: a number that is not one is 0.
QString integerCell(sqlite3_stmt *statement, int column)
{
    const int type = sqlite3_column_type(statement, column);
    qint64 value = 0;
    if (type == SQLITE_INTEGER) {
        value = sqlite3_column_int64(statement, column);
    } else if (type == SQLITE_FLOAT) {
        const double real = sqlite3_column_double(statement, column);
        // A real counts only when it has no fraction: 3.0 gives 3, 2.5 gives 0.
        value = real == qint64(real) ? qint64(real) : 0;
    }
    // Out of range becomes 0 instead of wrapping: 3000000000 is written as 0.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        value = 0;
    return QString::number(value);
}

} // namespace

const QStringList &header()
{
    static const QStringList names = [] {
        QStringList header;
        // Each place indexes the member list's column table here and the result columns in
        // `write`, so the query must return its columns in that table's order.
        for (const int place : kColumns)
            header.append(QString::fromLatin1(Db::MemberList::kColumns[place].name));
        return header;
    }();
    return names;
}

Outcome write(const QString &databasePath, const QString &chatId, const QString &path,
              const std::atomic_bool &cancelled, const Progress &progress)
{
    Outcome outcome;
    outcome.path = FileExporter::normalizeExportPath(path, QStringLiteral(".csv"));
    if (outcome.path.isEmpty()) {
        outcome.error = QStringLiteral("no file to write");
        return outcome;
    }
    Reader reader;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &reader.connection, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        outcome.error = reader.error();
        return outcome;
    }
    sqlite3_busy_timeout(reader.connection, 5000);
    // The count and the rows from one snapshot of the file, so that the progress ends at its total.
    const QByteArray rowsSql = Database::usersWithRolesSql();
    // `BEGIN` alone reads nothing; the snapshot starts with the count's first step and lasts until
    // `Reader` commits.
    if (sqlite3_exec(reader.connection, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        !reader.prepare("SELECT COUNT(*) FROM (" + rowsSql + ")", &reader.count, chatId) ||
        sqlite3_step(reader.count) != SQLITE_ROW) {
        outcome.error = reader.error();
        return outcome;
    }
    const qint64 total = sqlite3_column_int64(reader.count, 0);
    if (total == 0) {
        outcome.empty = true;
        return outcome;
    }
    if (!reader.prepare(rowsSql, &reader.rows, chatId)) {
        outcome.error = reader.error();
        return outcome;
    }
    if (progress)
        progress(0, total);

    const auto content = [&](QFileDevice &file) {
        QByteArray text("\xEF\xBB\xBF");
        // The spare room beyond the flush limit takes the line that crosses it, so the buffer
        // seldom has to grow.
        text.reserve(kFlushBytes + 4096);
        const auto writeLine = [&text](const QStringList &cells) {
            for (qsizetype i = 0; i < cells.size(); ++i) {
                if (i > 0)
                    text += ',';
                text += FileExporter::escapeCsvCell(cells.at(i)).toUtf8();
            }
            text += '\n';
        };
        const auto flush = [&] {
            // A short write counts as a failure, just like -1.
            if (file.write(text) != text.size()) {
                outcome.error = file.errorString();
                qWarning().noquote() << "[FileExporter] CSV stream failed:" << outcome.path << outcome.error;
                return false;
            }
            // Resizing to zero, unlike `clear()`, keeps the reserved memory for the next block.
            text.resize(0);
            return true;
        };
        writeLine(header());
        QStringList cells;
        int step;
        while ((step = sqlite3_step(reader.rows)) == SQLITE_ROW) {
            cells.clear();
            for (const int place : kColumns)
                cells.append(Db::MemberList::kColumns[place].whole ? integerCell(reader.rows, place)
                                                                   : textCell(reader.rows, place));
            writeLine(cells);
            ++outcome.rows;
            if (text.size() >= kFlushBytes && !flush())
                return false;
            if (outcome.rows % kRowsPerProgress == 0) {
                // With 1,200 rows, this point is reached at 500 and 1,000; the call after the
                // commit reports 1,200.
                if (cancelled) {
                    outcome.cancelled = true;
                    return false;
                }
                if (progress)
                    progress(outcome.rows, total);
            }
        }
        // The loop also ends on a read error; without this check a partial list would be committed
        // as complete.
        if (step != SQLITE_DONE) {
            outcome.error = reader.error();
            qWarning().noquote() << "[FileExporter] Members read failed:" << outcome.path << outcome.error;
            return false;
        }
        // Asked to stop after the last row: still nothing is written.
        if (cancelled) {
            outcome.cancelled = true;
            return false;
        }
        // Writes what is left below the flush limit; an empty buffer passes as 0 of 0 bytes.
        return flush();
    };
    if (!ExportFiles::writeAtomically(
            outcome.path, content,
            {"[FileExporter] Cannot open CSV for atomic write:", nullptr, "[FileExporter] Cannot commit CSV:"})) {
        // The lambda records its own failures, so an empty error without a cancel means that
        // opening or committing the file failed.
        if (outcome.error.isEmpty() && !outcome.cancelled)
            outcome.error = QStringLiteral("the file could not be written");
        return outcome;
    }
    if (progress)
        progress(outcome.rows, total);
    qDebug().noquote() << "[FileExporter] Saved atomically:" << outcome.path;
    outcome.ok = true;
    return outcome;
}

} // namespace MembersCsv
