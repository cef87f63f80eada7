#pragma once

#include "accounts/accountmanager.h"
#include "campaigns/campaignapproval.h"
#include "campaigns/campaigndeletion.h"
#include "campaigns/campaigneligibility.h"
#include "campaigns/campaignmanager.h"
#include "campaigns/campaignrecords.h"
#include "campaigns/campaignrun.h"
#include "campaigns/campaignsenderpool.h"
#include "campaigns/campaigntemplates.h"
#include "campaigns/registrysenders.h"
#include "database/database.h"
#include "support/fakes.h"
#include "support/testenvironment.h"

#include <QStringList>
#include <QVariant>
#include <memory>

// The send engine without its face: CampaignRun and the parts it is built from, on one
// connection, with the account registry as its senders once attached.
struct CampaignEngine
{
    explicit CampaignEngine(QSqlDatabase connection);
    // The schema and the recovery, then the run's settling and scheduler, as the face's
    // initialisation does them.
    bool initialize();

    CampaignContext context;
    CampaignTemplates templates{context};
    CampaignRecords records{context, templates};
    CampaignDeletion deletion{context};
    CampaignSendPolicy sendPolicy{context};
    CampaignSenderPool pool{context, sendPolicy};
    CampaignRoutes routes{context};
    CampaignOutcomes outcomes{context};
    CampaignEligibility eligibility{context};
    bool initialized = false;
    CampaignApproval approval{context, records, eligibility, pool, [this] { return initialized || initialize(); }};
    CampaignRun run{context, {sendPolicy, pool, routes, outcomes, approval, deletion}, [this] {
                        return initialized || initialize();
                    }};
    std::unique_ptr<RegistrySenders> senders;
    QMetaObject::Connection deliveryResults;
};

// One test case's world: a private home, the real database on a file with the account
// registry's tables, and the campaign manager on the main connection with a manual clock (or,
// with Face::None, the send engine alone).
class CampaignFixture
{
public:
    enum class Face { Manager, None };
    explicit CampaignFixture(Face face = Face::Manager);
    ~CampaignFixture();

    // The send engine, the face's or the one made without it.
    CampaignRun &run() { return manager ? manager->run() : engine->run; }
    // The account registry as the run's senders, with its delivery results (null: none).
    void attachSenders(bool attach = true);
    // The operator's confirmed approval, as the face's.
    bool approve(qint64 campaignId);

    QString databasePath() const { return env.root() + QStringLiteral("/nodrel.db"); }
    // Opens the file (made anew unless it exists), runs the account schema and makes the
    // campaign manager; initialize also runs its initialisation.
    bool open(bool initialize = true);
    void close();

    // Statements on the main connection (as the program's other parts write them).
    bool exec(const QString &sql, const QVariantList &values = {}) const;
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const;
    // All rows, columns joined by "|".
    QStringList rows(const QString &sql, const QVariantList &values = {}) const;

    // A campaign row in the given status, written directly; its id.
    qint64 addCampaign(const QString &status, const QString &title = QStringLiteral("Spring"),
                       const QString &startedAt = QString(), int approved = 0);
    qint64 addQueueRow(qint64 campaignId, const QString &status, qint64 contactId = 1);
    qint64 addAccount(const QString &providerType, const QString &name);
    // A verified bot account with a token the registry can load, and its default policy.
    qint64 addReadyBot(const QString &name);
    // A verified personal account, connected and meant to be online, with its default policy.
    qint64 addReadyPersonal(const QString &name);
    // The same saved as the account manager saves one, with the phone it signs in with.
    qint64 addReadyPersonalWithPhone(const QString &phone);
    // A contact of the book; its id.
    qint64 addContact(const QString &name, const QString &phone, const QString &chatId,
                      const QString &segment = QStringLiteral("all"), int suppressed = 0,
                      const QString &sourceKey = QString());
    bool addEndpoint(qint64 contactId, qint64 accountId, const QString &chatId,
                     const QString &status = QStringLiteral("active"));
    // An enabled audience row of the campaign.
    bool select(qint64 campaignId, qint64 contactId);
    // A draft made through the manager (audience initialised) with the body and mode.
    qint64 addDraft(const QString &body, const QString &mode = QStringLiteral("pool"));

    // The file an older build left: campaign tables without any of the later columns, one
    // campaign, one contact without chat id and one queue row.
    static bool makeLegacyFile(const QString &path);
    // The file a run that ended mid-send left: a running campaign with rows being sent (one
    // with its attempt), one row claimed by a lane, one leased row with a text already, and
    // a second campaign that was paused.
    bool makeCrashedRun();

    TestEnvironment env;
    std::unique_ptr<FakeDataProtection> protection;
    std::unique_ptr<Database> database;
    std::unique_ptr<AccountManager> accounts;
    std::unique_ptr<CampaignManager> manager;
    std::unique_ptr<CampaignEngine> engine;
    Face face = Face::Manager;
    ManualClock clock{1'765'000'000'000};
};

// Switches the machine's time zone for one test and back.
class ZoneSwitch
{
public:
    explicit ZoneSwitch(const QByteArray &zone);
    ~ZoneSwitch();

private:
    QByteArray m_old;
    bool m_had;
};

// The helper program that runs the campaign manager in a child process.
QString campaignChildProgram();
