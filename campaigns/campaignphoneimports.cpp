/*
 * Matches the phone numbers in a file with one account's address book and stores the hits as
 * campaign contacts or in one contact group. A start call checks its arguments, marks its job as
 * running and returns; the reading thread posts its findings to a begin method, and from there a
 * process method and its after method take turns until no rows are left. Each kind of import has
 * one job member, which the worker uses while chunkInFlight is set and the window's thread
 * otherwise. The outcome comes by a finished signal. The previews read the same file and book
 * without a job.
 */
#include "campaignphoneimports.h"

#include "base/backgroundthread.h"
#include "base/jalali.h"
#include "campaigncontactbook.h"
#include "campaigncontext.h"
#include "campaignphone.h"
#include "campaignsendpolicy.h"
#include "database/botsupport.h"
#include "workerconnection.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <memory>
#include <optional>

// The phone imports into the campaign contacts and into one contact group, and the previews.
// The file is parsed (and for the group import matched) on a thread of its own; the rows are
// written on the import worker's connection in chunks of 100, one transaction each, and each
// chunk's continuation here reports it and starts the next, so that the window's thread does
// no work that grows with the file and a cancel is seen between two chunks.

namespace {

const QString kImportsNotReady = QStringLiteral("مدیر کمپین آماده نیست.");
// Shared by the contacts import and the asynchronous preview, so both answer an empty file in the
// same words.
const QString kNoRowsInContactsFile = QStringLiteral("هیچ شماره تلفنی در فایل مخاطبین پیدا نشد.");

// The counters of the job row, after every chunk and at the end.
void writeJobRow(const CampaignContext &context, const PhoneImportJob &job, const QString &status)
{
    // The import runs on without a job row when the insert in beginPhoneImportJob failed; there is
    // then nothing to update.
    if (job.jobId <= 0)
        return;
    const QString now = context.now();
    // The order must be that of the placeholders in the SET text below, with nextRow standing for
    // processed. Whatever a branch appends comes after them, the id last.
    const QVariantList counters{job.nextRow,    job.matched,   job.added, job.updated,
                                job.duplicates, job.unmatched, job.failed};
    const QString set =
        QStringLiteral("processed=?, matched=?, added=?, updated=?, duplicates=?, unmatched=?, failed=?");
    // An empty status leaves the row's status as it is and writes counters only, as after a chunk
    // with more to follow. Cancelled sets both time columns to the same moment, and any other text
    // is stored as completed.
    if (status.isEmpty())
        context.exec(QStringLiteral("UPDATE campaign_import_jobs SET %1 WHERE id=?").arg(set),
                     counters + QVariantList{job.jobId});
    else if (status == QLatin1String("cancelled"))
        context.exec(QStringLiteral("UPDATE campaign_import_jobs SET status='cancelled', %1, cancelled_at=?, "
                                    "finished_at=? WHERE id=?")
                         .arg(set),
                     counters + QVariantList{now, now, job.jobId});
    else
        context.exec(
            QStringLiteral("UPDATE campaign_import_jobs SET status='completed', %1, finished_at=? WHERE id=?").arg(set),
            counters + QVariantList{now, job.jobId});
}

// The contacts import's row at job.nextRow, matched and written under its savepoint (the n-th
// of the chunk); the counters say what became of it.
void importRow(PhoneImportWriter &writer, PhoneImportJob &job, int n, const QString &now)
{
    const PhoneFile::PhoneImportRow &row = job.rows.at(job.nextRow);
    // Moved on before any check, so that a row counts as handled whichever way the function
    // returns. From here on nextRow is also the one-based number of this row, which the warnings
    // print.
    ++job.nextRow;
    const QString phone = CampaignPhone::normalizeCampaignPhone(row.phone);
    if (phone.isEmpty()) {
        ++job.failed;
        qWarning().noquote() << "[PhoneImport] invalid phone at row" << job.nextRow << "line" << row.line
                             << row.refusal;
        return;
    }
    const QString key = CampaignPhone::phoneMatchKey(phone);
    if (key.isEmpty()) {
        ++job.failed;
        qWarning().noquote() << "[PhoneImport] empty match key at row" << job.nextRow;
        return;
    }
    // Two spellings of one number share a key and so count as duplicates. The key is remembered
    // before the book is searched: of two rows with the same unknown number, the first is
    // unmatched and the second a duplicate.
    if (job.seenKeys.contains(key)) {
        ++job.duplicates;
        return;
    }
    job.seenKeys.insert(key);
    const auto entry = job.index.constFind(key);
    if (entry == job.index.cend()) {
        ++job.unmatched;
        return;
    }
    // The guid is what ties the contact to the account's book, so an entry without one is treated
    // as if the number had not been found.
    const QString guid = entry->guid.trimmed();
    if (guid.isEmpty()) {
        ++job.unmatched;
        qWarning().noquote() << "[PhoneImport] matched cache row has no GUID; skipped:" << phone;
        return;
    }
    ++job.matched;
    // The name in the file wins, then the book's, and the phone itself stands in when both are
    // blank, so the contact gets a name in any case.
    QString name = row.name.trimmed();
    if (name.isEmpty())
        name = entry->name.trimmed();
    if (name.isEmpty())
        name = phone;
    const PhoneImportWriter::Written written =
        writer.writeMatchedContact(n, name, phone, guid, job.segment, job.accountId, job.botAccount, now);
    if (written.ok) {
        // A written row raises matched and exactly one of added and updated. importChunk relies on
        // this when it works out how many rows a failed commit has lost.
        ++(written.added ? job.added : job.updated);
        job.written.append(written.contactId);
        return;
    }
    // A row that matched but was not written is a failure, not a match.
    --job.matched;
    ++job.failed;
    qWarning().noquote() << "[PhoneImport] matched phone could not be persisted:" << phone << "guid=" << guid
                         << "error=" << written.error;
}

// One chunk of the contacts import on the worker's context (nullptr when its connection did not
// open, with the reason), then the job row; job.outcome tells the continuation what follows.
void importChunk(CampaignContext *context, const QString &openError, PhoneImportJob &job, const std::atomic<bool> &stop)
{
    // The counters as they stood before the chunk. importRow raises them row by row, ahead of the
    // commit, so a failed commit needs these values to go back to.
    const int addedBefore = job.added;
    const int updatedBefore = job.updated;
    const qsizetype writtenBefore = job.written.size();
    const int remaining = job.total() - job.nextRow;
    // The write lock is taken at the start, waiting for another writer: a read transaction
    // that meets one at its first write fails at once, and would cost the chunk's rows.
    std::optional<BotSql::ImmediateTransaction> transaction;
    if (context)
        transaction.emplace(context->db);
    if (!transaction || !transaction->begin()) {
        qWarning().noquote() << "[PhoneImport] failed to start chunk transaction:"
                             << (transaction ? transaction->errorText() : openError);
        // The rows of a chunk that cannot start are counted as failed and passed over, which keeps
        // the import moving to its end instead of trying the same rows for ever. With 250 rows and
        // nextRow at 200, 50 are left, so 50 are skipped and not 100.
        const int skipped = qMin(remaining, PhoneImportJob::kChunkRows);
        job.nextRow += skipped;
        job.failed += skipped;
    } else {
        const QString now = context->now();
        PhoneImportWriter writer(*context);
        int handled = 0;
        // The stop flag is read before each row, so a cancel also ends a chunk early. The loop
        // then falls through to the commit, and the rows handled up to that point are kept.
        while (job.nextRow < job.total() && handled < PhoneImportJob::kChunkRows && !stop.load()) {
            ++handled;
            importRow(writer, job, handled, now);
        }
        // The writer is finished before the transaction ends, here as on both ways out of
        // groupChunk; keep that order.
        writer.done();
        if (!transaction->commit()) {
            const QString error = transaction->errorText();
            // Moves the chunk's written rows from matched to failed. If it added 30 and updated
            // 50, lost is 80: matched falls by 80 and failed rises by 80, while duplicates and
            // unmatched stay, so the sum over all rows is unchanged. The ids go too, as those
            // contacts were not stored.
            const int lost = (job.added - addedBefore) + (job.updated - updatedBefore);
            job.added = addedBefore;
            job.updated = updatedBefore;
            job.written.resize(writtenBefore);
            job.matched = qMax(0, job.matched - lost);
            job.failed += lost;
            qWarning().noquote() << "[PhoneImport] chunk commit failed:" << error;
        }
    }
    // Asked again after the commit and before the row count, so a cancel that arrives during the
    // last chunk ends the import as cancelled even when no rows are left.
    if (stop.load()) {
        job.outcome = PhoneImportJob::Outcome::Cancelled;
    } else if (job.nextRow < job.total()) {
        // With 250 rows and chunks of 100, nextRow stands at 100, 200 and 250 after the three
        // chunks, which gives More twice and then Completed.
        job.outcome = PhoneImportJob::Outcome::More;
    } else {
        // Every row is accounted for once; rows no branch counted (none, unless a path above is
        // wrong) are failures, never silently dropped, and a failure is never taken back.
        const int accounted = job.failed + job.matched + job.unmatched + job.duplicates;
        if (accounted < job.total())
            job.failed += job.total() - accounted;
        job.outcome = PhoneImportJob::Outcome::Completed;
    }
    // The completed status follows once the last progress is out (see the continuation).
    if (context)
        writeJobRow(*context, job,
                    job.outcome == PhoneImportJob::Outcome::Cancelled ? QStringLiteral("cancelled") : QString());
}

// One chunk of the group import on the worker's context: the error that ends the import (its
// chunk rolled back and not counted), or empty when the chunk committed.
QString groupChunk(CampaignContext *context, GroupPhoneImportJob &job)
{
    // A non-empty text is what tells the caller that the import is over, so a connection that did
    // not open gets the same message as a transaction that did not start.
    if (!context)
        return QStringLiteral("شروع تراکنش ذخیره گروه ناموفق بود.");
    BotSql::ImmediateTransaction transaction(context->db);
    if (!transaction.begin())
        return QStringLiteral("شروع تراکنش ذخیره گروه ناموفق بود.");
    PhoneImportWriter writer(*context);
    const QString now = context->now();
    const int addedBefore = job.added;
    const int updatedBefore = job.updated;
    // The database and the two counters go back together, so the finished signal reports as added
    // or updated just what earlier chunks have committed.
    const auto takeBack = [&] {
        writer.done();
        transaction.rollback();
        job.added = addedBefore;
        job.updated = updatedBefore;
    };
    int handled = 0;
    while (job.nextRow < job.rows.size() && handled < PhoneImportJob::kChunkRows) {
        ++handled;
        const PhoneMatch::GroupMatch::Row &row = job.rows.at(job.nextRow);
        ++job.nextRow;
        const QString &phone = row.phone;
        // The matched row brings its phone and name but not the guid, so the entry is looked up
        // again in the index that matchForGroup used. Unlike importRow, this does not skip a row
        // whose guid is empty: the writer is given the empty text.
        const auto entry = job.index.constFind(CampaignPhone::phoneMatchKey(phone));
        const QString guid = entry == job.index.cend() ? QString() : entry->guid.trimmed();
        // The fallback is the phone; the name in the book is not consulted here, as it is in
        // importRow.
        const QString name = row.name.trimmed().isEmpty() ? phone : row.name.trimmed();
        const PhoneImportWriter::GroupWritten written =
            writer.writeGroupContact(name, phone, guid, job.groupName, job.groupId, job.accountId, now);
        if (written.ok) {
            ++(written.added ? job.added : job.updated);
            continue;
        }
        // The phone is one contact's and the guid another's: the row is refused, the rest go on.
        if (written.refused) {
            // The row moves from one counter to the other, so that matched, duplicates, unmatched
            // and rejected keep their sum: 50 matched and 3 rejected become 49 and 4.
            --job.matched;
            ++job.rejected;
            qWarning().noquote() << "[CampaignManager][PhoneImport][Group] row refused:" << written.error;
            continue;
        }
        // The chunk's rows are gone with the rollback, so they are not reported as written.
        takeBack();
        return written.error;
    }
    writer.done();
    if (!transaction.commit()) {
        const QString error = transaction.errorText();
        job.added = addedBefore;
        job.updated = updatedBefore;
        // An empty return value means that the chunk was committed, so a failure without an error
        // text must still return some words.
        return error.trimmed().isEmpty() ? QStringLiteral("ثبت گروه ناموفق بود.") : error;
    }
    return {};
}

// The account's address book read on a connection of the calling thread's own: a large book is
// work that grows with the operator's data, so it is never read on the window's thread.
Result<QList<PhoneMatchEntry>> readBookOffThread(const PhoneBookSource &source, qint64 accountId, bool cacheOnly)
{
    // A Qt database connection may be used only on the thread that created it. That is why the
    // source carries the file name and settings, and a connection of its own is opened here.
    WorkerContext worker("PhoneBook_", source.file, source.clock, source.checkpointPages);
    QString error;
    if (!worker.open(&error))
        return Result<QList<PhoneMatchEntry>>::failed(error);
    auto rows = PhoneMatch::bookRows(worker.context(), accountId, cacheOnly);
    if (rows.ok())
        qInfo().noquote() << QStringLiteral("[CampaignManager][PhoneImport] address book read accountId=%1 rows=%2")
                                 .arg(accountId)
                                 .arg(rows.value().size());
    return rows;
}

} // namespace

// Starts the task and keeps no hold on it: nothing here waits for the thread or can stop it. The
// task must therefore carry copies of what it needs and send its result through postToManager.
void CampaignPhoneImports::runPhoneWorker(std::function<void()> task)
{
    QThread *thread = QThread::create([task = std::move(task)] {
        BackgroundThread::yieldToTheWindowThread();
        task();
    });
    // Connected before the start, so the end of even a very short task is not missed. The QThread
    // object belongs to the thread that created it, and its deletion takes place there once the
    // task has returned.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

CampaignPhoneImports::CampaignPhoneImports(CampaignContext &context, Parts parts, std::function<bool()> ready,
                                           QObject *parent)
    : QObject(parent), m_context(context), m_sendPolicy(parts.sendPolicy), m_book(parts.book),
      m_ready(std::move(ready)), m_worker(context)
{
}

CampaignPhoneImports::~CampaignPhoneImports() = default;

// Switched on when a contacts import starts and off in endPhoneImport, so each way out of that
// import has to pass through there. The group import does not touch it.
void CampaignPhoneImports::setBulkImportActive(bool active)
{
    m_book.setBulkImportActive(active);
}

// Called from the reading threads. The application object is the receiver, not the manager,
// because the manager may already be gone when the result is posted; the result is then dropped.
// The call is queued, so it runs from the event loop and not inside the caller.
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

// An ok answer means just that the work has started. The total is 0 because the file has not been
// opened yet, and an unreadable file or an empty book is reported later by
// phoneContactsImportFinished.
QJsonObject CampaignPhoneImports::importPhoneContactsFromFile(const QString &path, qlonglong accountId,
                                                              const QString &segment)
{
    if (!ensureInitialized())
        return CampaignResult::failure(kImportsNotReady);
    if (accountId <= 0)
        return CampaignResult::failure(QStringLiteral("حساب روبیکا انتخاب نشده است."));
    if (m_phoneImport.running)
        return CampaignResult::failure(QStringLiteral("یک عملیات وارد کردن مخاطبین در حال اجراست."));

    // Nothing of the previous import may leak into this one: a cancel flag still set would end it
    // before its first row. The last import's result is dropped here already, so it stays empty if
    // this import fails.
    m_phoneImport = PhoneImportJob();
    m_phoneCancel.store(false);
    m_lastImport = CompletedImport();
    m_phoneImport.running = true;
    m_phoneImport.accountId = accountId;
    m_phoneImport.segment = segment.trimmed().isEmpty() ? QStringLiteral("phone-rubika") : segment.trimmed();
    setBulkImportActive(true);
    emit phoneContactsImportProgress(accountId, 0, 0, 0, 0, 0, 0, 0, 0);
    qInfo().noquote() << QStringLiteral("[CampaignManager][PhoneImport] background book reading and file parsing "
                                        "started accountId=%1 file=%2")
                             .arg(accountId)
                             .arg(QDir::toNativeSeparators(path));
    // The book, its index and the file are read on a thread of their own; a cancel meanwhile
    // skips what is left of them.
    m_readStop = std::make_shared<std::atomic<bool>>(false);
    // The reading thread gets copies and this guard, since the manager can be destroyed while it
    // works. The stop flag is shared for the same reason and is new for each import, so a cancel
    // reaches the reading it was meant for.
    QPointer<CampaignPhoneImports> guard(this);
    runPhoneWorker([guard, path, accountId, source = bookSource(), stop = m_readStop] {
        QString error;
        PhoneMatchIndex index;
        QList<PhoneFile::PhoneImportRow> rows;
        const auto book = readBookOffThread(source, accountId, false);
        // The first problem found is the one reported: the book could not be read, then it has no
        // number to match with. A book without keys would leave each row unmatched, so the file is
        // not even opened.
        if (!book.ok())
            error = QStringLiteral("ساخت فهرست تطبیق مخاطبین روبیکا ناموفق بود: %1").arg(book.error());
        else if (!stop->load() && !PhoneMatch::hasMatchKey(book.value()))
            error = QStringLiteral("برای این حساب هنوز هیچ مخاطب روبیکایی با شماره قابل تطبیق در حافظه محلی پیدا "
                                   "نشد. ابتدا همگام\u200cسازی مخاطبین روبیکا را کامل کنید.");
        // A cancelled reading leaves the index and rows empty and sets no error.
        // beginPhoneImportJob asks for the cancel before it looks at either, so this is not
        // mistaken for an empty file.
        if (error.isEmpty() && !stop->load())
            index = PhoneMatch::contactsIndex(book.value());
        if (error.isEmpty() && !stop->load())
            rows = PhoneFile::readPhoneFile(path, &error);
        // Posted after a cancel or an error as well, because the job stays marked as running until
        // beginPhoneImportJob has dealt with the result.
        postToManager(guard, [accountId, rows, error, path, index](CampaignPhoneImports *manager) {
            manager->beginPhoneImportJob(accountId, path, rows, error, index);
        });
    });
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("started"), true},
            {QStringLiteral("total"), 0},
            {QStringLiteral("segment"), m_phoneImport.segment},
            {QStringLiteral("source"), QStringLiteral("phone_contacts_rubika_match")}};
}

// Called on the manager's thread while the reading task is being put together, so the manager's
// own connection is not touched from the new thread.
PhoneBookSource CampaignPhoneImports::bookSource() const
{
    return {m_context.db.databaseName(), m_context.clock, WorkerConnection::checkpointBoundOf(m_context.db)};
}

// Ends the contacts import, whatever its outcome. The job's lists are moved into an object handed
// to the worker, and the member starts afresh with nothing but the account id. Callers must
// therefore copy the counters, ids and texts they want to report before calling this.
void CampaignPhoneImports::endPhoneImport()
{
    const qint64 accountId = m_phoneImport.accountId;
    m_worker.letGo(std::make_shared<PhoneImportJob>(std::move(m_phoneImport)));
    m_phoneImport = PhoneImportJob();
    m_phoneImport.accountId = accountId;
    m_phoneCancel.store(false);
    m_worker.release();
    setBulkImportActive(false);
}

void CampaignPhoneImports::beginPhoneImportJob(qint64 accountId, const QString &path,
                                               const QList<PhoneFile::PhoneImportRow> &rows, const QString &error,
                                               const PhoneMatchIndex &index)
{
    // A result that no longer belongs to the running import is ignored.
    if (!m_phoneImport.running || m_phoneImport.accountId != accountId)
        return;
    // The cancel comes first, as a cancelled reading may also have come back without rows.
    if (m_phoneCancel.load()) {
        endPhoneImport();
        emit phoneContactsImportFinished(accountId, false, QStringLiteral("عملیات پیش از شروع تطبیق لغو شد."), 0, 0);
        return;
    }
    if (!error.isEmpty() || rows.isEmpty()) {
        endPhoneImport();
        emit phoneContactsImportFinished(accountId, false, error.isEmpty() ? kNoRowsInContactsFile : error, 0, 0);
        return;
    }
    m_phoneImport.rows = rows;
    m_phoneImport.index = index;
    m_phoneImport.seenKeys.clear();
    m_phoneImport.clearCounters();
    // Looked up once for the whole import; importRow hands it on with each write.
    m_phoneImport.botAccount = m_sendPolicy.accountProviderType(accountId) == QLatin1String("rubika_bot_api");
    // Set for the insert below too, not just for chunks: the worker uses the job there, and a
    // chunk must not start before the job row's id is known.
    m_phoneImport.chunkInFlight = true;
    const QString source = QFileInfo(path).absoluteFilePath();
    // The worker gets a plain pointer to the member. It stays good because the member is replaced
    // only when no import is running or in endPhoneImport, which is not called while a piece of
    // work is in flight.
    PhoneImportJob *job = &m_phoneImport;
    m_worker.run(
        [job, source](CampaignContext *context, const QString &openError) {
            // The query object is needed in both branches, so without a context it is built on an
            // invalid connection, and the failure text then comes from openError. A failed insert
            // is logged and does not stop the import.
            QSqlQuery insert(context ? context->db : QSqlDatabase());
            if (context && BotSql::run(insert,
                                       QStringLiteral("INSERT INTO campaign_import_jobs(account_id,source_path,segment,"
                                                      "status,total,started_at) VALUES(?,?,?,'running',?,?)"),
                                       {job->accountId, source, job->segment, job->total(), context->now()}))
                job->jobId = insert.lastInsertId().toLongLong();
            else
                qWarning().noquote() << "[PhoneImport] failed to create import job:"
                                     << (context ? BotSql::errorText(insert) : openError);
        },
        [this] {
            // Cleared before the next chunk is scheduled; were it still set,
            // processPhoneContactsImportChunk would return at once and the import would stand
            // still.
            m_phoneImport.chunkInFlight = false;
            emit phoneContactsImportProgress(m_phoneImport.accountId, m_phoneImport.total(), 0, 0, 0, 0, 0, 0, 0);
            // The zero timer goes back to the event loop first, so that waiting events, a cancel
            // among them, are handled before the next chunk.
            QTimer::singleShot(0, this, &CampaignPhoneImports::processPhoneContactsImportChunk);
        });
}

void CampaignPhoneImports::processPhoneContactsImportChunk()
{
    PhoneImportJob &job = m_phoneImport;
    // Keeps the chunks strictly one after another, since they share the job and its nextRow.
    if (!job.running || job.chunkInFlight)
        return;
    job.chunkInFlight = true;
    // The cancel flag is atomic and passed by address, so the worker sees a cancel set on the
    // window's thread while the chunk is running.
    m_worker.run([job = &job, stop = &m_phoneCancel](
                     CampaignContext *context, const QString &error) { importChunk(context, error, *job, *stop); },
                 [this] { afterPhoneContactsImportChunk(); });
}

void CampaignPhoneImports::afterPhoneContactsImportChunk()
{
    PhoneImportJob &job = m_phoneImport;
    job.chunkInFlight = false;
    // Copied because endPhoneImport replaces the job that the reference above stands for. The
    // message and the two sums below are worked out before that call for the same reason.
    const qint64 accountId = job.accountId;
    if (job.outcome == PhoneImportJob::Outcome::Cancelled) {
        const QString text = Jalali::persianDigits(
            QStringLiteral("وارد کردن مخاطبین توسط اپراتور لغو شد؛ %1 از %2 رکورد بررسی شد. داده\u200cهای "
                           "ثبت\u200cشده تا این مرحله حفظ شده\u200cاند.")
                .arg(job.nextRow)
                .arg(job.total()));
        const int imported = job.added + job.updated;
        const int skipped = job.skipped();
        endPhoneImport();
        emit phoneContactsImportFinished(accountId, false, text, imported, skipped);
        emit dataChanged();
        m_phoneImport.accountId = 0;
        return;
    }
    emit phoneContactsImportProgress(accountId, job.total(), job.nextRow, job.matched, job.added, job.updated,
                                     job.duplicates, job.unmatched, job.failed);
    if (job.outcome == PhoneImportJob::Outcome::More) {
        // The next chunk is scheduled and not called directly, which keeps the stack flat and lets
        // the progress just sent be shown.
        QTimer::singleShot(0, this, &CampaignPhoneImports::processPhoneContactsImportChunk);
        return;
    }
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
    emit phoneContactsImportProgress(accountId, job.total(), job.total(), job.matched, job.added, job.updated,
                                     job.duplicates, job.unmatched, job.failed);
    // The job is in use again while the report is built: the worker reads its rows and counters,
    // so it must not change or be given up until the continuation runs.
    job.chunkInFlight = true;
    // The rejected lines are gathered from every row of the file: on the worker too.
    auto report = std::make_shared<QString>();
    // The text is finished here and passed by value; the report is filled by the worker and read
    // by the continuation, which runs afterwards. Without a context just the job row is left out,
    // and the operator still gets the full report.
    m_worker.run(
        [job = &job, text, report](CampaignContext *context, const QString &) {
            if (context)
                writeJobRow(*context, *job, QStringLiteral("completed"));
            *report = DelimitedRows::withSummary(text, PhoneFile::rejectedLines(job->rows));
        },
        [this, accountId, report] {
            PhoneImportJob &job = m_phoneImport;
            const int imported = job.added + job.updated;
            const int skipped = job.skipped();
            // Takes the ids of the contacts added or updated. Rows lost to a failed commit were
            // already removed from the list in importChunk.
            m_lastImport = {accountId, job.written};
            endPhoneImport();
            emit dataChanged();
            emit phoneContactsImportFinished(accountId, true, *report, imported, skipped);
            m_phoneImport.accountId = 0;
        });
}

// Asks for the end and does not wait for it; the finished signal follows later. Two flags are
// needed: one is read by the chunks and by beginPhoneImportJob, the other by the thread that is
// still reading the book and file.
QJsonObject CampaignPhoneImports::cancelPhoneContactsImport()
{
    if (!m_phoneImport.running)
        return CampaignResult::failure(QStringLiteral("عملیات وارد کردن فعالی وجود ندارد."));
    m_phoneCancel.store(true);
    if (m_readStop)
        m_readStop->store(true);
    return {{QStringLiteral("ok"), true}, {QStringLiteral("cancel_requested"), true}};
}

// Leaves both imports to stop by themselves, so they may still be running when this returns. The
// group flag is looked at after a chunk, in afterPhoneContactsGroupImportChunk.
void CampaignPhoneImports::stopAll()
{
    if (m_phoneImport.running)
        cancelPhoneContactsImport();
    if (m_groupImport.running)
        m_groupStop = true;
}

// Works on the calling thread with the manager's own connection and returns when file and book
// have both been read. The file comes first, so an unreadable or empty one is answered without a
// look at the book.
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
    const auto book = PhoneMatch::bookRows(m_context, accountId, false);
    if (!book.ok())
        return CampaignResult::failure(book.error());
    return PhoneMatch::preview(rows, PhoneMatch::previewKeys(book.value()), accountId);
}

// False means that nothing was started and no signal will come. After true,
// phoneContactsPreviewReady brings the preview or the failure. No running flag holds back a second
// call, so the signal carries account and path to tell which preview it answers.
bool CampaignPhoneImports::previewPhoneContactsFileAsync(const QString &path, qlonglong accountId)
{
    if (!ensureInitialized() || accountId <= 0 || path.trimmed().isEmpty())
        return false;
    QPointer<CampaignPhoneImports> guard(this);
    runPhoneWorker([guard, path, accountId, source = bookSource()] {
        const auto book = readBookOffThread(source, accountId, false);
        QString error;
        QList<PhoneFile::PhoneImportRow> rows;
        // The file is read only when the book is there, so a book error is the one reported even
        // if the file is bad as well.
        if (book.ok())
            rows = PhoneFile::readPhoneFile(path, &error);
        QJsonObject preview;
        if (!book.ok()) {
            qWarning().noquote() << "[PhoneImport] preview cache query failed:" << book.error();
            preview = CampaignResult::failure(book.error());
        } else if (!error.isEmpty())
            preview = CampaignResult::failure(error);
        else if (rows.isEmpty())
            preview = CampaignResult::failure(kNoRowsInContactsFile);
        else
            preview = PhoneMatch::preview(rows, PhoneMatch::previewKeys(book.value()), accountId);
        postToManager(guard, [accountId, path, preview](CampaignPhoneImports *manager) {
            emit manager->phoneContactsPreviewReady(accountId, path, preview);
        });
    });
    return true;
}

// ---- the group import ----

QJsonObject CampaignPhoneImports::importPhoneNumbersToGroup(const QString &path, qlonglong groupId, qlonglong accountId)
{
    if (!ensureInitialized() || groupId <= 0 || accountId <= 0)
        return CampaignResult::failure(QStringLiteral("گروه یا حساب شخصی روبیکا نامعتبر است."));
    if (m_groupImport.running)
        return CampaignResult::failure(QStringLiteral("یک عملیات تطبیق مخاطبین دیگر در حال اجراست."));
    QSqlQuery group(m_context.db);
    // Read once here, since the chunks pass the name along with the id for each row they write. A
    // failed query and an unknown id get the same answer.
    if (!BotSql::run(group, QStringLiteral("SELECT name FROM campaign_contact_groups WHERE id=?"), {groupId}) ||
        !group.next())
        return CampaignResult::failure(QStringLiteral("گروه پیدا نشد."));
    const QString groupName = group.value(0).toString().trimmed();
    // Ends the read now, as the query object itself lives until the function returns.
    group.finish();

    m_groupImport = GroupPhoneImportJob();
    m_groupStop = false;
    m_groupImport.running = true;
    m_groupImport.accountId = accountId;
    m_groupImport.groupId = groupId;
    m_groupImport.groupName = groupName;
    emit phoneContactsGroupImportProgress(accountId, groupId, 0, 0, 0, 0, 0, 0, 0, 0);
    QPointer<CampaignPhoneImports> guard(this);
    runPhoneWorker([guard, path, groupId, accountId, source = bookSource()] {
        // Asks for the cache-only book, where the contacts import and the previews pass false.
        const auto book = readBookOffThread(source, accountId, true);
        QString error;
        PhoneMatchIndex index;
        PhoneMatch::GroupMatch match;
        if (!book.ok())
            error = book.error();
        else if (!PhoneMatch::hasMatchKey(book.value()))
            error = QStringLiteral("دفترچه مخاطبین روبیکا برای این حساب خالی است یا هنوز همگام\u200cسازی نشده است.");
        // The file is read only if the book can match something. If the reading fails, the match
        // stays empty and the error travels with it, so beginGroupPhoneImport can still close the
        // job.
        if (error.isEmpty()) {
            index = PhoneMatch::groupIndex(book.value());
            const QList<PhoneFile::PhoneImportRow> rows = PhoneFile::readPhoneFile(path, &error);
            if (error.isEmpty())
                match = PhoneMatch::matchForGroup(rows, index);
        }
        postToManager(guard, [path, groupId, accountId, match, error, index](CampaignPhoneImports *manager) {
            manager->beginGroupPhoneImport(path, groupId, accountId, match, error, index);
        });
    });
    return {{QStringLiteral("ok"), true}, {QStringLiteral("started"), true}, {QStringLiteral("total"), 0}};
}

// The counters are sent as they stand in the job, so callers set them first. Running is cleared
// before the signal goes out. The worker is not released here: callers that have used it do so
// themselves.
void CampaignPhoneImports::finishGroupImport(bool ok, const QString &message)
{
    GroupPhoneImportJob &job = m_groupImport;
    job.running = false;
    emit phoneContactsGroupImportFinished(job.accountId, job.groupId, ok, message, job.matched, job.added, job.updated,
                                          job.duplicates, job.unmatched, job.rejected);
}

void CampaignPhoneImports::beginGroupPhoneImport(const QString &path, qint64 groupId, qint64 accountId,
                                                 const PhoneMatch::GroupMatch &match, const QString &error,
                                                 const PhoneMatchIndex &index)
{
    GroupPhoneImportJob &job = m_groupImport;
    if (!job.running || job.groupId != groupId || job.accountId != accountId)
        return;
    // Filled in before the checks below, so that an import that ends here still reports how many
    // rows were duplicates, unmatched or rejected.
    job.matched = int(match.matched.size());
    job.duplicates = match.duplicates;
    job.unmatched = match.unmatched;
    job.rejected = match.rejected;
    if (!error.isEmpty() || match.parsed == 0 || match.matched.isEmpty()) {
        // Rows the reader refused are no numbers the book could have matched.
        const bool validRows = match.parsed > match.refused.size();
        // An error outranks the other two messages. With 5 rows parsed and 2 refused, some numbers
        // were valid but none matched; with 5 parsed and 5 refused, the file held no valid number.
        // Both messages list the refused rows.
        finishGroupImport(
            false, !error.isEmpty() ? error
                   : validRows ? DelimitedRows::withSummary(QStringLiteral("هیچ\u200cکدام از شماره\u200cهای فایل با "
                                                                           "مخاطبین روبیکای این حساب تطبیق داده نشد."),
                                                            match.refused)
                               : DelimitedRows::withSummary(QStringLiteral("هیچ شماره معتبری در فایل پیدا نشد."),
                                                            match.refused));
        return;
    }
    // From here on rows holds the matched numbers alone, while total counts all parsed ones. With
    // 300 parsed and 240 matched, nextRow runs to 240, in three chunks.
    job.rows = match.matched;
    job.refused = match.refused;
    job.index = index;
    job.total = match.parsed;
    job.added = job.updated = job.nextRow = 0;
    qInfo().noquote() << QStringLiteral(
                             "[CampaignManager][PhoneImport][Group] parsed asynchronously path=%1 groupId=%2 "
                             "accountId=%3 rows=%4 matched=%5")
                             .arg(QDir::toNativeSeparators(path))
                             .arg(groupId)
                             .arg(accountId)
                             .arg(match.parsed)
                             .arg(job.matched);
    emit phoneContactsGroupImportProgress(accountId, groupId, job.total, 0, job.matched, 0, 0, job.duplicates,
                                          job.unmatched, job.rejected);
    QTimer::singleShot(0, this, &CampaignPhoneImports::processPhoneContactsGroupImportChunk);
}

void CampaignPhoneImports::processPhoneContactsGroupImportChunk()
{
    GroupPhoneImportJob &job = m_groupImport;
    if (!job.running || job.chunkInFlight)
        return;
    job.chunkInFlight = true;
    // Written by the worker and read by the continuation; both hold the pointer, since this
    // function returns long before either of them runs.
    auto error = std::make_shared<QString>();
    m_worker.run([job = &job, error](CampaignContext *context, const QString &) { *error = groupChunk(context, *job); },
                 [this, error] { afterPhoneContactsGroupImportChunk(*error); });
}

void CampaignPhoneImports::afterPhoneContactsGroupImportChunk(const QString &error)
{
    GroupPhoneImportJob &job = m_groupImport;
    job.chunkInFlight = false;
    // One failed chunk ends the group import, whereas the contacts import counts such rows as
    // failed and goes on. Chunks committed earlier stay in the database.
    if (!error.isEmpty()) {
        m_worker.release();
        finishGroupImport(false, error);
        return;
    }
    // Rows that were settled during matching count as processed from the start. With 20
    // duplicates, 30 unmatched, 10 rejected and nextRow at 100, processed is 160. The cap keeps
    // the figure from passing the total.
    const int processed = qMin(job.total, job.duplicates + job.unmatched + job.rejected + job.nextRow);
    emit phoneContactsGroupImportProgress(job.accountId, job.groupId, job.total, processed, job.matched, job.added,
                                          job.updated, job.duplicates, job.unmatched, job.rejected);
    // A stop counts only while rows are left: one that comes during the last chunk changes
    // nothing, and the import ends as completed. In the contacts import the cancel wins in that
    // case.
    if (job.nextRow < job.rows.size() && m_groupStop) {
        m_worker.release();
        finishGroupImport(
            false, Jalali::persianDigits(QStringLiteral("تطبیق مخاطبین گروه متوقف شد؛ %1 از %2 شماره بررسی شد. "
                                                        "داده\u200cهای ثبت\u200cشده تا این مرحله حفظ شده\u200cاند.")
                                             .arg(processed)
                                             .arg(job.total)));
        return;
    }
    if (job.nextRow < job.rows.size()) {
        QTimer::singleShot(0, this, &CampaignPhoneImports::processPhoneContactsGroupImportChunk);
        return;
    }
    // No more rows will be written, so the worker is released before the closing message is put
    // together.
    m_worker.release();
    // The counts as the operator reads them; the refused lines below keep the file's own text.
    const QString text = Jalali::persianDigits(
        QStringLiteral("تطبیق کامل شد؛ از %1 شماره فایل، %2 شماره با مخاطبین روبیکا تطبیق یافت و %3 مورد "
                       "وارد/به\u200cروزرسانی شد؛ بدون تطبیق: %4، تکراری: %5، نامعتبر: %6.")
            .arg(job.total)
            .arg(job.matched)
            .arg(job.added + job.updated)
            .arg(job.unmatched)
            .arg(job.duplicates)
            .arg(job.rejected));
    qInfo().noquote() << QStringLiteral("[CampaignManager][PhoneImport][Group] COMMIT OK groupId=%1 accountId=%2 "
                                        "matched=%3 added=%4 updated=%5 unmatched=%6 duplicates=%7 rejected=%8")
                             .arg(job.groupId)
                             .arg(job.accountId)
                             .arg(job.matched)
                             .arg(job.added)
                             .arg(job.updated)
                             .arg(job.unmatched)
                             .arg(job.duplicates)
                             .arg(job.rejected);
    job.running = false;
    emit dataChanged();
    finishGroupImport(true, DelimitedRows::withSummary(text, job.refused));
    m_worker.letGo(std::make_shared<GroupPhoneImportJob>(std::move(m_groupImport)));
    m_groupImport = GroupPhoneImportJob();
}
