#include "resourceimages.h"

#include "brandimages.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlEngine>
#include <QtMath>

namespace ResourceImages {

namespace {

// As Qt Quick sizes a file's picture for an Image that keeps its aspect: scaled by the larger of
// the two sides' ratios, a side asked as 0 left to the other. A picture asked at no size is read
// at its own (Qt Quick would draw a drawing at the screen's scale then; the icons always ask).
QSize readSize(const QSize &original, const QSize &requested)
{
    if (original.isEmpty() || (requested.width() <= 0 && requested.height() <= 0))
        return {};
    qreal ratio = 0;
    if (requested.width() > 0)
        ratio = qreal(requested.width()) / original.width();
    if (requested.height() > 0)
        ratio = qMax(ratio, qreal(requested.height()) / original.height());
    return QSize(qRound(original.width() * ratio), qRound(original.height() * ratio));
}

// The copy of a raster made for the screen's scale ("name@2x.png"), as Qt Quick picks it for a
// file; a drawing is drawn at the pixels asked for.
QString forScreenScale(const QString &path, const QByteArray &format)
{
    if (format == "svg" || !qGuiApp)
        return path;
    const int dot = path.lastIndexOf(u'.');
    for (int scale = qCeil(qGuiApp->devicePixelRatio()); scale >= 2 && dot > 0; --scale) {
        const QString scaled = path.left(dot) + u'@' + QString::number(scale) + u'x' + path.mid(dot);
        if (QFile::exists(scaled))
            return scaled;
    }
    return path;
}

// The style's mark of a checked box, sent to the resources' provider.
class StylePictures : public QQmlAbstractUrlInterceptor
{
public:
    QUrl intercept(const QUrl &url, DataType type) override
    {
        static const QUrl checkMark(
            QStringLiteral("qrc:/qt-project.org/imports/QtQuick/Controls/Material/images/check.png"));
        return type == UrlString && url == checkMark ? providerUrl(url) : url;
    }
};

} // namespace

QString providerId()
{
    return QStringLiteral("resource");
}

QUrl providerUrl(const QUrl &resource)
{
    if (resource.scheme() != QLatin1String("qrc"))
        return resource;
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(providerId());
    url.setPath(resource.path());
    return url;
}

QImage picture(const QString &path, const QSize &requested, QSize *original)
{
    const QFileInfo file(path);
    if (!file.isFile()) {
        if (original)
            *original = QSize();
        return {};
    }
    const QByteArray format = file.suffix().toLower().toLatin1();
    // Named, the format's reader alone is asked: guessing would load and ask every plugin.
    QImageReader reader(forScreenScale(path, format), format);
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (original)
        *original = size;
    const QSize scaled = readSize(size, requested);
    if (scaled.isValid())
        reader.setScaledSize(scaled);
    return reader.read();
}

void addProviders(QQmlEngine *engine)
{
    if (!engine->imageProvider(BrandImages::providerId()))
        engine->addImageProvider(BrandImages::providerId(), new BrandImageProvider);
    if (!engine->imageProvider(providerId()))
        engine->addImageProvider(providerId(), new ResourceImageProvider);
}

void readStylePicturesThroughProvider(QQmlEngine *engine)
{
    static StylePictures stylePictures;
    engine->addUrlInterceptor(&stylePictures);
}

} // namespace ResourceImages

ResourceImageProvider::ResourceImageProvider() : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage ResourceImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    return ResourceImages::picture(u':' + (id.startsWith(u'/') ? id : u'/' + id), requestedSize, size);
}
