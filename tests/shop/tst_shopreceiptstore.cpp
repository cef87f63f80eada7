/*
 * Checks which receipt pictures Shop::ReceiptStore::store() accepts and what it leaves on disk. A
 * data table feeds byte strings made in memory, each with its expected message and extension, to
 * one test that stores them and then inspects the folder named by Shop::Payments::receiptFolder().
 * A second test follows one stored file through lookup by key and discard. Both set up a
 * ShopFixture first, and the file counts rely on the folder being empty at that point.
 */
#include "shop/payments.h"
#include "shop/receiptstore.h"
#include "support/shop/shopfixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Encodes a plain picture in memory. Above a million pixels it uses one bit per pixel, so 10,000 x
// 2,500 takes about 3 MB instead of the 100 MB that RGB32 would need.
QByteArray encoded(int width, int height, const char *format)
{
    QImage image(width, height, width * height > 1'000'000 ? QImage::Format_Mono : QImage::Format_RGB32);
    image.fill(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

const QString kUnreadable =
    QStringLiteral("فایل ارسالی تصویر معتبر نیست. لطفاً رسید را به\u200cصورت عکس JPG یا PNG ارسال کنید.");
// Empty input gets this message too, not the unreadable one.
const QString kTooBig = QStringLiteral(
    "فایل رسید قابل دریافت نیست یا حجم آن بیش از ۱۰ مگابایت است. لطفاً تصویر کم\u200cحجم\u200cتری ارسال کنید.");
const QString kTooLarge = QStringLiteral("ابعاد تصویر رسید بیش از حد مجاز است. لطفاً تصویر کوچک\u200cتری ارسال کنید.");
const QString kFormat = QStringLiteral("فرمت تصویر رسید پشتیبانی نمی\u200cشود. لطفاً JPG یا PNG ارسال کنید.");

} // namespace

class TestShopReceiptStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }

    void photoChecks_data();
    void photoChecks();
    void storedPrivatelyAndDiscarded();
};

void TestShopReceiptStore::photoChecks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("extension");
    const QByteArray png = encoded(40, 30, "PNG");
    QTest::newRow("png") << png << "<ok>"
                         << "png";
    QTest::newRow("jpeg") << encoded(40, 30, "JPEG") << "<ok>"
                          << "jpg";
    // Qt writes no GIF: the smallest one, by hand.
    static const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01"
                              "\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";
    // The length is explicit because the data holds zero bytes: read as a C string it would end
    // after seven. The minus one drops the literal's own terminator.
    QTest::newRow("gif") << QByteArray(gif, sizeof(gif) - 1) << kFormat << "";
    QTest::newRow("bmp") << encoded(40, 30, "BMP") << kFormat << "";
    QTest::newRow("not an image") << QByteArray("receipt, honestly") << kUnreadable << "";
    QTest::newRow("empty") << QByteArray() << kTooBig << "";
    // Cutting 20 bytes removes the 12-byte end chunk and the tail of the chunk before it, while
    // the header with the dimensions stays intact.
    QTest::newRow("damaged data") << png.left(png.size() - 20) << kUnreadable << "";
    QTest::newRow("10,000 x 2,500") << encoded(10000, 2500, "PNG") << "<ok>"
                                    << "png";
    QTest::newRow("10,000 x 2,501") << encoded(10000, 2501, "PNG") << kTooLarge << "";
    // This has only 100,010 pixels, so its width alone gets it refused; the row above keeps to
    // 10,000 wide but exceeds 25,000,000 pixels.
    QTest::newRow("10,001 wide") << encoded(10001, 10, "PNG") << kTooLarge << "";
    // Bytes after the picture's end are kept as they came; the size counts them.
    QTest::newRow("exactly 10 MiB") << png + QByteArray(Shop::ReceiptStore::kMaxBytes - png.size(), '\0') << "<ok>"
                                    << "png";
    QTest::newRow("10 MiB and one") << png + QByteArray(Shop::ReceiptStore::kMaxBytes - png.size() + 1, '\0') << kTooBig
                                    << "";
}

void TestShopReceiptStore::photoChecks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(QString, extension);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const Shop::ReceiptStore::Stored stored = Shop::ReceiptStore::store(bytes);
    // Success is mapped to "<ok>", so one comparison covers both outcomes and a mismatch prints
    // the message received.
    QCOMPARE(stored.ok() ? QStringLiteral("<ok>") : stored.error, error);
    const QDir folder(Shop::Payments::receiptFolder());
    if (!stored.ok()) {
        // Hidden files are listed as well, so a refused upload may not leave even a dot-file
        // behind.
        QVERIFY(folder.entryList(QDir::Files | QDir::Hidden).isEmpty());
        return;
    }
    QVERIFY(QRegularExpression("^[0-9a-f]{32}\\." + extension + "$").match(stored.key).hasMatch());
    QVERIFY(Shop::Payments::isPrivateStorageKey(stored.key));
    QFile file(folder.filePath(stored.key));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The upload is kept byte for byte, not encoded again, including any padding after the
    // picture.
    QCOMPARE(file.readAll(), bytes);
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestShopReceiptStore::storedPrivatelyAndDiscarded()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const Shop::ReceiptStore::Stored stored = Shop::ReceiptStore::store(encoded(20, 20, "PNG"));
    QVERIFY(stored.ok());
    const QString path = Shop::Payments::receiptFolder() + "/" + stored.key;
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    // The operator's page finds it, the bot can drop it, and nothing outside the folder can be named.
    QVERIFY(!shop->receiptLocalPath(stored.key).isEmpty());
    // Refusing this name must leave the stored file alone, as the next line still expects to
    // discard it.
    QVERIFY(!Shop::ReceiptStore::discard("../" + stored.key));
    QVERIFY(Shop::ReceiptStore::discard(stored.key));
    QVERIFY(!QFile::exists(path));
    QVERIFY(shop->receiptLocalPath(stored.key).isEmpty());
}

QTEST_GUILESS_MAIN(TestShopReceiptStore)
#include "tst_shopreceiptstore.moc"
