// Approval of a campaign of 50,000 contacts with two endpoints each over 5 bot accounts,
// through the campaign manager and as the same SELECT and INSERTs on SQLite directly in one
// transaction; then one scheduler pass over 10 due campaigns of 20,000 contacts each that
// wait because no route is ready, beside the raw statements the pass needs.
#include "campaignbench.h"
#include "campaigns/campaigneligibility.h"
#include "campaigns/campaignmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kContacts = 50'000;
constexpr int kWaiting = 10;
constexpr int kWaitingContacts = 20'000;
double g_rawSelectMs = 0;

bool fill(CampaignFixture &f, const QList<qint64> &bots, int contacts)
{
    QSqlDatabase db = f.database->sqlDatabase();
    db.transaction();
    QSqlQuery contact(db), endpoint(db);
    contact.prepare(QStringLiteral("INSERT INTO campaign_contacts(name,phone,chat_id,segment) VALUES(?,?,'','all')"));
    endpoint.prepare(QStringLiteral("INSERT INTO contact_endpoints(contact_id,account_id,remote_chat_id,status) "
                                    "VALUES(?,?,?,'active')"));
    for (int i = 0; i < contacts; ++i) {
        contact.bindValue(0, QStringLiteral("مخاطب %1").arg(i));
        contact.bindValue(1, QStringLiteral("+98912%1").arg(i, 7, 10, QLatin1Char('0')));
        if (!contact.exec())
            return false;
        const qint64 id = contact.lastInsertId().toLongLong();
        for (int e = 0; e < 2; ++e) {
            endpoint.bindValue(0, id);
            endpoint.bindValue(1, bots.at((i + e) % bots.size()));
            endpoint.bindValue(2, QStringLiteral("u0%1x%2").arg(id).arg(e));
            if (!endpoint.exec())
                return false;
        }
    }
    return db.commit();
}

bool selectAll(CampaignFixture &f, qint64 campaignId, qint64 firstContact, qint64 lastContact)
{
    return f.exec(
        QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled,selection_source) "
                       "SELECT ?,id,1,'bulk_operator' FROM campaign_contacts WHERE id BETWEEN ? AND ?"),
        {campaignId, firstContact, lastContact});
}

// The approval's statements without the manager: the eligibility SELECT, then the INSERTs
// of 100 rows each, in one transaction.
double rawApproval(const QString &path, qint64 campaignId, qint64 queueCampaignId, const QList<qint64> &bots, int *rows)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_busy_timeout(db, 5000);
    CampaignEligibility::Campaign campaign;
    campaign.id = campaignId;
    campaign.mode = QStringLiteral("pool");
    campaign.segment = QStringLiteral("all");
    CampaignEligibility::Routes routes;
    routes.bots = bots;
    QVariantList routeIds;
    const QByteArray select =
        QStringLiteral(
            "SELECT c.id,c.name,c.phone,%1 FROM campaign_contacts c WHERE c.suppressed=0 AND "
            "EXISTS(SELECT 1 FROM campaign_audience_members am WHERE am.campaign_id=? AND am.contact_id=c.id "
            "AND am.enabled=1) AND (?='all' OR c.segment=?) ORDER BY c.id")
            .arg(CampaignEligibility::chatExpression(campaign, routes, &routeIds))
            .toUtf8();
    QStringList groups;
    for (int i = 0; i < 100; ++i)
        groups << QStringLiteral("(?,?,'pending',?,?,?,?,?,?,?,0,0)");
    const QByteArray insert =
        (QStringLiteral("INSERT INTO campaign_queue(campaign_id,contact_id,status,message_snapshot,media_type_snapshot,"
                        "media_path_snapshot,media_caption_snapshot,chat_id_snapshot,delivery_chat_id,recipient_key,"
                        "account_id,endpoint_id) VALUES") +
         groups.join(QLatin1Char(',')))
            .toUtf8();
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *read = nullptr;
    sqlite3_prepare_v2(db, select.constData(), -1, &read, nullptr);
    int bound = 1;
    for (const QVariant &id : routeIds)
        sqlite3_bind_int64(read, bound++, id.toLongLong());
    sqlite3_bind_int64(read, bound++, campaignId);
    sqlite3_bind_text(read, bound++, "all", -1, SQLITE_STATIC);
    sqlite3_bind_text(read, bound++, "all", -1, SQLITE_STATIC);
    struct Row
    {
        qint64 id;
        QByteArray text, chat, key;
    };
    QList<Row> accepted;
    while (sqlite3_step(read) == SQLITE_ROW) {
        const char *chat = reinterpret_cast<const char *>(sqlite3_column_text(read, 3));
        if (!chat || !*chat)
            continue;
        Row row{sqlite3_column_int64(read, 0),
                QByteArray("سلام ") + reinterpret_cast<const char *>(sqlite3_column_text(read, 1)), chat,
                QByteArray("phone:") + reinterpret_cast<const char *>(sqlite3_column_text(read, 2))};
        accepted.append(row);
    }
    sqlite3_finalize(read);
    g_rawSelectMs = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_stmt *write = nullptr;
    sqlite3_prepare_v2(db, insert.constData(), -1, &write, nullptr);
    for (int start = 0; start + 100 <= accepted.size(); start += 100) {
        int p = 1;
        for (int i = start; i < start + 100; ++i) {
            const Row &row = accepted.at(i);
            sqlite3_bind_int64(write, p++, queueCampaignId);
            sqlite3_bind_int64(write, p++, row.id);
            sqlite3_bind_text(write, p++, row.text.constData(), row.text.size(), SQLITE_STATIC);
            sqlite3_bind_text(write, p++, "", 0, SQLITE_STATIC);
            sqlite3_bind_text(write, p++, "", 0, SQLITE_STATIC);
            sqlite3_bind_text(write, p++, "", 0, SQLITE_STATIC);
            sqlite3_bind_text(write, p++, row.chat.constData(), row.chat.size(), SQLITE_STATIC);
            sqlite3_bind_text(write, p++, row.chat.constData(), row.chat.size(), SQLITE_STATIC);
            sqlite3_bind_text(write, p++, row.key.constData(), row.key.size(), SQLITE_STATIC);
        }
        sqlite3_step(write);
        sqlite3_reset(write);
    }
    sqlite3_finalize(write);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    *rows = int(accepted.size());
    return ms;
}

// What the pass reads for each waiting campaign, straight on SQLite.
double rawPass(const QString &path, const QList<qint64> &campaigns)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db,
                 "SELECT id,scheduled_at FROM campaigns WHERE status='scheduled' AND approved=1 AND scheduled_at<>'' "
                 "AND scheduled_at<='9999' ORDER BY scheduled_at,id LIMIT 10",
                 nullptr, nullptr, nullptr);
    for (const qint64 id : campaigns) {
        const QByteArray count =
            QStringLiteral("SELECT COUNT(*) FROM campaign_audience_members am JOIN campaign_contacts c "
                           "ON c.id=am.contact_id WHERE am.campaign_id=%1 AND am.enabled=1 AND "
                           "c.suppressed=0")
                .arg(id)
                .toUtf8();
        sqlite3_exec(db, count.constData(), nullptr, nullptr, nullptr);
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    CampaignFixture f;
    QList<qint64> bots;
    if (!openCampaignBench(f, &bots))
        return 1;
    CampaignManager &m = *f.manager;
    if (!fill(f, bots, kContacts))
        return 1;

    // ---- approval ----
    const qint64 campaign = f.addDraft(QStringLiteral("سلام {name}"));
    const qint64 rawCampaign = f.addDraft(QStringLiteral("raw"));
    if (!selectAll(f, campaign, 1, kContacts))
        return 1;
    int rawRows = 0;
    const double raw = rawApproval(f.databasePath(), campaign, rawCampaign, bots, &rawRows);
    QElapsedTimer timer;
    timer.start();
    const bool approved = m.approveCampaign(campaign, true, -1);
    const double manager = double(timer.nsecsElapsed()) / 1e6;
    const int rows =
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=?"), {campaign}).toInt();
    std::printf("approveCampaign, %d contacts x 2 endpoints, 5 accounts: %s, %d queue rows\n", kContacts,
                approved ? "approved" : "REFUSED", rows);
    std::printf("  manager  %8.1f ms  (%.2f M rows/s)\n", manager, rows / manager / 1000.0);
    std::printf("  raw      %8.1f ms  (%d rows: the same SELECT and INSERTs in one transaction)\n", raw, rawRows);
    std::printf("  ratio    %8.2f x  (goal: within 1.5x and at least 0.2 M rows/s)\n", manager / raw);
    timer.restart();
    const int previewed = int(m.previewCampaign(campaign).value(QStringLiteral("eligible")).toInteger());
    std::printf("  of which the SELECT: raw %.1f ms; the manager's preview scan of the same %d contacts %.1f ms\n",
                g_rawSelectMs, previewed, double(timer.nsecsElapsed()) / 1e6);

    // ---- scheduler pass ----
    // Contacts of their own, whose only routes are the five bots, which then leave the
    // verified state: nobody can send now, so each due campaign waits.
    const qint64 first = kContacts + 1;
    if (!fill(f, bots, kWaitingContacts))
        return 1;
    QList<qint64> waiting;
    for (int i = 0; i < kWaiting; ++i) {
        const qint64 id = f.addDraft(QStringLiteral("سلام {name}"));
        selectAll(f, id, first, first + kWaitingContacts - 1);
        if (!m.approveCampaign(id, true, -1) || !m.scheduleCampaign(id, CampaignTime::isoUtc(f.clock.nowMs() + 60'000)))
            return 1;
        waiting << id;
    }
    QCoreApplication::processEvents();
    f.clock.advanceSecs(120);
    f.exec(QStringLiteral("UPDATE communication_accounts SET status='created'"));
    timer.restart();
    m.run().processScheduledCampaigns();
    const double pass = double(timer.nsecsElapsed()) / 1e6;
    const int audited =
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action='scheduled_campaign_waiting'"))
            .toInt();
    const double rawTick = rawPass(f.databasePath(), waiting);
    std::printf("scheduler pass, %d due campaigns of %d contacts waiting for a route: %d waiting rows\n", kWaiting,
                kWaitingContacts, audited);
    std::printf("  manager  %8.1f ms  (goal: under 100 ms)\n", pass);
    std::printf("  raw      %8.1f ms  (the due query and the audience counts)\n", rawTick);
    return 0;
}
