#pragma once

#include "bridgelog.h"
#include "sqlstatement.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class AccountsContext;
class PersonalAvatars;
class PersonalMediaCache;
class QSqlQuery;

// What every part of the personal inbox shares: the connection with its kept statements, the
// clock, the log, the change signals of the context, the media cache and the avatars that the
// bridge's answers fill, and the outcome of the newest list read.
class InboxStore
{
public:
    InboxStore(AccountsContext &context, PersonalMediaCache &mediaCache, PersonalAvatars &avatars)
        : context(context), mediaCache(mediaCache), avatars(avatars)
    {
    }

    QSqlDatabase db() const;
    bool dbUsable() const;
    qint64 now() const;
    QString nowIso() const;
    void log(const QString &tag, qint64 accountId, const QString &detail) const;
    // A line of the lines written for every message: its detail put together in UTF-8.
    void log(const char *tag, qint64 accountId, QByteArrayView detail) const;
    void log(const char *tag, qint64 accountId, const BridgeLog::Detail &detail) const
    {
        log(tag, accountId, detail.bytes());
    }
    // Prepares, binds (null texts as empty) and runs; false with the reason in *error.
    bool exec(QSqlQuery &query, const QString &sql, const QVariantList &values, QString *error = nullptr) const;
    // A write on a statement prepared once per connection (the texts are the parts' own, so
    // their number stays small); the changed rows, or -1 with the reason in *error.
    int run(const QString &sql, const QVariantList &values, QString *error = nullptr, qint64 *insertId = nullptr) const;
    void notify(qint64 accountId, const QString &scope, const QString &chatId) const;

    AccountsContext &context;
    PersonalMediaCache &mediaCache;
    PersonalAvatars &avatars;
    // Why the newest read of conversations or messages failed; empty after one that worked.
    mutable QString lastReadError;
    mutable StatementCache statements;
};

// A part of the inbox: the store, and its calls under the names the parts use.
class InboxPart
{
protected:
    explicit InboxPart(InboxStore &store)
        : m_store(store), m_context(store.context), m_mediaCache(store.mediaCache), m_avatars(store.avatars)
    {
    }

    QSqlDatabase db() const { return m_store.db(); }
    bool dbUsable() const { return m_store.dbUsable(); }
    qint64 now() const { return m_store.now(); }
    QString nowIso() const { return m_store.nowIso(); }
    void log(const QString &tag, qint64 accountId, const QString &detail) const { m_store.log(tag, accountId, detail); }
    void log(const char *tag, qint64 accountId, QByteArrayView detail) const { m_store.log(tag, accountId, detail); }
    void log(const char *tag, qint64 accountId, const BridgeLog::Detail &detail) const
    {
        m_store.log(tag, accountId, detail);
    }
    bool exec(QSqlQuery &query, const QString &sql, const QVariantList &values, QString *error = nullptr) const
    {
        return m_store.exec(query, sql, values, error);
    }
    int run(const QString &sql, const QVariantList &values, QString *error = nullptr, qint64 *insertId = nullptr) const
    {
        return m_store.run(sql, values, error, insertId);
    }
    void notify(qint64 accountId, const QString &scope, const QString &chatId) const
    {
        m_store.notify(accountId, scope, chatId);
    }
    // Remembers the outcome of one list read for lastReadError().
    void noteRead(const QString &error) const { m_store.lastReadError = error; }

    InboxStore &m_store;
    AccountsContext &m_context;
    PersonalMediaCache &m_mediaCache;
    PersonalAvatars &m_avatars;
};
