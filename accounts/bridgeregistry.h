#pragma once

#include "sendsettlement.h"

#include <QList>
#include <QString>
#include <QtGlobal>

class Database;

// What the bridge supervision needs of the account registry that owns it: the contact-book
// syncs the bridge's pages feed, the campaign side's delivery results, and the deletions that
// wait for an account's stop. The registry implements it; the supervision and its sessions
// reach the registry only through it.
class BridgeRegistry
{
public:
    virtual ~BridgeRegistry() = default;

    // The registry's database object; null while none is attached.
    virtual Database *database() const = 0;

    // A "contacts_result" page of the bridge: parsed, stored, re-emitted, the next one asked for.
    virtual void handleContactsPage(qint64 accountId, const QString &resultJson) = 0;
    // Ends an account's contact-book sync with an error; harmless when none runs.
    virtual void failContactSync(qint64 accountId, const QString &reason) = 0;
    // Contact-book syncs running for longer than limitSecs.
    virtual QList<qint64> contactSyncsOlderThan(qint64 nowSecs, qint64 limitSecs) const = 0;

    // Tells the campaign side how a campaign text over a personal account ended.
    virtual void reportPersonalDelivery(const SendSettlement::DeliveryResult &result) = 0;

    // Accounts whose deletion waits for their stop to be confirmed.
    virtual bool isMarkedForDeletion(qint64 id) const = 0;
    // Drops the deletion that waited for a stop; true when one was waiting.
    virtual bool clearDeletionMark(qint64 id) = 0;
    // Completes the deletion of a marked account once its stop is confirmed; false when it was
    // not marked or the deletion failed.
    virtual bool completeDeletionAfterStop(qint64 id) = 0;
};
