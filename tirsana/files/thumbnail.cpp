#include "tirsana/files/files.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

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

struct Decoded
{
    QImage image;
    QSize sourceSize; // the picture's own size, whatever size it was decoded at
};

// The size of a source fitted into a square of side pixels, proportions kept.
QSize fittedSize(QSize source, int side)
{
    const int w = source.width();
    const int h = source.height();
    int nw = w;
    int nh = h;
    if (h < w && w > side) {
        nw = side;
        nh = int(qint64(h) * side / w);
    } else if (h >= w && h > side) {
        nh = side;
        nw = int(qint64(w) * side / h);
    }
    return QSize(qMax(1, nw), qMax(1, nh));
}

// A JPEG decoder can leave out detail while it decodes, at M/8 of the size for M from 1 to 8:
// the smallest such size that still covers the thumbnail, so that the area averaging that
// follows has whole source pixels for every target pixel. Decoding a large photo at full size
// costs ten times as much.
QSize reducedJpegSize(QSize source, QSize target)
{
    for (int m = 1; m < 8; ++m) {
        const QSize reduced(int(qint64(source.width()) * m / 8), int(qint64(source.height()) * m / 8));
        if (reduced.width() >= target.width() && reduced.height() >= target.height())
            return reduced;
    }
    return source;
}

tirsana::Result<Decoded> decode(QIODevice *device, int side)
{
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    // Only the formats a sent picture may have; anything else (a video, say) gives no thumbnail.
    if (format != "jpeg" && format != "jpg" && format != "png" && format != "gif")
        return wrapError(QStringLiteral("files: decode image: %w"), makeError(QStringLiteral("image: unknown format")));
    Decoded decoded;
    decoded.sourceSize = reader.size();
    if ((format == "jpeg" || format == "jpg") && decoded.sourceSize.isValid() && !decoded.sourceSize.isEmpty()) {
        const QSize reduced = reducedJpegSize(decoded.sourceSize, fittedSize(decoded.sourceSize, side));
        if (reduced != decoded.sourceSize)
            reader.setScaledSize(reduced);
    }
    decoded.image = reader.read();
    if (decoded.image.isNull())
        return wrapError(QStringLiteral("files: decode image: %w"), makeError(reader.errorString()));
    if (!decoded.sourceSize.isValid() || decoded.sourceSize.isEmpty())
        decoded.sourceSize = decoded.image.size();
    return decoded;
}

// The image scaled to the given size by weighted area averaging of premultiplied colours.
QImage scaledByArea(const QImage &image, QSize size);
} // namespace

QImage scaleToFit(const QImage &image, int side)
{
    if (image.width() <= 0 || image.height() <= 0)
        return image;
    return scaledByArea(image, fittedSize(image.size(), side));
}

namespace {
QImage scaledByArea(const QImage &image, QSize size)
{
    const int w = image.width();
    const int h = image.height();
    const int nw = size.width();
    const int nh = size.height();
    if (w <= 0 || h <= 0 || (nw == w && nh == h))
        return image;

    // 8-bit premultiplied samples: for them the 16-bit rule (alpha / 256 as the weight of a
    // colour taken as channel / alpha) comes down to summing the premultiplied values, and the
    // conversion from what the decoders give is cheap.
    // RGB32 is stored as 0xffRRGGBB, which is already opaque premultiplied ARGB: JPEG decodes
    // need no conversion pass (a slow one for large photos).
    const QImage src = image.format() == QImage::Format_RGB32
                           ? QImage(image.constBits(), w, h, image.bytesPerLine(), QImage::Format_ARGB32_Premultiplied)
                           : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double sx = double(w) / nw;
    const double sy = double(h) / nh;
    struct Span
    {
        int first = 0;
        QList<double> weights;
    };
    const auto spans = [](int count, double scale, int limit) {
        QList<Span> out(count);
        for (int t = 0; t < count; ++t) {
            const double lo = t * scale;
            const double hi = (t + 1) * scale;
            const int c0 = int(lo);
            const int c1 = qMax(int(hi), c0 + 1);
            Span &span = out[t];
            span.first = qMax(0, c0);
            for (int i = span.first; i < qMin(c1, limit); ++i)
                span.weights.append(coverage(i, lo, hi));
        }
        return out;
    };
    const QList<Span> columns = spans(nw, sx, w);
    const QList<Span> rows = spans(nh, sy, h);
    QImage out(nw, nh, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < nh; ++y) {
        const Span &rowSpan = rows.at(y);
        uchar *line = out.scanLine(y);
        for (int x = 0; x < nw; ++x) {
            const Span &colSpan = columns.at(x);
            double weights = 0, red = 0, green = 0, blue = 0, alpha = 0;
            for (qsizetype j = 0; j < rowSpan.weights.size(); ++j) {
                const double wy = rowSpan.weights.at(j);
                const auto *row =
                    reinterpret_cast<const QRgb *>(src.constScanLine(rowSpan.first + int(j))) + colSpan.first;
                for (qsizetype i = 0; i < colSpan.weights.size(); ++i) {
                    const double weight = colSpan.weights.at(i) * wy;
                    const QRgb px = row[i];
                    weights += weight;
                    alpha += qAlpha(px) * weight;
                    red += qRed(px) * weight;
                    green += qGreen(px) * weight;
                    blue += qBlue(px) * weight;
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
} // namespace

tirsana::Result<ThumbnailResult> generateThumbnail(const QString &path, const std::optional<QByteArray> &bytes)
{
    tirsana::Result<Decoded> image;
    if (!path.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return wrapError(QStringLiteral("files: open %1: %w").arg(path), makeError(file.errorString()));
        image = decode(&file, thumbnailSide);
    } else if (bytes) {
        QByteArray data = *bytes;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        image = decode(&buffer, thumbnailSide);
    } else {
        return makeError(QStringLiteral("files: source must be a path or bytes"));
    }
    if (!image.ok())
        return image.error();

    QByteArray jpeg;
    QBuffer sink(&jpeg);
    sink.open(QIODevice::WriteOnly);
    QImageWriter writer(&sink, "jpeg");
    writer.setQuality(85);
    // The thumbnail keeps the proportions of the picture, not those of the reduced decode.
    const QSize target = fittedSize(image.value().sourceSize, thumbnailSide);
    if (!writer.write(premultipliedRgb(scaledByArea(image.value().image, target))))
        return wrapError(QStringLiteral("files: encode thumbnail: %w"), makeError(writer.errorString()));
    ThumbnailResult result;
    result.thumbInline = QString::fromLatin1(jpeg.toBase64());
    result.width = image.value().sourceSize.width();
    result.height = image.value().sourceSize.height();
    return result;
}

} // namespace tirsana::files
