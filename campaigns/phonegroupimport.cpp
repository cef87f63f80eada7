/*
 * Imports a phone file into one contact group in stages that share m_groupImport.
 * importPhoneNumbersToGroup reads the group and the address book on the calling thread and marks
 * the job running; a worker parses and matches on copies; beginGroupPhoneImport takes the result
 * back and either ends the run or schedules processPhoneContactsGroupImportChunk, which
 * reschedules itself until the matched rows are used up. Success and failure both leave through
 * finishGroupImport, which clears the running flag and emits the counters. Chunks already
 * committed stay in the database when a later one fails.
 */
#include "base/jalali.h"
#include "campaigncontactbook.h"
#include "campaignframe.h"
#include "campaignphone.h"
#include "campaignphoneimports.h"
#include "campaignsendpolicy.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

// The phone import into one contact group: the file is parsed and matched against the
// account's address book on a thread of its own; the matched rows become contacts and members
// of the group here, 100 to a transaction, and the first failing statement ends the import.

QJsonObject CampaignPhoneImports::importPhoneNumbersToGroup(const QString &path, qlonglong groupId, qlonglong accountId)
{
    if (!ensureInitialized() || groupId <= 0 || accountId <= 0)
        return CampaignResult::failure(QStringLiteral("گروه یا حساب شخصی روبیکا نامعتبر است."));
    // The flag stays set until the run ends, so a second group import is turned away even while
    // the first is still parsing. The contacts import has a flag of its own, which is not checked
    // here.
    if (m_groupImport.running)
        return CampaignResult::failure(QStringLiteral("یک عملیات تطبیق مخاطبین دیگر در حال اجراست."));
    QSqlQuery group(m_frame.db);
    if (!BotSql::run(group, QStringLiteral("SELECT name FROM campaign_contact_groups WHERE id=?"), {groupId}) ||
        !group.next())
        return CampaignResult::failure(QStringLiteral("گروه پیدا نشد."));
    // Read once and kept in the job: the writer gets this name with each row, so a rename during
    // the import is not picked up.
    const QString groupName = group.value(0).toString().trimmed();
    group.finish();
    auto book = PhoneMatch::bookRows(m_frame, accountId, true);
    if (!book.ok())
        return CampaignResult::failure(book.error());
    if (!PhoneMatch::hasMatchKey(book.value()))
        return CampaignResult::failure(
            QStringLiteral("دفترچه مخاطبین روبیکا برای این حساب خالی است یا هنوز همگام\u200cسازی نشده است."));

    // Replacing the whole job clears the rows and counters that a failed run leaves behind.
    m_groupImport = GroupPhoneImportJob();
    m_groupImport.running = true;
    m_groupImport.accountId = accountId;
    m_groupImport.groupId = groupId;
    m_groupImport.groupName = groupName;
    emit phoneContactsGroupImportProgress(accountId, groupId, 0, 0, 0, 0, 0, 0, 0, 0);
    QPointer<CampaignPhoneImports> guard(this);
    // The task works on copies (path, ids, the book by value) and leaves the database and the job
    // to the calling thread.
    runPhoneWorker([guard, path, groupId, accountId, book = book.value()] {
        const PhoneMatchIndex index = PhoneMatch::groupIndex(book);
        QString error;
        const QList<PhoneFile::PhoneImportRow> rows = PhoneFile::readPhoneFile(path, &error);
        PhoneMatch::GroupMatch match;
        // After a read error the match stays at its defaults; the error text travels beside it and
        // takes precedence in beginGroupPhoneImport.
        if (error.isEmpty())
            match = PhoneMatch::matchForGroup(rows, index);
        // The index goes back too, since the chunks look up each contact's guid in it.
        postToManager(guard, [path, groupId, accountId, match, error, index](CampaignPhoneImports *manager) {
            manager->beginGroupPhoneImport(path, groupId, accountId, match, error, index);
        });
    });
    // A true "ok" means started, no more: the total is unknown until the file is parsed, and the
    // outcome comes with phoneContactsGroupImportFinished.
    return {{QStringLiteral("ok"), true}, {QStringLiteral("started"), true}, {QStringLiteral("total"), 0}};
}

// Emits the counters as they stand in the job, so a caller that rolled a chunk back has to restore
// them first.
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
    // A result that does not belong to the running job is dropped without a signal.
    if (!job.running || job.groupId != groupId || job.accountId != accountId)
        return;
    // Set before the early exit below, so that a run without matches still reports its unmatched,
    // duplicate and rejected rows.
    job.matched = int(match.matched.size());
    job.duplicates = match.duplicates;
    job.unmatched = match.unmatched;
    job.rejected = match.rejected;
    if (!error.isEmpty() || match.parsed == 0 || match.matched.isEmpty()) {
        // Rows the reader refused are no numbers the book could have matched.
        const bool validRows = match.parsed > match.refused.size();
        // A read error wins over both other texts. With 12 rows parsed and 5 refused, 7 valid
        // numbers found no contact and the first text is used; with 5 parsed and 5 refused there
        // was no valid number at all.
        finishGroupImport(
            false, !error.isEmpty() ? error
                   : validRows ? DelimitedRows::withSummary(QStringLiteral("هیچ\u200cکدام از شماره\u200cهای فایل با "
                                                                           "مخاطبین روبیکای این حساب تطبیق داده نشد."),
                                                            match.refused)
                               : DelimitedRows::withSummary(QStringLiteral("هیچ شماره معتبری در فایل پیدا نشد."),
                                                            match.refused));
        return;
    }
    job.rows = match.matched;
    job.refused = match.refused;
    job.index = index;
    // Covers the whole file, while rows holds the matched ones: the chunk loop runs on
    // rows.size(), the progress on total.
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
    if (!job.running)
        return;
    // Nothing of this chunk is written and the import ends here; the contacts import instead
    // counts such rows as failed and goes on.
    if (!m_frame.db.transaction()) {
        finishGroupImport(false, QStringLiteral("شروع تراکنش ذخیره گروه ناموفق بود."));
        return;
    }
    const QString now = m_frame.now();
    const int addedBefore = job.added;
    const int updatedBefore = job.updated;
    int handled = 0;
    while (job.nextRow < job.rows.size() && handled < PhoneImportJob::kChunkRows) {
        ++handled;
        const PhoneMatch::GroupMatch::Row &row = job.rows.at(job.nextRow);
        // Advanced before the write, so a refused row is passed over and not tried again.
        ++job.nextRow;
        const QString &phone = row.phone;
        const auto entry = job.index.constFind(CampaignPhone::phoneMatchKey(phone));
        // A key missing from the index gives an empty guid, and the row still goes to the writer.
        const QString guid = entry == job.index.cend() ? QString() : entry->guid.trimmed();
        const QString name = row.name.trimmed().isEmpty() ? phone : row.name.trimmed();
        const PhoneImportWriter::GroupWritten written =
            m_phoneWriter.writeGroupContact(name, phone, guid, job.groupName, job.groupId, job.accountId, now);
        if (written.ok) {
            ++(written.added ? job.added : job.updated);
            continue;
        }
        // The phone is one contact's and the guid another's: the row is refused, the rest go on.
        if (written.refused) {
            // The row moves from one counter to the other, so their sum holds: 80 matched and 5
            // rejected become 79 and 6.
            --job.matched;
            ++job.rejected;
            qWarning().noquote() << "[CampaignManager][PhoneImport][Group] row refused:" << written.error;
            continue;
        }
        // The chunk's rows are gone with the rollback, so they are not reported as written.
        m_phoneWriter.done();
        m_frame.db.rollback();
        // Back to the committed state: with 60 added before the chunk and 30 more in it, the
        // finish signal reports 60.
        job.added = addedBefore;
        job.updated = updatedBefore;
        finishGroupImport(false, written.error);
        return;
    }
    m_phoneWriter.done();
    if (!m_frame.db.commit()) {
        // Read before the rollback, which may replace the connection's last error.
        const QString error = m_frame.db.lastError().text();
        m_frame.db.rollback();
        job.added = addedBefore;
        job.updated = updatedBefore;
        finishGroupImport(false, error.trimmed().isEmpty() ? QStringLiteral("ثبت گروه ناموفق بود.") : error);
        return;
    }
    // Rows settled by the worker count as processed from the first chunk: with 10 duplicates, 20
    // unmatched, 5 rejected and 100 rows written, 135 are reported.
    const int processed = qMin(job.total, job.duplicates + job.unmatched + job.rejected + job.nextRow);
    emit phoneContactsGroupImportProgress(job.accountId, job.groupId, job.total, processed, job.matched, job.added,
                                          job.updated, job.duplicates, job.unmatched, job.rejected);
    if (job.nextRow < job.rows.size()) {
        QTimer::singleShot(0, this, &CampaignPhoneImports::processPhoneContactsGroupImportChunk);
        return;
    }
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
    // Frees the rows and the index; it has to follow the finish call, which reads its counters
    // from this job.
    m_groupImport = GroupPhoneImportJob();
}
