/*
 * Turns a chosen picture file into a stored PNG with a database row, and finds a product's picture
 * again later. addImage() checks session, ownership, file and dimensions before decoding, writes
 * the new file, and only then opens the transaction that records it; from there on a failure
 * removes the file again. Database rows hold keys relative to dataRoot(), so imagePath() has to
 * join the two and confirm that the result still lies inside that folder. addImageFromUrl() and
 * imageUrl() are thin conversions around these two.
 */
#include "productimages.h"

#include "base/atomicfile.h"
#include "shopcontext.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

namespace Shop {

namespace {

const QStringList &acceptedFormats()
{
    // Compared with the format name the reader reports, in lower case. Qt reports JPEG data as
    // "jpeg", whatever the extension of the file.
    static const QStringList formats = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("webp")};
    return formats;
}

// Letter case is ignored only where the file system ignores it; elsewhere a folder whose name
// differs from the data folder in case alone is another folder.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

} // namespace

QString ProductImages::dataRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

// On success the new picture becomes the product's first one, and a published product goes back to
// review. The cheap checks come first, so a refused file is rejected before a folder is created or
// pixels are decoded.
QJsonObject ProductImages::addImage(int productId, const QString &sourcePath, const QString &altText)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    if (!m_context.isOpen() || productId < 1)
        return errorResult(QStringLiteral("شناسه محصول یا اتصال پایگاه داده معتبر نیست."));
    const int seller = m_context.localStoreSellerId();
    {
        // A seller id below 1 means there is no local store to compare with, so it is refused even
        // if the product exists. The braces end the query before the slow file work starts.
        QSqlQuery owner(m_context.connection);
        if (!runQuery(owner, QStringLiteral("SELECT seller_id FROM shop_products WHERE id=?"), {productId}) ||
            !owner.next() || seller < 1 || owner.value(0).toInt() != seller)
            return errorResult(QStringLiteral("محصول متعلق به فروشگاه محلی این نصب نیست."));
    }

    const QFileInfo source(sourcePath);
    if (!source.exists() || !source.isFile() || !source.isReadable())
        return errorResult(QStringLiteral("فایل تصویر انتخاب\u200cشده قابل خواندن نیست."));
    // The limit itself is allowed: a file of 12,582,912 bytes passes and one byte more is refused,
    // as is an empty file.
    if (source.size() <= 0 || source.size() > kMaxSourceBytes)
        return errorResult(QStringLiteral("حجم تصویر باید کمتر از ۱۲ مگابایت باشد."));

    QImageReader reader(source.absoluteFilePath());
    // Without this the reader may go by the extension, and a PNG named "photo.jpg" could be
    // refused or handled as the wrong format.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return errorResult(QStringLiteral("فایل انتخاب\u200cشده تصویر معتبر یا قابل رمزگشایی نیست."));
    if (!acceptedFormats().contains(QString::fromLatin1(reader.format()).toLower()))
        return errorResult(QStringLiteral("فرمت تصویر باید PNG، JPG یا WEBP باشد."));
    // The size comes from the header, before the pixels are decoded. Both limits are needed: 8000
    // x 6000 keeps within the side limit but has 48 million pixels and is refused, while 8000 x
    // 5000 comes to exactly 40 million and passes.
    const QSize size = reader.size();
    if (size.isValid() &&
        (size.width() > kMaxSide || size.height() > kMaxSide || qint64(size.width()) * size.height() > kMaxPixels))
        return errorResult(QStringLiteral("ابعاد تصویر بیش از حد مجاز است."));

    const QString root = dataRoot();
    if (root.isEmpty())
        return errorResult(QStringLiteral("مسیر ذخیره\u200cسازی محلی برنامه در دسترس نیست."));
    const QString folder = QStringLiteral("store/products/%1").arg(productId);
    if (!QDir(root).mkpath(folder))
        return errorResult(QStringLiteral("ایجاد پوشه خصوصی تصاویر محصول ناموفق بود."));
    // The key uses forward slashes and leaves out the root, so it stays usable if the data folder
    // moves. The random name keeps a new picture from overwriting an earlier one, and the
    // extension is fixed because the file is re-encoded whatever its source format.
    const QString storageKey =
        folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
    const QString target = QDir(root).filePath(storageKey);

    // canRead() above looked only at the start of the data, so a damaged or cut-off file can still
    // fail here and must be caught before anything is written.
    const QImage image = reader.read();
    if (image.isNull())
        return errorResult(QStringLiteral("رمزگشایی تصویر انتخاب\u200cشده ناموفق بود."));

    // Written under a temporary name, owner-only from the start, and renamed into place, so a
    // failed or interrupted write never leaves a partial picture under a stored key.
    AtomicFile::Options options;
    options.ownerOnly = true;
    // PNG is lossless, so the quality value of 92 affects compression and file size, not the
    // picture itself.
    const AtomicFile::Outcome written = AtomicFile::write(
        target, [&image](QFileDevice &file) { return image.save(&file, "PNG", 92); }, options);
    if (!written.ok())
        return errorResult(QStringLiteral("ذخیره تصویر استانداردشده در فضای محلی ناموفق بود: ") + written.error);
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // For failures after the transaction has begun. It undoes the database changes and also
    // deletes the file, which a rollback cannot do; otherwise a picture without a row would be
    // left on disk.
    const auto fail = [&](const QString &message) {
        m_context.connection.rollback();
        QFile::remove(target);
        return errorResult(message);
    };
    // No transaction exists at this point, so only the file is removed and fail() is not used.
    if (!m_context.connection.transaction()) {
        QFile::remove(target);
        return errorResult(QStringLiteral("شروع تراکنش ثبت تصویر محصول ناموفق بود: ") +
                           sqlErrorText(m_context.connection.lastError()));
    }
    QSqlQuery shift(m_context.connection);
    // Makes room at position 0. Pictures at 0 and 1 move to 1 and 2, the new one is inserted at 0,
    // and imagePath() then picks it because it sorts by sort_order first.
    if (!runQuery(shift, QStringLiteral("UPDATE shop_product_images SET sort_order=sort_order+1 WHERE product_id=?"),
                  {productId}))
        return fail(QStringLiteral("به\u200cروزرسانی ترتیب تصاویر ناموفق بود: ") + sqlErrorText(shift));
    QSqlQuery insert(m_context.connection);
    if (!runQuery(insert,
                  QStringLiteral("INSERT INTO shop_product_images(product_id,storage_key,alt_text,sort_order) "
                                 "VALUES(?,?,?,0)"),
                  {productId, storageKey, altText.left(250)}))
        return fail(QStringLiteral("ثبت تصویر در پایگاه داده ناموفق بود: ") + sqlErrorText(insert));
    QSqlQuery review(m_context.connection);
    // SQLite evaluates the right-hand sides against the old row, so the tests still see
    // 'published' although the same statement changes status. A published product gets the note,
    // loses its publication time and becomes 'pending_review'; in any other status only updated_at
    // changes.
    const bool reviewed =
        runQuery(review,
                 QStringLiteral("UPDATE shop_products SET "
                                "approval_note=CASE WHEN status='published' THEN ? ELSE approval_note END,"
                                "published_at=CASE WHEN status='published' THEN NULL ELSE published_at END,"
                                "status=CASE WHEN status='published' THEN 'pending_review' ELSE status END,"
                                "updated_at=strftime('%s','now') WHERE id=? AND seller_id=?"),
                 {QStringLiteral("تغییر تصویر نیازمند بررسی مجدد است."), productId, seller});
    // A statement that ran but changed no row means the product no longer belongs to this seller,
    // so the picture is withdrawn too. There is no SQL error to append in that case.
    if (!reviewed || review.numRowsAffected() != 1)
        return fail(QStringLiteral("ثبت وضعیت بررسی تصویر محصول ناموفق بود: ") +
                    (reviewed ? QString() : sqlErrorText(review)));
    if (!m_context.connection.commit())
        return fail(QStringLiteral("ثبت نهایی تصویر محصول ناموفق بود: ") +
                    sqlErrorText(m_context.connection.lastError()));
    return okResult(productId);
}

QJsonObject ProductImages::addImageFromUrl(int productId, const QUrl &sourceUrl, const QString &altText)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    if (!sourceUrl.isValid() || !sourceUrl.isLocalFile())
        return errorResult(QStringLiteral("نشانی فایل تصویر محلی معتبر نیست."));
    const QString path = sourceUrl.toLocalFile();
    if (path.isEmpty())
        return errorResult(QStringLiteral("مسیر محلی تصویر قابل استخراج نیست."));
    return addImage(productId, path, altText);
}

// Needs an open database but no operator session. The stored key passes two tests: its text must
// be a relative path that does not climb upwards, and the real file it leads to must lie below the
// data folder.
QString ProductImages::imagePath(int productId)
{
    if (!m_context.isOpen() || productId < 1)
        return QString();
    QSqlQuery query(m_context.connection);
    if (!runQuery(query,
                  QStringLiteral("SELECT i.storage_key FROM shop_product_images i "
                                 "JOIN shop_products p ON p.id=i.product_id "
                                 "WHERE i.product_id=? AND p.seller_id=? "
                                 "ORDER BY i.sort_order, i.id LIMIT 1"),
                  {productId, m_context.localStoreSellerId()}) ||
        !query.next())
        return QString();
    const QString root = dataRoot();
    // Cleaning first brings hidden climbs to the front: "store/../../x" becomes "../x", which the
    // prefix test then catches. Testing the raw text would miss it.
    const QString key = QDir::cleanPath(query.value(0).toString());
    if (root.isEmpty() || key.isEmpty() || key == QLatin1String("..") || key.startsWith(QLatin1String("../")) ||
        key.startsWith(QLatin1String("..\\")) || !QDir::isRelativePath(key)) {
        qWarning().noquote() << "[ShopImage] rejected unsafe or empty product image key for product" << productId;
        return QString();
    }
    const QString joined = QDir(root).absoluteFilePath(key);
    // Canonical paths have symbolic links resolved, so a link inside the folder that points
    // elsewhere fails the prefix test below. They are empty when the file or folder does not
    // exist, which is why both are tested for that.
    QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonicalPath = QFileInfo(joined).canonicalFilePath();
    // Without the closing slash a root of "/data/shop" would also match "/data/shop2/a.png".
    if (!canonicalRoot.isEmpty() && !canonicalRoot.endsWith(QLatin1Char('/')))
        canonicalRoot += QLatin1Char('/');
    const QFileInfo picture(canonicalPath);
    if (!canonicalRoot.isEmpty() && !canonicalPath.isEmpty() && canonicalPath.startsWith(canonicalRoot, kPathCase) &&
        picture.isFile() && picture.isReadable())
        return QDir::toNativeSeparators(canonicalPath);
    qWarning().noquote() << "[ShopImage] product image file unavailable" << productId << "root=" << canonicalRoot
                         << "path=" << canonicalPath << "rootExists=" << (QFileInfo::exists(root) ? "true" : "false")
                         << "imageExists=" << (QFileInfo::exists(joined) ? "true" : "false");
    return QString();
}

QUrl ProductImages::imageUrl(int productId)
{
    const QString path = imagePath(productId);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

} // namespace Shop
