// Every failure of the client's status vocabulary, each made by a real fault of the fake
// server, and the error texts the signals carry.
#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "clientonfakeserver.h"
#include "ririrovezrecorder.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/botapi/logcapture.h"
#include "support/fakes.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTest>
#include <memory>

// Checks how the end of a call is reported, first as the raw answer object given to a completion
// and then as the arguments of the client's signals. The tables carry whole fake replies, and the
// metatype declaration is what allows one to be a column. A test sets the reply for a method,
// makes the call and waits for the single result. In signals the status and its detail become one
// text, joined by a colon and a space. Client and server are members inherited from the fixture
// class.
Q_DECLARE_METATYPE(FakeBotApiReply)

namespace {

// transportFaults() searches the error texts for this value, so it must not be something that
// could occur there by chance.
const QString kToken = QStringLiteral("S3cr3t-T0ken:xyz");

// Text that is not a JSON object yields an empty object, which is why the array bodies in the
// tables are built from QJsonArray instead.
QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestRiriroVezResult : public ClientOnFakeServerTest
{
    Q_OBJECT

public:
    TestRiriroVezResult() : ClientOnFakeServerTest(kToken) {}

private slots:
    // The raw answer object a call ends in, for each kind of fault.
    void transportFaults_data()
    {
        QTest::addColumn<FakeBotApiReply>("reply");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("errorPrefix");
        QTest::addColumn<int>("httpStatus"); // -1: no http_status member
        // An HTTP failure is described by parts set apart by a vertical bar: the status code, the
        // retry time in seconds if one could be read, and the detail. Rows give only the start, as
        // the wording after DETAIL= is not fixed here.
        QTest::newRow("429, retry in seconds") << FakeBotApiReply::tooManyRequests("30") << "NETWORK_ERROR"
                                               << "HTTP_STATUS_429|RETRY_AFTER=30|DETAIL=" << 429;
        QTest::newRow("429, retry with spaces") << FakeBotApiReply::tooManyRequests(" 7 ") << "NETWORK_ERROR"
                                                << "HTTP_STATUS_429|RETRY_AFTER=7|DETAIL=" << 429;
        // A date that has already passed means no wait at all, so it gives 0.
        QTest::newRow("429, date in the past")
            << FakeBotApiReply::tooManyRequests("Wed, 21 Oct 2015 07:28:00 GMT") << "NETWORK_ERROR"
            << "HTTP_STATUS_429|RETRY_AFTER=0|DETAIL=" << 429;
        // A negative number is treated as unreadable, not as 0: the RETRY_AFTER part is left out
        // entirely.
        QTest::newRow("429, negative retry dropped") << FakeBotApiReply::tooManyRequests("-5") << "NETWORK_ERROR"
                                                     << "HTTP_STATUS_429|DETAIL=" << 429;
        QTest::newRow("429, unreadable retry dropped") << FakeBotApiReply::tooManyRequests("soon") << "NETWORK_ERROR"
                                                       << "HTTP_STATUS_429|DETAIL=" << 429;
        QTest::newRow("401") << FakeBotApiReply::unauthorized() << "NETWORK_ERROR"
                             << "HTTP_STATUS_401|DETAIL=" << 401;
        QTest::newRow("503") << FakeBotApiReply::httpError(503) << "NETWORK_ERROR"
                             << "HTTP_STATUS_503|DETAIL=" << 503;
        // No HTTP answer exists here, so http_status is 0 and no fixed prefix can be expected.
        QTest::newRow("dropped connection") << FakeBotApiReply::dropConnection() << "NETWORK_ERROR"
                                            << "" << 0;
        // From here on a reply did arrive but cannot be used. The status then differs from that of
        // a network failure, and the answer has no http_status member.
        QTest::newRow("not JSON") << FakeBotApiReply::raw("<html>busy</html>") << "INVALID_RESPONSE"
                                  << "" << -1;
        QTest::newRow("empty body") << FakeBotApiReply::raw("") << "INVALID_RESPONSE"
                                    << "" << -1;
        // Valid JSON of the wrong kind gets the client's own fixed text, since the parser has no
        // error to report.
        QTest::newRow("JSON array") << FakeBotApiReply::json(QJsonArray()) << "INVALID_RESPONSE"
                                    << "پاسخ سرور یک شیء JSON معتبر نیست" << -1;
    }
    void transportFaults()
    {
        QFETCH(FakeBotApiReply, reply);
        QFETCH(QString, status);
        QFETCH(QString, errorPrefix);
        QFETCH(int, httpStatus);
        // A dropped connection may be retried by the transport; every attempt is dropped.
        server->setReply(QStringLiteral("getMe"), reply);
        QList<QJsonObject> answers;
        client->enqueueRequest(QStringLiteral("getMe"), {},
                               [&answers](const QJsonObject &answer) { answers.append(answer); });
        QTRY_COMPARE(answers.size(), 1);
        const QJsonObject answer = answers[0];
        QCOMPARE(answer.value(QStringLiteral("status")).toString(), status);
        const QString error = answer.value(QStringLiteral("error")).toString();
        QVERIFY2(error.startsWith(errorPrefix), qPrintable(error));
        // Every string starts with an empty prefix, so rows without one still need this check that
        // some text is given.
        QVERIFY(!error.isEmpty());
        // Three cases: a positive code must be present, 0 must be present as a number, and -1
        // means that the member must be absent.
        if (httpStatus >= 0)
            QCOMPARE(answer.value(QStringLiteral("http_status")), QJsonValue(httpStatus));
        else
            QVERIFY(!answer.contains(QStringLiteral("http_status")));
        // Without an HTTP answer the text must not pretend to a status code.
        if (httpStatus == 0)
            QVERIFY2(!error.contains(QStringLiteral("HTTP_STATUS_")), qPrintable(error));
        QVERIFY2(!error.contains(kToken), qPrintable(error));
    }

    void retryDateInTheFutureRoundsUp()
    {
        const QDateTime when = QDateTime(QDate(2031, 3, 4), QTime(5, 6, 7), Qt::UTC);
        // The clock stands 90.5 seconds before the date in the header. Rounding up gives 91, so a
        // caller who waits that long does not come back too early.
        ManualClock clock(when.toMSecsSinceEpoch() - 90'500);
        // The client gets a pointer to a local object; the clock therefore has to live until the
        // answer below has arrived.
        client->setClock(&clock);
        server->setReply(QStringLiteral("getMe"), FakeBotApiReply::tooManyRequests("Tue, 04 Mar 2031 05:06:07 GMT"));
        QList<QJsonObject> answers;
        client->enqueueRequest(QStringLiteral("getMe"), {},
                               [&answers](const QJsonObject &answer) { answers.append(answer); });
        QTRY_COMPARE(answers.size(), 1);
        QVERIFY(answers[0]
                    .value(QStringLiteral("error"))
                    .toString()
                    .startsWith(QStringLiteral("HTTP_STATUS_429|RETRY_AFTER=91|DETAIL=")));
    }

    // The token never shows, in the answer or in any log line, whatever characters it holds.
    void tokenIsRedacted_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<FakeBotApiReply>("reply");
        QTest::addColumn<bool>("textQuotesAddress"); // Qt's own text names the request address
        QTest::newRow("plain, 429") << QStringLiteral("ABCDEFtoken123") << FakeBotApiReply::tooManyRequests("3")
                                    << true;
        QTest::newRow("plain, dropped") << QStringLiteral("ABCDEFtoken123") << FakeBotApiReply::dropConnection()
                                        << false;
        // Holds a space, a slash, a question mark, a hash and a percent sign, so its form inside
        // an address differs from the plain token.
        QTest::newRow("needs encoding, 500")
            << QStringLiteral("tok en/with?odd#chars%") << FakeBotApiReply::httpError(500) << true;
        QTest::newRow("non-ASCII, 503") << QStringLiteral("k:ü[x]") << FakeBotApiReply::httpError(503) << true;
        // For this failure the text does not quote the address, so only the absence of the token
        // is checked.
        QTest::newRow("401") << QStringLiteral("k:ü[x]") << FakeBotApiReply::unauthorized() << false;
    }
    void tokenIsRedacted()
    {
        QFETCH(QString, token);
        QFETCH(FakeBotApiReply, reply);
        QFETCH(bool, textQuotesAddress);
        client->setBotToken(token);
        server->setReply(QStringLiteral("sendMessage"), reply);
        // Capturing starts before the call, so the lines written during it are all searched.
        LogCapture logs;
        RiriroVezRecorder recorder(client.get());
        client->sendTextMessage(QStringLiteral("c"), QStringLiteral("hi"));
        QTRY_COMPARE(recorder.count(QStringLiteral("messageSent")), 1);
        // The arguments of messageSent are the success flag and then the error text.
        const QString error = recorder.last(QStringLiteral("messageSent")).args.value(1).toString();
        QVERIFY(error.startsWith(QStringLiteral("NETWORK_ERROR: ")));
        const QStringList forms{token, QString::fromLatin1(QUrl::toPercentEncoding(token)),
                                QUrl(QStringLiteral("http://h/") + token).toString().mid(9)};
        for (const QString &form : forms) {
            QVERIFY2(!error.contains(form), qPrintable(error));
            for (const QString &line : logs.lines())
                QVERIFY2(!line.contains(form), qPrintable(line));
        }
        const QStringList failures =
            logs.linesContaining(QStringLiteral("[RiriroVez] HTTP/network failure: sendMessage"));
        // One failed call writes one failure line, no more.
        QCOMPARE(failures.size(), 1);
        if (textQuotesAddress) {
            // The marker stands exactly where the token was, with the version before it and the
            // method after it, so the line stays useful for finding faults.
            QVERIFY2(failures[0].contains(QStringLiteral("/v3/[REDACTED]/sendMessage")), qPrintable(failures[0]));
            QVERIFY2(error.contains(QStringLiteral("/v3/[REDACTED]/sendMessage")), qPrintable(error));
        }
        // The plain token is replaced in any surrounding text, not only inside an address.
        QCOMPARE(client->redactToken(QStringLiteral("x") + token + QStringLiteral("y")),
                 QStringLiteral("x[REDACTED]y"));
    }

    void redactWithoutTokenLeavesText()
    {
        // No token is set, so there is nothing to look for and the text must come back unchanged.
        RiriroVez fresh;
        QCOMPARE(fresh.redactToken(QStringLiteral("abc")), QStringLiteral("abc"));
    }

    // Signal arguments of service answers and local failures through the result dispatch.
    void signalArguments_data()
    {
        QTest::addColumn<FakeBotApiReply>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QJsonObject>("data");
        QTest::newRow("OK without data") << FakeBotApiReply::json(parse(R"({"status":"OK"})")) << true << QString()
                                         << QJsonObject();
        QTest::newRow("OK with data") << FakeBotApiReply::json(parse(R"({"status":"OK","data":{"message_id":"5"}})"))
                                      << true << QString() << parse(R"({"message_id":"5"})");
        // Data of another type becomes an empty object, but the call still counts as a success:
        // only the status decides that.
        QTest::newRow("data not an object")
            << FakeBotApiReply::json(parse(R"({"status":"OK","data":[1]})")) << true << QString() << QJsonObject();
        // The status is compared with regard to case. Anything but OK is a refusal, and with no
        // further text the status alone is the error.
        QTest::newRow("ok in lower case")
            << FakeBotApiReply::json(parse(R"({"status":"ok"})")) << false << "ok" << QJsonObject();
        QTest::newRow("refusal with padded dev_message")
            << FakeBotApiReply::json(parse(R"({"status":"INVALID_ACCESS","dev_message":"  bad token  "})")) << false
            << "INVALID_ACCESS: bad token" << QJsonObject();
        QTest::newRow("dev_message wins over error")
            << FakeBotApiReply::json(parse(R"({"status":"INVALID_INPUT","dev_message":"d","error":"e"})")) << false
            << "INVALID_INPUT: d" << QJsonObject();
        // A dev_message of spaces counts as missing after trimming, so the error member takes its
        // place, itself trimmed to e.
        QTest::newRow("error when dev_message is blank")
            << FakeBotApiReply::json(parse(R"({"status":"X","dev_message":" ","error":" e "})")) << false << "X: e"
            << QJsonObject();
        // A number is not turned into text; the error is then just the status.
        QTest::newRow("dev_message not text")
            << FakeBotApiReply::json(parse(R"({"status":"X","dev_message":5})")) << false << "X" << QJsonObject();
        // A missing status is replaced by UNKNOWN_ERROR, so that the error of a failed call is
        // never empty.
        QTest::newRow("no status, nothing")
            << FakeBotApiReply::json(QJsonObject()) << false << "UNKNOWN_ERROR" << QJsonObject();
        QTest::newRow("no status, error")
            << FakeBotApiReply::json(parse(R"({"error":"boom"})")) << false << "UNKNOWN_ERROR: boom" << QJsonObject();
        // Data is passed on even when the call failed, so a receiver can use details sent with a
        // refusal.
        QTest::newRow("refusal keeps its data") << FakeBotApiReply::json(parse(R"({"status":"NO","data":{"a":1}})"))
                                                << false << "NO" << parse(R"({"a":1})");
        QTest::newRow("array body") << FakeBotApiReply::json(QJsonArray{1}) << false
                                    << "INVALID_RESPONSE: پاسخ سرور یک شیء JSON معتبر نیست" << QJsonObject();
    }
    void signalArguments()
    {
        QFETCH(FakeBotApiReply, reply);
        QFETCH(bool, success);
        QFETCH(QString, error);
        QFETCH(QJsonObject, data);
        server->setReply(QStringLiteral("deleteMessage"), reply);
        RiriroVezRecorder recorder(client.get());
        client->callApiWithId(QStringLiteral("deleteMessage"), {}, QStringLiteral("r-1"));
        // The tracked signal is emitted last, so once it is there the plain one has been recorded
        // too.
        QTRY_COMPARE(recorder.count(QStringLiteral("apiResponseTracked")), 1);
        // A method without a signal of its own gives just these two, in this order.
        QCOMPARE(recorder.names(), QStringList({"apiResponse", "apiResponseTracked"}));
        const QVariantList args = recorder.last(QStringLiteral("apiResponse")).args;
        QCOMPARE(args[0].toString(), QStringLiteral("deleteMessage"));
        QCOMPARE(args[1].toBool(), success);
        QCOMPARE(args[2].toJsonObject(), data);
        QCOMPARE(args[4].toString(), error);
        const QString raw = args[3].toString();
        // The raw text is compact JSON: the indented form would have line feeds and a space after
        // each colon. This holds only while no string in the table contains a colon followed by a
        // space.
        QVERIFY(!raw.contains(QLatin1Char('\n')) && !raw.contains(QStringLiteral(": ")));
        // An array body cannot be compared as an object, so that row checks the other arguments
        // only.
        if (!reply.body.startsWith('['))
            QCOMPARE(QJsonDocument::fromJson(raw.toUtf8()).object(), QJsonDocument::fromJson(reply.body).object());
        const QVariantList tracked = recorder.last(QStringLiteral("apiResponseTracked")).args;
        // The tracked signal repeats the arguments of the plain one with the request id put in
        // front, so everything shifts by one place.
        QCOMPARE(tracked.mid(1), args);
        QCOMPARE(tracked[0].toString(), QStringLiteral("r-1"));
    }

    void networkFailureTextsThroughSignals()
    {
        server->setReply(QStringLiteral("getChat"), FakeBotApiReply::httpError(503));
        RiriroVezRecorder recorder(client.get());
        client->callApiWithId(QStringLiteral("getChat"), {}, QStringLiteral("id"));
        QTRY_COMPARE(recorder.count(QStringLiteral("chatInfoReceived")), 1);
        // With the id in front, the error is at index 5 here, against 4 in apiResponse.
        const QString error = recorder.last(QStringLiteral("apiResponseTracked")).args[5].toString();
        QVERIFY2(error.startsWith(QStringLiteral("NETWORK_ERROR: HTTP_STATUS_503|DETAIL=")), qPrintable(error));
        // The specific signal must carry the same text as the general one, not a shorter or
        // reworded version.
        QCOMPARE(recorder.last(QStringLiteral("chatInfoReceived")).args[2].toString(), error);
    }

    void timeOutTextThroughSignals()
    {
        TimeScale::setFactor(0.005);
        server->setReply(QStringLiteral("sendMessage"), FakeBotApiReply::ok().hold());
        RiriroVezRecorder recorder(client.get());
        client->sendTextMessage(QStringLiteral("c"), QStringLiteral("t"));
        QTRY_COMPARE(recorder.count(QStringLiteral("messageSent")), 1);
        // Restored as soon as the limit has run out, since the rest needs no short times.
        TimeScale::setFactor(1.0);
        QCOMPARE(
            recorder.last(QStringLiteral("messageSent")).args,
            QVariantList(
                {false,
                 QStringLiteral(
                     "NETWORK_TIMEOUT: مهلت پاسخ‌گویی درخواست API به پایان رسید (۲۰ ثانیه)")}));
    }

    void cancelledAndNoTokenTextsThroughSignals()
    {
        server->setReply(QStringLiteral("sendMessage"), FakeBotApiReply::ok().hold());
        RiriroVezRecorder recorder(client.get());
        client->sendTextMessage(QStringLiteral("c"), QStringLiteral("t"));
        // An empty token is a change as well: the held call is cancelled inside this line, before
        // the next message is sent.
        client->setBotToken(QString());
        client->sendTextMessage(QStringLiteral("c"), QStringLiteral("t"));
        // No waiting is needed, as both outcomes are local. The first pair of signals belongs to
        // the cancelled call and comes before botTokenChanged; the second belongs to the call made
        // without a token.
        QCOMPARE(recorder.names(),
                 QStringList({"apiResponse", "messageSent", "botTokenChanged", "apiResponse", "messageSent"}));
        // Events 1 and 4 of that list are the two messageSent signals, whose second argument is
        // the error text.
        QCOMPARE(recorder.events[1].args[1].toString(),
                 QStringLiteral("CANCELLED: درخواست به‌دلیل تغییر توکن لغو شد."));
        QCOMPARE(recorder.events[4].args[1].toString(), QStringLiteral("NO_TOKEN: توکن تنظیم نشده"));
    }
};

QTEST_GUILESS_MAIN(TestRiriroVezResult)
#include "tst_ririrovezresult.moc"
