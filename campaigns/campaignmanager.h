#pragma once

// - `CampaignManager` (QML singleton `Campaigns`) is a face that makes the parts on one context and
//   forwards its QML members to them: the context (`campaigncontext.cpp`: the main connection's handle,
//   the statement runner, stored times and the Jalali display text), the schema
//   (`campaignschema.cpp`: fourteen tables, chat-id repairs, the column migrations of older files,
//   twelve indexes), the start-up recovery (`campaignrecovery.cpp`), the audit writer
//   (`campaignaudit.cpp`), campaign records, deletion, templates and the sender accounts with the
//   delivery options of a draft. The face keeps the initialisation, the database swap, the attached
//   account registry and the change signals.
//
// - Changes of a campaign and their audit row are one transaction begun with "BEGIN IMMEDIATE";
//   when another process holds the lock past the busy time-out the result carries
//   `code: "database_busy"` beside its Persian text.

#include "accounts/campaignside.h"
#include "campaignapproval.h"
#include "campaignapprovalworker.h"
#include "campaignaudience.h"
#include "campaignaudienceimports.h"
#include "campaignconnections.h"
#include "campaigncontactbook.h"
#include "campaigncontactgroups.h"
#include "campaigncontacts.h"
#include "campaigncontext.h"
#include "campaigndeletion.h"
#include "campaigneligibility.h"
#include "campaigninsightpages.h"
#include "campaignmonitor.h"
#include "campaignoutcomes.h"
#include "campaignphoneimports.h"
#include "campaignrecords.h"
#include "campaignresolution.h"
#include "campaignroutes.h"
#include "campaignrun.h"
#include "campaignsenderpool.h"
#include "campaignsendpolicy.h"
#include "campaigntemplates.h"
#include "registrysenders.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSqlDatabase>
#include <functional>
#include <memory>

class Clock;

// The one back-end object of all campaign work, published as the QML singleton `Campaigns`: it
// makes the parts on one context and forwards its QML members to them, each in one line where it
// can; a part's header says what its answers promise. The send engine (run control, safety,
// schedules, the pump, the lanes and the outcomes, with the run state and its timers) is
// CampaignRun and its parts. This face itself holds the initialisation (schema and recovery), the database
// swap, the attached account registry as the run's senders (RegistrySenders) and the change
// signals its parts' signals are relayed to. User-interface thread only; log lines begin with
// "[CampaignManager]".
class CampaignManager : public QObject, public CampaignSide
{
    Q_OBJECT
    Q_INTERFACES(CampaignSide)
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(qlonglong activeCampaignId READ activeCampaignId NOTIFY stateChanged)
    // What the last initialisation found of campaigns a closed program left running; empty
    // when none was, or once the operator has read it.
    Q_PROPERTY(QString recoveryNotice READ recoveryNotice NOTIFY stateChanged)
    // The contact book's long work (a contacts file import, the deletion of every contact, an
    // audience's select-all or clear-all, an imported source's activation) while it runs on its
    // worker: its kind ("import", "delete", "activate", "deactivate", "activate_imported"), stage
    // ("reading", "writing", "undoing", "deleting", "selecting") and the rows done of the total;
    // the file's size for an import.
    Q_PROPERTY(bool contactWorkBusy READ contactWorkBusy NOTIFY contactWorkChanged)
    Q_PROPERTY(bool contactWorkCancelling READ contactWorkCancelling NOTIFY contactWorkChanged)
    Q_PROPERTY(QString contactWorkKind READ contactWorkKind NOTIFY contactWorkChanged)
    Q_PROPERTY(QString contactWorkStage READ contactWorkStage NOTIFY contactWorkChanged)
    Q_PROPERTY(double contactWorkDone READ contactWorkDone NOTIFY contactWorkChanged)
    Q_PROPERTY(double contactWorkTotal READ contactWorkTotal NOTIFY contactWorkChanged)
    Q_PROPERTY(double contactWorkBytes READ contactWorkBytes NOTIFY contactWorkChanged)
    // An approval started with startApproval is still running on its worker.
    Q_PROPERTY(bool approvalRunning READ approvalRunning NOTIFY approvalRunningChanged)
    // Some long work runs off the window's thread (an approval, the contact book's work, a phone
    // import): leaving the program asks first. Its kind: "approval", the contact work's kind,
    // "phone_import" or "group_phone_import"; empty when none runs.
    Q_PROPERTY(bool longWorkRunning READ longWorkRunning NOTIFY longWorkChanged)
    Q_PROPERTY(QString longWorkKind READ longWorkKind NOTIFY longWorkChanged)

public:
    // Runs no statement: the schema is made by initialize.
    explicit CampaignManager(QSqlDatabase connection, QObject *parent = nullptr);
    ~CampaignManager() override;

    // Time of the stored stamps (the system clock by default).
    void setClock(const Clock *clock) { m_context.clock = clock; }

    bool running() const override { return m_run.state().running(); }
    bool paused() const { return m_run.state().paused(); }
    QString status() const { return m_run.state().status(); }
    qlonglong activeCampaignId() const { return m_run.state().activeCampaignId(); }
    QString recoveryNotice() const { return m_recoveryNotice; }
    Q_INVOKABLE void dismissRecoveryNotice();

    // ---- context ----
    // True at once when initialised on an open handle; otherwise the answer of initialize.
    Q_INVOKABLE bool ensureInitialized();
    // Schema, recovery of interrupted work and the scheduler, in one transaction.
    bool initialize();
    bool isInitialized() const { return m_initialized; }
    // Handler of the database's replacement: an invalid handle before a restore, the new one
    // after it.
    void replaceDatabase(QSqlDatabase connection);

    // ---- attached services ----
    Q_INVOKABLE void setApi(QObject *apiObject) { m_run.senderChoice().setApi(apiObject); }
    Q_INVOKABLE void setAccountContext(qlonglong accountId) { m_run.control().setAccountContext(accountId); }
    Q_INVOKABLE void setAccountManager(QObject *manager);
    QObject *accountManager() const;

    // ---- connections and delivery options ----
    Q_INVOKABLE QJsonObject setCampaignDeliveryOptions(qlonglong campaignId, const QString &connectionMode,
                                                       int frequencyCapDays);
    Q_INVOKABLE QJsonObject setCampaignConnectionEnabled(qlonglong campaignId, qlonglong accountId, bool enabled);
    Q_INVOKABLE QJsonArray campaignConnections(qlonglong campaignId);

    // ---- templates ----
    Q_INVOKABLE QJsonArray templates() { return m_templates.list(); }
    Q_INVOKABLE QJsonObject saveTemplate(qlonglong templateId, const QString &name, const QString &body);
    Q_INVOKABLE bool deleteTemplate(qlonglong templateId);
    Q_INVOKABLE QString templatesJson();

    // ---- analytics, reports and insights (read only), CampaignInsightPages' ----
    Q_INVOKABLE QJsonArray campaignAnalytics(const QString &fromDate = QString(), const QString &toDate = QString())
    {
        return m_insights.campaignAnalytics(fromDate, toDate);
    }
    Q_INVOKABLE QString campaignAnalyticsJson(const QString &fromDate = QString(), const QString &toDate = QString())
    {
        return m_insights.campaignAnalyticsJson(fromDate, toDate);
    }
    Q_INVOKABLE QJsonObject campaignAnalyticsResult(const QString &fromDate = QString(),
                                                    const QString &toDate = QString())
    {
        return m_insights.campaignAnalyticsResult(fromDate, toDate);
    }
    Q_INVOKABLE bool exportCampaignReportsCsv(const QString &path, const QString &fromDate = QString(),
                                              const QString &toDate = QString())
    {
        return m_insights.exportCampaignReportsCsv(path, fromDate, toDate);
    }
    Q_INVOKABLE QJsonArray campaignAccountAnalytics(qlonglong campaignId)
    {
        return m_insights.campaignAccountAnalytics(campaignId);
    }
    Q_INVOKABLE QJsonObject campaignAccountAnalyticsResult(qlonglong campaignId)
    {
        return m_insights.campaignAccountAnalyticsResult(campaignId);
    }
    Q_INVOKABLE QJsonObject campaignAudienceStats(qlonglong campaignId)
    {
        return m_insights.campaignAudienceStats(campaignId);
    }
    Q_INVOKABLE QJsonObject campaignAudienceHealth(qlonglong campaignId)
    {
        return m_insights.campaignAudienceHealth(campaignId);
    }
    Q_INVOKABLE QJsonObject report(qlonglong campaignId) { return m_insights.report(campaignId); }
    Q_INVOKABLE QJsonObject campaignOptimizationInsights(qlonglong campaignId = 0)
    {
        return m_insights.campaignOptimizationInsights(campaignId);
    }
    Q_INVOKABLE QJsonObject campaignComparisonInsights(qlonglong primaryCampaignId, qlonglong comparisonCampaignId)
    {
        return m_insights.campaignComparisonInsights(primaryCampaignId, comparisonCampaignId);
    }
    Q_INVOKABLE QJsonObject campaignRoutingInsights(qlonglong campaignId = 0)
    {
        return m_insights.campaignRoutingInsights(campaignId);
    }
    Q_INVOKABLE QJsonObject campaignExecutionIntelligence(qlonglong campaignId = 0)
    {
        return m_insights.campaignExecutionIntelligence(campaignId);
    }

    // ---- records ----
    Q_INVOKABLE qlonglong createCampaign(const QString &title, const QString &body, const QString &targetSegment,
                                         const QString &templateName = QString());
    Q_INVOKABLE qlonglong createRichCampaign(const QString &title, const QString &body, const QString &targetSegment,
                                             const QString &mediaType, const QString &mediaPath, const QString &caption,
                                             const QString &templateName = QString());
    Q_INVOKABLE QJsonObject campaignDetails(qlonglong campaignId);
    Q_INVOKABLE QJsonObject updateCampaignDraft(qlonglong campaignId, const QString &title, const QString &body,
                                                const QString &targetSegment, const QString &templateName = QString());
    Q_INVOKABLE QJsonObject updateCampaignDraftRich(qlonglong campaignId, const QString &title, const QString &body,
                                                    const QString &targetSegment, const QString &templateName,
                                                    const QString &mediaType, const QString &mediaPath,
                                                    const QString &caption = QString());
    Q_INVOKABLE QJsonArray campaigns();
    Q_INVOKABLE QString campaignsJson();
    Q_INVOKABLE qlonglong cloneCampaign(qlonglong campaignId);

    // ---- deletion ----
    Q_INVOKABLE bool deleteDraft(qlonglong campaignId);
    Q_INVOKABLE QJsonObject deleteCampaign(qlonglong campaignId);

    // ---- phone imports, CampaignPhoneImports', off this thread ----
    Q_INVOKABLE QJsonObject importPhoneContactsFromFile(
        const QString &path, qlonglong accountId, const QString &segment = QStringLiteral("phone-rubika")) override
    {
        return m_phone.importPhoneContactsFromFile(path, accountId, segment);
    }
    Q_INVOKABLE QJsonObject importPhoneNumbersToGroup(const QString &path, qlonglong groupId,
                                                      qlonglong accountId = 0) override
    {
        return m_phone.importPhoneNumbersToGroup(path, groupId, accountId);
    }
    Q_INVOKABLE QJsonObject cancelPhoneContactsImport() { return m_phone.cancelPhoneContactsImport(); }
    Q_INVOKABLE QJsonObject previewPhoneContactsFile(const QString &path, qlonglong accountId)
    {
        return m_phone.previewPhoneContactsFile(path, accountId);
    }
    Q_INVOKABLE bool previewPhoneContactsFileAsync(const QString &path, qlonglong accountId) override
    {
        return m_phone.previewPhoneContactsFileAsync(path, accountId);
    }
    void relayPhoneImports(AccountManager &registry) override;

    // ---- contact book: contacts, CSV files, groups, lists, audience imports; CampaignContactBook's ----
    Q_INVOKABLE QJsonObject addContact(const QString &name, const QString &phone, const QString &chatId,
                                       const QString &segment, const QString &tags)
    {
        return m_book.addContact(name, phone, chatId, segment, tags);
    }
    Q_INVOKABLE QJsonObject addContactFromSource(const QString &name, const QString &phone, const QString &chatId,
                                                 const QString &segment, const QString &tags, const QString &sourceKey)
    {
        return m_book.addContactFromSource(name, phone, chatId, segment, tags, sourceKey);
    }
    Q_INVOKABLE bool deleteContactPermanently(qlonglong contactId)
    {
        return m_book.deleteContactPermanently(contactId);
    }
    Q_INVOKABLE QJsonObject deleteAllContactsPermanently() { return m_book.deleteAllContactsPermanently(); }
    Q_INVOKABLE QJsonObject setContactCampaignEnabled(qlonglong contactId, bool enabled)
    {
        return m_book.setContactCampaignEnabled(contactId, enabled);
    }
    Q_INVOKABLE bool unsubscribeContact(qlonglong contactId,
                                        const QString &reason = QStringLiteral("درخواست لغو دریافت"))
    {
        return m_book.unsubscribeContact(contactId, reason);
    }
    Q_INVOKABLE QJsonObject importCsv(const QString &path) { return m_book.importCsv(path); }
    Q_INVOKABLE QJsonObject startContactsCsvImport(const QString &path, bool allowLarge = false)
    {
        return m_book.startContactsCsvImport(path, allowLarge);
    }
    Q_INVOKABLE QJsonObject startDeleteAllContacts() { return m_book.startDeleteAllContacts(); }
    Q_INVOKABLE void cancelContactWork() { m_book.work().cancel(); }
    bool contactWorkBusy() const { return m_book.work().busy(); }
    bool contactWorkCancelling() const { return m_book.work().cancelling(); }
    QString contactWorkKind() const { return m_book.work().kind(); }
    QString contactWorkStage() const { return m_book.work().stage(); }
    double contactWorkDone() const { return double(m_book.work().done()); }
    double contactWorkTotal() const { return double(m_book.work().total()); }
    double contactWorkBytes() const { return double(m_book.work().bytes()); }
    Q_INVOKABLE bool exportContactsCsv(const QString &path) { return m_book.exportContactsCsv(path); }
    Q_INVOKABLE bool exportSuppressionCsv(const QString &path) { return m_book.exportSuppressionCsv(path); }
    Q_INVOKABLE QJsonObject createContactGroup(const QString &name, const QString &description = QString(),
                                               const QString &tags = QString())
    {
        return m_book.createContactGroup(name, description, tags);
    }
    Q_INVOKABLE QJsonObject updateContactGroup(qlonglong groupId, const QString &name, const QString &description,
                                               const QString &tags)
    {
        return m_book.updateContactGroup(groupId, name, description, tags);
    }
    Q_INVOKABLE QJsonObject deleteContactGroup(qlonglong groupId) { return m_book.deleteContactGroup(groupId); }
    Q_INVOKABLE QJsonObject addContactsToGroup(qlonglong groupId, const QVariantList &contactIds)
    {
        return m_book.addContactsToGroup(groupId, contactIds);
    }
    Q_INVOKABLE QJsonObject removeContactsFromGroup(qlonglong groupId, const QVariantList &contactIds)
    {
        return m_book.removeContactsFromGroup(groupId, contactIds);
    }
    Q_INVOKABLE QJsonObject addAllContactsToGroup(qlonglong groupId, const QString &filter = QString(),
                                                  qlonglong sourceGroupId = 0)
    {
        return m_book.addAllContactsToGroup(groupId, filter, sourceGroupId);
    }
    Q_INVOKABLE QJsonArray contacts(const QString &filter = QString()) { return m_book.contacts(filter); }
    Q_INVOKABLE QString contactsJson(const QString &filter = QString()) { return m_book.contactsJson(filter); }
    Q_INVOKABLE QString contactsPageJson(const QString &filter, int offset, int limit, qlonglong campaignId = 0)
    {
        return m_book.contactsPageJson(filter, offset, limit, campaignId);
    }
    Q_INVOKABLE QString contactsPageAdvancedJson(const QString &filter, const QString &mode, int offset, int limit,
                                                 qlonglong campaignId = 0)
    {
        return m_book.contactsPageAdvancedJson(filter, mode, offset, limit, campaignId);
    }
    Q_INVOKABLE QJsonArray contactIdsForSelection(const QString &filter = QString(),
                                                  const QString &mode = QStringLiteral("all"), qlonglong campaignId = 0)
    {
        return m_book.contactIdsForSelection(filter, mode, campaignId);
    }
    Q_INVOKABLE QString contactGroupsPageJson(const QString &filter = QString(), qlonglong campaignId = 0)
    {
        return m_book.contactGroupsPageJson(filter, campaignId);
    }
    Q_INVOKABLE void requestContactsPageAdvanced(const QString &filter, const QString &mode, int offset, int limit,
                                                 qlonglong campaignId, int requestId)
    {
        m_book.requestContactsPageAdvanced(filter, mode, offset, limit, campaignId, requestId);
    }
    Q_INVOKABLE void requestContactGroupsPage(const QString &filter, qlonglong campaignId, int requestId)
    {
        m_book.requestContactGroupsPage(filter, campaignId, requestId);
    }
    Q_INVOKABLE QJsonObject importConnectedPersonalAudience(qlonglong accountId = 0,
                                                            const QString &segment = QStringLiteral("connected"))
    {
        return m_book.importConnectedPersonalAudience(accountId, segment);
    }
    Q_INVOKABLE QJsonObject importManagedGroupMembers(const QString &groupChatId,
                                                      const QString &segment = QStringLiteral("imported"),
                                                      const QString &source = QStringLiteral("managed_group"),
                                                      qlonglong accountId = 0)
    {
        return m_book.importManagedGroupMembers(groupChatId, segment, source, accountId);
    }
    Q_INVOKABLE QJsonArray managedGroupSources() { return m_imports.managedGroupSources(); }
    Q_INVOKABLE QJsonObject activateImportedAudience(const QString &source = QString(),
                                                     const QString &segment = QString(), qlonglong accountId = 0)
    {
        return m_book.activateImportedAudience(source, segment, accountId);
    }
    // The same on the contact book's worker: {ok, started}, then
    // contactWorkFinished("activate_imported", the answer above, or cancelled with nothing changed).
    Q_INVOKABLE QJsonObject requestActivateImportedAudience(const QString &source = QString(),
                                                            const QString &segment = QString(), qlonglong accountId = 0)
    {
        return m_book.startActivateImported(source, segment, accountId);
    }

    // An update the bot engine observed (before its own filters), for the unsubscribe words.
    Q_INVOKABLE bool processIncomingUpdate(const QJsonObject &update) { return m_book.processIncomingUpdate(update); }

    // ---- audience ----
    Q_INVOKABLE QJsonObject ensureCampaignAudience(qlonglong campaignId)
    {
        return m_approval.ensureCampaignAudience(campaignId);
    }
    Q_INVOKABLE QJsonObject setCampaignContactEnabled(qlonglong campaignId, qlonglong contactId, bool enabled);
    Q_INVOKABLE QJsonObject activateContactGroupForCampaign(qlonglong campaignId, qlonglong groupId);
    Q_INVOKABLE QJsonObject deactivateContactGroupForCampaign(qlonglong campaignId, qlonglong groupId);
    Q_INVOKABLE QJsonObject activateAudienceSourceForCampaign(qlonglong campaignId, const QString &source = QString(),
                                                              const QString &segment = QString(),
                                                              qlonglong accountId = 0);
    // Selects for the campaign the contacts the account's last completed phone import wrote
    // (matched numbers, new or already in the book), as a source activation with that account
    // selects a source: {ok, campaign_id, changed, in_source, chosen, suppressed, unreachable}.
    Q_INVOKABLE QJsonObject activatePhoneImportForCampaign(qlonglong campaignId, qlonglong accountId);
    Q_INVOKABLE QJsonObject startBulkActivateCampaignAudience(qlonglong campaignId);
    // The same on the contact book's worker with progress and cancel: {ok, started}, then
    // contactWorkFinished("activate", the answer above, or {ok false, cancelled} with nothing kept).
    Q_INVOKABLE QJsonObject requestBulkActivateCampaignAudience(qlonglong campaignId)
    {
        return m_book.startActivateAudience(campaignId);
    }
    Q_INVOKABLE QJsonObject startBulkDeactivateCampaignAudience(qlonglong campaignId);
    // The same on the contact book's worker: {ok, started}, then contactWorkFinished("deactivate",
    // the answer above with campaign_id, or {ok false, cancelled} with the audience as it was).
    Q_INVOKABLE QJsonObject requestBulkDeactivateCampaignAudience(qlonglong campaignId)
    {
        return m_book.startDeactivateAudience(campaignId);
    }
    // The former campaign-independent switches; they change nothing and say so.
    Q_INVOKABLE QJsonObject startBulkActivateContacts() { return legacyBulkRefusal(); }
    Q_INVOKABLE QJsonObject startBulkDeactivateContacts() { return legacyBulkRefusal(); }

    // ---- preview, preflight and approval ----
    // The preview as CampaignApproval gives it, with the account context as account_id.
    Q_INVOKABLE QJsonObject previewCampaign(qlonglong campaignId);
    Q_INVOKABLE QJsonObject campaignPreflight(qlonglong campaignId)
    {
        return m_approval.preflightFor(campaignId, false);
    }
    // The approval on this thread, for callers that wait for it; refused while an approval
    // started with startApproval runs.
    Q_INVOKABLE bool approveCampaign(qlonglong campaignId, bool confirmed, int expectedEligible = -1);
    // The same approval on a worker with a connection of its own, as one IMMEDIATE transaction
    // there: true when it started (approvalProgress then reports it and approvalFinished ends
    // it), false when it was refused at once (another approval runs, or the campaign's checks
    // did not pass), which is the answer false of approveCampaign.
    Q_INVOKABLE bool startApproval(qlonglong campaignId, int expectedEligible = -1);
    // Stops the running approval; it rolls back whole and approvalFinished says so.
    Q_INVOKABLE void cancelApproval() { m_approvalWorker.cancel(); }
    bool approvalRunning() const { return m_approvalWorker.isRunning(); }
    bool longWorkRunning() const { return !longWorkKind().isEmpty(); }
    QString longWorkKind() const;
    // Stops every long work as the program leaves: each rolls back what it had not committed
    // whole (or keeps only whole chunks) and says so through its own finished signal;
    // longWorkChanged follows once the last has stopped.
    Q_INVOKABLE void cancelLongWork();
    CampaignApprovalWorker &approvalWorker() { return m_approvalWorker; }

    // ---- run control, safety, scheduling and series: CampaignRun's ----
    Q_INVOKABLE bool startCampaign(qlonglong campaignId, int pacingMilliseconds = 5000)
    {
        return m_run.control().startCampaign(campaignId, pacingMilliseconds);
    }
    Q_INVOKABLE void pause() { m_run.control().pause(); }
    Q_INVOKABLE QJsonObject pauseCampaign(qlonglong campaignId) { return m_run.control().pauseCampaign(campaignId); }
    Q_INVOKABLE void resume() { m_run.control().resume(); }
    Q_INVOKABLE bool resumeCampaign(qlonglong campaignId) { return m_run.control().resumeCampaign(campaignId); }
    Q_INVOKABLE void emergencyStop() { m_run.control().emergencyStop(); }
    Q_INVOKABLE QJsonObject emergencyStopCampaign(qlonglong campaignId)
    {
        return m_run.control().emergencyStopCampaign(campaignId);
    }
    Q_INVOKABLE QJsonObject campaignSafetySnapshot(qlonglong campaignId)
    {
        return m_run.safety().campaignSafetySnapshot(campaignId);
    }
    Q_INVOKABLE bool enforceCampaignSafety(qlonglong campaignId, bool operatorRequested = false)
    {
        return m_run.safety().enforceCampaignSafety(campaignId, operatorRequested);
    }
    Q_INVOKABLE bool scheduleCampaign(qlonglong campaignId, const QString &isoDateTime)
    {
        return m_run.scheduler().scheduleCampaign(campaignId, isoDateTime);
    }
    Q_INVOKABLE bool cancelScheduledCampaign(qlonglong campaignId)
    {
        return m_run.scheduler().cancelScheduledCampaign(campaignId);
    }
    Q_INVOKABLE bool startScheduledCampaignNow(qlonglong campaignId)
    {
        return m_run.scheduler().startScheduledCampaignNow(campaignId);
    }
    Q_INVOKABLE bool scheduleRecurringCampaign(qlonglong campaignId, const QString &isoDateTime,
                                               const QString &recurrenceType, int interval = 1,
                                               const QString &daysOfWeek = QString(),
                                               const QString &recurrenceEndIso = QString())
    {
        return m_run.scheduler().scheduleRecurringCampaign(campaignId, isoDateTime, recurrenceType, interval,
                                                           daysOfWeek, recurrenceEndIso);
    }
    Q_INVOKABLE bool cancelRecurringCampaign(qlonglong campaignId)
    {
        return m_run.scheduler().cancelRecurringCampaign(campaignId);
    }

    // ---- the campaign page's monitor (read only): CampaignMonitor's ----
    Q_INVOKABLE QJsonObject runtimeDashboard(qlonglong campaignId = 0)
    {
        return m_monitor.runtimeDashboard(campaignId);
    }
    Q_INVOKABLE QString runtimeDashboardJson(qlonglong campaignId = 0)
    {
        return m_monitor.runtimeDashboardJson(campaignId);
    }
    Q_INVOKABLE QJsonArray campaignQueue(qlonglong campaignId) { return m_monitor.campaignQueue(campaignId); }
    Q_INVOKABLE QJsonObject campaignQueuePage(qlonglong campaignId, int offset = 0, int limit = 100,
                                              bool issuesOnly = false)
    {
        return m_monitor.campaignQueuePage(campaignId, offset, limit, issuesOnly);
    }
    Q_INVOKABLE QJsonObject campaignQueueStatusCounts(qlonglong campaignId)
    {
        return m_monitor.campaignQueueStatusCounts(campaignId);
    }
    Q_INVOKABLE QJsonArray campaignDeliveryIssues(qlonglong campaignId)
    {
        return m_monitor.campaignDeliveryIssues(campaignId);
    }
    Q_INVOKABLE QJsonArray deliveryAttempts(qlonglong queueId) { return m_monitor.deliveryAttempts(queueId); }
    Q_INVOKABLE QJsonObject campaignAuditExplorer(qlonglong campaignId, const QString &search = QString(),
                                                  const QString &action = QString(), const QString &fromIso = QString(),
                                                  const QString &toIso = QString(), int offset = 0, int limit = 100)
    {
        return m_monitor.campaignAuditExplorer(campaignId, search, action, fromIso, toIso, offset, limit);
    }
    Q_INVOKABLE QJsonObject campaignSchedulerSnapshot() { return m_monitor.campaignSchedulerSnapshot(); }
    Q_INVOKABLE QJsonObject campaignRecoverySnapshot(qlonglong campaignId = 0)
    {
        return m_monitor.campaignRecoverySnapshot(campaignId);
    }

    // ---- the parts C++ callers use directly ----
    const CampaignContext &context() const { return m_context; }
    const CampaignSenderPool &senderPool() const { return m_pool; }
    CampaignRun &run() { return m_run; }
    const CampaignRun &run() const { return m_run; }
    CampaignContactBook &contactBook() { return m_book; }
    const CampaignPhoneImports &phoneImports() const { return m_phone; }

    // ---- operator resolution ----
    // The operator's finding on a failed or uncertain row: "delivered" or
    // "confirm_not_delivered" (which releases the row to be sent again and pauses its campaign).
    Q_INVOKABLE QJsonObject resolveDeliveryIssue(qlonglong queueId, const QString &resolution);
    // Puts the definite failures of a finished or paused campaign back into the queue (one row,
    // or all with queueId 0); uncertain rows never. The rows go out when the campaign runs again.
    Q_INVOKABLE QJsonObject retryFailedCampaignDeliveries(qlonglong campaignId, qlonglong queueId = 0);

signals:
    void stateChanged();
    void dataChanged();
    void contactsPageAdvancedFinished(int requestId, const QString &json);
    void contactGroupsPageFinished(int requestId, const QString &json);
    void contactWorkChanged();
    // Once per started contact work: the answer of importCsv or deleteAllContactsPermanently,
    // or {ok false, cancelled true, error} with what a cancel kept.
    void contactWorkFinished(const QString &kind, const QJsonObject &result);
    void phoneContactsImportProgress(qlonglong accountId, int total, int processed, int matched, int added, int updated,
                                     int duplicates, int unmatched, int failed);
    void phoneContactsImportFinished(qlonglong accountId, bool ok, const QString &message, int imported, int skipped);
    void phoneContactsPreviewReady(qlonglong accountId, const QString &path, const QJsonObject &preview);
    void phoneContactsGroupImportProgress(qlonglong accountId, qlonglong groupId, int total, int processed, int matched,
                                          int added, int updated, int duplicates, int unmatched, int rejected);
    void phoneContactsGroupImportFinished(qlonglong accountId, qlonglong groupId, bool ok, const QString &message,
                                          int matched, int added, int updated, int duplicates, int unmatched,
                                          int rejected);
    void toast(const QString &message, const QString &kind);
    // Now and then while an approval runs: stage "preparing" (contacts whose phones are read
    // once and kept), "reading" (the selected contacts) or "writing" (the queue rows), with
    // done of total in it.
    void approvalProgress(qlonglong campaignId, const QString &stage, qint64 done, qint64 total);
    // The end of an approval started with startApproval: {ok, campaign_id, queued, cancelled};
    // ok as approveCampaign would have answered, queued the rows written (0 unless ok),
    // cancelled when a cancel stopped it (nothing of it was then kept).
    void approvalFinished(qlonglong campaignId, const QJsonObject &result);
    void approvalRunningChanged();
    void longWorkChanged();
    // Campaigns a closed program left running were paused by the initialisation.
    void interruptedCampaignsRecovered(const QString &message);

public slots:
    // An incoming message the personal inbox stored, in any conversation; the account plays
    // no part. True when it suppressed a contact.
    bool processIncomingPersonalMessage(qlonglong accountId, const QString &chatId, const QString &senderId,
                                        const QString &messageId, const QString &text)
    {
        return m_book.processIncomingPersonalMessage(accountId, chatId, senderId, messageId, text);
    }

private:
    // Emits longWorkChanged when the kind of long work has changed.
    void updateLongWork();

    QString m_recoveryNotice;
    QString m_longWorkKind;
    // Emits dataChanged when the answer says ok, and hands the answer on.
    QJsonObject emitOnSuccess(const QJsonObject &result);
    static QJsonObject legacyBulkRefusal();

    CampaignContext m_context;
    // What the parts call to make the schema ready when it is not.
    const std::function<bool()> m_ready = [this] { return ensureInitialized(); };
    CampaignTemplates m_templates{m_context};
    CampaignRecords m_records{m_context, m_templates};
    CampaignDeletion m_deletion{m_context};
    CampaignConnections m_connections{m_context};
    CampaignSendPolicy m_sendPolicy{m_context};
    CampaignSenderPool m_pool{m_context, m_sendPolicy};
    CampaignRoutes m_routes{m_context};
    CampaignOutcomes m_outcomes{m_context};
    CampaignAudience m_audience{m_context, m_sendPolicy};
    CampaignEligibility m_eligibility{m_context};
    CampaignApproval m_approval{m_context, m_records, m_eligibility, m_pool, m_ready};
    CampaignContacts m_contacts{m_context};
    CampaignResolution m_resolution{m_context};
    CampaignContactGroups m_groups{m_context};
    CampaignAudienceImports m_imports{m_context};
    CampaignInsightPages m_insights{m_context, m_pool};
    CampaignRun m_run{m_context, {m_sendPolicy, m_pool, m_routes, m_outcomes, m_approval, m_deletion}, m_ready};
    CampaignMonitor m_monitor{m_context, m_pool, m_run};
    CampaignContactBook m_book{m_context, {m_contacts, m_groups, m_imports, m_approval, m_run}, m_ready};
    CampaignPhoneImports m_phone{m_context, {m_sendPolicy, m_book}, m_ready};
    CampaignApprovalWorker m_approvalWorker;

    // The attached account registry as the senders, and what setAccountManager connected to it.
    std::unique_ptr<RegistrySenders> m_senders;
    QList<QMetaObject::Connection> m_registryConnections;

    bool m_initialized = false;
};
