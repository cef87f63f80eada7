#pragma once

#include "database/result.h"

#include <QSqlDatabase>
#include <QString>

// The two chosen accounts, kept in communication_account_settings as decimal text: the
// sender of sequential campaigns ("campaign_account_id", 0 = the pool of all connections)
// and the account the personal inbox shows ("personal_account_id", 0 = none).
class AccountSelection
{
public:
    static constexpr const char *kCampaignKey = "campaign_account_id";
    static constexpr const char *kPersonalKey = "personal_account_id";

    void setDatabase(QSqlDatabase db) { m_db = std::move(db); }

    qint64 campaignAccountId() const { return m_campaign; }
    qint64 personalAccountId() const { return m_personal; }
    void setCampaignAccountId(qint64 id) { m_campaign = id; }
    void setPersonalAccountId(qint64 id) { m_personal = id; }
    void reset() { m_campaign = m_personal = 0; }

    // Upserts the id under the key; false when the write fails.
    bool store(const char *key, qint64 id);
    // Reads both settings and keeps each only when it names an account of its kind (a bot for
    // the campaign choice, a personal account for the inbox); anything else becomes 0.
    // False when the settings cannot be read (both stay 0).
    bool load();

private:
    Result<qint64> storedId(const char *key, const char *providerType) const;

    QSqlDatabase m_db;
    qint64 m_campaign = 0;
    qint64 m_personal = 0;
};
