#include "inboxstore.h"

#include "accountscontext.h"
#include "accounttime.h"
#include "bridgelog.h"
#include "sqlstatement.h"

#include <QSqlError>
#include <QSqlQuery>

QSqlDatabase InboxStore::db() const
{
    return context.connection;
}

bool InboxStore::dbUsable() const
{
    const QSqlDatabase connection = db();
    return connection.isValid() && connection.isOpen();
}

qint64 InboxStore::now() const
{
    return context.clock().nowSecs();
}

QString InboxStore::nowIso() const
{
    return AccountTime::isoNow(context.clock());
}

void InboxStore::log(const QString &tag, qint64 accountId, const QString &detail) const
{
    context.log.append(tag, accountId, detail);
}

void InboxStore::log(const char *tag, qint64 accountId, QByteArrayView detail) const
{
    context.log.appendUtf8(tag, accountId, detail);
}

bool InboxStore::exec(QSqlQuery &query, const QString &sql, const QVariantList &values, QString *error) const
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

int InboxStore::run(const QString &sql, const QVariantList &values, QString *error, qint64 *insertId) const
{
    return statements.run(db(), sql, values, error, insertId);
}

void InboxStore::notify(qint64 accountId, const QString &scope, const QString &chatId) const
{
    if (accountId > 0)
        emit context.personalDataChanged(accountId, scope, chatId);
}
