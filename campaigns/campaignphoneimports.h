#pragma once

// - `importPhoneContactsFromFile`, `importPhoneNumbersToGroup` and the previews match the file
//   against the account's synced address book (`personal_contact_cache`, and for the contacts
//   import and the previews also `personal_profiles`) by the last ten digits. The book is read,
//   and the file and the book's index are made, on a thread of its own with a connection of its
//   own; the rows are written on the import worker's
//   own connection, 100 to a transaction, each of the contacts import's rows in a savepoint, with
//   the run recorded in `campaign_import_jobs`; a chunk's continuation on the window's thread
//   reports it and starts the next one. The contact with the row's phone or with its service id is
//   updated; when the phone is one contact's and the service id another's the row is refused (as
//   the contact book refuses it), so no two contacts share a chat id. A matched row that could not
//   be written counts as failed, not as matched.
// - `bench_phoneimport` prints the reading of 100,000 vCard and CSV lines beside a raw pass over
//   the same bytes (Iranian mobile numbers skip the library's parser: their validity is the
//   library's answer cached by the first six national digits, which `tst_phonenumbers` checks for
//   every prefix), the import of 50,000 numbers against a 20,000-entry book beside raw SQLite with
//   the same chunks, savepoints and statements, and the largest gap of the event loop during the
//   import (wall time and the loop's own CPU time).

#include "phoneimportjobs.h"
#include "phoneimportworker.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class CampaignContactBook;
class CampaignContext;
class CampaignSendPolicy;
class Clock;

// What a reading thread needs to open a connection of its own to the window's file.
struct PhoneBookSource
{
    QString file;
    const Clock *clock = nullptr;
    int checkpointPages = 0;
};

// The phone-file imports: into the campaign contacts (matched against a personal account's
// synced address book), into one contact group, their cancel and the previews. A file is parsed
// and matched on a thread of its own; the rows are written on the import worker in chunks, each
// reported here, with progress signals and exactly one finished signal per import.
class CampaignPhoneImports : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        const CampaignSendPolicy &sendPolicy;
        CampaignContactBook &book;
    };
    // ready makes the schema ready when it is not and says whether it is.
    CampaignPhoneImports(CampaignContext &context, Parts parts, std::function<bool()> ready, QObject *parent = nullptr);
    // Waits for a chunk in flight; an import still running stays as its last chunk left it.
    ~CampaignPhoneImports() override;

    // Starts the import of a phone file into the contacts: {ok, started, total 0, segment,
    // source}, then progress signals and exactly one phoneContactsImportFinished.
    QJsonObject importPhoneContactsFromFile(const QString &path, qlonglong accountId,
                                            const QString &segment = QStringLiteral("phone-rubika"));
    // The same into one contact group, answered by phoneContactsGroupImportFinished.
    QJsonObject importPhoneNumbersToGroup(const QString &path, qlonglong groupId, qlonglong accountId = 0);
    // Stops the contacts import between chunks; what it committed stays.
    QJsonObject cancelPhoneContactsImport();
    // Stops both imports at their next chunk, as the program leaves: the contacts import as
    // its cancel does, the group import keeping the chunks it committed; each ends through its
    // finished signal.
    void stopAll();
    // What an import would find, without writing anything.
    QJsonObject previewPhoneContactsFile(const QString &path, qlonglong accountId);
    // The same off this thread; true when started, the answer comes by phoneContactsPreviewReady.
    bool previewPhoneContactsFileAsync(const QString &path, qlonglong accountId);
    bool phoneImportRunning() const { return m_phoneImport.running; }
    // The contacts the last completed contacts import of this account wrote, new or already
    // in the book; empty when its last import is another account's, or none completed.
    QList<qint64> importedContacts(qint64 accountId) const
    {
        return accountId > 0 && m_lastImport.accountId == accountId ? m_lastImport.contacts : QList<qint64>();
    }
    bool groupPhoneImportRunning() const { return m_groupImport.running; }

signals:
    void dataChanged();
    void phoneContactsImportProgress(qlonglong accountId, int total, int processed, int matched, int added, int updated,
                                     int duplicates, int unmatched, int failed);
    void phoneContactsImportFinished(qlonglong accountId, bool ok, const QString &message, int imported, int skipped);
    void phoneContactsPreviewReady(qlonglong accountId, const QString &path, const QJsonObject &preview);
    void phoneContactsGroupImportProgress(qlonglong accountId, qlonglong groupId, int total, int processed, int matched,
                                          int added, int updated, int duplicates, int unmatched, int rejected);
    void phoneContactsGroupImportFinished(qlonglong accountId, qlonglong groupId, bool ok, const QString &message,
                                          int matched, int added, int updated, int duplicates, int unmatched,
                                          int rejected);

private:
    // The continuations of the parse tasks, on this thread.
    void beginPhoneImportJob(qint64 accountId, const QString &path, const QList<PhoneFile::PhoneImportRow> &rows,
                             const QString &error, const PhoneMatchIndex &index);
    void beginGroupPhoneImport(const QString &path, qint64 groupId, qint64 accountId,
                               const PhoneMatch::GroupMatch &match, const QString &error, const PhoneMatchIndex &index);
    // Each starts the next chunk on the import worker; its continuation reports it.
    void processPhoneContactsImportChunk();
    void processPhoneContactsGroupImportChunk();
    void afterPhoneContactsImportChunk();
    // error ends the import (its chunk taken back); empty when the chunk committed.
    void afterPhoneContactsGroupImportChunk(const QString &error);
    // A task on a thread of its own that deletes itself when done.
    static void runPhoneWorker(std::function<void()> task);
    // Runs call on this object's thread, unless the object is gone by then.
    static void postToManager(QPointer<CampaignPhoneImports> guard, std::function<void(CampaignPhoneImports *)> call);
    void endPhoneImport();
    // Read on this thread, for the threads that read the book.
    PhoneBookSource bookSource() const;
    void finishGroupImport(bool ok, const QString &message);
    bool ensureInitialized() { return m_ready(); }
    void setBulkImportActive(bool active);

    CampaignContext &m_context;
    const CampaignSendPolicy &m_sendPolicy;
    CampaignContactBook &m_book;
    std::function<bool()> m_ready;
    PhoneImportJob m_phoneImport;
    // Set by the cancel here, read by the chunk on the worker before each row.
    std::atomic<bool> m_phoneCancel{false};
    // The same for the thread that reads the book and the file before the first chunk; shared,
    // as that thread may outlive this object.
    std::shared_ptr<std::atomic<bool>> m_readStop;
    GroupPhoneImportJob m_groupImport;
    // Set by stopAll, read between two chunks of the group import.
    bool m_groupStop = false;
    struct CompletedImport
    {
        qint64 accountId = 0;
        QList<qint64> contacts;
    } m_lastImport;
    // Last, so that it is gone (its chunk in flight waited for) before the state it writes.
    PhoneImportWorker m_worker;
};
