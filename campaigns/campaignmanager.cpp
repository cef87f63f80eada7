/*
 * Puts the campaign module behind one QObject: a call is checked here, passed to the part that
 * does the work, and answered with an id, a boolean or a JSON object whose "ok" field tells
 * success. The database is brought up on demand by ensureInitialized(), which runs the recovery
 * step until it has succeeded for the present connection. Successful changes are announced with
 * dataChanged(), which carries no data, so listeners read back what they show. Approval can run
 * inside the call or on a worker that reports by signals. The sending accounts are attached
 * separately and may disappear while the manager lives on. Replacing the database has a fixed
 * order: stop the approval worker, detach the run, drop the old connection, then initialise the
 * new one.
 */
#include "campaignmanager.h"

#include "accounts/accountmanager.h"
#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "campaignrecovery.h"
#include "campaignschema.h"
#include "database/botsupport.h"
#include "registrysenders.h"
#include "workerconnection.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlQuery>

// Stores the connection and wires the parts' signals to the manager's own, so that listeners need
// to know only this object. Nothing is prepared or recovered here; that waits for initialize(),
// called directly or through ensureInitialized().
CampaignManager::CampaignManager(QSqlDatabase connection, QObject *parent) : QObject(parent)
{
    m_context.setConnection(connection);
    connect(&m_run.state(), &CampaignRunState::stateChanged, this, &CampaignManager::stateChanged);
    connect(&m_run.state(), &CampaignRunState::dataChanged, this, &CampaignManager::dataChanged);
    connect(&m_book, &CampaignContactBook::dataChanged, this, &CampaignManager::dataChanged);
    connect(&m_book, &CampaignContactBook::contactsPageAdvancedFinished, this,
            &CampaignManager::contactsPageAdvancedFinished);
    connect(&m_book, &CampaignContactBook::contactGroupsPageFinished, this,
            &CampaignManager::contactGroupsPageFinished);
    connect(&m_book, &CampaignContactBook::contactWorkChanged, this, &CampaignManager::contactWorkChanged);
    connect(&m_book, &CampaignContactBook::contactWorkFinished, this, &CampaignManager::contactWorkFinished);
    connect(&m_phone, &CampaignPhoneImports::dataChanged, this, &CampaignManager::dataChanged);
    connect(&m_phone, &CampaignPhoneImports::phoneContactsImportProgress, this,
            &CampaignManager::phoneContactsImportProgress);
    connect(&m_phone, &CampaignPhoneImports::phoneContactsImportFinished, this,
            &CampaignManager::phoneContactsImportFinished);
    connect(&m_phone, &CampaignPhoneImports::phoneContactsPreviewReady, this,
            &CampaignManager::phoneContactsPreviewReady);
    connect(&m_phone, &CampaignPhoneImports::phoneContactsGroupImportProgress, this,
            &CampaignManager::phoneContactsGroupImportProgress);
    connect(&m_phone, &CampaignPhoneImports::phoneContactsGroupImportFinished, this,
            &CampaignManager::phoneContactsGroupImportFinished);
    connect(&m_approvalWorker, &CampaignApprovalWorker::runningChanged, this, &CampaignManager::approvalRunningChanged);
    // These signals may mean that long work began or ended. They all lead to updateLongWork(),
    // which looks up the present kind itself, so the order in which they arrive does not matter.
    connect(this, &CampaignManager::approvalRunningChanged, this, &CampaignManager::updateLongWork);
    connect(this, &CampaignManager::contactWorkChanged, this, &CampaignManager::updateLongWork);
    connect(this, &CampaignManager::phoneContactsImportProgress, this, &CampaignManager::updateLongWork);
    connect(this, &CampaignManager::phoneContactsImportFinished, this, &CampaignManager::updateLongWork);
    connect(this, &CampaignManager::phoneContactsGroupImportProgress, this, &CampaignManager::updateLongWork);
    connect(this, &CampaignManager::phoneContactsGroupImportFinished, this, &CampaignManager::updateLongWork);
    // Turns the worker's stage into the text that listeners get. Any stage other than Preparing
    // and Reading is reported as "writing", so a new stage would need its own branch here.
    connect(&m_approvalWorker, &CampaignApprovalWorker::progress, this,
            [this](qint64 campaignId, CampaignFreeze::Stage stage, qint64 done, qint64 total) {
                const QString name = stage == CampaignFreeze::Stage::Preparing ? QStringLiteral("preparing")
                                     : stage == CampaignFreeze::Stage::Reading ? QStringLiteral("reading")
                                                                               : QStringLiteral("writing");
                emit approvalProgress(campaignId, name, done, total);
            });
    // The end of a worker approval. The error text goes only to the log, while approvalFinished is
    // emitted for success, failure and cancellation alike, so a listener that waits for it is
    // released in each case. dataChanged comes first, and only when the campaign was approved.
    connect(&m_approvalWorker, &CampaignApprovalWorker::finished, this,
            [this](qint64 campaignId, const CampaignFreeze::Outcome &outcome) {
                if (!outcome.error.isEmpty())
                    qWarning().noquote() << "[CampaignManager] approval failed:" << outcome.error;
                if (outcome.approved)
                    emit dataChanged();
                emit approvalFinished(campaignId, {{QStringLiteral("ok"), outcome.approved},
                                                   {QStringLiteral("campaign_id"), campaignId},
                                                   {QStringLiteral("queued"), outcome.queued},
                                                   {QStringLiteral("cancelled"), outcome.stopped}});
            });
}

// What is in flight at exit is repaired by the recovery of the next initialisation.
CampaignManager::~CampaignManager() = default;

// ---- context ----

bool CampaignManager::ensureInitialized()
{
    // Both tests are needed: the flag says that initialize() succeeded, and isOpen() catches a
    // connection that was closed since then. If either fails, the whole initialisation with its
    // recovery runs again.
    if (m_initialized && m_context.isOpen())
        return true;
    return initialize();
}

// Prepares the database and hands the campaigns found interrupted to the run. A failure returns
// false with the flag down, so the next ensureInitialized() tries again.
bool CampaignManager::initialize()
{
    // Dropped before the attempt, so that a failed repeat does not leave the manager looking ready
    // from an earlier success.
    m_initialized = false;
    QList<qint64> interrupted;
    QString notice;
    if (!CampaignRecovery::prepare(m_context, &interrupted, &notice))
        return false;
    // Set before the run is told and before any signal goes out: code reached from there that
    // calls ensureInitialized() then returns at once instead of starting the recovery a second
    // time.
    m_initialized = true;
    m_run.afterInitialize(interrupted);
    // An empty notice leaves an earlier one standing until the operator dismisses it. The notice
    // and the status text are both stored before the signals, so a listener that reads them back
    // sees the new values.
    if (!notice.isEmpty()) {
        m_recoveryNotice = notice;
        m_run.state().setStatusText(notice);
        emit stateChanged();
        emit interruptedCampaignsRecovered(notice);
    }
    return true;
}

// Clears only the stored notice; the status text that initialize() set from it is left alone. With
// no notice there is nothing to clear and no signal is sent.
void CampaignManager::dismissRecoveryNotice()
{
    if (m_recoveryNotice.isEmpty())
        return;
    m_recoveryNotice.clear();
    emit stateChanged();
}

// Moves the manager to another database, or to none when the connection given is invalid or
// closed. In the latter case the flag stays down and the status text says that the connection is
// temporarily off. stateChanged is emitted on each of these paths, dataChanged only when the new
// database was initialised.
void CampaignManager::replaceDatabase(QSqlDatabase connection)
{
    // An approval on the old file rolls back before the file goes.
    if (m_approvalWorker.isRunning()) {
        // cancel() only asks for the stop; wait() holds this call until the worker has ended, so
        // the steps below do not run beside it.
        m_approvalWorker.cancel();
        m_approvalWorker.wait();
    }
    // The run lets go of the database while the old connection is still set in the context; only
    // then is that connection replaced by an empty one.
    m_run.detachDatabase();
    m_context.setConnection(QSqlDatabase());
    m_initialized = false;
    if (connection.isValid() && connection.isOpen()) {
        m_context.setConnection(connection);
        // On success the text set next replaces any recovery notice that initialize() has just put
        // in the status; the notice itself remains in m_recoveryNotice.
        if (initialize()) {
            m_run.state().setStatusText(QStringLiteral("پایگاه\u200cداده مدیر کمپین با موفقیت جایگزین شد."));
            emit dataChanged();
        } else {
            m_run.state().setStatusText(
                QStringLiteral("اتصال پایگاه\u200cداده تغییر کرد، اما راه\u200cاندازی مدیر کمپین ناموفق بود."));
        }
    } else {
        m_run.state().setStatusText(QStringLiteral("اتصال پایگاه\u200cداده مدیر کمپین موقتاً قطع است."));
    }
    emit stateChanged();
}

// Passes the result through unchanged, so it can wrap a return value. A result with no "ok" field,
// or with one that is not a boolean, counts as a failure, since toBool() then gives false.
QJsonObject CampaignManager::emitOnSuccess(const QJsonObject &result)
{
    if (result.value(QStringLiteral("ok")).toBool())
        emit dataChanged();
    return result;
}

// ---- attached services ----

void CampaignManager::setAccountManager(QObject *manager)
{
    // The cast gives null both for a null argument and for an object of another type. The test
    // below separates them: null means detach and goes on, while a wrong object is refused and the
    // present registry stays attached.
    auto *registry = qobject_cast<AccountManager *>(manager);
    if (manager && !registry) {
        qWarning("[CampaignManager] setAccountManager rejected: object is not an AccountManager instance");
        return;
    }
    // The same registry again changes nothing; one that is gone is dropped whatever comes.
    if (m_senders ? manager && m_senders->registry() == manager : !manager)
        return;
    // The old registry's connections go before its senders do. Without this, attaching A, then B,
    // would leave A's delivery results and incoming messages still arriving here.
    for (const QMetaObject::Connection &connection : std::as_const(m_registryConnections))
        disconnect(connection);
    m_registryConnections.clear();
    m_senders.reset(registry ? new RegistrySenders(registry) : nullptr);
    // The run is given a plain pointer while m_senders keeps the ownership, so whenever m_senders
    // changes, this call has to follow. After a detach the run gets null.
    m_run.setSenders(m_senders.get());
    if (!registry)
        return;
    m_registryConnections = {// Queued: the outbox announces a result from inside its own bookkeeping.
                             connect(registry, &AccountManager::campaignPersonalDeliveryResult, &m_run.personalSends(),
                                     &CampaignPersonalSends::onPersonalDeliveryResult, Qt::QueuedConnection),
                             connect(registry, &AccountManager::personalIncomingMessageStored, &m_book,
                                     &CampaignContactBook::processIncomingPersonalMessage),
                             // A registry that goes away takes its accounts with it: nothing sends through it then.
                             connect(registry, &QObject::destroyed, this, [this] { setAccountManager(nullptr); })};
}

// Passes the phone import signals on as the registry's signals of the same names. Direct
// connections make them go out before the manager's own emit returns. These connections are not
// kept in m_registryConnections, so setAccountManager() does not undo them, and a second call for
// the same registry would deliver each signal twice; call it once per registry.
void CampaignManager::relayPhoneImports(AccountManager &registry)
{
    connect(this, &CampaignManager::phoneContactsImportProgress, &registry,
            &AccountManager::phoneContactsImportProgress, Qt::DirectConnection);
    connect(this, &CampaignManager::phoneContactsImportFinished, &registry,
            &AccountManager::phoneContactsImportFinished, Qt::DirectConnection);
    connect(this, &CampaignManager::phoneContactsPreviewReady, &registry, &AccountManager::phoneContactsPreviewReady,
            Qt::DirectConnection);
    connect(this, &CampaignManager::phoneContactsGroupImportProgress, &registry,
            &AccountManager::phoneContactsGroupImportProgress, Qt::DirectConnection);
    connect(this, &CampaignManager::phoneContactsGroupImportFinished, &registry,
            &AccountManager::phoneContactsGroupImportFinished, Qt::DirectConnection);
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
    // A campaign id below 1 or an unknown mode gets here without the database having been
    // initialised, so setDeliveryOptions() has to refuse both before it needs the database.
    return emitOnSuccess(m_connections.setDeliveryOptions(campaignId, connectionMode, frequencyCapDays));
}

QJsonObject CampaignManager::setCampaignConnectionEnabled(qlonglong campaignId, qlonglong accountId, bool enabled)
{
    // Only plausible ids are worth initialising the database for. With campaign id 0, for example,
    // the test fails at its first part and setEnabled() is left to give the refusal.
    if (campaignId >= 1 && accountId >= 1 && !ensureInitialized())
        return CampaignResult::failure(QStringLiteral("مدیر کمپین آماده نیست."));
    return emitOnSuccess(m_connections.setEnabled(campaignId, accountId, enabled));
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
    return emitOnSuccess(m_templates.save(templateId, name, body));
}

bool CampaignManager::deleteTemplate(qlonglong templateId)
{
    // The answer is a plain boolean, not a JSON result, so emitOnSuccess() does not fit and the
    // signal is sent here.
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
    // A text campaign is a rich one with empty media type, media path and caption, so both kinds
    // are created by the same code.
    return createRichCampaign(title, body, targetSegment, QString(), QString(), QString(), templateName);
}

// Returns the new campaign's id, or 0 when the database could not be made ready. Only an id above
// 0 counts as created and is announced.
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
    return emitOnSuccess(m_records.updateDraft(campaignId, title, body, targetSegment, templateName));
}

QJsonObject CampaignManager::updateCampaignDraftRich(qlonglong campaignId, const QString &title, const QString &body,
                                                     const QString &targetSegment, const QString &templateName,
                                                     const QString &mediaType, const QString &mediaPath,
                                                     const QString &caption)
{
    return emitOnSuccess(
        m_records.updateDraftRich(campaignId, title, body, targetSegment, templateName, mediaType, mediaPath, caption));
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
    // Reduces the result to its "ok" field, so the reason for a refusal is lost; callers that need
    // it use deleteCampaign().
    return deleteCampaign(campaignId).value(QStringLiteral("ok")).toBool();
}

QJsonObject CampaignManager::deleteCampaign(qlonglong campaignId)
{
    const QJsonObject result = m_deletion.deleteCampaign(campaignId);
    if (!result.value(QStringLiteral("ok")).toBool())
        return result;
    // Done only after the deletion succeeded, so a refused one leaves the run's knowledge of the
    // campaign untouched. It comes before dataChanged, so listeners that read back find a run that
    // has already dropped the campaign.
    m_run.forgetCampaign(campaignId);
    emit dataChanged();
    return result;
}

// ---- audience selection ----

QJsonObject CampaignManager::legacyBulkRefusal()
{
    return CampaignResult::failure(QStringLiteral("این عملیات قدیمی است؛ ابتدا یک کمپین را انتخاب کنید."));
}

namespace {
// The common frame of the audience changes: make the database ready, run the change, announce it
// if it succeeded. The call runs before this function returns, which is why the lambdas below may
// capture their arguments by reference. They would dangle if the call were ever stored or
// deferred.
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
    // Checked before changedAudience(), so ids below 1 are refused without initialising the
    // database.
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

QJsonObject CampaignManager::activatePhoneImportForCampaign(qlonglong campaignId, qlonglong accountId)
{
    // The imported contacts are read inside the lambda, hence only once the database is ready; if
    // it is not, the import is not consulted at all.
    return changedAudience(
        this, [&] { return m_audience.activateContacts(campaignId, m_phone.importedContacts(accountId), accountId); });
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
    // The approval part's preview does not include the run's chosen account, so it is added here,
    // and only to a successful preview. A failure goes back as it came.
    if (preview.value(QStringLiteral("ok")).toBool())
        preview.insert(QStringLiteral("account_id"), m_run.senderChoice().accountId());
    return preview;
}

// Approves within the call and returns when it is done, unlike startApproval(). While the worker
// is approving, the first test ends the condition, so the two ways do not run side by side.
bool CampaignManager::approveCampaign(qlonglong campaignId, bool confirmed, int expectedEligible)
{
    if (m_approvalWorker.isRunning() || !m_approval.approveCampaignFor(campaignId, confirmed, expectedEligible, false))
        return false;
    emit dataChanged();
    return true;
}

// Starts the approval on the worker. True means only that it began; the outcome arrives later with
// approvalFinished. The tests run in order, so the gate is asked only with no worker running and
// the database ready.
bool CampaignManager::startApproval(qlonglong campaignId, int expectedEligible)
{
    if (m_approvalWorker.isRunning() || !ensureInitialized() || !m_approval.approvalGate(campaignId, false))
        return false;
    // The worker gets the database's name instead of the connection, because Qt allows a
    // connection to be used only by the thread that created it.
    return m_approvalWorker.start(m_context.db.databaseName(), campaignId, expectedEligible, m_context.clock,
                                  WorkerConnection::checkpointBoundOf(m_context.db));
}

// ---- long work ----

QString CampaignManager::longWorkKind() const
{
    // The order of the tests is the order of precedence. If an approval and a phone import run
    // together, "approval" is reported, and "phone_import" takes its place once the approval ends.
    // An empty string means that none of the four is running.
    if (m_approvalWorker.isRunning())
        return QStringLiteral("approval");
    if (m_book.work().busy())
        return m_book.work().kind();
    if (m_phone.phoneImportRunning())
        return QStringLiteral("phone_import");
    if (m_phone.groupPhoneImportRunning())
        return QStringLiteral("group_phone_import");
    return {};
}

// Asks all the parts to stop, not just the one longWorkKind() names, since several may be busy at
// once. The kind is not looked up again here; that happens when their signals reach
// updateLongWork().
void CampaignManager::cancelLongWork()
{
    m_approvalWorker.cancel();
    m_book.work().cancel();
    m_phone.stopAll();
}

void CampaignManager::updateLongWork()
{
    const QString kind = longWorkKind();
    // Progress signals come here repeatedly during an import. Comparing with the last kind
    // announced makes a hundred progress steps of one phone import give a single longWorkChanged,
    // with another when the kind changes or becomes empty.
    if (kind == m_longWorkKind)
        return;
    m_longWorkKind = kind;
    emit longWorkChanged();
}

// ---- operator resolution ----

QJsonObject CampaignManager::resolveDeliveryIssue(qlonglong queueId, const QString &resolution)
{
    // The active campaign's id is passed only while the run is going; otherwise 0 stands for no
    // active campaign, so an id still held by a run that is not going has no effect on the
    // resolution.
    return emitOnSuccess(
        m_resolution.resolve(queueId, resolution, m_run.state().running() ? m_run.state().activeCampaignId() : 0));
}

// Puts failed deliveries up for another try. A queue id of 0 is let through and handed on as it
// is, while the campaign id must be at least 1. The run being stopped is not enough, because its
// last message may still be on its way; the test below therefore looks at sendInFlight as well.
QJsonObject CampaignManager::retryFailedCampaignDeliveries(qlonglong campaignId, qlonglong queueId)
{
    if (campaignId < 1 || queueId < 0)
        return CampaignResult::failure(QStringLiteral("شناسه کمپین یا صف نامعتبر است."));
    // Rows released now could be taken by the run at the same moment.
    if (m_run.state().running() || m_run.pump().send().sendInFlight)
        return CampaignResult::failure(QStringLiteral("تا پایان یا توقف امن کمپین جاری، تلاش مجدد آغاز نمی\u200cشود."));
    return emitOnSuccess(m_resolution.retryFailed(campaignId, queueId));
}
