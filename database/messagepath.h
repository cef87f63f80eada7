#pragma once

// One message's database work (`database/messagepath.cpp`): in a group, one `BEGIN IMMEDIATE`
// transaction holds its reads, the claim and every stage after it, each atomic step of a stage
// (`BotSql::ImmediateTransaction`) a savepoint inside it; it is committed when the processing ends,
// before the acknowledgement, and a commit that fails stores nothing of the message and leaves it
// unacknowledged. While another process holds the write lock past the busy time-out the reads go
// ahead under a read transaction and the claim fails as before. In a private chat only the reads
// before the claim share a transaction (the shop's hooks run their own). The group's row is read
// into a typed `GroupSettings` (`database/groupsettings.h`, the same values its JSON form gives),
// and the sender's standing, stored names and first-message flag in one statement
// (`senderSnapshot`). The automatic responses, required channels and active quiz of a group are
// kept between messages (`BotSideState::kept*`) and used only during a message's work: an update
// hook drops them when a row of their tables changes on the main connection, a rolled-back
// transaction drops them, and so does a change of `schema_version` or `data_version` (another
// connection) seen as each message's work begins, and every close. The hot statements are stepped
// on the SQLite handle (`DirectStatement`, prepared once, reset after each use, finalized before
// the connection closes), the others stay prepared in a cache keyed by their text
// (`BotSideState::statement`).

#include "database/databasecontext.h"
#include "database/groupsettings.h"
#include "database/members.h"

#include <QString>

namespace Db {

// What the per-message path knows of a sender, read at once: the standing in the group
// (owner and admin exemption judged on group), whether the user has a row and its names,
// and whether the group has seen the user before.
struct SenderSnapshot
{
    MemberStanding standing;
    bool userStored = false;
    QString firstName;
    QString username;
    bool known = false;
};

// The reads and transactions of the moderation bot's per-message path: one snapshot for the
// reads before the claim, one write transaction for the claim and everything after it, the
// group's row as typed values, the sender's standing, row and first-message flag in one
// statement, and the watch over the settings kept between messages.
class MessagePath : public Part
{
public:
    explicit MessagePath(Context &context) : Part(context) {}

    // The group's row as the per-message stages read it; exists is false without one.
    Result<GroupSettings> groupSettings(const QString &chatId);
    Result<SenderSnapshot> senderSnapshot(const QString &chatId, const QString &userId, const GroupSettings &group);
    // Records that the group has seen the user (the write half of markUserKnown).
    bool recordKnownUser(const QString &chatId, const QString &userId);
    // One message's database work. beginMessageWork begins a write transaction (BEGIN
    // IMMEDIATE) that the message's reads, its claim and the stages' writes share, each
    // atomic step of theirs a savepoint inside it; not inOneTransaction, or while another
    // connection holds the write lock past the busy time-out, a read transaction instead, so
    // that the reads before the claim share one snapshot (the claim then writes on its own,
    // or fails while the lock is held). endMessageReads ends such a read transaction before
    // writes that run in statements of their own. endMessageWork commits what is open; false
    // when the commit failed (nothing of it is stored) or SQLite had rolled the transaction
    // back under a failed statement. The settings kept between messages are used only
    // between the two.
    bool beginMessageWork(bool inOneTransaction, QString *error);
    void endMessageReads();
    bool endMessageWork(QString *error);
    // Whether one is open.
    bool messageWorkOpen() const;
    // Hooks of the open connection that drop the kept settings when their tables change.
    void watchKeptTables();
};

} // namespace Db
