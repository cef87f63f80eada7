#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

// The account registry and campaign manager as the window sees them at start-up.
class FakeAccounts : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 selectedCampaignAccountId MEMBER selectedCampaignAccountId)
    Q_PROPERTY(int accountCount MEMBER accountCount)

public:
    qint64 selectedCampaignAccountId = 0;
    int accountCount = 0;
    Q_INVOKABLE QObject *apiForAccount(qint64) { return nullptr; }

signals:
    void toast(const QString &message, const QString &kind);
};

class FakeCampaigns : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString snapshot MEMBER snapshot)

public:
    QList<qint64> contexts;
    QList<QPointer<QObject>> apis;
    int observedUpdates = 0;
    // The running campaign's snapshot as the dashboard polls it.
    QString snapshot = QStringLiteral("{\"ok\":false,\"message\":\"کمپین فعالی وجود ندارد\"}");
    Q_INVOKABLE QString runtimeDashboardJson(qint64) { return snapshot; }
    Q_INVOKABLE void setAccountContext(qint64 id) { contexts.append(id); }
    Q_INVOKABLE void setApi(QObject *api) { apis.append(api); }
    Q_INVOKABLE bool processIncomingUpdate(const QJsonObject &) { ++observedUpdates; return false; }
};
