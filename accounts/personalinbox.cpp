/*
 * Runs SQL for the store in two ways and passes time, log lines and change signals through the
 * shared context. exec works on a query the caller owns, so its rows can be read afterwards, while
 * run hands the statement text and the connection to m_statements. db reads the connection from
 * the context at each call, so a replaced connection takes effect with the next statement.
 */
#include "personalinbox.h"

#include "accountscontext.h"
#include "accounttime.h"
#include "bridgelog.h"
#include "sqlstatement.h"

#include <QSqlError>
#include <QSqlQuery>

// What every part of the store shares: the connection, the clock, the log and the change
// signals of the context.

PersonalInbox::PersonalInbox(AccountsContext &context, PersonalMediaCache &mediaCache, PersonalAvatars &avatars)
    : m_context(context), m_mediaCache(mediaCache), m_avatars(avatars)
{
}

QSqlDatabase PersonalInbox::db() const
{
    return m_context.connection;
}

bool PersonalInbox::dbUsable() const
{
    const QSqlDatabase connection = db();
    return connection.isValid() && connection.isOpen();
}

qint64 PersonalInbox::now() const
{
    return m_context.clock().nowSecs();
}

QString PersonalInbox::nowIso() const
{
    return AccountTime::isoNow(m_context.clock());
}

void PersonalInbox::log(const QString &tag, qint64 accountId, const QString &detail) const
{
    m_context.log.append(tag, accountId, detail);
}

// The error text is written on failure only; after a success the caller's string keeps whatever it
// held before.
bool PersonalInbox::exec(QSqlQuery &query, const QString &sql, const QVariantList &values, QString *error) const
{
    if (!dbUsable()) {
        if (error)
            *error = QStringLiteral("database_not_open");
        return false;
    }
    if (!query.prepare(sql)) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    SqlStatement::bind(query, values);
    if (!query.exec()) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    return true;
}

int PersonalInbox::run(const QString &sql, const QVariantList &values, QString *error, qint64 *insertId) const
{
    return m_statements.run(db(), sql, values, error, insertId);
}

void PersonalInbox::notify(qint64 accountId, const QString &scope, const QString &chatId) const
{
    if (accountId > 0)
        emit m_context.personalDataChanged(accountId, scope, chatId);
}
