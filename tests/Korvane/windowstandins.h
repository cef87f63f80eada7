#pragma once

#include "accounts/accountmanager.h"
#include "campaigns/campaignmanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

// The real campaign manager on the rig's database, recording what the window hands it. The
// running campaign's snapshot, which the dashboard polls, is set by the test.
class FakeCampaigns : public CampaignManager
{
    Q_OBJECT
    Q_PROPERTY(QString snapshot MEMBER snapshot)

public:
    using CampaignManager::CampaignManager;
    QList<qint64> contexts;
    QList<QPointer<QObject>> apis;
    int observedUpdates = 0;
    QString snapshot = QStringLiteral("{\"ok\":false,\"message\":\"کمپین فعالی وجود ندارد\"}");
    Q_INVOKABLE QString runtimeDashboardJson(qlonglong) { return snapshot; }
    Q_INVOKABLE QJsonObject runtimeDashboard(qlonglong) { return QJsonDocument::fromJson(snapshot.toUtf8()).object(); }
    Q_INVOKABLE void setAccountContext(qlonglong id)
    {
        contexts.append(id);
        CampaignManager::setAccountContext(id);
    }
    Q_INVOKABLE void setApi(QObject *api)
    {
        apis.append(api);
        CampaignManager::setApi(api);
    }
    Q_INVOKABLE void processIncomingUpdate(const QJsonObject &update)
    {
        ++observedUpdates;
        CampaignManager::processIncomingUpdate(update);
    }
};
