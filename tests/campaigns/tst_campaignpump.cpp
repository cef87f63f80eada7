/*
 * Runs the campaign pump against a fixture database and reads back what it leaves: queue rows,
 * attempts, audit entries, the state of the run and the requests that reached a fake server. The
 * end-to-end tests drain whole queues through the event loop, the tick tests plant rows or faults,
 * call pumpQueue() and look at the effects, and the choice tests call selectSenderAccount()
 * directly. Setup order matters: the base URL override comes before a bot client is made, the
 * senders are attached before a draft is approved, and the run is adopted or started before the
 * pump is called. Faults come from SQL triggers, a renamed table, a competing lock or a link that
 * refuses writes.
 */
#include "../accounts/processbridgelink.h"
#include "../tirsana-bridge/bridgeservice.h"
#include "botapi/ririrovez.h"
#include "campaignfixture.h"
#include "campaigns/campaignsenderchoice.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/database/locktakenmidway.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

// The sequential pump: queues drained end to end over bot accounts on the fake Bot API server
// and over a personal account through the real bridge program and the fake user-account
// service, then the rules of one tick and the per-row sender choice.

namespace {

// One number for the stored account and for the bridge sign-in, so that both sides mean the same
// user.
const QString kPersonalPhone = QStringLiteral("989121234567");

// A draft addressed to the chats, each a selected contact; approved when asked.
qint64 draftFor(CampaignFixture &f, const QStringList &chats, const QString &body = QStringLiteral("Hi {name}"))
{
    const qint64 campaign = f.addDraft(body);
    // The names run CA, CB, CC with the index, so the {name} of the default body differs from row
    // to row and a text sent to the wrong chat would not match its own snapshot.
    for (int i = 0; i < chats.size(); ++i)
        f.select(campaign, f.addContact(QStringLiteral("C") + QChar(u'A' + i), QString(), chats.at(i)));
    // The campaign is still a draft here. The callers attach the senders first and then approve it
    // themselves.
    return campaign;
}

// The policy of a test account: no pause between sends.
bool noDelay(CampaignFixture &f, qint64 account)
{
    // This updates an existing policy row, so the account has to be added before the call. Without
    // it the pause between sends would add to the time the draining tests wait.
    return f.exec(QStringLiteral("UPDATE account_policies SET min_delay_seconds=0 WHERE account_id=?"), {account});
}

// The run marked running as the run control leaves it, with the sender chosen per row.
void runPerRow(CampaignFixture &f, qint64 campaign)
{
    // The stored status and the run held in memory are two separate things. Both have to say
    // running, because the tests later compare each of them on its own.
    f.exec(QStringLiteral("UPDATE campaigns SET status='running' WHERE id=?"), {campaign});
    f.attachSenders();
    f.run().state().adoptRun(campaign, true, false);
    // No fixed sender is given to this run, so the pump has to ask the choice for an account at
    // each row.
    f.run().senderChoice().sender().senderChosenPerRow = true;
}

QString campaignStatus(const CampaignFixture &f, qint64 campaign)
{
    // This reads the stored row and not the run in memory. The two can differ on purpose: after a
    // failed read the run is paused while the row still says running.
    return f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {campaign}).toString();
}

int auditCount(const CampaignFixture &f, const QString &action)
{
    // The count covers the whole table without a campaign filter. That works because each test
    // opens a fixture of its own, so the entries are those of that test.
    return f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action=?"), {action}).toInt();
}

} // namespace

// There are no init or cleanup slots: each test builds its server and fixture as locals, so no
// database state passes from one test to the next. A slot ending in _data fills the table for the
// test of the same name, which Qt Test then runs once per row.
class TestCampaignPump : public QObject
{
    Q_OBJECT

private slots:
    void botQueueDrainsOnTheWire();
    void personalQueueDrainsThroughTheBridge();

    void pickTakesDueRowsInOrder_data();
    void pickTakesDueRowsInOrder();
    void failedReadNeverCompletes();
    void idleWithoutAnySender();
    void waitsOfTheGate();
    void frequencyCapSkipsAtOnce();
    void unroutableRecipient_data();
    void unroutableRecipient();
    void mediaPreflight_data();
    void mediaPreflight();
    void refusedAttemptStartSendsNothing();
    void tickHoldsTheLockFromItsLookToItsAttempt_data();
    void tickHoldsTheLockFromItsLookToItsAttempt();
    void refusedPersonalStart_data();
    void refusedPersonalStart();

    void candidateOrder_data();
    void candidateOrder();
    void senderChoice_data();
    void senderChoice();
    void choiceWritesTheRoute();
};

// ---- end to end ----

void TestCampaignPump::botQueueDrainsOnTheWire()
{
    // Declared before the fixture and so destroyed after it: the clients held by the accounts are
    // gone before the server they talk to.
    FakeBotApiServer server;
    QVERIFY(server.start());
    // This has to come before the apiForAccount() calls below, since a client reads its address
    // when it is made.
    server.installBaseUrlOverride();
    // The first send of the run is throttled: that account rests, the other one goes on.
    server.queueReply(QStringLiteral("sendMessage"), FakeBotApiReply::tooManyRequests("3"));
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const qint64 first = f.addReadyBot(QStringLiteral("A"));
    const qint64 second = f.addReadyBot(QStringLiteral("B"));
    QVERIFY(noDelay(f, first) && noDelay(f, second));
    // The returned clients are not needed yet. The calls are made so that both accounts have their
    // client, pointed at the fake server, before the choice has to pick between them.
    f.accounts->apiForAccount(first);
    f.accounts->apiForAccount(second);
    const QStringList chats{QStringLiteral("u0one"), QStringLiteral("u0two"), QStringLiteral("u0three"),
                            QStringLiteral("u0four")};
    // The spaces at both ends would expose a text trimmed on its way out: below, the text on the
    // wire is compared with message_snapshot character for character.
    const qint64 campaign = draftFor(f, chats, QStringLiteral("  Hi {name}  "));
    f.attachSenders();
    QVERIFY(f.approve(campaign));
    // Started as the pump's run (no lanes), then given the registry to choose per row.
    f.attachSenders(false);
    // The start needs one fixed account with its client. The lines after startCampaign() take both
    // away again, so the first account is used for starting and has no claim on the rows.
    f.run().control().setAccountContext(first);
    f.run().senderChoice().setApi(f.accounts->apiForAccount(first));
    QVERIFY(f.run().control().startCampaign(campaign));
    // With lanes running, messages would leave beside the pump and the counts below would no
    // longer speak for the pump.
    QVERIFY(!f.run().lanes().state().concurrentMode);
    f.attachSenders();
    f.run().senderChoice().sender().senderChosenPerRow = true;
    // An account id or client left over from the start would still stand for a fixed sender. Zero
    // and null leave the run without one until the choice fills them for a row.
    f.run().senderChoice().sender().senderAccountId = 0;
    f.run().senderChoice().setApi(nullptr);

    // The test does not call pumpQueue() itself. The start sets the pump going and this wait spins
    // the event loop that carries it from row to row; it ends as soon as the status matches, and
    // 20 seconds is the upper bound.
    QTRY_COMPARE_WITH_TIMEOUT(campaignStatus(f, campaign), QStringLiteral("completed_with_failures"), 20000);
    QVERIFY(!f.run().state().running());
    const QList<FakeBotApiRequest> wire = server.requests(QStringLiteral("sendMessage"));
    // Four chats give exactly four requests. The row that met the 429 is therefore closed as
    // failed and not tried again through the other account.
    QCOMPARE(wire.size(), chats.size());
    QStringList reached;
    for (const FakeBotApiRequest &request : wire) {
        reached.append(request.json.value(QStringLiteral("chat_id")).toString());
        // The text goes out exactly as the queue froze it.
        QCOMPARE(request.json.value(QStringLiteral("text")).toString(),
                 f.scalar(QStringLiteral("SELECT message_snapshot FROM campaign_queue WHERE delivery_chat_id=?"),
                          {request.json.value(QStringLiteral("chat_id")).toString()})
                     .toString());
    }
    // The order on the wire is not part of the promise, so both lists are sorted. A chat reached
    // twice or left out would still show, as the sizes are already known to be equal.
    reached.sort();
    QStringList expected = chats;
    expected.sort();
    QCOMPARE(reached, expected);
    // After its 429 the throttled account sent nothing more.
    const QString throttledToken = wire.first().token;
    // Request 0 took the queued 429, so its token names the throttled account whichever of the two
    // was picked first. The check starts at 1 to leave that request out.
    for (int i = 1; i < wire.size(); ++i)
        QVERIFY(wire.at(i).token != throttledToken);
    // Each group comes back as status:count. A row left in pending, retry or sending would add a
    // third entry, so this also shows that nothing stayed open.
    QCOMPARE(f.rows(QStringLiteral("SELECT status||':'||COUNT(*) FROM campaign_queue GROUP BY status ORDER BY status")),
             (QStringList{"failed:1", "sent:3"}));
    QVERIFY(f.scalar(QStringLiteral("SELECT last_error FROM campaign_queue WHERE status='failed'"))
                .toString()
                .contains("429"));
    // Every row has its one attempt, closed as the row is, and the audit counts what went out.
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue q JOIN delivery_attempts a ON a.queue_id=q.id "
                                "WHERE a.status=q.status AND a.finished_at<>''"))
            .toInt(),
        chats.size());
    // An attempt is recorded when it starts, whatever comes of it: 4 started are the 3 sent and
    // the 1 failed counted next.
    QCOMPARE(auditCount(f, QStringLiteral("delivery_attempt_started")), wire.size());
    QCOMPARE(auditCount(f, QStringLiteral("message_sent")), 3);
    QCOMPARE(auditCount(f, QStringLiteral("delivery_failed")), 1);
    // A route becomes verified through a message that arrived. The throttled chat gets no such
    // entry, which leaves 3 of 4.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM bot_route_registry WHERE status='verified'")).toInt(), 3);
    // The text tells the operator that sending has ended and that some sends failed.
    QCOMPARE(f.run().state().status(), QStringLiteral("ارسال کمپین به پایان رسید؛ تعدادی ارسال ناموفق بود"));
}

// The path of one message: the pump writes a command to the link, the bridge process calls the
// fake service and prints an acknowledgement, the test hands that line to the accounts, which
// settle the outbox row, and the poll of personalSends() carries the result over to the queue row
// and its attempt.
void TestCampaignPump::personalQueueDrainsThroughTheBridge()
{
    BridgeService service;
    QVERIFY(service.setUp());
    service.numberSentMessages(700);
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const qint64 id = f.addReadyPersonalWithPhone(kPersonalPhone);
    QVERIFY(id > 0);
    QVERIFY(noDelay(f, id));
    // The process is started with the environment of the service, so setUp() must have succeeded
    // by now; otherwise the bridge would not find the fake service.
    BridgeProcess bridge(service.environment());
    QVERIFY(bridge.started());
    QVERIFY(bridge.signIn(id, kPersonalPhone, service.path(QStringLiteral("sessions/rubika_user_1.json"))));
    ProcessBridgeLink link(&bridge);
    // From here on the commands of the accounts go to the bridge process. The link also keeps them
    // in its commands list, which the loop below uses to see that a row has left.
    f.accounts->setBridgeLink(&link);

    const QStringList chats{QStringLiteral("u0") + QString(32, QLatin1Char('a')),
                            QStringLiteral("u0") + QString(32, QLatin1Char('b')),
                            QStringLiteral("u0") + QString(32, QLatin1Char('c'))};
    const qint64 campaign = draftFor(f, chats);
    f.attachSenders();
    QVERIFY(f.approve(campaign));
    runPerRow(f, campaign);
    // Called once, for the first row. The loop below does not call it again, so the second and
    // third row move on only if the pump schedules itself.
    f.run().pump().pumpQueue();
    // Each acknowledgement of the bridge settles the outbox row; the poll then settles the queue row.
    for (int i = 0; i < chats.size(); ++i) {
        // The pump hands the next row over from the event loop; the bridge answers it.
        QTRY_VERIFY_WITH_TIMEOUT(link.commands.size() > i, 10000);
        // Waiting for this one event skips whatever else the bridge prints. An empty object means
        // that it did not come in time.
        const QJsonObject ack = bridge.waitFor(QStringLiteral("send_success"));
        QVERIFY2(!ack.isEmpty(), "no acknowledgement from the bridge");
        // The test takes the place of the reader of the bridge's output. The compact form keeps
        // the JSON on one line, as the handler takes one line at a time.
        f.accounts->handleBridgeLine(QJsonDocument(ack).toJson(QJsonDocument::Compact));
        // In round i the database must show i + 1 sent rows before the next acknowledgement is
        // read: 1, then 2, then 3. This keeps an error in one row from hiding behind the next.
        QTRY_COMPARE_WITH_TIMEOUT(
            f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE status='sent'")).toInt(), i + 1, 10000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(campaignStatus(f, campaign), QStringLiteral("completed"), 10000);
    // These are the calls recorded by the service, on the far side of the bridge. Three
    // acknowledgements alone would not show that each message was sent once and to its own chat.
    const auto wire = service.fake->requests(QStringLiteral("sendMessage"));
    QCOMPARE(wire.size(), chats.size());
    QStringList reached;
    for (const auto &request : wire)
        reached.append(request.input.value(QStringLiteral("object_guid")).toString());
    reached.sort();
    QStringList expected = chats;
    expected.sort();
    QCOMPARE(reached, expected);
    // Row, attempt and outbox row carry one request id each; the poll names the message by it.
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue q JOIN delivery_attempts a ON a.queue_id=q.id "
                                "JOIN personal_outbox o ON o.request_id=q.personal_request_id WHERE "
                                "a.request_id=q.personal_request_id AND a.status='sent' AND o.status='sent' AND "
                                "q.message_id='personal:'||q.personal_request_id"))
            .toInt(),
        chats.size());
    QCOMPARE(auditCount(f, QStringLiteral("personal_request_correlated")), chats.size());
    QCOMPARE(auditCount(f, QStringLiteral("personal_message_sent")), chats.size());
    // The outbox and the poll both handle the same message, so a double count would show here as
    // more than 3.
    QCOMPARE(f.scalar(QStringLiteral("SELECT sent_today FROM account_policies WHERE account_id=?"), {id}).toInt(),
             chats.size());
    // With no personal request left open there is nothing to ask for, and a poll that kept ticking
    // would mean that a row was still seen as waiting.
    QVERIFY(!f.run().personalSends().timer().isActive());
    // The bridge is asked to end by command, so the test also covers that it leaves by itself.
    bridge.send(BridgeProcess::command(QStringLiteral("shutdown")));
    QVERIFY(bridge.waitForExit());
}

// ---- one tick ----

namespace {

// A running campaign with a fixed bot sender whose client points nowhere it could reach: a
// tick's send leaves no answer, so the tick's own effects stay to be read.
struct Tick
{
    // The members are destroyed in reverse order: the client first, then the server, and the
    // fixture with its database last.
    CampaignFixture f{CampaignFixture::Face::None};
    FakeBotApiServer server;
    qint64 bot = 0;
    qint64 campaign = 0;
    // Owned here while the choice gets the bare pointer, so it has to exist for as long as a tick
    // may send.
    std::unique_ptr<RiriroVez> client;

    // Has to succeed before anything else in the struct is used. It returns false if one of the
    // steps it checks fails, which lets the tests stop at a single QVERIFY.
    bool open()
    {
        if (!server.start() || !f.open())
            return false;
        server.installBaseUrlOverride();
        // The reply is held back, so a request that reaches the server gets no answer. The row
        // stays in sending and sendInFlight stays set, which is what the tests read after the
        // tick.
        server.setReply(QStringLiteral("sendMessage"), FakeBotApiReply::ok().hold());
        bot = f.addReadyBot(QStringLiteral("Bot"));
        campaign = f.addCampaign(QStringLiteral("running"), QStringLiteral("Live"),
                                 QStringLiteral("2025-01-01T10:00:00.000Z"), 1);
        // Made after the override: the client reads its address when it is made.
        client = std::make_unique<RiriroVez>();
        client->setBotToken(QStringLiteral("token-Bot"));
        // This gives the run its fixed sender: account and client are set by hand, and the
        // registry of accounts is not attached. Tests that want a choice per row attach it and
        // clear the account id.
        f.run().control().setAccountContext(bot);
        f.run().senderChoice().setApi(client.get());
        f.run().state().adoptRun(campaign, true, false);
        return bot > 0 && campaign > 0 && noDelay(f, bot);
    }
    // A queue row of a new contact of the audience; its id.
    qint64 row(const QString &status, const QString &nextRetryAt = QString(), int suppressed = 0, bool selected = true,
               const QString &chat = QStringLiteral("u0x"))
    {
        const qint64 contact = f.addContact(QStringLiteral("N"), QString(), chat, QStringLiteral("all"), suppressed);
        // The queue row is written even for a contact that is not selected. That is the case of a
        // recipient who was queued and then left the audience.
        if (selected)
            f.select(campaign, contact);
        f.exec(
            QStringLiteral("INSERT INTO campaign_queue(campaign_id,contact_id,status,next_retry_at,message_snapshot) "
                           "VALUES(?,?,?,?,'Hi')"),
            {campaign, contact, status, nextRetryAt});
        // Ids grow with each insert and nothing else writes to the queue between the two
        // statements, so the highest id is the row just added.
        return f.scalar(QStringLiteral("SELECT MAX(id) FROM campaign_queue")).toLongLong();
    }
    QString statusOf(qint64 id) const
    {
        return f.scalar(QStringLiteral("SELECT status FROM campaign_queue WHERE id=?"), {id}).toString();
    }
};

} // namespace

void TestCampaignPump::pickTakesDueRowsInOrder_data()
{
    QTest::addColumn<QStringList>("rows");
    // The position in rows of the one the tick should take, counted from 0, or -1 when it should
    // take none.
    QTest::addColumn<int>("picked");
    QTest::addColumn<QString>("finalStatus");
    // A row: status, next retry ("past", "future" or none), then "suppressed" or "left".
    QTest::newRow("lowest id first") << QStringList{"pending", "pending"} << 0 << "running";
    // The retry time counts for rows in retry only: a pending row is taken although its time lies
    // 60 seconds ahead.
    QTest::newRow("pending with a future retry time") << QStringList{"pending future"} << 0 << "running";
    QTest::newRow("retry not yet due") << QStringList{"retry future", "pending"} << 1 << "running";
    // A retry that has come due gets no lower rank than a pending row. Both can be taken, so the
    // lower id decides.
    QTest::newRow("retry due") << QStringList{"retry past", "pending"} << 0 << "running";
    // An empty retry time counts as due; otherwise such a row would stay in the queue for good.
    QTest::newRow("retry without time") << QStringList{"retry"} << 0 << "running";
    QTest::newRow("suppressed and left skipped")
        << QStringList{"pending none suppressed", "pending none left", "pending"} << 2 << "running";
    // Rows no tick can take still count as open: the run stays, idle, for the operator.
    QTest::newRow("only unreachable rows")
        << QStringList{"pending none suppressed", "pending none left"} << -1 << "running";
    // Nothing can be sent now, yet the campaign must not be completed, as the row is still to
    // come.
    QTest::newRow("only a later retry waits") << QStringList{"retry future"} << -1 << "running";
}

void TestCampaignPump::pickTakesDueRowsInOrder()
{
    QFETCH(QStringList, rows);
    QFETCH(int, picked);
    QFETCH(QString, finalStatus);
    Tick t;
    QVERIFY(t.open());
    QList<qint64> ids;
    for (const QString &row : rows) {
        // The words are optional from the right. value() gives an empty string past the end, so
        // "pending" alone means no retry time, not suppressed and selected, while "pending none
        // left" uses "none" just to reach the third word.
        const QStringList parts = row.split(QLatin1Char(' '));
        const QString when = parts.value(1);
        // Both times are taken from the fixture's clock, not from the system's. "past" lies one
        // second behind it and "future" 60 seconds ahead, far enough not to come due during the
        // tick.
        const QString retryAt = when == QLatin1String("past")     ? CampaignTime::isoUtc(t.f.clock.nowMs() - 1000)
                                : when == QLatin1String("future") ? CampaignTime::isoUtc(t.f.clock.nowMs() + 60000)
                                                                  : QString();
        ids.append(t.row(parts.first(), retryAt, parts.value(2) == QLatin1String("suppressed") ? 1 : 0,
                         parts.value(2) != QLatin1String("left")));
    }
    t.f.run().pump().pumpQueue();
    // Comparing two truth values checks both directions: the picked row must be in sending and
    // each other row must not. With picked at -1 no row may have moved.
    for (int i = 0; i < ids.size(); ++i)
        QCOMPARE(t.statusOf(ids.at(i)) == QLatin1String("sending"), i == picked);
    QCOMPARE(t.f.run().pump().send().sendInFlight, picked >= 0);
    QCOMPARE(campaignStatus(t.f, t.campaign), finalStatus);
    if (picked >= 0) {
        QCOMPARE(t.f.run().pump().send().currentQueueId, ids.at(picked));
        // The attempt is counted when it starts, not when it ends, so attempts is already 1 with
        // the reply still held. The account and the chat id are written to the row at the same
        // time; rows() joins the columns with a bar.
        QCOMPARE(t.f.rows(QStringLiteral("SELECT attempts,account_id,delivery_chat_id FROM campaign_queue WHERE id=?"),
                          {ids.at(picked)}),
                 QStringList{QStringLiteral("1|%1|u0x").arg(t.bot)});
        // While the send is in flight a tick changes nothing.
        const QStringList before = t.f.rows(QStringLiteral("SELECT id,status FROM campaign_queue ORDER BY id"));
        // A second tick during a send could take the next row and lose track of the first. The
        // sendInFlight flag has to turn it away before it writes anything.
        t.f.run().pump().pumpQueue();
        QCOMPARE(t.f.rows(QStringLiteral("SELECT id,status FROM campaign_queue ORDER BY id")), before);
    } else if (rows.first().startsWith(QLatin1String("retry"))) {
        QCOMPARE(t.f.run().state().status(), QStringLiteral("تلاش مجدد بعدی در زمان تعیین\u200cشده انجام می\u200cشود"));
        // The run sleeps until the earliest retry: the row was planted 60000 ms ahead and the
        // timer is set to just that, passed through TimeScale. The status text says that the next
        // try comes at its set time.
        QCOMPARE(t.f.run().pump().timer().interval(), TimeScale::scaled(60000));
    }
}

// A query that fails returns no row, just as an empty queue does. Taking the one for the other
// would complete the campaign with a recipient still pending, so a read error has to pause the run
// instead.
void TestCampaignPump::failedReadNeverCompletes()
{
    Tick t;
    QVERIFY(t.open());
    // A pending row is needed, since with an empty queue completing the campaign would be right.
    t.row(QStringLiteral("pending"));
    // The pick joins the contacts, which the gate does not read.
    QVERIFY(t.f.exec(QStringLiteral("ALTER TABLE campaign_contacts RENAME TO campaign_contacts_gone")));
    t.f.run().pump().pumpQueue();
    QVERIFY(!t.f.run().state().running());
    QVERIFY(t.f.run().state().paused());
    QCOMPARE(t.f.run().state().status(), QStringLiteral("خطای پایگاه داده؛ ارسال متوقف شد"));
    // Paused in memory only: the campaign is neither completed nor marked paused.
    QCOMPARE(t.f.rows(QStringLiteral("SELECT status,finished_at FROM campaigns")), QStringList{"running|"});
    // A stopped timer means that the pump does not go on by itself after the error.
    QVERIFY(!t.f.run().pump().timer().isActive());
}

// No client is set and no registry attached, so the run has nobody to send with. The tick must
// leave quietly: no pause, no new status text, no timer and no change to the row.
void TestCampaignPump::idleWithoutAnySender()
{
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const qint64 campaign = f.addCampaign(QStringLiteral("running"), QStringLiteral("Live"), QString(), 1);
    const qint64 contact = f.addContact(QStringLiteral("N"), QString(), QStringLiteral("u0x"));
    f.select(campaign, contact);
    f.addQueueRow(campaign, QStringLiteral("pending"), contact);
    f.run().state().adoptRun(campaign, true, false);
    // Kept to compare with afterwards, because even a changed text would show that the tick went
    // further than it should.
    const QString before = f.run().state().status();
    f.run().pump().pumpQueue();
    QVERIFY(f.run().state().running());
    QCOMPARE(f.run().state().status(), before);
    QVERIFY(!f.run().pump().timer().isActive());
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaign_queue")).toString(), QStringLiteral("pending"));
}

// First a fixed sender that has to rest, then a choice between two resting accounts. In both cases
// a wait is no failure: the run stays on, the row stays pending and the timer is set to the time
// left.
void TestCampaignPump::waitsOfTheGate()
{
    Tick t;
    QVERIFY(t.open());
    const qint64 row = t.row(QStringLiteral("pending"));
    const QString until = CampaignTime::isoUtc(t.f.clock.nowMs() + 20'000);
    // There is no WHERE here because the bot of the tick is the one account so far. The second
    // account is added later and gets a limit of its own.
    QVERIFY(t.f.exec(QStringLiteral("UPDATE account_policies SET rate_limit_until=?"), {until}));
    // A fixed sender that has to wait: the run waits with it.
    t.f.run().pump().pumpQueue();
    QVERIFY(t.f.run().state().running());
    QCOMPARE(t.f.run().state().status(), QStringLiteral("این اتصال به\u200cدلیل Rate Limit موقتاً در استراحت است."));
    // The limit ends 20000 ms after the clock of the fixture, and the timer gets the whole of that
    // time at once instead of asking again in small steps.
    QCOMPARE(t.f.run().pump().timer().interval(), TimeScale::scaled(20000));
    QCOMPARE(t.statusOf(row), QStringLiteral("pending"));
    // Chosen per row: the choice answers the wait of the account that waits least.
    const qint64 other = t.f.addReadyBot(QStringLiteral("Other"));
    QVERIFY(t.f.exec(QStringLiteral("UPDATE account_policies SET rate_limit_until=? WHERE account_id=?"),
                     {CampaignTime::isoUtc(t.f.clock.nowMs() + 7'000), other}));
    t.f.accounts->apiForAccount(t.bot);
    t.f.accounts->apiForAccount(other);
    t.f.attachSenders();
    t.f.run().senderChoice().sender().senderChosenPerRow = true;
    // With the account id left at the first bot the run would still have a sender. Zero makes the
    // tick go through the choice.
    t.f.run().senderChoice().sender().senderAccountId = 0;
    t.f.run().pump().pumpQueue();
    QVERIFY(t.f.run().state().running());
    // One account rests for 20 seconds and the other for 7. The shorter time wins, since from then
    // on a message can leave.
    QCOMPARE(t.f.run().pump().timer().interval(), TimeScale::scaled(7000));
    QCOMPARE(t.f.run().state().status(), QStringLiteral("این اتصال به\u200cدلیل Rate Limit موقتاً در استراحت است."));
    QCOMPARE(t.statusOf(row), QStringLiteral("pending"));
}

// A recipient who had a message within the cap is skipped before an account is chosen, so the row
// ends as skipped with account 0, endpoint 0 and no chat id. Nothing is sent, so the pump owes no
// pause before the next row.
void TestCampaignPump::frequencyCapSkipsAtOnce()
{
    Tick t;
    QVERIFY(t.open());
    // 30 days, against an earlier message sent 86,400,000 ms or one day ago: well inside the cap.
    QVERIFY(t.f.exec(QStringLiteral("UPDATE campaigns SET frequency_cap_days=30")));
    const qint64 row = t.row(QStringLiteral("pending"));
    const qint64 contact =
        t.f.scalar(QStringLiteral("SELECT contact_id FROM campaign_queue WHERE id=?"), {row}).toLongLong();
    // The earlier message belongs to another campaign. The cap is about the person, so it has to
    // count across campaigns.
    const qint64 earlier = t.f.addCampaign(QStringLiteral("completed"));
    QVERIFY(t.f.exec(
        QStringLiteral("INSERT INTO campaign_queue(campaign_id,contact_id,status,sent_at) VALUES(?,?,'sent',?)"),
        {earlier, contact, CampaignTime::isoUtc(t.f.clock.nowMs() - 86'400'000)}));
    t.f.run().pump().pumpQueue();
    QCOMPARE(
        t.f.rows(QStringLiteral("SELECT status,account_id,endpoint_id,delivery_chat_id FROM campaign_queue WHERE id=?"),
                 {row}),
        QStringList{"skipped|0|0|"});
    QCOMPARE(auditCount(t.f, QStringLiteral("frequency_cap_skipped")), 1);
    QVERIFY(t.f.run().state().running());
    QVERIFY(t.f.run().pump().timer().isActive());
    // Zero with the timer active means that the next row is taken at the next turn of the event
    // loop.
    QCOMPARE(t.f.run().pump().timer().interval(), 0);
    QCOMPARE(t.server.requestCount(QStringLiteral("sendMessage")), 0);
}

void TestCampaignPump::unroutableRecipient_data()
{
    // Whether an account was already ruled out for this row, which decides between failing the one
    // row and pausing the run.
    QTest::addColumn<bool>("handedBack");
    // Whether the audit entry for the failed row can be stored.
    QTest::addColumn<bool>("recordable");
    QTest::newRow("after a route failure the row fails") << true << true;
    QTest::newRow("never handed back the run pauses") << false << true;
    // Neither sending nor idle: a failure that cannot be recorded pauses the run.
    QTest::newRow("failure not recorded pauses") << true << false;
}

// Without an exclusion for the row, having no route speaks against the whole setup, so the run
// pauses and the row stays pending. With one, just this recipient is given up and the run goes on.
// If giving up cannot be recorded, the run pauses as well, as going on would leave no trace of the
// decision.
void TestCampaignPump::unroutableRecipient()
{
    QFETCH(bool, handedBack);
    QFETCH(bool, recordable);
    Tick t;
    QVERIFY(t.open());
    if (!recordable)
        QVERIFY(t.f.exec(
            QStringLiteral("CREATE TRIGGER refuse_fail BEFORE INSERT ON campaign_audit WHEN "
                           "NEW.action='recipient_route_unavailable' BEGIN SELECT RAISE(ABORT,'refused'); END")));
    // The contact's chat id is no bot chat, and the bot has no endpoint for it.
    const qint64 row = t.row(QStringLiteral("pending"), QString(), 0, true, QStringLiteral("+989121234567"));
    t.f.accounts->apiForAccount(t.bot);
    t.f.attachSenders();
    t.f.run().senderChoice().sender().senderChosenPerRow = true;
    t.f.run().senderChoice().sender().senderAccountId = 0;
    if (handedBack)
        t.f.run().senderChoice().sender().routeExclusions.insert(exclusionKey(row, 99));
    if (!recordable)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("insert failed action=recipient_route_unavailable"));
    // The ignoreMessage() call has to stand before this tick. It also works as a check, because Qt
    // Test fails a test whose announced message does not appear.
    t.f.run().pump().pumpQueue();
    // Asked first because this data row has handedBack set too and would otherwise fall into the
    // next branch.
    if (!recordable) {
        QVERIFY(t.f.run().state().paused());
        QCOMPARE(t.f.run().state().status(), QStringLiteral("ثبت رد گیرنده بدون مسیر ناموفق بود؛ کمپین متوقف شد."));
        QCOMPARE(campaignStatus(t.f, t.campaign), QStringLiteral("paused"));
        QVERIFY(!t.f.run().pump().timer().isActive());
    } else if (handedBack) {
        QCOMPARE(t.statusOf(row), QStringLiteral("failed"));
        QCOMPARE(
            t.f.scalar(QStringLiteral("SELECT last_error FROM campaign_queue")).toString(),
            QStringLiteral("برای این گیرنده هیچ مسیر جایگزین واجد شرایطی پیدا نشد؛ این گیرنده بدون توقف کمپین رد شد."));
        QCOMPARE(auditCount(t.f, QStringLiteral("recipient_route_unavailable")), 1);
        QVERIFY(t.f.run().state().running());
        // Zero: as nothing was sent, the next row follows without a pause.
        QCOMPARE(t.f.run().pump().timer().interval(), 0);
    } else {
        QCOMPARE(t.statusOf(row), QStringLiteral("pending"));
        QVERIFY(t.f.run().state().paused());
        QCOMPARE(t.f.run().state().status(), QStringLiteral("هیچ اتصال مجاز و واجد شرایطی برای ارسال وجود ندارد."));
        QCOMPARE(campaignStatus(t.f, t.campaign), QStringLiteral("paused"));
    }
}

void TestCampaignPump::mediaPreflight_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<bool>("sent");
    QTest::newRow("accepted type and file") << "Image" << true << true;
    // The file is there, so the refusal is due to the type alone: the comparison takes case into
    // account.
    QTest::newRow("type in lower case") << "image" << true << false;
    QTest::newRow("file missing") << "Video" << false << false;
}

void TestCampaignPump::mediaPreflight()
{
    QFETCH(QString, type);
    QFETCH(bool, fileThere);
    QFETCH(bool, sent);
    Tick t;
    QVERIFY(t.open());
    // The second path lies in the same folder but is never written, so the folder exists and just
    // the file is absent.
    const QString path =
        fileThere ? t.f.env.writeFile(QStringLiteral("p.jpg"), QByteArray("jpeg")) : t.f.env.root() + "/none.jpg";
    const qint64 row = t.row(QStringLiteral("pending"));
    // The snapshot of the row is changed and not the campaign, because the tick sends what was
    // frozen in the queue.
    QVERIFY(t.f.exec(QStringLiteral("UPDATE campaign_queue SET media_type_snapshot=?,media_path_snapshot=?"),
                     {type, path}));
    // Set up before the tick, so that a request that arrives early is not missed.
    QSignalSpy uploads(&t.server, &FakeBotApiServer::requestReceived);
    t.f.run().pump().pumpQueue();
    if (sent) {
        QCOMPARE(t.statusOf(row), QStringLiteral("sending"));
        // The first request of any kind is enough here: media that passed the check has begun to
        // leave. How the upload goes on is not part of this test.
        QVERIFY(uploads.wait(10000));
        return;
    }
    QCOMPARE(t.statusOf(row), QStringLiteral("failed"));
    // The highest id is the latest entry, so the failed check is also the last thing the tick
    // recorded.
    QCOMPARE(t.f.scalar(QStringLiteral("SELECT action FROM campaign_audit ORDER BY id DESC LIMIT 1")).toString(),
             QStringLiteral("media_preflight_failed"));
    // Other than for a recipient without a route, where the run can go on to the next row, media
    // that fails the check stops the run.
    QVERIFY(t.f.run().state().paused());
    QCOMPARE(campaignStatus(t.f, t.campaign), QStringLiteral("paused"));
    QVERIFY(!t.f.run().pump().send().sendInFlight);
}

// The start of an attempt is one transaction made of the row, the attempt and its audit entry. The
// trigger refuses the last of them, so the other two have to be undone, and no request may leave
// for an attempt that was not stored.
void TestCampaignPump::refusedAttemptStartSendsNothing()
{
    Tick t;
    QVERIFY(t.open());
    const qint64 row = t.row(QStringLiteral("pending"));
    QVERIFY(t.f.exec(
        QStringLiteral("CREATE TRIGGER refuse_start BEFORE INSERT ON campaign_audit WHEN "
                       "NEW.action='delivery_attempt_started' BEGIN SELECT RAISE(ABORT,'audit refused'); END")));
    // The three messages come from different layers, and each has to appear once; a missing one
    // fails the test.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Start audit insert failed"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Atomic start transition failed"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("insert failed action=delivery_attempt_started"));
    t.f.run().pump().pumpQueue();
    // Status pending and 0 attempts: the row looks as if the tick had not touched it and can be
    // taken again after a resume.
    QCOMPARE(t.f.rows(QStringLiteral("SELECT status,attempts FROM campaign_queue WHERE id=?"), {row}),
             QStringList{"pending|0"});
    QCOMPARE(t.f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts")).toInt(), 0);
    QVERIFY(t.f.run().state().paused());
    // Just the beginning is compared, as the text may go on with details of the error.
    QVERIFY(t.f.run().state().status().startsWith(QStringLiteral("ثبت اتمیک شروع تلاش ارسال ناموفق بود")));
    QCOMPARE(t.server.requestCount(QStringLiteral("sendMessage")), 0);
}

void TestCampaignPump::tickHoldsTheLockFromItsLookToItsAttempt_data()
{
    // A row that has its route makes the attempt the first write of the tick. Without one, the
    // route is written earlier. The lock has to be held before either of them.
    QTest::addColumn<bool>("routed");
    QTest::newRow("row with its route") << true;
    QTest::newRow("row routed by the tick") << false;
}

// A worker that takes the file's write lock after the tick found it free, before the tick's
// first write (the row's route, its attempt): the tick holds the lock itself by then, so the
// attempt is stored and the request leaves in that tick, where the start would otherwise wait
// for the worker on the window's thread, fail and pause the run.
void TestCampaignPump::tickHoldsTheLockFromItsLookToItsAttempt()
{
    QFETCH(bool, routed);
    Tick t;
    QVERIFY(t.open());
    const qint64 row = t.row(QStringLiteral("pending"));
    if (routed)
        QVERIFY(t.f.exec(QStringLiteral("UPDATE campaign_queue SET account_id=?,delivery_chat_id='u0x' WHERE id=?"),
                         {t.bot, row}));
    {
        // The text is the beginning of the query by which the tick picks its row, and the moment
        // it is seen is when the worker reaches for the lock. If that query is reworded, this text
        // has to follow. The block ends the worker before the outcome is read.
        LockTakenMidway midway(t.f.databasePath(), "SELECT q.id,q.contact_id");
        QVERIFY(midway.watch(t.f.engine->context.db));
        t.f.run().pump().pumpQueue();
        // Without this check the test could pass although the worker never stepped in.
        QVERIFY(midway.tried());
        QVERIFY(midway.commit());
    }
    QVERIFY(!t.f.run().state().paused());
    QCOMPARE(t.statusOf(row), QStringLiteral("sending"));
    // The request goes out through the event loop, so it may not have reached the server when
    // pumpQueue() returns.
    QTRY_COMPARE(t.server.requestCount(QStringLiteral("sendMessage")), 1);
}

void TestCampaignPump::refusedPersonalStart_data()
{
    // The fault planted after setup. The second column is the status expected for both the queue
    // row and its attempt, and the third the number of commands that reached the link.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("commands");
    QTest::addColumn<QString>("statusStart");
    QTest::newRow("account went offline")
        << "offline"
        << "failed" << 0 << QStringLiteral("Bridge یا اتصال حساب شخصی پیش از ارسال پاسخگو نبود");
    QTest::newRow("bridge took no command")
        << "write"
        << "failed" << 0 << QStringLiteral("Bridge یا اتصال حساب شخصی پیش از ارسال پاسخگو نبود");
    QTest::newRow("outbox could not store it")
        << "outbox"
        << "failed" << 0 << QStringLiteral("ثبت صف ارسال حساب شخصی در پایگاه داده ناموفق بود");
    // The command left but the row could not be tied to it: never sent again by itself.
    QTest::newRow("correlation not recorded") << "correlation"
                                              << "uncertain" << 1 << QStringLiteral("وضعیت ارسال حساب شخصی نامشخص شد");
}

// What decides is whether a command may have left. If it surely did not, the row is failed; if it
// did but could not be tied to the row, the row is uncertain, because a second try could send the
// message twice. Both outcomes pause the run.
void TestCampaignPump::refusedPersonalStart()
{
    QFETCH(QString, fault);
    QFETCH(QString, row);
    QFETCH(int, commands);
    QFETCH(QString, statusStart);
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const qint64 personal = f.addReadyPersonal(QStringLiteral("P"));
    QVERIFY(noDelay(f, personal));
    // Keeps the commands and has no bridge behind it, so nothing answers and whatever the rows
    // show comes from the start itself.
    RecordingBridgeLink link;
    f.accounts->setBridgeLink(&link);
    const qint64 campaign = draftFor(f, {QStringLiteral("u0") + QString(32, QLatin1Char('d'))});
    f.attachSenders();
    QVERIFY(f.approve(campaign));
    runPerRow(f, campaign);
    // The choice sees the account ready; what fails comes after it.
    if (fault == QLatin1String("offline"))
        QVERIFY(f.exec(QStringLiteral("CREATE TRIGGER go_offline AFTER INSERT ON delivery_attempts BEGIN UPDATE "
                                      "communication_accounts SET transport_state='disconnected'; END")));
    else if (fault == QLatin1String("write"))
        link.failWrites = true;
    else if (fault == QLatin1String("outbox"))
        QVERIFY(f.exec(QStringLiteral("CREATE TRIGGER refuse_outbox BEFORE INSERT ON personal_outbox BEGIN "
                                      "SELECT RAISE(ABORT,'disk refused'); END")));
    else
        QVERIFY(f.exec(
            QStringLiteral("CREATE TRIGGER refuse_correlation BEFORE INSERT ON campaign_audit WHEN "
                           "NEW.action='personal_request_correlated' BEGIN SELECT RAISE(ABORT,'refused'); END")));
    // The offline trigger fires on the insert of the attempt, which is after the choice and before
    // the command. The account is ready when it is picked and gone when it should send.
    f.run().pump().pumpQueue();
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaign_queue")).toString(), row);
    // The row and its attempt have to end alike. An attempt left open beside a closed row would
    // look like a send still on its way.
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM delivery_attempts")).toString(), row);
    // The attempt keeps the pump's own request id: the rolled-back correlation left no trace.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE personal_request_id<>''")).toInt(), 0);
    // Zero for the first three faults and one for the failed correlation, which is the difference
    // between failed and uncertain.
    QCOMPARE(int(link.commands.size()), commands);
    QVERIFY(f.run().state().paused());
    QVERIFY2(f.run().state().status().startsWith(statusStart), qPrintable(f.run().state().status()));
    QCOMPARE(campaignStatus(f, campaign), QStringLiteral("paused"));
    QVERIFY(!f.run().pump().send().sendInFlight);
    QVERIFY(!f.run().pump().send().personalRequestInFlight);
    // No request is being followed, not even for the uncertain row, so there is nothing for the
    // poll to ask about.
    QVERIFY(!f.run().personalSends().timer().isActive());
}

// ---- the per-row sender choice ----

void TestCampaignPump::candidateOrder_data()
{
    QTest::addColumn<int>("capacityA");
    QTest::addColumn<QString>("lastA");
    QTest::addColumn<int>("capacityB");
    QTest::addColumn<QString>("lastB");
    QTest::addColumn<bool>("aFirst");
    QTest::addColumn<bool>("bFirst");
    const QString older = QStringLiteral("2025-01-01T10:00:00.000Z");
    const QString newer = QStringLiteral("2025-01-02T10:00:00.000Z");
    // A was used a day later than B, which would speak for B, but 5 against 3 messages left is
    // looked at first.
    QTest::newRow("more room wins over an older send") << 5 << newer << 3 << older << true << false;
    QTest::newRow("never sent wins") << 5 << QString() << 5 << older << true << false;
    QTest::newRow("older send wins") << 5 << newer << 5 << older << false << true;
    // Neither comes before the other, although the ids differ. A sort needs this: a comparison
    // that is true in both directions for equal items breaks its rules.
    QTest::newRow("equal are not ordered") << 5 << older << 5 << older << false << false;
    QTest::newRow("both never sent") << 5 << QString() << 5 << QString() << false << false;
}

void TestCampaignPump::candidateOrder()
{
    QFETCH(int, capacityA);
    QFETCH(QString, lastA);
    QFETCH(int, capacityB);
    QFETCH(QString, lastB);
    QFETCH(bool, aFirst);
    QFETCH(bool, bFirst);
    // Both have the same provider, so only the capacity and the last send can decide. The ids are
    // there to tell the two apart.
    const SenderCandidate a{1, QStringLiteral("rubika_bot_api"), lastA, capacityA};
    const SenderCandidate b{2, QStringLiteral("rubika_bot_api"), lastB, capacityB};
    // Both directions are asked, since one alone could not tell "equal" from "comes later".
    QCOMPARE(senderCandidateLess(a, b), aFirst);
    QCOMPARE(senderCandidateLess(b, a), bFirst);
}

void TestCampaignPump::senderChoice_data()
{
    // Two accounts, A (a bot) and B; each column changes one of them from a ready default.
    QTest::addColumn<QString>("providerB");
    // Either a SET clause for the account's policy or one of the words "unresolved" and
    // "route_failure", which plant an earlier failed attempt. In a clause, <+n> stands for the
    // time n milliseconds after the fixture's clock.
    QTest::addColumn<QString>("setupA");
    QTest::addColumn<QString>("setupB");
    // A SET clause for the campaign; empty leaves it as it was added.
    QTest::addColumn<QString>("campaignSetup");
    // "A" or "B", or empty when no account may be chosen. The next two columns matter in that last
    // case alone.
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("waitMs");
    // The contact's chat id; empty for a user id both kinds of account reach.
    QTest::addColumn<QString>("chatId");
    const QString bot = QStringLiteral("rubika_bot_api");
    const QString personal = QStringLiteral("rubika_user_account");
    const QString none = QStringLiteral("هیچ اتصال مجاز و واجد شرایطی برای ارسال وجود ندارد.");
    // The prefix WAIT: marks a refusal that passes with time. A refusal without it, like the one
    // above, does not end by waiting.
    const QString rest = QStringLiteral("WAIT:این اتصال به\u200cدلیل Rate Limit موقتاً در استراحت است.");
    QTest::newRow("more room left wins") << bot << "sent_today=10"
                                         << "sent_today=2"
                                         << ""
                                         << "B"
                                         << "" << 0 << QString();
    QTest::newRow("never sent wins") << bot << "last_sent_at='2025-01-01T00:00:00.000Z'"
                                     << ""
                                     << ""
                                     << "B"
                                     << "" << 0 << QString();
    QTest::newRow("older send wins") << bot << "last_sent_at='2025-01-01T00:00:00.000Z'"
                                     << "last_sent_at='2025-01-02T00:00:00.000Z'"
                                     << ""
                                     << "A"
                                     << "" << 0 << QString();
    QTest::newRow("daily capacity used up") << bot << "sent_today=60"
                                            << "sent_today=59"
                                            << ""
                                            << "B"
                                            << "" << 0 << QString();
    // B is ready but cannot take an image, so what remains is the rest of A. It ends far in the
    // future, yet the wait answered is 86,400,000 ms: it is cut to one day.
    QTest::newRow("media never goes to a personal account") << personal << "rate_limit_until='2999-01-01T00:00:00.000Z'"
                                                            << ""
                                                            << "media_type='Image'"
                                                            << "" << rest << 86400000 << QString();
    QTest::newRow("personal account for text") << personal << "enabled=0"
                                               << ""
                                               << ""
                                               << "B"
                                               << "" << 0 << QString();
    // B has sent nothing and A 30 messages, so by room left B would be the natural pick. The mode
    // of the campaign overrules that.
    QTest::newRow("bots mode keeps the bot") << personal << "sent_today=30"
                                             << ""
                                             << "connection_mode='bots'"
                                             << "A"
                                             << "" << 0 << QString();
    // 9000 and 4000 ms are left, and the smaller one is answered.
    QTest::newRow("the shortest wait is answered") << bot << "rate_limit_until='<+9000>'"
                                                   << "rate_limit_until='<+4000>'"
                                                   << ""
                                                   << "" << rest << 4000 << QString();
    // A disabled account does not come back by waiting, so the wait is 0 and the caller has no
    // time at which to try again.
    QTest::newRow("refusals without wait carry none") << bot << "enabled=0"
                                                      << "enabled=0"
                                                      << ""
                                                      << "" << none << 0 << QString();
    // A has the whole day's room and B has used 40, so A would win if its earlier failure for this
    // row were forgotten.
    QTest::newRow("a route failure of the row is remembered") << bot << "route_failure"
                                                              << "sent_today=40"
                                                              << ""
                                                              << "B"
                                                              << "" << 0 << QString();
    QTest::newRow("a bot's private chat goes to the bot") << personal << ""
                                                          << ""
                                                          << ""
                                                          << "A"
                                                          << "" << 0 << "b0private";
    QTest::newRow("a user name goes to the personal account") << personal << ""
                                                              << ""
                                                              << ""
                                                              << "B"
                                                              << "" << 0 << "@name";
    // The bot has used 40 messages and would lose on room. It is chosen because the personal
    // account already failed to find this id.
    QTest::newRow("an id the personal account could not resolve") << personal << "sent_today=40"
                                                                  << "unresolved"
                                                                  << ""
                                                                  << "A"
                                                                  << "" << 0 << QString();
}

// Two ready accounts are changed as the data row says, then the choice is asked once for the row.
// A pick has to be stored in the row and set as the current sender; a refusal has to give its
// reason and wait and leave the row alone.
void TestCampaignPump::senderChoice()
{
    QFETCH(QString, providerB);
    QFETCH(QString, setupA);
    QFETCH(QString, setupB);
    QFETCH(QString, campaignSetup);
    QFETCH(QString, chosen);
    QFETCH(QString, reason);
    QFETCH(int, waitMs);
    QFETCH(QString, chatId);
    FakeBotApiServer server;
    QVERIFY(server.start());
    server.installBaseUrlOverride();
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const qint64 a = f.addReadyBot(QStringLiteral("A"));
    const qint64 b = providerB == QLatin1String("rubika_bot_api") ? f.addReadyBot(QStringLiteral("B"))
                                                                  : f.addReadyPersonal(QStringLiteral("B"));
    f.accounts->apiForAccount(a);
    f.accounts->apiForAccount(b);
    const qint64 campaign = f.addCampaign(QStringLiteral("running"), QStringLiteral("Live"), QString(), 1);
    if (!campaignSetup.isEmpty())
        QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET %1 WHERE id=?").arg(campaignSetup), {campaign}));
    // The default id is also the one named in the error text of the "unresolved" case, so the two
    // have to be changed together.
    const qint64 contact =
        f.addContact(QStringLiteral("N"), QString(), chatId.isEmpty() ? QStringLiteral("u0reach") : chatId);
    f.select(campaign, contact);
    const qint64 row = f.addQueueRow(campaign, QStringLiteral("pending"), contact);
    // Turns the setup word into SQL. The two special words are looked at first, because anything
    // else is taken as a SET clause.
    const auto apply = [&](const QString &setup, qint64 account) {
        if (setup.isEmpty())
            return true;
        // The choice goes by the error text of earlier attempts, so the wording matters here as
        // much as the failed status.
        if (setup == QLatin1String("unresolved"))
            return f.exec(QStringLiteral("INSERT INTO delivery_attempts(queue_id,account_id,status,error) "
                                         "VALUES(?,?,'failed','could not resolve link \"u0reach\"')"),
                          {row, account});
        if (setup == QLatin1String("route_failure"))
            return f.exec(QStringLiteral("INSERT INTO delivery_attempts(queue_id,account_id,status,error) "
                                         "VALUES(?,?,'failed','Bot NO_ROUTE to chat')"),
                          {row, account});
        QString sql = setup;
        const QRegularExpression offset(QStringLiteral("<\\+(\\d+)>"));
        // For "rate_limit_until='<+4000>'" the first group is 4000, and the whole mark is replaced
        // by the time four seconds after the clock. The quotes around it are already part of the
        // setup.
        const QRegularExpressionMatch m = offset.match(sql);
        if (m.hasMatch())
            sql.replace(m.captured(0), CampaignTime::isoUtc(f.clock.nowMs() + m.captured(1).toLongLong()));
        return f.exec(QStringLiteral("UPDATE account_policies SET %1 WHERE account_id=?").arg(sql), {account});
    };
    QVERIFY(apply(setupA, a));
    QVERIFY(apply(setupB, b));
    f.attachSenders();
    QString error;
    // Starts at -1, a value no data row expects, so a wait that was not written at all cannot pass
    // for 0.
    int wait = -1;
    const bool picked = f.run().senderChoice().selectSenderAccount(row, campaign, &error, &wait);
    QCOMPARE(picked, !chosen.isEmpty());
    if (picked) {
        const qint64 expected = chosen == QLatin1String("A") ? a : b;
        QCOMPARE(f.run().senderChoice().accountId(), expected);
        QCOMPARE(f.scalar(QStringLiteral("SELECT account_id FROM campaign_queue")).toLongLong(), expected);
        // A bot brings its client along and a personal account has none, since it sends through
        // the bridge. So the client is null just when B is personal and chosen.
        QCOMPARE(f.run().senderChoice().api() != nullptr,
                 providerB == QLatin1String("rubika_bot_api") || expected == a);
    } else {
        QCOMPARE(error.left(reason.size()), reason);
        QCOMPARE(wait, waitMs);
        // Still 0: a refused choice must not leave an account behind in the row.
        QCOMPARE(f.scalar(QStringLiteral("SELECT account_id FROM campaign_queue")).toLongLong(), 0);
    }
    // The availability check at start answers alike without touching the row.
    QCOMPARE(f.run().senderChoice().selectSenderAccount(0, campaign, &error, &wait),
             picked || setupA == QLatin1String("route_failure"));
}

// The choice does not just name an account, it also writes how to reach the contact: account,
// endpoint and chat id go into the queue row. The second half covers a contact without a route and
// a row that is already sent.
void TestCampaignPump::choiceWritesTheRoute()
{
    FakeBotApiServer server;
    QVERIFY(server.start());
    server.installBaseUrlOverride();
    CampaignFixture f{CampaignFixture::Face::None};
    QVERIFY(f.open());
    const qint64 bot = f.addReadyBot(QStringLiteral("A"));
    f.accounts->apiForAccount(bot);
    const qint64 campaign = f.addCampaign(QStringLiteral("running"), QStringLiteral("Live"), QString(), 1);
    // A contact known by phone only is reached by a bot through its endpoint, newest first.
    const qint64 viaEndpoint =
        f.addContact(QStringLiteral("E"), QStringLiteral("+989120000001"), QStringLiteral("+989120000001"));
    // The order of the three inserts is the point: u0new is added after u0old and wins, while
    // u0gone is the latest of all but inactive and has to be passed over.
    QVERIFY(f.addEndpoint(viaEndpoint, bot, QStringLiteral("u0old")));
    QVERIFY(f.addEndpoint(viaEndpoint, bot, QStringLiteral("u0new")));
    QVERIFY(f.addEndpoint(viaEndpoint, bot, QStringLiteral("u0gone"), QStringLiteral("inactive")));
    // Known by phone only and without an endpoint, so the bot has no chat to write to.
    const qint64 unreachable =
        f.addContact(QStringLiteral("U"), QStringLiteral("+989120000002"), QStringLiteral("+989120000002"));
    f.select(campaign, viaEndpoint);
    f.select(campaign, unreachable);
    const qint64 first = f.addQueueRow(campaign, QStringLiteral("pending"), viaEndpoint);
    // In retry and not pending, so the refusal below also shows that such a row is found and
    // judged. A row that was not found would give the other error text.
    const qint64 second = f.addQueueRow(campaign, QStringLiteral("retry"), unreachable);
    f.attachSenders();
    QString error;
    QVERIFY(f.run().senderChoice().selectSenderAccount(first, campaign, &error));
    QCOMPARE(f.rows(QStringLiteral("SELECT q.account_id,q.delivery_chat_id,e.remote_chat_id FROM campaign_queue q JOIN "
                                   "contact_endpoints e ON e.id=q.endpoint_id WHERE q.id=?"),
                    {first}),
             QStringList{QStringLiteral("%1|u0new|u0new").arg(bot)});
    // The bot itself is ready; what is missing is a route to this contact. The answer is the
    // general one, that no connection can send.
    QVERIFY(!f.run().senderChoice().selectSenderAccount(second, campaign, &error));
    QCOMPARE(error, QStringLiteral("هیچ اتصال مجاز و واجد شرایطی برای ارسال وجود ندارد."));
    QVERIFY(f.exec(QStringLiteral("UPDATE campaign_queue SET status='sent' WHERE id=?"), {first}));
    // The same row was accepted a moment ago. Now that it is sent, the choice no longer finds it,
    // so a message already out cannot be given a new sender.
    QVERIFY(!f.run().senderChoice().selectSenderAccount(first, campaign, &error));
    QCOMPARE(error, QStringLiteral("رکورد صف برای انتخاب اتصال پیدا نشد."));
}

// The test needs an event loop for its timers and sockets but no window, which this main provides.
// The moc file is included below because the class with Q_OBJECT is defined in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TestCampaignPump)
#include "tst_campaignpump.moc"
