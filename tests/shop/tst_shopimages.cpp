/*
 * Puts source pictures through the shop's import and reads them back, comparing the answer
 * returned, the row in shop_product_images and the file under Shop::ProductImages::dataRoot(). The
 * helpers build picture bytes in memory, the fixture writes them to disk, and addProductImage or
 * its URL forms take the path from there. Reading goes the other way, from the stored key to a
 * path that must stay inside the data root. The tests share no state: each builds its own
 * ShopFixture, which must report ready before products are added, so ids and counts start afresh.
 */
#include "shop/productimages.h"
#include "support/shop/shopfixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QtEndian>
#include <QtTest>

namespace {

// The format argument alone decides the bytes, so a test can pair them with a file name of another
// type.
QByteArray encoded(const char *format, int width = 32, int height = 24)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Bitwise CRC-32 as PNG uses it: the register starts as all ones and is inverted at the end.
// Leaving out either step would give checksums that a PNG reader rejects.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        // The cast keeps a byte such as 0x89 from being sign-extended to 0xFFFFFF89 where char is
        // signed, which would disturb the upper 24 bits.
        crc ^= quint8(c);
        // The mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch. With crc = 1 the step gives 0 ^ 0xEDB88320; with
        // crc = 2 it gives 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length field counts the data alone, while the checksum covers type and data. An empty chunk
// is therefore 12 bytes long with a length of 0, and its checksum is that of the four type
// letters.
QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    char length[4];
    qToBigEndian(quint32(data.size()), length);
    char crc[4];
    qToBigEndian(crc32(type + data), crc);
    return QByteArray(length, 4) + type + data + QByteArray(crc, 4);
}

// A PNG whose header claims the given size, with an empty picture data chunk.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    char size[8];
    qToBigEndian(width, size);
    qToBigEndian(height, size + 4);
    // The explicit lengths matter because both parts can hold zero bytes; without the 5, the
    // literal would end after its second byte. Together they make the 13 data bytes that IHDR must
    // have.
    const QByteArray ihdr = QByteArray(size, 8) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", QByteArray()) +
           chunk("IEND", QByteArray());
}

// A 1 x 1 GIF (Qt reads GIF but cannot write it).
QByteArray tinyGif()
{
    return QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c00000000"
                               "010001000002024401003b");
}

// Expected both for a product of another seller and for an id that does not exist.
const QString kNotLocal = QStringLiteral("محصول متعلق به فروشگاه محلی این نصب نیست.");

} // namespace

class TestShopImages : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the names are set before any fixture here
    // is built.
    void initTestCase() { applyKorvaneApplicationNames(); }

    void sourceFiles_data();
    void sourceFiles();
    void storedAsPrivatePng();
    void newestPictureFirst();
    void pictureSendsPublishedProductBackToReview();
    void productOfAnotherSeller();
    void unsafeStoredKeys_data();
    void unsafeStoredKeys();
    void linkLeadingOutsideAndRemovedFile();
    void urlsMustBeLocalFiles();
};

// The error column holds "<ok>" where the import must succeed and the exact message otherwise.
// Names and contents disagree in some rows to show that the type is taken from the bytes: a JPEG
// passes as photo.png and even as photo.txt.
void TestShopImages::sourceFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    const QString format = QStringLiteral("فرمت تصویر باید PNG، JPG یا WEBP باشد.");
    const QString size = QStringLiteral("حجم تصویر باید کمتر از ۱۲ مگابایت باشد.");
    const QString dimensions = QStringLiteral("ابعاد تصویر بیش از حد مجاز است.");
    QTest::newRow("jpeg named png") << encoded("JPG") << "photo.png"
                                    << "<ok>";
    QTest::newRow("jpeg named txt") << encoded("JPG") << "photo.txt"
                                    << "<ok>";
    QTest::newRow("png") << encoded("PNG") << "a.png"
                         << "<ok>";
    QTest::newRow("webp") << encoded("WEBP") << "a.webp"
                          << "<ok>";
    // GIF and BMP are real pictures outside the accepted formats, so they get the format message,
    // whereas plain text below gets the message for undecodable data.
    QTest::newRow("gif") << tinyGif() << "a.gif" << format;
    QTest::newRow("bmp") << encoded("BMP") << "a.bmp" << format;
    QTest::newRow("text") << QByteArray("hello, not a picture") << "a.png"
                          << "فایل انتخاب\u200cشده تصویر معتبر یا قابل رمزگشایی نیست.";
    // A file of zero bytes is refused with the same message as one that is too large.
    QTest::newRow("empty file") << QByteArray() << "a.png" << size;
    // Zero bytes after the end of the PNG do not disturb decoding, so the file can be brought to
    // exactly kMaxSourceBytes. A 100-byte PNG would get kMaxSourceBytes - 100 of them. The limit
    // is inclusive; the next row adds a single byte and is refused.
    QByteArray padded = encoded("PNG");
    padded.append(QByteArray(int(Shop::ProductImages::kMaxSourceBytes) - padded.size(), '\0'));
    QTest::newRow("exactly 12 MiB") << padded << "big.png"
                                    << "<ok>";
    QTest::newRow("one byte more") << padded + QByteArray(1, '\0') << "big.png" << size;
    // Either side alone is enough for a refusal: 10001 is one past the largest side, while a 10000
    // side passes in the last row.
    QTest::newRow("10001 wide") << pngHeaderOnly(10001, 1) << "wide.png" << dimensions;
    QTest::newRow("10001 high") << pngHeaderOnly(1, 10001) << "high.png" << dimensions;
    // A header of 10,000 by 10,000 passes the side check but would need 400 MB to decode,
    // beyond what the image reader allocates: refused before decoding.
    QTest::newRow("10000 square") << pngHeaderOnly(10000, 10000) << "square.png" << dimensions;
    // The header is acceptable but the picture data is empty, so the failure moves from the
    // dimension check to the decoding step and the message changes with it.
    QTest::newRow("10000 by 1 passes the size checks") << pngHeaderOnly(10000, 1) << "strip.png"
                                                       << "رمزگشایی تصویر انتخاب\u200cشده ناموفق بود.";
}

void TestShopImages::sourceFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("PIC");
    const QString path = shop.env().writeFile(name, bytes);
    QVERIFY(!path.isEmpty());
    QCOMPARE(errorOf(shop->addProductImage(int(product), path, "alt")), error);
    // A refused file must leave neither a row nor a file behind. The fixture is new for each data
    // row, so the counts can be compared with 0 and 1 directly.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_product_images").toInt(), error == "<ok>" ? 1 : 0);
    // Files are kept in a folder per product id. Listing a folder that was never created yields an
    // empty list, so the check also holds for refused files.
    const QDir folder(Shop::ProductImages::dataRoot() + QStringLiteral("/store/products/%1").arg(product));
    QCOMPARE(folder.entryList(QDir::Files).size(), error == "<ok>" ? 1 : 0);
}

// A JPEG under a .txt name goes in, and a PNG of the same dimensions under a generated name must
// come out.
void TestShopImages::storedAsPrivatePng()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("PIC");
    const QString path = shop.env().writeFile("photo.txt", encoded("JPG", 40, 30));
    // The id in the answer is that of the product, not of the new picture row. The alt text is 300
    // letters long on purpose; see the length check below.
    QCOMPARE(shop->addProductImage(int(product), path, QString(300, u'ت'))["id"].toInteger(), product);
    const QString key = shop.scalar("SELECT storage_key FROM shop_product_images").toString();
    // The key is relative to the data root and ends in 36 characters of lower-case hex digits and
    // hyphens, a UUID without braces. Nothing of the source name photo.txt survives in it.
    QVERIFY2(QRegularExpression(QStringLiteral("^store/products/%1/[0-9a-f-]{36}\\.png$").arg(product))
                 .match(key)
                 .hasMatch(),
             qPrintable(key));
    // SQLite's length() counts characters of a text, not bytes, so 300 letters are cut to 250
    // letters although each takes two bytes in UTF-8.
    QCOMPARE(shop.scalar("SELECT length(alt_text) FROM shop_product_images").toInt(), 250);
    const QString stored = shop->productImagePath(int(product));
    // productImagePath returns the path with links resolved, so the expected side has to be made
    // canonical too; a data root reached through a link would otherwise compare unequal.
    QCOMPARE(stored, QFileInfo(Shop::ProductImages::dataRoot() + "/" + key).canonicalFilePath());
    QFile file(stored);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));
    // Masking keeps the owner's bits out of the comparison; group read, group write and read by
    // others must all be off.
    QCOMPARE(QFileInfo(stored).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup),
             QFile::Permissions());
    QCOMPARE(QImage(stored).size(), QSize(40, 30));
    QCOMPARE(shop->productImageUrl(int(product)), QUrl::fromLocalFile(stored));
}

void TestShopImages::newestPictureFirst()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("PIC");
    // The pictures are 10, 11 and 12 pixels wide, so the width tells which one is served.
    QStringList keys;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(shop->addProductImage(int(product), shop.env().writeFile("p.png", encoded("PNG", 10 + i, 10)))["ok"]
                    .toBool());
        keys << shop.scalar("SELECT storage_key FROM shop_product_images ORDER BY id DESC").toString();
    }
    // A new picture takes sort_order 0 and pushes the older ones back by one: 0, then 1,0, then
    // 2,1,0 in order of id. The inner SELECT fixes the order in which group_concat sees the rows.
    QCOMPARE(
        shop.scalar("SELECT group_concat(sort_order) FROM (SELECT sort_order FROM shop_product_images ORDER BY id)")
            .toString(),
        QStringLiteral("2,1,0"));
    QVERIFY(shop->productImagePath(int(product)).endsWith(keys.last()));
    QCOMPARE(QImage(shop->productImagePath(int(product))).width(), 12);
}

// A new picture withdraws a published product: it returns to pending_review with a note and loses
// its publication time. A rejected product keeps its status and the reviewer's note. In both,
// updated_at moves.
void TestShopImages::pictureSendsPublishedProductBackToReview()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 published = shop.addPublishedProduct("PUB");
    const qint64 rejected = shop.addProduct("REJ");
    shop->reviewProduct(int(rejected), "rejected", "کیفیت");
    // A known old value makes the later updated_at>5 test independent of how fast the test runs.
    QVERIFY(shop.exec("UPDATE shop_products SET updated_at=5"));
    for (const qint64 id : {published, rejected})
        QVERIFY(shop->addProductImage(int(id), shop.env().writeFile("p.png", encoded("PNG")))["ok"].toBool());
    // COALESCE is needed because joining NULL with || would turn the whole result into NULL.
    QCOMPARE(shop.scalar("SELECT status||'|'||approval_note||'|'||COALESCE(published_at,'null')||'|'||(updated_at>5) "
                         "FROM shop_products WHERE id=?",
                         {published})
                 .toString(),
             QStringLiteral("pending_review|تغییر تصویر نیازمند بررسی مجدد است.|null|1"));
    QCOMPARE(
        shop.scalar("SELECT status||'|'||approval_note||'|'||(updated_at>5) FROM shop_products WHERE id=?", {rejected})
            .toString(),
        QStringLiteral("rejected|کیفیت|1"));
}

// The literal ids rely on a fresh database: the inserted seller becomes 2 beside the fixture's
// own, and its product becomes 1.
void TestShopImages::productOfAnotherSeller()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QVERIFY(shop.exec("INSERT INTO shop_sellers(rubika_user_id,display_name,status) VALUES('u0x','x','approved')"));
    QVERIFY(shop.exec("INSERT INTO shop_products(seller_id,product_type,sku,title,price_amount,currency_code) "
                      "VALUES(2,'physical','OTHER','o',1,'IRR')"));
    const QString path = shop.env().writeFile("p.png", encoded("PNG"));
    QCOMPARE(errorOf(shop->addProductImage(1, path)), kNotLocal);
    // An unknown id gets the same answer as a foreign product, while 0 below fails an earlier
    // check of the id itself and gets another message.
    QCOMPARE(errorOf(shop->addProductImage(4242, path)), kNotLocal);
    QCOMPARE(errorOf(shop->addProductImage(0, path)), QStringLiteral("شناسه محصول یا اتصال پایگاه داده معتبر نیست."));
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_product_images").toInt(), 0);
    QVERIFY(!QDir(Shop::ProductImages::dataRoot() + "/store/products/1").exists());
}

// These keys are written straight into the table, since the import makes its own keys. The second
// one climbs twice after a single folder: store, back to the root, then above it. The backslash
// form must be refused even where a backslash is an ordinary character in file names.
void TestShopImages::unsafeStoredKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("climbs above") << "../outside.png";
    QTest::newRow("climbs after a folder") << "store/../../outside.png";
    QTest::newRow("backslash climb") << "..\\outside.png";
    QTest::newRow("absolute") << "/etc/passwd";
    QTest::newRow("parent only") << "..";
}

void TestShopImages::unsafeStoredKeys()
{
    QFETCH(QString, key);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("PIC");
    QVERIFY(shop.exec("INSERT INTO shop_product_images(product_id,storage_key) VALUES(?,?)", {product, key}));
    // Qt Test fails the test if an announced message does not arrive, so this also asserts the
    // warning. One announcement covers one message, which is why the URL lookup below needs its
    // own.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[ShopImage\\] rejected unsafe or empty product image key for product"));
    QCOMPARE(shop->productImagePath(int(product)), QString());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ShopImage\\] rejected"));
    QCOMPARE(shop->productImageUrl(int(product)), QUrl());
}

void TestShopImages::linkLeadingOutsideAndRemovedFile()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("PIC");
    const QString outside = shop.env().writeFile("secret.png", encoded("PNG"));
    // No picture has been imported yet, so the folder may not exist, and QFile::link does not
    // create it.
    QDir().mkpath(Shop::ProductImages::dataRoot() + "/store/products");
    QVERIFY(QFile::link(outside, Shop::ProductImages::dataRoot() + "/store/products/link.png"));
    QVERIFY(shop.exec("INSERT INTO shop_product_images(product_id,storage_key) VALUES(?,'store/products/link.png')",
                      {product}));
    // The key has no climbing parts, so the escape shows up only once the link is resolved. The
    // file does exist, hence imageExists= true, and the path is still withheld.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[ShopImage\\] product image file unavailable .*imageExists= true"));
    QCOMPARE(shop->productImagePath(int(product)), QString());

    QVERIFY(shop.exec("DELETE FROM shop_product_images"));
    QVERIFY(shop->addProductImage(int(product), shop.env().writeFile("p.png", encoded("PNG")))["ok"].toBool());
    // The path must be asked for while the file exists. Once it is gone, the lookup returns an
    // empty path and the warning reports imageExists= false.
    QVERIFY(QFile::remove(shop->productImagePath(int(product))));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[ShopImage\\] product image file unavailable .*imageExists= false"));
    QCOMPARE(shop->productImagePath(int(product)), QString());
}

void TestShopImages::urlsMustBeLocalFiles()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("PIC");
    QCOMPARE(errorOf(shop->addProductImageFromUrl(int(product), QUrl("https://example.org/p.png"))),
             QStringLiteral("نشانی فایل تصویر محلی معتبر نیست."));
    const QString path = shop.env().writeFile("p.png", encoded("PNG"));
    // The JSON form can be compared as exact text because QJsonObject keeps its keys sorted,
    // putting id before ok.
    QCOMPARE(shop->addProductImageFromUrlJson(int(product), QUrl::fromLocalFile(path)),
             QStringLiteral(R"({"id":%1,"ok":true})").arg(product));
    shop.signOut();
    QCOMPARE(errorOf(shop->addProductImage(int(product), path)),
             QStringLiteral("برای انجام این عملیات، ورود مدیر و تغییر اجباری\u200cنبودن گذرواژه لازم است."));
    // The bot reads the picture without an operator.
    QVERIFY(!shop->productImagePath(int(product)).isEmpty());
}

// Runs with QCoreApplication and needs no display; QImage works without a GUI application. The moc
// include below is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestShopImages)
#include "tst_shopimages.moc"
