/*
 * Decides which contacts a draft campaign is meant to reach, kept as rows of
 * campaign_audience_members with an enabled flag and the source of the choice. A change first
 * seeds the audience through ensure() and is refused once the campaign has left its draft state.
 * Selections by source, by id or of the whole book also test for a usable route, while a single
 * contact or a group is taken without that test. The SQL is put together from fragments that
 * expect a contact named c and an account named a, and their values must be bound in the order in
 * which the fragments appear.
 */
#include "campaignaudience.h"

#include "campaignaudienceseed.h"
#include "campaigncontext.h"
#include "campaignsendpolicy.h"
#include "database/botsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace {

const QString kLocked = QStringLiteral("پس از تأیید کمپین، Audience آن قفل می\u200cشود.");

QJsonObject failure(const QString &error)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

// An account without a policy row counts as enabled, through the default of 1. The fragment needs
// an account named a in the statement around it.
const QString kPolicyOn =
    QStringLiteral("COALESCE((SELECT p.enabled FROM account_policies p WHERE p.account_id=a.id),1)=1");

QString readyBot()
{
    return QStringLiteral("(a.provider_type='rubika_bot_api' AND a.status='verified' AND %1)").arg(kPolicyOn);
}

// A personal account must be connected and wanted online besides being verified, whereas for a bot
// the two connection states are not looked at.
QString readyPersonal()
{
    return QStringLiteral("(a.provider_type='rubika_user_account' AND a.status='verified' AND "
                          "a.transport_state='connected' AND a.desired_state='online' AND %1)")
        .arg(kPolicyOn);
}

// An active endpoint of the contact on an account "a" meeting the condition.
QString endpointOn(const QString &accountCondition)
{
    // The join ties a to the account that holds the endpoint, so the condition is asked of that
    // very account. Another account being ready does not make the endpoint usable.
    return QStringLiteral("EXISTS(SELECT 1 FROM contact_endpoints e JOIN communication_accounts a ON a.id=e.account_id "
                          "WHERE e.contact_id=c.id AND e.status='active' AND e.remote_chat_id<>'' AND %1)")
        .arg(accountCondition);
}

// The contact's own chat id while some account "a" meets the condition.
QString ownChatWith(const QString &accountCondition)
{
    // The subquery does not mention the contact: a single account that meets the condition lets
    // through every contact that has a chat id.
    return QStringLiteral("(c.chat_id<>'' AND EXISTS(SELECT 1 FROM communication_accounts a WHERE %1))")
        .arg(accountCondition);
}

// Holds one placeholder for the campaign id, so each use of the fragment in a statement needs one
// more bound value.
const QString kConnection =
    QStringLiteral("EXISTS(SELECT 1 FROM campaign_connections cc WHERE cc.campaign_id=? AND cc.account_id=a.id AND "
                   "cc.enabled=1)");

// Audience upsert over a selection of contacts "c": inserted rows and rows set enabled again.
QString upsertFrom(const QString &where)
{
    // Binds campaign, source, selected_at and updated_at, then the values of the condition. A row
    // that exists keeps its selected_at, and one that was already enabled is updated and counted
    // as well. The WHERE must stay even when the condition is trivial: without it SQLite could
    // read ON CONFLICT after a SELECT as the ON of a join.
    return QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled,selection_source,"
                          "selected_at,updated_at) SELECT ?,c.id,1,?,?,? FROM campaign_contacts c WHERE %1 "
                          "ORDER BY c.id ON CONFLICT(campaign_id,contact_id) DO UPDATE SET enabled=1,"
                          "selection_source=excluded.selection_source,updated_at=excluded.updated_at")
        .arg(where);
}

} // namespace

// Builds the test whether a contact can be reached, with the values it binds. The modes
// 'selected', 'users' and 'bots' have their own forms, and any other text is treated as the pool.
// Media rules out personal accounts in each mode.
CampaignAudience::Reach CampaignAudience::reachCondition(qint64 campaignId, const QString &mode, bool withMedia,
                                                         bool selectAll)
{
    const QString bot = readyBot();
    const QString either = QStringLiteral("(%1 OR %2)").arg(bot, readyPersonal());
    const QString botsRow = QStringLiteral("(%1 OR %2)").arg(endpointOn(bot), ownChatWith(bot));
    // The connection test stands in both halves of the OR, once for endpoints and once for the
    // contact's own chat id, which is why the campaign id is bound twice.
    if (mode == QLatin1String("selected")) {
        const QString ready = withMedia ? bot : either;
        const QString connected = QStringLiteral("%1 AND %2").arg(kConnection, ready);
        return {QStringLiteral("(%1 OR %2)").arg(endpointOn(connected), ownChatWith(connected)),
                {campaignId, campaignId}};
    }
    // Only personal accounts serve this mode and none of them takes media, so with media the
    // condition is the constant 0 and matches nobody.
    if (mode == QLatin1String("users"))
        return {withMedia ? QStringLiteral("0") : ownChatWith(readyPersonal()), {}};
    // A pool campaign with media lands here too, as only its bots can carry it.
    if (withMedia || mode == QLatin1String("bots"))
        return {botsRow, {}};
    // In the pool, selecting all also accepts a chat id served by a personal account; other
    // selections want a bot for it. If the only ready account is a personal one, a contact with a
    // chat id but no endpoint is chosen by bulkActivate() and left out by activateSource().
    return {QStringLiteral("(%1 OR %2)").arg(endpointOn(either), ownChatWith(selectAll ? either : bot)), {}};
}

// Changing methods call this before they open their own transaction, so that a change is laid over
// the seeded rows. `initialized` is true after any success, whether or not this call had something
// to seed.
QJsonObject CampaignAudience::ensure(qint64 campaignId)
{
    if (campaignId < 1 || !m_context.isOpen())
        return failure(QStringLiteral("کمپین نامعتبر است."));
    const CampaignAudienceSeed::Outcome outcome =
        CampaignAudienceSeed::ensure(m_context.db, campaignId, m_context.now());
    if (!outcome.ok)
        return failure(outcome.error);
    return {{QStringLiteral("ok"), true}, {QStringLiteral("initialized"), true}};
}

// Returns the empty string only for a campaign that was read, has the status 'draft' and is not
// approved. A campaign that is absent or could not be read counts as locked, so doubt never opens
// an audience for change.
QString CampaignAudience::lockRefusal(qint64 campaignId, bool *found) const
{
    QSqlQuery query(m_context.db);
    const bool read =
        BotSql::run(query, QStringLiteral("SELECT status,approved FROM campaigns WHERE id=?"), {campaignId});
    const bool exists = read && query.next();
    // A failed read reports found as true, so that the caller does not tell the operator that the
    // campaign is missing when the database merely gave no answer.
    if (found)
        *found = exists || !read;
    if (!exists || query.value(0).toString() != QLatin1String("draft") || query.value(1).toInt() != 0)
        return kLocked;
    return {};
}

// If the row cannot be read, the answer stays at the pool without media. The mode is trimmed and
// lowercased because it is later compared with lowercase literals.
void CampaignAudience::modeOf(qint64 campaignId, QString *mode, bool *withMedia) const
{
    QSqlQuery query(m_context.db);
    *mode = QStringLiteral("pool");
    *withMedia = false;
    if (BotSql::run(query, QStringLiteral("SELECT connection_mode,media_type FROM campaigns WHERE id=?"),
                    {campaignId}) &&
        query.next()) {
        *mode = query.value(0).toString().trimmed().toLower();
        *withMedia = !query.value(1).toString().trimmed().isEmpty();
    }
}

// An empty object means that the change may go on; otherwise the caller returns the object as its
// own answer. Seeding comes first, so it also happens for a campaign that then turns out to be
// locked.
QJsonObject CampaignAudience::changeRefusal(qint64 campaignId)
{
    const QJsonObject ready = ensure(campaignId);
    if (!ready.value(QStringLiteral("ok")).toBool())
        return ready;
    const QString locked = lockRefusal(campaignId);
    return locked.isEmpty() ? QJsonObject() : failure(locked);
}

QJsonObject CampaignAudience::setContactEnabled(qint64 campaignId, qint64 contactId, bool enabled)
{
    const QJsonObject ready = ensure(campaignId);
    if (!ready.value(QStringLiteral("ok")).toBool())
        return ready;
    // The campaign id needs no test here, since ensure() has already refused one below 1.
    if (contactId < 1)
        return failure(QStringLiteral("شناسه کمپین یا مخاطب نامعتبر است."));
    const QString locked = lockRefusal(campaignId);
    if (!locked.isEmpty())
        return failure(locked);
    QSqlQuery contact(m_context.db);
    if (!BotSql::run(contact, QStringLiteral("SELECT suppressed FROM campaign_contacts WHERE id=?"), {contactId}))
        return failure(BotSql::errorText(contact));
    if (!contact.next())
        return failure(QStringLiteral("مخاطب پیدا نشد."));
    // This precedes both directions, so a suppressed contact can be neither switched on nor
    // switched off through this method.
    if (contact.value(0).toInt() != 0)
        return failure(QStringLiteral("این مخاطب در فهرست مسدودشده قرار دارد و قابل انتخاب نیست."));
    contact.finish();
    const QString now = m_context.now();
    QSqlQuery write(m_context.db);
    // Switching off a contact that has no row still writes one with enabled=0, which records the
    // operator's decision. On an existing row selected_at keeps its first value.
    if (!BotSql::run(
            write,
            QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled,selection_source,"
                           "selected_at,updated_at) VALUES(?,?,?,'operator',?,?) "
                           "ON CONFLICT(campaign_id,contact_id) DO UPDATE SET enabled=excluded.enabled,"
                           "selection_source='operator',updated_at=excluded.updated_at"),
            {campaignId, contactId, enabled ? 1 : 0, now, now}))
        return failure(BotSql::errorText(write));
    // Rows still waiting for a send are withdrawn. One that is already 'sending' or finished keeps
    // its state, as its attempt has begun.
    if (!enabled) {
        QSqlQuery cancel(m_context.db);
        if (!BotSql::run(
                cancel,
                QStringLiteral("UPDATE campaign_queue SET status='cancelled',last_error='مخاطب از این کمپین خارج شد.' "
                               "WHERE campaign_id=? AND contact_id=? AND status IN ('pending','retry')"),
                {campaignId, contactId}))
            return failure(BotSql::errorText(cancel));
    }
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("campaign_id"), campaignId},
            {QStringLiteral("contact_id"), contactId},
            {QStringLiteral("campaign_enabled"), enabled}};
}

// Takes the group's unsuppressed members whether or not an account can reach them now. The group
// itself is recorded too, because deactivateGroup() later asks which groups are still chosen.
QJsonObject CampaignAudience::activateGroup(qint64 campaignId, qint64 groupId)
{
    if (campaignId < 1 || groupId < 1)
        return failure(QStringLiteral("کمپین یا گروه نامعتبر است."));
    const QJsonObject ready = ensure(campaignId);
    if (!ready.value(QStringLiteral("ok")).toBool())
        return ready;
    // Tells a missing campaign from a locked one, as lockRefusal() gives the same text for both.
    bool found = false;
    const QString locked = lockRefusal(campaignId, &found);
    if (!found)
        return failure(QStringLiteral("کمپین پیدا نشد."));
    if (!locked.isEmpty())
        return failure(locked);
    QSqlQuery group(m_context.db);
    if (!BotSql::run(group, QStringLiteral("SELECT 1 FROM campaign_contact_groups WHERE id=?"), {groupId}))
        return failure(BotSql::errorText(group));
    if (!group.next())
        return failure(QStringLiteral("گروه مخاطبان پیدا نشد."));
    group.finish();
    QSqlQuery count(m_context.db);
    if (!BotSql::run(count,
                     QStringLiteral("SELECT COUNT(*) FROM campaign_contact_group_members gm JOIN campaign_contacts c "
                                    "ON c.id=gm.contact_id WHERE gm.group_id=? AND c.suppressed=0"),
                     {groupId}) ||
        !count.next())
        return failure(BotSql::errorText(count));
    const qint64 members = count.value(0).toLongLong();
    count.finish();
    // Refused before anything is written, so a group with no usable member is never recorded as
    // chosen.
    if (members == 0)
        return failure(QStringLiteral("این گروه مخاطب فعالی برای افزودن به کمپین ندارد."));
    // The group's selection and its members' rows must appear together: a selection alone would
    // protect members from another group's removal without having enabled them.
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return failure(QStringLiteral("شروع فعال\u200cسازی گروه ناموفق بود."));
    const QString now = m_context.now();
    QSqlQuery selection(m_context.db);
    if (!BotSql::run(selection,
                     QStringLiteral("INSERT INTO campaign_group_selections(campaign_id,group_id,enabled,selected_at,"
                                    "updated_at) VALUES(?,?,1,?,?) ON CONFLICT(campaign_id,group_id) DO UPDATE SET "
                                    "enabled=1,updated_at=excluded.updated_at"),
                     {campaignId, groupId, now, now}))
        return failure(BotSql::errorText(selection));
    QSqlQuery rows(m_context.db);
    // The group id comes last among the values because its placeholder is in the condition, after
    // the four of the upsert.
    if (!BotSql::run(
            rows,
            upsertFrom(QStringLiteral("c.suppressed=0 AND EXISTS(SELECT 1 FROM campaign_contact_group_members gm "
                                      "WHERE gm.group_id=? AND gm.contact_id=c.id)")),
            {campaignId, QStringLiteral("contact_group:%1").arg(groupId), now, now, groupId}))
        return failure(BotSql::errorText(rows));
    const int changed = rows.numRowsAffected();
    if (!transaction.commit())
        return failure(QStringLiteral("ثبت فعال\u200cسازی گروه ناموفق بود."));
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("group_id"), groupId},
            {QStringLiteral("campaign_id"), campaignId},
            {QStringLiteral("changed"), changed},
            {QStringLiteral("group_members"), members}};
}

// Withdraws a group from the campaign but keeps the members that another chosen group still holds.
QJsonObject CampaignAudience::deactivateGroup(qint64 campaignId, qint64 groupId)
{
    const QJsonObject refused = changeRefusal(campaignId);
    if (!refused.isEmpty())
        return refused;
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return failure(QStringLiteral("شروع لغو گروه ناموفق بود."));
    const QString now = m_context.now();
    QSqlQuery selection(m_context.db);
    if (!BotSql::run(selection,
                     QStringLiteral("UPDATE campaign_group_selections SET enabled=0,updated_at=? WHERE campaign_id=? "
                                    "AND group_id=?"),
                     {now, campaignId, groupId}))
        return failure(BotSql::errorText(selection));
    QSqlQuery rows(m_context.db);
    // Take contact 7 in groups 1 and 2, both chosen. Removing group 1 leaves it enabled because of
    // group 2; removing group 2 afterwards switches it off, since group 1 no longer has an enabled
    // selection. The source of the row is not consulted, so a member picked by hand or by an
    // import is switched off as well.
    if (!BotSql::run(rows,
                     QStringLiteral("UPDATE campaign_audience_members SET enabled=0,selection_source='contact_group',"
                                    "updated_at=? WHERE campaign_id=? AND contact_id IN (SELECT contact_id FROM "
                                    "campaign_contact_group_members WHERE group_id=?) AND NOT EXISTS(SELECT 1 FROM "
                                    "campaign_contact_group_members other JOIN campaign_group_selections s ON "
                                    "s.group_id=other.group_id AND s.campaign_id=? AND s.enabled=1 WHERE "
                                    "other.contact_id=campaign_audience_members.contact_id AND other.group_id<>?)"),
                     {now, campaignId, groupId, campaignId, groupId}))
        return failure(BotSql::errorText(rows));
    // Members whose rows were already off match the update too and are part of this number.
    const int changed = rows.numRowsAffected();
    if (!transaction.commit())
        return failure(QStringLiteral("ثبت لغو گروه ناموفق بود."));
    return {{QStringLiteral("ok"), true}, {QStringLiteral("changed"), changed}};
}

// An empty source or segment adds no condition, so with both empty the selection starts from the
// whole book. Each condition is added together with its value to keep the two lists in step.
QJsonObject CampaignAudience::activateSource(qint64 campaignId, const QString &source, const QString &segment,
                                             qint64 accountId)
{
    QStringList where;
    QVariantList values;
    if (!source.trimmed().isEmpty()) {
        where << QStringLiteral("c.source_key=?");
        values << source.trimmed();
    }
    if (!segment.trimmed().isEmpty()) {
        where << QStringLiteral("c.segment=?");
        values << segment.trimmed();
    }
    return activateSelection(campaignId, where, values, accountId);
}

// A single bound value also stays clear of SQLite's limit on the number of parameters. An empty
// list becomes an empty array, which matches nobody, and the call succeeds with nothing changed.
QJsonObject CampaignAudience::activateContacts(qint64 campaignId, const QList<qint64> &contactIds, qint64 accountId)
{
    // The ids go in as one bound JSON array, however many the import wrote.
    QJsonArray ids;
    for (const qint64 id : contactIds)
        ids.append(id);
    return activateSelection(campaignId, {QStringLiteral("c.id IN (SELECT value FROM json_each(?))")},
                             {QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact))}, accountId);
}

// Enables the contacts that meet the given conditions, are not suppressed and have a route, then
// reports how the source divided. The conditions grow step by step, and each placeholder added to
// `where` needs its value appended to `values` at the same point. An accountId of 0 or less names
// no account.
QJsonObject CampaignAudience::activateSelection(qint64 campaignId, QStringList where, QVariantList values,
                                                qint64 accountId)
{
    const QJsonObject refused = changeRefusal(campaignId);
    if (!refused.isEmpty())
        return refused;
    QString mode;
    bool withMedia = false;
    modeOf(campaignId, &mode, &withMedia);

    // Added before the copy below, so with a named account "the source" means only those contacts
    // that have an active endpoint on it.
    if (accountId > 0) {
        where << QStringLiteral(
            "EXISTS(SELECT 1 FROM contact_endpoints se WHERE se.contact_id=c.id AND se.account_id=? "
            "AND se.status='active')");
        values << accountId;
    }
    // The source's contacts before the checks, to tell the operator why some were not chosen.
    const QStringList sourceWhere = where;
    // The copies must be taken here: the conditions added after this point are the very reasons
    // for leaving a contact out.
    const QVariantList sourceValues = values;
    where << QStringLiteral("c.suppressed=0");
    const Reach reach = reachCondition(campaignId, mode, withMedia, false);
    where << reach.sql;
    values << reach.values;
    if (accountId > 0) {
        // The named account must be allowed by the mode, suit the media and be ready; its
        // contacts are those it can address.
        QSqlQuery account(m_context.db);
        // Stays false when the account does not exist or could not be read, which then selects
        // nobody.
        bool usable = false;
        QString provider;
        if (BotSql::run(
                account,
                QStringLiteral("SELECT ca.provider_type,ca.status,ca.transport_state,ca.desired_state,"
                               "COALESCE((SELECT p.enabled FROM account_policies p WHERE p.account_id=ca.id),1) "
                               "FROM communication_accounts ca WHERE ca.id=?"),
                {accountId}) &&
            account.next()) {
            provider = account.value(0).toString();
            const bool bot = provider == QLatin1String("rubika_bot_api");
            const bool personal = provider == QLatin1String("rubika_user_account");
            // A mode other than the four below leaves this false, so a named account is not
            // accepted under it.
            bool allowed = false;
            if (mode == QLatin1String("pool"))
                allowed = true;
            else if (mode == QLatin1String("bots"))
                allowed = bot;
            else if (mode == QLatin1String("users"))
                allowed = personal;
            else if (mode == QLatin1String("selected"))
                allowed = m_policy.isAccountAllowedForCampaign(campaignId, accountId);
            const bool suitsMedia = !withMedia || bot;
            // Column 4 is the policy flag, read as 1 for an account without a policy. The
            // connection states are asked of personal accounts alone, as in the SQL fragments
            // above.
            bool isReady = account.value(1).toString() == QLatin1String("verified") && account.value(4).toInt() == 1;
            if (personal)
                isReady = isReady && account.value(2).toString() == QLatin1String("connected") &&
                          account.value(3).toString() == QLatin1String("online");
            usable = allowed && suitsMedia && isReady;
        }
        account.finish();
        // An unusable account is no error: the constant 0 empties the selection and the call still
        // succeeds. The operator then sees 0 chosen and the source's unsuppressed contacts as
        // unreachable. A personal account writes to the contact's own chat id, while a bot needs
        // an endpoint of its own with a remote chat id.
        if (!usable) {
            where << QStringLiteral("0");
        } else if (provider == QLatin1String("rubika_user_account")) {
            where << QStringLiteral("c.chat_id<>''");
        } else {
            where << QStringLiteral("EXISTS(SELECT 1 FROM contact_endpoints ae WHERE ae.contact_id=c.id AND "
                                    "ae.account_id=? AND ae.status='active' AND ae.remote_chat_id<>'')");
            values << accountId;
        }
    }
    // The counts further down run inside this transaction as well, so they describe the same
    // contacts that the upsert saw.
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return failure(QStringLiteral("شروع فعال\u200cسازی منبع مخاطبان ناموفق بود."));
    const QString now = m_context.now();
    QSqlQuery rows(m_context.db);
    // The upsert's own four values come first, then those of the conditions in the order in which
    // they were added.
    if (!BotSql::run(rows, upsertFrom(where.join(QStringLiteral(" AND "))),
                     QVariantList{campaignId, QStringLiteral("source_import"), now, now} + values))
        return failure(BotSql::errorText(rows));
    const int changed = rows.numRowsAffected();
    rows.finish();
    // How many of the source's contacts the campaign can reach now, and why the others not:
    // suppressed (unsubscribed or blocked), or without a ready route for the campaign's mode.
    const auto count = [this](const QStringList &conditions, const QVariantList &bound) -> qint64 {
        QSqlQuery query(m_context.db);
        // With no source, segment or account the list is empty, and the constant 1 then counts the
        // whole book.
        const QString filter = conditions.isEmpty() ? QStringLiteral("1") : conditions.join(QStringLiteral(" AND "));
        if (!BotSql::run(query, QStringLiteral("SELECT COUNT(*) FROM campaign_contacts c WHERE ") + filter, bound) ||
            !query.next())
            return -1;
        return query.value(0).toLongLong();
    };
    const qint64 inSource = count(sourceWhere, sourceValues);
    const qint64 suppressed = count(sourceWhere + QStringList{QStringLiteral("c.suppressed=1")}, sourceValues);
    const qint64 reachable = count(where, values);
    // A count of -1 marks a failed query. Returning here leaves the transaction uncommitted, so no
    // selection stays behind without its report.
    if (inSource < 0 || suppressed < 0 || reachable < 0)
        return failure(QStringLiteral("شمارش مخاطبان منبع ناموفق بود."));
    if (!transaction.commit())
        return failure(QStringLiteral("ثبت فعال\u200cسازی منبع مخاطبان ناموفق بود."));
    // Suppressed and chosen contacts cannot overlap, because the chosen ones all have
    // suppressed=0. Of 100 in the source with 10 suppressed and 70 chosen, 20 are reported as
    // unreachable.
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("campaign_id"), campaignId},
            {QStringLiteral("changed"), changed},
            {QStringLiteral("in_source"), inSource},
            {QStringLiteral("chosen"), reachable},
            {QStringLiteral("suppressed"), suppressed},
            {QStringLiteral("unreachable"), std::max<qint64>(0, inSource - suppressed - reachable)}};
}

QJsonObject CampaignAudience::bulkActivate(qint64 campaignId)
{
    // A batch size of 0 takes the path with a single statement, with no progress reports and no
    // stop.
    return bulkActivate(campaignId, Batches{0, nullptr, {}});
}

namespace {

// The id of the last contact of the next batch after the given id, or 0 past the last one.
qint64 batchEnd(const CampaignContext &context, qint64 after, int contacts, bool *failed)
{
    QSqlQuery query(context.db);
    // Reads the id at the end of a full batch, or the highest id when fewer contacts remain. With
    // ids 1, 2, 5, 9, 12 and batches of 2, the calls answer 2, 9 and 12, then 0. Gaps between ids
    // therefore do not make batches smaller.
    if (!BotSql::run(query,
                     QStringLiteral("SELECT COALESCE((SELECT id FROM campaign_contacts WHERE id>? ORDER BY id "
                                    "LIMIT 1 OFFSET ?),(SELECT MAX(id) FROM campaign_contacts WHERE id>?),0)"),
                     {after, contacts - 1, after}) ||
        !query.next()) {
        *failed = true;
        return 0;
    }
    return query.value(0).toLongLong();
}

} // namespace

// Enables every unsuppressed contact that the campaign can reach. The batches only divide the work
// so that progress can be told and a stop noticed; they share one transaction, so the selection
// changes as a whole or not at all.
QJsonObject CampaignAudience::bulkActivate(qint64 campaignId, const Batches &batches)
{
    const QJsonObject refused = changeRefusal(campaignId);
    if (!refused.isEmpty())
        return refused;
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return failure(QStringLiteral("شروع انتخاب همه مخاطبان این کمپین ناموفق بود."));
    QString mode;
    bool withMedia = false;
    modeOf(campaignId, &mode, &withMedia);
    const Reach reach = reachCondition(campaignId, mode, withMedia, true);
    const QString now = m_context.now();
    const QVariantList head{campaignId, QStringLiteral("bulk_operator"), now, now};
    int changed = 0;
    // Both paths must select by the same conditions; the batched one merely adds a range of ids.
    if (batches.contacts <= 0) {
        QSqlQuery rows(m_context.db);
        if (!BotSql::run(rows, upsertFrom(QStringLiteral("c.suppressed=0 AND ") + reach.sql), head + reach.values))
            return failure(BotSql::errorText(rows));
        changed = rows.numRowsAffected();
    } else {
        // Progress is measured in contacts passed, not in contacts chosen, so the total includes
        // suppressed and unreachable ones.
        qint64 book = 0;
        {
            QSqlQuery count(m_context.db);
            if (!BotSql::run(count, QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")) || !count.next())
                return failure(BotSql::errorText(count));
            book = count.value(0).toLongLong();
        }
        // The range stands before the reach condition, so its two ids are bound between the head
        // and the reach values.
        const QString batchSql = upsertFrom(QStringLiteral("c.id>? AND c.id<=? AND c.suppressed=0 AND ") + reach.sql);
        qint64 after = 0;
        qint64 reached = 0;
        while (true) {
            if (batches.progress)
                batches.progress(reached, book);
            // Looked at between batches only: a statement under way finishes first, and the batch
            // size thus sets how long a stop may take.
            if (batches.stop && batches.stop->load()) {
                transaction.rollback();
                return {{QStringLiteral("ok"), false},
                        {QStringLiteral("cancelled"), true},
                        {QStringLiteral("error"), QStringLiteral("انتخاب همه لغو شد؛ انتخاب کمپین تغییری نکرد.")}};
            }
            bool failed = false;
            const qint64 last = batchEnd(m_context, after, batches.contacts, &failed);
            if (failed)
                return failure(m_context.db.lastError().text());
            // Past the last contact batchEnd() answers 0, which is never above `after`, and the
            // loop ends. The same holds at once for an empty book.
            if (last <= after)
                break;
            QSqlQuery rows(m_context.db);
            if (!BotSql::run(rows, batchSql, head + QVariantList{after, last} + reach.values))
                return failure(BotSql::errorText(rows));
            changed += rows.numRowsAffected();
            // The last batch may be short, hence the cap: a book of 2,500 in batches of 1,000
            // reports 1,000, 2,000 and then 2,500.
            reached = qMin(book, reached + batches.contacts);
            after = last;
        }
        if (batches.progress)
            batches.progress(book, book);
    }
    QSqlQuery total(m_context.db);
    qint64 enabledRows = 0;
    // Counts all enabled rows of the campaign, including earlier choices that this run did not
    // touch, so it can be larger than `changed`.
    if (BotSql::run(total,
                    QStringLiteral("SELECT COUNT(*) FROM campaign_audience_members WHERE campaign_id=? AND enabled=1"),
                    {campaignId}) &&
        total.next())
        enabledRows = total.value(0).toLongLong();
    total.finish();
    // Who the selection left out and why, so that the operator is not told "done" for a book
    // that the campaign cannot reach: unsuppressed contacts still unselected have no route.
    QSqlQuery leftOut(m_context.db);
    // The comparison yields 0 or 1, so the sum counts contacts without a chat id, and COALESCE
    // covers the NULL of an empty set. These contacts are a part of the unreachable ones: 30
    // unreachable and 12 without a chat id are 30 contacts, not 42.
    if (!BotSql::run(leftOut,
                     QStringLiteral("SELECT COUNT(*),COALESCE(SUM(c.chat_id=''),0) FROM campaign_contacts c "
                                    "WHERE c.suppressed=0 AND NOT EXISTS(SELECT 1 FROM campaign_audience_members a "
                                    "WHERE a.campaign_id=? AND a.enabled=1 AND a.contact_id=c.id)"),
                     {campaignId}) ||
        !leftOut.next())
        return failure(BotSql::errorText(leftOut));
    const qint64 unreachable = leftOut.value(0).toLongLong();
    const qint64 withoutChatId = leftOut.value(1).toLongLong();
    leftOut.finish();
    if (!transaction.commit())
        return failure(QStringLiteral("ثبت انتخاب همه ناموفق بود."));
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("changed"), changed},
            {QStringLiteral("total"), enabledRows},
            {QStringLiteral("unreachable"), unreachable},
            {QStringLiteral("without_chat_id"), withoutChatId}};
}

QJsonObject CampaignAudience::bulkDeactivate(qint64 campaignId)
{
    return bulkDeactivate(campaignId, Batches{0, nullptr, {}});
}

namespace {

// The contact id of the last enabled audience row of the next batch after the given id, or 0
// past the last one.
qint64 enabledBatchEnd(const CampaignContext &context, qint64 campaignId, qint64 after, int rows, bool *failed)
{
    // Pages by contact id rather than by position, because each batch switches off the rows it
    // covers. An offset from the start would skip rows as the enabled set shrinks. Campaign and
    // lower bound are bound twice, for the full batch and for the shorter rest.
    QSqlQuery query(context.db);
    if (!BotSql::run(
            query,
            QStringLiteral("SELECT COALESCE((SELECT contact_id FROM campaign_audience_members WHERE "
                           "campaign_id=? AND enabled=1 AND contact_id>? ORDER BY contact_id LIMIT 1 OFFSET ?),"
                           "(SELECT MAX(contact_id) FROM campaign_audience_members WHERE campaign_id=? AND "
                           "enabled=1 AND contact_id>?),0)"),
            {campaignId, after, rows - 1, campaignId, after}) ||
        !query.next()) {
        *failed = true;
        return 0;
    }
    return query.value(0).toLongLong();
}

} // namespace

// Switches off the campaign's whole audience and withdraws its waiting queue rows in one
// transaction. Neither routes nor suppression matter here, only which rows are enabled.
QJsonObject CampaignAudience::bulkDeactivate(qint64 campaignId, const Batches &batches)
{
    const QJsonObject refused = changeRefusal(campaignId);
    if (!refused.isEmpty())
        return refused;
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return failure(QStringLiteral("شروع لغو انتخاب همه ناموفق بود."));
    const QString now = m_context.now();
    // The test for enabled=1 leaves rows that are already off untouched, so their source and time
    // survive and `changed` counts real changes only. The batched form appends its id range at the
    // end, after the two values bound here.
    const QString clear =
        QStringLiteral("UPDATE campaign_audience_members SET enabled=0,selection_source='bulk_operator',"
                       "updated_at=? WHERE campaign_id=? AND enabled=1");
    int changed = 0;
    if (batches.contacts <= 0) {
        QSqlQuery rows(m_context.db);
        if (!BotSql::run(rows, clear, {now, campaignId}))
            return failure(BotSql::errorText(rows));
        changed = rows.numRowsAffected();
    } else {
        // Counted inside the transaction, so it is the number that the batches will add up to and
        // the progress can end exactly on it.
        qint64 enabled = 0;
        {
            QSqlQuery count(m_context.db);
            if (!BotSql::run(count,
                             QStringLiteral("SELECT COUNT(*) FROM campaign_audience_members WHERE campaign_id=? AND "
                                            "enabled=1"),
                             {campaignId}) ||
                !count.next())
                return failure(BotSql::errorText(count));
            enabled = count.value(0).toLongLong();
        }
        const QString batchSql = clear + QStringLiteral(" AND contact_id>? AND contact_id<=?");
        qint64 after = 0;
        while (true) {
            batches.report(changed, enabled);
            if (batches.stopped()) {
                // The queue has not been touched yet at this point, so undoing the batches
                // restores everything.
                transaction.rollback();
                return {
                    {QStringLiteral("ok"), false},
                    {QStringLiteral("cancelled"), true},
                    {QStringLiteral("error"), QStringLiteral("لغو انتخاب همه متوقف شد؛ انتخاب کمپین تغییری نکرد.")}};
            }
            bool failed = false;
            const qint64 last = enabledBatchEnd(m_context, campaignId, after, batches.contacts, &failed);
            if (failed)
                return failure(m_context.db.lastError().text());
            if (last <= after)
                break;
            QSqlQuery rows(m_context.db);
            if (!BotSql::run(rows, batchSql, {now, campaignId, after, last}))
                return failure(BotSql::errorText(rows));
            changed += rows.numRowsAffected();
            // Moves the lower bound on; the next batch starts with the first enabled contact above
            // it.
            after = last;
        }
        batches.report(enabled, enabled);
    }
    // The commit is tried only if the queue update succeeded, so an emptied audience is never
    // stored while its waiting rows could still be sent. Rows in other states keep theirs.
    if (!m_context.exec(
            QStringLiteral("UPDATE campaign_queue SET status='cancelled',last_error='فهرست مخاطبان این کمپین "
                           "توسط اپراتور لغو شد.' WHERE campaign_id=? AND status IN ('pending','retry')"),
            {campaignId}) ||
        !transaction.commit())
        return failure(QStringLiteral("ثبت لغو انتخاب همه ناموفق بود."));
    // Here `total` repeats the number switched off, unlike bulkActivate(), where it is the number
    // of rows enabled afterwards.
    return {{QStringLiteral("ok"), true}, {QStringLiteral("changed"), changed}, {QStringLiteral("total"), changed}};
}
