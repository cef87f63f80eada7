/*
 * Answers two read-only questions about a personal account: how its connection stands and what
 * happened to it last. diagnostics reads one row, then joins it with the live state of the bridge
 * process and the pending sets of the session book, and derives the two health words from pong and
 * traffic ages. The ages come from secondsSince, whose -1 for an unknown time is passed on to the
 * caller unchanged. events is a separate query that shares only the database connection. Failures
 * differ in form: diagnostics answers an object with ok false and a message, events a failed
 * Result.
 */
#include "connectiondiagnostics.h"

#include "accountscontext.h"
#include "base/clock.h"
#include "bridgechild.h"
#include "personalsessions.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

qint64 ConnectionDiagnostics::secondsSince(qint64 nowMs, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return -1;
    // A text without a zone or offset is taken as local time, one ending in Z as UTC, so the way a
    // column is written decides its age.
    QDateTime at = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!at.isValid())
        return -1;
    // The division drops the fraction, so 1999 ms is 1 second. A time ahead of now is held at 0,
    // since a negative age would be mistaken for the -1 that means unknown.
    const qint64 seconds = (nowMs - at.toMSecsSinceEpoch()) / 1000;
    return seconds > 0 ? seconds : 0;
}

QJsonObject ConnectionDiagnostics::diagnostics(qint64 id) const
{
    auto failure = [](const QString &error) {
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
    };
    QSqlDatabase db = m_context.connection;
    if (id < 1 || !db.isValid() || !db.isOpen())
        return failure(QStringLiteral("پایگاه داده در دسترس نیست."));
    // The order matters: the numbers given to textAt and query.value below are positions in this
    // list, so a column put in the middle shifts every later one. The names also serve as keys of
    // the answer.
    static const char *const columns[] = {"name",
                                          "status",
                                          "last_error",
                                          "auto_connect",
                                          "auth_state",
                                          "transport_state",
                                          "desired_state",
                                          "last_connected_at",
                                          "last_transport_event_at",
                                          "reconnect_attempts",
                                          "reconnect_next_at",
                                          "last_bridge_event",
                                          "profile_username",
                                          "last_verified_at",
                                          "last_incoming_at",
                                          "last_request_success_at"};
    QStringList names;
    for (const char *column : columns)
        names << QLatin1String(column);
    QSqlQuery query(db);
    // Only the fixed names above are placed in the SQL text; the id is bound. The provider
    // condition makes an account of another kind answer as not found.
    query.prepare(QStringLiteral("SELECT %1 FROM communication_accounts WHERE id=? "
                                 "AND provider_type='rubika_user_account'")
                      .arg(names.join(QStringLiteral(", "))));
    query.addBindValue(id);
    // A read that fails is not a missing account: the page would show a stopped connection.
    if (!query.exec())
        return failure(QStringLiteral("وضعیت اتصال خوانده نشد؛ پایگاه داده را بررسی کنید."));
    if (!query.next())
        return failure(QStringLiteral("حساب پیدا نشد."));
    auto textAt = [&query](int column) { return query.value(column).toString(); };

    // Read once, so that bridge_running and both health words rest on the same answer.
    const bool running = m_child.isRunning();
    // The stored times follow the registry's clock; the pong is stamped by the wall clock.
    const qint64 nowMs = m_context.clock().nowMs();
    QString bridgeHealth = QStringLiteral("offline");
    if (running) {
        const QDateTime pong = m_child.lastPongAt();
        // -1 stands for no pong yet. A pong 30000 ms old is still healthy and one of 30001 ms is
        // degraded; a negative age, as after the wall clock was set back, is degraded too.
        const qint64 sincePong = pong.isValid() ? Clock::system()->nowMs() - pong.toMSecsSinceEpoch() : -1;
        bridgeHealth = pong.isValid() && sincePong >= 0 && sincePong <= 30000 ? QStringLiteral("healthy")
                                                                              : QStringLiteral("degraded");
    }
    const qint64 incomingAge = secondsSince(nowMs, textAt(14));
    const qint64 successAge = secondsSince(nowMs, textAt(15));
    const qint64 transportAge = secondsSince(nowMs, textAt(8));
    // The lower bound keeps an unknown time (-1) from passing as recent. An age of 180 seconds
    // counts, 181 does not, and a stored time ahead of now has age 0 and counts.
    auto recent = [](qint64 age) { return age >= 0 && age <= 180; };
    const bool activity = recent(incomingAge) || recent(successAge) || recent(transportAge);
    QString connectionHealth = QStringLiteral("offline");
    // The stored word alone is not enough: a row still reading connected while the process is down
    // is offline. With both in place, a fresh pong but no traffic for more than 180 seconds gives
    // degraded.
    if (textAt(5) == QLatin1String("connected") && running)
        connectionHealth = bridgeHealth == QLatin1String("healthy") && activity ? QStringLiteral("healthy")
                                                                                : QStringLiteral("degraded");
    // An invalid time, such as that of a bridge without a pong, becomes an empty string, so the
    // key is present in either case.
    auto iso = [](const QDateTime &at) { return at.isValid() ? at.toUTC().toString(Qt::ISODateWithMs) : QString(); };
    const SessionBook &book = m_sessions.book();

    QJsonObject out;
    out.insert(QStringLiteral("ok"), true);
    out.insert(QStringLiteral("account_id"), id);
    out.insert(QStringLiteral("name"), textAt(0));
    out.insert(QStringLiteral("status"), textAt(1));
    out.insert(QStringLiteral("last_error"), textAt(2));
    out.insert(QStringLiteral("auto_connect"), query.value(3).toLongLong() != 0);
    // Columns 3 and 9 are left out of the two loops because they go out as a boolean and a number,
    // the others as text.
    for (int column : {4, 5, 6, 7, 8})
        out.insert(names.at(column), textAt(column));
    out.insert(QStringLiteral("reconnect_attempts"), query.value(9).toLongLong());
    for (int column : {10, 11, 12, 13, 14, 15})
        out.insert(names.at(column), textAt(column));
    out.insert(QStringLiteral("bridge_running"), running);
    out.insert(QStringLiteral("bridge_health"), bridgeHealth);
    out.insert(QStringLiteral("connection_health"), connectionHealth);
    out.insert(QStringLiteral("bridge_started_at"), iso(m_child.startedAt()));
    out.insert(QStringLiteral("bridge_last_pong_at"), iso(m_child.lastPongAt()));
    out.insert(QStringLiteral("last_incoming_age_sec"), incomingAge);
    out.insert(QStringLiteral("last_request_success_age_sec"), successAge);
    out.insert(QStringLiteral("last_transport_event_age_sec"), transportAge);
    out.insert(QStringLiteral("bridge_restart_count"), qint64(m_child.startCount()));
    out.insert(QStringLiteral("start_pending"), book.startPending.contains(id));
    out.insert(QStringLiteral("stop_pending"), book.stopPending.contains(id));
    out.insert(QStringLiteral("reconnect_pending"), book.reconnectPending.contains(id));
    out.insert(QStringLiteral("reconnect_after_stop"), book.reconnectAfterStop.contains(id));
    return out;
}

Result<QJsonArray> ConnectionDiagnostics::events(qint64 id, int limit) const
{
    QSqlDatabase db = m_context.connection;
    // Tested before the database, so an id below 1 gives an empty list even when the connection is
    // closed.
    if (id < 1)
        return QJsonArray();
    if (!db.isValid() || !db.isOpen())
        return Result<QJsonArray>::failed(QStringLiteral("database_not_open"));
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT event_type, detail, created_at FROM account_events WHERE account_id=? "
                                 "ORDER BY id DESC LIMIT ?"));
    query.addBindValue(id);
    // Held between 1 and 200: 0 becomes 1 and 500 becomes 200. A negative number must not get
    // through, as SQLite reads a negative LIMIT as no limit.
    query.addBindValue(qBound(1, limit, 200));
    if (!query.exec())
        return Result<QJsonArray>::failed(query.lastError().text());
    QJsonArray out;
    while (query.next())
        out.append(QJsonObject{{QStringLiteral("event_type"), query.value(0).toString()},
                               {QStringLiteral("detail"), query.value(1).toString()},
                               {QStringLiteral("created_at"), query.value(2).toString()}});
    return out;
}
