/*
 * Tests the answers a group's membership history gives: one member's history, the report, the
 * dashboard, the trend, the period comparison, the analytics and the members with repeated
 * transitions. Transitions are written either through the program's status calls or straight into
 * the history table by a helper, at times taken from the test database's clock. The answers are
 * then checked against numbers counted by hand, or against plain SQL statements that state the
 * definition without the kept counts and summaries. The tests of those kept tables also drop them
 * with their triggers and reopen the file, so that filling at opening is covered as well as upkeep
 * by triggers. The grouped history is also read on the database's worker, where the answer comes
 * by a signal and a restore can cancel it.
 */
#include "support/database/botdatabase.h"
#include "support/database/heldreads.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>

namespace {

// Text that does not parse, or that holds an array, gives an empty object, whose missing keys read
// as 0, false or an empty string. An expected zero therefore proves something only beside a check
// of another key that is not zero.
QJsonObject object(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Text that does not parse, or that holds an object, gives an empty array, so callers check the
// size or compare whole rows before they trust single elements.
QJsonArray array(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

// Local noon of the day `daysAgo` days before the clock's today.
qint64 noonDaysAgo(BotDatabase &bot, int daysAgo)
{
    // Calendar days are counted, not steps of 86400 seconds, so a daylight saving change in
    // between cannot move the result to a neighbouring day. For 0 days the noon may lie later than
    // the clock's present time, but it is still on today's date.
    const QDate day = QDateTime::fromSecsSinceEpoch(bot.now()).date().addDays(-daysAgo);
    return QDateTime(day, QTime(12, 0)).toSecsSinceEpoch();
}

// The answer of the grouped history read on the database's worker, started on this thread and
// waited for; an answer of another read fails.
QJsonObject readOnTheWorker(BotDatabase &bot, const QString &chat, const QStringList &users, int days)
{
    // The spy has to exist before the read starts, or an answer that comes quickly would be
    // missed. Waiting runs the event loop, which delivers the signal from the worker.
    QSignalSpy answered(&bot.db(), &Database::groupedMembershipHistoryRead);
    // The call returns the number of the read, which comes back as the signal's first argument;
    // zero or less is taken as a read that did not start. The last argument, 500, is the most rows
    // for one member.
    const int read = bot->startGroupedMembershipHistoryRead(chat, users, days, 500);
    if (read <= 0 || !answered.wait(10000) || answered.first().at(0).toInt() != read)
        return {{"ok", false}, {"error", "no answer of the read"}};
    return answered.first().at(1).toJsonObject();
}

// Writes a row straight into the history table, always in group g, without touching the member's
// own row or the users table. A null variant as the previous status stores NULL, which the tests
// keep apart from an empty string. Rows of equal time are told apart by their id, so the order of
// calls matters.
bool history(BotDatabase &bot, const QString &user, const QVariant &from, const QString &to, qint64 at)
{
    return bot.exec("INSERT INTO membership_status_history (chat_id, user_id, previous_status, current_status, "
                    "observed_at) VALUES ('g', ?, ?, ?, ?)",
                    {user, from, to, at});
}

// The rows of a statement run through Qt's SQL layer, as the answers were first defined.
QJsonArray definedRows(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    // A statement that fails answers one element holding the error text. The comparison with the
    // real answer then fails and shows the reason, where an empty array could pass for a history
    // without rows.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return {QJsonValue(query.lastError().text())};
    // Values are bound by position, so the list has to follow the order of the question marks in
    // the text, and a value used twice is passed twice.
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec())
        return {QJsonValue(query.lastError().text())};
    QJsonArray rows;
    // The column names of the statement become the keys of the JSON objects. The aliases in the
    // reference statements must therefore match the keys of the answers exactly.
    const QStringList names = Database::fieldNames(query);
    while (query.next())
        rows.append(Database::rowToJson(query, names));
    return rows;
}

// The membership report as one statement: every transition of the group, newest first, with
// the member's names, their number of transitions and latest status looked up per row.
QJsonArray definedReport(const QSqlDatabase &db, const QString &chat, int limit)
{
    // The count is taken over the member's whole history in the group, not over the rows the limit
    // lets through: with a limit of 1, a member with three transitions still shows 3. The left
    // joins keep rows whose user or member row does not exist, with empty names and status.
    return definedRows(db,
                       "SELECT h.user_id, COALESCE(u.first_name, '') AS first_name, "
                       "COALESCE(u.last_name, '') AS last_name, "
                       "COALESCE(h.previous_status, '') AS previous_status, h.current_status, h.observed_at, "
                       "(SELECT COUNT(*) FROM membership_status_history c WHERE c.chat_id = h.chat_id "
                       "  AND c.user_id = h.user_id) AS transition_count, "
                       "COALESCE(m.rubika_status, '') AS latest_status "
                       "FROM membership_status_history h "
                       "LEFT JOIN users u ON u.user_id = h.user_id "
                       "LEFT JOIN group_members m ON m.chat_id = h.chat_id AND m.user_id = h.user_id "
                       "WHERE h.chat_id = ? ORDER BY h.observed_at DESC, h.id DESC LIMIT ?",
                       {chat, limit});
}

// Members with two or more transitions in [begin, end), grouped in SQL.
QJsonArray definedRepeatedTransitions(const QSqlDatabase &db, const QString &chat, qint64 begin, qint64 end)
{
    // The inner query closes the period at its begin and leaves it open at its end, and keeps
    // members with at least two transitions. The name is trimmed and falls back to the id: Ali
    // without a last name gives "Ali", two NULL names give a single space, then an empty text,
    // then the id. The group is bound first and last, because the join with the members comes
    // after the grouped query in the text.
    return definedRows(db,
                       "SELECT t.user_id, COALESCE(NULLIF(trim(COALESCE(u.first_name, '') || ' ' || "
                       "  COALESCE(u.last_name, '')), ''), t.user_id) AS display_name, "
                       "t.n AS transition_count, t.departures AS departure_count, t.rejoins AS rejoined_count, "
                       "t.last_at AS last_event_at, COALESCE(m.rubika_status, '') AS latest_status "
                       "FROM (SELECT user_id, COUNT(*) AS n, "
                       "  SUM(lower(COALESCE(current_status, '')) IN ('left', 'kicked')) AS departures, "
                       "  SUM(lower(COALESCE(previous_status, '')) IN ('left', 'kicked') AND "
                       "    lower(COALESCE(current_status, '')) IN ('member', 'admin', 'creator')) AS rejoins, "
                       "  MAX(observed_at) AS last_at FROM membership_status_history "
                       "  WHERE chat_id = ? AND observed_at >= ? AND observed_at < ? "
                       "  GROUP BY user_id HAVING COUNT(*) >= 2) t "
                       "LEFT JOIN users u ON u.user_id = t.user_id "
                       "LEFT JOIN group_members m ON m.chat_id = ? AND m.user_id = t.user_id "
                       "ORDER BY t.n DESC, t.last_at DESC, t.user_id LIMIT 8",
                       {chat, begin, end, chat});
}

} // namespace

// Keeps no state between tests: each one makes its own BotDatabase and fills it itself, so a test
// can be run alone or in another order. Qt Test runs a slot ending in _data first and calls the
// slot of the same name once for each of its rows.
class TestMembershipAnalytics : public QObject
{
    Q_OBJECT

private slots:
    void blankIdsAnswerEmpty();
    void historyLimitsAndOrder();
    void groupedHistoryIsEachMembersHistory();
    void restoreStopsTheGroupedHistoryRead();
    void report();
    void dashboard();
    void trendHasEveryDay();
    void classification();
    void comparison();
    void anomalyDays();
    void analyticsPeriodIsClamped();
    void repeatedTransitions();
    void keptCountsFollowEveryWrite_data();
    void keptCountsFollowEveryWrite();
    void reportMatchesItsDefinitionThroughEveryWrite();
    void repeatedTransitionsMatchTheirDefinition_data();
    void repeatedTransitionsMatchTheirDefinition();
    void failedReadIsAnError_data();
    void failedReadIsAnError();
};

// The ids are blanks, not empty strings, so they have to be trimmed before they are judged. The
// text forms must still be JSON of the right kind, "[]" for lists and "{}" for objects, because
// their callers parse them.
void TestMembershipAnalytics::blankIdsAnswerEmpty()
{
    BotDatabase bot;
    QCOMPARE(bot->getMembershipStatusHistory(" ", "u"), QJsonArray());
    QCOMPARE(bot->getMembershipStatusHistory("g", " "), QJsonArray());
    QCOMPARE(bot->getMembershipStatusHistoryInRange("g", " ", 7), QJsonArray());
    QCOMPARE(bot->getMembershipStatusReport("  "), QJsonArray());
    QCOMPARE(bot->getMembershipStatusReportJson("  "), QString("[]"));
    QCOMPARE(bot->getMembershipDashboardStats(" "), QJsonObject());
    QCOMPARE(bot->getMembershipDashboardStatsJson(" "), QString("{}"));
    QCOMPARE(bot->getMembershipStatusTrendJson(" "), QString("[]"));
    QCOMPARE(bot->getMembershipPeriodComparisonJson(" "), QString("{}"));
    QCOMPARE(bot->getMembershipAdvancedAnalyticsJson(" "), QString("{}"));
    QCOMPARE(bot->getMembershipRepeatedTransitionsJson(" "), QString("[]"));
}

void TestMembershipAnalytics::historyLimitsAndOrder()
{
    BotDatabase bot;
    // 600 rows one second apart, the last of them a second before now, are more than the cap of
    // 500, so a larger limit shows whether the cap holds.
    for (int i = 0; i < 600; ++i)
        QVERIFY(history(bot, "u", "left", i % 2 ? "member" : "left", bot.now() - 600 + i));
    // Both rows carry the same second, so only the id can order them: the one written later must
    // come first. The first of the two has NULL as its previous status, which must be answered as
    // an empty string.
    QVERIFY(history(bot, "u", QVariant(), "first", bot.now()));
    QVERIFY(history(bot, "u", "first", "second", bot.now()));
    // Limits are brought into the range 1 to 500: 0 and -4 both answer one row, and 1000 answers
    // 500 of the 602.
    QCOMPARE(bot->getMembershipStatusHistory("g", "u", 0).size(), 1);
    QCOMPARE(bot->getMembershipStatusHistory("g", "u", -4).size(), 1);
    QCOMPARE(bot->getMembershipStatusHistory("g", "u", 1000).size(), 500);
    const QJsonArray newest = bot->getMembershipStatusHistory("g", "u", 2);
    QCOMPARE(newest.at(0).toObject().value("current_status").toString(), QString("second"));
    QCOMPARE(newest.at(1).toObject().value("previous_status").toString(), QString(""));
    QCOMPARE(bot->getMembershipStatusHistoryInRange("g", "u", 1, 1000).size(), 500);
    QVERIFY(history(bot, "u", "x", "y", noonDaysAgo(bot, 3)));
    QCOMPARE(bot->getMembershipStatusHistoryInRange("g", "u", 3, 500).size(), 500);
}

// The grouped read over a few hundred members answers, place by place in the list, what the
// read of one member's history in the period answers: the cap per member, equal times, members
// listed twice or blank, members of another group and transitions outside the period. Read on
// the database's worker, it answers the same rows by its signal.
void TestMembershipAnalytics::groupedHistoryIsEachMembersHistory()
{
    BotDatabase bot;
    QStringList users;
    // One transaction spares a commit for each of more than 1300 inserts. It has to be committed
    // before the reads below, since the worker's own connection sees only committed rows.
    QVERIFY(bot.exec("BEGIN"));
    for (int i = 0; i < 300; ++i) {
        const QString user = QStringLiteral("u%1").arg(i);
        // Six members, u7, u57 and so on up to u257, are listed with blanks around their id while
        // their rows are stored under the plain id. The read must trim the ids it is given to find
        // them.
        users.append(i % 50 == 7 ? QLatin1Char(' ') + user + QLatin1Char(' ') : user);
        // Member i gets i % 6 transitions, spread over the last 40 days, so that both periods cut
        // through some histories and some members have none. For u23 they lie 23, 28, 33, 38 and 3
        // days back: three are inside 30 days and one is inside 7.
        for (int k = 0; k < i % 6; ++k)
            QVERIFY(history(bot, user, k ? "member" : QVariant(), k % 2 ? "left" : "member",
                            noonDaysAgo(bot, (i + 5 * k) % 40)));
        if (i % 13 == 0) {
            // Two transitions at the same second, so that their order within the member rests on
            // the id alone.
            QVERIFY(history(bot, user, "member", "kicked", noonDaysAgo(bot, 2)));
            QVERIFY(history(bot, user, "kicked", "member", noonDaysAgo(bot, 2)));
        }
    }
    // With these 520 rows u299 is over the cap of 500 for one member. The cap must cut this
    // member's rows without taking from the others.
    for (int i = 0; i < 520; ++i)
        QVERIFY(history(bot, "u299", "left", "member", bot.now() - 1000 + i));
    // A row of a member who is in the list, but in another group; it must not appear in the
    // answers for g.
    QVERIFY(bot.exec("INSERT INTO membership_status_history (chat_id, user_id, current_status, observed_at) "
                     "VALUES ('h', 'u1', 'left', ?)",
                     {bot.now()}));
    QVERIFY(bot.exec("COMMIT"));
    // u12 now stands at three places, and its rows are expected at each of them. The blank and the
    // unknown member add no rows, but they still take up a place, so the places after them must
    // not shift.
    users << QStringLiteral("u12") << QStringLiteral(" ") << QStringLiteral("u12") << QStringLiteral("nobody");

    // The expected rows are put together from one read per listed member, in the order of the
    // list, and then given the two keys that only the grouped read has: the place in the list and
    // the trimmed id.
    for (const int days : {30, 7}) {
        QJsonArray expected;
        for (int place = 0; place < users.size(); ++place) {
            for (const QJsonValue &row : bot->getMembershipStatusHistoryInRange("g", users.at(place), days, 500)) {
                QJsonObject withPlace = row.toObject();
                withPlace.insert("place", place);
                withPlace.insert("user_id", users.at(place).trimmed());
                expected.append(withPlace);
            }
        }
        // The capped member alone can give 500 rows. Asking for more proves that rows of other
        // members are being compared too.
        QVERIFY(expected.size() > 500);
        QCOMPARE(bot->getGroupedMembershipStatusHistoryInRange("g", users, days, 500), expected);
        // The same read on the worker, on a connection of its own, answers the same rows.
        const QJsonObject answer = readOnTheWorker(bot, "g", users, days);
        QCOMPARE(answer.value("ok").toBool(), true);
        QCOMPARE(answer.value("rows").toArray(), expected);
    }
    QCOMPARE(bot->getGroupedMembershipStatusHistoryInRange(" ", users, 30), QJsonArray());
    QCOMPARE(bot->getGroupedMembershipStatusHistoryInRange("g", {}, 30), QJsonArray());
    // A blank group or an empty list has nothing to read, yet the worker read must still hand out
    // a number and answer by the signal. A caller waiting for the answer would otherwise wait
    // until its timeout.
    for (const auto &[chat, list] : {std::pair<QString, QStringList>{" ", users}, {"g", {}}}) {
        const QJsonObject nothing = readOnTheWorker(bot, chat, list, 30);
        QCOMPARE(nothing.value("ok").toBool(), true);
        QCOMPARE(nothing.value("rows").toArray(), QJsonArray());
    }
    QCOMPARE(bot.errors().count(), 0);
}

// A restore while the grouped history is read on the worker: the read is stopped before the
// file is replaced (the restore's checkpoint finds no reader in its way), and it answers as
// cancelled, not with the rows of the previous file it may have read first.
void TestMembershipAnalytics::restoreStopsTheGroupedHistoryRead()
{
    BotDatabase bot;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString backup = folder.filePath(QStringLiteral("history-backup.db"));
    // The backup is taken before u1's transition is written, so its history is empty. After the
    // restore, an answer without rows can only come from the restored file.
    QVERIFY(bot->backupDatabase(backup));
    QVERIFY(history(bot, "u1", "member", "left", noonDaysAgo(bot, 1)));

    QSignalSpy answered(&bot.db(), &Database::groupedMembershipHistoryRead);
    int read = 0;
    {
        // Holds back reads of the database file, picked by its bare file name. It lives in this
        // inner block, so the hold is gone before the read that follows the restore.
        HeldReads held(QFile::encodeName(QFileInfo(bot.path()).fileName()));
        QVERIFY(held.isActive());
        read = bot->startGroupedMembershipHistoryRead("g", {"u1"}, 30, 500);
        // The restore may start only once the worker's read is really held at the file. Started
        // earlier, it could meet a read that had not begun, and stopping one in progress would not
        // be tested.
        QTRY_VERIFY_WITH_TIMEOUT(held.waiting() > 0, 10000);
        // The worker is on the file, its statement begun; it goes on as the restore starts.
        held.release();
        QVERIFY(bot->restoreDatabase(backup));
    }
    // The answer comes from the worker by way of the event loop, so it has to be waited for even
    // though the restore has already returned.
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, 10000);
    QCOMPARE(answered.first().at(0).toInt(), read);
    const QJsonObject answer = answered.first().at(1).toJsonObject();
    // A cancelled read is marked apart from a failed one: ok is false, cancelled is true, and
    // nothing is reported as an error.
    QCOMPARE(answer.value("ok").toBool(), false);
    QCOMPARE(answer.value("cancelled").toBool(), true);
    QCOMPARE(bot.errors().count(), 0);
    // The next read reads the restored file.
    const QJsonObject again = readOnTheWorker(bot, "g", {"u1"}, 30);
    QCOMPARE(again.value("ok").toBool(), true);
    QCOMPARE(again.value("rows").toArray(), QJsonArray());
}

void TestMembershipAnalytics::report()
{
    BotDatabase bot;
    QVERIFY(bot->ensureUserExists("u1", "Sara"));
    QVERIFY(bot->setRubikaStatus("g", "u1", "member"));
    // The clock moves so that the two status changes get different times. With the ghost row five
    // seconds later still, the order is fixed: ghost, then left, then member.
    bot.clock().advanceSecs(10);
    QVERIFY(bot->setRubikaStatus("g", "u1", "left"));
    // This id has no row in users or group_members. Its transition must still be listed, with an
    // empty name and an empty latest status, not dropped by a join.
    QVERIFY(history(bot, "ghost", "member", "left", bot.now() + 5));
    const QJsonArray rows = bot->getMembershipStatusReport("g");
    QCOMPARE(rows.size(), 3);
    const QJsonObject ghost = rows.at(0).toObject();
    QCOMPARE(ghost.value("first_name").toString(), QString(""));
    QCOMPARE(ghost.value("latest_status").toString(), QString(""));
    QCOMPARE(ghost.value("transition_count").toInt(), 1);
    // The second row is Sara's newer transition. Its count of 2 and its latest status describe the
    // member as a whole, not the single row.
    const QJsonObject sara = rows.at(1).toObject();
    QCOMPARE(sara.value("first_name").toString(), QString("Sara"));
    QCOMPARE(sara.value("transition_count").toInt(), 2);
    QCOMPARE(sara.value("latest_status").toString(), QString("left"));
    // A limit of 0 is raised to 1, so the answer is the newest row and not an empty report.
    QCOMPARE(bot->getMembershipStatusReport("g", 0).size(), 1);
    // The text the page parses holds the same rows, in the same order.
    for (const int limit : {10000, 2, 0})
        QCOMPARE(QJsonDocument::fromJson(bot->getMembershipStatusReportJson("g", limit).toUtf8()).array(),
                 bot->getMembershipStatusReport("g", limit));
    QCOMPARE(bot->getMembershipStatusReportJson("nobody"), QString("[]"));
}

void TestMembershipAnalytics::dashboard()
{
    BotDatabase bot;
    // Three members for three tallies: a status in mixed case must count as active, a kicked one
    // as kicked, and a member who was synced without a status as unknown.
    QVERIFY(bot->setRubikaStatus("g", "a", "Member"));
    QVERIFY(bot->setRubikaStatus("g", "b", "kicked"));
    QVERIFY(bot->markMemberSynced("g", "c"));
    // The status calls above record transitions of their own. Removing them shows that the member
    // tallies come from the members and not the history, and that has_data holds on members alone.
    QVERIFY(bot.exec("DELETE FROM membership_status_history"));
    // A period of 0 days is raised to 1, as recent_days shows below.
    QJsonObject stats = bot->getMembershipDashboardStats("g", 0);
    QCOMPARE(stats.value("active_members").toInt(), 1);
    QCOMPARE(stats.value("kicked_members").toInt(), 1);
    QCOMPARE(stats.value("unknown_members").toInt(), 1);
    QCOMPARE(stats.value("tracked_members").toInt(), 3);
    QCOMPARE(stats.value("total_transitions").toInt(), 0);
    QCOMPARE(stats.value("recent_days").toInt(), 1);
    QCOMPARE(stats.value("has_data").toBool(), true);

    // One return today and one departure 40 days back. The totals by kind count both, whatever
    // their age, while recent_events sees only the one inside the 30 days.
    QVERIFY(history(bot, "a", "left", "member", bot.now()));
    QVERIFY(history(bot, "a", "member", "left", noonDaysAgo(bot, 40)));
    stats = object(bot->getMembershipDashboardStatsJson("g", 30));
    QCOMPARE(stats.value("total_transitions").toInt(), 2);
    QCOMPARE(stats.value("rejoined_events").toInt(), 1);
    QCOMPARE(stats.value("left_events").toInt(), 1);
    QCOMPARE(stats.value("recent_events").toInt(), 1);
    QCOMPARE(bot->getMembershipDashboardStats("empty").value("has_data").toBool(), false);
}

// The trend has one entry per calendar day, oldest first and ending today, and days without
// transitions are there with zeros. The number of days is kept between 1 and 90: 0 gives one entry
// and 500 gives 90.
void TestMembershipAnalytics::trendHasEveryDay()
{
    BotDatabase bot;
    const QJsonArray trend = bot->getMembershipStatusTrend("g", 14);
    QCOMPARE(trend.size(), 14);
    const QDate today = QDateTime::fromSecsSinceEpoch(bot.now()).date();
    QCOMPARE(trend.last().toObject().value("date").toString(), today.toString("yyyy-MM-dd"));
    QCOMPARE(trend.last().toObject().value("day_label").toString(), today.toString("dd/MM"));
    QCOMPARE(trend.first().toObject().value("total_count").toInt(), 0);
    QCOMPARE(bot->getMembershipStatusTrend("g", 0).size(), 1);
    QCOMPARE(array(bot->getMembershipStatusTrendJson("g", 500)).size(), 90);
}

void TestMembershipAnalytics::classification()
{
    BotDatabase bot;
    const qint64 at = noonDaysAgo(bot, 1);
    // One row for each rule. The new status decides a departure, so left to kicked counts as
    // kicked. A return needs a departed status before it, so an empty one to member is only
    // "other". Case does not matter, and a missing previous status does not stop a departure from
    // counting.
    QVERIFY(history(bot, "u1", "left", "kicked", at));
    QVERIFY(history(bot, "u2", "Kicked", "Creator", at));
    QVERIFY(history(bot, "u3", "", "member", at));
    QVERIFY(history(bot, "u4", QVariant(), "Left", at));
    // Three days are answered oldest first, so index 0 is two days ago, 1 is yesterday, where the
    // rows lie, and 2 is today.
    const QJsonObject day = bot->getMembershipStatusTrend("g", 3).at(1).toObject();
    QCOMPARE(day.value("kicked_count").toInt(), 1);
    QCOMPARE(day.value("rejoined_count").toInt(), 1);
    QCOMPARE(day.value("left_count").toInt(), 1);
    QCOMPARE(day.value("other_count").toInt(), 1);
    QCOMPARE(day.value("total_count").toInt(), 4);
}

void TestMembershipAnalytics::comparison()
{
    BotDatabase bot;
    // Previous 7 days: two departures, one return; current: one return.
    QVERIFY(history(bot, "a", "member", "left", noonDaysAgo(bot, 9)));
    // Kicked and left are compared under separate keys, so the previous period has one of each.
    // The net takes them together: one return less two departures gives -1 before, and one return
    // without a departure gives 1 now.
    QVERIFY(history(bot, "b", "member", "kicked", noonDaysAgo(bot, 10)));
    QVERIFY(history(bot, "a", "left", "member", noonDaysAgo(bot, 8)));
    QVERIFY(history(bot, "b", "kicked", "member", noonDaysAgo(bot, 0)));
    // 30 days back is outside both periods of seven days; counted by mistake, it would raise the
    // previous value of left from 1 to 2.
    QVERIFY(history(bot, "z", "member", "left", noonDaysAgo(bot, 30)));
    const QJsonObject comparison = object(bot->getMembershipPeriodComparisonJson("g", 7));
    QCOMPARE(comparison.value("days").toInt(), 7);
    QCOMPARE(comparison.value("has_history").toBool(), true);
    const QJsonObject left = comparison.value("left").toObject();
    QCOMPARE(left.value("current").toInt(), 0);
    QCOMPARE(left.value("previous").toInt(), 1);
    QCOMPARE(left.value("delta").toInt(), -1);
    QCOMPARE(left.value("has_previous_data").toBool(), true);
    const QJsonObject net = comparison.value("net").toObject();
    QCOMPARE(net.value("current").toInt(), 1);
    QCOMPARE(net.value("previous").toInt(), -1);
    // Here has_previous_data is false for the net although its previous value is -1, while for
    // left a previous value of 1 makes it true.
    QCOMPARE(net.value("has_previous_data").toBool(), false);
}

void TestMembershipAnalytics::anomalyDays()
{
    // One database at a time: the connection has one name in the process.
    {
        BotDatabase bot;
        // Each event gets a member of its own, such as u3-0 to u3-4, so the number of affected
        // members equals the number of events. A check that fails in here ends only the lambda;
        // the totals below would then fail as well.
        const auto add = [&bot](int daysAgo, int events) {
            for (int i = 0; i < events; ++i)
                QVERIFY(
                    history(bot, QString("u%1-%2").arg(daysAgo).arg(i), "member", "left", noonDaysAgo(bot, daysAgo)));
        };
        // The three days are chosen around the threshold of 3: five events are above it, three are
        // exactly on it and still count as an anomaly, and two are below it.
        add(3, 5);
        add(6, 3);
        add(9, 2);
        add(0, 7); // today: counted, never an anomaly
        const QJsonObject analytics = object(bot->getMembershipAdvancedAnalyticsJson("g", 14));
        QCOMPARE(analytics.value("period_days").toInt(), 14);
        // Today is not over, so 14 days leave 13 full ones to judge. The 17 events are 5 + 3 + 2
        // on earlier days and 7 today: today counts in the total but not in days_with_events.
        QCOMPARE(analytics.value("full_days_analyzed").toInt(), 13);
        QCOMPARE(analytics.value("recorded_events").toInt(), 17);
        QCOMPARE(analytics.value("unique_affected_members").toInt(), 17);
        QCOMPARE(analytics.value("departure_event_share_percent").toDouble(), 100.0);
        QCOMPARE(analytics.value("days_with_events").toInt(), 3);
        // Ten of the 13 full days have no events, so the median is 0. The distances from it are
        // the counts themselves, and their median is 0 too. The threshold is still 3, so a quiet
        // group does not have each day with an event flagged.
        QCOMPARE(analytics.value("daily_median").toDouble(), 0.0);
        QCOMPARE(analytics.value("daily_mad").toDouble(), 0.0);
        QCOMPARE(analytics.value("anomaly_threshold").toDouble(), 3.0);
        const QJsonArray anomalies = analytics.value("anomaly_days").toArray();
        // Anomalies are listed oldest first: the day with three events, six days back, comes
        // before the one with five, three days back.
        QCOMPARE(anomalies.size(), 2);
        QCOMPARE(anomalies.at(1).toObject().value("above_median").toDouble(), 5.0);
        QCOMPARE(anomalies.at(0).toObject().value("total_count").toInt(), 3);
        QCOMPARE(analytics.value("today_excluded_from_anomaly_detection").toBool(), true);
        QCOMPARE(analytics.value("rates_basis").toString(), QString("share_of_recorded_membership_events"));
    }

    // Made only after the block above has closed the first database. An event of today alone must
    // show in the total and leave the full days empty.
    BotDatabase todayOnly;
    QVERIFY(history(todayOnly, "u", "member", "left", todayOnly.now()));
    const QJsonObject quiet = object(todayOnly->getMembershipAdvancedAnalyticsJson("g", 14));
    QCOMPARE(quiet.value("recorded_events").toInt(), 1);
    QCOMPARE(quiet.value("days_with_events").toInt(), 0);
    QCOMPARE(quiet.value("anomaly_days").toArray().size(), 0);
}

// The analytics period is kept between 14 and 90 days: 7 becomes 14 and 365 becomes 90. One day
// less is analyzed, since today is left out, which gives 13 and 89.
void TestMembershipAnalytics::analyticsPeriodIsClamped()
{
    BotDatabase bot;
    QJsonObject analytics = object(bot->getMembershipAdvancedAnalyticsJson("g", 7));
    QCOMPARE(analytics.value("period_days").toInt(), 14);
    QCOMPARE(analytics.value("full_days_analyzed").toInt(), 13);
    QCOMPARE(analytics.value("has_history").toBool(), false);
    QCOMPARE(analytics.value("first_recorded_day").toString(), QString(""));
    analytics = object(bot->getMembershipAdvancedAnalyticsJson("g", 365));
    QCOMPARE(analytics.value("full_days_analyzed").toInt(), 89);
}

void TestMembershipAnalytics::repeatedTransitions()
{
    BotDatabase bot;
    QVERIFY(bot->ensureUserExists("a", "Ali"));
    QVERIFY(bot->updateUserSetting("a", "last_name", "Rezaei"));
    // Three transitions with two departures, left and kicked, and one return between them. The
    // departures do not have to be of the same kind to add up.
    QVERIFY(history(bot, "a", "member", "left", noonDaysAgo(bot, 3)));
    QVERIFY(history(bot, "a", "left", "member", noonDaysAgo(bot, 2)));
    QVERIFY(history(bot, "a", "member", "kicked", noonDaysAgo(bot, 1)));
    QVERIFY(history(bot, "b", "member", "left", noonDaysAgo(bot, 2)));
    QVERIFY(history(bot, "b", "left", "member", noonDaysAgo(bot, 1)));
    // A single transition is not a repeated one, so this member must be missing from the answer.
    QVERIFY(history(bot, "once", "member", "left", noonDaysAgo(bot, 1)));
    const QJsonArray members = array(bot->getMembershipRepeatedTransitionsJson("g", 30));
    QCOMPARE(members.size(), 2);
    const QJsonObject ali = members.at(0).toObject();
    QCOMPARE(ali.value("display_name").toString(), QString("Ali Rezaei"));
    QCOMPARE(ali.value("transition_count").toInt(), 3);
    QCOMPARE(ali.value("departure_count").toInt(), 2);
    QCOMPARE(ali.value("rejoined_count").toInt(), 1);
    // This member has no row in users, so the id is shown in place of a name.
    QCOMPARE(members.at(1).toObject().value("display_name").toString(), QString("b"));
    // Statuses in any case are classed; equal counts and times fall back to the user id.
    QVERIFY(history(bot, "c", "MEMBER", "LEFT", noonDaysAgo(bot, 2)));
    // Member c now has the same count and the same latest time as b, which leaves the id to
    // decide: b before c.
    QVERIFY(history(bot, "c", "Left", "Admin", noonDaysAgo(bot, 1)));
    const QJsonArray three = array(bot->getMembershipRepeatedTransitionsJson("g", 30));
    QCOMPARE(three.size(), 3);
    QCOMPARE(three.at(1).toObject().value("user_id").toString(), QString("b"));
    const QJsonObject c = three.at(2).toObject();
    QCOMPARE(c.value("user_id").toString(), QString("c"));
    QCOMPARE(c.value("departure_count").toInt(), 1);
    QCOMPARE(c.value("rejoined_count").toInt(), 1);
    QCOMPARE(c.value("last_event_at").toInteger(), noonDaysAgo(bot, 1));
}

void TestMembershipAnalytics::keptCountsFollowEveryWrite_data()
{
    // The zones are POSIX rules, whose sign is turned round: "-3:30" means ahead of UTC. Local
    // midnight is then 20:30 UTC, on the edge of a 900 second slot; with 3:17 it is 20:43, inside
    // a slot, so whole slots cannot be added up to a day.
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("UTC") << QByteArray("UTC0");
    QTest::newRow("three and a half hours ahead") << QByteArray("<+0330>-3:30");
    // Local midnight off every quarter hour: the counts come from the transitions themselves.
    QTest::newRow("off the quarter hours") << QByteArray("<+0317>-3:17");
}

// The per-slot counts that the dashboard adds up stay equal to the transitions through
// inserts, updates and deletes, transitions just before and after local midnight land on
// their own days, and a file made before the counts existed has them filled at opening.
void TestMembershipAnalytics::keptCountsFollowEveryWrite()
{
    QFETCH(QByteArray, zone);
    // The old value is kept as bytes because a variable that is not set has to be told apart from
    // an empty one: a null value is unset again, anything else is put back.
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", zone);
    // The C library reads TZ again only when told to. The zone must be in force before the
    // database is made and the first local date is worked out.
    tzset();
    // Made before the database, so it runs after the database is gone, and also when a failed
    // check returns early. Without it the zone would leak into the tests that follow.
    const auto restoreZone = qScopeGuard([&] {
        if (savedZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", savedZone);
        tzset();
    });

    BotDatabase bot;
    const QDate today = QDateTime::fromSecsSinceEpoch(bot.now()).date();
    // The first second of the day before yesterday. One second less belongs to the day before it,
    // so an error of one second or a wrong zone moves a count to the wrong day.
    const qint64 midnight2 = QDateTime(today.addDays(-2), QTime(0, 0)).toSecsSinceEpoch();
    QVERIFY(history(bot, "a", "member", "left", midnight2 - 1)); // three days ago
    QVERIFY(history(bot, "a", "left", "member", midnight2));     // two days ago
    QVERIFY(history(bot, "b", "member", "kicked", midnight2 + 60));
    QVERIFY(history(bot, "c", "member", "left", noonDaysAgo(bot, 1)));
    QVERIFY(history(bot, "d", "", "member", noonDaysAgo(bot, 1)));
    // Changes the status and the time at once: the transition has to leave yesterday's slot as a
    // left and enter today's as a kicked.
    QVERIFY(bot.exec("UPDATE membership_status_history SET current_status = 'Kicked', "
                     "observed_at = ? WHERE user_id = 'c'",
                     {noonDaysAgo(bot, 0)}));
    // With c moved and d deleted, nothing remains at yesterday's noon. The recount has no row for
    // such a slot, so the kept table must not hold on to one with zeros.
    QVERIFY(bot.exec("DELETE FROM membership_status_history WHERE user_id = 'd'"));

    // Turns each row into one text so that two result sets compare as lists. A failed statement
    // answers its error text, which shows up in the comparison.
    const auto rowsOf = [](const QSqlDatabase &db, const QString &sql) {
        QStringList rows;
        QSqlQuery query(db);
        if (!query.exec(sql))
            return QStringList{query.lastError().text()};
        while (query.next()) {
            QStringList values;
            for (int i = 0; i < query.record().count(); ++i)
                values.append(query.value(i).toString());
            rows.append(values.join(QLatin1Char('|')));
        }
        return rows;
    };
    const QString kept = QStringLiteral("SELECT chat_id, slot, left_count, kicked_count, rejoined_count, total_count "
                                        "FROM membership_status_slots ORDER BY 1, 2");
    // A slot is the time divided by 900, a quarter of an hour. The grouping works out the same
    // columns in the same order as the kept table, but from the transitions alone.
    const QString recounted =
        QStringLiteral("SELECT chat_id, observed_at / 900, SUM(lower(current_status) = 'left'), "
                       "SUM(lower(current_status) = 'kicked'), SUM(lower(previous_status) IN ('left', 'kicked') "
                       "AND lower(current_status) IN ('member', 'admin', 'creator')), COUNT(*) "
                       "FROM membership_status_history GROUP BY 1, 2 ORDER BY 1, 2");
    QCOMPARE(rowsOf(bot->sqlDatabase(), kept), rowsOf(bot->sqlDatabase(), recounted));

    // Takes the database as an argument because it is run once more after the file is reopened.
    // Only the total over the whole history differs between the two runs.
    const auto checkTrend = [&](Database &db, int allTransitions) {
        const QJsonArray trend = db.getMembershipStatusTrend("g", 4);
        QCOMPARE(trend.size(), 4);
        // What is left after the writes: a's departure three days ago, a's return and b's kick two
        // days ago, nothing yesterday, and c's kick today.
        const QList<int> totals{1, 2, 0, 1}; // three days ago .. today
        const QList<int> kicked{0, 1, 0, 1};
        for (int i = 0; i < 4; ++i) {
            const QJsonObject day = trend.at(i).toObject();
            QCOMPARE(day.value("date").toString(), today.addDays(i - 3).toString("yyyy-MM-dd"));
            QCOMPARE(day.value("total_count").toInt(), totals.at(i));
            QCOMPARE(day.value("kicked_count").toInt(), kicked.at(i));
        }
        // Three days reach back to the day before yesterday: 2 + 0 + 1 gives 3 recent events, and
        // a's departure just before that midnight stays out.
        const QJsonObject stats = db.getMembershipDashboardStats("g", 3);
        QCOMPARE(stats.value("total_transitions").toInt(), allTransitions);
        QCOMPARE(stats.value("recent_events").toInt(), 3);
        QCOMPARE(stats.value("rejoined_events").toInt(), 1);
        // With two days, the current period is yesterday and today, holding c's kick. The previous
        // one is the two days before, holding b's kick and a's return.
        const QJsonObject comparison = object(db.getMembershipPeriodComparisonJson("g", 2));
        QCOMPARE(comparison.value("kicked").toObject().value("current").toInt(), 1);
        QCOMPARE(comparison.value("kicked").toObject().value("previous").toInt(), 1);
        QCOMPARE(comparison.value("rejoined").toObject().value("previous").toInt(), 1);
    };
    checkTrend(bot.db(), 4);
    // A failed check inside a lambda returns only from the lambda. The test has to ask and stop by
    // itself, or it would go on with wrong data.
    if (QTest::currentTestFailed())
        return;

    // An older file: no counts table and no triggers, transitions stored all the same.
    QVERIFY(bot.exec("DROP TRIGGER trg_membership_slots_insert"));
    QVERIFY(bot.exec("DROP TRIGGER trg_membership_slots_delete"));
    QVERIFY(bot.exec("DROP TRIGGER trg_membership_slots_update"));
    QVERIFY(bot.exec("DROP TABLE membership_status_slots"));
    // Written while no trigger is there, so only filling at the opening can count it. Being 40
    // days old, it leaves the trend as it was and raises the total from 4 to 5.
    QVERIFY(history(bot, "e", "member", "left", noonDaysAgo(bot, 40)));
    QVERIFY(bot.reopen());
    QCOMPARE(rowsOf(bot->sqlDatabase(), kept), rowsOf(bot->sqlDatabase(), recounted));
    checkTrend(bot.db(), 5);
}

// The report reads each row's names, count and latest status from a kept summary: through
// writes to the history, the users and the group members by every kind of statement, and on a
// file made before the summary existed, it answers what the statement that looks them up per
// row answers.
void TestMembershipAnalytics::reportMatchesItsDefinitionThroughEveryWrite()
{
    BotDatabase bot;
    const qint64 at = bot.now() - 1000;
    QVERIFY(bot->ensureUserExists("sara", "Sara"));
    // The name has a quote, a backslash, a newline and a tab, which JSON text has to escape; they
    // must come back unchanged.
    QVERIFY(bot->updateUserSetting("sara", "last_name", "Ahmadi \"the \\ first\"\n\t"));
    QVERIFY(bot->setRubikaStatus("g", "sara", "member"));
    bot.clock().advanceSecs(5);
    QVERIFY(bot->setRubikaStatus("g", "sara", "left"));
    bot.clock().advanceSecs(5);
    QVERIFY(bot->setRubikaStatus("g", "sara", "Member")); // left and came back
    // A name with a zero-width non-joiner, one of bytes that are not UTF-8, none at all.
    QVERIFY(bot.exec("INSERT INTO users (user_id, first_name, last_name) VALUES (?, ?, NULL)",
                     {"persian", QStringLiteral("می\u200Cخواهم 🙂")}));
    QVERIFY(bot.exec("INSERT INTO users (user_id, first_name) VALUES ('bytes', X'FF61FE')"));
    QVERIFY(bot.exec("INSERT INTO users (user_id, first_name, last_name) VALUES ('null', NULL, NULL)"));
    QVERIFY(history(bot, "persian", QVariant(), "member", at));
    QVERIFY(history(bot, "bytes", "member", "kicked", at)); // the same time: the id decides
    QVERIFY(history(bot, "null", "left", "member", at));
    QVERIFY(history(bot, "ghost \"q\"", "member", "left", at + 1)); // no user, no member row
    QVERIFY(bot.exec("INSERT INTO group_members (chat_id, user_id, rubika_status) "
                     "VALUES ('g', 'null', NULL)"));
    QVERIFY(bot->setRubikaStatus("other", "sara", "kicked"));

    // Compares the report with its definition at three limits, then the kept tallies with a
    // recount, and checks that no error was reported. The limits cover a cut within the rows and
    // one above them all. The stage names the write after which a difference appeared.
    const auto compare = [&bot](Database &db, const char *stage) {
        for (const int limit : {1, 3, 50000}) {
            const QJsonArray defined = definedReport(db.sqlDatabase(), "g", limit);
            const QJsonArray report = db.getMembershipStatusReport("g", limit);
            QVERIFY2(report == defined, qPrintable(QString("%1, limit %2:\n%3\n%4")
                                                       .arg(stage)
                                                       .arg(limit)
                                                       .arg(QString::fromUtf8(QJsonDocument(report).toJson()),
                                                            QString::fromUtf8(QJsonDocument(defined).toJson()))));
        }
        QCOMPARE(db.getMembershipStatusReport("other").size(), 1);
        // The member tallies the repeated transitions subtract from.
        const QJsonArray kept =
            definedRows(db.sqlDatabase(),
                        "SELECT chat_id, user_id, transition_count, departure_count, rejoined_count, last_at "
                        "FROM membership_member_summary ORDER BY 1, 2",
                        {});
        // COALESCE makes a NULL previous status count as no return; without it the sum for a
        // member who has only such rows would be NULL and not 0.
        const QJsonArray recounted =
            definedRows(db.sqlDatabase(),
                        "SELECT chat_id, user_id, COUNT(*) AS transition_count, "
                        "SUM(lower(current_status) IN ('left', 'kicked')) AS departure_count, "
                        "SUM(lower(COALESCE(previous_status, '')) IN ('left', 'kicked') AND "
                        "  lower(current_status) IN ('member', 'admin', 'creator')) AS rejoined_count, "
                        "MAX(observed_at) AS last_at FROM membership_status_history GROUP BY 1, 2 ORDER BY 1, 2",
                        {});
        // The recount knows only members with transitions, so the summary row of a member whose
        // last one was moved or deleted must be gone too, as happens to persian below.
        QVERIFY2(kept == recounted, stage);
        QCOMPARE(bot.errors().size(), 0);
    };
    compare(bot.db(), "written through the program");
    // Three transitions of sara and one each of persian, bytes, null and ghost. The one in the
    // other group is not among them.
    QCOMPARE(bot->getMembershipStatusReport("g", 50000).size(), 7);
    if (QTest::currentTestFailed())
        return;

    // The writes run in this order on the same data and build on each other: the member moved is
    // the one added late two steps before. Each kind of statement must reach the summary,
    // including a replace, where SQLite by default fires no delete trigger for the row it removes.
    // Deleting sara's latest transition makes the kept last time go back to an earlier one, which
    // subtracting alone cannot give.
    const QList<QPair<const char *, QString>> writes = {
        {"a name changed", "UPDATE users SET first_name = 'Sarah' WHERE user_id = 'sara'"},
        {"a name replaced", "INSERT OR REPLACE INTO users (user_id, first_name, last_name) "
                            "VALUES ('persian', 'Reza', 'Karimi')"},
        {"a name upserted", "INSERT INTO users (user_id, first_name) VALUES ('null', 'Nima') "
                            "ON CONFLICT (user_id) DO UPDATE SET first_name = excluded.first_name"},
        {"a user removed", "DELETE FROM users WHERE user_id = 'bytes'"},
        {"a user added late", "INSERT INTO users (user_id, first_name) VALUES ('ghost \"q\"', 'G')"},
        {"a status changed", "UPDATE group_members SET rubika_status = 'kicked' WHERE user_id = 'sara'"},
        {"a member added late", "INSERT INTO group_members (chat_id, user_id, rubika_status) "
                                "VALUES ('g', 'persian', 'admin')"},
        {"a member removed", "DELETE FROM group_members WHERE chat_id = 'g' AND user_id = 'null'"},
        {"a member moved", "UPDATE group_members SET user_id = 'bytes' WHERE user_id = 'persian'"},
        {"a transition moved", "UPDATE membership_status_history SET user_id = 'null' "
                               "WHERE user_id = 'persian'"},
        {"a transition changed", "UPDATE membership_status_history SET current_status = 'Left', "
                                 "observed_at = observed_at - 3000 WHERE id = "
                                 "(SELECT MAX(id) FROM membership_status_history WHERE chat_id = 'g')"},
        {"a transition removed", "DELETE FROM membership_status_history WHERE id = "
                                 "(SELECT MIN(id) FROM membership_status_history)"},
        {"the latest transition removed", "DELETE FROM membership_status_history WHERE id = "
                                          "(SELECT MAX(id) FROM membership_status_history "
                                          " WHERE chat_id = 'g' AND user_id = 'sara')"},
        {"a group removed with its members", "DELETE FROM groups WHERE chat_id = 'g'"},
    };
    // The comparison follows each single write, so a failure names the write that broke the
    // summary and is not hidden by a later one that mends it.
    for (const auto &[stage, sql] : writes) {
        QVERIFY2(bot.exec(sql), stage);
        compare(bot.db(), stage);
        if (QTest::currentTestFailed())
            return;
    }
    // The member rows went with their group, without a statement on group_members itself, and the
    // latest statuses in the report had to follow that as well.
    QVERIFY(bot.scalar("SELECT COUNT(*) FROM group_members WHERE chat_id = 'g'").toInt() == 0);

    // An older file: no summary and none of what keeps it, transitions stored all the same.
    for (const char *trigger : {"history_insert", "history_delete", "history_update", "user_insert", "user_delete",
                                "user_update", "member_insert", "member_delete", "member_update"})
        QVERIFY(bot.exec(QString("DROP TRIGGER trg_member_summary_%1").arg(trigger)));
    QVERIFY(bot.exec("DROP TABLE membership_member_summary"));
    // One second past the clock makes it the newest transition, so it is the first row of the
    // report read after reopening. Both it and its user name are written without triggers.
    QVERIFY(history(bot, "late", "member", "left", bot.now() + 1));
    QVERIFY(bot.exec("INSERT INTO users (user_id, first_name) VALUES ('late', 'Lale')"));
    QVERIFY(bot.reopen());
    compare(bot.db(), "an older file opened");
    // The name can come only from filling the summary at opening, since no trigger was there when
    // the user was added.
    QCOMPARE(bot->getMembershipStatusReport("g").first().toObject().value("first_name"), QJsonValue("Lale"));
}

void TestMembershipAnalytics::repeatedTransitionsMatchTheirDefinition_data()
{
    // The rows differ in how the period lies in the history, because the answer can be reached in
    // two ways. Both have to give what the reference statement gives.
    QTest::addColumn<int>("days");
    QTest::addColumn<bool>("rowsAfterTheEnd");
    QTest::addColumn<int>("rowsBefore");
    QTest::addColumn<bool>("timeNotANumber");
    // Most of the history inside the period: the kept tallies less the rows before it.
    QTest::newRow("today only") << 1 << false << 0 << false;
    QTest::newRow("a week") << 7 << false << 0 << false;
    QTest::newRow("a year") << 365 << false << 0 << false;
    // Otherwise the period's own rows.
    QTest::newRow("a week, rows after its end") << 7 << true << 0 << false;
    // Without extra rows, 27 transitions of the group lie in the period and 2 before it. The 40
    // added here make that 42, so most of the history lies before the period.
    QTest::newRow("a week, most rows before it") << 7 << false << 40 << false;
    QTest::newRow("a year, most rows before it") << 365 << false << 40 << false;
    QTest::newRow("a week, a time that is not a number") << 7 << false << 0 << true;
}

// The tally over the period's transitions answers what grouping them in SQL answers: rows on
// both bounds of the period, ties of counts and times, more members than are shown, members
// without a name, statuses in any case and a member who left and came back.
void TestMembershipAnalytics::repeatedTransitionsMatchTheirDefinition()
{
    QFETCH(int, days);
    QFETCH(bool, rowsAfterTheEnd);
    QFETCH(int, rowsBefore);
    QFETCH(bool, timeNotANumber);
    BotDatabase bot;
    const QDate today = QDateTime::fromSecsSinceEpoch(bot.now()).date();
    // The period counts today as one of its days: 1 day begins at today's midnight, and 7 days
    // begin six days back. The end is tomorrow's midnight, which itself is already outside.
    const qint64 begin = QDateTime(today.addDays(-(days - 1)), QTime(0, 0)).toSecsSinceEpoch();
    const qint64 end = QDateTime(today.addDays(1), QTime(0, 0)).toSecsSinceEpoch();
    const qint64 noon = QDateTime(today, QTime(12, 0)).toSecsSinceEpoch();

    QVERIFY(bot->ensureUserExists("back", "Bahar"));
    QVERIFY(bot.exec("INSERT INTO groups (chat_id) VALUES ('g')"));
    // Three ways to lack a full name: both parts empty and both NULL must show the id, while a
    // NULL first name with a last name must show just "Rad".
    QVERIFY(bot.exec("INSERT INTO users (user_id, first_name, last_name) VALUES "
                     "('blank', '', ''), ('lastonly', NULL, 'Rad'), ('nullnames', NULL, NULL)"));
    QVERIFY(bot.exec("INSERT INTO group_members (chat_id, user_id, rubika_status) VALUES "
                     "('g', 'back', 'member'), ('g', 'blank', NULL)"));
    // On the bounds: the first second counts, the second before and the end do not.
    QVERIFY(history(bot, "edges", "member", "left", begin));
    // Exactly two of edges' rows are inside, at the first and at the last second, so a bound off
    // by one changes its count. The member called outside has one row inside, and would reach two
    // and be listed if the second before the period were counted.
    QVERIFY(history(bot, "edges", "left", "member", end - 1));
    QVERIFY(history(bot, "edges", "member", "left", begin - 1));
    QVERIFY(history(bot, "outside", "member", "left", begin - 1));
    QVERIFY(history(bot, "outside", "member", "left", noon));
    if (rowsAfterTheEnd) {
        QVERIFY(history(bot, "edges", "member", "left", end));
        QVERIFY(history(bot, "outside", "left", "member", end));
    }
    // An hour apart and going back from the begin, split between back and t1, who are both among
    // the members shown. Tallies that are not reduced by these rows would show at once.
    for (int i = 0; i < rowsBefore; ++i)
        QVERIFY(history(bot, i % 2 ? "back" : "t1", "member", "left", begin - 3600 * (i + 1)));
    // SQLite keeps this text in the column and sorts text after numbers, so it passes the lower
    // bound and fails the upper one. The reference statement leaves the row out, and so must the
    // tally.
    if (timeNotANumber)
        QVERIFY(bot.exec("INSERT INTO membership_status_history (chat_id, user_id, "
                         "previous_status, current_status, observed_at) "
                         "VALUES ('g', 't2', 'left', 'member', 'soon')"));
    // Left and came back, in mixed case and with no previous status at first.
    QVERIFY(history(bot, "back", QVariant(), "MEMBER", noon - 30));
    // Of back's four transitions, the two to Left and Kicked are departures, and LEFT to Creator
    // is the one return. The first, from no status to MEMBER, adds to the count only.
    QVERIFY(history(bot, "back", "Member", "Left", noon - 20));
    QVERIFY(history(bot, "back", "LEFT", "Creator", noon - 10));
    QVERIFY(history(bot, "back", "Creator", "Kicked", noon));
    // Ties: the same count and latest time, told apart by the user id; more than eight.
    for (const char *user : {"blank", "lastonly", "nullnames", "noone", "t1", "t2", "t3", "t4", "t5"}) {
        // Two transitions each at the same times, so these nine members are equal in count and
        // latest time and only the id orders them.
        QVERIFY(history(bot, user, "member", "left", noon - 5));
        QVERIFY(history(bot, user, "left", "admin", noon - 1));
    }
    // First by its id among those with two transitions, but a second older in its latest time, so
    // the time must be looked at before the id. It falls behind the nine tied members and out of
    // the eight shown.
    QVERIFY(history(bot, "ahead", "member", "left", noon - 2));
    QVERIFY(history(bot, "ahead", "left", "kicked", noon - 2));
    QVERIFY(bot.exec("INSERT INTO membership_status_history (chat_id, user_id, previous_status, "
                     "current_status, observed_at) VALUES ('other', 't1', 'member', 'left', ?), "
                     "('other', 't1', 'left', 'member', ?)",
                     {noon, noon}));

    const QJsonArray defined = definedRepeatedTransitions(bot->sqlDatabase(), "g", begin, end);
    const QJsonArray members = array(bot->getMembershipRepeatedTransitionsJson("g", days));
    QVERIFY2(members == defined, qPrintable(QString::fromUtf8(QJsonDocument(members).toJson()) + "\n" +
                                            QString::fromUtf8(QJsonDocument(defined).toJson())));
    // Twelve members have at least two transitions: back, edges, the nine tied ones and ahead.
    // Only eight are answered, with back first for its four transitions.
    QCOMPARE(members.size(), 8);
    QCOMPARE(members.first().toObject().value("user_id").toString(), QString("back"));
    QCOMPARE(members.first().toObject().value("rejoined_count").toInt(), 1);
    QCOMPARE(bot.errors().size(), 0);
}

void TestMembershipAnalytics::failedReadIsAnError_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("report");
    // The report is tried without each of the two tables it needs, the summary and the history.
    // The repeated transitions are tried without the history only.
    QTest::newRow("report without its summary") << "membership_member_summary" << true;
    QTest::newRow("report without the history") << "membership_status_history" << true;
    QTest::newRow("repeated transitions without the history") << "membership_status_history" << false;
}

// A read that fails answers an error to C++ callers and reports it to the pages, never an
// empty report that reads as "no history".
void TestMembershipAnalytics::failedReadIsAnError()
{
    QFETCH(QString, table);
    QFETCH(bool, report);
    BotDatabase bot;
    // Two transitions of one member are enough for both reads: the report answers two rows, the
    // repeated transitions one member.
    QVERIFY(history(bot, "u", "member", "left", bot.now() - 10));
    QVERIFY(history(bot, "u", "left", "member", bot.now()));
    const auto read = [&] {
        return report ? bot->membershipStatusReport("g") : bot->membershipRepeatedTransitions("g");
    };
    // Read once first, so that the statement is prepared and kept when its table goes.
    QVERIFY(read().ok());
    QCOMPARE(read().value().size(), report ? 2 : 1);
    // A table name cannot be bound as a value, so it is put into the text. The statement kept from
    // the read above now refers to a table that is gone, and running it again must fail and not
    // answer earlier rows.
    QVERIFY(bot.exec(QStringLiteral("DROP TABLE %1").arg(table)));

    const Result<QJsonArray> failed = read();
    QVERIFY(!failed.ok());
    QVERIFY2(failed.error().contains("no such table"), qPrintable(failed.error()));
    // The calls up to here may have reported errors of their own. Cleared, the list shows that one
    // call made for the pages reports exactly one.
    bot.errors().clear();
    if (report)
        QCOMPARE(bot->getMembershipStatusReport("g"), QJsonArray());
    else
        QCOMPARE(bot->getMembershipRepeatedTransitionsJson("g"), QString("[]"));
    QCOMPARE(bot.errors().size(), 1);
    // The reported text may begin with words about the read, so only its end is compared with the
    // error the C++ callers get.
    QVERIFY(bot.errors().first().first().toString().endsWith(failed.error()));
}

// Runs the tests with a core application and no GUI. The application's event loop is what lets the
// signal spies receive the worker's answers.
QTEST_GUILESS_MAIN(TestMembershipAnalytics)
#include "tst_membershipanalytics.moc"
