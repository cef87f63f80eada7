/*
 * Brings a SQLite database file to the schema that the program's queries expect, whether the file
 * is new or already holds data. The SQL stands first as constants and macros; createTables is the
 * entry that runs it in a fixed order: version check, base tables, tables of kept counts, added
 * columns, member summary, query indexes, the shop's step and last the version number. Columns
 * added later are listed once in kColumnAdditions and reach a new file inside CREATE TABLE, an
 * existing one through ALTER TABLE. The first fatal failure emits errorOccurred and ends the run
 * with false.
 */
#include "schema.h"

#include "botsupport.h"
#include "locktypes.h"
#include "membershipevents.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

namespace Db {

// The core schema carries no version: every statement is written so that running it on a
// file that already has the object changes nothing, and it runs at every opening.

namespace {

// Shared by the whole process, not by one Schema object. The shop's step has to be set before
// createTables runs, because a null pointer there means that the step is skipped.
Schema::Step g_shopSchemaStep = nullptr;
// Held here for whoever asks through laterSchemaSteps; createTables does not run these.
QList<Schema::Step> g_laterSchemaSteps;

// Current time in Unix seconds. The outer parentheses are needed because SQLite takes an
// expression as a DEFAULT only inside them. strftime returns text, which the INTEGER affinity of
// the columns turns into a number. It is a macro so that it can be joined to the string literals
// around it.
#define NOW "(strftime('%s','now'))"

// The primary key lets a user enter a giveaway once, and the unique pair keeps two entrants from
// sharing a position. Created by ensureGiveawayParticipantTable, not with the base tables.
const char kCreateParticipants[] = "CREATE TABLE IF NOT EXISTS giveaway_participants ("
                                   "giveaway_id INTEGER NOT NULL, position INTEGER NOT NULL, user_id TEXT NOT NULL, "
                                   "name TEXT DEFAULT '', joined_at INTEGER NOT NULL, "
                                   "PRIMARY KEY (giveaway_id, user_id), UNIQUE (giveaway_id, position))";

// The groups table is made of these around the lock flags of the lock table.
const char kCreateGroupsHead[] = "CREATE TABLE IF NOT EXISTS groups ("
                                 "chat_id TEXT PRIMARY KEY, "
                                 "title TEXT DEFAULT '', "
                                 "owner_id TEXT DEFAULT '', "
                                 "warn_limit INTEGER DEFAULT 3, "
                                 "warn_action TEXT DEFAULT 'ban', "
                                 "rules TEXT DEFAULT '', "
                                 "welcome_text TEXT DEFAULT '', ";
// The head ends with a comma and this begins with one, so the lock columns put between them must
// be a non-empty list without a comma at either end.
const char kCreateGroupsTail[] = ", created_at INTEGER DEFAULT " NOW ")";

// One row per user for all groups together: warn_count and coins here have no chat_id. Warnings
// per group are counted in group_warning_counts.
const char kCreateUsers[] =
    "CREATE TABLE IF NOT EXISTS users ("
    "user_id TEXT PRIMARY KEY, "
    "first_name TEXT DEFAULT '', last_name TEXT DEFAULT '', title TEXT DEFAULT '', bio TEXT DEFAULT '', "
    "warn_count INTEGER DEFAULT 0, coins INTEGER DEFAULT 0, is_bot INTEGER DEFAULT 0, "
    "created_at INTEGER DEFAULT " NOW ")";

const char kCreateXpCooldowns[] = "CREATE TABLE IF NOT EXISTS xp_cooldowns ("
                                  "chat_id TEXT NOT NULL, user_id TEXT NOT NULL, "
                                  "last_awarded_at INTEGER NOT NULL DEFAULT 0, "
                                  "PRIMARY KEY (chat_id, user_id))";

// Deleting a group's row takes its members along, provided that foreign key enforcement is
// switched on for the connection; SQLite leaves it off by default.
const char kCreateGroupMembers[] = "CREATE TABLE IF NOT EXISTS group_members ("
                                   "chat_id TEXT NOT NULL, user_id TEXT NOT NULL, "
                                   "role TEXT NOT NULL DEFAULT 'member', "
                                   "muted_until INTEGER DEFAULT 0, "
                                   "joined_at INTEGER DEFAULT " NOW ", "
                                   "PRIMARY KEY (chat_id, user_id), "
                                   "FOREIGN KEY (chat_id) REFERENCES groups(chat_id) ON DELETE CASCADE)";

// There is no foreign key to groups, so messages can be stored for a chat without a group row and
// outlive the deletion of one. AUTOINCREMENT keeps the id of a deleted message from being given
// out again.
const char kCreateMessages[] = "CREATE TABLE IF NOT EXISTS messages ("
                               "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "chat_id TEXT NOT NULL, user_id TEXT NOT NULL, "
                               "message_id TEXT DEFAULT '', message_type TEXT DEFAULT 'text', "
                               "sent_at INTEGER DEFAULT " NOW ")";

const char kMessagesChatIndex[] = "CREATE INDEX IF NOT EXISTS idx_messages_chat ON messages(chat_id)";
const char kMessagesUserIndex[] = "CREATE INDEX IF NOT EXISTS idx_messages_user ON messages(user_id)";
// A partial index: rows whose message_id is empty or NULL are outside it, so a group can hold many
// messages without an id. Building it fails if the table already holds a duplicate pair, which
// createTables tolerates.
const char kMessagesUniqueIndex[] =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_messages_unique ON messages(chat_id, message_id) "
    "WHERE message_id <> ''";
// Keeps new duplicates out also on files where the unique index cannot be built because
// older builds stored duplicate pairs.
const char kMessagesDuplicateTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_messages_prevent_duplicate BEFORE INSERT ON messages "
    "FOR EACH ROW WHEN NEW.message_id IS NOT NULL AND NEW.message_id <> '' "
    "AND EXISTS (SELECT 1 FROM messages WHERE chat_id = NEW.chat_id AND message_id = NEW.message_id) "
    "BEGIN SELECT RAISE(IGNORE); END";

const char kCreateWarningsLog[] = "CREATE TABLE IF NOT EXISTS warnings_log ("
                                  "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                  "chat_id TEXT NOT NULL, user_id TEXT NOT NULL, "
                                  "reason TEXT DEFAULT '', moderator_id TEXT DEFAULT '', "
                                  "created_at INTEGER DEFAULT " NOW ")";

// The CHECK makes a write that would take the counter below zero fail instead of storing a
// negative count.
const char kCreateGroupWarningCounts[] = "CREATE TABLE IF NOT EXISTS group_warning_counts ("
                                         "chat_id TEXT NOT NULL, user_id TEXT NOT NULL, "
                                         "warn_count INTEGER NOT NULL DEFAULT 0 CHECK(warn_count >= 0), "
                                         "updated_at INTEGER NOT NULL DEFAULT " NOW ", "
                                         "PRIMARY KEY (chat_id, user_id))";

// Three log rows of one member in one group become one row with warn_count 3. OR IGNORE leaves a
// counter that is already there as it is.
const char kBackfillWarningCounts[] = "INSERT OR IGNORE INTO group_warning_counts (chat_id, user_id, warn_count) "
                                      "SELECT chat_id, user_id, COUNT(*) FROM warnings_log GROUP BY chat_id, user_id";

// Messages per sender of a group, kept by the triggers below so that the dashboard's totals,
// sender counts and most active members read one row per sender instead of every message.
const char kCreateMessageSenderCounts[] = "CREATE TABLE IF NOT EXISTS message_sender_counts ("
                                          "chat_id TEXT NOT NULL, user_id TEXT NOT NULL, "
                                          "message_count INTEGER NOT NULL DEFAULT 0, "
                                          "PRIMARY KEY (chat_id, user_id)) WITHOUT ROWID";
// The grouping gives one row per chat and sender, so a plain INSERT cannot meet the primary key
// twice in a table that was just created. createFilledOnce sees to it that this runs on an empty
// table.
const char kBackfillMessageSenderCounts[] = "INSERT INTO message_sender_counts (chat_id, user_id, message_count) "
                                            "SELECT chat_id, user_id, COUNT(*) FROM messages GROUP BY chat_id, user_id";
// A row that is not stored (a duplicate the guard ignores) fires no AFTER trigger.
const char kMessageCountInsertTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_messages_count_insert AFTER INSERT ON messages "
    "BEGIN "
    "INSERT INTO message_sender_counts (chat_id, user_id, message_count) "
    "VALUES (NEW.chat_id, NEW.user_id, 1) "
    "ON CONFLICT (chat_id, user_id) DO UPDATE SET message_count = message_count + 1; "
    "END";
// Lowers the sender's count and drops the row when nothing is left, so that the number of rows
// stays the number of senders with stored messages. A count of 1 goes to 0 and the row is deleted.
const char kMessageCountDeleteTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_messages_count_delete AFTER DELETE ON messages "
    "BEGIN "
    "UPDATE message_sender_counts SET message_count = message_count - 1 "
    "WHERE chat_id = OLD.chat_id AND user_id = OLD.user_id; "
    "DELETE FROM message_sender_counts "
    "WHERE chat_id = OLD.chat_id AND user_id = OLD.user_id AND message_count <= 0; "
    "END";
// Moves one message from the old sender or chat to the new one. With 3 messages under the old pair
// and none under the new, the result is 2 and a new row with 1. IS NOT compares NULLs as values
// too, and an update that sets the same pair again is passed over by the WHEN.
const char kMessageCountUpdateTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_messages_count_update AFTER UPDATE OF chat_id, user_id "
    "ON messages WHEN OLD.chat_id IS NOT NEW.chat_id OR OLD.user_id IS NOT NEW.user_id "
    "BEGIN "
    "UPDATE message_sender_counts SET message_count = message_count - 1 "
    "WHERE chat_id = OLD.chat_id AND user_id = OLD.user_id; "
    "DELETE FROM message_sender_counts "
    "WHERE chat_id = OLD.chat_id AND user_id = OLD.user_id AND message_count <= 0; "
    "INSERT INTO message_sender_counts (chat_id, user_id, message_count) "
    "VALUES (NEW.chat_id, NEW.user_id, 1) "
    "ON CONFLICT (chat_id, user_id) DO UPDATE SET message_count = message_count + 1; "
    "END";
// A group's messages by time, with the sender, so that the per-day chart and today's figures
// count a range of one index instead of reading the group's rows.
const char kMessagesChatTimeIndex[] =
    "CREATE INDEX IF NOT EXISTS idx_messages_chat_time ON messages(chat_id, sent_at, user_id)";

// The unique pair means that a channel can be required once per group, while the same channel may
// be required by several groups.
const char kCreateRequiredChannels[] = "CREATE TABLE IF NOT EXISTS required_channels ("
                                       "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                       "group_chat_id TEXT NOT NULL, channel_chat_id TEXT NOT NULL, "
                                       "channel_title TEXT DEFAULT '', "
                                       "created_at INTEGER DEFAULT " NOW ", "
                                       "UNIQUE(group_chat_id, channel_chat_id))";

// The trigger word is not unique within a group. created_at and then id give the order in which
// Schedules reads the rules.
const char kCreateAutoResponses[] = "CREATE TABLE IF NOT EXISTS auto_responses ("
                                    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                    "group_chat_id TEXT NOT NULL, trigger_word TEXT NOT NULL, response TEXT NOT NULL, "
                                    "is_exact INTEGER DEFAULT 0, "
                                    "created_at INTEGER DEFAULT " NOW ")";

const char kCreateCustomCommands[] = "CREATE TABLE IF NOT EXISTS custom_commands ("
                                     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                     "group_chat_id TEXT NOT NULL, command TEXT NOT NULL, response TEXT NOT NULL, "
                                     "admin_only INTEGER DEFAULT 0, "
                                     "created_at INTEGER DEFAULT " NOW ")";

const char kCreateKnownUsers[] = "CREATE TABLE IF NOT EXISTS known_users ("
                                 "chat_id TEXT NOT NULL, user_id TEXT NOT NULL, "
                                 "first_seen INTEGER DEFAULT " NOW ", "
                                 "PRIMARY KEY (chat_id, user_id))";

// Each row is one observed change from previous_status to current_status. The slot and summary
// tables below are derived from this one, so a change to these columns reaches their backfills and
// triggers as well.
const char kCreateMembershipHistory[] = "CREATE TABLE IF NOT EXISTS membership_status_history ("
                                        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                        "chat_id TEXT NOT NULL, user_id TEXT NOT NULL, "
                                        "previous_status TEXT DEFAULT '', current_status TEXT NOT NULL, "
                                        "observed_at INTEGER NOT NULL DEFAULT " NOW ")";
// Finds one member's transitions in one group, newest first, without sorting.
const char kMembershipLookupIndex[] = "CREATE INDEX IF NOT EXISTS idx_membership_history_lookup "
                                      "ON membership_status_history(chat_id, user_id, observed_at DESC)";
const char kMembershipChatTimeIndex[] = "CREATE INDEX IF NOT EXISTS idx_membership_history_chat_time "
                                        "ON membership_status_history(chat_id, observed_at DESC, id DESC)";
// Every column the membership analytics read, so that their scans of a group's transitions
// over a period read the index alone instead of looking up each row in the table.
const char kMembershipChatTimeCoveringIndex[] =
    "CREATE INDEX IF NOT EXISTS idx_membership_history_chat_time_statuses "
    "ON membership_status_history(chat_id, observed_at, current_status, previous_status, user_id)";

// A group's transitions counted per slot, kept by the triggers below in the transaction of
// each write to the history, so that the dashboard's counters, trend and comparisons add up
// a few thousand slots instead of classifying every transition.
const char kCreateMembershipSlots[] =
    "CREATE TABLE IF NOT EXISTS membership_status_slots ("
    "chat_id TEXT NOT NULL, slot INTEGER NOT NULL, "
    "left_count INTEGER NOT NULL DEFAULT 0, kicked_count INTEGER NOT NULL DEFAULT 0, "
    "rejoined_count INTEGER NOT NULL DEFAULT 0, total_count INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (chat_id, slot)) WITHOUT ROWID";
// The MEMBERSHIP macros take a column prefix: empty here, NEW. or OLD. in the triggers, so that
// all of them classify a transition by the same rule. GROUP BY 1, 2 means the first two result
// columns, the chat and the slot. A changed rule does not recount a file that already has the
// table, since this runs once and its triggers are not replaced.
const char kBackfillMembershipSlots[] =
    "INSERT INTO membership_status_slots "
    "(chat_id, slot, left_count, kicked_count, rejoined_count, total_count) "
    "SELECT chat_id, " MEMBERSHIP_SLOT("") ", SUM(" MEMBERSHIP_LEFT(
        "") "), "
            "SUM(" MEMBERSHIP_KICKED("") "), SUM(" MEMBERSHIP_REJOIN("") "), COUNT(*) "
                                                                         "FROM membership_status_history GROUP BY 1, 2";
// Adds one transition to its slot. The VALUES hold what this single row contributes to each
// counter; if the slot already exists, the conflict branch adds the same values, reached through
// excluded. The trailing semicolon lets the macro stand next to another one in a trigger body.
#define ADD_SLOT_COUNTS(row)                                                                                           \
    "INSERT INTO membership_status_slots "                                                                             \
    "(chat_id, slot, left_count, kicked_count, rejoined_count, total_count) "                                          \
    "VALUES (" row "chat_id, " MEMBERSHIP_SLOT(row) ", " MEMBERSHIP_LEFT(row) ", " MEMBERSHIP_KICKED(                  \
        row) ", " MEMBERSHIP_REJOIN(row) ", 1) "                                                                       \
                                         "ON CONFLICT (chat_id, slot) DO UPDATE SET "                                  \
                                         "left_count = left_count + excluded.left_count, "                             \
                                         "kicked_count = kicked_count + excluded.kicked_count, "                       \
                                         "rejoined_count = rejoined_count + excluded.rejoined_count, "                 \
                                         "total_count = total_count + 1; "
// Takes away exactly what ADD_SLOT_COUNTS added for the same row, then drops the slot once it
// counts no transition. Both macros must change together, or the counters drift apart from the
// history.
#define REMOVE_SLOT_COUNTS(row)                                                                                        \
    "UPDATE membership_status_slots SET "                                                                              \
    "left_count = left_count - " MEMBERSHIP_LEFT(                                                                      \
        row) ", "                                                                                                      \
             "kicked_count = kicked_count - " MEMBERSHIP_KICKED(                                                       \
                 row) ", "                                                                                             \
                      "rejoined_count = rejoined_count - " MEMBERSHIP_REJOIN(                                          \
                          row) ", "                                                                                    \
                               "total_count = total_count - 1 "                                                        \
                               "WHERE chat_id = " row "chat_id AND slot = " MEMBERSHIP_SLOT(                           \
                                   row) "; "                                                                           \
                                        "DELETE FROM membership_status_slots WHERE chat_id = " row "chat_id "          \
                                        "AND slot = " MEMBERSHIP_SLOT(row) " AND total_count <= 0; "
const char kMembershipSlotsInsertTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_membership_slots_insert "
    "AFTER INSERT ON membership_status_history BEGIN " ADD_SLOT_COUNTS("NEW.") "END";
// Uses the OLD values, since the deleted row has no others. Without it the slots would go on
// counting transitions that were removed from the history.
const char kMembershipSlotsDeleteTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_membership_slots_delete "
    "AFTER DELETE ON membership_status_history BEGIN " REMOVE_SLOT_COUNTS("OLD.") "END";
// Takes the old values out first and then puts the new ones in, which also works within one slot:
// a total of 1 drops to 0, the slot is deleted, and the second half inserts it again with 1.
// user_id is not among the watched columns because the slots do not depend on it.
const char kMembershipSlotsUpdateTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_membership_slots_update "
    "AFTER UPDATE OF chat_id, previous_status, current_status, observed_at "
    "ON membership_status_history BEGIN " REMOVE_SLOT_COUNTS("OLD.") ADD_SLOT_COUNTS("NEW.") "END";
#undef ADD_SLOT_COUNTS
#undef REMOVE_SLOT_COUNTS

// One row per member with transitions in a group: their number, departures, returns and
// latest time, and the member's names and latest status as the membership report shows them
// beside every transition. Kept by the triggers below in the transaction of each write to the
// history, the users and the group members, so that a report row is one look-up instead of
// three, and a period holding most of a group's history is tallied from the transitions
// outside it. The name and status columns have no type, so that they hold a value as its
// source holds it.
const char kCreateMembershipMemberSummary[] =
    "CREATE TABLE IF NOT EXISTS membership_member_summary ("
    "chat_id TEXT NOT NULL, user_id TEXT NOT NULL, "
    "transition_count INTEGER NOT NULL DEFAULT 0, departure_count INTEGER NOT NULL DEFAULT 0, "
    "rejoined_count INTEGER NOT NULL DEFAULT 0, last_at INTEGER NOT NULL DEFAULT 0, "
    "first_name NOT NULL DEFAULT '', last_name NOT NULL DEFAULT '', "
    "latest_status NOT NULL DEFAULT '', "
    "PRIMARY KEY (chat_id, user_id)) WITHOUT ROWID";
// The triggers on users update by user_id alone, which the primary key cannot serve because it
// begins with chat_id. Without this index each changed name would scan the whole summary.
const char kMembershipMemberSummaryUserIndex[] = "CREATE INDEX IF NOT EXISTS idx_membership_member_summary_user "
                                                 "ON membership_member_summary(user_id)";
// COALESCE covers both a user without a row and a row whose name is NULL, as the summary's columns
// accept no NULL.
#define SUMMARY_FIRST_NAME(user) "COALESCE((SELECT first_name FROM users WHERE user_id = " user "), '')"
#define SUMMARY_LAST_NAME(user) "COALESCE((SELECT last_name FROM users WHERE user_id = " user "), '')"
// rubika_status is not in the creating statement of group_members but comes from kColumnAdditions,
// which is why the summary is built after migrateSchema.
#define SUMMARY_STATUS(chat, user)                                                                                     \
    "COALESCE((SELECT rubika_status FROM group_members WHERE chat_id = " chat " AND user_id = " user "), '')"
// One if the transition is a leave or a kick, so a departure counts once. The outer parentheses
// matter: in "departure_count - a OR b" the minus would bind first and the result would be a truth
// value instead of a count.
#define SUMMARY_DEPARTED(row) "(" MEMBERSHIP_LEFT(row) " OR " MEMBERSHIP_KICKED(row) ")"
// The look-ups need the alias h: inside a subquery on users a bare user_id would mean that table's
// own column, and the condition would hold for each user instead of the one being summarised.
const char kBackfillMembershipMemberSummary[] =
    "INSERT INTO membership_member_summary (chat_id, user_id, transition_count, departure_count, "
    "rejoined_count, last_at, first_name, last_name, latest_status) "
    "SELECT chat_id, user_id, COUNT(*), SUM(" SUMMARY_DEPARTED("") "), SUM(" MEMBERSHIP_REJOIN("") "), MAX(observed_at), " SUMMARY_FIRST_NAME(
        "h.user_id") ", " SUMMARY_LAST_NAME("h.user_id") ", " SUMMARY_STATUS("h.chat_id",
                                                                             "h.user_id") " FROM membership_status_history h GROUP BY chat_id, user_id";
// A member's first transition creates the row and looks up names and status. Later ones raise the
// counts and leave names and status alone, as the triggers on users and group_members keep those
// current. The two-argument MAX keeps the latest time when an older transition arrives late: 500
// stays 500 after one observed at 300.
#define ADD_SUMMARY_TRANSITION(row)                                                                                       \
    "INSERT INTO membership_member_summary (chat_id, user_id, transition_count, "                                         \
    "departure_count, rejoined_count, last_at, first_name, last_name, latest_status) "                                    \
    "VALUES (" row "chat_id, " row "user_id, 1, " SUMMARY_DEPARTED(row) ", " MEMBERSHIP_REJOIN(                           \
        row) ", " row                                                                                                     \
             "observed_at, " SUMMARY_FIRST_NAME(row "user_id") ", " SUMMARY_LAST_NAME(row "user_id") ", " SUMMARY_STATUS( \
                 row "chat_id", row                                                                                       \
                 "user_id") ") "                                                                                          \
                            "ON CONFLICT (chat_id, user_id) DO UPDATE SET transition_count = transition_count + 1, "      \
                            "departure_count = departure_count + excluded.departure_count, "                              \
                            "rejoined_count = rejoined_count + excluded.rejoined_count, "                                 \
                            "last_at = MAX(last_at, excluded.last_at); "
// The latest time is read again from the member's remaining transitions.
#define REMOVE_SUMMARY_TRANSITION(row)                                                                                 \
    "UPDATE membership_member_summary SET transition_count = transition_count - 1, "                                   \
    "departure_count = departure_count - " SUMMARY_DEPARTED(                                                           \
        row) ", "                                                                                                      \
             "rejoined_count = rejoined_count - " MEMBERSHIP_REJOIN(                                                   \
                 row) ", "                                                                                             \
                      "last_at = COALESCE((SELECT MAX(observed_at) FROM membership_status_history "                    \
                      "  WHERE chat_id = " row "chat_id AND user_id = " row "user_id), 0) "                            \
                      "WHERE chat_id = " row "chat_id AND user_id = " row "user_id; "                                  \
                      "DELETE FROM membership_member_summary WHERE chat_id = " row "chat_id "                          \
                      "AND user_id = " row "user_id AND transition_count <= 0; "
// Reaches the user's rows in all groups at once. A user without transitions has no summary row,
// and then nothing changes.
#define SET_SUMMARY_NAMES(user, first, last)                                                                           \
    "UPDATE membership_member_summary SET first_name = " first ", last_name = " last " WHERE user_id = " user "; "
// The status belongs to one membership, so this needs the chat as well as the user and touches at
// most one row.
#define SET_SUMMARY_STATUS(chat, user, status)                                                                         \
    "UPDATE membership_member_summary SET latest_status = " status " WHERE chat_id = " chat " AND user_id = " user "; "
// Needs the history row's NEW values alone; the names and the status are read from the other two
// tables while the trigger runs.
const char kSummaryHistoryInsertTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_member_summary_history_insert "
    "AFTER INSERT ON membership_status_history BEGIN " ADD_SUMMARY_TRANSITION("NEW.") "END";
// Runs after the deletion, so the search for the latest time no longer sees the removed row. If it
// was the member's last transition, the time falls back to 0 and the row is deleted right after.
const char kSummaryHistoryDeleteTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_member_summary_history_delete "
    "AFTER DELETE ON membership_status_history BEGIN " REMOVE_SUMMARY_TRANSITION("OLD.") "END";
// The history already holds the new values when this runs. With transitions at 100 and 200,
// changing 200 to 50 makes the first half read 100 as the latest; the second half then compares
// 100 with 50 and keeps 100, and the count goes from 2 to 1 and back to 2. The order matters for a
// member with one transition, whose row is deleted and then made anew.
const char kSummaryHistoryUpdateTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_member_summary_history_update "
    "AFTER UPDATE OF chat_id, user_id, previous_status, current_status, observed_at "
    "ON membership_status_history "
    "BEGIN " REMOVE_SUMMARY_TRANSITION("OLD.") ADD_SUMMARY_TRANSITION("NEW.") "END";
// Covers a user whose row is stored after transitions were already observed: the summary held
// empty names until then.
const char kSummaryUserInsertTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_member_summary_user_insert AFTER INSERT ON users "
    "BEGIN " SET_SUMMARY_NAMES("NEW.user_id", "COALESCE(NEW.first_name, '')", "COALESCE(NEW.last_name, '')") "END";
// Leaves the same empty names that a fresh look-up would give for a user without a row.
const char kSummaryUserDeleteTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_member_summary_user_delete AFTER DELETE ON users "
    "BEGIN " SET_SUMMARY_NAMES("OLD.user_id", "''", "''") "END";
// Clears the names under the old id and then sets them under the new one. For an unchanged id both
// updates hit the same rows, so the reverse order would leave the names empty. The WHEN skips
// writes that change none of the three values.
const char kSummaryUserUpdateTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_member_summary_user_update "
    "AFTER UPDATE OF user_id, first_name, last_name ON users "
    "WHEN OLD.user_id IS NOT NEW.user_id OR OLD.first_name IS NOT NEW.first_name "
    "OR OLD.last_name IS NOT NEW.last_name "
    "BEGIN " SET_SUMMARY_NAMES("OLD.user_id", "''", "''")
        SET_SUMMARY_NAMES("NEW.user_id", "COALESCE(NEW.first_name, '')", "COALESCE(NEW.last_name, '')") "END";
// The counterpart of the user insert trigger for the status: a member row that comes after the
// transitions fills in what was empty.
const char kSummaryMemberInsertTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_member_summary_member_insert AFTER INSERT ON group_members "
    "BEGIN " SET_SUMMARY_STATUS("NEW.chat_id", "NEW.user_id", "COALESCE(NEW.rubika_status, '')") "END";
// The counts and the latest time stay, because the transitions are still in the history; the
// status alone is emptied.
const char kSummaryMemberDeleteTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_member_summary_member_delete AFTER DELETE ON group_members "
    "BEGIN " SET_SUMMARY_STATUS("OLD.chat_id", "OLD.user_id", "''") "END";
// Clear first, set second, for the same reason as with the names: when chat and user stay the
// same, both statements address one row. Other updates of a member, such as a new role or mute
// time, do not fire it.
const char kSummaryMemberUpdateTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS trg_member_summary_member_update "
    "AFTER UPDATE OF chat_id, user_id, rubika_status ON group_members "
    "WHEN OLD.chat_id IS NOT NEW.chat_id OR OLD.user_id IS NOT NEW.user_id "
    "OR OLD.rubika_status IS NOT NEW.rubika_status "
    "BEGIN " SET_SUMMARY_STATUS("OLD.chat_id", "OLD.user_id", "''")
        SET_SUMMARY_STATUS("NEW.chat_id", "NEW.user_id", "COALESCE(NEW.rubika_status, '')") "END";
#undef SUMMARY_FIRST_NAME
#undef SUMMARY_LAST_NAME
#undef SUMMARY_STATUS
#undef SUMMARY_DEPARTED
#undef ADD_SUMMARY_TRANSITION
#undef REMOVE_SUMMARY_TRANSITION
#undef SET_SUMMARY_NAMES
#undef SET_SUMMARY_STATUS

// A row starts as 'pending' with last_sent_at 0. Schedules::markScheduledSent either moves
// scheduled_at forward or sets the status to 'sent'.
const char kCreateScheduledMessages[] =
    "CREATE TABLE IF NOT EXISTS scheduled_messages ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "chat_id TEXT NOT NULL, text TEXT NOT NULL, scheduled_at INTEGER NOT NULL, "
    "recurring_type TEXT DEFAULT 'once', recurring_value INTEGER DEFAULT 0, "
    "label TEXT DEFAULT '', status TEXT DEFAULT 'pending', last_sent_at INTEGER DEFAULT 0, "
    "created_at INTEGER DEFAULT " NOW ")";
// Fits the check for due messages: equality on status, then a range on scheduled_at, so the sent
// rows that pile up in the table are not read.
const char kScheduledPendingIndex[] =
    "CREATE INDEX IF NOT EXISTS idx_scheduled_pending_due ON scheduled_messages(status, scheduled_at)";
// Lists one member's warnings in a group from the newest back without a sort.
const char kWarningsTimeIndex[] = "CREATE INDEX IF NOT EXISTS idx_warnings_chat_user_time "
                                  "ON warnings_log(chat_id, user_id, created_at DESC)";

// participants and winners start as an empty JSON array in text form, so that a new row can be
// parsed like a filled one.
const char kCreateGiveaways[] =
    "CREATE TABLE IF NOT EXISTS giveaways ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "chat_id TEXT NOT NULL, title TEXT NOT NULL, prize TEXT NOT NULL, ends_at INTEGER NOT NULL, "
    "status TEXT DEFAULT 'active', winner_count INTEGER DEFAULT 1, "
    "participants TEXT DEFAULT '[]', winners TEXT DEFAULT '[]', "
    "created_at INTEGER DEFAULT " NOW ")";

// selection_mode and winner_count are also columns of this table; they come from kColumnAdditions.
const char kCreateQuizzes[] =
    "CREATE TABLE IF NOT EXISTS quizzes ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "chat_id TEXT NOT NULL, title TEXT NOT NULL, question TEXT NOT NULL, answer TEXT NOT NULL, "
    "prize TEXT DEFAULT '', xp_reward INTEGER DEFAULT 50, ends_at INTEGER NOT NULL, "
    "status TEXT DEFAULT 'active', winner_id TEXT DEFAULT '', winner_name TEXT DEFAULT '', "
    "answered_at INTEGER DEFAULT 0, "
    "created_at INTEGER DEFAULT " NOW ")";

// No unique key covers quiz and user, so the table itself accepts a second correct answer from the
// same user. The index on that pair in kSpeedIndexes is not unique either.
const char kCreateQuizCorrectAnswers[] = "CREATE TABLE IF NOT EXISTS quiz_correct_answers ("
                                         "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                         "quiz_id INTEGER NOT NULL, user_id TEXT NOT NULL, user_name TEXT DEFAULT '', "
                                         "answered_at INTEGER DEFAULT " NOW ")";

// source falls back to 'app' when the writer names none. The index below serves a group's entries
// in order of time.
const char kCreateAuditLog[] = "CREATE TABLE IF NOT EXISTS audit_log ("
                               "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "chat_id TEXT NOT NULL, action TEXT NOT NULL, "
                               "target_id TEXT DEFAULT '', target_name TEXT DEFAULT '', details TEXT DEFAULT '', "
                               "source TEXT DEFAULT 'app', "
                               "created_at INTEGER DEFAULT " NOW ")";
const char kAuditChatIndex[] = "CREATE INDEX IF NOT EXISTS idx_audit_chat ON audit_log(chat_id, created_at)";

// A general store of text values by key; the primary key leaves one value per key.
const char kCreateBotState[] = "CREATE TABLE IF NOT EXISTS bot_state (key TEXT PRIMARY KEY, value TEXT)";

#undef NOW

// One column that came after its table's creating statement. The entry is used in two ways,
// spliced into CREATE TABLE by withAddedColumns and run as ALTER TABLE by migrateSchema, so its
// definition must be valid in both.
struct ColumnAddition
{
    const char *table;
    // Compared with the columns a table already has, so it must be spelled as the first word of
    // the definition. Were they to differ, the column would seem to be lacking at each opening and
    // adding it again would fail.
    const char *column;
    // Begins with the column name. A NOT NULL column needs a default other than NULL here, because
    // SQLite refuses to add one to an existing table without it.
    const char *definition;
};

// In this order; a file made by an older build gains what it lacks.
const ColumnAddition kColumnAdditions[] = {
    {"users", "second_title", "second_title TEXT DEFAULT ''"},
    {"groups", "spokesperson_id", "spokesperson_id TEXT DEFAULT ''"},
    {"groups", "spokesperson_active", "spokesperson_active INTEGER DEFAULT 0"},
    {"groups", "welcome_enabled", "welcome_enabled INTEGER DEFAULT 0"},
    {"groups", "welcome_text", "welcome_text TEXT DEFAULT ''"},
    {"groups", "goodbye_enabled", "goodbye_enabled INTEGER DEFAULT 0"},
    {"groups", "goodbye_text", "goodbye_text TEXT DEFAULT ''"},
    {"groups", "night_mode_enabled", "night_mode_enabled INTEGER DEFAULT 0"},
    {"groups", "night_start_hour", "night_start_hour INTEGER DEFAULT 0"},
    {"groups", "night_end_hour", "night_end_hour INTEGER DEFAULT 8"},
    {"groups", "service_messages_enabled", "service_messages_enabled INTEGER DEFAULT 1"},
    {"groups", "duplicate_enabled", "duplicate_enabled INTEGER DEFAULT 0"},
    {"groups", "duplicate_count", "duplicate_count INTEGER DEFAULT 3"},
    {"groups", "duplicate_window", "duplicate_window INTEGER DEFAULT 10"},
    {"groups", "suspicious_enabled", "suspicious_enabled INTEGER DEFAULT 0"},
    {"groups", "suspicious_count", "suspicious_count INTEGER DEFAULT 10"},
    {"groups", "suspicious_window", "suspicious_window INTEGER DEFAULT 10"},
    {"users", "avatar_url", "avatar_url TEXT DEFAULT ''"},
    {"users", "username", "username TEXT DEFAULT ''"},
    {"groups", "force_join_enabled", "force_join_enabled INTEGER DEFAULT 0"},
    {"groups", "force_join_text", "force_join_text TEXT DEFAULT ''"},
    {"groups", "antiflood_enabled", "antiflood_enabled INTEGER DEFAULT 0"},
    {"groups", "antiflood_max", "antiflood_max INTEGER DEFAULT 5"},
    {"groups", "antiflood_window", "antiflood_window INTEGER DEFAULT 3"},
    {"groups", "antiflood_mute_duration", "antiflood_mute_duration INTEGER DEFAULT 600"},
    {"groups", "antiflood_action", "antiflood_action TEXT DEFAULT 'warn_then_mute'"},
    {"groups", "antiforward_enabled", "antiforward_enabled INTEGER DEFAULT 0"},
    {"groups", "antilink_enabled", "antilink_enabled INTEGER DEFAULT 0"},
    {"groups", "antilink_action", "antilink_action TEXT DEFAULT 'delete_warn'"},
    {"groups", "exempt_admins", "exempt_admins INTEGER DEFAULT 1"},
    {"group_members", "rubika_status", "rubika_status TEXT DEFAULT ''"},
    {"group_members", "last_synced_at", "last_synced_at INTEGER NOT NULL DEFAULT 0"},
    {"group_members", "role_before_mute", "role_before_mute TEXT NOT NULL DEFAULT ''"},
    {"group_members", "role_before_ban", "role_before_ban TEXT NOT NULL DEFAULT ''"},
    {"groups", "daily_report_enabled", "daily_report_enabled INTEGER DEFAULT 0"},
    {"groups", "daily_report_hour", "daily_report_hour INTEGER DEFAULT 21"},
    {"groups", "daily_report_minute", "daily_report_minute INTEGER DEFAULT 0"},
    {"users", "xp", "xp INTEGER DEFAULT 0"},
    {"users", "level", "level INTEGER DEFAULT 1"},
    {"groups", "xp_enabled", "xp_enabled INTEGER DEFAULT 1"},
    {"groups", "xp_per_message", "xp_per_message INTEGER DEFAULT 5"},
    {"groups", "xp_cooldown", "xp_cooldown INTEGER DEFAULT 60"},
    {"users", "last_checkin", "last_checkin INTEGER DEFAULT 0"},
    {"users", "checkin_streak", "checkin_streak INTEGER DEFAULT 0"},
    {"groups", "checkin_enabled", "checkin_enabled INTEGER DEFAULT 1"},
    {"groups", "checkin_base_xp", "checkin_base_xp INTEGER DEFAULT 100"},
    {"quizzes", "selection_mode", "selection_mode TEXT DEFAULT 'first'"},
    {"quizzes", "winner_count", "winner_count INTEGER DEFAULT 1"},
};
// Makes the build stop when an entry is added or lost without this number being changed too.
static_assert(std::size(kColumnAdditions) == 48);

// Fatal ends createTables with an error to the user. Tolerated is logged and passed over, and is
// used for indexes without which the queries still give the same results.
enum class OnFailure { Fatal, Tolerated };

// Holds bare pointers, so the text behind sql must live until the step has run.
struct SchemaStatement
{
    const char *sql;
    OnFailure onFailure;
    // For a fatal step the prefix of the Persian message, for a tolerated one the log text.
    const char *message;
};

// A table's creating statement for a new file, with the table's columns of kColumnAdditions that
// it lacks in it: written where SQLite's ALTER TABLE ... ADD COLUMN writes them (after the last
// column, before the table's own constraints), so that the file's schema reads as an older
// file's after it gained them, without the whole schema read again for every column added.
QByteArray withAddedColumns(const QByteArray &create)
{
    static const QByteArray kHead = "CREATE TABLE IF NOT EXISTS ";
    // Indexes and triggers pass through here as well and are returned unchanged.
    if (!create.startsWith(kHead))
        return create;
    // The table name is the word after the prefix, up to the next space: "groups" from "CREATE
    // TABLE IF NOT EXISTS groups (". A statement without a space before its parenthesis would not
    // be read correctly.
    const QByteArray table = create.mid(kHead.size(), create.indexOf(' ', kHead.size()) - kHead.size());
    // The columns the statement names, and where its last one ends: at the comma before the
    // table's first constraint or at its closing parenthesis, outside quotes and the columns'
    // own parentheses.
    QList<QByteArray> named;
    // Stays -1 until the end of the columns is found, which also ends the loop.
    qsizetype lastColumnEnd = -1;
    int depth = 0;
    char quote = 0;
    qsizetype pieceStart = create.indexOf('(') + 1;
    // Starts on the opening parenthesis itself, so that depth becomes 1 within the column list.
    // Without any parenthesis indexOf gives -1, the start is -1 as well and the loop does not run.
    for (qsizetype i = pieceStart - 1; i >= 0 && i < create.size() && lastColumnEnd < 0; ++i) {
        const char c = create.at(i);
        // Within quotes nothing but the closing quote counts. An empty default '' opens and closes
        // at once, and a doubled quote inside a string closes and reopens it, so both come out
        // right.
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            // For the default "(strftime('%s','now'))" depth goes 2, 3, 2, 1. The comma between
            // its arguments is met at depth 3 and therefore does not end the column.
            ++depth;
        } else if ((c == ')' && --depth == 0) || (c == ',' && depth == 1)) {
            // A piece is the text between two commas at depth 1, or between the last such comma
            // and the closing parenthesis.
            const QByteArray piece = create.mid(pieceStart, i - pieceStart).trimmed();
            // The first word tells a column from a table constraint. UNIQUE and CHECK are matched
            // by their beginning because a parenthesis may follow without a space: in
            // required_channels the word is "UNIQUE(group_chat_id,".
            const QByteArray word = piece.left(piece.indexOf(' ')).toUpper();
            if (word == "PRIMARY" || word == "FOREIGN" || word.startsWith("UNIQUE") || word.startsWith("CHECK") ||
                word == "CONSTRAINT") {
                // One before the piece is the comma that leads to the constraint. New columns are
                // inserted in front of that comma, so the constraint keeps its own separator.
                lastColumnEnd = pieceStart - 1;
            } else {
                // Remembered so that a column already in the statement is not added twice.
                named.append(piece.left(piece.indexOf(' ')));
                // A closing parenthesis after a column means that the table has no constraints of
                // its own, and the columns end right here.
                if (c == ')')
                    lastColumnEnd = i;
            }
            pieceStart = i + 1;
        }
    }
    QByteArray added;
    // Keeps the order of kColumnAdditions. The groups statement already names welcome_text, for
    // example, so that entry is skipped there, while spokesperson_id is appended.
    for (const ColumnAddition &addition : kColumnAdditions) {
        if (table == addition.table && !named.contains(addition.column))
            added += QByteArray(", ") + addition.definition;
    }
    // Also the way out when the end of the columns was not found: the statement then runs as
    // written, and migrateSchema adds what is lacking.
    if (added.isEmpty() || lastColumnEnd < 0)
        return create;
    // Each added piece brings its leading comma, so the text fits between the last column and what
    // follows it, be that a constraint or the closing parenthesis.
    return create.left(lastColumnEnd) + added + create.mid(lastColumnEnd);
}

} // namespace

namespace {

// Indexes that only make the bot-side queries fast; a missing one costs speed, not results.
const char *const kSpeedIndexes[] = {
    // The duplicate guard of every message insert looks the pair up without the condition of
    // the partial unique index; without this one it reads all of the group's messages.
    "CREATE INDEX IF NOT EXISTS idx_messages_chat_message ON messages(chat_id, message_id)",
    // One group's messages by time (daily report, daily chart, recent message ids) is the
    // chat-and-time index of the main schema, which also carries the sender.
    // Totals, leaderboards and member listings: one group's senders without the table.
    "CREATE INDEX IF NOT EXISTS idx_messages_chat_user ON messages(chat_id, user_id)",
    // Quiz answers by quiz and user.
    "CREATE INDEX IF NOT EXISTS idx_quiz_correct_answers_quiz ON quiz_correct_answers(quiz_id, "
    "user_id)",
    // Active giveaways and quizzes of a group.
    "CREATE INDEX IF NOT EXISTS idx_giveaways_chat_status ON giveaways(chat_id, status)",
    "CREATE INDEX IF NOT EXISTS idx_quizzes_chat_status ON quizzes(chat_id, status)",
    // Warnings of a group by time (daily report, warning lists).
    "CREATE INDEX IF NOT EXISTS idx_warnings_chat_time ON warnings_log(chat_id, created_at)",
    // A group's people by name (the members page, its export): read in name order, without
    // sorting every member's row on each reload.
    "CREATE INDEX IF NOT EXISTS idx_users_first_name ON users(first_name)",
};

} // namespace

// Takes effect at the next createTables; nullptr switches the step off.
void Schema::setShopSchemaStep(Step step)
{
    g_shopSchemaStep = step;
}

// Replaces the whole list instead of adding to it.
void Schema::setLaterSchemaSteps(const QList<Step> &steps)
{
    g_laterSchemaSteps = steps;
}

QList<Schema::Step> Schema::laterSchemaSteps()
{
    return g_laterSchemaSteps;
}

// Returns false at the first fatal failure, after an errorOccurred. There is no transaction around
// the whole run, so what was created before a failure stays. The next opening then finds the
// groups table, takes the file as an existing one and carries on, since the steps skip what is
// already there.
bool Schema::createTables()
{
    // A file from a newer build may hold what this one does not know; running the older
    // steps on it could undo what the newer build relies on, so it is refused untouched.
    qint64 storedVersion = 0;
    {
        // The inner scope destroys this query, and with it the open read, before the first
        // statement changes the schema.
        QSqlQuery version(m_db);
        if (!version.exec(QStringLiteral("PRAGMA user_version")) || !version.next()) {
            emit errorOccurred(QStringLiteral("خواندن نسخه ساختار دیتابیس ناموفق بود: ") + version.lastError().text());
            return false;
        }
        storedVersion = version.value(0).toLongLong();
    }
    // An equal version goes on through all the steps. A file that never had a version recorded
    // reads as 0 and is not refused.
    if (storedVersion > kCoreSchemaVersion) {
        emit errorOccurred(QStringLiteral("نسخه ساختار دیتابیس (%1) از نسخه این برنامه (%2) جدیدتر است؛ "
                                          "از اجرای مهاجرت جلوگیری شد.")
                               .arg(storedVersion)
                               .arg(kCoreSchemaVersion));
        return false;
    }

    // A new file: none of the core tables is there yet.
    const bool newFile = storedVersion == 0 && m_context.columnNames(QStringLiteral("groups")).isEmpty();
    // Runs one step and tells whether createTables may go on, so a tolerated failure returns true
    // too. In a new file the creating statements carry their added columns from the start; in an
    // existing file they run as written and do nothing to a table that is already there.
    const auto run = [this, newFile](const SchemaStatement &step) {
        QSqlQuery query(m_db);
        if (query.exec(QString::fromUtf8(newFile ? withAddedColumns(step.sql) : QByteArray(step.sql))))
            return true;
        if (step.onFailure == OnFailure::Tolerated) {
            qWarning().noquote() << step.message << query.lastError().text();
            return true;
        }
        emit errorOccurred(QString::fromUtf8(step.message) + query.lastError().text());
        return false;
    };

    // Kept in a local variable because the array below stores a pointer into it, which must stay
    // valid until the loop is done.
    const QByteArray createGroups =
        QByteArray(kCreateGroupsHead) + Locks::columnDefinitions().toLatin1() + kCreateGroupsTail;
    // Each table comes before its own indexes and triggers. messages and warnings_log must be
    // complete here, as the counters created next are filled from them. The duplicate trigger is
    // fatal while the unique index is not, since the trigger is what still guards a file on which
    // that index cannot be built.
    const SchemaStatement beforeCounters[] = {
        {createGroups.constData(), OnFailure::Fatal, "groups: "},
        {kCreateUsers, OnFailure::Fatal, "users: "},
        {kCreateXpCooldowns, OnFailure::Fatal, "xp_cooldowns: "},
        {kCreateGroupMembers, OnFailure::Fatal, "group_members: "},
        {kCreateMessages, OnFailure::Fatal, "messages: "},
        {kMessagesChatIndex, OnFailure::Tolerated, "[Database] Message chat index unavailable:"},
        {kMessagesUserIndex, OnFailure::Tolerated, "[Database] Message user index unavailable:"},
        {kMessagesUniqueIndex, OnFailure::Tolerated,
         "[Database] Could not create unique messages index; legacy duplicates may exist:"},
        {kMessagesDuplicateTrigger, OnFailure::Fatal, "messages duplicate guard: "},
        {kMessagesChatTimeIndex, OnFailure::Tolerated, "[Database] Message chat/time index unavailable:"},
        {kCreateWarningsLog, OnFailure::Fatal, "warnings_log: "},
    };
    for (const SchemaStatement &step : beforeCounters) {
        if (!run(step))
            return false;
    }

    if (!createWarningCounters() || !createMessageCounters())
        return false;

    // Can follow in one go because none of these is counted by the two counters above.
    // membership_status_history has to exist before createMembershipSlots reads it.
    const SchemaStatement afterCounters[] = {
        {kCreateRequiredChannels, OnFailure::Fatal, "required_channels: "},
        {kCreateAutoResponses, OnFailure::Fatal, "auto_responses: "},
        {kCreateCustomCommands, OnFailure::Fatal, "custom_commands: "},
        {kCreateKnownUsers, OnFailure::Fatal, "known_users: "},
        {kCreateMembershipHistory, OnFailure::Fatal, "membership_status_history: "},
        {kMembershipLookupIndex, OnFailure::Tolerated, "[Database] Membership history index unavailable:"},
        {kMembershipChatTimeIndex, OnFailure::Tolerated, "[Database] Membership chat/time index unavailable:"},
        {kMembershipChatTimeCoveringIndex, OnFailure::Tolerated,
         "[Database] Membership chat/time status index unavailable:"},
        {kCreateScheduledMessages, OnFailure::Fatal, "scheduled_messages: "},
        {kScheduledPendingIndex, OnFailure::Fatal, "scheduled_messages index: "},
        {kWarningsTimeIndex, OnFailure::Fatal, "warnings_log index: "},
        {kCreateGiveaways, OnFailure::Fatal, "giveaways: "},
        {kCreateQuizzes, OnFailure::Fatal, "quizzes: "},
        {kCreateQuizCorrectAnswers, OnFailure::Fatal, "quiz_correct_answers: "},
        {kCreateAuditLog, OnFailure::Fatal, "audit_log: "},
        {kAuditChatIndex, OnFailure::Tolerated, "[Database] Audit-log index unavailable:"},
        {kCreateBotState, OnFailure::Fatal, "bot_state: "},
    };
    for (const SchemaStatement &step : afterCounters) {
        if (!run(step))
            return false;
    }
    // Needs nothing beyond the columns in the history's creating statement, so unlike the member
    // summary it does not have to wait for migrateSchema.
    if (!createMembershipSlots())
        return false;

    // An older file gains the columns it lacks (a new file's tables were made with them).
    if (!migrateSchema())
        return false;
    // After the columns it copies exist on every file.
    if (!createMembershipMemberSummary())
        return false;
    // Comes after the base tables because its indexes refer to them.
    if (!ensureBotSideSchema())
        return false;

    // The step gets the same connection and finds the core tables complete. Its failure is fatal,
    // and its own error text is appended to the message.
    if (g_shopSchemaStep) {
        QString shopError;
        if (!g_shopSchemaStep(m_db, &shopError)) {
            emit errorOccurred(
                QStringLiteral("راه‌اندازی ساختار فروشگاه ناموفق بود: ") + shopError);
            return false;
        }
    }

    if (storedVersion < kCoreSchemaVersion) {
        QSqlQuery version(m_db);
        if (!version.exec(QStringLiteral("PRAGMA user_version = %1").arg(kCoreSchemaVersion)))
            qWarning().noquote() << "[Database] The schema version could not be recorded:"
                                 << version.lastError().text();
    }

    qDebug().noquote() << "✅ دیتابیس راه‌اندازی شد";
    return true;
}

// A table of kept counts is filled from the rows it counts only once, in the same transaction
// that creates it (with what keeps it current): filling it at every opening would count twice,
// or bring back counts the operator reset.
bool Schema::createFilledOnce(const char *table, std::initializer_list<const char *> statements)
{
    // Must be the name that the first of the statements creates, as the existence of this table is
    // the one sign that the filling was done.
    const QString name = QString::fromLatin1(table);
    // The probe lives in the if statement, so it is destroyed before the transaction begins.
    if (QSqlQuery probe(m_db);
        probe.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"))) {
        probe.addBindValue(name);
        // An existing table ends the work here, whatever the list holds. A trigger or index added
        // to a list later therefore does not reach a file that already has the table.
        if (probe.exec() && probe.next())
            return true;
    }
    // The error text is read by the caller before the rollback runs, so the rollback cannot
    // replace it.
    const auto fail = [this, &name](const QString &error) {
        m_db.rollback();
        emit errorOccurred(name + QStringLiteral(": ") + error);
        return false;
    };
    if (!m_db.transaction())
        return fail(m_db.lastError().text());
    QSqlQuery query(m_db);
    // The order of the list counts: the table has to come before the statement that fills it. A
    // failure undoes the table as well, so the next opening starts over with the filling instead
    // of finding a table that is half done.
    for (const char *statement : statements) {
        if (!query.exec(QString::fromUtf8(statement)))
            return fail(query.lastError().text());
    }
    // Releases the statement so that nothing is pending on the connection at the commit.
    query.finish();
    if (!m_db.commit())
        return fail(m_db.lastError().text());
    return true;
}

// The per-member warning counters: a reset deletes the counter and keeps the history rows.
bool Schema::createWarningCounters()
{
    // No trigger is in this list, unlike the other three: the database does not move the counter
    // when warnings_log changes, so the code that adds a warning has to raise it.
    return createFilledOnce("group_warning_counts", {kCreateGroupWarningCounts, kBackfillWarningCounts});
}

bool Schema::createMessageCounters()
{
    // Filling and triggers share one transaction, so no message can slip in between the count and
    // the moment the triggers take over and be missed by both.
    return createFilledOnce("message_sender_counts",
                            {kCreateMessageSenderCounts, kBackfillMessageSenderCounts, kMessageCountInsertTrigger,
                             kMessageCountDeleteTrigger, kMessageCountUpdateTrigger});
}

bool Schema::createMembershipSlots()
{
    // The update trigger belongs to the set as much as the other two: a corrected status or time
    // moves a transition between counters or slots.
    return createFilledOnce("membership_status_slots",
                            {kCreateMembershipSlots, kBackfillMembershipSlots, kMembershipSlotsInsertTrigger,
                             kMembershipSlotsDeleteTrigger, kMembershipSlotsUpdateTrigger});
}

bool Schema::createMembershipMemberSummary()
{
    // Nine triggers on three tables keep the copy current: history for the counts and the latest
    // time, users for the names, group_members for the status. The index comes before the filling,
    // though the order of those two does not affect the result.
    return createFilledOnce("membership_member_summary",
                            {kCreateMembershipMemberSummary, kMembershipMemberSummaryUserIndex,
                             kBackfillMembershipMemberSummary, kSummaryHistoryInsertTrigger,
                             kSummaryHistoryDeleteTrigger, kSummaryHistoryUpdateTrigger, kSummaryUserInsertTrigger,
                             kSummaryUserDeleteTrigger, kSummaryUserUpdateTrigger, kSummaryMemberInsertTrigger,
                             kSummaryMemberDeleteTrigger, kSummaryMemberUpdateTrigger});
}

// Relies on the tables being there: for a missing one each of its columns would count as lacking
// and the first ALTER TABLE would fail. All columns are added in one transaction, so a file gains
// the whole set or nothing.
bool Schema::migrateSchema()
{
    // The additions a file lacks, from each table's columns (read once).
    const auto lacking = [this] {
        // The pointers lead into kColumnAdditions, which lives as long as the program, so the list
        // can be returned and used freely.
        QList<const ColumnAddition *> additions;
        QHash<QString, QStringList> columns;
        for (const ColumnAddition &addition : kColumnAdditions) {
            const QString table = QString::fromLatin1(addition.table);
            // Looks up a table's columns the first time the table occurs. The entries name four
            // tables, users, groups, group_members and quizzes, so the 48 checks need four reads.
            auto known = columns.find(table);
            if (known == columns.end())
                known = columns.insert(table, m_context.columnNames(table));
            if (!known->contains(QString::fromLatin1(addition.column)))
                additions.append(&addition);
        }
        return additions;
    };
    // A file that lacks nothing is written nothing, so that another process's write does not
    // stop the start.
    if (lacking().isEmpty()) {
        qDebug().noquote() << "[Database] Schema migration completed.";
        return true;
    }
    // The write lock is taken before the columns are read again: a transaction that has read
    // cannot wait for it (SQLite refuses such a reader's write at once while another
    // connection, the log's checkpointer too, holds the lock).
    BotSql::ImmediateTransaction transaction(m_db);
    if (!transaction.begin()) {
        emit errorOccurred(
            QStringLiteral(
                "شروع تراکنش به‌روزرسانی ساختار دیتابیس ناموفق بود: ") +
            transaction.errorText());
        return false;
    }
    // Asks again instead of using the first answer: another process may have added columns between
    // that check and the lock, and ADD COLUMN has no IF NOT EXISTS, so a repeated column would be
    // an error.
    for (const ColumnAddition *addition : lacking()) {
        // Table, column and definition come only from the constants above.
        QSqlQuery query(m_db);
        // Names cannot be bound as values in SQL, which is why the text is put together.
        if (!query.exec(QStringLiteral("ALTER TABLE ") + QString::fromLatin1(addition->table) +
                        QStringLiteral(" ADD COLUMN ") + QString::fromLatin1(addition->definition))) {
            emit errorOccurred(QStringLiteral("به‌روزرسانی ستون ") +
                               QString::fromLatin1(addition->table) + QLatin1Char('.') +
                               QString::fromLatin1(addition->column) + QStringLiteral(" ناموفق بود: ") +
                               query.lastError().text());
            // The failed statement is released before the rollback, which should not meet a
            // statement still in use. The columns added earlier in this loop are undone with it.
            query.finish();
            transaction.rollback();
            return false;
        }
    }
    if (!transaction.commit()) {
        emit errorOccurred(QStringLiteral("ثبت تغییرات ساختار دیتابیس ناموفق بود: ") + transaction.errorText());
        return false;
    }
    qDebug().noquote() << "[Database] Schema migration completed.";
    return true;
}

// Separate from the table lists in createTables and reports its own failure, so its caller need
// only pass the result on.
bool Schema::ensureGiveawayParticipantTable()
{
    QSqlQuery query(m_db);
    if (!query.exec(QString::fromLatin1(kCreateParticipants))) {
        emit errorOccurred(QStringLiteral("giveaway_participants: ") + query.lastError().text());
        return false;
    }
    return true;
}

// The participants table is required, while a missing index is logged and the loop goes on with
// the next one.
bool Schema::ensureBotSideSchema()
{
    if (!ensureGiveawayParticipantTable())
        return false;
    for (const char *sql : kSpeedIndexes) {
        QSqlQuery query(m_db);
        if (!query.exec(QString::fromLatin1(sql)))
            qWarning().noquote() << "[Database] Query index unavailable:" << query.lastError().text();
    }
    return true;
}

} // namespace Db
