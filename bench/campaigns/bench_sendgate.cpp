// One pass of the send gate and the frequency cap of a campaign whose queue holds 50,000 sent
// rows, over 1,000,000 older sent rows of other campaigns, through the campaign manager and
// as the same statements on SQLite directly; first without the three queue indexes these
// queries use, then with the schema's indexes.
#include "campaigns/campaignframe.h"
#include "campaigns/campaignmanager.h"
#include "database/statementrows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kRuns = 50;

bool run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    std::fprintf(stderr, "failed: %s\n", qPrintable(sql));
    return false;
}

double rawPass(sqlite3 *db, const QString &windowStart)
{
    const char *statements[] = {
        "SELECT enabled,daily_capacity,campaign_capacity,min_delay_seconds,active_from,active_to,sent_today,"
        "last_sent_at,rest_until,rate_limit_until FROM account_policies WHERE account_id=1",
        "SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=1 AND account_id=1 AND status='sent'",
        "SELECT frequency_cap_days FROM campaigns WHERE id=1 LIMIT 1",
        "SELECT chat_id,phone FROM campaign_contacts WHERE id=7 LIMIT 1",
    };
    const QByteArray cap =
        QStringLiteral(
            "SELECT EXISTS(SELECT 1 FROM campaign_queue WHERE contact_id=7 AND status='sent' AND sent_at>='%1') "
            "OR EXISTS(SELECT 1 FROM campaign_queue WHERE recipient_key='phone:+989120000007' AND "
            "status='sent' AND sent_at>='%1') OR EXISTS(SELECT 1 FROM campaign_queue WHERE "
            "chat_id_snapshot='u0c7' AND status='sent' AND sent_at>='%1')")
            .arg(windowStart)
            .toUtf8();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRuns; ++i) {
        for (const char *sql : statements)
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_exec(db, cap.constData(), nullptr, nullptr, nullptr);
    }
    return double(timer.nsecsElapsed()) / 1e6 / kRuns;
}

double managerPass(CampaignManager &manager)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRuns; ++i) {
        manager.run().checkAccountPolicy(1, 1);
        manager.run().recentlyMessaged(1, 7);
    }
    return double(timer.nsecsElapsed()) / 1e6 / kRuns;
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
    const QString windowStart = CampaignTime::isoUtc(QDateTime::currentMSecsSinceEpoch() - 7 * 86'400'000LL);
    sqlite3 *raw = sqliteHandleOf(db);
    std::printf("send gate + frequency cap, 50,000 sent rows of the campaign over 1,000,000 older rows\n");
    for (const char *index : {"idx_campaign_queue_campaign_account_status", "idx_campaign_queue_recipient_sent",
                              "idx_campaign_queue_chat_sent"})
        run(db, QStringLiteral("DROP INDEX %1").arg(QLatin1String(index)));
    std::printf("  without the queue indexes: manager %.3f ms   raw sqlite %.3f ms\n", managerPass(manager),
                rawPass(raw, windowStart));
    if (!manager.initialize())
        return 3;
    run(db, QStringLiteral("ANALYZE"));
    std::printf("  schema indexes:            manager %.3f ms   raw sqlite %.3f ms   (goal: under 10 ms)\n",
                managerPass(manager), rawPass(raw, windowStart));
    return 0;
}
