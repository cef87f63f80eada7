#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>

class CalendarHelper;
class CampaignFixture;
class QQmlEngine;

// What the campaign page's QML cases ask of the test: accounts, contacts and endpoints written
// the way the registry and the imports leave them, files in the test's folder and a look at
// stored rows.
class CampaignPageSupport : public QObject
{
    Q_OBJECT

public:
    explicit CampaignPageSupport(CampaignFixture *fixture, QObject *parent = nullptr);

    Q_INVOKABLE qlonglong addReadyPersonal(const QString &name);
    Q_INVOKABLE qlonglong addReadyBot(const QString &name);
    Q_INVOKABLE qlonglong addContact(const QString &name, const QString &phone, const QString &chatId,
                                     const QString &segment, const QString &sourceKey);
    Q_INVOKABLE bool addEndpoint(qlonglong contactId, qlonglong accountId, const QString &chatId);
    // A contact of a personal account's synced contact book, as the last sync cached it.
    Q_INVOKABLE bool addCachedContact(qlonglong accountId, const QString &guid, const QString &name,
                                      const QString &phone);
    // One number of a query on the page's database (for example a count).
    Q_INVOKABLE QVariant scalar(const QString &sql) const;
    // Empties the campaign and contact tables between cases.
    Q_INVOKABLE void clearCampaignData();
    Q_INVOKABLE QString writeFile(const QString &name, const QString &text) const;

private:
    CampaignFixture *m_fixture;
};

// Prepares each engine like the start-up does: the real campaign manager and account registry
// on a real database file, the calendar service and the theme controller.
class CampaignPageSetup : public QObject
{
    Q_OBJECT

public:
    CampaignPageSetup();
    ~CampaignPageSetup() override;

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
    void cleanupTestCase();

private:
    std::unique_ptr<CampaignFixture> m_fixture;
    std::unique_ptr<QObject> m_controller;
    std::unique_ptr<CalendarHelper> m_calendar;
    std::unique_ptr<CampaignPageSupport> m_support;
};
