#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace bridge {

// The bridge program's avatar cache: "Korvane/avatars" in the user cache folder. Per chat the
// downloaded picture (stem + sniffed extension) and its round display copy (stem +
// ".avatar.png"), the stem being the lower-case hexadecimal SHA-256 of the chat id. Files are
// written to a temporary file beside their final name and then renamed, so a reader never sees
// half a file.
class AvatarCache
{
public:
    static constexpr int displaySide = 512;

    // The default folder in the user cache folder.
    AvatarCache();
    explicit AvatarCache(const QString &folder) : m_folder(folder) {}

    QString folder() const { return m_folder; }
    QString displayPath(const QString &chatId) const;
    // The downloaded picture of the chat when one is stored, else empty.
    QString storedOriginal(const QString &chatId) const;

    // Stores the downloaded bytes and makes the display copy; the two paths, or an error text.
    struct Stored
    {
        QString original;
        QString display;
        QString error;
    };
    Stored store(const QString &chatId, const QByteArray &bytes) const;
    // Makes the display copy of a stored picture; the display path, or empty with error set.
    QString makeDisplayCopy(const QString &chatId, const QString &originalPath, QString *error) const;

    // ".png", ".gif", ".webp", ".jpg" by the bytes' signature, else ".img".
    static QString sniffExtension(const QByteArray &bytes);
    // The centred largest square of the picture scaled to side x side, every pixel farther than
    // side/2 from the centre transparent.
    static QImage roundDisplayImage(const QImage &picture, int side = displaySide);

private:
    QString stem(const QString &chatId) const;
    static bool writeWhole(const QString &path, const QByteArray &bytes, QString *error);

    QString m_folder;
};

} // namespace bridge
