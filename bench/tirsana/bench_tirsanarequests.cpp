// Signed request round trips per second against the fake user-account service (16 concurrent
// tasks on one signed-in account), beside the machine's own RSA-2048 signing speed.
#include "fakeuseraccountservice.h"
#include "tirsana/account/account.h"
#include "tirsana/core/timescale.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace tirsana;

// The optional argument sets the requests per task; the default of 100 makes 16 * 100 = 1600 round
// trips.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int tasks = 16;
    const int perTask = argc > 1 ? QByteArray(argv[1]).toInt() : 100;

    FakeUserAccountService fake;
    if (!fake.isValid()) {
        std::fprintf(stderr, "fake service did not start\n");
        return 1;
    }
    fake.installInProcess();
    // The code provider answers at once with a fixed code, so the sign-in needs no input.
    auto made = account::Account::create(
        {account::withPhoneNumber(QStringLiteral("989121234567")), account::withProxy(fake.proxyUrl()),
         account::withCodeProvider(
             [](const Context &, const QString &) -> Result<QString> { return QStringLiteral("12345"); })});
    auto a = made.value();
    if (Error e = a->start(Context::background())) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(errorText(e)));
        return 1;
    }

    // Atomic because all worker threads add to it.
    std::atomic<int> failures{0};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < tasks; ++t) {
        // The lambda refers to locals of main, which is valid because every worker is joined
        // before they go out of scope.
        workers.emplace_back([&] {
            for (int i = 0; i < perTask; ++i) {
                // A failed request is counted and the loop goes on, so the total stays tasks *
                // perTask and failures are part of the printed rate.
                if (!a->getUserInfo(Context::background()).ok())
                    ++failures;
            }
        });
    }
    for (auto &w : workers)
        w.join();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const int total = tasks * perTask;
    std::printf("signed getUserInfo round trips: %d in %.2f s with %d tasks = %.1f per second (%d failed)\n", total,
                seconds, tasks, double(total) / seconds, failures.load());

    // Client-side signing alone, one thread.
    auto pair = security::generateKeyPair(2048);
    auto key = security::parsePrivateKey(pair.value().privateKeyPem).value();
    // Restarted here so that generating and parsing the key stay out of the signing figure.
    timer.restart();
    int signs = 0;
    while (timer.elapsed() < 1000) {
        security::signRsa(key, QStringLiteral("payload %1").arg(signs));
        ++signs;
    }
    // Divides by the time really elapsed, since the last signature may end after the second is
    // over: 1500 signatures in 1001 ms give 1498.5 per second.
    std::printf("library signRsa (RSA-2048, SHA-256), one thread: %.1f per second\n",
                signs * 1000.0 / double(timer.elapsed()));

    QProcess speed;
    speed.start(QStringLiteral("openssl"),
                {QStringLiteral("speed"), QStringLiteral("-seconds"), QStringLiteral("2"), QStringLiteral("rsa2048")});
    // False when the program can't be started or runs for more than a minute; the benchmark then
    // goes on without this baseline.
    if (speed.waitForFinished(60000)) {
        const QList<QByteArray> lines = speed.readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            // Accepts the column header and the result row, with one or two spaces before the key
            // size.
            if (line.contains("sign/s") || line.startsWith("rsa 2048") || line.contains("rsa  2048"))
                std::printf("openssl speed rsa2048: %s\n", line.trimmed().constData());
        }
    } else {
        std::printf("openssl speed rsa2048: not available\n");
    }
    std::printf("note: the fake verifies every signature and seals every answer on one thread, so the round-trip\n"
                "figure is bounded by the fake as much as by the client.\n");
    a->close();
    // Any failed request makes the exit code 1, however high the rate was.
    return failures.load() == 0 ? 0 : 1;
}
