// The fake Bot API server itself, where its answers end a connection while more requests of
// that connection wait in its buffer: the connection's state is gone with it, nothing more is
// read from it, and the server goes on serving new connections. (A use after free here shows
// in the sanitizer build.)
#include "support/botapi/fakebotapiserver.h"

#include <QTcpSocket>
#include <QtTest>

namespace {
QByteArray post(const QByteArray &method, const QByteArray &body = "{}")
{
    return "POST /v3/token/" + method +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}
} // namespace

Q_DECLARE_METATYPE(FakeBotApiReply)

class TestFakeBotApiServer : public QObject
{
    Q_OBJECT
private slots:
    void connectionEndsWithRequestsBuffered_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<FakeBotApiReply>("reply");
        QTest::addColumn<int>("recorded");
        QTest::newRow("dropped") << post("sendMessage") << FakeBotApiReply::dropConnection() << 1;
        QTest::newRow("truncated") << post("sendMessage") << FakeBotApiReply::truncated() << 1;
        QTest::newRow("bad chunk size")
            << QByteArray(
                   "POST /v3/token/sendMessage HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n")
            << FakeBotApiReply::ok() << 0;
    }
    void connectionEndsWithRequestsBuffered()
    {
        QFETCH(QByteArray, first);
        QFETCH(FakeBotApiReply, reply);
        QFETCH(int, recorded);
        FakeBotApiServer server;
        QVERIFY(server.start());
        server.queueReply("sendMessage", reply);

        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(client.waitForConnected(10000));
        // Both requests reach the server in one read.
        client.write(first + post("getMe") + post("getMe"));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 10000);
        QTRY_COMPARE(server.openConnectionCount(), 0);
        QCOMPARE(server.requests().size(), recorded);

        QTcpSocket next;
        next.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(next.waitForConnected(10000));
        next.write(post("getMe"));
        QTRY_VERIFY_WITH_TIMEOUT(next.bytesAvailable() > 0 && next.peek(4096).contains("fake_bot"), 10000);
        QCOMPARE(server.requests().size(), recorded + 1);
    }
};

QTEST_GUILESS_MAIN(TestFakeBotApiServer)
#include "tst_fakebotapiserver.moc"
