// The contact book's members: contacts, groups, CSV files, lists, audience imports and
// unsubscribe, with readiness, the sends in flight and the change signal.
#include "campaigncontactbook.h"

#include "base/clock.h"
#include "campaignapproval.h"
#include "campaignaudienceimports.h"
#include "campaignaudienceseed.h"
#include "campaignaudit.h"
#include "campaigncontactlists.h"
#include "campaigncontactscsv.h"
#include "campaigncontext.h"
#include "campaignrun.h"
#include "campaignunsubscribe.h"
#include "contactscsvimport.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QSqlError>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {
const QString kNotReady = QStringLiteral("مدیر کمپین آماده نیست.");
const QString kSendInFlight =
    QStringLiteral("در حال ارسال یک مخاطب هستیم؛ ابتدا ارسال را متوقف کنید و دوباره تلاش کنید.");
const QString kWorkBusy = QStringLiteral("کار دیگری روی مخاطبان در جریان است؛ پایان آن را صبر کنید یا آن را لغو کنید.");
} // namespace

// Passes the result on unchanged and signals a change when its ok is true. A result without an ok
// field counts as a failure and stays silent.
QJsonObject CampaignContactBook::emitOnSuccess(const QJsonObject &result)
{
    if (result.value(QStringLiteral("ok")).toBool())
        emit dataChanged();
    return result;
}

// The shared path of both add methods. A failure comes back as the contact store worded it, and
// without a signal.
QJsonObject CampaignContactBook::upsertContact(const QString &name, const QString &phone, const QString &chatId,
                                               const QString &segment, const QString &tags, const QString &sourceKey)
{
    if (!ensureInitialized())
        return CampaignResult::failure(QStringLiteral("پایگاه\u200cداده کمپین آماده نیست؛ ثبت مخاطب انجام نشد."));
    const QJsonObject result = m_contacts.upsert({name, phone, chatId, segment, tags, sourceKey});
    // During importCsv the signal of the single row is held back, since every signal can make its
    // receivers reload; the import sends one for the whole file when it ends.
    if (result.value(QStringLiteral("ok")).toBool() && !m_bulkImportActive)
        emit dataChanged();
    return result;
}

QJsonObject CampaignContactBook::addContact(const QString &name, const QString &phone, const QString &chatId,
                                            const QString &segment, const QString &tags)
{
    // A contact entered without a source has an empty source key.
    return upsertContact(name, phone, chatId, segment, tags, QString());
}

QJsonObject CampaignContactBook::addContactFromSource(const QString &name, const QString &phone, const QString &chatId,
                                                      const QString &segment, const QString &tags,
                                                      const QString &sourceKey)
{
    return upsertContact(name, phone, chatId, segment, tags, sourceKey);
}

// Answers false alike for a database that is not ready, an invalid id, a contact being sent to and
// a failed deletion; the caller cannot tell them apart.
bool CampaignContactBook::deleteContactPermanently(qlonglong contactId)
{
    if (!ensureInitialized() || contactId < 1)
        return false;
    // The contact of the send in flight has to stay until its result is in, as that result still
    // refers to it. Other contacts can be deleted while the send goes on.
    if (m_run.pump().send().sendInFlight && m_run.pump().send().currentContactId == contactId)
        return false;
    if (!m_contacts.deletePermanently(contactId))
        return false;
    emit dataChanged();
    return true;
}

QJsonObject CampaignContactBook::deleteAllContactsPermanently()
{
    if (!ensureInitialized())
        return CampaignResult::failure(kNotReady);
    // Background work writes the same contacts in batches, so the two must not overlap.
    if (m_work.busy())
        return CampaignResult::failure(kWorkBusy);
    // Here any send in flight blocks, whoever its recipient is, because that contact is among
    // those to be deleted.
    if (m_run.pump().send().sendInFlight)
        return CampaignResult::failure(kSendInFlight);
    const QJsonObject result = m_contacts.deleteAllPermanently();
    if (result.value(QStringLiteral("ok")).toBool())
        emit dataChanged();
    return result;
}

// An uninitialized database and an id below 1 share the invalid id message.
QJsonObject CampaignContactBook::setContactCampaignEnabled(qlonglong contactId, bool enabled)
{
    if (!ensureInitialized() || contactId < 1)
        return CampaignResult::failure(QStringLiteral("شناسه مخاطب نامعتبر است."));
    const QJsonObject result = m_contacts.setCampaignEnabled(contactId, enabled);
    if (result.value(QStringLiteral("ok")).toBool())
        emit dataChanged();
    return result;
}

bool CampaignContactBook::unsubscribeContact(qlonglong contactId, const QString &reason)
{
    // Asks for an open database and not for the full initialization that the other changes
    // require.
    if (!m_context.isOpen())
        return false;
    // Finds the queue row and the attempt of a send now going to this contact. They are handed to
    // the contact store so that it can mark that send uncertain along with the unsubscription: the
    // message may or may not have left already.
    const CampaignRun::SendToContact send = m_run.sendInFlightTo(contactId);
    const auto outcome = m_contacts.unsubscribe(contactId, reason, send.queueId, send.attemptId);
    if (outcome == CampaignContacts::Unsubscribed::Failed)
        return false;
    // Follows the stored change, not the other way round: if the unsubscription fails, the run
    // still knows its send and can record the result.
    if (outcome == CampaignContacts::Unsubscribed::InFlightSendMarkedUncertain)
        m_run.forgetSendTo(contactId);
    // Reached for each outcome but Failed, so those outcomes all count as success for the caller.
    emit dataChanged();
    return true;
}

// ---- contact groups ----

QJsonObject CampaignContactBook::createContactGroup(const QString &name, const QString &description,
                                                    const QString &tags)
{
    if (!ensureInitialized())
        return CampaignResult::failure(
            QStringLiteral("پایگاه\u200cداده کمپین آماده نیست؛ عملیات ذخیره گروه انجام نشد."));
    // The group methods follow one pattern: check readiness and ids here, leave the change to
    // m_groups, and signal through emitOnSuccess.
    return emitOnSuccess(m_groups.create(name, description, tags));
}

QJsonObject CampaignContactBook::updateContactGroup(qlonglong groupId, const QString &name, const QString &description,
                                                    const QString &tags)
{
    if (!ensureInitialized() || groupId < 1)
        return CampaignResult::failure(QStringLiteral("شناسه گروه نامعتبر است."));
    return emitOnSuccess(m_groups.update(groupId, name, description, tags));
}

QJsonObject CampaignContactBook::deleteContactGroup(qlonglong groupId)
{
    if (!ensureInitialized() || groupId < 1)
        return CampaignResult::failure(QStringLiteral("شناسه گروه نامعتبر است."));
    return emitOnSuccess(m_groups.remove(groupId));
}

QJsonObject CampaignContactBook::addContactsToGroup(qlonglong groupId, const QVariantList &contactIds)
{
    if (!ensureInitialized() || groupId < 1)
        return CampaignResult::failure(QStringLiteral("گروه نامعتبر است."));
    // The ids are passed on as they came; only the group's id is checked here.
    return emitOnSuccess(m_groups.addContacts(groupId, contactIds));
}

QJsonObject CampaignContactBook::removeContactsFromGroup(qlonglong groupId, const QVariantList &contactIds)
{
    if (!ensureInitialized() || groupId < 1)
        return CampaignResult::failure(QStringLiteral("گروه نامعتبر است."));
    return emitOnSuccess(m_groups.removeContacts(groupId, contactIds));
}

QJsonObject CampaignContactBook::addAllContactsToGroup(qlonglong groupId, const QString &filter,
                                                       qlonglong sourceGroupId)
{
    if (!ensureInitialized() || groupId < 1)
        return CampaignResult::failure(QStringLiteral("گروه مقصد نامعتبر است."));
    // Takes a filter and a source group instead of a list of ids, so the caller need not load the
    // contacts first.
    return emitOnSuccess(m_groups.addAllContacts(groupId, filter, sourceGroupId));
}

// ---- contacts CSV ----

QJsonObject CampaignContactBook::importCsv(const QString &path)
{
    // The file is inspected before anything is written, so an unreadable one is refused with the
    // contacts untouched and no signal sent.
    const auto plan = ContactsCsvImport::inspect(path);
    if (!plan.ok())
        return CampaignResult::failure(plan.error());
    // Holds back the signal of each upserted row until the flag is cleared below. There must be no
    // return between the two places, or later single additions would stay silent.
    m_bulkImportActive = true;
    QJsonObject result;
    if (ensureInitialized()) {
        // Runs on the calling thread until the file is done; startContactsCsvImport is the
        // background way.
        result = ContactsCsvImport::write(m_context, m_contacts, plan.value(), {});
    } else {
        // Without the campaign tables no row can become a contact.
        result = {{QStringLiteral("ok"), true},
                  {QStringLiteral("added"), 0},
                  {QStringLiteral("updated"), 0},
                  {QStringLiteral("rejected"), plan.value().dataRows + plan.value().broken.size()},
                  {QStringLiteral("failed"), 0}};
    }
    // Cleared before the signal, so a receiver that adds a contact in response gets its own signal
    // again.
    m_bulkImportActive = false;
    emit dataChanged();
    return result;
}

// The answer says that the import has begun and carries no row counts. The busy check comes first,
// so a second request is refused while other work on the contacts goes on.
QJsonObject CampaignContactBook::startContactsCsvImport(const QString &path, bool allowLarge)
{
    if (m_work.busy())
        return CampaignResult::failure(kWorkBusy);
    if (!ensureInitialized())
        return CampaignResult::failure(QStringLiteral("پایگاه\u200cداده کمپین آماده نیست؛ ورود فایل انجام نشد."));
    // A start that is refused after the busy check is reported as not ready.
    if (!m_work.startImport(path, allowLarge))
        return CampaignResult::failure(kNotReady);
    return {{QStringLiteral("ok"), true}, {QStringLiteral("started"), true}};
}

QJsonObject CampaignContactBook::startDeleteAllContacts()
{
    if (m_work.busy())
        return CampaignResult::failure(kWorkBusy);
    if (!ensureInitialized())
        return CampaignResult::failure(kNotReady);
    // The same rule as in deleteAllContactsPermanently: no deletion of all contacts starts while a
    // recipient is being sent to.
    if (m_run.pump().send().sendInFlight)
        return CampaignResult::failure(kSendInFlight);
    // Batches short enough that a write of the window's connection waits a fraction of a second.
    if (!m_work.startDeleteAll(10000))
        return CampaignResult::failure(kNotReady);
    return {{QStringLiteral("ok"), true}, {QStringLiteral("started"), true}};
}

// Selects the whole audience when select is true and deselects it when false; both directions go
// through the same checks and batch size.
QJsonObject CampaignContactBook::startAudienceChange(qlonglong campaignId, bool select)
{
    if (m_work.busy())
        return CampaignResult::failure(kWorkBusy);
    if (!ensureInitialized())
        return CampaignResult::failure(kNotReady);
    if (campaignId < 1)
        return CampaignResult::failure(QStringLiteral("کمپین نامعتبر است."));
    // Each batch is one statement over this many of the book's contacts (or of the audience's
    // enabled rows): a cancel waits for one of them at most.
    const bool started =
        select ? m_work.startActivateAudience(campaignId, 20000) : m_work.startDeactivateAudience(campaignId, 20000);
    if (!started)
        return CampaignResult::failure(kNotReady);
    return {{QStringLiteral("ok"), true}, {QStringLiteral("started"), true}};
}

QJsonObject CampaignContactBook::startActivateImported(const QString &source, const QString &segment,
                                                       qlonglong accountId)
{
    // At least one of source, segment and account must be given, since otherwise nothing would
    // narrow down which contacts are activated. Blank text counts as not given: source "  " with
    // an empty segment and account 0 is refused.
    if (source.trimmed().isEmpty() && segment.trimmed().isEmpty() && accountId < 1)
        return CampaignResult::failure(QStringLiteral("منبع مخاطبان برای فعال\u200cسازی مشخص نشده است."));
    if (m_work.busy())
        return CampaignResult::failure(kWorkBusy);
    if (!ensureInitialized())
        return CampaignResult::failure(kNotReady);
    // A row and its audit row each: a batch takes a fraction of a second.
    if (!m_work.startActivateImported(source.trimmed(), segment.trimmed(), accountId, 5000))
        return CampaignResult::failure(kNotReady);
    return {{QStringLiteral("ok"), true}, {QStringLiteral("started"), true}};
}

// Turns the end of background work into the change signal. The kind makes no difference, and
// neither does ok. A result that asks for confirmation stays silent, as that work has not been
// carried out yet.
void CampaignContactBook::finishWork(const QString &kind, const QJsonObject &result)
{
    Q_UNUSED(kind)
    // Also after a cancelled or failed run: a deletion keeps the batches it committed.
    if (!result.value(QStringLiteral("needs_confirmation")).toBool())
        emit dataChanged();
}

bool CampaignContactBook::exportContactsCsv(const QString &path)
{
    // The export is not tried without the campaign tables; false covers that case as well as a
    // failed export.
    return ensureInitialized() && CampaignContactsCsv::exportContacts(m_context, path);
}

bool CampaignContactBook::exportSuppressionCsv(const QString &path)
{
    return ensureInitialized() && CampaignContactsCsv::exportSuppression(m_context, path);
}

// ---- unsubscribe ----

bool CampaignContactBook::processIncomingUpdate(const QJsonObject &update)
{
    // The update is dropped and not kept for later, so the log line is the trace that remains of
    // it.
    if (!ensureInitialized()) {
        qWarning("[CampaignManager] incoming bot update ignored: campaign database is not initialized");
        return false;
    }
    // Of a bot's updates just new messages can carry an unsubscribe word; other types end here,
    // before their content is looked at.
    if (update.value(QStringLiteral("type")).toString() != QLatin1String("NewMessage"))
        return false;
    const QJsonObject message = update.value(QStringLiteral("new_message")).toObject();
    // A text sent by a bot must not unsubscribe anyone, even when it contains the word, as a
    // campaign message explaining how to leave might.
    if (message.isEmpty() || message.value(QStringLiteral("sender_type")).toString() == QLatin1String("Bot"))
        return false;
    // The chat id of the update comes first; the one inside the message is used when that is
    // missing or blank.
    QString chatId = update.value(QStringLiteral("chat_id")).toString().trimmed();
    if (chatId.isEmpty())
        chatId = message.value(QStringLiteral("chat_id")).toString().trimmed();
    // True means that a contact was unsubscribed, not merely that the update was read.
    return applyUnsubscribeText(chatId, message.value(QStringLiteral("sender_id")).toString().trimmed(),
                                message.value(QStringLiteral("message_id")).toString().trimmed(),
                                message.value(QStringLiteral("text")).toString());
}

bool CampaignContactBook::processIncomingPersonalMessage(qlonglong accountId, const QString &chatId,
                                                         const QString &senderId, const QString &messageId,
                                                         const QString &text)
{
    // The receiving account plays no part: the word unsubscribes the contact itself, not its link
    // to one account.
    Q_UNUSED(accountId)
    if (!ensureInitialized()) {
        qWarning("[CampaignManager] incoming personal message ignored: campaign database is not initialized");
        return false;
    }
    // The ids go on untrimmed, because applyUnsubscribeText trims them.
    return applyUnsubscribeText(chatId, senderId, messageId, text);
}

// The common end of both message paths. The checks on the text come before the contact lookups, so
// ordinary messages cost no query.
bool CampaignContactBook::applyUnsubscribeText(const QString &chatId, const QString &senderId, const QString &messageId,
                                               const QString &text)
{
    if (text.trimmed().isEmpty())
        return false;
    const QString normalized = CampaignUnsubscribe::normalize(text);
    // The keyword is compared in normalized form, and the same form goes into the stored reason.
    if (!CampaignUnsubscribe::isKeyword(normalized))
        return false;
    const QString chat = chatId.trimmed();
    const QString sender = senderId.trimmed();
    // Without a chat or a sender there is nobody the word could be matched to.
    if (chat.isEmpty() && sender.isEmpty())
        return false;
    // A word in a group speaks for its sender: a contact whose chat id is the group itself
    // (someone who imported the group as a recipient) stays subscribed.
    qint64 contactId = CampaignUnsubscribe::isGroupOrChannel(chat) ? 0 : m_contacts.findByChatId(chat);
    // The sender is tried when the chat led to no contact. In a private chat where both ids are
    // equal, the second lookup is skipped as it would find the same nothing. In a group the chat
    // is passed over, and the sender alone decides.
    if (contactId == 0 && sender != chat && !CampaignUnsubscribe::isGroupOrChannel(sender))
        contactId = m_contacts.findByChatId(sender);
    // A keyword from somebody who is not in the contact book changes nothing and is not audited.
    if (contactId == 0)
        return false;
    // One text serves both the suppression and the audit row, so the two can be matched later.
    const QString why = CampaignUnsubscribe::reason(normalized, messageId);
    // Takes the same way as a manual unsubscription, so a send in flight to this contact is dealt
    // with and the change signal goes out.
    if (!unsubscribeContact(contactId, why))
        return false;
    // After the suppression has committed; the suppression stands even when this row fails.
    CampaignAudit::write(m_context, 0, contactId, QStringLiteral("unsubscribe_incoming_message"), why);
    return true;
}

// ---- contact and group lists ----

QJsonArray CampaignContactBook::contacts(const QString &filter)
{
    // The empty array also stands for a book without matches; the log line is what tells the two
    // apart.
    if (!ensureInitialized()) {
        qWarning("[CampaignManager] contacts list requested before successful initialization");
        return {};
    }
    return CampaignContactLists::contacts(m_context.db, filter);
}

// When the database is not ready the text is "[]", still valid JSON for the caller.
QString CampaignContactBook::contactsJson(const QString &filter)
{
    return QString::fromUtf8(QJsonDocument(contacts(filter)).toJson(QJsonDocument::Compact));
}

// The common gate of the page and selection methods: an empty object means go on, anything else is
// the failure to hand back. With a campaign id it also makes sure that the campaign's audience
// exists, so asking for a page can write to the database.
QJsonObject CampaignContactBook::pageRefusal(qlonglong campaignId)
{
    if (!ensureInitialized())
        return CampaignResult::failure(kNotReady);
    // An id below 1 means the contact book without a campaign, which has no audience to prepare.
    if (campaignId >= 1) {
        // The audience has to be there before the page is read, or the page would show selections
        // that have not been set up. A failure here is passed on in its own words.
        const QJsonObject seeded = m_approval.ensureCampaignAudience(campaignId);
        if (!seeded.value(QStringLiteral("ok")).toBool())
            return seeded;
    }
    return {};
}

QString CampaignContactBook::contactsPageJson(const QString &filter, int offset, int limit, qlonglong campaignId)
{
    // A refusal takes the place of the page in the same JSON text, so the caller has to look at ok
    // before it reads rows.
    const QJsonObject refusal = pageRefusal(campaignId);
    if (!refusal.isEmpty())
        return CampaignContactLists::compact(refusal);
    return CampaignContactLists::compact(
        CampaignContactLists::simplePage(m_context.db, filter, offset, limit, campaignId));
}

QString CampaignContactBook::contactsPageAdvancedJson(const QString &filter, const QString &mode, int offset, int limit,
                                                      qlonglong campaignId)
{
    // Same gate as for the simple page; the mode goes to the list query unchecked by this method.
    const QJsonObject refusal = pageRefusal(campaignId);
    if (!refusal.isEmpty())
        return CampaignContactLists::compact(refusal);
    return CampaignContactLists::compact(
        CampaignContactLists::advancedPage(m_context.db, filter, mode, offset, limit, campaignId, false));
}

QJsonArray CampaignContactBook::contactIdsForSelection(const QString &filter, const QString &mode, qlonglong campaignId)
{
    // A refusal becomes an empty array, which looks the same as a selection that matches nothing.
    if (!pageRefusal(campaignId).isEmpty())
        return {};
    // Has no offset or limit: the ids cover what the filter and mode match, not just the page on
    // screen.
    return CampaignContactLists::contactIds(m_context.db, filter, mode, campaignId);
}

QString CampaignContactBook::contactGroupsPageJson(const QString &filter, qlonglong campaignId)
{
    // Unlike the contact pages this one does not go through pageRefusal, so listing the groups
    // prepares no audience here.
    if (!ensureInitialized())
        return CampaignContactLists::compact(
            CampaignResult::failure(QStringLiteral("پایگاه\u200cداده کمپین آماده نیست.")));
    return CampaignContactLists::compact(CampaignContactLists::groupsPage(m_context.db, filter, campaignId));
}

void CampaignContactBook::requestContactsPageAdvanced(const QString &filter, const QString &mode, int offset, int limit,
                                                      qlonglong campaignId, int requestId)
{
    // The failure goes out through the signal before this method returns, so a caller must have
    // noted its request id beforehand.
    if (!ensureInitialized()) {
        emit contactsPageAdvancedFinished(requestId, CampaignContactLists::compact(CampaignResult::failure(kNotReady)));
        return;
    }
    // The worker gets the database's name and not the connection, because a QSqlDatabase
    // connection may be used only in the thread that created it. Offset and limit are brought into
    // range here, before the task is queued.
    answerWhenDone(QtConcurrent::run(&CampaignContactLists::contactsPageWorker, m_context.db.databaseName(), filter,
                                     mode, CampaignContactLists::clampOffset(offset),
                                     CampaignContactLists::clampLimit(limit), campaignId),
                   requestId, &CampaignContactBook::contactsPageAdvancedFinished);
}

void CampaignContactBook::requestContactGroupsPage(const QString &filter, qlonglong campaignId, int requestId)
{
    if (!ensureInitialized()) {
        emit contactGroupsPageFinished(requestId, CampaignContactLists::compact(CampaignResult::failure(
                                                      QStringLiteral("پایگاه\u200cداده کمپین آماده نیست."))));
        return;
    }
    // Follows the same path as the contact page, with its own worker and its own signal.
    answerWhenDone(QtConcurrent::run(&CampaignContactLists::contactGroupsPageWorker, m_context.db.databaseName(),
                                     filter, campaignId),
                   requestId, &CampaignContactBook::contactGroupsPageFinished);
}

// Carries a worker's text back to this object's thread. The signal is passed as a member pointer,
// which lets contact and group pages share the handling.
void CampaignContactBook::answerWhenDone(const QFuture<QString> &task, int requestId, PageSignal signal)
{
    // The watcher's handler runs on this thread; every request gets exactly one answer.
    auto *watcher = new QFutureWatcher<QString>(this);
    // Connected before setFuture, so a task that has already finished is still noticed. The book
    // is both the watcher's parent and the connection's context: once it is destroyed, the handler
    // no longer runs.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, requestId, signal]() {
        // The task has finished at this point, so result() returns without blocking.
        const QString json = watcher->result();
        // The watcher is still emitting its own signal, so it must not be deleted on the spot;
        // deleteLater waits for the event loop.
        watcher->deleteLater();
        // Tasks may finish in another order than they were requested; the id lets the receiver
        // match each answer and drop an outdated one.
        emit(this->*signal)(requestId, json);
    });
    watcher->setFuture(task);
}

// ---- audience ----

bool CampaignContactBook::ensureCampaignAudienceOn(const QSqlDatabase &db, qlonglong campaignId, QString *error)
{
    // Works on the connection passed in and not on m_context.db, so a caller in another thread can
    // bring its own. The time is the system clock's, as ISO text in UTC.
    return CampaignAudienceSeed::ensureOn(db, campaignId, CampaignTime::isoUtc(Clock::system()->nowMs()), error);
}

// ---- in-app audience imports ----

QJsonObject CampaignContactBook::importConnectedPersonalAudience(qlonglong accountId, const QString &segment)
{
    // The rows are taken over within this call, and one signal covers the whole import.
    return emitOnSuccess(m_imports.importConnectedPersonal(accountId, segment));
}

QJsonObject CampaignContactBook::importManagedGroupMembers(const QString &groupChatId, const QString &segment,
                                                           const QString &source, qlonglong accountId)
{
    return emitOnSuccess(m_imports.importManagedGroupMembers(groupChatId, segment, source, accountId));
}

QJsonObject CampaignContactBook::activateImportedAudience(const QString &source, const QString &segment,
                                                          qlonglong accountId)
{
    // Activates within the call and answers with the final result, where startActivateImported
    // hands the same kind of work to m_work in batches and answers at once.
    return emitOnSuccess(m_imports.activateImported(source, segment, accountId));
}
