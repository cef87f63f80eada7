#pragma once

#include "workbatches.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class CampaignContext;

// Contacts from what the program already holds: the personal accounts' contact lists,
// profiles and private chats, and the members of the groups the bot manages. Both imports
// are set-based, through a temporary stage table of the main connection, and match people to
// contacts by chat id alone. Also the managed groups offered as sources, and the older global
// activation of an imported source. The face emits the change signal after a success.
class CampaignAudienceImports
{
public:
    explicit CampaignAudienceImports(const CampaignContext &context) : m_context(context) {}

    QJsonObject importConnectedPersonal(qint64 accountId, const QString &segment);
    QJsonObject importManagedGroupMembers(const QString &groupChatId, const QString &segment, const QString &source,
                                          qint64 accountId);
    QJsonArray managedGroupSources() const;
    // Raises the legacy campaign flag of the source's contacts in one transaction; with batches,
    // a stop between two of them rolls it back whole ({ok false, cancelled true, error}).
    QJsonObject activateImported(const QString &source, const QString &segment, qint64 accountId,
                                 const WorkBatches &batches = WorkBatches{0, nullptr, {}});

private:
    // Creates the stage table if this connection lacks it; the error text, or empty.
    QString ensureStage() const;
    // {staged, with a contact already}, or the error text.
    bool countStage(qint64 *staged, qint64 *existing, QString *error) const;

    const CampaignContext &m_context;
};
