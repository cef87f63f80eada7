// Event lines of the bridge program as the account manager applies them, on a real database
// with one personal account: whatever a line holds, nothing crashes, and a line that is not a
// JSON object reaches the user interface as no event at all.
#include "accounts/accountmanager.h"
#include "database/database.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

struct World
{
    QTemporaryDir dir;
    Database database;
    std::unique_ptr<AccountManager> manager;
    int events = 0;

    World()
    {
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
        QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
        if (!database.initStorage(dir.filePath("nodrel.db")))
            std::abort();
        manager = std::make_unique<AccountManager>(&database, database.sqlDatabase());
        if (!manager->ensureAccountSchema())
            std::abort();
        QSqlQuery insert(database.sqlDatabase());
        if (!insert.exec(QStringLiteral("INSERT INTO communication_accounts(id, name, provider_type, "
                                        "encrypted_credentials, updated_at) VALUES(1, 'me', 'rubika_user_account', "
                                        "'unreadable', '')")))
            std::abort();
        QObject::connect(manager.get(), &AccountManager::userAccountEvent, [this] { ++events; });
    }
};

World &world()
{
    static int argc = 1;
    static char name[] = "fuzz_bridgeline";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static World w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    World &w = world();
    const QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));
    const int before = w.events;
    w.manager->handleBridgeLine(line);
    const bool object = QJsonDocument::fromJson(line.trimmed()).isObject();
    if (!object && w.events != before)
        std::abort();
    if (object && w.events > before + 1)
        std::abort();
    return 0;
}
