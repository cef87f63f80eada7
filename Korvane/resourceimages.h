#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QUrl>

class QQmlEngine;

// Pictures of the program's resources (the icons' drawings, the style's marks) read by the
// reader of their own format alone. Qt Quick, at the first picture it reads from a file, has Qt
// load every image format plugin of the installation (and the libraries behind them) to list
// the formats; a picture from a provider is read without that, so the window's first frame does
// not wait for it.
namespace ResourceImages {

// The provider's name in the documents' sources: "image://resource/<path in the resources>".
QString providerId();

// image://resource/<path> for a resource's qrc: URL; any other URL as it is.
QUrl providerUrl(const QUrl &resource);

// The picture of the resource at PATH (":/icons/app.svg"), in the format its suffix names, at
// the pixels Qt Quick reads a file's picture at for an Image of that sourceSize (in pixels) and
// a fill mode that keeps its aspect; the whole picture when none is asked for. `original`, when
// given, takes the picture's own size. A null image when it cannot be read.
QImage picture(const QString &path, const QSize &requested, QSize *original = nullptr);

// The module's image providers (the brand mark's, image://brand/, and the resources'), each added
// to ENGINE unless it has one of that name.
void addProviders(QQmlEngine *engine);

// Has ENGINE read the style's pictures that the login's first frame draws (the mark of a checked
// box) through the resources' provider: read from their files, they would be Qt Quick's first
// picture from a file.
void readStylePicturesThroughProvider(QQmlEngine *engine);

} // namespace ResourceImages

class ResourceImageProvider : public QQuickImageProvider
{
public:
    ResourceImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
