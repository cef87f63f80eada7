// The reads and transactions of the moderation bot's per-message path: one snapshot for the
// reads before the claim, one write transaction for the claim and everything after it, the
// group's row as typed values, the sender's standing, row and first-message flag in one
// statement, and the watch over the settings kept between messages.

#include "messagepath.h"

#include "botsupport.h"
#include "keptrollback.h"
#include "statementrows.h"
#include "walcheckpointer.h"

#include <cstring>
#include <sqlite3.h>

namespace Db {

namespace {

const char kBegin[] = "BEGIN";
const char kBeginImmediate[] = "BEGIN IMMEDIATE";
const char kCommit[] = "COMMIT";
const char kRollback[] = "ROLLBACK";
const char kVersions[] = "SELECT schema_version, data_version FROM pragma_schema_version, pragma_data_version";
// Every column, so that a setting column that an older file lacks (added on its first write)
// reads as the missing key it was in the row's JSON form.
const char kGroupRow[] = "SELECT * FROM groups WHERE chat_id = ?";
const char kSender[] = "SELECT m.rubika_status, COALESCE(m.role, 'member'), COALESCE(m.muted_until, 0), "
                       "u.user_id IS NOT NULL, u.first_name, u.username, "
                       "EXISTS (SELECT 1 FROM known_users k WHERE k.chat_id = ?1 AND k.user_id = ?2) "
                       "FROM (SELECT 1) "
                       "LEFT JOIN group_members m ON m.chat_id = ?1 AND m.user_id = ?2 "
                       "LEFT JOIN users u ON u.user_id = ?2";
const char kRecordKnown[] = "INSERT OR IGNORE INTO known_users (chat_id, user_id, first_seen) VALUES (?, ?, ?)";

bool runControl(BotSideState &state, const QSqlDatabase &db, const char *sql, QString *error)
{
    DirectStatement statement = state.direct(db, sql);
    if (statement.step() == SQLITE_DONE)
        return true;
    if (error)
        *error = statement.errorText();
    return false;
}

// A row changed in a table whose rows are kept: they are read again when next needed.
void keptTableChanged(void *state, int, const char *, const char *table, sqlite3_int64)
{
    auto *bot = static_cast<BotSideState *>(state);
    if (std::strcmp(table, "auto_responses") == 0)
        bot->keptAutoResponses.clear();
    else if (std::strcmp(table, "required_channels") == 0)
        bot->keptRequiredChannels.clear();
    else if (std::strcmp(table, "quizzes") == 0)
        bot->keptActiveQuizzes.clear();
}

} // namespace

void MessagePath::watchKeptTables()
{
    if (sqlite3 *handle = sqliteHandleOf(m_db)) {
        BotSideState &state = botState();
        sqlite3_update_hook(handle, keptTableChanged, &state);
        sqlite3_rollback_hook(handle, BotSql::dropKeptOnRollback, &state);
    }
}

bool MessagePath::beginMessageWork(bool inOneTransaction, QString *error)
{
    BotSideState &state = botState();
    sqlite3 *handle = sqliteHandleOf(m_db);
    if (!handle) {
        *error = QStringLiteral("database is not open");
        return false;
    }
    if (state.messageWork != BotSideState::MessageWork::None)
        return true;
    if (!sqlite3_get_autocommit(handle)) {
        // A transaction of someone else's is open: the message's work joins it and leaves
        // its end to its owner.
        state.messageWork = BotSideState::MessageWork::Joined;
    } else if (inOneTransaction && runControl(state, m_db, kBeginImmediate, nullptr)) {
        state.messageWork = BotSideState::MessageWork::Write;
    } else {
        // Without the write lock (another connection holds it past the busy time-out) the
        // reads go ahead under a snapshot; the claim then tries the write itself and fails
        // while the lock is still held.
        if (!runControl(state, m_db, kBegin, error))
            return false;
        state.messageWork = BotSideState::MessageWork::Read;
    }
    // The kept settings hold while neither the schema changed nor another connection wrote.
    qint64 schema = -1;
    qint64 data = -1;
    {
        DirectStatement versions = state.direct(m_db, kVersions);
        if (versions.step() == SQLITE_ROW) {
            schema = sqlite3_column_int64(versions.handle(), 0);
            data = sqlite3_column_int64(versions.handle(), 1);
        }
    }
    state.keptUsable = schema >= 0 && data >= 0;
    state.noteVersions(schema, data);
    return true;
}

void MessagePath::endMessageReads()
{
    BotSideState &state = botState();
    if (state.messageWork != BotSideState::MessageWork::Read)
        return;
    runControl(state, m_db, kCommit, nullptr);
    state.messageWork = BotSideState::MessageWork::Done;
}

bool MessagePath::endMessageWork(QString *error)
{
    BotSideState &state = botState();
    const BotSideState::MessageWork work = state.messageWork;
    state.messageWork = BotSideState::MessageWork::None;
    state.keptUsable = false;
    if (work != BotSideState::MessageWork::Read && work != BotSideState::MessageWork::Write)
        return true;
    sqlite3 *handle = sqliteHandleOf(m_db);
    if (!handle || sqlite3_get_autocommit(handle)) {
        // SQLite rolled the transaction back under a failed statement (a read one ends
        // by itself where its claim failed).
        if (work == BotSideState::MessageWork::Read)
            return true;
        *error = QStringLiteral("the message's transaction was rolled back");
        return false;
    }
    if (!runControl(state, m_db, kCommit, error)) {
        runControl(state, m_db, kRollback, nullptr);
        return false;
    }
    // Between two messages the log checkpointer may start the log over at its bound.
    if (m_context.checkpointer)
        m_context.checkpointer->handOver();
    return true;
}

bool MessagePath::messageWorkOpen() const
{
    return m_context.bot.messageWork != BotSideState::MessageWork::None;
}

Result<GroupSettings> MessagePath::groupSettings(const QString &chatId)
{
    BotSideState &state = botState();
    DirectStatement query = state.direct(m_db, kGroupRow);
    if (!query.prepared())
        return Result<GroupSettings>::failed(query.errorText());
    query.bind(1, chatId);
    switch (query.step()) {
    case SQLITE_ROW:
        // The columns are looked up again after a change of the schema: SQLite prepares the
        // statement again then, with the table's columns of the moment.
        if (state.groupColumnsOf != query.handle() ||
            state.groupColumns.count != sqlite3_column_count(query.handle())) {
            state.groupColumns = GroupSettings::columnsOf(query.handle());
            state.groupColumnsOf = query.handle();
        }
        return GroupSettings::fromStatement(StatementRow(query.handle()), state.groupColumns);
    case SQLITE_DONE:
        return GroupSettings();
    default:
        return Result<GroupSettings>::failed(query.errorText());
    }
}

Result<SenderSnapshot> MessagePath::senderSnapshot(const QString &chatId, const QString &userId,
                                                   const GroupSettings &group)
{
    DirectStatement query = botState().direct(m_db, kSender);
    if (!query.prepared())
        return Result<SenderSnapshot>::failed(query.errorText());
    query.bind(1, chatId);
    query.bind(2, userId);
    if (query.step() != SQLITE_ROW)
        return Result<SenderSnapshot>::failed(query.errorText());
    const StatementRow row(query.handle());
    SenderSnapshot sender;
    MemberStanding &standing = sender.standing;
    // As memberStanding judges them.
    standing.owner = group.exists && group.ownerId == userId;
    standing.status = row.text(0);
    standing.role = row.text(1);
    standing.mutedUntil = row.whole(2);
    const bool adminByStatus = group.exemptAdmins != 0 && (standing.status == QLatin1String("Creator") ||
                                                           standing.status == QLatin1String("Admin"));
    standing.exempt = standing.owner || adminByStatus || standing.role == QLatin1String("exempt") ||
                      standing.role == QLatin1String("admin") || standing.role == QLatin1String("owner");
    sender.userStored = row.whole(3) != 0;
    sender.firstName = row.text(4);
    sender.username = row.text(5);
    sender.known = row.whole(6) != 0;
    return sender;
}

bool MessagePath::recordKnownUser(const QString &chatId, const QString &userId)
{
    DirectStatement query = botState().direct(m_db, kRecordKnown);
    query.bind(1, chatId);
    query.bind(2, userId);
    query.bind(3, botNow());
    return query.step() == SQLITE_DONE;
}

} // namespace Db
