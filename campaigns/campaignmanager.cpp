#include "campaignmanager.h"

#include "accounts/accountmanager.h"
#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "campaignaudit.h"
#include "campaignrecovery.h"
#include "campaignschema.h"
#include "database/botsupport.h"
#include "registrysenders.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlQuery>

namespace {

// The first column of every row, as ids; those read before a failure.
QList<qint64> campaignIds(const CampaignFrame &frame, const QString &sql, const QVariantList &values = {})
{
    QList<qint64> ids;
    QSqlQuery query(frame.db);
    if (BotSql::run(query, sql, values)) {
        while (query.next())
            ids.append(query.value(0).toLongLong());
    }
    return ids;
}

} // namespace

CampaignManager::CampaignManager(QSqlDatabase connection, QObject *parent) : QObject(parent)
{
    m_frame.db = connection;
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
    if (!CampaignSchema::apply(m_frame))
        return false;
    const QList<qint64> interrupted =
        campaignIds(m_frame, QStringLiteral("SELECT id FROM campaigns WHERE status='running'"));
    if (!CampaignRecovery::recoverInterrupted(m_frame))
        return false;
    if (!transaction.commit()) {
        qWarning().noquote() << "[CampaignManager] initialize commit failed:" << transaction.errorText();
        return false;
    }
    m_initialized = true;
    settleDrainedCampaigns(interrupted);
    if (!m_schedulerTimer.isActive())
        m_schedulerTimer.start();
    queueSchedulerPass();
    return true;
}

void CampaignManager::settleDrainedCampaigns(const QList<qint64> &interrupted)
{
    // A run that ended between its last outcome and its own completion (a kill, a crash, an
    // older build) left a campaign paused with nothing to send, which no resume could finish.
    const QList<qint64> paused = campaignIds(
        m_frame, QStringLiteral("SELECT id FROM campaigns WHERE status='paused' AND approved=1 ORDER BY id"));
    // A series whose occurrence ended while (or before) its next one was being made: no record
    // that it was made or that the series is over, and later rows only unfinished copies.
    const QList<qint64> unfollowed = campaignIds(
        m_frame,
        QStringLiteral("SELECT c.id FROM campaigns c WHERE c.recurrence_enabled=1 AND c.status IN "
                       "('completed','completed_with_failures') AND NOT EXISTS(SELECT 1 FROM campaign_audit a WHERE "
                       "a.campaign_id=c.id AND a.action IN ('campaign_recurrence_next_scheduled',"
                       "'campaign_recurrence_finished')) AND NOT EXISTS(SELECT 1 FROM campaigns n WHERE "
                       "n.recurrence_group_id=(CASE WHEN c.recurrence_group_id>0 THEN c.recurrence_group_id ELSE c.id "
                       "END) AND n.id>c.id AND NOT (n.status IN ('draft','approved') AND "
                       "n.recurrence_occurrence=c.recurrence_occurrence+1 AND COALESCE(n.started_at,'')='')) ORDER BY "
                       "c.id"));
    if (paused.isEmpty() && unfollowed.isEmpty())
        return;
    // The next occurrence of a series is approved against its senders, whose Bot API clients
    // the registry may not have made yet this early in the start-up.
    if (CampaignSenders *senders = m_senders.get()) {
        for (const QJsonValue &account : senders->accounts()) {
            if (account.toObject().value(QStringLiteral("provider_type")).toString() == QLatin1String("rubika_bot_api"))
                senders->botClient(account.toObject().value(QStringLiteral("id")).toInteger());
        }
    }
    for (const qint64 id : paused) {
        const auto tally = CampaignMeasures::queueCounts(m_frame, id);
        if (!tally.ok() || tally.value().total == 0 || tally.value().open != 0)
            continue;
        // One already waiting for the review of its uncertain rows stays as it is.
        if (tally.value().uncertain > 0 && !interrupted.contains(id))
            continue;
        if (!finishDrainedCampaign(id, tally.value(), QStringLiteral("recovery")))
            qWarning().noquote() << "[CampaignManager] recovery could not settle drained campaign" << id;
    }
    for (const qint64 id : unfollowed) {
        // The copy a cut-off making left behind never ran: it is made again whole.
        const QList<qint64> unfinished = campaignIds(
            m_frame,
            QStringLiteral("SELECT n.id FROM campaigns c JOIN campaigns n ON n.recurrence_group_id=(CASE WHEN "
                           "c.recurrence_group_id>0 THEN c.recurrence_group_id ELSE c.id END) AND n.id>c.id "
                           "WHERE c.id=?"),
            {id});
        bool cleared = true;
        for (const qint64 copy : unfinished)
            cleared = deleteCampaignCascade(copy) && cleared;
        if (!cleared) {
            qWarning().noquote() << "[CampaignManager] recovery could not remove an unfinished occurrence of" << id;
            continue;
        }
        scheduleNextRecurrence(id);
    }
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
    m_delivery.settlingLanes.clear();
    m_delivery.routeExclusions.clear();
    if (m_api) {
        disconnect(m_api, nullptr, this, nullptr);
        m_apiConnections.clear();
        m_laneClients.removeAll(m_api);
        m_api = nullptr;
    }
    m_frame.db = QSqlDatabase();
    m_initialized = false;
    if (connection.isValid() && connection.isOpen()) {
        m_frame.db = connection;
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
    // Only what this attachment made goes: the same client may carry a lane's sends, whose
    // answers must still arrive after the sender choice has let the client go.
    for (const QMetaObject::Connection &connection : std::as_const(m_apiConnections))
        disconnect(connection);
    m_apiConnections.clear();
    m_api = apiObject;
    if (!client)
        return;
    m_apiConnections = {
        connect(client, &RiriroVez::apiResponseTracked, this, &CampaignManager::onApiResponse, Qt::DirectConnection),
        connect(client, &RiriroVez::fileSentTracked, this, &CampaignManager::onFileSentTracked, Qt::DirectConnection)};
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
    auto *registry = qobject_cast<AccountManager *>(manager);
    if (manager && !registry) {
        qWarning("[CampaignManager] setAccountManager rejected: object is not an AccountManager instance");
        return;
    }
    // The same registry again changes nothing; one that is gone is dropped whatever comes.
    if (m_senders ? manager && m_senders->registry() == manager : !manager)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_registryConnections))
        disconnect(connection);
    m_registryConnections.clear();
    m_senders.reset(registry ? new RegistrySenders(registry) : nullptr);
    m_pool.setSenders(m_senders.get());
    if (!m_running)
        m_delivery.lanes.clear();
    if (!registry)
        return;
    m_registryConnections = {// Queued: the outbox announces a result from inside its own bookkeeping.
                             connect(registry, &AccountManager::campaignPersonalDeliveryResult, this,
                                     &CampaignManager::onPersonalDeliveryResult, Qt::QueuedConnection),
                             connect(registry, &AccountManager::personalIncomingMessageStored, this,
                                     &CampaignManager::processIncomingPersonalMessage),
                             // A registry that goes away takes its accounts with it: nothing sends through it then.
                             connect(registry, &QObject::destroyed, this, [this] { setAccountManager(nullptr); })};
}

QObject *CampaignManager::accountManager() const
{
    return m_senders ? m_senders->registry() : nullptr;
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

// ---- audience selection ----

QJsonObject CampaignManager::legacyBulkRefusal()
{
    return CampaignResult::failure(QStringLiteral("این عملیات قدیمی است؛ ابتدا یک کمپین را انتخاب کنید."));
}

namespace {
template <typename Call> QJsonObject changedAudience(CampaignManager *manager, Call call)
{
    if (!manager->ensureInitialized())
        return CampaignResult::failure(QStringLiteral("کمپین نامعتبر است."));
    const QJsonObject result = call();
    if (result.value(QStringLiteral("ok")).toBool())
        emit manager->dataChanged();
    return result;
}
} // namespace

QJsonObject CampaignManager::setCampaignContactEnabled(qlonglong campaignId, qlonglong contactId, bool enabled)
{
    return changedAudience(this, [&] { return m_audience.setContactEnabled(campaignId, contactId, enabled); });
}

QJsonObject CampaignManager::activateContactGroupForCampaign(qlonglong campaignId, qlonglong groupId)
{
    if (campaignId < 1 || groupId < 1)
        return CampaignResult::failure(QStringLiteral("کمپین یا گروه نامعتبر است."));
    return changedAudience(this, [&] { return m_audience.activateGroup(campaignId, groupId); });
}

QJsonObject CampaignManager::deactivateContactGroupForCampaign(qlonglong campaignId, qlonglong groupId)
{
    return changedAudience(this, [&] { return m_audience.deactivateGroup(campaignId, groupId); });
}

QJsonObject CampaignManager::activateAudienceSourceForCampaign(qlonglong campaignId, const QString &source,
                                                               const QString &segment, qlonglong accountId)
{
    return changedAudience(this, [&] { return m_audience.activateSource(campaignId, source, segment, accountId); });
}

QJsonObject CampaignManager::startBulkActivateCampaignAudience(qlonglong campaignId)
{
    return changedAudience(this, [&] { return m_audience.bulkActivate(campaignId); });
}

QJsonObject CampaignManager::startBulkDeactivateCampaignAudience(qlonglong campaignId)
{
    return changedAudience(this, [&] { return m_audience.bulkDeactivate(campaignId); });
}

// ---- preview, preflight and approval ----

QJsonObject CampaignManager::previewCampaign(qlonglong campaignId)
{
    QJsonObject preview = m_approval.previewFor(campaignId, false);
    if (preview.value(QStringLiteral("ok")).toBool())
        preview.insert(QStringLiteral("account_id"), m_delivery.senderAccountId);
    return preview;
}

bool CampaignManager::approveCampaign(qlonglong campaignId, bool confirmed, int expectedEligible)
{
    if (!m_approval.approveCampaignFor(campaignId, confirmed, expectedEligible, false))
        return false;
    emit dataChanged();
    return true;
}
