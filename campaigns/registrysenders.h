#pragma once

#include "campaignsenders.h"

#include <QPointer>

class AccountManager;

// The account registry as the campaign senders. Once the registry is gone it lists no account
// and gives no client; the face drops it then.
class RegistrySenders final : public CampaignSenders
{
public:
    explicit RegistrySenders(AccountManager *registry);
    ~RegistrySenders() override;

    AccountManager *registry() const;

    QJsonArray accounts() const override;
    QJsonArray sendingAccounts() const override;
    RiriroVez *botClient(qint64 accountId) override;
    QJsonObject sendPersonalText(qint64 accountId, const QString &chatId, const QString &text) override;
    QJsonObject personalSendStatus(qint64 accountId, const QString &requestId) const override;
    QJsonObject recordRateLimit(qint64 accountId, const QString &detail) override;

private:
    QPointer<AccountManager> m_registry;
};
