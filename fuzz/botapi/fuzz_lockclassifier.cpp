// Group messages are written by anyone: the content-lock classifier must never crash and
// names each violated lock once, from the known locks only. The input is a message object
// when it parses as one, otherwise the text of a message.
#include "botapi/lockmanager.h"

#include <QJsonDocument>
#include <QSet>
#include <cstdint>
#include <cstdlib>

namespace {
QJsonObject allLocks()
{
    QJsonObject settings;
    for (const char *name : {"link", "english", "phone", "hashtag", "emoji", "mention", "number", "code", "photo",
                             "video", "music", "voice", "gif", "file", "sticker", "poll", "forward", "edit", "reply"})
        settings.insert(QStringLiteral("lock_") + QLatin1String(name), true);
    return settings;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QJsonObject locks = allLocks();
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument doc = QJsonDocument::fromJson(input);
    const QJsonObject message =
        doc.isObject() ? doc.object() : QJsonObject{{QStringLiteral("text"), QString::fromUtf8(input)}};
    const QStringList violated = LockManager::matchLockViolation(message, locks);
    QSet<QString> seen;
    for (const QString &name : violated) {
        if (!LockManager::isLockEnabled(locks, name) || seen.contains(name))
            std::abort();
        seen.insert(name);
    }
    if (!LockManager::matchLockViolation(message, {}).isEmpty())
        std::abort();
    return 0;
}
