#pragma once

#include "workbatches.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

class CampaignContext;
class CampaignSendPolicy;

// The audience of each campaign (campaign_audience_members): which contacts of the contact book
// it will message. It changes only while the campaign is an unapproved draft; suppressed
// contacts are never selected. Selections by source and select-all take only the contacts
// the campaign's connection mode can reach. Every bulk change is one set-based statement in
// one transaction.
class CampaignAudience
{
public:
    CampaignAudience(const CampaignContext &context, const CampaignSendPolicy &policy)
        : m_context(context), m_policy(policy)
    {
    }

    // The one-time backfill of an older campaign's audience, as every change begins with it.
    QJsonObject ensure(qint64 campaignId);

    QJsonObject setContactEnabled(qint64 campaignId, qint64 contactId, bool enabled);
    QJsonObject activateGroup(qint64 campaignId, qint64 groupId);
    QJsonObject deactivateGroup(qint64 campaignId, qint64 groupId);
    QJsonObject activateSource(qint64 campaignId, const QString &source, const QString &segment, qint64 accountId);
    // The same selection for the given contacts (those a phone import wrote), in place of a
    // source key and segment.
    QJsonObject activateContacts(qint64 campaignId, const QList<qint64> &contactIds, qint64 accountId);
    // Selects every unsuppressed contact the campaign can reach: {ok, changed, total,
    // unreachable (unsuppressed contacts left unselected), without_chat_id (of those, no chat id)}.
    QJsonObject bulkActivate(qint64 campaignId);
    // The same select-all, still one transaction, written in batches of contacts so that it can
    // be stopped between two (then nothing of it is kept: {ok false, cancelled true, error}) and
    // tell how many of the book's contacts it has gone through.
    using Batches = WorkBatches;
    QJsonObject bulkActivate(qint64 campaignId, const Batches &batches);
    QJsonObject bulkDeactivate(qint64 campaignId);
    // The same clearing in batches of the audience's enabled rows, one transaction: a stop
    // between two rolls it back whole (the audience and the queue as they were); done and total
    // count the enabled rows gone through.
    QJsonObject bulkDeactivate(qint64 campaignId, const Batches &batches);

    // A condition on the contact "c" that the campaign's connection mode can reach it, with its
    // bound values (the campaign id, once per use of the campaign's connections). The select-all
    // form also counts a personal account as a route for a contact's own chat id in pool mode.
    struct Reach
    {
        QString sql;
        QVariantList values;
    };
    static Reach reachCondition(qint64 campaignId, const QString &mode, bool withMedia, bool selectAll);

private:
    // Selects for the campaign the unsuppressed contacts "c" meeting the conditions (bound
    // values in order) that its mode, and the account when one is named, can reach.
    QJsonObject activateSelection(qint64 campaignId, QStringList where, QVariantList values, qint64 accountId);
    // The backfill, then the lock: the answer refusing a change, or an empty object.
    QJsonObject changeRefusal(qint64 campaignId);
    // Empty text when the audience may change, else the refusal.
    QString lockRefusal(qint64 campaignId, bool *found = nullptr) const;
    // The campaign's trimmed, lower-cased mode ("pool" when unreadable) and whether it has media.
    void modeOf(qint64 campaignId, QString *mode, bool *withMedia) const;

    const CampaignContext &m_context;
    const CampaignSendPolicy &m_policy;
};
