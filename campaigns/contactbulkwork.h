#pragma once

#include "workbatches.h"

#include <QFutureWatcher>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

class CampaignAudience;
class CampaignContext;

// The contact book's long work, off the window's thread: a contacts CSV import, the deletion
// of every contact, the selection of every reachable contact for a campaign, its clearing and
// the activation of an imported source, one at a time, each on a thread pool of its own at a lower
// scheduling weight than the window's thread, on a connection of its own to the context's file (as the contact pages
// are read). What it reaches is told through the state below, throttled to a few updates a second; cancel() stops it at
// the next row (an import, then undone whole), the next batch (a deletion, keeping what it had not reached) or the next
// batch of a selection (one transaction, then rolled back whole). Made, started and answered on the thread of the
// context's connection.
class ContactBulkWork : public QObject
{
    Q_OBJECT

public:
    explicit ContactBulkWork(const CampaignContext &context, QObject *parent = nullptr);
    // Stops the work and waits for it: a cancelled import is undone before the file closes.
    ~ContactBulkWork() override;

    bool busy() const { return !m_kind.isEmpty(); }
    // "import", "delete", "activate", "deactivate" or "activate_imported" while busy, else empty.
    QString kind() const { return m_kind; }
    // "reading" (the file), "writing", "undoing" (a cancelled import), "deleting" or "selecting"
    // (the three audience changes).
    QString stage() const { return m_stage; }
    qint64 done() const { return m_done; }
    qint64 total() const { return m_total; }
    qint64 bytes() const { return m_bytes; }
    bool cancelling() const { return m_stop && m_stop->load(); }

    // False when work is already running. allowLarge lets a file above the row limit in.
    bool startImport(const QString &path, bool allowLarge);
    bool startDeleteAll(int batchContacts);
    // Every unsuppressed contact the campaign can reach joins its audience, batchContacts of the
    // book at a time in one transaction; done and total count the book's contacts gone through.
    bool startActivateAudience(qint64 campaignId, int batchContacts);
    // The campaign's enabled audience rows unselected, batchRows at a time in one transaction
    // ("deactivate"); done and total count those rows.
    bool startDeactivateAudience(qint64 campaignId, int batchRows);
    // The legacy flag raised for an imported source's contacts ("activate_imported"), one
    // transaction; done and total count the source's contacts.
    bool startActivateImported(const QString &source, const QString &segment, qint64 accountId, int batchContacts);
    void cancel();

signals:
    void stateChanged();
    // Once per started work, on this object's thread.
    void finished(const QString &kind, const QJsonObject &result);

private:
    struct Progress;
    // The work on the thread pool, on a connection of its own to the context's file.
    using Work = std::function<QJsonObject(CampaignContext &context, const std::shared_ptr<Progress> &progress,
                                           const std::atomic<bool> &stop)>;
    void launch(const char *connectionPrefix, Work work);
    // A write cut into batches of one transaction; its stop rolls it back whole.
    using BatchedWork = std::function<QJsonObject(CampaignContext &context, const WorkBatches &batches)>;
    bool startBatched(const QString &kind, const char *connectionPrefix, int batchContacts, BatchedWork work);
    // A select-all or clear-all of the campaign's audience, answered with its campaign id.
    using AudienceChange = QJsonObject (CampaignAudience::*)(qint64 campaignId, const WorkBatches &batches);
    bool startAudienceChange(const QString &kind, const char *connectionPrefix, qint64 campaignId, int batchContacts,
                             AudienceChange change);
    bool begin(const QString &kind, const QString &stage);
    void watch(const QFuture<QJsonObject> &task);
    // Worker side: posts the figures to this thread, at most every few tens of milliseconds.
    void post(const std::shared_ptr<Progress> &progress, const QString &stage, qint64 done, qint64 total, qint64 bytes,
              bool force);
    void apply(const QString &stage, qint64 done, qint64 total, qint64 bytes);

    const CampaignContext &m_context;
    QString m_kind;
    QString m_stage;
    qint64 m_done = 0;
    qint64 m_total = 0;
    qint64 m_bytes = 0;
    std::shared_ptr<std::atomic<bool>> m_stop;
    // Its threads do nothing but this work, so each keeps the lower weight it takes.
    QThreadPool m_pool;
    QFutureWatcher<QJsonObject> *m_watcher = nullptr;
};
