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
#include "campaignframe.h"
#include "campaignrun.h"
#include "campaignunsubscribe.h"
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
}

QJsonObject CampaignContactBook::emitOnSuccess(const QJsonObject &result)
{
    if (result.value(QStringLiteral("ok")).toBool())
        emit dataChanged();
    return result;
}

QJsonObject CampaignContactBook::upsertContact(const QString &name, const QString &phone, const QString &chatId,
                                               const QString &segment, const QString &tags, const QString &sourceKey)
{
    if (!ensureInitialized())
        return CampaignResult::failure(QStringLiteral("پایگاه\u200cداده کمپین آماده نیست؛ ثبت مخاطب انجام نشد."));
    const QJsonObject result = m_contacts.upsert({name, phone, chatId, segment, tags, sourceKey});
    if (result.value(QStringLiteral("ok")).toBool() && !m_bulkImportActive)
        emit dataChanged();
    return result;
}

QJsonObject CampaignContactBook::addContact(const QString &name, const QString &phone, const QString &chatId,
                                            const QString &segment, const QString &tags)
{
    return upsertContact(name, phone, chatId, segment, tags, QString());
}

QJsonObject CampaignContactBook::addContactFromSource(const QString &name, const QString &phone, const QString &chatId,
                                                      const QString &segment, const QString &tags,
                                                      const QString &sourceKey)
{
    return upsertContact(name, phone, chatId, segment, tags, sourceKey);
}

bool CampaignContactBook::deleteContactPermanently(qlonglong contactId)
{
    if (!ensureInitialized() || contactId < 1)
        return false;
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
    if (m_run.pump().send().sendInFlight)
        return CampaignResult::failure(
            QStringLiteral("در حال ارسال یک مخاطب هستیم؛ ابتدا ارسال را متوقف کنید و دوباره تلاش کنید."));
    const QJsonObject result = m_contacts.deleteAllPermanently();
    if (result.value(QStringLiteral("ok")).toBool())
        emit dataChanged();
    return result;
}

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
    if (!m_frame.isOpen())
        return false;
    const CampaignRun::SendToContact send = m_run.sendInFlightTo(contactId);
    const auto outcome = m_contacts.unsubscribe(contactId, reason, send.queueId, send.attemptId);
    if (outcome == CampaignContacts::Unsubscribed::Failed)
        return false;
    if (outcome == CampaignContacts::Unsubscribed::InFlightSendMarkedUncertain)
        m_run.forgetSendTo(contactId);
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
    return emitOnSuccess(m_groups.addAllContacts(groupId, filter, sourceGroupId));
}

// ---- contacts CSV ----

QJsonObject CampaignContactBook::importCsv(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CampaignResult::failure(file.errorString());
    const auto parsed = CampaignContactsCsv::parse(QString::fromUtf8(file.readAll()));
    file.close();
    if (!parsed.ok())
        return CampaignResult::failure(parsed.error());

    // The rows that can be contacts, in file order, and the lines that became none, with why.
    QList<CampaignContacts::Fields> rows;
    QList<int> rowLines;
    QList<DelimitedRows::RejectedLine> rejectedLines = parsed.value().broken;
    int rejected = int(rejectedLines.size());
    bool first = true;
    for (const CampaignContactsCsv::Record &record : parsed.value().records) {
        if (CampaignContactsCsv::isBlank(record.fields))
            continue;
        const bool header = first && CampaignContactsCsv::isHeader(record.fields);
        first = false;
        if (header)
            continue;
        if (record.fields.size() < 2) {
            ++rejected;
            rejectedLines.append({record.line, QStringLiteral("سطر جز نام ستونی ندارد؛ شماره یا chat_id لازم است.")});
            continue;
        }
        const QStringList &fields = record.fields;
        rows.append({CampaignContactsCsv::fieldOf(fields, 0), CampaignContactsCsv::fieldOf(fields, 1),
                     CampaignContactsCsv::fieldOf(fields, 2), CampaignContactsCsv::fieldOf(fields, 3),
                     CampaignContactsCsv::fieldOf(fields, 4), QString()});
        rowLines.append(record.line);
    }

    int added = 0;
    int updated = 0;
    int failed = 0;
    QString lastError;
    // A full disk ends the import: no later row would fit either.
    bool diskFull = false;
    const auto noteFailure = [&](const QString &error) {
        lastError = error;
        diskFull = diskFull || BotSql::saysDiskFull(error);
    };
    qsizetype reached = 0; // rows before this one have an outcome
    m_bulkImportActive = true;
    const bool ready = ensureInitialized();
    // One transaction per chunk, not per row; each row has a savepoint of its own, so that a
    // row a database failure stops leaves nothing half-written while the chunk goes on.
    constexpr int kChunk = 500;
    for (qsizetype start = 0; ready && !diskFull && start < rows.size(); start += kChunk) {
        const qsizetype end = qMin<qsizetype>(rows.size(), start + kChunk);
        BotSql::ImmediateTransaction transaction(m_frame.db);
        if (!transaction.begin()) {
            failed += int(end - start);
            reached = end;
            noteFailure(transaction.errorText());
            continue;
        }
        int chunkAdded = 0;
        int chunkUpdated = 0;
        const QString now = m_frame.now();
        qsizetype i = start;
        for (; i < end && !diskFull; ++i) {
            if (!m_frame.exec(QStringLiteral("SAVEPOINT contacts_csv_row"))) {
                ++failed;
                noteFailure(m_frame.db.lastError().text());
                continue;
            }
            bool databaseFault = false;
            const QJsonObject result = m_contacts.upsertInOpenTransaction(rows.at(i), now, &databaseFault);
            if (databaseFault) {
                m_frame.exec(QStringLiteral("ROLLBACK TO contacts_csv_row"));
                ++failed;
                noteFailure(result.value(QStringLiteral("error")).toString());
            } else if (!result.value(QStringLiteral("ok")).toBool()) {
                ++rejected;
                rejectedLines.append({rowLines.at(i), result.value(QStringLiteral("error")).toString()});
            } else if (result.value(QStringLiteral("updated")).toBool()) {
                ++chunkUpdated;
            } else {
                ++chunkAdded;
            }
            m_frame.exec(QStringLiteral("RELEASE contacts_csv_row"));
        }
        reached = i;
        if (diskFull) {
            // SQLite may have rolled the chunk back already; it goes in any case (the
            // transaction rolls back as it goes out of scope), the chunks before it stay.
            failed += chunkAdded + chunkUpdated;
            break;
        }
        if (!transaction.commit()) {
            // What the chunk wrote is gone with it.
            failed += chunkAdded + chunkUpdated;
            noteFailure(transaction.errorText());
            continue;
        }
        added += chunkAdded;
        updated += chunkUpdated;
    }
    if (ready && diskFull)
        failed += int(rows.size() - reached);
    if (!ready)
        rejected += int(rows.size());
    m_bulkImportActive = false;
    emit dataChanged();

    QJsonObject result{{QStringLiteral("ok"), true},
                       {QStringLiteral("added"), added},
                       {QStringLiteral("updated"), updated},
                       {QStringLiteral("rejected"), rejected + failed},
                       {QStringLiteral("failed"), failed}};
    std::stable_sort(rejectedLines.begin(), rejectedLines.end(),
                     [](const auto &a, const auto &b) { return a.line < b.line; });
    DelimitedRows::insertInto(result, rejectedLines);
    if (failed > 0) {
        qWarning().noquote() << "[CampaignManager] contacts CSV import lost" << failed << "rows:" << lastError;
        result.insert(QStringLiteral("last_error"), lastError);
        // Rows the database did not take make the import no success, whatever it kept: the
        // committed chunks stay, and the operator learns why the rest did not.
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("disk_full"), diskFull);
        result.insert(QStringLiteral("error"),
                      diskFull ? QStringLiteral("ورود کامل نشد: دیسک پر است و دیتابیس جای سطرهای بیشتری ندارد.")
                               : QStringLiteral("ورود کامل نشد: دیتابیس سطرها را نپذیرفت: ") + lastError);
    }
    return result;
}

bool CampaignContactBook::exportContactsCsv(const QString &path)
{
    return ensureInitialized() && CampaignContactsCsv::exportContacts(m_frame, path);
}

bool CampaignContactBook::exportSuppressionCsv(const QString &path)
{
    return ensureInitialized() && CampaignContactsCsv::exportSuppression(m_frame, path);
}

// ---- unsubscribe ----

bool CampaignContactBook::processIncomingUpdate(const QJsonObject &update)
{
    if (!ensureInitialized()) {
        qWarning("[CampaignManager] incoming bot update ignored: campaign database is not initialized");
        return false;
    }
    if (update.value(QStringLiteral("type")).toString() != QLatin1String("NewMessage"))
        return false;
    const QJsonObject message = update.value(QStringLiteral("new_message")).toObject();
    if (message.isEmpty() || message.value(QStringLiteral("sender_type")).toString() == QLatin1String("Bot"))
        return false;
    QString chatId = update.value(QStringLiteral("chat_id")).toString().trimmed();
    if (chatId.isEmpty())
        chatId = message.value(QStringLiteral("chat_id")).toString().trimmed();
    return applyUnsubscribeText(chatId, message.value(QStringLiteral("sender_id")).toString().trimmed(),
                                message.value(QStringLiteral("message_id")).toString().trimmed(),
                                message.value(QStringLiteral("text")).toString());
}

bool CampaignContactBook::processIncomingPersonalMessage(qlonglong accountId, const QString &chatId,
                                                         const QString &senderId, const QString &messageId,
                                                         const QString &text)
{
    Q_UNUSED(accountId)
    if (!ensureInitialized()) {
        qWarning("[CampaignManager] incoming personal message ignored: campaign database is not initialized");
        return false;
    }
    return applyUnsubscribeText(chatId, senderId, messageId, text);
}

bool CampaignContactBook::applyUnsubscribeText(const QString &chatId, const QString &senderId, const QString &messageId,
                                               const QString &text)
{
    if (text.trimmed().isEmpty())
        return false;
    const QString normalized = CampaignUnsubscribe::normalize(text);
    if (!CampaignUnsubscribe::isKeyword(normalized))
        return false;
    const QString chat = chatId.trimmed();
    const QString sender = senderId.trimmed();
    if (chat.isEmpty() && sender.isEmpty())
        return false;
    // A word in a group speaks for its sender: a contact whose chat id is the group itself
    // (someone who imported the group as a recipient) stays subscribed.
    qint64 contactId = CampaignUnsubscribe::isGroupOrChannel(chat) ? 0 : m_contacts.findByChatId(chat);
    if (contactId == 0 && sender != chat && !CampaignUnsubscribe::isGroupOrChannel(sender))
        contactId = m_contacts.findByChatId(sender);
    if (contactId == 0)
        return false;
    const QString why = CampaignUnsubscribe::reason(normalized, messageId);
    if (!unsubscribeContact(contactId, why))
        return false;
    // After the suppression has committed; the suppression stands even when this row fails.
    CampaignAudit::write(m_frame, 0, contactId, QStringLiteral("unsubscribe_incoming_message"), why);
    return true;
}

// ---- contact and group lists ----

QJsonArray CampaignContactBook::contacts(const QString &filter)
{
    if (!ensureInitialized()) {
        qWarning("[CampaignManager] contacts list requested before successful initialization");
        return {};
    }
    return CampaignContactLists::contacts(m_frame.db, filter);
}

QString CampaignContactBook::contactsJson(const QString &filter)
{
    return QString::fromUtf8(QJsonDocument(contacts(filter)).toJson(QJsonDocument::Compact));
}

QJsonObject CampaignContactBook::pageRefusal(qlonglong campaignId)
{
    if (!ensureInitialized())
        return CampaignResult::failure(kNotReady);
    if (campaignId >= 1) {
        const QJsonObject seeded = m_approval.ensureCampaignAudience(campaignId);
        if (!seeded.value(QStringLiteral("ok")).toBool())
            return seeded;
    }
    return {};
}

QString CampaignContactBook::contactsPageJson(const QString &filter, int offset, int limit, qlonglong campaignId)
{
    const QJsonObject refusal = pageRefusal(campaignId);
    if (!refusal.isEmpty())
        return CampaignContactLists::compact(refusal);
    return CampaignContactLists::compact(
        CampaignContactLists::simplePage(m_frame.db, filter, offset, limit, campaignId));
}

QString CampaignContactBook::contactsPageAdvancedJson(const QString &filter, const QString &mode, int offset, int limit,
                                                      qlonglong campaignId)
{
    const QJsonObject refusal = pageRefusal(campaignId);
    if (!refusal.isEmpty())
        return CampaignContactLists::compact(refusal);
    return CampaignContactLists::compact(
        CampaignContactLists::advancedPage(m_frame.db, filter, mode, offset, limit, campaignId, false));
}

QJsonArray CampaignContactBook::contactIdsForSelection(const QString &filter, const QString &mode, qlonglong campaignId)
{
    if (!pageRefusal(campaignId).isEmpty())
        return {};
    return CampaignContactLists::contactIds(m_frame.db, filter, mode, campaignId);
}

QString CampaignContactBook::contactGroupsPageJson(const QString &filter, qlonglong campaignId)
{
    if (!ensureInitialized())
        return CampaignContactLists::compact(
            CampaignResult::failure(QStringLiteral("پایگاه\u200cداده کمپین آماده نیست.")));
    return CampaignContactLists::compact(CampaignContactLists::groupsPage(m_frame.db, filter, campaignId));
}

void CampaignContactBook::requestContactsPageAdvanced(const QString &filter, const QString &mode, int offset, int limit,
                                                      qlonglong campaignId, int requestId)
{
    if (!ensureInitialized()) {
        emit contactsPageAdvancedFinished(requestId, CampaignContactLists::compact(CampaignResult::failure(kNotReady)));
        return;
    }
    answerWhenDone(QtConcurrent::run(&CampaignContactLists::contactsPageWorker, m_frame.db.databaseName(), filter, mode,
                                     CampaignContactLists::clampOffset(offset), CampaignContactLists::clampLimit(limit),
                                     campaignId),
                   requestId, &CampaignContactBook::contactsPageAdvancedFinished);
}

void CampaignContactBook::requestContactGroupsPage(const QString &filter, qlonglong campaignId, int requestId)
{
    if (!ensureInitialized()) {
        emit contactGroupsPageFinished(requestId, CampaignContactLists::compact(CampaignResult::failure(
                                                      QStringLiteral("پایگاه\u200cداده کمپین آماده نیست."))));
        return;
    }
    answerWhenDone(QtConcurrent::run(&CampaignContactLists::contactGroupsPageWorker, m_frame.db.databaseName(), filter,
                                     campaignId),
                   requestId, &CampaignContactBook::contactGroupsPageFinished);
}

void CampaignContactBook::answerWhenDone(const QFuture<QString> &task, int requestId, PageSignal signal)
{
    // The watcher's handler runs on this thread; every request gets exactly one answer.
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, requestId, signal]() {
        const QString json = watcher->result();
        watcher->deleteLater();
        emit(this->*signal)(requestId, json);
    });
    watcher->setFuture(task);
}

// ---- audience ----

bool CampaignContactBook::ensureCampaignAudienceOn(const QSqlDatabase &db, qlonglong campaignId, QString *error)
{
    return CampaignAudienceSeed::ensureOn(db, campaignId, CampaignTime::isoUtc(Clock::system()->nowMs()), error);
}

// ---- in-app audience imports ----

QJsonObject CampaignContactBook::importConnectedPersonalAudience(qlonglong accountId, const QString &segment)
{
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
    return emitOnSuccess(m_imports.activateImported(source, segment, accountId));
}
