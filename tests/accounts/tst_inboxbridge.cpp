/*
 * Takes one user account through a chat-list request and then a history request, with a separate
 * bridge process in between, and checks what the inbox queries return after each. Both steps run
 * the same cycle: the manager sends a command over the link, the test waits for the bridge's
 * result event, feeds it in, and reads the stored rows back through the manager. The fake
 * service's answers are set before the bridge starts, and the account is signed in before the
 * manager gets its link. The history step asks about the chat g0shop that the list step returned,
 * and the closing search looks in the history just stored.
 */
#include "../tirsana-bridge/bridgeservice.h"
#include "inboxfixture.h"
#include "processbridgelink.h"

#include <QtTest>

// The chat list and a history page end to end: the inbox's commands go to the real bridge
// program, which asks the fake user-account service; its answers come back through the event
// reader into the store, and the inbox page's queries read them.
using Fake = FakeUserAccountService;

namespace {
// Kept without the leading plus: the account is saved with one put in front, while the bridge's
// sign-in takes the bare digits.
const QString kPhone = QStringLiteral("989121234567");
} // namespace

class TestInboxBridge : public QObject
{
    Q_OBJECT

private slots:
    void chatListAndHistoryThroughTheBridge()
    {
        BridgeService service;
        QVERIFY(service.setUp());
        service.fake->setMethodHandler(QStringLiteral("getChats"), [](const Fake::Recorded &, const QString &) {
            // The guid appears both at the top level and inside abs_object. The time is a JSON
            // number here, whereas the messages further down carry theirs as a string, so both
            // forms pass through the bridge.
            auto chat = [](const char *guid, const char *title, const char *type, const char *text, qint64 time) {
                return QJsonObject{
                    {QStringLiteral("object_guid"), QString::fromLatin1(guid)},
                    {QStringLiteral("abs_object"),
                     QJsonObject{{QStringLiteral("object_guid"), QString::fromLatin1(guid)},
                                 {QStringLiteral("title"), QString::fromUtf8(title)},
                                 {QStringLiteral("type"), QString::fromLatin1(type)}}},
                    {QStringLiteral("last_message"),
                     QJsonObject{{QStringLiteral("text"), QString::fromUtf8(text)}, {QStringLiteral("time"), time}}}};
            };
            // The shop's last message is 50 s later than Sara's, 1765000100 against 1765000050,
            // which is why g0shop is expected first.
            return Fake::answer(
                QStringLiteral("OK"),
                {{QStringLiteral("chats"), QJsonArray{chat("g0shop", "فروشگاه", "Group", "سفارش جديد", 1765000100),
                                                      chat("u0sara", "سارا", "User", "سلام", 1765000050)}}});
        });
        service.fake->setMethodHandler(QStringLiteral("getMessages"), [](const Fake::Recorded &, const QString &) {
            auto message = [](const char *id, const char *text, qint64 time) {
                return QJsonObject{{QStringLiteral("message_id"), QString::fromLatin1(id)},
                                   {QStringLiteral("text"), QString::fromUtf8(text)},
                                   {QStringLiteral("time"), QString::number(time)},
                                   {QStringLiteral("author_object_guid"), QStringLiteral("u0buyer")},
                                   {QStringLiteral("type"), QStringLiteral("Text")}};
            };
            // The first text is written with the Arabic yeh (ي), while the search at the end types
            // the Persian one (ی); a hit needs both brought to one form.
            return Fake::answer(QStringLiteral("OK"), {{QStringLiteral("messages"),
                                                        QJsonArray{message("101", "کيک شکلاتي داريد؟", 1765000090),
                                                                   message("102", "سفارش جديد", 1765000100)}}});
        });

        InboxFixture f;
        QVERIFY(f.open());
        const qint64 id =
            f.manager->saveUserAccount(QStringLiteral("me"), QStringLiteral("+") + kPhone)[QStringLiteral("id")]
                .toInteger();
        QVERIFY(id > 0);

        BridgeProcess bridge(service.environment());
        QVERIFY(bridge.started());
        QVERIFY(bridge.signIn(id, kPhone, service.path(QStringLiteral("sessions/rubika_user_1.json"))));

        // The link wraps the running process and stays owned by this test; the manager only
        // receives its address.
        ProcessBridgeLink link(&bridge);
        f.manager->setBridgeLink(&link);
        QVERIFY(f.manager->requestPersonalChats(id));
        // An event that never came shows up as an empty object, so the check below tells a silent
        // bridge from a wrong list.
        const QJsonObject chats = bridge.waitFor(QStringLiteral("chats_result"));
        QVERIFY2(!chats.isEmpty(), "no chat list came from the bridge");
        f.feed(chats);
        const QJsonArray conversations = f.manager->personalConversations(id);
        QCOMPARE(conversations.size(), 2);
        QCOMPARE(conversations.first().toObject().value(QStringLiteral("chat_id")).toString(),
                 QStringLiteral("g0shop"));
        QCOMPARE(conversations.first().toObject().value(QStringLiteral("title")).toString(), QStringLiteral("فروشگاه"));
        QCOMPARE(f.column(id, QStringLiteral("personal_chats_sync_state")).toString(), QStringLiteral("fresh"));
        QVERIFY(!f.manager->personalChatsNeedsSync(id));

        QVERIFY(f.manager->requestPersonalHistory(id, QStringLiteral("g0shop")));
        const QJsonObject history = bridge.waitFor(QStringLiteral("history_result"));
        QVERIFY2(!history.isEmpty(), "no history page came from the bridge");
        // Created after the chat list was stored, so the count of 1 belongs to the history page
        // alone: two messages, one announcement.
        QSignalSpy changes(f.manager.get(), &AccountManager::personalDataChanged);
        f.feed(history);
        QCOMPARE(changes.count(), 1);
        const QJsonArray messages = f.manager->personalMessages(id, QStringLiteral("g0shop"));
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.last().toObject().value(QStringLiteral("message_id")).toString(), QStringLiteral("102"));
        const QJsonObject info = f.manager->personalConversationSyncInfo(id, QStringLiteral("g0shop"));
        QCOMPARE(info.value(QStringLiteral("syncState")).toString(), QStringLiteral("fresh"));
        QCOMPARE(info.value(QStringLiteral("newestMessageId")).toString(), QStringLiteral("102"));
        QVERIFY(!info.value(QStringLiteral("needsSync")).toBool());

        // The stored page is searchable, in the Persian spelling a reader types.
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        QVERIFY(f.manager->searchPersonalMessagesGlobal(id, QStringLiteral("کیک شکلاتی")));
        // The event's third argument is a JSON object whose messages array holds the hits. It is
        // read straight after the call, so the search has to answer before it returns.
        QCOMPARE(events.last().at(2).toJsonObject().value(QStringLiteral("messages")).toArray().size(), 1);

        // The process is told to end and waited for, so it is gone before the fixtures it talks to
        // are destroyed.
        bridge.send(BridgeProcess::command(QStringLiteral("shutdown")));
        QVERIFY(bridge.waitForExit());
    }
};

QTEST_GUILESS_MAIN(TestInboxBridge)
#include "tst_inboxbridge.moc"
