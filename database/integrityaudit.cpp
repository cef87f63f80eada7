#include "integrityaudit.h"

#include "databasefiles.h"
#include "integrityauditworker.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

namespace Db {

// The audit only reads: it reports what needs the operator's attention and repairs nothing.
// Identifiers in its statements are names read from the database itself, always quoted.
// Its checks run on a connection of their own on a worker thread (integrityauditworker.cpp);
// the results are applied here, on the thread of the main connection.

namespace {

struct RequiredText
{
    const char *table;
    const char *column;
};

// Texts the shop and the campaigns cannot work without; checked only where the table exists.
const RequiredText kRequiredTexts[] = {
    {"shop_store_profile", "store_name"}, {"shop_sellers", "display_name"}, {"shop_categories", "title"},
    {"shop_products", "title"},           {"campaign_templates", "name"},   {"campaigns", "title"},
};

bool tableExists(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=? LIMIT 1"));
    query.addBindValue(table);
    return query.exec() && query.next();
}

// -1 when the count statement fails.
qint64 count(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

QString emptyTextCount(const QString &table, const QString &column)
{
    return QStringLiteral("SELECT COUNT(*) FROM %1 WHERE trim(COALESCE(%2,''))=''")
        .arg(Db::quoteIdentifier(table), Db::quoteIdentifier(column));
}

} // namespace

QStringList collectIntegrityFindings(const QSqlDatabase &db, const std::atomic<bool> &stop, bool *damaged)
{
    QStringList findings;
    QSqlQuery query(db);

    // 1. SQLite's own integrity check; only its first row is read. A check that cannot run
    // tells of damage only when SQLite says so (not when the file was busy or it was stopped).
    if (!query.exec(QStringLiteral("PRAGMA integrity_check")) || !query.next()) {
        findings << QStringLiteral("PRAGMA integrity_check اجرا نشد: %1").arg(query.lastError().text());
        const int code = query.lastError().nativeErrorCode().toInt() & 0xff;
        *damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    } else {
        const QString verdict = query.value(0).toString();
        if (verdict.compare(QLatin1String("ok"), Qt::CaseInsensitive) != 0) {
            findings << QStringLiteral("SQLite integrity_check: %1").arg(verdict);
            *damaged = true;
        }
    }
    query.finish();

    if (stop)
        return findings;

    // 2. Foreign keys, counted up to 20.
    if (!query.exec(QStringLiteral("PRAGMA foreign_key_check"))) {
        findings << QStringLiteral("بررسی Foreign Key اجرا نشد: %1").arg(query.lastError().text());
    } else {
        int violations = 0;
        while (violations < 20 && query.next())
            ++violations;
        if (violations > 0)
            findings << QStringLiteral("%1 خطای Foreign Key در پایگاه داده شناسایی شد.").arg(violations);
    }
    query.finish();

    if (stop)
        return findings;

    // 3. NOT NULL columns of every table: no NULLs, and texts without default not empty.
    QStringList tables;
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT "
                                   "LIKE 'sqlite_%' ORDER BY name"))) {
        findings << QStringLiteral("خواندن فهرست جداول ناموفق بود: %1").arg(query.lastError().text());
    } else {
        while (query.next())
            tables << query.value(0).toString();
    }
    query.finish();
    for (const QString &table : std::as_const(tables)) {
        if (stop)
            return findings;
        QSqlQuery columns(db);
        if (!columns.exec(QStringLiteral("PRAGMA table_info(%1)").arg(Db::quoteIdentifier(table)))) {
            findings << QStringLiteral("خواندن ساختار جدول %1 ناموفق بود: %2").arg(table, columns.lastError().text());
            continue;
        }
        while (columns.next()) {
            const QString column = columns.value(1).toString();
            const QString type = columns.value(2).toString().trimmed().toUpper();
            const bool notNull = columns.value(3).toInt() != 0;
            const bool hasDefault = !columns.value(4).isNull() && !columns.value(4).toString().isEmpty();
            if (!notNull)
                continue;
            if (stop)
                return findings;
            // typeof() rather than IS NULL: SQLite folds "IS NULL" on a column declared NOT
            // NULL to false, which would hide exactly the rows this check looks for.
            const qint64 nulls = count(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE typeof(%2)='null'")
                                               .arg(Db::quoteIdentifier(table), Db::quoteIdentifier(column)));
            if (nulls > 0) {
                findings << QStringLiteral("%1.%2 دارای %3 مقدار NULL است، در حالی که ستون NOT NULL است.")
                                .arg(table, column, QString::number(nulls));
            }
            const bool textual = type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
                                 type.contains(QLatin1String("TEXT"));
            if (textual && !hasDefault) {
                const qint64 empties = count(db, emptyTextCount(table, column));
                if (empties > 0) {
                    findings
                        << QStringLiteral(
                               "%1.%2 دارای %3 مقدار خالی است؛ ستون NOT NULL بدون مقدار پیش‌فرض دارد.")
                               .arg(table, column, QString::number(empties));
                }
            }
        }
    }

    if (stop)
        return findings;

    // 4. Required texts of the shop and the campaigns.
    for (const RequiredText &required : kRequiredTexts) {
        const QString table = QString::fromLatin1(required.table);
        const QString column = QString::fromLatin1(required.column);
        if (!tableExists(db, table))
            continue;
        if (count(db, emptyTextCount(table, column)) > 0) {
            findings << QStringLiteral("دادهٔ الزامی %1.%2 خالی است؛ ابتدا آن را در رابط کاربری کامل کنید.")
                            .arg(table, column);
        }
    }

    // 5. Enabled campaign contacts that cannot be reached.
    if (tableExists(db, QStringLiteral("campaign_contacts"))) {
        const qint64 unreachable =
            count(db, QStringLiteral("SELECT COUNT(*) FROM campaign_contacts WHERE campaign_enabled=1 AND "
                                     "(trim(COALESCE(phone,''))='' OR trim(COALESCE(chat_id,''))='')"));
        if (unreachable > 0)
            findings << QStringLiteral("%1 مخاطب فعال کمپین فاقد phone یا chat_id معتبر است.").arg(unreachable);
    }

    // 6. Half-entered bank-transfer details; the stored texts are tested as they are.
    if (tableExists(db, QStringLiteral("shop_store_profile"))) {
        QSqlQuery bank(db);
        if (bank.exec(QStringLiteral("SELECT bank_name, card_number, card_holder, sheba_number "
                                     "FROM shop_store_profile WHERE id=1")) &&
            bank.next()) {
            const QString bankName = bank.value(0).toString().trimmed();
            const QString cardNumber = bank.value(1).toString().trimmed();
            const QString cardHolder = bank.value(2).toString().trimmed();
            const QString sheba = bank.value(3).toString().trimmed();
            const bool anyFilled =
                !bankName.isEmpty() || !cardNumber.isEmpty() || !cardHolder.isEmpty() || !sheba.isEmpty();
            const bool cardIncomplete = bankName.isEmpty() || cardNumber.isEmpty() || cardHolder.isEmpty();
            if (anyFilled && cardIncomplete) {
                findings << QStringLiteral(
                    "اطلاعات کارتبهکارت فروشگاه ناقص است؛ نام بانک، شماره کارت و نام صاحب کارت باید کامل باشند.");
            }
        }
    }

    return findings;
}

QStringList collectQuickFindings(const QSqlDatabase &db, bool *damaged)
{
    QStringList findings;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()) {
        findings << QStringLiteral("PRAGMA quick_check اجرا نشد: %1").arg(query.lastError().text());
        const int code = query.lastError().nativeErrorCode().toInt() & 0xff;
        *damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    } else if (const QString verdict = query.value(0).toString();
               verdict.compare(QLatin1String("ok"), Qt::CaseInsensitive) != 0) {
        findings << QStringLiteral("SQLite quick_check: %1").arg(verdict);
        *damaged = true;
    }
    return findings;
}

namespace {

// When the last full audit ended, in seconds since the epoch (the bot's key-value table).
const QString kFullAuditKey = QStringLiteral("integrity_full_audit_at");
constexpr qint64 kFullAuditEverySeconds = 7 * 24 * 3600;

} // namespace

IntegrityAudit::IntegrityAudit(Context &context) : Part(context)
{
}

bool IntegrityAudit::startStartupAudit()
{
    if (!m_db.isValid() || !m_db.isOpen()) {
        applyIntegrityFindings(std::nullopt);
        return false;
    }
    const qint64 now = m_context.nowMs() / 1000;
    bool full = m_context.lastEndUnclean;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT value FROM bot_state WHERE key=?"));
    query.addBindValue(kFullAuditKey);
    if (!query.exec()) {
        full = true; // a file that cannot answer this is worth the whole audit
    } else if (!query.next()) {
        // A file from a build that audited it at every start: the week counts from now.
        query.finish();
        recordFullAudit(now);
    } else {
        bool number = false;
        const qint64 last = query.value(0).toString().toLongLong(&number);
        // A time ahead of the clock (a clock set back) counts as due, as does an unreadable one.
        full = full || !number || now - last >= kFullAuditEverySeconds || last > now + 24 * 3600;
    }
    query.finish();
    qInfo().noquote() << "[Database][IntegrityAudit] start check:"
                      << (full ? (m_context.lastEndUnclean ? "full (the last run did not end cleanly)" : "full (due)")
                               : "quick");
    return start(full ? IntegrityAuditWorker::Depth::Full : IntegrityAuditWorker::Depth::Quick);
}

void IntegrityAudit::recordFullAudit(qint64 when)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO bot_state(key, value) VALUES (?, ?)"));
    query.addBindValue(kFullAuditKey);
    query.addBindValue(QString::number(when));
    if (!query.exec())
        qWarning().noquote() << "[Database][IntegrityAudit] The time of the audit was not kept:"
                             << query.lastError().text();
}

// The worker is a complete type here.
IntegrityAudit::~IntegrityAudit() = default;

void IntegrityAudit::forgetDamage()
{
    if (m_fileDamaged) {
        m_fileDamaged = false;
        m_damagedCopyPath.clear();
        emit integrityChanged();
    }
}

bool IntegrityAudit::startIntegrityAudit()
{
    if (!m_db.isValid() || !m_db.isOpen()) {
        applyIntegrityFindings(std::nullopt);
        return false;
    }
    return start(IntegrityAuditWorker::Depth::Full);
}

bool IntegrityAudit::start(IntegrityAuditWorker::Depth depth)
{
    if (!m_audit) {
        m_audit = std::make_unique<IntegrityAuditWorker>();
        connect(m_audit.get(), &IntegrityAuditWorker::finished, this,
                [this](const QStringList &findings, bool damaged, IntegrityAuditWorker::Depth ran) {
                    applyFindingsOf(ran, findings, damaged);
                });
        connect(m_audit.get(), &IntegrityAuditWorker::runningChanged, this,
                &IntegrityAudit::integrityAuditRunningChanged);
    }
    // An audit already running answers for this request too; a quick check does not answer for
    // the whole audit, which takes its place.
    if (m_audit->isRunning() && depth == IntegrityAuditWorker::Depth::Full &&
        m_audit->depth() == IntegrityAuditWorker::Depth::Quick)
        m_audit->stop();
    if (!m_audit->isRunning())
        m_audit->start(m_context.databasePath, depth);
    return true;
}

bool IntegrityAudit::applyFindingsOf(IntegrityAuditWorker::Depth depth, const QStringList &findings, bool damaged)
{
    m_lastAuditFull = depth == IntegrityAuditWorker::Depth::Full;
    if (m_lastAuditFull) {
        recordFullAudit(m_context.nowMs() / 1000);
        return applyIntegrityFindings(findings, damaged);
    }
    if (!findings.isEmpty())
        return applyIntegrityFindings(findings, damaged);
    // A quick check that finds nothing says too little to call the file healthy: what the
    // window shows stays as it was.
    qInfo().noquote() << "[Database][IntegrityAudit] quick check OK";
    emit integrityAuditFinished(m_integrityHealthy);
    return m_integrityHealthy;
}

bool IntegrityAudit::runIntegrityAudit()
{
    if (!startIntegrityAudit())
        return false;
    const IntegrityAuditWorker::Outcome outcome = m_audit->wait();
    if (!outcome.completed)
        return m_integrityHealthy;
    return applyFindingsOf(outcome.depth, outcome.findings, outcome.damaged);
}

bool IntegrityAudit::integrityAuditRunning() const
{
    return m_audit && m_audit->isRunning();
}

void IntegrityAudit::stopIntegrityAudit()
{
    if (m_audit && m_audit->stop())
        qInfo().noquote() << "[Database][IntegrityAudit] stopped";
}

bool IntegrityAudit::applyIntegrityFindings(const std::optional<QStringList> &result, bool damaged)
{
    if (damaged && !m_fileDamaged)
        holdDamagedFile();
    if (!result) {
        m_integrityHealthy = false;
        m_integritySummary = QStringLiteral("پایگاه داده باز نیست.");
        m_integrityDetails = QStringLiteral("اتصال SQLite برای بررسی سلامت پایگاه داده در دسترس نیست.");
        emit integrityChanged();
        emit integrityAuditFinished(false);
        return false;
    }
    const QStringList &findings = *result;
    const bool healthy = findings.isEmpty();
    m_integrityHealthy = healthy;
    if (healthy) {
        m_integritySummary = QStringLiteral("پایگاه داده سالم است.");
        m_integrityDetails = QStringLiteral("هیچ ناسازگاری ساختاری یا دادهٔ الزامی ناقص شناسایی نشد.");
    } else {
        m_integritySummary = QStringLiteral("%1 مورد نیاز به بررسی در پایگاه داده شناسایی شد.").arg(findings.size());
        m_integrityDetails = findings.join(QStringLiteral("\n• "));
    }
    emit integrityChanged();
    if (healthy)
        qInfo().noquote() << "[Database][IntegrityAudit] OK";
    else
        qWarning().noquote().nospace() << "[Database][IntegrityAudit] " << m_integritySummary << "\n• "
                                       << m_integrityDetails;
    emit integrityAuditFinished(healthy);
    return healthy;
}

void IntegrityAudit::holdDamagedFile()
{
    // Writing on a damaged file can spread the damage over pages that are still whole, and
    // every write would be taken for a success: the main connection refuses them from now on.
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA query_only = 1")))
        qWarning().noquote() << "[Database][IntegrityAudit] Writes could not be stopped:" << query.lastError().text();
    query.finish();
    // The file as it is now, with its log, for whatever can still be read out of it.
    DatabaseFiles *files = DatabaseFiles::instance();
    QString copy = DatabaseFiles::timestampedPath(m_context.databasePath, QStringLiteral(".damaged"));
    const QString &databasePath = m_context.databasePath;
    if (!files->copy(databasePath, copy) ||
        (QFileInfo::exists(databasePath + QStringLiteral("-wal")) &&
         !files->copy(databasePath + QStringLiteral("-wal"), copy + QStringLiteral("-wal")))) {
        qWarning().noquote() << "[Database][IntegrityAudit] The damaged file could not be copied aside:" << copy;
        copy.clear();
    } else {
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::setPermissions(copy + QStringLiteral("-wal"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    m_fileDamaged = true;
    m_damagedCopyPath = copy;
    qWarning().noquote() << "[Database][IntegrityAudit] The file is damaged; nothing is written on it any more. "
                            "Copy:"
                         << (copy.isEmpty() ? QStringLiteral("none") : copy);
    // The banner of the main window tells the operator (fileDamaged, damagedCopyPath); the
    // caller emits integrityChanged.
}

} // namespace Db
