#include "campaignmanager.h"

#include "accounts/accountmanager.h"
#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "campaignaudit.h"
#include "campaignrecovery.h"
#include "campaignschema.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QJsonDocument>

CampaignManager::CampaignManager(QSqlDatabase connection, QObject *parent) : QObject(parent)
{
    m_frame.setConnection(connection);
    m_pumpTimer.setSingleShot(true);
    m_safetyTimer.setInterval(TimeScale::scaled(5000));
    m_schedulerTimer.setInterval(TimeScale::scaled(10000));
    m_laneTimer.setInterval(250);
    m_personalPollTimer.setInterval(TimeScale::scaled(1000));
    connect(&m_pumpTimer, &QTimer::timeout, this, &CampaignManager::pumpQueue);
    connect(&m_safetyTimer, &QTimer::timeout, this, &CampaignManager::checkActiveCampaignSafety);
    connect(&m_schedulerTimer, &QTimer::timeout, this, &CampaignManager::processScheduledCampaigns);
    connect(&m_laneTimer, &QTimer::timeout, this, &CampaignManager::pumpConcurrentPool);
    connect(&m_personalPollTimer, &QTimer::timeout, this, &CampaignManager::pollPersonalCampaignRequest);
}

// What is in flight at exit is repaired by the recovery of the next initialisation.
CampaignManager::~CampaignManager() = default;

// ---- frame ----

bool CampaignManager::ensureInitialized()
{
    if (m_initialized && m_frame.isOpen())
        return true;
    return initialize();
}

bool CampaignManager::initialize()
{
    m_initialized = false;
    if (!m_frame.isOpen()) {
        qWarning("[CampaignManager] initialize failed: database connection is not open");
        return false;
    }
    // The recovery writes, so the write lock is taken at the begin rather than at the first
    // update (a deferred begin could fail half-way on a lock it cannot upgrade).
    BotSql::ImmediateTransaction transaction(m_frame.db);
    if (!transaction.begin()) {
        qWarning().noquote() << "[CampaignManager] initialize failed to start transaction:" << transaction.errorText();
        return false;
    }
    if (!CampaignSchema::apply(m_frame) || !CampaignRecovery::recoverInterrupted(m_frame))
        return false;
    if (!transaction.commit()) {
        qWarning().noquote() << "[CampaignManager] initialize commit failed:" << transaction.errorText();
        return false;
    }
    m_initialized = true;
    if (!m_schedulerTimer.isActive())
        m_schedulerTimer.start();
    queueSchedulerPass();
    return true;
}

void CampaignManager::stopRunTimers()
{
    m_pumpTimer.stop();
    m_safetyTimer.stop();
    m_personalPollTimer.stop();
}

void CampaignManager::forgetRun()
{
    m_activeCampaignId = 0;
    m_running = false;
    m_paused = false;
    m_delivery.clearSequentialSend();
}

void CampaignManager::replaceDatabase(QSqlDatabase connection)
{
    stopRunTimers();
    m_schedulerTimer.stop();
    m_laneTimer.stop();
    if (m_frame.isOpen() && m_running && m_activeCampaignId > 0)
        CampaignRecovery::persistInterruption(m_frame, m_activeCampaignId);
    forgetRun();
    m_delivery.endConcurrentMode();
    m_delivery.routeExclusions.clear();
    if (m_api) {
        disconnect(m_api, nullptr, this, nullptr);
        m_api = nullptr;
    }
    m_frame.setConnection(QSqlDatabase());
    m_initialized = false;
    if (connection.isValid() && connection.isOpen()) {
        m_frame.setConnection(connection);
        if (initialize()) {
            setStatusText(QStringLiteral("پایگاه\u200cداده مدیر کمپین با موفقیت جایگزین شد."));
            emit dataChanged();
        } else {
            setStatusText(
                QStringLiteral("اتصال پایگاه\u200cداده تغییر کرد، اما راه\u200cاندازی مدیر کمپین ناموفق بود."));
        }
    } else {
        setStatusText(QStringLiteral("اتصال پایگاه\u200cداده مدیر کمپین موقتاً قطع است."));
    }
    emit stateChanged();
}

void CampaignManager::setStatusText(const QString &text)
{
    if (text == m_status)
        return;
    m_status = text;
    emit stateChanged();
}

bool CampaignManager::writeAudit(qlonglong campaignId, qlonglong contactId, const QString &action,
                                 const QString &detail)
{
    return CampaignAudit::write(m_frame, campaignId, contactId, action, detail);
}

// ---- attached services ----

void CampaignManager::setApi(QObject *apiObject)
{
    auto *client = qobject_cast<RiriroVez *>(apiObject);
    if (apiObject && !client) {
        qWarning("[CampaignManager] setApi rejected: object is not a RiriroVez instance");
        return;
    }
    if (m_api == apiObject)
        return;
    if (m_api)
        disconnect(m_api, nullptr, this, nullptr);
    m_api = apiObject;
    if (!client)
        return;
    connect(client, &RiriroVez::apiResponseTracked, this, &CampaignManager::onApiResponse, Qt::DirectConnection);
    connect(client, &RiriroVez::fileSentTracked, this, &CampaignManager::onFileSentTracked, Qt::DirectConnection);
    // Queued: a client attached while a start chooses its sender must not start another
    // campaign from inside that start.
    queueSchedulerPass();
}

void CampaignManager::setAccountContext(qlonglong accountId)
{
    const qlonglong id = qMax<qlonglong>(0, accountId);
    if (id == m_delivery.senderAccountId || m_running || m_delivery.sendInFlight || m_delivery.concurrentMode)
        return;
    m_delivery.senderAccountId = id;
    m_delivery.senderChosenPerRow = false;
    emit stateChanged();
}

void CampaignManager::setAccountManager(QObject *manager)
{
    if (manager && !qobject_cast<AccountManager *>(manager)) {
        qWarning("[CampaignManager] setAccountManager rejected: object is not an AccountManager instance");
        return;
    }
    if (m_accountManager == manager)
        return;
    if (m_deliveryResultConnection)
        disconnect(m_deliveryResultConnection);
    if (m_incomingMessageConnection)
        disconnect(m_incomingMessageConnection);
    m_accountManager = manager;
    if (!m_running)
        m_delivery.lanes.clear();
    // Connected by signature: the registry announces campaign sends over personal accounts
    // once its outbox carries them.
    if (manager && manager->metaObject()->indexOfSignal(
                       "campaignPersonalDeliveryResult(qlonglong,QString,bool,QString,QString)") >= 0)
        m_deliveryResultConnection =
            connect(manager, SIGNAL(campaignPersonalDeliveryResult(qlonglong, QString, bool, QString, QString)), this,
                    SLOT(onPersonalDeliveryResult(qlonglong, QString, bool, QString, QString)),
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // Likewise the inbox announces every incoming message it stored.
    if (manager && manager->metaObject()->indexOfSignal(
                       "personalIncomingMessageStored(qlonglong,QString,QString,QString,QString)") >= 0)
        m_incomingMessageConnection = connect(
            manager, SIGNAL(personalIncomingMessageStored(qlonglong, QString, QString, QString, QString)), this,
            SLOT(processIncomingPersonalMessage(qlonglong, QString, QString, QString, QString)), Qt::UniqueConnection);
}

// ---- connections and delivery options ----

QJsonObject CampaignManager::setCampaignDeliveryOptions(qlonglong campaignId, const QString &connectionMode,
                                                        int frequencyCapDays)
{
    // The mode is judged before the database is, so a wrong mode is named as such.
    if (campaignId >= 1 && !CampaignConnections::normalizedMode(connectionMode).isEmpty() && !ensureInitialized())
        return CampaignResult::failure(QStringLiteral("مدیر کمپین آماده نیست."));
    const QJsonObject result = m_connections.setDeliveryOptions(campaignId, connectionMode, frequencyCapDays);
    if (result.value(QStringLiteral("ok")).toBool())
        emit dataChanged();
    return result;
}

QJsonObject CampaignManager::setCampaignConnectionEnabled(qlonglong campaignId, qlonglong accountId, bool enabled)
{
    if (campaignId >= 1 && accountId >= 1 && !ensureInitialized())
        return CampaignResult::failure(QStringLiteral("مدیر کمپین آماده نیست."));
    const QJsonObject result = m_connections.setEnabled(campaignId, accountId, enabled);
    if (result.value(QStringLiteral("ok")).toBool())
        emit dataChanged();
    return result;
}

QJsonArray CampaignManager::campaignConnections(qlonglong campaignId)
{
    if (!ensureInitialized())
        return {};
    return m_connections.list(campaignId);
}

// ---- templates ----

QJsonObject CampaignManager::saveTemplate(qlonglong templateId, const QString &name, const QString &body)
{
    const QJsonObject result = m_templates.save(templateId, name, body);
    if (result.value(QStringLiteral("ok")).toBool())
        emit dataChanged();
    return result;
}

bool CampaignManager::deleteTemplate(qlonglong templateId)
{
    if (!m_templates.remove(templateId))
        return false;
    emit dataChanged();
    return true;
}

QString CampaignManager::templatesJson()
{
    return QString::fromUtf8(QJsonDocument(templates()).toJson(QJsonDocument::Compact));
}

// ---- records ----

qlonglong CampaignManager::createCampaign(const QString &title, const QString &body, const QString &targetSegment,
                                          const QString &templateName)
{
    return createRichCampaign(title, body, targetSegment, QString(), QString(), QString(), templateName);
}

qlonglong CampaignManager::createRichCampaign(const QString &title, const QString &body, const QString &targetSegment,
                                              const QString &mediaType, const QString &mediaPath,
                                              const QString &caption, const QString &templateName)
{
    if (!ensureInitialized())
        return 0;
    const qint64 id = m_records.create(title, body, targetSegment, mediaType, mediaPath, caption, templateName);
    if (id > 0)
        emit dataChanged();
    return id;
}

QJsonObject CampaignManager::campaignDetails(qlonglong campaignId)
{
    if (!ensureInitialized())
        return CampaignResult::failure(QStringLiteral("مدیر کمپین آماده نیست."));
    return m_records.details(campaignId);
}

QJsonObject CampaignManager::updateCampaignDraft(qlonglong campaignId, const QString &title, const QString &body,
                                                 const QString &targetSegment, const QString &templateName)
{
    const QJsonObject result = m_records.updateDraft(campaignId, title, body, targetSegment, templateName);
    if (result.value(QStringLiteral("ok")).toBool())
        emit dataChanged();
    return result;
}

QJsonObject CampaignManager::updateCampaignDraftRich(qlonglong campaignId, const QString &title, const QString &body,
                                                     const QString &targetSegment, const QString &templateName,
                                                     const QString &mediaType, const QString &mediaPath,
                                                     const QString &caption)
{
    const QJsonObject result =
        m_records.updateDraftRich(campaignId, title, body, targetSegment, templateName, mediaType, mediaPath, caption);
    if (result.value(QStringLiteral("ok")).toBool())
        emit dataChanged();
    return result;
}

QJsonArray CampaignManager::campaigns()
{
    if (!ensureInitialized())
        return {};
    return m_records.list();
}

QString CampaignManager::campaignsJson()
{
    return QString::fromUtf8(QJsonDocument(campaigns()).toJson(QJsonDocument::Compact));
}

qlonglong CampaignManager::cloneCampaign(qlonglong campaignId)
{
    if (!ensureInitialized())
        return 0;
    const qint64 id = m_records.clone(campaignId);
    if (id > 0)
        emit dataChanged();
    return id;
}

// ---- deletion ----

bool CampaignManager::deleteDraft(qlonglong campaignId)
{
    return deleteCampaign(campaignId).value(QStringLiteral("ok")).toBool();
}

QJsonObject CampaignManager::deleteCampaign(qlonglong campaignId)
{
    const QJsonObject result = m_deletion.deleteCampaign(campaignId);
    if (!result.value(QStringLiteral("ok")).toBool())
        return result;
    if (campaignId == m_activeCampaignId) {
        forgetRun();
        stopRunTimers();
        emit stateChanged();
    }
    emit dataChanged();
    return result;
}
