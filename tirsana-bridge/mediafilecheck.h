#pragma once

#include "texts.h"

#include <QFileInfo>
#include <QString>

namespace bridge {

// Why a file cannot be sent as media, said before anything is uploaded (the service takes no
// empty upload); empty when it can be. The desktop program asks the same before it sends.
inline QString mediaFileRefusal(const QString &path)
{
    const QFileInfo file(path);
    if (path.trimmed().isEmpty() || !file.exists() || file.isDir())
        return texts::mediaFileMissing;
    if (file.size() == 0)
        return texts::mediaFileEmpty;
    return {};
}

} // namespace bridge
