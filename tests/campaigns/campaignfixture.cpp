/*
 * Builds a small world for campaign tests: a real SQLite file, the account registry on it and, on
 * top, either the whole campaign manager or the bare send engine. The fixture's constructor sets
 * process-wide state, open() makes the objects from the database upwards, and close() takes them
 * down again so that the same file can be reopened. Which of manager and engine exists decides the
 * path taken by approval, drafts and sender attachment. Test data goes in partly through the
 * program's own calls and partly as plain SQL, and the row helpers answer 0 or false when a
 * statement fails.
 */
#include "campaignfixture.h"

#include "base/clock.h"
#include "campaigns/campaignrecovery.h"
#include "database/botsupport.h"
#include "support/database/databasefixtures.h"

#include <QSqlError>
#include <QSqlQuery>
#include <ctime>

namespace {
// A named constant because the destructor compares the variable with it, to tell the fixture's own
// setting from an address a test put there.
const QByteArray kClosedBotApi = QByteArrayLiteral("http://127.0.0.1:9/v3");
} // namespace

// The default member initialisers in the header run before this body, so the parts are built from
// context before the connection is in it. That also requires context to stay the first member
// declared.
CampaignEngine::CampaignEngine(QSqlDatabase connection)
{
    context.db = connection;
}

// May be called directly or through the callbacks given to approval and run, which call it only
// while initialized is false. After a failure the flag stays false, so the next callback tries
// again.
bool CampaignEngine::initialize()
{
    QList<qint64> interrupted;
    // The flag is set before afterInitialize, so a callback arriving during that step finds it
    // true and does not start a second initialisation. The list carries the interrupted runs from
    // the recovery to the run.
    initialized = CampaignRecovery::prepare(context, &interrupted, nullptr);
    if (initialized)
        run.afterInitialize(interrupted);
    return initialized;
}

// Changes settings shared by the whole process (time factor, environment, data protection), so two
// fixtures must not be alive at once: the first one destroyed would reset them under the other.
CampaignFixture::CampaignFixture(Face face) : face(face)
{
    applyKorvaneApplicationNames();
    TimeScale::setFactor(0.01);
    // A running campaign's lanes send over the ready bots: a test without a fake server of its
    // own reaches a closed loopback port, never the service.
    if (!qEnvironmentVariableIsSet("KORVANE_BOTAPI_BASE_URL"))
        qputenv("KORVANE_BOTAPI_BASE_URL", kClosedBotApi);
    // The fixture keeps ownership and the registration gets a bare pointer, which is why the
    // destructor clears it before the member goes away.
    protection = std::make_unique<FakeDataProtection>(env.configHome() + QStringLiteral("/key"));
    Platform::DataProtection::setInstance(protection.get());
}

CampaignFixture::~CampaignFixture()
{
    // Closed first, while the data protection the objects may use is still registered.
    close();
    Platform::DataProtection::setInstance(nullptr);
    TimeScale::setFactor(1.0);
    // An address that a test set after construction differs from the constant and is left alone.
    if (qgetenv("KORVANE_BOTAPI_BASE_URL") == kClosedBotApi)
        qunsetenv("KORVANE_BOTAPI_BASE_URL");
}

// Each stage needs the one before it, and a failure returns false with the earlier objects still
// in place for close() to drop. Call close() before opening again, since the first assignment
// would destroy the old database while the objects built on it still exist. With initialize false,
// true means just that the objects were made and the account schema ran.
bool CampaignFixture::open(bool initialize)
{
    database = std::make_unique<Database>();
    if (!database->initStorage(databasePath()))
        return false;
    accounts = std::make_unique<AccountManager>(database.get(), database->sqlDatabase());
    accounts->setClock(&clock);
    if (!accounts->ensureAccountSchema())
        return false;
    // Makes the engine or the manager, not both. Other methods take a null manager to mean that
    // the engine is there, so they need a successful open() first.
    if (face == Face::None) {
        engine = std::make_unique<CampaignEngine>(database->sqlDatabase());
        // Set before the initialisation, whose recovery works from this same context.
        engine->context.clock = &clock;
        return !initialize || engine->initialize();
    }
    manager = std::make_unique<CampaignManager>(database->sqlDatabase());
    manager->setClock(&clock);
    return !initialize || manager->initialize();
}

// The manager does its own wiring; for the bare engine it is done here by hand. The engine owns
// the senders and the run gets a bare pointer, null when detaching.
void CampaignFixture::attachSenders(bool attach)
{
    if (manager) {
        manager->setAccountManager(attach ? accounts.get() : nullptr);
        return;
    }
    // Drops the earlier connection, so that attaching twice does not handle each delivery result
    // twice. On the first call the handle is empty and this does nothing.
    QObject::disconnect(engine->deliveryResults);
    engine->senders.reset(attach ? new RegistrySenders(accounts.get()) : nullptr);
    engine->run.setSenders(engine->senders.get());
    // The connection is queued: a result is handled once control is back in the event loop, so a
    // test has to let events run before it looks at the outcome.
    if (attach)
        engine->deliveryResults = QObject::connect(
            accounts.get(), &AccountManager::campaignPersonalDeliveryResult, &engine->run.personalSends(),
            &CampaignPersonalSends::onPersonalDeliveryResult, Qt::QueuedConnection);
}

bool CampaignFixture::approve(qint64 campaignId)
{
    if (manager)
        return manager->approveCampaign(campaignId, true);
    return engine->approval.approveCampaignFor(campaignId, true, -1, false);
}

// Releases in the reverse order of open(), since the manager and the engine use the registry, and
// the registry was given the database. A second call does nothing, so a test may close before the
// destructor does. The file stays and can be opened again.
void CampaignFixture::close()
{
    manager.reset();
    engine.reset();
    accounts.reset();
    database.reset();
}

bool CampaignFixture::exec(const QString &sql, const QVariantList &values) const
{
    QSqlQuery query(database->sqlDatabase());
    if (BotSql::run(query, sql, values))
        return true;
    qWarning().noquote() << "fixture:" << BotSql::errorText(query) << sql;
    return false;
}

// A failed statement and an empty result both give an invalid value, which reads as 0 through
// toLongLong(), and nothing is logged. Use rows() where the difference matters.
QVariant CampaignFixture::scalar(const QString &sql, const QVariantList &values) const
{
    QSqlQuery query(database->sqlDatabase());
    if (BotSql::run(query, sql, values) && query.next())
        return query.value(0);
    return {};
}

QStringList CampaignFixture::rows(const QString &sql, const QVariantList &values) const
{
    QSqlQuery query(database->sqlDatabase());
    // The error comes back as a row, so a comparison with the expected rows fails and shows the
    // reason.
    if (!BotSql::run(query, sql, values))
        return {QStringLiteral("error: ") + BotSql::errorText(query)};
    return DatabaseFixtures::joinedRows(query);
}

// The creation time is fixed and does not follow the fixture's clock, which starts at
// 2025-12-06T05:46:40Z, about eleven months later.
qint64 CampaignFixture::addCampaign(const QString &status, const QString &title, const QString &startedAt, int approved)
{
    if (!exec(QStringLiteral("INSERT INTO campaigns(title,status,approved,started_at,created_at) VALUES(?,?,?,?,?)"),
              {title, status, approved, startedAt, QStringLiteral("2025-01-01T10:00:00.000Z")}))
        return 0;
    // SQLite gives a row inserted without an id one above the highest in the table, so the maximum
    // is the row just written. The other helpers that read MAX(id) rely on the same.
    return scalar(QStringLiteral("SELECT MAX(id) FROM campaigns")).toLongLong();
}

// Skips the approval and its freeze: columns other than these three keep the table's defaults.
qint64 CampaignFixture::addQueueRow(qint64 campaignId, const QString &status, qint64 contactId)
{
    if (!exec(QStringLiteral("INSERT INTO campaign_queue(campaign_id,contact_id,status) VALUES(?,?,?)"),
              {campaignId, contactId, status}))
        return 0;
    return scalar(QStringLiteral("SELECT MAX(id) FROM campaign_queue")).toLongLong();
}

// The credentials are empty and no policy row is written, so this is just the bare account; the
// addReady helpers do more.
qint64 CampaignFixture::addAccount(const QString &providerType, const QString &name)
{
    if (!exec(QStringLiteral("INSERT INTO communication_accounts(name,provider_type,status,encrypted_credentials,"
                             "updated_at) VALUES(?,?,'verified','',?)"),
              {name, providerType, CampaignTime::isoUtc(clock.nowMs())}))
        return 0;
    return scalar(QStringLiteral("SELECT MAX(id) FROM communication_accounts")).toLongLong();
}

qint64 CampaignFixture::addReadyBot(const QString &name)
{
    // Saved through the registry so that the token is stored in the form the registry reads back.
    // Each name gets its own token, for example "token-A" for "A".
    const QJsonObject saved = accounts->saveBotAccount(0, name, QStringLiteral("token-") + name);
    const qint64 id = saved.value(QStringLiteral("id")).toInteger();
    // The status is written directly, without asking a server. OR IGNORE keeps a policy row that
    // is already there instead of failing on it.
    if (id < 1 || !exec(QStringLiteral("UPDATE communication_accounts SET status='verified' WHERE id=?"), {id}) ||
        !exec(QStringLiteral("INSERT OR IGNORE INTO account_policies(account_id) VALUES(?)"), {id}))
        return 0;
    return id;
}

qint64 CampaignFixture::addReadyPersonal(const QString &name)
{
    const qint64 id = addAccount(QStringLiteral("rubika_user_account"), name);
    if (id < 1 ||
        !exec(QStringLiteral("UPDATE communication_accounts SET transport_state='connected',desired_state='online' "
                             "WHERE id=?"),
              {id}) ||
        !exec(QStringLiteral("INSERT OR IGNORE INTO account_policies(account_id) VALUES(?)"), {id}))
        return 0;
    return id;
}

// The phone is given without its plus sign: "989121234567" is saved as "+989121234567". Unlike
// addReadyPersonal, the status has to be set here too, because the row does not come from
// addAccount.
qint64 CampaignFixture::addReadyPersonalWithPhone(const QString &phone)
{
    const qint64 id = accounts->saveUserAccount(QStringLiteral("me"), QStringLiteral("+") + phone)
                          .value(QStringLiteral("id"))
                          .toInteger();
    if (id < 1 ||
        !exec(QStringLiteral("UPDATE communication_accounts SET status='verified',transport_state='connected',"
                             "desired_state='online' WHERE id=?"),
              {id}) ||
        !exec(QStringLiteral("INSERT OR IGNORE INTO account_policies(account_id) VALUES(?)"), {id}))
        return 0;
    return id;
}

qint64 CampaignFixture::addContact(const QString &name, const QString &phone, const QString &chatId,
                                   const QString &segment, int suppressed, const QString &sourceKey)
{
    if (!exec(QStringLiteral("INSERT INTO campaign_contacts(name,phone,chat_id,segment,suppressed,source_key) "
                             "VALUES(?,?,?,?,?,?)"),
              {name, phone, chatId, segment, suppressed, sourceKey}))
        return 0;
    return scalar(QStringLiteral("SELECT MAX(id) FROM campaign_contacts")).toLongLong();
}

bool CampaignFixture::addEndpoint(qint64 contactId, qint64 accountId, const QString &chatId, const QString &status)
{
    return exec(
        QStringLiteral("INSERT INTO contact_endpoints(contact_id,account_id,remote_chat_id,status) VALUES(?,?,?,?)"),
        {contactId, accountId, chatId, status});
}

// OR REPLACE swaps a conflicting row for a new one, so its other columns fall back to their
// defaults.
bool CampaignFixture::select(qint64 campaignId, qint64 contactId)
{
    return exec(QStringLiteral("INSERT OR REPLACE INTO campaign_audience_members(campaign_id,contact_id,enabled,"
                               "selection_source) VALUES(?,?,1,'operator')"),
                {campaignId, contactId});
}

qint64 CampaignFixture::addDraft(const QString &body, const QString &mode)
{
    const qint64 id =
        manager ? manager->createCampaign(QStringLiteral("Spring"), body, QStringLiteral("all"))
                : engine->records.create(QStringLiteral("Spring"), body, QStringLiteral("all"), {}, {}, {}, {});
    // The mode is set afterwards by SQL, as neither create call above is given one.
    if (id < 1 || !exec(QStringLiteral("UPDATE campaigns SET connection_mode=? WHERE id=?"), {mode, id}))
        return 0;
    return id;
}

// Needs no open fixture, but the file must not hold these tables yet, because a plain CREATE TABLE
// fails on an existing one. In new tables the ids start at 1, which is what the queue row's
// campaign 1 and contact 1 rely on.
bool CampaignFixture::makeLegacyFile(const QString &path)
{
    return DatabaseFixtures::execute(
        path,
        {QStringLiteral("CREATE TABLE campaign_contacts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, "
                        "phone TEXT, chat_id TEXT, segment TEXT DEFAULT 'all', tags TEXT DEFAULT '', "
                        "suppressed INTEGER DEFAULT 0, created_at TEXT DEFAULT '', updated_at TEXT DEFAULT '')"),
         QStringLiteral("CREATE TABLE campaigns (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL DEFAULT '', "
                        "body TEXT NOT NULL DEFAULT '', target_segment TEXT NOT NULL DEFAULT 'all', "
                        "template_name TEXT NOT NULL DEFAULT '', media_type TEXT NOT NULL DEFAULT '', "
                        "media_path TEXT NOT NULL DEFAULT '', media_caption TEXT NOT NULL DEFAULT '', "
                        "status TEXT NOT NULL DEFAULT 'draft', approved INTEGER NOT NULL DEFAULT 0, "
                        "created_at TEXT NOT NULL DEFAULT '', started_at TEXT NOT NULL DEFAULT '', "
                        "finished_at TEXT NOT NULL DEFAULT '')"),
         QStringLiteral(
             "CREATE TABLE campaign_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, campaign_id INTEGER NOT NULL, "
             "contact_id INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'pending', "
             "attempts INTEGER NOT NULL DEFAULT 0, message_snapshot TEXT NOT NULL DEFAULT '', "
             "media_type_snapshot TEXT NOT NULL DEFAULT '', media_path_snapshot TEXT NOT NULL DEFAULT '', "
             "media_caption_snapshot TEXT NOT NULL DEFAULT '', chat_id_snapshot TEXT NOT NULL DEFAULT '', "
             "message_id TEXT NOT NULL DEFAULT '', last_error TEXT NOT NULL DEFAULT '', "
             "sent_at TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT '')"),
         QStringLiteral(
             "CREATE TABLE campaign_audit (id INTEGER PRIMARY KEY AUTOINCREMENT, campaign_id INTEGER DEFAULT 0, "
             "contact_id INTEGER DEFAULT 0, action TEXT NOT NULL, detail TEXT DEFAULT '', "
             "created_at TEXT DEFAULT '')"),
         QStringLiteral(
             "CREATE TABLE delivery_attempts (id INTEGER PRIMARY KEY AUTOINCREMENT, queue_id INTEGER NOT NULL, "
             "attempt_no INTEGER NOT NULL DEFAULT 1, status TEXT NOT NULL DEFAULT 'sending', "
             "error TEXT NOT NULL DEFAULT '', started_at TEXT NOT NULL DEFAULT '', "
             "finished_at TEXT NOT NULL DEFAULT '', message_id TEXT NOT NULL DEFAULT '')"),
         QStringLiteral("CREATE TABLE campaign_import_jobs (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "account_id INTEGER NOT NULL DEFAULT 0, source_path TEXT NOT NULL DEFAULT '', "
                        "segment TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'running', "
                        "total INTEGER NOT NULL DEFAULT 0, started_at TEXT NOT NULL DEFAULT '', "
                        "finished_at TEXT NOT NULL DEFAULT '')"),
         QStringLiteral("INSERT INTO campaign_contacts(name,phone,chat_id) VALUES('Sara','+989121234567',NULL)"),
         QStringLiteral("INSERT INTO campaigns(title,body,status,approved,created_at) "
                        "VALUES('Old campaign','Hello {name}','completed',1,'2024-02-01T09:00:00.000Z')"),
         QStringLiteral("INSERT INTO campaign_queue(campaign_id,contact_id,status) VALUES(1,1,'sent')")});
}

// Needs an open database without these ids, which are fixed so that tests can name the rows. Queue
// row 1 is being sent with an open attempt, row 2 is being sent with none, row 3 is leased with
// its full route and request id, row 4 is leased with just an assigned account and an earlier
// error, and row 5 is already sent with a finished attempt. The next initialisation then has them
// to recover.
bool CampaignFixture::makeCrashedRun()
{
    const QStringList statements{
        QStringLiteral("INSERT INTO campaigns(id,title,status,approved,started_at) "
                       "VALUES(1,'Crashed','running',1,'2025-01-01T10:00:00.000Z')"),
        QStringLiteral("INSERT INTO campaigns(id,title,status,approved,started_at) "
                       "VALUES(2,'Held','paused',1,'2025-01-01T09:00:00.000Z')"),
        QStringLiteral("INSERT INTO campaign_queue(id,campaign_id,contact_id,status,attempts,account_id) "
                       "VALUES(1,1,1,'sending',1,7)"),
        QStringLiteral(
            "INSERT INTO campaign_queue(id,campaign_id,contact_id,status,attempts) VALUES(2,1,2,'sending',0)"),
        QStringLiteral("INSERT INTO campaign_queue(id,campaign_id,contact_id,status,account_id,assigned_account_id,"
                       "endpoint_id,delivery_chat_id,personal_request_id) "
                       "VALUES(3,1,3,'leased',7,7,4,'chat-3','req-3')"),
        QStringLiteral("INSERT INTO campaign_queue(id,campaign_id,contact_id,status,assigned_account_id,last_error) "
                       "VALUES(4,1,4,'leased',8,'earlier text')"),
        QStringLiteral("INSERT INTO campaign_queue(id,campaign_id,contact_id,status) VALUES(5,1,5,'sent')"),
        QStringLiteral("INSERT INTO delivery_attempts(id,queue_id,attempt_no,account_id,status,request_id,started_at) "
                       "VALUES(1,1,1,7,'sending','r-1','2025-01-01T10:01:00.000Z')"),
        QStringLiteral("INSERT INTO delivery_attempts(id,queue_id,attempt_no,account_id,status,finished_at) "
                       "VALUES(2,5,1,7,'sent','2025-01-01T10:00:30.000Z')"),
    };
    // There is no transaction around the statements: a failure stops here and leaves the earlier
    // rows written.
    for (const QString &statement : statements) {
        if (!exec(statement))
            return false;
    }
    return true;
}

QString campaignChildProgram()
{
    // The build must define the macro as a quoted string, since QStringLiteral accepts a literal
    // only.
    return QStringLiteral(KORVANE_CAMPAIGN_CHILD);
}

// Whether TZ was set is kept apart from its value, because qgetenv gives an empty array both for
// an unset variable and for an empty one. Both are read before the body overwrites TZ.
ZoneSwitch::ZoneSwitch(const QByteArray &zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", zone);
    // The C library keeps the zone it has read, so it is told to read TZ again.
    tzset();
}

ZoneSwitch::~ZoneSwitch()
{
    // An unset variable is removed again rather than left empty, since an empty TZ means UTC and
    // not the machine's own zone.
    if (m_had)
        qputenv("TZ", m_old);
    else
        qunsetenv("TZ");
    tzset();
}
