#pragma once

#include "campaigncontactgroups.h"
#include "campaigncontacts.h"
#include "contactbulkwork.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSqlDatabase>
#include <QVariantList>
#include <functional>

class CampaignApproval;
class CampaignAudienceImports;
class CampaignContext;
class CampaignRun;

// The contact book as the operator works on it: contacts (merged by phone or chat id), their
// deletion and suppression, contact groups, the contacts CSV files, the contact and group
// lists (also off this thread), the in-app audience imports and the unsubscribe words of the
// bot's and the personal accounts' incoming messages. It checks readiness, refuses what would
// cut under a send in flight, and says dataChanged after a committed change (not while a bulk
// import is active, which says it once).
class CampaignContactBook : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        CampaignContacts &contacts;
        CampaignContactGroups &groups;
        CampaignAudienceImports &imports;
        CampaignApproval &approval;
        CampaignRun &run;
    };
    // ready makes the schema ready when it is not and says whether it is.
    CampaignContactBook(const CampaignContext &context, Parts parts, std::function<bool()> ready,
                        QObject *parent = nullptr)
        : QObject(parent), m_context(context), m_contacts(parts.contacts), m_groups(parts.groups),
          m_imports(parts.imports), m_approval(parts.approval), m_run(parts.run), m_ready(std::move(ready))
    {
        connect(&m_work, &ContactBulkWork::finished, this, &CampaignContactBook::finishWork);
        connect(&m_work, &ContactBulkWork::finished, this, &CampaignContactBook::contactWorkFinished);
        connect(&m_work, &ContactBulkWork::stateChanged, this, &CampaignContactBook::contactWorkChanged);
    }

    // While set, the contact writes emit no change signal of their own; the import emits once.
    bool bulkImportActive() const { return m_bulkImportActive; }
    void setBulkImportActive(bool active) { m_bulkImportActive = active; }
    // The audience backfill on a worker's own connection; true for an id below 1.
    static bool ensureCampaignAudienceOn(const QSqlDatabase &db, qlonglong campaignId, QString *error = nullptr);

    // Validates, then creates the contact or merges it into the one with its phone or chat id.
    QJsonObject upsertContact(const QString &name, const QString &phone, const QString &chatId, const QString &segment,
                              const QString &tags, const QString &sourceKey);
    QJsonObject addContact(const QString &name, const QString &phone, const QString &chatId, const QString &segment,
                           const QString &tags);
    QJsonObject addContactFromSource(const QString &name, const QString &phone, const QString &chatId,
                                     const QString &segment, const QString &tags, const QString &sourceKey);
    // The contact and everything that hangs off it; refused while one of its rows is still to
    // be sent in an active campaign or is the send in flight.
    bool deleteContactPermanently(qlonglong contactId);
    QJsonObject deleteAllContactsPermanently();
    QJsonObject setContactCampaignEnabled(qlonglong contactId, bool enabled);
    // Puts the contact on the suppression list for good.
    bool unsubscribeContact(qlonglong contactId, const QString &reason = QStringLiteral("درخواست لغو دریافت"));
    QJsonObject createContactGroup(const QString &name, const QString &description = QString(),
                                   const QString &tags = QString());
    QJsonObject updateContactGroup(qlonglong groupId, const QString &name, const QString &description,
                                   const QString &tags);
    // Refused while a member is enabled in the audience of a running, paused or scheduled
    // campaign; the contacts stay.
    QJsonObject deleteContactGroup(qlonglong groupId);
    QJsonObject addContactsToGroup(qlonglong groupId, const QVariantList &contactIds);
    QJsonObject removeContactsFromGroup(qlonglong groupId, const QVariantList &contactIds);
    // Every contact matching the filter (and, with a source group, in it), in one statement.
    QJsonObject addAllContactsToGroup(qlonglong groupId, const QString &filter = QString(),
                                      qlonglong sourceGroupId = 0);
    // Every data row through the contact book's rules, committed in chunks: {ok, added, updated,
    // rejected, failed}; rejected counts every row that did not become a contact, failed those
    // of them that a database failure lost (with its text as last_error).
    QJsonObject importCsv(const QString &path);
    // The same import on a worker with progress and cancel (ContactBulkWork): {ok, started}, or
    // the refusal; contactWorkFinished("import", the answer importCsv gives, with rows and
    // bytes of the file) follows. A file above the row limit answers needs_confirmation
    // without writing unless allowLarge.
    QJsonObject startContactsCsvImport(const QString &path, bool allowLarge);
    // deleteAllContactsPermanently on a worker, in batches; contactWorkFinished("delete", …).
    QJsonObject startDeleteAllContacts();
    // The campaign's select-all on a worker, stoppable (then nothing of it is kept):
    // {ok, started}, then contactWorkFinished("activate", {ok, changed, total, campaign_id} as
    // the synchronous select-all answers, or cancelled with nothing changed).
    QJsonObject startActivateAudience(qlonglong campaignId) { return startAudienceChange(campaignId, true); }
    // The campaign's clear-all on the worker, likewise: contactWorkFinished("deactivate", the
    // answer of the synchronous clearing with campaign_id, or cancelled with nothing changed).
    QJsonObject startDeactivateAudience(qlonglong campaignId) { return startAudienceChange(campaignId, false); }
    // activateImportedAudience on the worker: contactWorkFinished("activate_imported", its
    // answer, or cancelled with nothing changed).
    QJsonObject startActivateImported(const QString &source, const QString &segment, qlonglong accountId);
    ContactBulkWork &work() { return m_work; }
    const ContactBulkWork &work() const { return m_work; }
    // True only when every line is in the file; a failure leaves an existing file as it was.
    bool exportContactsCsv(const QString &path);
    bool exportSuppressionCsv(const QString &path);
    // An update the bot engine observed (before its own filters): true when a new message that
    // is one unsubscribe word put its contact on the suppression list.
    bool processIncomingUpdate(const QJsonObject &update);
    // An incoming message the personal inbox stored, in any conversation; the account plays
    // no part. True when it suppressed a contact.
    bool processIncomingPersonalMessage(qlonglong accountId, const QString &chatId, const QString &senderId,
                                        const QString &messageId, const QString &text);
    // The keyword check and suppression shared by the bot updates and the personal messages. In
    // a private chat the contact is the chat's, else the sender's; in a group or channel only
    // the sender's.
    bool applyUnsubscribeText(const QString &chatId, const QString &senderId, const QString &messageId,
                              const QString &text);
    // Every contact, newest first; the filter matches name, phone, chat id or segment.
    QJsonArray contacts(const QString &filter = QString());
    QString contactsJson(const QString &filter = QString());
    QString contactsPageJson(const QString &filter, int offset, int limit, qlonglong campaignId = 0);
    QString contactsPageAdvancedJson(const QString &filter, const QString &mode, int offset, int limit,
                                     qlonglong campaignId = 0);
    QJsonArray contactIdsForSelection(const QString &filter = QString(), const QString &mode = QStringLiteral("all"),
                                      qlonglong campaignId = 0);
    QString contactGroupsPageJson(const QString &filter = QString(), qlonglong campaignId = 0);
    // Computed on the thread pool on a connection of its own; exactly one
    // contactsPageAdvancedFinished with the request id follows (at once when not ready).
    void requestContactsPageAdvanced(const QString &filter, const QString &mode, int offset, int limit,
                                     qlonglong campaignId, int requestId);
    // Likewise, answered by contactGroupsPageFinished.
    void requestContactGroupsPage(const QString &filter, qlonglong campaignId, int requestId);
    // The contacts, profiles and private chats of every personal account (0) or of one.
    QJsonObject importConnectedPersonalAudience(qlonglong accountId = 0,
                                                const QString &segment = QStringLiteral("connected"));
    // The members of a group the bot manages, without banned members and those who left.
    QJsonObject importManagedGroupMembers(const QString &groupChatId,
                                          const QString &segment = QStringLiteral("imported"),
                                          const QString &source = QStringLiteral("managed_group"),
                                          qlonglong accountId = 0);
    // Raises the legacy campaign flag of an imported source's unsuppressed contacts.
    QJsonObject activateImportedAudience(const QString &source = QString(), const QString &segment = QString(),
                                         qlonglong accountId = 0);

signals:
    void dataChanged();
    void contactWorkChanged();
    void contactWorkFinished(const QString &kind, const QJsonObject &result);
    void contactsPageAdvancedFinished(int requestId, const QString &json);
    void contactGroupsPageFinished(int requestId, const QString &json);

private:
    QJsonObject startAudienceChange(qlonglong campaignId, bool select);
    void finishWork(const QString &kind, const QJsonObject &result);
    using PageSignal = void (CampaignContactBook::*)(int, const QString &);
    // Emits the signal with the request id and the task's text once the task has finished.
    void answerWhenDone(const QFuture<QString> &task, int requestId, PageSignal signal);
    // Empty when a contact page may be read: the schema is ready and a campaign's audience is
    // seeded; otherwise the failure to answer.
    QJsonObject pageRefusal(qlonglong campaignId);
    // Emits dataChanged when the answer says ok, and hands the answer on.
    QJsonObject emitOnSuccess(const QJsonObject &result);
    bool ensureInitialized() { return m_ready(); }

    const CampaignContext &m_context;
    CampaignContacts &m_contacts;
    CampaignContactGroups &m_groups;
    CampaignAudienceImports &m_imports;
    CampaignApproval &m_approval;
    CampaignRun &m_run;
    std::function<bool()> m_ready;
    bool m_bulkImportActive = false;
    ContactBulkWork m_work{m_context};
};
