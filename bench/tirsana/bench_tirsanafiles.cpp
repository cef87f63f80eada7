// File transfer through the fake service's upload address and storage (one signed-in account,
// TLS through the fake's proxy): upload and download throughput, sequential and parallel
// memory downloads, and thumbnails of a large JPEG.
#include "fakesignin.h"
#include "fakeuseraccountfiles.h"

#include "tirsana/files/files.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>
#include <openssl/evp.h>

using namespace tirsana;

namespace {
double mibPerSecond(qint64 bytes, qint64 nsecs)
{
    return double(bytes) / 1048576.0 / (double(nsecs) / 1e9);
}

// CPU seconds of each thread of this process by name (threads of one name summed), from
// /proc: a thread whose CPU time during a transfer is close to the transfer's wall time is
// the step that keeps parallel transfers from going faster.
QMap<QString, double> threadCpuSeconds()
{
    QMap<QString, double> out;
    const long ticks = sysconf(_SC_CLK_TCK);
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll().trimmed());
        const QByteArray line = stat.readAll();
        // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            out[name] += double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(ticks);
    }
    return out;
}

void printThreadShares(const QMap<QString, double> &before, const QMap<QString, double> &after, qint64 wallNs)
{
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const double used = it.value() - before.value(it.key());
        if (used > 0)
            std::printf("    thread %-24s %5.0f%% of the wall time\n", qPrintable(it.key()),
                        100.0 * used / (double(wallNs) / 1e9));
    }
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
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("AES-256-GCM on one core (raw baseline): %.0f MiB/s\n", aesGcmMibPerSecond(256 * 1048576));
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
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(errorText(signedIn.error)));
        return 1;
    }
    auto account = signedIn.value;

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
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(errorText(sent.error)));
        return 1;
    }
    std::printf("upload of %lld MiB from a file in 1 MiB parts: %.1f MiB/s\n", mib, mibPerSecond(size, uploadNs));

    const auto stored = storage.addFile(1, content);
    files::TransferSettings s;
    s.httpClient = account->transport();
    s.chunkSize = 1048576;
    s.headers = {{QStringLiteral("auth"), account->auth()}, {QStringLiteral("user-agent"), account->userAgent()}};
    for (const bool parallel : {false, true}) {
        files::Downloader downloader(s);
        const qsizetype tunnelsBefore = fake.proxyTargets().size();
        const QMap<QString, double> cpuBefore = threadCpuSeconds();
        timer.restart();
        auto r = downloader.download(Context::background(), 1, stored.fileId, stored.accessHashRec, size, QString(),
                                     parallel);
        const qint64 ns = timer.nsecsElapsed();
        if (!r.ok() || r.value.bytes != content) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(errorText(r.error)));
            return 1;
        }
        std::printf("memory download of %lld MiB in 1 MiB ranges, %s: %.1f MiB/s (%lld new connections)\n", mib,
                    parallel ? "8 at a time" : "one at a time", mibPerSecond(size, ns),
                    qint64(fake.proxyTargets().size() - tunnelsBefore));
        printThreadShares(cpuBefore, threadCpuSeconds(), ns);
    }
    {
        files::Downloader downloader(s);
        timer.restart();
        auto r = downloader.download(Context::background(), 1, stored.fileId, stored.accessHashRec, size,
                                     dir.filePath("saved.bin"), false);
        if (!r.ok()) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(errorText(r.error)));
            return 1;
        }
        std::printf("download of %lld MiB to a file: %.1f MiB/s\n", mib, mibPerSecond(size, timer.nsecsElapsed()));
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
