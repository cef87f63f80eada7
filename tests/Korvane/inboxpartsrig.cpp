/*
 * Lets QML test cases drive a personal inbox back end. InboxPartsSetup opens a fixture with one
 * account and puts a campaign manager on its database. It then publishes both managers as
 * singletons, with an InboxBackEnd beside them that forwards each call to the fixture for that
 * account.
 */
#include "inboxpartsrig.h"

#include "accounts/inboxfixture.h"
#include "campaigns/campaignmanager.h"

#include <QJsonDocument>

InboxBackEnd::InboxBackEnd(InboxFixture *fixture, qint64 accountId, QObject *parent)
    : QObject(parent), m_fixture(fixture), m_accountId(accountId)
{
}

QJsonArray InboxBackEnd::takeCommands()
{
    QJsonArray out;
    for (const QJsonObject &command : m_fixture->takeCommands())
        out.append(command);
    return out;
}

void InboxBackEnd::setWritesFail(bool fail)
{
    m_fixture->bridge.failWrites = fail;
}

void InboxBackEnd::feed(const QString &event, const QJsonObject &keys)
{
    m_fixture->feed(event, m_accountId, keys);
}

void InboxBackEnd::storeMessage(const QString &chatId, const QString &messageId, const QString &text,
                                const QString &direction)
{
    // The message is stamped with the fixture's current time, so messages stored without the clock
    // moving share one time.
    m_fixture->feed(InboxFixture::messageEvent(m_accountId, chatId, messageId, text, m_fixture->nowSecs(), direction));
}

void InboxBackEnd::storeChat(const QString &chatId, const QString &title)
{
    m_fixture->manager->storeChatList(
        m_accountId, {{QStringLiteral("chats"),
                       QJsonArray{InboxFixture::chat(chatId, title, QStringLiteral("-"), m_fixture->nowSecs())}}});
}

QVariant InboxBackEnd::sqlValue(const QString &sql) const
{
    return m_fixture->value(sql);
}

QString InboxBackEnd::writeFile(const QString &name, const QString &text) const
{
    return m_fixture->env.writeFile(name, text.toUtf8());
}

InboxPartsSetup::InboxPartsSetup() = default;
InboxPartsSetup::~InboxPartsSetup() = default;

void InboxPartsSetup::setUp()
{
    m_fixture = std::make_unique<InboxFixture>();
    // An id below 1 ends the whole run, because no inbox case can work without the account.
    const qint64 id = m_fixture->openInbox();
    if (id < 1)
        qFatal("the account registry did not open on its database file");
    m_campaigns = std::make_unique<CampaignManager>(m_fixture->database->sqlDatabase());
    publishSingletons({.campaigns = m_campaigns.get(), .accounts = m_fixture->manager.get()});
    publish(QStringLiteral("InboxBackEnd"), std::make_unique<InboxBackEnd>(m_fixture.get(), id));
}

void InboxPartsSetup::tearDown()
{
    // The campaign manager uses the fixture's database connection, so it has to go first.
    m_campaigns.reset();
    m_fixture.reset();
}
