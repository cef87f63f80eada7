/*
 * Records the statements that one SQLite connection runs, with their bound values, and runs them
 * again on a given connection. The trace callback splits each execution into its SQL text, stored
 * once per distinct text, and typed values found by lining that text up with its expanded form.
 * Entries address texts, values and bytes by index and offset, and marks cut the entries into
 * units. A replay binds, steps and resets the prepared texts entry by entry. The remaining code
 * supplies what a replay runs on: a copy of the database and a connection opened with settings
 * read off another one.
 */
#include "statementreplay.h"

#include "database/walcheckpointer.h"

#include <QTextStream>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sqlite3.h>

namespace {

bool identifierChar(char c)
{
    // Bytes with the high bit set are parts of UTF-8 sequences, which SQLite accepts in names.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (static_cast<unsigned char>(c) & 0x80);
}

// The length of the quoted run or comment that starts at text (0 when none starts there).
int skippedRun(const char *text)
{
    // A parameter sign inside a literal, a quoted name or a comment is plain text, so
    // parseValues() has to step over such runs whole.
    const char open = text[0];
    if (open == '\'' || open == '"' || open == '`' || open == '[') {
        const char close = open == '[' ? ']' : open;
        int i = 1;
        while (text[i]) {
            if (text[i] == close) {
                // A doubled quote stands for one quote and does not end the run: 'it''s' is a
                // single run of 7 characters. Brackets have no such escape, so the first ] closes
                // them.
                if (close != ']' && text[i + 1] == close) {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        // An unclosed run reaches to the terminating zero and not past it, so the caller can add
        // the length without leaving the text.
        return i;
    }
    if (open == '-' && text[1] == '-') {
        int i = 2;
        while (text[i] && text[i] != '\n')
            ++i;
        return i;
    }
    if (open == '/' && text[1] == '*') {
        const char *end = std::strstr(text + 2, "*/");
        return end ? int(end - text) + 2 : int(std::strlen(text));
    }
    return 0;
}

// The length of the host parameter that starts at text ("?", "?7", ":name", "@name", "$name").
int parameterLength(const char *text)
{
    if (text[0] == '?') {
        int i = 1;
        while (text[i] >= '0' && text[i] <= '9')
            ++i;
        return i;
    }
    // A sign with no name character after it gives 0, and parseValues() then takes it as one plain
    // character.
    if ((text[0] == ':' || text[0] == '@' || text[0] == '$') && identifierChar(text[1])) {
        int i = 1;
        while (identifierChar(text[i]))
            ++i;
        return i;
    }
    return 0;
}

} // namespace

// ---- recording ----

StatementRecording::~StatementRecording()
{
    stop();
}

// SQLite holds a raw pointer to this object until stop(), so the object must stay at its address
// while recording, and stop() or the destructor must run before the connection is closed. Starting
// again leaves earlier entries in place; clear() drops them.
void StatementRecording::start(sqlite3 *db)
{
    stop();
    m_db = db;
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementRecording::onTrace, this);
}

void StatementRecording::stop()
{
    if (m_db)
        sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
    m_db = nullptr;
}

// Everything goes together: entries index into the texts, values and bytes, and marks are counts
// of entries, so emptying one list alone would leave the others pointing at nothing.
void StatementRecording::clear()
{
    m_texts.clear();
    m_textIndex.clear();
    m_entries.clear();
    m_values.clear();
    m_bytes.clear();
    m_marks.clear();
    m_unparsed = 0;
}

// Ends a unit at the current entry count. With marks 3 and 7, the first unit is entries 0 to 2 and
// the second is entries 3 to 6.
void StatementRecording::mark()
{
    m_marks.append(int(m_entries.size()));
}

int StatementRecording::onTrace(unsigned type, void *context, void *statement, void *text)
{
    if (type == SQLITE_TRACE_STMT)
        static_cast<StatementRecording *>(context)->record(static_cast<sqlite3_stmt *>(statement),
                                                           static_cast<const char *>(text));
    return 0;
}

void StatementRecording::record(sqlite3_stmt *statement, const char *text)
{
    // A trigger's program, or a statement run inside another one: part of the statement that
    // started it.
    if (!text || std::strncmp(text, "--", 2) == 0)
        return;
    // This text belongs to the statement and is not freed here, while the expanded text is
    // allocated for the caller and goes back through sqlite3_free() below.
    const char *own = sqlite3_sql(statement);
    char *expanded = sqlite3_expanded_sql(statement);
    Entry entry;
    entry.firstValue = int(m_values.size());
    if (own && expanded && parseValues(statement, own, expanded)) {
        const QByteArray key(own);
        auto it = m_textIndex.constFind(key);
        if (it == m_textIndex.constEnd()) {
            it = m_textIndex.insert(key, int(m_texts.size()));
            m_texts.append(key);
        }
        entry.text = it.value();
        entry.valueCount = int(m_values.size()) - entry.firstValue;
    } else {
        // Parsing can fail after some values were appended. They are cut off again, since the next
        // entry's values must start where this one's would have. The entry keeps its whole
        // expanded text instead and is prepared afresh at each replay.
        m_values.resize(entry.firstValue);
        entry.unparsed = true;
        const QByteArray whole(expanded ? expanded : own ? own : "");
        entry.expandedAt = m_bytes.size();
        entry.expandedLength = int(whole.size());
        m_bytes.append(whole);
        ++m_unparsed;
    }
    sqlite3_free(expanded);
    m_entries.append(entry);
}

// Lines the statement's own text up with its expanded text (the same text with every host
// parameter replaced by its value as SQLite writes it) and keeps each value.
bool StatementRecording::parseValues(sqlite3_stmt *statement, const char *text, const char *expanded)
{
    const char *t = text;
    const char *e = expanded;
    // Follows SQLite's numbering: a bare ? gets one more than the largest index so far. In "?5, ?"
    // the first parameter is 5 and the second is 6.
    int nextIndex = 1;
    while (*t) {
        int run = skippedRun(t);
        bool parameter = false;
        if (run == 0) {
            run = parameterLength(t);
            parameter = run > 0;
        }
        if (run == 0)
            run = 1;
        if (!parameter) {
            // Outside parameters both texts must agree byte for byte; a difference means they are
            // no longer lined up and no value after it could be relied on.
            if (std::strncmp(t, e, size_t(run)) != 0)
                return false;
            t += run;
            e += run;
            continue;
        }
        // The meaning of number depends on the type: the value itself for an integer, an offset
        // into m_bytes for text and blobs, and a size for a zeroblob. Offsets stay valid when
        // m_bytes grows and moves, where pointers would not.
        Value value;
        if (t[0] == '?')
            value.index = run > 1 ? std::atoi(t + 1) : nextIndex;
        else
            value.index = sqlite3_bind_parameter_index(statement, QByteArray(t, run).constData());
        if (value.index < 1)
            return false;
        nextIndex = std::max(nextIndex, value.index + 1);
        t += run;
        if (std::strncmp(e, "NULL", 4) == 0) {
            value.type = Value::Null;
            e += 4;
        } else if (e[0] == '\'') {
            value.type = Value::Text;
            value.number = m_bytes.size();
            ++e;
            while (*e) {
                if (e[0] == '\'') {
                    // SQLite doubles quotes inside a text value. Of each pair one is skipped and
                    // one kept, so 'it''s' is stored as the 4 bytes it's, and a single quote ends
                    // the value.
                    if (e[1] != '\'')
                        break;
                    ++e;
                }
                m_bytes.append(e[0]);
                ++e;
            }
            if (*e != '\'')
                return false;
            ++e;
            value.length = int(m_bytes.size() - value.number);
        } else if ((e[0] == 'x' || e[0] == 'X') && e[1] == '\'') {
            value.type = Value::Blob;
            value.number = m_bytes.size();
            e += 2;
            const char *end = std::strchr(e, '\'');
            if (!end)
                return false;
            m_bytes.append(QByteArray::fromHex(QByteArray(e, int(end - e))));
            value.length = int(m_bytes.size() - value.number);
            e = end + 1;
        } else if (std::strncmp(e, "zeroblob(", 9) == 0) {
            value.type = Value::ZeroBlob;
            char *end = nullptr;
            // Only the size is kept: zeroblob(16) stores the number 16 and adds nothing to
            // m_bytes.
            value.number = std::strtoll(e + 9, &end, 10);
            if (!end || *end != ')')
                return false;
            e = end + 1;
        } else {
            char *intEnd = nullptr;
            char *realEnd = nullptr;
            // Both parsers read the same spot, and the one that gets further decides. For 42 both
            // stop after two characters, so it is an integer; for 4.5 the integer parser stops
            // after one and the other after three, so it is a real.
            const long long integer = std::strtoll(e, &intEnd, 10);
            const double real = std::strtod(e, &realEnd);
            if (realEnd == e)
                return false;
            if (intEnd == realEnd) {
                value.type = Value::Integer;
                value.number = integer;
            } else {
                value.type = Value::Real;
                value.real = real;
            }
            e = realEnd;
        }
        m_values.append(value);
    }
    // Text left over in the expanded form also means that the two did not line up.
    return *e == '\0';
}

QList<QPair<int, QByteArray>> StatementRecording::frequencies() const
{
    QHash<QByteArray, int> counts;
    // BENCH_FULLSQL=1: whole texts, for EXPLAIN.
    const qsizetype shown = qEnvironmentVariableIsSet("BENCH_FULLSQL") ? std::numeric_limits<qsizetype>::max() : 70;
    for (const Entry &entry : m_entries) {
        const QByteArray text =
            entry.unparsed ? m_bytes.mid(entry.expandedAt, entry.expandedLength) : m_texts.at(entry.text);
        // The cut comes before the whitespace is simplified, so statements that share their first
        // 70 bytes are counted as one.
        ++counts[text.left(shown).simplified()];
    }
    QList<QPair<int, QByteArray>> ranked;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        ranked.append({it.value(), it.key()});
    // Pairs compare by count first, so the most frequent come first; equal counts are ordered by
    // text, descending.
    std::sort(ranked.begin(), ranked.end(), std::greater<>());
    return ranked;
}

// ---- replay ----

StatementReplay::StatementReplay(const StatementRecording &recording, sqlite3 *db) : m_recording(recording), m_db(db)
{
    // Slots match the recording's texts by index. A text that cannot be prepared yet, such as one
    // on a table that an earlier entry creates, leaves its slot null, and runEntry() tries again
    // when it is reached.
    m_statements.fill(nullptr, recording.m_texts.size());
    for (int i = 0; i < recording.m_texts.size(); ++i)
        sqlite3_prepare_v2(db, recording.m_texts.at(i).constData(), -1, &m_statements[i], nullptr);
}

// Has to run before the connection is closed, because sqlite3_close() refuses while prepared
// statements remain.
StatementReplay::~StatementReplay()
{
    for (sqlite3_stmt *statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
}

// Runs units from up to but not including to, counted from 0. With marks 3, 7 and 12, runUnits(1,
// 3) runs entries 3 to 11. The value of to must lie between 1 and the number of marks.
void StatementReplay::runUnits(int from, int to)
{
    const QList<int> &marks = m_recording.m_marks;
    const int first = from <= 0 ? 0 : marks.at(from - 1);
    const int last = marks.at(to - 1);
    for (int entry = first; entry < last; ++entry)
        runEntry(entry);
}

// Ignores the marks, so it also runs entries recorded after the last one, which belong to no unit.
void StatementReplay::runAll()
{
    for (int entry = 0; entry < m_recording.m_entries.size(); ++entry)
        runEntry(entry);
}

void StatementReplay::runEntry(int index)
{
    const StatementRecording::Entry &entry = m_recording.m_entries.at(index);
    if (entry.unparsed) {
        // The stored texts follow each other without terminators, so the length has to be passed
        // to the prepare call.
        const QByteArray text = m_recording.m_bytes.mid(entry.expandedAt, entry.expandedLength);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement, nullptr) == SQLITE_OK && statement)
            step(statement);
        sqlite3_finalize(statement);
        return;
    }
    // A reference to the slot, so a statement prepared late is kept for later entries and
    // finalized by the destructor.
    sqlite3_stmt *&statement = m_statements[entry.text];
    if (!statement) {
        ++m_latePrepared;
        if (sqlite3_prepare_v2(m_db, m_recording.m_texts.at(entry.text).constData(), -1, &statement, nullptr) !=
                SQLITE_OK ||
            !statement) {
            ++m_failedSteps;
            if (m_firstFailure.isEmpty())
                m_firstFailure = QString::fromUtf8(sqlite3_errmsg(m_db));
            return;
        }
    }
    // Text and blobs are bound with SQLITE_STATIC, without a copy, so these bytes must not move or
    // change until the bindings are cleared below.
    const char *bytes = m_recording.m_bytes.constData();
    for (int v = entry.firstValue; v < entry.firstValue + entry.valueCount; ++v) {
        const StatementRecording::Value &value = m_recording.m_values.at(v);
        switch (value.type) {
        case StatementRecording::Value::Null:
            sqlite3_bind_null(statement, value.index);
            break;
        case StatementRecording::Value::Integer:
            sqlite3_bind_int64(statement, value.index, value.number);
            break;
        case StatementRecording::Value::Real:
            sqlite3_bind_double(statement, value.index, value.real);
            break;
        case StatementRecording::Value::Text:
            sqlite3_bind_text(statement, value.index, bytes + value.number, value.length, SQLITE_STATIC);
            break;
        case StatementRecording::Value::Blob:
            sqlite3_bind_blob(statement, value.index, bytes + value.number, value.length, SQLITE_STATIC);
            break;
        case StatementRecording::Value::ZeroBlob:
            sqlite3_bind_zeroblob(statement, value.index, int(value.number));
            break;
        }
    }
    step(statement);
    // SQLite refuses new bindings on a statement that was stepped and not reset. Clearing them
    // drops the pointers into the recording's bytes and keeps values from carrying over to the
    // next entry.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

void StatementReplay::step(sqlite3_stmt *statement)
{
    int rc;
    const int columns = sqlite3_column_count(statement);
    // Drains all rows and reads each column by its type, so a replay includes the cost of fetching
    // the values. For text and blobs the pointer is asked for before the length, because fetching
    // may convert the value and change its size.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER:
                m_sink += sqlite3_column_int64(statement, c);
                break;
            case SQLITE_FLOAT:
                m_sink += qint64(sqlite3_column_double(statement, c));
                break;
            case SQLITE_TEXT:
                m_sink += sqlite3_column_text(statement, c) ? sqlite3_column_bytes(statement, c) : 0;
                break;
            case SQLITE_BLOB:
                m_sink += sqlite3_column_blob(statement, c) ? sqlite3_column_bytes(statement, c) : 0;
                break;
            default:
                break;
            }
        }
    }
    // The loop ends on anything but a row, and only SQLITE_DONE is success. Each failure is
    // counted, but just the first message is kept, read before a later call on the connection can
    // replace it.
    if (rc != SQLITE_DONE) {
        ++m_failedSteps;
        if (m_firstFailure.isEmpty())
            m_firstFailure = QString::fromUtf8(sqlite3_errmsg(m_db)) + QStringLiteral(" in ") +
                             QString::fromUtf8(sqlite3_sql(statement)).left(100);
    }
}

// ---- the raw connection ----

namespace {

// Returning 0 lets the commit go on; any other value would make SQLite turn it into a rollback.
int wakeCheckpointer(void *checkpointer)
{
    static_cast<WalCheckpointer *>(checkpointer)->noteCommit();
    return 0;
}

} // namespace

RawConnection::RawConnection() = default;

RawConnection::~RawConnection()
{
    close();
}

ConnectionSettings ConnectionSettings::of(sqlite3 *db, bool checkpointerRunning)
{
    ConnectionSettings settings;
    // busy_timeout first, so that the others wait for a lock as the program's would.
    for (const char *name : {"busy_timeout", "foreign_keys", "journal_mode", "synchronous", "temp_store", "cache_size",
                             "wal_autocheckpoint", "journal_size_limit", "mmap_size"}) {
        const QByteArray value = Replay::pragma(db, name);
        if (!value.isEmpty())
            settings.pragmas.append({name, value});
    }
    settings.checkpointer = checkpointerRunning;
    return settings;
}

bool RawConnection::open(const QString &path, const ConnectionSettings &settings)
{
    close();
    // Even a failed open normally leaves a handle in m_db; the next close() or the destructor
    // releases it.
    if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK)
        return false;
    QStringList applied;
    for (const auto &[name, value] : settings.pragmas) {
        const QByteArray statement = "PRAGMA " + name + " = " + value;
        sqlite3_exec(m_db, statement.constData(), nullptr, nullptr, nullptr);
        // SQLite can ignore or adjust a setting without an error, so the value is read back, and
        // m_settings describes what is in force and not what was asked for.
        const QByteArray now = Replay::pragma(m_db, name.constData());
        applied << QString::fromUtf8(name + ' ' + now);
    }
    m_settings = applied.join(QStringLiteral(", "));
    if (settings.checkpointer) {
        m_checkpointer = std::make_unique<WalCheckpointer>();
        if (m_checkpointer->start(path)) {
            sqlite3_commit_hook(m_db, wakeCheckpointer, m_checkpointer.get());
            m_settings += QStringLiteral("; the log folded by a checkpointer thread of its own, as the program's");
        } else {
            m_checkpointer.reset();
            m_settings += QStringLiteral("; NO checkpointer thread (it did not start)");
        }
    } else {
        m_settings += QStringLiteral("; checkpoints by its commits at that bound, as the program's connection");
    }
    return true;
}

// The order matters: the commit hook holds a raw pointer to the checkpointer, so it is removed
// before the checkpointer is destroyed, and the connection goes last. Prepared statements on it
// must be finalized beforehand. Calling this again does nothing, as both pointers are null by
// then.
void RawConnection::close()
{
    if (m_db)
        sqlite3_commit_hook(m_db, nullptr, nullptr);
    m_checkpointer.reset();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

namespace Replay {

// Replaces whatever database the file at path already holds.
bool copyDatabase(sqlite3 *db, const QString &path)
{
    sqlite3 *target = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &target) != SQLITE_OK) {
        sqlite3_close(target);
        return false;
    }
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", db, "main");
    // A page count of -1 copies everything in one step, so any result but SQLITE_DONE, a busy or
    // locked database included, is a failure.
    bool ok = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
    // The finish call stands before ok so that it runs after a failed step too and releases the
    // backup; on a null backup it does nothing.
    ok = sqlite3_backup_finish(backup) == SQLITE_OK && ok;
    // The copy keeps the program's log mode: WAL is a property of the file.
    ok = ok && sqlite3_exec(target, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(target);
    if (!ok)
        QTextStream(stderr) << "copying the database to " << path << " failed\n";
    return ok;
}

// Returns the first column of the first row, or an empty array when the statement fails or gives
// no row. The text is copied before the finalize, which ends the life of SQLite's own buffer.
QByteArray pragma(sqlite3 *db, const char *name)
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray sql = QByteArray("PRAGMA ") + name;
    QByteArray value;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return value;
}

} // namespace Replay
