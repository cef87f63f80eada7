// The member list of a large group: MemberListModel::reload() of a group of 20,000 members (or
// --members N, 200,000 for the large case) in a database of 2,000,000 messages, and search
// keystrokes over the loaded rows. The statement
// that reload() runs is also run in the sqlite3 shell on the same file, so that the model's
// own cost (Qt's SQL layer, the JSON answer, the rows) shows beside the bare query.
//
//   bench_memberlist [--messages N] [--members N] [--runs N] [--sqlite3 PATH]

#include "bench/database/botdatafill.h"
#include "database/database.h"
#include "database/statementrows.h"
#include "members/memberlistmodel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>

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

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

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

QByteArray runShell(const QString &shell, const QString &path, const QByteArray &script)
{
    QProcess process;
    process.start(shell, {path});
    if (!process.waitForStarted())
        return {};
    process.write(script);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return process.readAllStandardOutput();
}

// The statement run `runs` times in one sqlite3 shell, its output thrown away; the shell's own
// timer gives each run's wall time.
QList<double> shellTimes(const QString &shell, const QString &path, const QByteArray &sql, int runs)
{
    QByteArray script = ".timer on\n.output /dev/null\n";
    for (int i = 0; i < runs; ++i)
        script += sql + ";\n";
    QList<double> times;
    static const QRegularExpression runTime(QStringLiteral("Run Time: real ([0-9.]+)"));
    auto matches = runTime.globalMatch(QString::fromUtf8(runShell(shell, path, script)));
    while (matches.hasNext())
        times.append(matches.next().captured(1).toDouble() * 1000.0);
    return times;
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
    QCommandLineOption shellOption(QStringLiteral("sqlite3"), QStringLiteral("The sqlite3 shell."),
                                   QStringLiteral("path"), QStringLiteral("sqlite3"));
    parser.addOptions({messagesOption, membersOption, runsOption, shellOption});
    parser.process(app);
    BotDataFill::Sizes sizes;
    sizes.messages = qMax(1, parser.value(messagesOption).toInt());
    sizes.users = qMax(1, parser.value(membersOption).toInt());
    const int runs = qMax(1, parser.value(runsOption).toInt());
    const QString shell = QStandardPaths::findExecutable(parser.value(shellOption)).isEmpty()
                              ? parser.value(shellOption)
                              : QStandardPaths::findExecutable(parser.value(shellOption));

    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("members.db"));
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

    // reload(): the whole step, the database's answer alone, and the statement inside it.
    QList<double> reloadTimes;
    QList<double> answerTimes;
    QList<double> freeTimes;
    QList<double> statementTimes;
    QByteArray statement;
    model.setChatId(chat); // warms the page cache like the shell's first run does
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        model.reload();
        reloadTimes.append(timer.nsecsElapsed() / 1e6);

        g_statements.clear();
        g_statementNanos.clear();
        sqlite3_trace_v2(raw, SQLITE_TRACE_PROFILE, onTrace, nullptr);
        timer.restart();
        {
            const QJsonArray answer = db.getUsersWithRoles(chat);
            answerTimes.append(timer.nsecsElapsed() / 1e6);
            if (answer.size() != model.rowCount())
                out << "warning: the answer has " << answer.size() << " rows, the model " << model.rowCount() << "\n";
            timer.restart();
        }
        // reload() lets go of the answer before it returns, so its freeing is part of the answer.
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
    const QList<double> shellRuns = shellTimes(shell, path, statement, runs);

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
            for (int column : {0, 1, 2, 3, 4, 5, 9, 10})
                (void)row.text(column);
            for (int column : {6, 7, 8, 11})
                (void)row.whole(column);
        });
        visitTimes.append(timer.nsecsElapsed() / 1e6);
        timer.restart();
        db.visitUsersWithRoles(chat, [](const StatementRow &) {});
        bareStepTimes.append(timer.nsecsElapsed() / 1e6);
    }

    const double reloadMs = median(reloadTimes);
    const double answerMs = median(answerTimes) + median(freeTimes);
    const double statementMs = median(statementTimes);
    const double shellMs = median(shellRuns);
    // What reload() adds beyond the database's answer: reading the answer into rows, the
    // display names, the filter and the stale count.
    const double fillMs = qMax(0.0, reloadMs - answerMs);

    out << "\ngroup of " << model.rowCount() << " members, " << sizes.messages << " messages; medians of " << runs
        << " runs\n";
    out << "statement: " << QString::fromUtf8(statement) << "\n";
    out << "EXPLAIN QUERY PLAN (sqlite3 shell):\n"
        << QString::fromUtf8(runShell(shell, path, "EXPLAIN QUERY PLAN " + statement + ";\n"));
    out << "sqlite3 shell (" << shell
        << "), query:     " << (shellRuns.isEmpty() ? QStringLiteral("(shell not run)") : ms(shellMs)) << "\n";
    out << "statement inside the program:              " << ms(statementMs) << "\n";
    out << "Qt SQL stepping, every value read:         " << ms(median(steppingTimes)) << "\n";
    out << "  the same with the record read per row:   " << ms(median(recordTimes)) << "\n";
    out << "  JSON rows, column names read once:       " << ms(median(namesOnceTimes)) << "\n";
    out << "SQLite steps on the program's connection:  " << ms(median(bareStepTimes)) << "\n";
    out << "  the same with every value read:          " << ms(median(visitTimes)) << "\n";
    out << "getUsersWithRoles (statement + JSON):      " << ms(median(answerTimes)) << "\n";
    out << "  freeing the JSON answer:                 " << ms(median(freeTimes)) << "\n";
    out << "model fill (rows, names, filter, stale):   " << ms(fillMs) << "\n";
    out << "reload():                                  " << ms(reloadMs) << "\n";
    if (!shellRuns.isEmpty() && shellMs > 0) {
        const double ratio = reloadMs / shellMs;
        out << "reload / shell query:                      " << QString::number(ratio, 'f', 2)
            << "  (goal <= 1.50: " << (ratio <= 1.5 ? "met" : "missed") << ")\n";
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
