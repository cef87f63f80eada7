// fake-botapi-server: the tests' fake Bot API service as a program of its own, so that the real
// desktop program (or a benchmark) can be pointed at it with KORVANE_BOTAPI_BASE_URL.
#include "fakebotapiserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake Bot API server on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: a free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption tokenOption(QStringLiteral("token"), QStringLiteral("Accept only this bot token."),
                                         QStringLiteral("token"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
                                         QStringLiteral("Neither print nor keep the requests."));
    parser.addOptions({portOption, tokenOption, quietOption});
    parser.process(app);

    FakeBotApiServer server;
    if (parser.isSet(tokenOption))
        server.setAcceptedToken(parser.value(tokenOption));
    const bool quiet = parser.isSet(quietOption);
    server.setRecording(false);
    if (!server.start(quint16(parser.value(portOption).toUInt()))) {
        QTextStream(stderr) << "fake-botapi-server: cannot listen on 127.0.0.1\n";
        return 1;
    }
    QTextStream out(stdout);
    out << "KORVANE_BOTAPI_BASE_URL=" << server.baseUrl() << Qt::endl;
    if (!quiet) {
        QObject::connect(&server, &FakeBotApiServer::requestReceived, &app, [](const FakeBotApiRequest &request) {
            QTextStream err(stderr);
            err << (request.upload ? QStringLiteral("upload") : request.method) << ' '
                << QString::fromUtf8(QJsonDocument(request.json).toJson(QJsonDocument::Compact)) << Qt::endl;
        });
    }
    return app.exec();
}
