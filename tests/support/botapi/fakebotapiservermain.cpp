// fake-botapi-server: the tests' fake Bot API service as a program of its own, so that the real
// desktop program (or a benchmark) can be pointed at it with KORVANE_BOTAPI_BASE_URL.
#include "fakebotapiserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QTextStream>

// Sets up one FakeBotApiServer from the command line, then leaves the work to the event loop. The
// token, the drop rules and the control switch are set before start(), so the first client already
// meets them. The address goes to stdout once the port is bound, while the request lines go to
// stderr and do not mix with it. A malformed drop rule ends the program with exit code 2, a port
// that cannot be taken with 1.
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
    const QCommandLineOption dropOption(
        QStringLiteral("drop"),
        QStringLiteral("Close the connection after reading this share (0 to 1) of the method's requests "
                       "(\"upload\" for uploads, \"*\" for every request), without an answer; repeatable."),
        QStringLiteral("method:share"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Seed of the choice of dropped requests."),
                                        QStringLiteral("seed"), QStringLiteral("1"));
    const QCommandLineOption controlOption(
        QStringLiteral("control"),
        QStringLiteral("Take customer updates and files, and tell the calls made, over /control/ of the same port."));
    parser.addOptions({portOption, tokenOption, quietOption, dropOption, seedOption, controlOption});
    parser.process(app);

    FakeBotApiServer server;
    if (parser.isSet(tokenOption))
        server.setAcceptedToken(parser.value(tokenOption));
    const quint32 seed = parser.value(seedOption).toUInt();
    for (const QString &rule : parser.values(dropOption)) {
        // The last colon divides the rule: "sendMessage:0.25" gives the method "sendMessage" and
        // the share 0.25. A rule without a colon leaves the method empty and is refused below.
        const QString method = rule.section(QLatin1Char(':'), 0, -2);
        bool ok = false;
        const double share = rule.section(QLatin1Char(':'), -1).toDouble(&ok);
        if (method.isEmpty() || !ok || share < 0 || share > 1) {
            QTextStream(stderr) << "fake-botapi-server: --drop wants method:share, got " << rule << '\n';
            return 2;
        }
        // setDropShare takes an empty method for every request, which "*" stands for here. All
        // rules get the same seed, whatever the order of the options.
        server.setDropShare(method == QLatin1String("*") ? QString() : method, share, seed);
    }
    const bool quiet = parser.isSet(quietOption);
    // Off with or without --quiet, as nothing here reads requests(). The calls told by
    // /control/calls are kept apart from this list.
    server.setRecording(false);
    server.setControlEnabled(parser.isSet(controlOption));
    if (!server.start(quint16(parser.value(portOption).toUInt()))) {
        QTextStream(stderr) << "fake-botapi-server: cannot listen on 127.0.0.1\n";
        return 1;
    }
    QTextStream out(stdout);
    // With port 0 the real port is known only after start(). Qt::endl flushes, so a parent process
    // reading a pipe gets the line at once.
    out << "KORVANE_BOTAPI_BASE_URL=" << server.baseUrl() << Qt::endl;
    if (!quiet) {
        QObject::connect(&server, &FakeBotApiServer::requestReceived, &app, [](const FakeBotApiRequest &request) {
            QTextStream err(stderr);
            if (request.dropped)
                err << "dropped ";
            err << (request.upload ? QStringLiteral("upload") : request.method) << ' '
                << QString::fromUtf8(QJsonDocument(request.json).toJson(QJsonDocument::Compact)) << Qt::endl;
        });
    }
    return app.exec();
}
