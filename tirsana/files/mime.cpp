/*
 * Maps a file name to a MIME type by its extension alone: the text after the last dot is looked
 * up, without regard to case, in a fixed table. The file itself is not opened, so a wrong
 * extension gives a wrong type. Names that yield no known extension get the generic binary type,
 * so the result is never empty.
 */
#include "tirsana/files/files.h"

#include <QHash>

namespace tirsana::files {

// Only the last extension counts: "archive.tar.gz" gives "gz" and so application/gzip. A leading
// dot counts too, so ".png" gives image/png.
QString mimeFromName(const QString &name)
{
    // Built once, on the first call, and only read afterwards, so calls from several threads can
    // share it. Keys must be lower case and without the dot, or the lookup below can't find them.
    static const QHash<QString, QString> table{
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("webm"), QStringLiteral("video/webm")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("avi"), QStringLiteral("video/x-msvideo")},
        {QStringLiteral("mkv"), QStringLiteral("video/x-matroska")},
        {QStringLiteral("m4v"), QStringLiteral("video/x-m4v")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("flac"), QStringLiteral("audio/flac")},
        {QStringLiteral("aac"), QStringLiteral("audio/aac")},
        {QStringLiteral("opus"), QStringLiteral("audio/opus")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
        {QStringLiteral("rar"), QStringLiteral("application/vnd.rar")},
        {QStringLiteral("7z"), QStringLiteral("application/x-7z-compressed")},
        {QStringLiteral("tar"), QStringLiteral("application/x-tar")},
        {QStringLiteral("gz"), QStringLiteral("application/gzip")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("html"), QStringLiteral("text/html")},
        {QStringLiteral("css"), QStringLiteral("text/css")},
        {QStringLiteral("js"), QStringLiteral("application/javascript")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("xml"), QStringLiteral("application/xml")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
        {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("ppt"), QStringLiteral("application/vnd.ms-powerpoint")},
        {QStringLiteral("pptx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
    };
    // The extension follows the last dot, unless a separator comes after it (a dot in a folder name).
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Without this return, dot + 1 would be 0 and the whole name would pass for an extension: a
    // file called "zip" would become application/zip.
    if (dot < 0)
        return QStringLiteral("application/octet-stream");
    // A name ending in a dot leaves this empty, which matches no key and falls to the default.
    const QString ext = name.mid(dot + 1);
    // For "photos.png/readme" the text after the dot is "png/readme", so the name has no extension
    // of its own. Both separators are tested on every platform.
    if (ext.contains(QLatin1Char('/')) || ext.contains(QLatin1Char('\\')))
        return QStringLiteral("application/octet-stream");
    // Lowering the case here lets "IMG.JPG" match the key "jpg".
    return table.value(ext.toLower(), QStringLiteral("application/octet-stream"));
}

} // namespace tirsana::files
