/*
 * Runs the campaign parts' SQL on the shared connection and makes their time texts and failure
 * answers. One runner prepares its statement on each call; the two others take theirs from a store
 * tied to the current connection, which is why changing the connection also empties that store.
 * Stored times come from the context's clock, pass through milliseconds and end as UTC text.
 */
#include "campaigncontext.h"

#include "accounts/accounttime.h"
#include "base/clock.h"
#include "base/jalali.h"
#include "database/botsupport.h"
#include "database/statementrows.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <limits>
#include <sqlite3.h>

QString CampaignContext::now() const
{
    return CampaignTime::isoUtc(nowMs());
}

qint64 CampaignContext::nowMs() const
{
    // Without a clock of its own the context uses the system clock.
    return (clock ? clock : Clock::system())->nowMs();
}

void CampaignContext::setConnection(const QSqlDatabase &connection)
{
    // Kept statements belong to the old connection, so they are dropped while db still holds it.
    kept.clear();
    db = connection;
}

QSqlQuery *CampaignContext::runKept(const QString &sql, const QVariantList &values, QString *error) const
{
    QSqlError failure;
    QSqlQuery *query = kept.run(db, sql, values, &failure);
    // The database's own text is preferred, with Qt's general text when that is empty; *error is
    // left alone on success.
    if (!query && error)
        *error = failure.databaseText().isEmpty() ? failure.text() : failure.databaseText();
    return query;
}

bool CampaignContext::execKept(const QString &sql, const QVariantList &values, int *changed, qint64 *insertId,
                               QString *error) const
{
    // Stepped on SQLite's own handle: a write of the lanes' tick costs SQLite's work, with no
    // parameter of Qt's layer looked up by name.
    QSqlError prepareFailure;
    sqlite3_stmt *statement = kept.handle(db, sql, &prepareFailure);
    QString failure;
    if (!statement) {
        failure = prepareFailure.databaseText().isEmpty() ? prepareFailure.text() : prepareFailure.databaseText();
    } else {
        // SQLite numbers its parameters from 1, not 0.
        int index = 1;
        for (const QVariant &value : values)
            StatementRows::bind(statement, index++, value);
        // One step runs a whole write. A statement that yields a row also counts as success, but
        // the row is not read.
        const int code = sqlite3_step(statement);
        sqlite3 *connection = sqlite3_db_handle(statement);
        if (code == SQLITE_DONE || code == SQLITE_ROW) {
            // Both figures belong to the connection, so they are read before another statement can
            // change them. The insert id means something only after an INSERT: an UPDATE leaves
            // the earlier id in place.
            if (changed)
                *changed = sqlite3_changes(connection);
            if (insertId)
                *insertId = sqlite3_last_insert_rowid(connection);
        } else {
            failure = QString::fromUtf8(sqlite3_errmsg(connection));
        }
        // Done after a failure too: the statement is kept for reuse, must not stay active, and a
        // reset alone would leave the old values bound. The error text was copied before this,
        // since later SQLite calls may replace it.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (failure.isEmpty())
            return true;
    }
    qWarning().noquote() << "[CampaignManager] SQL:" << failure << sql;
    if (error)
        *error = failure;
    return false;
}

bool CampaignContext::exec(const QString &sql, const QVariantList &values, qint64 *insertId) const
{
    QSqlQuery query(db);
    if (!BotSql::run(query, sql, values)) {
        qWarning().noquote() << "[CampaignManager] SQL:" << BotSql::errorText(query) << sql;
        return false;
    }
    if (insertId)
        *insertId = query.lastInsertId().toLongLong();
    return true;
}

int CampaignContext::changes() const
{
    // A SELECT does not alter the count, but another write would, so this must directly follow the
    // write it asks about.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT changes()")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

namespace CampaignTime {

QString isoUtc(qint64 ms)
{
    // A send stamps several rows with the same millisecond: its text is made once.
    thread_local qint64 lastMs = std::numeric_limits<qint64>::min();
    thread_local QString lastText;
    if (ms != lastMs) {
        // For example, 0 becomes "1970-01-01T00:00:00.000Z".
        lastText = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
        lastMs = ms;
    }
    return lastText;
}

QString toJalaliText(const QString &iso)
{
    const QDateTime when = AccountTime::parseIso(iso);
    if (!when.isValid())
        return {};
    // Converted before the date is taken, because the day may differ: 21:00 UTC is 00:30 of the
    // next day at +03:30.
    const QDateTime local = when.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    int jy = 0, jm = 0, jd = 0;
    Jalali::fromGregorian(date.year(), date.month(), date.day(), &jy, &jm, &jd);
    return QStringLiteral("%1/%2/%3 %4:%5")
        .arg(jy, 4, 10, QLatin1Char('0'))
        .arg(jm, 2, 10, QLatin1Char('0'))
        .arg(jd, 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

} // namespace CampaignTime

namespace CampaignResult {

QJsonObject failure(const QString &error, bool busy)
{
    QJsonObject result{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
    if (busy)
        result.insert(QStringLiteral("code"), QStringLiteral("database_busy"));
    return result;
}

} // namespace CampaignResult
