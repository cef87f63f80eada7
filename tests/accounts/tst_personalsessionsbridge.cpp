#include "../tirsana-bridge/bridgeservice.h"
#include "accounts/bridgechild.h"
#include "base/clock.h"
#include "bridgefixture.h"

#include <QtTest>
#include <csignal>

// Personal sessions end to end: the registry starts the real bridge program, which signs in
// against the fake user-account service; sign-in with a code and with a two-step password, a
// restore at start-up, a bridge that dies, a start without network, a stop and a delete.
using Fake = FakeUserAccountService;

class TestPersonalSessionsBridge : public QObject
{
    Q_OBJECT

    BridgeService m_service;

    static QString states(BridgeFixture &f, qint64 id)
    {
        return f.column(id, QStringLiteral("status || '/' || transport_state")).toString();
    }
    static bool waitFor(BridgeFixture &f, qint64 id, const QString &wanted)
    {
        return QTest::qWaitFor([&] { return states(f, id) == wanted; }, 60000);
    }
    static int eventsOf(BridgeFixture &f, const QString &type)
    {
        return f.value(QStringLiteral("SELECT count(*) FROM account_events WHERE event_type='%1'").arg(type)).toInt();
    }
    // Signs the account in with the fake's code, typed in Persian digits.
    static bool signInWithCode(BridgeFixture &f, qint64 id)
    {
        if (!f.manager->startUserAccount(id))
            return false;
        if (!QTest::qWaitFor([&] { return f.column(id, QStringLiteral("auth_step")).toString() == "code"; }, 60000))
            return false;
        return f.manager->submitUserAccountCode(id, QStringLiteral("۱۲۳۴۵")) && waitFor(f, id, "verified/connected");
    }

private slots:
    void init()
    {
        QVERIFY(m_service.setUp());
        const QProcessEnvironment env = m_service.environment();
        for (const QString &key : env.keys()) {
            if (key.startsWith(QLatin1String("TIRSANA_")) || key == QLatin1String("XDG_CACHE_HOME"))
                qputenv(key.toLocal8Bit().constData(), env.value(key).toLocal8Bit());
        }
        BridgeChild::setExecutablePathOverride(QStringLiteral(BRIDGE_PROGRAM));
    }
    void cleanup()
    {
        BridgeChild::setExecutablePathOverride(QString());
        m_service = BridgeService();
    }

    void signInWithCodeStopStartAndDelete()
    {
        BridgeFixture f;
        TimeScale::setFactor(0.25); // our waits (the 12 s stop) must outlast a loaded machine
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QVERIFY(signInWithCode(f, id));
        QCOMPARE(f.column(id, QStringLiteral("auth_state")).toString(), QStringLiteral("authenticated"));
        QCOMPARE(f.column(id, QStringLiteral("reconnect_attempts")).toInt(), 0);
        QVERIFY(QFile::exists(AccountManager::sessionFileFor(id)));
        const QJsonObject d = f.manager->userConnectionDiagnostics(id);
        QVERIFY(d.value(QStringLiteral("bridge_running")).toBool());
        QCOMPARE(d.value(QStringLiteral("transport_state")).toString(), QStringLiteral("connected"));

        QVERIFY(f.manager->stopUserAccount(id));
        QVERIFY(waitFor(f, id, "configured/offline"));
        QCOMPARE(f.column(id, QStringLiteral("auto_connect")).toInt(), 0);

        // The stored session signs in again without a code.
        QVERIFY(f.manager->startUserAccount(id));
        QVERIFY(waitFor(f, id, "verified/connected"));
        QCOMPARE(eventsOf(f, QStringLiteral("code_required")), 1);

        QVERIFY(f.manager->deleteAccount(id));
        QTRY_COMPARE_WITH_TIMEOUT(
            f.value(QStringLiteral("SELECT count(*) FROM communication_accounts WHERE id=%1").arg(id)).toInt(), 0,
            60000);
        QVERIFY(!QFile::exists(AccountManager::sessionFileFor(id)));
    }

    void twoStepPasswordAsTyped()
    {
        const QString password = QStringLiteral(" s3cret pass ");
        m_service.fake->addUser({QStringLiteral("989121234567"), password, QStringLiteral("cat")});
        BridgeFixture f;
        TimeScale::setFactor(0.25); // our waits (the 12 s stop) must outlast a loaded machine
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QVERIFY(f.manager->startUserAccount(id));
        QTRY_COMPARE_WITH_TIMEOUT(f.column(id, QStringLiteral("auth_step")).toString(), QStringLiteral("password"),
                                  60000);
        QCOMPARE(f.column(id, QStringLiteral("auth_state")).toString(), QStringLiteral("awaiting_2fa"));
        QVERIFY(f.column(id, QStringLiteral("auth_hint")).toString().contains(QStringLiteral("cat")));
        QVERIFY(f.manager->submitUserAccountCode(id, password));
        QTRY_COMPARE_WITH_TIMEOUT(f.column(id, QStringLiteral("auth_step")).toString(), QStringLiteral("code"), 60000);
        QVERIFY(f.manager->submitUserAccountCode(id, QStringLiteral("12345")));
        QVERIFY(waitFor(f, id, "verified/connected"));
        bool passwordSeen = false;
        for (const auto &request : m_service.fake->requests(QStringLiteral("sendCode")))
            passwordSeen = passwordSeen || request.input.value(QStringLiteral("pass_key")).toString() == password;
        QVERIFY(passwordSeen);
    }

    void restoreAtStartUp()
    {
        BridgeFixture f;
        TimeScale::setFactor(0.25); // our waits (the 12 s stop) must outlast a loaded machine
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QVERIFY(signInWithCode(f, id));
        f.close(); // ends the bridge program with the registry
        QVERIFY(f.open());
        f.manager->setBridgeLink(&f.manager->personalBridge());
        QVERIFY(waitFor(f, id, "verified/connected"));
        QCOMPARE(eventsOf(f, QStringLiteral("code_required")), 1);
        QCOMPARE(f.logged(QStringLiteral("PROCESS_STARTED")).size(), 2);
    }

    void bridgeThatDiesIsReplaced()
    {
        BridgeFixture f;
        TimeScale::setFactor(0.25); // our waits (the 12 s stop) must outlast a loaded machine
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QVERIFY(signInWithCode(f, id));
        const qint64 pid = f.bridgeSide().child().processId();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!f.logged(QStringLiteral("RECONNECT_SCHEDULED")).isEmpty(), 60000);
        QVERIFY(f.logged(QStringLiteral("RECONNECT_SCHEDULED"))
                    .first()
                    .contains(QStringLiteral("attempt=1 delayMs=2000 ")));
        QVERIFY(waitFor(f, id, "verified/connected"));
        QCOMPARE(f.column(id, QStringLiteral("reconnect_attempts")).toInt(), 0);
        QVERIFY(f.bridgeSide().child().processId() != pid);
        QCOMPARE(f.logged(QStringLiteral("PROCESS_STARTED")).size(), 2);
        QCOMPARE(eventsOf(f, QStringLiteral("code_required")), 1);
    }

    void noNetworkAtStartKeepsAutoConnect()
    {
        for (const QString &host : {Fake::primaryHost, Fake::fallbackHost})
            m_service.fake->setProxyMode(host, ConnectProxy::Mode::Refuse);
        BridgeFixture f;
        TimeScale::setFactor(0.25); // our waits (the 12 s stop) must outlast a loaded machine
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QVERIFY(f.manager->startUserAccount(id));
        QTRY_VERIFY_WITH_TIMEOUT(eventsOf(f, QStringLiteral("login_error")) >= 1, 60000);
        QCOMPARE(f.column(id, QStringLiteral("auto_connect")).toInt(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!f.logged(QStringLiteral("RECONNECT_SCHEDULED")).isEmpty(), 60000);
        // The network comes back: the next attempt signs in.
        for (const QString &host : {Fake::primaryHost, Fake::fallbackHost})
            m_service.fake->setProxyMode(host, ConnectProxy::Mode::Forward);
        QTRY_COMPARE_WITH_TIMEOUT(f.column(id, QStringLiteral("auth_step")).toString(), QStringLiteral("code"), 60000);
        QVERIFY(f.manager->stopUserAccount(id));
    }
};

QTEST_GUILESS_MAIN(TestPersonalSessionsBridge)
#include "tst_personalsessionsbridge.moc"
