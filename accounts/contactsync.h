#pragma once

#include "accountscontext.h"
#include "contactbook.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

// The contact-book sync of a personal account and the phone imports that wait for it: the
// bridge's pages parsed off the user-interface thread, stored, re-emitted as the account's
// "contacts_result" events and the next page asked for; at the end the waiting preview or
// group import handed to the campaign side. The imports' refusals and outcomes come through
// the signals below, which the registry relays as its own (the campaign side's progress
// signals of the same names reach the registry directly).
class ContactSync : public QObject
{
    Q_OBJECT

public:
    explicit ContactSync(AccountsContext &context) : m_context(context) {}

    void setDatabase(QSqlDatabase db) { m_contacts.setDatabase(std::move(db)); }
    // Forgets every running sync and waiting import (the connection is being replaced).
    void clear() { m_contacts.clear(); }

    // Starts a fresh walk of the account's contact book; false when one runs or it cannot start.
    bool request(qint64 accountId);
    void handlePage(qint64 accountId, const QString &resultJson);
    // Ends an account's sync with an error; harmless when none runs.
    void fail(qint64 accountId, const QString &reason);
    QList<qint64> syncsOlderThan(qint64 nowSecs, qint64 limitSecs) const
    {
        return m_contacts.syncsOlderThan(nowSecs, limitSecs);
    }

    bool preparePreview(qint64 accountId, const QString &path);
    bool importToCampaignFromCache(qint64 accountId, const QString &path, const QString &segment);
    bool importToGroup(qint64 accountId, const QString &path, qint64 groupId);

signals:
    void phoneContactsImportProgress(qlonglong accountId, int total, int processed, int matched, int added, int updated,
                                     int duplicates, int unmatched, int failed);
    void phoneContactsPreviewReady(qlonglong accountId, const QString &path, const QJsonObject &preview);
    void phoneContactsImportFinished(qlonglong accountId, bool ok, const QString &message, int imported, int skipped);
    void phoneContactsGroupImportProgress(qlonglong accountId, qlonglong groupId, int total, int processed, int matched,
                                          int added, int updated, int duplicates, int unmatched, int rejected);
    void phoneContactsGroupImportFinished(qlonglong accountId, qlonglong groupId, bool ok, const QString &message,
                                          int matched, int added, int updated, int duplicates, int unmatched,
                                          int rejected);

private:
    void onPageParsed(qint64 accountId, const ContactBook::Page &page, const QString &resultJson);
    void finish(qint64 accountId);
    // Starts the sync for a phone import; false when it cannot start.
    bool startSyncFor(qint64 accountId, const ContactBook::Job &job);

    AccountsContext &m_context;
    ContactBook m_contacts;
};
