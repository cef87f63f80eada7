/*
 * Keeps contact groups and their memberships in the database, on the one connection that m_context
 * supplies. Input is checked first, then the writes run on that connection, and the answer is a
 * JSON object: ok true with ids and counts, or the refusal built by groupRefused. Work of several
 * statements sits in an immediate transaction that counts only once commit succeeds, so a refusal
 * halfway returns before anything is committed. Adding contacts is repeatable, because a
 * membership that already exists is ignored instead of failing the call.
 */
#include "campaigncontactgroups.h"

#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QJsonObject groupRefused(const QString &error)
{
    return CampaignResult::failure(error);
}

// The contact ids of a call: whole numbers above 0, in the order given.
QList<qint64> validIds(const QVariantList &contactIds)
{
    QList<qint64> ids;
    for (const QVariant &value : contactIds) {
        // A value that can't be converted gives 0 and is dropped with the negatives. Repeats stay
        // in: "7", 7, "abc" and -2 become 7, 7.
        const qint64 id = value.toLongLong();
        if (id >= 1)
            ids.append(id);
    }
    return ids;
}

} // namespace

// A query that fails also answers false, so callers report the group as not found in that case
// too.
bool CampaignContactGroups::exists(qint64 groupId) const
{
    QSqlQuery query(m_context.db);
    return BotSql::run(query, QStringLiteral("SELECT 1 FROM campaign_contact_groups WHERE id=? LIMIT 1"), {groupId}) &&
           query.next();
}

QJsonObject CampaignContactGroups::create(const QString &name, const QString &description, const QString &tags)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return groupRefused(QStringLiteral("نام گروه الزامی است."));

    QSqlQuery duplicate(m_context.db);
    // Both sides are trimmed and NOCASE folds Latin letters, so "VIP" is refused when " vip " is
    // stored. This is stricter than the rename in update.
    if (!BotSql::run(duplicate,
                     QStringLiteral("SELECT id FROM campaign_contact_groups WHERE TRIM(name)=? COLLATE NOCASE LIMIT 1"),
                     {trimmed})) {
        const QString error = BotSql::errorText(duplicate);
        qWarning().noquote() << "[CampaignManager] createContactGroup duplicate check failed:" << error;
        return groupRefused(QStringLiteral("بررسی نام گروه ناموفق بود: %1").arg(error));
    }
    if (duplicate.next())
        return groupRefused(QStringLiteral("گروهی با این نام وجود دارد؛ نام دیگری انتخاب کنید."));
    // Ends the lookup so that its read statement is no longer open on the connection when the
    // write transaction starts.
    duplicate.finish();

    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin()) {
        qWarning().noquote() << "[CampaignManager] createContactGroup transaction failed:" << transaction.errorText();
        return groupRefused(QStringLiteral("شروع ذخیره گروه ناموفق بود: %1").arg(transaction.errorText()));
    }
    // One timestamp for both columns, so a new group has equal created_at and updated_at.
    const QString now = m_context.now();
    QSqlQuery insert(m_context.db);
    if (!BotSql::run(insert,
                     QStringLiteral("INSERT INTO campaign_contact_groups(name,description,tags,created_at,updated_at) "
                                    "VALUES(?,?,?,?,?)"),
                     {trimmed, description.trimmed(), tags.trimmed(), now, now})) {
        const QString error = BotSql::errorText(insert);
        transaction.rollback();
        qWarning().noquote() << "[CampaignManager] createContactGroup insert failed:" << error;
        return groupRefused(QStringLiteral("ثبت گروه در پایگاه\u200cداده ناموفق بود: %1").arg(error));
    }
    // An id the driver can't supply converts to 0, which leads to asking SQLite directly. That
    // query must use the same connection, since last_insert_rowid() is kept per connection.
    qint64 id = insert.lastInsertId().toLongLong();
    if (id < 1) {
        QSqlQuery last(m_context.db);
        if (last.exec(QStringLiteral("SELECT last_insert_rowid()")) && last.next())
            id = last.value(0).toLongLong();
    }
    // The id is tested first, so a group whose id is unknown is never committed: the caller could
    // not address it afterwards.
    if (id < 1 || !transaction.commit()) {
        // The failed step decides where the text comes from: the connection when the id is
        // missing, the transaction when the commit failed. It is read before the rollback runs.
        const QString error = id < 1 ? m_context.db.lastError().text() : transaction.errorText();
        transaction.rollback();
        qWarning().noquote() << "[CampaignManager] createContactGroup commit/id failed:" << error << "id=" << id;
        return groupRefused(QStringLiteral("ثبت نهایی گروه تأیید نشد: %1").arg(error));
    }
    return {{QStringLiteral("ok"), true}, {QStringLiteral("id"), id}};
}

QJsonObject CampaignContactGroups::update(qint64 groupId, const QString &name, const QString &description,
                                          const QString &tags)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return groupRefused(QStringLiteral("نام گروه الزامی است."));
    // The unique name column refuses an exact duplicate; names that differ only in the case of
    // Latin letters are allowed here, as they always were.
    QSqlQuery query(m_context.db);
    // A single statement, so it needs no explicit transaction. A name collision comes back as the
    // database's own error text, unlike the worded refusal in create.
    if (!BotSql::run(query,
                     QStringLiteral("UPDATE campaign_contact_groups SET name=?, description=?, tags=?, updated_at=? "
                                    "WHERE id=?"),
                     {trimmed, description.trimmed(), tags.trimmed(), m_context.now(), groupId}))
        return groupRefused(BotSql::errorText(query));
    // SQLite counts matched rows even when the values stay the same, so saving unchanged text
    // still gives 1 and 0 means that no group has this id.
    if (query.numRowsAffected() != 1)
        return groupRefused(QStringLiteral("گروه پیدا نشد."));
    return {{QStringLiteral("ok"), true}, {QStringLiteral("id"), groupId}};
}

QJsonObject CampaignContactGroups::remove(qint64 groupId)
{
    QSqlQuery inUse(m_context.db);
    // Counts pairs of member and campaign, not people: one contact enabled in two running
    // campaigns gives 2. Only zero or not matters here. A member whose audience row is not enabled
    // does not block the deletion.
    if (!BotSql::run(inUse,
                     QStringLiteral("SELECT COUNT(*) FROM campaign_contact_group_members gm "
                                    "JOIN campaign_audience_members am ON am.contact_id=gm.contact_id AND am.enabled=1 "
                                    "JOIN campaigns c ON c.id=am.campaign_id "
                                    "WHERE gm.group_id=? AND c.status IN ('running','paused','scheduled')"),
                     {groupId}) ||
        !inUse.next())
        return groupRefused(BotSql::errorText(inUse));
    if (inUse.value(0).toLongLong() > 0)
        return groupRefused(QStringLiteral("این گروه در یک کمپین فعال استفاده می\u200cشود و فعلاً قابل حذف نیست."));
    inUse.finish();

    // The group goes with its memberships and its per-campaign selections, which would
    // otherwise name an id that is never given out again.
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return groupRefused(transaction.errorText());
    QSqlQuery remove(m_context.db);
    // The group row goes first because its affected count doubles as the existence check; an
    // unknown id returns before the dependent rows are touched.
    if (!BotSql::run(remove, QStringLiteral("DELETE FROM campaign_contact_groups WHERE id=?"), {groupId}))
        return groupRefused(BotSql::errorText(remove));
    if (remove.numRowsAffected() != 1)
        return groupRefused(QStringLiteral("گروه پیدا نشد."));
    if (!m_context.exec(QStringLiteral("DELETE FROM campaign_contact_group_members WHERE group_id=?"), {groupId}) ||
        !m_context.exec(QStringLiteral("DELETE FROM campaign_group_selections WHERE group_id=?"), {groupId}))
        return groupRefused(m_context.db.lastError().text());
    if (!transaction.commit())
        return groupRefused(transaction.errorText());
    return {{QStringLiteral("ok"), true}, {QStringLiteral("id"), groupId}};
}

QJsonObject CampaignContactGroups::addContacts(qint64 groupId, const QVariantList &contactIds)
{
    // Only a list with no entries is refused. One holding nothing but unusable ids passes and ends
    // as ok with changed 0.
    if (contactIds.isEmpty())
        return groupRefused(QStringLiteral("حداقل یک مخاطب را انتخاب کنید."));
    if (!exists(groupId))
        return groupRefused(QStringLiteral("گروه پیدا نشد."));
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return groupRefused(QStringLiteral("شروع تراکنش گروه\u200cبندی ناموفق بود."));
    const QString now = m_context.now();
    int changed = 0;
    int duplicates = 0;
    // With ids 5, 5, 9, where 5 is a contact outside the group and 9 is no contact, the first 5
    // raises changed, the second raises duplicates and 9 is in neither count. A database error at
    // any id abandons the whole call, including the ids already inserted.
    for (const qint64 contactId : validIds(contactIds)) {
        QSqlQuery contact(m_context.db);
        if (!BotSql::run(contact, QStringLiteral("SELECT 1 FROM campaign_contacts WHERE id=?"), {contactId}))
            return groupRefused(BotSql::errorText(contact));
        if (!contact.next()) {
            // next() returns false both for no row and for a failed step. Only the first may be
            // skipped; the second has to stop the call.
            if (BotSql::stepFailed(contact))
                return groupRefused(BotSql::errorText(contact));
            continue;
        }
        contact.finish();
        QSqlQuery insert(m_context.db);
        if (!BotSql::run(
                insert,
                QStringLiteral("INSERT OR IGNORE INTO campaign_contact_group_members(group_id,contact_id,added_at) "
                               "VALUES(?,?,?)"),
                {groupId, contactId, now}))
            return groupRefused(BotSql::errorText(insert));
        // OR IGNORE reports 0 affected rows when the membership is already there, which is how a
        // duplicate is told from an addition.
        if (insert.numRowsAffected() == 1)
            ++changed;
        else
            ++duplicates;
    }
    // Runs even when nothing was added, so updated_at also moves for a call made up of duplicates.
    QSqlQuery touch(m_context.db);
    if (!BotSql::run(touch, QStringLiteral("UPDATE campaign_contact_groups SET updated_at=? WHERE id=?"),
                     {now, groupId}))
        return groupRefused(BotSql::errorText(touch));
    if (!transaction.commit())
        return groupRefused(m_context.db.lastError().text());
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("group_id"), groupId},
            {QStringLiteral("changed"), changed},
            {QStringLiteral("duplicates"), duplicates}};
}

QJsonObject CampaignContactGroups::removeContacts(qint64 groupId, const QVariantList &contactIds)
{
    if (contactIds.isEmpty())
        return groupRefused(QStringLiteral("حداقل یک مخاطب را انتخاب کنید."));
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return groupRefused(QStringLiteral("شروع تراکنش حذف از گروه ناموفق بود."));
    int changed = 0;
    // Neither the group nor the contacts are checked for existence: a pair that isn't stored
    // deletes 0 rows and the call still answers ok.
    for (const qint64 contactId : validIds(contactIds)) {
        QSqlQuery remove(m_context.db);
        if (!BotSql::run(remove,
                         QStringLiteral("DELETE FROM campaign_contact_group_members WHERE group_id=? AND contact_id=?"),
                         {groupId, contactId}))
            return groupRefused(BotSql::errorText(remove));
        // The driver gives -1 when the count is unknown; the clamp keeps that from lowering the
        // total.
        changed += qMax(0, remove.numRowsAffected());
    }
    if (!transaction.commit())
        return groupRefused(m_context.db.lastError().text());
    return {{QStringLiteral("ok"), true}, {QStringLiteral("group_id"), groupId}, {QStringLiteral("changed"), changed}};
}

QJsonObject CampaignContactGroups::addAllContacts(qint64 groupId, const QString &filter, qint64 sourceGroupId)
{
    if (!exists(groupId))
        return groupRefused(QStringLiteral("گروه مقصد پیدا نشد."));
    const QString trimmed = filter.trimmed();
    QStringList conditions;
    // Values bind by position, so they must be appended in the order of the placeholders: the two
    // of the SELECT list, then five for the filter, then the source group. Filter "ali" with
    // source group 7 gives group id, time, "%ali%" five times, 7.
    QVariantList values{groupId, m_context.now()};
    if (!trimmed.isEmpty()) {
        conditions << QStringLiteral("(c.name LIKE ? OR c.phone LIKE ? OR c.chat_id LIKE ? OR c.segment LIKE ? "
                                     "OR c.tags LIKE ?)");
        const QString pattern = QLatin1Char('%') + trimmed + QLatin1Char('%');
        for (int i = 0; i < 5; ++i)
            values << pattern;
    }
    // Zero or below means no source restriction. With a filter as well, a contact must satisfy
    // both conditions.
    if (sourceGroupId > 0) {
        conditions << QStringLiteral("EXISTS (SELECT 1 FROM campaign_contact_group_members s "
                                     "WHERE s.group_id=? AND s.contact_id=c.id)");
        values << sourceGroupId;
    }
    QString sql = QStringLiteral("INSERT OR IGNORE INTO campaign_contact_group_members(group_id,contact_id,added_at) "
                                 "SELECT ?, c.id, ? FROM campaign_contacts c");
    // With neither filter nor source group there is no WHERE, and the whole contact book is added.
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));

    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return groupRefused(QStringLiteral("شروع تراکنش گروه\u200cبندی ناموفق بود."));
    QSqlQuery insert(m_context.db);
    if (!BotSql::run(insert, sql, values))
        return groupRefused(BotSql::errorText(insert));
    // Counts new memberships only; contacts that matched but were already in the group are not
    // included.
    const int changed = qMax(0, insert.numRowsAffected());
    QSqlQuery touch(m_context.db);
    // Reuses the bound time, so the group's updated_at equals the added_at of the rows just
    // inserted.
    if (!BotSql::run(touch, QStringLiteral("UPDATE campaign_contact_groups SET updated_at=? WHERE id=?"),
                     {values.at(1), groupId}) ||
        !transaction.commit()) {
        // Either the update or the commit may have failed. The text comes from the update's query,
        // so it can be empty after a failed commit, and the general message takes its place.
        const QString error = BotSql::errorText(touch).trimmed();
        return groupRefused(error.isEmpty() ? QStringLiteral("ثبت نهایی گروه ناموفق بود.") : error);
    }
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("group_id"), groupId},
            {QStringLiteral("changed"), changed},
            {QStringLiteral("source_group_id"), sourceGroupId},
            {QStringLiteral("filter"), trimmed}};
}
