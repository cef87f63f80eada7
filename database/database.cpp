#include "database.h"

#include "base/clock.h"
#include "botsupport.h"
#include "databasefiles.h"
#include "integrityauditworker.h"
#include "statementrows.h"
#include "walcheckpointer.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <sqlite3.h>

namespace {

constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Copies the legacy file and its write-ahead log into place; on any failure the copies made
// here are removed again and the legacy files stay as they were.
bool copyLegacyFiles(const QString &legacyPath, const QString &targetPath)
{
    DatabaseFiles *files = DatabaseFiles::instance();
    const QStringList suffixes = {QString(), QStringLiteral("-wal")};
    QStringList copied;
    for (const QString &suffix : suffixes) {
        if (!QFileInfo::exists(legacyPath + suffix))
            continue;
        if (!files->copy(legacyPath + suffix, targetPath + suffix)) {
            for (const QString &done : std::as_const(copied))
                files->remove(done);
            files->remove(targetPath + suffix);
            return false;
        }
        copied.append(targetPath + suffix);
    }
    return true;
}

// Every commit on the main connection wakes a checkpointer that went quiet.
int noteCommitHook(void *checkpointer)
{
    static_cast<WalCheckpointer *>(checkpointer)->noteCommit();
    return 0; // the commit goes ahead
}

// Takes group and other users' rights away and nothing else: a mode the operator narrowed (a
// database kept read-only) stays as it is.
void closeToOthers(const QString &path)
{
    const QFileDevice::Permissions now = QFile::permissions(path);
    const QFileDevice::Permissions owner =
        now & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
               QFileDevice::WriteUser | QFileDevice::ExeUser);
    if (owner != now)
        QFile::setPermissions(path, owner);
}

} // namespace

Database::Database(QObject *parent) : QObject(parent)
{
    // SQLite counts every allocation under one process-wide lock unless told not to before its
    // first use; with an approval's reader and writer and the window's thread all allocating,
    // that lock alone held the window's thread back. Nothing here reads those counts. Once
    // SQLite is in use the call is refused and changes nothing.
    static const bool uncounted = [] { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }();
    Q_UNUSED(uncounted);
    // What a part reports is the face's report.
    const std::initializer_list<Db::Part *> parts = {
        &m_groups,
        &m_members,
        &m_memberRoles,
        &m_membershipStatus,
        &m_warnings,
        &m_messages,
        &m_auditLog,
        &m_botStateStore,
        &m_groupSettingsTransfer,
        &m_engagement,
        &m_leaderboards,
        &m_giveaways,
        &m_quizzes,
        &m_schedules,
        &m_statistics,
        &m_membershipAnalytics,
        &m_groupedHistoryReads,
        &m_messagePath,
        &m_schema,
        &m_protectedValues,
        &m_operatorAccount,
        &m_integrity,
        &m_backups,
    };
    for (Db::Part *part : parts)
        connect(part, &Db::Part::errorOccurred, this, &Database::errorOccurred);
    connect(&m_integrity, &Db::IntegrityAudit::integrityChanged, this, &Database::integrityChanged);
    connect(&m_integrity, &Db::IntegrityAudit::integrityAuditFinished, this, &Database::integrityAuditFinished);
    connect(&m_integrity, &Db::IntegrityAudit::integrityAuditRunningChanged, this,
            &Database::integrityAuditRunningChanged);
    connect(&m_backups, &Db::Backups::databaseAboutToBeReplaced, this, &Database::databaseAboutToBeReplaced);
    connect(&m_backups, &Db::Backups::databaseConnectionReplaced, this, &Database::databaseConnectionReplaced);
    connect(&m_protectedValues, &Db::ProtectedValues::protectedValuesNoticeChanged, this,
            &Database::protectedValuesNoticeChanged);
    connect(&m_groupedHistoryReads, &Db::GroupedHistoryReads::groupedHistoryRead, this,
            &Database::groupedMembershipHistoryRead);
}

Database::~Database()
{
    closeConnection();
}

bool Database::initStorage(const QString &fileName)
{
    QString targetPath = fileName;
    const bool relative = QFileInfo(fileName).isRelative();
    if (relative) {
        const QString legacyPath = QDir::current().absoluteFilePath(fileName);
        const QString storageDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (storageDir.isEmpty() || !QDir().mkpath(storageDir) || !QFileInfo(storageDir).isDir()) {
            emit errorOccurred(QStringLiteral(
                "مسیر اختصاصی ذخیره‌سازی دیتابیس قابل ایجاد نیست."));
            return false;
        }
        targetPath = QDir(storageDir).filePath(QFileInfo(fileName).fileName());
        if (!QFileInfo::exists(targetPath) && QFileInfo::exists(legacyPath) &&
            QFileInfo(legacyPath).absoluteFilePath() != QFileInfo(targetPath).absoluteFilePath()) {
            if (!copyLegacyFiles(legacyPath, targetPath)) {
                emit errorOccurred(
                    QStringLiteral("انتقال دیتابیس قدیمی به پوشه امن برنامه ناموفق بود؛ فایل اصلی حفظ شده است."));
                return false;
            }
        }
        if (QFileInfo(targetPath).isDir()) {
            m_databasePath = QFileInfo(targetPath).absoluteFilePath();
            emit errorOccurred(
                QStringLiteral("به جای فایل دیتابیس، پوشه‌ای با همین نام هست."));
            return false;
        }
        closeToOthers(storageDir);
        if (QFileInfo::exists(targetPath))
            closeToOthers(targetPath);
    }

    m_databasePath = QFileInfo(targetPath).absoluteFilePath();
    // A backup ended by a kill left a partial copy of the data where the operator saved it.
    Db::Backups::removeCutBackups(m_databasePath);

    // SQLite replays the log at the first opening (the main connection's, below) and drops,
    // without a word, everything from the first frame it cannot read: after an unclean end the
    // log and its index are read before anything opens the file, and copied aside when the
    // replay would leave committed frames out.
    m_keptLog = Db::KeptLog();
    if (QFileInfo(m_databasePath + QStringLiteral("-wal")).size() > 0)
        m_context.lastEndUnclean = true;
    if (m_context.lastEndUnclean) {
        m_keptLog = Db::keepLogAside(m_databasePath);
        if (!m_keptLog.failure.isEmpty())
            qWarning().noquote() << "[Database] The log of the unclean end could not be copied aside:"
                                 << m_keptLog.failure;
        else if (m_keptLog.survey.bytes > 0)
            qInfo().noquote() << "[Database] The last run did not end cleanly; its log:" << m_keptLog.survey.describe();
    }

    QString unreadable;
    if (!recoverRestoreLeftovers(m_databasePath, &unreadable)) {
        // A file that simply is no (whole) database has nothing to do with restore leftovers.
        emit errorOccurred(
            unreadable.isEmpty()
                ? QStringLiteral(
                      "بازیابی امن فایل‌های باقیمانده از عملیات قبلی انجام نشد؛ "
                      "فایل‌های بازیابی را حذف نکنید.")
                : unreadable);
        return false;
    }

    // SQLite gives its log and index the mode of the database file when it makes them: a new
    // file is made with the owner's mode before SQLite opens it, so that neither is ever
    // readable by others.
    if (relative && !QFileInfo::exists(m_databasePath)) {
        QFile file(m_databasePath);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, DatabaseFiles::ownerOnly))
            file.close();
    }
    if (!openConnection() || !createTables())
        return false;
    if (!m_keptLog.walCopy.isEmpty())
        qWarning().noquote() << "[Database] The log was cut or damaged; committed frames were dropped. Kept:"
                             << m_keptLog.walCopy;
    if (relative) {
        // Once more, now that it surely exists; a log or index an older run made open is
        // closed to others too.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (QFileInfo(m_databasePath + suffix).isFile())
                closeToOthers(m_databasePath + suffix);
        }
    }
    return true;
}

bool Database::openConnection()
{
    if (m_db.isValid() && m_db.isOpen())
        return true;

    const QString name = QString::fromLatin1(kConnectionName);
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    m_db.setDatabaseName(m_databasePath);
    // A file without a page yet (a new one) switches to the log at the log's own sync level. The
    // switch is a transaction with a rollback journal, and at the full level that journal is
    // flushed twice: once more between its page records and its header, which guards the
    // records against a cut that leaves the header counting them; an empty file has no page to
    // record, and its rollback leaves it empty. The file's new header is flushed as ever before
    // the log's first frame (SQLite drops the log of a file without pages). A file with pages
    // switches at the full level.
    const bool withoutPages = QFileInfo(m_databasePath).size() == 0;
    if (!m_db.open()) {
        emit errorOccurred(QStringLiteral("خطا در باز کردن دیتابیس: ") + m_db.lastError().text());
        return false;
    }

    // Nothing may be written before the file is known to be one this build can take: switching
    // the journal to the write-ahead log rewrites its header.
    if (!acceptsFile())
        return false;

    QString failure;
    bool ok = true;
    {
        QSqlQuery query(m_db);
        const QString logLevel = QStringLiteral("PRAGMA synchronous = NORMAL");
        const QStringList statements = {
            QStringLiteral("PRAGMA foreign_keys = ON"),
            withoutPages ? logLevel : QStringLiteral("PRAGMA journal_mode = WAL"),
            withoutPages ? QStringLiteral("PRAGMA journal_mode = WAL") : logLevel,
            QStringLiteral("PRAGMA temp_store = MEMORY"),
            QStringLiteral("PRAGMA cache_size = -20000"),
            // A burst grows the log to hundreds of MiB; it keeps that size for the rest of the
            // run unless it is cut back when it starts over (by the checkpointer while that runs).
            QStringLiteral("PRAGMA journal_size_limit = %1").arg(kLogSizeLimitBytes),
        };
        for (const QString &statement : statements) {
            if (!query.exec(statement)) {
                ok = false;
                break;
            }
        }
        if (ok) {
            ok = query.exec(QStringLiteral("PRAGMA foreign_keys")) && query.next() && query.value(0).toInt() == 1;
        }
        if (!ok)
            failure = query.lastError().type() == QSqlError::NoError ? QString() : query.lastError().text();
    }
    if (!ok) {
        emit errorOccurred(QStringLiteral("تنظیم یا اعتبارسنجی تنظیمات SQLite ناموفق بود: ") + failure);
        closeConnection();
        return false;
    }
    // A connection opened anew (after a restore too) is on a file not yet found damaged.
    m_integrity.forgetDamage();
    watchKeptTables();
    startWalCheckpointer();
    return true;
}

bool Database::acceptsFile()
{
    QSqlQuery query(m_db);
    const bool timeoutSet =
        query.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(TimeScale::scaled(kBusyTimeoutMs)));
    const QString refused = [&]() -> QString {
        if (!timeoutSet)
            return QStringLiteral("تنظیم یا اعتبارسنجی تنظیمات SQLite ناموفق بود: ") + query.lastError().text();
        // First of all the file has to read as a database, its schema included; a file that does
        // not refuses the start with SQLite's own reason, and the schema read here serves every
        // statement after it on this connection.
        if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !query.next()) {
            const QString reason =
                QStringLiteral(
                    "فایل دیتابیس خوانده نمی‌شود؛ دیتابیس SQLite نیست یا آسیب دیده است (%1).")
                    .arg(query.lastError().text().trimmed());
            qWarning().noquote() << "[Database] The database file cannot be read as a database:" << m_databasePath
                                 << reason;
            return reason;
        }
        // SQLite opens a file it may not write read-only without a word; the first write would
        // fail much later, with a message that names no cause.
        if (sqlite3 *handle = sqliteHandleOf(m_db); handle && sqlite3_db_readonly(handle, "main") == 1)
            return QStringLiteral("فایل دیتابیس فقط خواندنی است؛ این کاربر اجازه نوشتن در آن را ندارد.");
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
            return QStringLiteral("خواندن نسخه ساختار دیتابیس ناموفق بود: ") + query.lastError().text();
        const qint64 storedVersion = query.value(0).toLongLong();
        // A file from a newer build may hold what this one does not know; running the older
        // steps on it could undo what the newer build relies on, so it is refused untouched.
        if (storedVersion > kCoreSchemaVersion)
            return QStringLiteral("نسخه ساختار دیتابیس (%1) از نسخه این برنامه (%2) جدیدتر است؛ "
                                  "از اجرای مهاجرت جلوگیری شد.")
                .arg(storedVersion)
                .arg(kCoreSchemaVersion);
        return QString();
    }();
    query.finish();
    query = QSqlQuery();
    if (refused.isEmpty())
        return true;
    emit errorOccurred(refused);
    closeConnection();
    return false;
}

void Database::closeConnection()
{
    stopIntegrityAudit();
    m_context.fileReads.stopAll();
    if (!m_db.isValid())
        return;
    stopWalCheckpointer();
    // Cached statements belong to this connection: finalized while its driver still lives.
    m_context.bot.dropStatements();
    const QString name = m_db.connectionName();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

bool Database::isOperational() const
{
    if (!m_db.isValid() || !m_db.isOpen())
        return false;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT 1"))) {
        qWarning().noquote() << "[Database] operational probe failed:" << query.lastError().text();
        return false;
    }
    return query.next();
}

void Database::startWalCheckpointer()
{
    if (!m_checkpointer) {
        m_checkpointer = std::make_unique<WalCheckpointer>();
        m_context.checkpointer = m_checkpointer.get();
        // Told from the worker thread as it happens.
        connect(m_checkpointer.get(), &WalCheckpointer::logMessage,
                [](const QString &message) { qWarning().noquote() << message; });
    }
    m_checkpointer->setLogSizeLimit(kLogSizeLimitBytes);
    const bool running = m_checkpointer->start(m_databasePath);
    if (!running)
        qWarning().noquote() << "[Database] The log is checkpointed by the commits themselves";
    // Every commit on this connection wakes a checkpointer that went quiet.
    if (sqlite3 *handle = sqliteHandleOf(m_db))
        sqlite3_commit_hook(handle, running ? noteCommitHook : nullptr, running ? m_checkpointer.get() : nullptr);
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1")
                   .arg(running ? m_checkpointer->lastResortPages() : WalCheckpointer::kDefaultAutoCheckpointPages));
    // The log's file is cut back by the rounds while they run, not by the first write after
    // the log started over, which may be the window's.
    query.exec(QStringLiteral("PRAGMA journal_size_limit = %1").arg(running ? -1 : kLogSizeLimitBytes));
}

void Database::stopWalCheckpointer()
{
    if (!m_checkpointer || !m_checkpointer->isRunning())
        return;
    if (sqlite3 *handle = sqliteHandleOf(m_db))
        sqlite3_commit_hook(handle, nullptr, nullptr);
    m_checkpointer->stop();
    if (m_db.isOpen()) {
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(WalCheckpointer::kDefaultAutoCheckpointPages));
        query.exec(QStringLiteral("PRAGMA journal_size_limit = %1").arg(kLogSizeLimitBytes));
    }
}

void Database::setDrawSeed(quint64 seed)
{
    const quint32 words[2] = {quint32(seed), quint32(seed >> 32)};
    m_context.bot.seededDraws.emplace(words);
}
