/*
 * Passes calls made with an account id straight down to the object behind m_personal and its
 * sessions, and hands raw bridge lines to the same object. Ids, codes and limits are not checked
 * here before the call, and the return values come back as they are, apart from the history read
 * that listAnswer wraps. Results of personal sends travel the other way, out through signals.
 */
#include "accountanswers.h"
#include "accountmanager.h"
#include "bridgechild.h"
#include "personalbridge.h"
#include "personalsessions.h"

// The personal sessions on the registry face: what the accounts page calls, passed to the
// bridge supervision, and the campaign results it reports back.

bool AccountManager::startUserAccount(qlonglong id)
{
    return m_personal->sessions().start(id);
}

bool AccountManager::stopUserAccount(qlonglong id)
{
    return m_personal->sessions().stop(id);
}

bool AccountManager::reconnectUserAccount(qlonglong id)
{
    return m_personal->sessions().reconnect(id);
}

bool AccountManager::setUserAccountAutoConnect(qlonglong id, bool enabled)
{
    return m_personal->sessions().setAutoConnect(id, enabled);
}

bool AccountManager::submitUserAccountCode(qlonglong id, const QString &code)
{
    return m_personal->sessions().submitCode(id, code);
}

bool AccountManager::userBridgeAvailable() const
{
    return BridgeChild::available();
}

QJsonObject AccountManager::userConnectionDiagnostics(qlonglong id) const
{
    return m_personal->userConnectionDiagnostics(id);
}

QJsonArray AccountManager::userConnectionEvents(qlonglong id, int limit) const
{
    return m_personal->userConnectionEvents(id, limit);
}

QJsonObject AccountManager::readUserConnectionEvents(qlonglong id, int limit) const
{
    return listAnswer(m_personal->readConnectionEvents(id, limit),
                      QStringLiteral("تاریخچه اتصال خوانده نشد؛ پایگاه داده را بررسی کنید."));
}

void AccountManager::handleBridgeLine(const QByteArray &line)
{
    m_personal->handleBridgeLine(line);
}

// An uncertain outcome has its own signal because the result signal carries a plain bool: sent
// through it, Uncertain would read as false, the same as Failed. The early return keeps one result
// to one signal.
void AccountManager::reportPersonalDelivery(const SendSettlement::DeliveryResult &result)
{
    using Outcome = SendSettlement::Outcome;
    if (result.outcome == Outcome::Uncertain) {
        emit campaignPersonalDeliveryUncertain(result.accountId, result.requestId, result.error);
        return;
    }
    emit campaignPersonalDeliveryResult(result.accountId, result.requestId, result.outcome == Outcome::Delivered,
                                        result.messageId, result.error);
}
