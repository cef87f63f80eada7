/*
 * Runs the handler's avatar download against a small HTTP server on the local machine and checks
 * what is stored and what is refused. A test starts the download with the server's address; the
 * server answers according to its mode. A stored image shows as a memberStatusUpdated signal and a
 * local file address in the user's row, a refused one as a log line and an avatar address that
 * stays empty. The rule for acceptable addresses is checked apart from this, without a request.
 */
#include "moderation/commandhandler.h"
#include "support/botapi/logcapture.h"
#include "support/database/botdatabase.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QtTest>

namespace {

// A file server on 127.0.0.1 that answers every request the same way: a whole body, a body
// larger than it announces nothing about, an announced length above the cap, or silence.
class FileServer : public QObject
{
public:
    enum Mode { Body, Endless, AnnouncedTooLarge, Silent };

    explicit FileServer(Mode mode, QByteArray body = {}, int delayMs = 0)
        : m_mode(mode), m_body(std::move(body)), m_delayMs(delayMs)
    {
        // No port is given, so the system picks a free one and test programs can run side by side.
        // url() reads the port back and is therefore of use only after this call.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/avatar").arg(m_server.serverPort()); }
    // Counts the body bytes handed to the socket in Endless mode. It stays 0 in the other modes.
    qint64 bytesWritten = 0;

private:
    void answer(QTcpSocket *socket)
    {
        // An empty line ends the header of an HTTP request, so nothing is answered before it is
        // seen. In Silent mode the connection stays open without a reply and the client has to
        // give up by itself.
        if (!socket->readAll().contains("\r\n\r\n") || m_mode == Silent)
            return;
        if (m_mode == Body) {
            const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + m_body;
            // The socket is the timer's context: if it is destroyed during the delay, the write is
            // dropped instead of touching a dead object.
            QTimer::singleShot(m_delayMs, socket, [socket, answer] { socket->write(answer); });
        } else if (m_mode == AnnouncedTooLarge) {
            // Only the header is sent, so the announced 9000000 bytes are all the client can learn
            // about the size.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 9000000\r\nConnection: close\r\n\r\n");
        } else {
            // No length: the body runs on until the client stops reading.
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            const QByteArray chunk(256 * 1024, 'x');
            // Adds at most one chunk of 256 KiB per call, and only while less than 1 MiB is
            // waiting in the socket, so the count stays close to what the client really takes. The
            // total ends at 64 MiB, so a client that never stops reading cannot keep the test
            // running.
            auto pump = [this, socket, chunk] {
                if (socket->state() == QAbstractSocket::ConnectedState && bytesWritten < 64LL * 1024 * 1024 &&
                    socket->bytesToWrite() < 1024 * 1024) {
                    socket->write(chunk);
                    bytesWritten += chunk.size();
                }
            };
            // Whenever the socket has passed on some bytes the next chunk follows; the direct call
            // below queues the first one.
            connect(socket, &QTcpSocket::bytesWritten, socket, pump);
            pump();
        }
    }

    QTcpServer m_server;
    Mode m_mode;
    QByteArray m_body;
    int m_delayMs;
};

// Opens the download step to the tests, so that it can be started with an address of their choice
// and no update has to go through the command handling.
class AvatarHandler : public CommandHandler
{
public:
    static bool isAcceptableDownloadUrl(const QUrl &url) { return AvatarDownloads::isAcceptableDownloadUrl(url); }
    void startAvatarDownload(const QString &downloadUrl, const QString &chatId, const QString &userId)
    {
        avatarDownloads().startAvatarDownload(downloadUrl, chatId, userId);
    }
};

// Encodes the same small image anew on each call. The comparison of the stored file relies on
// equal images giving equal bytes.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestModerationAvatar : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the data functions, which matters because one of them computes its delay with
    // TimeScale::scaled().
    void initTestCase() { TimeScale::setFactor(0.02); }
    void storesAnImageBelowTheCap_data();
    void storesAnImageBelowTheCap();
    void refusesWhileReading_data();
    void refusesWhileReading();
    void acceptsHttpsOnly_data();
    void acceptsHttpsOnly();
};

void TestModerationAvatar::storesAnImageBelowTheCap_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("at once") << 0;
    // Slower than the scaled download limit but within its floor, as on a busy machine.
    QTest::newRow("slower than the scaled limit") << TimeScale::scaled(CommandHandler::kAvatarDownloadTimeoutMs) + 300;
}

void TestModerationAvatar::storesAnImageBelowTheCap()
{
    QFETCH(int, delayMs);
    // Guards the row itself: with a delay at or above the floor the download could rightly time
    // out, and the test would no longer show that the floor holds.
    QVERIFY(delayMs < TimeScale::limitFloorMs);
    BotDatabase base;
    QVERIFY(base->ensureUserExists("u0member", "Sara"));
    AvatarHandler handler;
    handler.setDb(&base.db());
    FileServer server(FileServer::Body, pngBytes(), delayMs);
    QSignalSpy status(&handler, &CommandHandler::memberStatusUpdated);
    handler.startAvatarDownload(server.url(), "g0group1", "u0member");
    // The signal marks the end of the download, so the user's row and the file are read only after
    // it.
    QTRY_COMPARE(status.size(), 1);
    // toLocalFile() gives an empty path for anything but a file address, so a stored web address
    // would fail the checks below.
    const QString path = QUrl(base->getUser("u0member").value("avatar_url").toString()).toLocalFile();
    QVERIFY(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/avatars/"));
    // The ending cannot come from the address, which ends in "/avatar".
    QVERIFY(path.endsWith(".png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), pngBytes());
}

void TestModerationAvatar::refusesWhileReading_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("body without length beyond the cap") << int(FileServer::Endless);
    QTest::newRow("announced length beyond the cap") << int(FileServer::AnnouncedTooLarge);
    QTest::newRow("server never answers") << int(FileServer::Silent);
}

void TestModerationAvatar::refusesWhileReading()
{
    QFETCH(int, mode);
    // Has to exist before the download starts, or the line waited for below could be missed.
    LogCapture capture;
    BotDatabase base;
    QVERIFY(base->ensureUserExists("u0member", "Sara"));
    AvatarHandler handler;
    handler.setDb(&base.db());
    FileServer server{FileServer::Mode(mode)};
    handler.startAvatarDownload(server.url(), "g0group1", "u0member");
    // The three kinds of refusal share this one log line, so the test tells them apart only by the
    // server's mode.
    QTRY_VERIFY(!capture.linesContaining("[Avatar] Image download failed or exceeded size limit").isEmpty());
    QCOMPARE(base->getUser("u0member").value("avatar_url").toString(), QString());
    // The download stopped at the cap: far less than the endless body was sent.
    QVERIFY(server.bytesWritten < 32LL * 1024 * 1024);
}

void TestModerationAvatar::acceptsHttpsOnly_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https") << "https://files.example.com/a.png" << true;
    QTest::newRow("http elsewhere") << "http://files.example.com/a.png" << false;
    QTest::newRow("ftp") << "ftp://files.example.com/a.png" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    // The one exception to https. The download tests above depend on it, as their server speaks
    // plain http.
    QTest::newRow("http loopback") << "http://127.0.0.1:8080/a.png" << true;
}

void TestModerationAvatar::acceptsHttpsOnly()
{
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    QCOMPARE(AvatarHandler::isAcceptableDownloadUrl(QUrl(url)), accepted);
}

QTEST_GUILESS_MAIN(TestModerationAvatar)
#include "tst_moderationavatar.moc"
