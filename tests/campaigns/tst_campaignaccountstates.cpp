// The sending state of an account for a campaign: the table from the registry row, the policy
// and the campaign's sent rows to the state word, and the readiness of a campaign's connections
// read from a real registry.
#include "campaignfixture.h"

#include <QtTest>

// stateOf() checks the decision alone, on states built by hand without a database.
// readsTheRegistry() has the same kind of state filled from stored rows and live clients. Its
// steps build on one another and end by detaching the registry and renaming a table, so their
// order matters.
class TestCampaignAccountStates : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs stateOf() once per row added here. Values are streamed in the order of the
    // columns, while stateOf() fetches them by name, so a new column needs a value at the same
    // place in every row.
    void stateOf_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<bool>("apiLoaded");
        QTest::addColumn<bool>("policyOn");
        QTest::addColumn<int>("restInSecs"); // 0: no rest time
        QTest::addColumn<int>("sentToday");
        QTest::addColumn<int>("daily");
        QTest::addColumn<int>("campaignSent");
        QTest::addColumn<int>("campaignCap");
        QTest::addColumn<QString>("state");

        const QString bot = QStringLiteral("rubika_bot_api");
        const QString user = QStringLiteral("rubika_user_account");
        const QString v = QStringLiteral("verified");
        // The plain row the others vary: no rest time, nothing sent, both capacities 60. The bare
        // string literals are stored as QString by Qt Test, which matches the column type.
        QTest::newRow("bot with client") << bot << v << ""
                                         << "" << true << true << 0 << 0 << 60 << 0 << 60 << "ready";
        // Only apiLoaded differs from the row above, so the missing client alone must account for
        // the new state.
        QTest::newRow("bot without client") << bot << v << ""
                                            << "" << false << true << 0 << 0 << 60 << 0 << 60 << "api_unloaded";
        QTest::newRow("bot checking") << bot << "checking"
                                      << ""
                                      << "" << true << true << 0 << 0 << 60 << 0 << 60 << "checking";
        QTest::newRow("bot credential error") << bot << "credential_error"
                                              << ""
                                              << "" << true << true << 0 << 0 << 60 << 0 << 60 << "error";
        // Two blanks count as an error text: this pending bot is in error, while the next row,
        // with an empty text, is merely offline.
        QTest::newRow("bot blank last error") << bot << "pending"
                                              << ""
                                              << "  " << true << true << 0 << 0 << 60 << 0 << 60 << "error";
        QTest::newRow("bot never verified") << bot << "pending"
                                            << ""
                                            << "" << true << true << 0 << 0 << 60 << 0 << 60 << "offline";
        // apiLoaded is false in the personal rows, and this one is still ready: for a personal
        // account the transport state decides, not a loaded client.
        QTest::newRow("personal online") << user << v << "connected"
                                         << "" << false << true << 0 << 0 << 60 << 0 << 60 << "ready";
        // Reconnecting outranks the error the last drop left behind.
        QTest::newRow("personal reconnecting with error")
            << user << v << "reconnecting"
            << "dropped" << false << true << 0 << 0 << 60 << 0 << 60 << "connecting";
        // Here the status word alone gives the error; transport and last error are both empty.
        QTest::newRow("personal error") << user << "error"
                                        << ""
                                        << "" << false << true << 0 << 0 << 60 << 0 << 60 << "error";
        QTest::newRow("personal offline") << user << v << "disconnected"
                                          << "" << false << true << 0 << 0 << 60 << 0 << 60 << "offline";
        // A running rest and both capacities used up are set as well, so this row shows that a
        // switched-off policy outranks all three.
        QTest::newRow("policy off first") << bot << v << ""
                                          << "" << true << false << 600 << 60 << 60 << 60 << 60 << "disabled";
        // The day is used up too, at 60 of 60, so resting has to come before the daily limit.
        QTest::newRow("resting") << bot << v << ""
                                 << "" << true << true << 600 << 60 << 60 << 0 << 60 << "resting";
        // A rest time 600 seconds in the past no longer holds the account back.
        QTest::newRow("rest over") << bot << v << ""
                                   << "" << true << true << -600 << 0 << 60 << 0 << 60 << "ready";
        // Both capacities are used up, and the daily one is the one reported.
        QTest::newRow("day used up") << user << v << "connected"
                                     << "" << false << true << 0 << 60 << 60 << 60 << 60 << "daily_limit";
        // 5 sent of 5 is already the limit; the day, at 10 of 60, still has room.
        QTest::newRow("campaign used up") << bot << v << ""
                                          << "" << true << true << 0 << 10 << 60 << 5 << 5 << "campaign_limit";
        // A capacity of 0 lets the send gate send without limit: the account is not at a limit.
        QTest::newRow("no daily limit") << bot << v << ""
                                        << "" << true << true << 0 << 500 << 0 << 0 << 60 << "ready";
        QTest::newRow("no campaign limit") << bot << v << ""
                                           << "" << true << true << 0 << 0 << 60 << 500 << 0 << "ready";
    }
    void stateOf()
    {
        QFETCH(QString, provider);
        QFETCH(QString, status);
        QFETCH(QString, transport);
        QFETCH(QString, lastError);
        QFETCH(bool, apiLoaded);
        QFETCH(bool, policyOn);
        QFETCH(int, restInSecs);
        QFETCH(int, sentToday);
        QFETCH(int, daily);
        QFETCH(int, campaignSent);
        QFETCH(int, campaignCap);
        QFETCH(QString, state);
        // A fixed instant keeps the rest times independent of the real clock: 600 seconds of rest
        // end at 1,765,000,600,000.
        const qint64 now = 1'765'000'000'000;
        CampaignAccountState row;
        row.providerType = provider;
        row.status = status;
        row.transportState = transport;
        row.desiredState = QStringLiteral("online");
        row.lastError = lastError;
        row.apiLoaded = apiLoaded;
        row.policyEnabled = policyOn;
        // A rest of 0 becomes an empty time, not a rest that ends right now. The LL suffix keeps
        // the multiplication in 64 bits.
        row.restUntil = restInSecs == 0 ? QString() : CampaignTime::isoUtc(now + restInSecs * 1000LL);
        row.sentToday = sentToday;
        row.dailyCapacity = daily;
        row.campaignSent = campaignSent;
        row.campaignCapacity = campaignCap;
        QCOMPARE(CampaignAccountStates::stateOf(row, now), state);
    }

    // The registry's own rows: its live clients, the policies it keeps, the campaign's sent rows.
    void readsTheRegistry()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        f.manager->setAccountManager(f.accounts.get());
        const qint64 bot = f.addReadyBot(QStringLiteral("Loaded"));
        // Added without a live client. Its policy row is inserted further down, with a campaign
        // capacity of 2.
        const qint64 bare = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("NoClient"));
        const qint64 personal = f.addReadyPersonal(QStringLiteral("Phone"));
        const qint64 drifting = f.addReadyPersonal(QStringLiteral("Drifting"));
        // The blanks around the transport word are deliberate: the account is expected as
        // connecting, so the stored word has to be trimmed before it is compared. The error text
        // next to it must not win.
        QVERIFY(f.exec(QStringLiteral("UPDATE communication_accounts SET transport_state=' reconnecting ',"
                                      "last_error='socket closed' WHERE id=?"),
                       {drifting}));
        // A count of yesterday's sends does not hold today's capacity.
        QVERIFY(f.exec(QStringLiteral("UPDATE account_policies SET daily_capacity=5,sent_today=5,last_sent_at=? "
                                      "WHERE account_id=?"),
                       {CampaignTime::isoUtc(f.clock.nowMs() - 2 * 86'400'000LL), personal}));
        const qint64 campaign = f.addCampaign(QStringLiteral("running"));
        QVERIFY(
            f.exec(QStringLiteral("INSERT INTO account_policies(account_id,campaign_capacity) VALUES(?,2)"), {bare}));
        // Two sent rows against a capacity of 2 bring this account to its campaign limit, which is
        // expected in place of api_unloaded although it has no client.
        for (int i = 0; i < 2; ++i)
            QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_queue(campaign_id,contact_id,status,account_id) "
                                          "VALUES(?,?,'sent',?)"),
                           {campaign, i + 1, bare}));

        const auto states = f.manager->senderPool().accountStates(campaign, {QStringLiteral("pool"), false});
        QVERIFY2(states.ok(), qPrintable(states.error()));
        // Name, state and today's count are joined so that one comparison covers all accounts and
        // their order. Phone has a stored count of 5 of 5, but its last send lies two days back,
        // so it must show 0 and be ready.
        QStringList seen;
        for (const CampaignAccountState &state : states.value())
            seen << QStringLiteral("%1:%2:%3").arg(state.name, state.state).arg(state.sentToday);
        QCOMPARE(seen, (QStringList{QStringLiteral("Loaded:ready:0"), QStringLiteral("NoClient:campaign_limit:0"),
                                    QStringLiteral("Phone:ready:0"), QStringLiteral("Drifting:connecting:0")}));
        // A media campaign is sent by bots alone.
        const auto media = f.manager->senderPool().accountStates(campaign, {QStringLiteral("users"), true});
        // Personal accounts are asked for, yet none may carry media: the answer is an empty list,
        // not an error.
        QVERIFY(media.ok());
        QVERIFY(media.value().isEmpty());

        // The connections of the campaign, whatever their provider.
        for (const qint64 id : {bot, bare, drifting})
            QVERIFY(
                f.exec(QStringLiteral("INSERT INTO campaign_connections(campaign_id,account_id,enabled) VALUES(?,?,?)"),
                       {campaign, id, id == bare ? 0 : 1}));
        const auto readiness = f.manager->senderPool().connectionReadiness(campaign);
        QVERIFY(readiness.ok());
        // The disabled connection is left out of the map altogether, while the reconnecting
        // account is in it as not ready. Phone has no connection to this campaign and does not
        // appear either.
        QCOMPARE(readiness.value(), (QHash<qint64, bool>{{bot, true}, {drifting, false}}));

        // Once the registry is gone no bot has a live client.
        f.manager->setAccountManager(nullptr);
        const auto alone = f.manager->senderPool().accountStates(campaign, {QStringLiteral("bots"), false});
        QVERIFY(alone.ok());
        // The first account is Loaded, which was ready while the registry was attached.
        QCOMPARE(alone.value().first().state, QStringLiteral("api_unloaded"));

        // A read that fails says so instead of listing no account.
        QVERIFY(f.exec(QStringLiteral("ALTER TABLE account_policies RENAME TO account_policies_gone")));
        // This has to stay the last check, because the policies table is missing under its name
        // from here on.
        const auto broken = f.manager->senderPool().connectionReadiness(campaign);
        QVERIFY(!broken.ok());
        QVERIFY(!broken.error().isEmpty());
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCampaignAccountStates)
#include "tst_campaignaccountstates.moc"
