// The fake bridge program. It reaches the test through the local socket named by
// KORVANE_FAKE_BRIDGE_SOCKET: every command line it reads on standard input goes to the
// test, except "ping", which it answers with a pong itself. Lines from the test are written
// to standard output, except the control lines "!stderr <text>", "!raw <hex>" (the bytes as
// they are, no line feed added), "!mute" (pings stay unanswered from then on), "!exit <code>"
// and "!crash".
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMetaObject>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void writeOut(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(qgetenv("KORVANE_FAKE_BRIDGE_SOCKET")));
    if (!socket.waitForConnected(10000))
        return 3;

    static bool muted = false;
    QObject::connect(&socket, &QLocalSocket::readyRead, &app, [&socket] {
        while (socket.canReadLine()) {
            QByteArray line = socket.readLine();
            line.chop(1);
            if (line.startsWith("!stderr ")) {
                const QByteArray text = line.mid(8) + '\n';
                std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
                std::fflush(stderr);
            } else if (line.startsWith("!raw ")) {
                writeOut(QByteArray::fromHex(line.mid(5)));
            } else if (line.startsWith("!exit ")) {
                std::fflush(stdout);
                std::_Exit(line.mid(6).toInt());
            } else if (line == "!mute") {
                muted = true;
            } else if (line == "!crash") {
                std::abort();
            } else {
                writeOut(line + '\n');
            }
        }
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, &app, [] { std::_Exit(4); });

    // Standard input is read on a thread of its own; each line is handled on the main thread.
    std::thread reader([&app, &socket] {
        char buffer[65536];
        QByteArray pending;
        while (std::fgets(buffer, sizeof buffer, stdin)) {
            pending += buffer;
            if (!pending.endsWith('\n'))
                continue;
            const QByteArray line = pending.trimmed();
            pending.clear();
            QMetaObject::invokeMethod(&app, [line, &socket] {
                const QJsonObject command = QJsonDocument::fromJson(line).object();
                if (command.value(QStringLiteral("command")).toString() == QLatin1String("ping")) {
                    if (!muted)
                        writeOut(R"({"accountId":0,"event":"pong","version":"fake"})"
                                 "\n");
                    return;
                }
                socket.write(line + '\n');
                socket.flush();
            });
        }
        // The end of input ends the program, as it does the real one.
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); });
    });
    reader.detach();
    return app.exec();
}
