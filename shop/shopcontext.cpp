/*
 * Gives the shop's parts one way to read, write and answer. Input is narrowed first by the JSON
 * readers, which give nothing or 0 instead of a converted guess; statements then run once through
 * runQuery and execute, or are kept prepared by Context; outcomes leave as objects with an ok
 * flag. The two countedPage forms differ in how they read rows and meet in withTotal for the
 * count. A kept statement is shared by its callers, so a read finishes or resets it before the
 * next use.
 */
#include "shopcontext.h"

#include "base/clock.h"
#include "database/botsupport.h"
#include "database/statementrows.h"
#include "login/authmanager.h"

#include <QJsonDocument>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>
#include <sqlite3.h>

namespace Shop {

namespace {
// 2^53 - 1. Above it a double no longer holds every whole number: 9007199254740993 read as a
// double becomes 9007199254740992, so a larger value cannot be taken as what was written.
constexpr double kMaxExactInteger = 9007199254740991.0;
}

QString adminLoginError()
{
    return QStringLiteral("برای انجام این عملیات، ورود مدیر و تغییر اجباری\u200cنبودن گذرواژه لازم است.");
}

QString adminReadRefusal()
{
    return QStringLiteral("برای مشاهده اطلاعات مدیریتی، ابتدا وارد حساب مدیر شوید.");
}

QJsonObject errorResult(const QString &message)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), message}};
}

QJsonObject okResult(qint64 id)
{
    QJsonObject result{{QStringLiteral("ok"), true}};
    if (id > 0)
        result.insert(QStringLiteral("id"), id);
    return result;
}

QString customerAmount(qint64 amount, const QString &currencyCode)
{
    return QLocale(QLocale::Persian, QLocale::Iran).toString(amount) + QLatin1Char(' ') +
           (currencyCode == QLatin1String("IRR") ? QStringLiteral("ریال") : currencyCode);
}

QString customerCode(const QString &code)
{
    return QLatin1Char('`') + code + QLatin1Char('`');
}

QString toCompactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString toCompactJson(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::optional<QJsonObject> parseObject(const QString &jsonData)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(jsonData.toUtf8(), &error);
    // An empty text fails to parse and gives nothing, while "{}" gives an empty object, so callers
    // can tell a missing document from one without keys.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QJsonArray> parseArray(const QString &jsonData)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(jsonData.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

std::optional<qint64> integralNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is checked before the cast, which is undefined for a double that qint64 cannot
    // hold. 12.0 passes as 12; 12.5 differs from its floor, 12, and gives nothing.
    if (!std::isfinite(number) || std::fabs(number) > kMaxExactInteger || std::floor(number) != number)
        return std::nullopt;
    return qint64(number);
}

int wholeInt32(const QJsonValue &value)
{
    const std::optional<qint64> number = integralNumber(value);
    // Compared in 64 bits before narrowing: 2147483648 reads as 0 and does not wrap to a negative
    // number. A caller cannot tell that 0 from a given one.
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return 0;
    return int(*number);
}

QString textOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

QString sqlErrorText(const QSqlError &error)
{
    return error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
}

QString sqlErrorText(const QSqlQuery &query)
{
    return sqlErrorText(query.lastError());
}

bool runQuery(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    return BotSql::run(query, sql, values);
}

bool execute(const QSqlDatabase &db, const QString &sql, const QVariantList &values, int *changed, QString *error)
{
    QSqlQuery query(db);
    if (!runQuery(query, sql, values)) {
        if (error)
            *error = sqlErrorText(query);
        return false;
    }
    if (changed)
        *changed = query.numRowsAffected();
    return true;
}

QJsonObject emptyPage()
{
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("items"), QJsonArray()},
                       {QStringLiteral("hasMore"), false},
                       {QStringLiteral("totalCount"), 0}};
}

bool readPageRows(QSqlQuery &query, int size, const std::function<QJsonObject(const QSqlQuery &)> &entry,
                  QJsonArray *items, bool *hasMore)
{
    *hasMore = false;
    // With size 20 and 21 rows, the 21st finds the array full, sets *hasMore and is not converted.
    // The loop then leaves the query active, so the caller has to finish it.
    while (query.next()) {
        if (items->size() == size) {
            *hasMore = true;
            break;
        }
        items->append(entry(query));
    }
    // next() is false both at the end of the rows and on a failure, so the query is asked which it
    // was.
    return !BotSql::stepFailed(query);
}

namespace {

// The page's answer once its rows are read: the count of the whole list beside them.
QJsonObject withTotal(const Context &context, const QJsonArray &items, bool hasMore, int size, const QString &countSql,
                      const QVariantList &countValues, const QString &countFailure)
{
    QSqlError error;
    QSqlQuery *total = context.runKept(countSql, countValues, &error);
    const bool counted = total && total->next();
    const qint64 count = counted ? total->value(0).toLongLong() : 0;
    // When runKept returns null its error is already in place; a failure while stepping leaves its
    // reason in the query, taken before finish() clears it.
    if (total && !counted)
        error = total->lastError();
    if (total)
        total->finish();
    if (!counted)
        return errorResult(countFailure + sqlErrorText(error));
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("items"), items},
                       {QStringLiteral("hasMore"), hasMore},
                       {QStringLiteral("totalCount"), count},
                       {QStringLiteral("pageSize"), size}};
}

} // namespace

QJsonObject countedPage(const Context &context, const QString &pageSql, const QVariantList &pageValues, int size,
                        const std::function<QJsonObject(const QSqlQuery &)> &entry, const QString &pageFailure,
                        const QString &countSql, const QVariantList &countValues, const QString &countFailure)
{
    QSqlError error;
    QSqlQuery *query = context.runKept(pageSql, pageValues, &error);
    if (!query)
        return errorResult(pageFailure + sqlErrorText(error));
    QJsonArray items;
    bool hasMore = false;
    const bool read = readPageRows(*query, size, entry, &items, &hasMore);
    // Copied before finish(), which clears the query's last error.
    const QString readError = read ? QString() : sqlErrorText(*query);
    query->finish();
    if (!read)
        return errorResult(pageFailure + readError);
    return withTotal(context, items, hasMore, size, countSql, countValues, countFailure);
}

QJsonObject countedPage(const Context &context, const QString &pageSql, const QVariantList &pageValues, int size,
                        std::initializer_list<const char *> keys, const QString &pageFailure, const QString &countSql,
                        const QVariantList &countValues, const QString &countFailure)
{
    QSqlError error;
    sqlite3_stmt *statement = context.keptHandle(pageSql, &error);
    if (!statement)
        return errorResult(pageFailure + sqlErrorText(error));
    // SQLite numbers parameters from 1, the list from 0.
    for (int i = 0; i < pageValues.size(); ++i)
        StatementRows::bind(statement, i + 1, pageValues.at(i));
    QJsonArray items;
    QString readError;
    const bool read = StatementRows::jsonRows(statement, keys, &items, &readError);
    // Reset at once, so that the finished read keeps no snapshot pinned.
    sqlite3_reset(statement);
    // sqlite3_reset keeps the bound values; clearing them leaves none for the statement's next
    // use.
    sqlite3_clear_bindings(statement);
    if (!read)
        return errorResult(pageFailure + readError);
    // The statement is limited to size + 1 rows: a further row tells that more follow.
    const bool hasMore = items.size() > size;
    while (items.size() > size)
        items.removeLast();
    return withTotal(context, items, hasMore, size, countSql, countValues, countFailure);
}

void Context::setConnection(const QSqlDatabase &db)
{
    // The kept statements are prepared on the old connection, so they go while it is still held.
    m_kept.clear();
    connection = db;
    ++m_connectionCount;
}

QSqlQuery *Context::runKept(const QString &sql, const QVariantList &values, QSqlError *error) const
{
    return m_kept.run(connection, sql, values, error);
}

FileState Context::fileState() const
{
    FileState state;
    sqlite3 *handle = sqliteHandleOf(connection);
    // Autocommit is off while a transaction is open; the state returned then has a null driver, so
    // known() is false and it equals no other.
    if (!handle || !sqlite3_get_autocommit(handle))
        return state;
    // data_version moves when another connection commits but not on this one's own writes, which
    // is why sqlite3_total_changes64 is read beside it.
    QSqlQuery *versions =
        runKept(QStringLiteral("SELECT schema_version, data_version FROM pragma_schema_version, pragma_data_version"));
    if (!versions)
        return state;
    if (versions->next()) {
        state.schema = versions->value(0).toLongLong();
        state.data = versions->value(1).toLongLong();
        state.changes = sqlite3_total_changes64(handle);
        state.driver = connection.driver();
        state.connection = m_connectionCount;
    }
    versions->finish();
    return state;
}

sqlite3_stmt *Context::keptHandle(const QString &sql, QSqlError *error) const
{
    return m_kept.handle(connection, sql, error);
}

qint64 Context::nowSecs() const
{
    return (clock ? clock : Clock::system())->nowSecs();
}

bool Context::adminSessionActive() const
{
    // auth is a QPointer: a login manager that has been deleted reads as null and closes the gate.
    return auth && auth->authenticated() && !auth->mustChangePassword();
}

int Context::localStoreSellerId() const
{
    if (!isOpen())
        return 0;
    // The text is the one ensureShopSchema gives the seller row it adds with step 1; a change to
    // either alone makes this answer 0.
    QSqlQuery *query = runKept(QStringLiteral("SELECT id FROM shop_sellers WHERE rubika_user_id=? LIMIT 1"),
                               {QStringLiteral("__korvane_system_seller__")});
    const int id = query && query->next() ? query->value(0).toInt() : 0;
    if (query)
        query->finish();
    return id;
}

bool Context::writeAudit(const QString &action, const QString &entityType, const QString &entityId,
                         const QString &actorId, const QJsonObject &details) const
{
    QString actor = actorId;
    // Without a login manager the given actor stays as it is.
    if (auth && (actorId == QLatin1String(kLocalAdmin) || actorId == QLatin1String("local-store-owner")))
        actor = auth->username();
    QSqlQuery query(connection);
    // The two ids are cut to 128 characters, the action and entity type to 80; details go in
    // whole.
    return runQuery(
        query,
        QStringLiteral("INSERT INTO shop_audit_logs(actor_type,actor_id,action,"
                       "entity_type,entity_id,details_json) "
                       "VALUES('local',?,?,?,?,?)"),
        {actor.trimmed().left(128), action.left(80), entityType.left(80), entityId.left(128), toCompactJson(details)});
}

QJsonObject Context::failWithRollback(const QString &message)
{
    // The message is built before this call, so it can hold the failed statement's text, which a
    // rollback might replace.
    connection.rollback();
    return errorResult(message);
}

} // namespace Shop
