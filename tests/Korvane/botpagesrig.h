#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <memory>

#include "support/fakes.h"
#include "windowstandins.h"

class AuthManager;
class CalendarHelper;
class ClipboardHelper;
class Database;
class FakeBotApiServer;
class QQmlEngine;
class StartupManager;
class TestEnvironment;

// The fake Bot API service as the QML test cases script and read it.
class BotApiControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString token READ token CONSTANT)

public:
    explicit BotApiControl(FakeBotApiServer *server, QObject *parent = nullptr);

    QString token() const;
    // The next answer of a method: a whole JSON body, a service refusal, or one held until
    // releaseHeld().
    Q_INVOKABLE void queueBody(const QString &method, const QJsonObject &body);
    Q_INVOKABLE void queueRefusal(const QString &method, const QString &status);
    Q_INVOKABLE void holdNext(const QString &method);
    Q_INVOKABLE int heldCount() const;
    Q_INVOKABLE void releaseHeld();
    Q_INVOKABLE void addUpdate(const QJsonObject &update);
    Q_INVOKABLE int requestCount(const QString &method) const;
    // The JSON body of the newest request of a method (empty when none).
    Q_INVOKABLE QJsonObject lastRequest(const QString &method) const;
    Q_INVOKABLE QString lastUploadData() const;
    Q_INVOKABLE void clearRequests();

private:
    FakeBotApiServer *m_server;
};

// What the QML test cases ask of the test itself: signing in, files in the test's folder, the
// database file and the folder of the interface pictures.
class BotPagesSupport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString screenshotDir READ screenshotDir CONSTANT)
    Q_PROPERTY(QString password READ password NOTIFY passwordChanged)

public:
    BotPagesSupport(TestEnvironment *environment, AuthManager *auth, Database *db,
                    QObject *parent = nullptr);

    QString screenshotDir() const;
    QString password() const { return m_password; }
    // Signs the operator in; the first time also replaces the initial password.
    Q_INVOKABLE bool signIn();
    Q_INVOKABLE QString writeFile(const QString &name, const QString &text) const;
    Q_INVOKABLE QString pathOf(const QString &name) const;
    Q_INVOKABLE bool fileExists(const QString &path) const;
    Q_INVOKABLE QByteArray fileBytes(const QString &path) const;
    Q_INVOKABLE QString databasePath() const;

signals:
    void passwordChanged();

private:
    TestEnvironment *m_environment;
    AuthManager *m_auth;
    Database *m_db;
    QString m_password;
};

// Prepares each test engine like the start-up does, on a real database file, a real operator
// login and the fake Bot API service on loopback.
class BotPagesSetup : public QObject
{
    Q_OBJECT

public:
    BotPagesSetup();
    ~BotPagesSetup() override;

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
    void cleanupTestCase();

private:
    std::unique_ptr<TestEnvironment> m_environment;
    std::unique_ptr<FakeBotApiServer> m_server;
    ManualClock m_clock;
    std::unique_ptr<QObject> m_controller;
    std::unique_ptr<StartupManager> m_startup;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<CalendarHelper> m_calendar;
    std::unique_ptr<ClipboardHelper> m_clipboard;
    std::unique_ptr<BotApiControl> m_botApi;
    std::unique_ptr<BotPagesSupport> m_support;
    std::unique_ptr<AccountManager> m_accounts;
    std::unique_ptr<FakeCampaigns> m_campaigns;
};
