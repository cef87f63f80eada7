/*
 * Builds and takes down the world of one accounts test. The constructor sets process-wide state,
 * the time scale and the data protection instance, which the destructor puts back. Between them,
 * open() makes the database and then the registry on its connection, and close() drops both so
 * that a case can open the same file again. SQL checks go by file path, not through the registry.
 */
#include "accountfixture.h"

#include "base/clock.h"
#include "support/database/databasefixtures.h"

AccountFixture::AccountFixture()
{
    applyKorvaneApplicationNames();
    TimeScale::setFactor(0.01);
    protection = std::make_unique<FakeDataProtection>(env.configHome() + QStringLiteral("/key"));
    Platform::DataProtection::setInstance(protection.get());
}

AccountFixture::~AccountFixture()
{
    close();
    Platform::DataProtection::setInstance(nullptr);
    TimeScale::setFactor(1.0);
}

bool AccountFixture::open(bool runSchema)
{
    // A reopening case calls close() first, since replacing the database here would leave the old
    // manager holding a pointer to a destroyed one.
    database = std::make_unique<Database>();
    if (!database->initStorage(databasePath()))
        return false;
    manager = std::make_unique<AccountManager>(database.get(), database->sqlDatabase());
    manager->setClock(&clock);
    manager->setBridgeLink(&bridge);
    return !runSchema || manager->ensureAccountSchema();
}

void AccountFixture::close()
{
    // The manager goes first because it holds the database's pointer and connection.
    manager.reset();
    database.reset();
}

QVariant AccountFixture::value(const QString &sql) const
{
    return DatabaseFixtures::value(databasePath(), sql);
}

bool AccountFixture::execute(const QStringList &statements) const
{
    return DatabaseFixtures::execute(databasePath(), statements);
}

qint64 AccountFixture::addBot() const
{
    return manager->saveBotAccount(0, QStringLiteral("bot"), QStringLiteral("t"))[QStringLiteral("id")].toInteger();
}

qint64 AccountFixture::addUser() const
{
    return manager->saveUserAccount(QStringLiteral("me"), QStringLiteral("+989121234567"))[QStringLiteral("id")]
        .toInteger();
}
