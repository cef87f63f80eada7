#pragma once

#include "quicktestsetup.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QVariant>
#include <memory>

class CampaignManager;
class InboxFixture;

// The personal inbox back end as the QML test cases drive and read it: the real account
// registry on a real database file with one personal account, the commands it wrote to the
// bridge, and bridge events fed through its real event reader.
class InboxBackEnd : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong accountId READ accountId CONSTANT)

public:
    InboxBackEnd(InboxFixture *fixture, qint64 accountId, QObject *parent = nullptr);

    qlonglong accountId() const { return m_accountId; }
    // The commands written since the last call, oldest first.
    Q_INVOKABLE QJsonArray takeCommands();
    // Every later command write fails (the bridge program does not take it).
    Q_INVOKABLE void setWritesFail(bool fail);
    // One event line of the bridge program for the test's account.
    Q_INVOKABLE void feed(const QString &event, const QJsonObject &keys = {});
    // A live message of a chat, stored through the event reader.
    Q_INVOKABLE void storeMessage(const QString &chatId, const QString &messageId, const QString &text,
                                  const QString &direction = QStringLiteral("incoming"));
    // A chat of the service's chat list, stored as its conversation.
    Q_INVOKABLE void storeChat(const QString &chatId, const QString &title);
    // A value of the database file read on a connection of its own.
    Q_INVOKABLE QVariant sqlValue(const QString &sql) const;
    Q_INVOKABLE QString writeFile(const QString &name, const QString &text) const;

private:
    InboxFixture *m_fixture;
    qint64 m_accountId;
};

// Prepares each test engine like the start-up does, with the real registry as Accounts and
// the real campaign manager on the same database as Campaigns.
class InboxPartsSetup : public QuickTestRig
{
    Q_OBJECT

public:
    InboxPartsSetup();
    ~InboxPartsSetup() override;

protected:
    void setUp() override;
    void tearDown() override;

private:
    std::unique_ptr<InboxFixture> m_fixture;
    std::unique_ptr<CampaignManager> m_campaigns;
};
