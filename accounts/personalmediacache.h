#pragma once

// - `personalmediacache.cpp`: previews and full files in "personal-media/<account>" of the user
//   cache folder, named by a SHA-256 of account, file, quality and descriptor with an extension
//   from its MIME text; `previewPersonalMedia` answers from the cache inside the call or asks the
//   bridge once per file and quality; `personalMediaCachePath`, `saveCachedPersonalMedia` (never
//   onto the cached file itself), `downloadPersonalMedia`, `clearPersonalMediaCache` (files outside
//   the cache folder are never deleted). A message page looks its media up in one read, and writes
//   `last_access` at most once a minute per entry. The ten-minute `maintenanceTick` repairs or
//   removes broken rows, applies the age limits (previews 14 days, full files 30 days unused) and
//   the size limits per account (full files 2 GiB, previews 512 MiB, least recently used first),
//   deletes partial downloads older than two hours and purges account events and finished outbox
//   rows older than 90 days; it reads and writes the table a chunk per turn of the event loop and
//   examines and deletes the files on a worker thread (`maintenanceFinished` follows).
// - A deleted message keeps no media: neither a late acknowledgement, a preview, a history page, a
//   duplicate live message nor the queries' recovery from the raw update puts them back.
//
// - `bench_personalmedia` prints `personalMessages(500)` with cached media beside a plain SELECT of
//   the same rows and beside two look-ups per message, and the longest event-loop stall of
//   `maintenanceTick` over 20,000 cached files 1 GiB over the limit beside the raw read and stat.

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

class AccountsContext;

// The per-account cache of personal media: previews ("thumb") and full-resolution files that
// the bridge program fetches into the folder "personal-media/<account>" of the user cache
// folder, recorded in personal_media_cache under the file id with "|thumb" or "|full". This
// part alone deletes files there. A part of the account manager, on its connection and thread;
// the maintenance tick does its file-system work on a worker thread.
class PersonalMediaCache : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kFullLimitBytes = 2147483648LL;   // 2 GiB per account
    static constexpr qint64 kPreviewLimitBytes = 536870912LL; // 512 MiB per account
    static constexpr qint64 kPreviewMaxIdleSecs = 1209600;    // 14 days
    static constexpr qint64 kFullMaxIdleSecs = 2592000;       // 30 days
    static constexpr qint64 kPartMaxAgeSecs = 7200;
    static constexpr qint64 kAccountEventsKeepSecs = 90LL * 86400;
    static constexpr qint64 kFinishedOutboxKeepSecs = 7776000;

    explicit PersonalMediaCache(AccountsContext &context);

    // The cache root, "personal-media" in the user cache folder; empty when there is none.
    static QString cacheRoot();
    // The file name of a fetched preview: a SHA-256 of account, file, quality and the first
    // 512 code units of the descriptor, and an extension from the descriptor's MIME text.
    static QString cacheFileName(qint64 accountId, const QString &fileId, const QString &quality,
                                 const QString &mediaJson);
    static QString extensionForMime(const QString &mime);
    // The path lies inside the cache root (after resolving links where the file exists).
    static bool insideCacheRoot(const QString &path);

    // Answers from the cache at once ("media_preview_success" with cached true, emitted before
    // returning), or asks the bridge; true when answered, already asked, or asked now.
    bool preview(qint64 id, const QString &fileId, const QString &mediaJson, bool fullResolution);
    // A plain download to the operator's path; true when the command was written.
    bool download(qint64 id, const QString &fileId, const QString &path, const QString &mediaJson);
    // Copies the cached full-resolution file to the target; false when none is cached.
    bool saveCached(qint64 id, const QString &fileId, const QString &targetPath);
    // The cached file (absolute, native separators), refreshed as used; empty when none.
    QString cachePath(qint64 id, const QString &fileId, bool fullResolution);
    // The cached files of many file ids at once, keyed "<file id>|full" and "<file id>|thumb";
    // one read and one refresh of last_access for all of them.
    QHash<QString, QString> cachePaths(qint64 id, const QStringList &fileIds);
    // Removes the account's cached files and rows; true when the rows were deleted.
    bool clear(qint64 id);

    // What the event reader records from the bridge's answers.
    void recordPreview(qint64 accountId, const QString &fileId, const QString &path, const QString &quality);
    void recordDownload(qint64 accountId, const QString &fileId, const QString &path);

    // The ten-minute upkeep: broken rows repaired or removed, the age and size limits, stale
    // partial downloads, old account events and finished outbox rows. The table is read and
    // written on this thread a chunk per turn of the event loop; the files are examined and
    // deleted on a worker, and maintenanceFinished follows. A tick while one runs does nothing.
    void maintenanceTick();
    bool maintenanceRunning() const { return m_running; }

signals:
    void maintenanceFinished(int removedEntries, int partialsDeleted);

private:
    struct Entry
    {
        qint64 accountId = 0;
        QString fileId;
        QString localPath;
        qint64 size = 0;
        qint64 lastAccess = 0;
    };
    struct Plan
    {
        QVector<Entry> removed; // files already deleted; rows to delete
        QVector<Entry> resized; // healthy rows whose size was unknown
        int partialsDeleted = 0;
    };
    // The decisions of one tick over a snapshot of the rows (the worker's part; deletes the
    // files it removes).
    static Plan plan(QVector<Entry> entries, const QList<qint64> &personalAccounts, const QString &root,
                     qint64 nowSecs);

    QSqlDatabase db() const;
    bool dbUsable() const;
    qint64 now() const;
    void upsert(qint64 accountId, const QString &key, const QString &path, const QString &mediaType, qint64 size,
                bool replaceType);
    void emitCachedPreview(qint64 id, const QString &fileId, const QString &path, const QString &quality);
    void readChunk();
    void applyPlan(const Plan &plan);
    void applyChunk();
    void finishTick(int removed, int partials);

    // Rows read or written per turn of the event loop during a tick.
    static constexpr int kTurnRows = 2000;

    AccountsContext &m_context;
    bool m_running = false;
    qint64 m_tickNow = 0;
    qint64 m_lastRowId = 0;
    QVector<Entry> m_snapshot;
    QVector<Entry> m_removals;
    QVector<Entry> m_resizes;
    int m_removedCount = 0;
    int m_partials = 0;
};
