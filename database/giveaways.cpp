// Giveaways: creating, joining, drawing and cancelling prize draws of a group.
//
// While a giveaway runs, each join is one row of giveaway_participants, so that joining costs
// the same for the ten-thousandth participant as for the first; rewriting the participants
// text on every join would make a large giveaway quadratic. Readers see the participants
// column in its usual form (a JSON array of {user_id, name, joined_at} in joining order), and
// the draw or a cancel writes the whole list back into the column once.

#include "giveaways.h"

#include "botsupport.h"

#include <QDebug>
#include <QJsonDocument>

namespace Db {

namespace {

// An empty array becomes "[]", the form that isEmptyList recognises and createGiveaway stores.
QString compactList(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

bool parseArray(const QString &text, QJsonArray *array)
{
    QJsonParseError error;
    // Empty text is a parse error too, which is why callers ask isEmptyList first.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON that is not an array, such as an object, is refused as well; array is then left
    // untouched.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    *array = document.array();
    return true;
}

bool isEmptyList(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Only the compact spelling is compared. Another one, such as "[ ]", goes on to parseArray and
    // gives an empty array there.
    return trimmed.isEmpty() || trimmed == QLatin1String("[]");
}

// The joins kept in the side table, in joining order.
bool readJoinedParticipants(const QSqlDatabase &db, qint64 giveawayId, QJsonArray *participants)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!BotSql::run(query,
                     QStringLiteral("SELECT user_id, name, joined_at FROM giveaway_participants "
                                    "WHERE giveaway_id = ? ORDER BY position"),
                     {giveawayId}))
        return false;
    // Entries are appended to what the array already holds, which fullParticipantList relies on.
    // The position is not copied, since the array's order carries it.
    while (query.next()) {
        participants->append(QJsonObject{{QStringLiteral("user_id"), query.value(0).toString()},
                                         {QStringLiteral("name"), query.value(1).toString()},
                                         {QStringLiteral("joined_at"), query.value(2).toLongLong()}});
    }
    return true;
}

// The stored list followed by the joins of the side table; false when the stored list is not
// an array or the side table cannot be read.
bool fullParticipantList(const QSqlDatabase &db, qint64 giveawayId, const QString &stored, QJsonArray *list)
{
    if (!isEmptyList(stored) && !parseArray(stored, list))
        return false;
    // This has to come second: parseArray replaces the whole array, while this call only adds to
    // it.
    return readJoinedParticipants(db, giveawayId, list);
}

// Giveaway rows with their participants in the stored form.
QJsonArray giveawayRows(const QSqlDatabase &db, QSqlQuery &query)
{
    QJsonArray rows;
    while (query.next()) {
        QJsonObject row = rowToJson(query);
        QJsonArray joined;
        // Joins in the side table take the place of the column's text. Without them the row keeps
        // its own column, which may hold an older list not yet moved or the list written back by a
        // draw or cancel. This costs one more query for each giveaway.
        if (readJoinedParticipants(db, row.value(QStringLiteral("id")).toInteger(), &joined) && !joined.isEmpty())
            row.insert(QStringLiteral("participants"), compactList(joined));
        rows.append(row);
    }
    return rows;
}

// Writes the whole participant list into the giveaway's column and empties the side table.
bool foldParticipants(const QSqlDatabase &db, qint64 giveawayId, const QJsonArray &list)
{
    QSqlQuery write(db);
    // Both statements belong in the caller's transaction. If only this one took effect, the same
    // people would stand in the column and in the side table, and fullParticipantList would return
    // them twice.
    if (!BotSql::run(write, QStringLiteral("UPDATE giveaways SET participants = ? WHERE id = ?"),
                     {compactList(list), giveawayId}))
        return false;
    QSqlQuery clear(db);
    return BotSql::run(clear, QStringLiteral("DELETE FROM giveaway_participants WHERE giveaway_id = ?"), {giveawayId});
}

} // namespace

int Giveaways::createGiveaway(const QString &chatId, const QString &title, const QString &prize, int durationSeconds,
                              int winnerCount)
{
    const qint64 now = botNow();
    QSqlQuery query(m_db);
    // A duration of 0 or less becomes one hour, and a winner count of 0 or less becomes one
    // winner. The status is not named here, so a new row gets the column's default. Nothing checks
    // whether the group already has a running giveaway.
    if (!BotSql::run(query,
                     QStringLiteral("INSERT INTO giveaways (chat_id, title, prize, ends_at, "
                                    "winner_count, participants, "
                                    "created_at) VALUES (?, ?, ?, ?, ?, '[]', ?)"),
                     {chatId, title, prize, now + (durationSeconds > 0 ? durationSeconds : 3600),
                      winnerCount > 0 ? winnerCount : 1, now})) {
        qWarning() << "[Giveaway] create error:" << query.lastError().text();
        return -1;
    }
    return query.lastInsertId().toInt();
}

QJsonObject Giveaways::getActiveGiveaway(const QString &chatId)
{
    // With several active giveaways in a group the highest id wins, which is the one created last.
    // An empty object means none or a failed query.
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!BotSql::run(query,
                     QStringLiteral("SELECT * FROM giveaways WHERE chat_id = ? AND status = 'active' "
                                    "ORDER BY id DESC LIMIT 1"),
                     {chatId}))
        return {};
    const QJsonArray rows = giveawayRows(m_db, query);
    return rows.isEmpty() ? QJsonObject() : rows.first().toObject();
}

// A giveaway stays 'active' past its end until it is drawn or cancelled, so the same rows come
// back at every call until then. The bound includes ends_at itself, matching joinGiveaway, which
// refuses joins from that very second on.
QJsonArray Giveaways::getExpiredGiveaways()
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!BotSql::run(query,
                     QStringLiteral("SELECT * FROM giveaways WHERE status = 'active' AND ends_at <= ? "
                                    "ORDER BY ends_at, id"),
                     {botNow()}))
        return {};
    return giveawayRows(m_db, query);
}

QJsonObject Giveaways::joinGiveaway(int giveawayId, const QString &userId, const QString &userName)
{
    QJsonObject result{{QStringLiteral("success"), false}};
    // Whatever was put into the result before, such as the count of an earlier join, is returned
    // along with the reason.
    const auto fail = [&result](const char *reason) {
        result.insert(QStringLiteral("reason"), QLatin1String(reason));
        return result;
    };
    if (giveawayId < 1 || userId.trimmed().isEmpty() || !m_db.isOpen())
        return fail("invalid_request");

    // Everything from the status check to the insert runs in one transaction, so that the position
    // worked out below is still free when it is used.
    BotSql::ImmediateTransaction transaction(m_db);
    if (!transaction.begin())
        return fail("database_busy");
    QSqlQuery read(m_db);
    read.setForwardOnly(true);
    // An unknown id, a giveaway already drawn or cancelled and a failed query are all answered
    // with not_found.
    if (!BotSql::run(read,
                     QStringLiteral("SELECT ends_at, participants FROM giveaways WHERE id = ? AND status = 'active'"),
                     {giveawayId}) ||
        !read.next())
        return fail("not_found");
    const qint64 endsAt = read.value(0).toLongLong();
    const QString stored = read.value(1).toString();
    read.finish();

    const qint64 now = botNow();
    // The status alone does not tell, because an ended giveaway remains active until someone draws
    // it.
    if (now >= endsAt)
        return fail("ended");

    // A list stored by an older build moves into the side table once, at the first join; from
    // then on the column holds "[]" until the draw or a cancel writes the whole list back.
    if (!isEmptyList(stored)) {
        QJsonArray legacy;
        if (!parseArray(stored, &legacy))
            return fail("invalid_participants");
        // Prepared once and run again for each entry, so that a long list is not parsed as SQL
        // every time.
        QSqlQuery move(m_db);
        if (!move.prepare(QStringLiteral("INSERT OR IGNORE INTO giveaway_participants "
                                         "(giveaway_id, position, user_id, name, joined_at) VALUES (?, ?, ?, ?, ?)")))
            return fail("database_error");
        // The last position used. It moves on only when a row was really inserted: if the second
        // of three entries is ignored, the third one gets position 2.
        int position = 0;
        for (const QJsonValue &value : std::as_const(legacy)) {
            const QJsonObject participant = value.toObject();
            if (!BotSql::runPrepared(move,
                                     {giveawayId, position + 1, participant.value(QStringLiteral("user_id")).toString(),
                                      participant.value(QStringLiteral("name")).toString(),
                                      participant.value(QStringLiteral("joined_at")).toInteger()}))
                return fail("database_error");
            // Positions stay 1..n without gaps, so the highest one is the number of participants.
            position += move.numRowsAffected() == 1 ? 1 : 0;
        }
        // The column has to be emptied in the same transaction. A list left there would be moved
        // again at the next join and counted twice by fullParticipantList.
        QSqlQuery clearStored(m_db);
        if (!BotSql::run(clearStored, QStringLiteral("UPDATE giveaways SET participants = '[]' WHERE id = ?"),
                         {giveawayId}))
            return fail("database_error");
    }

    QSqlQuery existing(m_db);
    existing.setForwardOnly(true);
    // One query answers two questions: how many have joined, read from the highest position (0
    // when there is none), and whether this user is among them.
    if (!BotSql::run(existing,
                     QStringLiteral("SELECT (SELECT COALESCE(MAX(position), 0) FROM giveaway_participants "
                                    "WHERE giveaway_id = ?), "
                                    "EXISTS (SELECT 1 FROM giveaway_participants WHERE giveaway_id = ? "
                                    "AND user_id = ?)"),
                     {giveawayId, giveawayId, userId}) ||
        !existing.next())
        return fail("database_error");
    const int count = existing.value(0).toInt();
    const bool alreadyJoined = existing.value(1).toBool();
    existing.finish();
    if (alreadyJoined) {
        // Set before fail is called, so that the caller gets the present count together with
        // already_joined.
        result.insert(QStringLiteral("count"), count);
        return fail("already_joined");
    }

    QSqlQuery insert(m_db);
    // The newcomer takes the next position: after 41 participants this is 42, which is also the
    // count returned.
    if (!BotSql::run(insert,
                     QStringLiteral("INSERT INTO giveaway_participants (giveaway_id, position, "
                                    "user_id, name, joined_at) "
                                    "VALUES (?, ?, ?, ?, ?)"),
                     {giveawayId, count + 1, userId, userName, now}) ||
        insert.numRowsAffected() != 1)
        return fail("database_error");
    if (!transaction.commit())
        return fail("database_error");
    result.insert(QStringLiteral("success"), true);
    result.insert(QStringLiteral("count"), count + 1);
    return result;
}

// An empty array can mean a failure, an inactive giveaway or one without participants;
// giveawayStatus tells them apart afterwards. ends_at is not looked at, so a giveaway can be drawn
// before its time.
QJsonArray Giveaways::drawGiveaway(int giveawayId)
{
    if (giveawayId <= 0 || !m_db.isOpen())
        return {};
    BotSql::ImmediateTransaction transaction(m_db);
    if (!transaction.begin())
        return {};
    QSqlQuery read(m_db);
    read.setForwardOnly(true);
    if (!BotSql::run(read,
                     QStringLiteral("SELECT participants, winner_count FROM giveaways WHERE id = ? "
                                    "AND status = 'active'"),
                     {giveawayId}) ||
        !read.next())
        return {};
    const QString stored = read.value(0).toString();
    const int winnerCount = read.value(1).toInt();
    read.finish();

    QJsonArray participants;
    // A giveaway nobody joined since an older list was stored still has its people in the column,
    // so both places are read. If either cannot be read, no draw takes place.
    if (!fullParticipantList(m_db, giveawayId, stored, &participants))
        return {};

    // Without participants the giveaway is closed as cancelled, not drawn, and getExpiredGiveaways
    // no longer lists it. The commit happens only if this call changed the row.
    if (participants.isEmpty()) {
        QSqlQuery cancel(m_db);
        if (BotSql::run(cancel,
                        QStringLiteral("UPDATE giveaways SET status = 'cancelled' WHERE id = ? AND status = 'active'"),
                        {giveawayId}) &&
            cancel.numRowsAffected() == 1)
            transaction.commit();
        return {};
    }

    // Drawn from the list in memory, the same one that is then written to the column, so the
    // record shows exactly who took part.
    const QJsonArray winners = BotSql::drawWinners(botState().drawGenerator(), participants, winnerCount);

    if (!foldParticipants(m_db, giveawayId, participants))
        return {};
    QSqlQuery store(m_db);
    // The status is tested once more and one changed row is required, so a giveaway that is no
    // longer active cannot get a second set of winners. List, winners and status become permanent
    // with the one commit below.
    if (!BotSql::run(store,
                     QStringLiteral("UPDATE giveaways SET status = 'drawn', winners = ? WHERE id = "
                                    "? AND status = 'active'"),
                     {compactList(winners), giveawayId}) ||
        store.numRowsAffected() != 1)
        return {};
    if (!transaction.commit())
        return {};
    return winners;
}

bool Giveaways::cancelGiveaway(int giveawayId)
{
    if (!m_db.isOpen())
        return false;
    BotSql::ImmediateTransaction transaction(m_db);
    if (!transaction.begin())
        return false;
    QSqlQuery read(m_db);
    read.setForwardOnly(true);
    if (!BotSql::run(read, QStringLiteral("SELECT participants FROM giveaways WHERE id = ? AND status = 'active'"),
                     {giveawayId}) ||
        !read.next())
        return false;
    const QString stored = read.value(0).toString();
    read.finish();
    // The participants stay on record in the column of the cancelled row.
    QJsonArray participants;
    // A list that cannot be read does not prevent the cancel: the fold is skipped, and the column
    // and side table stay as they are. Only a fold that was started and failed stops it. An empty
    // list needs no writing back.
    if (fullParticipantList(m_db, giveawayId, stored, &participants) && !participants.isEmpty() &&
        !foldParticipants(m_db, giveawayId, participants))
        return false;
    QSqlQuery cancel(m_db);
    // A giveaway already drawn or cancelled gives false, as it did at the read above.
    if (!BotSql::run(cancel,
                     QStringLiteral("UPDATE giveaways SET status = 'cancelled' WHERE id = ? AND status = 'active'"),
                     {giveawayId}) ||
        cancel.numRowsAffected() != 1)
        return false;
    return transaction.commit();
}

// Gives the status as stored, or an empty string for a bad or unknown id, a closed database or a
// failed query.
QString Giveaways::giveawayStatus(int giveawayId)
{
    if (giveawayId <= 0 || !m_db.isOpen())
        return {};
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!BotSql::run(query, QStringLiteral("SELECT status FROM giveaways WHERE id = ?"), {giveawayId}) || !query.next())
        return {};
    return query.value(0).toString();
}

} // namespace Db
