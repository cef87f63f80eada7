#pragma once

// Product pictures (PNG, JPEG or WebP by content, at most 12 MiB) are stored as PNG below
// `store/products/<id>` of the data folder. A picture is refused above 10,000 pixels a side and
// also above 40 million pixels in all, which Qt's image reader could not decode within its memory
// limit.

#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace Shop {

class Context;

// Pictures of the local store's products: decoded from PNG, JPEG or WebP (by content), stored
// as new PNG files below "store/products/<id>" of the per-user data folder, one row each; the
// picture with the lowest sort order is the product's picture.
class ProductImages
{
public:
    static constexpr qint64 kMaxSourceBytes = 12 * 1024 * 1024;
    static constexpr int kMaxSide = 10000;
    // Beyond this many pixels the decoded picture would pass the image reader's memory
    // allocation limit, so a larger header is refused before anything is decoded.
    static constexpr qint64 kMaxPixels = 40'000'000;

    explicit ProductImages(Context &context) : m_context(context) {}

    QJsonObject addImage(int productId, const QString &sourcePath, const QString &altText);
    QJsonObject addImageFromUrl(int productId, const QUrl &sourceUrl, const QString &altText);
    // The native absolute path of the product's picture inside the data folder, or empty.
    QString imagePath(int productId);
    QUrl imageUrl(int productId);

    // The folder below which every picture lies.
    static QString dataRoot();

private:
    Context &m_context;
};

} // namespace Shop
