// The concurrent lanes: which accounts get a lane, how the due rows are divided among them at
// start and later in the run, the pool tick's gate log, and when the pool completes a campaign.
#include "botapi/ririrovez.h"
#include "campaignfixture.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/botapi/logcapture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Accounts are named A, B, C... in the order they are made (ascending ids). The run alone,
// unless a case looks at what the face makes of it.
struct Lanes
{
    explicit Lanes(CampaignFixture::Face face = CampaignFixture::Face::None) : f(face) {}

    FakeBotApiServer server;
    CampaignFixture f;
    QList<qint64> accounts;
    qint64 campaign = 0;

    bool open()
    {
        if (!server.start())
            return false;
        server.installBaseUrlOverride();
        if (!f.open())
            return false;
        f.attachSenders();
        return true;
    }
    // "bot", "personal", "personal offline".
    bool addAccounts(const QStringList &kinds)
    {
        for (const QString &kind : kinds) {
            const QString name = QStringLiteral("Acc%1").arg(accounts.size());
            const qint64 id = kind.startsWith(QLatin1String("bot")) ? f.addReadyBot(name) : f.addReadyPersonal(name);
            if (id < 1)
                return false;
            if (kind.endsWith(QLatin1String("offline")) &&
                !f.exec(QStringLiteral("UPDATE communication_accounts SET transport_state='offline' WHERE id=?"), {id}))
                return false;
            accounts.append(id);
        }
        return true;
    }
    qint64 account(QChar letter) const { return accounts.value(letter.unicode() - 'A'); }
    QString letter(qint64 id) const
    {
        const int at = int(accounts.indexOf(id));
        return at < 0 ? QStringLiteral("-") : QString(QChar('A' + at));
    }
    bool addCampaign(const QString &mode, const QString &status = QStringLiteral("running"))
    {
        campaign = f.addCampaign(status, QStringLiteral("Spring"), QString(), 1);
        return campaign > 0 &&
               f.exec(QStringLiteral("UPDATE campaigns SET connection_mode=?,body='Hi' WHERE id=?"), {mode, campaign});
    }
    // One queue row, described as "chat=<id> ep=<letters> status=<s> later owner=<letter> suppressed".
    qint64 addRow(const QString &description)
    {
        QString chat, status = QStringLiteral("pending"), owner, endpoints;
        bool later = false, suppressed = false;
        for (const QString &part : description.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (part.startsWith(QLatin1String("chat=")))
                chat = part.mid(5);
            else if (part.startsWith(QLatin1String("ep=")))
                endpoints = part.mid(3);
            else if (part.startsWith(QLatin1String("status=")))
                status = part.mid(7);
            else if (part.startsWith(QLatin1String("owner=")))
                owner = part.mid(6);
            else if (part == QLatin1String("later"))
                later = true;
            else if (part == QLatin1String("suppressed"))
                suppressed = true;
        }
        const qint64 contact =
            f.addContact(QStringLiteral("C"), QString(), chat, QStringLiteral("all"), suppressed ? 1 : 0);
        f.select(campaign, contact);
        for (const QChar e : endpoints)
            f.addEndpoint(contact, account(e), QStringLiteral("u0ep%1").arg(contact));
        const qint64 row = f.addQueueRow(campaign, status, contact);
        f.exec(QStringLiteral("UPDATE campaign_queue SET message_snapshot='Hi',chat_id_snapshot=?,next_retry_at=?,"
                              "assigned_account_id=? WHERE id=?"),
               {chat, later ? CampaignTime::isoUtc(f.clock.nowMs() + 60'000) : QString(),
                owner.isEmpty() ? 0 : account(owner.at(0)), row});
        return row;
    }
    QString owners() const
    {
        QStringList letters;
        for (const QString &id :
             f.rows(QStringLiteral("SELECT assigned_account_id FROM campaign_queue WHERE campaign_id=? ORDER BY id"),
                    {campaign}))
            letters.append(letter(id.toLongLong()));
        return letters.join(QLatin1Char(','));
    }
    QString statuses() const
    {
        return f.rows(QStringLiteral("SELECT status FROM campaign_queue WHERE campaign_id=? ORDER BY id"), {campaign})
            .join(QLatin1Char(','));
    }
    QList<qint64> ids(const QString &letters) const
    {
        QList<qint64> list;
        for (const QChar l : letters)
            list.append(account(l));
        return list;
    }
    // A draft of the contacts approved and started by the run.
    bool approveAndStart(const QString &mode, const QStringList &chats)
    {
        campaign = f.addDraft(QStringLiteral("Hi {name}"), mode);
        for (const QString &chat : chats)
            f.select(campaign, f.addContact(QStringLiteral("C"), QString(), chat));
        return campaign > 0 && f.approve(campaign) && f.run().control().startCampaign(campaign);
    }
    // A pool run of one bot (A) and one due row.
    bool startOneBotOneRow()
    {
        return open() && addAccounts({QStringLiteral("bot")}) &&
               approveAndStart(QStringLiteral("pool"), {QStringLiteral("u0a")});
    }
};

} // namespace

class TestCampaignLanes : public QObject
{
    Q_OBJECT

private slots:
    void partition_data();
    void partition();
    void partitionRefusals();
    void startBuildsOneLanePerAccount();
    void startRefusals_data();
    void startRefusals();
    void gateIsLoggedWhenItChanges();
    void tickLeavesItsTurnToAWorkersWrite();
    void tickStoresItsAttemptsBeforeItSends_data();
    void tickStoresItsAttemptsBeforeItSends();
    void unownedRowsAreDividedAgainLater();
    void unreachableRowsFailAndTheCampaignCompletes();
    void rowsWaitForAnAccountThatCanReachThem();
    void waitingRowsTellWhy_data();
    void waitingRowsTellWhy();
    void unreadableQueueNeverCompletes();
    void unsubscribeSettlesALaneSend();
    void aSendsAnswerWaitsForAWorkersWriteLock_data();
    void aSendsAnswerWaitsForAWorkersWriteLock();
};

void TestCampaignLanes::partition_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("owners"); // per row in id order, "-" for none

    const QStringList anyone(6, QStringLiteral("chat=u0x"));
    QTest::newRow("rotation over three accounts")
        << "pool" << QStringList{"bot", "bot", "personal"} << "ABC" << anyone << "A,B,C,A,B,C";
    QTest::newRow("repeated and invalid ids are dropped")
        << "pool" << QStringList{"bot", "bot"} << "BAB" << QStringList(3, "chat=u0x") << "A,B,A";
    QTest::newRow("personal account passed over without a chat id")
        << "pool" << QStringList{"bot", "personal", "bot"} << "ABC"
        << QStringList{"chat=u0x", "ep=AC", "chat=u0x", "chat=u0x"} << "A,C,A,B";
    QTest::newRow("bot needs an endpoint or a bot chat id")
        << "pool" << QStringList{"bot", "personal"} << "AB"
        << QStringList{"chat=s0svc", "chat=s0svc ep=A", "chat=s0svc"} << "B,A,B";
    QTest::newRow("nobody can reach a recipient without chat or endpoint")
        << "pool" << QStringList{"bot", "personal"} << "AB" << QStringList{"", "chat=u0x"} << "-,A";
    QTest::newRow("bots mode leaves personal accounts out")
        << "bots" << QStringList{"bot", "personal"} << "AB" << QStringList(3, "chat=u0x") << "A,A,A";
    QTest::newRow("users mode leaves bots out")
        << "users" << QStringList{"bot", "personal"} << "AB" << QStringList(2, "chat=u0x") << "B,B";
    QTest::newRow("an offline personal account takes nothing")
        << "pool" << QStringList{"personal offline", "bot"} << "AB" << QStringList(2, "chat=u0x") << "B,B";
    QTest::newRow("a retry not yet due stays unowned")
        << "pool" << QStringList{"bot"} << "A" << QStringList{"chat=u0x status=retry later", "chat=u0x status=retry"}
        << "-,A";
    QTest::newRow("suppressed and settled rows are left alone")
        << "pool" << QStringList{"bot"} << "A" << QStringList{"chat=u0x suppressed", "chat=u0x status=sent", "chat=u0x"}
        << "-,-,A";
    QTest::newRow("owners in the list keep their rows; the cursor counts only new ones")
        << "pool" << QStringList{"bot", "bot"} << "AB" << QStringList{"chat=u0x owner=B", "chat=u0x", "chat=u0x"}
        << "B,A,B";
    QTest::newRow("rows of an account no longer listed are given to the others")
        << "pool" << QStringList{"bot", "bot", "bot"} << "AC"
        << QStringList{"chat=u0x owner=B", "chat=u0x owner=B status=retry", "chat=u0x owner=C",
                       "chat=u0x owner=B status=retry later"}
        << "A,C,C,-";
}

void TestCampaignLanes::partition()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, kinds);
    QFETCH(QString, listed);
    QFETCH(QStringList, rows);
    QFETCH(QString, owners);

    Lanes w;
    QVERIFY(w.open());
    QVERIFY(w.addAccounts(kinds));
    QVERIFY(w.addCampaign(mode));
    for (const QString &row : rows)
        QVERIFY(w.addRow(row) > 0);
    LogCapture logs;
    QString error;
    QList<qint64> ids = w.ids(listed);
    ids.append(0);
    QVERIFY2(
        w.f.run().lanes().partitionQueueForLanes(w.campaign, ids, QStringLiteral(" %1 ").arg(mode.toUpper()), &error),
        qPrintable(error));
    QCOMPARE(w.owners(), owners);
    const int unowned = int(owners.count(QLatin1Char('-')));
    const int unownedOpen = int(w.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? AND "
                                                          "status IN ('pending','retry') AND assigned_account_id=0"),
                                           {w.campaign})
                                    .toLongLong());
    QVERIFY(unownedOpen <= unowned);
    QCOMPARE(logs.linesContaining(QStringLiteral("[CampaignConcurrent][Partition] campaign=%1 unassigned=%2")
                                      .arg(w.campaign)
                                      .arg(unownedOpen))
                 .size(),
             1);
}

void TestCampaignLanes::partitionRefusals()
{
    Lanes w;
    QVERIFY(w.open());
    QVERIFY(w.addAccounts({QStringLiteral("bot")}));
    QVERIFY(w.addCampaign(QStringLiteral("pool")));
    QVERIFY(w.addRow(QStringLiteral("chat=u0x")) > 0);
    QString error;
    QVERIFY(!w.f.run().lanes().partitionQueueForLanes(w.campaign, {}, QStringLiteral("pool"), &error));
    QCOMPARE(error, QStringLiteral("برای تقسیم مستقل صف، اتصال معتبری وجود ندارد."));
    QVERIFY(!w.f.run().lanes().partitionQueueForLanes(w.campaign, {0, -3}, QStringLiteral("pool"), &error));
    QCOMPARE(error, QStringLiteral("هیچ اتصال معتبری برای تقسیم صف پیدا نشد."));
    // A statement that fails answers the database's text and writes no owner.
    QVERIFY(
        w.f.exec(QStringLiteral("CREATE TRIGGER refuse_owner BEFORE UPDATE OF assigned_account_id ON campaign_queue "
                                "WHEN NEW.assigned_account_id>0 BEGIN SELECT RAISE(ABORT,'owner refused'); END")));
    QVERIFY(!w.f.run().lanes().partitionQueueForLanes(w.campaign, w.accounts, QStringLiteral("pool"), &error));
    QVERIFY2(error.contains(QStringLiteral("owner refused")), qPrintable(error));
    QCOMPARE(w.owners(), QStringLiteral("-"));
}

// The real start: one lane per account, the queue divided, the timers on.
void TestCampaignLanes::startBuildsOneLanePerAccount()
{
    Lanes w;
    QVERIFY(w.open());
    QVERIFY(w.addAccounts({QStringLiteral("bot"), QStringLiteral("personal"), QStringLiteral("bot")}));
    LogCapture logs;
    QVERIFY(w.approveAndStart(QStringLiteral("pool"), {QStringLiteral("u0a"), QStringLiteral("u0b"),
                                                       QStringLiteral("u0c"), QStringLiteral("u0d")}));
    CampaignRun &m = w.f.run();
    QList<qint64> lanes = m.lanes().state().lanes.keys();
    std::sort(lanes.begin(), lanes.end());
    QCOMPARE(lanes, w.accounts);
    QVERIFY(m.lanes().state().concurrentMode && m.lanes().timer().isActive() && m.personalSends().timer().isActive());
    QVERIFY(!m.pump().timer().isActive());
    QCOMPARE(w.owners(), QStringLiteral("A,B,C,A"));
    QVERIFY(m.lanes().state().lanes.value(w.account('A')).api);
    QVERIFY(!m.lanes().state().lanes.value(w.account('B')).api);
    QCOMPARE(
        logs.linesContaining(QStringLiteral("[CampaignConcurrent] started campaign=%1 lanes=3 mode=pool partitioned=1")
                                 .arg(w.campaign))
            .size(),
        1);
}

void TestCampaignLanes::startRefusals_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<bool>("resting"); // every account in its rest

    QTest::newRow("bots mode with only personal accounts") << "bots" << QStringList{"personal"} << false;
    QTest::newRow("every eligible account waits") << "pool" << QStringList{"bot", "personal"} << true;
    QTest::newRow("only an offline personal account") << "pool" << QStringList{"personal offline"} << false;
}

// A start the lanes refuse: the run control pauses the campaign, no lane is left.
void TestCampaignLanes::startRefusals()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, kinds);
    QFETCH(bool, resting);

    Lanes w;
    QVERIFY(w.open());
    QVERIFY(w.addAccounts(kinds));
    QVERIFY(w.addCampaign(mode));
    QVERIFY(w.addRow(QStringLiteral("chat=u0x")) > 0);
    if (resting)
        QVERIFY(w.f.exec(QStringLiteral("UPDATE account_policies SET rest_until=?"),
                         {CampaignTime::isoUtc(w.f.clock.nowMs() + 600'000)}));
    CampaignRun &m = w.f.run();
    m.state().adoptRun(w.campaign, true, false);
    QVERIFY(!m.lanes().startConcurrentLanes(w.campaign));
    QVERIFY(!m.lanes().state().concurrentMode && m.lanes().state().lanes.isEmpty() && !m.lanes().timer().isActive());
    QCOMPARE(w.owners(), QStringLiteral("-"));
}

void TestCampaignLanes::gateIsLoggedWhenItChanges()
{
    Lanes w;
    QVERIFY(w.startOneBotOneRow());
    CampaignRun &m = w.f.run();
    const qint64 bot = w.account('A');
    const QString rest = CampaignTime::isoUtc(w.f.clock.nowMs() + 600'000);
    LogCapture logs;
    const auto gateLines = [&] {
        return logs.linesContaining(QStringLiteral("[CampaignConcurrent][LaneGate] account=%1").arg(bot));
    };
    QVERIFY(w.f.exec(QStringLiteral("UPDATE account_policies SET rest_until=?"), {rest}));
    m.lanes().pumpConcurrentPool();
    m.lanes().pumpConcurrentPool();
    QCOMPARE(gateLines().size(), 1);
    QVERIFY2(gateLines().at(0).contains(QStringLiteral("ready=0 retryMs=600000 reason=WAIT:")),
             qPrintable(gateLines().at(0)));
    QVERIFY(w.f.exec(QStringLiteral("UPDATE account_policies SET rest_until=''")));
    // The lane itself waits after its send: its own interval, then ready once it has passed.
    m.lanes().state().lanes[bot].nextSendAtMs = w.f.clock.nowMs() + 1500;
    m.lanes().pumpConcurrentPool();
    m.lanes().pumpConcurrentPool();
    QCOMPARE(gateLines().size(), 2);
    QVERIFY2(gateLines().at(1).contains(QStringLiteral("ready=0 retryMs=1500 reason=WAIT:فاصله حداقلی")),
             qPrintable(gateLines().at(1)));
    w.f.clock.advanceMs(1500);
    m.lanes().pumpConcurrentPool();
    QCOMPARE(gateLines().size(), 3);
    QVERIFY(gateLines().at(2).endsWith(QStringLiteral("ready=1 retryMs=0 reason=-")));
    // The ready lane was dispatched: its row is on the wire.
    QVERIFY(m.lanes().state().lanes.value(bot).busy);
    QTRY_COMPARE(w.server.requestCount(QStringLiteral("sendMessage")), 1);
}

// While another connection holds the file's write lock (a worker's approval or import), a tick
// leaves its turn at once instead of waiting on the window's thread for the connection's own
// time-out, here far longer than the test may take; the time-out is the connection's again
// after, and the next tick with the file free sends.
void TestCampaignLanes::tickLeavesItsTurnToAWorkersWrite()
{
    Lanes w;
    QVERIFY(w.startOneBotOneRow());
    CampaignRun &m = w.f.run();
    const qint64 bot = w.account('A');
    QVERIFY(w.f.exec(QStringLiteral("PRAGMA busy_timeout = 3600000")));
    {
        QSqlDatabase worker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("laneworker"));
        worker.setDatabaseName(w.f.databasePath());
        QVERIFY(worker.open());
        QSqlQuery lock(worker);
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        m.lanes().pumpConcurrentPool();
        m.lanes().pumpConcurrentPool();
        QVERIFY(!m.lanes().state().lanes.value(bot).busy);
        QCOMPARE(w.statuses(), QStringLiteral("pending"));
        QCOMPARE(w.f.rows(QStringLiteral("PRAGMA busy_timeout")), QStringList{QStringLiteral("3600000")});
        QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("laneworker"));
    QCOMPARE(w.server.requestCount(QStringLiteral("sendMessage")), 0);
    m.lanes().pumpConcurrentPool();
    QVERIFY(m.lanes().state().lanes.value(bot).busy);
    QCOMPARE(w.f.rows(QStringLiteral("PRAGMA busy_timeout")), QStringList{QStringLiteral("3600000")});
    QTRY_COMPARE(w.server.requestCount(QStringLiteral("sendMessage")), 1);
    QTRY_COMPARE(w.statuses(), QStringLiteral("sent"));
}

// One tick's lanes store their leases and attempts together and send after: every stored
// attempt is on the wire, and a lane whose attempt cannot be stored gives its row back and
// pauses the run once the lanes before it have sent; the lanes after it send nothing.
void TestCampaignLanes::tickStoresItsAttemptsBeforeItSends_data()
{
    QTest::addColumn<QString>("refused"); // the lane whose attempt cannot be stored, or none
    QTest::newRow("every lane sends") << QString();
    QTest::newRow("the first lane's attempt fails") << QStringLiteral("A");
    QTest::newRow("the second lane's attempt fails") << QStringLiteral("B");
    QTest::newRow("the third lane's attempt fails") << QStringLiteral("C");
}

void TestCampaignLanes::tickStoresItsAttemptsBeforeItSends()
{
    QFETCH(QString, refused);
    Lanes w;
    QVERIFY(w.open());
    QVERIFY(w.addAccounts({QStringLiteral("bot"), QStringLiteral("bot"), QStringLiteral("bot")}));
    QVERIFY(w.approveAndStart(QStringLiteral("pool"),
                              {QStringLiteral("u0a"), QStringLiteral("u0b"), QStringLiteral("u0c")}));
    QCOMPARE(w.owners(), QStringLiteral("A,B,C"));
    qint64 refusedRow = 0;
    if (!refused.isEmpty()) {
        refusedRow = w.f.scalar(QStringLiteral("SELECT id FROM campaign_queue WHERE campaign_id=? AND "
                                               "assigned_account_id=?"),
                                {w.campaign, w.account(refused.at(0))})
                         .toLongLong();
        QVERIFY(refusedRow > 0);
        QVERIFY(w.f.exec(QStringLiteral("CREATE TRIGGER refuse_start BEFORE INSERT ON campaign_audit WHEN "
                                        "NEW.action='delivery_attempt_started' AND NEW.detail LIKE 'queue_id=%1;%' "
                                        "BEGIN SELECT RAISE(ABORT,'no audit'); END")
                             .arg(refusedRow)));
    }
    CampaignRun &m = w.f.run();
    m.lanes().pumpConcurrentPool();

    const QStringList sending =
        w.f.rows(QStringLiteral("SELECT id FROM campaign_queue WHERE campaign_id=? AND status='sending' ORDER BY id"),
                 {w.campaign});
    // Each row on its way has its one attempt, and only those rows have one.
    QCOMPARE(w.f.rows(QStringLiteral("SELECT queue_id FROM delivery_attempts ORDER BY queue_id")), sending);
    // The lanes after a refused one leased nothing: no row is between due and on its way.
    QCOMPARE(w.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? AND "
                                       "status NOT IN ('pending','sending')"),
                        {w.campaign})
                 .toInt(),
             0);
    if (refused.isEmpty()) {
        QCOMPARE(sending.size(), 3);
        QVERIFY(m.state().running() && !m.state().paused());
    } else {
        QVERIFY(!sending.contains(QString::number(refusedRow)));
        QCOMPARE(
            w.f.scalar(QStringLiteral("SELECT status||'|'||last_error FROM campaign_queue WHERE id=?"), {refusedRow})
                .toString(),
            QStringLiteral("pending|ثبت حسابرسی شروع تلاش ناموفق بود."));
        QVERIFY(m.state().paused() && !m.state().running());
    }
    // Every stored attempt went out.
    QTRY_COMPARE(w.server.requestCount(QStringLiteral("sendMessage")), int(sending.size()));
}

// An account that reconnects after the start gets a lane and the rows that waited for it.
void TestCampaignLanes::unownedRowsAreDividedAgainLater()
{
    Lanes w;
    QVERIFY(w.open());
    QVERIFY(w.addAccounts({QStringLiteral("bot"), QStringLiteral("personal offline")}));
    QVERIFY(w.addCampaign(QStringLiteral("pool")));
    QVERIFY(w.addRow(QStringLiteral("chat=s0svc")) > 0); // only a personal account can write here
    CampaignRun &m = w.f.run();
    m.state().adoptRun(w.campaign, true, false);
    QVERIFY(m.lanes().startConcurrentLanes(w.campaign));
    QCOMPARE(w.owners(), QStringLiteral("-"));
    m.lanes().pumpConcurrentPool();
    QCOMPARE(w.statuses(), QStringLiteral("pending"));
    QVERIFY(!m.lanes().state().lanes.contains(w.account('B')));

    QVERIFY(w.f.exec(QStringLiteral("UPDATE communication_accounts SET transport_state='connected' WHERE id=?"),
                     {w.account('B')}));
    m.lanes().pumpConcurrentPool();
    QCOMPARE(w.owners(), QStringLiteral("B"));
    // The new lane leased it in the same tick and opened its attempt (the outbox, without a
    // bridge here, refused it at once).
    QCOMPARE(w.f.scalar(QStringLiteral("SELECT account_id FROM delivery_attempts")).toLongLong(), w.account('B'));
}

// A recipient that no account of the campaign can reach fails with a reason, so the queue
// drains and the campaign completes.
void TestCampaignLanes::unreachableRowsFailAndTheCampaignCompletes()
{
    Lanes w;
    QVERIFY(w.open());
    QVERIFY(w.addAccounts({QStringLiteral("bot")}));
    QVERIFY(w.addCampaign(QStringLiteral("pool")));
    const qint64 row = w.addRow(QStringLiteral("chat=s0svc"));
    CampaignRun &m = w.f.run();
    m.state().adoptRun(w.campaign, true, false);
    QVERIFY(m.lanes().startConcurrentLanes(w.campaign));
    m.lanes().pumpConcurrentPool();
    QCOMPARE(w.statuses(), QStringLiteral("failed"));
    QCOMPARE(
        w.f.rows(QStringLiteral("SELECT action||' '||detail FROM campaign_audit WHERE contact_id=(SELECT contact_id "
                                "FROM campaign_queue WHERE id=?)"),
                 {row}),
        QStringList{
            QStringLiteral("recipient_route_unavailable account=0;queue=%1;reason=no_campaign_connection_can_reach")
                .arg(row)});
    QCOMPARE(w.f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {w.campaign}).toString(),
             QStringLiteral("completed_with_failures"));
    QVERIFY(!m.state().running() && !m.lanes().state().concurrentMode);
}

// While an account that could reach the rows is only offline, they wait, and the look is not
// repeated every tick.
void TestCampaignLanes::rowsWaitForAnAccountThatCanReachThem()
{
    Lanes w;
    QVERIFY(w.open());
    QVERIFY(w.addAccounts({QStringLiteral("bot"), QStringLiteral("personal offline")}));
    QVERIFY(w.addCampaign(QStringLiteral("pool")));
    QVERIFY(w.addRow(QStringLiteral("chat=s0svc")) > 0);
    CampaignRun &m = w.f.run();
    m.state().adoptRun(w.campaign, true, false);
    QVERIFY(m.lanes().startConcurrentLanes(w.campaign));
    LogCapture logs;
    for (int i = 0; i < 3; ++i)
        m.lanes().pumpConcurrentPool();
    QCOMPARE(w.statuses(), QStringLiteral("pending"));
    QVERIFY(m.state().running());
    QCOMPARE(
        logs.linesContaining(QStringLiteral("[CampaignConcurrent][Partition] campaign=%1 unassigned=1").arg(w.campaign))
            .size(),
        1);
}

// A started campaign whose recipients only a personal account that is not ready can reach
// tells the operator so, in its status and on its board, and the word goes once the account
// is back.
void TestCampaignLanes::waitingRowsTellWhy_data()
{
    QTest::addColumn<QString>("breakAccount");
    QTest::addColumn<QString>("state");
    QTest::newRow("in error") << "UPDATE communication_accounts SET status='error',last_error='نشست باطل شد' WHERE id=?"
                              << "«Acc1» (خطا: نشست باطل شد)";
    QTest::newRow("offline") << "UPDATE communication_accounts SET transport_state='offline' WHERE id=?"
                             << "«Acc1» (قطع)";
    QTest::newRow("switched off") << "UPDATE account_policies SET enabled=0 WHERE account_id=?"
                                  << "«Acc1» (غیرفعال)";
}

void TestCampaignLanes::waitingRowsTellWhy()
{
    QFETCH(QString, breakAccount);
    QFETCH(QString, state);
    Lanes w{CampaignFixture::Face::Manager};
    QVERIFY(w.open());
    QVERIFY(w.addAccounts({QStringLiteral("bot"), QStringLiteral("personal")}));
    w.campaign = w.f.addDraft(QStringLiteral("Hi {name}"), QStringLiteral("pool"));
    for (const QString &chat : {QStringLiteral("@first"), QStringLiteral("@second")})
        w.f.select(w.campaign, w.f.addContact(QStringLiteral("C"), QString(), chat));
    CampaignRun &m = w.f.run();
    QVERIFY(w.f.approve(w.campaign));
    QVERIFY(w.f.exec(breakAccount, {w.account('B')}));
    QSignalSpy stateChanges(&m.state(), &CampaignRunState::stateChanged);
    QVERIFY(m.control().startCampaign(w.campaign));
    m.lanes().pumpConcurrentPool();

    QCOMPARE(w.statuses(), QStringLiteral("pending,pending"));
    QCOMPARE(w.owners(), QStringLiteral("-,-"));
    QVERIFY(m.state().running());
    const QString said = m.state().status();
    QVERIFY2(said.startsWith(QStringLiteral("2 گیرنده")) && said.contains(state), qPrintable(said));
    QVERIFY(stateChanges.count() > 0);
    const auto board = [&] {
        return QJsonDocument::fromJson(w.f.manager->runtimeDashboardJson(w.campaign).toUtf8()).object();
    };
    QCOMPARE(board().value(QStringLiteral("waitingReason")).toString(), said);
    QCOMPARE(w.server.requestCount(QStringLiteral("sendMessage")), 0);

    // Paused, the board says nothing of it; the account back, the rows get their lane.
    QVERIFY(m.control().pauseCampaign(w.campaign).value(QStringLiteral("ok")).toBool());
    QCOMPARE(board().value(QStringLiteral("waitingReason")).toString(), QString());
    QVERIFY(w.f.exec(QStringLiteral("UPDATE communication_accounts SET status='verified',last_error='',"
                                    "transport_state='connected' WHERE id=?"),
                     {w.account('B')}));
    QVERIFY(w.f.exec(QStringLiteral("UPDATE account_policies SET enabled=1 WHERE account_id=?"), {w.account('B')}));
    QVERIFY(m.control().resumeCampaign(w.campaign));
    m.lanes().pumpConcurrentPool();
    QCOMPARE(board().value(QStringLiteral("waitingReason")).toString(), QString());
    QVERIFY(m.state().status() != said);
}

// A count that cannot be read is no drained queue.
void TestCampaignLanes::unreadableQueueNeverCompletes()
{
    Lanes w;
    QVERIFY(w.open());
    QVERIFY(w.addAccounts({QStringLiteral("bot")}));
    QVERIFY(w.addCampaign(QStringLiteral("pool")));
    QVERIFY(w.addRow(QStringLiteral("chat=u0x status=sent")) > 0);
    CampaignRun &m = w.f.run();
    m.state().adoptRun(w.campaign, true, false);
    QVERIFY(m.lanes().startConcurrentLanes(w.campaign));
    QVERIFY(w.f.exec(QStringLiteral("ALTER TABLE campaign_queue RENAME TO campaign_queue_away")));
    m.lanes().pumpConcurrentPool();
    QVERIFY(m.state().running() && m.lanes().state().concurrentMode);
    QVERIFY(w.f.exec(QStringLiteral("ALTER TABLE campaign_queue_away RENAME TO campaign_queue")));
    QCOMPARE(w.f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {w.campaign}).toString(),
             QStringLiteral("running"));
    m.lanes().pumpConcurrentPool();
    QCOMPARE(w.f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {w.campaign}).toString(),
             QStringLiteral("completed"));
}

// The recipient unsubscribes while a lane's message to them is on its way: the row and its
// attempt are settled as uncertain at once, the lane moves on, and the operator can resolve
// the row without a restart.
void TestCampaignLanes::unsubscribeSettlesALaneSend()
{
    Lanes w{CampaignFixture::Face::Manager};
    QVERIFY(w.open());
    w.server.setReply(QStringLiteral("sendMessage"), FakeBotApiReply::ok({{"message_id", "m1"}}).hold());
    QVERIFY(w.addAccounts({QStringLiteral("bot")}));
    QVERIFY(w.approveAndStart(QStringLiteral("pool"), {QStringLiteral("u0a")}));
    CampaignRun &m = w.f.run();
    m.lanes().pumpConcurrentPool();
    const qint64 bot = w.account('A');
    QVERIFY(m.lanes().state().lanes.value(bot).busy);
    QTRY_COMPARE(w.server.heldCount(), 1);
    const qint64 contact = m.lanes().state().lanes.value(bot).contactId;

    QVERIFY(w.f.manager->unsubscribeContact(contact));
    QCOMPARE(w.statuses(), QStringLiteral("uncertain"));
    QCOMPARE(w.f.scalar(QStringLiteral("SELECT group_concat(status) FROM delivery_attempts")).toString(),
             QStringLiteral("uncertain"));
    QVERIFY(!m.lanes().state().lanes.value(bot).busy);
    QVERIFY(m.lanes().state().requestLaneIndex.isEmpty());

    QVERIFY(m.control().pauseCampaign(w.campaign).value(QStringLiteral("ok")).toBool());
    const qint64 row =
        w.f.scalar(QStringLiteral("SELECT id FROM campaign_queue WHERE campaign_id=?"), {w.campaign}).toLongLong();
    QVERIFY(w.f.manager->resolveDeliveryIssue(row, QStringLiteral("delivered")).value(QStringLiteral("ok")).toBool());
    QCOMPARE(w.statuses(), QStringLiteral("sent"));
}

void TestCampaignLanes::aSendsAnswerWaitsForAWorkersWriteLock_data()
{
    QTest::addColumn<bool>("programEnds");
    QTest::newRow("the worker's transaction ends") << false;
    QTest::newRow("the program ends after the worker stopped") << true;
}

// The answer to a send on the wire that comes while a worker holds the write lock (an approval,
// a select-all of another campaign) waits for it instead of holding the window's thread in
// SQLite's busy handler (an hour here, so that a wait would show); once the lock is free its
// outcome is written, also when the program ends right after the worker stopped.
void TestCampaignLanes::aSendsAnswerWaitsForAWorkersWriteLock()
{
    QFETCH(bool, programEnds);
    Lanes w;
    QVERIFY(w.startOneBotOneRow());
    w.server.setReply(QStringLiteral("sendMessage"), FakeBotApiReply::ok({{"message_id", "m1"}}).hold());
    CampaignRun &m = w.f.run();
    m.lanes().pumpConcurrentPool();
    QTRY_COMPARE(w.server.heldCount(), 1);
    const QString onTheWire = w.statuses();
    QVERIFY(w.f.exec(QStringLiteral("PRAGMA busy_timeout = 3600000")));
    const QString path = w.f.databasePath();
    {
        QSqlDatabase worker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("answerworker"));
        worker.setDatabaseName(path);
        QVERIFY(worker.open());
        QSqlQuery lock(worker);
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        w.server.releaseAllHeld();
        QTRY_VERIFY(m.botAnswers().answersWaiting() > 0);
        QCOMPARE(w.statuses(), onTheWire);
        QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("answerworker"));
    if (programEnds) {
        const qint64 campaign = w.campaign;
        w.f.close();
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("answerreader"));
        reader.setDatabaseName(path);
        QVERIFY(reader.open());
        QSqlQuery status(reader);
        QVERIFY(status.exec(QStringLiteral("SELECT status FROM campaign_queue WHERE campaign_id=%1").arg(campaign)));
        QVERIFY(status.next());
        QCOMPARE(status.value(0).toString(), QStringLiteral("sent"));
        status = QSqlQuery();
        reader.close();
        reader = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("answerreader"));
        return;
    }
    QTRY_COMPARE(w.statuses(), QStringLiteral("sent"));
    QCOMPARE(m.botAnswers().answersWaiting(), 0);
}

QTEST_GUILESS_MAIN(TestCampaignLanes)
#include "tst_campaignlanes.moc"
