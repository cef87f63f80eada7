#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

// The brand mark's pictures, from its rasters in the resources (64, 256 and 1254 px squares).
// Each raster is decoded once for the whole process, on whichever thread asks first (the
// start-up's worker reads the two small ones for the window's icon), and every engine's image
// provider hands out the same decoded pictures, scaled to the pixels asked for.
namespace BrandImages {

// The provider's name in the documents' sources: "image://brand/mark".
QString providerId();

// The side of the raster a picture of `pixels` is scaled from: the smallest that holds it
// (down-scaling keeps the mark sharp), the large one beyond them or when no size is asked for.
int rasterSideFor(int pixels);

// The raster of that side, decoded once; a null image when it cannot be read.
QImage raster(int side);

// The picture of `requested` pixels (the large raster as it is when none is asked for), from
// the raster rasterSideFor chooses; `original`, when given, takes that raster's size.
QImage picture(const QSize &requested, QSize *original = nullptr);

} // namespace BrandImages

// image://brand/mark: the brand mark at the size its Image asks for (its sourceSize, which Qt
// Quick multiplies by the screen's scale).
class BrandImageProvider : public QQuickImageProvider
{
public:
    BrandImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
