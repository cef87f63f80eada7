// The bridge program: commands as JSON lines on standard input, events as JSON lines on
// standard output, log lines on standard error. It reads no arguments.
#include "tirsana-bridge/bridge.h"
#include "tirsana-bridge/linereader.h"
#include "tirsana/core/timescale.h"
#include "tirsana/security/threadstate.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

void logReason(const char *reason)
{
    std::fprintf(stderr, "tirsana-bridge: %s; stopping every account and exiting\n", reason);
    std::fflush(stderr);
}

// The end of the run, asked for once by whichever comes first: the end of the commands or an
// output nobody reads any more.
class EndOfRun
{
public:
    void request()
    {
        std::lock_guard lock(m_mutex);
        m_requested = true;
        m_wake.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_requested; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_requested = false;
};
} // namespace

int main(int argc, char **argv)
{
    tirsana::security::leaveStateToProcessEnd();
    // A parent that closes our output must not kill us before the accounts are stopped: the
    // failed write reports it instead.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    bridge::EventWriter out(stdout);
    bridge::Bridge b(out);
    applyEnvironment(b);

    EndOfRun end;
    out.setOnBroken([&end] {
        logReason("the event output is closed");
        end.request();
    });

    // Commands are read on a thread of their own; the main thread keeps the event loop for the
    // client library's network objects.
    std::atomic<bool> readerDone{false};
    std::thread reader([&] {
        bridge::LineReader in(stdin);
        QByteArray line;
        bridge::LineReader::Status status;
        while ((status = in.next(line)) == bridge::LineReader::Status::Line) {
            if (!b.handleLine(line))
                break;
        }
        if (status == bridge::LineReader::Status::TooLong) {
            const QByteArray reason =
                "a command line is longer than " + QByteArray::number(bridge::LineReader::maxLineBytes) + " bytes";
            logReason(reason.constData());
        } else if (status == bridge::LineReader::Status::ReadError) {
            const QByteArray reason = QByteArray("reading the commands failed: ") + std::strerror(errno);
            logReason(reason.constData());
        }
        readerDone.store(true);
        end.request();
    });
    // Stopping waits for the accounts' tasks, which need the event loop: it runs here, not on
    // the main thread.
    std::thread closer(tirsana::security::releasingThreadState([&] {
        end.wait();
        b.stopAll();
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    }));
    const int rc = app.exec();
    closer.join();
    if (readerDone.load()) {
        reader.join();
        return rc;
    }
    // The output broke while the reader still waits for a command that may never come; every
    // account is stopped, so nothing is left to finish.
    std::fflush(stderr);
    std::_Exit(rc);
}
