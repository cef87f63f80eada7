/*
 * Brings the account tables of a SQLite file to the shape the program expects and puts leftover
 * runtime states back to a resting point. ensure does this in one transaction: tables are created,
 * missing columns added, indexes built, and then interrupted sends and sessions are reset. The
 * order matters, because indexes and resets name columns that an older file gains in the second
 * step. The SQL lives in constants at the top, and SchemaRun executes it and keeps the last error
 * text. Connection settings are separate, in applyPragmas, which has to run outside the
 * transaction.
 */
#include "accountschema.h"

#include "accounttime.h"
#include "base/clock.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

// Every statement can run again on a file that already has the object; the schema carries
// no version and runs at every start and after every restore.

namespace {

// Older files lack these columns; each is added with its default when missing.
struct Column
{
    // Written in lower case, because addMissingColumns compares it with the lower-cased names
    // found in the table.
    const char *name;
    // Everything that follows the name in ADD COLUMN. SQLite refuses to add a NOT NULL column
    // without a non-null default, so an entry declared NOT NULL has to carry one; existing rows
    // then read that default.
    const char *definition;
};

// AUTOINCREMENT keeps SQLite from giving the id of a deleted account to a new one. That matters
// because account_events keeps the ids of deleted accounts, and a reused id would attach old
// events to a new account. encrypted_credentials and updated_at have no default, so an insert has
// to supply them.
const char kCommunicationAccounts[] = "CREATE TABLE IF NOT EXISTS communication_accounts ("
                                      "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                      "name TEXT NOT NULL DEFAULT '', "
                                      "provider_type TEXT NOT NULL DEFAULT 'rubika_bot_api', "
                                      "status TEXT NOT NULL DEFAULT 'configured', "
                                      "encrypted_credentials TEXT NOT NULL, "
                                      "created_at TEXT NOT NULL DEFAULT '', "
                                      "updated_at TEXT NOT NULL, "
                                      "last_verified_at TEXT NOT NULL DEFAULT '', "
                                      "last_error TEXT NOT NULL DEFAULT '')";

// Most of these columns are not in the CREATE statement above, for example auto_connect,
// auth_state and transport_state. A brand-new table therefore also gets them through ALTER TABLE,
// and nothing may use them before addMissingColumns has run.
const Column kAccountColumns[] = {
    {"created_at", "TEXT NOT NULL DEFAULT ''"},
    {"last_verified_at", "TEXT NOT NULL DEFAULT ''"},
    {"last_error", "TEXT NOT NULL DEFAULT ''"},
    {"auto_connect", "INTEGER NOT NULL DEFAULT 0"},
    {"auth_step", "TEXT NOT NULL DEFAULT ''"},
    {"auth_hint", "TEXT NOT NULL DEFAULT ''"},
    {"auth_state", "TEXT NOT NULL DEFAULT ''"},
    {"transport_state", "TEXT NOT NULL DEFAULT 'offline'"},
    {"desired_state", "TEXT NOT NULL DEFAULT 'offline'"},
    {"last_connected_at", "TEXT NOT NULL DEFAULT ''"},
    {"last_transport_event_at", "TEXT NOT NULL DEFAULT ''"},
    {"reconnect_attempts", "INTEGER NOT NULL DEFAULT 0"},
    {"reconnect_next_at", "TEXT NOT NULL DEFAULT ''"},
    {"last_bridge_event", "TEXT NOT NULL DEFAULT ''"},
    {"last_incoming_at", "TEXT NOT NULL DEFAULT ''"},
    {"last_request_success_at", "TEXT NOT NULL DEFAULT ''"},
    {"profile_avatar", "TEXT NOT NULL DEFAULT ''"},
    {"profile_username", "TEXT NOT NULL DEFAULT ''"},
    {"personal_chats_sync_at", "INTEGER NOT NULL DEFAULT 0"},
    {"personal_chats_sync_state", "TEXT NOT NULL DEFAULT 'never'"},
    {"personal_chats_sync_started_at", "INTEGER NOT NULL DEFAULT 0"},
    {"personal_chats_sync_retry_at", "INTEGER NOT NULL DEFAULT 0"},
    {"personal_chats_sync_attempts", "INTEGER NOT NULL DEFAULT 0"},
    {"personal_chats_sync_error", "TEXT NOT NULL DEFAULT ''"},
    {"personal_update_cursor", "TEXT NOT NULL DEFAULT ''"},
};

// The journal keeps events of accounts that no longer exist and events of no account (id 0),
// so it has no foreign key.
const char kAccountEvents[] = "CREATE TABLE IF NOT EXISTS account_events ("
                              "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                              "account_id INTEGER NOT NULL DEFAULT 0, "
                              "event_type TEXT NOT NULL, "
                              "detail TEXT NOT NULL DEFAULT '', "
                              "created_at TEXT NOT NULL)";

// A plain key and value store. The primary key allows one row per key, so writing a setting again
// has to replace the row or update it.
const char kAccountSettings[] = "CREATE TABLE IF NOT EXISTS communication_account_settings ("
                                "key TEXT PRIMARY KEY, value TEXT)";

// Built from the constant in the header so that the SQL default and the C++ default cannot drift
// apart. It has to stay above kAccountPolicies and kPolicyColumns: objects in one source file are
// initialised from top to bottom, and both read it during their own initialisation. Changing the
// constant affects newly created columns; a file that already has the column keeps its old
// default.
const QByteArray kMinDelayDefinition =
    "INTEGER NOT NULL DEFAULT " + QByteArray::number(AccountSchema::kDefaultMinDelaySeconds);

// account_id is both primary key and foreign key, so an account has at most one policy row, and
// with foreign keys enforced that row goes when the account does. The durations are in seconds: a
// rest of 900 is 15 minutes, a rate limit cooldown of 300 is 5 minutes and a route failure
// cooldown of 3600 is one hour.
const QByteArray kAccountPolicies =
    "CREATE TABLE IF NOT EXISTS account_policies ("
    "account_id INTEGER PRIMARY KEY REFERENCES communication_accounts(id) ON DELETE CASCADE, "
    "enabled INTEGER NOT NULL DEFAULT 1, "
    "daily_capacity INTEGER NOT NULL DEFAULT 60, "
    "campaign_capacity INTEGER NOT NULL DEFAULT 60, "
    "min_delay_seconds " +
    kMinDelayDefinition +
    ", "
    "rest_after_messages INTEGER NOT NULL DEFAULT 20, "
    "rest_duration_seconds INTEGER NOT NULL DEFAULT 900, "
    "messages_since_rest INTEGER NOT NULL DEFAULT 0, "
    "active_from TEXT NOT NULL DEFAULT '00:00', "
    "active_to TEXT NOT NULL DEFAULT '23:59', "
    "sent_today INTEGER NOT NULL DEFAULT 0, "
    "last_sent_at TEXT NOT NULL DEFAULT '', "
    "rest_until TEXT NOT NULL DEFAULT '', "
    "rate_limit_max_events INTEGER NOT NULL DEFAULT 0, "
    "rate_limit_cooldown_seconds INTEGER NOT NULL DEFAULT 300, "
    "rate_limit_events_today INTEGER NOT NULL DEFAULT 0, "
    "rate_limit_events_date TEXT NOT NULL DEFAULT '', "
    "rate_limit_until TEXT NOT NULL DEFAULT '', "
    "route_failure_cooldown_seconds INTEGER NOT NULL DEFAULT 3600, "
    "updated_at TEXT NOT NULL DEFAULT '')";

// Repeats every column of the CREATE statement except the key, with the same definitions. A
// default changed in one place has to be changed in the other, or new and upgraded files will
// behave differently.
const Column kPolicyColumns[] = {
    {"enabled", "INTEGER NOT NULL DEFAULT 1"},
    {"daily_capacity", "INTEGER NOT NULL DEFAULT 60"},
    {"campaign_capacity", "INTEGER NOT NULL DEFAULT 60"},
    {"min_delay_seconds", kMinDelayDefinition.constData()},
    {"rest_after_messages", "INTEGER NOT NULL DEFAULT 20"},
    {"rest_duration_seconds", "INTEGER NOT NULL DEFAULT 900"},
    {"messages_since_rest", "INTEGER NOT NULL DEFAULT 0"},
    {"active_from", "TEXT NOT NULL DEFAULT '00:00'"},
    {"active_to", "TEXT NOT NULL DEFAULT '23:59'"},
    {"sent_today", "INTEGER NOT NULL DEFAULT 0"},
    {"last_sent_at", "TEXT NOT NULL DEFAULT ''"},
    {"rest_until", "TEXT NOT NULL DEFAULT ''"},
    {"rate_limit_max_events", "INTEGER NOT NULL DEFAULT 0"},
    {"rate_limit_cooldown_seconds", "INTEGER NOT NULL DEFAULT 300"},
    {"rate_limit_events_today", "INTEGER NOT NULL DEFAULT 0"},
    {"rate_limit_events_date", "TEXT NOT NULL DEFAULT ''"},
    {"rate_limit_until", "TEXT NOT NULL DEFAULT ''"},
    {"route_failure_cooldown_seconds", "INTEGER NOT NULL DEFAULT 3600"},
    {"updated_at", "TEXT NOT NULL DEFAULT ''"},
};

// campaign_contacts belongs to the campaign schema, which may come later; SQLite accepts the
// reference before the table exists. An endpoint keeps its account from being deleted.
const char kContactEndpoints[] =
    "CREATE TABLE IF NOT EXISTS contact_endpoints ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "contact_id INTEGER NOT NULL REFERENCES campaign_contacts(id) ON DELETE CASCADE, "
    "account_id INTEGER NOT NULL REFERENCES communication_accounts(id) ON DELETE RESTRICT, "
    "remote_chat_id TEXT NOT NULL, "
    "status TEXT NOT NULL DEFAULT 'active', "
    "created_at TEXT NOT NULL DEFAULT '', "
    "updated_at TEXT NOT NULL DEFAULT '', "
    "UNIQUE(contact_id, account_id, remote_chat_id))";

// contact_id, account_id and remote_chat_id are left out: they have no default, so SQLite could
// not add them to an existing table as NOT NULL columns. A file that has the table is expected to
// have them.
const Column kEndpointColumns[] = {
    {"status", "TEXT NOT NULL DEFAULT 'active'"},
    {"created_at", "TEXT NOT NULL DEFAULT ''"},
    {"updated_at", "TEXT NOT NULL DEFAULT ''"},
};

// A macro and not a constant, because the compiler joins adjacent string literals and a char array
// could not be placed between them. The cascade removes the personal data of an account together
// with its row, as long as foreign keys are enforced on the connection.
#define ACCOUNT_FK "REFERENCES communication_accounts(id) ON DELETE CASCADE"

// The key is the pair of account and chat, so the same chat seen from two accounts gives two
// independent rows, each with its own draft, flags and sync state. Times are integers here, while
// communication_accounts keeps most of its times as text; the two cannot be compared directly.
const char kPersonalConversations[] = "CREATE TABLE IF NOT EXISTS personal_conversations ("
                                      "account_id INTEGER NOT NULL " ACCOUNT_FK ", "
                                      "chat_id TEXT NOT NULL, "
                                      "title TEXT NOT NULL DEFAULT '', "
                                      "avatar_thumbnail TEXT NOT NULL DEFAULT '', "
                                      "chat_type TEXT NOT NULL DEFAULT '', "
                                      "last_text TEXT NOT NULL DEFAULT '', "
                                      "last_at INTEGER NOT NULL DEFAULT 0, "
                                      "updated_at INTEGER NOT NULL DEFAULT 0, "
                                      "draft_text TEXT NOT NULL DEFAULT '', "
                                      "is_hidden INTEGER NOT NULL DEFAULT 0, "
                                      "server_last_at INTEGER NOT NULL DEFAULT 0, "
                                      "last_history_sync_at INTEGER NOT NULL DEFAULT 0, "
                                      "history_complete INTEGER NOT NULL DEFAULT 0, "
                                      "sync_state TEXT NOT NULL DEFAULT 'never', "
                                      "sync_error TEXT NOT NULL DEFAULT '', "
                                      "sync_attempts INTEGER NOT NULL DEFAULT 0, "
                                      "sync_started_at INTEGER NOT NULL DEFAULT 0, "
                                      "sync_retry_at INTEGER NOT NULL DEFAULT 0, "
                                      "sync_generation INTEGER NOT NULL DEFAULT 0, "
                                      "oldest_message_id TEXT NOT NULL DEFAULT '', "
                                      "newest_message_id TEXT NOT NULL DEFAULT '', "
                                      "server_last_message_id TEXT NOT NULL DEFAULT '', "
                                      "history_next_cursor TEXT NOT NULL DEFAULT '', "
                                      "server_watermark TEXT NOT NULL DEFAULT '', "
                                      "is_pinned INTEGER NOT NULL DEFAULT 0, "
                                      "pin_order INTEGER NOT NULL DEFAULT 0, "
                                      "is_archived INTEGER NOT NULL DEFAULT 0, "
                                      "is_muted INTEGER NOT NULL DEFAULT 0, "
                                      "mute_until INTEGER NOT NULL DEFAULT 0, "
                                      "is_removed INTEGER NOT NULL DEFAULT 0, "
                                      "PRIMARY KEY (account_id, chat_id))";

// Covers every column but the two key columns. A new conversation column belongs in both places:
// in the CREATE statement for new files and here for files that already have the table.
const Column kConversationColumns[] = {
    {"title", "TEXT NOT NULL DEFAULT ''"},
    {"avatar_thumbnail", "TEXT NOT NULL DEFAULT ''"},
    {"chat_type", "TEXT NOT NULL DEFAULT ''"},
    {"last_text", "TEXT NOT NULL DEFAULT ''"},
    {"last_at", "INTEGER NOT NULL DEFAULT 0"},
    {"updated_at", "INTEGER NOT NULL DEFAULT 0"},
    {"draft_text", "TEXT NOT NULL DEFAULT ''"},
    {"is_hidden", "INTEGER NOT NULL DEFAULT 0"},
    {"server_last_at", "INTEGER NOT NULL DEFAULT 0"},
    {"last_history_sync_at", "INTEGER NOT NULL DEFAULT 0"},
    {"history_complete", "INTEGER NOT NULL DEFAULT 0"},
    {"sync_state", "TEXT NOT NULL DEFAULT 'never'"},
    {"sync_error", "TEXT NOT NULL DEFAULT ''"},
    {"sync_attempts", "INTEGER NOT NULL DEFAULT 0"},
    {"sync_started_at", "INTEGER NOT NULL DEFAULT 0"},
    {"sync_retry_at", "INTEGER NOT NULL DEFAULT 0"},
    {"sync_generation", "INTEGER NOT NULL DEFAULT 0"},
    {"oldest_message_id", "TEXT NOT NULL DEFAULT ''"},
    {"newest_message_id", "TEXT NOT NULL DEFAULT ''"},
    {"server_last_message_id", "TEXT NOT NULL DEFAULT ''"},
    {"history_next_cursor", "TEXT NOT NULL DEFAULT ''"},
    {"server_watermark", "TEXT NOT NULL DEFAULT ''"},
    {"is_pinned", "INTEGER NOT NULL DEFAULT 0"},
    {"pin_order", "INTEGER NOT NULL DEFAULT 0"},
    {"is_archived", "INTEGER NOT NULL DEFAULT 0"},
    {"is_muted", "INTEGER NOT NULL DEFAULT 0"},
    {"mute_until", "INTEGER NOT NULL DEFAULT 0"},
    {"is_removed", "INTEGER NOT NULL DEFAULT 0"},
};

// message_id and client_request_id may both be empty, and uniqueness is left to the partial
// indexes in kIndexes, since a UNIQUE constraint here would let one empty id clash with the next.
// The default of sent_at is an expression, which SQLite accepts in CREATE TABLE but not in ADD
// COLUMN, so that column cannot simply be moved into the list below.
const char kPersonalMessages[] = "CREATE TABLE IF NOT EXISTS personal_messages ("
                                 "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                 "account_id INTEGER NOT NULL " ACCOUNT_FK ", "
                                 "remote_chat_id TEXT NOT NULL, "
                                 "message_id TEXT NOT NULL DEFAULT '', "
                                 "sender_id TEXT NOT NULL DEFAULT '', "
                                 "sender_name TEXT NOT NULL DEFAULT '', "
                                 "text TEXT NOT NULL DEFAULT '', "
                                 "message_type TEXT NOT NULL DEFAULT 'unknown', "
                                 "media_json TEXT NOT NULL DEFAULT '', "
                                 "direction TEXT NOT NULL DEFAULT 'incoming', "
                                 "sent_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
                                 "received_at TEXT NOT NULL DEFAULT '', "
                                 "is_read INTEGER NOT NULL DEFAULT 0, "
                                 "raw_json TEXT NOT NULL DEFAULT '', "
                                 "client_request_id TEXT NOT NULL DEFAULT '', "
                                 "delivery_status TEXT NOT NULL DEFAULT 'sent', "
                                 "is_deleted INTEGER NOT NULL DEFAULT 0, "
                                 "edited_at INTEGER NOT NULL DEFAULT 0, "
                                 "is_pinned INTEGER NOT NULL DEFAULT 0)";

// Holds the columns an older table may lack. id, account_id, remote_chat_id, message_id, text,
// message_type and sent_at are not added, so a table without one of them makes a later index or
// query fail.
const Column kMessageColumns[] = {
    {"sender_id", "TEXT NOT NULL DEFAULT ''"},
    {"sender_name", "TEXT NOT NULL DEFAULT ''"},
    {"media_json", "TEXT NOT NULL DEFAULT ''"},
    {"direction", "TEXT NOT NULL DEFAULT 'incoming'"},
    {"received_at", "TEXT NOT NULL DEFAULT ''"},
    {"is_read", "INTEGER NOT NULL DEFAULT 0"},
    {"raw_json", "TEXT NOT NULL DEFAULT ''"},
    {"client_request_id", "TEXT NOT NULL DEFAULT ''"},
    {"delivery_status", "TEXT NOT NULL DEFAULT 'sent'"},
    {"is_deleted", "INTEGER NOT NULL DEFAULT 0"},
    {"edited_at", "INTEGER NOT NULL DEFAULT 0"},
    {"is_pinned", "INTEGER NOT NULL DEFAULT 0"},
};

// One row per kind of reaction on a message, with the number of people in reaction_count and the
// account's own choice in mine. For example, three equal reactions to one message are a single row
// with a count of 3, not three rows.
const char kPersonalReactions[] = "CREATE TABLE IF NOT EXISTS personal_message_reactions ("
                                  "account_id INTEGER NOT NULL " ACCOUNT_FK ", "
                                  "remote_chat_id TEXT NOT NULL, "
                                  "message_id TEXT NOT NULL, "
                                  "reaction_id TEXT NOT NULL, "
                                  "reaction_count INTEGER NOT NULL DEFAULT 0, "
                                  "mine INTEGER NOT NULL DEFAULT 0, "
                                  "updated_at INTEGER NOT NULL DEFAULT 0, "
                                  "PRIMARY KEY (account_id, remote_chat_id, message_id, reaction_id))";

const Column kReactionColumns[] = {
    {"mine", "INTEGER NOT NULL DEFAULT 0"},
};

// request_id is NOT NULL but carries no UNIQUE constraint here; kOutboxRequestIndex adds that rule
// for new and old tables alike. Rows in status 'pending' are the ones that ensure moves to
// 'unknown' on its next run.
const char kPersonalOutbox[] = "CREATE TABLE IF NOT EXISTS personal_outbox ("
                               "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "account_id INTEGER NOT NULL " ACCOUNT_FK ", "
                               "chat_id TEXT NOT NULL, "
                               "request_id TEXT NOT NULL, "
                               "kind TEXT NOT NULL, "
                               "payload_json TEXT NOT NULL DEFAULT '', "
                               "local_path TEXT NOT NULL DEFAULT '', "
                               "status TEXT NOT NULL DEFAULT 'pending', "
                               "attempts INTEGER NOT NULL DEFAULT 0, "
                               "next_retry_at INTEGER NOT NULL DEFAULT 0, "
                               "last_error TEXT NOT NULL DEFAULT '', "
                               "created_at INTEGER NOT NULL DEFAULT 0, "
                               "updated_at INTEGER NOT NULL DEFAULT 0)";

const Column kOutboxColumns[] = {
    {"payload_json", "TEXT NOT NULL DEFAULT ''"},    {"local_path", "TEXT NOT NULL DEFAULT ''"},
    {"status", "TEXT NOT NULL DEFAULT 'pending'"},   {"attempts", "INTEGER NOT NULL DEFAULT 0"},
    {"next_retry_at", "INTEGER NOT NULL DEFAULT 0"}, {"last_error", "TEXT NOT NULL DEFAULT ''"},
    {"created_at", "INTEGER NOT NULL DEFAULT 0"},    {"updated_at", "INTEGER NOT NULL DEFAULT 0"},
};

// The key allows one row per chat, so a later read mark for the same chat has to overwrite the
// earlier one. This table and the three after it have no column list: a column added to their
// CREATE statements reaches new files, but an existing file needs a list and a call in ensure as
// well.
const char kPersonalPendingReads[] = "CREATE TABLE IF NOT EXISTS personal_pending_reads ("
                                     "account_id INTEGER NOT NULL " ACCOUNT_FK ", "
                                     "chat_id TEXT NOT NULL, "
                                     "message_id TEXT NOT NULL DEFAULT '', "
                                     "attempts INTEGER NOT NULL DEFAULT 0, "
                                     "next_retry_at INTEGER NOT NULL DEFAULT 0, "
                                     "updated_at INTEGER NOT NULL DEFAULT 0, "
                                     "PRIMARY KEY (account_id, chat_id))";

const char kPersonalProfiles[] = "CREATE TABLE IF NOT EXISTS personal_profiles ("
                                 "account_id INTEGER NOT NULL " ACCOUNT_FK ", "
                                 "guid TEXT NOT NULL, "
                                 "display_name TEXT NOT NULL DEFAULT '', "
                                 "username TEXT NOT NULL DEFAULT '', "
                                 "phone TEXT NOT NULL DEFAULT '', "
                                 "avatar_path TEXT NOT NULL DEFAULT '', "
                                 "profile_version TEXT NOT NULL DEFAULT '', "
                                 "updated_at INTEGER NOT NULL DEFAULT 0, "
                                 "PRIMARY KEY (account_id, guid))";

// Keyed by account as well as file, so two accounts that hold the same file have separate rows.
// size and last_access are kept per row, and idx_personal_media_cache_access orders an account's
// rows by last access.
const char kPersonalMediaCache[] = "CREATE TABLE IF NOT EXISTS personal_media_cache ("
                                   "account_id INTEGER NOT NULL " ACCOUNT_FK ", "
                                   "file_id TEXT NOT NULL, "
                                   "local_path TEXT NOT NULL DEFAULT '', "
                                   "mime TEXT NOT NULL DEFAULT '', "
                                   "media_type TEXT NOT NULL DEFAULT '', "
                                   "size INTEGER NOT NULL DEFAULT 0, "
                                   "last_access INTEGER NOT NULL DEFAULT 0, "
                                   "PRIMARY KEY (account_id, file_id))";

const char kPersonalContactCache[] = "CREATE TABLE IF NOT EXISTS personal_contact_cache ("
                                     "account_id INTEGER NOT NULL " ACCOUNT_FK ", "
                                     "guid TEXT NOT NULL, "
                                     "name TEXT NOT NULL DEFAULT '', "
                                     "phone TEXT NOT NULL DEFAULT '', "
                                     "username TEXT NOT NULL DEFAULT '', "
                                     "raw_json TEXT NOT NULL DEFAULT '', "
                                     "updated_at INTEGER NOT NULL DEFAULT 0, "
                                     "PRIMARY KEY (account_id, guid))";

// Built after the missing columns are added, because an index on a column that an older table
// lacks would fail and end the whole run. The two unique indexes on personal_messages cover just
// the rows with a non-empty id: two messages of one chat with message_id '' can stand side by
// side, while a second row with the id '42' in the same chat and account is rejected. The request
// index leaves out the chat, so a client_request_id is unique across the account.
const char *const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_account_events_account ON account_events(account_id, id)",
    "CREATE INDEX IF NOT EXISTS idx_contact_endpoints_account_chat "
    "ON contact_endpoints(account_id, remote_chat_id)",
    "CREATE INDEX IF NOT EXISTS idx_personal_conversations_recent "
    "ON personal_conversations(account_id, updated_at DESC, last_at DESC)",
    "CREATE INDEX IF NOT EXISTS idx_personal_conversations_flags "
    "ON personal_conversations(account_id, is_archived, is_muted, is_pinned, last_at DESC, "
    "updated_at DESC)",
    "CREATE INDEX IF NOT EXISTS idx_personal_conversations_sync "
    "ON personal_conversations(account_id, last_history_sync_at, server_last_at, sync_state)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_personal_messages_remote "
    "ON personal_messages(account_id, remote_chat_id, message_id) WHERE message_id <> ''",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_personal_messages_request "
    "ON personal_messages(account_id, client_request_id) WHERE client_request_id <> ''",
    "CREATE INDEX IF NOT EXISTS idx_personal_messages_chat_time "
    "ON personal_messages(account_id, remote_chat_id, sent_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_personal_messages_unread ON personal_messages(account_id, is_read)",
    "CREATE INDEX IF NOT EXISTS idx_personal_messages_chat_unread "
    "ON personal_messages(account_id, remote_chat_id, is_read, direction)",
    "CREATE INDEX IF NOT EXISTS idx_personal_message_reactions_message "
    "ON personal_message_reactions(account_id, remote_chat_id, message_id)",
    "CREATE INDEX IF NOT EXISTS idx_personal_outbox_due "
    "ON personal_outbox(account_id, status, next_retry_at)",
    "CREATE INDEX IF NOT EXISTS idx_personal_media_cache_access "
    "ON personal_media_cache(account_id, last_access)",
    "CREATE INDEX IF NOT EXISTS idx_personal_contact_cache_phone "
    "ON personal_contact_cache(account_id, phone)",
};

// Only text and sender_name are searchable; the UNINDEXED columns are stored so that a hit can be
// led back to its message, account and chat. This table holds its own copy of the text and no
// trigger is created here, so whoever writes messages has to keep it up to date.
const char kMessageSearch[] = "CREATE VIRTUAL TABLE IF NOT EXISTS personal_message_fts USING fts5("
                              "message_db_id UNINDEXED, account_id UNINDEXED, remote_chat_id UNINDEXED, "
                              "text, sender_name, tokenize = 'unicode61')";

// Older tables cannot gain a UNIQUE constraint; an index over the non-empty ids keeps new
// duplicates out, and empty ids never clash.
const char kOutboxRequestIndex[] = "CREATE UNIQUE INDEX IF NOT EXISTS idx_personal_outbox_request "
                                   "ON personal_outbox(request_id) WHERE request_id <> ''";

// Runs the statements of one schema pass on a single connection and remembers why the last one
// failed, so that callers can chain calls with || and fetch the text once at the end. Copying
// QSqlDatabase copies a handle to the same connection, which is why the statements take part in
// the transaction that ensure has opened.
class SchemaRun
{
public:
    explicit SchemaRun(QSqlDatabase db) : m_db(std::move(db)) {}

    // Values are bound and not pasted into the text. On failure the stored error ends with the
    // first 80 characters of the statement in brackets, enough to tell which table or index was
    // meant without copying a long definition into the message.
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(m_db);
        if (BotSql::run(query, sql, values))
            return true;
        m_error = BotSql::errorText(query) + QStringLiteral(" [") + sql.left(80) + QLatin1Char(']');
        return false;
    }

    template <size_t N> bool addMissingColumns(const QString &table, const Column (&columns)[N])
    {
        QSqlQuery info(m_db);
        if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
            m_error = BotSql::errorText(info);
            return false;
        }
        QStringList present;
        // Column 1 of a table_info row is the name. SQLite treats column names without regard to
        // case, so a column stored as Status must count as status; otherwise it would be added
        // again and the statement would fail as a duplicate.
        while (info.next())
            present.append(info.value(1).toString().toLower());
        for (const Column &column : columns) {
            const QString name = QString::fromLatin1(column.name);
            if (present.contains(name))
                continue;
            if (!exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                          .arg(table, name, QString::fromLatin1(column.definition))))
                return false;
        }
        return true;
    }

    // Holds the text of the most recent failure and is not cleared by a later success, so it is
    // meaningful only right after a call that returned false.
    QString error() const { return m_error; }

private:
    QSqlDatabase m_db;
    QString m_error;
};

// Goes into last_error of the outbox rows that ensure moves from 'pending' to 'unknown', and tells
// the operator that a new decision is needed because sending again could deliver the message
// twice.
const QString kRecoveredOutboxNote =
    QStringLiteral("بازیابی پس از راه\u200cاندازی مجدد؛ برای جلوگیری از ارسال تکراری نیاز به تصمیم جدید دارد.");

} // namespace

namespace AccountSchema {

// Call this for each connection, outside a transaction: WAL mode is stored in the file, but the
// other settings belong to the connection, and SQLite refuses to switch to WAL inside a
// transaction. The busy timeout is in milliseconds, and a negative cache size counts KiB, so
// -32768 is 32 MiB. The first failing statement ends the run, and the settings before it stay in
// effect.
bool applyPragmas(QSqlDatabase db, QString *error)
{
    const QStringList statements = {
        QStringLiteral("PRAGMA journal_mode=WAL"),
        QStringLiteral("PRAGMA synchronous=NORMAL"),
        // Through the time scale, so that tests of the busy paths do not wait five seconds.
        QStringLiteral("PRAGMA busy_timeout=%1").arg(TimeScale::scaled(5000)),
        QStringLiteral("PRAGMA temp_store=MEMORY"),
        QStringLiteral("PRAGMA cache_size=-32768"),
    };
    QSqlQuery query(db);
    for (const QString &statement : statements) {
        if (!query.exec(statement)) {
            if (error)
                *error = BotSql::errorText(query);
            return false;
        }
        query.finish();
    }
    return true;
}

// False means either that there is no such table or that the catalogue could not be read. The
// error text is the only way to tell them apart, so pass an empty string and check it afterwards;
// it is not touched when the query succeeds. Views do not count, because the type has to be
// 'table'.
bool tableExists(const QSqlDatabase &db, const QString &table, QString *error)
{
    QSqlQuery query(db);
    if (!BotSql::run(query, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {table})) {
        if (error)
            *error = BotSql::errorText(query);
        return false;
    }
    return query.next();
}

// The same as ensure with the system clock, for callers that have no clock of their own to pass.
bool ensureNow(QSqlDatabase db, QString *error)
{
    return ensure(db, *Clock::system(), error);
}

// Applies the whole schema and then the recovery of leftover states, with the clock giving the
// times written into the recovered rows. It assumes that no send or session is in progress:
// calling it while the program works would turn live pending messages into 'unknown' and mark
// connected personal accounts as offline.
bool ensure(QSqlDatabase db, const Clock &clock, QString *error)
{
    // Gives every failing exit the same form: the text is stored if the caller wants it, and the
    // result is false, so the callers below can return it directly. Each of these exits leaves
    // before the commit.
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!db.isValid() || !db.isOpen())
        return fail(QStringLiteral("database is not open"));

    // Taken before the first table is looked at, so that reading the present columns and adding
    // the missing ones happen under one write lock. With a plain transaction another connection
    // could change the schema between the two steps.
    BotSql::ImmediateTransaction transaction(db);
    if (!transaction.begin())
        return fail(transaction.errorText());

    SchemaRun run(db);
    // A new table has to be listed here as well as defined above. kAccountPolicies is a QByteArray
    // because it contains a computed default, hence constData; the others are literals.
    const char *const tables[] = {
        kCommunicationAccounts, kAccountEvents,         kAccountSettings,  kAccountPolicies.constData(),
        kContactEndpoints,      kPersonalConversations, kPersonalMessages, kPersonalReactions,
        kPersonalOutbox,        kPersonalPendingReads,  kPersonalProfiles, kPersonalMediaCache,
        kPersonalContactCache,
    };
    for (const char *sql : tables) {
        if (!run.exec(QString::fromLatin1(sql)))
            return fail(run.error());
    }
    // The || chain stops at the first table that fails, so the error fetched below belongs to that
    // table. The step comes before the indexes and the updates, which use columns such as
    // is_archived, is_pinned and auto_connect.
    if (!run.addMissingColumns(QStringLiteral("communication_accounts"), kAccountColumns) ||
        !run.addMissingColumns(QStringLiteral("account_policies"), kPolicyColumns) ||
        !run.addMissingColumns(QStringLiteral("contact_endpoints"), kEndpointColumns) ||
        !run.addMissingColumns(QStringLiteral("personal_conversations"), kConversationColumns) ||
        !run.addMissingColumns(QStringLiteral("personal_messages"), kMessageColumns) ||
        !run.addMissingColumns(QStringLiteral("personal_message_reactions"), kReactionColumns) ||
        !run.addMissingColumns(QStringLiteral("personal_outbox"), kOutboxColumns))
        return fail(run.error());
    // An older table may have last_error without NOT NULL and hold nulls in it. In a table created
    // by the statement above this matches no row.
    if (!run.exec(QStringLiteral("UPDATE personal_outbox SET last_error = '' WHERE last_error IS NULL")))
        return fail(run.error());
    // Any failure here ends the run, including a unique index that cannot be built because
    // personal_messages already holds duplicate ids. The search table and the outbox request index
    // further down are treated more mildly: they log a warning and the run goes on.
    for (const char *sql : kIndexes) {
        if (!run.exec(QString::fromLatin1(sql)))
            return fail(run.error());
    }
    // A failed statement inside the transaction undoes only itself.
    if (!run.exec(QString::fromLatin1(kMessageSearch)))
        qWarning("[AccountManager] FTS5 unavailable; local search will use the fallback index.");
    // Existing duplicate request ids make this index impossible to build. The file stays usable
    // without it, but then the database does not reject a repeated request id.
    if (!run.exec(QString::fromLatin1(kOutboxRequestIndex)))
        qWarning("[CampaignOutbox] Could not ensure personal_outbox request index; duplicate request IDs may exist.");

    QString catalogueError;
    // The queue table belongs to another schema and may not be there yet, and ALTER TABLE on a
    // missing table would fail the whole run. The error text is checked before the result is used,
    // since a failed lookup also returns false.
    const bool hasQueue = tableExists(db, QStringLiteral("campaign_queue"), &catalogueError);
    if (!catalogueError.isEmpty())
        return fail(catalogueError);
    if (hasQueue) {
        // Rows queued before these columns existed get 0 for both, which stands for no account and
        // no endpoint, as ids from AUTOINCREMENT start at 1.
        const Column queueColumns[] = {
            {"account_id", "INTEGER NOT NULL DEFAULT 0"},
            {"endpoint_id", "INTEGER NOT NULL DEFAULT 0"},
        };
        if (!run.addMissingColumns(QStringLiteral("campaign_queue"), queueColumns))
            return fail(run.error());
    }

    // What a previous run left unfinished is never sent again by itself: the operator decides.
    if (!run.exec(QStringLiteral("UPDATE personal_outbox SET status = 'unknown', last_error = ?, "
                                 "updated_at = ? WHERE status = 'pending'"),
                  {kRecoveredOutboxNote, clock.nowSecs()}) ||
        !run.exec(QStringLiteral("UPDATE personal_messages SET delivery_status = 'unknown' "
                                 "WHERE delivery_status = 'pending'")))
        return fail(run.error());

    // No session survives a restart: accounts that do not connect by themselves start over,
    // and every personal account's states follow its stored status again.
    if (!run.exec(QStringLiteral("UPDATE communication_accounts SET status = 'configured', last_error = '', "
                                 "auth_step = '', auth_hint = '', updated_at = ? "
                                 "WHERE provider_type = 'rubika_user_account' AND COALESCE(auto_connect, 0) = 0 "
                                 "AND status IN ('verified', 'checking', 'awaiting_code', 'reconnecting', 'stopping')"),
                  {AccountTime::isoNow(clock)}))
        return fail(run.error());
    // Relies on the update before it, which has already put accounts without auto_connect back to
    // 'configured'. A 'verified' account with auto_connect 1 therefore becomes 'online', 'offline'
    // and 'authenticated' in desired, transport and auth state; with auto_connect 0 it arrives
    // here as 'configured' and gets 'offline', 'offline' and 'unknown'. CASE takes the first
    // match, so the password step has to be tested before the plain 'awaiting_code' branch, or it
    // would be lost. Statuses not named, such as 'stopping', end as 'unknown'.
    if (!run.exec(
            QStringLiteral("UPDATE communication_accounts SET "
                           "desired_state = CASE WHEN COALESCE(auto_connect, 0) <> 0 THEN 'online' ELSE 'offline' END, "
                           "transport_state = 'offline', "
                           "auth_state = CASE "
                           "WHEN status IN ('verified', 'checking', 'reconnecting') THEN 'authenticated' "
                           "WHEN status = 'awaiting_code' AND COALESCE(auth_step, '') = 'password' THEN 'awaiting_2fa' "
                           "WHEN status = 'awaiting_code' THEN 'awaiting_code' "
                           "WHEN status IN ('credential_error', 'expired') THEN 'expired' "
                           "WHEN status = 'error' THEN 'error' "
                           "ELSE 'unknown' END "
                           "WHERE provider_type = 'rubika_user_account'")))
        return fail(run.error());

    // Tables, columns and recovered states take effect together here. A failed commit is reported
    // like any other failure, so true means that the whole pass is in the file.
    if (!transaction.commit())
        return fail(transaction.errorText());
    return true;
}

} // namespace AccountSchema
