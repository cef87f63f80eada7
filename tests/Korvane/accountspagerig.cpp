#include "accountspagerig.h"

#include "accounts/accountmanager.h"
#include "accounts/bridgechild.h"
#include "base/clock.h"
#include "campaigns/campaignmanager.h"
#include "core/applicationcontroller.h"
#include "database/database.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/testenvironment.h"
#include "Korvane/types/korvanetypes.h"
#include "../tirsana-bridge/bridgeservice.h"
#include "quicktestsetup.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

namespace {
const QString kToken = QStringLiteral("BOTTOKEN_accounts_page_0123456789abcdef");
// Only these tables may be taken away: what the page lists.
const QStringList kBreakableTables{QStringLiteral("communication_accounts"), QStringLiteral("contact_endpoints"),
                                   QStringLiteral("account_events")};
} // namespace

AccountsPageSupport::AccountsPageSupport(BridgeService *service, FakeBotApiServer *botApi, Database *db,
                                         AccountManager *accounts, CampaignManager *campaigns, QObject *parent)
    : QObject(parent), m_service(service), m_botApi(botApi), m_db(db), m_accounts(accounts), m_campaigns(campaigns)
{
}

QString AccountsPageSupport::botToken() const
{
    return kToken;
}

void AccountsPageSupport::addUserWithPassword(const QString &phone, const QString &password, const QString &hint)
{
    QString digits = phone;
    digits.remove(QLatin1Char('+'));
    m_service->fake->addUser({digits, password, hint});
}

bool AccountsPageSupport::execute(const QString &sql) const
{
    // A connection of its own, as another program on the same file.
    const QString name = QStringLiteral("accountspage-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_db->databasePath());
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(sql);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool AccountsPageSupport::breakTable(const QString &table)
{
    return kBreakableTables.contains(table) && execute(QStringLiteral("ALTER TABLE %1 RENAME TO gone_%1").arg(table));
}

bool AccountsPageSupport::repairTable(const QString &table)
{
    return kBreakableTables.contains(table) && execute(QStringLiteral("ALTER TABLE gone_%1 RENAME TO %1").arg(table));
}

bool AccountsPageSupport::addConnectionEvents(qlonglong accountId, int count)
{
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T08:00:00.000Z"), Qt::ISODateWithMs);
    for (int i = 0; i < count; ++i) {
        const QString at = start.addSecs(i).toString(Qt::ISODateWithMs);
        if (!execute(QStringLiteral("INSERT INTO account_events(account_id, event_type, detail, created_at) "
                                    "VALUES (%1, 'stored_%2', 'detail %2', '%3')")
                         .arg(accountId).arg(i).arg(at)))
            return false;
    }
    return true;
}

QVariant AccountsPageSupport::accountColumn(qlonglong accountId, const QString &column) const
{
    static const QRegularExpression plainName(QStringLiteral("^[a-z_]+$"));
    if (!plainName.match(column).hasMatch())
        return {};
    QSqlQuery query(m_db->sqlDatabase());
    query.prepare(QStringLiteral("SELECT %1 FROM communication_accounts WHERE id=?").arg(column));
    query.addBindValue(accountId);
    return query.exec() && query.next() ? query.value(0) : QVariant();
}

bool AccountsPageSupport::setProfileAvatar(qlonglong accountId, const QString &value)
{
    QSqlQuery query(m_db->sqlDatabase());
    query.prepare(QStringLiteral("UPDATE communication_accounts SET profile_avatar=? WHERE id=?"));
    // The column holds no null: an empty text means no avatar.
    query.addBindValue(value.isNull() ? QStringLiteral("") : value);
    query.addBindValue(accountId);
    return query.exec() && query.numRowsAffected() == 1;
}

int AccountsPageSupport::botRequestCount(const QString &method) const
{
    return m_botApi->requestCount(method);
}

void AccountsPageSupport::holdNextVerification()
{
    m_botApi->queueReply(QStringLiteral("getMe"),
                         FakeBotApiReply::ok(QJsonObject{{QStringLiteral("bot"),
                                                          QJsonObject{{QStringLiteral("bot_id"), QStringLiteral("b0held")},
                                                                      {QStringLiteral("bot_title"), QStringLiteral("Held")}}}})
                             .hold());
}

int AccountsPageSupport::heldCount() const
{
    return m_botApi->heldCount();
}

void AccountsPageSupport::releaseHeld()
{
    m_botApi->releaseAllHeld();
}

void AccountsPageSupport::feedBridgeEvent(const QJsonObject &event)
{
    m_accounts->handleBridgeLine(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

qlonglong AccountsPageSupport::addCampaignContact(const QString &name, const QString &phone)
{
    const QJsonObject added = m_campaigns->addContactFromSource(name, phone, QString(), QString(), QString(),
                                                                QStringLiteral("accounts-page-test"));
    return added.value(QStringLiteral("ok")).toBool() ? added.value(QStringLiteral("id")).toInteger() : 0;
}

AccountsPageSetup::AccountsPageSetup() = default;
AccountsPageSetup::~AccountsPageSetup() = default;

void AccountsPageSetup::applicationAvailable()
{
    prepareKorvaneQuickApplication();
    // The registry's waits (the 12 s stop) must outlast a loaded machine.
    TimeScale::setFactor(0.25);

    m_environment = std::make_unique<TestEnvironment>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    m_service = std::make_unique<BridgeService>();
    if (!m_service->setUp())
        qFatal("the fake user-account service did not start");
    const QProcessEnvironment env = m_service->environment();
    for (const QString &key : env.keys()) {
        if (key.startsWith(QLatin1String("TIRSANA_")) || key == QLatin1String("XDG_CACHE_HOME"))
            qputenv(key.toLocal8Bit().constData(), env.value(key).toLocal8Bit());
    }
#if defined(__SANITIZE_ADDRESS__)
    // The test types the code as an operator would, with a page made again in between. Under
    // the sanitizers that takes longer than the three seconds the bridge's five-minute wait for
    // the code lasts at a hundredth, so there the bridge runs at a tenth.
    qputenv("TIRSANA_TIME_SCALE", "0.1");
#endif
    BridgeChild::setExecutablePathOverride(QStringLiteral(BRIDGE_PROGRAM));

    m_botApi = std::make_unique<FakeBotApiServer>();
    m_botApi->start();
    m_botApi->installBaseUrlOverride();
    m_botApi->setAcceptedToken(kToken);

    m_controller = std::make_unique<ApplicationController>();
    m_db = std::make_unique<Database>();
    m_db->initStorage(QStringLiteral("nodrel.db"));
    m_accounts = std::make_unique<AccountManager>(m_db.get(), m_db->sqlDatabase());
    if (!m_accounts->ensureAccountSchema())
        qFatal("the account schema could not be made");
    AccountsForeign::setInstance(m_accounts.get());
    // The campaign side owns the contacts that endpoints point at.
    m_campaigns = std::make_unique<CampaignManager>(m_db->sqlDatabase());
    if (!m_campaigns->ensureInitialized())
        qFatal("the campaign schema could not be made");
    m_accounts->setCampaignManager(m_campaigns.get());
    m_support = std::make_unique<AccountsPageSupport>(m_service.get(), m_botApi.get(), m_db.get(), m_accounts.get(),
                                                      m_campaigns.get());
}

void AccountsPageSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlContext *context = engine->rootContext();
    context->setContextProperty(QStringLiteral("AppController"), m_controller.get());
    context->setContextProperty(QStringLiteral("TestSupport"), m_support.get());
}

void AccountsPageSetup::cleanupTestCase()
{
    m_support.reset();
    AccountsForeign::setInstance(nullptr);
    m_campaigns.reset();
    // Ends the bridge program before its fake service goes.
    m_accounts.reset();
    m_db.reset();
    BridgeChild::setExecutablePathOverride(QString());
}
