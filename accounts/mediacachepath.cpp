#include "personalinbox.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

// The cached copy of a message's media as the queries name it: the row of the file id with
// "|full" or "|thumb", used only while its file is there and not empty; each use keeps the
// entry from ageing out of the cache.

QString PersonalInbox::mediaCachePath(qint64 id, const QString &fileIdIn, bool fullResolution) const
{
    const QString fileId = fileIdIn.trimmed();
    if (id < 1 || fileId.isEmpty())
        return {};
    const QString key = fileId + (fullResolution ? QStringLiteral("|full") : QStringLiteral("|thumb"));
    QSqlQuery query(db());
    if (!exec(query, QStringLiteral("SELECT local_path FROM personal_media_cache WHERE account_id=? AND file_id=?"),
              {id, key})
        || !query.next())
        return {};
    const QString path = query.value(0).toString().trimmed();
    query.finish();
    if (path.isEmpty())
        return {};
    const QFileInfo file(path);
    if (!file.isFile() || file.size() <= 0)
        return {};
    run(QStringLiteral("UPDATE personal_media_cache SET last_access=? WHERE account_id=? AND file_id=?"),
        {now(), id, key});
    return QDir::toNativeSeparators(file.absoluteFilePath());
}
