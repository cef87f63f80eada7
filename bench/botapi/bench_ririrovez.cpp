// 10,000 sendMessage calls through RiriroVez against the fake Bot API server (a child process),
// beside the same calls through a bare QNetworkAccessManager with 8 in flight. Prints calls per
// second for both, their ratio, and the resident memory along the way.
#include "botapi/ririrovez.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTextStream>
#include <functional>

namespace {

const QString kToken = QStringLiteral("bench-token");

// VmRSS or VmHWM of this process in KiB.
qint64 memoryKb(const char *field)
{
    // Files under /proc report a size of zero, so the text is read whole and then split instead of
    // being read up to a known length.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The field is passed with its colon. A line such as "VmRSS:   12345 kB" loses the first
        // six characters, is trimmed to "12345 kB" and gives 12345. When no line matches, the
        // result is -1.
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QJsonObject payload(int n)
{
    return {{QStringLiteral("chat_id"), QStringLiteral("g0bench")},
            {QStringLiteral("text"), QStringLiteral("پیام شماره %1").arg(n)}};
}

// The bare client: 8 POSTs in flight, each answer parsed as the real client does.
double runBare(const QString &baseUrl, int calls)
{
    QNetworkAccessManager network;
    const QUrl url(baseUrl + QLatin1Char('/') + kToken + QStringLiteral("/sendMessage"));
    int started = 0;
    int finished = 0;
    int failures = 0;
    QElapsedTimer timer;
    QEventLoop loop;
    // The function object captures itself by reference, so a finished reply can start the next
    // request. It and the counters live in this frame, which stays alive while the loop below
    // runs.
    std::function<void()> startOne = [&] {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = network.post(request, QJsonDocument(payload(started++)).toJson(QJsonDocument::Indented));
        // The reply pointer is captured by value because the local variable is gone when the
        // signal arrives. The reply is released with deleteLater, since it is still emitting its
        // own signal here.
        QObject::connect(reply, &QNetworkReply::finished, &network, [&, reply] {
            reply->deleteLater();
            const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
            if (reply->error() != QNetworkReply::NoError ||
                answer.value(QStringLiteral("status")).toString() != QLatin1String("OK"))
                ++failures;
            // Failed calls count as finished too, so the loop ends even when requests go wrong.
            // Each answer starts at most one new request, which holds the number in flight at 8
            // until all calls have been started.
            if (++finished == calls)
                loop.quit();
            else if (started < calls)
                startOne();
        });
    };
    timer.start();
    for (int i = 0; i < 8 && started < calls; ++i)
        startOne();
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (failures)
        QTextStream(stderr) << "bare: " << failures << " failed calls\n";
    return calls / seconds;
}

// Through RiriroVez, keeping its waiting queue filled but never over its limit.
double runClient(const QString &baseUrl, int calls, QList<QPair<int, qint64>> *memory)
{
    // The base URL reaches the client through the environment, so it is set before the client is
    // constructed.
    qputenv("KORVANE_BOTAPI_BASE_URL", baseUrl.toUtf8());
    RiriroVez client;
    client.setBotToken(kToken);
    int started = 0;
    int finished = 0;
    int failures = 0;
    QEventLoop loop;
    QObject::connect(&client, &RiriroVez::messageSent, &client, [&](bool success, const QString &) {
        if (!success)
            ++failures;
        ++finished;
        // Memory is sampled at each quarter of the run: with 10,000 calls, after 2500, 5000, 7500
        // and 10,000 answers. The warm-up passes a null pointer and takes no samples.
        if (memory && finished % (calls / 4) == 0)
            memory->append({finished, memoryKb("VmRSS:")});
        if (finished == calls)
            loop.quit();
        else if (started < calls)
            client.sendTextMessage(QStringLiteral("g0bench"), payload(started++).value("text").toString());
    });
    QElapsedTimer timer;
    timer.start();
    // This first burst sets how many messages are outstanding. Afterwards the handler above sends
    // one for each answer, so the number does not grow past maxInFlight + 128.
    while (started < calls && started < RiriroVez::maxInFlight + 128)
        client.sendTextMessage(QStringLiteral("g0bench"), payload(started++).value("text").toString());
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (failures)
        QTextStream(stderr) << "RiriroVez: " << failures << " failed calls\n";
    return calls / seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Per-call debug lines are for diagnosis; a measured run keeps warnings only.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\ndefault.info=false"));
    const int calls = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 10000;

    QProcess server;
    server.setProgram(QStringLiteral(KORVANE_FAKE_BOTAPI_SERVER));
    server.setArguments({QStringLiteral("--quiet"), QStringLiteral("--token"), kToken});
    // Only the error channel is forwarded to this process's stderr. Standard output stays readable
    // here, because the server announces its address on it.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    if (!server.waitForStarted() || !server.waitForReadyRead(10000)) {
        QTextStream(stderr) << "cannot start " << KORVANE_FAKE_BOTAPI_SERVER << "\n";
        return 1;
    }
    const QString line = QString::fromUtf8(server.readLine()).trimmed();
    // Everything after the first equals sign is taken, so "name=value" gives "value", and further
    // equals signs in the value are kept.
    const QString baseUrl = line.section(QLatin1Char('='), 1);

    QTextStream out(stdout);
    runBare(baseUrl, 500); // warm-up: connections, allocator, JSON tables
    runClient(baseUrl, 500, nullptr);
    // The first reading comes after both warm-up runs, so what they allocated and kept is already
    // in it and is not charged to the measured runs.
    const qint64 rssBefore = memoryKb("VmRSS:");
    const double bare = runBare(baseUrl, calls);
    const qint64 rssAfterBare = memoryKb("VmRSS:");
    QList<QPair<int, qint64>> memory;
    const double client = runClient(baseUrl, calls, &memory);

    out << "calls                 " << calls << "\n";
    out << "bare QNAM, 8 in flight " << qRound(bare) << " calls/s\n";
    out << "RiriroVez             " << qRound(client) << " calls/s\n";
    // A ratio of 0.900 prints as an overhead of 10.0%. The figure turns negative when the client
    // is faster than the bare run.
    out << "ratio RiriroVez/bare  " << QString::number(client / bare, 'f', 3) << "  (overhead "
        << QString::number((1.0 - client / bare) * 100.0, 'f', 1) << "%)\n";
    out << "RSS before " << rssBefore << " KiB, after bare " << rssAfterBare << " KiB\n";
    out << "RSS through RiriroVez:";
    for (const auto &[done, kb] : memory)
        out << "  " << done << " calls " << kb << " KiB";
    out << "\npeak RSS (VmHWM) " << memoryKb("VmHWM:") << " KiB\n";
    out.flush();

    server.terminate();
    server.waitForFinished(3000);
    return 0;
}
