#pragma once

#include "database/result.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <algorithm>

// The personal contact book: a sync walks the account's contacts page by page through the
// bridge into personal_contact_cache, and a phone-number import that waits for the sync
// starts when it ends. This part keeps the bookkeeping; the registry face sends the commands
// and raises the signals.
class ContactBook
{
public:
    // What waits for the end of an account's sync.
    struct Job
    {
        enum class Kind { None, Preview, GroupImport };
        Kind kind = Kind::None;
        QString path;
        qint64 groupId = 0;
    };

    // One parsed page, made off the user-interface thread.
    struct Contact
    {
        QString guid;
        QString name;
        QString phone;
        QString username;
        QString rawJson;
    };
    struct Page
    {
        QList<Contact> contacts;
        QString nextStartId; // empty when the book ends here
        QString error;       // set when the page could not be read
    };

    static constexpr qsizetype kMaxPageBytes = 8 * 1024 * 1024;
    static constexpr int kMaxPageContacts = 10000;
    static constexpr int kMaxPages = 2000;

    // Reads one page of the service's answer: the contacts under "contacts", "users" or
    // "items" (also below "data"), the next start id and whether more follow. Touches nothing
    // but its arguments, so it runs on any thread.
    static Page parsePage(const QString &text);

    void setDatabase(QSqlDatabase db) { m_db = std::move(db); }

    bool isSyncing(qint64 accountId) const { return m_syncs.contains(accountId); }
    // Accounts whose running sync began more than limitSecs before now, ascending.
    QList<qint64> syncsOlderThan(qint64 nowSecs, qint64 limitSecs) const
    {
        QList<qint64> out;
        for (auto it = m_syncs.cbegin(); it != m_syncs.cend(); ++it) {
            if (nowSecs - it->startedAt > limitSecs)
                out.append(it.key());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Marks the sync running (with the start in Unix seconds) and empties the account's cache.
    // False, with nothing marked, when the cache cannot be emptied.
    bool beginSync(qint64 accountId, qint64 nowSecs);
    // The start id of the next page after storing this one, or empty when the book ends.
    Result<QString> storePage(qint64 accountId, const Page &page, qint64 nowSecs);
    // Ends the sync's bookkeeping; answers the waiting job (kind None when there was none).
    Job endSync(qint64 accountId);
    // Contacts with a phone that the account's running sync has stored so far, kept as the pages
    // are stored (the cache was emptied when the sync began), so the sync's end reads nothing.
    qint64 storedWithPhone(qint64 accountId) const
    {
        const auto sync = m_syncs.constFind(accountId);
        return sync == m_syncs.cend() ? 0 : sync->withPhone.size();
    }

    bool hasJob(qint64 accountId) const { return m_jobs.contains(accountId); }
    void setJob(qint64 accountId, const Job &job) { m_jobs.insert(accountId, job); }
    void dropJob(qint64 accountId) { m_jobs.remove(accountId); }
    void clear()
    {
        m_syncs.clear();
        m_jobs.clear();
    }

private:
    struct Sync
    {
        qint64 startedAt = 0;
        int pages = 0;
        QString lastStartId;
        // The guids stored with a phone: a contact handed again on a later page replaces its row.
        QSet<QString> withPhone;
    };

    QSqlDatabase m_db;
    QHash<qint64, Sync> m_syncs;
    QHash<qint64, Job> m_jobs;
};
