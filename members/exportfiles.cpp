#include "exportfiles.h"

#include <QFile>
#include <QSaveFile>

namespace {
ExportFiles *g_override = nullptr;
}

bool ExportFiles::open(QSaveFile &file)
{
    return file.open(QIODevice::WriteOnly);
}

bool ExportFiles::commit(QSaveFile &file)
{
    return file.commit();
}

bool ExportFiles::remove(const QString &path)
{
    return QFile::remove(path) || !QFile::exists(path);
}

ExportFiles *ExportFiles::instance()
{
    if (g_override)
        return g_override;
    static ExportFiles plainFiles;
    return &plainFiles;
}

void ExportFiles::setInstance(ExportFiles *files)
{
    g_override = files;
}
