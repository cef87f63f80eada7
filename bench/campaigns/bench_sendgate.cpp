// One pass of the send gate and the frequency cap of a campaign whose queue holds 50,000 sent
// rows, over 1,000,000 older sent rows of other campaigns, through the campaign manager and
// as the same statements on SQLite directly (the statements one pass of the manager ran,
// caught with their values, each prepared once); first without the three queue indexes these
// queries use, then with the schema's indexes, and then with a campaign capacity set on the
// account, the branch where the gate also counts the account's sent rows of the campaign.
#include "campaigns/campaigncontext.h"
#include "campaigns/campaignmanager.h"
#include "database/statementrows.h"
#include "replay/statementreplay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace {

// BENCH_RUNS=n times each pass n times instead of 50.
const int kRuns = qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 50;

bool run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    std::fprintf(stderr, "failed: %s\n", qPrintable(sql));
    return false;
}

// The statements of one pass of the manager, replayed on the same connection.
double rawPass(sqlite3 *db, CampaignManager &manager, int runs, int *statements)
{
    StatementRecording recording;
    recording.start(db);
    manager.run().sendPolicy().checkAccountPolicy(1, 1);
    manager.run().sendPolicy().recentlyMessaged(1, 7);
    recording.stop();
    *statements = recording.statementCount();
    StatementReplay replay(recording, db);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        replay.runAll();
    return double(timer.nsecsElapsed()) / 1e6 / runs;
}

double managerPass(CampaignManager &manager, int runs)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i) {
        manager.run().sendPolicy().checkAccountPolicy(1, 1);
        manager.run().sendPolicy().recentlyMessaged(1, 7);
    }
    return double(timer.nsecsElapsed()) / 1e6 / runs;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(dir.filePath(QStringLiteral("nodrel.db")));
    if (!db.open())
        return 1;
    run(db, QStringLiteral("PRAGMA journal_mode = WAL"));
    run(db, QStringLiteral(
                "CREATE TABLE communication_accounts (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '', "
                "provider_type TEXT NOT NULL DEFAULT 'rubika_bot_api', status TEXT NOT NULL DEFAULT 'verified')"));
    run(db, QStringLiteral(
                "CREATE TABLE account_policies (account_id INTEGER PRIMARY KEY, enabled INTEGER NOT NULL DEFAULT 1, "
                "daily_capacity INTEGER NOT NULL DEFAULT 0, campaign_capacity INTEGER NOT NULL DEFAULT 0, "
                "min_delay_seconds INTEGER NOT NULL DEFAULT 0, active_from TEXT NOT NULL DEFAULT '00:00', "
                "active_to TEXT NOT NULL DEFAULT '23:59', sent_today INTEGER NOT NULL DEFAULT 0, "
                "last_sent_at TEXT NOT NULL DEFAULT '', rest_until TEXT NOT NULL DEFAULT '', "
                "rate_limit_until TEXT NOT NULL DEFAULT '')"));
    run(db, QStringLiteral(
                "CREATE TABLE contact_endpoints (id INTEGER PRIMARY KEY, contact_id INTEGER, account_id INTEGER, "
                "remote_chat_id TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'active')"));
    run(db, QStringLiteral("INSERT INTO communication_accounts(id) VALUES(1)"));
    run(db, QStringLiteral("INSERT INTO account_policies(account_id) VALUES(1)"));
    CampaignManager manager(db);
    if (!manager.initialize())
        return 2;
    run(db, QStringLiteral("INSERT INTO campaigns(id,title,status,frequency_cap_days) VALUES(1,'Bench','running',7)"));
    run(db,
        QStringLiteral("INSERT INTO campaign_contacts(id,name,phone,chat_id) VALUES(7,'C','+989120000007','u0c7')"));
    run(db, QStringLiteral("BEGIN"));
    const QString recent = CampaignTime::isoUtc(QDateTime::currentMSecsSinceEpoch() - 86'400'000LL);
    const QString old = CampaignTime::isoUtc(QDateTime::currentMSecsSinceEpoch() - 30 * 86'400'000LL);
    run(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<50000) "
                           "INSERT INTO campaign_queue(campaign_id,contact_id,status,account_id,recipient_key,"
                           "chat_id_snapshot,sent_at) SELECT 1,i+100,'sent',1,'phone:+98912'||i,'u0x'||i,'%1' FROM n")
                .arg(recent));
    run(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000000) "
                           "INSERT INTO campaign_queue(campaign_id,contact_id,status,account_id,recipient_key,"
                           "chat_id_snapshot,sent_at) SELECT 2+(i%50),i+100,'sent',1+(i%3),'phone:+98935'||i,"
                           "'u0y'||i,'%1' FROM n")
                .arg(old));
    run(db, QStringLiteral("COMMIT"));
    run(db, QStringLiteral("ANALYZE"));
    sqlite3 *raw = sqliteHandleOf(db);
    std::printf("send gate + frequency cap, 50,000 sent rows of the campaign over 1,000,000 older rows\n");
    std::printf("  raw sqlite: the statements one pass of the manager ran, with their values, each prepared once\n");
    const auto line = [&](const char *label, const char *goal, int runs = kRuns) {
        const double managerMs = managerPass(manager, runs);
        int statements = 0;
        const double rawMs = rawPass(raw, manager, runs, &statements);
        std::printf("  %-40s manager %.3f ms   raw sqlite %.3f ms (%d statements)   ratio %.2f%s\n", label, managerMs,
                    rawMs, statements, managerMs / qMax(1e-6, rawMs), goal);
    };
    for (const char *index : {"idx_campaign_queue_campaign_account_status", "idx_campaign_queue_sent_recipient",
                              "idx_campaign_queue_sent_chat"})
        run(db, QStringLiteral("DROP INDEX %1").arg(QLatin1String(index)));
    // A quarter of a second a pass: a few runs tell it.
    line("without the queue indexes:", "", 3);
    if (!manager.initialize())
        return 3;
    run(db, QStringLiteral("ANALYZE"));
    line("schema indexes, no campaign capacity:", "   (goal: under 10 ms)");
    // With a capacity the gate counts the account's sent rows of the campaign as far as it.
    for (const int capacity : {1000, 100000}) {
        run(db, QStringLiteral("UPDATE account_policies SET campaign_capacity=%1 WHERE account_id=1").arg(capacity));
        const QByteArray label = QStringLiteral("campaign capacity %1 (50,000 sent):").arg(capacity).toUtf8();
        line(label.constData(), "   (goal: under 10 ms)");
    }
    return 0;
}
