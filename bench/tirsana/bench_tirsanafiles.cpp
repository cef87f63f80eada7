// `bench_tirsanafiles` prints upload, download and thumbnail speeds beside a raw client that reads
// the fake's storage with one and eight blocking TLS connections (each answer copied to its place
// in the file's bytes), and each thread's CPU (on a core, waiting for one, per MiB) with the whole
// process's: on a shared machine the process's share of the cores, not one thread, is what a
// download runs out of. The fake serves every connection from one thread, so the client side's CPU
// a MiB beside the raw client's is the figure to judge a download by.

// File transfer through the fake service's upload address and storage (one signed-in account,
// TLS through the fake's proxy): upload and download throughput, downloads into memory and to
// a file with one or eight ranges in flight beside a raw client reading the fake with one and
// eight connections, the CPU each thread spent, and thumbnails of a large JPEG.
#include "fakesignin.h"
#include "fakeuseraccountfiles.h"
#include "tirsana/files/files.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <cstring>
#include <openssl/evp.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tirsana;

namespace {
double mibPerSecond(qint64 bytes, qint64 nsecs)
{
    return double(bytes) / 1048576.0 / (double(nsecs) / 1e9);
}

// CPU seconds of each thread of this process by name (threads of one name summed), and the
// seconds they were ready to run but waited for a core, from /proc: a thread whose CPU time
// during a transfer is close to the transfer's wall time is the step that keeps parallel
// transfers from going faster; a large wait says the machine, not the step, was short.
struct ThreadTimes
{
    double cpu = 0;
    double waited = 0;
};
QMap<QString, ThreadTimes> threadTimes()
{
    QMap<QString, ThreadTimes> out;
    // The whole process under an empty name, threads that have ended included: on a shared
    // machine the scheduler gives a session's processes a fair share of the cores together, so
    // that share, not any one thread, may be what a transfer runs out of.
    QFile self(QStringLiteral("/proc/self/stat"));
    if (self.open(QIODevice::ReadOnly)) {
        const QByteArray line = self.readAll();
        // Fields after the parenthesised name: utime is field 14, stime 15.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            out[QString()].cpu =
                double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile sched(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll().trimmed());
        // Nanoseconds on a core, nanoseconds waiting in the run queue, time slices.
        const QList<QByteArray> fields = sched.readAll().trimmed().split(' ');
        if (fields.size() < 2)
            continue;
        out[name].cpu += double(fields.at(0).toLongLong()) / 1e9;
        out[name].waited += double(fields.at(1).toLongLong()) / 1e9;
    }
    return out;
}

// Prints the shares and returns the CPU milliseconds a MiB of the client side: the whole
// process but the fake service's own threads (its server and proxy, named "fake-").
double printThreadShares(const QMap<QString, ThreadTimes> &before, const QMap<QString, ThreadTimes> &after,
                         qint64 wallNs, qint64 bytes)
{
    const double wall = double(wallNs) / 1e9;
    double fake = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("fake-")))
            fake += it.value().cpu - before.value(it.key()).cpu;
    }
    const double whole = after.value(QString()).cpu - before.value(QString()).cpu;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const double used = it.value().cpu - before.value(it.key()).cpu;
        const double waited = it.value().waited - before.value(it.key()).waited;
        if (it.key().isEmpty()) {
            std::printf("    the whole process     %4.0f%% of one core, %5.2f ms a MiB\n", 100.0 * used / wall,
                        1000.0 * used / (double(bytes) / 1048576.0));
            continue;
        }
        if (used > 0.005 * wall)
            std::printf(
                "    thread %-16s %4.0f%% of the wall time on a core, %4.0f%% waiting for one, %5.2f ms a MiB\n",
                qPrintable(it.key()), 100.0 * used / wall, 100.0 * waited / wall,
                1000.0 * used / (double(bytes) / 1048576.0));
    }
    return 1000.0 * (whole - fake) / (double(bytes) / 1048576.0);
}

// What one core encrypts with AES-256-GCM, the cipher of the TLS connections: the ceiling of a
// download that only decrypts.
double aesGcmMibPerSecond(qint64 bytes)
{
    QByteArray in(1048576, 'x');
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    const unsigned char key[32] = {1};
    const unsigned char iv[12] = {2};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    QElapsedTimer timer;
    timer.start();
    for (qint64 done = 0; done < bytes; done += in.size()) {
        int n = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                          reinterpret_cast<const unsigned char *>(in.constData()), int(in.size()));
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &n);
    }
    const qint64 ns = timer.nsecsElapsed();
    EVP_CIPHER_CTX_free(ctx);
    return mibPerSecond(bytes, ns);
}

// A decode of the whole picture and one at the thumbnail's size, for comparison.
double decodeMs(const QByteArray &jpeg, QSize scaled, int rounds)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        QByteArray data = jpeg;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        if (scaled.isValid())
            reader.setScaledSize(scaled);
        if (reader.read().isNull())
            return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6 / rounds;
}

// The fake's storage read by the plainest client there is: one blocking TLS socket per thread
// through the fake's proxy, each asking for every n-th range of the file with the download's
// own headers and copying each answer into its place in one buffer of the file's size, as a
// download into memory must. What the fake itself delivers, without our transport in the way;
// 0 on failure.
double rawLoopbackMibPerSecond(const FakeUserAccountService &fake, const FakeFileStorage::Stored &stored,
                               const QByteArray &auth, qint64 size, qint64 chunk, int connections)
{
    const QUrl proxy(fake.proxyUrl());
    std::vector<std::thread> threads;
    std::vector<qint64> received(size_t(connections), 0);
    QElapsedTimer timer;
    timer.start();
    QByteArray whole(size, Qt::Uninitialized);
    for (int t = 0; t < connections; ++t) {
        threads.emplace_back([&, t] {
            QSslSocket socket;
            socket.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host(), quint16(proxy.port())));
            socket.connectToHostEncrypted(FakeUserAccountService::storageHost(stored.dcId), 443);
            if (!socket.waitForEncrypted(30000))
                return;
            QByteArray buffer;
            for (qint64 first = chunk * t; first < size; first += chunk * connections) {
                const qint64 last = qMin(first + chunk, size) - 1;
                socket.write("POST /GetFile.ashx HTTP/1.1\r\nHost: " +
                             FakeUserAccountService::storageHost(stored.dcId).toLatin1() + "\r\nauth: " + auth +
                             "\r\naccess-hash-rec: " + stored.accessHashRec.toLatin1() + "\r\nfile-id: " +
                             stored.fileId.toLatin1() + "\r\nstart-index: " + QByteArray::number(first) +
                             "\r\nlast-index: " + QByteArray::number(last) +
                             "\r\nContent-Type: application/octet-stream\r\nContent-Length: 0\r\n\r\n");
                qsizetype headEnd = -1;
                qint64 length = -1;
                while (length < 0 || buffer.size() < headEnd + 4 + length) {
                    if (!socket.bytesAvailable() && !socket.waitForReadyRead(30000))
                        return;
                    buffer += socket.readAll();
                    if (length < 0 && (headEnd = buffer.indexOf("\r\n\r\n")) >= 0) {
                        const qsizetype at = buffer.toLower().indexOf("content-length:");
                        length = at < 0
                                     ? 0
                                     : buffer.mid(at + 15, buffer.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                    }
                }
                if (length == last - first + 1)
                    std::memcpy(whole.data() + first, buffer.constData() + headEnd + 4, size_t(length));
                received[size_t(t)] += length;
                buffer.remove(0, headEnd + 4 + length);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    const qint64 ns = timer.nsecsElapsed();
    qint64 total = 0;
    for (qint64 r : received)
        total += r;
    return total == size ? mibPerSecond(size, ns) : 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double aesGcm = aesGcmMibPerSecond(256 * 1048576);
    std::printf("AES-256-GCM on one core (raw baseline): %.0f MiB/s\n", aesGcm);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 16;
    const qint64 size = mib * 1048576;

    FakeUserAccountService fake;
    if (!fake.isValid()) {
        std::fprintf(stderr, "fake service did not start\n");
        return 1;
    }
    fake.installInProcess();
    qputenv("TIRSANA_STORAGE_HOST_PATTERN", FakeUserAccountService::storageHostPattern.toLatin1());
    FakeFileStorage storage(fake);
    QTemporaryDir dir;
    auto signedIn = signInToFake(fake, dir.filePath("bench.json"));
    if (!signedIn.ok()) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(errorText(signedIn.error())));
        return 1;
    }
    auto account = signedIn.value();

    QByteArray content(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        content[i] = char(i * 31);
    const QString path = dir.filePath("payload.bin");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }

    QElapsedTimer timer;
    timer.start();
    auto sent = account->sendDocument(Context::background(), QStringLiteral("me"),
                                      account::Account::MediaFile::fromPath(path), QString());
    const qint64 uploadNs = timer.nsecsElapsed();
    if (!sent.ok()) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(errorText(sent.error())));
        return 1;
    }
    std::printf("upload of %lld MiB from a file in 1 MiB parts: %.1f MiB/s\n", mib, mibPerSecond(size, uploadNs));

    const auto stored = storage.addFile(1, content);
    files::TransferSettings s;
    s.httpClient = account->transport();
    s.chunkSize = 1048576;
    s.headers = {{QStringLiteral("auth"), account->auth()}, {QStringLiteral("user-agent"), account->userAgent()}};
    QMap<int, double> rawRate;
    QMap<int, double> rawClientMs;
    for (const int connections : {1, 8}) {
        const QMap<QString, ThreadTimes> before = threadTimes();
        timer.restart();
        const double raw =
            rawLoopbackMibPerSecond(fake, stored, account->auth().toUtf8(), size, s.chunkSize, connections);
        const qint64 ns = timer.nsecsElapsed();
        rawRate[connections] = raw;
        std::printf("raw loopback read of the fake's storage, %d connection%s (baseline: the download's requests "
                    "and TLS reads through the same proxy, each answer copied to its place in the file's "
                    "bytes): %.1f MiB/s\n",
                    connections, connections > 1 ? "s" : "", raw);
        rawClientMs[connections] = printThreadShares(before, threadTimes(), ns, size);
        std::printf("    client side (all but the fake's threads): %.2f ms a MiB\n", rawClientMs[connections]);
    }
    // The fake serves every connection from one thread in this process: above its rate no
    // client goes faster, so the client's own CPU a MiB is the figure that says what the
    // download costs, against the decryption it cannot skip.
    QMap<bool, double> memoryRate;
    for (const bool parallel : {false, true}) {
        files::Downloader downloader(s);
        const qsizetype tunnelsBefore = fake.proxyTargets().size();
        const QMap<QString, ThreadTimes> cpuBefore = threadTimes();
        timer.restart();
        auto r = downloader.download(Context::background(), 1, stored.fileId, stored.accessHashRec, size, QString(),
                                     parallel);
        const qint64 ns = timer.nsecsElapsed();
        if (!r.ok() || r.value().bytes != content) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(errorText(r.error())));
            return 1;
        }
        const double rate = mibPerSecond(size, ns);
        memoryRate[parallel] = rate;
        const double raw = rawRate.value(parallel ? 8 : 1);
        std::printf("memory download of %lld MiB in 1 MiB ranges, %s: %.1f MiB/s (%lld new connections), %.0f%% of "
                    "the raw reader with as many connections (goal at least 80%%)\n",
                    mib, parallel ? "8 at a time" : "one at a time", rate,
                    qint64(fake.proxyTargets().size() - tunnelsBefore), raw > 0 ? 100.0 * rate / raw : 0.0);
        const double clientMs = printThreadShares(cpuBefore, threadTimes(), ns, size);
        const double rawMs = rawClientMs.value(parallel ? 8 : 1);
        std::printf("    client side (all but the fake's threads): %.2f ms a MiB, %.2fx the raw reader's (goal at most "
                    "2x); %.0f MiB/s a core, %.0f%% of one core's AES-256-GCM (goal at least 50%%)\n",
                    clientMs, clientMs / rawMs, 1000.0 / clientMs, 100.0 * (1000.0 / clientMs) / aesGcm);
    }
    std::printf("8 ranges at a time against one: %.2fx (raw reader, 8 connections against one: %.2fx)\n",
                memoryRate.value(true) / memoryRate.value(false), rawRate.value(8) / rawRate.value(1));
    for (const bool parallel : {false, true}) {
        files::Downloader downloader(s);
        const QString saved = dir.filePath("saved.bin");
        timer.restart();
        auto r =
            downloader.download(Context::background(), 1, stored.fileId, stored.accessHashRec, size, saved, parallel);
        const qint64 ns = timer.nsecsElapsed();
        QFile back(saved);
        if (!r.ok() || !back.open(QIODevice::ReadOnly) || back.readAll() != content) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(errorText(r.error())));
            return 1;
        }
        back.remove();
        std::printf("download of %lld MiB to a file, %s: %.1f MiB/s\n", mib,
                    parallel ? "8 ranges at a time" : "one range at a time", mibPerSecond(size, ns));
    }

    QImage photo(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPEG", 90);
    const int rounds = 5;
    timer.restart();
    for (int i = 0; i < rounds; ++i) {
        if (!files::generateThumbnail(QString(), jpeg).ok()) {
            std::fprintf(stderr, "thumbnail failed\n");
            return 1;
        }
    }
    std::printf("thumbnail of a 4000x3000 JPEG (%lld KiB): %.1f ms each\n", qint64(jpeg.size() / 1024),
                double(timer.nsecsElapsed()) / 1e6 / rounds);
    std::printf("  raw decodes: whole picture %.1f ms, at 100x75 (QImageReader::setScaledSize) %.1f ms\n",
                decodeMs(jpeg, QSize(), rounds), decodeMs(jpeg, QSize(100, 75), rounds));
    account->close();
    return 0;
}
