#pragma once

// The contact book (`campaigncontacts.cpp`) stores, compares and identifies a phone in one form,
// E.164 as `Phones::read` (`phones/`) gives it: what is no part of the number cleaned away (digits
// of every script, separators of any width, direction marks, a `tel:` URI's parameters, a label, an
// extension), then parsed, validated and written by libphonenumber with Iran as the default region;
// a number that cannot exist is refused with its reason. `upsertContact` merges a contact by phone
// or chat id and refuses when they lead to two contacts. A permanent deletion takes the contact's
// queue rows, attempts, audience rows, endpoints, group memberships and routes; the audit rows stay
// without the contact. Suppression is final and also settles the sequential pump's send in flight
// as "uncertain". Contact groups: `campaigncontactgroups.cpp`.

#include <QJsonObject>
#include <QString>
#include <atomic>
#include <functional>

class CampaignContext;

// The campaign contact book (campaign_contacts): validation and merge of a contact by phone
// or chat id, permanent deletion with what hangs off a contact, the legacy campaign flag and
// the suppression list. The face checks readiness and the sends in flight and emits the
// change signals; this part only writes rows.
class CampaignContacts
{
public:
    explicit CampaignContacts(const CampaignContext &context) : m_context(context) {}

    struct Fields
    {
        QString name;
        QString phone;
        QString chatId;
        QString segment;
        QString tags;
        QString sourceKey;
    };

    // {ok, id, updated} or {ok:false, error}, in a transaction of its own.
    QJsonObject upsert(const Fields &fields);
    // The same inside the caller's open transaction (the bulk imports hold one per chunk). On
    // failure *databaseFault tells a database error (whose partial writes the caller must undo)
    // from a refused row, which wrote nothing. beforeWrite, when given, is told of each write
    // (the contact's id, and whether it is a merge) before a merge and after an insert; its
    // false is a database fault.
    using WriteNote = std::function<bool(qint64 contactId, bool merge)>;
    QJsonObject upsertInOpenTransaction(const Fields &fields, const QString &now, bool *databaseFault = nullptr,
                                        const WriteNote &beforeWrite = {});

    // False, changing nothing, when the contact still has rows to send in an active campaign
    // or any step fails.
    bool deletePermanently(qint64 contactId);
    // {ok, deleted} or {ok:false, error}, in one transaction.
    QJsonObject deleteAllPermanently();
    // The same in transactions of batchContacts contacts each, in id order, so that no other
    // connection waits long for the lock. Between batches, a set stop ends it: what it had not
    // reached stays. progress(deleted, total) follows every batch. {ok, deleted} when every
    // contact is gone; {ok:false, cancelled, deleted, remaining, error} when stopped; {ok:false,
    // error, deleted} on a failure, the batches before it kept.
    QJsonObject deleteAllInBatches(int batchContacts, const std::atomic<bool> *stop,
                                   const std::function<void(qint64, qint64)> &progress);
    // {ok, contact_id, campaign_enabled} or {ok:false, error}.
    QJsonObject setCampaignEnabled(qint64 contactId, bool enabled);

    // What an unsubscribe did to the sequential pump's send in flight.
    enum class Unsubscribed { Failed, Done, InFlightSendMarkedUncertain };
    // Suppresses the contact, stops its waiting rows in every campaign and unselects it from
    // every audience, in one transaction with its audit row. When the pump's send in flight is
    // for this contact (inFlightQueueId above 0), that row and its attempt become uncertain.
    Unsubscribed unsubscribe(qint64 contactId, const QString &reason, qint64 inFlightQueueId, qint64 inFlightAttemptId);

    // The one contact whose chat_id is exactly the text; 0 for none, several or a failed read.
    qint64 findByChatId(const QString &chatId) const;

private:
    const CampaignContext &m_context;
};
