/*
 * Gives campaign code the current time, SQL execution on one connection, and the time texts and
 * refusal object it answers with. SQL takes one of two paths: statements kept for reuse until the
 * connection changes, or a query built anew for each call. Both executing methods log a failure
 * with its SQL and leave the caller's insert id untouched.
 */
#include "campaignframe.h"

#include "accounts/accounttime.h"
#include "base/clock.h"
#include "base/jalali.h"
#include "database/botsupport.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <limits>

QString CampaignFrame::now() const
{
    return CampaignTime::isoUtc(nowMs());
}

qint64 CampaignFrame::nowMs() const
{
    return (clock ? clock : Clock::system())->nowMs();
}

// Kept statements belong to the old connection, so they go before it is replaced. Passing an empty
// QSqlDatabase detaches the frame, which a caller needs before removing its connection.
void CampaignFrame::setConnection(const QSqlDatabase &connection)
{
    kept.clear();
    db = connection;
}

QSqlQuery *CampaignFrame::runKept(const QString &sql, const QVariantList &values, QString *error) const
{
    QSqlError failure;
    QSqlQuery *query = kept.run(db, sql, values, &failure);
    if (!query && error)
        *error = failure.databaseText().isEmpty() ? failure.text() : failure.databaseText();
    return query;
}

bool CampaignFrame::execKept(const QString &sql, const QVariantList &values, int *changed, qint64 *insertId,
                             QString *error) const
{
    QString failure;
    QSqlQuery *query = runKept(sql, values, &failure);
    if (!query) {
        qWarning().noquote() << "[CampaignManager] SQL:" << failure << sql;
        if (error)
            *error = failure;
        return false;
    }
    // Qt answers both values only while the query is active, so they are read before finish().
    if (changed)
        *changed = query->numRowsAffected();
    if (insertId)
        *insertId = query->lastInsertId().toLongLong();
    query->finish();
    return true;
}

bool CampaignFrame::exec(const QString &sql, const QVariantList &values, qint64 *insertId) const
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

// Counts the rows of the latest completed write on this connection, so call it straight after that
// write; -1 means the count could not be read.
int CampaignFrame::changes() const
{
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
    // The local day can differ from the UTC one: at +03:30, 2024-03-19T21:00Z is 00:30 on 20
    // March, giving 1403/01/01 00:30.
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
    // The code key exists only for a busy database, so its presence tells the two kinds of failure
    // apart.
    if (busy)
        result.insert(QStringLiteral("code"), QStringLiteral("database_busy"));
    return result;
}

} // namespace CampaignResult
