/*
 * Persists the two account choices as text rows of a key/value table and reads them back, joining
 * each against the accounts so that a deleted account or one of the wrong kind does not return as
 * a choice. store writes only the row and leaves the members alone; the setters do the reverse, so
 * a lasting change needs both.
 */
#include "accountselection.h"

#include "accountstore.h"
#include "database/botsupport.h"

#include <QSqlQuery>

bool AccountSelection::store(const char *key, qint64 id)
{
    QSqlQuery q(m_db);
    return m_db.isValid() && m_db.isOpen() &&
           BotSql::run(q,
                       QStringLiteral("INSERT INTO communication_account_settings (key, value) "
                                      "VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET "
                                      "value = excluded.value"),
                       {QString::fromLatin1(key), QString::number(id)});
}

Result<qint64> AccountSelection::storedId(const char *key, const char *providerType) const
{
    QSqlQuery q(m_db);
    // The GLOB pair admits digits without a leading zero: '12' passes, while '0', '-3', '012' and
    // '12a' find no row and give 0. Without it CAST would read '12a' as 12.
    if (!BotSql::run(q,
                     QStringLiteral("SELECT a.id FROM communication_account_settings s "
                                    "JOIN communication_accounts a "
                                    "ON a.id = CAST(s.value AS INTEGER) AND a.provider_type = ? "
                                    "WHERE s.key = ? AND TRIM(s.value) GLOB '[1-9]*' "
                                    "AND TRIM(s.value) NOT GLOB '*[^0-9]*'"),
                     {QString::fromLatin1(providerType), QString::fromLatin1(key)}))
        return Result<qint64>::failed(BotSql::errorText(q));
    return Result<qint64>(q.next() ? q.value(0).toLongLong() : 0);
}

bool AccountSelection::load()
{
    reset();
    if (!m_db.isValid() || !m_db.isOpen())
        return false;
    const auto campaign = storedId(kCampaignKey, AccountStore::kBotProvider);
    const auto personal = storedId(kPersonalKey, AccountStore::kUserProvider);
    if (!campaign.ok() || !personal.ok())
        return false;
    m_campaign = campaign.value();
    m_personal = personal.value();
    return true;
}
