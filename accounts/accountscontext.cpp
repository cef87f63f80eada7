/*
 * Answers what the registry's parts ask in common (time, selected account, bridge, campaign side)
 * by passing the question to the collaborator that is set, with a neutral result when there is
 * none: 0, false or null. It also folds bursts of change reports into one dataChanged through a
 * single-shot timer and a pending flag.
 */
#include "accountscontext.h"

#include "accountselection.h"
#include "base/clock.h"
#include "bridgelink.h"
#include "campaignside.h"
#include "database/botsupport.h"

#include <QTimer>

void InFlightRecords::clearOnExit()
{
    chatListSync.clear();
    lastChatListSyncAt.clear();
    history.clear();
    avatar.clear();
    mediaPreview.clear();
}

AccountsContext::AccountsContext() : m_clock(Clock::system()), m_dataChangedTimer(new QTimer(this))
{
    m_dataChangedTimer->setSingleShot(true);
    m_dataChangedTimer->setInterval(60);
    connect(m_dataChangedTimer, &QTimer::timeout, this, [this] {
        // The flag falls before the signal goes out, so a slot that calls scheduleDataChanged
        // again starts a new 60 ms round instead of being swallowed.
        m_dataChangedPending = false;
        emit dataChanged();
    });
}

AccountsContext::~AccountsContext()
{
    m_dataChangedTimer->stop();
}

void AccountsContext::setClock(const Clock *clock)
{
    m_clock = clock ? clock : Clock::system();
}

bool AccountsContext::writeLockHeldElsewhere() const
{
    return connectionOpen() && BotSql::writeLockHeldElsewhere(connection);
}

qint64 AccountsContext::nowSecs() const
{
    return m_clock->nowSecs();
}

qint64 AccountsContext::selectedPersonalAccountId() const
{
    return selection ? selection->personalAccountId() : 0;
}

CampaignSide *AccountsContext::campaignSide() const
{
    // The cast gives null for an unset or destroyed manager and also for an object that does not
    // implement CampaignSide.
    return qobject_cast<CampaignSide *>(campaignManager.data());
}

bool AccountsContext::sendBridgeCommand(const QJsonObject &command)
{
    return link && link->sendBridgeCommand(command);
}

bool AccountsContext::bridgeRunning() const
{
    return link && link->isBridgeRunning();
}

QString AccountsContext::registerPendingRequest(qint64 accountId, const QString &operation, const QString &chatId)
{
    return pending.add(accountId, operation, chatId, sessionEpoch ? sessionEpoch(accountId) : 0, nowSecs());
}

void AccountsContext::scheduleDataChanged()
{
    if (m_dataChangedPending)
        return;
    m_dataChangedPending = true;
    if (!m_dataChangedTimer->isActive())
        m_dataChangedTimer->start();
}
