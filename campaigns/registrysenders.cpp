/*
 * Forwards calls to the account registry through a QPointer, which becomes null by itself when the
 * registry is destroyed, so each forwarding method tests it first. Without a registry the lists
 * are empty, the client is null and the remaining calls return a failure carrying kNoRegistry.
 */
#include "registrysenders.h"

#include "accounts/accountmanager.h"
#include "botapi/ririrovez.h"
#include "campaigncontext.h"

namespace {
const QString kNoRegistry = QStringLiteral("AccountManager برای ارسال حساب شخصی در دسترس نیست.");
}

RegistrySenders::RegistrySenders(AccountManager *registry) : m_registry(registry)
{
}

RegistrySenders::~RegistrySenders() = default;

AccountManager *RegistrySenders::registry() const
{
    // The raw pointer handed out is not cleared when the registry goes, so fetch it anew instead
    // of keeping it.
    return m_registry.data();
}

QJsonArray RegistrySenders::accounts() const
{
    return m_registry ? m_registry->accounts() : QJsonArray();
}

QJsonArray RegistrySenders::sendingAccounts() const
{
    return m_registry ? m_registry->sendingAccounts() : QJsonArray();
}

RiriroVez *RegistrySenders::botClient(qint64 accountId)
{
    // Also null when the account's API object is not a RiriroVez.
    return m_registry ? qobject_cast<RiriroVez *>(m_registry->apiForAccount(accountId)) : nullptr;
}

QJsonObject RegistrySenders::sendPersonalText(qint64 accountId, const QString &chatId, const QString &text)
{
    return m_registry ? m_registry->sendCampaignText(accountId, chatId, text) : CampaignResult::failure(kNoRegistry);
}

QJsonObject RegistrySenders::personalSendStatus(qint64 accountId, const QString &requestId) const
{
    return m_registry ? m_registry->campaignOutboxStatus(accountId, requestId) : CampaignResult::failure(kNoRegistry);
}

QJsonObject RegistrySenders::recordRateLimit(qint64 accountId, const QString &detail)
{
    return m_registry ? m_registry->recordRateLimitEvent(accountId, detail) : CampaignResult::failure(kNoRegistry);
}
