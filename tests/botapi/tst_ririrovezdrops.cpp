// A connection that the service closes after reading a request: a call that changes something
// there reaches it at most once and ends as an outcome that is not known, a read is posted
// again and succeeds.
#include "botapi/ririrovezresult.h"
#include "clientonfakeserver.h"
#include "ririrovezrecorder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

Q_DECLARE_METATYPE(FakeBotApiReply)

namespace {

const QString kUploadFailed = QStringLiteral("بارگذاری فایل ناموفق بود: ");

} // namespace

class TestRiriroVezDrops : public ClientOnFakeServerTest
{
    Q_OBJECT

public:
    TestRiriroVezDrops() : ClientOnFakeServerTest(QStringLiteral("tk")) {}

private slots:
    // The first request of the method loses its connection; anything posted after it would be
    // answered, so a request posted again by the network layer would read as a success.
    void changeReachesTheServiceOnceAndIsUncertain_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<FakeBotApiReply>("reply");
        const QStringList methods{
            QStringLiteral("sendMessage"), QStringLiteral("editMessageText"), QStringLiteral("deleteMessage"),
            QStringLiteral("forwardMessage"), QStringLiteral("banChatMember"), QStringLiteral("unbanChatMember"),
            QStringLiteral("sendPoll"), QStringLiteral("sendLocation"), QStringLiteral("sendContact"),
            QStringLiteral("sendFile"), QStringLiteral("setCommands"), QStringLiteral("updateBotEndpoints"),
            // A method the client does not know may change something too.
            QStringLiteral("sendSticker")};
        for (const QString &method : methods)
            QTest::newRow(qPrintable(method + QStringLiteral(", dropped")))
                << method << FakeBotApiReply::dropConnection();
        // The answer starts and breaks off: the service took the call.
        QTest::newRow("sendMessage, answer cut") << QStringLiteral("sendMessage") << FakeBotApiReply::truncated();
    }
    void changeReachesTheServiceOnceAndIsUncertain()
    {
        QFETCH(QString, method);
        QFETCH(FakeBotApiReply, reply);
        QVERIFY(!RiriroVez::isResendable(method));
        server->queueReply(method, reply);
        QList<QJsonObject> answers;
        client->enqueueRequest(method, {{QStringLiteral("chat_id"), QStringLiteral("c1")}},
                               [&answers](const QJsonObject &answer) { answers.append(answer); });
        QTRY_COMPARE(answers.size(), 1);
        QCOMPARE(server->requestCount(method), 1);
        const QJsonObject answer = answers.at(0);
        QCOMPARE(answer.value(QStringLiteral("status")).toString(), BotApiResult::NetworkError);
        const QString error = BotApiResult::errorText(answer);
        QVERIFY2(error.contains(QStringLiteral("NO_RESPONSE: ")), qPrintable(error));
        QVERIFY2(BotApiResult::mayHaveArrived(error), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("tk")), qPrintable(error));
    }

    // Reads change nothing: the network layer posts them again on a new connection.
    void readIsPostedAgainAndSucceeds_data()
    {
        QTest::addColumn<QString>("method");
        for (const char *method : {"getMe", "getUpdates", "getChat", "getChatMember", "getFile", "requestSendFile"})
            QTest::newRow(method) << QString::fromLatin1(method);
    }
    void readIsPostedAgainAndSucceeds()
    {
        QFETCH(QString, method);
        QVERIFY(RiriroVez::isResendable(method));
        server->queueReply(method, FakeBotApiReply::dropConnection());
        QList<QJsonObject> answers;
        client->enqueueRequest(method, {{QStringLiteral("chat_id"), QStringLiteral("c1")}},
                               [&answers](const QJsonObject &answer) { answers.append(answer); });
        QTRY_COMPARE(answers.size(), 1);
        QCOMPARE(answers.at(0).value(QStringLiteral("status")).toString(), BotApiResult::Ok);
        QCOMPARE(server->requestCount(method), 2);
    }

    // What the operator's pages and the bots hear: the typed send and the file send.
    void typedSendsReportTheUnknownOutcome()
    {
        RiriroVezRecorder recorder(client.get());
        server->queueReply(QStringLiteral("sendMessage"), FakeBotApiReply::dropConnection());
        client->sendTextMessage(QStringLiteral("c1"), QStringLiteral("hello"));
        QTRY_COMPARE(recorder.count(QStringLiteral("messageSent")), 1);
        const QVariantList sent = recorder.last(QStringLiteral("messageSent")).args;
        QCOMPARE(sent.value(0).toBool(), false);
        QVERIFY2(sent.value(1).toString().startsWith(QStringLiteral("NETWORK_ERROR: NO_RESPONSE: ")),
                 qPrintable(sent.value(1).toString()));
        QCOMPARE(server->requestCount(QStringLiteral("sendMessage")), 1);

        // The upload stores a file on the service: it goes once too, and the chain stops there.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("notes.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        server->queueUploadReply(FakeBotApiReply::dropConnection());
        client->sendFile(QStringLiteral("c1"), file.fileName(), QStringLiteral("File"));
        QTRY_COMPARE(recorder.count(QStringLiteral("fileSent")), 1);
        const QVariantList fileSent = recorder.last(QStringLiteral("fileSent")).args;
        QCOMPARE(fileSent.value(0).toBool(), false);
        const QString failure = fileSent.value(1).toString();
        QVERIFY2(failure.startsWith(kUploadFailed + QStringLiteral("NO_RESPONSE: ")), qPrintable(failure));
        QVERIFY(BotApiResult::mayHaveArrived(failure));
        QCOMPARE(server->uploads().size(), 1);
        QCOMPARE(server->requestCount(QStringLiteral("sendFile")), 0);

        // Posted once is not posted crippled: the next upload carries the whole file.
        client->sendFile(QStringLiteral("c1"), file.fileName(), QStringLiteral("File"));
        QTRY_COMPARE(recorder.count(QStringLiteral("fileSent")), 2);
        QCOMPARE(recorder.last(QStringLiteral("fileSent")).args.value(0).toBool(), true);
        QCOMPARE(server->uploads().last().uploadData, QByteArray(4096, 'x'));
    }

    // A send that never left (nobody listens) is a plain failure the caller may repeat.
    void sendThatNeverLeftIsNoUncertainty()
    {
        server.reset();
        QList<QJsonObject> answers;
        client->enqueueRequest(QStringLiteral("sendMessage"), {{QStringLiteral("chat_id"), QStringLiteral("c1")}},
                               [&answers](const QJsonObject &answer) { answers.append(answer); });
        QTRY_COMPARE(answers.size(), 1);
        const QString error = BotApiResult::errorText(answers.at(0));
        QVERIFY2(error.startsWith(QStringLiteral("NETWORK_ERROR: ")), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("NO_RESPONSE")), qPrintable(error));
        QVERIFY(!BotApiResult::mayHaveArrived(error));
    }

    void mayHaveArrived_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("unknown");
        QTest::newRow("no answer") << "NETWORK_ERROR: NO_RESPONSE: x" << true;
        QTest::newRow("answer cut after its status") << "NETWORK_ERROR: HTTP_STATUS_200|DETAIL=NO_RESPONSE: x" << true;
        QTest::newRow("time-out") << "NETWORK_TIMEOUT: مهلت" << true;
        QTest::newRow("unreadable answer") << "INVALID_RESPONSE: illegal value" << true;
        QTest::newRow("gateway without answer") << "NETWORK_ERROR: HTTP_STATUS_504|DETAIL=x" << true;
        QTest::newRow("bad gateway") << "NETWORK_ERROR: HTTP_STATUS_502" << true;
        QTest::newRow("refused connection") << "NETWORK_ERROR: Connection refused" << false;
        QTest::newRow("rate limit") << "NETWORK_ERROR: HTTP_STATUS_429|RETRY_AFTER=3" << false;
        QTest::newRow("service refusal") << "INVALID_ACCESS: token" << false;
        QTest::newRow("no token") << "NO_TOKEN: توکن تنظیم نشده" << false;
    }
    void mayHaveArrived()
    {
        QFETCH(QString, error);
        QFETCH(bool, unknown);
        QCOMPARE(BotApiResult::mayHaveArrived(error), unknown);
    }
};

QTEST_GUILESS_MAIN(TestRiriroVezDrops)
#include "tst_ririrovezdrops.moc"
