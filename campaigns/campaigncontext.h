#pragma once

#include "database/keptstatements.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class Clock;

// What every part of the campaign manager shares: the handle of the main connection, the
// clock of the stored times, and the statement runner. The face owns the one context and
// exchanges its handle around a database restore; the parts only read it.
class CampaignContext
{
public:
    QSqlDatabase db;
    const Clock *clock = nullptr;

    // Holds the given connection (or none) and drops every statement kept for the old one.
    void setConnection(const QSqlDatabase &connection);

    bool isOpen() const { return db.isValid() && db.isOpen(); }
    // The current time as stored in the campaign tables: ISO-8601 UTC with milliseconds.
    QString now() const;
    qint64 nowMs() const;

    // Prepares the statement, binds the values in order and executes it inside whatever
    // transaction the caller holds; stores the insert id when asked. A failure is logged as
    // "[CampaignManager] SQL:" with the database's text and the statement.
    bool exec(const QString &sql, const QVariantList &values = {}, qint64 *insertId = nullptr) const;
    // Rows changed by the last statement of the connection ("SELECT changes()"), -1 when the
    // read fails.
    int changes() const;
    // A statement of a hot path (the send gate, the frequency cap) prepared once per connection,
    // executed with the values bound in order; nullptr when it cannot be prepared or executed.
    // The caller reads its rows at once and finishes it.
    QSqlQuery *runKept(const QString &sql, const QVariantList &values = {}, QString *error = nullptr) const;
    // A write of a hot path (a lane's lease, its attempt, the audit row) on a statement kept as
    // runKept() keeps it; the rows it changed and the insert id when asked. A failure is logged as
    // exec() logs it, with the database's text in *error when given.
    bool execKept(const QString &sql, const QVariantList &values = {}, int *changed = nullptr,
                  qint64 *insertId = nullptr, QString *error = nullptr) const;

    // What runKept() keeps for the connection (last, so that a context is still made as
    // {connection, clock}).
    mutable KeptStatements kept;
};

namespace CampaignTime {
// A time of the campaign tables from milliseconds since the epoch.
QString isoUtc(qint64 ms);
// The Jalali display text "yyyy/mm/dd hh:mm" of a stored time in the machine's zone; empty
// for an empty or unreadable text.
QString toJalaliText(const QString &iso);
} // namespace CampaignTime

namespace CampaignResult {
// {ok:false, error}; with code "database_busy" when another connection held the write lock.
QJsonObject failure(const QString &error, bool busy = false);
} // namespace CampaignResult
