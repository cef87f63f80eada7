#pragma once

#include "pagerig.h"
#include "support/fakes.h"

#include <QObject>
#include <memory>

class AuthManager;
class Database;
class FakeBotApiServer;
class TestEnvironment;

// What the QML test cases ask of the test itself: signing in, files in the test's folder, the
// database file and the folder of the interface pictures.
class BotPagesSupport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString screenshotDir READ screenshotDir CONSTANT)
    Q_PROPERTY(QString password READ password NOTIFY passwordChanged)

public:
    BotPagesSupport(TestEnvironment *environment, AuthManager *auth, Database *db, QObject *parent = nullptr);

    QString screenshotDir() const;
    QString password() const { return m_password; }
    // Signs the operator in; the first time also replaces the initial password.
    Q_INVOKABLE bool signIn();
    Q_INVOKABLE QString writeFile(const QString &name, const QString &text) const;
    Q_INVOKABLE QString pathOf(const QString &name) const;
    Q_INVOKABLE bool fileExists(const QString &path) const;
    Q_INVOKABLE QByteArray fileBytes(const QString &path) const;
    Q_INVOKABLE QString databasePath() const;
    // The meta-types that the object's own functions name for their results and parameters.
    Q_INVOKABLE QList<int> functionTypes(QObject *object) const;
    // Lets the object's engine drop every document nothing holds any more, as it does by itself
    // once it has loaded many; answers those of `types` that are no longer registered then.
    Q_INVOKABLE QList<int> typesDroppedWithUnusedDocuments(QObject *object, const QList<int> &types) const;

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
class BotPagesSetup : public QuickTestRig
{
    Q_OBJECT

public:
    BotPagesSetup();
    ~BotPagesSetup() override;

protected:
    void setUp() override;
    void tearDown() override;

private:
    std::unique_ptr<TestEnvironment> m_environment;
    std::unique_ptr<FakeBotApiServer> m_server;
    ManualClock m_clock;
    std::unique_ptr<WindowBackEnd> m_window;
    std::unique_ptr<AuthManager> m_auth;
};
