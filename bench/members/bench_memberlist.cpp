// The member list of a large group: MemberListModel::reload() of a group of 20,000 members (or
// --members N, 200,000 for the large case) in a database of 2,000,000 messages and 180,000
// members of another group (--other-users N), and search keystrokes over the loaded rows.
// reload() reads on a worker thread and lists the rows in pages: it is timed to its last
// listed row, with the longest stretch the event loop went without turning meanwhile. Beside
// it: the program's own statement read through the C API on a connection of its own, every
// value read (the replay), and an expert's C-API program that reads the same rows into rows
// of texts and numbers (the expert); the expert's rows and the model's are checked alike by a
// digest. The database's JSON answer of the same rows (getUsersWithRoles) is asked for as the
// window asks for it: on the thread of the program's open connection, through that connection;
// beside its wall clock, its processor time and the asking thread's wait for a core, which on a
// shared machine is the load of other programs.
//
//   bench_memberlist [--messages N] [--members N] [--other-users N] [--runs N] [--keep] [--reload-only]

#include "bench/database/botdatafill.h"
#include "bench/eventloopgap.h"
#include "bench/members/runspread.h"
#include "bench/threadtimes.h"
#include "database/database.h"
#include "database/statementrows.h"
#include "members/fileexporter.h"
#include "members/memberlistmodel.h"
#include "members/memberscsv.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <thread>

namespace {

QList<QByteArray> g_statements;
QList<qint64> g_statementNanos;

int onTrace(unsigned type, void *, void *statement, void *elapsed)
{
    if (type != SQLITE_TRACE_PROFILE)
        return 0;
    char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
    g_statements.append(QByteArray(sql ? sql : ""));
    g_statementNanos.append(qint64(*static_cast<sqlite3_int64 *>(elapsed)));
    sqlite3_free(sql);
    return 0;
}

using RunSpread::maxOf;
using RunSpread::median;
using RunSpread::minOf;
using RunSpread::spread;

QString ms(double value)
{
    return QString::number(value, 'f', 2) + QStringLiteral(" ms");
}

// The program's schema, then the bulk rows with the messages table's indexes and triggers set
// aside: building an index once over two million sorted keys is far quicker than keeping four
// indexes and a duplicate check up to date row by row. They come back exactly as they were.
bool fillWithIndexesSetAside(const QString &path, const BotDataFill::Sizes &sizes, qint64 nowSecs)
{
    {
        Database schema;
        if (!schema.initStorage(path))
            return false;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    QList<QPair<QByteArray, QByteArray>> setAside; // name, CREATE statement
    sqlite3_stmt *list = nullptr;
    bool ok = sqlite3_prepare_v2(db,
                                 "SELECT type, name, sql FROM sqlite_master WHERE tbl_name = "
                                 "'messages' AND type IN ('index', 'trigger') AND sql IS NOT NULL",
                                 -1, &list, nullptr) == SQLITE_OK;
    while (ok && sqlite3_step(list) == SQLITE_ROW) {
        const QByteArray type = reinterpret_cast<const char *>(sqlite3_column_text(list, 0));
        const QByteArray name = reinterpret_cast<const char *>(sqlite3_column_text(list, 1));
        setAside.append(
            {"DROP " + type + " \"" + name + "\"", reinterpret_cast<const char *>(sqlite3_column_text(list, 2))});
    }
    sqlite3_finalize(list);
    for (const auto &[drop, create] : setAside)
        ok = ok && BotDataFill::exec(db, drop.constData());
    ok = ok && BotDataFill::fill(path, sizes, nowSecs);
    QElapsedTimer timer;
    timer.start();
    for (const auto &[drop, create] : setAside)
        ok = ok && BotDataFill::exec(db, create.constData());
    // The senders' counts, which the set-aside triggers keep, as they would have left them: the
    // list reads each group's senders from there.
    ok = ok && BotDataFill::exec(db, "INSERT INTO message_sender_counts (chat_id, user_id, message_count) "
                                     "SELECT chat_id, user_id, COUNT(*) FROM messages GROUP BY chat_id, user_id");
    sqlite3_close(db);
    QTextStream(stdout) << "rebuilt " << setAside.size() << " message indexes and triggers in " << timer.elapsed()
                        << " ms\n";
    return ok;
}

// Names, user names, titles, sync times and warnings, so that the rows look like a synchronised
// group and the search has real text to go through.
bool enrich(const QString &path, qint64 nowSecs)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    const QByteArray now = QByteArray::number(nowSecs);
    const bool ok = BotDataFill::exec(db, "BEGIN") &&
                    BotDataFill::exec(db, "UPDATE users SET last_name = 'Rezaei' || (rowid % 97), "
                                          "username = 'member_' || rowid, "
                                          "title = CASE WHEN rowid % 50 = 0 THEN 'VIP' ELSE '' END, "
                                          "avatar_url = 'https://example.invalid/a/' || rowid") &&
                    BotDataFill::exec(db, ("UPDATE group_members SET last_synced_at = " + now +
                                           " - (rowid % 3) * 60000, "
                                           "role = CASE rowid % 40 WHEN 0 THEN 'admin' WHEN 1 THEN 'muted' "
                                           "WHEN 2 THEN 'banned' ELSE role END")
                                              .constData()) &&
                    BotDataFill::exec(db, "INSERT OR IGNORE INTO group_warning_counts (chat_id, user_id, "
                                          "warn_count) SELECT chat_id, user_id, rowid % 3 FROM group_members "
                                          "WHERE rowid % 7 = 0") &&
                    BotDataFill::exec(db, "COMMIT") && BotDataFill::exec(db, "ANALYZE");
    sqlite3_close(db);
    return ok;
}

// One reload timed to its last listed row, and the longest stretch in it that the event loop
// went without turning (the gaps between the ticks of a 1 ms timer).
struct ReloadRun
{
    double ms = 0;
    double longestGapMs = 0;
};

ReloadRun timedReload(MemberListModel &model)
{
    ReloadRun run;
    QEventLoop loop;
    QObject::connect(&model, &MemberListModel::loadingChanged, &loop, [&] {
        if (!model.loading())
            loop.quit();
    });
    EventLoopGap gap;
    QElapsedTimer timer;
    timer.start();
    gap.start();
    model.reload();
    if (model.loading())
        loop.exec();
    run.ms = timer.nsecsElapsed() / 1e6;
    run.longestGapMs = gap.stop();
    return run;
}

// The longest gap of the same 1 ms timer over an idle stretch as long as a reload: what the
// machine itself (other work on the cores) costs the event loop.
double idleGapMs(double stretchMs)
{
    double longest = 0;
    QElapsedTimer gap;
    QElapsedTimer stretch;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QEventLoop loop;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = qMax(longest, gap.nsecsElapsed() / 1e6);
        gap.restart();
        if (stretch.nsecsElapsed() / 1e6 >= stretchMs)
            loop.quit();
    });
    gap.start();
    stretch.start();
    ticker.start();
    loop.exec();
    return longest;
}

QString textOf(sqlite3_stmt *statement, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
}

// A row of the member list as the expert reads it.
struct ExpertRow
{
    QString userId, firstName, lastName, username, title, avatarUrl, role, status;
    qint64 warnCount = 0, xp = 0, level = 0, syncedAt = 0;
};

// The digest of a list's rows, every value in order.
QByteArray digestOf(const QList<ExpertRow> &rows)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const ExpertRow &row : rows) {
        for (const QString *text : {&row.userId, &row.firstName, &row.lastName, &row.username, &row.title,
                                    &row.avatarUrl, &row.role, &row.status}) {
            hash.addData(text->toUtf8());
            hash.addData(QByteArrayView("\x1f"));
        }
        for (const qint64 number : {row.warnCount, row.xp, row.level, row.syncedAt})
            hash.addData(QByteArray::number(number) + '\x1f');
        hash.addData(QByteArrayView("\x1e"));
    }
    return hash.result().toHex().left(16);
}

// The model's rows read back through its roles.
QList<ExpertRow> modelRows(const MemberListModel &model)
{
    QList<ExpertRow> rows;
    rows.reserve(model.rowCount());
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex at = model.index(r);
        rows.append(
            {at.data(MemberListModel::UserIdRole).toString(), at.data(MemberListModel::FirstNameRole).toString(),
             at.data(MemberListModel::LastNameRole).toString(), at.data(MemberListModel::UsernameRole).toString(),
             at.data(MemberListModel::TitleRole).toString(), at.data(MemberListModel::AvatarUrlRole).toString(),
             at.data(MemberListModel::RoleRole).toString(), at.data(MemberListModel::RubikaStatusRole).toString(),
             at.data(MemberListModel::WarnCountRole).toLongLong(), at.data(MemberListModel::XpRole).toLongLong(),
             at.data(MemberListModel::LevelRole).toLongLong(),
             at.data(MemberListModel::LastSyncedAtRole).toLongLong()});
    }
    return rows;
}

// The expert's program: its own statement on the program's schema (the group's member rows,
// then its senders without one, found by merging the two lists in user id order, in name order
// with ties in the users table's order), on a
// read-only connection of its own, every row read into texts and numbers.
QList<ExpertRow> expertRead(const QString &path, const QByteArray &chat, QString *error)
{
    static const char sql[] =
        "SELECT u.user_id, u.first_name, u.last_name, u.username, u.title, u.avatar_url, "
        "COALESCE(w.warn_count, 0), COALESCE(u.xp, 0), COALESCE(u.level, 1), COALESCE(m.role, 'member'), "
        "COALESCE(m.rubika_status, ''), COALESCE(m.last_synced_at, 0), u.rowid AS r "
        "FROM group_members m CROSS JOIN users u ON u.user_id = m.user_id "
        "LEFT JOIN group_warning_counts w ON w.chat_id = ?1 AND w.user_id = m.user_id WHERE m.chat_id = ?1 "
        "UNION ALL "
        "SELECT u.user_id, u.first_name, u.last_name, u.username, u.title, u.avatar_url, "
        "COALESCE(w.warn_count, 0), COALESCE(u.xp, 0), COALESCE(u.level, 1), 'member', '', 0, u.rowid "
        "FROM (SELECT user_id FROM message_sender_counts WHERE chat_id = ?1 AND message_count > 0 "
        "EXCEPT SELECT user_id FROM group_members WHERE chat_id = ?1 ORDER BY 1 LIMIT -1) s "
        "CROSS JOIN users u ON u.user_id = s.user_id "
        "LEFT JOIN group_warning_counts w ON w.chat_id = ?1 AND w.user_id = s.user_id "
        "ORDER BY 2, 13";
    QList<ExpertRow> rows;
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return rows;
    }
    sqlite3_bind_text(statement, 1, chat.constData(), int(chat.size()), SQLITE_STATIC);
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        rows.append({textOf(statement, 0), textOf(statement, 1), textOf(statement, 2), textOf(statement, 3),
                     textOf(statement, 4), textOf(statement, 5), textOf(statement, 9), textOf(statement, 10),
                     sqlite3_column_int64(statement, 6), sqlite3_column_int64(statement, 7),
                     sqlite3_column_int64(statement, 8), sqlite3_column_int64(statement, 11)});
    }
    if (step != SQLITE_DONE)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// The replay: the program's own statement, as it ran with its values, through the C API on a
// read-only connection of its own, every value read. The number of rows.
int replayRead(const QString &path, const QByteArray &sql, QString *error)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return -1;
    }
    int rows = 0;
    int step;
    const int columns = sqlite3_column_count(statement);
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        ++rows;
        for (int column = 0; column < columns; ++column) {
            if (sqlite3_column_type(statement, column) == SQLITE_TEXT)
                (void)sqlite3_column_text(statement, column);
            else
                (void)sqlite3_column_int64(statement, column);
        }
    }
    if (step != SQLITE_DONE)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// The query plan of a statement, one step a line.
QString planOf(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *statement = nullptr;
    QString plan;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).constData(), -1, &statement, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
    while (sqlite3_step(statement) == SQLITE_ROW)
        plan += QStringLiteral("  ") + textOf(statement, 3) + QLatin1Char('\n');
    sqlite3_finalize(statement);
    return plan;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption messagesOption(QStringLiteral("messages"), QStringLiteral("Messages in the database."),
                                      QStringLiteral("n"), QStringLiteral("2000000"));
    QCommandLineOption membersOption(QStringLiteral("members"), QStringLiteral("Members of the listed group."),
                                     QStringLiteral("n"), QStringLiteral("20000"));
    QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Timed runs of each step."),
                                  QStringLiteral("n"), QStringLiteral("7"));
    QCommandLineOption othersOption(QStringLiteral("other-users"),
                                    QStringLiteral("Members of another group sharing the users table."),
                                    QStringLiteral("n"), QStringLiteral("180000"));
    QCommandLineOption keepOption(QStringLiteral("keep"), QStringLiteral("Leave the database file for a look."));
    QCommandLineOption reloadOnlyOption(QStringLiteral("reload-only"),
                                        QStringLiteral("Only reload() beside the expert, with the event loop's gaps."));
    parser.addOptions({messagesOption, membersOption, runsOption, othersOption, keepOption, reloadOnlyOption});
    parser.process(app);
    BotDataFill::Sizes sizes;
    sizes.messages = qMax(1, parser.value(messagesOption).toInt());
    sizes.users = qMax(1, parser.value(membersOption).toInt());
    const int runs = qMax(1, parser.value(runsOption).toInt());
    sizes.otherGroupUsers = qMax(0, parser.value(othersOption).toInt());

    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("members.db"));
    if (parser.isSet(keepOption)) {
        dir.setAutoRemove(false);
        out << "file " << path << "\n";
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (!fillWithIndexesSetAside(path, sizes, now) || !enrich(path, now)) {
        out << "could not fill the database\n";
        return 1;
    }

    Database db;
    if (!db.initStorage(path))
        return 1;
    sqlite3 *raw = BotDataFill::handleOf(db);
    if (!raw)
        return 1;

    const QString chat = QStringLiteral("g-main");
    MemberListModel model;
    model.setDatabase(&db);

    // reload(): to its last listed row, with the event loop's longest gap; then the database's
    // answer alone, and the statement inside it.
    QList<double> reloadTimes;
    QList<double> gapTimes;
    QList<double> idleGapTimes;
    QList<double> answerTimes;
    QList<double> freeTimes;
    QList<double> answerCpuTimes;
    QList<double> answerWaitTimes;
    QList<double> answerOwnTimes;
    QList<double> statementTimes;
    QByteArray statement;
    const ThreadTimes::OfThisThread windowThread;
    // The first listing, into a model that has never held the group (it warms the page cache):
    // its arrays are made for the group as the rows arrive.
    EventLoopGap firstGap;
    QElapsedTimer firstTimer;
    firstTimer.start();
    firstGap.start();
    model.setChatId(chat);
    while (model.loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double firstMs = firstTimer.nsecsElapsed() / 1e6;
    const double firstGapMs = firstGap.stop();
    out << "first listing of the group: " << ms(firstMs) << ", longest event-loop gap " << ms(firstGapMs) << "\n";
    if (parser.isSet(reloadOnlyOption)) {
        // reload() and the expert alternating, each run beside the other.
        QList<double> expertTimes;
        QList<double> ratios;
        QList<ExpertRow> expertRows;
        QString expertError;
        for (int i = 0; i < runs; ++i) {
            const ReloadRun run = timedReload(model);
            reloadTimes.append(run.ms);
            gapTimes.append(run.longestGapMs);
            idleGapTimes.append(idleGapMs(run.ms));
            // On a thread of its own, as the model's reader is: its rows are made and freed
            // there, not in the heap of the thread that lists the next reload.
            double expertMs = 0;
            std::thread expert([&] {
                QElapsedTimer timer;
                timer.start();
                expertRows = expertRead(path, chat.toUtf8(), &expertError);
                expertMs = timer.nsecsElapsed() / 1e6;
            });
            expert.join();
            expertTimes.append(expertMs);
            ratios.append(run.ms / expertMs);
        }
        const QByteArray modelDigest = digestOf(modelRows(model));
        const QByteArray expertDigest = digestOf(expertRows);
        out << "\ngroup of " << model.rowCount() << " members; " << runs << " runs, min / median / max\n";
        out << "reload() to its last listed row:           " << spread(reloadTimes) << "\n";
        out << "expert, a C-API read into rows:            " << spread(expertTimes) << "\n";
        out << "reload / expert, per run:                  " << QString::number(minOf(ratios), 'f', 2) << " / "
            << QString::number(median(ratios), 'f', 2) << " / " << QString::number(maxOf(ratios), 'f', 2)
            << "  (goal <= 1.30: " << (median(ratios) <= 1.3 ? "met" : "missed") << ")\n";
        out << "  longest event-loop gap while it loaded:  " << spread(gapTimes)
            << "  (goal <= 16 ms in the worst run: " << (maxOf(gapTimes) <= 16.0 ? "met" : "missed") << ")\n";
        out << "  the same timer's longest gap while idle: " << spread(idleGapTimes) << "  (the machine's own)\n";
        out << "rows' digest, model " << modelDigest << ", expert " << expertDigest << ": "
            << (modelDigest == expertDigest ? "the same" : "DIFFERENT") << "\n";
        return expertError.isEmpty() && modelDigest == expertDigest ? 0 : 1;
    }
    for (int i = 0; i < runs; ++i) {
        const ReloadRun run = timedReload(model);
        reloadTimes.append(run.ms);
        gapTimes.append(run.longestGapMs);
        idleGapTimes.append(idleGapMs(run.ms));

        g_statements.clear();
        g_statementNanos.clear();
        sqlite3_trace_v2(raw, SQLITE_TRACE_PROFILE, onTrace, nullptr);
        // On the window's thread, through the program's open connection. Beside the wall clock,
        // the processor time of every thread the call ran on and this thread's wait for a core,
        // the machine's load rather than the call.
        const double cpuBefore = ThreadTimes::processCpuMs();
        const ThreadTimes::OfThisThread::Sample before = windowThread.sample();
        QElapsedTimer timer;
        timer.start();
        {
            const QJsonArray answer = db.getUsersWithRoles(chat);
            answerTimes.append(timer.nsecsElapsed() / 1e6);
            answerCpuTimes.append(ThreadTimes::processCpuMs() - cpuBefore);
            answerWaitTimes.append((windowThread.sample().waitNs - before.waitNs) / 1e6);
            answerOwnTimes.append(answerTimes.constLast() - answerWaitTimes.constLast());
            if (answer.size() != model.rowCount())
                out << "warning: the answer has " << answer.size() << " rows, the model " << model.rowCount() << "\n";
            timer.restart();
        }
        freeTimes.append(timer.nsecsElapsed() / 1e6);
        sqlite3_trace_v2(raw, 0, nullptr, nullptr);
        if (!g_statements.isEmpty()) {
            statement = g_statements.constLast();
            statementTimes.append(g_statementNanos.constLast() / 1e6);
        }
    }
    if (statement.isEmpty()) {
        out << "the reload statement was not seen\n";
        return 1;
    }
    // The replay and the expert, each on a read-only connection of its own as the model's
    // reader is, alternating with each other.
    QList<double> replayTimes;
    QList<double> expertTimes;
    QList<double> expertWaitTimes;
    QList<ExpertRow> expertRows;
    QString replayError;
    QString expertError;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const int replayed = replayRead(path, statement, &replayError);
        replayTimes.append(timer.nsecsElapsed() / 1e6);
        const ThreadTimes::OfThisThread::Sample before = windowThread.sample();
        timer.restart();
        expertRows = expertRead(path, chat.toUtf8(), &expertError);
        expertTimes.append(timer.nsecsElapsed() / 1e6);
        expertWaitTimes.append((windowThread.sample().waitNs - before.waitNs) / 1e6);
        if (replayed != model.rowCount())
            out << "warning: the replay read " << replayed << " rows, the model lists " << model.rowCount() << "\n";
    }
    if (!replayError.isEmpty() || !expertError.isEmpty()) {
        out << "replay: " << replayError << "; expert: " << expertError << "\n";
        return 1;
    }
    const QByteArray modelDigest = digestOf(modelRows(model));
    const QByteArray expertDigest = digestOf(expertRows);

    // Where the database's answer goes beyond the bare statement: the rows stepped through Qt's
    // SQL layer with every value read, then the same with the column record that the JSON
    // conversion asks for on every row.
    // Last, JSON rows keyed by column names read once per statement instead of once per row,
    // for what the answer would cost that way.
    enum class Pass { Values, RecordPerRow, JsonNamesOnce };
    QList<double> steppingTimes;
    QList<double> recordTimes;
    QList<double> namesOnceTimes;
    for (int i = 0; i < runs; ++i) {
        for (const Pass pass : {Pass::Values, Pass::RecordPerRow, Pass::JsonNamesOnce}) {
            QSqlQuery query(db.sqlDatabase());
            query.setForwardOnly(true);
            QElapsedTimer timer;
            timer.start();
            if (!query.exec(QString::fromUtf8(statement)))
                break;
            const QSqlRecord record = query.record();
            QStringList names;
            for (int column = 0; column < record.count(); ++column)
                names.append(record.fieldName(column));
            QJsonArray rows;
            while (query.next()) {
                if (pass == Pass::RecordPerRow)
                    (void)query.record();
                if (pass != Pass::JsonNamesOnce) {
                    for (int column = 0; column < names.size(); ++column)
                        (void)query.value(column);
                    continue;
                }
                QJsonObject row;
                for (int column = 0; column < names.size(); ++column)
                    row.insert(names.at(column), QJsonValue::fromVariant(query.value(column)));
                rows.append(row);
            }
            const double elapsed = timer.nsecsElapsed() / 1e6;
            (pass == Pass::Values         ? steppingTimes
             : pass == Pass::RecordPerRow ? recordTimes
                                          : namesOnceTimes)
                .append(elapsed);
        }
    }

    // The rows as reload() steps them, on the program's connection with every value read, and
    // the bare steps: what is left of reload() beyond them is the model's own filling.
    QList<double> visitTimes;
    QList<double> bareStepTimes;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        db.visitUsersWithRoles(chat, [](const StatementRow &row) {
            for (int column = 0; column < Db::MemberList::kColumnCount; ++column) {
                if (Db::MemberList::kColumns[column].whole)
                    (void)row.whole(column);
                else
                    (void)row.text(column);
            }
        });
        visitTimes.append(timer.nsecsElapsed() / 1e6);
        timer.restart();
        db.visitUsersWithRoles(chat, [](const StatementRow &) {});
        bareStepTimes.append(timer.nsecsElapsed() / 1e6);
    }

    const double reloadMs = median(reloadTimes);
    const double answerMs = median(answerTimes) + median(freeTimes);
    const double statementMs = median(statementTimes);
    const double replayMs = median(replayTimes);
    const double expertMs = median(expertTimes);

    out << "\ngroup of " << model.rowCount() << " members, " << sizes.otherGroupUsers << " members of another group, "
        << sizes.messages << " messages; " << runs << " runs, min / median / max\n";
    out << "statement: " << QString::fromUtf8(statement) << "\n";
    out << "query plan:\n" << planOf(raw, statement);
    out << "statement inside the program:              " << spread(statementTimes) << "\n";
    out << "Qt SQL stepping, every value read:         " << ms(median(steppingTimes)) << "\n";
    out << "  the same with the record read per row:   " << ms(median(recordTimes)) << "\n";
    out << "  JSON rows, column names read once:       " << ms(median(namesOnceTimes)) << "\n";
    out << "SQLite steps on the program's connection:  " << ms(median(bareStepTimes)) << "\n";
    out << "  the same with every value read:          " << ms(median(visitTimes)) << "\n";
    out << "getUsersWithRoles (statement + JSON):      " << spread(answerTimes)
        << "  (goal < 50 ms: " << (median(answerTimes) < 50.0 ? "met" : "missed") << ")\n";
    out << "  its processor time, all its threads:     " << spread(answerCpuTimes) << "\n";
    out << "  the calling thread's wait for a core:    " << spread(answerWaitTimes) << "  (the machine's load)\n";
    out << "  the same runs less that wait:            " << spread(answerOwnTimes) << "\n";
    out << "  freeing the JSON answer:                 " << ms(median(freeTimes)) << "\n";
    out << "  answer beyond its statement:             " << ms(qMax(0.0, answerMs - statementMs)) << "\n";
    out << "replay, the program's statement (C API):   " << spread(replayTimes) << "\n";
    out << "expert, a C-API read into rows:            " << spread(expertTimes) << "\n";
    out << "  its wait for a core:                     " << spread(expertWaitTimes) << "\n";
    out << "reload() to its last listed row:           " << spread(reloadTimes) << "\n";
    out << "  longest event-loop gap while it loaded:  " << spread(gapTimes)
        << "  (goal <= 16 ms in the worst run: " << (maxOf(gapTimes) <= 16.0 ? "met" : "missed") << ")\n";
    out << "  the same timer's longest gap while idle: " << spread(idleGapTimes) << "  (the machine's own)\n";
    out << "rows' digest, model " << modelDigest << ", expert " << expertDigest << ": "
        << (modelDigest == expertDigest ? "the same" : "DIFFERENT") << "\n";
    if (replayMs > 0 && expertMs > 0) {
        const double ratio = reloadMs / expertMs;
        out << "reload / replay:                           " << QString::number(reloadMs / replayMs, 'f', 2) << "\n";
        out << "reload / expert:                           " << QString::number(ratio, 'f', 2)
            << "  (goal <= 1.30: " << (ratio <= 1.3 ? "met" : "missed") << ")\n";
    }

    // The members CSV: written by the exporter's worker from the file itself, beside the way
    // the window wrote it before (every row as JSON handed to the exporter); the two files are
    // compared byte for byte.
    {
        QList<double> workerTimes;
        QList<double> viaJsonTimes;
        const QString workerFile = dir.filePath(QStringLiteral("worker.csv"));
        const QString jsonFile = dir.filePath(QStringLiteral("json.csv"));
        for (int i = 0; i < runs; ++i) {
            std::atomic_bool cancelled{false};
            QElapsedTimer timer;
            timer.start();
            const MembersCsv::Outcome written = MembersCsv::write(path, chat, workerFile, cancelled, {});
            workerTimes.append(timer.nsecsElapsed() / 1e6);
            if (!written.ok) {
                out << "the members export failed: " << written.error << "\n";
                return 1;
            }
            timer.restart();
            FileExporter().exportMembersToCsvAtPath(chat, db.getUsersWithRoles(chat), jsonFile);
            viaJsonTimes.append(timer.nsecsElapsed() / 1e6);
        }
        const auto fileBytes = [](const QString &name) {
            QFile file(name);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        out << "members CSV on the worker (own read, rows written as read): " << spread(workerTimes) << "\n";
        out << "members CSV as before (getUsersWithRoles JSON + export):    " << spread(viaJsonTimes) << "\n";
        out << "  the two files: " << (fileBytes(workerFile) == fileBytes(jsonFile) ? "the same" : "DIFFERENT") << "\n";
    }

    // Keystrokes: typing a name, a user-name fragment and a Persian role word one character at
    // a time, then taking them back one at a time, twice: the first time a text is typed its
    // rows are found (a longer text narrows the rows of the one before), the second time and
    // on the way back they are the kept answers. The raw baseline is the row positions of the
    // whole list written and copied, the least a keystroke that shows every row can cost.
    const QList<QString> typed = {QStringLiteral("rezaei4"), QStringLiteral("member_19"), QStringLiteral("مدیران"),
                                  QStringLiteral("ADM")};
    double worst = 0.0;
    QString worstStep;
    for (const QString &text : typed) {
        for (int round = 1; round <= 2; ++round) {
            QList<double> forward;
            QList<double> back;
            double slowest = 0.0;
            QString slowestStep;
            const auto step = [&](qsizetype length, QList<double> &steps, const char *how) {
                QElapsedTimer timer;
                timer.start();
                model.setSearchText(text.left(length));
                const double elapsed = timer.nsecsElapsed() / 1e6;
                steps.append(elapsed);
                if (elapsed > slowest) {
                    slowest = elapsed;
                    slowestStep = QStringLiteral("\"%1\" %2").arg(text.left(length), QLatin1String(how));
                }
            };
            for (qsizetype length = 1; length <= text.size(); ++length)
                step(length, forward, "typed");
            const int shown = model.count();
            for (qsizetype length = text.size() - 1; length >= 0; --length)
                step(length, back, "left");
            if (slowest > worst) {
                worst = slowest;
                worstStep = slowestStep;
            }
            out << "keystrokes \"" << text << "\" (round " << round << "): typed median " << ms(median(forward))
                << ", taken back median " << ms(median(back)) << ", slowest " << ms(slowest) << " (" << slowestStep
                << "), " << shown << " rows shown\n";
        }
    }
    // Raw baselines: the row positions of the whole list written and copied (the least a
    // keystroke that shows every row can cost), and one pass of the one-row rule over every
    // row (what a keystroke costs without the index).
    model.setSearchText(QString());
    QList<MemberSearchIndex::Fields> fields;
    fields.reserve(model.count());
    for (int r = 0; r < model.count(); ++r) {
        const QModelIndex at = model.index(r);
        fields.append({at.data(MemberListModel::DisplayNameRole).toString(),
                       at.data(MemberListModel::UserIdRole).toString(),
                       at.data(MemberListModel::UsernameRole).toString(), at.data(MemberListModel::RoleRole).toString(),
                       at.data(MemberListModel::RubikaStatusRole).toString()});
    }
    QList<double> copyTimes;
    QList<double> rulePassTimes;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        QVector<qint32> rows(model.count());
        for (qint32 r = 0; r < rows.size(); ++r)
            rows[r] = r;
        const QVector<qint32> copy(rows.cbegin(), rows.cend());
        copyTimes.append(timer.nsecsElapsed() / 1e6);
        timer.restart();
        QVector<qint32> passing;
        for (qint32 r = 0; r < fields.size(); ++r) {
            if (MemberSearchIndex::matches(fields.at(r), QStringLiteral("rezaei")))
                passing.append(r);
        }
        rulePassTimes.append(timer.nsecsElapsed() / 1e6);
        if (copy.size() != rows.size() || passing.isEmpty())
            return 1;
    }
    out << "raw baseline, the " << model.count()
        << " positions of the whole list written and copied: " << ms(median(copyTimes)) << "\n";
    out << "raw baseline, the one-row rule over every row (\"rezaei\"): " << ms(median(rulePassTimes)) << "\n";
    out << "slowest keystroke: " << ms(worst) << " (" << worstStep
        << ")  (goal < 16 ms: " << (worst < 16.0 ? "met" : "missed") << ")\n";
    return 0;
}
