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

    // An account signed in on a running bridge, for the cases about the bridge's life: its id
    // (0 on failure) and the bridge's process id.
    static qint64 signedInOnBridge(BridgeFixture &f, qint64 *pid)
    {
        TimeScale::setFactor(0.25); // our waits (the 12 s stop) must outlast a loaded machine
        const qint64 id = f.openWithAccount();
        if (!id || !signInWithCode(f, id))
            return 0;
        *pid = f.bridgeSide().child().processId();
        return *pid > 0 ? id : 0;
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
        qint64 pid = 0;
        const qint64 id = signedInOnBridge(f, &pid);
        QVERIFY(id);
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

    // A bridge that ends by itself, stopping its accounts first (here: a line over its limit
    // reaches it anyway, written straight into its input), is started again with them.
    void bridgeThatEndsByItselfIsRestartedWithItsAccounts()
    {
        BridgeFixture f;
        qint64 pid = 0;
        const qint64 id = signedInOnBridge(f, &pid);
        QVERIFY(id);
        {
            // The bridge's input pipe, opened for writing through the process's own entry.
            QFile input(QStringLiteral("/proc/%1/fd/0").arg(pid));
            QVERIFY2(input.open(QIODevice::WriteOnly | QIODevice::Unbuffered), qPrintable(input.errorString()));
            // The bridge stops reading at its limit and ends: the rest of the write fails.
            const auto previous = std::signal(SIGPIPE, SIG_IGN);
            input.write(QByteArray(3 * 1024 * 1024, 'x') + '\n');
            std::signal(SIGPIPE, previous);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f.logged(QStringLiteral("PROCESS_EXIT")).isEmpty(), 60000);
        QVERIFY(f.logged(QStringLiteral("PROCESS_EXIT")).first().contains(QStringLiteral("exitCode=0")));
        QVERIFY(waitFor(f, id, "verified/connected"));
        QVERIFY(f.bridgeSide().child().processId() != pid);
        QCOMPARE(f.logged(QStringLiteral("PROCESS_STARTED")).size(), 2);
        QCOMPARE(eventsOf(f, QStringLiteral("code_required")), 1);
    }

    void overlongCommandIsRefusedAndTheBridgeKeepsRunning_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("operator's text") << "text";
        QTest::newRow("campaign text") << "campaign";
        QTest::newRow("media caption") << "media";
        QTest::newRow("any command") << "command";
    }

    // One text longer than the bridge reads would end it with every account: it is refused
    // here, before anything is stored, and the bridge and its accounts go on.
    void overlongCommandIsRefusedAndTheBridgeKeepsRunning()
    {
        QFETCH(QString, how);
        m_service.fake->setMethodHandler(QStringLiteral("sendMessage"), [](const Fake::Recorded &r, const QString &) {
            return Fake::answer(
                QStringLiteral("OK"),
                {{QStringLiteral("message_update"),
                  QJsonObject{{QStringLiteral("object_guid"), r.input.value(QStringLiteral("object_guid"))},
                              {QStringLiteral("message_id"), QStringLiteral("900")}}}});
        });
        BridgeFixture f;
        qint64 pid = 0;
        const qint64 id = signedInOnBridge(f, &pid);
        QVERIFY(id);
        const QString chat = QStringLiteral("g0") + QString(32, QLatin1Char('a'));
        QVERIFY(f.execute({QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id, title) "
                                          "VALUES(%1, '%2', 'shop')")
                               .arg(id)
                               .arg(chat)}));

        const QString longText(3 * 1024 * 1024, QLatin1Char('x'));
        const QString tooLong = QStringLiteral("متن پیام بیش از حد بلند است و فرستاده نشد؛ آن را کوتاه کنید یا در چند "
                                               "پیام بفرستید.");
        // A text is held to one message of the service long before the bridge's line.
        const QString longerThanAMessage = QStringLiteral("متن پیام ۳٬۱۴۵٬۷۲۸ نویسه است و در یک پیام جا نمی\u200cشود");
        QSignalSpy toasts(f.manager.get(), &AccountManager::toast);
        if (how == QLatin1String("text")) {
            QVERIFY(!f.manager->sendUserAccountMessage(id, chat, longText));
            QCOMPARE(toasts.count(), 1);
            QVERIFY(toasts.first().at(0).toString().startsWith(longerThanAMessage));
        } else if (how == QLatin1String("campaign")) {
            const QJsonObject answer = f.manager->sendCampaignText(id, chat, longText);
            QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
            QVERIFY(answer.value(QStringLiteral("error")).toString().startsWith(longerThanAMessage));
        } else if (how == QLatin1String("media")) {
            const QString photo = f.env.root() + QStringLiteral("/photo.png");
            QFile out(photo);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QByteArray("\x89PNG\r\n\x1a\n", 8));
            out.close();
            QVERIFY(!f.manager->sendPersonalMedia(id, chat, photo, QStringLiteral("photo"), longText));
            QCOMPARE(toasts.count(), 1);
            QCOMPARE(toasts.first().at(0).toString(), tooLong);
        } else {
            QVERIFY(!f.manager->sendBridgeCommand({{QStringLiteral("command"), QStringLiteral("send_text")},
                                                   {QStringLiteral("accountId"), id},
                                                   {QStringLiteral("target"), chat},
                                                   {QStringLiteral("text"), longText},
                                                   {QStringLiteral("requestId"), QStringLiteral("r-long")}}));
            QCOMPARE(toasts.count(), 1);
            QCOMPARE(toasts.first().at(1).toString(), QStringLiteral("error"));
            QCOMPARE(f.logged(QStringLiteral("COMMAND_TOO_LONG")).size(), 1);
        }
        // Nothing waits for a send that never went out.
        QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM personal_outbox")).toInt(), 0);
        QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM personal_messages WHERE length(text) > 1000")).toInt(),
                 0);
        QCOMPARE(f.manager->personalLastSendRequestId(), QString());

        // The same bridge and account still send.
        QVERIFY(f.manager->sendUserAccountMessage(id, chat, QStringLiteral("سلام")));
        QTRY_COMPARE_WITH_TIMEOUT(f.value(QStringLiteral("SELECT status FROM personal_outbox")).toString(),
                                  QStringLiteral("sent"), 60000);
        QCOMPARE(f.bridgeSide().child().processId(), pid);
        QCOMPARE(states(f, id), QStringLiteral("verified/connected"));
        QVERIFY(f.logged(QStringLiteral("PROCESS_EXIT")).isEmpty());
        QCOMPARE(m_service.fake->requests(QStringLiteral("sendMessage")).size(), 1);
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
