#pragma once

#include <QJsonArray>
#include <QObject>
#include <QVariantList>
#include <memory>

class ApplicationController;
class CalendarHelper;
class CampaignFixture;
class QQmlEngine;

// What the campaign page's wizard, report and dialog tests ask of the test itself: sending
// accounts and delivery histories made by the program's own code, files in the test's folder,
// and reads of the database file for what the page does not show.
class CampaignWizardSupport : public QObject
{
    Q_OBJECT

public:
    explicit CampaignWizardSupport(CampaignFixture *fixture, QObject *parent = nullptr);

    // A verified bot account the registry can load, with its default policy; its id.
    Q_INVOKABLE qlonglong addReadyBot(const QString &name);
    // A personal account that is connected; its id.
    Q_INVOKABLE qlonglong addReadyPersonal(const QString &name);
    // Campaigns sent over two bots and a personal account, oldest first, written by the send
    // queue's own transactions: every one but the newest has finished with sent, failed and
    // uncertain rows; the newest is left running. Their ids, oldest first (empty on failure).
    Q_INVOKABLE QJsonArray makeDeliveryHistory(int campaigns, int recipients);
    Q_INVOKABLE QString writeFile(const QString &name, const QString &text) const;
    Q_INVOKABLE QString pathOf(const QString &name) const;
    Q_INVOKABLE QString fileText(const QString &path) const;
    Q_INVOKABLE bool fileExists(const QString &path) const;
    // One value of a read on the database file (bound values only).
    Q_INVOKABLE QVariant scalar(const QString &sql, const QVariantList &values = {}) const;

private:
    CampaignFixture *m_fixture;
};

// Prepares each test engine like the start-up does, with the real campaign manager and account
// registry on a real database file.
class CampaignWizardSetup : public QObject
{
    Q_OBJECT

public:
    CampaignWizardSetup();
    ~CampaignWizardSetup() override;

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
    void cleanupTestCase();

private:
    std::unique_ptr<CampaignFixture> m_fixture;
    std::unique_ptr<ApplicationController> m_controller;
    std::unique_ptr<CalendarHelper> m_calendar;
    std::unique_ptr<CampaignWizardSupport> m_support;
};
