// Approval of a campaign of 50,000 and of 200,000 contacts with two endpoints each over 5 bot
// accounts, through the campaign manager, beside raw SQLite doing exactly its work; then one
// scheduler pass over 10 due campaigns of 20,000 contacts each that wait because no route is
// ready, beside the raw statements the pass needs.
//
// The approval's raw side: a world built the same way approves the same campaign with
// SQLite's trace on; the statements it caught (its reads, the queue's INSERTs with their
// values, the audit row, its one transaction) run again on a copy of its file taken just
// before, each distinct statement prepared once, on a connection with the program's pragmas
// and log checkpointer.
#include "campaignbench.h"
#include "campaigns/campaigneligibility.h"
#include "campaigns/campaignmanager.h"
#include "database/statementrows.h"
#include "database/walcheckpointer.h"
#include "replay/statementreplay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kContacts = 50'000;
constexpr int kLargeContacts = 200'000;
constexpr int kWaiting = 10;
constexpr int kWaitingContacts = 20'000;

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

// A world for one approval: the contacts, and a draft with all of them selected.
struct ApprovalWorld
{
    CampaignFixture f;
    QList<qint64> bots;
    qint64 campaign = 0;
};

bool buildApprovalWorld(ApprovalWorld &w, int contacts)
{
    if (!openCampaignBench(w.f, &w.bots) || !fill(w.f, w.bots, contacts))
        return false;
    w.campaign = w.f.addDraft(QStringLiteral("سلام {name}"));
    return w.campaign > 0 && selectAll(w.f, w.campaign, 1, contacts) && w.f.exec(QStringLiteral("ANALYZE"));
}

struct ApprovalFigures
{
    int contacts = 0;
    int rows = 0;
    bool approved = false;
    double managerMs = 0;
    double rawMs = 0;
    int statements = 0;
    QString rawSettings;
    QString rawFailure;
};

// The approval of one size: recorded in a first world, timed in a second, replayed on the
// first's copy. (Two worlds cannot be open at once: the program's connection has one name.)
ApprovalFigures measureApproval(int contacts, const QString &folder)
{
    ApprovalFigures figures;
    figures.contacts = contacts;
    const QString copy = folder + QStringLiteral("/approval-%1.db").arg(contacts);
    StatementRecording recording;
    ConnectionSettings settings;
    {
        ApprovalWorld w;
        if (!buildApprovalWorld(w, contacts))
            return figures;
        sqlite3 *program = sqliteHandleOf(w.f.database->sqlDatabase());
        const WalCheckpointer *checkpointer = w.f.database->walCheckpointer();
        settings = ConnectionSettings::of(program, checkpointer && checkpointer->isRunning());
        if (!Replay::copyDatabase(program, copy))
            return figures;
        recording.start(program);
        w.f.manager->approveCampaign(w.campaign, true, -1);
        recording.stop();
    }
    {
        ApprovalWorld w;
        if (!buildApprovalWorld(w, contacts))
            return figures;
        QElapsedTimer timer;
        timer.start();
        figures.approved = w.f.manager->approveCampaign(w.campaign, true, -1);
        figures.managerMs = double(timer.nsecsElapsed()) / 1e6;
        figures.rows =
            w.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=?"), {w.campaign}).toInt();
    }
    RawConnection raw;
    if (!raw.open(copy, settings))
        return figures;
    figures.rawSettings = raw.settings();
    figures.statements = recording.statementCount();
    {
        StatementReplay replay(recording, raw.handle());
        QElapsedTimer timer;
        timer.start();
        replay.runAll();
        figures.rawMs = double(timer.nsecsElapsed()) / 1e6;
        if (replay.failedSteps() > 0)
            figures.rawFailure =
                QStringLiteral("%1 failed steps, the first: %2").arg(replay.failedSteps()).arg(replay.firstFailure());
    }
    raw.close();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(copy + suffix);
    return figures;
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
    // ---- approval ----
    QTemporaryDir folder;
    QList<ApprovalFigures> sizes;
    for (const int contacts : {kContacts, kLargeContacts})
        sizes << measureApproval(contacts, folder.path());
    std::printf("approveCampaign, contacts x 2 endpoints, 5 accounts; raw: the %s\n",
                "statements the manager ran for the same approval (caught in a world built the same way), each "
                "prepared once, on a copy of that world's file");
    for (const ApprovalFigures &a : sizes) {
        std::printf("  %d contacts: %s, %d queue rows\n", a.contacts, a.approved ? "approved" : "REFUSED", a.rows);
        std::printf("    manager  %8.1f ms  (%.2f M rows/s, %.1f us a row)\n", a.managerMs,
                    a.rows / qMax(1e-6, a.managerMs) / 1000.0, a.managerMs * 1000.0 / qMax(1, a.rows));
        std::printf("    raw      %8.1f ms  (%.2f M rows/s, %.1f us a row; %d statements)\n", a.rawMs,
                    a.rows / qMax(1e-6, a.rawMs) / 1000.0, a.rawMs * 1000.0 / qMax(1, a.rows), a.statements);
        if (!a.rawFailure.isEmpty())
            std::printf("    replay: %s\n", qPrintable(a.rawFailure));
        std::printf("    ratio    %8.2f x\n", a.managerMs / qMax(1e-6, a.rawMs));
    }
    if (!sizes.isEmpty())
        std::printf("  raw connection: %s\n", qPrintable(sizes.first().rawSettings));
    if (sizes.size() == 2 && sizes.at(0).rows > 0 && sizes.at(1).rows > 0) {
        const double small = sizes.at(0).managerMs / sizes.at(0).rows;
        const double large = sizes.at(1).managerMs / sizes.at(1).rows;
        const double worst = qMax(sizes.at(0).managerMs / sizes.at(0).rawMs, sizes.at(1).managerMs / sizes.at(1).rawMs);
        const double rate = qMin(sizes.at(0).rows / sizes.at(0).managerMs, sizes.at(1).rows / sizes.at(1).managerMs);
        std::printf("  goals: within 1.5x of raw %s (%.2fx at worst); at least 0.2 M rows/s %s (%.2f at worst); "
                    "a row's time flat (within 10%%) from %d to %d contacts %s (%.2fx)\n",
                    worst <= 1.5 ? "met" : "NOT met", worst, rate >= 200 ? "met" : "NOT met", rate / 1000.0, kContacts,
                    kLargeContacts, large <= small * 1.1 ? "met" : "NOT met", large / small);
    }

    CampaignFixture f;
    QList<qint64> bots;
    if (!openCampaignBench(f, &bots))
        return 1;
    CampaignManager &m = *f.manager;
    QElapsedTimer timer;

    // ---- scheduler pass ----
    // Contacts whose only routes are the five bots, which then leave the verified state:
    // nobody can send now, so each due campaign waits.
    const qint64 first = 1;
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
    m.run().scheduler().processScheduledCampaigns();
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
