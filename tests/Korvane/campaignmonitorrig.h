#pragma once

#include <QObject>
#include <QVariant>
#include <memory>

class ApplicationController;
class CalendarHelper;
class CampaignFixture;
class CampaignHistory;
class QQmlEngine;
class ZoneSwitch;

// What the campaign monitor cases ask of the test: the campaigns of the history, statements on
// the database file, a send queue that cannot be read, and the machine's time zone.
class CampaignMonitorSupport : public QObject
{
    Q_OBJECT

public:
    CampaignMonitorSupport(CampaignFixture *fixture, CampaignHistory *history, QObject *parent = nullptr);
    ~CampaignMonitorSupport() override;

    // The history's campaigns, oldest first: {id, status, sent, failed, uncertain, retryWaiting, skipped, pending}.
    Q_INVOKABLE QVariantList runs() const;
    Q_INVOKABLE bool exec(const QString &sql, const QVariantList &values = {}) const;
    Q_INVOKABLE QVariant scalar(const QString &sql, const QVariantList &values = {}) const;
    // A campaign row in the status, approved or not; its id.
    Q_INVOKABLE qlonglong addCampaign(const QString &status, const QString &title, bool approved) const;
    // A queue row of the campaign for a new contact; its id.
    Q_INVOKABLE qlonglong addQueueRow(qlonglong campaignId, const QString &status, const QString &name) const;
    // Every read of the send queue fails until repaired, as on a damaged file.
    Q_INVOKABLE bool breakQueueReads() const;
    Q_INVOKABLE bool repairQueueReads() const;
    Q_INVOKABLE void setTimeZone(const QString &zone);
    Q_INVOKABLE void restoreTimeZone();

private:
    CampaignFixture *m_fixture;
    CampaignHistory *m_history;
    std::unique_ptr<ZoneSwitch> m_zone;
};

// Each engine gets the real campaign manager over a real database file holding a campaign
// history (queue rows, attempts, audit events), the calendar helper and the theme controller.
class CampaignMonitorSetup : public QObject
{
    Q_OBJECT

public:
    CampaignMonitorSetup();
    ~CampaignMonitorSetup() override;

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
    void cleanupTestCase();

private:
    std::unique_ptr<CampaignFixture> m_fixture;
    std::unique_ptr<CampaignHistory> m_history;
    std::unique_ptr<ApplicationController> m_controller;
    std::unique_ptr<CalendarHelper> m_calendar;
    std::unique_ptr<CampaignMonitorSupport> m_support;
};
