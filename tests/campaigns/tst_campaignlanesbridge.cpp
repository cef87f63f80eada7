// A campaign end to end over concurrent lanes: approved and started with two bot accounts on
// the fake Bot API server (one of them answers a rate limit with a retry delay once) and one
// personal account through the real bridge program and the fake user-account service. The
// lanes run at their 250 ms pace until the queue drains; then every row, attempt and audit
// record is held against what the fakes received on the wire.
#include "../accounts/processbridgelink.h"
#include "../tirsana-bridge/bridgeprocess.h"
#include "../tirsana-bridge/bridgeservice.h"
#include "botapi/ririrovez.h"
#include "campaignfixture.h"
#include "support/botapi/fakebotapiserver.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using Fake = FakeUserAccountService;

namespace {

const QString kPhone = QStringLiteral("989121234567");
constexpr int kContacts = 9;
constexpr int kCooldownSeconds = 60;

// The personal account's service: every text is accepted with a message id of its own.
void acceptEveryText(BridgeService &service)
{
    service.fake->setMethodHandler(QStringLiteral("sendMessage"), [](const Fake::Recorded &r, const QString &) {
        const QString guid = r.input.value(QStringLiteral("object_guid")).toString();
        return Fake::answer(QStringLiteral("OK"),
                            {{QStringLiteral("message_update"),
                              QJsonObject{{QStringLiteral("object_guid"), guid},
                                          {QStringLiteral("message_id"), QStringLiteral("p-") + guid}}}});
    });
}

} // namespace

class TestCampaignLanesBridge : public QObject
{
    Q_OBJECT

private slots:
    void campaignDrainsOverBotsAndAPersonalAccount();
    void eachRowGoesByARouteThatReachesIt();
};

void TestCampaignLanesBridge::campaignDrainsOverBotsAndAPersonalAccount()
{
    CampaignFixture f;
    BridgeService service;
    QVERIFY(service.setUp());
    acceptEveryText(service);

    // The Bot API: the second bot is refused once with a rate limit, then everything is sent.
    FakeBotApiServer bots;
    QVERIFY(bots.start());
    bots.installBaseUrlOverride();
    bool limited = false;
    bots.setHandler(QStringLiteral("sendMessage"), [&limited](const FakeBotApiRequest &request) {
        if (request.token == QLatin1String("token-B") && !limited) {
            limited = true;
            return FakeBotApiReply::tooManyRequests("1");
        }
        return FakeBotApiReply::ok(
            {{QStringLiteral("message_id"),
              QStringLiteral("b-%1-%2").arg(request.token, request.json.value(QStringLiteral("chat_id")).toString())}});
    });

    QVERIFY(f.open());
    CampaignManager &m = *f.manager;
    m.setAccountManager(f.accounts.get());
    const qint64 botA = f.addReadyBot(QStringLiteral("A"));
    const qint64 botB = f.addReadyBot(QStringLiteral("B"));
    const qint64 personal = f.addReadyPersonalWithPhone(kPhone);
    QVERIFY(botA > 0 && botB > 0 && personal > 0);
    // The 250 ms tick paces the lanes; the rate limit holds the second bot for a minute of the
    // test's clock.
    QVERIFY(f.exec(QStringLiteral("UPDATE account_policies SET min_delay_seconds=0,rate_limit_cooldown_seconds=?"),
                   {kCooldownSeconds}));

    SignedInBridge bridge(service.environment(), f.accounts.get());
    QVERIFY(bridge.signIn(personal, kPhone, service.path(QStringLiteral("sessions/rubika_user_1.json"))));

    const qint64 campaign = f.addDraft(QStringLiteral("سلام {name}"));
    for (int i = 0; i < kContacts; ++i)
        QVERIFY(f.select(campaign, f.addContact(QStringLiteral("C%1").arg(i), QString(),
                                                QStringLiteral("u0%1").arg(QString(32, QChar('a' + i))))));
    QVERIFY(m.approveCampaign(campaign, true));
    QVERIFY(m.startCampaign(campaign));
    QCOMPARE(m.run().lanes().state().lanes.size(), 3);

    // The second bot's refusal: its account rests, its row waits for it; then the rest ends.
    QTRY_VERIFY_WITH_TIMEOUT(limited, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        f.scalar(QStringLiteral("SELECT rate_limit_until FROM account_policies WHERE account_id=?"), {botB})
                .toString() != QString(),
        10000);
    f.clock.advanceSecs(kCooldownSeconds + 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m.running(), 30000);
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {campaign}).toString(),
             QStringLiteral("completed"));
    QVERIFY(!m.run().lanes().state().concurrentMode);

    // Every row was sent once, by its owner, with the message id the service gave it.
    const QStringList rows = f.rows(
        QStringLiteral("SELECT id,status,account_id,assigned_account_id,delivery_chat_id,message_snapshot,message_id,"
                       "attempts FROM campaign_queue WHERE campaign_id=? ORDER BY id"),
        {campaign});
    QCOMPARE(rows.size(), kContacts);
    QMap<qint64, int> perAccount;
    const QList<Fake::Recorded> personalWire = service.fake->requests(QStringLiteral("sendMessage"));
    const QList<FakeBotApiRequest> botWire = bots.requests(QStringLiteral("sendMessage"));
    int botRequests = 0;
    int personalRequests = 0;
    for (const QString &line : rows) {
        const QStringList c = line.split(QLatin1Char('|'));
        const qint64 row = c.at(0).toLongLong();
        const qint64 account = c.at(2).toLongLong();
        const QString chat = c.at(4), text = c.at(5), messageId = c.at(6);
        QCOMPARE(c.at(1), QStringLiteral("sent"));
        QCOMPARE(account, c.at(3).toLongLong());
        ++perAccount[account];
        int onTheWire = 0;
        if (account == personal) {
            for (const Fake::Recorded &r : personalWire) {
                if (r.input.value(QStringLiteral("object_guid")).toString() == chat) {
                    ++onTheWire;
                    QCOMPARE(r.input.value(QStringLiteral("text")).toString(), text);
                }
            }
            // The service's id when the delivery signal settled the row, the request's when the
            // outbox poll saw the send settled first.
            const QString request =
                f.scalar(QStringLiteral("SELECT personal_request_id FROM campaign_queue WHERE id=?"), {row}).toString();
            QVERIFY2(messageId == QStringLiteral("p-") + chat || messageId == QStringLiteral("personal:") + request,
                     qPrintable(messageId));
            personalRequests += onTheWire;
        } else {
            const QString token = account == botA ? QStringLiteral("token-A") : QStringLiteral("token-B");
            for (const FakeBotApiRequest &r : botWire) {
                if (r.json.value(QStringLiteral("chat_id")).toString() == chat) {
                    ++onTheWire;
                    QCOMPARE(r.token, token);
                    // The Bot API client writes digits the Persian way.
                    QCOMPARE(r.json.value(QStringLiteral("text")).toString(), RiriroVez::normalizeDigits(text));
                }
            }
            QCOMPARE(messageId, QStringLiteral("b-%1-%2").arg(token, chat));
            botRequests += onTheWire;
        }
        // One request per attempt: the refused one and the one that went through.
        QCOMPARE(c.at(7).toInt(), onTheWire);
        const QStringList attempts =
            f.rows(QStringLiteral("SELECT status,account_id,chat_id_snapshot FROM delivery_attempts "
                                  "WHERE queue_id=? ORDER BY attempt_no"),
                   {row});
        QCOMPARE(attempts.size(), onTheWire);
        QCOMPARE(attempts.last(), QStringLiteral("sent|%1|%2").arg(account).arg(chat));
        for (int i = 0; i + 1 < attempts.size(); ++i)
            QCOMPARE(attempts.at(i), QStringLiteral("failed|%1|%2").arg(account).arg(chat));
    }
    QCOMPARE(botRequests, int(botWire.size()));
    QCOMPARE(personalRequests, int(personalWire.size()));
    // The partition's rotation over the three accounts.
    QCOMPARE(perAccount.value(botA), 3);
    QCOMPARE(perAccount.value(botB), 3);
    QCOMPARE(perAccount.value(personal), 3);

    // The audit trail: one start per attempt, one outcome per attempt, one rate limit counted.
    const auto audits = [&](const QString &action) {
        return f
            .scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE campaign_id=? AND action=?"),
                    {campaign, action})
            .toInt();
    };
    const int attempts = f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts")).toInt();
    QCOMPARE(attempts, kContacts + 1);
    QCOMPARE(audits(QStringLiteral("delivery_attempt_started")), attempts);
    QCOMPARE(audits(QStringLiteral("message_sent_concurrent")), perAccount.value(botA) + perAccount.value(botB));
    QCOMPARE(audits(QStringLiteral("personal_message_sent_concurrent")), perAccount.value(personal));
    QCOMPARE(audits(QStringLiteral("delivery_failed_concurrent")) +
                 audits(QStringLiteral("delivery_retry_scheduled_concurrent")),
             1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE campaign_id=? AND rate_limit_event=1"),
                      {campaign})
                 .toInt(),
             1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT rate_limit_events_today FROM account_policies WHERE account_id=?"), {botB})
                 .toInt(),
             1);
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM personal_outbox WHERE kind='campaign_text' AND status='sent'"))
            .toInt(),
        3);

    QVERIFY(bridge.shutDown());
}

// A campaign whose contacts have chat ids of every kind, over one personal account and one bot:
// a bot's private chat ("b0") goes only through the bot, a user name only through the personal
// account, a user id through either. The rows that fail because their route could not reach
// the recipient are retried: a user id the personal account could not reach goes through the
// bot; a recipient no other route reaches fails and says so.
void TestCampaignLanesBridge::eachRowGoesByARouteThatReachesIt()
{
    CampaignFixture f;
    const QString aliceGuid = QStringLiteral("u0") + QString(32, QChar('l'));
    BridgeService service;
    QVERIFY(service.setUp());
    acceptEveryText(service);
    service.fake->setMethodHandler(
        QStringLiteral("getObjectByUsername"), [aliceGuid](const Fake::Recorded &r, const QString &) {
            if (r.input.value(QStringLiteral("username")).toString() != QLatin1String("alice"))
                return Fake::answer(QStringLiteral("OK"), {{QStringLiteral("exist"), false}});
            return Fake::answer(QStringLiteral("OK"),
                                {{QStringLiteral("exist"), true},
                                 {QStringLiteral("user"), QJsonObject{{QStringLiteral("object_guid"), aliceGuid}}}});
        });
    // The personal account's first send is refused by the service as naming no one it knows.
    service.fake->scriptStatuses(QStringLiteral("sendMessage"), {QStringLiteral("InvalidInput")});

    FakeBotApiServer bots;
    QVERIFY(bots.start());
    bots.installBaseUrlOverride();
    const QString refusedByBot = QStringLiteral("b0") + QString(32, QChar('r'));
    bots.setHandler(QStringLiteral("sendMessage"), [&refusedByBot](const FakeBotApiRequest &request) {
        const QString chat = request.json.value(QStringLiteral("chat_id")).toString();
        if (chat == refusedByBot)
            return FakeBotApiReply::serviceError(QStringLiteral("INVALID_INPUT"));
        return FakeBotApiReply::ok({{QStringLiteral("message_id"), QStringLiteral("b-") + chat}});
    });

    QVERIFY(f.open());
    CampaignManager &m = *f.manager;
    m.setAccountManager(f.accounts.get());
    // The personal account first: the rotation offers it the first row.
    const qint64 personal = f.addReadyPersonalWithPhone(kPhone);
    const qint64 bot = f.addReadyBot(QStringLiteral("A"));
    QVERIFY(personal > 0 && bot > 0);
    QVERIFY(f.exec(QStringLiteral("UPDATE account_policies SET min_delay_seconds=0")));

    SignedInBridge bridge(service.environment(), f.accounts.get());
    QVERIFY(bridge.signIn(personal, kPhone, service.path(QStringLiteral("sessions/rubika_user_1.json"))));

    struct Recipient
    {
        QString chatId;
        // The account that sends it in the first run and after the retry (0: none), what the
        // service was asked to address, and the row's end.
        qint64 first, retried;
        QString wire, status;
    };
    const QString userId = QStringLiteral("u0") + QString(32, QChar('u'));
    const QList<Recipient> recipients{
        {userId, personal, bot, userId, QStringLiteral("sent")},
        {QStringLiteral("b0") + QString(32, QChar('a')), bot, 0, QStringLiteral("b0") + QString(32, QChar('a')),
         QStringLiteral("sent")},
        {QStringLiteral("b0") + QString(32, QChar('b')), bot, 0, QStringLiteral("b0") + QString(32, QChar('b')),
         QStringLiteral("sent")},
        {QStringLiteral("@alice"), personal, 0, aliceGuid, QStringLiteral("sent")},
        {QStringLiteral("b0") + QString(32, QChar('c')), bot, 0, QStringLiteral("b0") + QString(32, QChar('c')),
         QStringLiteral("sent")},
        {QStringLiteral("@nobody"), personal, 0, QString(), QStringLiteral("failed")},
        {refusedByBot, bot, 0, refusedByBot, QStringLiteral("failed")},
    };
    const qint64 campaign = f.addDraft(QStringLiteral("سلام {name}"));
    QList<qint64> contacts;
    for (int i = 0; i < recipients.size(); ++i) {
        contacts.append(f.addContact(QStringLiteral("C%1").arg(i), QString(), recipients.at(i).chatId));
        QVERIFY(f.select(campaign, contacts.last()));
    }
    QVERIFY(m.approveCampaign(campaign, true));
    QVERIFY(m.startCampaign(campaign));
    QTRY_VERIFY_WITH_TIMEOUT(!m.running(), 30000);
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {campaign}).toString(),
             QStringLiteral("completed_with_failures"));

    const auto rowOf = [&](qint64 contact) {
        return f
            .rows(QStringLiteral("SELECT id,status,account_id FROM campaign_queue WHERE campaign_id=? AND "
                                 "contact_id=?"),
                  {campaign, contact})
            .value(0)
            .split(QLatin1Char('|'));
    };
    const auto botSent = [&](const QString &chat) {
        int n = 0;
        for (const FakeBotApiRequest &r : bots.requests(QStringLiteral("sendMessage")))
            n += r.json.value(QStringLiteral("chat_id")).toString() == chat;
        return n;
    };
    const auto personalSent = [&](const QString &guid) {
        int n = 0;
        for (const Fake::Recorded &r : service.fake->requests(QStringLiteral("sendMessage")))
            n += r.input.value(QStringLiteral("object_guid")).toString() == guid;
        return n;
    };
    // The first run: every row by a route that reaches its kind of chat id, none by another.
    for (int i = 0; i < recipients.size(); ++i) {
        const Recipient &r = recipients.at(i);
        const QStringList row = rowOf(contacts.at(i));
        QCOMPARE(row.value(2).toLongLong(), r.first);
        QCOMPARE(row.value(1), r.retried ? QStringLiteral("failed") : r.status);
        if (!r.wire.isEmpty()) {
            QCOMPARE(botSent(r.wire), r.first == bot ? 1 : 0);
            QCOMPARE(personalSent(r.wire), r.first == personal ? 1 : 0);
        }
    }

    // "Retry all failed": the rows whose route could not reach them try another one.
    const QJsonObject retry = m.retryFailedCampaignDeliveries(campaign);
    QVERIFY2(retry.value(QStringLiteral("ok")).toBool(), qPrintable(retry.value(QStringLiteral("error")).toString()));
    QCOMPARE(retry.value(QStringLiteral("queued")).toInt(), 3);
    QVERIFY(m.startCampaign(campaign, 5000) || m.resumeCampaign(campaign));
    QTRY_VERIFY_WITH_TIMEOUT(!m.running(), 30000);
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {campaign}).toString(),
             QStringLiteral("completed_with_failures"));
    const QString noOtherRoute = QStringLiteral("اتصال\u200cهایی که این گیرنده را امتحان کردند به او نرسیدند و اتصال "
                                                "دیگری در این کمپین به او راه ندارد.");
    for (int i = 0; i < recipients.size(); ++i) {
        const Recipient &r = recipients.at(i);
        const QStringList row = rowOf(contacts.at(i));
        QCOMPARE(row.value(1), r.status);
        if (r.retried) {
            QCOMPARE(row.value(2).toLongLong(), r.retried);
            QCOMPARE(botSent(r.wire), 1);
            QCOMPARE(personalSent(r.wire), 1);
            QCOMPARE(f.rows(QStringLiteral("SELECT status,account_id FROM delivery_attempts WHERE queue_id=? ORDER BY "
                                           "attempt_no"),
                            {row.value(0)}),
                     QStringList({QStringLiteral("failed|%1").arg(r.first), QStringLiteral("sent|%1").arg(r.retried)}));
        } else if (r.status == QLatin1String("failed")) {
            // Tried once by the only route that reaches it, never by the other.
            QCOMPARE(
                f.scalar(QStringLiteral("SELECT last_error FROM campaign_queue WHERE id=?"), {row.value(0)}).toString(),
                noOtherRoute);
            QCOMPARE(
                f.rows(QStringLiteral("SELECT account_id FROM delivery_attempts WHERE queue_id=?"), {row.value(0)}),
                QStringList({QString::number(r.first)}));
        }
    }
    QCOMPARE(botSent(QStringLiteral("@nobody")), 0);

    QVERIFY(bridge.shutDown());
}

QTEST_GUILESS_MAIN(TestCampaignLanesBridge)
#include "tst_campaignlanesbridge.moc"
