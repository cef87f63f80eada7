// Answers of the Bot API come from the network. The input is one answer of a service on
// 127.0.0.1: its first line the HTTP status and the method called ("429 sendMessage"; 200 and
// sendMessage when it names neither), its second line the Retry-After header, the rest the
// body. The client reads it as it reads every answer, from the reply through the method's own
// reading to its signals: every call ends in exactly one answer, a wait is never negative, an
// HTTP failure is never a success and names its status, and every failure has a text to show.
#include "botapi/ririrovez.h"
#include "botapi/ririrovezresult.h"
#include "fuzz/fuzzcheck.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// Answers every request with the same bytes once the whole request has come.
class AnswerServer : public QObject
{
public:
    AnswerServer()
    {
        check(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_requests.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    void setAnswer(const QByteArray &answer) { m_answer = answer; }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &request = m_requests[socket];
        request += socket->readAll();
        const qsizetype headerEnd = request.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        static const QRegularExpression length(QStringLiteral("\r\ncontent-length: *(\\d+)"),
                                               QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = length.match(QString::fromLatin1(request.left(headerEnd + 2)));
        const qsizetype bodySize = match.hasMatch() ? match.captured(1).toLongLong() : 0;
        if (request.size() < headerEnd + 4 + bodySize)
            return;
        m_requests.remove(socket);
        socket->write(m_answer);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_requests;
    QByteArray m_answer;
};

struct Answer
{
    int count = 0;
    bool success = false;
    QString error;
};

QByteArray line(const QByteArray &input, qsizetype *from)
{
    const qsizetype nl = input.indexOf('\n', *from);
    const QByteArray text = input.mid(*from, nl < 0 ? -1 : nl - *from);
    *from = nl < 0 ? input.size() : nl + 1;
    return text;
}

// The pure helpers on their own, at two clocks: a wait is never negative, and the text of an
// HTTP failure starts with its status.
void checkHelpers(const QByteArray &retryAfter, const QByteArray &body)
{
    for (const qint64 nowMs : {Q_INT64_C(0), Q_INT64_C(1700000000000)}) {
        const std::optional<qint64> wait = BotApiResult::retryAfterSeconds(retryAfter, nowMs);
        check(!wait || *wait >= 0);
        const QString text = BotApiResult::networkErrorText(429, wait, QString::fromUtf8(body.left(64)));
        check(text.startsWith(QLatin1String("HTTP_STATUS_429")));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_botapiresult";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const auto previous = qInstallMessageHandler(quiet);
    Q_UNUSED(previous);
    static AnswerServer server;
    static RiriroVez *client = [] {
        qputenv("KORVANE_BOTAPI_BASE_URL", QStringLiteral("http://127.0.0.1:%1/v3").arg(server.port()).toLatin1());
        auto *made = new RiriroVez;
        made->setBotToken(QStringLiteral("123:fuzz"));
        return made;
    }();

    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype from = 0;
    const QList<QByteArray> call = line(input, &from).simplified().split(' ');
    QByteArray retryAfter = line(input, &from);
    const QByteArray body = input.mid(from);
    checkHelpers(retryAfter, body);

    bool numeric = false;
    int status = call.value(0).toInt(&numeric);
    if (!numeric || status < 200 || status > 599)
        status = 200;
    static const QStringList methods = {
        QStringLiteral("sendMessage"), QStringLiteral("getUpdates"),    QStringLiteral("getChat"),
        QStringLiteral("sendFile"),    QStringLiteral("deleteMessage"), QStringLiteral("getChatMember"),
        QStringLiteral("getFile"),
    };
    QString method = QString::fromLatin1(call.value(1));
    if (!methods.contains(method))
        method = methods.first();

    // A header line ends at its line break: one inside the value would make it another header.
    retryAfter.replace('\r', "");
    server.setAnswer("HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Type: application/json\r\n" +
                     "Retry-After: " + retryAfter + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body);

    Answer answer;
    QEventLoop loop;
    auto settle = [&](bool success, const QString &error) {
        ++answer.count;
        answer.success = success;
        answer.error = error;
        loop.quit();
    };
    QList<QMetaObject::Connection> connections;
    if (method == QLatin1String("getChatMember")) {
        connections << QObject::connect(
            client, &RiriroVez::chatMemberReceived, &loop,
            [&](bool success, const QString &, const QString &, const QJsonObject &member, const QString &error) {
                check(!success || !member.isEmpty());
                settle(success, error);
            });
        client->getChatMember(QStringLiteral("g0"), QStringLiteral("u0"));
    } else if (method == QLatin1String("getFile")) {
        connections << QObject::connect(
            client, &RiriroVez::fileReceived, &loop,
            [&](bool success, const QString &, const QString &, const QString &error) { settle(success, error); });
        client->getFile(QStringLiteral("f0"));
    } else {
        connections << QObject::connect(
            client, &RiriroVez::apiResponse, &loop,
            [&](const QString &answered, bool success, const QJsonObject &, const QString &raw, const QString &error) {
                check(answered == method && !raw.isEmpty());
                settle(success, error);
            });
        client->callApi(method, QJsonObject{{QStringLiteral("chat_id"), QStringLiteral("g0")}});
    }
    if (answer.count == 0)
        loop.exec();
    // Whatever is still queued would be a second answer to the same call.
    QCoreApplication::processEvents();
    for (const QMetaObject::Connection &connection : std::as_const(connections))
        QObject::disconnect(connection);

    check(answer.count == 1);
    if (!answer.success)
        check(!answer.error.isEmpty());
    if (status >= 400) {
        check(!answer.success);
        // The member and file lookups answer the bare status; the other calls the whole text.
        if (method == QLatin1String("getChatMember") || method == QLatin1String("getFile")) {
            check(answer.error == BotApiResult::NetworkError);
        } else {
            check(answer.error.contains(QStringLiteral("HTTP_STATUS_%1").arg(status)));
            if (status == 502 || status == 504)
                check(BotApiResult::mayHaveArrived(answer.error));
        }
    }
    const qsizetype wait = answer.error.indexOf(QLatin1String("RETRY_AFTER="));
    if (wait >= 0)
        check(answer.error.size() > wait + 12 && answer.error.at(wait + 12).isDigit());
    return 0;
}
