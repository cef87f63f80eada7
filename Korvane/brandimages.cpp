#include "brandimages.h"

#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <array>

namespace BrandImages {

namespace {

struct Raster
{
    int side;
    const char *path;
};

// Smallest first.
constexpr std::array<Raster, 3> kRasters{{
    {64, ":/icons/app_brand_64.png"},
    {256, ":/icons/app_brand_256.png"},
    {1254, ":/icons/app_brand.png"},
}};

QMutex g_mutex;
QHash<int, QImage> g_decoded;

} // namespace

QString providerId()
{
    return QStringLiteral("brand");
}

int rasterSideFor(int pixels)
{
    if (pixels > 0) {
        for (const Raster &raster : kRasters) {
            if (pixels <= raster.side)
                return raster.side;
        }
    }
    return kRasters.back().side;
}

QImage raster(int side)
{
    QMutexLocker lock(&g_mutex);
    if (const auto found = g_decoded.constFind(side); found != g_decoded.cend())
        return *found;
    for (const Raster &raster : kRasters) {
        if (raster.side == side) {
            // Premultiplied, as pixmaps and the scene graph hold pictures: the window's icon then
            // shares the raster's pixels instead of converting a copy.
            // The format named: a reader that guesses it has Qt load every image format plugin.
            QImageReader reader(QString::fromLatin1(raster.path), QByteArrayLiteral("png"));
            reader.setAutoDetectImageFormat(false);
            const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (!image.isNull())
                g_decoded.insert(side, image);
            return image;
        }
    }
    return {};
}

QImage picture(const QSize &requested, QSize *original)
{
    const int pixels = requested.isValid() ? qMax(requested.width(), requested.height()) : 0;
    const QImage source = raster(rasterSideFor(pixels));
    if (original)
        *original = source.size();
    if (source.isNull() || pixels <= 0 || requested == source.size())
        return source;
    // As Qt's image reader scales a picture that its format cannot decode at a smaller size.
    return source.scaled(requested, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace BrandImages

BrandImageProvider::BrandImageProvider() : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage BrandImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    if (id != QLatin1String("mark")) {
        if (size)
            *size = QSize();
        return {};
    }
    // A side left at 0 follows the other, as for a file's picture.
    QSize wanted = requestedSize;
    if (wanted.width() > 0 && wanted.height() <= 0)
        wanted.setHeight(wanted.width());
    else if (wanted.height() > 0 && wanted.width() <= 0)
        wanted.setWidth(wanted.height());
    return BrandImages::picture(wanted, size);
}
