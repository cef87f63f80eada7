#pragma once

#include "campaignconnections.h"
#include "campaigndeletion.h"
#include "campaigndeliverystate.h"
#include "campaignframe.h"
#include "campaignoutcomes.h"
#include "campaignrecords.h"
#include "campaignroutes.h"
#include "campaignsendpolicy.h"
#include "campaigntemplates.h"
#include "phoneimportjobs.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QTimer>

#include <functional>

class Clock;

// The one back-end object of all campaign work, published as the QML singleton `Campaigns`.
// A thin face over parts that each own one concern, one file each:
//   campaignframe.cpp        the connection handle, the statement runner, stored times
//   campaignschema.cpp       tables, chat-id repairs, column migrations, indexes
//   campaignrecovery.cpp     sends, leases and runs left in flight by an earlier run
//   campaignaudit.cpp        the audit writer with its rate-limit marking
//   campaignrecords.cpp      drafts, edits, clones, the list and the details
//   campaigndeletion.cpp     permanent deletion under its rules, and the cascade
//   campaigntemplates.cpp    message templates and personalisation
//   campaignconnections.cpp  sender accounts, connection mode and frequency cap of a draft
//   campaignsendpolicy.cpp   the per-account send gate, counters and the frequency cap
//   campaignroutes.cpp       the bot route registry
//   campaignoutcomes.cpp     outcome classes and the outcome transactions
//   campaigndeliverystate.cpp  the in-memory state of the sends in flight
//   campaigndelivery.cpp     the face's send-side members: pause, completion, route fallback
//   phonefilereader.cpp      phone-number files (vCard, lists, tables) and their encodings
//   phonematch.cpp           a personal account's address book keyed for matching, previews
//   phoneimportwriter.cpp    the contacts, endpoints and memberships the phone imports write
//   phoneimports.cpp         the face's phone import into the contacts, cancel and previews
//   phonegroupimport.cpp     the face's phone import into a contact group
// The face keeps the run state, the timers, the attached Bot API client and account registry,
// and emits the change signals after the parts' committed changes. User-interface thread only;
// log lines begin with "[CampaignManager]".
class CampaignManager : public QObject
{
    Q_OBJECT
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

    bool running() const { return m_running; }
    bool paused() const { return m_paused; }
    QString status() const { return m_status; }
    qlonglong activeCampaignId() const { return m_activeCampaignId; }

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
    void setStatusText(const QString &text);
    bool writeAudit(qlonglong campaignId, qlonglong contactId, const QString &action, const QString &detail);

    // ---- attached services ----
    Q_INVOKABLE void setApi(QObject *apiObject);
    Q_INVOKABLE void setAccountContext(qlonglong accountId);
    Q_INVOKABLE void setAccountManager(QObject *manager);
    QObject *api() const { return m_api.data(); }
    QObject *accountManager() const { return m_accountManager.data(); }
    qlonglong accountContext() const { return m_delivery.senderAccountId; }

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

    // ---- records ----
    Q_INVOKABLE qlonglong createCampaign(const QString &title, const QString &body, const QString &targetSegment,
                                         const QString &templateName = QString());
    Q_INVOKABLE qlonglong createRichCampaign(const QString &title, const QString &body,
                                             const QString &targetSegment, const QString &mediaType,
                                             const QString &mediaPath, const QString &caption,
                                             const QString &templateName = QString());
    Q_INVOKABLE QJsonObject campaignDetails(qlonglong campaignId);
    Q_INVOKABLE QJsonObject updateCampaignDraft(qlonglong campaignId, const QString &title, const QString &body,
                                                const QString &targetSegment,
                                                const QString &templateName = QString());
    Q_INVOKABLE QJsonObject updateCampaignDraftRich(qlonglong campaignId, const QString &title,
                                                    const QString &body, const QString &targetSegment,
                                                    const QString &templateName, const QString &mediaType,
                                                    const QString &mediaPath, const QString &caption = QString());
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
    Q_INVOKABLE QJsonObject importPhoneContactsFromFile(const QString &path, qlonglong accountId,
                                                        const QString &segment = QStringLiteral("phone-rubika"));
    // The same into one contact group, answered by phoneContactsGroupImportFinished.
    Q_INVOKABLE QJsonObject importPhoneNumbersToGroup(const QString &path, qlonglong groupId, qlonglong accountId = 0);
    // Stops the contacts import between chunks; what it committed stays.
    Q_INVOKABLE QJsonObject cancelPhoneContactsImport();
    // What an import would find, without writing anything.
    Q_INVOKABLE QJsonObject previewPhoneContactsFile(const QString &path, qlonglong accountId);
    // The same off this thread; true when started, the answer comes by phoneContactsPreviewReady.
    Q_INVOKABLE bool previewPhoneContactsFileAsync(const QString &path, qlonglong accountId);
    bool phoneImportRunning() const { return m_phoneImport.running; }
    bool groupPhoneImportRunning() const { return m_groupImport.running; }
    // While set, the contact writes emit no change signal of their own; the import emits once.
    bool bulkImportActive() const { return m_bulkImportActive; }
    void setBulkImportActive(bool active) { m_bulkImportActive = active; }
    // The continuations of the parse tasks, on this thread.
    void beginPhoneImportJob(qint64 accountId, const QString &path, const QList<PhoneFile::PhoneImportRow> &rows,
                             const QString &error, const PhoneMatchIndex &index);
    void beginGroupPhoneImport(const QString &path, qint64 groupId, qint64 accountId,
                               const PhoneMatch::GroupMatch &match, const QString &error,
                               const PhoneMatchIndex &index);

    // ---- audience ----
    // The unsubscribe keywords of an update the bot engine observed; the keyword check is not
    // built yet, so an update changes nothing.
    Q_INVOKABLE void processIncomingUpdate(const QJsonObject &update) { Q_UNUSED(update) }
    // The running campaign's live figures for the dashboard. Nothing sends yet, so no campaign
    // is running: the answer says so.
    Q_INVOKABLE QString runtimeDashboardJson(qlonglong campaignId)
    {
        Q_UNUSED(campaignId)
        return QStringLiteral("{\"ok\":false,\"message\":\"کمپین فعالی وجود ندارد\"}");
    }

    // ---- send side ----
    // The gate of one more send of the account for the campaign; reason and waitMs as
    // CampaignSendPolicy::Verdict (the reason is left untouched when the send is allowed).
    bool checkAccountPolicy(qlonglong accountId, qlonglong campaignId, QString *reason = nullptr,
                            int *waitMs = nullptr) const;
    int accountMinDelayMs(qlonglong accountId) const { return m_sendPolicy.accountMinDelayMs(accountId, m_pacingMs); }
    QString accountProviderType(qlonglong accountId) const { return m_sendPolicy.accountProviderType(accountId); }
    bool isAccountAllowedForCampaign(qlonglong campaignId, qlonglong accountId) const
    {
        return m_sendPolicy.isAccountAllowedForCampaign(campaignId, accountId);
    }
    static bool isBotChatId(const QString &chatId) { return CampaignSendPolicy::isBotChatId(chatId); }
    static QString recipientKey(const QString &chatId, const QString &phone)
    {
        return CampaignSendPolicy::recipientKey(chatId, phone);
    }
    // True when the frequency cap holds the contact back; a failed lookup answers false with
    // the reason in *error, which callers must not take as permission.
    bool recentlyMessaged(qlonglong campaignId, qlonglong contactId, QString *error = nullptr) const;
    void updatePolicyCounters(qlonglong accountId) const { m_sendPolicy.updatePolicyCounters(accountId); }
    // Counts a rate-limit answer against the account through the registry (which blocks it).
    void isolateAccountRateLimit(qlonglong accountId, const QString &detail);

    bool botRouteBlocked(qlonglong accountId, qlonglong contactId, const QString &chatId) const
    {
        return m_routes.botRouteBlocked(accountId, contactId, chatId);
    }
    void recordRouteFailure(qlonglong accountId, qlonglong contactId, const QString &chatId, const QString &error)
    {
        m_routes.recordRouteFailure(accountId, contactId, chatId, error);
    }
    void recordRouteSuccess(qlonglong accountId, qlonglong contactId, const QString &chatId)
    {
        m_routes.recordRouteSuccess(accountId, contactId, chatId);
    }
    // Hands the sequential pump's failed row back to the queue for another sender.
    bool requeueForAlternativeRoute(const QString &reason, qlonglong failedAccountId);

    static QString classifyDeliveryError(const QString &errorText) { return ::classifyDeliveryError(errorText); }
    QString nextAutoRetryAt(qlonglong queueId) const { return m_outcomes.nextAutoRetryAt(queueId); }
    bool attemptOutcomeState(const ConcurrentLane &lane) const { return m_outcomes.attemptOutcomeState(lane); }
    // The outcome of the sequential pump's current send, with its attempt and audit row.
    bool persistOutcome(const QString &status, const QString &messageId, const QString &error,
                        const QString &auditAction, const QString &auditDetail, const QString &nextRetryAt);
    bool persistConcurrentOutcome(const ConcurrentLane &lane, const QString &status, const QString &messageId,
                                  const QString &error, const QString &auditAction, const QString &auditDetail,
                                  const QString &nextRetryAt)
    {
        return m_outcomes.persistConcurrentOutcome(lane, status, messageId, error, auditAction, auditDetail,
                                                   nextRetryAt);
    }
    // Stops sending and pauses the active campaign with the operator's text.
    void pauseAfterDeliveryIssue(const QString &statusText);
    // Completes, fails safe or pauses the active campaign once nothing is left to send.
    void checkCampaignCompletion();
    // The next occurrence of a completed recurring campaign; nothing until recurrence exists.
    void scheduleNextRecurrence(qlonglong campaignId) { Q_UNUSED(campaignId) }

    // The run the send side works on, set by the run control.
    void adoptRun(qlonglong campaignId, bool running, bool paused);
    DeliveryRunState &delivery() { return m_delivery; }
    const DeliveryRunState &delivery() const { return m_delivery; }

    // The five timers, for the tests and the run control.
    const QTimer &pumpTimer() const { return m_pumpTimer; }
    const QTimer &safetyTimer() const { return m_safetyTimer; }
    const QTimer &schedulerTimer() const { return m_schedulerTimer; }
    const QTimer &laneTimer() const { return m_laneTimer; }
    const QTimer &personalPollTimer() const { return m_personalPollTimer; }

signals:
    void stateChanged();
    void dataChanged();
    void contactsPageAdvancedFinished(int requestId, const QString &json);
    void contactGroupsPageFinished(int requestId, const QString &json);
    void phoneContactsImportProgress(qlonglong accountId, int total, int processed, int matched, int added,
                                     int updated, int duplicates, int unmatched, int failed);
    void phoneContactsImportFinished(qlonglong accountId, bool ok, const QString &message, int imported,
                                     int skipped);
    void phoneContactsPreviewReady(qlonglong accountId, const QString &path, const QJsonObject &preview);
    void phoneContactsGroupImportProgress(qlonglong accountId, qlonglong groupId, int total, int processed,
                                          int matched, int added, int updated, int duplicates, int unmatched,
                                          int rejected);
    void phoneContactsGroupImportFinished(qlonglong accountId, qlonglong groupId, bool ok,
                                          const QString &message, int matched, int added, int updated,
                                          int duplicates, int unmatched, int rejected);
    void toast(const QString &message, const QString &kind);

public slots:
    // The send queue, the safety watch and the scheduler work through these; until they are
    // in place each one has nothing to do.
    void pumpQueue();
    void pumpConcurrentPool();
    void checkActiveCampaignSafety();
    void processScheduledCampaigns();
    void onApiResponse(const QString &requestId, const QString &method, bool success, const QJsonObject &data,
                       const QString &raw, const QString &error);
    void onFileSentTracked(const QString &requestId, bool success, const QString &messageIdOrError);
    void pollPersonalCampaignRequest();
    void processPhoneContactsImportChunk();
    void processPhoneContactsGroupImportChunk();
    void onPersonalDeliveryResult(qlonglong accountId, const QString &requestId, bool success,
                                  const QString &messageId, const QString &error);

private:
    void stopRunTimers();
    void forgetRun();
    // A task on a thread of its own that deletes itself when done.
    static void runPhoneWorker(std::function<void()> task);
    // Runs call on this manager's thread, unless the manager is gone by then.
    static void postToManager(QPointer<CampaignManager> guard, std::function<void(CampaignManager *)> call);
    void endPhoneImport();
    void writePhoneImportJobRow(const QString &status);
    void finishGroupImport(bool ok, const QString &message);

    CampaignFrame m_frame;
    CampaignTemplates m_templates{m_frame};
    CampaignRecords m_records{m_frame, m_templates};
    CampaignDeletion m_deletion{m_frame};
    CampaignConnections m_connections{m_frame};
    CampaignSendPolicy m_sendPolicy{m_frame};
    CampaignRoutes m_routes{m_frame};
    CampaignOutcomes m_outcomes{m_frame};
    DeliveryRunState m_delivery;
    PhoneImportWriter m_phoneWriter{m_frame};
    PhoneImportJob m_phoneImport;
    GroupPhoneImportJob m_groupImport;
    bool m_bulkImportActive = false;

    QPointer<QObject> m_api;
    QPointer<QObject> m_accountManager;
    QMetaObject::Connection m_deliveryResultConnection;

    bool m_initialized = false;
    bool m_running = false;
    bool m_paused = false;
    qlonglong m_activeCampaignId = 0;
    QString m_status = QStringLiteral("آماده");
    int m_pacingMs = 5000;


    QTimer m_pumpTimer;
    QTimer m_safetyTimer;
    QTimer m_schedulerTimer;
    QTimer m_laneTimer;
    QTimer m_personalPollTimer;
};
