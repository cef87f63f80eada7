// The personal inbox's two heavy paths beside raw SQLite doing the same work on the same file:
//  - storeChatList with 2,000 chats and 2,000 user objects, beside raw sqlite3 doing the store's
//    upserts of the same rows in one transaction (goal: within 2x and under 150 ms);
//  - the local search over 1,000,000 stored messages, in one conversation and across all,
//    beside raw FTS5 MATCH with the same join (goal: within 1.5x, p95 under 50 ms), and the
//    plain match's time once the index table is gone.

#include "accounts/accountmanager.h"
#include "accounts/personalinbox.h"
#include "base/persiantext.h"
#include "bench/rawside.h"
#include "database/database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <sqlite3.h>

namespace {

// One user object goes with each chat, so the raw side's check expects 2 * 2,000 = 4,000 rows,
// conversations and profiles together.
constexpr int kChats = 2000;
constexpr int kMessages = 1000000;
constexpr int kConversations = 1000;
// The plain-match pass at the end reuses the first 10 queries, so this must not drop below 10.
constexpr int kQueries = 60;
// Odd, so that element kRuns / 2 of the sorted times (index 2 of 5) is the true middle.
constexpr int kRuns = 5;

QTextStream out(stdout);

// The stem repeats every 8 numbers but the number itself is appended, so different values of i
// give different words: word(4) is "order4" and word(12) is "order12". Expects i >= 0, since a
// negative remainder would index outside the list.
QString word(int i)
{
    // Persian-looking and Latin words, some with Arabic letters, so that folding has work.
    static const QStringList stems{QStringLiteral("کتاب"),  QStringLiteral("سفارش"), QStringLiteral("كيك"),
                                   QStringLiteral("ارسال"), QStringLiteral("order"), QStringLiteral("price"),
                                   QStringLiteral("مشتري"), QStringLiteral("فروش")};
    return stems.at(i % stems.size()) + QString::number(i);
}

// Builds the parsed answer once, in memory, so that the store and the raw side read the same
// object and neither time includes parsing JSON text.
QJsonObject chatList()
{
    QJsonArray chats, users;
    for (int i = 0; i < kChats; ++i) {
        // Padded to six digits, so i = 42 gives "u0000042". The same guid goes into the chat and
        // its user object, and it is the key by which the two are joined.
        const QString guid = QStringLiteral("u0%1").arg(i, 6, 10, QLatin1Char('0'));
        // The chat's own title stays empty, so the display name has to come from the matching user
        // object, and that look-up is part of the measured work.
        chats.append(
            QJsonObject{{QStringLiteral("object_guid"), guid},
                        {QStringLiteral("abs_object"),
                         QJsonObject{{QStringLiteral("object_guid"), guid},
                                     {QStringLiteral("title"), QString()},
                                     {QStringLiteral("type"), QStringLiteral("User")},
                                     {QStringLiteral("avatar_thumbnail"), QStringLiteral("thumb%1").arg(i)}}},
                        {QStringLiteral("last_message"),
                         QJsonObject{{QStringLiteral("text"), word(i)}, {QStringLiteral("time"), 1765000000 + i}}}});
        users.append(QJsonObject{{QStringLiteral("object_guid"), guid},
                                 {QStringLiteral("first_name"), QStringLiteral("نام%1").arg(i)},
                                 {QStringLiteral("last_name"), QStringLiteral("خانواده")},
                                 {QStringLiteral("username"), QStringLiteral("user%1").arg(i)}});
    }
    return {{QStringLiteral("chats"), chats}, {QStringLiteral("user_abs_objects"), users}};
}

// Adds the account with id 1, the id which the inserts, look-ups and store calls here use. The
// schema must exist first, so callers run initStorage() and ensureAccountSchema() before it.
bool seedAccount(Database &db)
{
    QSqlQuery insert(db.sqlDatabase());
    return insert.exec(
        QStringLiteral("INSERT INTO communication_accounts(id, name, provider_type, encrypted_credentials, "
                       "updated_at) VALUES(1, 'me', 'rubika_user_account', 'x', '')"));
}

// The search side's own settings (its fill is no program work).
void pragmas(sqlite3 *db)
{
    // These are set per connection, apart from WAL mode, which stays in the file. A negative
    // cache_size counts KiB, so -32768 is a 32 MiB page cache. SQLite refuses to change the
    // journal mode or foreign_keys inside a transaction, so this runs straight after opening.
    for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA temp_store=MEMORY",
                               "PRAGMA cache_size=-32768", "PRAGMA foreign_keys=ON"})
        sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns. Callers pass temporaries
// such as text.toUtf8(), which are gone by the time the statement is stepped.
void bindText(sqlite3_stmt *s, int i, const QByteArray &text)
{
    sqlite3_bind_text(s, i, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// The length is in bytes, two for each UTF-16 code unit, so a 5-unit string passes 10.
void bindText(sqlite3_stmt *s, int i, const QString &text)
{
    sqlite3_bind_text16(s, i, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
}

// The store's own work done plainly: its two upserts as it words them, prepared once, bound
// with the values it binds (texts as UTF-16, as it binds them), in one BEGIN IMMEDIATE
// transaction, on a connection with the program's settings and checkpointer. The fields are
// read from the same parsed answer, by the one name this answer uses, and the users are looked
// up by id as the store looks them up.
double rawChatListMs(const QString &path, const QStringList &settings, const QJsonObject &list)
{
    // Opening the file and preparing both statements happen before the timer starts. The result is
    // in milliseconds, or -1 when a statement can't be prepared, and the caller leaves a negative
    // result out of its list.
    RawSide::Connection raw(path, settings, true);
    sqlite3 *db = raw.handle();
    RawSide::Statement profile(db, PersonalInbox::kUpsertChatListProfile);
    RawSide::Statement chat(db, PersonalInbox::kUpsertChatListConversation);
    if (!profile.prepared() || !chat.prepared()) {
        out << "  (raw side not prepared: " << sqlite3_errmsg(db) << ")\n";
        return -1;
    }
    // Taken once, so every row of the run carries the same timestamp and the clock isn't read per
    // row.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString none = QStringLiteral("");
    QElapsedTimer timer;
    // From here the time covers reading the fields, both upserts per chat and the commit.
    timer.start();
    RawSide::exec(db, "BEGIN IMMEDIATE");
    // Indexing the users first makes each chat's look-up a single hash probe. Scanning the array
    // instead could take up to 2,000 * 2,000 = 4,000,000 comparisons. If a guid came twice, the
    // later user object would replace the earlier one.
    QHash<QString, QJsonObject> users;
    for (const QJsonValue &value : list.value(QLatin1String("user_abs_objects")).toArray()) {
        const QJsonObject user = value.toObject();
        users.insert(user.value(QLatin1String("object_guid")).toString(), user);
    }
    for (const QJsonValue &value : list.value(QLatin1String("chats")).toArray()) {
        const QJsonObject c = value.toObject();
        const QString guid = c.value(QLatin1String("object_guid")).toString();
        // A chat without a user object gets an empty one here. Its name is then a single space,
        // which trimmed() turns into an empty string.
        const QJsonObject u = users.value(guid);
        const QString name = (u.value(QLatin1String("first_name")).toString() + QLatin1Char(' ') +
                              u.value(QLatin1String("last_name")).toString())
                                 .trimmed();
        // The parameter numbers follow kUpsertChatListProfile, so a change to that statement's
        // parameters has to be carried over here. The first is the account id.
        sqlite3_bind_int64(profile.handle(), 1, 1);
        bindText(profile.handle(), 2, guid);
        bindText(profile.handle(), 3, name);
        bindText(profile.handle(), 4, u.value(QLatin1String("username")).toString());
        bindText(profile.handle(), 5, none);
        bindText(profile.handle(), 6, none);
        bindText(profile.handle(), 7, none);
        sqlite3_bind_int64(profile.handle(), 8, now);
        profile.step();
        const QJsonObject abs = c.value(QLatin1String("abs_object")).toObject();
        const QJsonObject last = c.value(QLatin1String("last_message")).toObject();
        const qint64 lastAt = last.value(QLatin1String("time")).toInteger();
        // The numbers follow kUpsertChatListConversation in the same way. The last message's time
        // is bound twice, as 7 and as 9, with the time of writing between them as 8.
        sqlite3_bind_int64(chat.handle(), 1, 1);
        bindText(chat.handle(), 2, guid);
        bindText(chat.handle(), 3, name);
        bindText(chat.handle(), 4, abs.value(QLatin1String("avatar_thumbnail")).toString());
        bindText(chat.handle(), 5, abs.value(QLatin1String("type")).toString());
        bindText(chat.handle(), 6, last.value(QLatin1String("text")).toString());
        sqlite3_bind_int64(chat.handle(), 7, lastAt);
        sqlite3_bind_int64(chat.handle(), 8, now);
        sqlite3_bind_int64(chat.handle(), 9, lastAt);
        chat.step();
    }
    // Inside the timed part, because the commit is where the transaction's changes reach the log.
    RawSide::exec(db, "COMMIT");
    // Read before the count below, so that the check doesn't add to the result.
    const double ms = timer.nsecsElapsed() / 1e6;
    // The copied file starts without conversations or profiles, so a full run leaves one of each
    // per chat. A different count is printed, but the time is still returned.
    RawSide::Statement count(db, "SELECT (SELECT count(*) FROM personal_conversations) + "
                                 "(SELECT count(*) FROM personal_profiles)");
    if (sqlite3_step(count.handle()) != SQLITE_ROW || sqlite3_column_int(count.handle(), 0) != 2 * kChats)
        out << "  (raw side wrote " << sqlite3_column_int(count.handle(), 0) << " rows)\n";
    return ms;
}

// Each run makes an empty store file, copies it for the raw side, then times the store on the
// original and plain SQLite on the copy. Both thus start from the same schema and the same account
// row.
void chatListBench(const QString &folder)
{
    const QJsonObject list = chatList();
    QList<double> store, raw;
    QStringList settings;
    for (int run = 0; run < kRuns; ++run) {
        // A fresh file each run: the first store of a list inserts every row.
        const QString viaStore = folder + QStringLiteral("/chats-store-%1.db").arg(run);
        const QString viaRaw = folder + QStringLiteral("/chats-raw-%1.db").arg(run);
        {
            // The inner scope closes the database before the files are copied; a copy taken while
            // it was open could miss or tear changes still being written.
            Database db;
            db.initStorage(viaStore);
            AccountManager manager(&db, db.sqlDatabase());
            manager.ensureAccountSchema();
            seedAccount(db);
            // Read from the program's own connection, so that the raw connection can be given the
            // same settings.
            settings = RawSide::programSettings(db.sqlDatabase());
        }
        // Copied closed, with its log if one is left, so that the copy holds the account tables.
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            // The "-shm" file isn't needed, as SQLite rebuilds it from the log. QFile::copy()
            // doesn't overwrite, which is why the names carry the run number.
            if (QFile::exists(viaStore + suffix))
                QFile::copy(viaStore + suffix, viaRaw + suffix);
        }
        {
            // The file is reopened and its schema ensured before the timer starts, so only
            // storeChatList() itself is measured.
            Database db;
            db.initStorage(viaStore);
            AccountManager manager(&db, db.sqlDatabase());
            manager.ensureAccountSchema();
            QElapsedTimer timer;
            timer.start();
            const int written = manager.storeChatList(1, list);
            store.append(timer.nsecsElapsed() / 1e6);
            // A wrong count is reported, but the run's time stays in the list.
            if (written != kChats)
                out << "  (store wrote " << written << " rows)\n";
        }
        const double rawMs = rawChatListMs(viaRaw, settings, list);
        if (rawMs >= 0)
            raw.append(rawMs);
    }
    // Both medians below are read at kRuns / 2, which needs complete lists. With a run missing,
    // the raw median would also stand for a different set of runs than the store's.
    if (raw.size() != kRuns) {
        out << "storeChatList: the raw side failed in " << kRuns - raw.size() << " of " << kRuns << " runs\n";
        return;
    }
    std::sort(store.begin(), store.end());
    std::sort(raw.begin(), raw.end());
    const double s = store.at(kRuns / 2), r = raw.at(kRuns / 2);
    out << "storeChatList, " << kChats << " chats and " << kChats << " users, median of " << kRuns << " fresh files\n";
    out << "  store:         " << QString::number(s, 'f', 1) << " ms (goal: under 150 ms)\n";
    out << "  raw upserts:   " << QString::number(r, 'f', 1)
        << " ms: the store's two upserts as it words them, prepared once, bound with its values, one\n"
        << "                 transaction, fields read by the one name this answer uses; with\n"
        << "                 " << RawSide::Connection::describe(settings, true) << "\n";
    // The floor of 0.01 ms keeps the division defined if the raw time is close to zero.
    out << "  ratio (store / raw): " << QString::number(s / qMax(0.01, r), 'f', 2) << " (goal: within 2)\n";
    out.flush();
}

// 1,000,000 messages over 1,000 conversations, indexed as the store indexes them.
bool fillMessages(const QString &path)
{
    // The tables must already exist: searchBench() creates them through the program and closes its
    // connection before calling this.
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    pragmas(db);
    // Both statements are prepared once and reused for each message. The message's id is also the
    // index row's rowid, and its text form is message_db_id; the searches join on both, so the two
    // inserts must stay in step.
    sqlite3_stmt *message = nullptr, *index = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO personal_messages(id, account_id, remote_chat_id, message_id, sender_name, text, "
                       "sent_at, received_at) VALUES(?,1,?,?,?,?,?,'')",
                       -1, &message, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO personal_message_fts(rowid, message_db_id, account_id, remote_chat_id, text, "
                       "sender_name) VALUES(?,?,'1',?,?,?)",
                       -1, &index, nullptr);
    // A fixed seed gives the same messages on each run, so that figures from different runs can be
    // compared.
    QRandomGenerator random(7);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // These rows supply the titles that the search across all conversations joins in.
    for (int c = 0; c < kConversations; ++c) {
        const QByteArray chat = QStringLiteral("g0chat%1").arg(c).toUtf8();
        sqlite3_exec(
            db,
            QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id, title) VALUES(1, '%1', 'گفتگو %2')")
                .arg(QString::fromUtf8(chat))
                .arg(c)
                .toUtf8()
                .constData(),
            nullptr, nullptr, nullptr);
    }
    // Ids start at 1 and the conversation is i % 1,000, so each conversation gets exactly 1,000
    // messages; message 1,000 goes to g0chat0. Eight words drawn from 20,000 put a given word into
    // about 1,000,000 * 8 / 20,000 = 400 messages.
    for (int i = 1; i <= kMessages; ++i) {
        QStringList words;
        for (int w = 0; w < 8; ++w)
            words << word(int(random.bounded(20000)));
        const QString text = words.join(QLatin1Char(' '));
        const QByteArray chat = QStringLiteral("g0chat%1").arg(i % kConversations).toUtf8();
        const QByteArray sender = QStringLiteral("فرستنده%1").arg(i % 300).toUtf8();
        sqlite3_bind_int64(message, 1, i);
        bindText(message, 2, chat);
        bindText(message, 3, QByteArray::number(i));
        bindText(message, 4, sender);
        bindText(message, 5, text.toUtf8());
        // Grows with the id, so ordering by time and ordering by id agree and no two messages
        // share a time.
        sqlite3_bind_int64(message, 6, 1700000000 + i);
        sqlite3_step(message);
        // A stepped statement must be reset before it can be bound again; without this the next
        // message's binds would fail.
        sqlite3_reset(message);
        sqlite3_bind_int64(index, 1, i);
        bindText(index, 2, QByteArray::number(i));
        bindText(index, 3, chat);
        // The index holds the folded form while personal_messages keeps the text as written.
        // Queries have to go through the same searchForm(), or words with Arabic letters would not
        // be found.
        bindText(index, 4, PersianText::searchForm(text).toUtf8());
        bindText(index, 5, PersianText::searchForm(QString::fromUtf8(sender)).toUtf8());
        sqlite3_step(index);
        sqlite3_reset(index);
        // Committing every 100,000 messages splits the fill into ten transactions, so that the log
        // can be checkpointed in between. The last message also lands here and opens an empty
        // transaction, which the COMMIT after the loop ends.
        if (i % 100000 == 0) {
            sqlite3_exec(db, "COMMIT; BEGIN", nullptr, nullptr, nullptr);
            out << "  filled " << i << " messages\n";
            out.flush();
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // sqlite3_close() refuses to close a connection that still has unfinalized statements, so
    // these go first.
    sqlite3_finalize(message);
    sqlite3_finalize(index);
    // Moves the log into the database file and cuts it to zero length, so the searches start on
    // the main file and not on a long log.
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

struct Figures
{
    double median = 0;
    double p95 = 0;
};

// Works on its own copy, so the caller's order is kept. The list must not be empty. For 60 times
// it returns indexes 30 and 57; for 10 times, 5 and 9, so there p95 is simply the slowest.
Figures figures(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.at(ms.size() / 2), ms.at(qMin<qsizetype>(ms.size() - 1, qsizetype(ms.size() * 0.95)))};
}

// The same statements as the store's, stepped through to the last row.
double rawSearchMs(sqlite3 *db, bool global, const QString &chat, const QString &expression)
{
    // ?1 is the match expression in both statements; ?2, the conversation, exists only in the
    // second. A message without a conversation row falls back to its chat id as the title.
    const char *sql =
        global ? "SELECT m.message_id, m.text, m.sender_name, m.sent_at, m.remote_chat_id, "
                 "CASE WHEN c.chat_id IS NULL THEN m.remote_chat_id ELSE c.title END "
                 "FROM personal_message_fts f JOIN personal_messages m ON m.id = f.rowid "
                 "AND f.message_db_id = CAST(m.id AS TEXT) LEFT JOIN personal_conversations c "
                 "ON c.account_id=m.account_id AND c.chat_id=m.remote_chat_id WHERE f.account_id='1' "
                 "AND personal_message_fts MATCH ?1 AND m.is_deleted=0 ORDER BY m.sent_at DESC, m.id DESC LIMIT 100"
               : "SELECT m.message_id, m.text, m.sender_name, m.sent_at FROM personal_message_fts f "
                 "JOIN personal_messages m ON m.id = f.rowid AND f.message_db_id = CAST(m.id AS TEXT) "
                 "WHERE f.account_id='1' AND f.remote_chat_id=?2 AND personal_message_fts MATCH ?1 "
                 "ORDER BY m.sent_at DESC, m.id DESC LIMIT 100";
    // Started before preparing, so the time covers compiling the statement as well as running it.
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    bindText(statement, 1, expression.toUtf8());
    if (!global)
        bindText(statement, 2, chat.toUtf8());
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        sqlite3_column_text(statement, 1);
        ++rows;
    }
    sqlite3_finalize(statement);
    return timer.nsecsElapsed() / 1e6;
}

void searchBench(const QString &folder)
{
    const QString path = folder + QStringLiteral("/search.db");
    {
        Database db;
        db.initStorage(path);
        AccountManager manager(&db, db.sqlDatabase());
        manager.ensureAccountSchema();
        seedAccount(db);
    }
    out << "filling " << kMessages << " messages over " << kConversations << " conversations\n";
    out.flush();
    QElapsedTimer fill;
    fill.start();
    if (!fillMessages(path)) {
        out << "  fill failed\n";
        return;
    }
    out << "  filled in " << fill.elapsed() / 1000 << " s\n";

    // The seed differs from the fill's, but the words come from the same range of 20,000, so the
    // queries ask for words the fill draws from.
    QRandomGenerator random(11);
    QStringList queries;
    QStringList chats;
    for (int i = 0; i < kQueries; ++i) {
        // One word, or two; typed in the Persian spelling the index folds the Arabic one into.
        QString query = PersianText::searchForm(word(int(random.bounded(20000))));
        // Holds for i = 0, 3, ... 57, so 20 of the 60 queries have two words.
        if (i % 3 == 0)
            query += QLatin1Char(' ') + PersianText::searchForm(word(int(random.bounded(20000))));
        queries << query;
        chats << QStringLiteral("g0chat%1").arg(random.bounded(kConversations));
    }

    Database db;
    db.initStorage(path);
    AccountManager manager(&db, db.sqlDatabase());
    manager.ensureAccountSchema();
    // A second connection to the same file, open beside the program's, so both sides read the same
    // rows and index.
    sqlite3 *raw = nullptr;
    sqlite3_open(path.toUtf8().constData(), &raw);
    pragmas(raw);

    QList<double> globalStore, globalRaw, chatStore, chatRaw;
    for (int pass = 0; pass < 2; ++pass) { // the first pass warms the page cache
        for (int i = 0; i < kQueries; ++i) {
            // Built outside the timers: the raw side is handed a finished expression, while the
            // manager gets the query as typed.
            const QString expression = PersonalInbox::matchExpression(queries.at(i));
            QElapsedTimer timer;
            timer.start();
            manager.searchPersonalMessagesGlobal(1, queries.at(i));
            const double g = timer.nsecsElapsed() / 1e6;
            // Each raw search directly follows the manager's search for the same query, so slow
            // changes in the machine's load affect both sides alike.
            const double gr = rawSearchMs(raw, true, QString(), expression);
            timer.restart();
            manager.searchPersonalChatMessages(1, chats.at(i), queries.at(i));
            const double c = timer.nsecsElapsed() / 1e6;
            const double cr = rawSearchMs(raw, false, chats.at(i), expression);
            // Only the second pass is kept, which leaves 60 times in each list.
            if (pass == 1) {
                globalStore << g;
                globalRaw << gr;
                chatStore << c;
                chatRaw << cr;
            }
        }
    }
    const Figures gs = figures(globalStore), gr = figures(globalRaw), cs = figures(chatStore), cr = figures(chatRaw);
    out << "local search over " << kMessages << " messages, " << kQueries << " queries (median / p95)\n";
    out << "  all conversations: manager " << QString::number(gs.median, 'f', 2) << " / "
        << QString::number(gs.p95, 'f', 2) << " ms, raw FTS5 " << QString::number(gr.median, 'f', 2) << " / "
        << QString::number(gr.p95, 'f', 2) << " ms, ratio "
        << QString::number(gs.median / qMax(0.001, gr.median), 'f', 2) << "\n";
    out << "  one conversation:  manager " << QString::number(cs.median, 'f', 2) << " / "
        << QString::number(cs.p95, 'f', 2) << " ms, raw FTS5 " << QString::number(cr.median, 'f', 2) << " / "
        << QString::number(cr.p95, 'f', 2) << " ms, ratio "
        << QString::number(cs.median / qMax(0.001, cr.median), 'f', 2) << "\n";
    out << "  (goals: within 1.5x, p95 under 50 ms)\n";
    out.flush();

    // Closed before the drop, so that no second connection opened here is on the file while its
    // schema changes.
    sqlite3_close(raw);
    QSqlQuery drop(db.sqlDatabase());
    drop.exec(QStringLiteral("DROP TABLE personal_message_fts"));
    QList<double> plainGlobal, plainChat;
    // One pass over the first 10 queries, four of them with two words (0, 3, 6 and 9). The manager
    // is the one used above, now without its index table.
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        manager.searchPersonalMessagesGlobal(1, queries.at(i));
        plainGlobal << timer.nsecsElapsed() / 1e6;
        timer.restart();
        manager.searchPersonalChatMessages(1, chats.at(i), queries.at(i));
        plainChat << timer.nsecsElapsed() / 1e6;
    }
    const Figures pg = figures(plainGlobal), pc = figures(plainChat);
    out << "  plain match without the index (10 queries): all conversations " << QString::number(pg.median, 'f', 1)
        << " ms median, one conversation " << QString::number(pc.median, 'f', 1) << " ms median\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Set before a database is opened, so that Qt's data folder look-ups on Linux lead into the
    // temporary folder.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // "--chats" times the chat list alone (the search's fill takes minutes).
    chatListBench(dir.path());
    if (!app.arguments().contains(QStringLiteral("--chats")))
        searchBench(dir.path());
    return 0;
}
