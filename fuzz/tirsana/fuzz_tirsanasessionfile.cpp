// A session file is read from disk at every start: whatever it holds, loading must fail
// cleanly or give a record, and must leave the file as it was.
#include "tirsana/security/security.h"
#include "tirsana/storage/store.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.json"));
    auto store = tirsana::storage::newFileStoreWithPassphrase(path, QStringLiteral("fuzz passphrase")).value();
    {
        QFile f(store->path());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(bytes);
    }
    const auto loaded = store->load();
    if (!loaded.ok() && !tirsana::errorText(loaded.error()).startsWith(QStringLiteral("storage: ")))
        std::abort();
    QFile f(store->path());
    f.open(QIODevice::ReadOnly);
    if (f.readAll() != bytes)
        std::abort();
    // The same bytes as a payload cipher text.
    (void)tirsana::security::decrypt(QString::fromLatin1(bytes), QByteArray(32, 'k'));
    return 0;
}
