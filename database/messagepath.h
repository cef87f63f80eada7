#pragma once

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
