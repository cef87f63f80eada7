/*
 * Keeps fetched media files on disk, each described by a database row per account and key,
 * normally the file id followed by |full or |thumb. preview answers from the row, then from a file
 * under the expected name, and otherwise asks the bridge to fetch it; recordPreview and
 * recordDownload write the row of a file that arrived. Upkeep is a chain: maintenanceTick starts
 * readChunk, which snapshots the rows over several event loop turns, plan deletes files on a pool
 * thread, and applyPlan and applyChunk bring the rows in line. m_running spans the chain until
 * finishTick.
 */
#include "personalmediacache.h"

#include "accountscontext.h"
#include "accounttime.h"
#include "base/clock.h"
#include "database/botsupport.h"
#include "jsonsearch.h"
#include "sqlstatement.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>

namespace {

const QString kThumb = QStringLiteral("thumb");
const QString kFull = QStringLiteral("full");
// Bound values per statement of the batched lookup, well below SQLite's limit.
constexpr int kLookupChunk = 400;
// A lookup within this many seconds of the last one does not write last_access again.
constexpr qint64 kTouchSlackSecs = 60;

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

bool usableFile(const QFileInfo &file)
{
    return file.isFile() && file.size() > 0;
}

Qt::CaseSensitivity pathCase()
{
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

// Links and dots resolved where the file is there, cleaned otherwise.
QString resolved(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.exists() ? info.canonicalFilePath() : QString();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Both sides are resolved first, so a path with dots or a link that leads out of the root is
// judged by where it ends. The slash added to the root keeps siblings out: for the root
// /c/personal-media the path /c/personal-media2/a does not match, and neither does the root
// itself.
bool isInside(const QString &path, const QString &root)
{
    if (path.trimmed().isEmpty() || root.isEmpty())
        return false;
    const QString base = resolved(root) + QLatin1Char('/');
    return resolved(QDir::fromNativeSeparators(path.trimmed())).startsWith(base, pathCase());
}

// Removes a cache entry's file when it is ours to delete.
void deleteEntryFile(const QString &path, const QString &root)
{
    if (isInside(path, root))
        QFile::remove(QDir::fromNativeSeparators(path.trimmed()));
}

} // namespace

PersonalMediaCache::PersonalMediaCache(AccountsContext &context) : QObject(&context), m_context(context)
{
}

QSqlDatabase PersonalMediaCache::db() const
{
    return m_context.connection;
}

bool PersonalMediaCache::dbUsable() const
{
    const QSqlDatabase connection = db();
    return connection.isValid() && connection.isOpen();
}

qint64 PersonalMediaCache::now() const
{
    return m_context.clock().nowSecs();
}

// Empty when the platform names no cache location. preview then fails and isInside refuses each
// path, so no file is deleted.
QString PersonalMediaCache::cacheRoot()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        return {};
    return QDir(base).filePath(QStringLiteral("personal-media"));
}

bool PersonalMediaCache::insideCacheRoot(const QString &path)
{
    return isInside(path, cacheRoot());
}

// Tests parts of the type in a fixed order: jpeg, the table, then the broad audio test. So
// audio/mp4 becomes .mp4 from the table, while audio/flac gets as far as the audio test and
// becomes .audio. A type that matches nothing gives .img.
QString PersonalMediaCache::extensionForMime(const QString &mimeIn)
{
    const QString mime = mimeIn.toLower();
    auto has = [&mime](const char *part) { return mime.contains(QLatin1String(part)); };
    // The first match wins, so an audio type that names ogg is ".audio".
    if (has("jpeg") || has("jpg"))
        return QStringLiteral(".jpg");
    const char *const direct[][2] = {{"png", ".png"},   {"webp", ".webp"}, {"gif", ".gif"}, {"mp4", ".mp4"},
                                     {"webm", ".webm"}, {"mkv", ".mkv"},   {"mp3", ".mp3"}};
    for (const auto &row : direct) {
        if (has(row[0]))
            return QLatin1String(row[1]);
    }
    if (has("mpeg") || has("audio/"))
        return QStringLiteral(".audio");
    if (has("ogg"))
        return QStringLiteral(".ogg");
    if (has("wav"))
        return QStringLiteral(".wav");
    return QStringLiteral(".img");
}

// The name depends only on the arguments, so preview can find a file again without its row. The
// hash covers the account, the trimmed file id, the quality and the first 512 characters of the
// descriptor; a thumb and a full copy thus get different names, and characters of the file id stay
// out of the path. The extension comes from the whole descriptor, read as an object or an array;
// text that is not JSON yields no type and ends in .img.
QString PersonalMediaCache::cacheFileName(qint64 accountId, const QString &fileId, const QString &quality,
                                          const QString &mediaJson)
{
    const QString descriptor = mediaJson.trimmed();
    const QString source = QString::number(accountId) + QLatin1Char('|') + fileId.trimmed() + QLatin1Char('|') +
                           quality + QLatin1Char('|') + descriptor.left(512);
    const QByteArray digest = QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256).toHex();
    QString mime;
    const QJsonDocument document = QJsonDocument::fromJson(descriptor.toUtf8());
    if (document.isObject())
        mime =
            JsonSearch::findString(document.object(), {QStringLiteral("mime"), QStringLiteral("mime_type"),
                                                       QStringLiteral("content_type"), QStringLiteral("media_mime")});
    else if (document.isArray())
        mime = JsonSearch::findString(document.array(), {QStringLiteral("mime"), QStringLiteral("mime_type"),
                                                         QStringLiteral("content_type"), QStringLiteral("media_mime")});
    return QString::fromLatin1(digest) + extensionForMime(mime.trimmed());
}

// mediaType is stored on insert in either case; replaceType decides only whether a row that exists
// takes the new mime and media type or keeps its own. A failed write is logged but not reported to
// the caller.
void PersonalMediaCache::upsert(qint64 accountId, const QString &key, const QString &path, const QString &mediaType,
                                qint64 size, bool replaceType)
{
    const QString sql =
        QStringLiteral(
            "INSERT INTO personal_media_cache(account_id,file_id,local_path,mime,media_type,size,last_access) "
            "VALUES(?,?,?,?,?,?,?) ON CONFLICT(account_id,file_id) DO UPDATE SET local_path=excluded.local_path,") +
        (replaceType ? QStringLiteral("mime=excluded.mime,media_type=excluded.media_type,") : QString()) +
        QStringLiteral("size=excluded.size,last_access=excluded.last_access");
    QString error;
    if (SqlStatement::run(db(), sql, {accountId, key, path, QString(), mediaType, size, now()}, &error) < 0)
        qWarning().noquote() << "[PersonalInbox] media cache row not written:" << error;
}

void PersonalMediaCache::emitCachedPreview(qint64 id, const QString &fileId, const QString &path,
                                           const QString &quality)
{
    emit m_context.userAccountEvent(id, QStringLiteral("media_preview_success"),
                                    {{QStringLiteral("fileId"), fileId},
                                     {QStringLiteral("path"), native(path)},
                                     {QStringLiteral("cached"), true},
                                     {QStringLiteral("quality"), quality}});
}

// True means that the file was announced as cached, or that a fetch is under way or was started;
// the path itself comes only with an event. False means that nothing was announced or started.
bool PersonalMediaCache::preview(qint64 id, const QString &fileIdIn, const QString &mediaJsonIn, bool fullResolution)
{
    const QString fileId = fileIdIn.trimmed();
    const QString mediaJson = mediaJsonIn.trimmed();
    if (id < 1 || fileId.isEmpty() || mediaJson.isEmpty())
        return false;
    const QString quality = fullResolution ? kFull : kThumb;
    // The quality is part of the key, so the two copies of one file are fetched and stored
    // independently: file id 7 gives 7|thumb and 7|full.
    const QString key = fileId + QLatin1Char('|') + quality;
    InFlightRecords &inFlight = m_context.inFlight;
    const QString flightKey = InFlightRecords::key(id, key);
    // A second request for a key being fetched relies on the first one and sends no further
    // command.
    if (inFlight.mediaPreview.contains(flightKey))
        return true;

    const QString root = cacheRoot();
    if (root.isEmpty())
        return false;
    const QString folder = QDir(root).filePath(QString::number(id));
    if (!QDir().mkpath(folder))
        return false;
    const QString target = QDir(folder).filePath(cacheFileName(id, fileId, quality, mediaJson));

    if (dbUsable()) {
        QSqlQuery query(db());
        if (BotSql::run(
                query,
                QStringLiteral("SELECT local_path FROM personal_media_cache WHERE account_id=? AND file_id=? LIMIT 1"),
                {id, key}) &&
            query.next()) {
            const QString stored = query.value(0).toString().trimmed();
            query.finish();
            // A row whose file is gone or empty falls through to the steps below. It is not
            // deleted here, since a later upsert gives the same row its new path.
            if (!stored.isEmpty() && usableFile(QFileInfo(stored))) {
                SqlStatement::run(db(),
                                  QStringLiteral("UPDATE personal_media_cache SET last_access=? "
                                                 "WHERE account_id=? AND file_id=?"),
                                  {now(), id, key});
                emitCachedPreview(id, fileId, stored, quality);
                return true;
            }
        }
    }
    // A fetch whose answer was lost left the file under its expected name.
    const QFileInfo existing(target);
    if (usableFile(existing)) {
        upsert(id, key, native(target), QString(), existing.size(), false);
        emitCachedPreview(id, fileId, target, quality);
        return true;
    }

    // Registered before the send because the command carries the id. A failed send takes the
    // registration back, so that no request waits for an answer that cannot come.
    const QString requestId = m_context.registerPendingRequest(id, QStringLiteral("media_preview"));
    const QJsonObject command{
        {QStringLiteral("command"), QStringLiteral("download_media")},
        {QStringLiteral("accountId"), id},
        {QStringLiteral("target"), fileId},
        {QStringLiteral("path"), native(target)},
        {QStringLiteral("mediaJson"), mediaJson},
        {QStringLiteral("action"), fullResolution ? QStringLiteral("full_preview") : QStringLiteral("preview")},
        {QStringLiteral("requestId"), requestId}};
    if (!m_context.sendBridgeCommand(command)) {
        m_context.forgetPendingRequest(requestId);
        return false;
    }
    // Noted only after the send succeeded; a key noted earlier would make later calls return true
    // with nothing under way.
    inFlight.mediaPreview.insert(flightKey, now());
    return true;
}

// Asks the bridge without looking for a cached copy, and names the caller's path as the
// destination; saveCached is the way to use a copy already here. True means that the command was
// sent, not that the file has arrived.
bool PersonalMediaCache::download(qint64 id, const QString &fileIdIn, const QString &pathIn, const QString &mediaJsonIn)
{
    const QString fileId = fileIdIn.trimmed();
    const QString path = pathIn.trimmed();
    const QString mediaJson = mediaJsonIn.trimmed();
    if (id < 1 || fileId.isEmpty() || path.isEmpty() || mediaJson.isEmpty())
        return false;
    const QString requestId = m_context.registerPendingRequest(id, QStringLiteral("media_download"), fileId);
    const QJsonObject command{{QStringLiteral("command"), QStringLiteral("download_media")},
                              {QStringLiteral("accountId"), id},
                              {QStringLiteral("target"), fileId},
                              {QStringLiteral("path"), native(path)},
                              {QStringLiteral("mediaJson"), mediaJson},
                              {QStringLiteral("requestId"), requestId}};
    if (!m_context.sendBridgeCommand(command)) {
        m_context.forgetPendingRequest(requestId);
        return false;
    }
    return true;
}

bool PersonalMediaCache::saveCached(qint64 id, const QString &fileIdIn, const QString &targetIn)
{
    const QString fileId = fileIdIn.trimmed();
    const QString target = targetIn.trimmed();
    if (id < 1 || fileId.isEmpty() || target.isEmpty() || !dbUsable())
        return false;
    const QString full = fileId + QStringLiteral("|full");
    QSqlQuery query(db());
    // The |full key sorts first, with the bare file id as second choice. A |thumb row is not
    // considered, so a preview is not saved in place of the file.
    if (!BotSql::run(query,
                     QStringLiteral("SELECT file_id, local_path FROM personal_media_cache WHERE account_id=? AND "
                                    "file_id IN (?, ?) ORDER BY CASE WHEN file_id=? THEN 0 ELSE 1 END LIMIT 1"),
                     {id, full, fileId, full}) ||
        !query.next())
        return false;
    const QString key = query.value(0).toString();
    const QString cached = query.value(1).toString().trimmed();
    query.finish();
    if (cached.isEmpty() || !usableFile(QFileInfo(cached)))
        return false;
    // Saving the cached file onto itself would delete it before the copy.
    if (resolved(QDir::fromNativeSeparators(cached))
            .compare(resolved(QDir::fromNativeSeparators(target)), pathCase()) != 0) {
        // QFile::copy refuses to overwrite, so an existing target has to be removed first.
        if (QFileInfo::exists(target) && !QFile::remove(target))
            return false;
        if (!QFile::copy(cached, target))
            return false;
    }
    SqlStatement::run(db(),
                      QStringLiteral("UPDATE personal_media_cache SET last_access=? WHERE account_id=? AND file_id=?"),
                      {now(), id, key});
    return true;
}

// Goes through cachePaths, which looks up both qualities, so asking for one can also refresh the
// last access of the other. The result is empty when the wanted quality has no usable file; the
// other one is not put in its place.
QString PersonalMediaCache::cachePath(qint64 id, const QString &fileId, bool fullResolution)
{
    const QString trimmed = fileId.trimmed();
    if (id < 1 || trimmed.isEmpty())
        return {};
    return cachePaths(id, {trimmed})
        .value(trimmed + (fullResolution ? QStringLiteral("|full") : QStringLiteral("|thumb")));
}

// The result is keyed by file id plus suffix and holds only files found on disk during the call. A
// key missing from it can mean no row, no usable file or a chunk whose query failed, so callers
// cannot tell these apart.
QHash<QString, QString> PersonalMediaCache::cachePaths(qint64 id, const QStringList &fileIds)
{
    QHash<QString, QString> found;
    if (id < 1 || !dbUsable())
        return found;
    QStringList keys;
    for (const QString &fileId : fileIds) {
        const QString trimmed = fileId.trimmed();
        if (!trimmed.isEmpty())
            keys << trimmed + QStringLiteral("|full") << trimmed + QStringLiteral("|thumb");
    }
    keys.removeDuplicates();
    QStringList used;
    // One moment serves the whole call. With the slack of 60, a row last used at 1000 is not
    // refreshed at 1050, as 1000 is not below 990, but it is at 1061, as 1000 is below 1001.
    const qint64 nowSecs = now();
    // Each file id gives two keys: 250 distinct ids make 500 keys, read by one statement with 400
    // of them and one with 100.
    for (qsizetype at = 0; at < keys.size(); at += kLookupChunk) {
        const QStringList chunk = keys.mid(at, kLookupChunk);
        QStringList marks(chunk.size(), QStringLiteral("?"));
        QVariantList values{id};
        for (const QString &key : chunk)
            values << key;
        QSqlQuery query(db());
        query.setForwardOnly(true);
        if (!BotSql::run(query,
                         QStringLiteral("SELECT file_id, local_path, last_access FROM personal_media_cache "
                                        "WHERE account_id=? AND file_id IN (%1)")
                             .arg(marks.join(QLatin1Char(','))),
                         values))
            continue;
        while (query.next()) {
            const QString path = query.value(1).toString().trimmed();
            if (path.isEmpty())
                continue;
            const QFileInfo file(path);
            // A row whose file is gone stays for the maintenance tick to remove.
            if (!usableFile(file))
                continue;
            const QString key = query.value(0).toString();
            found.insert(key, native(file.absoluteFilePath()));
            // A page read again and again rewrites nothing; the order of use stays exact to
            // within the slack.
            if (query.value(2).toLongLong() < nowSecs - kTouchSlackSecs)
                used << key;
        }
    }
    if (used.isEmpty())
        return found;
    // Media of messages being read stay in the cache: one refresh per chunk of them, one commit.
    BotSql::ImmediateTransaction transaction(db());
    // When the transaction cannot begin, the updates are still tried one by one, without the
    // shared commit.
    const bool batched = transaction.begin();
    for (qsizetype at = 0; at < used.size(); at += kLookupChunk) {
        const QStringList chunk = used.mid(at, kLookupChunk);
        QStringList marks(chunk.size(), QStringLiteral("?"));
        QVariantList values{nowSecs, id};
        for (const QString &key : chunk)
            values << key;
        SqlStatement::run(
            db(),
            QStringLiteral("UPDATE personal_media_cache SET last_access=? WHERE account_id=? AND file_id IN (%1)")
                .arg(marks.join(QLatin1Char(','))),
            values);
    }
    if (batched)
        transaction.commit();
    return found;
}

// Files go before rows, because the rows are what names them. If deleting the rows then fails, the
// call returns false, and lookups skip the rows whose files are gone.
bool PersonalMediaCache::clear(qint64 id)
{
    if (id < 1 || !dbUsable())
        return false;
    const QString root = cacheRoot();
    {
        QSqlQuery query(db());
        if (BotSql::run(query, QStringLiteral("SELECT local_path FROM personal_media_cache WHERE account_id=?"),
                        {id})) {
            while (query.next()) {
                const QString path = query.value(0).toString().trimmed();
                if (!path.isEmpty())
                    deleteEntryFile(path, root);
            }
        }
    }
    QString error;
    if (SqlStatement::run(db(), QStringLiteral("DELETE FROM personal_media_cache WHERE account_id=?"), {id}, &error) <
        0) {
        qWarning().noquote() << "[PersonalInbox] media cache not cleared:" << error;
        return false;
    }
    if (!root.isEmpty()) {
        // Removes what no row names as well, such as partial downloads left in the account's
        // folder.
        QDir folder(QDir(root).filePath(QString::number(id)));
        if (folder.exists())
            folder.removeRecursively();
    }
    return true;
}

// Any quality other than thumb is filed under |full. A file that is missing gives size 0, which
// plan takes as not yet known: it fills the size in if the file is there by then, and drops the
// row otherwise.
void PersonalMediaCache::recordPreview(qint64 accountId, const QString &fileId, const QString &path,
                                       const QString &quality)
{
    if (accountId < 1 || fileId.isEmpty() || path.isEmpty())
        return;
    const QString key = fileId + (quality == kThumb ? QStringLiteral("|thumb") : QStringLiteral("|full"));
    upsert(accountId, key, path, quality, QFileInfo(path).size(), true);
}

// The path may lie outside the cache folder, since download accepts the one the caller chose.
// Upkeep can then drop the row, but deleteEntryFile leaves the file itself. An earlier |full row
// of the same file is redirected to this path.
void PersonalMediaCache::recordDownload(qint64 accountId, const QString &fileId, const QString &path)
{
    const QFileInfo file(path);
    if (accountId < 1 || fileId.isEmpty() || path.isEmpty() || !file.exists())
        return;
    upsert(accountId, fileId + QStringLiteral("|full"), path, kFull, file.size(), false);
}

// Runs on a pool thread and works only on its arguments and the disk, not on the database or the
// object's members. Files are deleted here at once, while the row changes are returned for
// applyChunk to make. Entries of accounts not in personalAccounts go through the broken and age
// checks but are exempt from the size limits.
PersonalMediaCache::Plan PersonalMediaCache::plan(QVector<Entry> entries, const QList<qint64> &personalAccounts,
                                                  const QString &root, qint64 nowSecs)
{
    Plan plan;
    QVector<Entry> kept;
    kept.reserve(entries.size());
    // The row is given up even when its file lies outside the root and is left in place.
    auto remove = [&](const Entry &entry) {
        deleteEntryFile(entry.localPath, root);
        plan.removed.append(entry);
    };
    // Broken rows, then the age limits.
    for (Entry &entry : entries) {
        const QString path = entry.localPath.trimmed();
        const QFileInfo file(path);
        // A recorded size that differs from the file's shows that the file changed after it was
        // recorded. A size of 0 or less is unknown and makes no mismatch.
        const bool broken = path.isEmpty() || !usableFile(file) || (entry.size > 0 && entry.size != file.size());
        if (broken) {
            remove(entry);
            continue;
        }
        if (entry.size <= 0) {
            entry.size = file.size();
            // The entry can still be removed further down, so it may end up in both lists.
            plan.resized.append(entry);
        }
        const bool thumb = entry.fileId.endsWith(QLatin1String("|thumb"));
        const bool full = entry.fileId.endsWith(QLatin1String("|full"));
        const qint64 idle = thumb ? kPreviewMaxIdleSecs : kFullMaxIdleSecs;
        // A last access of 0 tells no age and is spared here, though it sorts first when a size
        // limit is applied. Keys with neither suffix fall under neither the age nor the size
        // limits.
        if ((thumb || full) && entry.lastAccess > 0 && entry.lastAccess < nowSecs - idle) {
            remove(entry);
            continue;
        }
        kept.append(entry);
    }

    if (!root.isEmpty() && QFileInfo(root).isDir()) {
        QDirIterator parts(root, {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (parts.hasNext()) {
            parts.next();
            const QFileInfo file = parts.fileInfo();
            if (file.lastModified().toSecsSinceEpoch() < nowSecs - kPartMaxAgeSecs && QFile::remove(file.filePath()))
                ++plan.partialsDeleted;
        }
    }

    // The size limits, least recently used first (ties by file id): full files, then previews.
    const QSet<qint64> personal(personalAccounts.cbegin(), personalAccounts.cend());
    QHash<qint64, QVector<Entry>> byAccount;
    for (const Entry &entry : std::as_const(kept)) {
        if (personal.contains(entry.accountId))
            byAccount[entry.accountId].append(entry);
    }
    for (auto account = byAccount.begin(); account != byAccount.end(); ++account) {
        // Each quality has its own total and limit, so large full files cannot push out previews.
        for (const auto &[suffix, limit] : {std::pair<const char *, qint64>{"|full", kFullLimitBytes},
                                            std::pair<const char *, qint64>{"|thumb", kPreviewLimitBytes}}) {
            QVector<Entry> group;
            qint64 total = 0;
            for (const Entry &entry : std::as_const(account.value())) {
                if (entry.fileId.endsWith(QLatin1String(suffix))) {
                    group.append(entry);
                    total += entry.size;
                }
            }
            if (total <= limit)
                continue;
            std::sort(group.begin(), group.end(), [](const Entry &a, const Entry &b) {
                return a.lastAccess != b.lastAccess ? a.lastAccess < b.lastAccess : a.fileId < b.fileId;
            });
            // With a limit of 100 and sizes 60, 30 and 40 from the longest unused to the newest,
            // the total is 130; removing the first leaves 70 and the loop ends.
            for (const Entry &entry : std::as_const(group)) {
                if (total <= limit)
                    break;
                remove(entry);
                total = std::max<qint64>(0, total - std::max<qint64>(0, entry.size));
            }
        }
    }
    return plan;
}

// Does nothing while an earlier tick is running, since both would share m_snapshot and the lists
// of row changes. The two purges are done before the return; the cache upkeep usually goes on
// after it and ends with maintenanceFinished.
void PersonalMediaCache::maintenanceTick()
{
    if (!dbUsable() || m_running)
        return;
    const qint64 nowSecs = now();
    QSqlDatabase connection = db();

    // Account events and finished outbox rows concern the table only. Upkeep never waits for
    // the lock of another connection's write: what it leaves is purged at a later tick.
    QString error;
    // Stays in force until this function returns, so the first readChunk runs under it as well.
    const BotSql::NoLockWait noWait(connection);
    const QString eventsBefore = AccountTime::isoFromMs((nowSecs - kAccountEventsKeepSecs) * 1000);
    if (SqlStatement::run(connection, QStringLiteral("DELETE FROM account_events WHERE created_at < ?"), {eventsBefore},
                          &error) < 0)
        qWarning().noquote() << "[AccountManager] old account events not purged:" << error;
    if (SqlStatement::run(connection,
                          QStringLiteral("DELETE FROM personal_outbox WHERE status IN ('sent','failed','unknown') "
                                         "AND updated_at<?"),
                          {nowSecs - kFinishedOutboxKeepSecs}, &error) < 0)
        qWarning().noquote() << "[AccountManager] finished outbox rows not purged:" << error;

    m_running = true;
    // All turns of the tick judge age by this one moment, however long the reading takes.
    m_tickNow = nowSecs;
    m_snapshot.clear();
    m_lastRowId = 0;
    readChunk();
}

// A path that ended the tick without coming here would leave m_running set, and no later tick
// would start. The state is cleared before the signal, so a listener may start a new tick from it.
void PersonalMediaCache::finishTick(int removed, int partials)
{
    m_running = false;
    m_snapshot.clear();
    m_removals.clear();
    m_resizes.clear();
    emit maintenanceFinished(removed, partials);
}

// Pages by row id instead of by offset, so rows added or deleted between turns do not shift the
// next chunk. The last short chunk hands the whole snapshot to plan.
void PersonalMediaCache::readChunk()
{
    if (!dbUsable()) {
        finishTick(0, 0);
        return;
    }
    // The rows are read a chunk per turn of the event loop, so that a large cache does not
    // hold the user-interface thread.
    int read = 0;
    {
        QSqlQuery query(db());
        query.setForwardOnly(true);
        if (!BotSql::run(query,
                         QStringLiteral("SELECT rowid,account_id,file_id,local_path,size,last_access FROM "
                                        "personal_media_cache WHERE rowid>? ORDER BY rowid LIMIT ?"),
                         {m_lastRowId, kTurnRows})) {
            // A snapshot cut short is dropped rather than planned on, because size totals over
            // part of the rows would be too low.
            qWarning().noquote() << "[AccountManager] media cache rows not read:" << BotSql::errorText(query);
            finishTick(0, 0);
            return;
        }
        while (query.next()) {
            m_lastRowId = query.value(0).toLongLong();
            m_snapshot.append({query.value(1).toLongLong(), query.value(2).toString(), query.value(3).toString(),
                               query.value(4).toLongLong(), query.value(5).toLongLong()});
            ++read;
        }
    }
    // A full chunk may have more rows behind it; a table of exactly kTurnRows rows costs one
    // further turn that reads nothing.
    if (read == kTurnRows) {
        QTimer::singleShot(0, this, &PersonalMediaCache::readChunk);
        return;
    }
    QList<qint64> accounts;
    {
        QSqlQuery query(db());
        // Without the list no account is trimmed this time; the rest of the tick goes on.
        if (BotSql::run(
                query,
                QStringLiteral("SELECT id FROM communication_accounts WHERE provider_type='rubika_user_account'"))) {
            while (query.next())
                accounts.append(query.value(0).toLongLong());
        }
    }
    const QString root = cacheRoot();
    const qint64 nowSecs = m_tickNow;
    // The cache may be deleted while the worker examines files. The worker only carries this
    // pointer along; it is tested in the function queued below, on the application's thread.
    QPointer<PersonalMediaCache> guard(this);
    QThreadPool::globalInstance()->start(
        [guard, entries = std::exchange(m_snapshot, {}), accounts, root, nowSecs]() mutable {
            const Plan result = plan(std::move(entries), accounts, root, nowSecs);
            // The row changes go back to the application's thread, because a Qt database
            // connection must be used from the thread it belongs to. The application object
            // receives the call, so the worker does not touch the cache object.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, result] {
                    if (guard)
                        guard->applyPlan(result);
                },
                Qt::QueuedConnection);
        });
}

void PersonalMediaCache::applyPlan(const Plan &plan)
{
    m_removals = plan.removed;
    m_resizes = plan.resized;
    // Kept apart from the list, which applyChunk empties before finishTick reports the count.
    m_removedCount = int(plan.removed.size());
    m_partials = plan.partialsDeleted;
    applyChunk();
}

// Makes at most kTurnRows row changes per turn and queues itself again while some are left. Each
// turn has its own transaction, which lets other connections write in between.
void PersonalMediaCache::applyChunk()
{
    if (!dbUsable()) {
        finishTick(m_removedCount, m_partials);
        return;
    }
    QSqlDatabase connection = db();
    const BotSql::NoLockWait noWait(connection);
    BotSql::ImmediateTransaction transaction(connection);
    const bool batched = transaction.begin();
    // plan has already deleted its files by now. A row kept here whose file is still missing
    // counts as broken at the next tick and is planned for removal again. A begin that failed for
    // another reason goes on without a transaction.
    if (!batched && transaction.busy()) {
        // Another connection holds the lock for a long write: the rows are looked at again at
        // the next tick, and the window's thread does not wait for the lock meanwhile.
        finishTick(0, m_partials);
        return;
    }
    // Shared by both loops: what the resizes use up is not left for removals in the same turn.
    int budget = kTurnRows;
    // A row written again since it was read (another path) is not the one examined.
    if (!m_resizes.isEmpty()) {
        QSqlQuery resize(connection);
        // The test on size leaves a row alone whose size was recorded after the snapshot was read.
        if (resize.prepare(QStringLiteral("UPDATE personal_media_cache SET size=? WHERE account_id=? AND file_id=? "
                                          "AND local_path=? AND size<=0"))) {
            while (!m_resizes.isEmpty() && budget-- > 0) {
                const Entry entry = m_resizes.takeLast();
                BotSql::runPrepared(resize, {entry.size, entry.accountId, entry.fileId, entry.localPath});
            }
        }
    }
    if (!m_removals.isEmpty()) {
        QSqlQuery remove(connection);
        if (remove.prepare(QStringLiteral("DELETE FROM personal_media_cache WHERE account_id=? AND file_id=? "
                                          "AND local_path=?"))) {
            while (!m_removals.isEmpty() && budget-- > 0) {
                const Entry entry = m_removals.takeLast();
                BotSql::runPrepared(remove, {entry.accountId, entry.fileId, entry.localPath});
            }
        }
    }
    if (batched && !transaction.commit())
        qWarning().noquote() << "[AccountManager] media cache upkeep not stored:" << transaction.errorText();
    if (!m_resizes.isEmpty() || !m_removals.isEmpty()) {
        QTimer::singleShot(0, this, &PersonalMediaCache::applyChunk);
        return;
    }
    finishTick(m_removedCount, m_partials);
}
