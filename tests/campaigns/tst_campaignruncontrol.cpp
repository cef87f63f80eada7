// Pause, resume and the emergency stop at each moment of a lane's send, on the real queue and
// the fake Bot API server: the send in flight is stored once, with the answer the service
// gave; the run goes on after a resume; and no recipient gets the message twice.
#include "botapi/ririrovez.h"
#include "campaignfixture.h"
#include "support/botapi/fakebotapiserver.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int kRecipients = 3;
// The lane waits this long after each send (on the fixture's clock), so no tick of the pool
// timer sends the next row before the test moves the clock on.
constexpr qint64 kMinDelayMs = 60'000;

struct Run
{
    FakeBotApiServer server;
    CampaignFixture f;
    qint64 bot = 0;
    qint64 campaign = 0;
    RiriroVez *client = nullptr;

    bool open()
    {
        if (!server.start())
            return false;
        server.installBaseUrlOverride();
        if (!f.open())
            return false;
        bot = f.addReadyBot(QStringLiteral("Bot"));
        client = qobject_cast<RiriroVez *>(f.accounts->apiForAccount(bot));
        if (bot < 1 || !client ||
            !f.exec(QStringLiteral("UPDATE account_policies SET min_delay_seconds=?,daily_capacity=1000,"
                                   "campaign_capacity=1000,rest_after_messages=0 WHERE account_id=?"),
                    {kMinDelayMs / 1000, bot}))
            return false;
        f.manager->setAccountManager(f.accounts.get());
        campaign = f.addDraft(QStringLiteral("Hi {name}"));
        for (int i = 0; i < kRecipients; ++i)
            f.select(campaign, f.addContact(QStringLiteral("C%1").arg(i), QString(), QStringLiteral("u0r%1").arg(i)));
        return campaign > 0 &&
               f.exec(QStringLiteral("UPDATE campaigns SET safety_max_uncertain=0,safety_max_stall_minutes=0 WHERE "
                                     "id=?"),
                      {campaign}) &&
               f.manager->approveCampaign(campaign, true);
    }
    QString campaignStatus() const
    {
        return f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {campaign}).toString();
    }
    QString rows() const
    {
        return f.rows(QStringLiteral("SELECT status FROM campaign_queue WHERE campaign_id=? ORDER BY id"), {campaign})
            .join(QLatin1Char(','));
    }
    int sent() const
    {
        return f
            .scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? AND status='sent'"),
                    {campaign})
            .toInt();
    }
    int onTheWire() const { return server.requestCount(QStringLiteral("sendMessage")); }
    // The lane may send its next row: both its own wait and the account's gate have passed.
    void nextSendDue() { f.clock.advanceMs(kMinDelayMs + 1000); }
};

} // namespace

class TestCampaignRunControl : public QObject
{
    Q_OBJECT

private slots:
    void runControlAtEachMomentOfASend_data();
    void runControlAtEachMomentOfASend();
};

void TestCampaignRunControl::runControlAtEachMomentOfASend_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QString>("action");

    const QStringList moments{QStringLiteral("between two sends"), QStringLiteral("before the request"),
                              QStringLiteral("awaiting the answer"), QStringLiteral("answered, not yet stored")};
    // "pause, resume": both at that moment; "pause, resume later": the resume once the send in
    // flight has its outcome; "stop": the emergency stop.
    const QStringList actions{QStringLiteral("pause, resume"), QStringLiteral("pause, resume later"),
                              QStringLiteral("stop")};
    for (const QString &moment : moments) {
        for (const QString &action : actions)
            QTest::newRow(qPrintable(moment + QStringLiteral(": ") + action)) << moment << action;
    }
}

void TestCampaignRunControl::runControlAtEachMomentOfASend()
{
    QFETCH(QString, moment);
    QFETCH(QString, action);

    Run run;
    QVERIFY(run.open());
    CampaignManager &m = *run.f.manager;
    const bool stop = action == QLatin1String("stop");
    const bool resumeAtOnce = action == QLatin1String("pause, resume");
    bool acted = false;
    const auto act = [&] {
        acted = true;
        if (stop) {
            m.emergencyStop();
            return;
        }
        m.pause();
        QVERIFY(m.paused());
        QCOMPARE(m.status(), QStringLiteral("ارسال متوقف شده است"));
        if (resumeAtOnce)
            QVERIFY2(m.resumeCampaign(run.campaign), qPrintable(m.status()));
    };
    // Connected before the lane is made, so it runs before the manager hears the answer.
    if (moment == QLatin1String("answered, not yet stored"))
        connect(run.client, &RiriroVez::apiResponseTracked, &m, [&] {
            if (!acted)
                act();
        });
    if (moment == QLatin1String("awaiting the answer"))
        run.server.queueReply(QStringLiteral("sendMessage"), FakeBotApiReply::ok({{"message_id", "m-held"}}).hold());

    QVERIFY(m.startCampaign(run.campaign));
    if (moment == QLatin1String("between two sends")) {
        QTRY_COMPARE(run.sent(), 1);
        act();
    } else {
        // The pool's tick leases the first row, opens its attempt and hands it to the client.
        m.run().lanes().pumpConcurrentPool();
        QCOMPARE(run.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE status='sending'")).toInt(), 1);
        if (moment == QLatin1String("before the request")) {
            QCOMPARE(run.onTheWire(), 0);
            act();
        } else if (moment == QLatin1String("awaiting the answer")) {
            QTRY_COMPARE(run.server.heldCount(), 1);
            act();
            run.server.releaseAllHeld();
        }
    }
    // The first send has its outcome: the service's answer, stored once.
    QTRY_COMPARE(run.sent(), 1);
    QVERIFY(acted);
    QCOMPARE(run.onTheWire(), 1);
    const qint64 first =
        run.f.scalar(QStringLiteral("SELECT MIN(id) FROM campaign_queue WHERE campaign_id=?"), {run.campaign})
            .toLongLong();
    QCOMPARE(run.f.rows(QStringLiteral("SELECT status FROM delivery_attempts WHERE queue_id=?"), {first}),
             QStringList{QStringLiteral("sent")});
    QVERIFY(!run.f.scalar(QStringLiteral("SELECT message_id FROM campaign_queue WHERE id=?"), {first})
                 .toString()
                 .isEmpty());
    QCOMPARE(run.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action='message_sent_concurrent'"))
                 .toInt(),
             1);

    if (stop) {
        QCOMPARE(run.campaignStatus(), QStringLiteral("stopped"));
        QCOMPARE(run.rows(), QStringLiteral("sent,cancelled,cancelled"));
        // A stopped run leases nothing more, whatever ticks.
        QVERIFY(!m.running() && !m.run().lanes().state().concurrentMode && !m.run().lanes().timer().isActive());
        run.nextSendDue();
        m.run().lanes().pumpConcurrentPool();
        QCOMPARE(run.rows(), QStringLiteral("sent,cancelled,cancelled"));
        QVERIFY(m.run().lanes().state().settlingLanes.isEmpty());
        return;
    }
    if (!resumeAtOnce) {
        QCOMPARE(run.campaignStatus(), QStringLiteral("paused"));
        QVERIFY2(m.resumeCampaign(run.campaign), qPrintable(m.status()));
    }
    QVERIFY(m.running() && !m.paused());
    // The run goes on: each row once, then the campaign completes.
    for (int next = 2; next <= kRecipients; ++next) {
        run.nextSendDue();
        QTRY_COMPARE(run.sent(), next);
    }
    QTRY_COMPARE(run.campaignStatus(), QStringLiteral("completed"));
    QCOMPARE(run.onTheWire(), kRecipients);
    QStringList chats;
    for (const FakeBotApiRequest &request : run.server.requests(QStringLiteral("sendMessage")))
        chats.append(request.json.value(QStringLiteral("chat_id")).toString());
    chats.removeDuplicates();
    QCOMPARE(chats.size(), kRecipients);
    QCOMPARE(run.f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts")).toInt(), kRecipients);
    QVERIFY(m.run().lanes().state().requestLaneIndex.isEmpty());
}

QTEST_GUILESS_MAIN(TestCampaignRunControl)
#include "tst_campaignruncontrol.moc"
