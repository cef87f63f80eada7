/*
 * Runs the account manager against a child process whose answers the test scripts. A test opens a
 * BridgeFixture, starts an account, reads the command that reached the fake through m_fake and
 * sends events back; the outcome is then checked in the database columns, the log lines and the
 * manager's signals. The fake server has to be listening, and its program set as the bridge
 * executable, before an account is started. Answers travel through another process, so checks on
 * their effects wait, unless an earlier wait already proves that the line was handled.
 */
#include "accounts/bridgechild.h"
#include "base/clock.h"
#include "bridgefixture.h"
#include "fakebridge.h"

#include <QtTest>
#include <sys/stat.h>

// The supervision of a real child process: the fake bridge program, whose every output line
// the test writes, stands in for the bridge where the real one cannot be made to fail.
class TestBridgeSupervision : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeBridgeServer> m_fake;

    // Joins the four state columns into one string inside the query, so a single comparison covers
    // them all, as in "checking/unknown/connecting/online". In SQL a NULL in one column makes the
    // whole result NULL, which reads here as an empty string.
    static QString states(BridgeFixture &f, qint64 id)
    {
        return f
            .column(id, QStringLiteral("status || '/' || auth_state || '/' || transport_state || '/' || desired_state"))
            .toString();
    }
    // The keys are taken by value and filled up here. An "event" or "accountId" already among them
    // is replaced by the arguments.
    QJsonObject event(const QString &name, qint64 id, QJsonObject keys = {})
    {
        keys.insert(QStringLiteral("event"), name);
        keys.insert(QStringLiteral("accountId"), id);
        return keys;
    }
    // Starts the account in the fake and answers its sign-in up to a stable connection.
    bool signIn(BridgeFixture &f, qint64 id)
    {
        if (!f.manager->startUserAccount(id))
            return false;
        // Successive waits for the same name hand out successive commands, so with two accounts
        // signed in one after the other this has to be the start of this id. A timeout gives an
        // object without accountId, which fails the comparison as well.
        const QJsonObject start = m_fake->waitForCommand(QStringLiteral("start"));
        if (start.value(QStringLiteral("accountId")).toInteger() != id)
            return false;
        m_fake->send(event(QStringLiteral("login_started"), id));
        m_fake->send(event(QStringLiteral("login_success"), id));
        m_fake->send(event(QStringLiteral("connection_stable"), id));
        // The three events come back through the child's output, so the row changes only while the
        // event loop runs. It is connection_stable that brings "connected"; after login_success
        // the transport still reads "connecting".
        return QTest::qWaitFor(
            [&] { return f.column(id, QStringLiteral("transport_state")).toString() == "connected"; }, 20000);
    }
    // Events of the spy other than the pongs that answer the watchdog.
    static QStringList named(const QSignalSpy &spy)
    {
        QStringList out;
        for (const QList<QVariant> &args : spy) {
            // Argument 1 of userAccountEvent is the event's name and argument 2 its JSON object.
            // Pongs arrive at moments the test does not control and would break comparisons of
            // exact lists.
            if (args.at(1).toString() != QLatin1String("pong"))
                out << args.at(1).toString();
        }
        return out;
    }
    qint64 addAccount(BridgeFixture &f, const QString &phone)
    {
        // A result without an id reads as 0, which the callers reject with QVERIFY.
        return f.manager->saveUserAccount(QStringLiteral("acc"), phone).value(QStringLiteral("id")).toInteger();
    }

private slots:
    void init()
    {
        // Qt Test calls this before every test function and every data row, so connection and
        // command counts start from zero each time.
        m_fake = std::make_unique<FakeBridgeServer>();
        QVERIFY(m_fake->isListening());
        // The override is static and outlives any one fixture, so it is set before a manager can
        // start a child and taken back in cleanup().
        BridgeChild::setExecutablePathOverride(FakeBridgeServer::program());
    }
    void cleanup()
    {
        // The fixture is a local of the test function and is already destroyed here, so the server
        // outlives the manager and the child that talk to it.
        m_fake.reset();
        BridgeChild::setExecutablePathOverride(QString());
    }

    void commandsAndShutdown()
    {
        QString logFile;
        {
            BridgeFixture f;
            const qint64 id = f.openWithAccount();
            QVERIFY(id);
            // The path is taken while the registry is open, because the file is read again after
            // f.close().
            logFile = f.bridgeSide().log().filePath();
            QVERIFY(f.manager->userBridgeAvailable());
            QVERIFY(f.manager->startUserAccount(id));
            QVERIFY(m_fake->waitForConnections(1));
            const QJsonObject start = m_fake->waitForCommand(QStringLiteral("start"));
            QCOMPARE(start.value(QStringLiteral("accountId")).toInteger(), id);
            QCOMPARE(start.value(QStringLiteral("phone")).toString(), BridgeFixture::kPhone);
            QVERIFY(start.value(QStringLiteral("sessionPath"))
                        .toString()
                        .endsWith(QStringLiteral("sessions/rubika_user_%1.json").arg(id)));
            // The child receives just a file path, so the folder around it has to exist by the
            // time the command is sent.
            QVERIFY(QFileInfo(QFileInfo(start.value(QStringLiteral("sessionPath")).toString()).path()).isDir());
            QCOMPARE(start.value(QStringLiteral("sessionPassphrase")).toString().size(), 64);
            // The child has been asked but has not answered: the wish is already "online" while
            // the sign-in is unknown and the transport is connecting.
            QCOMPARE(states(f, id), QStringLiteral("checking/unknown/connecting/online"));
            // Starting an account also stores that it should come back by itself;
            // restoreAtStartUp() relies on this column.
            QCOMPARE(f.column(id, QStringLiteral("auto_connect")).toInt(), 1);
            QCOMPARE(f.logged(QStringLiteral("PROCESS_STARTED")).size(), 1);
            // The phone and the passphrase never reach the log.
            for (const QString &line : f.logLines()) {
                // Searching for the ten digits without a prefix also finds the number written with
                // +98 or with a leading 0.
                QVERIFY(!line.contains(QStringLiteral("9121234567")));
                QVERIFY(!line.contains(start.value(QStringLiteral("sessionPassphrase")).toString()));
            }
            // A second start while the first is pending changes nothing.
            QVERIFY(!f.manager->startUserAccount(id));
            QVERIFY(f.logged(QStringLiteral("COMMAND_REJECTED"))
                        .contains(QStringLiteral("accountId=%1 command=start reason=start_already_pending").arg(id)));
            // The registry going away shuts the child down.
            f.close();
            // There is no wait after the close, so the shutdown line must be in the file by the
            // time close() returns. Its accountId=0 marks a command for the whole process and not
            // for one account.
            QFile file(logFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains("[COMMAND_SENT] accountId=0 command=shutdown bytes=23\n"));
        }
    }

    void signInWithCodeThroughTheFake_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // empty: refused
        // A code is trimmed and its digits are turned into ASCII, so " ۱۲۳۴۵ " is sent as "12345".
        QTest::newRow("code in persian digits") << "Code: " << QStringLiteral(" ۱۲۳۴۵ ") << "12345";
        QTest::newRow("code in arabic-indic digits") << "Code: " << QStringLiteral("١٢٣٤٥") << "12345";
        // Trimming leaves nothing of the three spaces, so this is refused like an empty input.
        QTest::newRow("code of spaces") << "Code: "
                                        << "   "
                                        << "";
        // 33 characters are too many for a code, while the 40 characters of the long password
        // below are accepted: the length limit belongs to codes.
        QTest::newRow("code too long") << "Code: " << QString(33, QLatin1Char('1')) << "";
        // A password must reach the bridge unchanged. The outer spaces and the Persian digit,
        // which would be altered in a code, are part of the secret.
        QTest::newRow("password as typed")
            << "Password (hint: cat)" << QStringLiteral(" p ۱ss ") << QStringLiteral(" p ۱ss ");
        QTest::newRow("long password") << "Password" << QString(40, QLatin1Char('x')) << QString(40, QLatin1Char('x'));
        QTest::newRow("empty password") << "Password"
                                        << ""
                                        << "";
    }
    void signInWithCodeThroughTheFake()
    {
        QFETCH(QString, hint);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QVERIFY(f.manager->startUserAccount(id));
        QVERIFY(!m_fake->waitForCommand(QStringLiteral("start")).isEmpty());
        m_fake->send(event(QStringLiteral("login_started"), id));
        m_fake->send(event(QStringLiteral("code_required"), id, {{QStringLiteral("hint"), hint}}));
        // The hint reaches the manager through the child, and it decides whether the input is
        // treated as a code or as a password, so the submission has to wait for this status.
        QTRY_COMPARE(f.column(id, QStringLiteral("status")).toString(), QStringLiteral("awaiting_code"));
        // Created after the wait, so login_started and code_required are not in the list and a
        // refusal shows as exactly one "error".
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        QCOMPARE(f.manager->submitUserAccountCode(id, typed), !sent.isEmpty());
        if (sent.isEmpty()) {
            // A refusal is decided before anything goes to the child, so the error event is
            // already there when the call returns.
            QCOMPARE(named(events), QStringList{QStringLiteral("error")});
            QCOMPARE(events.last().at(2).value<QJsonObject>().value(QStringLiteral("message")).toString(),
                     QStringLiteral("کد تأیید یا رمز دومرحله\u200cای معتبر وارد کنید."));
            return;
        }
        QCOMPARE(m_fake->waitForCommand(QStringLiteral("submit_code")).value(QStringLiteral("code")).toString(), sent);
        m_fake->send(event(QStringLiteral("code_submitted"), id));
        m_fake->send(event(QStringLiteral("login_success"), id));
        // login_success settles the sign-in alone. The transport stays "connecting" because no
        // connection_stable was sent.
        QTRY_COMPARE(states(f, id), QStringLiteral("verified/authenticated/connecting/online"));
    }

    void exitWithASendAndAStopPending()
    {
        BridgeFixture f;
        // At 0.25 the 12 s wait lasts 3 s. At the 0.01 set at the end of this test it would last
        // 120 ms, and the stop could time out before the crash is seen.
        TimeScale::setFactor(0.25); // the 12 s stop wait must outlast the way to the crash
        const qint64 kept = f.openWithAccount();
        const qint64 stopping = addAccount(f, QStringLiteral("+989351112233"));
        QVERIFY(kept && stopping);
        QVERIFY(signIn(f, kept));
        QVERIFY(signIn(f, stopping));

        // The request is registered without a command being sent, so it is open when the child
        // dies and its answer can be sent by hand later.
        const QString history =
            f.bridgeSide().registerPendingRequest(kept, QStringLiteral("history"), QStringLiteral("g0chat"));
        const QString send = f.bridgeSide().registerPendingRequest(stopping, QStringLiteral("send_text"));
        // The outbox row carries the same request id as the pending send. That id is what later
        // ties the acknowledgement to the row.
        QVERIFY(f.execute({QStringLiteral("INSERT INTO personal_outbox(account_id, chat_id, request_id, kind, status) "
                                          "VALUES(%1, 'u0peer', '%2', 'text', 'pending')")
                               .arg(stopping)
                               .arg(send)}));
        // The fake does not answer this stop, so the account remains in "stopping" until the crash
        // ends the wait.
        QVERIFY(f.manager->stopUserAccount(stopping));
        QCOMPARE(m_fake->waitForCommand(QStringLiteral("stop")).value(QStringLiteral("accountId")).toInteger(),
                 stopping);
        QCOMPARE(f.column(stopping, QStringLiteral("status")).toString(), QStringLiteral("stopping"));

        QSignalSpy toasts(f.manager.get(), &AccountManager::toast);
        m_fake->crash();
        QTRY_VERIFY_WITH_TIMEOUT(!f.logged(QStringLiteral("PROCESS_EXIT")).isEmpty(), 20000);
        // exitStatus=1 is QProcess::CrashExit; a child that ends by itself gives 0, whatever its
        // exit code.
        QVERIFY(f.logged(QStringLiteral("PROCESS_EXIT")).first().endsWith(QStringLiteral("exitStatus=1")));
        // The stop counts as done; the account kept online reconnects after 2 s in a new process.
        QCOMPARE(f.column(stopping, QStringLiteral("status")).toString(), QStringLiteral("configured"));
        // With auto_connect cleared, the stopped account is not brought back with the new process.
        QCOMPARE(f.column(stopping, QStringLiteral("auto_connect")).toInt(), 0);
        // Comparing the whole list also proves that no reconnection was scheduled for the stopping
        // account.
        QCOMPARE(
            f.logged(QStringLiteral("RECONNECT_SCHEDULED")),
            QStringList{QStringLiteral("accountId=%1 attempt=1 delayMs=2000 generation=2 reason=bridge process exited")
                            .arg(kept)});
        QCOMPARE(f.column(kept, QStringLiteral("status")).toString(), QStringLiteral("reconnecting"));
        // The old request is still known after the exit, so its late answer can be recognised as
        // belonging to the earlier session.
        QVERIFY(f.bridgeSide().pendingRequests().contains(history));
        // Connections are counted from the start of the test: the first child and its replacement
        // make two.
        QVERIFY(m_fake->waitForConnections(2));
        QCOMPARE(m_fake->waitForCommand(QStringLiteral("start")).value(QStringLiteral("accountId")).toInteger(), kept);
        QCOMPARE(f.logged(QStringLiteral("RECONNECT_ATTEMPT")).size(), 1);
        QCOMPARE(f.logged(QStringLiteral("PROCESS_STARTED")).size(), 2);

        // A late answer to the old session's request is dropped; the send acknowledgement of a
        // row still waiting in the outbox is settled all the same.
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        // The stale answer goes first. Once the send_success behind it has been seen, this line
        // has been handled too, so the log check below needs no wait.
        m_fake->send(
            event(QStringLiteral("history_result"), kept,
                  {{QStringLiteral("requestId"), history}, {QStringLiteral("chatId"), QStringLiteral("g0chat")}}));
        m_fake->send(event(QStringLiteral("send_success"), stopping, {{QStringLiteral("requestId"), send}}));
        // The list holds the acknowledgement alone: the dropped history_result raised no event.
        QTRY_COMPARE(named(events), QStringList{QStringLiteral("send_success")});
        QCOMPARE(f.logged(QStringLiteral("STALE_RESPONSE_IGNORED")).size(), 1);
        QCOMPARE(f.value(QStringLiteral("SELECT status FROM personal_outbox")).toString(), QStringLiteral("sent"));
        // The value agrees with the two PROCESS_STARTED lines, so the first launch is included in
        // it.
        QCOMPARE(f.manager->userConnectionDiagnostics(kept).value(QStringLiteral("bridge_restart_count")).toInt(), 2);
        TimeScale::setFactor(0.01);
    }

    void garbageAndErrorOutputAreSurvived()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QVERIFY(f.manager->startUserAccount(id));
        QVERIFY(!m_fake->waitForCommand(QStringLiteral("start")).isEmpty());
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        // Must be registered before the output is sent. Qt Test also fails the test if this exact
        // text does not appear, so it checks the redaction of the spaced number as well.
        QTest::ignoreMessage(QtWarningMsg, "[AccountBridge] panic for [REDACTED_PHONE]");
        m_fake->sendStderr("panic for +98 912 345 6789");
        m_fake->sendLine("not json at all");
        // One event split over two writes, then two events in one write.
        m_fake->sendRaw(QByteArray("{\"event\":\"login_started\","));
        // The first write stops inside an object, so the reader has to keep the piece until a
        // newline arrives. This write completes that line and brings a second whole one.
        m_fake->sendRaw(QByteArray("\"accountId\":") + QByteArray::number(id) +
                        "}\n{\"event\":\"code_required\",\"accountId\":" + QByteArray::number(id) + "}\n");
        QTRY_COMPARE(named(events), (QStringList{QStringLiteral("login_started"), QStringLiteral("code_required")}));
        // Standard error is a separate pipe with no fixed order against standard output, so it
        // gets its own wait.
        QTRY_COMPARE(f.logged(QStringLiteral("STDERR")),
                     QStringList{QStringLiteral("accountId=0 panic for [REDACTED_PHONE]")});
        // The bad line was written before the two events and is already handled. A count of one
        // also shows that the split event was not taken for garbage.
        QCOMPARE(f.logged(QStringLiteral("INVALID_BRIDGE_OUTPUT")).size(), 1);
        QVERIFY(f.bridgeSide().child().isRunning());
    }

    // A child that writes a flood of messages and ends: the lines still waiting for their
    // burst when its end is seen are applied before the end is (which schedules the
    // reconnection of the account that was online).
    void linesBeforeAnExitAreAppliedFirst()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QVERIFY(f.manager->startUserAccount(id));
        QVERIFY(!m_fake->waitForCommand(QStringLiteral("start")).isEmpty());
        // More than a burst's lines in every read of the pipe; few enough to keep the log
        // below its rotation.
        constexpr int kMessages = 1000;
        // Built whole and sent in one write, so the lines arrive faster than they are applied. The
        // message ids run from 0 to 999 and are all different, so no two messages share a row.
        QByteArray flood;
        for (int i = 0; i < kMessages; ++i)
            flood += QJsonDocument(QJsonObject{{QStringLiteral("event"), QStringLiteral("message")},
                                               {QStringLiteral("accountId"), id},
                                               {QStringLiteral("chatId"), QStringLiteral("u0p")},
                                               {QStringLiteral("messageId"), QString::number(i)},
                                               {QStringLiteral("text"), QStringLiteral("t")}})
                         .toJson(QJsonDocument::Compact) +
                     '\n';
        m_fake->sendRaw(flood);
        // Even a clean exit with code 0 leads to a reconnection, because the account is still
        // wanted online.
        m_fake->exitWith(0);
        QTRY_VERIFY_WITH_TIMEOUT(!f.logged(QStringLiteral("RECONNECT_SCHEDULED")).isEmpty(), 30000);

        const QStringList log = f.logLines();
        qsizetype lastStored = -1;
        qsizetype exitHandled = -1;
        for (qsizetype i = 0; i < log.size(); ++i) {
            // Keeps the last stored message but the first scheduled reconnection, the two
            // positions closest to each other; if these are in order, so are all the others.
            if (log.at(i).contains(QLatin1String(" [MESSAGE_STORED] ")))
                lastStored = i;
            if (exitHandled < 0 && log.at(i).contains(QLatin1String(" [RECONNECT_SCHEDULED] ")))
                exitHandled = i;
        }
        QCOMPARE(f.logged(QStringLiteral("MESSAGE_STORED")).size(), kMessages);
        // Both positions start at -1. The count above rules that out for lastStored, and an
        // exitHandled of -1 would fail this comparison.
        QVERIFY2(lastStored < exitHandled, qPrintable(QStringLiteral("%1 %2").arg(lastStored).arg(exitHandled)));
        QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM personal_messages")).toInt(), kMessages);
        QCOMPARE(f.bridgeSide().queuedBridgeLines(), 0);
    }

    void hungBridgeIsReplaced()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QVERIFY(signIn(f, id));
        // The watchdog has to run from its timer here; healthFollowsThePongs() calls its tick by
        // hand instead.
        f.bridgeSide().startPeriodicTimers();
        // The process stays alive but no longer answers, so no exit is reported by itself and
        // silence is the one sign of trouble.
        m_fake->mute();
        QTRY_VERIFY_WITH_TIMEOUT(!f.logged(QStringLiteral("PROCESS_UNRESPONSIVE")).isEmpty(), 30000);
        QVERIFY(m_fake->waitForConnections(2));
        QCOMPARE(m_fake->waitForCommand(QStringLiteral("start")).value(QStringLiteral("accountId")).toInteger(), id);
        // The hung process is ended and then goes through the same path as one that exited, hence
        // the same reason.
        QVERIFY(f.logged(QStringLiteral("RECONNECT_SCHEDULED"))
                    .first()
                    .endsWith(QStringLiteral("reason=bridge process exited")));
        // The new child answers: it is not ended again.
        m_fake->send(event(QStringLiteral("login_success"), id));
        m_fake->send(event(QStringLiteral("connection_stable"), id));
        QTRY_COMPARE(f.column(id, QStringLiteral("transport_state")).toString(), QStringLiteral("connected"));
        QCOMPARE(f.logged(QStringLiteral("PROCESS_UNRESPONSIVE")).size(), 1);
    }

    void healthFollowsThePongs()
    {
        BridgeFixture f;
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QVERIFY(signIn(f, id));
        // No pong yet, one too old, one from the future: all read degraded.
        BridgeChild &child = f.bridgeSide().child();
        // A null time stands for no pong. The other two lie 31 s in the past and 60 s in the
        // future, so a pong counts only within a window that ends at the present.
        for (const QDateTime &pong :
             {QDateTime(), QDateTime::currentDateTimeUtc().addSecs(-31), QDateTime::currentDateTimeUtc().addSecs(60)}) {
            child.recordPong(pong);
            const QJsonObject d = f.manager->userConnectionDiagnostics(id);
            QCOMPARE(d.value(QStringLiteral("bridge_health")).toString(), QStringLiteral("degraded"));
            QCOMPARE(d.value(QStringLiteral("connection_health")).toString(), QStringLiteral("degraded"));
        }
        // The loop leaves a valid time behind, with which the wait below would pass at once.
        // Clearing it makes a valid time proof of a new pong.
        child.recordPong(QDateTime());
        f.bridgeSide().bridgeWatchdogTick(); // asks for a pong
        QTRY_VERIFY(child.lastPongAt().isValid());
        QJsonObject d = f.manager->userConnectionDiagnostics(id);
        QCOMPARE(d.value(QStringLiteral("bridge_health")).toString(), QStringLiteral("healthy"));
        QCOMPARE(d.value(QStringLiteral("connection_health")).toString(), QStringLiteral("healthy"));
        QVERIFY(!d.value(QStringLiteral("bridge_last_pong_at")).toString().isEmpty());
        // Nothing heard for more than 180 s: degraded although the bridge answers.
        f.clock.advanceSecs(181);
        d = f.manager->userConnectionDiagnostics(id);
        QCOMPARE(d.value(QStringLiteral("connection_health")).toString(), QStringLiteral("degraded"));
    }

    void deletionWaitingForTheStop_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("stopped arrives") << "stopped";
        QTest::newRow("bridge exits") << "exit";
        QTest::newRow("stop times out") << "timeout";
    }
    void deletionWaitingForTheStop()
    {
        QFETCH(QString, ending);
        BridgeFixture f;
        TimeScale::setFactor(0.25); // the stop wait must outlast the way to its answer
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        QVERIFY(signIn(f, id));
        QSignalSpy toasts(f.manager.get(), &AccountManager::toast);
        // A true result means that the deletion was accepted, not that it is done. The account is
        // marked, and its row goes once the stop has ended.
        QVERIFY(f.manager->deleteAccount(id));
        QVERIFY(!m_fake->waitForCommand(QStringLiteral("stop")).isEmpty());
        QVERIFY(f.manager->isMarkedForDeletion(id));
        if (ending == QLatin1String("stopped")) {
            m_fake->send(event(QStringLiteral("stopped"), id));
        } else if (ending == QLatin1String("exit")) {
            m_fake->exitWith(0);
        }
        // A confirmed stop and the end of the process both prove that the session is over, so the
        // deletion goes on. After a timeout that is not known, and the row is kept.
        const bool deleted = ending != QLatin1String("timeout");
        // The mark is cleared in all three cases, also when the deletion is given up.
        QTRY_VERIFY_WITH_TIMEOUT(!f.manager->isMarkedForDeletion(id), 20000);
        QTRY_COMPARE(f.value(QStringLiteral("SELECT count(*) FROM communication_accounts WHERE id=%1").arg(id)).toInt(),
                     deleted ? 0 : 1);
        if (deleted) {
            QVERIFY(toasts.count() >= 2);
            QCOMPARE(toasts.last().at(1).toString(), QStringLiteral("success"));
            return;
        }
        QCOMPARE(f.column(id, QStringLiteral("status")).toString(), QStringLiteral("error"));
        QCOMPARE(toasts.last().at(1).toString(), QStringLiteral("error"));
        // The stop's late confirmation, or a later stop, no longer deletes the account.
        m_fake->send(event(QStringLiteral("stopped"), id));
        // The change from "error" to "configured" shows that the late event has been handled, so
        // the count after it would reveal a deletion caused by it.
        QTRY_COMPARE(f.column(id, QStringLiteral("status")).toString(), QStringLiteral("configured"));
        QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM communication_accounts WHERE id=%1").arg(id)).toInt(), 1);
    }

    void sessionsFolderIsTheOwnersAlone_data()
    {
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("made by the first start") << false;
        QTest::newRow("left open by an older run") << true;
    }

    // Every session file holds an account's phone number: the folder is closed to other users
    // when it is made and, when an older run left it open, at the next start.
    void sessionsFolderIsTheOwnersAlone()
    {
        QFETCH(bool, leftOpen);
        constexpr QFileDevice::Permissions ownerFolder =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        BridgeFixture f;
        const QString folder = f.env.appDataDir() + QStringLiteral("/sessions");
        if (leftOpen) {
            QVERIFY(QDir().mkpath(folder));
            // The owner's rights plus read and enter for everyone else make 0755. They are set
            // explicitly because the mode given by mkpath depends on the umask.
            QVERIFY(QFile::setPermissions(folder, ownerFolder | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                      QFileDevice::ReadOther | QFileDevice::ExeOther));
        }
        const qint64 id = f.openWithAccount();
        QVERIFY(id);
        const auto mode = [&folder] {
            struct stat status
            {
            };
            // The mask keeps the nine permission bits and drops the file type. A missing folder
            // gives -1, which cannot be mistaken for 0700.
            return ::stat(QFile::encodeName(folder).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
        };
        // A folder that was left open is already closed once the registry has been opened, before
        // any account is started.
        if (leftOpen)
            QCOMPARE(mode(), 0700);
        QVERIFY(f.manager->startUserAccount(id));
        const QJsonObject start = m_fake->waitForCommand(QStringLiteral("start"));
        // Ties the folder being measured to the one the child is really told to use.
        QCOMPARE(QFileInfo(start.value(QStringLiteral("sessionPath")).toString()).absolutePath(),
                 QFileInfo(folder).absoluteFilePath());
        QCOMPARE(mode(), 0700);
    }

    void restoreAtStartUp()
    {
        BridgeFixture f;
        const qint64 first = f.openWithAccount();
        const qint64 second = addAccount(f, QStringLiteral("+989351112233"));
        const qint64 third = addAccount(f, QStringLiteral("+989361112233"));
        QVERIFY(first && second && third);
        // Written straight to the table, so no child runs before the reopening. The ids are listed
        // in reverse to show that the starts do not follow this order.
        QVERIFY(f.execute({QStringLiteral("UPDATE communication_accounts SET auto_connect=1 WHERE id IN (%1, %2)")
                               .arg(third)
                               .arg(first)}));
        // Closing and opening the same fixture plays a restart of the program on the existing
        // database.
        f.close();
        QVERIFY(f.open());
        // No account is started by hand after this; the two start commands come from the restore
        // alone.
        f.manager->setBridgeLink(&f.manager->personalBridge());
        const QJsonObject a = m_fake->waitForCommand(QStringLiteral("start"));
        const QJsonObject b = m_fake->waitForCommand(QStringLiteral("start"));
        QCOMPARE(a.value(QStringLiteral("accountId")).toInteger(), first);
        QCOMPARE(b.value(QStringLiteral("accountId")).toInteger(), third);
        // Counts commands already taken by the waits as well, so a start for the second account
        // would show up as a third.
        QCOMPARE(m_fake->commandNames().count(QStringLiteral("start")), 2);
        // Both accounts share one child process.
        QCOMPARE(m_fake->connections(), 1);
    }
};

// Provides a QCoreApplication, whose event loop the process and signal handling need, without a
// display. The moc output is included after it because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestBridgeSupervision)
#include "tst_bridgesupervision.moc"
