// The queue, the time-out and cancellation of RiriroVez against the fake Bot API server.
#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "botapi/ririrovezresult.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/botapi/logcapture.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// Drives the raw entry enqueueRequest() and checks when a call is sent, kept waiting, refused,
// timed out or cancelled. A fresh server and client are made for each test. Replies marked hold()
// stay on the server until released, which freezes calls in flight while the counts are read.
// Completions collect answer objects whose status tells how a call ended. Refusals and
// cancellations are delivered inside the call that causes them and are compared directly; whatever
// depends on the server or a timer is awaited with the QTRY macros.
const QString kToken = QStringLiteral("bot-token-1");

// Keeps the answers in the order in which they arrive, so a test can check both their number and
// their sequence.
struct Answers
{
    QList<QJsonObject> list;
    // The returned function holds a pointer to this object, so the object must not move or go away
    // while a call made with it can still be answered.
    RiriroVez::Completion handler()
    {
        return [this](const QJsonObject &answer) { list.append(answer); };
    }
    // An answer without a status adds an empty string, which keeps positions equal to those in the
    // list.
    QStringList statuses() const
    {
        QStringList result;
        for (const QJsonObject &answer : list)
            result << answer.value(QStringLiteral("status")).toString();
        return result;
    }
};

QJsonObject numbered(int n)
{
    return {{QStringLiteral("n"), n}};
}

} // namespace

class TestRiriroVezQueue : public QObject
{
    Q_OBJECT

private slots:
    // The override is installed before the client is constructed, and the last check proves that
    // the client took the fake server's address; otherwise the tests would talk to some other
    // host.
    void init()
    {
        server = std::make_unique<FakeBotApiServer>();
        QVERIFY(server->start());
        server->installBaseUrlOverride();
        client = std::make_unique<RiriroVez>();
        QCOMPARE(client->baseUrl(), server->baseUrl());
    }
    // The client goes first, while its server still exists. The time factor is reset here as well
    // because a failed check returns from a test early and would leave its small factor to the
    // next one.
    void cleanup()
    {
        client.reset();
        server.reset();
        TimeScale::setFactor(1.0);
    }

    void emptyTokenIsAnsweredAtOnceAndSendsNothing()
    {
        Answers answers;
        client->enqueueRequest(QStringLiteral("getMe"), {}, answers.handler());
        // No event loop has run since the call, so the completion was invoked inside
        // enqueueRequest().
        QCOMPARE(answers.list.size(), 1);
        QCOMPARE(answers.list[0], BotApiResult::localFailure(BotApiResult::NoToken, QStringLiteral("توکن تنظیم نشده")));

        client->setBotToken(kToken);
        client->enqueueRequest(QStringLiteral("getMe"), {}, answers.handler());
        QTRY_COMPARE(answers.list.size(), 2);
        QCOMPARE(answers.statuses(), QStringList({"NO_TOKEN", "OK"}));
        // Two calls were made but one request arrived: the call without a token never left the
        // client.
        QCOMPARE(server->requestCount(), 1);
    }

    void requestGoesAsJsonPostToTokenAndMethod()
    {
        client->setBotToken(kToken);
        Answers answers;
        client->enqueueRequest(
            QStringLiteral("sendMessage"),
            {{QStringLiteral("chat_id"), QStringLiteral("c1")}, {QStringLiteral("text"), QStringLiteral("12")}},
            answers.handler());
        QTRY_COMPARE(answers.list.size(), 1);
        const FakeBotApiRequest request = server->lastRequest();
        QCOMPARE(request.httpMethod, QByteArray("POST"));
        // The address is the version part, then the token, then the method name, each as one path
        // segment.
        QCOMPARE(request.path, QByteArray("/v3/bot-token-1/sendMessage"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        // The raw path: no digit normalisation on this entry.
        QCOMPARE(request.json.value(QStringLiteral("text")).toString(), QStringLiteral("12"));
        // A line feed in the body shows that the JSON is sent in its indented form; the values
        // themselves contain none.
        QVERIFY(request.body.contains('\n'));
        QCOMPARE(answers.list[0].value(QStringLiteral("status")).toString(), QStringLiteral("OK"));
    }

    void tokenIsOnePathSegment()
    {
        // Unencoded, the slash would split the token into two segments, the question mark would
        // start a query and the hash a fragment, and the method name would be lost from the path.
        // The server must get the whole token back after decoding.
        client->setBotToken(QStringLiteral("a/b?c#d"));
        Answers answers;
        client->enqueueRequest(QStringLiteral("getMe"), {}, answers.handler());
        QTRY_COMPARE(answers.list.size(), 1);
        QCOMPARE(server->lastRequest().token, QStringLiteral("a/b?c#d"));
        QCOMPARE(server->lastRequest().method, QStringLiteral("getMe"));
    }

    void redirectsAreNotFollowed()
    {
        client->setBotToken(kToken);
        // The target lies on the same server, so a followed redirect would show up as a second
        // request.
        server->setReply(QStringLiteral("getMe"),
                         FakeBotApiReply::raw("", 302).withHeader(
                             "Location", (server->baseUrl() + QStringLiteral("/x/getFile")).toUtf8()));
        Answers answers;
        client->enqueueRequest(QStringLiteral("getMe"), {}, answers.handler());
        QTRY_COMPARE(answers.list.size(), 1);
        QCOMPARE(server->requestCount(), 1);
        // The 302 is taken as the final answer; its empty body is no JSON, hence this status and
        // not a network error.
        QCOMPARE(answers.statuses(), QStringList({"INVALID_RESPONSE"}));
    }

    void eightInFlightTheNinthWaits()
    {
        client->setBotToken(kToken);
        server->setReply(QStringLiteral("sendMessage"), FakeBotApiReply::ok().hold());
        Answers answers;
        // Ten calls against a limit of eight: the first eight count as active as soon as they are
        // made, the other two wait.
        for (int i = 0; i < 10; ++i)
            client->enqueueRequest(QStringLiteral("sendMessage"), numbered(i), answers.handler());
        QCOMPARE(client->activeRequestCount(), 8);
        QCOMPARE(client->waitingRequestCount(), 2);
        // Requests reach the server through the event loop, so at least one must have arrived
        // before one can be released.
        QTRY_VERIFY(server->heldCount() > 0);
        server->releaseHeld(1);
        QTRY_COMPARE(answers.list.size(), 1);
        // One answer frees one place and the ninth call takes it at once: still eight active, and
        // one left waiting.
        QCOMPARE(client->activeRequestCount(), 8);
        QCOMPARE(client->waitingRequestCount(), 1);
        // The held reply is cleared before the release. A call that reaches the server later would
        // otherwise be held in its turn, and the count of ten would never be reached.
        server->clearReply(QStringLiteral("sendMessage"));
        server->releaseAllHeld();
        QTRY_COMPARE(answers.list.size(), 10);
        QCOMPARE(client->activeRequestCount(), 0);
        QCOMPARE(server->requestCount(QStringLiteral("sendMessage")), 10);
    }

    void queueRefusesThe257thWaitingCallAndKeepsOrder()
    {
        client->setBotToken(kToken);
        server->setReply(QStringLiteral("sendMessage"), FakeBotApiReply::ok().hold());
        LogCapture logs;
        QList<int> cancelledOrder;
        Answers refused;
        // 264 calls: numbers 0 to 7 go out, 8 to 263 fill the 256 waiting places. Each completion
        // captures its own number, so the order of cancellation can be read afterwards.
        for (int i = 0; i < 8 + 256; ++i)
            client->enqueueRequest(QStringLiteral("sendMessage"), numbered(i),
                                   [&cancelledOrder, i](const QJsonObject &answer) {
                                       if (answer.value(QStringLiteral("status")) == "CANCELLED")
                                           cancelledOrder.append(i);
                                   });
        QCOMPARE(client->waitingRequestCount(), 256);
        // The 265th call is refused on the spot and gets its answer before enqueueRequest()
        // returns.
        client->enqueueRequest(QStringLiteral("sendMessage"), numbered(999), refused.handler());
        QCOMPARE(refused.list.size(), 1);
        QCOMPARE(
            refused.list[0],
            BotApiResult::localFailure(
                BotApiResult::RequestQueueFull,
                QStringLiteral(
                    "صف درخواست‌های ربات پر است؛ لطفاً کمی بعد دوباره تلاش کنید.")));
        QCOMPARE(
            logs.linesContaining(QStringLiteral("[RiriroVez] outbound queue is full; rejecting method: sendMessage"))
                .size(),
            1);
        // The refusal pushes nothing out: the calls already waiting keep their places.
        QCOMPARE(client->waitingRequestCount(), 256);

        client->cancelAllRequests();
        QList<int> expected;
        for (int i = 8; i < 8 + 256; ++i) // the waiting ones first, in their order
            expected << i;
        for (int i = 0; i < 8; ++i)
            expected << i;
        // Expected is 8 to 263 and then 0 to 7. No event loop runs in between, so all 264
        // completions were called within cancelAllRequests().
        QCOMPARE(cancelledOrder, expected);
        QCOMPARE(client->activeRequestCount(), 0);
        QCOMPARE(client->waitingRequestCount(), 0);
    }

    void slowAnswerTimesOut()
    {
        // Shortens the time limit so that the test need not wait for the full one. The error text
        // still names twenty seconds, as it does not follow the scale.
        TimeScale::setFactor(0.005);
        client->setBotToken(kToken);
        server->setReply(QStringLiteral("getMe"), FakeBotApiReply::ok().hold());
        LogCapture logs;
        Answers answers;
        client->enqueueRequest(QStringLiteral("getMe"), {}, answers.handler());
        QTRY_COMPARE(answers.list.size(), 1);
        QCOMPARE(
            answers.list[0],
            BotApiResult::localFailure(
                BotApiResult::NetworkTimeout,
                QStringLiteral(
                    "مهلت پاسخ‌گویی درخواست API به پایان رسید (۲۰ ثانیه)")));
        QCOMPARE(logs.linesContaining(QStringLiteral("[RiriroVez] Request timed out: getMe")).size(), 1);
        QCOMPARE(client->activeRequestCount(), 0);
        // The second call gets the normal limit again, so a slow machine cannot make it time out
        // as well.
        TimeScale::setFactor(1.0);
        // The late answer changes nothing.
        server->releaseAllHeld();
        // Another method is used because getMe is still set to be held. Its round trip also gives
        // the released old answer time to arrive; if that were reported, the list of statuses
        // would not match.
        client->enqueueRequest(QStringLiteral("getFile"), {}, answers.handler());
        QTRY_COMPARE(answers.list.size(), 2);
        QCOMPARE(answers.statuses(), QStringList({"NETWORK_TIMEOUT", "OK"}));
    }

    // A test's small time scale does not make a slow answer a time-out: the limit keeps its
    // floor, as a busy machine needs.
    void answerSlowerThanTheScaledLimitArrives()
    {
        TimeScale::setFactor(0.005);
        // What the limit would be if only the factor counted, with no floor.
        const int scaledAway = TimeScale::scaled(RiriroVez::requestTimeoutMs);
        // The test says something only if the delay lies between the two limits: 300 ms past the
        // scaled one, yet below the floor that really applies.
        QVERIFY(scaledAway + 300 < TimeScale::limitFloorMs);
        client->setBotToken(kToken);
        server->setReply(QStringLiteral("getMe"),
                         FakeBotApiReply::ok({{"bot", QJsonObject()}}).after(scaledAway + 300));
        Answers answers;
        client->enqueueRequest(QStringLiteral("getMe"), {}, answers.handler());
        QTRY_COMPARE(answers.list.size(), 1);
        QCOMPARE(answers.statuses(), QStringList({"OK"}));
    }

    void sameTokenAgainCancelsNothing()
    {
        client->setBotToken(kToken);
        QSignalSpy changed(client.get(), &RiriroVez::botTokenChanged);
        server->setReply(QStringLiteral("getMe"), FakeBotApiReply::ok().hold());
        Answers answers;
        client->enqueueRequest(QStringLiteral("getMe"), {}, answers.handler());
        // An equal token in a separate QString: the comparison is by value, so this counts as no
        // change.
        client->setBotToken(QString(kToken));
        QCOMPARE(changed.size(), 0);
        // A cancellation would have been delivered inside setBotToken(), so an empty list here
        // already proves that there was none.
        QVERIFY(answers.list.isEmpty());
        QTRY_COMPARE(server->heldCount(), 1);
        server->releaseAllHeld();
        QTRY_COMPARE(answers.statuses(), QStringList({"OK"}));
    }

    void tokenChangeCancelsEverythingAndLateRepliesStaySilent()
    {
        client->setBotToken(kToken);
        server->setReply(QStringLiteral("getMe"), FakeBotApiReply::ok().hold());
        QStringList order;
        // The signal and the completions write to one list, which makes their relative order
        // visible.
        connect(client.get(), &RiriroVez::botTokenChanged, this,
                [&order] { order << QStringLiteral("botTokenChanged"); });
        // Ten calls, so that both kinds are covered: eight in flight and two waiting.
        for (int i = 0; i < 10; ++i)
            client->enqueueRequest(QStringLiteral("getMe"), numbered(i), [&order](const QJsonObject &answer) {
                order << answer.value(QStringLiteral("status")).toString() + QLatin1Char('|') +
                             answer.value(QStringLiteral("error")).toString();
            });
        QTRY_VERIFY(server->heldCount() > 0);
        client->setBotToken(QStringLiteral("other-token"));
        QStringList expected(
            10, QStringLiteral("CANCELLED|درخواست به‌دلیل تغییر توکن لغو شد."));
        // The signal comes last: whoever reacts to it finds the old calls already settled.
        expected << QStringLiteral("botTokenChanged");
        QCOMPARE(order, expected);
        QCOMPARE(client->activeRequestCount(), 0);

        // Old replies arriving now are never reported; the new token works.
        server->clearReply(QStringLiteral("getMe"));
        // The held replies belong to calls already reported as cancelled. The new call below
        // passes through the event loop, and the recorded list must still have its eleven entries
        // afterwards.
        server->releaseAllHeld();
        Answers answers;
        client->enqueueRequest(QStringLiteral("getMe"), {}, answers.handler());
        QTRY_COMPARE(answers.list.size(), 1);
        QCOMPARE(order.size(), expected.size());
        QCOMPARE(server->lastRequest().token, QStringLiteral("other-token"));
    }

    void callsMadeWhileCancellingGoOutWithTheNewToken()
    {
        client->setBotToken(kToken);
        server->setReply(QStringLiteral("getMe"), FakeBotApiReply::ok().hold());
        Answers retried;
        bool retriedOnce = false;
        // This completion runs inside setBotToken(), when the held call is cancelled. The call it
        // makes there must survive the cancelling and must not carry the old token.
        client->enqueueRequest(QStringLiteral("getMe"), {}, [&](const QJsonObject &) {
            // Makes sure that no more than one retry is sent, should the completion be called
            // again.
            if (retriedOnce)
                return;
            retriedOnce = true;
            // getFile has no held reply, so this call can finish.
            client->enqueueRequest(QStringLiteral("getFile"), {}, retried.handler());
        });
        client->setBotToken(QStringLiteral("new-token"));
        QTRY_COMPARE(retried.list.size(), 1);
        QCOMPARE(server->lastRequest(QStringLiteral("getFile")).token, QStringLiteral("new-token"));
    }

    void cancelById_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("cancelledWaiting");
        QTest::addColumn<int>("cancelledInFlight");
        QTest::newRow("waiting twice") << QStringLiteral("w") << 2 << 0;
        QTest::newRow("padded id is trimmed") << QStringLiteral("  w ") << 2 << 0;
        // Only f1 matches. The second call was tagged with spaces around its f, and the id of a
        // call is kept as given; just the argument of the cancelling method is trimmed.
        QTest::newRow("one of two in flight") << QStringLiteral("f") << 0 << 1;
        // Trimmed, this id is empty. The six calls made without an id must not count as a match.
        QTest::newRow("spaces only") << QStringLiteral("   ") << 0 << 0;
        QTest::newRow("unknown") << QStringLiteral("nothing") << 0 << 0;
        QTest::newRow("other case") << QStringLiteral("W") << 0 << 0;
    }
    void cancelById()
    {
        QFETCH(QString, id);
        QFETCH(int, cancelledWaiting);
        QFETCH(int, cancelledInFlight);
        client->setBotToken(kToken);
        server->setReply(QStringLiteral("getMe"), FakeBotApiReply::ok().hold());
        QStringList cancelled;
        // Builds a completion that notes its name when cancelled and ignores other answers, so the
        // list holds the names in cancelling order.
        auto tag = [&cancelled](const QString &name) {
            return [&cancelled, name](const QJsonObject &answer) {
                if (answer.value(QStringLiteral("status")) == "CANCELLED") {
                    QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("درخواست لغو شد."));
                    cancelled << name;
                }
            };
        };
        // Two tagged and six untagged calls take the eight places; w1, x and w2 then wait, with x
        // between the two that share an id.
        client->enqueueRequest(QStringLiteral("getMe"), {}, tag("f1"), QStringLiteral("f"));
        client->enqueueRequest(QStringLiteral("getMe"), {}, tag("f2"), QStringLiteral(" f "));
        for (int i = 0; i < 6; ++i)
            client->enqueueRequest(QStringLiteral("getMe"), {}, tag("other"));
        client->enqueueRequest(QStringLiteral("getMe"), {}, tag("w1"), QStringLiteral("w"));
        client->enqueueRequest(QStringLiteral("getMe"), {}, tag("x"), QStringLiteral("x"));
        client->enqueueRequest(QStringLiteral("getMe"), {}, tag("w2"), QStringLiteral("w"));
        QCOMPARE(client->waitingRequestCount(), 3);

        client->cancelRequestsById(id);
        // Read directly after the call: the completions have already run when cancelRequestsById()
        // returns.
        QCOMPARE(cancelled.size(), cancelledWaiting + cancelledInFlight);
        if (cancelledWaiting)
            QCOMPARE(cancelled, QStringList({"w1", "w2"}));
        if (cancelledInFlight) {
            QCOMPARE(cancelled, QStringList({"f1"}));
            // The freed place goes to the first waiting call.
            QCOMPARE(client->waitingRequestCount(), 2);
        } else {
            // Cancelling waiting calls frees no place in flight, so the queue shrinks by just
            // those: 3 - 2 = 1 for w, and 3 for an id without a match.
            QCOMPARE(client->waitingRequestCount(), 3 - cancelledWaiting);
        }
    }

    void destroyedClientAnswersNothing()
    {
        client->setBotToken(kToken);
        server->setReply(QStringLiteral("getMe"), FakeBotApiReply::ok().hold());
        int calls = 0;
        // Twelve calls leave eight in flight and four waiting; destruction must stay silent for
        // both groups.
        for (int i = 0; i < 12; ++i)
            client->enqueueRequest(QStringLiteral("getMe"), {}, [&calls](const QJsonObject &) { ++calls; });
        QTRY_VERIFY(server->heldCount() > 0);
        // Unlike cancelling, destroying the client calls no completion, so objects captured by one
        // may already be gone by then.
        client.reset();
        server->releaseAllHeld();
        // A round trip of another client lets every released answer arrive.
        RiriroVez other;
        other.setBotToken(kToken);
        Answers answers;
        other.enqueueRequest(QStringLiteral("getFile"), {}, answers.handler());
        QTRY_COMPARE(answers.list.size(), 1);
        QCOMPARE(calls, 0);
    }

private:
    // Members are destroyed in reverse order, so here too the client goes before the server.
    std::unique_ptr<FakeBotApiServer> server;
    std::unique_ptr<RiriroVez> client;
};

QTEST_GUILESS_MAIN(TestRiriroVezQueue)
#include "tst_ririrovezqueue.moc"
