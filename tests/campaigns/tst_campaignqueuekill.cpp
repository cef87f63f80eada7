#include "campaignfixture.h"
#include "support/botapi/fakebotapiserver.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>

// Campaigns run by a child process, wired as the program is (one lane per bot account), that
// is killed (SIGKILL) at chosen points and started again as a crash and a restart would: a few
// milliseconds into its start, a few requests into a run, and right after a campaign's last
// outcome, before the pool's next look would have completed it. Between two runs the operator
// records findings on the uncertain rows (delivered when the message reached the service, else
// not delivered) and the child resumes what is paused. However the kills fall, no recipient
// gets the message twice on the wire, none is lost, every row and attempt agrees with the wire,
// and every campaign ends completed, a recurring one with its next occurrence scheduled once.
// Half the worlds also have the service drop a share of the sendMessage connections after reading
// the request, so that kills and answers that never came meet in one run.
// The slow set (KORVANE_SLOW_SET=1) kills at a few hundred points; the ordinary suite at a
// handful.

namespace {

constexpr int kRecipients = 8;
constexpr int kBots = 2;

enum Kill { AtStart, AfterRequests, AfterLastOutcome, KillKinds };

bool slowSet()
{
    return qEnvironmentVariable("KORVANE_SLOW_SET") == QLatin1String("1");
}

// What the kills did, summed over the worlds of one run of the test.
struct Figures
{
    int kills[KillKinds] = {};
    int duplicates = 0;
    int losses = 0;
    int nonFinal = 0;
    int settledByRecovery = 0;
    int settledByResume = 0;
    int drops = 0;
};

// The database file, its bots and campaigns, and the server that outlives every kill.
struct World
{
    FakeBotApiServer server;
    CampaignFixture f;
    QList<qint64> campaigns;
    QList<qint64> bots;
    int contacts = 0;

    bool open(double dropShare, quint32 seed)
    {
        if (!server.start() || !f.open())
            return false;
        server.setDropShare(QStringLiteral("sendMessage"), dropShare, seed);
        for (int i = 0; i < kBots; ++i) {
            const qint64 bot = f.addReadyBot(QStringLiteral("Bot%1").arg(i));
            bots.append(bot);
            if (bot < 1 || !f.exec(QStringLiteral("UPDATE account_policies SET min_delay_seconds=0,daily_capacity=0,"
                                                  "campaign_capacity=0,rest_after_messages=0 WHERE account_id=?"),
                                   {bot}))
                return false;
        }
        f.close();
        return true;
    }
    // Another approved campaign (a recurring one scheduled for later, started by hand).
    bool addCampaign(bool recurring)
    {
        // The child runs on the machine's clock; the approval reads the sends it stored.
        f.clock.setMs(QDateTime::currentMSecsSinceEpoch());
        if (!f.open())
            return false;
        f.manager->setAccountManager(f.accounts.get());
        // The approval looks for a sender with its client, as the program has made them by then.
        for (const qint64 bot : std::as_const(bots))
            f.accounts->apiForAccount(bot);
        const qint64 campaign = f.addDraft(QStringLiteral("Hi {name}"));
        for (int i = 0; i < kRecipients; ++i, ++contacts)
            f.select(campaign, f.addContact(QStringLiteral("C%1").arg(contacts), QString(),
                                            QStringLiteral("u0k%1").arg(contacts)));
        // Rows left uncertain by a kill are the operator's; they do not hold the rest back.
        bool ok =
            f.exec(QStringLiteral("UPDATE campaigns SET safety_max_uncertain=0,safety_max_stall_minutes=0 WHERE id=?"),
                   {campaign}) &&
            f.manager->approveCampaign(campaign, true);
        if (ok && recurring)
            ok = f.manager->scheduleRecurringCampaign(campaign, CampaignTime::isoUtc(f.clock.nowMs() + 3'600'000),
                                                      QStringLiteral("daily"));
        f.close();
        campaigns.append(campaign);
        return ok;
    }
    bool allFinal()
    {
        f.open(false);
        const bool final = std::all_of(campaigns.cbegin(), campaigns.cend(), [this](qint64 id) {
            const QString status = f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {id}).toString();
            return status == QLatin1String("completed") || status == QLatin1String("completed_with_failures");
        });
        f.close();
        return final;
    }
    int wireCount(const QString &chat) const
    {
        int n = 0;
        for (const FakeBotApiRequest &request : server.requests(QStringLiteral("sendMessage")))
            n += request.json.value(QStringLiteral("chat_id")).toString() == chat ? 1 : 0;
        return n;
    }
    // The operator's findings on the rows a killed run left in doubt, as the child's arguments.
    QStringList findings()
    {
        f.open(false);
        const QStringList doubtful = f.rows(QStringLiteral("SELECT id,delivery_chat_id FROM campaign_queue WHERE "
                                                           "status IN ('sending','uncertain')"));
        f.close();
        QStringList delivered, lost;
        for (const QString &row : doubtful) {
            const QString id = row.section(QLatin1Char('|'), 0, 0);
            (wireCount(row.section(QLatin1Char('|'), 1)) > 0 ? delivered : lost).append(id);
        }
        return {QStringLiteral("delivered=") + delivered.join(QLatin1Char(',')),
                QStringLiteral("not_delivered=") + lost.join(QLatin1Char(','))};
    }
};

QString ids(const QList<qint64> &list)
{
    QStringList parts;
    for (const qint64 id : list)
        parts.append(QString::number(id));
    return parts.join(QLatin1Char(','));
}

} // namespace

class TestCampaignQueueKill : public QObject
{
    Q_OBJECT

private slots:
    void killedRunsNeverSendTwiceAndEveryCampaignEnds_data();
    void killedRunsNeverSendTwiceAndEveryCampaignEnds();
    void cleanupTestCase();

private:
    Figures m_figures;
};

void TestCampaignQueueKill::killedRunsNeverSendTwiceAndEveryCampaignEnds_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("killPoints");
    QTest::addColumn<double>("dropShare");
    const int worlds = slowSet() ? 8 : 2;
    for (int i = 0; i < worlds; ++i) {
        const quint32 seed = 11u + 13u * quint32(i);
        const double drops = i % 2 == 1 ? 0.05 : 0.0;
        QTest::newRow(qPrintable(QStringLiteral("seed %1, %2 % dropped").arg(seed).arg(drops * 100)))
            << seed << (slowSet() ? 26 : 6) << drops;
    }
}

void TestCampaignQueueKill::killedRunsNeverSendTwiceAndEveryCampaignEnds()
{
    QFETCH(quint32, seed);
    QFETCH(int, killPoints);
    QFETCH(double, dropShare);
    QRandomGenerator random(seed);
    World w;
    QVERIFY(w.open(dropShare, seed));
    QVERIFY(w.addCampaign(false));
    QVERIFY(w.addCampaign(true));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANE_BOTAPI_BASE_URL"), w.server.baseUrl());
    const QString keyFile = w.f.env.configHome() + QStringLiteral("/key");
    int kills = 0;
    bool done = false;
    for (int round = 0; round < killPoints * 3 + 30 && !done; ++round) {
        // Every kind of kill comes round in turn; the moment within it is the seed's.
        const bool kill = kills < killPoints;
        const Kill kind = Kill(kills % KillKinds);
        const int afterRequests = 1 + int(random.bounded(3));
        const int delayMs = int(random.bounded(kind == AtStart ? 60 : 13));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto killChild = [&child] {
            if (child.state() == QProcess::Running)
                ::kill(pid_t(child.processId()), SIGKILL);
        };
        int seen = 0;
        const QMetaObject::Connection hook =
            connect(&w.server, &FakeBotApiServer::requestReceived, &child, [&](const FakeBotApiRequest &) {
                if (kill && kind == AfterRequests && ++seen == afterRequests)
                    QTimer::singleShot(delayMs, &child, killChild);
            });
        connect(&child, &QProcess::started, &child, [&] {
            if (kill && kind == AtStart)
                QTimer::singleShot(delayMs, &child, killChild);
        });
        QByteArray output;
        connect(&child, &QProcess::readyReadStandardOutput, &child, [&] {
            while (child.canReadLine()) {
                const QByteArray line = child.readLine().trimmed();
                output += line + '\n';
                // "outcome <campaign> <settled> <rows>": the campaign's last row has its outcome.
                const QList<QByteArray> parts = line.split(' ');
                if (kill && kind == AfterLastOutcome && parts.size() == 4 && parts.at(0) == "outcome" &&
                    parts.at(2) == parts.at(3))
                    killChild();
            }
        });
        QSignalSpy finished(&child, &QProcess::finished);
        child.start(QStringLiteral(KORVANE_LANES_CHILD),
                    QStringList{w.f.databasePath(), keyFile, ids(w.campaigns)} + w.findings());
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(finished.wait(60000));
        disconnect(hook);
        // Whatever the killed child had written reaches the server before anyone judges it.
        QTRY_COMPARE_WITH_TIMEOUT(w.server.openConnectionCount(), 0, 20000);
        if (child.exitStatus() == QProcess::CrashExit) {
            ++kills;
            ++m_figures.kills[kind];
            continue;
        }
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(output.endsWith("finished\n"), output.constData());
        if (!w.allFinal())
            continue;
        // Every campaign has ended: while kill points are left, the operator approves another.
        if (kills < killPoints)
            QVERIFY(w.addCampaign(w.campaigns.size() % 2 == 1));
        else
            done = true;
    }
    QVERIFY2(done, "the campaigns did not end");
    QCOMPARE(kills, killPoints);

    QVERIFY(w.f.open(false));
    CampaignFixture &f = w.f;
    int duplicates = 0, losses = 0;
    const QStringList rows =
        f.rows(QStringLiteral("SELECT q.id,q.status,c.chat_id FROM campaign_queue q JOIN campaign_contacts c ON "
                              "c.id=q.contact_id WHERE q.campaign_id IN (%1)")
                   .arg(ids(w.campaigns)));
    QCOMPARE(rows.size(), w.contacts);
    for (const QString &row : rows) {
        const QStringList cells = row.split(QLatin1Char('|'));
        const int wire = w.wireCount(cells.at(2));
        duplicates += wire > 1 ? 1 : 0;
        losses += wire == 0 || cells.at(1) != QLatin1String("sent") ? 1 : 0;
        // A sent row has one delivered attempt; the others were found not delivered.
        QVERIFY2(f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts WHERE queue_id=? AND status IN "
                                         "('sent','manually_confirmed_delivered')"),
                          {cells.at(0)})
                         .toInt() == 1,
                 qPrintable(row));
    }
    int nonFinal = 0;
    for (const qint64 campaign : std::as_const(w.campaigns)) {
        const QString status =
            f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {campaign}).toString();
        nonFinal += status == QLatin1String("completed") ? 0 : 1;
        // A recurring campaign's next occurrence is made once, whoever completed it.
        const bool recurring =
            f.scalar(QStringLiteral("SELECT recurrence_group_id FROM campaigns WHERE id=?"), {campaign}).toLongLong() >
            0;
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaigns WHERE recurrence_group_id=? AND "
                                         "recurrence_occurrence=1 AND status='scheduled'"),
                          {campaign})
                     .toInt(),
                 recurring ? 1 : 0);
    }
    m_figures.drops += w.server.droppedCount();
    m_figures.duplicates += duplicates;
    m_figures.losses += losses;
    m_figures.nonFinal += nonFinal;
    m_figures.settledByRecovery +=
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action='campaign_settled' AND detail LIKE "
                                "'by=recovery;%'"))
            .toInt();
    m_figures.settledByResume +=
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action='campaign_settled' AND detail LIKE "
                                "'by=resume;%'"))
            .toInt();
    QCOMPARE(duplicates, 0);
    QCOMPARE(losses, 0);
    QCOMPARE(nonFinal, 0);
    // Nothing is left in flight, every attempt started is audited, and so is every one sent.
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE status IN ('sending','leased')")).toInt(),
        0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts WHERE status='sending'")).toInt(), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue q WHERE q.campaign_id IN (%1) AND "
                                     "q.attempts<>(SELECT COUNT(*) FROM delivery_attempts a WHERE a.queue_id=q.id)")
                          .arg(ids(w.campaigns)))
                 .toInt(),
             0);
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action='delivery_attempt_started'")).toInt(),
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts")).toInt());
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action='message_sent_concurrent'")).toInt(),
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts WHERE status='sent'")).toInt());
}

void TestCampaignQueueKill::cleanupTestCase()
{
    const Figures &g = m_figures;
    qInfo().noquote() << QStringLiteral("kill points %1 (at start %2, after requests %3, after the last outcome %4); "
                                        "connections dropped after the request %10; duplicates %5, losses %6, "
                                        "campaigns left non-final %7; drained campaigns settled by the recovery %8, by "
                                        "a resume %9")
                             .arg(g.kills[AtStart] + g.kills[AfterRequests] + g.kills[AfterLastOutcome])
                             .arg(g.kills[AtStart])
                             .arg(g.kills[AfterRequests])
                             .arg(g.kills[AfterLastOutcome])
                             .arg(g.duplicates)
                             .arg(g.losses)
                             .arg(g.nonFinal)
                             .arg(g.settledByRecovery)
                             .arg(g.settledByResume)
                             .arg(g.drops);
    // Kills after the last outcome mostly fall before the pool's next look; over the slow set's
    // hundreds, some campaign must have been found drained by the restart.
    if (slowSet())
        QVERIFY(g.settledByRecovery > 0);
}

QTEST_GUILESS_MAIN(TestCampaignQueueKill)
#include "tst_campaignqueuekill.moc"
