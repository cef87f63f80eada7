// Sign-in through the bridge program against the fake user-account service: the child process
// reaches the fake by host name through its CONNECT proxy and trusts its throwaway CA.
#include "bridgeprocess.h"
#include "bridgeservice.h"

#include <QtTest>

using Fake = FakeUserAccountService;

namespace {
const QString phone = QStringLiteral("989121234567");
} // namespace

class TestBridgeSignIn : public QObject
{
    Q_OBJECT
private:
    BridgeService m_service;
    FakeUserAccountService *m_fake = nullptr;

    QProcessEnvironment environment() const { return m_service.environment(); }

    QJsonObject startCommand(qint64 accountId) const
    {
        return {{"command", "start"},
                {"accountId", accountId},
                {"phone", phone},
                {"sessionPath", m_service.path(QStringLiteral("sessions/deep/rubika_user_%1.json").arg(accountId))},
                {"sessionPassphrase", QString(64, 'a')}};
    }

    static void expect(const QJsonObject &e, const QString &event, qint64 accountId = 1)
    {
        QVERIFY2(
            e.value("event").toString() == event,
            qPrintable(QStringLiteral("expected %1, got %2").arg(event, QString::fromUtf8(QJsonDocument(e).toJson()))));
        QCOMPARE(e.value("accountId").toInteger(), accountId);
    }

private slots:
    void init()
    {
        QVERIFY(m_service.setUp());
        m_fake = m_service.fake.get();
    }

    void signInWithCodeThenStop()
    {
        BridgeProcess b(environment());
        b.send({{"command", "submit_code"}, {"accountId", 1}, {"code", "1"}});
        QCOMPARE(b.next().value("message").toString(), QStringLiteral("فرآیند ورود فعال نیست."));

        b.send(startCommand(1));
        QJsonObject e = b.next();
        expect(e, "login_started");
        QCOMPARE(e.value("phone").toString(), phone);
        e = b.next();
        expect(e, "code_required");
        QCOMPARE(e.value("hint").toString(), QStringLiteral("Code: "));

        b.send(startCommand(1));
        e = b.next();
        expect(e, "already_connected");
        QCOMPARE(e.value("status").toString(), QStringLiteral("awaiting_code"));
        QCOMPARE(e.value("awaitingCode").toBool(), true);
        QCOMPARE(e.value("started").toBool(), false);

        b.send({{"command", "send_text"}, {"accountId", 1}, {"target", "g1"}, {"text", "hi"}, {"requestId", "r-1"}});
        e = b.next();
        expect(e, "send_error");
        QCOMPARE(e.value("message").toString(), QStringLiteral("ورود حساب هنوز تکمیل نشده است."));
        QCOMPARE(e.value("requestId").toString(), QStringLiteral("r-1"));

        b.send({{"command", "submit_code"}, {"accountId", 1}, {"code", "12345"}});
        expect(b.next(), "code_submitted");
        e = b.next();
        expect(e, "login_success");
        QCOMPARE(e.value("guid").toString(), QStringLiteral("u0") + phone);
        QCOMPARE(e.value("phone").toString(), phone);
        e = b.next();
        expect(e, "connection_stable");
        QCOMPARE(e.value("guid").toString(), QStringLiteral("u0") + phone);

        // The folder of the session path was made owner-only; the sealed file lies beside it.
        const QFileInfo folder(m_service.path("sessions/deep"));
        QCOMPARE(folder.permissions() & 0x0077, QFileDevice::Permissions());
        QVERIFY(QFile::exists(m_service.path("sessions/deep/rubika_user_1.json.bin")));

        b.send({{"command", "send_text"}, {"accountId", 1}, {"target", " "}, {"text", "hi"}, {"requestId", "r-2"}});
        e = b.next();
        expect(e, "send_error");
        QCOMPARE(e.value("message").toString(), QStringLiteral("مقصد و متن پیام الزامی است."));

        b.send({{"command", "submit_code"}, {"accountId", 1}, {"code", "12345"}});
        QCOMPARE(b.next().value("message").toString(), QStringLiteral("در حال حاضر درخواست کد جدیدی وجود ندارد."));

        b.send(startCommand(1));
        e = b.next();
        expect(e, "already_connected");
        QCOMPARE(e.value("status").toString(), QStringLiteral("verified"));

        b.send({{"command", "stop"}, {"accountId", 1}});
        expect(b.next(), "stopped");
        b.send({{"command", "ping"}});
        expect(b.next(), "pong", 0);
        QVERIFY(b.allLinesWereJson());
    }

    // Each hand-over is told before the sign-in can answer it: a wrong password is asked for
    // again at once, and a desktop program that read that prompt before the hand-over would take
    // the account for one being checked while the sign-in waits.
    void twoStepPasswordHandOverComesBeforeTheNextPrompt()
    {
        Fake::User user;
        user.phone = phone;
        user.password = QStringLiteral("pass word");
        user.hint = QStringLiteral("گربه");
        m_fake->addUser(user);
        BridgeProcess b(environment());
        b.send(startCommand(4));
        expect(b.next(), "login_started", 4);
        const QStringList typedPasswords{"wrong", "wrong again", "still wrong", "pass word"};
        for (const QString &typed : typedPasswords) {
            const QJsonObject prompt = b.next();
            expect(prompt, "code_required", 4);
            QCOMPARE(prompt.value("step").toString(), QStringLiteral("password"));
            QCOMPARE(prompt.value("passwordHint").toString(), user.hint);
            b.send({{"command", "submit_code"}, {"accountId", 4}, {"code", typed}});
            expect(b.next(), "code_submitted", 4);
            if (QTest::currentTestFailed())
                return;
        }
        const QJsonObject prompt = b.next();
        expect(prompt, "code_required", 4);
        QCOMPARE(prompt.value("step").toString(), QStringLiteral("code"));
        b.send({{"command", "submit_code"}, {"accountId", 4}, {"code", user.code}});
        expect(b.next(), "code_submitted", 4);
        expect(b.next(), "login_success", 4);
        b.send({{"command", "stop"}, {"accountId", 4}});
        expect(b.waitFor("stopped"), "stopped", 4); // a connection_stable may come first
    }

    void submitCodeBeforeTheSignInAsks()
    {
        // Discovery hangs, so the sign-in never reaches its prompt while the test asks.
        m_fake->scriptHttp(Fake::primaryHost, {Fake::Canned{200, {}, {}, true}});
        BridgeProcess b(environment());
        b.send(startCommand(2));
        expect(b.next(), "login_started", 2);
        b.send({{"command", "submit_code"}, {"accountId", 2}, {"code", "12345"}});
        const QJsonObject e = b.next();
        expect(e, "error", 2);
        QCOMPARE(
            e.value("message").toString(),
            QStringLiteral(
                "هنوز درخواست کد تأیید یا رمز دومرحله‌ای فعال نشده است."));
        b.send({{"command", "stop"}, {"accountId", 2}});
        expect(b.next(), "stopped", 2); // no login_error after a stop
        b.send({{"command", "ping"}});
        expect(b.next(), "pong", 0);
    }

    void storedSessionSignsInWithoutCode()
    {
        {
            BridgeProcess b(environment());
            b.send(startCommand(1));
            b.waitFor("code_required");
            b.send({{"command", "submit_code"}, {"accountId", 1}, {"code", "12345"}});
            expect(b.waitFor("login_success"), "login_success");
            b.closeInput(); // the end of input stops every account before the program ends
            expect(b.waitFor("stopped"), "stopped");
            QVERIFY(b.waitForExit());
        }
        BridgeProcess b(environment());
        b.send(startCommand(1));
        expect(b.next(), "login_started");
        expect(b.next(), "login_success");
        b.send({{"command", "shutdown"}});
        expect(b.waitFor("stopped"), "stopped"); // a connection_stable may come first
        QVERIFY(b.waitForExit());
    }

    // The bridge ends after its HTTPS work while the threads that did it are still handing back
    // their OpenSSL state, held by the preloaded shim until the process is past its exit
    // handlers: the bridge still ends as it should, with nothing freed twice.
    void endingWhileAThreadHandsBackItsTlsStateIsClean()
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(HELD_THREAD_CLEANUP));
        // A sanitized bridge takes a library ahead of its runtime.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        BridgeProcess b(env, BridgeProcess::ErrorOutput::Captured);
        b.send(startCommand(1));
        b.waitFor("code_required");
        b.send({{"command", "submit_code"}, {"accountId", 1}, {"code", "12345"}});
        expect(b.waitFor("login_success"), "login_success");
        b.closeInput();
        expect(b.waitFor("stopped"), "stopped");
        QVERIFY(b.waitForExit());
        const QByteArray errors = b.errorOutput();
        QVERIFY2(errors.contains("[held thread clean-up] held on thread"), errors.constData());
        QCOMPARE(b.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(b.process().exitCode(), 0);
    }

    void failedSignInIsReportedAndForgotten()
    {
        m_fake->scriptStatuses("sendCode", {"ERROR_GENERIC"});
        BridgeProcess b(environment());
        b.send(startCommand(3));
        expect(b.next(), "login_started", 3);
        const QJsonObject e = b.next();
        expect(e, "login_error", 3);
        QVERIFY(!e.value("message").toString().isEmpty());
        b.send({{"command", "submit_code"}, {"accountId", 3}, {"code", "1"}});
        QCOMPARE(b.next().value("message").toString(), QStringLiteral("فرآیند ورود فعال نیست."));
    }
};

QTEST_GUILESS_MAIN(TestBridgeSignIn)
#include "tst_bridgesignin.moc"
