#include "statementrows.h"

#include <QJsonDocument>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>
#include <QVariant>
#include <QtMath>
#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace {

// A column's value as the statement holds it on its row. Each sqlite3_column_* call takes the
// connection's lock, and a text read as its type, its bytes and its length took it three times:
// for a list of many thousand rows the locking cost as much as the reading. The value is
// fetched under the lock once and read after it; a statement and its rows are only ever read
// by the thread that steps it, so nothing changes the value in between.
sqlite3_value *columnValue(sqlite3_stmt *statement, int column)
{
    return sqlite3_column_value(statement, column);
}

} // namespace

QString StatementRow::text(int column) const
{
    sqlite3_value *value = columnValue(m_statement, column);
    if (sqlite3_value_type(value) != SQLITE_TEXT)
        return QString();
    // The text as SQLite stores it, UTF-8; what this program writes always is valid UTF-8.
    const auto *chars = reinterpret_cast<const char *>(sqlite3_value_text(value));
    const int bytes = sqlite3_value_bytes(value);
    return chars ? QString::fromUtf8(chars, bytes) : QString();
}

QByteArrayView StatementRow::utf8(int column) const
{
    sqlite3_value *value = columnValue(m_statement, column);
    if (sqlite3_value_type(value) != SQLITE_TEXT)
        return {};
    const auto *chars = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return chars ? QByteArrayView(chars, sqlite3_value_bytes(value)) : QByteArrayView();
}

qint64 StatementRow::whole(int column) const
{
    sqlite3_value *value = columnValue(m_statement, column);
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return sqlite3_value_int64(value);
    case SQLITE_FLOAT:
        return qRound64(sqlite3_value_double(value));
    default:
        return 0;
    }
}

int StatementRow::type(int column) const
{
    return sqlite3_column_type(m_statement, column);
}

qint64 StatementRow::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double StatementRow::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

namespace {

// Appends to a QByteArray through a pointer: a list of many thousand rows is written one key,
// quote and value at a time, and QByteArray's own appends cost more than the writing. Room is
// taken in doubling steps; finish() cuts the array to what was written.
class TextSink
{
public:
    explicit TextSink(QByteArray &bytes) : m_bytes(bytes), m_used(bytes.size()) {}

    char *room(qsizetype count)
    {
        if (m_used + count > m_bytes.size())
            m_bytes.resize(std::max(m_used + count, m_bytes.size() * 2 + 256));
        char *at = m_bytes.data() + m_used;
        m_used += count;
        return at;
    }
    void put(const char *data, qsizetype count)
    {
        if (count > 0)
            std::memcpy(room(count), data, size_t(count));
    }
    void put(QByteArrayView bytes) { put(bytes.data(), bytes.size()); }
    void put(char c) { *room(1) = c; }
    void finish() { m_bytes.resize(m_used); }
    qsizetype used() const { return m_used; }

private:
    QByteArray &m_bytes;
    qsizetype m_used;
};

// Whether text holds a byte that JSON escapes (a control character, a quote or a backslash);
// *ascii is cleared when a byte before the first such one is not ASCII. Eight bytes are
// looked at a time: a list's texts are read by the ten thousand, and a byte at a time the
// look cost as much as writing them.
bool needsEscapes(QByteArrayView text, bool *ascii)
{
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    // Whether any byte of word is zero, or below limit (at most 0x80).
    const auto hasZero = [](quint64 word) { return ((word - ones) & ~word & highs) != 0; };
    const auto hasBelow = [](quint64 word, quint64 limit) { return ((word - ones * limit) & ~word & highs) != 0; };
    quint64 seenHighs = 0;
    const char *at = text.data();
    const char *const end = at + text.size();
    for (; end - at >= 8; at += 8) {
        quint64 word;
        std::memcpy(&word, at, sizeof word);
        if (hasBelow(word, 0x20) || hasZero(word ^ (ones * '"')) || hasZero(word ^ (ones * '\\')))
            break;
        seenHighs |= word & highs;
    }
    *ascii = seenHighs == 0;
    for (; at < end; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (c < 0x20 || c == '"' || c == '\\')
            return true;
        *ascii = *ascii && c < 0x80;
    }
    return false;
}

void writeJson(sqlite3_stmt *statement, int column, TextSink &out)
{
    sqlite3_value *value = columnValue(statement, column);
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, sqlite3_value_int64(value));
        out.put(digits, written.ptr - digits);
        return;
    }
    case SQLITE_FLOAT: {
        const double real = sqlite3_value_double(value);
        out.put(qIsFinite(real) ? QByteArray::number(real, 'g', QLocale::FloatingPointShortest)
                                : QByteArrayLiteral("null"));
        return;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        break;
    default:
        out.put("\"\"", 2);
        return;
    }
    const auto *chars = static_cast<const char *>(sqlite3_value_blob(value));
    QByteArrayView bytes(chars, chars ? sqlite3_value_bytes(value) : 0);
    // Most texts (ids, names, statuses) have nothing to escape: checked in one pass (their
    // UTF-8 only when they are not ASCII) and written whole.
    bool ascii = true;
    const bool escapes = needsEscapes(bytes, &ascii);
    if (!escapes && (ascii || bytes.isValidUtf8())) {
        char *at = out.room(bytes.size() + 2);
        at[0] = '"';
        if (!bytes.isEmpty())
            std::memcpy(at + 1, bytes.data(), size_t(bytes.size()));
        at[bytes.size() + 1] = '"';
        return;
    }
    // Bytes that are not UTF-8 read as Qt reads them (a replacement character each), so that
    // the parser takes every text.
    QByteArray repaired;
    if (!bytes.isValidUtf8()) {
        repaired = QString::fromUtf8(bytes).toUtf8();
        bytes = repaired;
    }
    static const char hex[] = "0123456789abcdef";
    out.put('"');
    qsizetype plain = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.put(bytes.data() + plain, i - plain);
        plain = i + 1;
        if (c == '"' || c == '\\') {
            out.put('\\');
            out.put(char(c));
        } else {
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.put(escaped, sizeof escaped);
        }
    }
    out.put(bytes.data() + plain, bytes.size() - plain);
    out.put('"');
}

// Texts as UTF-16, a null text as the empty text (as Qt's layer binds it here).
void bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    sqlite3_bind_text16(statement, index, text.isNull() ? static_cast<const void *>(u"") : text.utf16(),
                        int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
}

} // namespace

void StatementRow::appendJson(int column, QByteArray &text) const
{
    TextSink out(text);
    writeJson(m_statement, column, out);
    out.finish();
}

sqlite3 *sqliteHandleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
               ? *static_cast<sqlite3 *const *>(handle.constData())
               : nullptr;
}

HandleStatement::HandleStatement(const QSqlDatabase &db, const QString &sql) : m_connection(sqliteHandleOf(db))
{
    if (!m_connection) {
        m_prepareError = QStringLiteral("database is not open");
        return;
    }
    if (sqlite3_prepare16_v2(m_connection, sql.utf16(), int(sql.size() * sizeof(QChar)), &m_statement, nullptr) !=
        SQLITE_OK) {
        m_prepareError = QString::fromUtf8(sqlite3_errmsg(m_connection));
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

HandleStatement::~HandleStatement()
{
    sqlite3_finalize(m_statement);
}

void HandleStatement::bind(int index, const QString &text)
{
    if (m_statement)
        bindText(m_statement, index, text);
}

void HandleStatement::bind(int index, qint64 value)
{
    if (m_statement)
        sqlite3_bind_int64(m_statement, index, value);
}

void HandleStatement::bindUtf8InPlace(int index, QByteArrayView utf8)
{
    if (m_statement)
        sqlite3_bind_text(m_statement, index, utf8.isNull() ? "" : utf8.data(), int(utf8.size()), SQLITE_STATIC);
}

void HandleStatement::bind(int index, const QVariant &value)
{
    if (m_statement)
        StatementRows::bind(m_statement, index, value);
}

int HandleStatement::step()
{
    return m_statement ? sqlite3_step(m_statement) : SQLITE_ERROR;
}

void HandleStatement::reset()
{
    if (m_statement) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
}

QString HandleStatement::errorText() const
{
    if (!m_statement)
        return m_prepareError;
    return QString::fromUtf8(sqlite3_errmsg(m_connection));
}

namespace StatementRows {

void bind(sqlite3_stmt *statement, int index, const QVariant &value)
{
    if (value.isNull()) {
        sqlite3_bind_null(statement, index);
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        sqlite3_bind_int64(statement, index, value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(statement, index, value.toDouble());
        return;
    default:
        bindText(statement, index, value.toString());
        return;
    }
}

bool visit(const QSqlDatabase &db, const char *sql, std::initializer_list<QString> values,
           const std::function<void(const StatementRow &)> &visit)
{
    sqlite3 *connection = sqliteHandleOf(db);
    if (!connection)
        return false;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    int index = 1;
    bool ok = true;
    for (const QString &value : values) {
        ok = ok && sqlite3_bind_text16(statement, index++, value.utf16(), int(value.size() * sizeof(QChar)),
                                       SQLITE_TRANSIENT) == SQLITE_OK;
    }
    int step = SQLITE_DONE;
    const StatementRow row(statement);
    while (ok && (step = sqlite3_step(statement)) == SQLITE_ROW)
        visit(row);
    sqlite3_finalize(statement);
    return ok && step == SQLITE_DONE;
}

namespace {

// A row's JSON object: each column's key comes with its quotes and colon, written once. A key
// marked with a leading '?' is left out of the row where its value is NULL. The members are
// written in the order of their keys, the order an object keeps them in: the parser then
// finds each object already in order instead of sorting its members (equal keys keep their
// columns' order, so the same one wins).
class RowWriter
{
public:
    explicit RowWriter(std::span<const char *const> keys, const JoinedColumn *joined = nullptr,
                       const QHash<QByteArray, QByteArray> *joinedValues = nullptr)
        : m_joined(joined && joinedValues ? joined : nullptr), m_joinedValues(joinedValues)
    {
        m_keys.reserve(qsizetype(keys.size()));
        for (qsizetype column = 0; column < qsizetype(keys.size()); ++column) {
            const char *key = keys[size_t(column)];
            const bool optional = key[0] == '?';
            m_keys.append({QByteArray("\"") + (optional ? key + 1 : key) + "\":", optional, int(column)});
        }
        std::stable_sort(m_keys.begin(), m_keys.end(), [](const Key &a, const Key &b) { return a.text < b.text; });
    }

    void append(sqlite3_stmt *statement, TextSink &out) const
    {
        bool first = true;
        out.put('{');
        for (const Key &key : m_keys) {
            if (key.optional && sqlite3_column_type(statement, key.column) == SQLITE_NULL)
                continue;
            if (!first)
                out.put(',');
            first = false;
            out.put(key.text);
            if (m_joined && key.column == m_joined->column)
                writeJoined(statement, out);
            else
                writeJson(statement, key.column, out);
        }
        out.put('}');
    }

private:
    void writeJoined(sqlite3_stmt *statement, TextSink &out) const
    {
        sqlite3_value *key = columnValue(statement, m_joined->keyColumn);
        if (sqlite3_value_type(key) == SQLITE_TEXT) {
            const auto *chars = reinterpret_cast<const char *>(sqlite3_value_text(key));
            const auto found = m_joinedValues->constFind(QByteArray::fromRawData(chars, sqlite3_value_bytes(key)));
            if (found != m_joinedValues->cend()) {
                out.put(*found);
                return;
            }
        }
        out.put(m_joined->absent);
    }

    const JoinedColumn *m_joined;
    const QHash<QByteArray, QByteArray> *m_joinedValues;
    struct Key
    {
        QByteArray text; // "name": (the closing quote sorts before any character of a name)
        bool optional = false;
        int column = 0;
    };
    QList<Key> m_keys;
};

struct ParsedPiece
{
    QJsonArray rows;
    QString error;
};

ParsedPiece parsedPiece(const QByteArray &text)
{
    QJsonParseError parsed;
    ParsedPiece piece{QJsonDocument::fromJson(text, &parsed).array(), QString()};
    if (parsed.error != QJsonParseError::NoError)
        piece.error = parsed.errorString();
    return piece;
}

// Rows per piece of a long answer. Each piece is parsed by one of a few threads of their own
// (one fewer than the cores the program may run on, one at least, four at most), so that the
// thread that steps the statement, which every row waits for, keeps a core of its own; once
// the statement has stepped to its end that thread parses the pieces not yet begun too.
// Parsing costs more than stepping: waiting for a parser before stepping on left a core idle.
constexpr int kRowsPerPiece = 1000;

size_t parsingThreads()
{
    static const size_t threads = size_t(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
    return threads;
}

// The pieces' texts in the order they were written, parsed by the threads in turn and by the
// writer at the end; each piece's answer is kept at its place.
class PieceParsing
{
public:
    PieceParsing() = default;
    PieceParsing(const PieceParsing &) = delete;
    PieceParsing &operator=(const PieceParsing &) = delete;
    ~PieceParsing() { finish(); }

    void add(QByteArray text)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_texts.push_back(std::move(text));
            m_parsed.emplace_back();
        }
        m_waiting.notify_one();
        if (m_threads.size() < parsingThreads())
            m_threads.emplace_back([this] { parseWhileOpen(); });
    }

    // Parses what no thread has begun on this thread too and waits for the rest: the pieces'
    // answers in their order.
    std::vector<ParsedPiece> finish()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_waiting.notify_all();
        while (parseNext()) {
        }
        for (std::thread &thread : m_threads)
            thread.join();
        m_threads.clear();
        return std::move(m_parsed);
    }

private:
    // Parses the first piece not begun; false when there is none.
    bool parseNext()
    {
        size_t at;
        QByteArray text;
        {
            const std::lock_guard lock(m_mutex);
            if (m_next == m_texts.size())
                return false;
            at = m_next++;
            text = std::move(m_texts[at]);
        }
        ParsedPiece parsed = parsedPiece(text);
        const std::lock_guard lock(m_mutex);
        m_parsed[at] = std::move(parsed);
        return true;
    }

    void parseWhileOpen()
    {
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_waiting.wait(lock, [this] { return m_closed || m_next < m_texts.size(); });
                if (m_next == m_texts.size())
                    return;
            }
            parseNext();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_waiting;
    std::deque<QByteArray> m_texts;
    std::vector<ParsedPiece> m_parsed;
    size_t m_next = 0;
    bool m_closed = false;
    std::vector<std::thread> m_threads;
};

} // namespace

bool jsonText(sqlite3_stmt *statement, std::initializer_list<const char *> keys, QByteArray *text, QString *error)
{
    const RowWriter writer(std::span<const char *const>(keys.begin(), keys.size()));
    text->clear();
    text->reserve(64 * 1024);
    TextSink out(*text);
    out.put('[');
    bool first = true;
    int step = SQLITE_DONE;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!first)
            out.put(',');
        first = false;
        writer.append(statement, out);
    }
    out.put(']');
    out.finish();
    if (step != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement)));
        return false;
    }
    return true;
}

namespace {

// Steps the statement to its end, writing its rows as JSON text, and answers them parsed in
// statement order, in pieces of kRowsPerPiece rows (the last one shorter); seen runs at each
// row while the statement is on it, stepped once its last row is read. Built one key at a
// time, or as copies of one object with their values set in place, ten thousand objects cost
// more than text parsed. Parsing costs more than the statement, so a long answer is parsed in
// pieces on other threads while the statement steps on (PieceParsing). With joined, its table
// is read once the statement is on its first row.
template <typename Seen, typename Stepped>
bool parsedPieces(sqlite3_stmt *statement, std::span<const char *const> keys, const Seen &seen, const Stepped &stepped,
                  std::vector<QJsonArray> *pieces, QString *error, const JoinedColumn *joined = nullptr)
{
    QHash<QByteArray, QByteArray> joinedValues;
    const RowWriter writer(keys, joined, &joinedValues);
    PieceParsing parsing;
    QString failure;
    QByteArray piece;
    int pieceRows = 0;
    int step = SQLITE_DONE;
    bool first = true;
    {
        auto out = std::make_unique<TextSink>(piece);
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            if (first && joined && joined->read && !joined->read(&joinedValues, &failure))
                break;
            first = false;
            out->put(pieceRows == 0 ? '[' : ',');
            writer.append(statement, *out);
            seen();
            if (++pieceRows == kRowsPerPiece) {
                out->put(']');
                out->finish();
                // A piece's text is about as long as the one before it.
                const qsizetype pieceBytes = piece.size() + piece.size() / 8;
                parsing.add(std::move(piece));
                piece = QByteArray();
                piece.reserve(pieceBytes);
                out = std::make_unique<TextSink>(piece);
                pieceRows = 0;
            }
        }
        if (pieceRows == 0)
            out->put('[');
        out->put(']');
        out->finish();
    }
    if (!failure.isEmpty()) {
        *error = failure;
        return false;
    }
    const QString stepFailure =
        step != SQLITE_DONE ? QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement))) : QString();
    // The last piece is parsed on another thread too, while this one does what the rows need
    // once they are all read (their order), and then helps with what is left. The pieces are
    // waited for even when a step failed: their threads read their own text only.
    if (pieceRows > 0)
        parsing.add(std::move(piece));
    if (stepFailure.isEmpty())
        stepped();
    for (ParsedPiece &parsed : parsing.finish()) {
        if (!parsed.error.isEmpty() && failure.isEmpty())
            failure = parsed.error;
        pieces->push_back(std::move(parsed.rows));
    }
    if (!stepFailure.isEmpty())
        failure = stepFailure;
    if (!failure.isEmpty()) {
        *error = failure;
        return false;
    }
    return true;
}

} // namespace

bool jsonRows(sqlite3_stmt *statement, std::span<const char *const> keys, QJsonArray *rows, QString *error)
{
    std::vector<QJsonArray> pieces;
    if (!parsedPieces(
            statement, keys, [] {}, [] {}, &pieces, error))
        return false;
    // The pieces' objects are shared, not copied.
    QJsonArray joined = pieces.empty() ? QJsonArray() : pieces.front();
    for (size_t i = 1; i < pieces.size(); ++i) {
        for (const QJsonValue &value : std::as_const(pieces[i]))
            joined.append(value);
    }
    *rows = joined;
    return true;
}

RowOrder::RowOrder(std::span<const int> columns) : m_columns(columns.begin(), columns.end())
{
}

void RowOrder::add(sqlite3_stmt *statement)
{
    for (const int column : m_columns) {
        Value value;
        sqlite3_value *held = columnValue(statement, column);
        switch (sqlite3_value_type(held)) {
        case SQLITE_INTEGER:
            value.rank = 1;
            value.integer = sqlite3_value_int64(held);
            break;
        case SQLITE_FLOAT:
            value.rank = 1;
            value.whole = false;
            value.real = sqlite3_value_double(held);
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const bool text = sqlite3_value_type(held) == SQLITE_TEXT;
            const void *data = text ? static_cast<const void *>(sqlite3_value_text(held)) : sqlite3_value_blob(held);
            value.rank = text ? 2 : 3;
            value.at = m_bytes.size();
            value.size = sqlite3_value_bytes(held);
            m_bytes.append(static_cast<const char *>(data), value.size);
            break;
        }
        default:
            break;
        }
        m_values.push_back(value);
    }
    ++m_rows;
}

int RowOrder::compare(const Value &a, const Value &b) const
{
    if (a.rank != b.rank)
        return a.rank < b.rank ? -1 : 1;
    if (a.rank == 1) {
        if (a.whole && b.whole)
            return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
        const long double x = a.whole ? (long double)a.integer : (long double)a.real;
        const long double y = b.whole ? (long double)b.integer : (long double)b.real;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.rank == 0)
        return 0;
    const int c = std::memcmp(m_bytes.constData() + a.at, m_bytes.constData() + b.at, size_t(std::min(a.size, b.size)));
    if (c != 0)
        return c;
    return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
}

std::vector<int> RowOrder::sorted() const
{
    const size_t width = m_columns.size();
    std::vector<int> rows(static_cast<size_t>(m_rows));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = int(i);
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        for (size_t k = 0; k < width; ++k) {
            if (const int c = compare(m_values[size_t(a) * width + k], m_values[size_t(b) * width + k]))
                return c < 0;
        }
        return false;
    });
    return rows;
}

bool jsonRowsOrdered(sqlite3_stmt *statement, std::span<const char *const> keys, std::span<const int> order,
                     QJsonArray *rows, QString *error, const JoinedColumn *joined)
{
    // Parsed in statement order while the statement steps, then the objects (shared, not
    // copied) put in the sorted order, which is found while the last pieces are parsed.
    RowOrder rowOrder(order);
    std::vector<int> sorted;
    std::vector<QJsonArray> pieces;
    if (!parsedPieces(
            statement, keys, [&] { rowOrder.add(statement); }, [&] { sorted = rowOrder.sorted(); }, &pieces, error,
            joined))
        return false;
    // Each piece but the last holds kRowsPerPiece rows: a row's place is found from its number.
    qsizetype parsedCount = 0;
    bool regular = true;
    for (size_t i = 0; i < pieces.size(); ++i) {
        regular = regular && (i + 1 == pieces.size() || pieces[i].size() == kRowsPerPiece);
        parsedCount += pieces[i].size();
    }
    if (!regular || rowOrder.size() != parsedCount || qsizetype(sorted.size()) != parsedCount) {
        *error = QStringLiteral("the parsed rows are not the rows read");
        return false;
    }
    QJsonArray ordered;
    for (const int at : sorted)
        ordered.append(pieces[size_t(at / kRowsPerPiece)].at(at % kRowsPerPiece));
    *rows = ordered;
    return true;
}

} // namespace StatementRows
