#include "tirsana/files/files.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRgba64>

namespace tirsana::files {

namespace {
// The share of source column (or row) i inside the target area from lo to hi.
double coverage(int i, double lo, double hi)
{
    if (hi < i + 1)
        return hi - i;
    if (lo > i)
        return i + 1 - lo;
    return 1.0;
}

// JPEG has no alpha: the premultiplied colours are what is kept, so transparent areas are black.
QImage premultipliedRgb(const QImage &image)
{
    const QImage src = image.format() == QImage::Format_RGBA8888_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QImage out(src.width(), src.height(), QImage::Format_RGB888);
    for (int y = 0; y < src.height(); ++y) {
        const uchar *in = src.constScanLine(y);
        uchar *line = out.scanLine(y);
        for (int x = 0; x < src.width(); ++x) {
            line[3 * x] = in[4 * x];
            line[3 * x + 1] = in[4 * x + 1];
            line[3 * x + 2] = in[4 * x + 2];
        }
    }
    return out;
}

tirsana::Result<QImage> decode(QIODevice *device)
{
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    // Only the formats a sent picture may have; anything else (a video, say) gives no thumbnail.
    if (format != "jpeg" && format != "jpg" && format != "png" && format != "gif")
        return wrapError(QStringLiteral("files: decode image: %w"), makeError(QStringLiteral("image: unknown format")));
    QImage image = reader.read();
    if (image.isNull())
        return wrapError(QStringLiteral("files: decode image: %w"), makeError(reader.errorString()));
    return image;
}
} // namespace

QImage scaleToFit(const QImage &image, int side)
{
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0)
        return image;
    int nw = w;
    int nh = h;
    if (h < w && w > side) {
        nw = side;
        nh = int(qint64(h) * side / w);
    } else if (h >= w && h > side) {
        nh = side;
        nw = int(qint64(w) * side / h);
    }
    nw = qMax(1, nw);
    nh = qMax(1, nh);
    if (nw == w && nh == h)
        return image;

    const QImage src = image.convertToFormat(QImage::Format_RGBA64_Premultiplied);
    QImage out(nw, nh, QImage::Format_RGBA8888_Premultiplied);
    const double sx = double(w) / nw;
    const double sy = double(h) / nh;
    for (int y = 0; y < nh; ++y) {
        const double y0 = y * sy;
        const double y1 = (y + 1) * sy;
        const int r0 = int(y0);
        const int r1 = qMax(int(y1), r0 + 1);
        uchar *line = out.scanLine(y);
        for (int x = 0; x < nw; ++x) {
            const double x0 = x * sx;
            const double x1 = (x + 1) * sx;
            const int c0 = int(x0);
            const int c1 = qMax(int(x1), c0 + 1);
            double weights = 0, red = 0, green = 0, blue = 0, alpha = 0;
            for (int j = r0; j < r1; ++j) {
                if (j < 0 || j >= h)
                    continue;
                const double wy = coverage(j, y0, y1);
                const auto *row = reinterpret_cast<const QRgba64 *>(src.constScanLine(j));
                for (int i = c0; i < c1; ++i) {
                    if (i < 0 || i >= w)
                        continue;
                    const double weight = coverage(i, x0, x1) * wy;
                    const QRgba64 px = row[i];
                    const double a8 = double(px.alpha() / 256);
                    weights += weight;
                    alpha += a8 * weight;
                    if (px.alpha() != 0) {
                        red += double(px.red()) / px.alpha() * a8 * weight;
                        green += double(px.green()) / px.alpha() * a8 * weight;
                        blue += double(px.blue()) / px.alpha() * a8 * weight;
                    }
                }
            }
            uchar *p = line + 4 * x;
            if (weights == 0) {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            p[0] = uchar(qBound(0, int(red / weights), 255));
            p[1] = uchar(qBound(0, int(green / weights), 255));
            p[2] = uchar(qBound(0, int(blue / weights), 255));
            p[3] = uchar(qBound(0, int(alpha / weights), 255));
        }
    }
    return out;
}

tirsana::Result<ThumbnailResult> generateThumbnail(const QString &path, const std::optional<QByteArray> &bytes)
{
    tirsana::Result<QImage> image;
    if (!path.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return wrapError(QStringLiteral("files: open %1: %w").arg(path), makeError(file.errorString()));
        image = decode(&file);
    } else if (bytes) {
        QByteArray data = *bytes;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        image = decode(&buffer);
    } else {
        return makeError(QStringLiteral("files: source must be a path or bytes"));
    }
    if (!image.ok())
        return image.error;

    QByteArray jpeg;
    QBuffer sink(&jpeg);
    sink.open(QIODevice::WriteOnly);
    QImageWriter writer(&sink, "jpeg");
    writer.setQuality(85);
    if (!writer.write(premultipliedRgb(scaleToFit(image.value))))
        return wrapError(QStringLiteral("files: encode thumbnail: %w"), makeError(writer.errorString()));
    ThumbnailResult result;
    result.thumbInline = QString::fromLatin1(jpeg.toBase64());
    result.width = image.value.width();
    result.height = image.value.height();
    return result;
}

} // namespace tirsana::files
