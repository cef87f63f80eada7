// The bridge program: commands as JSON lines on standard input, events as JSON lines on
// standard output, log lines on standard error. It reads no arguments.
#include "tirsana-bridge/bridge.h"
#include "tirsana-bridge/linereader.h"

#include "tirsana/core/timescale.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <thread>

namespace {
// Settings from the inherited environment: a proxy for the service and, for test set-ups with
// their own certificate authority, one more trusted CA file (certificate checks stay on).
void applyEnvironment(bridge::Bridge &b)
{
    b.setClientProxy(qEnvironmentVariable("TIRSANA_PROXY"));
    const QString caFile = qEnvironmentVariable("TIRSANA_EXTRA_CA_FILE");
    if (!caFile.isEmpty()) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QSslCertificate::fromPath(caFile, QSsl::Pem));
        QSslConfiguration::setDefaultConfiguration(config);
    }
    bool ok = false;
    const double scale = qEnvironmentVariable("TIRSANA_TIME_SCALE").toDouble(&ok);
    if (ok && scale > 0)
        tirsana::TimeScale::setFactor(scale);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bridge::EventWriter out(stdout);
    bridge::Bridge b(out);
    applyEnvironment(b);

    // Commands are read on a thread of their own; the main thread keeps the event loop for the
    // client library's network objects.
    std::thread reader([&] {
        bridge::LineReader in(stdin);
        QByteArray line;
        while (in.next(line) == bridge::LineReader::Status::Line) {
            if (!b.handleLine(line))
                break;
        }
        b.stopAll();
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int rc = app.exec();
    reader.join();
    return rc;
}
