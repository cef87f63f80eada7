#include "filerevealer.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace Platform {

namespace {

FileRevealer *g_revealerOverride = nullptr;

// Opens the folder that holds the file; selecting the file itself is up to the file manager.
class FolderRevealer : public FileRevealer
{
public:
    bool reveal(const QString &path) override
    {
        const QFileInfo info(path);
        if (!info.exists())
            return false;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
    }
};

} // namespace

FileRevealer *FileRevealer::instance()
{
    if (g_revealerOverride)
        return g_revealerOverride;
    static FolderRevealer revealer;
    return &revealer;
}

void FileRevealer::setInstance(FileRevealer *revealer)
{
    g_revealerOverride = revealer;
}

} // namespace Platform
