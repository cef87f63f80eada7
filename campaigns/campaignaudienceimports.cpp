/*
 * Fills the contact book from people already held in the local database, and separately switches
 * contacts on for campaigns. Both imports take the same path: gather people into a temporary stage
 * keyed by chat id, count those the book already has, update these, insert the rest, then link
 * contacts to accounts through contact_endpoints. New contacts arrive with campaign_enabled 0;
 * activateImported sets it later, choosing contacts by the source key, segment and active
 * endpoints that the imports write. Each import or activation commits once at its end, after its
 * audit entries.
 */
#include "campaignaudienceimports.h"

#include "campaignaudit.h"
#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

QJsonObject importRefused(const QString &error)
{
    return CampaignResult::failure(error);
}

// The personal accounts an import reads: every one for account id 0, else only that one.
const QString kPersonalAccounts =
    QStringLiteral("SELECT id FROM communication_accounts WHERE provider_type='rubika_user_account' "
                   "AND (?=0 OR id=?)");

// The contact that receives a staged person's endpoints: the lowest id with that chat id.
const QString kLowestContact = QStringLiteral("(SELECT MIN(c.id) FROM campaign_contacts c WHERE c.chat_id=%1)");

// Appended to an INSERT ... SELECT, so importing the same people again reactivates their endpoints
// instead of failing on the unique key. The SELECT before it needs a WHERE clause: without one,
// SQLite can read ON as the start of a join condition.
const QString kEndpointUpsert =
    QStringLiteral(" ON CONFLICT(contact_id,account_id,remote_chat_id) DO UPDATE SET status='active', "
                   "updated_at=excluded.updated_at");

// Runs one statement of an import; false with the database's text.
bool run(const CampaignContext &context, const QString &sql, const QVariantList &values, QString *error,
         int *changed = nullptr)
{
    QSqlQuery query(context.db);
    if (!BotSql::run(query, sql, values)) {
        *error = BotSql::errorText(query);
        return false;
    }
    // Qt reports -1 when the number of affected rows is unknown; the clamp keeps that out of the
    // totals. On failure the caller's number is left as it was.
    if (changed)
        *changed = qMax(0, query.numRowsAffected());
    return true;
}

} // namespace

// Returns the error text, and callers take an empty text as success. They call it before opening
// their transaction, so a rollback does not take the table away. The table outlives an import,
// which is why each import empties it first.
QString CampaignAudienceImports::ensureStage() const
{
    QString error;
    // Temporary: it lives with this connection only, so a new connection makes it again.
    run(m_context,
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS campaign_audience_import_stage ("
                       "chat_id TEXT PRIMARY KEY, name TEXT NOT NULL)"),
        {}, &error);
    return error;
}

// Counts the staged people and how many already have a contact. EXISTS yields 0 or 1 for each
// person, so two contacts sharing a chat id count once; COALESCE covers the empty stage, where SUM
// is NULL. It must run before the contacts are inserted, since afterwards every staged person
// would count as existing.
bool CampaignAudienceImports::countStage(qint64 *staged, qint64 *existing, QString *error) const
{
    QSqlQuery count(m_context.db);
    if (!BotSql::run(count, QStringLiteral("SELECT COUNT(*), COALESCE(SUM(EXISTS(SELECT 1 FROM campaign_contacts c "
                                           "WHERE c.chat_id=s.chat_id)),0) FROM campaign_audience_import_stage s")) ||
        !count.next()) {
        *error = BotSql::errorText(count);
        return false;
    }
    *staged = count.value(0).toLongLong();
    *existing = count.value(1).toLongLong();
    return true;
}

// Merges the cached contacts, profiles and visible private chats of the chosen personal accounts
// into the contact book. A known contact takes the staged name but keeps a segment or source key
// it already has; the segment given here fills only blank ones and new contacts.
QJsonObject CampaignAudienceImports::importConnectedPersonal(qint64 accountId, const QString &segmentIn)
{
    const QString segment = segmentIn.trimmed().isEmpty() ? QStringLiteral("connected") : segmentIn.trimmed();
    const QString now = m_context.now();

    QSqlQuery accounts(m_context.db);
    // Used only for the check that some personal account exists. With -3 this check covers all
    // personal accounts, but the staging below binds -3 itself, finds nobody and ends at the
    // empty-stage refusal.
    const qint64 listed = accountId < 1 ? 0 : accountId;
    if (!BotSql::run(accounts, QStringLiteral("SELECT COUNT(*) FROM (") + kPersonalAccounts + QLatin1Char(')'),
                     {listed, listed}) ||
        !accounts.next())
        return importRefused(BotSql::errorText(accounts));
    const qint64 accountsUsed = accounts.value(0).toLongLong();
    accounts.finish();
    if (accountsUsed == 0)
        return importRefused(QStringLiteral("هیچ حساب شخصی روبیکای متصل پیدا نشد."));

    QString error = ensureStage();
    if (!error.isEmpty())
        return importRefused(error);
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return importRefused(QStringLiteral("شروع تراکنش واردکردن مخاطبین حساب\u200cهای متصل ناموفق بود."));

    // Below 1 only 0 means every account: a negative id names none.
    const QVariantList chosen{accountId, accountId};
    // The account subquery replaces %1 in three places and holds two placeholders each time, so
    // the statement needs six bound values: the chosen pair three times. The endpoint query
    // further down has the same shape and reuses that list; adding a source to either one means
    // adjusting its values.
    const QString people =
        QStringLiteral("SELECT account_id, guid AS chat_id, name FROM personal_contact_cache WHERE account_id IN (%1) "
                       "UNION ALL SELECT account_id, guid, display_name FROM personal_profiles "
                       "WHERE account_id IN (%1) "
                       "UNION ALL SELECT account_id, chat_id, title FROM personal_conversations "
                       "WHERE account_id IN (%1) AND is_removed=0 AND is_hidden=0 "
                       "AND lower(chat_type) IN ('user','private','personal')")
            .arg(kPersonalAccounts);
    const QVariantList peopleValues = chosen + chosen + chosen;
    // One person can appear under several accounts and tables, so rows are grouped by chat id to
    // satisfy the stage's primary key. An empty string sorts lowest, so MAX prefers a real name:
    // '', 'A' and 'B' give 'B'. When the largest name is empty, the chat id stands in.
    if (!run(m_context, QStringLiteral("DELETE FROM campaign_audience_import_stage"), {}, &error) ||
        !run(m_context,
             QStringLiteral("INSERT INTO campaign_audience_import_stage(chat_id,name) SELECT chat_id, "
                            "CASE WHEN MAX(name)='' THEN chat_id ELSE MAX(name) END FROM (") +
                 people + QStringLiteral(") WHERE TRIM(chat_id)<>'' GROUP BY chat_id"),
             peopleValues, &error))
        return importRefused(error);

    qint64 staged = 0;
    qint64 existing = 0;
    if (!countStage(&staged, &existing, &error))
        return importRefused(error);
    if (staged == 0)
        return importRefused(QStringLiteral("هیچ مخاطب شخصی در حافظه محلی پیدا نشد. ابتدا مخاطبین حساب روبیکا را "
                                            "همگام\u200cسازی کنید و دوباره تلاش کنید."));

    // Every account's chats with the person count for an endpoint, whatever their kind.
    const QString reach =
        QStringLiteral("SELECT account_id, guid AS chat_id FROM personal_contact_cache WHERE account_id IN (%1) "
                       "UNION SELECT account_id, guid FROM personal_profiles WHERE account_id IN (%1) "
                       "UNION SELECT account_id, chat_id FROM personal_conversations WHERE account_id IN (%1) "
                       "AND is_removed=0 AND is_hidden=0")
            .arg(kPersonalAccounts);
    int endpoints = 0;
    // The order matters: the endpoint insert looks up a contact id for each staged person, so new
    // contacts must exist by then. Where several contacts share a chat id, the update and the
    // endpoints both use the lowest id and leave the others alone. The endpoint count includes
    // existing rows that the upsert refreshed, so a repeated import need not report 0. The two
    // timestamps are bound before the account values because their placeholders come first in the
    // text.
    if (!run(m_context,
             QStringLiteral("UPDATE campaign_contacts SET name=(SELECT s.name FROM campaign_audience_import_stage s "
                            "WHERE s.chat_id=campaign_contacts.chat_id), "
                            "segment=CASE WHEN segment='' THEN ? ELSE segment END, "
                            "source_key=CASE WHEN source_key='' THEN 'connected_account_contact' ELSE source_key END, "
                            "updated_at=? WHERE id IN (SELECT MIN(c.id) FROM campaign_contacts c "
                            "JOIN campaign_audience_import_stage s ON s.chat_id=c.chat_id GROUP BY c.chat_id)"),
             {segment, now}, &error) ||
        !run(m_context,
             QStringLiteral("INSERT INTO campaign_contacts(name,phone,chat_id,segment,source_key,tags,suppressed,"
                            "campaign_enabled,created_at,updated_at,phone_canonical) SELECT s.name,'',s.chat_id,?,"
                            "'connected_account_contact','',0,0,?,?,'' FROM campaign_audience_import_stage s "
                            "WHERE NOT EXISTS (SELECT 1 FROM campaign_contacts c WHERE c.chat_id=s.chat_id)"),
             {segment, now, now}, &error) ||
        !run(m_context,
             QStringLiteral("INSERT INTO contact_endpoints(contact_id,account_id,remote_chat_id,status,created_at,"
                            "updated_at) SELECT ") +
                 kLowestContact.arg(QStringLiteral("p.chat_id")) +
                 QStringLiteral(", p.account_id, p.chat_id, 'active', ?, ? FROM (") + reach +
                 QStringLiteral(") p WHERE p.chat_id IN (SELECT chat_id FROM campaign_audience_import_stage)") +
                 kEndpointUpsert,
             QVariantList{now, now} + peopleValues, &error, &endpoints))
        return importRefused(error);

    // With 10 people staged and 4 already in the book, 6 are reported as added and 4 as updated.
    const qint64 added = staged - existing;
    const QString detail = QStringLiteral("accounts=%1;added=%2;updated=%3;endpoints=%4")
                               .arg(accountsUsed)
                               .arg(added)
                               .arg(existing)
                               .arg(endpoints);
    if (!CampaignAudit::write(m_context, 0, 0, QStringLiteral("connected_personal_audience_imported"), detail) ||
        !transaction.commit())
        return importRefused(QStringLiteral("ثبت نهایی مخاطبین حساب\u200cهای متصل ناموفق بود."));
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("added"), added},
            {QStringLiteral("updated"), existing},
            {QStringLiteral("endpoints"), endpoints},
            {QStringLiteral("accounts_used"), accountsUsed},
            {QStringLiteral("operator_activation_available"), true}};
}

// Imports the current members of one synced group. Unlike the personal import, it overwrites the
// segment of known contacts, while still keeping a source key that is already set. A member first
// imported from a personal account therefore stays under that source, and activating by the
// group's source key alone will not pick it up; its segment will.
QJsonObject CampaignAudienceImports::importManagedGroupMembers(const QString &groupChatIdIn, const QString &segmentIn,
                                                               const QString &sourceIn, qint64 accountId)
{
    const QString groupChatId = groupChatIdIn.trimmed();
    if (groupChatId.isEmpty())
        return importRefused(QStringLiteral("شناسه گروه الزامی است."));
    QSqlQuery group(m_context.db);
    if (!BotSql::run(group, QStringLiteral("SELECT COUNT(*) FROM groups WHERE chat_id=?"), {groupChatId}) ||
        !group.next() || group.value(0).toLongLong() != 1)
        return importRefused(
            QStringLiteral("گروه در داده\u200cهای همگام\u200cشده پیدا نشد. ابتدا اعضای گروه را از حساب "
                           "مجاز همگام کنید."));
    group.finish();
    const QString segment = segmentIn.trimmed().isEmpty() ? QStringLiteral("imported") : segmentIn.trimmed();
    const QString source = sourceIn.trimmed().isEmpty() ? QStringLiteral("managed_group") : sourceIn.trimmed();
    const QString now = m_context.now();

    QString error = ensureStage();
    if (!error.isEmpty())
        return importRefused(error);
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return importRefused(QStringLiteral("شروع تراکنش واردکردن اعضای گروه ناموفق بود."));
    // The name is first and last name joined and trimmed, or the user id when that is blank or the
    // member has no users row. COALESCE keeps members whose role or status is NULL, since
    // comparing NULL directly would drop them. OR IGNORE keeps the first row if a user id repeats.
    if (!run(m_context, QStringLiteral("DELETE FROM campaign_audience_import_stage"), {}, &error) ||
        !run(m_context,
             QStringLiteral("INSERT OR IGNORE INTO campaign_audience_import_stage(chat_id,name) "
                            "SELECT gm.user_id, COALESCE(NULLIF(TRIM(COALESCE(u.first_name,'') || "
                            "CASE WHEN COALESCE(u.last_name,'')<>'' THEN ' ' || u.last_name ELSE '' END),''), "
                            "gm.user_id) FROM group_members gm LEFT JOIN users u ON u.user_id=gm.user_id "
                            "WHERE gm.chat_id=? AND gm.user_id<>'' AND COALESCE(gm.role,'')<>'banned' "
                            "AND lower(COALESCE(gm.rubika_status,'')) NOT IN ('left','kicked')"),
             {groupChatId}, &error))
        return importRefused(error);
    // An empty stage is not refused here: a group with no eligible members still commits and
    // answers ok with zero counts.
    qint64 staged = 0;
    qint64 existing = 0;
    if (!countStage(&staged, &existing, &error))
        return importRefused(error);

    int endpoints = 0;
    // Endpoints are written only when an account id of at least 1 is given; otherwise that last
    // statement is skipped and the reported count stays 0.
    if (!run(m_context,
             QStringLiteral("UPDATE campaign_contacts SET name=(SELECT s.name FROM campaign_audience_import_stage s "
                            "WHERE s.chat_id=campaign_contacts.chat_id), segment=?, "
                            "source_key=CASE WHEN source_key='' THEN ? ELSE source_key END, "
                            "updated_at=? WHERE id IN (SELECT MIN(c.id) FROM campaign_contacts c "
                            "JOIN campaign_audience_import_stage s ON s.chat_id=c.chat_id GROUP BY c.chat_id)"),
             {segment, source, now}, &error) ||
        !run(m_context,
             QStringLiteral(
                 "INSERT INTO campaign_contacts(name,phone,chat_id,segment,source_key,tags,suppressed,"
                 "campaign_enabled,created_at,updated_at,phone_canonical) SELECT s.name,'',s.chat_id,?,?,'',0,0,?,?,'' "
                 "FROM campaign_audience_import_stage s "
                 "WHERE NOT EXISTS (SELECT 1 FROM campaign_contacts c WHERE c.chat_id=s.chat_id)"),
             {segment, source, now, now}, &error) ||
        (accountId >= 1 &&
         !run(m_context,
              QStringLiteral("INSERT INTO contact_endpoints(contact_id,account_id,remote_chat_id,status,"
                             "created_at,updated_at) SELECT ") +
                  kLowestContact.arg(QStringLiteral("s.chat_id")) +
                  QStringLiteral(", ?, s.chat_id, 'active', ?, ? FROM campaign_audience_import_stage s "
                                 "WHERE true") +
                  kEndpointUpsert,
              {accountId, now, now}, &error, &endpoints)))
        return importRefused(error);

    const qint64 added = staged - existing;
    const QString detail = QStringLiteral("group=%1;added=%2;updated=%3").arg(groupChatId).arg(added).arg(existing);
    if (!CampaignAudit::write(m_context, 0, 0, QStringLiteral("managed_group_audience_imported"), detail) ||
        !transaction.commit())
        return importRefused(QStringLiteral("ثبت واردکردن اعضای گروه ناموفق بود."));
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("added"), added},
            {QStringLiteral("updated"), existing},
            {QStringLiteral("endpoints"), endpoints},
            {QStringLiteral("group_chat_id"), groupChatId},
            {QStringLiteral("operator_activation_available"), true}};
}

// Lists the synced groups for choosing an import source. The member count takes every stored
// membership row, including banned or departed members that the import leaves out, so it can
// exceed the number imported. A database error gives the same empty array as having no groups.
QJsonArray CampaignAudienceImports::managedGroupSources() const
{
    QSqlQuery query(m_context.db);
    if (!BotSql::run(query,
                     QStringLiteral("SELECT g.chat_id, COALESCE(g.title,''), (SELECT COUNT(*) FROM group_members m "
                                    "WHERE m.chat_id=g.chat_id) FROM groups g ORDER BY COALESCE(g.title,'') "
                                    "COLLATE NOCASE")))
        return {};
    QJsonArray sources;
    while (query.next()) {
        const QString chatId = query.value(0).toString();
        const QString title = query.value(1).toString();
        sources.append(QJsonObject{{QStringLiteral("chat_id"), chatId},
                                   {QStringLiteral("title"), title.isEmpty() ? chatId : title},
                                   {QStringLiteral("member_count"), query.value(2).toLongLong()}});
    }
    // next() returns false both at the end of the rows and on an error, so this check keeps a
    // partial list from being returned as complete.
    if (BotSql::stepFailed(query))
        return {};
    return sources;
}

// Sets campaign_enabled on contacts matching all the given selectors. At least one is required, so
// blank input cannot switch on the whole book; an account id below 1 counts as not given.
// Suppressed contacts and those without a chat id are left out.
QJsonObject CampaignAudienceImports::activateImported(const QString &sourceIn, const QString &segmentIn,
                                                      qint64 accountId, const WorkBatches &batches)
{
    const QString source = sourceIn.trimmed();
    const QString segment = segmentIn.trimmed();
    if (source.isEmpty() && segment.isEmpty() && accountId < 1)
        return importRefused(QStringLiteral("منبع مخاطبان برای فعال\u200cسازی مشخص نشده است."));
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return importRefused(QStringLiteral("شروع تراکنش فعال\u200cسازی مخاطبان ناموفق بود."));

    // Values are bound by position, so each must be appended in the same order as its condition.
    QStringList conditions;
    QVariantList values;
    if (!source.isEmpty()) {
        conditions << QStringLiteral("source_key=?");
        values << source;
    }
    if (!segment.isEmpty()) {
        conditions << QStringLiteral("segment=?");
        values << segment;
    }
    if (accountId > 0) {
        conditions << QStringLiteral(
            "EXISTS (SELECT 1 FROM contact_endpoints e WHERE e.contact_id=campaign_contacts.id "
            "AND e.account_id=? AND e.status='active')");
        values << accountId;
    }
    conditions << QStringLiteral("suppressed=0") << QStringLiteral("chat_id<>''");
    QSqlQuery select(m_context.db);
    select.setForwardOnly(true);
    if (!BotSql::run(select,
                     QStringLiteral("SELECT id FROM campaign_contacts WHERE ") +
                         conditions.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY id"),
                     values))
        return importRefused(BotSql::errorText(select));
    // The ids are collected in full first, which fixes the total for progress and closes the read
    // before the same table is updated.
    QList<qint64> ids;
    while (select.next())
        ids.append(select.value(0).toLongLong());
    if (BotSql::stepFailed(select))
        return importRefused(BotSql::errorText(select));
    select.finish();

    const QString detail = source.isEmpty() ? QStringLiteral("in_app_source_import") : source;
    const QString now = m_context.now();
    int activated = 0;
    const qint64 total = ids.size();
    for (qint64 at = 0; at < total; ++at) {
        // Progress and stop are checked before each batch: 250 contacts in batches of 100 report
        // at 0, 100 and 200, then 250 after the loop. A stop at 200 also undoes the first 200.
        // With a batch size of 0 or less there is no check, and only the final report is made.
        if (batches.contacts > 0 && at % batches.contacts == 0) {
            batches.report(at, total);
            if (batches.stopped()) {
                transaction.rollback();
                return {
                    {QStringLiteral("ok"), false},
                    {QStringLiteral("cancelled"), true},
                    {QStringLiteral("error"), QStringLiteral("فعال\u200cسازی مخاطبان لغو شد؛ هیچ مخاطبی فعال نشد.")}};
            }
        }
        const qint64 id = ids.at(at);
        QSqlQuery update(m_context.db);
        if (!BotSql::run(update,
                         QStringLiteral("UPDATE campaign_contacts SET campaign_enabled=1, updated_at=? "
                                        "WHERE id=? AND suppressed=0"),
                         {now, id}))
            return importRefused(BotSql::errorText(update));
        // A contact that was not updated gets no audit entry and is not counted. One that was
        // already enabled still matches the update, so it is audited and counted again.
        if (update.numRowsAffected() != 1)
            continue;
        if (!CampaignAudit::write(m_context, 0, id, QStringLiteral("audience_source_activated"), detail)) {
            const QString error = m_context.db.lastError().text().trimmed();
            return importRefused(error.isEmpty() ? QStringLiteral("ثبت ممیزی فعال\u200cسازی ناموفق بود.") : error);
        }
        ++activated;
    }
    // Reported before the commit, so reaching the total does not yet mean the activation was kept.
    batches.report(total, total);
    if (!transaction.commit())
        return importRefused(QStringLiteral("ثبت نهایی فعال\u200cسازی مخاطبان ناموفق بود."));
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("activated"), activated},
            {QStringLiteral("source"), detail},
            {QStringLiteral("segment"), segment},
            {QStringLiteral("account_id"), accountId}};
}
