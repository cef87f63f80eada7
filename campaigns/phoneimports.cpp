/*
 * Imports a phone file into the campaign contacts of one account and previews such a file without
 * writing. An import reads the address book on the calling thread, parses on a worker, and returns
 * through postToManager to beginPhoneImportJob, which schedules processPhoneContactsImportChunk;
 * that reschedules itself until the rows run out or a cancel is seen. The state lives in
 * m_phoneImport, is claimed by its running flag and is released by endPhoneImport on each way out.
 * A row or chunk that cannot be written is counted as failed and the import goes on. Previews
 * share the worker and the reader but not the job.
 */
#include "base/jalali.h"
#include "campaigncontactbook.h"
#include "campaignframe.h"
#include "campaignphone.h"
#include "campaignphoneimports.h"
#include "campaignsendpolicy.h"
#include "database/botsupport.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

// The phone imports into the campaign contacts and the previews: the file is parsed on
// a thread of its own, the rows are matched and written here in chunks of 100, one transaction
// each, between turns of the event loop.

namespace {

const QString kNotReady = QStringLiteral("مدیر کمپین آماده نیست.");
// Ends both an import and an asynchronous preview whose file holds no rows.
const QString kNoRowsInContactsFile = QStringLiteral("هیچ شماره تلفنی در فایل مخاطبین پیدا نشد.");

} // namespace

// Runs the task on a new thread that deletes itself once finished. Nobody waits for it or holds a
// pointer to it, so the task has to own what it uses and hand its result over through
// postToManager.
void CampaignPhoneImports::runPhoneWorker(std::function<void()> task)
{
    QThread *thread = QThread::create(std::move(task));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

CampaignPhoneImports::CampaignPhoneImports(CampaignFrame &frame, Parts parts, std::function<bool()> ready,
                                           QObject *parent)
    : QObject(parent), m_frame(frame), m_sendPolicy(parts.sendPolicy), m_book(parts.book), m_ready(std::move(ready))
{
}

void CampaignPhoneImports::setBulkImportActive(bool active)
{
    m_book.setBulkImportActive(active);
}

// Queues the call on the application object's thread. The application is the context because the
// manager may be destroyed before the worker ends; the guard is then null and the result is
// dropped.
void CampaignPhoneImports::postToManager(QPointer<CampaignPhoneImports> guard,
                                         std::function<void(CampaignPhoneImports *)> call)
{
    // The guard is read on the user-interface thread, where the manager lives and dies.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, call = std::move(call)] {
            if (guard)
                call(guard.data());
        },
        Qt::QueuedConnection);
}

// Checks the request, claims the job and starts the worker. The returned object says only that the
// import has started; counts and outcome come with the progress and finished signals.
QJsonObject CampaignPhoneImports::importPhoneContactsFromFile(const QString &path, qlonglong accountId,
                                                              const QString &segment)
{
    if (!ensureInitialized())
        return CampaignResult::failure(kNotReady);
    if (accountId <= 0)
        return CampaignResult::failure(QStringLiteral("حساب روبیکا انتخاب نشده است."));
    // Tested before the book is read and held until endPhoneImport, so the time spent parsing is
    // covered too.
    if (m_phoneImport.running)
        return CampaignResult::failure(QStringLiteral("یک عملیات وارد کردن مخاطبین در حال اجراست."));
    // The book is read here; its index is built on the worker beside the parse, so that a large
    // book does not hold the event loop.
    auto book = PhoneMatch::bookRows(m_frame, accountId, false);
    if (!book.ok())
        return CampaignResult::failure(
            QStringLiteral("ساخت فهرست تطبیق مخاطبین روبیکا ناموفق بود: %1").arg(book.error()));
    if (!PhoneMatch::hasMatchKey(book.value()))
        return CampaignResult::failure(
            QStringLiteral("برای این حساب هنوز هیچ مخاطب روبیکایی با شماره قابل تطبیق در حافظه محلی پیدا نشد. ابتدا "
                           "همگام\u200cسازی مخاطبین روبیکا را کامل کنید."));

    m_phoneImport = PhoneImportJob();
    // The previous import's contacts are forgotten at the start, so a run that fails or is
    // cancelled leaves no older list to be taken for its own.
    m_lastImport = CompletedImport();
    m_phoneImport.running = true;
    m_phoneImport.accountId = accountId;
    // A blank segment falls back to the default, and the name chosen is returned to the caller
    // below.
    m_phoneImport.segment = segment.trimmed().isEmpty() ? QStringLiteral("phone-rubika") : segment.trimmed();
    // Paired with the call in endPhoneImport; an exit that skipped that function would leave the
    // book in bulk mode.
    setBulkImportActive(true);
    emit phoneContactsImportProgress(accountId, 0, 0, 0, 0, 0, 0, 0, 0);
    qInfo().noquote() << QStringLiteral("[CampaignManager][PhoneImport] background file parsing started accountId=%1 "
                                        "file=%2 rubikaContacts=%3")
                             .arg(accountId)
                             .arg(QDir::toNativeSeparators(path))
                             .arg(book.value().size());
    QPointer<CampaignPhoneImports> guard(this);
    runPhoneWorker([guard, path, accountId, book = book.value()] {
        const PhoneMatchIndex index = PhoneMatch::contactsIndex(book);
        QString error;
        const QList<PhoneFile::PhoneImportRow> rows = PhoneFile::readPhoneFile(path, &error);
        postToManager(guard, [accountId, rows, error, path, index](CampaignPhoneImports *manager) {
            manager->beginPhoneImportJob(accountId, path, rows, error, index);
        });
    });
    // The total is 0 because the file has not been read yet.
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("started"), true},
            {QStringLiteral("total"), 0},
            {QStringLiteral("segment"), m_phoneImport.segment},
            {QStringLiteral("source"), QStringLiteral("phone_contacts_rubika_match")}};
}

// Clears rows, index, counters and the running flag at once, so whatever a finish signal reports
// has to be copied out beforehand.
void CampaignPhoneImports::endPhoneImport()
{
    const qint64 accountId = m_phoneImport.accountId;
    m_phoneImport = PhoneImportJob();
    // The account id outlives the reset, so it can still be read while the finish signals are
    // delivered.
    m_phoneImport.accountId = accountId;
    setBulkImportActive(false);
}

void CampaignPhoneImports::beginPhoneImportJob(qint64 accountId, const QString &path,
                                               const QList<PhoneFile::PhoneImportRow> &rows, const QString &error,
                                               const PhoneMatchIndex &index)
{
    // A result that comes after its job has ended, or for another account, is ignored.
    if (!m_phoneImport.running || m_phoneImport.accountId != accountId)
        return;
    // A cancel during parsing takes effect here, before a job row exists, so nothing is recorded
    // in the database.
    if (m_phoneImport.cancelRequested) {
        endPhoneImport();
        emit phoneContactsImportFinished(accountId, false, QStringLiteral("عملیات پیش از شروع تطبیق لغو شد."), 0, 0);
        return;
    }
    // Refused numbers are rows as well, so a file holding nothing but invalid numbers passes this
    // test and its rows are counted as failed in the chunks.
    if (!error.isEmpty() || rows.isEmpty()) {
        endPhoneImport();
        emit phoneContactsImportFinished(accountId, false, error.isEmpty() ? kNoRowsInContactsFile : error, 0, 0);
        return;
    }
    m_phoneImport.rows = rows;
    m_phoneImport.index = index;
    m_phoneImport.seenKeys.clear();
    m_phoneImport.clearCounters();
    QSqlQuery insert(m_frame.db);
    // The job row is a record, not a condition: if the insert fails, jobId stays 0,
    // writePhoneImportJobRow does nothing and the import still runs.
    if (BotSql::run(insert,
                    QStringLiteral("INSERT INTO campaign_import_jobs(account_id,source_path,segment,status,total,"
                                   "started_at) VALUES(?,?,?,'running',?,?)"),
                    {accountId, QFileInfo(path).absoluteFilePath(), m_phoneImport.segment, m_phoneImport.total(),
                     m_frame.now()}))
        m_phoneImport.jobId = insert.lastInsertId().toLongLong();
    else
        qWarning().noquote() << "[PhoneImport] failed to create import job:" << BotSql::errorText(insert);
    emit phoneContactsImportProgress(accountId, m_phoneImport.total(), 0, 0, 0, 0, 0, 0, 0);
    // The first chunk waits for the next turn of the event loop, so the progress signal above can
    // be shown first.
    QTimer::singleShot(0, this, &CampaignPhoneImports::processPhoneContactsImportChunk);
}

// Stores the counters in the job row: an empty status updates them alone, "cancelled" also sets
// both end times, and any other value is stored as completed.
void CampaignPhoneImports::writePhoneImportJobRow(const QString &status)
{
    PhoneImportJob &job = m_phoneImport;
    if (job.jobId <= 0)
        return;
    const QString now = m_frame.now();
    // The order must match the placeholders in set; times and the row id are appended after these
    // seven values.
    const QVariantList counters{job.nextRow,    job.matched,   job.added, job.updated,
                                job.duplicates, job.unmatched, job.failed};
    const QString set =
        QStringLiteral("processed=?, matched=?, added=?, updated=?, duplicates=?, unmatched=?, failed=?");
    if (status.isEmpty())
        m_frame.exec(QStringLiteral("UPDATE campaign_import_jobs SET %1 WHERE id=?").arg(set),
                     counters + QVariantList{job.jobId});
    else if (status == QLatin1String("cancelled"))
        m_frame.exec(QStringLiteral("UPDATE campaign_import_jobs SET status='cancelled', %1, cancelled_at=?, "
                                    "finished_at=? WHERE id=?")
                         .arg(set),
                     counters + QVariantList{now, now, job.jobId});
    else
        m_frame.exec(
            QStringLiteral("UPDATE campaign_import_jobs SET status='completed', %1, finished_at=? WHERE id=?").arg(set),
            counters + QVariantList{now, job.jobId});
}

// Handles up to 100 rows in one transaction that opens and closes within this call, then stores
// and emits the counters. It ends by scheduling itself, by the cancelled end or by the completed
// end.
void CampaignPhoneImports::processPhoneContactsImportChunk()
{
    PhoneImportJob &job = m_phoneImport;
    if (!job.running)
        return;
    // These three values mark the last committed state, to which a failed commit returns.
    const int addedBefore = job.added;
    const int updatedBefore = job.updated;
    const qsizetype writtenBefore = job.written.size();
    const int remaining = job.total() - job.nextRow;
    if (!m_frame.db.transaction()) {
        qWarning().noquote() << "[PhoneImport] failed to start chunk transaction:" << m_frame.db.lastError().text();
        // Without a transaction the chunk is given up as failed, so that the import still reaches
        // its end: at row 200 of 250, the remaining 50 are skipped.
        const int skipped = qMin(remaining, PhoneImportJob::kChunkRows);
        job.nextRow += skipped;
        job.failed += skipped;
    } else {
        const QString now = m_frame.now();
        const bool botAccount = m_sendPolicy.accountProviderType(job.accountId) == QLatin1String("rubika_bot_api");
        int handled = 0;
        // A cancel stops the loop but not the transaction: rows already handled in this chunk are
        // still committed below.
        while (job.nextRow < job.total() && handled < PhoneImportJob::kChunkRows && !job.cancelRequested) {
            ++handled;
            const PhoneFile::PhoneImportRow &row = job.rows.at(job.nextRow);
            ++job.nextRow;
            // A number the reader refused arrives with an empty phone and is counted as failed
            // here, its reason going to the log.
            const QString phone = CampaignPhone::normalizeCampaignPhone(row.phone);
            if (phone.isEmpty()) {
                ++job.failed;
                // nextRow has already moved on, so it reads as a 1-based row number: the row at
                // index 4 is logged as row 5.
                qWarning().noquote() << "[PhoneImport] invalid phone at row" << job.nextRow << "line" << row.line
                                     << row.refusal;
                continue;
            }
            const QString key = CampaignPhone::phoneMatchKey(phone);
            if (key.isEmpty()) {
                ++job.failed;
                qWarning().noquote() << "[PhoneImport] empty match key at row" << job.nextRow;
                continue;
            }
            if (job.seenKeys.contains(key)) {
                ++job.duplicates;
                continue;
            }
            // Remembered before the lookup, so a number missing from the book counts as unmatched
            // once and as a duplicate when it appears again.
            job.seenKeys.insert(key);
            const auto entry = job.index.constFind(key);
            if (entry == job.index.cend()) {
                ++job.unmatched;
                continue;
            }
            const QString guid = entry->guid.trimmed();
            if (guid.isEmpty()) {
                ++job.unmatched;
                qWarning().noquote() << "[PhoneImport] matched cache row has no GUID; skipped:" << phone;
                continue;
            }
            ++job.matched;
            // The file's name comes first, then the name in the book, then the number itself, so
            // the contact is never written without a name.
            QString name = row.name.trimmed();
            if (name.isEmpty())
                name = entry->name.trimmed();
            if (name.isEmpty())
                name = phone;
            const PhoneImportWriter::Written written = m_phoneWriter.writeMatchedContact(
                handled, name, phone, guid, job.segment, job.accountId, botAccount, now);
            if (written.ok) {
                ++(written.added ? job.added : job.updated);
                // Updated contacts are listed as well as added ones, since the list stands for the
                // file's contacts and not for the new ones.
                job.written.append(written.contactId);
                continue;
            }
            // A row that matched but was not written is a failure, not a match.
            --job.matched;
            ++job.failed;
            qWarning().noquote() << "[PhoneImport] matched phone could not be persisted:" << phone << "guid=" << guid
                                 << "error=" << written.error;
        }
        m_phoneWriter.done();
        if (!m_frame.db.commit()) {
            const QString error = m_frame.db.lastError().text();
            m_frame.db.rollback();
            // What the chunk wrote is lost with the rollback and becomes failed. From 40 added and
            // 10 updated to 100 and 30, lost is 80: matched drops by 80 and failed grows by 80.
            const int lost = (job.added - addedBefore) + (job.updated - updatedBefore);
            job.added = addedBefore;
            job.updated = updatedBefore;
            // Drops the ids this chunk appended, so the list names committed contacts only.
            job.written.resize(writtenBefore);
            job.matched = qMax(0, job.matched - lost);
            job.failed += lost;
            qWarning().noquote() << "[PhoneImport] chunk commit failed:" << error;
        }
    }

    const qint64 accountId = job.accountId;
    if (job.cancelRequested) {
        const QString text = Jalali::persianDigits(
            QStringLiteral("وارد کردن مخاطبین توسط اپراتور لغو شد؛ %1 از %2 رکورد بررسی شد. داده\u200cهای "
                           "ثبت\u200cشده تا این مرحله حفظ شده\u200cاند.")
                .arg(job.nextRow)
                .arg(job.total()));
        // Has to run before endPhoneImport, which clears the job id and the counters it stores.
        writePhoneImportJobRow(QStringLiteral("cancelled"));
        const int imported = job.added + job.updated;
        const int skipped = job.skipped();
        endPhoneImport();
        emit phoneContactsImportFinished(accountId, false, text, imported, skipped);
        emit dataChanged();
        m_phoneImport.accountId = 0;
        return;
    }
    // Written after the chunk's transaction has ended, so the counters are recorded even when the
    // chunk itself was rolled back.
    writePhoneImportJobRow(QString());
    emit phoneContactsImportProgress(accountId, job.total(), job.nextRow, job.matched, job.added, job.updated,
                                     job.duplicates, job.unmatched, job.failed);
    if (job.nextRow < job.total()) {
        QTimer::singleShot(0, this, &CampaignPhoneImports::processPhoneContactsImportChunk);
        return;
    }

    // Every row is accounted for once; rows no branch counted (none, unless a path above is
    // wrong) are failures, never silently dropped, and a failure is never taken back.
    const int accounted = job.failed + job.matched + job.unmatched + job.duplicates;
    // With 250 rows and 3 failed, 200 matched, 30 unmatched and 15 duplicates, 248 are accounted
    // for and failed becomes 5.
    if (accounted < job.total())
        job.failed += job.total() - accounted;
    // The counts as the operator reads them; the rejected lines below keep the file's own text.
    const QString text = Jalali::persianDigits(
        QStringLiteral("وارد کردن مخاطبین کامل شد؛ از %1 شماره فایل، %2 مخاطب وارد یا به\u200cروزرسانی "
                       "شد (تطبیق\u200cیافته: %3، به\u200cروزرسانی: %4، تکراری: %5، بدون مخاطب "
                       "روبیکا: %6، ناموفق: %7).")
            .arg(job.total())
            .arg(job.added + job.updated)
            .arg(job.matched)
            .arg(job.updated)
            .arg(job.duplicates)
            .arg(job.unmatched)
            .arg(job.failed));
    const QString report = DelimitedRows::withSummary(text, PhoneFile::rejectedLines(job.rows));
    // Sent again because failed may have grown since the chunk's own progress signal.
    emit phoneContactsImportProgress(accountId, job.total(), job.total(), job.matched, job.added, job.updated,
                                     job.duplicates, job.unmatched, job.failed);
    job.nextRow = job.total();
    writePhoneImportJobRow(QStringLiteral("completed"));
    const int imported = job.added + job.updated;
    const int skipped = job.skipped();
    // Copied before the job is cleared and before the signals go out, so a receiver of the finish
    // signal already finds the list.
    m_lastImport = {accountId, job.written};
    endPhoneImport();
    emit dataChanged();
    emit phoneContactsImportFinished(accountId, true, report, imported, skipped);
    m_phoneImport.accountId = 0;
}

// Only raises the flag. The import ends, and its finish signal is sent, when beginPhoneImportJob
// or the next chunk sees it.
QJsonObject CampaignPhoneImports::cancelPhoneContactsImport()
{
    if (!m_phoneImport.running)
        return CampaignResult::failure(QStringLiteral("عملیات وارد کردن فعالی وجود ندارد."));
    m_phoneImport.cancelRequested = true;
    return {{QStringLiteral("ok"), true}, {QStringLiteral("cancel_requested"), true}};
}

// Reads and matches on the calling thread, which is held until the file is done, and returns the
// preview or the failure directly.
QJsonObject CampaignPhoneImports::previewPhoneContactsFile(const QString &path, qlonglong accountId)
{
    if (!ensureInitialized() || accountId <= 0)
        return CampaignResult::failure(QStringLiteral("حساب روبیکا نامعتبر است."));
    QString error;
    const QList<PhoneFile::PhoneImportRow> rows = PhoneFile::readPhoneFile(path, &error);
    if (!error.isEmpty())
        return CampaignResult::failure(error);
    if (rows.isEmpty())
        return CampaignResult::failure(QStringLiteral("هیچ شماره تلفنی در فایل پیدا نشد."));
    const auto book = PhoneMatch::bookRows(m_frame, accountId, false);
    if (!book.ok())
        return CampaignResult::failure(book.error());
    return PhoneMatch::preview(rows, PhoneMatch::previewKeys(book.value()), accountId);
}

// False means that nothing was started and no signal will follow. After true, a file error arrives
// inside the preview object. Several previews may run at once; the account and path in the signal
// tell them apart.
bool CampaignPhoneImports::previewPhoneContactsFileAsync(const QString &path, qlonglong accountId)
{
    if (!ensureInitialized() || accountId <= 0 || path.trimmed().isEmpty())
        return false;
    // Queried before the thread starts, because a Qt database connection may be used only on the
    // thread it belongs to.
    const auto book = PhoneMatch::bookRows(m_frame, accountId, false);
    if (!book.ok()) {
        qWarning().noquote() << "[PhoneImport] preview cache query failed:" << book.error();
        return false;
    }
    QPointer<CampaignPhoneImports> guard(this);
    runPhoneWorker([guard, path, accountId, book = book.value()] {
        const QSet<QString> keys = PhoneMatch::previewKeys(book);
        QString error;
        const QList<PhoneFile::PhoneImportRow> rows = PhoneFile::readPhoneFile(path, &error);
        QJsonObject preview;
        if (!error.isEmpty())
            preview = CampaignResult::failure(error);
        else if (rows.isEmpty())
            preview = CampaignResult::failure(kNoRowsInContactsFile);
        else
            preview = PhoneMatch::preview(rows, keys, accountId);
        // The preview is plain data by now, so the manager has only to emit it.
        postToManager(guard, [accountId, path, preview](CampaignPhoneImports *manager) {
            emit manager->phoneContactsPreviewReady(accountId, path, preview);
        });
    });
    return true;
}
