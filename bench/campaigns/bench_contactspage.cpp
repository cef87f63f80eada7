// The campaign page's contact query on a book of 200,000 contacts: a search over the five
// searched columns for a campaign, its count and one page of 50 rows, through the campaign
// manager on the main connection and through its worker task on a connection of its own,
// beside the same two statements run by the sqlite3 shell on the same file.
#include "campaigns/campaigncontactlists.h"
#include "campaigns/campaignmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kRuns = 20;
constexpr int kContacts = 200000;

bool run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    std::fprintf(stderr, "failed: %s\n", qPrintable(sql));
    return false;
}

// The two statements as the manager builds them, with the values written in.
QStringList shellStatements(const QString &filter)
{
    const QString pattern = QStringLiteral("'%") + filter + QStringLiteral("%'");
    const QString from =
        QStringLiteral(
            " FROM campaign_contacts c LEFT JOIN campaign_audience_members am ON am.contact_id=c.id AND am.campaign_id=1 "
            "WHERE (c.name LIKE %1 OR c.phone LIKE %1 OR c.chat_id LIKE %1 OR c.segment LIKE %1 OR c.tags LIKE %1)")
            .arg(pattern);
    return {QStringLiteral("SELECT COUNT(*)") + from + QLatin1Char(';'),
            QStringLiteral("SELECT c.id,c.name,c.phone,c.chat_id,c.segment,c.source_key,c.tags,c.suppressed,"
                           "COALESCE(am.enabled,0)") +
                from + QStringLiteral(" ORDER BY c.id DESC LIMIT 50 OFFSET 0;")};
}

// Milliseconds per count-and-page pair as the shell's own timer reports them; -1 without a shell.
double shellPass(const QString &path, const QString &filter)
{
    QString script = QStringLiteral(".output /dev/null\n.timer on\n");
    for (int i = 0; i < kRuns; ++i)
        script += shellStatements(filter).join(QLatin1Char('\n')) + QLatin1Char('\n');
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {path});
    if (!shell.waitForStarted())
        return -1;
    shell.write(script.toUtf8());
    shell.closeWriteChannel();
    shell.waitForFinished(600000);
    // ".timer" writes its lines to the terminal's output even while query output goes elsewhere.
    const QString report = QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError());
    static const QRegularExpression line(QStringLiteral("Run Time: real ([0-9.]+)"));
    double seconds = 0;
    int statements = 0;
    for (auto it = line.globalMatch(report); it.hasNext();) {
        seconds += it.next().captured(1).toDouble();
        ++statements;
    }
    if (statements != 2 * kRuns)
        return -1;
    return seconds * 1000.0 / kRuns;
}

double managerPass(CampaignManager &manager, const QString &filter, int *total)
{
    QElapsedTimer timer;
    timer.start();
    QString json;
    for (int i = 0; i < kRuns; ++i)
        json = manager.contactsPageAdvancedJson(filter, QStringLiteral("all"), 0, 50, 1);
    const double ms = double(timer.nsecsElapsed()) / 1e6 / kRuns;
    *total = json.section(QStringLiteral("\"total\":"), 1).section(QLatin1Char('}'), 0, 0).toInt();
    return ms;
}

// From the request to its answer on the user-interface thread, with the worker's own connection.
double workerPass(CampaignManager &manager, const QString &filter)
{
    QSignalSpy answers(&manager, &CampaignManager::contactsPageAdvancedFinished);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRuns; ++i) {
        manager.requestContactsPageAdvanced(filter, QStringLiteral("all"), 0, 50, 1, i);
        if (!answers.wait(60000))
            return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6 / kRuns;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nodrel.db"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(path);
    if (!db.open())
        return 1;
    run(db, QStringLiteral("PRAGMA journal_mode = WAL"));
    CampaignManager manager(db);
    if (!manager.initialize())
        return 2;
    run(db, QStringLiteral("INSERT INTO campaigns(id,title,status,audience_initialized) VALUES(1,'Bench','draft',1)"));
    run(db, QStringLiteral("BEGIN"));
    // Names in two scripts, Iranian mobiles, chat ids, a few segments and tags.
    run(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                           "INSERT INTO campaign_contacts(name,phone,chat_id,segment,source_key,tags,created_at,"
                           "updated_at) SELECT CASE i%3 WHEN 0 THEN 'علی '||i WHEN 1 THEN 'Sara '||i ELSE "
                           "'Reza Karimi '||i END, '+98912'||substr('0000000'||i,-7), 'u0c'||i, "
                           "CASE i%4 WHEN 0 THEN 'vip' WHEN 1 THEN 'tehran' ELSE 'all' END, "
                           "CASE i%5 WHEN 0 THEN 'managed_group' ELSE '' END, CASE i%7 WHEN 0 THEN 'buyer,2025' "
                           "ELSE '' END, '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z' FROM n")
                .arg(kContacts));
    run(db, QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled,selection_source) "
                           "SELECT 1,id,1,'operator' FROM campaign_contacts WHERE id%2=0"));
    run(db, QStringLiteral("COMMIT"));
    run(db, QStringLiteral("ANALYZE"));
    run(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));

    std::printf("contacts page of a campaign on %d contacts: count plus 50 rows, ms per query (%d runs)\n", kContacts,
                kRuns);
    for (const QString &filter : {QStringLiteral("karimi 12"), QStringLiteral("9120123"), QStringLiteral("buyer")}) {
        int total = 0;
        const double manager_ms = managerPass(manager, filter, &total);
        const double worker_ms = workerPass(manager, filter);
        const double shell_ms = shellPass(path, filter);
        std::printf("  filter %-12s total %6d: manager %7.2f   worker task %7.2f   sqlite3 shell %7.2f   "
                    "ratio %.2f (goal: within 1.5)\n",
                    qPrintable(QLatin1Char('"') + filter + QLatin1Char('"')), total, manager_ms, worker_ms, shell_ms,
                    shell_ms > 0 ? manager_ms / shell_ms : 0.0);
    }
    return 0;
}
