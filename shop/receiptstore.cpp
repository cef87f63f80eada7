/*
 * Takes image bytes held in memory and keeps those that pass as private files on disk. The checks
 * go from cheap to costly: byte count, header, declared size, format, then a full decode. The
 * folder is made and the file written only after them, so an image refused by a check leaves
 * nothing on disk. The caller gets back a bare file name as the key, which discard joins to the
 * same folder again.
 */
#include "receiptstore.h"

#include "base/atomicfile.h"
#include "payments.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QUuid>

namespace Shop::ReceiptStore {

Stored store(const QByteArray &bytes)
{
    Stored stored;
    if (bytes.isEmpty() || bytes.size() > kMaxBytes) {
        stored.error = QStringLiteral("فایل رسید قابل دریافت نیست یا حجم آن بیش از ۱۰ مگابایت است. "
                                      "لطفاً تصویر کم\u200cحجم\u200cتری ارسال کنید.");
        return stored;
    }
    const QString unreadable =
        QStringLiteral("فایل ارسالی تصویر معتبر نیست. لطفاً رسید را به\u200cصورت عکس JPG یا PNG ارسال کنید.");
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        stored.error = unreadable;
        return stored;
    }
    // The header may not give a size; the limits are then applied only after the decode. The
    // product is taken in 64 bits: 10000 x 2500 is exactly 25,000,000 and passes, 10000 x 2501 is
    // refused.
    const QSize size = reader.size();
    if (size.isValid() &&
        (size.width() > kMaxSide || size.height() > kMaxSide || qint64(size.width()) * size.height() > kMaxPixels)) {
        stored.error = QStringLiteral("ابعاد تصویر رسید بیش از حد مجاز است. لطفاً تصویر کوچک\u200cتری ارسال کنید.");
        return stored;
    }
    const QString format = QString::fromLatin1(reader.format()).toLower();
    if (format != QLatin1String("jpeg") && format != QLatin1String("jpg") && format != QLatin1String("png") &&
        format != QLatin1String("webp")) {
        stored.error = QStringLiteral("فرمت تصویر رسید پشتیبانی نمی\u200cشود. لطفاً JPG یا PNG ارسال کنید.");
        return stored;
    }
    // Decoded whole, within what the pixel limit allows (four bytes a pixel), so that a file
    // whose header reads well but whose data is damaged, or whose size the header hides, is
    // not kept as a receipt the operator cannot open.
    reader.setAllocationLimit(int(kMaxPixels * 4 / (1024 * 1024)) + 1);
    // The allocation limit is in MiB: 100,000,000 / 1,048,576 rounds down to 95, and the added 1
    // makes it 96 so that an image at the pixel limit still fits.
    const QImage image = reader.read();
    if (image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide ||
        qint64(image.width()) * image.height() > kMaxPixels) {
        stored.error = unreadable;
        return stored;
    }

    const QString folder = Payments::receiptFolder();
    if (!QDir().mkpath(folder)) {
        stored.error = QStringLiteral("ساخت پوشه خصوصی رسیدها ناموفق بود.");
        return stored;
    }
    // Id128 gives 32 hex digits without braces or dashes, so the key has no character special to a
    // path.
    const QString key = QUuid::createUuid().toString(QUuid::Id128) + QLatin1Char('.') +
                        (format == QLatin1String("jpeg") ? QStringLiteral("jpg") : format);
    AtomicFile::Options options;
    options.ownerOnly = true;
    if (!AtomicFile::write(folder + QLatin1Char('/') + key, bytes, options).ok()) {
        stored.error = QStringLiteral("ذخیره امن تصویر رسید ناموفق بود.");
        return stored;
    }
    stored.key = key;
    return stored;
}

bool discard(const QString &key)
{
    // Tested before the path is joined, so a refused key never reaches the file system.
    if (!Payments::isPrivateStorageKey(key))
        return false;
    return QFile::remove(Payments::receiptFolder() + QLatin1Char('/') + key);
}

} // namespace Shop::ReceiptStore
