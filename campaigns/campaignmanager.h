#pragma once

#include "accounts/campaignside.h"
#include "campaignaccountstates.h"
#include "campaignapproval.h"
#include "campaignaudience.h"
#include "campaignaudienceimports.h"
#include "campaignconnections.h"
#include "campaigncontactbook.h"
#include "campaigncontactgroups.h"
#include "campaigncontacts.h"
#include "campaigndeletion.h"
#include "campaigndeliverystate.h"
#include "campaigneligibility.h"
#include "campaignframe.h"
#include "campaigninsightpages.h"
#include "campaignmeasures.h"
#include "campaignmonitor.h"
#include "campaignoutcomes.h"
#include "campaignphone.h"
#include "campaignphoneimports.h"
#include "campaignrecords.h"
#include "campaignresolution.h"
#include "campaignroutes.h"
#include "campaignrun.h"
#include "campaignsenderchoice.h"
#include "campaignsenderpool.h"
#include "campaignsendpolicy.h"
#include "campaigntemplates.h"
#include "database/result.h"
#include "registrysenders.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSqlDatabase>
#include <QTimer>
#include <functional>
#include <memory>

class Clock;

// The one back-end object of all campaign work, published as the QML singleton `Campaigns`: it
// makes the parts on one frame and forwards its QML members to them, each in one line where it
// can. What is where (each part's header says more):
//   campaignrun.h          the send engine: run control, safety, schedules and series, the
//                          sequential pump and its sender choice, the lanes and their dispatch,
//                          the bot and personal outcomes, with the run state and its five timers
//   campaigncontactbook.h  contacts, groups, CSV files, lists, audience imports, unsubscribe
//   campaignmonitor.h      the status board, queue reads, audit trail and snapshots
//   campaigninsightpages.h analytics, report and insight answers
//   campaignapproval.h     preview, preflight and approval; campaignaudience.h the selection
//   campaignrecords.h, campaigndeletion.h, campaigntemplates.h, campaignconnections.h: drafts
//   campaignresolution.h   the operator's findings on failed and uncertain rows, retries
//   phoneimports.cpp, phonegroupimport.cpp  the phone-file imports run here, off this thread
// This face itself holds the initialisation (schema and recovery, CampaignRecovery::prepare),
// the database swap, the attached account registry as the run's senders (RegistrySenders) and
// the change signals its parts' signals are relayed to. User-interface thread only; log lines
// begin with "[CampaignManager]".
class CampaignManager : public QObject, public CampaignSide
{
    Q_OBJECT
    Q_INTERFACES(CampaignSide)
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(qlonglong activeCampaignId READ activeCampaignId NOTIFY stateChanged)

public:
    // Runs no statement: the schema is made by initialize.
    explicit CampaignManager(QSqlDatabase connection, QObject *parent = nullptr);
    ~CampaignManager() override;

    // Time of the stored stamps (the system clock by default).
    void setClock(const Clock *clock) { m_frame.clock = clock; }

    bool running() const override { return m_run.running(); }
    bool paused() const { return m_run.paused(); }
    QString status() const { return m_run.status(); }
    qlonglong activeCampaignId() const { return m_run.activeCampaignId(); }

    // ---- frame ----
    // True at once when initialised on an open handle; otherwise the answer of initialize.
    Q_INVOKABLE bool ensureInitialized();
    // Schema, recovery of interrupted work and the scheduler, in one transaction.
    bool initialize();
    bool isInitialized() const { return m_initialized; }
    // Handler of the database's replacement: an invalid handle before a restore, the new one
    // after it.
    void replaceDatabase(QSqlDatabase connection);
    bool execSql(const QString &sql, const QVariantList &values = {}, qint64 *insertId = nullptr) const
    {
        return m_frame.exec(sql, values, insertId);
    }
    void setStatusText(const QString &text) { m_run.setStatusText(text); }
    bool writeAudit(qlonglong campaignId, qlonglong contactId, const QString &action, const QString &detail);

    // ---- attached services ----
    Q_INVOKABLE void setApi(QObject *apiObject) { m_run.setApi(apiObject); }
    Q_INVOKABLE void setAccountContext(qlonglong accountId) { m_run.setAccountContext(accountId); }
    Q_INVOKABLE void setAccountManager(QObject *manager);
    QObject *api() const { return m_run.api(); }
    QObject *accountManager() const;
    qlonglong accountContext() const { return m_run.accountContext(); }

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
    static QString renderCampaignMessage(const QString &text, const QString &name)
    {
        return ::renderCampaignMessage(text, name);
    }

    // ---- analytics, reports and insights (read only) ----
    // One row per campaign created in a range of the operator's local days (yyyy-MM-dd, either
    // end open), newest first; empty for an invalid range or a failed read, which is logged.
    Q_INVOKABLE QJsonArray campaignAnalytics(const QString &fromDate = QString(), const QString &toDate = QString())
    {
        return m_insights.campaignAnalytics(fromDate, toDate);
    }
    Q_INVOKABLE QString campaignAnalyticsJson(const QString &fromDate = QString(), const QString &toDate = QString())
    {
        return m_insights.campaignAnalyticsJson(fromDate, toDate);
    }
    // The same rows for C++ callers, with the failure kept apart from "no campaign".
    Result<QJsonArray> campaignAnalyticsRows(const QString &fromDate, const QString &toDate) const
    {
        return m_insights.campaignAnalyticsRows(fromDate, toDate);
    }
    // The same for a page that must tell a failure from no campaign: {ok, rows} or {ok:false, error}.
    Q_INVOKABLE QJsonObject campaignAnalyticsResult(const QString &fromDate = QString(),
                                                    const QString &toDate = QString())
    {
        return m_insights.campaignAnalyticsResult(fromDate, toDate);
    }
    // True only when the whole file is in place.
    Q_INVOKABLE bool exportCampaignReportsCsv(const QString &path, const QString &fromDate = QString(),
                                              const QString &toDate = QString())
    {
        return m_insights.exportCampaignReportsCsv(path, fromDate, toDate);
    }
    Q_INVOKABLE QJsonArray campaignAccountAnalytics(qlonglong campaignId)
    {
        return m_insights.campaignAccountAnalytics(campaignId);
    }
    // {ok, rows} or {ok:false, error}.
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
    static QString toJalaliText(const QString &iso) { return CampaignTime::toJalaliText(iso); }

    // ---- deletion ----
    Q_INVOKABLE bool deleteDraft(qlonglong campaignId);
    Q_INVOKABLE QJsonObject deleteCampaign(qlonglong campaignId);
    // Without rules or audit row; for taking back an occurrence the manager made itself.
    bool deleteCampaignCascade(qlonglong campaignId) { return m_deletion.deleteCascade(campaignId); }

    // ---- phone imports ----
    // Starts the import of a phone file into the contacts, matched against the account's
    // synced address book: {ok, started, total 0, segment, source}, then progress signals and
    // exactly one phoneContactsImportFinished.
    Q_INVOKABLE QJsonObject importPhoneContactsFromFile(
        const QString &path, qlonglong accountId, const QString &segment = QStringLiteral("phone-rubika")) override
    {
        return m_phone.importPhoneContactsFromFile(path, accountId, segment);
    }
    // The same into one contact group, answered by phoneContactsGroupImportFinished.
    Q_INVOKABLE QJsonObject importPhoneNumbersToGroup(const QString &path, qlonglong groupId,
                                                      qlonglong accountId = 0) override
    {
        return m_phone.importPhoneNumbersToGroup(path, groupId, accountId);
    }
    // Stops the contacts import between chunks; what it committed stays.
    Q_INVOKABLE QJsonObject cancelPhoneContactsImport() { return m_phone.cancelPhoneContactsImport(); }
    // What an import would find, without writing anything.
    Q_INVOKABLE QJsonObject previewPhoneContactsFile(const QString &path, qlonglong accountId)
    {
        return m_phone.previewPhoneContactsFile(path, accountId);
    }
    // The same off this thread; true when started, the answer comes by phoneContactsPreviewReady.
    Q_INVOKABLE bool previewPhoneContactsFileAsync(const QString &path, qlonglong accountId) override
    {
        return m_phone.previewPhoneContactsFileAsync(path, accountId);
    }
    // The imports' signals, passed on as the account registry's own.
    void relayPhoneImports(AccountManager &registry) override;
    bool phoneImportRunning() const { return m_phone.phoneImportRunning(); }
    bool groupPhoneImportRunning() const { return m_phone.groupPhoneImportRunning(); }
    // ---- contact book ----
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
    // The contact and everything that hangs off it; refused while one of its rows is still to
    // be sent in an active campaign or is the send in flight.
    Q_INVOKABLE bool deleteContactPermanently(qlonglong contactId)
    {
        return m_book.deleteContactPermanently(contactId);
    }
    Q_INVOKABLE QJsonObject deleteAllContactsPermanently() { return m_book.deleteAllContactsPermanently(); }
    Q_INVOKABLE QJsonObject setContactCampaignEnabled(qlonglong contactId, bool enabled)
    {
        return m_book.setContactCampaignEnabled(contactId, enabled);
    }
    // Puts the contact on the suppression list for good.
    Q_INVOKABLE bool unsubscribeContact(qlonglong contactId,
                                        const QString &reason = QStringLiteral("درخواست لغو دریافت"))
    {
        return m_book.unsubscribeContact(contactId, reason);
    }
    // Validates, then creates the contact or merges it into the one with its phone or chat id.
    QJsonObject upsertContact(const QString &name, const QString &phone, const QString &chatId, const QString &segment,
                              const QString &tags, const QString &sourceKey)
    {
        return m_book.upsertContact(name, phone, chatId, segment, tags, sourceKey);
    }
    // The same inside the caller's open transaction, for imports that commit in chunks; emits
    // nothing. *databaseFault as CampaignContacts::upsertInOpenTransaction.
    QJsonObject upsertContactInOpenTransaction(const CampaignContacts::Fields &fields, const QString &now,
                                               bool *databaseFault = nullptr)
    {
        return m_contacts.upsertInOpenTransaction(fields, now, databaseFault);
    }
    qlonglong findContactByChatId(const QString &chatId) const { return m_contacts.findByChatId(chatId); }
    // While set, the contact writes emit no change signal of their own; the import emits once.
    bool bulkImportActive() const { return m_book.bulkImportActive(); }
    void setBulkImportActive(bool active) { m_book.setBulkImportActive(active); }
    static QString normalizePhoneLoose(const QString &phone) { return CampaignPhone::normalizePhoneLoose(phone); }
    static QString normalizeCampaignPhone(const QString &phone) { return CampaignPhone::normalizeCampaignPhone(phone); }
    static QString phoneMatchKey(const QString &phone) { return CampaignPhone::phoneMatchKey(phone); }

    // ---- contacts CSV ----
    // Every data row through the contact book's rules, committed in chunks: {ok, added, updated,
    // rejected, failed}; rejected counts every row that did not become a contact, failed those
    // of them that a database failure lost (with its text as last_error).
    Q_INVOKABLE QJsonObject importCsv(const QString &path) { return m_book.importCsv(path); }
    // True only when every line is in the file; a failure leaves an existing file as it was.
    Q_INVOKABLE bool exportContactsCsv(const QString &path) { return m_book.exportContactsCsv(path); }
    Q_INVOKABLE bool exportSuppressionCsv(const QString &path) { return m_book.exportSuppressionCsv(path); }

    // ---- contact groups ----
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
    // Refused while a member is enabled in the audience of a running, paused or scheduled
    // campaign; the contacts stay.
    Q_INVOKABLE QJsonObject deleteContactGroup(qlonglong groupId) { return m_book.deleteContactGroup(groupId); }
    Q_INVOKABLE QJsonObject addContactsToGroup(qlonglong groupId, const QVariantList &contactIds)
    {
        return m_book.addContactsToGroup(groupId, contactIds);
    }
    Q_INVOKABLE QJsonObject removeContactsFromGroup(qlonglong groupId, const QVariantList &contactIds)
    {
        return m_book.removeContactsFromGroup(groupId, contactIds);
    }
    // Every contact matching the filter (and, with a source group, in it), in one statement.
    Q_INVOKABLE QJsonObject addAllContactsToGroup(qlonglong groupId, const QString &filter = QString(),
                                                  qlonglong sourceGroupId = 0)
    {
        return m_book.addAllContactsToGroup(groupId, filter, sourceGroupId);
    }

    // ---- contact and group lists ----
    // Every contact, newest first; the filter matches name, phone, chat id or segment.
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
    // Computed on the thread pool on a connection of its own; exactly one
    // contactsPageAdvancedFinished with the request id follows (at once when not ready).
    Q_INVOKABLE void requestContactsPageAdvanced(const QString &filter, const QString &mode, int offset, int limit,
                                                 qlonglong campaignId, int requestId)
    {
        m_book.requestContactsPageAdvanced(filter, mode, offset, limit, campaignId, requestId);
    }
    // Likewise, answered by contactGroupsPageFinished.
    Q_INVOKABLE void requestContactGroupsPage(const QString &filter, qlonglong campaignId, int requestId)
    {
        m_book.requestContactGroupsPage(filter, campaignId, requestId);
    }

    // ---- in-app audience imports ----
    // The contacts, profiles and private chats of every personal account (0) or of one.
    Q_INVOKABLE QJsonObject importConnectedPersonalAudience(qlonglong accountId = 0,
                                                            const QString &segment = QStringLiteral("connected"))
    {
        return m_book.importConnectedPersonalAudience(accountId, segment);
    }
    // The members of a group the bot manages, without banned members and those who left.
    Q_INVOKABLE QJsonObject importManagedGroupMembers(const QString &groupChatId,
                                                      const QString &segment = QStringLiteral("imported"),
                                                      const QString &source = QStringLiteral("managed_group"),
                                                      qlonglong accountId = 0)
    {
        return m_book.importManagedGroupMembers(groupChatId, segment, source, accountId);
    }
    Q_INVOKABLE QJsonArray managedGroupSources() { return m_imports.managedGroupSources(); }
    // Raises the legacy campaign flag of an imported source's unsuppressed contacts.
    Q_INVOKABLE QJsonObject activateImportedAudience(const QString &source = QString(),
                                                     const QString &segment = QString(), qlonglong accountId = 0)
    {
        return m_book.activateImportedAudience(source, segment, accountId);
    }

    // ---- audience ----
    // The one-time backfill of an older campaign's audience from the legacy flag: {ok,
    // initialized[, added]} or {ok:false, error}. Emits nothing.
    Q_INVOKABLE QJsonObject ensureCampaignAudience(qlonglong campaignId)
    {
        return m_approval.ensureCampaignAudience(campaignId);
    }
    // The same on a worker's own connection; true for an id below 1.
    static bool ensureCampaignAudienceOn(const QSqlDatabase &db, qlonglong campaignId, QString *error = nullptr)
    {
        return CampaignContactBook::ensureCampaignAudienceOn(db, campaignId, error);
    }

    // ---- unsubscribe ----
    // An update the bot engine observed (before its own filters): true when a new message that
    // is one unsubscribe word put its contact on the suppression list.
    Q_INVOKABLE bool processIncomingUpdate(const QJsonObject &update) { return m_book.processIncomingUpdate(update); }
    // The keyword check and suppression shared by the bot updates and the personal messages. In
    // a private chat the contact is the chat's, else the sender's; in a group or channel only
    // the sender's.
    bool applyUnsubscribeText(const QString &chatId, const QString &senderId, const QString &messageId,
                              const QString &text)
    {
        return m_book.applyUnsubscribeText(chatId, senderId, messageId, text);
    }

    // ---- audience selection ----
    Q_INVOKABLE QJsonObject setCampaignContactEnabled(qlonglong campaignId, qlonglong contactId, bool enabled);
    Q_INVOKABLE QJsonObject activateContactGroupForCampaign(qlonglong campaignId, qlonglong groupId);
    Q_INVOKABLE QJsonObject deactivateContactGroupForCampaign(qlonglong campaignId, qlonglong groupId);
    Q_INVOKABLE QJsonObject activateAudienceSourceForCampaign(qlonglong campaignId, const QString &source = QString(),
                                                              const QString &segment = QString(),
                                                              qlonglong accountId = 0);
    Q_INVOKABLE QJsonObject startBulkActivateCampaignAudience(qlonglong campaignId);
    Q_INVOKABLE QJsonObject startBulkDeactivateCampaignAudience(qlonglong campaignId);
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
    Q_INVOKABLE bool approveCampaign(qlonglong campaignId, bool confirmed, int expectedEligible = -1);

    // ---- run control, safety, scheduling and series: the run's ----
    Q_INVOKABLE bool startCampaign(qlonglong campaignId, int pacingMilliseconds = 5000)
    {
        return m_run.startCampaign(campaignId, pacingMilliseconds);
    }
    Q_INVOKABLE void pause() { m_run.pause(); }
    Q_INVOKABLE QJsonObject pauseCampaign(qlonglong campaignId) { return m_run.pauseCampaign(campaignId); }
    Q_INVOKABLE void resume() { m_run.resume(); }
    Q_INVOKABLE bool resumeCampaign(qlonglong campaignId) { return m_run.resumeCampaign(campaignId); }
    Q_INVOKABLE void emergencyStop() { m_run.emergencyStop(); }
    Q_INVOKABLE QJsonObject emergencyStopCampaign(qlonglong campaignId)
    {
        return m_run.emergencyStopCampaign(campaignId);
    }
    Q_INVOKABLE QJsonObject campaignSafetySnapshot(qlonglong campaignId)
    {
        return m_run.campaignSafetySnapshot(campaignId);
    }
    Q_INVOKABLE bool enforceCampaignSafety(qlonglong campaignId, bool operatorRequested = false)
    {
        return m_run.enforceCampaignSafety(campaignId, operatorRequested);
    }
    Q_INVOKABLE bool scheduleCampaign(qlonglong campaignId, const QString &isoDateTime)
    {
        return m_run.scheduleCampaign(campaignId, isoDateTime);
    }
    Q_INVOKABLE bool cancelScheduledCampaign(qlonglong campaignId) { return m_run.cancelScheduledCampaign(campaignId); }
    Q_INVOKABLE bool startScheduledCampaignNow(qlonglong campaignId)
    {
        return m_run.startScheduledCampaignNow(campaignId);
    }
    Q_INVOKABLE bool scheduleRecurringCampaign(qlonglong campaignId, const QString &isoDateTime,
                                               const QString &recurrenceType, int interval = 1,
                                               const QString &daysOfWeek = QString(),
                                               const QString &recurrenceEndIso = QString())
    {
        return m_run.scheduleRecurringCampaign(campaignId, isoDateTime, recurrenceType, interval, daysOfWeek,
                                               recurrenceEndIso);
    }
    Q_INVOKABLE bool cancelRecurringCampaign(qlonglong campaignId) { return m_run.cancelRecurringCampaign(campaignId); }

    // ---- reporting: read-only answers for the campaign page and the dashboard ----
    // The live status board of the campaign (below 1: the running one that started last) as
    // compact JSON text; a failure is told inside it (ok false and message).
    Q_INVOKABLE QString runtimeDashboardJson(qlonglong campaignId = 0)
    {
        return m_monitor.runtimeDashboardJson(campaignId);
    }
    // The campaign's queue rows with their contact's name, in id order; empty when none or
    // unreadable (the page's polling goes through campaignQueuePage, which tells a failure).
    Q_INVOKABLE QJsonArray campaignQueue(qlonglong campaignId) { return m_monitor.campaignQueue(campaignId); }
    // One page of them (offset from 0, limit 1..500, both echoed), or only the failed and
    // uncertain rows: {ok, rows, offset, limit} or {ok:false, error}.
    Q_INVOKABLE QJsonObject campaignQueuePage(qlonglong campaignId, int offset = 0, int limit = 100,
                                              bool issuesOnly = false)
    {
        return m_monitor.campaignQueuePage(campaignId, offset, limit, issuesOnly);
    }
    // {status: count, ..., total, issues, ok}; a failed read is ok false with its error.
    Q_INVOKABLE QJsonObject campaignQueueStatusCounts(qlonglong campaignId)
    {
        return m_monitor.campaignQueueStatusCounts(campaignId);
    }
    // The failed and uncertain rows, uncertain first, newest first within each.
    Q_INVOKABLE QJsonArray campaignDeliveryIssues(qlonglong campaignId)
    {
        return m_monitor.campaignDeliveryIssues(campaignId);
    }
    // The attempts of one queue row, in attempt order.
    Q_INVOKABLE QJsonArray deliveryAttempts(qlonglong queueId) { return m_monitor.deliveryAttempts(queueId); }
    // A page of the campaign's audit rows, newest first, under the filters, with every action
    // that occurs and its count; offset from 0, limit 1..200, both echoed.
    Q_INVOKABLE QJsonObject campaignAuditExplorer(qlonglong campaignId, const QString &search = QString(),
                                                  const QString &action = QString(), const QString &fromIso = QString(),
                                                  const QString &toIso = QString(), int offset = 0, int limit = 100)
    {
        return m_monitor.campaignAuditExplorer(campaignId, search, action, fromIso, toIso, offset, limit);
    }
    // Whether the manager sends, which scheduled campaigns wait and are due, and the scheduler
    // timer's state.
    Q_INVOKABLE QJsonObject campaignSchedulerSnapshot() { return m_monitor.campaignSchedulerSnapshot(); }
    // Per campaign (every one for an id below 1), what a resume or the scheduler would pick up.
    Q_INVOKABLE QJsonObject campaignRecoverySnapshot(qlonglong campaignId = 0)
    {
        return m_monitor.campaignRecoverySnapshot(campaignId);
    }

    // ---- the senders as a campaign sees them, and the send engine ----
    const CampaignSenderPool &senderPool() const { return m_pool; }
    CampaignRun &run() { return m_run; }
    const CampaignRun &run() const { return m_run; }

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

public slots:
    // An incoming message the personal inbox stored, in any conversation; the account plays
    // no part. True when it suppressed a contact.
    bool processIncomingPersonalMessage(qlonglong accountId, const QString &chatId, const QString &senderId,
                                        const QString &messageId, const QString &text)
    {
        return m_book.processIncomingPersonalMessage(accountId, chatId, senderId, messageId, text);
    }

private:
    // Emits dataChanged when the answer says ok, and hands the answer on.
    QJsonObject emitOnSuccess(const QJsonObject &result)
    {
        if (result.value(QStringLiteral("ok")).toBool())
            emit dataChanged();
        return result;
    }
    static QJsonObject legacyBulkRefusal();

    CampaignFrame m_frame;
    CampaignTemplates m_templates{m_frame};
    CampaignRecords m_records{m_frame, m_templates};
    CampaignDeletion m_deletion{m_frame};
    CampaignConnections m_connections{m_frame};
    CampaignSendPolicy m_sendPolicy{m_frame};
    CampaignSenderPool m_pool{m_frame, m_sendPolicy};
    CampaignRoutes m_routes{m_frame};
    CampaignOutcomes m_outcomes{m_frame};
    CampaignAudience m_audience{m_frame, m_sendPolicy};
    CampaignEligibility m_eligibility{m_frame};
    CampaignApproval m_approval{m_frame, m_records, m_eligibility, m_pool, [this] { return ensureInitialized(); }};
    CampaignContacts m_contacts{m_frame};
    CampaignResolution m_resolution{m_frame};
    CampaignContactGroups m_groups{m_frame};
    CampaignAudienceImports m_imports{m_frame};
    CampaignInsightPages m_insights{m_frame, m_pool};
    CampaignRun m_run{m_frame, {m_sendPolicy, m_pool, m_routes, m_outcomes, m_approval, m_deletion}, [this] {
                          return ensureInitialized();
                      }};
    CampaignMonitor m_monitor{m_frame, m_pool, m_run};
    CampaignContactBook m_book{
        m_frame, {m_contacts, m_groups, m_imports, m_approval, m_run}, [this] { return ensureInitialized(); }};
    CampaignPhoneImports m_phone{m_frame, {m_sendPolicy, m_book}, [this] { return ensureInitialized(); }};

    // The attached account registry as the senders, and what setAccountManager connected to it.
    std::unique_ptr<RegistrySenders> m_senders;
    QList<QMetaObject::Connection> m_registryConnections;

    bool m_initialized = false;
};
