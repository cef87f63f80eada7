/*
 * Drives the account manager without any child process: a fixture holds the manager and its
 * database, bridge events are pushed in with feed, and the outcome is read back from account
 * columns, log lines and Qt signals. Each test function that needs an account builds its own
 * fixture, so accounts and logs do not carry over between cases. The path override set before the
 * first test is the shared state, and the back-off and refusal cases depend on it. The back-off
 * cases need a running event loop, so they wait with the QTRY macros instead of comparing at once.
 * The last test checks the age calculation alone, with a fixed clock.
 */
#include "accounts/bridgechild.h"
#include "accounts/connectiondiagnostics.h"
#include "bridgefixture.h"

#include <QtTest>

// The session state machine fed with the bridge's session events, the reconnection back-off
// attempt by attempt, and the refusals of a start, without a bridge program: the executable
// is missing here, as it is on a machine where it was never built.
class TestPersonalSessions : public QObject
{
    Q_OBJECT

    static QString states(BridgeFixture &f, qint64 id)
    {
        // Joining the four columns in SQL shows the whole row in one failed comparison. A NULL in
        // one of them makes the whole expression NULL, which reads here as an empty string.
        return f
            .column(id, QStringLiteral("status || '/' || auth_state || '/' || transport_state || '/' || desired_state"))
            .toString();
    }

private slots:
    void initTestCase()
    {
        // The override is static, so setting it once before the first test makes a start fail in
        // each fixture built later. A path that existed would let the refusal and back-off tests
        // launch a program.
        BridgeChild::setExecutablePathOverride(QStringLiteral("/nonexistent/services/tirsana-bridge"));
    }

    // The expected values lean on the markers that transitions() writes first: "before" in a state
    // or "s" in the step means that the event left that column alone. An empty step means that the
    // event cleared it.
    void transitions_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("row"); // status/auth/transport/desired
        QTest::addColumn<QString>("step");
        // Auto-connect starts at 1, so a 0 here marks an event that must switch it off.
        QTest::addColumn<int>("autoConnect");
        QTest::newRow("code required") << "code_required" << QJsonObject{{"hint", "Code: "}}
                                       << "awaiting_code/awaiting_code/connecting/online"
                                       << "code" << 1;
        // Without a hint the step falls back to "code", the same result as a hint that does not
        // mention a password.
        QTest::newRow("code required, no hint")
            << "code_required" << QJsonObject{} << "awaiting_code/awaiting_code/connecting/online"
            << "code" << 1;
        // The word is in capitals inside a longer hint and still selects the password step, so the
        // match must ignore case and position.
        QTest::newRow("password hint") << "code_required" << QJsonObject{{"hint", "Two-step PASSWORD (hint: cat)"}}
                                       << "awaiting_code/awaiting_2fa/connecting/online"
                                       << "password" << 1;
        // The Persian hint has no Latin word to match and carries a zero-width non-joiner, which
        // the recognition has to cope with.
        QTest::newRow("persian password hint") << "code_required" << QJsonObject{{"hint", "رمز دومرحله\u200cای"}}
                                               << "awaiting_code/awaiting_2fa/connecting/online"
                                               << "password" << 1;
        // This event leads to the password step by its name alone, with an empty payload.
        QTest::newRow("two factor") << "two_factor_required" << QJsonObject{}
                                    << "awaiting_code/awaiting_2fa/connecting/online"
                                    << "password" << 1;
        QTest::newRow("code submitted") << "code_submitted" << QJsonObject{}
                                        << "checking/authenticated/connecting/online"
                                        << "" << 1;
        // The auth state goes back to unknown while the step stays "s": the start of a sign-in
        // does not clear a step already stored.
        QTest::newRow("login started") << "login_started" << QJsonObject{} << "checking/unknown/connecting/online"
                                       << "s" << 1;
        QTest::newRow("login success") << "login_success" << QJsonObject{} << "verified/authenticated/connecting/online"
                                       << "" << 1;
        QTest::newRow("connection stable")
            << "connection_stable" << QJsonObject{} << "verified/authenticated/connected/online"
            << "" << 1;
        // A lost connection is recorded in the status and the transport state, while the auth
        // state reads authenticated, so it is kept apart from a failed sign-in.
        QTest::newRow("connection error, not kept online")
            << "connection_error" << QJsonObject{{"message", "eof"}} << "error/authenticated/error/online"
            << "s" << 1;
        // This row and the next feed the same event and end in the same four states. Only the
        // message differs, and it decides about auto-connect: an invalid key switches it off, a
        // code that did not arrive in time leaves it on.
        QTest::newRow("login refused") << "login_error"
                                       << QJsonObject{{"message", "tirsana[auth]: InvalidAuth: invalid auth key"}}
                                       << "error/error/offline/offline"
                                       << "" << 0;
        QTest::newRow("login timed out waiting for the code")
            << "login_error" << QJsonObject{{"message", "مهلت دریافت کد تأیید به پایان رسید"}}
            << "error/error/offline/offline"
            << "" << 1;
        // A plain error touches the status alone; the auth, transport and desired states and the
        // step keep their markers.
        QTest::newRow("error") << "error" << QJsonObject{{"message", "x"}} << "error/before/before/before"
                               << "s" << 1;
        QTest::newRow("session expired") << "session_expired" << QJsonObject{}
                                         << "credential_error/expired/offline/offline"
                                         << "" << 0;
        // The spaces around the message are deliberate: transitions() expects the stored error to
        // be "bad", without them.
        QTest::newRow("credential error")
            << "credential_error" << QJsonObject{{"message", " bad "}} << "credential_error/expired/offline/offline"
            << "" << 0;
        // Auto-connect survives a stop reported by the bridge, unlike a stop requested through the
        // manager, which stopWithoutBridge() expects to switch it off.
        QTest::newRow("stopped") << "stopped" << QJsonObject{} << "configured/unknown/offline/offline"
                                 << "" << 1;
        // The three already_connected rows show how the payload picks the state: a verified status
        // gives a connected row and clears the step, awaitingCode gives awaiting_code, and a
        // status that is not recognised falls back to checking.
        QTest::newRow("already connected, verified")
            << "already_connected" << QJsonObject{{"status", "verified"}, {"started", true}, {"awaitingCode", false}}
            << "verified/authenticated/connected/online"
            << "" << 1;
        QTest::newRow("already connected, awaiting code") << "already_connected" << QJsonObject{{"awaitingCode", true}}
                                                          << "awaiting_code/awaiting_code/connecting/online"
                                                          << "s" << 1;
        QTest::newRow("already connected, checking")
            << "already_connected" << QJsonObject{{"status", "odd"}} << "checking/unknown/connecting/online"
            << "s" << 1;
        // An event that the state machine does not handle changes none of the checked columns, yet
        // transitions() still expects it to be passed on as one signal.
        QTest::newRow("unknown event") << "group_info_result" << QJsonObject{} << "checking/before/before/before"
                                       << "s" << 1;
    }
    void transitions()
    {
        QFETCH(QString, event);
        QFETCH(QJsonObject, payload);
        QFETCH(QString, row);
        QFETCH(QString, step);
        QFETCH(int, autoConnect);
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        // The markers are written straight into the table because they are not real states:
        // whatever is left of them afterwards was not touched by the event. The status starts as a
        // real one, "checking", so an unchanged status cannot be told from one set to checking
        // again.
        QVERIFY(f.execute({QStringLiteral("UPDATE communication_accounts SET status='checking', auth_state='before', "
                                          "transport_state='before', desired_state='before', auth_step='s', "
                                          "auto_connect=1 WHERE id=%1")
                               .arg(id)}));
        // The spy is attached after the account is set up, so the count of one below covers the
        // fed event alone.
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        f.feed(event, id, payload);
        QCOMPARE(states(f, id), row);
        QCOMPARE(f.column(id, QStringLiteral("auth_step")).toString(), step);
        QCOMPARE(f.column(id, QStringLiteral("auto_connect")).toInt(), autoConnect);
        QCOMPARE(events.count(), 1);
        // The third signal argument is the event object itself, and listeners can read the event's
        // name from it.
        QCOMPARE(events.first().at(2).value<QJsonObject>().value(QStringLiteral("event")).toString(), event);
        // The payload of this row is empty, so the text has to come from the manager and not from
        // the bridge.
        if (event == QLatin1String("session_expired"))
            QCOMPARE(f.column(id, QStringLiteral("last_error")).toString(),
                     QStringLiteral("نشست حساب منقضی یا نامعتبر شده است؛ ورود مجدد لازم است."));
        if (event == QLatin1String("credential_error"))
            QCOMPARE(f.column(id, QStringLiteral("last_error")).toString(), QStringLiteral("bad"));
    }

    // A hint of 300 characters is stored as its first 240 at most; the size is compared exactly,
    // so an added ellipsis would have to fit within the 240.
    void longHintIsCut()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        f.feed(QStringLiteral("code_required"), id, {{QStringLiteral("hint"), QString(300, QLatin1Char('h'))}});
        QCOMPARE(f.column(id, QStringLiteral("auth_hint")).toString().size(), 240);
    }

    void alreadyConnectedLogsWhatItSkipped()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        f.feed(QStringLiteral("already_connected"), id, {{QStringLiteral("awaitingCode"), true}});
        // The status is left out of the payload, so the log must show it as missing, started as 0,
        // and the status derived from awaitingCode. Comparing the whole list also proves that the
        // line is written once.
        QCOMPARE(f.logged(QStringLiteral("RECONNECT_SKIPPED")),
                 QStringList{QStringLiteral("accountId=%1 Bridge already has an active runtime; no duplicate start was "
                                            "issued. bridgeStatus=<missing> started=0 awaitingCode=1 "
                                            "effectiveStatus=awaiting_code persisted=1")
                                 .arg(id)});
        // An account that waits for its code still counts as being started.
        QVERIFY(f.manager->userConnectionDiagnostics(id).value(QStringLiteral("start_pending")).toBool());
    }

    void backoffAttemptByAttempt()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QSignalSpy toasts(f.manager.get(), &AccountManager::toast);
        QVERIFY(f.manager->setUserAccountAutoConnect(id, true));
        // No bridge can be started here, so each attempt fails and schedules the next one.
        f.feed(QStringLiteral("connection_error"), id, {{QStringLiteral("message"), QStringLiteral("stream closed")}});
        // Nine lines need eight waits, which by the logged delays add up to 242 s. The limit of 20
        // s therefore holds only because the timers run shorter than the log says: delayMs is the
        // nominal value.
        QTRY_VERIFY_WITH_TIMEOUT(f.logged(QStringLiteral("RECONNECT_SCHEDULED")).size() >= 9, 20000);
        // Switching off ends the chain of attempts before the results are examined.
        QVERIFY(f.manager->setUserAccountAutoConnect(id, false));
        const QStringList lines = f.logged(QStringLiteral("RECONNECT_SCHEDULED"));
        // The delay doubles from 2 s up to 32 s. The sixth would be 64 s and is held at 60 s, as
        // are those after it.
        const int delays[] = {2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000, 60000};
        for (int i = 0; i < 9; ++i) {
            const QString detail = lines.at(i);
            // The attempt number stops at 8, so the ninth line (i = 8) reads attempt=8
            // delayMs=60000. The space after the delay keeps 2000 from matching a longer number.
            QVERIFY2(detail.contains(QStringLiteral("attempt=%1 delayMs=%2 ").arg(qMin(i + 1, 8)).arg(delays[i])),
                     qPrintable(detail));
            // Only the first line carries the message of the fed event; the later ones are
            // scheduled by a start that failed for lack of a bridge.
            QVERIFY(detail.endsWith(i == 0 ? QStringLiteral("reason=stream closed")
                                           : QStringLiteral("reason=bridge unavailable")));
        }
        // The retry notice stays in last_error even after auto-connect is switched off.
        QVERIFY(
            f.column(id, QStringLiteral("last_error")).toString().startsWith(QStringLiteral("تلاش مجدد اتصال در ")));
        // The notice takes milliseconds and shows seconds: 2000 becomes 2.
        QCOMPARE(PersonalSessions::retryNotice(2000), QStringLiteral("تلاش مجدد اتصال در 2 ثانیه..."));
        QCOMPARE(PersonalSessions::retryNotice(60000), QStringLiteral("تلاش مجدد اتصال در 60 ثانیه..."));
        // The first of the nine lines comes from the fed event, the other eight each follow a
        // failed start. One more attempt may have run before the switch-off, hence no exact count.
        QVERIFY(f.logged(QStringLiteral("PROCESS_NOT_FOUND")).size() >= 8);
        QVERIFY(toasts.count() >= 9);
    }

    void stableConnectionResetsTheBackoff()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QVERIFY(f.manager->setUserAccountAutoConnect(id, true));
        f.feed(QStringLiteral("connection_error"), id);
        // Three lines bring the count past the first attempt, so that a reset is visible at all.
        QTRY_VERIFY_WITH_TIMEOUT(f.logged(QStringLiteral("RECONNECT_SCHEDULED")).size() >= 3, 20000);
        f.feed(QStringLiteral("connection_stable"), id);
        QCOMPARE(f.column(id, QStringLiteral("reconnect_attempts")).toInt(), 0);
        QCOMPARE(f.column(id, QStringLiteral("reconnect_next_at")).toString(), QString());
        // The attempt still pending runs and fails; the count starts over from the first.
        const qsizetype before = f.logged(QStringLiteral("RECONNECT_SCHEDULED")).size();
        // The old size is also the index of the first line added after the reset, which is the one
        // that must say attempt=1 again.
        QTRY_VERIFY_WITH_TIMEOUT(f.logged(QStringLiteral("RECONNECT_SCHEDULED")).size() > before, 20000);
        QVERIFY(f.logged(QStringLiteral("RECONNECT_SCHEDULED")).at(before).contains(QStringLiteral("attempt=1 ")));
        QVERIFY(f.manager->setUserAccountAutoConnect(id, false));
    }

    void overtakenReconnectDoesNothing()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        // The second account acts as a clock. Its attempt is scheduled after the first account's
        // and with the same delay, so once it has fired, the first account's has been due as well.
        const qint64 marker = f.manager->saveUserAccount(QStringLiteral("two"), QStringLiteral("+989351112233"))
                                  .value(QStringLiteral("id"))
                                  .toInteger();
        QVERIFY(f.manager->setUserAccountAutoConnect(id, true));
        QVERIFY(f.manager->setUserAccountAutoConnect(marker, true));
        f.feed(QStringLiteral("connection_error"), id);
        f.feed(QStringLiteral("connection_error"), marker);
        // Switched off between scheduling and firing: its attempt finds a newer generation.
        QVERIFY(f.manager->setUserAccountAutoConnect(id, false));
        // Three lines are one for each fed error and one from the second account's failed attempt.
        QTRY_VERIFY_WITH_TIMEOUT(f.logged(QStringLiteral("RECONNECT_SCHEDULED")).size() >= 3, 20000);
        QVERIFY(f.manager->setUserAccountAutoConnect(marker, false));
        int ofFirst = 0;
        for (const QString &line : f.logged(QStringLiteral("RECONNECT_SCHEDULED")))
            ofFirst += line.startsWith(QStringLiteral("accountId=%1 ").arg(id)) ? 1 : 0;
        // The one line is from the fed error; a second would mean that the overtaken attempt had
        // run. The space after the id in the prefix keeps account 1 from matching account 10.
        QCOMPARE(ofFirst, 1);
    }

    void refusedStartLeavesNoStartingState()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        QSignalSpy toasts(f.manager.get(), &AccountManager::toast);
        QVERIFY(!f.manager->userBridgeAvailable());
        QVERIFY(!f.manager->startUserAccount(id));
        // The start fails inside the call itself, so the row must already show the error when it
        // returns, without waiting for an event.
        QCOMPARE(f.column(id, QStringLiteral("status")).toString(), QStringLiteral("error"));
        QVERIFY(f.column(id, QStringLiteral("last_error"))
                    .toString()
                    .startsWith(QStringLiteral("سرویس Tirsana اجرا نشد؛")));
        QCOMPARE(f.column(id, QStringLiteral("transport_state")).toString(), QStringLiteral("error"));
        QVERIFY(f.column(id, QStringLiteral("auth_state")).toString() != QLatin1String("authenticated"));
        QCOMPARE(f.logged(QStringLiteral("START_REJECTED")),
                 QStringList{QStringLiteral("accountId=%1 reason=bridge_start_failed").arg(id)});
        QCOMPARE(f.logged(QStringLiteral("PROCESS_NOT_FOUND")).size(), 1);
        // One failure is reported once each way: a single event whose second argument is the
        // status, and a single toast.
        QCOMPARE(events.count(), 1);
        QCOMPARE(events.first().at(1).toString(), QStringLiteral("error"));
        QCOMPARE(toasts.count(), 1);
        // A second attempt is not held back by the first and reports again.
        QVERIFY(!f.manager->startUserAccount(id));
        QCOMPARE(f.logged(QStringLiteral("PROCESS_NOT_FOUND")).size(), 2);
    }

    void unreadableCredentials()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        // Stored data that cannot be decoded is treated as a lasting fault: the start is refused
        // and auto-connect goes to 0, since a repeated attempt would read the same value.
        QVERIFY(f.execute({QStringLiteral("UPDATE communication_accounts SET encrypted_credentials='garbage', "
                                          "auto_connect=1 WHERE id=%1")
                               .arg(id)}));
        QVERIFY(!f.manager->startUserAccount(id));
        QCOMPARE(states(f, id), QStringLiteral("credential_error/error/offline/offline"));
        QCOMPARE(f.column(id, QStringLiteral("auto_connect")).toInt(), 0);
        QCOMPARE(f.logged(QStringLiteral("CREDENTIALS_READ_FAILED")).size(), 1);
        // The log says only whether the phone and the passphrase are present, not what they are.
        QCOMPARE(f.logged(QStringLiteral("CREDENTIALS_CHECK")),
                 QStringList{QStringLiteral("accountId=%1 phonePresent=false passphrasePresent=false").arg(id)});
    }

    // One start with an unreadable key (or a database that did not answer) is no wrong
    // credential: auto-connect stays on, and once the key is back the start gets past them.
    void credentialsUnreadableThisTimeAreNotWrong()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QVERIFY(f.execute({QStringLiteral("UPDATE communication_accounts SET auto_connect=1 WHERE id=%1").arg(id)}));
        // Kept for the comparison below: a read that fails must leave the stored credentials
        // exactly as they were.
        const QVariant stored = f.column(id, QStringLiteral("encrypted_credentials"));
        // The protection layer now fails while the stored data stays intact, which is what sets
        // this case apart from unreadableCredentials().
        f.protection->failUnprotect = true;
        QVERIFY(!f.manager->startUserAccount(id));
        QCOMPARE(f.column(id, QStringLiteral("status")).toString(), QStringLiteral("error"));
        QVERIFY(f.column(id, QStringLiteral("last_error"))
                    .toString()
                    .startsWith(QStringLiteral("اطلاعات ورود حساب این بار خوانده نشد؛")));
        QCOMPARE(f.column(id, QStringLiteral("auto_connect")).toInt(), 1);
        QCOMPARE(f.column(id, QStringLiteral("encrypted_credentials")), stored);
        QCOMPARE(f.logged(QStringLiteral("START_REJECTED")),
                 QStringList{QStringLiteral("accountId=%1 reason=credentials_unreadable_now").arg(id)});

        // The key is back: the credentials are read, and only the missing bridge stops this start.
        f.protection->failUnprotect = false;
        QVERIFY(!f.manager->startUserAccount(id));
        // The log keeps the lines of the first start, so the last one is taken to judge the
        // second.
        QCOMPARE(f.logged(QStringLiteral("CREDENTIALS_CHECK")).last(),
                 QStringLiteral("accountId=%1 phonePresent=true passphrasePresent=true").arg(id));
        QCOMPARE(f.logged(QStringLiteral("START_REJECTED")).last(),
                 QStringLiteral("accountId=%1 reason=bridge_start_failed").arg(id));
        QCOMPARE(f.column(id, QStringLiteral("auto_connect")).toInt(), 1);
    }

    void stopWithoutBridge()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QVERIFY(f.manager->setUserAccountAutoConnect(id, true));
        // With no bridge to ask, the stop is settled in the database alone and still counts as a
        // success. Auto-connect was switched on just before, so the 0 checked below is the work of
        // this call.
        QVERIFY(f.manager->stopUserAccount(id));
        QCOMPARE(states(f, id), QStringLiteral("configured/unknown/offline/offline"));
        QCOMPARE(f.column(id, QStringLiteral("last_bridge_event")).toString(), QStringLiteral("stop_local_only"));
        QCOMPARE(f.column(id, QStringLiteral("auto_connect")).toInt(), 0);
        QCOMPARE(f.logged(QStringLiteral("STOP_LOCAL_ONLY")).size(), 1);
        // Id 0 and an id without an account are refused instead of being reported as stopped.
        QVERIFY(!f.manager->stopUserAccount(0));
        QVERIFY(!f.manager->stopUserAccount(id + 100));
    }

    void diagnosticsOfAMissingAccount_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("error");
        // Id 0 gets the text for an unavailable database, not the one for an unknown account.
        QTest::newRow("id 0") << qint64(0) << "پایگاه داده در دسترس نیست.";
        QTest::newRow("unknown id") << qint64(99) << "حساب پیدا نشد.";
        // The -1 is a placeholder: the id of the bot account is known only once the test has saved
        // it. The account then exists, but the diagnostics of personal accounts must not find it.
        QTest::newRow("bot account") << qint64(-1) << "حساب پیدا نشد.";
    }
    void diagnosticsOfAMissingAccount()
    {
        QFETCH(qint64, id);
        QFETCH(QString, error);
        BridgeFixture f;
        QVERIFY(f.openWithAccount());
        if (id < 0)
            id = f.manager->saveBotAccount(0, QStringLiteral("bot"), QStringLiteral("123:abc"))
                     .value(QStringLiteral("id"))
                     .toInteger();
        const QJsonObject answer = f.manager->userConnectionDiagnostics(id);
        // The whole object is compared, so a refusal may carry no keys besides ok and error.
        QCOMPARE(answer, (QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}}));
        if (id == 0 || id == 99)
            QVERIFY(f.manager->userConnectionEvents(id).isEmpty());
    }

    void diagnosticsWithoutBridge()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        f.feed(QStringLiteral("connection_stable"), id);
        const QJsonObject d = f.manager->userConnectionDiagnostics(id);
        QCOMPARE(d.value(QStringLiteral("ok")).toBool(), true);
        // The stored transport state stays connected, but with no bridge running both health
        // values must read offline: they do not follow the stored state alone.
        QCOMPARE(d.value(QStringLiteral("transport_state")).toString(), QStringLiteral("connected"));
        QCOMPARE(d.value(QStringLiteral("bridge_running")).toBool(), false);
        QCOMPARE(d.value(QStringLiteral("bridge_health")).toString(), QStringLiteral("offline"));
        QCOMPARE(d.value(QStringLiteral("connection_health")).toString(), QStringLiteral("offline"));
        // Ages are whole seconds, so an event fed a moment ago gives 0, while -1 means that there
        // was none.
        QCOMPARE(d.value(QStringLiteral("last_transport_event_age_sec")).toInteger(), 0);
        QCOMPARE(d.value(QStringLiteral("last_incoming_age_sec")).toInteger(), -1);
        QCOMPARE(d.value(QStringLiteral("bridge_started_at")).toString(), QString());
        // The count pins the shape of the answer; adding or removing a key means changing this
        // number.
        QCOMPARE(d.keys().size(), 31);
        // A second argument of 0 does not mean an empty list: the one stored event is still
        // returned.
        const QJsonArray events = f.manager->userConnectionEvents(id, 0);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().toObject().value(QStringLiteral("event_type")).toString(),
                 QStringLiteral("connection_stable"));
    }

    void secondsSince_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("age");
        // Blank and unreadable texts both give -1, which stays distinct from an age of 0.
        QTest::newRow("empty") << "  " << qint64(-1);
        QTest::newRow("unreadable") << "yesterday" << qint64(-1);
        QTest::newRow("with milliseconds") << "2025-01-01T00:00:00.000Z" << qint64(10);
        QTest::newRow("without milliseconds") << "2025-01-01T00:00:00Z" << qint64(10);
        // This time is 49.1 s after the test's clock. It gives 0 and not a negative age, which
        // could be mistaken for the -1 of a missing time.
        QTest::newRow("ahead of now") << "2025-01-01T00:01:00.000Z" << qint64(0);
    }
    void secondsSince()
    {
        QFETCH(QString, text);
        QFETCH(qint64, age);
        // The clock stands at 10.9 s past midnight, so the expected 10 shows that the fraction is
        // dropped and not rounded up to 11.
        const qint64 now = QDateTime(QDate(2025, 1, 1), QTime(0, 0, 10, 900), Qt::UTC).toMSecsSinceEpoch();
        QCOMPARE(ConnectionDiagnostics::secondsSince(now, text), age);
    }
};

// No GUI application is created, so the tests run without a display. The moc include that follows
// is needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPersonalSessions)
#include "tst_personalsessions.moc"
