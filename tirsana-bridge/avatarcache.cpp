/*
 * Keeps chat pictures on disk in two forms: the bytes as downloaded, and a round PNG made from
 * them for display. File names come from a hash of the chat id, so there is no index and a lookup
 * just probes for files. Storing writes the original first, clears files left under other
 * extensions, then reads the original back from disk to make the display copy. Failures come back
 * as an error text beside an empty path.
 */
#include "avatarcache.h"

#include "base/atomicfile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace bridge {

namespace {
// Every result of sniffExtension has to be listed here, or a stored picture would be neither found
// nor cleaned up. The order is the order of lookup.
const QStringList knownExtensions{QStringLiteral(".png"), QStringLiteral(".gif"), QStringLiteral(".webp"),
                                  QStringLiteral(".jpg"), QStringLiteral(".img")};
} // namespace

AvatarCache::AvatarCache()
    : m_folder(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
               QStringLiteral("/Korvane/avatars"))
{
}

QString AvatarCache::stem(const QString &chatId) const
{
    // The digest gives 64 hexadecimal characters for an id of any length, so separators in a chat
    // id cannot change the folder.
    const QByteArray hash = QCryptographicHash::hash(chatId.toUtf8(), QCryptographicHash::Sha256).toHex();
    return m_folder + QLatin1Char('/') + QString::fromLatin1(hash);
}

QString AvatarCache::displayPath(const QString &chatId) const
{
    return stem(chatId) + QStringLiteral(".avatar.png");
}

QString AvatarCache::storedOriginal(const QString &chatId) const
{
    const QString base = stem(chatId);
    for (const QString &ext : knownExtensions) {
        const QFileInfo info(base + ext);
        // An empty file counts as not stored, and the search goes on.
        if (info.isFile() && info.size() > 0)
            return info.filePath();
    }
    return QString();
}

QString AvatarCache::sniffExtension(const QByteArray &b)
{
    if (b.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral(".png");
    if (b.startsWith("GIF87a") || b.startsWith("GIF89a"))
        return QStringLiteral(".gif");
    // RIFF is a container that other formats use too, so the type at bytes 8 to 11 must match as
    // well; bytes 4 to 7 hold a size and are skipped.
    if (b.size() >= 12 && b.startsWith("RIFF") && b.mid(8, 4) == "WEBP")
        return QStringLiteral(".webp");
    if (b.startsWith("\xff\xd8\xff"))
        return QStringLiteral(".jpg");
    return QStringLiteral(".img");
}

QImage AvatarCache::roundDisplayImage(const QImage &picture, int side)
{
    const int square = qMin(picture.width(), picture.height());
    // An 800 x 600 picture gives square 600, cut from left 100 and top 0.
    const QImage cropped =
        picture.copy((picture.width() - square) / 2, (picture.height() - square) / 2, square, square);
    // The pixel loop below needs this format: it has an alpha channel and stores each pixel as one
    // QRgb.
    QImage out = cropped.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32);
    // For side 512 the centre is 255.5 and the radius 256: pixel (0, 255) lies about 255.5 away
    // and stays, while corner (0, 0) lies about 361 away and is cleared.
    const double centre = (side - 1) / 2.0;
    const double radius = side / 2.0;
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const double dx = x - centre, dy = y - centre;
            if (dx * dx + dy * dy > radius * radius)
                line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return out;
}

bool AvatarCache::writeWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    const AtomicFile::Outcome outcome = AtomicFile::write(path, bytes);
    if (outcome.failure == AtomicFile::Failure::Commit)
        *error = QStringLiteral("avatar cache: cannot move %1 into place: %2").arg(path, outcome.error);
    else if (!outcome.ok())
        *error = QStringLiteral("avatar cache: cannot write %1: %2").arg(path, outcome.error);
    return outcome.ok();
}

QString AvatarCache::makeDisplayCopy(const QString &chatId, const QString &originalPath, QString *error) const
{
    QImage picture;
    if (!picture.load(originalPath) || picture.isNull()) {
        *error = QStringLiteral("avatar cache: %1 is not a picture that can be read").arg(originalPath);
        return QString();
    }
    // Encoding goes to memory first, so a failed encode leaves an existing display copy untouched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!roundDisplayImage(picture).save(&buffer, "PNG")) {
        *error = QStringLiteral("avatar cache: cannot encode the display copy");
        return QString();
    }
    const QString path = displayPath(chatId);
    if (!writeWhole(path, png, error))
        return QString();
    return path;
}

AvatarCache::Stored AvatarCache::store(const QString &chatId, const QByteArray &bytes) const
{
    Stored out;
    if (!QDir().mkpath(m_folder)) {
        out.error = QStringLiteral("avatar cache: cannot create %1").arg(m_folder);
        return out;
    }
    const QString original = stem(chatId) + sniffExtension(bytes);
    if (!writeWhole(original, bytes, &out.error))
        return out;
    // A picture under another extension from an earlier download would shadow this one.
    for (const QString &ext : knownExtensions) {
        if (stem(chatId) + ext != original)
            QFile::remove(stem(chatId) + ext);
    }
    // Both paths are filled only when the display copy succeeds; otherwise they stay empty and the
    // error is set, though the original remains on disk.
    out.display = makeDisplayCopy(chatId, original, &out.error);
    if (!out.display.isEmpty())
        out.original = original;
    return out;
}

} // namespace bridge
