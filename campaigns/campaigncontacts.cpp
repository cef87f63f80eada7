/*
 * Stores, merges, deletes and unsubscribes contacts together with the rows that depend on them.
 * Changes that span several statements run in an immediate transaction and leave without a commit
 * when a required statement fails. upsert owns its transaction and hands the work to
 * upsertInOpenTransaction, which other callers can use inside one they already hold. Both ways of
 * deleting first refuse while queue rows of active campaigns exist, then remove dependent rows
 * before the contacts themselves. Failures come back as a JSON error, as false, or as an enum
 * value, depending on the method.
 */
#include "campaigncontacts.h"

#include "base/jalali.h"
#include "campaignaudit.h"
#include "campaigncontext.h"
#include "database/botsupport.h"
#include "keptstep.h"
#include "phones/phonenumber.h"

#include <QSqlError>
#include <QSqlQuery>
#include <limits>

namespace {

QJsonObject refused(const QString &error)
{
    return CampaignResult::failure(error);
}

// Rows of campaigns that are still to be sent or whose outcome is still open.
const QString kActiveRows =
    QStringLiteral("SELECT COUNT(*) FROM campaign_queue q JOIN campaigns c ON c.id=q.campaign_id "
                   "WHERE c.status IN ('running','paused','scheduled') "
                   "AND q.status IN ('pending','retry','sending','uncertain')");

// Why the typed fields cannot become a contact, or empty text when they can. A phone that is
// written but gives no valid number is refused with its reason, never stored without it.
QString inputRefusal(const CampaignContacts::Fields &fields, const Phones::Reading &phone)
{
    // Text of spaces counts as empty. A name with no phone but the chat id "42" passes; a name
    // alone does not.
    if (fields.name.trimmed().isEmpty() || (phone.blank() && fields.chatId.trimmed().isEmpty()))
        return QStringLiteral("نام و حداقل یکی از شماره یا chat_id الزامی است.");
    // Tested even when a chat id is given, so a usable chat id does not excuse a phone that cannot
    // be read.
    if (!phone.blank() && !phone.ok())
        return QStringLiteral("قالب شماره موبایل معتبر نیست.") + QLatin1Char(' ') + phone.reason();
    return {};
}

} // namespace

// Checks, opens a transaction, delegates and commits. Call it only when no transaction is open on
// the connection; inside one, use upsertInOpenTransaction.
QJsonObject CampaignContacts::upsert(const Fields &fields)
{
    // The checks that need no database come first, so a refused row opens no transaction.
    const QString refusal = inputRefusal(fields, Phones::read(fields.phone));
    if (!refusal.isEmpty())
        return refused(refusal);

    const QString now = m_context.now();
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return refused(QStringLiteral("شروع تراکنش پایگاه داده ناموفق بود."));
    const QJsonObject result = upsertInOpenTransaction(fields, now);
    // The contact may already be written at this point, for instance when only the audit entry
    // failed; returning before the commit is what keeps it from being stored.
    if (!result.value(QStringLiteral("ok")).toBool())
        return result;
    if (!transaction.commit())
        return refused(QStringLiteral("ثبت نهایی مخاطب در پایگاه داده ناموفق بود."));
    return result;
}

// The caller must hold the transaction and must not commit a write after a fault. databaseFault
// separates the two kinds of refusal: it stays false for input that cannot be stored and turns
// true when a statement or the beforeWrite hook fails, so a bulk caller can skip a bad row yet
// stop on a broken database.
QJsonObject CampaignContacts::upsertInOpenTransaction(const Fields &fields, const QString &now, bool *databaseFault,
                                                      const WriteNote &beforeWrite)
{
    if (databaseFault)
        *databaseFault = false;
    const QString name = fields.name.trimmed();
    const Phones::Reading reading = Phones::read(fields.phone);
    const QString phone = reading.e164;
    const QString chatId = fields.chatId.trimmed();
    const QString sourceKey = fields.sourceKey.trimmed();
    // Checked again although upsert did so, because callers may enter here directly.
    const QString refusal = inputRefusal(fields, reading);
    if (!refusal.isEmpty())
        return refused(refusal);

    const auto fault = [databaseFault](const QString &error) {
        if (databaseFault)
            *databaseFault = true;
        return refused(error);
    };

    // Kept prepared and stepped on SQLite's handle: a bulk import runs these once per row.
    QList<qint64> found;
    {
        // The tests for empty text keep a missing phone or chat id from matching other contacts
        // that lack one. Two rows are enough to tell a single match from a conflict, and the
        // enclosing block ends the lookup before anything is written.
        KeptStep lookup(m_context,
                        QStringLiteral("SELECT id FROM campaign_contacts WHERE (?<>'' AND phone=?) OR (?<>'' AND "
                                       "chat_id=?) ORDER BY id LIMIT 2"),
                        {phone, phone, chatId, chatId});
        int step = SQLITE_DONE;
        while ((step = lookup.step()) == SQLITE_ROW)
            found.append(lookup.row().integer(0));
        // The loop ends on anything but a row; only SQLITE_DONE means that the lookup was
        // complete.
        if (step != SQLITE_DONE)
            return fault(lookup.errorText());
    }
    // If the phone belongs to contact 3 and the chat id to contact 8, both are found and the row
    // is refused, since a merge would have to choose one. This is a matter of input, not a
    // database fault. One match leads to an update, none to an insert.
    if (found.size() > 1)
        return refused(QStringLiteral("شماره و chat_id به دو مخاطب متفاوت تعلق دارند؛ ابتدا رکوردها را یکپارچه کنید."));

    qint64 contactId = 0;
    const bool merge = found.size() == 1;
    if (merge) {
        contactId = found.first();
        // For a merge the hook runs before the update, while the stored row still has its old
        // values. When it returns false, the error text is the last one SQLite reported on this
        // connection.
        if (beforeWrite && !beforeWrite(contactId, true))
            return fault(QString::fromUtf8(sqlite3_errmsg(sqliteHandleOf(m_context.db))));
        // Name, segment and tags are replaced even by empty text, while an empty phone, chat id or
        // source key keeps the stored value; each of those three is bound twice, for the test and
        // for the value. suppressed and campaign_enabled are left alone, so importing an
        // unsubscribed contact again does not bring it back.
        KeptStep update(m_context,
                        QStringLiteral("UPDATE campaign_contacts SET name=?, segment=?, tags=?, "
                                       "phone=CASE WHEN ?<>'' THEN ? ELSE phone END, "
                                       "chat_id=CASE WHEN ?<>'' THEN ? ELSE chat_id END, "
                                       "source_key=CASE WHEN ?<>'' THEN ? ELSE source_key END, "
                                       "updated_at=? WHERE id=?"),
                        {name, fields.segment.trimmed(), fields.tags.trimmed(), phone, phone, chatId, chatId, sourceKey,
                         sourceKey, now, contactId});
        if (!update.run())
            return fault(update.errorText());
    } else {
        // The phone is already in its canonical form, which is kept beside it.
        KeptStep insert(m_context,
                        QStringLiteral("INSERT INTO campaign_contacts(name,phone,chat_id,segment,source_key,tags,"
                                       "suppressed,campaign_enabled,created_at,updated_at,phone_canonical) "
                                       "VALUES(?,?,?,?,?,?,0,0,?,?,?)"),
                        {name, phone, chatId, fields.segment.trimmed(), sourceKey, fields.tags.trimmed(), now, now,
                         Phones::e164(phone)});
        if (!insert.run())
            return fault(insert.errorText());
        // Must be read before anything else inserts on this connection, such as the hook or the
        // audit entry below.
        contactId = insert.lastInsertId();
        // For a new contact the hook can run only after the insert, because the id does not exist
        // earlier; the false argument tells it so.
        if (beforeWrite && !beforeWrite(contactId, false))
            return fault(QString::fromUtf8(sqlite3_errmsg(sqliteHandleOf(m_context.db))));
    }

    QString auditError;
    // Part of the same transaction as the contact: a failed audit entry counts as a fault, so a
    // caller that then does not commit keeps neither.
    if (!CampaignAudit::write(
            m_context, 0, contactId, merge ? QStringLiteral("contact_updated") : QStringLiteral("contact_created"),
            merge ? QStringLiteral("contact details updated") : QStringLiteral("contact created"), &auditError)) {
        const QString error = auditError.trimmed();
        return fault(error.isEmpty() ? QStringLiteral("ثبت ممیزی مخاطب ناموفق بود.") : error);
    }
    return {{QStringLiteral("ok"), true}, {QStringLiteral("id"), contactId}, {QStringLiteral("updated"), merge}};
}

// Deletes one contact with its dependent rows, all or nothing. False covers every refusal: an id
// below 1, an active campaign, a failed statement and an unknown contact.
bool CampaignContacts::deletePermanently(qint64 contactId)
{
    if (contactId < 1)
        return false;
    // A count that cannot be read blocks the deletion just like a count above 0.
    QSqlQuery active(m_context.db);
    if (!BotSql::run(active, kActiveRows + QStringLiteral(" AND q.contact_id=?"), {contactId}) || !active.next() ||
        active.value(0).toLongLong() > 0)
        return false;
    active.finish();

    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return false;
    const QVariantList id{contactId};
    // The attempts are found through the queue rows, so they must go first; once the queue rows
    // are deleted, the subselect would find nothing and the attempts would stay behind.
    const bool removed = m_context.exec(QStringLiteral("DELETE FROM delivery_attempts WHERE queue_id IN "
                                                       "(SELECT id FROM campaign_queue WHERE contact_id=?)"),
                                        id) &&
                         m_context.exec(QStringLiteral("DELETE FROM campaign_queue WHERE contact_id=?"), id) &&
                         m_context.exec(QStringLiteral("DELETE FROM campaign_audience_members WHERE contact_id=?"), id);
    if (!removed)
        return false;
    // The endpoints belong to the account registry's schema, which a file may lack.
    m_context.exec(QStringLiteral("DELETE FROM contact_endpoints WHERE contact_id=?"), id);
    // Memberships and routes of a deleted contact would still count in the group lists and
    // name an id that is never given out again.
    if (!m_context.exec(QStringLiteral("DELETE FROM campaign_contact_group_members WHERE contact_id=?"), id) ||
        !m_context.exec(QStringLiteral("DELETE FROM bot_route_registry WHERE contact_id=?"), id) ||
        !m_context.exec(QStringLiteral("UPDATE campaign_audit SET contact_id=0, detail='contact_deleted' "
                                       "WHERE contact_id<>0 AND contact_id=?"),
                        id) ||
        !m_context.exec(QStringLiteral("DELETE FROM campaign_contacts WHERE id=?"), id) || m_context.changes() != 1)
        return false;
    // Reached only when the last DELETE removed exactly one contact. For an unknown id it removes
    // none, and the method returns without a commit.
    return transaction.commit();
}

// The largest int as batch size puts the offset at 2147483646, so a table with fewer contacts goes
// in one batch and one transaction. The null flag and the empty function mean no cancelling and no
// progress reports.
QJsonObject CampaignContacts::deleteAllPermanently()
{
    return deleteAllInBatches(std::numeric_limits<int>::max(), nullptr, {});
}

// Each batch is a transaction of its own, so batches already committed stay deleted after a cancel
// or a later failure, and the answer then carries their number. A caller must therefore not read
// ok:false as nothing deleted.
QJsonObject CampaignContacts::deleteAllInBatches(int batchContacts, const std::atomic<bool> *stop,
                                                 const std::function<void(qint64, qint64)> &progress)
{
    const QString activeRefusal =
        QStringLiteral("تا وقتی کمپین فعالی به مخاطبان وابسته است، حذف دسته\u200cجمعی مخاطبان مجاز نیست.");
    QSqlQuery count(m_context.db);
    if (!BotSql::run(count, QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")) || !count.next())
        return refused(BotSql::errorText(count));
    // Counted once at the start, for progress and for the remaining number. Contacts added during
    // the run are not in it, which is why the remainder is held at 0 or above.
    const qint64 total = count.value(0).toLongLong();
    count.finish();

    qint64 deleted = 0;
    QString error;
    // Keeps the error text of the last failed statement for failedAfter. The ignored endpoint
    // deletion may set it too, but a later failure that ends the batch overwrites it.
    const auto run = [this, &error](const QString &sql, const QVariantList &values = {}) {
        QSqlQuery query(m_context.db);
        if (BotSql::run(query, sql, values))
            return true;
        error = BotSql::errorText(query);
        return false;
    };
    const auto failedAfter = [&deleted](const QString &text) {
        QJsonObject answer = refused(text);
        if (deleted > 0)
            answer.insert(QStringLiteral("deleted"), deleted);
        return answer;
    };
    // The stop flag is read only from the second pass on, so a flag that is already set does not
    // prevent the first batch.
    for (bool first = true;; first = false) {
        if (!first && stop && stop->load()) {
            return {{QStringLiteral("ok"), false},
                    {QStringLiteral("cancelled"), true},
                    {QStringLiteral("deleted"), deleted},
                    {QStringLiteral("remaining"), qMax<qint64>(0, total - deleted)},
                    {QStringLiteral("error"),
                     QStringLiteral("حذف لغو شد؛ %1 مخاطب حذف شد و %2 مخاطب باقی ماند.")
                         .arg(Jalali::persianDigits(QString::number(deleted)),
                              Jalali::persianDigits(QString::number(qMax<qint64>(0, total - deleted))))}};
        }
        // Checked again for every batch: an approval between two batches freezes queue rows.
        QSqlQuery active(m_context.db);
        if (!BotSql::run(active, kActiveRows) || !active.next() || active.value(0).toLongLong() > 0)
            return failedAfter(activeRefusal);
        active.finish();

        BotSql::ImmediateTransaction transaction(m_context.db);
        if (!transaction.begin())
            return failedAfter(QStringLiteral("شروع حذف همه مخاطبان ناموفق بود."));
        // The batch is the contacts from the lowest id up to the batchContacts-th; none beyond
        // it means this batch takes the rest, and with it every row no contact holds.
        QSqlQuery bounds(m_context.db);
        if (!BotSql::run(bounds,
                         QStringLiteral("SELECT (SELECT MIN(id) FROM campaign_contacts), "
                                        "(SELECT id FROM campaign_contacts ORDER BY id LIMIT 1 OFFSET ?)"),
                         {qMax(0, batchContacts - 1)}) ||
            !bounds.next())
            return failedAfter(BotSql::errorText(bounds));
        // With ids 1, 2, 5, 9, 12 and a batch size of 2 the ranges are 1 to 2 and 5 to 9; then
        // only 12 is left, the second bound is null and the last batch follows. If the count
        // divides evenly, the last batch finds no contacts and only clears leftover rows. A size
        // of 0 or less acts as 1.
        const bool last = bounds.value(1).isNull();
        // In the last batch a null bound reads as 0, but the range is not used there.
        const QVariantList range{bounds.value(0).toLongLong(), bounds.value(1).toLongLong()};
        bounds.finish();
        bool removed = false;
        if (last) {
            removed = run(QStringLiteral(
                          "DELETE FROM delivery_attempts WHERE queue_id IN (SELECT id FROM campaign_queue)")) &&
                      run(QStringLiteral("DELETE FROM campaign_queue WHERE contact_id IS NOT NULL")) &&
                      run(QStringLiteral("DELETE FROM campaign_audience_members WHERE contact_id IS NOT NULL"));
            if (removed) {
                // The endpoints belong to the account registry's schema, which a file may lack.
                run(QStringLiteral("DELETE FROM contact_endpoints WHERE contact_id IS NOT NULL"));
                // No contact remains after this batch, so both tables are emptied without a range.
                // The audit entries are kept and only lose their contact id.
                removed = run(QStringLiteral("DELETE FROM campaign_contact_group_members")) &&
                          run(QStringLiteral("DELETE FROM bot_route_registry")) &&
                          run(QStringLiteral("UPDATE campaign_audit SET contact_id=0, detail='contact_deleted' "
                                             "WHERE contact_id<>0"));
            }
        } else {
            // Attempts go before the queue rows through which they are found, as in
            // deletePermanently.
            removed = run(QStringLiteral("DELETE FROM delivery_attempts WHERE queue_id IN "
                                         "(SELECT id FROM campaign_queue WHERE contact_id BETWEEN ? AND ?)"),
                          range) &&
                      run(QStringLiteral("DELETE FROM campaign_queue WHERE contact_id BETWEEN ? AND ?"), range) &&
                      run(QStringLiteral("DELETE FROM campaign_audience_members WHERE campaign_id IN "
                                         "(SELECT id FROM campaigns) AND contact_id BETWEEN ? AND ?"),
                          range);
            if (removed) {
                // The result is ignored here as well, because the table may be absent; removed is
                // set anew by the statements that follow.
                run(QStringLiteral("DELETE FROM contact_endpoints WHERE contact_id BETWEEN ? AND ?"), range);
                removed =
                    run(QStringLiteral("DELETE FROM campaign_contact_group_members WHERE contact_id BETWEEN ? AND ?"),
                        range) &&
                    run(QStringLiteral("DELETE FROM bot_route_registry WHERE contact_id BETWEEN ? AND ?"), range) &&
                    run(QStringLiteral("UPDATE campaign_audit SET contact_id=0, detail='contact_deleted' "
                                       "WHERE contact_id<>0 AND contact_id BETWEEN ? AND ?"),
                        range);
            }
        }
        if (!removed)
            return failedAfter(error);
        QSqlQuery contacts(m_context.db);
        const bool gone =
            last ? BotSql::run(contacts, QStringLiteral("DELETE FROM campaign_contacts"))
                 : BotSql::run(contacts, QStringLiteral("DELETE FROM campaign_contacts WHERE id BETWEEN ? AND ?"),
                               range);
        if (!gone)
            return failedAfter(BotSql::errorText(contacts));
        // Counts the contacts of this DELETE alone, not the dependent rows removed before it.
        const int batch = contacts.numRowsAffected();
        if (!transaction.commit())
            return failedAfter(QStringLiteral("ثبت حذف همه مخاطبان ناموفق بود."));
        // Added only after the commit, so a batch that fails is never reported as deleted.
        deleted += batch;
        if (progress)
            progress(deleted, total);
        if (last)
            return {{QStringLiteral("ok"), true}, {QStringLiteral("deleted"), deleted}};
    }
}

// Sets the contact's own flag, the one that lists without a campaign show as the selection. It is
// a single statement and opens no transaction.
QJsonObject CampaignContacts::setCampaignEnabled(qint64 contactId, bool enabled)
{
    QSqlQuery update(m_context.db);
    if (!BotSql::run(update,
                     QStringLiteral("UPDATE campaign_contacts SET campaign_enabled=?, updated_at=? "
                                    "WHERE id=? AND suppressed=0"),
                     {enabled ? 1 : 0, m_context.now(), contactId}))
        return refused(BotSql::errorText(update));
    // No row matches when the id is unknown or the contact is suppressed, so a suppressed contact
    // cannot be switched on here. SQLite counts matched rows even if the value stays the same, so
    // repeating a setting still succeeds.
    if (update.numRowsAffected() != 1)
        return refused(QStringLiteral("مخاطب پیدا نشد یا در فهرست مسدودشده قرار دارد."));
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("contact_id"), contactId},
            {QStringLiteral("campaign_enabled"), enabled}};
}

// Suppresses the contact, closes its waiting queue rows, switches it off in every campaign
// audience and writes the audit entry, all in one transaction. An inFlightQueueId of 0 means that
// no send is under way. Failed means that nothing was committed.
CampaignContacts::Unsubscribed CampaignContacts::unsubscribe(qint64 contactId, const QString &reason,
                                                             qint64 inFlightQueueId, qint64 inFlightAttemptId)
{
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return Unsubscribed::Failed;
    const QString now = m_context.now();
    const QVariantList id{contactId};
    // changes() refers to the latest statement, so it must be read before the next one; 0 means
    // that the contact does not exist.
    if (!m_context.exec(QStringLiteral("UPDATE campaign_contacts SET suppressed=1, campaign_enabled=0, updated_at=? "
                                       "WHERE id=?"),
                        {now, contactId}) ||
        m_context.changes() != 1)
        return Unsubscribed::Failed;
    // Only rows still waiting are closed. A row in 'sending' is left for the step below, and rows
    // with other states keep their result.
    if (!m_context.exec(QStringLiteral("UPDATE campaign_queue SET status='unsubscribed', last_error=? "
                                       "WHERE contact_id=? AND status IN ('pending','retry')"),
                        {reason, contactId}) ||
        !m_context.exec(QStringLiteral("UPDATE campaign_audience_members SET enabled=0, "
                                       "selection_source='global_revocation', updated_at=? WHERE contact_id=?"),
                        {now, contactId}))
        return Unsubscribed::Failed;
    // The queue id alone decides; an attempt id without it changes nothing.
    const bool inFlight = inFlightQueueId > 0;
    if (inFlight) {
        // Whether the message went out is not known: the row waits for the operator, and its
        // attempt with it, so that neither reads as still being sent.
        const QString uncertain = QStringLiteral("لغو دریافت هنگام درخواست ارسال؛ نتیجه باید بررسی شود");
        // The test for 'sending' in both updates protects a result recorded in the meantime: such
        // a row is not overwritten, and matching no row is not a failure.
        if (!m_context.exec(QStringLiteral("UPDATE campaign_queue SET status='uncertain', last_error=? "
                                           "WHERE id=? AND status='sending'"),
                            {uncertain, inFlightQueueId}) ||
            (inFlightAttemptId > 0 &&
             !m_context.exec(QStringLiteral("UPDATE delivery_attempts SET status='uncertain', error=?, "
                                            "finished_at=? WHERE id=? AND status='sending'"),
                             {uncertain, now, inFlightAttemptId})))
            return Unsubscribed::Failed;
    }
    if (!CampaignAudit::write(m_context, 0, contactId, QStringLiteral("recipient_suppressed"), reason) ||
        !transaction.commit())
        return Unsubscribed::Failed;
    return inFlight ? Unsubscribed::InFlightSendMarkedUncertain : Unsubscribed::Done;
}

// Answers an id only when exactly one contact has this chat id. 0 stands for empty input, no
// match, several matches and a failed query alike. The text is compared as given, without
// trimming.
qint64 CampaignContacts::findByChatId(const QString &chatId) const
{
    // Contacts known only by phone are stored with an empty chat id, so empty text could match one
    // of them.
    if (chatId.isEmpty())
        return 0;
    QSqlQuery query(m_context.db);
    // The second row is fetched only to notice a duplicate; with LIMIT 1 an ambiguous chat id
    // would pass as a match.
    if (!BotSql::run(query, QStringLiteral("SELECT id FROM campaign_contacts WHERE chat_id=? ORDER BY id LIMIT 2"),
                     {chatId}))
        return 0;
    qint64 id = 0;
    int count = 0;
    while (query.next()) {
        id = query.value(0).toLongLong();
        ++count;
    }
    if (BotSql::stepFailed(query) || count != 1)
        return 0;
    return id;
}
