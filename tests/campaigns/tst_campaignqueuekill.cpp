#include "campaignfixture.h"
#include "support/botapi/fakebotapiserver.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>

// The queue drained by a child process that is killed (SIGKILL) at random points of the drain
// and started again, as a crash and a restart would: whatever moment the kill hits, no
// recipient gets the message twice on the wire, no row stays sending, and every row, attempt
// and audit row agrees with what the fake server received.

namespace {

constexpr int kRecipients = 14;

} // namespace

class TestCampaignQueueKill : public QObject
{
    Q_OBJECT

private slots:
    void killedDrainNeverSendsTwice_data();
    void killedDrainNeverSendsTwice();
};

void TestCampaignQueueKill::killedDrainNeverSendsTwice_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {11u, 23u, 37u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void TestCampaignQueueKill::killedDrainNeverSendsTwice()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    FakeBotApiServer server;
    QVERIFY(server.start());

    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 bot = f.addReadyBot(QStringLiteral("Bot"));
    QVERIFY(
        f.exec(QStringLiteral("UPDATE account_policies SET min_delay_seconds=0,daily_capacity=0,campaign_capacity=0,"
                              "rest_after_messages=0 WHERE account_id=?"),
               {bot}));
    f.accounts->apiForAccount(bot);
    const qint64 campaign = f.addDraft(QStringLiteral("Hi {name}"));
    for (int i = 0; i < kRecipients; ++i)
        f.select(campaign, f.addContact(QStringLiteral("C%1").arg(i), QString(), QStringLiteral("u0r%1").arg(i)));
    // Rows left uncertain by a kill are the operator's; they do not hold the rest back.
    QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET safety_max_uncertain=0,safety_max_stall_minutes=0 WHERE id=?"),
                   {campaign}));
    f.manager->setAccountManager(f.accounts.get());
    QVERIFY(f.manager->approveCampaign(campaign, true));
    f.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANE_BOTAPI_BASE_URL"), server.baseUrl());
    int kills = 0;
    bool done = false;
    for (int round = 0; round < 20 && !done; ++round) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The first rounds die: a few requests in, between 0 and 12 ms after a request reached
        // the server (before its answer, inside the outcome, inside the next start), or at a
        // moment of the start itself. The last round drains what is left.
        const bool kill = kills < 6;
        const bool duringStart = random.bounded(3) == 0;
        const int afterRequests = 1 + int(random.bounded(3));
        const int delayMs = int(random.bounded(duringStart ? 40 : 13));
        const auto killChild = [&child] {
            if (child.state() == QProcess::Running)
                ::kill(pid_t(child.processId()), SIGKILL);
        };
        int seen = 0;
        const QMetaObject::Connection hook =
            connect(&server, &FakeBotApiServer::requestReceived, &child, [&](const FakeBotApiRequest &) {
                if (kill && !duringStart && ++seen == afterRequests)
                    QTimer::singleShot(delayMs, &child, killChild);
            });
        connect(&child, &QProcess::started, &child, [&] {
            if (kill && duringStart)
                QTimer::singleShot(delayMs, &child, killChild);
        });
        QSignalSpy finished(&child, &QProcess::finished);
        child.start(QStringLiteral(KORVANE_DRAIN_CHILD),
                    {f.databasePath(), QString::number(campaign), QString::number(bot), QStringLiteral("token-Bot")});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(finished.wait(20000));
        disconnect(hook);
        if (child.exitStatus() == QProcess::CrashExit) {
            ++kills;
            continue;
        }
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(child.readAllStandardOutput().startsWith("finished"));
        // The run stopped by itself: done once nothing is left to send.
        QVERIFY(f.open(false));
        done = f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE status IN ('pending','retry',"
                                       "'sending','leased')"))
                   .toInt() == 0;
        f.close();
    }
    QVERIFY2(done, "the drain did not finish");
    QVERIFY(kills >= 3);

    QVERIFY(f.open(false));
    const QList<FakeBotApiRequest> wire = server.requests(QStringLiteral("sendMessage"));
    QStringList reached;
    for (const FakeBotApiRequest &request : wire)
        reached.append(request.json.value(QStringLiteral("chat_id")).toString());
    QStringList once = reached;
    once.removeDuplicates();
    QCOMPARE(reached.size(), once.size());
    // Every row is settled; a row on the wire has its attempt, and only a row on the wire is sent.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE status NOT IN "
                                     "('sent','failed','uncertain','retry')"))
                 .toInt(),
             0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts WHERE status='sending'")).toInt(), 0);
    for (const QString &chat : std::as_const(reached))
        QVERIFY2(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue q JOIN delivery_attempts a ON "
                                         "a.queue_id=q.id WHERE q.delivery_chat_id=?"),
                          {chat})
                         .toInt() == 1,
                 qPrintable(chat));
    const QStringList sent = f.rows(QStringLiteral("SELECT delivery_chat_id FROM campaign_queue WHERE status='sent'"));
    for (const QString &chat : sent)
        QVERIFY2(reached.contains(chat), qPrintable(chat));
    // A row settled without an attempt was never started; an uncertain one always was.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue q WHERE q.status<>'pending' AND "
                                     "q.attempts<>(SELECT COUNT(*) FROM delivery_attempts a WHERE a.queue_id=q.id)"))
                 .toInt(),
             0);
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue q JOIN delivery_attempts a ON a.queue_id=q.id "
                                "WHERE a.status<>q.status"))
            .toInt(),
        0);
    // The audit counts every attempt started and every message sent.
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action='delivery_attempt_started'")).toInt(),
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts")).toInt());
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action='message_sent'")).toInt(),
             int(sent.size()));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue")).toInt(), kRecipients);
}

QTEST_GUILESS_MAIN(TestCampaignQueueKill)
#include "tst_campaignqueuekill.moc"
