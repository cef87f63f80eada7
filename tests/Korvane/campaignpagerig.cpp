/*
 * Supplies the campaign page's cases with contacts, endpoints, cached contacts and files, and
 * empties the tables between cases. All of it goes through the shared fixture, on the same
 * database that the published manager and registry use.
 */
#include "campaignpagerig.h"

#include "campaignfixture.h"

qlonglong CampaignPageSupport::addContact(const QString &name, const QString &phone, const QString &chatId,
                                          const QString &segment, const QString &sourceKey)
{
    // An empty segment is stored as "all", so a case that does not care about segments can pass an
    // empty string.
    return m_fixture->addContact(name, phone, chatId, segment.isEmpty() ? QStringLiteral("all") : segment, 0,
                                 sourceKey);
}

bool CampaignPageSupport::addEndpoint(qlonglong contactId, qlonglong accountId, const QString &chatId)
{
    return m_fixture->addEndpoint(contactId, accountId, chatId);
}

bool CampaignPageSupport::addCachedContact(qlonglong accountId, const QString &guid, const QString &name,
                                           const QString &phone)
{
    return exec(QStringLiteral("INSERT INTO personal_contact_cache(account_id, guid, name, phone) VALUES(?,?,?,?)"),
                {accountId, guid, name, phone});
}

void CampaignPageSupport::clearCampaignData()
{
    // Dependent rows go before the rows they refer to: queue rows before campaigns, group members
    // before groups, endpoints before contacts, and accounts last. Keep that order when adding a
    // table, since enforced foreign keys could refuse the reverse.
    for (const char *table :
         {"delivery_attempts", "campaign_queue", "campaign_audience_members", "campaign_connections", "campaign_audit",
          "campaigns", "campaign_templates", "campaign_group_selections", "campaign_contact_group_members",
          "campaign_contact_groups", "contact_endpoints", "campaign_contacts", "campaign_import_jobs",
          "personal_contact_cache", "account_policies", "communication_accounts"})
        m_fixture->exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
}

QString CampaignPageSupport::writeFile(const QString &name, const QString &text) const
{
    return m_fixture->env.writeFile(name, text.toUtf8());
}

void CampaignPageSetup::setUp()
{
    openCampaigns({.testSettings = true, .wiring = Wiring::BothWays, .publishAccounts = true});
    publish(QStringLiteral("CampaignTest"), std::make_unique<CampaignPageSupport>(m_fixture.get()));
}
