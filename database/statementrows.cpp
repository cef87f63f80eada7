#include "statementrows.h"

#include <QJsonDocument>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <QtMath>
#include <charconv>
#include <sqlite3.h>

QString StatementRow::text(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT)
        return QString();
    // The text as SQLite stores it, UTF-8; what this program writes always is valid UTF-8.
    const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    const int bytes = sqlite3_column_bytes(m_statement, column);
    return chars ? QString::fromUtf8(chars, bytes) : QString();
}

QByteArrayView StatementRow::utf8(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT)
        return {};
    const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return chars ? QByteArrayView(chars, sqlite3_column_bytes(m_statement, column)) : QByteArrayView();
}

qint64 StatementRow::whole(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(m_statement, column);
    case SQLITE_FLOAT:
        return qRound64(sqlite3_column_double(m_statement, column));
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

void StatementRow::appendJson(int column, QByteArray &text) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER: {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(m_statement, column));
        text.append(digits, written.ptr - digits);
        return;
    }
    case SQLITE_FLOAT: {
        const double value = sqlite3_column_double(m_statement, column);
        text += qIsFinite(value) ? QByteArray::number(value, 'g', QLocale::FloatingPointShortest)
                                 : QByteArrayLiteral("null");
        return;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        break;
    default:
        text += "\"\"";
        return;
    }
    const auto *chars = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    QByteArrayView bytes(chars, chars ? sqlite3_column_bytes(m_statement, column) : 0);
    // Bytes that are not UTF-8 read as Qt reads them (a replacement character each), so that
    // the parser takes every text.
    QByteArray repaired;
    if (!bytes.isValidUtf8()) {
        repaired = QString::fromUtf8(bytes).toUtf8();
        bytes = repaired;
    }
    static const char hex[] = "0123456789abcdef";
    text += '"';
    qsizetype plain = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        text.append(bytes.data() + plain, i - plain);
        plain = i + 1;
        if (c == '"' || c == '\\') {
            text += '\\';
            text += char(c);
        } else {
            text += "\\u00";
            text += hex[c >> 4];
            text += hex[c & 15];
        }
    }
    text.append(bytes.data() + plain, bytes.size() - plain);
    text += '"';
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
        sqlite3_bind_text16(m_statement, index, text.isNull() ? static_cast<const void *>(u"") : text.utf16(),
                            int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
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
    if (!m_statement)
        return;
    if (value.isNull()) {
        sqlite3_bind_null(m_statement, index);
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
        bind(index, value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(m_statement, index, value.toDouble());
        return;
    default:
        bind(index, value.toString());
        return;
    }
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

bool jsonText(sqlite3_stmt *statement, std::initializer_list<const char *> keys, QByteArray *text, QString *error)
{
    // Each column's key comes with its separator, written once.
    QList<QByteArray> prefixes;
    prefixes.reserve(qsizetype(keys.size()));
    for (const char *key : keys)
        prefixes.append((prefixes.isEmpty() ? QByteArray("{\"") : QByteArray(",\"")) + key + "\":");
    text->clear();
    text->reserve(64 * 1024);
    *text += '[';
    const StatementRow row(statement);
    int step = SQLITE_DONE;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        if (text->size() > 1)
            *text += ',';
        for (qsizetype column = 0; column < prefixes.size(); ++column) {
            *text += prefixes.at(column);
            row.appendJson(int(column), *text);
        }
        *text += prefixes.isEmpty() ? "{}" : "}";
    }
    if (step != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement)));
        return false;
    }
    *text += ']';
    return true;
}

bool jsonRows(sqlite3_stmt *statement, std::initializer_list<const char *> keys, QJsonArray *rows, QString *error)
{
    // The rows are written as JSON text and parsed once: built one key at a time, or as
    // copies of one object with their values set in place, ten thousand objects cost more.
    QByteArray text;
    if (!jsonText(statement, keys, &text, error))
        return false;
    QJsonParseError parsed;
    *rows = QJsonDocument::fromJson(text, &parsed).array();
    if (parsed.error != QJsonParseError::NoError) {
        *error = parsed.errorString();
        return false;
    }
    return true;
}

} // namespace StatementRows
