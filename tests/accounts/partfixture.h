#pragma once

#include "accounts/accountschema.h"
#include "accounts/accountscontext.h"
#include "accounts/accountselection.h"
#include "accounts/accountstore.h"
#include "accounts/personalavatars.h"
#include "accounts/personalinbox.h"
#include "accounts/personalmediacache.h"
#include "accounts/personaloutbox.h"
#include "base/clock.h"
#include "database/database.h"
#include "recordingbridgelink.h"
#include "support/database/databasefixtures.h"
#include "support/fakes.h"
#include "support/testenvironment.h"

#include <QJsonDocument>
#include <memory>

// A part of the account registry on its own: the accounts context on a real database file with
// the account schema, a manual clock, the recording bridge link and one personal account chosen
// for the inbox. No registry face is made; a test builds the part and its neighbours on the
// context as the face does.
class PartFixture
{
public:
    PartFixture()
    {
        applyKorvaneApplicationNames();
        TimeScale::setFactor(0.01);
        protection = std::make_unique<FakeDataProtection>(env.configHome() + QStringLiteral("/key"));
        Platform::DataProtection::setInstance(protection.get());
        context.log.setFolder(env.root() + QStringLiteral("/logs"));
    }
    ~PartFixture()
    {
        context.connection = QSqlDatabase();
        store.setDatabase(QSqlDatabase());
        database.reset();
        Platform::DataProtection::setInstance(nullptr);
        TimeScale::setFactor(1.0);
    }

    // Opens the file with the account schema and saves the personal account; its id, 0 on failure.
    qint64 open()
    {
        database = std::make_unique<Database>();
        if (!database->initStorage(databasePath()))
            return 0;
        const QSqlDatabase connection = database->sqlDatabase();
        QString error;
        if (!AccountSchema::applyPragmas(connection, &error) || !AccountSchema::ensure(connection, clock, &error)) {
            qWarning().noquote() << "account schema:" << error;
            return 0;
        }
        store.setDatabase(connection);
        context.connection = connection;
        context.setClock(&clock);
        context.link = &link;
        context.selection = &selection;
        const Result<qint64> id =
            store.insertAccount(QString::fromLatin1(AccountStore::kUserProvider), QStringLiteral("me"),
                                QStringLiteral("credentials"), QStringLiteral("user_account_created"));
        if (!id.ok())
            return 0;
        selection.setPersonalAccountId(id.value());
        return id.value();
    }

    QString databasePath() const { return env.root() + QStringLiteral("/nodrel.db"); }
    QVariant value(const QString &sql) const { return DatabaseFixtures::value(databasePath(), sql); }
    bool execute(const QStringList &statements) const { return DatabaseFixtures::execute(databasePath(), statements); }
    int count(const QString &table, const QString &where = QStringLiteral("1")) const
    {
        return value(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table, where)).toInt();
    }
    QVariant column(qint64 id, const QString &name) const
    {
        return value(QStringLiteral("SELECT %1 FROM communication_accounts WHERE id=%2").arg(name).arg(id));
    }
    // Commands written since the last call.
    QList<QJsonObject> takeCommands() { return std::exchange(link.commands, {}); }
    qint64 nowSecs() const { return clock.nowMs() / 1000; }

    TestEnvironment env;
    std::unique_ptr<FakeDataProtection> protection;
    std::unique_ptr<Database> database;
    ManualClock clock{1'765'000'000'000};
    RecordingBridgeLink link;
    AccountSelection selection;
    AccountStore store{&clock};
    AccountsContext context;
};

// The personal store's parts on the context, each given its neighbours as the registry gives them.
struct PersonalParts
{
    explicit PersonalParts(AccountsContext &context)
        : mediaCache(context), avatars(context), inbox(context, mediaCache, avatars), outbox(context, inbox)
    {
    }
    PersonalMediaCache mediaCache;
    PersonalAvatars avatars;
    PersonalInbox inbox;
    PersonalOutbox outbox;
};
