/*
 * Runs the inbox page against the real account registry with a fake bridge server at the other
 * end. Cases bring accounts online through that server, while chats, messages and histories are
 * composed as bridge event lines and handed straight to the registry's reader. What the page sends
 * out is read back from the commands the server recorded, and stored rows are checked through the
 * database path. setUp() puts the data protection and the bridge program in place before it builds
 * the back end, and tearDown() takes the back end away first.
 */
#include "inboxpagerig.h"

#include "accounts/accountmanager.h"
#include "accounts/bridgechild.h"
#include "base/clock.h"
#include "campaigns/campaignmanager.h"
#include "database/database.h"
#include "fakebridge.h"
#include "support/database/databasefixtures.h"
#include "support/mediafiles.h"
#include "support/testenvironment.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool isCommand(const QJsonObject &command, const QString &name)
{
    // A command may carry its name under any one of three keys, so all three are compared.
    return command.value(QStringLiteral("command")).toString() == name ||
           command.value(QStringLiteral("cmd")).toString() == name ||
           command.value(QStringLiteral("type")).toString() == name;
}

} // namespace

InboxSupport::InboxSupport(AccountManager *manager, FakeBridgeServer *bridge, ManualClock *clock, QString databasePath,
                           QObject *parent)
    : QObject(parent), m_manager(manager), m_bridge(bridge), m_clock(clock), m_databasePath(std::move(databasePath))
{
}

int InboxSupport::addAccount(const QString &name)
{
    // The counter gives each account its own phone number: the first gets 1000001 after the
    // prefix, so +989121000001.
    ++m_accounts;
    const QString phone = QStringLiteral("+98912%1").arg(1000000 + m_accounts);
    return int(m_manager->saveUserAccount(name, phone).value(QStringLiteral("id")).toInteger());
}

bool InboxSupport::connectAccount(int id)
{
    // Starts recorded for earlier accounts must not count. With two already on the list, the wait
    // below ends only when a third arrives.
    const int starts = m_bridge->commandNames().count(QStringLiteral("start"));
    if (!m_manager->startUserAccount(id))
        return false;
    if (!QTest::qWaitFor([&] { return m_bridge->commandNames().count(QStringLiteral("start")) > starts; }, 20000))
        return false;
    // The events go out only after the start command was seen, in the order of a login: started,
    // succeeded, then stable.
    for (const char *name : {"login_started", "login_success", "connection_stable"})
        m_bridge->send({{QStringLiteral("event"), QLatin1String(name)}, {QStringLiteral("accountId"), id}});
    // The events travel through the bridge connection, so the registry takes them in later. Both
    // the verified status and the connected transport are awaited, since either alone would be a
    // half-finished connection.
    return QTest::qWaitFor(
        [&] {
            const QJsonObject diagnostics = m_manager->userConnectionDiagnostics(id);
            return diagnostics.value(QStringLiteral("status")).toString() == QLatin1String("verified") &&
                   diagnostics.value(QStringLiteral("transport_state")).toString() == QLatin1String("connected");
        },
        20000);
}

bool InboxSupport::selectAccount(int id)
{
    return m_manager->selectPersonalAccount(id);
}

void InboxSupport::feed(const QString &event, int accountId, const QVariantMap &keys)
{
    QJsonObject line = QJsonObject::fromVariantMap(keys);
    // The event name and account are inserted after the caller's keys and therefore win over keys
    // of the same name.
    line.insert(QStringLiteral("event"), event);
    line.insert(QStringLiteral("accountId"), accountId);
    // The line skips the bridge connection and enters the registry's reader within this call, so
    // no started bridge is needed for it.
    m_manager->handleBridgeLine(QJsonDocument(line).toJson(QJsonDocument::Compact));
}

void InboxSupport::storeChats(int accountId, const QVariantList &chats)
{
    QJsonArray list;
    for (const QVariant &entry : chats) {
        const QVariantMap chat = entry.toMap();
        const QString guid = chat.value(QStringLiteral("guid")).toString();
        // The guid is written both on the chat and on its inner object. A chat given without a
        // type becomes a "User"; a missing title or text becomes empty and a missing time 0.
        list.append(
            QJsonObject{{QStringLiteral("object_guid"), guid},
                        {QStringLiteral("abs_object"),
                         QJsonObject{{QStringLiteral("object_guid"), guid},
                                     {QStringLiteral("title"), chat.value(QStringLiteral("title")).toString()},
                                     {QStringLiteral("type"),
                                      chat.value(QStringLiteral("type"), QStringLiteral("User")).toString()}}},
                        {QStringLiteral("last_message"),
                         QJsonObject{{QStringLiteral("text"), chat.value(QStringLiteral("text")).toString()},
                                     {QStringLiteral("time"), chat.value(QStringLiteral("time")).toLongLong()}}}});
    }
    // The answer is JSON text inside a JSON event: the list is first turned into a string and then
    // sent as the value of resultJson.
    feed(QStringLiteral("chats_result"), accountId,
         {{QStringLiteral("resultJson"), compact(QJsonObject{{QStringLiteral("chats"), list}})}});
}

void InboxSupport::storeMessage(int accountId, const QString &chatId, const QString &messageId, const QString &text,
                                qint64 time, const QString &direction)
{
    // For an incoming message the sender is the chat itself, as in a chat with one person; for
    // other directions the sender stays empty. The text is given twice, on the event and in its
    // payload.
    feed(QStringLiteral("message"), accountId,
         {{QStringLiteral("chatId"), chatId},
          {QStringLiteral("messageId"), messageId},
          {QStringLiteral("senderId"), direction == QLatin1String("incoming") ? chatId : QString()},
          {QStringLiteral("text"), text},
          {QStringLiteral("messageType"), QStringLiteral("Text")},
          {QStringLiteral("direction"), direction},
          {QStringLiteral("timestamp"), time},
          {QStringLiteral("payload"), QVariantMap{{QStringLiteral("text"), text}}}});
}

void InboxSupport::storeHistory(int accountId, const QString &chatId, const QVariantList &rows,
                                const QVariantMap &result)
{
    QJsonArray messages;
    for (const QVariant &entry : rows) {
        const QVariantMap row = entry.toMap();
        messages.append(QJsonObject{{QStringLiteral("message_id"), row.value(QStringLiteral("id")).toString()},
                                    {QStringLiteral("text"), row.value(QStringLiteral("text")).toString()},
                                    {QStringLiteral("time"), row.value(QStringLiteral("time")).toLongLong()}});
    }
    QJsonObject answer = QJsonObject::fromVariantMap(result);
    // Inserted after the caller's result, so the rows given here replace a "messages" entry in it.
    answer.insert(QStringLiteral("messages"), messages);
    // The bridge names the paging of the answer on the event as well.
    QVariantMap keys{{QStringLiteral("chatId"), chatId},
                     {QStringLiteral("maxId"), QString()},
                     {QStringLiteral("resultJson"), compact(answer)}};
    // What counts is whether the key is present, not its value: has_more = false is passed on as
    // hasMore = false, while a result without the key leaves it off the event.
    if (result.contains(QStringLiteral("has_more")))
        keys.insert(QStringLiteral("hasMore"), result.value(QStringLiteral("has_more")));
    if (result.contains(QStringLiteral("next_cursor")))
        keys.insert(QStringLiteral("nextCursor"), result.value(QStringLiteral("next_cursor")));
    feed(QStringLiteral("history_result"), accountId, keys);
}

QString InboxSupport::writeFile(const QString &name, const QString &text) const
{
    return writeBytes(name, text.toUtf8());
}

QString InboxSupport::writeMediaFile(const QString &name, const QString &kind) const
{
    // Only "voice" and "video" produce a file; for another kind nothing is written and the path is
    // empty.
    if (kind == QLatin1String("voice"))
        return writeBytes(name, MediaFiles::silentOggOpus(1500));
    if (kind == QLatin1String("video"))
        return writeBytes(name, MediaFiles::rawVideoAvi(15));
    return {};
}

QString InboxSupport::writeBytes(const QString &name, const QByteArray &bytes) const
{
    // Files are placed beside the database, in the test's own folder.
    const QString path = QFileInfo(m_databasePath).absolutePath() + QLatin1Char('/') + name;
    QFile file(path);
    // A short write counts as a failure too. The file closes as the function returns, so the
    // caller gets the path of a fully written file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

bool InboxSupport::sql(const QString &statement) const
{
    // Statements go by the database's path and not through the registry, so the registry is not
    // told of rows changed this way.
    return DatabaseFixtures::execute(m_databasePath, {statement});
}

QVariant InboxSupport::sqlValue(const QString &statement) const
{
    return DatabaseFixtures::value(m_databasePath, statement);
}

int InboxSupport::commandCount(const QString &name) const
{
    return int(m_bridge->commandNames().count(name));
}

QJsonObject InboxSupport::lastCommand(const QString &name) const
{
    // The list is kept in a local so that both ends of the backward walk belong to the same one.
    // Walking from the end finds the latest matching entry, and no match gives an empty object.
    const QList<QJsonObject> commands = m_bridge->commands();
    for (auto it = commands.crbegin(); it != commands.crend(); ++it) {
        if (isCommand(*it, name))
            return *it;
    }
    return {};
}

QJsonArray InboxSupport::commandsNamed(const QString &name) const
{
    QJsonArray out;
    for (const QJsonObject &command : m_bridge->commands()) {
        if (isCommand(command, name))
            out.append(command);
    }
    return out;
}

InboxPageSetup::InboxPageSetup() = default;
InboxPageSetup::~InboxPageSetup() = default;

void InboxPageSetup::setUp()
{
    TimeScale::setFactor(0.01);
    // The manual clock is set to the present, so times that cases take from the real clock lie
    // close to the registry's own.
    m_clock.setMs(QDateTime::currentMSecsSinceEpoch());

    m_environment = std::make_unique<TestEnvironment>();
    m_protection = std::make_unique<FakeDataProtection>(m_environment->configHome() + QStringLiteral("/key"));
    // Only a plain pointer is handed over; the object stays owned here, so tearDown() must clear
    // the instance before the next setUp() replaces it.
    Platform::DataProtection::setInstance(m_protection.get());
    m_bridge = std::make_unique<FakeBridgeServer>();
    BridgeChild::setExecutablePathOverride(FakeBridgeServer::program());

    const QString path = m_environment->root() + QStringLiteral("/nodrel.db");
    // Built last, because from here on the registry can reach for the protection and the bridge
    // program, and it keeps a pointer to the clock.
    m_backEnd = std::make_unique<RegistryBackEnd<>>(path, &m_clock);
    publishSingletons({.campaigns = m_backEnd->campaigns(), .accounts = m_backEnd->accounts()});
    publish(QStringLiteral("Inbox"),
            std::make_unique<InboxSupport>(m_backEnd->accounts(), m_bridge.get(), &m_clock, path));
}

void InboxPageSetup::tearDown()
{
    // The back end goes while the bridge server and the protection still stand, so whatever it
    // does on closing still finds them. Clearing them first would leave it working against parts
    // that are gone.
    m_backEnd.reset();
    BridgeChild::setExecutablePathOverride(QString());
    m_bridge.reset();
    Platform::DataProtection::setInstance(nullptr);
}
