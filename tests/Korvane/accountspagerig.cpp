/*
 * Builds the surroundings in which the accounts page is tested and gives the test a helper for
 * causing conditions the page must cope with. setUp starts the fake user-account service, copies
 * its settings into the process environment, then creates the back end and publishes it along with
 * the helper. The helper can take away the bridge program or a table, plant rows and feed events,
 * working on the same back end the page uses. tearDown destroys the back end first, while the fake
 * service still exists.
 */
#include "accountspagerig.h"

#include "../tirsana-bridge/bridgeservice.h"
#include "accounts/accountmanager.h"
#include "accounts/bridgechild.h"
#include "accounts/personalbridge.h"
#include "base/clock.h"
#include "campaigns/campaignmanager.h"
#include "database/database.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/database/databasefixtures.h"
#include "support/testenvironment.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {
const QString kToken = QStringLiteral("BOTTOKEN_accounts_page_0123456789abcdef");
// Only these tables may be taken away: what the page lists.
const QStringList kBreakableTables{QStringLiteral("communication_accounts"), QStringLiteral("contact_endpoints"),
                                   QStringLiteral("account_events")};
} // namespace

AccountsPageSupport::AccountsPageSupport(BridgeService *service, Database *db, AccountManager *accounts,
                                         CampaignManager *campaigns, QObject *parent)
    : QObject(parent), m_service(service), m_db(db), m_accounts(accounts), m_campaigns(campaigns)
{
}

// The child is shut down before the path changes, so a bridge already running does not go on
// serving from the old program. The result is true only if it really stopped; calling with false
// restores the built program's path.
bool AccountsPageSupport::hideBridgeProgram(bool hidden)
{
    BridgeChild &child = m_accounts->personalBridge().child();
    child.shutdown();
    BridgeChild::setExecutablePathOverride(hidden ? hiddenBridgePath() : QStringLiteral(BRIDGE_PROGRAM));
    return child.isStopped();
}

QString AccountsPageSupport::hiddenBridgePath() const
{
    return QStringLiteral(KORVANE_BINARY_DIR "/no-bridge-built/services/tirsana-bridge");
}

// The fake service is given the number without its plus: "+15550100" is added as "15550100".
// Spaces or dashes would stay, so pass none.
void AccountsPageSupport::addUserWithPassword(const QString &phone, const QString &password, const QString &hint)
{
    QString digits = phone;
    digits.remove(QLatin1Char('+'));
    m_service->fake->addUser({digits, password, hint});
}

void AccountsPageSupport::dropSessions()
{
    m_service->fake->dropSessions();
}

bool AccountsPageSupport::execute(const QString &sql) const
{
    // A connection of its own, as another program on the same file.
    return DatabaseFixtures::execute(m_db->databasePath(), {sql});
}

// A table name cannot be bound as a parameter, so it goes into the SQL only after matching the
// list. Renaming keeps the rows: account_events becomes gone_account_events, and queries on the
// old name fail until repairTable. A second break in a row returns false because the name is
// already gone.
bool AccountsPageSupport::breakTable(const QString &table)
{
    return kBreakableTables.contains(table) && execute(QStringLiteral("ALTER TABLE %1 RENAME TO gone_%1").arg(table));
}

bool AccountsPageSupport::repairTable(const QString &table)
{
    return kBreakableTables.contains(table) && execute(QStringLiteral("ALTER TABLE gone_%1 RENAME TO %1").arg(table));
}

// Events are one second apart so that sorting by time has a single right order: number 0 is at
// 08:00:00 and number 61 at 08:01:01. The first failed insert ends the loop, and rows added before
// it stay.
bool AccountsPageSupport::addConnectionEvents(qlonglong accountId, int count)
{
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T08:00:00.000Z"), Qt::ISODateWithMs);
    for (int i = 0; i < count; ++i) {
        const QString at = start.addSecs(i).toString(Qt::ISODateWithMs);
        if (!execute(QStringLiteral("INSERT INTO account_events(account_id, event_type, detail, created_at) "
                                    "VALUES (%1, 'stored_%2', 'detail %2', '%3')")
                         .arg(accountId)
                         .arg(i)
                         .arg(at)))
            return false;
    }
    return true;
}

QVariant AccountsPageSupport::accountColumn(qlonglong accountId, const QString &column) const
{
    // The column name becomes part of the SQL text, so only lower-case letters and underscores are
    // let through: "profile_avatar" passes, "id, phone" does not. A refused name, a failed query
    // and an unknown account all give an invalid QVariant, so the test cannot tell them apart by
    // the result.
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
    // An UPDATE for an unknown id succeeds with no rows changed, so the count is needed to report
    // it as false.
    return query.exec() && query.numRowsAffected() == 1;
}

void AccountsPageSupport::feedBridgeEvent(const QJsonObject &event)
{
    // Compact JSON has no line breaks, which keeps the event a single line as the handler's input.
    // It goes straight to the account manager, with no bridge process involved.
    m_accounts->handleBridgeLine(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

qlonglong AccountsPageSupport::addCampaignContact(const QString &name, const QString &phone)
{
    const QJsonObject added = m_campaigns->addContactFromSource(name, phone, QString(), QString(), QString(),
                                                                QStringLiteral("accounts-page-test"));
    // 0 stands for failure, so the test can check the returned id alone.
    return added.value(QStringLiteral("ok")).toBool() ? added.value(QStringLiteral("id")).toInteger() : 0;
}

AccountsPageSetup::AccountsPageSetup() = default;
// Defined here, where the types behind the unique_ptr members are complete, as destroying them
// requires.
AccountsPageSetup::~AccountsPageSetup() = default;

void AccountsPageSetup::setUp()
{
    // The registry's waits (the 12 s stop) must outlast a loaded machine.
    TimeScale::setFactor(0.25);

    m_environment = std::make_unique<TestEnvironment>();
    useTestSettingsFolder();
    m_service = std::make_unique<BridgeService>();
    if (!m_service->setUp())
        qFatal("the fake user-account service did not start");
    const QProcessEnvironment env = m_service->environment();
    // Only the bridge's own variables and the cache folder are taken over; the rest of this
    // process's environment stays. They must be set before the bridge starts, since a child
    // process receives its environment at launch.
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
    m_botApi = startFakeBotApi(kToken);

    m_backEnd = std::make_unique<RegistryBackEnd<>>(QStringLiteral("nodrel.db"));
    // The campaign side owns the contacts that endpoints point at.
    if (!m_backEnd->campaigns()->ensureInitialized())
        qFatal("the campaign schema could not be made");
    m_backEnd->accounts()->setCampaignManager(m_backEnd->campaigns());
    publishSingletons({.campaigns = m_backEnd->campaigns(), .accounts = m_backEnd->accounts()});
    publish(QStringLiteral("BotApi"), std::make_unique<BotApiControl>(m_botApi.get(), kToken));
    // The helper gets bare pointers; the objects stay owned by m_service and m_backEnd.
    publish(QStringLiteral("TestSupport"),
            std::make_unique<AccountsPageSupport>(m_service.get(), m_backEnd->database(), m_backEnd->accounts(),
                                                  m_backEnd->campaigns()));
}

void AccountsPageSetup::tearDown()
{
    // Ends the bridge program before its fake service goes.
    m_backEnd.reset();
    // The override is set through a static call, so it outlives the back end and would otherwise
    // carry over into whatever runs next in this process.
    BridgeChild::setExecutablePathOverride(QString());
}
