#include "backups.h"

#include "base/atomicfile.h"
#include "botstatestore.h"
#include "botsupport.h"
#include "databasefiles.h"
#include "integrityaudit.h"
#include "programschema.h"
#include "protectedvalues.h"
#include "schema.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <unistd.h>

namespace Db {

namespace {

const QString kPreRestoreSuffix = QStringLiteral(".pre-restore");
const QString kStagingSuffix = QStringLiteral(".restore-staging");
// The folders a backup is being written in, one a line, beside the database: a backup ended by
// a kill leaves its partial file there, which the next start removes.
const QString kBackupFoldersSuffix = QStringLiteral(".backup-folders");
// What a backup is written as until it is whole: the target's name, ".partial-" and a UUID (and
// what SQLite may make beside it).
const QRegularExpression kPartialName(
    QStringLiteral("^.+\\.partial-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}(-journal|-wal|-shm)?$"));

enum class FileCheck { Passed, DidNotOpen, Failed, MissingCoreTables };

// The file check on a connection of its own. A read-only check opens the file as immutable,
// so that nothing (not even a write-ahead log or its index) is created beside a file the
// operator chose.
FileCheck checkFile(const QString &path, const QString &connectionName, bool readOnly)
{
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
    FileCheck result = FileCheck::Failed;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        if (readOnly) {
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
            db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1"));
        } else {
            db.setDatabaseName(path);
        }
        if (!db.open()) {
            result = FileCheck::DidNotOpen;
        } else {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next() &&
                query.value(0).toString() == QLatin1String("ok")) {
                QStringList tables;
                if (query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"))) {
                    while (query.next())
                        tables.append(query.value(0).toString());
                    const QStringList required = {QStringLiteral("groups"), QStringLiteral("users"),
                                                  QStringLiteral("bot_state"), QStringLiteral("messages")};
                    result = FileCheck::Passed;
                    for (const QString &table : required) {
                        if (!tables.contains(table))
                            result = FileCheck::MissingCoreTables;
                    }
                }
            }
            query.finish();
            query = QSqlQuery();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
    return result;
}

QString fileCheckConnectionName()
{
    return QStringLiteral("Korvane_FileCheck_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool isValidFile(const QString &path)
{
    return QFileInfo::exists(path) && Backups::validateDatabaseFile(path);
}

// A write-ahead log or index beside the main name belongs to the file that had that name.
// Before another file takes the name they are moved aside with it (never deleted: a log may
// hold commits), so that SQLite never applies one file's log to another file.
bool moveSidecarsAside(const QString &mainPath, const QString &asidePath)
{
    DatabaseFiles *files = DatabaseFiles::instance();
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(mainPath + suffix) && !files->rename(mainPath + suffix, asidePath + suffix))
            return false;
    }
    return true;
}

const QString kJournalSuffix = QStringLiteral("-journal");

// Deletes the staging copy and the rollback journal that a write to it may have left: a journal
// left beside the name would otherwise be rolled into the next copy staged under it.
bool removeStaged(const QString &stagingPath)
{
    DatabaseFiles *files = DatabaseFiles::instance();
    if (!files->remove(stagingPath))
        return false;
    return !QFileInfo::exists(stagingPath + kJournalSuffix) || files->remove(stagingPath + kJournalSuffix);
}

// The folder of the database, whose entries every rename and deletion here changes.
QString folderOf(const QString &mainPath)
{
    return QFileInfo(mainPath).absolutePath();
}

// Makes the renames and deletions made so far in the database's folder durable. A folder
// that cannot be synced is told in the log; the files themselves are whole either way.
void syncFolder(const QString &mainPath)
{
    if (!DatabaseFiles::instance()->sync(folderOf(mainPath)))
        qWarning().noquote() << "[Database] Could not sync the database folder:" << folderOf(mainPath);
}

// Set-aside pre-restore copies kept at start-up; older ones are deleted.
constexpr int kKeptRecoveredCopies = 3;

// Deletes all but the newest kKeptRecoveredCopies set-aside pre-restore copies (their names
// end in a UTC time stamp, so the order of the names is the order of time).
void pruneRecoveredCopies(const QString &mainPath)
{
    const QString prefix = QFileInfo(mainPath).fileName() + QStringLiteral(".pre-restore-recovered-");
    QDir folder(folderOf(mainPath));
    QStringList copies = folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden, QDir::Name);
    if (copies.size() <= kKeptRecoveredCopies)
        return;
    copies.resize(copies.size() - kKeptRecoveredCopies);
    for (const QString &name : std::as_const(copies)) {
        if (!DatabaseFiles::instance()->remove(folder.filePath(name)))
            qWarning().noquote() << "[Database] Could not delete an old pre-restore copy:" << name;
    }
    syncFolder(mainPath);
}

// A file shorter than its own header says was cut: SQLite reads the missing pages as damage
// only when a statement reaches them, so the start looks at the header itself. The size in the
// header counts only while the change counter equals the "valid for" number beside it. A
// checkpoint copies the log's pages into the file in page order, the first page (the header)
// first, and grows the file only as it writes past its end: one ended by a kill or a power cut
// leaves a header that counts pages still only in the log, which SQLite copies again when it
// opens the file. So beside a log that holds frames the header's size proves nothing.
bool isCutShort(const QString &path, QString *reason)
{
    if (QFileInfo(path + QStringLiteral("-wal")).size() > 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return false;
    const auto number = [&header](int offset) {
        return (quint32(quint8(header[offset])) << 24) | (quint32(quint8(header[offset + 1])) << 16) |
               (quint32(quint8(header[offset + 2])) << 8) | quint32(quint8(header[offset + 3]));
    };
    const quint32 rawPageSize = (quint32(quint8(header[16])) << 8) | quint32(quint8(header[17]));
    const qint64 pageSize = rawPageSize == 1 ? 65536 : rawPageSize;
    const quint32 pages = number(28);
    if (pageSize < 512 || pages == 0 || number(24) != number(92))
        return false;
    const qint64 expected = qint64(pages) * pageSize;
    if (file.size() >= expected)
        return false;
    *reason =
        QStringLiteral(
            "فایل دیتابیس ناقص است: %1 بایت دارد، در حالی که سرآیند خودش %2 بایت می‌گوید؛ "
            "فایل بریده شده است.")
            .arg(file.size())
            .arg(expected);
    return true;
}

// Puts a valid leftover in place of a missing main file.
bool promoteLeftover(const QString &leftover, const QString &mainPath)
{
    if (!moveSidecarsAside(mainPath, DatabaseFiles::timestampedPath(mainPath, QStringLiteral(".orphan"))))
        return false;
    return DatabaseFiles::instance()->rename(leftover, mainPath);
}

QStringList recordedBackupFolders(const QString &mainPath)
{
    QFile record(mainPath + kBackupFoldersSuffix);
    if (!record.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool recordBackupFolders(const QString &mainPath, const QStringList &folders)
{
    const QString path = mainPath + kBackupFoldersSuffix;
    if (folders.isEmpty())
        return !QFileInfo::exists(path) || QFile::remove(path);
    AtomicFile::Options options;
    options.ownerOnly = true;
    const AtomicFile::Outcome written =
        AtomicFile::write(path, (folders.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), options);
    if (!written.ok())
        qWarning().noquote() << "[Database] The folders of running backups could not be recorded:" << written.error;
    return written.ok();
}

// The two update-engine offsets: the one that comes later. Offsets of digits only are compared as
// numbers; of any other form the live one is kept, the backup being the older state.
QString laterOffset(const QString &live, const QString &restored)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (restored.isEmpty())
        return live;
    if (live.isEmpty())
        return restored;
    if (!digits.match(live).hasMatch() || !digits.match(restored).hasMatch())
        return live;
    const auto significant = [](const QString &number) {
        const qsizetype first = number.indexOf(QRegularExpression(QStringLiteral("[1-9]")));
        return first < 0 ? QString() : number.mid(first);
    };
    const QString a = significant(live);
    const QString b = significant(restored);
    if (a.size() != b.size())
        return a.size() > b.size() ? live : restored;
    return a >= b ? live : restored;
}

struct BotStateRead
{
    bool ok = false;
    QString offset;
    QString fingerprint;
};

BotStateRead readUpdateState(const QSqlDatabase &db)
{
    BotStateRead read;
    QSqlQuery query(db);
    if (!BotSql::run(query, QStringLiteral("SELECT key, value FROM bot_state WHERE key IN (?, ?)"),
                     {QString::fromLatin1(BotStateStore::kUpdateOffsetKey),
                      QString::fromLatin1(BotStateStore::kTokenFingerprintKey)}))
        return read;
    while (query.next()) {
        const QString value = query.value(1).isNull() ? QString() : query.value(1).toString();
        if (query.value(0).toString() == QLatin1String(BotStateStore::kUpdateOffsetKey))
            read.offset = value;
        else
            read.fingerprint = value;
    }
    read.ok = true;
    return read;
}

// Gives the staged copy the live database's update offset when that one comes later, so that
// the bot does not take again the updates it handled after the backup was made. A copy of
// another bot (another token's fingerprint) keeps its own. False with *error when either side
// cannot be read or the copy cannot be written.
bool keepLaterUpdateOffset(const QSqlDatabase &live, const QString &stagingPath, QString *error)
{
    const BotStateRead current = readUpdateState(live);
    if (!current.ok) {
        *error = QStringLiteral("وضعیت فعلی دریافت پیام\u200cهای ربات خوانده نشد.");
        return false;
    }
    const QString connectionName = fileCheckConnectionName();
    bool kept = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(stagingPath);
        if (db.open()) {
            const BotStateRead restored = readUpdateState(db);
            const bool otherBot = !current.fingerprint.isEmpty() && !restored.fingerprint.isEmpty() &&
                                  current.fingerprint != restored.fingerprint;
            if (!restored.ok) {
                kept = false;
            } else if (otherBot || laterOffset(current.offset, restored.offset) == restored.offset) {
                kept = true;
            } else {
                QSqlQuery query(db);
                kept = BotSql::run(query, QStringLiteral("INSERT OR REPLACE INTO bot_state (key, value) VALUES (?, ?)"),
                                   {QString::fromLatin1(BotStateStore::kUpdateOffsetKey), current.offset});
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (!kept)
        *error = QStringLiteral("وضعیت دریافت پیام\u200cهای ربات در نسخه پشتیبان به\u200cروز نشد.");
    return kept;
}

} // namespace

QString Backups::localFilePath(const QString &text)
{
    const QUrl url(text);
    if (url.isLocalFile())
        return url.toLocalFile();
    return text;
}

bool Backups::validateDatabaseFile(const QString &path)
{
    return checkFile(path, fileCheckConnectionName(), false) == FileCheck::Passed;
}

bool Backups::recoverRestoreLeftovers(const QString &mainPath, QString *unreadable)
{
    DatabaseFiles *files = DatabaseFiles::instance();
    const QString prePath = mainPath + kPreRestoreSuffix;
    const QString stagingPath = mainPath + kStagingSuffix;

    // Every ordinary start: no restore was left unfinished, so there is nothing to choose
    // between and the file's full check (minutes on a large file) is not needed. A file cut
    // short refuses the start here; whether the rest reads as a database is the first question
    // of the main connection's opening (Database::acceptsFile), which so reads the schema once.
    if (!QFileInfo::exists(prePath) && !QFileInfo::exists(stagingPath)) {
        if (!QFileInfo::exists(mainPath))
            return true;
        QString reason;
        if (!isCutShort(mainPath, &reason))
            return true;
        qWarning().noquote() << "[Database] The database file cannot be read as a database:" << mainPath << reason;
        if (unreadable)
            *unreadable = reason;
        return false;
    }

    bool mainExists = QFileInfo::exists(mainPath);
    const FileCheck mainCheck = mainExists ? checkFile(mainPath, fileCheckConnectionName(), false) : FileCheck::Failed;
    bool mainValid = mainCheck == FileCheck::Passed;
    const bool preValid = isValidFile(prePath);
    const bool stagingValid = isValidFile(stagingPath);

    if (!mainExists) {
        if (preValid) {
            if (!promoteLeftover(prePath, mainPath))
                return false;
        } else if (stagingValid) {
            if (!promoteLeftover(stagingPath, mainPath))
                return false;
        } else if (QFileInfo::exists(prePath) || QFileInfo::exists(stagingPath)) {
            return false;
        }
        mainExists = QFileInfo::exists(mainPath);
        mainValid = mainExists;
        syncFolder(mainPath);
    } else if (!mainValid) {
        QString replacement;
        if (preValid)
            replacement = prePath;
        else if (stagingValid)
            replacement = stagingPath;
        else
            return false;
        const QString asidePath = DatabaseFiles::timestampedPath(mainPath, QStringLiteral(".corrupt"));
        const bool movedAside = files->rename(mainPath, asidePath) && moveSidecarsAside(mainPath, asidePath);
        if (!movedAside || !files->rename(replacement, mainPath)) {
            if (!QFileInfo::exists(mainPath) && QFileInfo::exists(asidePath))
                files->rename(asidePath, mainPath);
            return false;
        }
        mainValid = true;
        syncFolder(mainPath);
    }

    if (mainExists && mainValid) {
        if (QFileInfo::exists(prePath)) {
            if (!files->rename(prePath,
                               DatabaseFiles::timestampedPath(mainPath, QStringLiteral(".pre-restore-recovered"))))
                return false;
            pruneRecoveredCopies(mainPath);
        }
        const bool stagingGone = !QFileInfo::exists(stagingPath) || removeStaged(stagingPath);
        syncFolder(mainPath);
        return stagingGone;
    }
    return !mainExists;
}

bool Backups::backupDatabase(const QString &filePath)
{
    if (filePath.trimmed().isEmpty()) {
        emit errorOccurred(QStringLiteral("مسیر فایل پشتیبان خالی است."));
        return false;
    }
    if (!m_db.isOpen() || !m_owner.isOperational()) {
        emit errorOccurred(QStringLiteral("تهیه پشتیبان ممکن نیست؛ اتصال دیتابیس آماده نیست."));
        return false;
    }
    const QString local = localFilePath(filePath);
    const QString target = local.isEmpty() ? QString() : QFileInfo(local).absoluteFilePath();
    const QString refused = QStringLiteral("مسیر پشتیبان نامعتبر است یا فایل مقصد از قبل وجود دارد.");
    if (target.isEmpty() || target == m_databasePath || QFileInfo(target).exists() || QFileInfo(target).isSymLink()) {
        emit errorOccurred(refused);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        emit errorOccurred(QStringLiteral("پوشه مقصد پشتیبان قابل ایجاد نیست."));
        return false;
    }

    // The copy is written under a private name beside the target and moved into place only
    // when it is whole and checked; the move never replaces a file. So a file that appears
    // under the target name meanwhile is neither overwritten nor deleted on failure. The folder
    // is recorded first, so that the next start removes what a kill leaves of the copy.
    const QString folder = QFileInfo(target).absolutePath();
    noteBackupFolder(m_databasePath, folder, true);
    const QString partial = target + QStringLiteral(".partial-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto finish = [&] {
        QFile::remove(partial + QStringLiteral("-journal"));
        noteBackupFolder(m_databasePath, folder, false);
    };
    const auto discard = [&](const QString &message) {
        QFile::remove(partial);
        finish();
        // The log holds what the operator was told, with the file.
        qWarning().noquote() << "[Database] Backup failed:" << target << message;
        emit errorOccurred(message);
        return false;
    };

    // The copy holds every phone number and message of the file: it is the owner's alone from
    // before its first byte. SQLite writes into an empty file that is there already.
    {
        QFile file(partial);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, DatabaseFiles::ownerOnly)) {
            const QString error = file.errorString();
            // Not made here: nothing to remove.
            noteBackupFolder(m_databasePath, folder, false);
            qWarning().noquote() << "[Database] Backup failed:" << target << error;
            emit errorOccurred(QStringLiteral("تهیه پشتیبان کامل دیتابیس ناموفق بود: ") + error);
            return false;
        }
    }

    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("VACUUM INTO ?"));
        query.addBindValue(partial);
        if (!query.exec()) {
            const QString error = query.lastError().text();
            return discard(BotSql::saysDiskFull(error)
                               ? QStringLiteral("تهیه پشتیبان کامل ناموفق بود: دیسک مقصد پر است و فایل پشتیبان "
                                                "جا نشد؛ جایی با فضای خالی بیشتر انتخاب کنید. (%1)")
                                     .arg(error)
                               : QStringLiteral("تهیه پشتیبان کامل دیتابیس ناموفق بود: ") + error);
        }
    }
    if (!QFileInfo::exists(partial) || QFileInfo(partial).size() <= 0)
        return discard(QStringLiteral("فایل پشتیبان معتبر تولید نشد."));

    switch (checkFile(partial, QStringLiteral("Korvane_BackupValidation"), false)) {
    case FileCheck::Passed:
        break;
    case FileCheck::DidNotOpen:
        return discard(QStringLiteral("اعتبارسنجی فایل پشتیبان ناموفق بود."));
    default:
        return discard(QStringLiteral("بررسی سلامت SQLite برای فایل پشتیبان موفق نبود."));
    }

    if (!QFile::rename(partial, target))
        return discard(refused);
    finish();
    return true;
}

void Backups::noteBackupFolder(const QString &mainPath, const QString &folder, bool running)
{
    QStringList folders = recordedBackupFolders(mainPath);
    if (running == folders.contains(folder))
        return;
    if (running)
        folders.append(folder);
    else
        folders.removeAll(folder);
    recordBackupFolders(mainPath, folders);
}

void Backups::removeCutBackups(const QString &mainPath)
{
    const QStringList folders = recordedBackupFolders(mainPath);
    if (folders.isEmpty())
        return;
    const uint self = ::getuid();
    QStringList left;
    for (const QString &folder : folders) {
        QDir dir(folder);
        bool cleared = true;
        // Only what a backup of this user names so is taken; nothing else in the folder.
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &entry : entries) {
            if (!kPartialName.match(entry.fileName()).hasMatch() || entry.isSymLink() || entry.ownerId() != self)
                continue;
            if (QFile::remove(entry.absoluteFilePath())) {
                qInfo().noquote() << "[Database] Removed what a cut backup left:" << entry.absoluteFilePath();
            } else {
                qWarning().noquote() << "[Database] Could not remove what a cut backup left:"
                                     << entry.absoluteFilePath();
                cleared = false;
            }
        }
        if (!cleared)
            left.append(folder);
    }
    recordBackupFolders(mainPath, left);
}

bool Backups::restoreDatabase(const QString &filePath)
{
    const QString source = restoreSource(filePath);
    if (source.isEmpty())
        return false;
    const QString mainPath = m_databasePath;
    const QString prePath = mainPath + kPreRestoreSuffix;
    const QString stagingPath = mainPath + kStagingSuffix;
    if (!stageRestore(source, prePath, stagingPath))
        return false;
    if (!checkpointBeforeRestore(stagingPath))
        return false;
    if (!swapInRestored(stagingPath, prePath))
        return false;
    return openRestored(prePath);
}

// The chosen file as an absolute path when it can be restored from; empty (with the reason
// emitted) when not.
QString Backups::restoreSource(const QString &filePath)
{
    if (filePath.trimmed().isEmpty()) {
        emit errorOccurred(QStringLiteral("مسیر فایل بازیابی خالی است."));
        return {};
    }
    if (!m_db.isOpen() || !m_owner.isOperational()) {
        emit errorOccurred(QStringLiteral("بازیابی ممکن نیست؛ اتصال دیتابیس آماده نیست."));
        return {};
    }
    const QString local = localFilePath(filePath);
    const QString source = local.isEmpty() ? QString() : QFileInfo(local).absoluteFilePath();
    if (source.isEmpty() || source == m_databasePath || !QFileInfo::exists(source)) {
        emit errorOccurred(QStringLiteral("فایل پشتیبان انتخاب‌شده معتبر نیست."));
        return {};
    }
    if (checkFile(source, QStringLiteral("Korvane_RestoreValidation"), true) != FileCheck::Passed) {
        emit errorOccurred(QStringLiteral(
            "فایل انتخاب‌شده پشتیبان معتبر Korvane نیست یا ساختار آن ناقص است."));
        return {};
    }
    return source;
}

// A checked copy of the source under the staging name, on disk; the live file is untouched.
bool Backups::stageRestore(const QString &source, const QString &prePath, const QString &stagingPath)
{
    DatabaseFiles *files = DatabaseFiles::instance();
    if (QFileInfo::exists(prePath)) {
        emit errorOccurred(QStringLiteral(
            "یک فایل بازیابی قبلی هنوز نگهداری می‌شود؛ ابتدا وضعیت فایل pre-restore را بررسی کنید."));
        return false;
    }
    if ((QFileInfo::exists(stagingPath) || QFileInfo::exists(stagingPath + kJournalSuffix)) &&
        !removeStaged(stagingPath)) {
        emit errorOccurred(
            QStringLiteral("فایل موقت بازیابی قبلی قابل پاک‌سازی نیست."));
        return false;
    }
    if (!files->copy(source, stagingPath)) {
        emit errorOccurred(QStringLiteral("ساخت فایل موقت بازیابی ناموفق بود."));
        return false;
    }
    if (!validateDatabaseFile(stagingPath)) {
        files->remove(stagingPath);
        emit errorOccurred(QStringLiteral(
            "اعتبارسنجی نسخه کپی‌شده برای بازیابی ناموفق بود."));
        return false;
    }
    // A backup is outside input: a trigger, view, index or table text of its own would act in
    // the live database. The copy, which no one else writes, is compared with what this
    // program's schema steps make before anything of it is used.
    {
        ProgramSchema own;
        QString error;
        QString foreign;
        if (!own.build(&error)) {
            foreign = QStringLiteral("ساختار این برنامه برای مقایسه با فایل پشتیبان ساخته نشد (%1).").arg(error);
        } else {
            foreign = own.foreignObject(stagingPath, &error);
            if (foreign.isEmpty() && !error.isEmpty())
                foreign = QStringLiteral("ساختار فایل پشتیبان خوانده نشد (%1).").arg(error);
        }
        if (!foreign.isEmpty()) {
            files->remove(stagingPath);
            qWarning().noquote() << "[Database] Restore refused:" << source << foreign;
            emit errorOccurred(QStringLiteral("بازیابی انجام نشد: ") + foreign +
                               QStringLiteral(" دیتابیس فعلی تغییری نکرد."));
            return false;
        }
    }
    {
        QString error;
        if (!keepLaterUpdateOffset(m_db, stagingPath, &error)) {
            removeStaged(stagingPath);
            emit errorOccurred(QStringLiteral("بازیابی انجام نشد: ") + error +
                               QStringLiteral(" دیتابیس فعلی تغییری نکرد."));
            return false;
        }
    }
    // The staged bytes reach the disk before any rename can give them the main name: after a
    // power cut the main name never stands for a file whose data was still in memory.
    if (!files->sync(stagingPath)) {
        files->remove(stagingPath);
        emit errorOccurred(QStringLiteral("ساخت فایل موقت بازیابی ناموفق بود."));
        return false;
    }
    return true;
}

// The log folded into the file before the swap, with the checkpointer, a running audit and the
// workers' reads stopped; false (the staged copy removed) when SQLite could not finish it.
bool Backups::checkpointBeforeRestore(const QString &stagingPath)
{
    DatabaseFiles *files = DatabaseFiles::instance();
    // The log's checkpointer holds a second connection and may be inside a checkpoint of its
    // own, which would turn this one away; it lets go of the file first. So do a running
    // integrity audit and the workers' reads, whose reads would hold the log.
    m_integrity.stopIntegrityAudit();
    m_context.fileReads.stopAll();
    m_owner.stopWalCheckpointer();
    {
        QSqlQuery checkpoint(m_db);
        if (!checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))) {
            const QString error = checkpoint.lastError().text();
            checkpoint = QSqlQuery();
            m_owner.startWalCheckpointer();
            files->remove(stagingPath);
            emit errorOccurred(
                QStringLiteral(
                    "تکمیل تراکنش‌های WAL پیش از بازیابی ناموفق بود: ") +
                error);
            return false;
        }
        if (!checkpoint.next() || checkpoint.value(0).toInt() != 0) {
            checkpoint = QSqlQuery();
            m_owner.startWalCheckpointer();
            files->remove(stagingPath);
            emit errorOccurred(QStringLiteral(
                "SQLite هنوز مشغول است و Checkpoint کامل نشده؛ بازیابی برای جلوگیری از ازدسترفتن اطلاعات لغو شد."));
            return false;
        }
    }

    return true;
}

// The connection closed and the staged copy renamed into the main name, the previous file kept
// under the pre-restore name; false when the live file stayed (or came back) in place.
bool Backups::swapInRestored(const QString &stagingPath, const QString &prePath)
{
    DatabaseFiles *files = DatabaseFiles::instance();
    const QString mainPath = m_databasePath;
    emit databaseAboutToBeReplaced();
    m_owner.closeConnection();

    // After the last connection closed, SQLite has folded the log into the file and removed
    // it. A log that still holds frames belongs to a connection that is still open somewhere
    // and may hold commits made after the checkpoint: deleting it would lose them.
    const QString walPath = mainPath + QStringLiteral("-wal");
    const QString shmPath = mainPath + QStringLiteral("-shm");
    const bool walHoldsFrames = QFileInfo::exists(walPath) && QFileInfo(walPath).size() > 0;
    bool sidecarsGone = !walHoldsFrames && files->remove(walPath);
    if (sidecarsGone)
        sidecarsGone = files->remove(shmPath);
    if (!sidecarsGone) {
        files->remove(stagingPath);
        reopenAfterFailedSwap(QStringLiteral(
            "پاک‌سازی فایل‌های جانبی SQLite ناموفق بود و بازگشایی اتصال نیز انجام نشد."));
        emit errorOccurred(QStringLiteral(
            "فایل‌های جانبی SQLite قابل پاک‌سازی نبودند؛ دیتابیس جایگزین نشد."));
        return false;
    }

    // The staging copy's name and the sidecars' deletion are on disk before the swap.
    syncFolder(mainPath);

    if (!files->rename(mainPath, prePath)) {
        files->remove(stagingPath);
        reopenAfterFailedSwap(QStringLiteral("بستن دیتابیس انجام شد اما بازگشایی مجدد آن نیز ناموفق بود."));
        emit errorOccurred(QStringLiteral("انتقال دیتابیس فعلی به فایل پشتیبان موقت ناموفق بود؛ فایل اصلی حفظ شد."));
        return false;
    }

    if (!files->rename(stagingPath, mainPath)) {
        bool previousBack = files->rename(prePath, mainPath);
        if (previousBack) {
            syncFolder(mainPath);
            previousBack = m_owner.openConnection();
            if (previousBack)
                emit databaseConnectionReplaced();
        }
        files->remove(stagingPath);
        emit errorOccurred(
            previousBack
                ? QStringLiteral("جایگزینی دیتابیس انجام نشد؛ نسخه قبلی با موفقیت بازگردانده شد.")
                : QStringLiteral(
                      "جایگزینی دیتابیس انجام نشد و بازگردانی خودکار کامل نشد؛ فایل pre-restore را حفظ کنید."));
        return false;
    }

    // Both renames are on disk before anything depends on them.
    syncFolder(mainPath);

    return true;
}

// The restored file opened with the program's schema, and the previous one deleted; on failure
// the previous file is put back.
bool Backups::openRestored(const QString &prePath)
{
    DatabaseFiles *files = DatabaseFiles::instance();
    const QString mainPath = m_databasePath;
    QFile::setPermissions(mainPath, DatabaseFiles::ownerOnly);
    if (m_owner.openConnection() && m_schema.createTables()) {
        // The previous file goes only now that the restored one has opened and taken the
        // schema: until here a start after a power cut still finds it.
        if (!files->remove(prePath)) {
            // The restore itself succeeded; the kept copy only blocks the next restore until
            // the next start sets it aside.
            qWarning().noquote() << "[Database] Could not delete the pre-restore copy:" << prePath;
        }
        syncFolder(mainPath);
        emit databaseConnectionReplaced();
        // A backup from another user or machine restores whole, but its secrets were sealed
        // with a key that is not here: the operator hears of it now, not at the first send.
        const QString unreadable = m_protectedValues.checkProtectedValues();
        if (!unreadable.isEmpty())
            emit errorOccurred(QStringLiteral("پشتیبان بازیابی شد، اما ") + unreadable);
        return true;
    }

    const bool previousBack = rollBackFailedRestore(prePath);
    emit errorOccurred(
        previousBack
            ? QStringLiteral("دیتابیس جدید با این نسخه سازگار نبود؛ دیتابیس قبلی با موفقیت بازگردانده شد.")
            : QStringLiteral("بازیابی ناموفق بود و بازگردانی خودکار کامل نشد؛ فایل pre-restore را حذف نکنید."));
    return false;
}

bool Backups::reopenAfterFailedSwap(const QString &reopenFailure)
{
    if (m_owner.openConnection()) {
        emit databaseConnectionReplaced();
        return true;
    }
    emit errorOccurred(reopenFailure);
    return false;
}

// Puts the previous file back after the restored one failed to open or to take the schema.
bool Backups::rollBackFailedRestore(const QString &preRestorePath)
{
    DatabaseFiles *files = DatabaseFiles::instance();
    const QString mainPath = m_databasePath;
    m_owner.closeConnection();
    // The restored file's own log and index go with it, so that the previous file never
    // meets a log that is not its own.
    if (!files->remove(mainPath + QStringLiteral("-wal")) || !files->remove(mainPath + QStringLiteral("-shm")) ||
        !files->remove(mainPath))
        return false;
    if (!files->rename(preRestorePath, mainPath))
        return false;
    syncFolder(mainPath);
    if (!m_owner.openConnection() || !m_schema.createTables())
        return false;
    emit databaseConnectionReplaced();
    return true;
}

} // namespace Db
