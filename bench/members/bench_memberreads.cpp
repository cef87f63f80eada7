// The two long reads of a whole large group on a worker, each beside an expert's plain C-API
// program reading the same answer on a thread of its own: the known member ids that a manual
// member sync starts from (MemberIdReads), and the grouped membership history of every member
// (Database::startGroupedMembershipHistoryRead), in a group of 20,000 members (--members N) with
// --history N transitions. Each is timed from its start to its answer on the window's thread;
// the answers of both sides are compared by a digest.
//
//   bench_memberreads [--members N] [--history N] [--runs N]

#include "bench/database/botdatafill.h"
#include "bench/members/runspread.h"
#include "database/database.h"
#include "database/memberidreads.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <thread>

namespace {

using RunSpread::median;
using RunSpread::spread;

// The text is copied into the QString here because SQLite's pointer lasts only until the next step
// or finalize. A NULL column gives a null pointer and a length of 0, which becomes an empty
// string.
QString textOf(sqlite3_stmt *statement, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
}

// Order counts: the same ids in another order give another digest. The separator after each value
// keeps {"ab", "c"} apart from {"a", "bc"}. The 16 hex digits kept are the first 8 bytes of the
// SHA-256.
QByteArray digestOf(const QStringList &values)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &value : values) {
        hash.addData(value.toUtf8());
        hash.addData(QByteArrayView("\x1e"));
    }
    return hash.result().toHex().left(16);
}

// A transition of the grouped history as both sides answer it.
struct HistoryRow
{
    // Index of the member in the list of ids that was asked for, not a rank among the member's own
    // rows.
    qint64 place = 0;
    QString userId, previous, current;
    qint64 observedAt = 0;
};

// Within a row the fields end in \x1f and the row itself ends in \x1e, so text cannot move between
// neighbouring fields or rows without changing the digest. Both sides go through this one
// function, so a change to the format affects them alike.
QByteArray digestOf(const QList<HistoryRow> &rows)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const HistoryRow &row : rows) {
        hash.addData(QByteArray::number(row.place) + '\x1f');
        for (const QString *text : {&row.userId, &row.previous, &row.current}) {
            hash.addData(text->toUtf8());
            hash.addData(QByteArrayView("\x1f"));
        }
        hash.addData(QByteArray::number(row.observedAt) + '\x1e');
    }
    return hash.result().toHex().left(16);
}

// Turns the program's JSON rows into the expert's row type, so that both can be digested the same
// way. A missing or wrongly typed key becomes 0 or an empty string rather than an error. The
// values are given in the order HistoryRow declares its fields.
QList<HistoryRow> rowsOf(const QJsonArray &answer)
{
    QList<HistoryRow> rows;
    rows.reserve(answer.size());
    for (const QJsonValue &value : answer) {
        const QJsonObject row = value.toObject();
        rows.append({row.value(QStringLiteral("place")).toInteger(), row.value(QStringLiteral("user_id")).toString(),
                     row.value(QStringLiteral("previous_status")).toString(),
                     row.value(QStringLiteral("current_status")).toString(),
                     row.value(QStringLiteral("observed_at")).toInteger()});
    }
    return rows;
}

// The expert's known ids: its own statement over the group's member rows and its senders
// without one, in name order with ties in the users table's order, every id trimmed and blank
// ones left out.
QStringList expertIds(const QString &path, const QByteArray &chat, QString *error)
{
    // The EXCEPT takes the member rows out of the senders, so the two halves share no id, and
    // UNION ALL needs no further duplicate check. In SQLite, CROSS JOIN keeps the left table as
    // the outer loop, so users is looked up once per id found; an id without a users row drops
    // out. LIMIT -1 sets no limit.
    static const char sql[] =
        "SELECT u.user_id, u.first_name, u.rowid FROM group_members m CROSS JOIN users u ON u.user_id = m.user_id "
        "WHERE m.chat_id = ?1 "
        "UNION ALL "
        "SELECT u.user_id, u.first_name, u.rowid FROM (SELECT user_id FROM message_sender_counts "
        "WHERE chat_id = ?1 AND message_count > 0 EXCEPT SELECT user_id FROM group_members WHERE chat_id = ?1 "
        "ORDER BY 1 LIMIT -1) s CROSS JOIN users u ON u.user_id = s.user_id "
        "ORDER BY 2, 3";
    QStringList ids;
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    // A failed open can still leave a handle, which is why the error path reads its message and
    // closes it. If only the prepare fails, the statement stays null and there is nothing to
    // finalize.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return ids;
    }
    // SQLITE_STATIC means SQLite does not copy the bytes, so chat must stay alive and unchanged
    // until the statement is finalized.
    sqlite3_bind_text(statement, 1, chat.constData(), int(chat.size()), SQLITE_STATIC);
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const QString id = textOf(statement, 0).trimmed();
        if (!id.isEmpty())
            ids.append(id);
    }
    // The loop also ends on an error. The ids read so far are then returned along with the
    // message, which has to be taken before the handle is closed.
    if (step != SQLITE_DONE)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    // The statement goes first: sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ids;
}

// The expert's grouped history: the group's transitions in the period read once, newest first
// per member, then each listed member's first `limit` of them in the list's order.
QList<HistoryRow> expertHistory(const QString &path, const QByteArray &chat, const QStringList &members, qint64 begin,
                                qint64 end, int limit, QString *error)
{
    // The period is half open: begin is included, end is not. Sorting by user_id first puts each
    // member's rows side by side, which the spans below depend on, and id DESC settles transitions
    // of the same second.
    static const char sql[] = "SELECT user_id, COALESCE(previous_status, ''), current_status, observed_at "
                              "FROM membership_status_history WHERE chat_id = ?1 AND observed_at >= ?2 "
                              "AND observed_at < ?3 ORDER BY user_id, observed_at DESC, id DESC";
    QList<HistoryRow> rows;
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return rows;
    }
    sqlite3_bind_text(statement, 1, chat.constData(), int(chat.size()), SQLITE_STATIC);
    sqlite3_bind_int64(statement, 2, begin);
    sqlite3_bind_int64(statement, 3, end);
    QList<HistoryRow> read;
    QHash<QString, QPair<qsizetype, qsizetype>> byMember; // first row, rows
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        HistoryRow row{0, textOf(statement, 0), textOf(statement, 1), textOf(statement, 2),
                       sqlite3_column_int64(statement, 3)};
        // A member's first row is recorded before it is appended, so read.size() is the index it
        // is about to take. Later rows of that member only raise the count.
        auto found = byMember.find(row.userId);
        if (found == byMember.end())
            byMember.insert(row.userId, {read.size(), 1});
        else
            ++found->second;
        read.append(std::move(row));
    }
    if (step != SQLITE_DONE)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // Suppose A owns rows 0 to 2 and B rows 3 and 4. With members {B, A} and a limit of 2, the
    // result is rows 3 and 4 at place 0, then rows 0 and 1 at place 1. A member without
    // transitions gets the span {0, 0} and adds nothing.
    for (qsizetype place = 0; place < members.size(); ++place) {
        const auto span = byMember.value(members.at(place), {0, 0});
        for (qsizetype i = 0; i < std::min<qsizetype>(span.second, limit); ++i) {
            HistoryRow row = read.at(span.first + i);
            row.place = place;
            rows.append(std::move(row));
        }
    }
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption membersOption(QStringLiteral("members"), QStringLiteral("Members of the group."),
                                     QStringLiteral("n"), QStringLiteral("20000"));
    QCommandLineOption historyOption(QStringLiteral("history"), QStringLiteral("Membership transitions."),
                                     QStringLiteral("n"), QStringLiteral("200000"));
    QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Timed runs of each read."),
                                  QStringLiteral("n"), QStringLiteral("5"));
    parser.addOptions({membersOption, historyOption, runsOption});
    parser.process(app);
    BotDataFill::Sizes sizes;
    // Text that is not a number parses as 0, so it ends up as one member here and as no
    // transitions below.
    sizes.users = qMax(1, parser.value(membersOption).toInt());
    sizes.historyRows = qMax(0, parser.value(historyOption).toInt());
    sizes.messages = 1000;
    const int runs = qMax(1, parser.value(runsOption).toInt());

    QTextStream out(stdout);
    // Declared before the Database, so the directory is removed only after the database object has
    // been destroyed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("members.db"));
    // Taken once and used for both the fill and the expert's period, so a long run does not shift
    // the period away from the rows.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (!BotDataFill::makeFilledFile(path, sizes, now)) {
        out << "could not fill the database\n";
        return 1;
    }
    Database db;
    if (!db.initStorage(path))
        return 1;
    const QString chat = QStringLiteral("g-main");
    const QByteArray chatBytes = chat.toUtf8();

    // The known ids of a manual sync.
    MemberIdReads reads;
    QList<double> idTimes, expertIdTimes;
    QStringList ids, expertAnswer;
    QString idError, expertError;
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        QElapsedTimer timer;
        timer.start();
        // The callback writes to locals of this pass by reference, and loop.exec() keeps them
        // alive until it has run. The answer has to arrive once the loop is running, because
        // quit() does nothing before exec().
        reads.start(db.fileReads(), db.databasePath(), chat, [&](const Result<QStringList> &answer) {
            idTimes.append(timer.nsecsElapsed() / 1e6);
            // A failed run leaves an empty list. Each run overwrites the last, so the digest below
            // and the member list of the history read come from the final run.
            ids = answer.ok() ? answer.value() : QStringList();
            idError = answer.ok() ? QString() : answer.error();
            loop.quit();
        });
        loop.exec();
        double expertMs = 0;
        // The timer starts inside the thread, so creating the thread is not counted, while opening
        // and closing the database is. After join() the results can be read here without a lock.
        std::thread expert([&] {
            QElapsedTimer expertTimer;
            expertTimer.start();
            expertAnswer = expertIds(path, chatBytes, &expertError);
            expertMs = expertTimer.nsecsElapsed() / 1e6;
        });
        expert.join();
        expertIdTimes.append(expertMs);
    }
    const QByteArray idDigest = digestOf(ids);
    const QByteArray expertIdDigest = digestOf(expertAnswer);
    out << "\nknown ids of a group of " << ids.size() << " members; " << runs << " runs, min / median / max\n";
    out << "MemberIdReads, start to answer:          " << spread(idTimes) << "\n";
    out << "expert, a C-API read of the ids:         " << spread(expertIdTimes) << "\n";
    out << "ids' digest, program " << idDigest << ", expert " << expertIdDigest << ": "
        << (idDigest == expertIdDigest && idError.isEmpty() ? "the same" : "DIFFERENT " + idError) << "\n";

    // The grouped history of every member, over a year (every transition of the fill is in it).
    const int days = 365;
    const int limit = 500;
    QList<double> historyTimes, expertHistoryTimes;
    QJsonObject historyAnswer;
    QList<HistoryRow> expertRows;
    QString historyError;
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        int started = 0;
        QElapsedTimer timer;
        // Connected before the read starts, so its answer cannot be missed. The number is captured
        // by reference because it is known only once the start call returns; answers to other
        // reads are ignored.
        const auto connection = QObject::connect(&db, &Database::groupedMembershipHistoryRead, &loop,
                                                 [&](int read, const QJsonObject &answer) {
                                                     if (read != started)
                                                         return;
                                                     historyTimes.append(timer.nsecsElapsed() / 1e6);
                                                     historyAnswer = answer;
                                                     loop.quit();
                                                 });
        timer.start();
        started = db.startGroupedMembershipHistoryRead(chat, ids, days, limit);
        loop.exec();
        QObject::disconnect(connection);
        double expertMs = 0;
        // With days at 365 the expert's period runs from 366 days before now to one day after it.
        // It gets the same ids in the same order as the program, which makes the places
        // comparable.
        std::thread expert([&] {
            QElapsedTimer expertTimer;
            expertTimer.start();
            // The period the program takes: the rows of the fill are all well inside it.
            expertRows =
                expertHistory(path, chatBytes, ids, now - qint64(days + 1) * 86400, now + 86400, limit, &historyError);
            expertMs = expertTimer.nsecsElapsed() / 1e6;
        });
        expert.join();
        expertHistoryTimes.append(expertMs);
    }
    const QList<HistoryRow> programRows = rowsOf(historyAnswer.value(QStringLiteral("rows")).toArray());
    const QByteArray historyDigest = digestOf(programRows);
    const QByteArray expertHistoryDigest = digestOf(expertRows);
    // The program reports failure through "ok", the expert through historyError. That string is
    // written only on failure and not cleared between runs, so one failed expert run marks the
    // whole comparison.
    const bool historyOk = historyAnswer.value(QStringLiteral("ok")).toBool() && historyError.isEmpty();
    out << "\ngrouped history of " << ids.size() << " members, " << programRows.size() << " rows; " << runs
        << " runs, min / median / max\n";
    out << "grouped history read, start to answer:   " << spread(historyTimes) << "\n";
    out << "expert, a C-API read of the rows:        " << spread(expertHistoryTimes) << "\n";
    out << "rows' digest, program " << historyDigest << ", expert " << expertHistoryDigest << ": "
        << (historyDigest == expertHistoryDigest && historyOk
                ? QStringLiteral("the same")
                : QStringLiteral("DIFFERENT ") + historyAnswer.value(QStringLiteral("error")).toString() + historyError)
        << "\n";
    // The exit code is 0 only when both pairs of digests match and neither idError nor the history
    // check reports a failure, so a script can use it without reading the output. Timings do not
    // affect it.
    return idDigest == expertIdDigest && historyDigest == expertHistoryDigest && historyOk && idError.isEmpty() ? 0 : 1;
}
