#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantList>

class CampaignContext;

// Named sets of contacts (campaign_contact_groups and their members). The face checks
// readiness and emits the change signal after a success; this part writes no audit rows.
class CampaignContactGroups
{
public:
    explicit CampaignContactGroups(const CampaignContext &context) : m_context(context) {}

    // Each answers {ok:true, ...} as the face documents, or {ok:false, error}.
    QJsonObject create(const QString &name, const QString &description, const QString &tags);
    QJsonObject update(qint64 groupId, const QString &name, const QString &description, const QString &tags);
    QJsonObject remove(qint64 groupId);
    QJsonObject addContacts(qint64 groupId, const QVariantList &contactIds);
    QJsonObject removeContacts(qint64 groupId, const QVariantList &contactIds);
    QJsonObject addAllContacts(qint64 groupId, const QString &filter, qint64 sourceGroupId);

private:
    // True when the group row exists; false also when the lookup fails.
    bool exists(qint64 groupId) const;

    const CampaignContext &m_context;
};
