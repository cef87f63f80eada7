// Audience selection of a draft campaign over a book of 100,000 contacts with endpoints on
// five bots and a personal account, some suppressed after unsubscribing, a quarter in one
// contact group: select-all, then a contact group's selection, through the campaign manager
// and as the same statements on SQLite directly, each in one transaction.
#include "campaignbench.h"
#include "campaigns/campaignaudience.h"
#include "campaigns/campaignmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlQuery>
#include <QTimer>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kContacts = 100'000;
const char *const kNow = "2025-12-06T06:00:00.000Z";

// The book, set-based: every tenth contact has only its own chat id, the others one active
// endpoint on a bot; every seventh also an endpoint the contact unsubscribed from; every
// twentieth is suppressed; every fourth is in the group.
bool seed(CampaignFixture &f, const QList<qint64> &bots, qint64 *groupId)
{
    const QString numbers =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) ").arg(kContacts);
    if (!f.exec(QStringLiteral("BEGIN")))
        return false;
    bool ok = f.exec(numbers +
                     QStringLiteral("INSERT INTO campaign_contacts(id,name,phone,chat_id,segment,suppressed,created_at,"
                                    "updated_at) SELECT i,'مخاطب '||i,'+98912'||substr('0000000'||i,-7),"
                                    "CASE WHEN i%3=0 OR i%10=0 THEN 'u0c'||i ELSE '' END,"
                                    "CASE i%4 WHEN 1 THEN 'vip' ELSE 'all' END,i%20=0,"
                                    "'2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z' FROM n"));
    ok = ok &&
         f.exec(numbers + QStringLiteral(
                              "INSERT INTO contact_endpoints(contact_id,account_id,remote_chat_id,status) "
                              "SELECT i,CASE i%5 WHEN 0 THEN ? WHEN 1 THEN ? WHEN 2 THEN ? WHEN 3 THEN ? ELSE ? END,"
                              "'u0e'||i,'active' FROM n WHERE i%10<>0"),
                {bots.at(0), bots.at(1), bots.at(2), bots.at(3), bots.at(4)});
    ok = ok &&
         f.exec(numbers + QStringLiteral("INSERT INTO contact_endpoints(contact_id,account_id,remote_chat_id,status) "
                                         "SELECT i,?,'u0x'||i,'unsubscribed' FROM n WHERE i%7=0"),
                {bots.at(0)});
    ok = ok && f.exec(QStringLiteral("INSERT INTO campaign_contact_groups(name) VALUES('Bench group')"));
    *groupId = f.scalar(QStringLiteral("SELECT id FROM campaign_contact_groups WHERE name='Bench group'")).toLongLong();
    ok = ok && f.exec(QStringLiteral("INSERT INTO campaign_contact_group_members(group_id,contact_id) "
                                     "SELECT ?,id FROM campaign_contacts WHERE id%4=0"),
                      {*groupId});
    if (!ok) {
        f.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return f.exec(QStringLiteral("COMMIT")) && f.exec(QStringLiteral("ANALYZE"));
}

// The audience upsert the manager runs over a selection of contacts "c", written out here so
// the baseline is the plain statement.
QString upsertFrom(const QString &where)
{
    return QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled,selection_source,"
                          "selected_at,updated_at) SELECT ?,c.id,1,?,?,? FROM campaign_contacts c WHERE %1 "
                          "ORDER BY c.id ON CONFLICT(campaign_id,contact_id) DO UPDATE SET enabled=1,"
                          "selection_source=excluded.selection_source,updated_at=excluded.updated_at")
        .arg(where);
}

void bind(sqlite3_stmt *statement, const QVariantList &values)
{
    int p = 1;
    for (const QVariant &value : values) {
        if (value.typeId() == QMetaType::QString) {
            const QByteArray text = value.toString().toUtf8();
            sqlite3_bind_text(statement, p++, text.constData(), text.size(), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(statement, p++, value.toLongLong());
        }
    }
}

struct Statement
{
    QString sql;
    QVariantList values;
};

// Runs each statement once with its values between BEGIN IMMEDIATE and COMMIT: the
// milliseconds, and the rows the audience upsert changed.

double rawTransaction(const QString &path, const QList<Statement> &statements, int *changed)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_busy_timeout(db, 5000);
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    *changed = -1;
    for (const Statement &s : statements) {
        const QByteArray sql = s.sql.toUtf8();
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
            break;
        }
        bind(statement, s.values);
        while (sqlite3_step(statement) == SQLITE_ROW) {
        }
        sqlite3_finalize(statement);
        if (s.sql.startsWith(QLatin1String("INSERT INTO campaign_audience_members")))
            *changed = sqlite3_changes(db);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    return ms;
}

template <typename Call> double timed(Call call, QJsonObject *result)
{
    QElapsedTimer timer;
    timer.start();
    *result = call();
    return double(timer.nsecsElapsed()) / 1e6;
}

void report(const char *what, const QJsonObject &result, double manager, double raw, int rawChanged)
{
    std::printf("%s: %s, %d rows changed\n", what, result.value(QStringLiteral("ok")).toBool() ? "ok" : "REFUSED",
                result.value(QStringLiteral("changed")).toInt());
    std::printf("  manager  %8.1f ms  (%.2f M rows/s)\n", manager,
                result.value(QStringLiteral("changed")).toInt() / manager / 1000.0);
    std::printf("  raw      %8.1f ms  (%d rows: the same statements in one transaction)\n", raw, rawChanged);
    std::printf("  ratio    %8.2f x\n", manager / raw);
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
    if (f.addReadyPersonal(QStringLiteral("Personal")) < 1)
        return 1;
    qint64 group = 0;
    if (!seed(f, bots, &group))
        return 1;
    const qint64 campaign = f.addDraft(QStringLiteral("سلام {name}"));
    const qint64 rawCampaign = f.addDraft(QStringLiteral("raw"));
    if (campaign < 1 || rawCampaign < 1)
        return 1;
    const QString now = QString::fromLatin1(kNow);
    std::printf("audience selection over %d contacts (5 bots and a personal account)\n", kContacts);

    // ---- select-all ----
    const CampaignAudience::Reach reach =
        CampaignAudience::reachCondition(rawCampaign, QStringLiteral("pool"), false, true);
    int rawChanged = 0;
    const double rawAll = rawTransaction(
        f.databasePath(),
        {{upsertFrom(QStringLiteral("c.suppressed=0 AND ") + reach.sql),
          QVariantList{rawCampaign, QStringLiteral("bulk_operator"), now, now} + reach.values},
         {QStringLiteral("SELECT COUNT(*) FROM campaign_audience_members WHERE campaign_id=? AND enabled=1"),
          {rawCampaign}}},
        &rawChanged);
    QJsonObject result;
    const double managerAll = timed([&] { return m.startBulkActivateCampaignAudience(campaign); }, &result);
    report("select-all of a draft campaign", result, managerAll, rawAll, rawChanged);

    // The window's select-all: on the contact book's worker, in batches of the book within one
    // transaction, to its finished signal, with the longest turn of this thread's event loop.
    const qint64 workerCampaign = f.addDraft(QStringLiteral("سلام {name}"));
    QEventLoop loop;
    QObject::connect(&m, &CampaignManager::contactWorkFinished, &loop, [&](const QString &, const QJsonObject &answer) {
        result = answer;
        loop.quit();
    });
    QElapsedTimer sinceBeat;
    double longestGap = 0;
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longestGap = qMax(longestGap, double(sinceBeat.nsecsElapsed()) / 1e6);
        sinceBeat.restart();
    });
    QElapsedTimer workerTimer;
    workerTimer.start();
    sinceBeat.start();
    beat.start();
    if (!m.requestBulkActivateCampaignAudience(workerCampaign).value(QStringLiteral("started")).toBool())
        return 1;
    loop.exec();
    beat.stop();
    const double managerWorker = double(workerTimer.nsecsElapsed()) / 1e6;
    report("select-all on the worker (20,000 contacts a batch)", result, managerWorker, rawAll, rawChanged);
    std::printf("  longest event-loop gap meanwhile %.1f ms\n", longestGap);

    // The operator edits another draft on the window's connection every 20 ms while the worker's
    // select-all (and then its clear-all) holds the write lock: the longest of those calls is
    // how long the window's thread waits in SQLite's busy handler.
    // The program's own busy time-out on the window's connection, not the scaled one of the
    // benches: an edit waits for the worker's transaction as it does in the program.
    {
        QSqlQuery timeout(m.context().db);
        timeout.exec(QStringLiteral("PRAGMA busy_timeout = 10000"));
    }
    const qint64 editedDraft = f.addDraft(QStringLiteral("edited"));
    const qint64 probedCampaign = f.addDraft(QStringLiteral("سلام {name}"));
    for (const bool select : {true, false}) {
        double longestEdit = 0;
        int edits = 0;
        int failedEdits = 0;
        QTimer edit;
        edit.setInterval(20);
        QObject::connect(&edit, &QTimer::timeout, [&] {
            QElapsedTimer call;
            call.start();
            if (!m.setCampaignDeliveryOptions(editedDraft, QStringLiteral("pool"), edits++ % 30)
                     .value(QStringLiteral("ok"))
                     .toBool())
                ++failedEdits;
            longestEdit = qMax(longestEdit, double(call.nsecsElapsed()) / 1e6);
        });
        longestGap = 0;
        workerTimer.restart();
        sinceBeat.restart();
        beat.start();
        edit.start();
        const QJsonObject started = select ? m.requestBulkActivateCampaignAudience(probedCampaign)
                                           : m.requestBulkDeactivateCampaignAudience(probedCampaign);
        if (!started.value(QStringLiteral("started")).toBool())
            return 1;
        loop.exec();
        edit.stop();
        beat.stop();
        std::printf("%s on the worker with an edit of another draft every 20 ms: %.1f ms, %d edits (%d failed), "
                    "longest edit %.1f ms, longest event-loop gap %.1f ms\n",
                    select ? "select-all" : "clear-all", double(workerTimer.nsecsElapsed()) / 1e6, edits, failedEdits,
                    longestEdit, longestGap);
    }

    // ---- a contact group ----
    const qint64 groupCampaign = f.addDraft(QStringLiteral("سلام {name}"));
    const qint64 rawGroupCampaign = f.addDraft(QStringLiteral("raw"));
    const double rawGroup = rawTransaction(
        f.databasePath(),
        {{QStringLiteral("INSERT INTO campaign_group_selections(campaign_id,group_id,enabled,selected_at,updated_at) "
                         "VALUES(?,?,1,?,?) ON CONFLICT(campaign_id,group_id) DO UPDATE SET enabled=1,"
                         "updated_at=excluded.updated_at"),
          {rawGroupCampaign, group, now, now}},
         {upsertFrom(QStringLiteral("c.suppressed=0 AND EXISTS(SELECT 1 FROM campaign_contact_group_members gm "
                                    "WHERE gm.group_id=? AND gm.contact_id=c.id)")),
          {rawGroupCampaign, QStringLiteral("contact_group:%1").arg(group), now, now, group}}},
        &rawChanged);
    const double managerGroup = timed([&] { return m.activateContactGroupForCampaign(groupCampaign, group); }, &result);
    report("a contact group's selection (25,000 members)", result, managerGroup, rawGroup, rawChanged);
    return 0;
}
