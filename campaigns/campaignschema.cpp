#include "campaignschema.h"

#include "base/clock.h"
#include "campaigncontext.h"
#include "database/botsupport.h"
#include "database/statementrows.h"

#include <QDebug>
#include <QSqlQuery>
#include <sqlite3.h>

namespace {

const char *const kTables[] = {
    "CREATE TABLE IF NOT EXISTS campaign_contacts ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL DEFAULT '', "
    "chat_id TEXT NOT NULL DEFAULT '', segment TEXT NOT NULL DEFAULT 'all', source_key TEXT NOT NULL DEFAULT '', "
    "tags TEXT NOT NULL DEFAULT '', suppressed INTEGER NOT NULL DEFAULT 0, "
    "campaign_enabled INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL DEFAULT '', "
    "updated_at TEXT NOT NULL DEFAULT '')",

    "CREATE TABLE IF NOT EXISTS campaigns ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL DEFAULT '', body TEXT NOT NULL DEFAULT '', "
    "target_segment TEXT NOT NULL DEFAULT 'all', template_name TEXT NOT NULL DEFAULT '', "
    "media_type TEXT NOT NULL DEFAULT '', media_path TEXT NOT NULL DEFAULT '', "
    "media_caption TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'draft', "
    "approved INTEGER NOT NULL DEFAULT 0, connection_mode TEXT NOT NULL DEFAULT 'pool', "
    "frequency_cap_days INTEGER NOT NULL DEFAULT 0, audience_initialized INTEGER NOT NULL DEFAULT 0, "
    "created_at TEXT NOT NULL DEFAULT '', started_at TEXT NOT NULL DEFAULT '', "
    "finished_at TEXT NOT NULL DEFAULT '', scheduled_at TEXT NOT NULL DEFAULT '', "
    "recurrence_enabled INTEGER NOT NULL DEFAULT 0, recurrence_type TEXT NOT NULL DEFAULT 'once', "
    "recurrence_interval INTEGER NOT NULL DEFAULT 1, recurrence_days TEXT NOT NULL DEFAULT '', "
    "recurrence_end_at TEXT NOT NULL DEFAULT '', recurrence_anchor_at TEXT NOT NULL DEFAULT '', "
    "recurrence_group_id INTEGER NOT NULL DEFAULT 0, recurrence_occurrence INTEGER NOT NULL DEFAULT 1, "
    "safety_auto_pause INTEGER NOT NULL DEFAULT 1, safety_max_uncertain INTEGER NOT NULL DEFAULT 3, "
    "safety_max_failed_percent REAL NOT NULL DEFAULT 50, safety_max_rate_events INTEGER NOT NULL DEFAULT 5, "
    "safety_max_stall_minutes INTEGER NOT NULL DEFAULT 30)",

    "CREATE TABLE IF NOT EXISTS campaign_audience_members ("
    "campaign_id INTEGER NOT NULL, contact_id INTEGER NOT NULL, enabled INTEGER NOT NULL DEFAULT 1, "
    "selection_source TEXT NOT NULL DEFAULT '', selected_at TEXT NOT NULL DEFAULT '', "
    "updated_at TEXT NOT NULL DEFAULT '', PRIMARY KEY (campaign_id, contact_id))",

    "CREATE TABLE IF NOT EXISTS campaign_connections ("
    "campaign_id INTEGER NOT NULL, account_id INTEGER NOT NULL, enabled INTEGER NOT NULL DEFAULT 1, "
    "created_at TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL DEFAULT '', "
    "PRIMARY KEY (campaign_id, account_id))",

    "CREATE TABLE IF NOT EXISTS campaign_queue ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, campaign_id INTEGER NOT NULL, contact_id INTEGER NOT NULL, "
    "status TEXT NOT NULL DEFAULT 'pending', attempts INTEGER NOT NULL DEFAULT 0, "
    "message_snapshot TEXT NOT NULL DEFAULT '', media_type_snapshot TEXT NOT NULL DEFAULT '', "
    "media_path_snapshot TEXT NOT NULL DEFAULT '', media_caption_snapshot TEXT NOT NULL DEFAULT '', "
    "chat_id_snapshot TEXT NOT NULL DEFAULT '', delivery_chat_id TEXT NOT NULL DEFAULT '', "
    "recipient_key TEXT NOT NULL DEFAULT '', message_id TEXT NOT NULL DEFAULT '', "
    "last_error TEXT NOT NULL DEFAULT '', sent_at TEXT NOT NULL DEFAULT '', "
    "account_id INTEGER NOT NULL DEFAULT 0, assigned_account_id INTEGER NOT NULL DEFAULT 0, "
    "endpoint_id INTEGER NOT NULL DEFAULT 0, personal_request_id TEXT NOT NULL DEFAULT '', "
    "next_retry_at TEXT NOT NULL DEFAULT '', auto_retry_count INTEGER NOT NULL DEFAULT 0, "
    "created_at TEXT NOT NULL DEFAULT '')",

    "CREATE TABLE IF NOT EXISTS campaign_templates ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, body TEXT NOT NULL DEFAULT '', "
    "created_at TEXT NOT NULL DEFAULT '')",

    "CREATE TABLE IF NOT EXISTS campaign_audit ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, campaign_id INTEGER NOT NULL DEFAULT 0, "
    "contact_id INTEGER NOT NULL DEFAULT 0, action TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '', "
    "created_at TEXT NOT NULL DEFAULT '', rate_limit_event INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE IF NOT EXISTS delivery_attempts ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, queue_id INTEGER NOT NULL, attempt_no INTEGER NOT NULL DEFAULT 1, "
    "account_id INTEGER NOT NULL DEFAULT 0, endpoint_id INTEGER NOT NULL DEFAULT 0, "
    "chat_id_snapshot TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'sending', "
    "request_id TEXT NOT NULL DEFAULT '', error TEXT NOT NULL DEFAULT '', "
    "started_at TEXT NOT NULL DEFAULT '', finished_at TEXT NOT NULL DEFAULT '', "
    "message_id TEXT NOT NULL DEFAULT '')",

    "CREATE TABLE IF NOT EXISTS campaign_contact_groups ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, description TEXT NOT NULL DEFAULT '', "
    "tags TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL DEFAULT '')",

    "CREATE TABLE IF NOT EXISTS campaign_contact_group_members ("
    "group_id INTEGER NOT NULL, contact_id INTEGER NOT NULL, added_at TEXT NOT NULL DEFAULT '', "
    "PRIMARY KEY (group_id, contact_id))",

    "CREATE TABLE IF NOT EXISTS campaign_group_selections ("
    "campaign_id INTEGER NOT NULL, group_id INTEGER NOT NULL, enabled INTEGER NOT NULL DEFAULT 1, "
    "selected_at TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL DEFAULT '', "
    "PRIMARY KEY (campaign_id, group_id))",

    "CREATE TABLE IF NOT EXISTS campaign_import_jobs ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL DEFAULT 0, "
    "source_path TEXT NOT NULL DEFAULT '', segment TEXT NOT NULL DEFAULT '', "
    "status TEXT NOT NULL DEFAULT 'running', total INTEGER NOT NULL DEFAULT 0, "
    "processed INTEGER NOT NULL DEFAULT 0, matched INTEGER NOT NULL DEFAULT 0, "
    "added INTEGER NOT NULL DEFAULT 0, updated INTEGER NOT NULL DEFAULT 0, "
    "duplicates INTEGER NOT NULL DEFAULT 0, unmatched INTEGER NOT NULL DEFAULT 0, "
    "failed INTEGER NOT NULL DEFAULT 0, started_at TEXT NOT NULL DEFAULT '', "
    "finished_at TEXT NOT NULL DEFAULT '', cancelled_at TEXT NOT NULL DEFAULT '')",

    "CREATE TABLE IF NOT EXISTS bot_route_registry ("
    "account_id INTEGER NOT NULL, contact_id INTEGER NOT NULL, chat_id TEXT NOT NULL, "
    "status TEXT NOT NULL DEFAULT 'active', last_success_at TEXT NOT NULL DEFAULT '', "
    "last_failure_at TEXT NOT NULL DEFAULT '', failure_count INTEGER NOT NULL DEFAULT 0, "
    "blocked_until TEXT NOT NULL DEFAULT '', last_error TEXT NOT NULL DEFAULT '', "
    "updated_at TEXT NOT NULL DEFAULT '', UNIQUE (account_id, contact_id, chat_id))",

    "CREATE TABLE IF NOT EXISTS campaign_recovery_events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, campaign_id INTEGER NOT NULL DEFAULT 0, "
    "event_type TEXT NOT NULL DEFAULT '', detail TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT '')",
};

struct Migration
{
    const char *table;
    const char *column;
    const char *definition;
};

// Columns that files of older builds lack, in the order they are added. Two rows name
// campaign_queue.assigned_account_id; the second finds it present.
const Migration kMigrations[] = {
    {"campaigns", "scheduled_at", "TEXT NOT NULL DEFAULT ''"},
    {"campaign_queue", "account_id", "INTEGER NOT NULL DEFAULT 0"},
    {"campaign_queue", "assigned_account_id", "INTEGER NOT NULL DEFAULT 0"},
    {"campaign_queue", "endpoint_id", "INTEGER NOT NULL DEFAULT 0"},
    {"campaigns", "connection_mode", "TEXT NOT NULL DEFAULT 'pool'"},
    {"campaigns", "frequency_cap_days", "INTEGER NOT NULL DEFAULT 0"},
    {"campaigns", "audience_initialized", "INTEGER NOT NULL DEFAULT 0"},
    {"campaigns", "recurrence_enabled", "INTEGER NOT NULL DEFAULT 0"},
    {"campaigns", "recurrence_type", "TEXT NOT NULL DEFAULT 'once'"},
    {"campaigns", "recurrence_interval", "INTEGER NOT NULL DEFAULT 1"},
    {"campaigns", "recurrence_days", "TEXT NOT NULL DEFAULT ''"},
    {"campaigns", "recurrence_end_at", "TEXT NOT NULL DEFAULT ''"},
    {"campaigns", "recurrence_anchor_at", "TEXT NOT NULL DEFAULT ''"},
    {"campaigns", "recurrence_group_id", "INTEGER NOT NULL DEFAULT 0"},
    {"campaigns", "recurrence_occurrence", "INTEGER NOT NULL DEFAULT 1"},
    {"campaigns", "safety_auto_pause", "INTEGER NOT NULL DEFAULT 1"},
    {"campaigns", "safety_max_uncertain", "INTEGER NOT NULL DEFAULT 3"},
    {"campaigns", "safety_max_failed_percent", "REAL NOT NULL DEFAULT 50"},
    {"campaigns", "safety_max_rate_events", "INTEGER NOT NULL DEFAULT 5"},
    {"campaigns", "safety_max_stall_minutes", "INTEGER NOT NULL DEFAULT 30"},
    {"campaign_contacts", "campaign_enabled", "INTEGER NOT NULL DEFAULT 0"},
    {"campaign_contacts", "source_key", "TEXT NOT NULL DEFAULT ''"},
    // The phone's canonical form, kept so that an approval of a large audience does not read
    // every phone again; NULL until known (rows of older files, a phone changed without it).
    {"campaign_contacts", "phone_canonical", "TEXT"},
    {"campaign_queue", "delivery_chat_id", "TEXT NOT NULL DEFAULT ''"},
    {"campaign_queue", "assigned_account_id", "INTEGER NOT NULL DEFAULT 0"},
    {"campaign_queue", "personal_request_id", "TEXT NOT NULL DEFAULT ''"},
    {"campaign_queue", "next_retry_at", "TEXT NOT NULL DEFAULT ''"},
    {"campaign_queue", "auto_retry_count", "INTEGER NOT NULL DEFAULT 0"},
    {"campaign_queue", "recipient_key", "TEXT NOT NULL DEFAULT ''"},
    {"campaign_audit", "rate_limit_event", "INTEGER NOT NULL DEFAULT 0"},
    {"campaign_import_jobs", "processed", "INTEGER NOT NULL DEFAULT 0"},
    {"campaign_import_jobs", "matched", "INTEGER NOT NULL DEFAULT 0"},
    {"campaign_import_jobs", "added", "INTEGER NOT NULL DEFAULT 0"},
    {"campaign_import_jobs", "updated", "INTEGER NOT NULL DEFAULT 0"},
    {"campaign_import_jobs", "duplicates", "INTEGER NOT NULL DEFAULT 0"},
    {"campaign_import_jobs", "unmatched", "INTEGER NOT NULL DEFAULT 0"},
    {"campaign_import_jobs", "failed", "INTEGER NOT NULL DEFAULT 0"},
    {"campaign_import_jobs", "cancelled_at", "TEXT NOT NULL DEFAULT ''"},
    {"delivery_attempts", "account_id", "INTEGER NOT NULL DEFAULT 0"},
    {"delivery_attempts", "endpoint_id", "INTEGER NOT NULL DEFAULT 0"},
    {"delivery_attempts", "chat_id_snapshot", "TEXT NOT NULL DEFAULT ''"},
    {"delivery_attempts", "request_id", "TEXT NOT NULL DEFAULT ''"},
};

const char *const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_campaign_contacts_phone ON campaign_contacts(phone)",
    "CREATE INDEX IF NOT EXISTS idx_campaign_contacts_chat ON campaign_contacts(chat_id)",
    "CREATE INDEX IF NOT EXISTS idx_campaign_queue_campaign_status "
    "ON campaign_queue(campaign_id, status, next_retry_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_campaign_queue_campaign_assignment "
    "ON campaign_queue(campaign_id, assigned_account_id, status, id)",
    "CREATE INDEX IF NOT EXISTS idx_campaign_queue_contact ON campaign_queue(contact_id)",
    "CREATE INDEX IF NOT EXISTS idx_campaign_audience_campaign_enabled "
    "ON campaign_audience_members(campaign_id, enabled, contact_id)",
    "CREATE INDEX IF NOT EXISTS idx_campaign_connections_enabled "
    "ON campaign_connections(campaign_id, enabled, account_id)",
    "CREATE INDEX IF NOT EXISTS idx_delivery_attempts_queue_attempt "
    "ON delivery_attempts(queue_id, attempt_no, id)",
    "CREATE INDEX IF NOT EXISTS idx_campaign_audit_campaign_created "
    "ON campaign_audit(campaign_id, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_campaign_groups_members_contact "
    "ON campaign_contact_group_members(contact_id, group_id)",
    "CREATE INDEX IF NOT EXISTS idx_campaign_groups_members_group "
    "ON campaign_contact_group_members(group_id, contact_id)",
    "CREATE INDEX IF NOT EXISTS idx_bot_route_registry_contact "
    "ON bot_route_registry(contact_id, account_id, status)",
    // The per-campaign counts of an account's rows and the frequency cap's probes by recipient
    // key and chat id stay flat as the queue grows. The cap looks at sent rows only, so its
    // indexes hold only those: an approval's hundreds of thousands of new rows (none of them
    // sent) are written to none of them, and a row enters them once, when it is sent. The chat
    // id's index also holds what the audience's look at recent recipients reads, which then
    // reads the sent rows from it instead of every row of the queue. The earlier indexes of
    // every row are left out for them.
    "CREATE INDEX IF NOT EXISTS idx_campaign_queue_campaign_account_status "
    "ON campaign_queue(campaign_id, account_id, status)",
    "DROP INDEX IF EXISTS idx_campaign_queue_recipient_sent",
    "DROP INDEX IF EXISTS idx_campaign_queue_chat_sent",
    "CREATE INDEX IF NOT EXISTS idx_campaign_queue_sent_recipient ON campaign_queue(recipient_key, status, sent_at) "
    "WHERE status='sent'",
    "CREATE INDEX IF NOT EXISTS idx_campaign_queue_sent_chat "
    "ON campaign_queue(chat_id_snapshot, status, sent_at, recipient_key, contact_id) WHERE status='sent'",
    // Preview and approval take each contact's newest usable endpoint: read in id order from
    // this index, the lookup needs no sort per contact, and the index holds every column the
    // lookup judges and answers, so that it reads no row of the table. Files with the earlier
    // index of the ids alone get this one in its place.
    "DROP INDEX IF EXISTS idx_contact_endpoints_contact_newest",
    "CREATE INDEX IF NOT EXISTS idx_contact_endpoints_contact_usable "
    "ON contact_endpoints(contact_id, id, status, account_id, remote_chat_id)",
    // The contacts whose phone's canonical form is not kept yet: an approval finds at once that
    // there are none.
    "CREATE INDEX IF NOT EXISTS idx_campaign_contacts_phone_unkept ON campaign_contacts(id) "
    "WHERE phone_canonical IS NULL",
    // The queue monitor pages a campaign's rows in id order every few seconds.
    "CREATE INDEX IF NOT EXISTS idx_campaign_queue_campaign_id ON campaign_queue(campaign_id, id)",
    // The dashboard and the safety watch read the newest finished attempts from the top of this
    // index and stop early, instead of joining every queue row of the campaign.
    "CREATE INDEX IF NOT EXISTS idx_delivery_attempts_finished ON delivery_attempts(finished_at, status, queue_id)",
    // A campaign's newest audit rows, and its few rate-limit rows among hundreds of thousands.
    "CREATE INDEX IF NOT EXISTS idx_campaign_audit_campaign_id ON campaign_audit(campaign_id, id)",
    "CREATE INDEX IF NOT EXISTS idx_campaign_audit_rate_events ON campaign_audit(campaign_id) WHERE rate_limit_event=1",
    // A deleted contact's audit rows are detached by its id: without this every deletion, and
    // every batch of a deletion of the whole book, reads the whole trail.
    "CREATE INDEX IF NOT EXISTS idx_campaign_audit_contact ON campaign_audit(contact_id) WHERE contact_id<>0",
};

// Sent rows per campaign and account, kept by the triggers below whatever changes a row's
// status, campaign or account (a send, a retry, an operator's resolution, a deletion), so
// that the send gate's campaign capacity reads one row instead of counting a long run's sent
// rows at every tick. Filled from the queue once, when the table is made: filling it at every
// start would count twice.
const char kSentCountsTable[] = "campaign_account_sent_counts";
const char kSentInsertTrigger[] = "trg_campaign_queue_sent_insert";
const char kSentInsertTriggerSql[] =
    "CREATE TRIGGER IF NOT EXISTS trg_campaign_queue_sent_insert AFTER INSERT ON campaign_queue "
    "WHEN NEW.status='sent' BEGIN "
    "INSERT INTO campaign_account_sent_counts (campaign_id, account_id, sent_count) "
    "VALUES (NEW.campaign_id, NEW.account_id, 1) "
    "ON CONFLICT (campaign_id, account_id) DO UPDATE SET sent_count=sent_count+1; END";
const char *const kSentCounts[] = {
    "CREATE TABLE campaign_account_sent_counts (campaign_id INTEGER NOT NULL, account_id INTEGER NOT NULL, "
    "sent_count INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (campaign_id, account_id)) WITHOUT ROWID",
    "INSERT INTO campaign_account_sent_counts (campaign_id, account_id, sent_count) "
    "SELECT campaign_id, account_id, COUNT(*) FROM campaign_queue WHERE status='sent' "
    "GROUP BY campaign_id, account_id",
    kSentInsertTriggerSql,
    "CREATE TRIGGER IF NOT EXISTS trg_campaign_queue_sent_delete AFTER DELETE ON campaign_queue "
    "WHEN OLD.status='sent' BEGIN "
    "UPDATE campaign_account_sent_counts SET sent_count=sent_count-1 "
    "WHERE campaign_id=OLD.campaign_id AND account_id=OLD.account_id; "
    "DELETE FROM campaign_account_sent_counts "
    "WHERE campaign_id=OLD.campaign_id AND account_id=OLD.account_id AND sent_count<=0; END",
    "CREATE TRIGGER IF NOT EXISTS trg_campaign_queue_sent_update "
    "AFTER UPDATE OF status, campaign_id, account_id ON campaign_queue "
    "WHEN (OLD.status='sent' OR NEW.status='sent') AND (OLD.status IS NOT NEW.status "
    "OR OLD.campaign_id IS NOT NEW.campaign_id OR OLD.account_id IS NOT NEW.account_id) BEGIN "
    "UPDATE campaign_account_sent_counts SET sent_count=sent_count-1 "
    "WHERE OLD.status='sent' AND campaign_id=OLD.campaign_id AND account_id=OLD.account_id; "
    "DELETE FROM campaign_account_sent_counts "
    "WHERE OLD.status='sent' AND campaign_id=OLD.campaign_id AND account_id=OLD.account_id AND sent_count<=0; "
    "INSERT INTO campaign_account_sent_counts (campaign_id, account_id, sent_count) "
    "SELECT NEW.campaign_id, NEW.account_id, 1 WHERE NEW.status='sent' "
    "ON CONFLICT (campaign_id, account_id) DO UPDATE SET sent_count=sent_count+1; END",
};

// A phone changed without its canonical form forgets the form it had, whichever statement
// changed it, so that a kept form never belongs to another phone.
const char kPhoneCanonicalTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_campaign_contacts_phone_canonical AFTER UPDATE OF phone ON campaign_contacts "
    "WHEN NEW.phone IS NOT OLD.phone AND NEW.phone_canonical IS OLD.phone_canonical BEGIN "
    "UPDATE campaign_contacts SET phone_canonical=NULL WHERE id=NEW.id; END";

// A contact without a chat id takes the one of its active endpoint with the lowest id.
const char kEndpointRepair[] =
    "UPDATE campaign_contacts SET chat_id=(SELECT e.remote_chat_id FROM contact_endpoints e "
    "WHERE e.contact_id=campaign_contacts.id AND e.status='active' AND e.remote_chat_id<>'' "
    "ORDER BY e.id LIMIT 1) "
    "WHERE (chat_id IS NULL OR chat_id='') AND EXISTS (SELECT 1 FROM contact_endpoints e "
    "WHERE e.contact_id=campaign_contacts.id AND e.status='active' AND e.remote_chat_id<>'')";

bool run(const CampaignContext &context, const QString &sql, QString *error)
{
    QSqlQuery query(context.db);
    if (query.exec(sql))
        return true;
    *error = BotSql::errorText(query);
    return false;
}

bool createSentCounts(const CampaignContext &context)
{
    QSqlQuery probe(context.db);
    if (!BotSql::run(probe, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"),
                     {QString::fromLatin1(kSentCountsTable)})) {
        qWarning().noquote() << "[CampaignManager] schema check failed:" << BotSql::errorText(probe);
        return false;
    }
    if (probe.next())
        return true;
    probe.finish();
    QString error;
    for (const char *statement : kSentCounts) {
        if (!run(context, QString::fromLatin1(statement), &error)) {
            qWarning().noquote() << "[CampaignManager] sent counts creation failed:" << error << statement;
            return false;
        }
    }
    return true;
}

} // namespace

namespace CampaignSchema {

bool ensureColumn(const CampaignContext &context, const char *table, const char *column, const char *definition)
{
    const QString name = QString::fromLatin1(column);
    QSqlQuery info(context.db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table))))
        return false;
    while (info.next()) {
        if (info.value(1).toString().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    const QString alter =
        QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(QLatin1String(table), name, QLatin1String(definition));
    QString error;
    if (run(context, alter, &error))
        return true;
    qWarning().noquote() << "[CampaignManager] column migration failed:" << error << alter;
    return false;
}

bool applyAlone(QSqlDatabase db, QString *error)
{
    CampaignContext context{db, Clock::system()};
    BotSql::ImmediateTransaction transaction(db);
    if (!transaction.begin()) {
        *error = transaction.errorText();
        return false;
    }
    if (!apply(context)) {
        transaction.rollback();
        *error = QStringLiteral("campaign schema");
        return false;
    }
    if (!transaction.commit()) {
        *error = transaction.errorText();
        return false;
    }
    return true;
}

bool apply(const CampaignContext &context)
{
    QString error;
    for (const char *table : kTables) {
        if (!run(context, QString::fromLatin1(table), &error)) {
            qWarning().noquote() << "[CampaignManager] schema creation failed:" << error << table;
            return false;
        }
    }
    if (!run(context, QStringLiteral("UPDATE campaign_contacts SET chat_id='' WHERE chat_id IS NULL"), &error)) {
        qWarning().noquote() << "[CampaignManager] campaign_contacts.chat_id null repair failed:" << error;
        return false;
    }
    // The account registry's table may not exist yet on a file of an older build; the
    // repair then has nothing to restore from, and the start goes on.
    if (!run(context, QString::fromLatin1(kEndpointRepair), &error))
        qWarning().noquote() << "[CampaignManager] campaign_contacts.chat_id endpoint restore failed:" << error;
    for (const Migration &migration : kMigrations) {
        if (!ensureColumn(context, migration.table, migration.column, migration.definition))
            return false;
    }
    if (!createSentCounts(context))
        return false;
    if (!run(context, QString::fromLatin1(kPhoneCanonicalTrigger), &error)) {
        qWarning().noquote() << "[CampaignManager] schema creation failed:" << error << kPhoneCanonicalTrigger;
        return false;
    }
    for (const char *index : kIndexes) {
        if (!run(context, QString::fromLatin1(index), &error))
            qWarning().noquote() << "[CampaignManager] index creation warning:" << error << index;
    }
    return true;
}

UnsentQueueInserts::~UnsentQueueInserts()
{
    QString error;
    if (!end(&error))
        qWarning().noquote() << "[CampaignManager] sent counts trigger not made again:" << error;
}

bool UnsentQueueInserts::begin(QString *error)
{
    if (m_dropped || sqlite3_get_autocommit(sqliteHandleOf(m_context.db)))
        return true;
    QSqlQuery stored(m_context.db);
    if (!BotSql::run(stored, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='trigger' AND name=?"),
                     {QString::fromLatin1(kSentInsertTrigger)})) {
        *error = BotSql::errorText(stored);
        return false;
    }
    if (!stored.next())
        return true;
    stored.finish();
    if (!run(m_context, QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(kSentInsertTrigger)), error))
        return false;
    m_dropped = true;
    return true;
}

// Made again from the program's own statement, never from text read out of the file.
bool UnsentQueueInserts::end(QString *error)
{
    if (!m_dropped)
        return true;
    if (!run(m_context, QString::fromLatin1(kSentInsertTriggerSql), error))
        return false;
    m_dropped = false;
    return true;
}

} // namespace CampaignSchema
