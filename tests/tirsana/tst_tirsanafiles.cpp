/*
 * Drives uploads, downloads and thumbnails through requests to an in-process fake service and
 * compares what arrived there with what was sent. initTestCase builds the shared fixtures in
 * order: the fake, the storage on top of it, a temporary folder and a signed-in account. Before
 * each slot or table row init clears the recorded requests, so counts and part lists belong to
 * that row alone. A transfer slot usually scripts faults or answers, runs an Uploader, a
 * Downloader or one of the account's methods, then looks at the result and the recorded headers.
 * Leftover faults could reach a later slot, which is why several slots empty them at the end.
 */
#include "fakesignin.h"
#include "fakeuseraccountfiles.h"
#include "fakeuseraccountservice.h"
#include "tirsana/account/account.h"
#include "tirsana/core/settings.h"
#include "tirsana/core/timescale.h"
#include "tirsana/files/files.h"
#include "tirsana/security/threadstate.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace tirsana;
using namespace tirsana::account;
using namespace tirsana::files;
using Fake = FakeUserAccountService;
using PartFault = FakeFileStorage::PartFault;
using RangeFault = FakeFileStorage::RangeFault;

// These lists are column types in the tables below. The macro has to stand outside any namespace,
// hence the full names ahead of the anonymous one.
Q_DECLARE_METATYPE(QList<FakeFileStorage::PartFault>)
Q_DECLARE_METATYPE(QList<FakeFileStorage::RangeFault>)
Q_DECLARE_METATYPE(QList<tirsana::files::Chunk>)

namespace {
// "g0" and 32 letters make 34 characters; the account's send tests use it as the receiver.
const QString chat = QStringLiteral("g0") + QString(32, 'a');

// Bytes that differ from part to part, so that a misplaced part shows.
QByteArray pattern(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    // i * 7 alone repeats every 256 bytes, so parts starting at multiples of 256 would look the
    // same. The i / 1000 term shifts them: offsets 0, 65536 and 131072 give 0, 65 and 131, and
    // with 1000-byte parts offsets 1000 and 2000 give 89 and 178.
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char((i * 7 + i / 1000) & 0xff);
    return out;
}

// Qt reads GIF but does not write it: a one-colour GIF, its LZW data made of literal codes
// with a clear code often enough that the code width stays at 9 bits.
QByteArray gif(int w, int h, QColor colour)
{
    QByteArray out("GIF89a");
    // GIF stores 16-bit numbers low byte first: 1000 is written as E8 03.
    auto le16 = [&out](int v) { out.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    le16(w);
    le16(h);
    out.append(char(0xF7)).append('\0').append('\0'); // 256-colour global table
    // The table is written in full because the flags above promise 256 entries. Entry 1 holds the
    // wanted colour and all others are black, so a pixel decoded to the wrong index shows.
    for (int i = 0; i < 256; ++i) {
        const QColor c = i == 1 ? colour : QColor(0, 0, 0);
        out.append(char(c.red())).append(char(c.green())).append(char(c.blue()));
    }
    out.append(char(0x2C));
    le16(0);
    le16(0);
    le16(w);
    le16(h);
    out.append('\0').append(char(8)); // no local table; minimum code size 8
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    // Packs 9-bit codes from the low bit up. At most 7 bits remain from earlier calls, so no more
    // than 16 of the 32 are in use. After put(256) the byte 00 goes out and one set bit stays;
    // put(1) then makes the value 3 in 10 bits, sends 03 and keeps two zero bits.
    auto put = [&](int code) {
        bits |= quint32(code) << count;
        count += 9;
        while (count >= 8) {
            data.append(char(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    };
    // Widened before the multiplication, so that large sides do not overflow an int.
    const qint64 pixels = qint64(w) * h;
    for (qint64 i = 0; i < pixels; ++i) {
        // 256 is the clear code. The decoder's table starts with 258 entries and gains one for
        // each code after the first, so 250 pixels bring it to 507; at 512 it would expect 10-bit
        // codes, which put never writes. The test also holds for i = 0, so the stream begins with
        // a clear code.
        if (i % 250 == 0)
            put(256);
        put(1);
    }
    // 257 marks the end of the data; the leftover bits are then flushed as a last byte padded with
    // zeros.
    put(257);
    if (count > 0)
        data.append(char(bits & 0xff));
    // The data goes out in blocks that start with a length byte, hence at most 255 bytes each. A
    // block of length 0 after the loop ends the list.
    for (qsizetype i = 0; i < data.size(); i += 255) {
        const QByteArray block = data.mid(i, 255);
        out.append(char(block.size())).append(block);
    }
    out.append('\0').append(char(0x3B));
    return out;
}

// The default colour is what thumbnailOfRealPictures looks for after decoding. A failed write just
// warns and may return no bytes, so a caller that depends on the picture checks for an empty
// array.
QByteArray picture(const char *format, int w, int h, QColor colour = QColor(200, 30, 30))
{
    if (qstrcmp(format, "gif") == 0)
        return gif(w, h, colour);
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        qWarning() << "cannot write" << format << writer.errorString();
    return out;
}

// Undoes the form thumbnails are delivered in, a JPEG as Base64 text. Text that does not decode
// gives a null image, so a test should check for that before it reads pixels.
QImage decodeThumb(const ThumbnailResult &t)
{
    return QImage::fromData(QByteArray::fromBase64(t.thumbInline.toLatin1()), "JPEG");
}

// Collects one header over all records in their recorded order. A record without it adds an empty
// entry, so a missing header shows in the comparison instead of shortening the list.
QList<QByteArray> header(const QList<Fake::Recorded> &records, const QByteArray &name)
{
    QList<QByteArray> out;
    for (const auto &r : records)
        out << r.headers.value(name);
    return out;
}
} // namespace

// File upload, download and thumbnails against the fake service's upload address and storage,
// with a signed-in account whose HTTPS client carries every part and range.
class TestTirsanaFiles : public QObject
{
    Q_OBJECT
private:
    // Members are destroyed from the last to the first: the account goes before the folder its
    // file is in, and the storage before the fake it was built on.
    std::unique_ptr<Fake> m_fake;
    std::unique_ptr<FakeFileStorage> m_storage;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<Account> m_account;

    // maxRetries counts attempts in total, not extra ones: with 3, a part that keeps failing is
    // sent three times. The HTTP client is the account's own, so the account has to stay open
    // while a transfer made from these settings runs.
    TransferSettings settings(qint64 chunkSize, int maxRetries = 3) const
    {
        TransferSettings s;
        s.httpClient = m_account->transport();
        s.chunkSize = chunkSize;
        s.maxRetries = maxRetries;
        s.backoffMs = 1000;
        // Both headers are handed to uploads and downloads alike, but parts go out without the
        // account's user agent while ranges carry it; uploadGoesInNumberedParts and
        // downloadAsksForRanges each check one side.
        s.headers = {{"auth", m_account->auth()}, {"user-agent", m_account->userAgent()}};
        return s;
    }
    // Builds the callback through which an Uploader asks for a place to send to. The local copy
    // gives the lambda its own share of the account; a member cannot be named in a capture list,
    // and capturing this would tie the callback to the test object.
    UploadSlotRequest slotRequest() const
    {
        auto account = m_account;
        return
            [account](const Context &ctx, const QString &name, qint64 size, const QString &mime) -> Result<UploadSlot> {
                auto r = account->requestSendFile(ctx, name, size, mime);
                if (!r.ok())
                    return r.error();
                // UploadSlot is filled by position: file id, dc_id, address, then the hash for
                // sending. An error from the account is returned unchanged above, and the Uploader
                // puts its own "files: requestSendFile: " before it.
                return UploadSlot{r.value().anyStr({"id"}), int(r.value().toInt({"dc_id"})),
                                  r.value().anyStr({"upload_url"}), r.value().anyStr({"access_hash_send"})};
            };
    }
    // Returns the full path, or an empty one on failure, which an Uploader treats as no path at
    // all. The file is closed when f goes out of scope, so its contents are complete before anyone
    // opens it, and an older file of that name is replaced.
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile f(m_dir->filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return f.fileName();
    }
    // An id the storage does not know gives an empty record, so the test fails on the byte
    // comparison and not on a missing value.
    FakeFileStorage::Stored uploadedFile(const Result<UploadResult> &r) const
    {
        return m_storage->file(r.value().fileId).value_or(FakeFileStorage::Stored());
    }

private slots:
    void initTestCase()
    {
        TimeScale::setFactor(0.02);
        m_fake = std::make_unique<Fake>();
        QVERIFY(m_fake->isValid());
        m_fake->installInProcess();
        // storageHostPattern reads this variable, and in a build with no pattern of its own a
        // download without it is refused before any request, so it has to be set before the first
        // download slot runs.
        qputenv("TIRSANA_STORAGE_HOST_PATTERN", Fake::storageHostPattern.toLatin1());
        m_storage = std::make_unique<FakeFileStorage>(*m_fake);
        m_dir = std::make_unique<QTemporaryDir>();
        auto account = signInToFake(*m_fake, m_dir->filePath("acc.json"));
        QVERIFY2(account.ok(), qPrintable(errorText(account.error())));
        m_account = account.value();
    }
    void init() { m_fake->clearRecords(); }
    // Qt Test calls this even when initTestCase failed, and then there may be no account to close.
    void cleanupTestCase()
    {
        if (m_account)
            m_account->close();
    }

    // --- upload ---

    void uploadGoesInNumberedParts_data()
    {
        QTest::addColumn<bool>("fromPath");
        QTest::newRow("path") << true;
        QTest::newRow("bytes") << false;
    }
    void uploadGoesInNumberedParts()
    {
        QFETCH(bool, fromPath);
        const QByteArray content = pattern(2500000);
        const QString path = fromPath ? writeFile("clip.mp4", content) : QString();
        QList<QPair<qint64, qint64>> progress;
        Uploader uploader(settings(1048576));
        // For bytes the folder in "dir/clip.mp4" must be stripped, and for a file the name comes
        // from its path, so both rows expect "clip.mp4". No MIME type is given either; video/mp4
        // has to come from the name.
        auto r = uploader.upload(Context::background(), path, fromPath ? std::nullopt : std::optional(content),
                                 QString(), fromPath ? QString() : QStringLiteral("dir/clip.mp4"), slotRequest(),
                                 [&](qint64 total, qint64 done) {
                                     progress.append({total, done});
                                 });
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));

        // The trailing underscore keeps the name clear of Qt's slots macro.
        const auto slots_ = m_fake->requests("requestSendFile");
        QCOMPARE(slots_.size(), 1);
        QCOMPARE(slots_.first().input.value("file_name").toString(), QStringLiteral("clip.mp4"));
        QCOMPARE(slots_.first().input.value("size").toInteger(), 2500000);
        QCOMPARE(slots_.first().input.value("mime").toString(), QStringLiteral("video/mp4"));

        const auto parts = m_storage->parts();
        // 2500000 bytes in parts of 1048576 make two full parts and a rest of 2500000 - 2097152 =
        // 402848. Parts are numbered from 1 and arrive in order, and each one repeats the total.
        QCOMPARE(header(parts, "part-number"), (QList<QByteArray>{"1", "2", "3"}));
        QCOMPARE(header(parts, "total-part"), (QList<QByteArray>{"3", "3", "3"}));
        QCOMPARE(header(parts, "chunk-size"), (QList<QByteArray>{"1048576", "1048576", "402848"}));
        for (const auto &p : parts) {
            QCOMPARE(p.httpMethod, QByteArray("POST"));
            QCOMPARE(p.headers.value("auth"), m_account->auth().toUtf8());
            // Every part has to name the slot it belongs to. The expected hashes are built from
            // the file id, with "send-" for sending and "rec-" for receiving.
            QCOMPARE(p.headers.value("file-id"), r.value().fileId.toUtf8());
            QCOMPARE(p.headers.value("access-hash-send"), QByteArray("send-") + r.value().fileId.toUtf8());
            // chunk-size states the real body length, also for the short last part.
            QCOMPARE(p.body.size(), p.headers.value("chunk-size").toLongLong());
            // The parts carry their own headers only: none of the web client's, nor our user agent.
            QVERIFY(!p.headers.contains("origin"));
            QVERIFY(!p.headers.contains("referer"));
            QVERIFY(p.headers.value("user-agent") != m_account->userAgent().toUtf8());
        }
        QCOMPARE(uploadedFile(r).bytes, content);
        QCOMPARE(r.value().size, 2500000);
        QCOMPARE(r.value().fileName, QStringLiteral("clip.mp4"));
        QCOMPARE(r.value().mime, QStringLiteral("video/mp4"));
        QCOMPARE(r.value().dcId, 1);
        QCOMPARE(r.value().accessHashRec, QStringLiteral("rec-") + r.value().fileId);
        // Each pair is total and done. Done grows by the size of the part just sent and ends at
        // the total itself, not at a multiple of the part size.
        QCOMPARE(progress, (QList<QPair<qint64, qint64>>{{2500000, 1048576}, {2500000, 2097152}, {2500000, 2500000}}));
    }

    void uploadRefusesBadSources_data()
    {
        QTest::addColumn<bool>("withPath");
        QTest::addColumn<bool>("withBytes");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("error");
        QTest::newRow("both") << true << true << "a.bin"
                              << "files: source must be a path OR bytes, not both";
        QTest::newRow("neither") << false << false << "a.bin"
                                 << "files: source must be a path or bytes";
        QTest::newRow("bytes without name") << false << true << ""
                                            << "files: fileName is required when uploading from bytes";
    }
    void uploadRefusesBadSources()
    {
        QFETCH(bool, withPath);
        QFETCH(bool, withBytes);
        QFETCH(QString, fileName);
        QFETCH(QString, error);
        const QString path = withPath ? writeFile("src.bin", "abc") : QString();
        // Counts the slot requests. The source has to be checked before the service is asked, so
        // the count must stay 0; the callback's own error text would also show in the result.
        int asked = 0;
        Uploader uploader(settings(1024));
        auto r =
            uploader.upload(Context::background(), path, withBytes ? std::optional(QByteArray("abc")) : std::nullopt,
                            QString(), fileName, [&](const Context &, const QString &, qint64, const QString &) {
                                ++asked;
                                return Result<UploadSlot>(makeError("unexpected"));
                            });
        QCOMPARE(errorText(r.error()), error);
        QCOMPARE(asked, 0);
    }

    // Sparse files: the size bound is checked on the file's size, before anything is asked.
    void uploadSizeBound_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        // 2147483648 is one more than a signed 32-bit int can hold, so the size has to stay 64-bit
        // all the way. The bound itself is still accepted.
        QTest::newRow("exactly 2 GiB") << qint64(2147483648) << true;
        QTest::newRow("one byte more") << qint64(2147483649) << false;
    }
    void uploadSizeBound()
    {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        QFile big(m_dir->filePath("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // Growing the file by resize gives it a length without writing two gigabytes.
        QVERIFY(big.resize(size));
        big.close();
        int asked = 0;
        Uploader uploader(settings(1048576));
        auto r = uploader.upload(Context::background(), big.fileName(), std::nullopt, QString(), QString(),
                                 [&](const Context &, const QString &, qint64 askedSize, const QString &) {
                                     ++asked;
                                     // Refusing the slot stops an accepted upload before a part is
                                     // sent, and the text carries the size the Uploader asked
                                     // with.
                                     return Result<UploadSlot>(makeError(QStringLiteral("stop at %1").arg(askedSize)));
                                 });
        // Removed before the comparisons, because a failed one leaves the slot at once and would
        // keep the huge file for the slots after it.
        big.remove();
        if (accepted) {
            QCOMPARE(errorText(r.error()), QStringLiteral("files: requestSendFile: stop at %1").arg(size));
            QCOMPARE(asked, 1);
        } else {
            QCOMPARE(errorText(r.error()),
                     QStringLiteral("files: file size %1 exceeds MaxUploadSize (2147483648)").arg(size));
            QCOMPARE(asked, 0);
        }
    }

    void emptyUploadSendsNoPartAndFails()
    {
        Uploader uploader(settings(1048576));
        // An empty array is still a source, unlike std::nullopt, so the upload gets past the
        // source check. With 0 bytes there are 0 parts and hence no last answer to judge, which is
        // why status is empty and the raw response null.
        auto r = uploader.upload(Context::background(), QString(), QByteArray(), QString(), "empty.txt", slotRequest());
        QCOMPARE(errorText(r.error()),
                 QStringLiteral("files: upload failed: status=\"\" status_det=\"\" (raw response: null)"));
        QCOMPARE(m_storage->parts().size(), 0);
    }

    void tryAgainRestartsFromPartOne_data()
    {
        QTest::addColumn<int>("tryAgains");
        QTest::addColumn<QString>("error");
        QTest::newRow("five tolerated") << 5 << QString();
        QTest::newRow("six fail") << 6 << "files: upload aborted after 5 ERROR_TRY_AGAIN restarts";
    }
    void tryAgainRestartsFromPartOne()
    {
        QFETCH(int, tryAgains);
        QFETCH(QString, error);
        // Each restart is refused at its second part, so every restart must begin at part 1 again.
        QList<PartFault> faults;
        // One pair per attempt: part 1 is accepted, part 2 answered with the request to start
        // over. Once the list is used up, parts are accepted.
        for (int i = 0; i < tryAgains; ++i)
            faults << PartFault::None << PartFault::TryAgain;
        m_storage->scriptParts(faults);
        const QByteArray content = pattern(2500);
        Uploader uploader(settings(1000));
        auto r = uploader.upload(Context::background(), QString(), content, QString(), "t.bin", slotRequest());
        // A result without an error reads as empty text, so one comparison covers the rows that
        // succeed and those that fail.
        QCOMPARE(errorText(r.error()), error);
        // Each restart asks for a new slot. Five answers cost 1 + 5 = 6 slots; the sixth ends the
        // upload with no restart, so it is 6 slots again.
        QCOMPARE(m_fake->requests("requestSendFile").size(), qMin(tryAgains, 5) + 1);
        QList<QByteArray> expected;
        // Five restarts give five pairs "1", "2" and then a full run 1, 2, 3, thirteen parts in
        // all; the failing row stops after six pairs, twelve parts.
        for (int i = 0; i < qMin(tryAgains, 6); ++i)
            expected << "1"
                     << "2";
        if (error.isEmpty())
            expected << "1"
                     << "2"
                     << "3";
        const auto parts = m_storage->parts();
        QCOMPARE(header(parts, "part-number"), expected);
        if (error.isEmpty()) {
            // The parts after the last restart go to the newest slot.
            QCOMPARE(parts.last().headers.value("file-id"), r.value().fileId.toUtf8());
            QCOMPARE(uploadedFile(r).bytes, content);
        }
    }

    // A part that did not arrive must never be taken for sent: it is tried again, and when
    // every attempt fails the upload fails without sending the parts after it.
    void failedPartIsRetriedOrFailsTheUpload_data()
    {
        QTest::addColumn<QList<PartFault>>("faults");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<QByteArray>>("partNumbers");
        // A fault is used up by one request, whichever part it is for: the first "1" fails, the
        // second goes through, then 2 and 3 follow.
        QTest::newRow("http 500 once") << QList<PartFault>{PartFault::Http500} << QString()
                                       << QList<QByteArray>{"1", "1", "2", "3"};
        QTest::newRow("error status once")
            << QList<PartFault>{PartFault::ErrorStatus} << QString() << QList<QByteArray>{"1", "1", "2", "3"};
        QTest::newRow("middle part not json once") << QList<PartFault>{PartFault::None, PartFault::NotJson} << QString()
                                                   << QList<QByteArray>{"1", "2", "2", "3"};
        // Three faults use up the three attempts, and parts 2 and 3 are never sent.
        QTest::newRow("http 500 every attempt")
            << QList<PartFault>{PartFault::Http500, PartFault::Http500, PartFault::Http500}
            << "files: upload chunk 1: http 500: {\"status\":\"ERROR\",\"status_det\":\"SERVER_ERROR\"}"
            << QList<QByteArray>{"1", "1", "1"};
        QTest::newRow("error status every attempt")
            << QList<PartFault>{PartFault::None, PartFault::ErrorStatus, PartFault::ErrorStatus, PartFault::ErrorStatus}
            << "files: upload chunk 2: status=\"ERROR_ACTION\" status_det=\"INTERNAL_ERROR\""
            << QList<QByteArray>{"1", "2", "2", "2"};
        // "illegal value" is Qt's own text for the JSON parse error, so the message depends on
        // Qt's wording.
        QTest::newRow("not json every attempt")
            << QList<PartFault>{PartFault::NotJson, PartFault::NotJson, PartFault::NotJson}
            << "files: upload chunk 1 invalid json: illegal value" << QList<QByteArray>{"1", "1", "1"};
    }
    void failedPartIsRetriedOrFailsTheUpload()
    {
        QFETCH(QList<PartFault>, faults);
        QFETCH(QString, error);
        QFETCH(QList<QByteArray>, partNumbers);
        m_storage->scriptParts(faults);
        const QByteArray content = pattern(2500);
        Uploader uploader(settings(1000, 3));
        auto r = uploader.upload(Context::background(), QString(), content, QString(), "p.bin", slotRequest());
        QCOMPARE(errorText(r.error()), error);
        QCOMPARE(header(m_storage->parts(), "part-number"), partNumbers);
        if (error.isEmpty())
            QCOMPARE(uploadedFile(r).bytes, content);
        // Empties the script so that no unused fault reaches a later slot.
        m_storage->scriptParts({});
    }

    void lastPartAnswerDecides_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("accessHash");
        QTest::addColumn<QString>("error");
        // The status OK is enough on its own, and a receiving hash is enough on its own too, as
        // the next rows show: it counts in data, in data within data, as a number turned into text
        // and even beside an error status. With neither, the upload fails and quotes the raw
        // answer.
        QTest::newRow("ok without hash") << QJsonObject{{"status", "OK"}, {"status_det", "OK"}} << QString()
                                         << QString();
        QTest::newRow("hash in data despite status")
            << QJsonObject{{"status", "ERROR_X"}, {"data", QJsonObject{{"access_hash_rec", "h1"}}}} << "h1"
            << QString();
        QTest::newRow("numeric hash") << QJsonObject{{"access_hash_rec", 12345}} << "12345" << QString();
        QTest::newRow("nested data") << QJsonObject{{"data",
                                                     QJsonObject{{"data", QJsonObject{{"access_hash_rec", "deep"}}}}}}
                                     << "deep" << QString();
        QTest::newRow("refused")
            << QJsonObject{{"status", "ERROR_ACTION"}, {"status_det", "INVALID_INPUT"}} << QString()
            << "files: upload failed: status=\"ERROR_ACTION\" status_det=\"INVALID_INPUT\" (raw response: "
               "{\"status\":\"ERROR_ACTION\",\"status_det\":\"INVALID_INPUT\"})";
    }
    void lastPartAnswerDecides()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, accessHash);
        QFETCH(QString, error);
        m_storage->setLastPartAnswer(answer);
        Uploader uploader(settings(1000));
        // 1500 bytes in parts of 1000 make two parts, so the scripted answer is the second one.
        auto r = uploader.upload(Context::background(), QString(), pattern(1500), QString(), "l.bin", slotRequest());
        QCOMPARE(errorText(r.error()), error);
        if (error.isEmpty())
            QCOMPARE(r.value().accessHashRec, accessHash);
        // A refused last part is not tried again.
        QCOMPARE(m_storage->parts().size(), 2);
    }

    // Cancelling ends the back-off wait at once (a wait of minutes here) and the attempts
    // after it fail without a request.
    void cancelEndsBackoffAndAttempts()
    {
        const Context ctx = Context::withCancel(Context::background());
        // Cancels as soon as the storage sees the first part, so the context ends while the first
        // attempt is still under way and the 500 answer leads into a back-off that must not be
        // waited out. The lambda's copy of ctx shares its state with the original.
        m_storage->setPartObserver([ctx](const Fake::Recorded &) { ctx.cancel(); });
        m_storage->scriptParts({PartFault::Http500});
        TransferSettings s = settings(1000, 4);
        s.backoffMs = 600000;
        Uploader uploader(s);
        auto r = uploader.upload(ctx, QString(), pattern(2500), QString(), "c.bin", slotRequest());
        // Observer and script are cleared before the checks, since a failed check returns at once
        // and would leave them to the next slots.
        m_storage->setPartObserver({});
        m_storage->scriptParts({});
        QVERIFY2(errorText(r.error()).startsWith("files: upload chunk 1: "), qPrintable(errorText(r.error())));
        QVERIFY2(errorText(r.error()).contains("context canceled"), qPrintable(errorText(r.error())));
        QCOMPARE(m_storage->parts().size(), 1);
    }

    void slotOnlyToHttpsAddresses()
    {
        Uploader uploader(settings(1000));
        // An address with http is treated as a failed slot request, before any part goes out, so
        // the file and the account's headers do not travel unencrypted.
        auto r = uploader.upload(Context::background(), QString(), QByteArray("abc"), QString(), "x.bin",
                                 [](const Context &, const QString &, qint64, const QString &) {
                                     return Result<UploadSlot>(UploadSlot{"1", 1, "http://upload.tirsana.test/u", "h"});
                                 });
        QVERIFY(errorText(r.error()).startsWith("files: requestSendFile: upload url: "));
        QCOMPARE(m_storage->parts().size(), 0);
    }

    // --- download ---

    void downloadAsksForRanges_data()
    {
        // "file parallel" matches both startsWith("file") and endsWith("parallel") below, so the
        // four names cover each mix of target and order.
        QTest::addColumn<QString>("mode");
        QTest::newRow("memory") << "memory";
        QTest::newRow("memory parallel") << "parallel";
        QTest::newRow("file") << "file";
        QTest::newRow("file parallel") << "file parallel";
    }
    void downloadAsksForRanges()
    {
        QFETCH(QString, mode);
        const QByteArray content = pattern(300000);
        const auto stored = m_storage->addFile(2, content);
        const bool toFile = mode.startsWith("file");
        const QString target = toFile ? m_dir->filePath("down.bin") : QString();
        QList<QPair<qint64, qint64>> progress;
        Downloader downloader(settings(131072));
        auto r = downloader.download(Context::background(), 2, stored.fileId, stored.accessHashRec, 300000, target,
                                     mode.endsWith("parallel"), [&](qint64 total, qint64 done) {
                                         progress.append({total, done});
                                     });
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));

        auto ranges = m_storage->ranges();
        // Ranges of a parallel download may reach the fake in any order. They are sorted as
        // numbers, because as text a start of "65536" would come after "131072".
        std::sort(ranges.begin(), ranges.end(), [](const auto &a, const auto &b) {
            return a.headers.value("start-index").toLongLong() < b.headers.value("start-index").toLongLong();
        });
        QCOMPARE(header(ranges, "start-index"), (QList<QByteArray>{"0", "131072", "262144"}));
        // last-index is inclusive: a range of 131072 bytes from 0 ends at 131071, and the final
        // one ends at size - 1.
        QCOMPARE(header(ranges, "last-index"), (QList<QByteArray>{"131071", "262143", "299999"}));
        for (const auto &range : ranges) {
            QCOMPARE(range.host, Fake::storageHost(2));
            QCOMPARE(range.path, QByteArray("/GetFile.ashx"));
            QCOMPARE(range.httpMethod, QByteArray("POST"));
            QCOMPARE(range.headers.value("auth"), m_account->auth().toUtf8());
            QCOMPARE(range.headers.value("user-agent"), m_account->userAgent().toUtf8());
            QCOMPARE(range.headers.value("file-id"), stored.fileId.toUtf8());
            QCOMPARE(range.headers.value("access-hash-rec"), stored.accessHashRec.toUtf8());
        }
        if (toFile) {
            QCOMPARE(r.value().path, target);
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content);
            // The owner may read and write, and the mask includes the read bits of group and
            // others so that they would show if set.
            QCOMPARE(f.permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
                     QFile::ReadOwner | QFile::WriteOwner);
            f.remove();
        } else {
            QCOMPARE(r.value().bytes, content);
        }
        // A parallel download into memory reports once, at the end; the file one reports range by
        // range, with done growing in order even though ranges may finish in any order.
        if (mode == "parallel")
            QCOMPARE(progress, (QList<QPair<qint64, qint64>>{{300000, 300000}}));
        else
            QCOMPARE(progress, (QList<QPair<qint64, qint64>>{{300000, 131072}, {300000, 262144}, {300000, 300000}}));
    }

    void faultyRangeFails_data()
    {
        QTest::addColumn<QList<RangeFault>>("faults");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("requests");
        // In the rows that fail, the faults fill both attempts of the first range, so the later
        // ranges are never asked for and the count is 2. The last row has one failed attempt and
        // three good ranges, 4 requests.
        const QString shortBody = "download chunk 0-131071: short body (131071 bytes, want 131072)";
        QTest::newRow("one byte short") << QList<RangeFault>{RangeFault::OneByteShort, RangeFault::OneByteShort}
                                        << shortBody << 2;
        QTest::newRow("one byte long") << QList<RangeFault>{RangeFault::OneByteLong, RangeFault::OneByteLong}
                                       << "download chunk 0-131071: short body (131073 bytes, want 131072)" << 2;
        // 206 counts as a failure even though one range of the file was asked for; the range is
        // named in the start-index and last-index headers.
        QTest::newRow("206") << QList<RangeFault>{RangeFault::Partial206, RangeFault::Partial206}
                             << "download chunk 0-131071: http 206" << 2;
        QTest::newRow("500") << QList<RangeFault>{RangeFault::Http500, RangeFault::Http500}
                             << "download chunk 0-131071: http 500" << 2;
        QTest::newRow("short once, then whole") << QList<RangeFault>{RangeFault::OneByteShort} << QString() << 4;
    }
    void faultyRangeFails()
    {
        QFETCH(QList<RangeFault>, faults);
        QFETCH(QString, error);
        QFETCH(int, requests);
        const QByteArray content = pattern(300000);
        const auto stored = m_storage->addFile(1, content);
        // A file already at the target stays as it was when the download fails.
        const QString target = writeFile("keep.bin", "old contents");
        m_storage->scriptRanges(faults);
        Downloader downloader(settings(131072, 2));
        auto r =
            downloader.download(Context::background(), 1, stored.fileId, stored.accessHashRec, 300000, target, false);
        QCOMPARE(errorText(r.error()), error);
        QCOMPARE(m_storage->ranges().size(), requests);
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), error.isEmpty() ? content : QByteArray("old contents"));
        // The target is removed first, so that the listing can hold nothing but leftovers, hidden
        // ones included.
        f.close();
        f.remove();
        // Nothing unfinished is left beside the target.
        QCOMPARE(QDir(m_dir->path()).entryList({"keep.bin*"}, QDir::Files | QDir::Hidden), QStringList());
        m_storage->scriptRanges({});
    }

    // The ranges of a parallel download are read on lanes of the client of their own, one
    // connection each, so that their TLS and reading run on as many threads; one network
    // thread allowed six connections to a host and decrypted everything alone. A range and
    // the one eight places later share a lane and its connection.
    void parallelRangesUseLanesOfTheirOwn()
    {
        // A client of its own starts with no open connections, so the tunnels counted below are
        // those these downloads open; the account's client may still hold some from earlier slots.
        // The proxy is taken over from it, as the fake is reached that way.
        transport::TransportOptions options;
        options.userAgent = m_account->userAgent();
        options.proxy = m_account->transport()->proxy();
        transport::Transport client(options);
        TransferSettings s = settings(65536);
        s.httpClient = &client;
        // Three full windows of ranges plus a last range of 17 bytes, so lanes are used again and
        // a short range is among them.
        const QByteArray content = pattern(65536 * 3 * maxParallelRanges + 17);
        const auto stored = m_storage->addFile(1, content);
        const qsizetype tunnelsBefore = m_fake->proxyTargets().size();
        Downloader downloader(s);
        const auto r = downloader.download(Context::background(), 1, stored.fileId, stored.accessHashRec,
                                           content.size(), QString(), true);
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));
        QVERIFY(r.value().bytes == content);
        // One tunnel per lane: a range that shares a lane with an earlier one must reuse its
        // connection and open no other.
        QCOMPARE(m_fake->proxyTargets().size() - tunnelsBefore, qsizetype(maxParallelRanges));
        // A download one range at a time stays on the client's first lane and its connection.
        const auto one = downloader.download(Context::background(), 1, stored.fileId, stored.accessHashRec,
                                             content.size(), QString(), false);
        QVERIFY2(one.ok(), qPrintable(errorText(one.error())));
        QVERIFY(one.value().bytes == content);
        QCOMPARE(m_fake->proxyTargets().size() - tunnelsBefore, qsizetype(maxParallelRanges + 1));
    }

    // Several parallel downloads at once, into memory and to files, over the account's one
    // client: each ends with its own bytes in their places, every range asked for once.
    void parallelDownloadsFinishIntact()
    {
        constexpr int downloads = 6;
        constexpr qint64 chunk = 65536;
        QList<FakeFileStorage::Stored> stored;
        QList<QByteArray> contents;
        for (int k = 0; k < downloads; ++k) {
            // Sizes that end inside a range, and one range short of a whole window.
            QByteArray content = pattern(chunk * (7 + 5 * k) + 1000 * k + 1);
            // XOR with 1, 38, 75 and so on up to 186 gives each file its own bytes, so data that
            // lands in another download's result is noticed.
            for (qsizetype i = 0; i < content.size(); ++i)
                content[i] = char(content.at(i) ^ (k * 37 + 1));
            contents.append(content);
            stored.append(m_storage->addFile(1 + k % 2, content));
        }
        // Sized beforehand, so each worker writes to its own element and the list does not grow
        // while they run.
        QList<Result<DownloadResult>> results(downloads);
        {
            QThreadPool callers;
            // A thread for each download, as the default limit follows the number of cores and
            // could make some wait their turn.
            callers.setMaxThreadCount(downloads);
            for (int k = 0; k < downloads; ++k) {
                // k is captured by value because the loop goes on changing it; the rest may be
                // captured by reference, as waitForDone returns before those variables go away.
                callers.start(tirsana::security::releasingThreadState([&, k] {
                    Downloader downloader(settings(chunk));
                    const QString target =
                        k % 2 ? m_dir->filePath(QStringLiteral("parallel-%1.bin").arg(k)) : QString();
                    results[k] = downloader.download(Context::background(), stored[k].dcId, stored[k].fileId,
                                                     stored[k].accessHashRec, contents[k].size(), target, true);
                }));
            }
            callers.waitForDone();
        }
        QMap<QByteArray, QList<qint64>> asked; // starts by file id
        for (const auto &range : m_storage->ranges())
            asked[range.headers.value("file-id")].append(range.headers.value("start-index").toLongLong());
        for (int k = 0; k < downloads; ++k) {
            QVERIFY2(results[k].ok(), qPrintable(errorText(results[k].error())));
            if (k % 2) {
                QFile f(results[k].value().path);
                QVERIFY(f.open(QIODevice::ReadOnly));
                QVERIFY2(f.readAll() == contents[k], qPrintable(QStringLiteral("file download %1 differs").arg(k)));
                f.remove();
            } else {
                QVERIFY2(results[k].value().bytes == contents[k],
                         qPrintable(QStringLiteral("memory download %1 differs").arg(k)));
            }
            // Sorted because the order of arrival is open; a range asked for twice or not at all
            // would make the lists differ.
            QList<qint64> starts = asked.value(stored[k].fileId.toUtf8());
            std::sort(starts.begin(), starts.end());
            QList<qint64> expected;
            for (const Chunk &c : chunksFor(contents[k].size(), chunk))
                expected.append(c.start);
            QCOMPARE(starts, expected);
        }
    }

    // One range that keeps failing, first, in the middle or last, fails a parallel download
    // however the others go: a file target keeps its old contents with nothing left beside it,
    // and the error names the range.
    void failedRangeFailsParallelDownload_data()
    {
        QTest::addColumn<qint64>("failingStart");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("toFile");
        QTest::addColumn<QString>("error");
        const qint64 chunk = 65536;
        QTest::newRow("first range, 500, file")
            << qint64(0) << int(RangeFault::Http500) << true << "download chunk 0-65535: http 500";
        QTest::newRow("middle range short, file")
            << 9 * chunk << int(RangeFault::OneByteShort) << true
            << "download chunk 589824-655359: short body (65535 bytes, want 65536)";
        // 1250001 bytes hold 19 full ranges up to 1245184; the last one has 4817 bytes and ends at
        // 1250000.
        QTest::newRow("last range long, file") << 19 * chunk << int(RangeFault::OneByteLong) << true
                                               << "download chunk 1245184-1250000: short body (4818 bytes, want 4817)";
        QTest::newRow("last range 206, memory")
            << 19 * chunk << int(RangeFault::Partial206) << false << "download chunk 1245184-1250000: http 206";
        QTest::newRow("middle range 500, memory")
            << 9 * chunk << int(RangeFault::Http500) << false << "download chunk 589824-655359: http 500";
    }
    void failedRangeFailsParallelDownload()
    {
        QFETCH(qint64, failingStart);
        QFETCH(int, fault);
        QFETCH(bool, toFile);
        QFETCH(QString, error);
        const QByteArray content = pattern(1250001);
        const auto stored = m_storage->addFile(1, content);
        const QString target = toFile ? writeFile("keep-parallel.bin", "old contents") : QString();
        // The fault is tied to the start of a range and holds until it is reset below, so both
        // attempts meet it. A script in order of arrival would hit an arbitrary range here.
        m_storage->failRange(failingStart, RangeFault(fault));
        QList<qint64> progress;
        Downloader downloader(settings(65536, 2));
        auto r = downloader.download(Context::background(), 1, stored.fileId, stored.accessHashRec, content.size(),
                                     target, true, [&](qint64, qint64 done) { progress.append(done); });
        m_storage->failRange(failingStart, RangeFault::None);
        QCOMPARE(errorText(r.error()), error);
        QVERIFY(r.value().bytes.isEmpty());
        // Progress never reaches past the failing range.
        for (qint64 done : std::as_const(progress))
            QVERIFY2(done <= failingStart,
                     qPrintable(QStringLiteral("progress %1 past %2").arg(done).arg(failingStart)));
        if (toFile) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("old contents"));
            f.close();
            f.remove();
            QCOMPARE(QDir(m_dir->path()).entryList({"keep-parallel.bin*"}, QDir::Files | QDir::Hidden), QStringList());
        }
    }

    // A range that never gets its answer holds the download until the caller gives up: the
    // download then ends with the context, the others in flight with it, and the target stays.
    void cancelEndsParallelDownload()
    {
        const QByteArray content = pattern(1250001);
        const auto stored = m_storage->addFile(1, content);
        const QString target = writeFile("keep-cancel.bin", "old contents");
        m_fake->scriptHttp(Fake::storageHost(1), {Fake::Canned{200, QByteArray(), {}, true}});
        const Context ctx = Context::withCancel(Context::background());
        // ended is atomic because two threads use it. r needs no lock: the worker writes it before
        // setting ended, and this thread reads it after join.
        std::atomic<bool> ended = false;
        Result<DownloadResult> r;
        std::thread caller(tirsana::security::releasingThreadState([&] {
            Downloader downloader(settings(65536, 2));
            r = downloader.download(ctx, 1, stored.fileId, stored.accessHashRec, content.size(), target, true);
            ended = true;
        }));
        // The hanging range and more behind it were asked for; nothing can finish the download.
        QTRY_VERIFY(m_fake->httpCount(Fake::storageHost(1)) >= 2);
        QVERIFY(!ended);
        ctx.cancel();
        QTRY_VERIFY(ended.load());
        caller.join();
        QVERIFY2(errorText(r.error()).contains("context canceled"), qPrintable(errorText(r.error())));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old contents"));
        f.close();
        f.remove();
        QCOMPARE(QDir(m_dir->path()).entryList({"keep-cancel.bin*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    void memoryDownloadBound_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("parallel");
        QTest::addColumn<QString>("refusal");
        // 50 * 1024 * 1024 = 52428800; the bound is accepted and one byte more is refused.
        QTest::newRow("exactly 50 MiB") << qint64(52428800) << false << QString();
        QTest::newRow("one byte more")
            << qint64(52428801) << false
            << "files: in-memory download refused for 52428801-byte file (max 52428800); use saveAs";
        QTest::newRow("one byte more, parallel")
            << qint64(52428801) << true
            << "files: gather download refused for 52428801-byte file (max 52428800); use saveAs";
    }
    void memoryDownloadBound()
    {
        QFETCH(qint64, size);
        QFETCH(bool, parallel);
        QFETCH(QString, refusal);
        // The stored file is small: an accepted size shows by asking for its first range.
        const auto stored = m_storage->addFile(1, "tiny");
        // Ranges of 8388608 bytes and a single attempt: the four stored bytes cannot fill the
        // first range, the fake answers 416 and the download ends after one request.
        Downloader downloader(settings(8388608, 1));
        auto r = downloader.download(Context::background(), 1, stored.fileId, stored.accessHashRec, size, QString(),
                                     parallel);
        if (refusal.isEmpty()) {
            QCOMPARE(errorText(r.error()), QStringLiteral("download chunk 0-8388607: http 416"));
            QCOMPARE(m_storage->ranges().size(), 1);
        } else {
            QCOMPARE(errorText(r.error()), refusal);
            QCOMPARE(m_storage->ranges().size(), 0);
        }
    }

    void zeroSizeDownload()
    {
        Downloader downloader(settings(131072));
        // The id and hash are unknown to the storage, which does not matter, because a size of 0
        // is finished without a request. A file target must still come into being, empty.
        auto memory = downloader.download(Context::background(), 1, "none", "none", 0, QString(), false);
        QVERIFY(memory.ok());
        QVERIFY(memory.value().bytes.isEmpty());
        const QString target = m_dir->filePath("empty.bin");
        auto file = downloader.download(Context::background(), 1, "none", "none", 0, target, false);
        QVERIFY2(file.ok(), qPrintable(errorText(file.error())));
        QCOMPARE(QFileInfo(target).size(), 0);
        QVERIFY(QFileInfo::exists(target));
        QCOMPARE(m_storage->ranges().size(), 0);
    }

    void downloadNeedsStoragePattern()
    {
        // The variable is read at the time of the download, so removing it here takes effect at
        // once. It is put back on both ways out before a check or a skip can leave the slot, as
        // the download slots after this one depend on it.
        qunsetenv("TIRSANA_STORAGE_HOST_PATTERN");
        if (!tirsana::core::storageHostPattern().isEmpty()) {
            qputenv("TIRSANA_STORAGE_HOST_PATTERN", Fake::storageHostPattern.toLatin1());
            QSKIP("this build has a storage host pattern of its own");
        }
        Downloader downloader(settings(131072));
        auto r = downloader.download(Context::background(), 1, "f", "h", 10, QString(), false);
        qputenv("TIRSANA_STORAGE_HOST_PATTERN", Fake::storageHostPattern.toLatin1());
        QVERIFY2(errorText(r.error()).contains("TIRSANA_STORAGE_HOST_PATTERN"), qPrintable(errorText(r.error())));
        QCOMPARE(m_storage->ranges().size(), 0);
    }

    void chunksCoverTheSize_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("chunk");
        QTest::addColumn<QList<Chunk>>("chunks");
        QTest::newRow("300000 by 131072")
            << qint64(300000) << qint64(131072) << QList<Chunk>{{0, 131071}, {131072, 262143}, {262144, 299999}};
        // Both ends are inclusive, so {0, 9} holds ten bytes, and a size that is an exact multiple
        // adds no empty chunk at the end.
        QTest::newRow("exact multiple") << qint64(20) << qint64(10) << QList<Chunk>{{0, 9}, {10, 19}};
        QTest::newRow("one byte") << qint64(1) << qint64(10) << QList<Chunk>{{0, 0}};
        QTest::newRow("zero") << qint64(0) << qint64(10) << QList<Chunk>{};
        QTest::newRow("negative") << qint64(-5) << qint64(10) << QList<Chunk>{};
    }
    void chunksCoverTheSize()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, chunk);
        QFETCH(QList<Chunk>, chunks);
        QCOMPARE(chunksFor(size, chunk), chunks);
    }

    // --- thumbnails ---

    void thumbnailOfRealPictures_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("thumb");
        QTest::addColumn<bool>("fromPath");
        for (const char *format : {"jpeg", "png", "gif"}) {
            // The longer side is brought to 100 and the other in proportion: 500 * 100 / 1000 = 50
            // and 300 * 100 / 900 = 33. 1000x3 would come to 0.3 and is raised to 1, and a picture
            // already within 100 is not enlarged.
            QTest::addRow("%s 1000x500", format) << QByteArray(format) << QSize(1000, 500) << QSize(100, 50) << true;
            QTest::addRow("%s 1000x3", format) << QByteArray(format) << QSize(1000, 3) << QSize(100, 1) << false;
            QTest::addRow("%s 50x80 kept", format) << QByteArray(format) << QSize(50, 80) << QSize(50, 80) << false;
            QTest::addRow("%s 300x900", format) << QByteArray(format) << QSize(300, 900) << QSize(33, 100) << true;
        }
        // Large photos are decoded at a reduced size first; the thumbnail keeps the proportions
        // and the reported size of the photo itself.
        QTest::newRow("jpeg 4000x3000") << QByteArray("jpeg") << QSize(4000, 3000) << QSize(100, 75) << false;
        // 2999 * 100 / 4001 is 74.96 and gives 74, so the short side is cut off, not rounded.
        QTest::newRow("jpeg 4001x2999") << QByteArray("jpeg") << QSize(4001, 2999) << QSize(100, 74) << true;
        QTest::newRow("jpeg 2999x4001") << QByteArray("jpeg") << QSize(2999, 4001) << QSize(74, 100) << false;
    }
    void thumbnailOfRealPictures()
    {
        QFETCH(QByteArray, format);
        QFETCH(QSize, source);
        QFETCH(QSize, thumb);
        QFETCH(bool, fromPath);
        const QByteArray bytes = picture(format, source.width(), source.height());
        QVERIFY(!bytes.isEmpty());
        // A path is given the wrong extension on purpose: the contents decide the format.
        const QString path = fromPath ? writeFile("pic.dat", bytes) : QString();
        auto r = generateThumbnail(path, fromPath ? std::nullopt : std::optional(bytes));
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));
        QCOMPARE(r.value().width, source.width());
        QCOMPARE(r.value().height, source.height());
        const QImage decoded = decodeThumb(r.value());
        QVERIFY(!decoded.isNull());
        QCOMPARE(decoded.size(), thumb);
        // The colour survives the averaging (JPEG and GIF palettes are lossy, hence the slack).
        const QColor c = decoded.pixelColor(decoded.width() / 2, decoded.height() / 2);
        QVERIFY2(qAbs(c.red() - 200) < 20 && c.green() < 50 && c.blue() < 50, qPrintable(c.name()));
    }

    void transparentAreasComeOutBlack()
    {
        QImage image(400, 200, QImage::Format_ARGB32);
        // White with alpha 0: dropping the alpha channel alone would turn the left half white in
        // the JPEG, which has no transparency.
        image.fill(QColor(255, 255, 255, 0));
        for (int y = 0; y < 200; ++y)
            for (int x = 200; x < 400; ++x)
                image.setPixelColor(x, y, QColor(0, 0, 255));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        auto r = generateThumbnail(QString(), png);
        QVERIFY(r.ok());
        const QImage decoded = decodeThumb(r.value());
        QCOMPARE(decoded.size(), QSize(100, 50));
        // The samples lie well away from the border at x = 50, where JPEG compression may mix the
        // two colours.
        const QColor left = decoded.pixelColor(10, 25);
        const QColor right = decoded.pixelColor(90, 25);
        QVERIFY2(left.red() < 20 && left.green() < 20 && left.blue() < 20, qPrintable(left.name()));
        QVERIFY2(right.blue() > 220 && right.red() < 30, qPrintable(right.name()));
    }

    void scalingAveragesAreas()
    {
        // Two source columns per target column: black and white average to mid grey.
        QImage stripes(200, 2, QImage::Format_ARGB32);
        for (int x = 0; x < 200; ++x)
            for (int y = 0; y < 2; ++y)
                stripes.setPixelColor(x, y, x % 2 ? Qt::white : Qt::black);
        // Each target pixel covers 2 by 2 source pixels, two black and two white, which average to
        // 127.5, so 127 and 128 both pass. Picking a single pixel would give 0 or 255.
        const QImage scaled = scaleToFit(stripes, 100);
        QCOMPARE(scaled.size(), QSize(100, 1));
        const QColor grey = scaled.pixelColor(50, 0);
        QVERIFY2(qAbs(grey.red() - 127) <= 1 && grey.alpha() == 255, qPrintable(grey.name(QColor::HexArgb)));
    }

    void thumbnailFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("prefix");
        // The length is given because the data starts with zero bytes, at which a plain C string
        // would end. The literal is split because the f of "ftyp" is a hex digit and would be read
        // as part of the \x18 escape.
        QTest::newRow("video bytes") << QString()
                                     << QByteArray("\x00\x00\x00\x18"
                                                   "ftypmp42",
                                                   12)
                                     << "files: decode image: ";
        // A well-formed BMP, so the refusal comes from the choice of formats and not from damage.
        QTest::newRow("bmp is not taken") << QString() << picture("bmp", 10, 10) << "files: decode image: ";
        QTest::newRow("truncated png") << QString() << picture("png", 300, 300).left(60) << "files: decode image: ";
        QTest::newRow("missing file") << "/nonexistent/pic.png" << QByteArray() << "files: open /nonexistent/pic.png: ";
    }
    void thumbnailFailures()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, prefix);
        auto r = generateThumbnail(path, path.isEmpty() ? std::optional(bytes) : std::nullopt);
        QVERIFY2(errorText(r.error()).startsWith(prefix), qPrintable(errorText(r.error())));
        QCOMPARE(errorText(generateThumbnail(QString(), std::nullopt).error()),
                 QStringLiteral("files: source must be a path or bytes"));
    }

    // --- MIME table ---

    void mimeFromName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        // The expected types are fixed, so mimeFromName must not lean on the MIME database of the
        // machine it runs on.
        const QList<QPair<QString, QString>> table{
            {"jpg", "image/jpeg"},
            {"jpeg", "image/jpeg"},
            {"png", "image/png"},
            {"gif", "image/gif"},
            {"webp", "image/webp"},
            {"bmp", "image/bmp"},
            {"svg", "image/svg+xml"},
            {"mp4", "video/mp4"},
            {"webm", "video/webm"},
            {"mov", "video/quicktime"},
            {"avi", "video/x-msvideo"},
            {"mkv", "video/x-matroska"},
            {"m4v", "video/x-m4v"},
            {"mp3", "audio/mpeg"},
            {"ogg", "audio/ogg"},
            {"wav", "audio/wav"},
            {"m4a", "audio/mp4"},
            {"flac", "audio/flac"},
            {"aac", "audio/aac"},
            {"opus", "audio/opus"},
            {"pdf", "application/pdf"},
            {"zip", "application/zip"},
            {"rar", "application/vnd.rar"},
            {"7z", "application/x-7z-compressed"},
            {"tar", "application/x-tar"},
            {"gz", "application/gzip"},
            {"txt", "text/plain"},
            {"html", "text/html"},
            {"css", "text/css"},
            {"js", "application/javascript"},
            {"json", "application/json"},
            {"xml", "application/xml"},
            {"doc", "application/msword"},
            {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
            {"xls", "application/vnd.ms-excel"},
            {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
            {"ppt", "application/vnd.ms-powerpoint"},
            {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"}};
        for (const auto &row : table)
            QTest::addRow("%s", qPrintable(row.first)) << "file." + row.first << row.second;
        const QString other = "application/octet-stream";
        QTest::newRow("capitals") << "PHOTO.JPG"
                                  << "image/jpeg";
        QTest::newRow("two extensions") << "backup.tar.gz"
                                        << "application/gzip";
        QTest::newRow("no dot") << "README" << other;
        QTest::newRow("dot only in a folder") << "some.dir/README" << other;
        QTest::newRow("dot only in a windows folder") << "C:\\some.dir\\README" << other;
        QTest::newRow("unknown extension") << "x.heic" << other;
        QTest::newRow("trailing dot") << "name." << other;
        QTest::newRow("empty") << "" << other;
    }
    void mimeFromName()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        // Qualified because the slot has the same name and would hide the library function.
        QCOMPARE(tirsana::files::mimeFromName(name), mime);
    }

    void anyToStringForms_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text");
        // Larger than 32 bits can hold; 1e20 further down exceeds 64 bits as well. Both must print
        // all digits with no exponent.
        QTest::newRow("integer") << QJsonValue(qint64(123456789012)) << "123456789012";
        QTest::newRow("fraction") << QJsonValue(1.5) << "1.5";
        QTest::newRow("large") << QJsonValue(1e20) << "100000000000000000000";
        QTest::newRow("true") << QJsonValue(true) << "true";
        QTest::newRow("text") << QJsonValue("abc") << "abc";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "";
        QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << "";
    }
    void anyToStringForms()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        QCOMPARE(anyToString(value), text);
    }

    // --- the account's media operations ---

    void sendPhotoUploadsAndAttachesThumbnail()
    {
        // A real picture, so a thumbnail can be made: sendPhoto also asks for a slot, sends the
        // file and puts the result in the file_inline of one sendMessage.
        const QString path = writeFile("holiday.png", picture("png", 1000, 500));
        auto r = m_account->sendPhoto(Context::background(), chat, Account::MediaFile::fromPath(path), "caption");
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));
        const auto slot = m_fake->requests("requestSendFile");
        QCOMPARE(slot.size(), 1);
        QCOMPARE(slot.first().input.value("file_name").toString(), QStringLiteral("holiday.png"));
        QCOMPARE(slot.first().input.value("mime").toString(), QStringLiteral("image/png"));
        QCOMPARE(slot.first().input.value("size").toInteger(), QFileInfo(path).size());
        QCOMPARE(m_storage->parts().size(), 1);
        const auto sends = m_fake->requests("sendMessage");
        QCOMPARE(sends.size(), 1);
        const QJsonObject in = sends.first().input;
        QCOMPARE(in.value("object_guid").toString(), chat);
        QCOMPARE(in.value("text").toString(), QStringLiteral("caption"));
        // The underscore is needed because inline is a keyword.
        const QJsonObject inline_ = in.value("file_inline").toObject();
        const QString fileId = inline_.value("file_id").toString();
        // Looking the file up by the id in the message ties what the receiver is told to what was
        // really stored.
        const auto stored = m_storage->file(fileId);
        QVERIFY(stored);
        QCOMPARE(inline_.value("type").toString(), QStringLiteral("Image"));
        QCOMPARE(inline_.value("access_hash_rec").toString(), stored->accessHashRec);
        QCOMPARE(inline_.value("dc_id").toInt(), 1);
        QCOMPARE(inline_.value("size").toInteger(), QFileInfo(path).size());
        QCOMPARE(inline_.value("mime").toString(), QStringLiteral("image/png"));
        QCOMPARE(inline_.value("file_name").toString(), QStringLiteral("holiday.png"));
        // The size in the message is that of the photo, while the thumbnail inside is 100 by 50.
        QCOMPARE(inline_.value("width").toInt(), 1000);
        QCOMPARE(inline_.value("height").toInt(), 500);
        const QImage thumb =
            QImage::fromData(QByteArray::fromBase64(inline_.value("thumb_inline").toString().toLatin1()));
        QCOMPARE(thumb.size(), QSize(100, 50));
    }

    void sendWithoutThumbnailGoesAsFile_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("type");
        // Photo and video lose their type when no thumbnail can be made from the contents and go
        // as File; voice and music keep theirs, as they have none to begin with.
        QTest::newRow("photo of non-picture bytes") << "photo"
                                                    << "File";
        QTest::newRow("video of non-picture bytes") << "video"
                                                    << "File";
        QTest::newRow("voice has no thumbnail") << "voice"
                                                << "Voice";
        QTest::newRow("music has no thumbnail") << "music"
                                                << "Music";
        QTest::newRow("document") << "document"
                                  << "File";
    }
    void sendWithoutThumbnailGoesAsFile()
    {
        QFETCH(QString, operation);
        QFETCH(QString, type);
        const auto file = Account::MediaFile::fromBytes(pattern(3000));
        const Context ctx = Context::background();
        Result<Event> r = operation == "photo"   ? m_account->sendPhoto(ctx, chat, file, QString())
                          : operation == "video" ? m_account->sendVideo(ctx, chat, file, QString())
                          : operation == "voice" ? m_account->sendVoice(ctx, chat, file, QString())
                          : operation == "music" ? m_account->sendMusic(ctx, chat, file, QString())
                                                 : m_account->sendDocument(ctx, chat, file, QString());
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));
        const QJsonObject in = m_fake->requests("sendMessage").value(0).input;
        // An empty caption leaves text out altogether instead of sending an empty string.
        QVERIFY(!in.contains("text"));
        const QJsonObject inline_ = in.value("file_inline").toObject();
        QCOMPARE(inline_.value("type").toString(), type);
        // Bytes without a name are called upload.bin, whose extension gives the general MIME type.
        QCOMPARE(inline_.value("file_name").toString(), QStringLiteral("upload.bin"));
        QCOMPARE(inline_.value("mime").toString(), QStringLiteral("application/octet-stream"));
        QVERIFY(!inline_.contains("thumb_inline"));
        // Without a thumbnail there is no measured size, and 200 stands in for the width.
        QCOMPARE(inline_.value("width").toInt(), 200);
    }

    void sendOfReferenceUploadsNothing()
    {
        auto ref = std::make_shared<Event>(Event::fromJson(QJsonObject{{"file_id", "42"},
                                                                       {"dc_id", 2},
                                                                       {"size", 10},
                                                                       {"mime", "video/mp4"},
                                                                       {"file_name", "v.mp4"},
                                                                       {"access_hash_rec", "r42"}}));
        // The fields of an earlier file are sent on, so there is nothing to upload; sendVideo sets
        // the type itself, since the reference carries none.
        auto r = m_account->sendVideo(Context::background(), chat, Account::MediaFile::fromReference(ref), "again");
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));
        QCOMPARE(m_fake->requests("requestSendFile").size(), 0);
        QCOMPARE(m_storage->parts().size(), 0);
        const QJsonObject inline_ = m_fake->requests("sendMessage").value(0).input.value("file_inline").toObject();
        QCOMPARE(inline_.value("file_id").toString(), QStringLiteral("42"));
        QCOMPARE(inline_.value("type").toString(), QStringLiteral("Video"));
    }

    void failedUploadSendsNothing_data()
    {
        QTest::addColumn<QString>("slotStatus");
        QTest::addColumn<QList<PartFault>>("faults");
        QTest::newRow("slot refused") << "INVALID_INPUT" << QList<PartFault>{};
        // Five faults are at least as many as the attempts the account makes, so the part cannot
        // get through.
        QTest::newRow("part fails every attempt")
            << QString()
            << QList<PartFault>{PartFault::Http500, PartFault::Http500, PartFault::Http500, PartFault::Http500,
                                PartFault::Http500};
    }
    void failedUploadSendsNothing()
    {
        QFETCH(QString, slotStatus);
        QFETCH(QList<PartFault>, faults);
        if (!slotStatus.isEmpty())
            m_fake->scriptStatuses("requestSendFile", {slotStatus});
        m_storage->scriptParts(faults);
        auto r = m_account->sendDocument(Context::background(), chat, Account::MediaFile::fromBytes("abc"), "x");
        QVERIFY(!r.ok());
        QVERIFY2(errorText(r.error()).startsWith(slotStatus.isEmpty() ? "files: upload chunk 1: http 500"
                                                                      : "files: requestSendFile: "),
                 qPrintable(errorText(r.error())));
        // The upload comes before the message, so a failed one must leave the chat without a
        // message.
        QCOMPARE(m_fake->requests("sendMessage").size(), 0);
        // The account may stop before all five faults are used, so the rest are dropped here.
        m_storage->scriptParts({});
    }

    void sendWithoutSource()
    {
        // A MediaFile built with no source is refused before anything is sent, not even a slot
        // request.
        auto r = m_account->sendPhoto(Context::background(), chat, Account::MediaFile(), "x");
        QCOMPARE(errorText(r.error()), QStringLiteral("account: unsupported file type <nil>"));
        QCOMPARE(m_fake->requests().size(), 0);
    }

    void accountDownloadAddsExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("saved");
        // The extension is added from the MIME type when the name has no dot: photo with
        // image/jpeg becomes photo.jpg. A dot at the end counts as an extension, and a subtype
        // such as x-foo adds nothing.
        QTest::newRow("no extension, jpeg") << "photo"
                                            << "image/jpeg"
                                            << "photo.jpg";
        QTest::newRow("has extension") << "photo.png"
                                       << "image/jpeg"
                                       << "photo.png";
        QTest::newRow("trailing dot counts") << "photo."
                                             << "image/jpeg"
                                             << "photo.";
        QTest::newRow("hyphenated subtype") << "blob"
                                            << "application/x-foo"
                                            << "blob";
        QTest::newRow("quicktime") << "clip"
                                   << "video/quicktime"
                                   << "clip.mov";
    }
    void accountDownloadAddsExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QFETCH(QString, saved);
        const QByteArray content = pattern(5000);
        const auto stored = m_storage->addFile(1, content);
        auto ref = std::make_shared<Event>(Event::fromJson(QJsonObject{{"file_id", stored.fileId},
                                                                       {"dc_id", 1},
                                                                       {"size", 5000},
                                                                       {"mime", mime},
                                                                       {"access_hash_rec", stored.accessHashRec}}));
        // A folder of its own, so the listing at the end shows this download alone and would
        // reveal a leftover or a second copy without the extension.
        QTemporaryDir dir;
        auto r = m_account->download(Context::background(), ref, dir.filePath(name));
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));
        QCOMPARE(r.value().path, dir.filePath(saved));
        QFile f(dir.filePath(saved));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{saved});
    }

    void accountDownloadIntoMemory()
    {
        // 2100000 bytes make two ranges of 1048576 and a last one of 2848.
        const QByteArray content = pattern(2100000);
        const auto stored = m_storage->addFile(2, content);
        auto ref = std::make_shared<Event>(Event::fromJson(QJsonObject{
            {"file_id", stored.fileId}, {"dc_id", 2}, {"size", 2100000}, {"access_hash_rec", stored.accessHashRec}}));
        auto r = m_account->download(Context::background(), ref, QString());
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));
        QCOMPARE(r.value().bytes, content);
        // A chunk size below 1 means 1 MiB ranges.
        QCOMPARE(header(m_storage->ranges(), "last-index"), (QList<QByteArray>{"1048575", "2097151", "2099999"}));
        // A null reference is answered with an error before any field is read.
        QCOMPARE(errorText(m_account->download(Context::background(), nullptr, QString()).error()),
                 QStringLiteral("account: file_inline is nil"));
    }
};

// Runs without a display: QImage and the image readers and writers need no GUI application.
QTEST_GUILESS_MAIN(TestTirsanaFiles)
#include "tst_tirsanafiles.moc"
