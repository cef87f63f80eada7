// Campaigns drained while the service drops a share of its send connections after reading
// the request (it may well have delivered the message): every contact is messaged at most
// once, and every dropped send is "uncertain" in the queue row, its attempt and the page's
// list of delivery issues, waiting for the operator. Over bot accounts the queue is drained by
// a child process against the fake Bot API service; over a personal account by the manager
// here, through the real bridge program and the fake user-account service.
#include "../accounts/processbridgelink.h"
#include "../tirsana-bridge/bridgeprocess.h"
#include "../tirsana-bridge/bridgeservice.h"
#include "campaignfixture.h"
#include "support/botapi/fakebotapiserver.h"

#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using Fake = FakeUserAccountService;

namespace {

constexpr int kContacts = 200;
constexpr double kDropShare = 0.05;
const QString kPhone = QStringLiteral("989121234567");

// How a drain went on the wire and in the queue.
struct Figures
{
    int contacts = 0;
    int sends = 0;      // send requests the service read
    int drops = 0;      // of them, dropped after reading
    int duplicates = 0; // requests beyond the first for one contact
    int uncertain = 0;  // queue rows left uncertain
    int sent = 0;       // queue rows sent

    void print(const char *what) const
    {
        qInfo("%s: contacts=%d sends=%d drops=%d duplicates=%d uncertain=%d sent=%d", what, contacts, sends, drops,
              duplicates, uncertain, sent);
    }
};

// A contact's chat id as each kind of account addresses it.
QString botChat(int i)
{
    return QStringLiteral("u0r%1").arg(i, 3, 10, QLatin1Char('0'));
}
QString personalChat(int i)
{
    return QStringLiteral("u0") + QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0'));
}

// The account sends as fast as it can, without daily or per-campaign limits.
bool unlimited(CampaignFixture &f, qint64 account)
{
    return f.exec(QStringLiteral("UPDATE account_policies SET min_delay_seconds=0,daily_capacity=0,"
                                 "campaign_capacity=0,rest_after_messages=0 WHERE account_id=?"),
                  {account});
}

// A draft to the contacts, approved; dropped sends leave uncertain rows, which are the
// operator's and hold nothing else back. A personal account reaches each contact through its
// endpoint.
qint64 approvedCampaign(CampaignFixture &f, QString (*chat)(int), int contacts, qint64 personal = 0)
{
    const qint64 campaign = f.addDraft(QStringLiteral("Hi {name}"));
    for (int i = 0; i < contacts; ++i) {
        const qint64 contact = f.addContact(QStringLiteral("C%1").arg(i), QString(), chat(i));
        f.select(campaign, contact);
        if (personal > 0)
            f.addEndpoint(contact, personal, chat(i));
    }
    f.exec(QStringLiteral("UPDATE campaigns SET safety_max_uncertain=0,safety_max_stall_minutes=0 WHERE id=?"),
           {campaign});
    return f.manager->approveCampaign(campaign, true) ? campaign : 0;
}

int queueCount(const CampaignFixture &f, const QString &where)
{
    return f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE ") + where).toInt();
}

bool drained(const CampaignFixture &f)
{
    return queueCount(f, QStringLiteral("status IN ('pending','retry','sending','leased')")) == 0;
}

// Holds the settled queue against the wire: each contact reached at most once, the dropped
// ones uncertain in row, attempt and the list of delivery issues, the others sent. `wire`
// holds one (chat id, dropped) pair per request the service read.
void checkOutcomes(CampaignFixture &f, qint64 campaign, const QList<QPair<QString, bool>> &wire,
                   const QString &uncertainAudit, Figures &figures)
{
    QHash<QString, int> arrivals;
    QSet<QString> dropped;
    for (const auto &[chat, wasDropped] : wire) {
        ++arrivals[chat];
        if (wasDropped)
            dropped.insert(chat);
    }
    figures.contacts =
        int(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=?"), {campaign}).toInt());
    figures.sends = int(wire.size());
    figures.drops = 0;
    for (const auto &request : wire)
        figures.drops += request.second ? 1 : 0;
    figures.duplicates = 0;
    for (const int n : std::as_const(arrivals))
        figures.duplicates += n - 1;
    figures.uncertain = queueCount(f, QStringLiteral("status='uncertain'"));
    figures.sent = queueCount(f, QStringLiteral("status='sent'"));

    QCOMPARE(figures.duplicates, 0);
    QVERIFY2(figures.drops > 0, "the service dropped nothing: the test shows nothing");
    QCOMPARE(figures.uncertain, figures.drops);
    QCOMPARE(figures.sent + figures.uncertain, figures.contacts);
    QCOMPARE(figures.sends, figures.contacts);

    const QStringList rows = f.rows(QStringLiteral("SELECT q.delivery_chat_id,q.status,a.status,q.last_error,"
                                                   "(SELECT COUNT(*) FROM delivery_attempts WHERE queue_id=q.id) "
                                                   "FROM campaign_queue q JOIN delivery_attempts a ON a.queue_id=q.id "
                                                   "WHERE q.campaign_id=?"),
                                    {campaign});
    QCOMPARE(int(rows.size()), figures.contacts);
    for (const QString &line : rows) {
        const QStringList c = line.split(QLatin1Char('|'));
        const QString chat = c.at(0);
        QVERIFY2(arrivals.value(chat) == 1, qPrintable(chat));
        QCOMPARE(c.at(4).toInt(), 1);
        QCOMPARE(c.at(2), c.at(1));
        QCOMPARE(c.at(1), dropped.contains(chat) ? QStringLiteral("uncertain") : QStringLiteral("sent"));
    }
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action=?"), {uncertainAudit}).toInt(),
             figures.drops);

    // The page's list of delivery issues names every uncertain contact, uncertain ones first.
    const QJsonArray issues = f.manager->campaignDeliveryIssues(campaign);
    QCOMPARE(int(issues.size()), figures.uncertain);
    QSet<QString> listed;
    for (const QJsonValue &value : issues) {
        const QJsonObject issue = value.toObject();
        QCOMPARE(issue.value(QStringLiteral("status")).toString(), QStringLiteral("uncertain"));
        QVERIFY(!issue.value(QStringLiteral("error")).toString().isEmpty());
        listed.insert(issue.value(QStringLiteral("chat_id")).toString());
    }
    QCOMPARE(listed, dropped);
    // The campaign waits for the operator's decision on them.
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {campaign}).toString(),
             QStringLiteral("paused"));
}

} // namespace

class TestCampaignDrops : public QObject
{
    Q_OBJECT

private slots:
    void botDrainSendsEachContactAtMostOnce();
    void personalDrainSendsEachContactAtMostOnce_data();
    void personalDrainSendsEachContactAtMostOnce();
};

void TestCampaignDrops::botDrainSendsEachContactAtMostOnce()
{
    FakeBotApiServer server;
    QVERIFY(server.start());
    server.setDropShare(QStringLiteral("sendMessage"), kDropShare, 20251);

    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 bot = f.addReadyBot(QStringLiteral("Bot"));
    QVERIFY(unlimited(f, bot));
    f.accounts->apiForAccount(bot);
    f.manager->setAccountManager(f.accounts.get());
    const qint64 campaign = approvedCampaign(f, botChat, kContacts);
    QVERIFY(campaign > 0);
    f.close();

    // Every uncertain outcome pauses the run; the operator resumes it, here by starting the
    // drain again as the program would after a restart.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANE_BOTAPI_BASE_URL"), server.baseUrl());
    bool done = false;
    for (int round = 0; round < 3 * kContacts * kDropShare + 10 && !done; ++round) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QSignalSpy finished(&child, &QProcess::finished);
        child.start(QStringLiteral(KORVANE_DRAIN_CHILD),
                    {f.databasePath(), QString::number(campaign), QString::number(bot), QStringLiteral("token-Bot")});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(finished.wait(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(child.readAllStandardOutput().startsWith("finished"));
        QVERIFY(f.open(false));
        done = drained(f);
        f.close();
    }
    QVERIFY2(done, "the drain did not finish");

    QList<QPair<QString, bool>> wire;
    for (const FakeBotApiRequest &request : server.requests(QStringLiteral("sendMessage")))
        wire.append({request.json.value(QStringLiteral("chat_id")).toString(), request.dropped});
    QVERIFY(f.open(false));
    Figures figures;
    checkOutcomes(f, campaign, wire, QStringLiteral("delivery_uncertain"), figures);
    figures.print("bot drain");
    QCOMPARE(figures.drops, server.droppedCount());
    // The row names why: the connection broke after the request went out.
    QCOMPARE(queueCount(f, QStringLiteral("status='uncertain' AND last_error LIKE '%NO_RESPONSE%'")),
             figures.uncertain);
}

// How the run goes: row by row through the pump, as a run the program takes up again after
// a restart; or in the concurrent lanes the page's start and resume use, which pace each row.
enum class PersonalRun { Pump, Lanes };
Q_DECLARE_METATYPE(PersonalRun)

void TestCampaignDrops::personalDrainSendsEachContactAtMostOnce_data()
{
    QTest::addColumn<PersonalRun>("run");
    QTest::addColumn<int>("contacts");
    QTest::addColumn<double>("share");
    QTest::addColumn<QString>("uncertainAudit");
    QTest::newRow("pump") << PersonalRun::Pump << kContacts << kDropShare
                          << QStringLiteral("personal_delivery_uncertain");
    QTest::newRow("lanes") << PersonalRun::Lanes << 16 << 0.2 << QStringLiteral("personal_delivery_failed_concurrent");
}

void TestCampaignDrops::personalDrainSendsEachContactAtMostOnce()
{
    QFETCH(PersonalRun, run);
    QFETCH(int, contacts);
    QFETCH(double, share);
    QFETCH(QString, uncertainAudit);

    BridgeService service;
    QVERIFY(service.setUp());
    service.numberSentMessages(7000);
    service.fake->setDropShare(QStringLiteral("sendMessage"), share, 20252);

    CampaignFixture f;
    QVERIFY(f.open());
    CampaignManager &m = *f.manager;
    const qint64 personal = f.addReadyPersonalWithPhone(kPhone);
    QVERIFY(personal > 0);
    QVERIFY(unlimited(f, personal));
    SignedInBridge bridge(service.environment(), f.accounts.get());
    QVERIFY(bridge.signIn(personal, kPhone, service.path(QStringLiteral("sessions/rubika_user_1.json"))));

    // The personal account is the campaign's sender; each send is followed through the outbox.
    m.setAccountContext(personal);
    m.setAccountManager(f.accounts.get());
    const qint64 campaign = approvedCampaign(f, personalChat, contacts, personal);
    QVERIFY(campaign > 0);
    const auto go = [&](bool first) {
        if (run == PersonalRun::Lanes)
            return first ? m.startCampaign(campaign) : m.resumeCampaign(campaign);
        if (!f.exec(QStringLiteral("UPDATE campaigns SET status='running' WHERE id=?"), {campaign}))
            return false;
        m.run().state().adoptRun(campaign, true, false);
        m.run().pump().pumpQueue();
        return true;
    };
    QVERIFY2(go(true), qPrintable(m.status()));
    // Every uncertain outcome pauses the run; the operator resumes it.
    for (int round = 0; round < contacts; ++round) {
        QTRY_VERIFY_WITH_TIMEOUT(!m.running(), 60000);
        if (drained(f))
            break;
        QVERIFY2(go(false), qPrintable(m.status()));
    }
    QVERIFY2(drained(f), "the drain did not finish");

    QList<QPair<QString, bool>> wire;
    for (const Fake::Recorded &request : service.fake->requests(QStringLiteral("sendMessage")))
        wire.append({request.input.value(QStringLiteral("object_guid")).toString(), request.dropped});
    Figures figures;
    checkOutcomes(f, campaign, wire, uncertainAudit, figures);
    figures.print(run == PersonalRun::Pump ? "personal drain (pump)" : "personal drain (lanes)");
    QCOMPARE(figures.drops, service.fake->droppedCount());
    // The outbox keeps a dropped send as unknown: never sent again by its resend timer.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM personal_outbox WHERE status='unknown'")).toInt(),
             figures.drops);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM personal_outbox WHERE status='sent'")).toInt(),
             figures.sent);

    QVERIFY(bridge.shutDown());
}

QTEST_GUILESS_MAIN(TestCampaignDrops)
#include "tst_campaigndrops.moc"
