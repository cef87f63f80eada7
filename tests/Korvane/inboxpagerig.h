#pragma once

#include "pagerig.h"
#include "support/fakes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QVariantMap>
#include <memory>

class FakeBridgeServer;
class TestEnvironment;

// What the inbox page tests ask of the back end: personal accounts signed in through the fake
// bridge program, events read by the real event reader, the stored rows, the commands the
// page caused and the registry's clock.
class InboxSupport : public QObject
{
    Q_OBJECT

public:
    InboxSupport(AccountManager *manager, FakeBridgeServer *bridge, ManualClock *clock, QString databasePath,
                 QObject *parent = nullptr);

    // A new personal account (the phone is made unique); its id, 0 on failure.
    Q_INVOKABLE int addAccount(const QString &name);
    // Starts the account in the fake bridge program and signs it in up to a stable connection.
    Q_INVOKABLE bool connectAccount(int id);
    Q_INVOKABLE bool selectAccount(int id);
    // One event line of the bridge program, read by the event reader at once.
    Q_INVOKABLE void feed(const QString &event, int accountId, const QVariantMap &keys = {});
    // A chat list answer of the service stored through the reader: chats are
    // {guid, title, text, time, type}.
    Q_INVOKABLE void storeChats(int accountId, const QVariantList &chats);
    // A live message stored through the reader.
    Q_INVOKABLE void storeMessage(int accountId, const QString &chatId, const QString &messageId, const QString &text,
                                  qint64 time, const QString &direction = QStringLiteral("incoming"));
    // A history page of the service stored through the reader: rows are {id, text, time}.
    Q_INVOKABLE void storeHistory(int accountId, const QString &chatId, const QVariantList &rows,
                                  const QVariantMap &result = {});
    // Statements on a connection of their own (flags, breaking a table).
    Q_INVOKABLE bool sql(const QString &statement) const;
    Q_INVOKABLE QVariant sqlValue(const QString &statement) const;
    // Commands of that name written to the bridge program so far, and the newest one.
    Q_INVOKABLE int commandCount(const QString &name) const;
    Q_INVOKABLE QJsonObject lastCommand(const QString &name) const;
    // Every command of that name so far, oldest first.
    Q_INVOKABLE QJsonArray commandsNamed(const QString &name) const;
    // A file in the test's folder; its path.
    Q_INVOKABLE QString writeFile(const QString &name, const QString &text) const;
    // A media file made for the test in that folder: "voice" (1.5 s of Ogg/Opus) or "video"
    // (1.5 s of AVI without sound); its path, empty for another kind.
    Q_INVOKABLE QString writeMediaFile(const QString &name, const QString &kind) const;
    Q_INVOKABLE void advanceClock(int seconds) { m_clock->advanceSecs(seconds); }
    Q_INVOKABLE qint64 nowSecs() const { return m_clock->nowMs() / 1000; }

private:
    QString writeBytes(const QString &name, const QByteArray &bytes) const;

    AccountManager *m_manager;
    FakeBridgeServer *m_bridge;
    ManualClock *m_clock;
    QString m_databasePath;
    int m_accounts = 0;
};

// Prepares each test engine like the start-up does, with a real registry on a real database
// file, the real campaign manager on its connection and the fake bridge program as the child.
class InboxPageSetup : public QuickTestRig
{
    Q_OBJECT

public:
    InboxPageSetup();
    ~InboxPageSetup() override;

protected:
    void setUp() override;
    void tearDown() override;

private:
    std::unique_ptr<TestEnvironment> m_environment;
    std::unique_ptr<FakeDataProtection> m_protection;
    std::unique_ptr<FakeBridgeServer> m_bridge;
    ManualClock m_clock;
    std::unique_ptr<RegistryBackEnd<>> m_backEnd;
};
