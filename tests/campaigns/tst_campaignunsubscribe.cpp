/*
 * Checks that a contact who writes an unsubscribe word is suppressed and that waiting campaign
 * messages to them stop. Text reaches the contact book in two ways: directly through
 * processIncomingPersonalMessage, or as a bot update through
 * CampaignManager::processIncomingUpdate, which one test feeds from a running BotEngine and a fake
 * server. In both cases the whole text must be a known word and must lead to one single contact,
 * by sender or by chat; a group or channel is not suppressed for what a member writes. The results
 * are read from the contact, queue and audit tables.
 */
#include "botapi/botengine.h"
#include "botapi/ririrovez.h"
#include "campaignfixture.h"
#include "support/botapi/fakebotapiserver.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The chat id is put in twice, on the update and inside the message, so that a test can remove one
// of them. The defaults stand for an ordinary message from a person; only tests about the id or
// the kind of sender pass their own.
QJsonObject botUpdate(const QString &chatId, const QString &senderId, const QString &text,
                      const QString &messageId = QStringLiteral("m1"),
                      const QString &senderType = QStringLiteral("User"))
{
    return QJsonObject{{"type", "NewMessage"},
                       {"chat_id", chatId},
                       {"new_message", QJsonObject{{"message_id", messageId},
                                                   {"text", text},
                                                   {"sender_type", senderType},
                                                   {"sender_id", senderId},
                                                   {"chat_id", chatId}}}};
}

// Builds the text expected both as audit detail and as the queue row's last error. For stop and m7
// it ends in "stop | message_id=m7"; without a message id it ends with the word.
QString reasonFor(const QString &word, const QString &messageId)
{
    return QStringLiteral("درخواست لغو دریافت از پیام ورودی: ") + word +
           (messageId.isEmpty() ? QString() : QStringLiteral(" | message_id=") + messageId);
}

} // namespace

class TestCampaignUnsubscribe : public QObject
{
    Q_OBJECT

private slots:
    void wholeTextIsCompared_data();
    void wholeTextIsCompared();
    void botUpdatesThroughTheEngine();
    void aWordInAGroupSpeaksForItsSenderOnly_data();
    void aWordInAGroupSpeaksForItsSenderOnly();
    void waitingRowsOfEveryCampaignStop();
    void noSingleContactChangesNothing();
    void updatesThatAreNoMessage();
};

void TestCampaignUnsubscribe::wholeTextIsCompared_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word"); // the normalised keyword, empty when none
    // The reason records the normalised word, not what was typed, so the expected value is in
    // lower case.
    QTest::newRow("upper case") << "STOP"
                                << "stop";
    QTest::newRow("exclamation") << "Stop!"
                                 << "stop";
    QTest::newRow("slash and spaces") << "  /stop  "
                                      << "stop";
    QTest::newRow("guillemets") << QStringLiteral("«لغو»") << QStringLiteral("لغو");
    QTest::newRow("full stop") << QStringLiteral("لغو.") << QStringLiteral("لغو");
    // The non-joiner counts as a blank between the two words. Were it simply dropped, they would
    // run together and match nothing.
    QTest::newRow("joined by a non-joiner") << QStringLiteral("لغو\u200cدریافت") << QStringLiteral("لغو دریافت");
    // Invisible direction marks, by contrast, vanish without leaving a blank.
    QTest::newRow("direction marks") << QStringLiteral("\u200fانصراف\u200e") << QStringLiteral("انصراف");
    // Full-width letters are folded to plain ones before the case is.
    QTest::newRow("full-width letters") << QStringLiteral("ＳＴＯＰ") << "stop";
    QTest::newRow("runs of spaces") << QStringLiteral("دیگه   پیام\t نده") << QStringLiteral("دیگه پیام نده");
    QTest::newRow("unsubscribe") << "Unsubscribe"
                                 << "unsubscribe";
    // The word inside a sentence does nothing. Only a text that is the word as a whole counts, so
    // that ordinary talk does not unsubscribe somebody.
    QTest::newRow("a sentence") << "please stop"
                                << "";
    QTest::newRow("a longer phrase") << QStringLiteral("لغو دریافت پیامک") << "";
    // Looks like the accepted phrase but has the Arabic letter yeh in place of the Persian one.
    // The two are not folded together, so it is no match.
    QTest::newRow("arabic yeh") << QStringLiteral("لغو دريافت") << "";
    QTest::newRow("blank") << "   "
                           << "";
}

void TestCampaignUnsubscribe::wholeTextIsCompared()
{
    QFETCH(QString, text);
    QFETCH(QString, word);
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 id = f.manager->addContact("Ali", "", "u0ali", "", "").value("id").toInteger();
    // Chat and sender are the same id here, as in a private chat of a user account. The return
    // value tells whether a contact was suppressed.
    const bool suppressed = f.manager->contactBook().processIncomingPersonalMessage(1, "u0ali", "u0ali", "m7", text);
    QCOMPARE(suppressed, !word.isEmpty());
    QCOMPARE(f.scalar("SELECT suppressed FROM campaign_contacts WHERE id=?", {id}).toInt(), word.isEmpty() ? 0 : 1);
    // A match leaves two audit rows with the same reason: first the suppression, then the message
    // that caused it. The row from creating the contact is left out of the query.
    if (!word.isEmpty())
        QCOMPARE(f.rows("SELECT action,detail FROM campaign_audit WHERE contact_id=? AND action<>'contact_created' "
                        "ORDER BY id",
                        {id}),
                 (QStringList{"recipient_suppressed|" + reasonFor(word, "m7"),
                              "unsubscribe_incoming_message|" + reasonFor(word, "m7")}));
}

// The engine observes every update it receives, before its own filters; a re-delivered update
// suppresses again and leaves its audit rows again.
void TestCampaignUnsubscribe::botUpdatesThroughTheEngine()
{
    CampaignFixture f;
    QVERIFY(f.open());
    FakeBotApiServer server;
    QVERIFY(server.start());
    server.installBaseUrlOverride();
    RiriroVez api;
    api.setBotToken(QStringLiteral("unsubscribe-test-token-0123456789"));
    BotEngine engine;
    engine.setDb(f.database.get());
    engine.setApi(&api);
    // Connected to updateObserved and not to newUpdate, so the manager also sees what the engine
    // would filter out, such as the repeated message below.
    QObject::connect(&engine, &BotEngine::updateObserved, f.manager.get(), &CampaignManager::processIncomingUpdate);
    // Acknowledged at once, as the moderation pipeline does.
    QObject::connect(&engine, &BotEngine::newUpdate, &engine, [&engine](const QJsonObject &update) {
        const QString chatId = update.value("chat_id").toString();
        const QString messageId = update.value("new_message").toObject().value("message_id").toString();
        const QString token = update.value("_botengine_ack_token").toString();
        // The zero timer puts the acknowledgement off until the engine has finished emitting and
        // control is back in the event loop. The values are captured by copy because the update is
        // only a reference valid during this call.
        QTimer::singleShot(0, &engine, [&engine, chatId, messageId, token] {
            engine.acknowledgeMessage(chatId, messageId, true, token);
        });
    });
    // The contacts are stored under different kinds of id: Ali under his user id, Sara under the
    // id of her chat with the bot. Each update below therefore matches by one of its two ids only.
    const qint64 ali = f.manager->addContact("Ali", "", "u0ali", "", "").value("id").toInteger();
    const qint64 sara = f.manager->addContact("Sara", "", "b0sara", "", "").value("id").toInteger();

    server.addUpdate(botUpdate("b0sara", "u0sara", "stop", "10"));
    server.addUpdate(botUpdate("b0ali", "u0ali", QStringLiteral("لغو"), "11"));
    server.addUpdate(botUpdate("b0ali", "u0ali", QStringLiteral("لغو"), "11"));
    // Created after the contacts, whose changes would otherwise be counted, and before the engine
    // starts, so that no update is missed.
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    engine.start();
    // Waits with the event loop running until all three updates are through. Expecting 3 and not 2
    // shows that the repeated message is handled again.
    QTRY_COMPARE(changed.count(), 3);
    engine.stop();
    // Sara by the chat of the update, Ali by his own id.
    QCOMPARE(f.rows("SELECT id,suppressed FROM campaign_contacts ORDER BY id"),
             (QStringList{QString::number(ali) + "|1", QString::number(sara) + "|1"}));
    QCOMPARE(
        f.scalar("SELECT COUNT(*) FROM campaign_audit WHERE contact_id=? AND action='unsubscribe_incoming_message'",
                 {ali})
            .toInt(),
        2);
}

void TestCampaignUnsubscribe::aWordInAGroupSpeaksForItsSenderOnly_data()
{
    QTest::addColumn<QString>("chatId");
    // The chat itself is stored as a contact under this id, so a plain lookup by chat would find
    // it. The test demands that this match is not used for groups and channels.
    QTest::newRow("group") << "g0group";
    QTest::newRow("channel") << "c0channel";
}

// A group imported as a recipient stays subscribed when one of its members writes the word.
void TestCampaignUnsubscribe::aWordInAGroupSpeaksForItsSenderOnly()
{
    QFETCH(QString, chatId);
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 group = f.manager->addContact("The group", "", chatId, "", "").value("id").toInteger();
    const qint64 ali = f.manager->addContact("Ali", "", "u0ali", "", "").value("id").toInteger();
    QVERIFY(f.manager->processIncomingUpdate(botUpdate(chatId, "u0ali", "stop")));
    // The same rule on the direct way in. Ali is suppressed already, and the call still returns
    // true: it reports a match, not a change.
    QVERIFY(f.manager->contactBook().processIncomingPersonalMessage(3, chatId, "u0ali", "m2", QStringLiteral("توقف")));
    QCOMPARE(f.rows("SELECT id,suppressed FROM campaign_contacts ORDER BY id"),
             (QStringList{QString::number(group) + "|0", QString::number(ali) + "|1"}));
    // A member who is no contact suppresses nobody, the group included.
    QVERIFY(!f.manager->processIncomingUpdate(botUpdate(chatId, "u0stranger", "stop")));
    QCOMPARE(f.scalar("SELECT suppressed FROM campaign_contacts WHERE id=?", {group}).toInt(), 0);
}

void TestCampaignUnsubscribe::waitingRowsOfEveryCampaignStop()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 ali = f.manager->addContact("Ali", "", "u0ali", "", "").value("id").toInteger();
    // One running and one paused campaign, since the word concerns the contact and not the
    // campaign that happened to reach them.
    const qint64 one = f.addCampaign("running");
    const qint64 two = f.addCampaign("paused");
    f.addQueueRow(one, "pending", ali);
    f.addQueueRow(two, "pending", ali);
    f.addQueueRow(two, "sent", ali);
    QVERIFY(f.manager->processIncomingUpdate(botUpdate("b0ali", "u0ali", "STOP", "99")));
    const QString reason = reasonFor("stop", "99");
    // Both pending rows are closed with the reason as their last error. The sent row stays as it
    // was, because its message has already gone out.
    QCOMPARE(f.rows("SELECT status,last_error FROM campaign_queue ORDER BY id"),
             (QStringList{"unsubscribed|" + reason, "unsubscribed|" + reason, "sent|"}));
    // Without a message id the reason ends with the word.
    QVERIFY(f.manager->contactBook().processIncomingPersonalMessage(1, "u0ali", "u0ali", QString(), "stop"));
    // The newest audit row is the one from the call just made.
    QCOMPARE(f.scalar("SELECT detail FROM campaign_audit ORDER BY id DESC LIMIT 1").toString(), reasonFor("stop", ""));
}

void TestCampaignUnsubscribe::noSingleContactChangesNothing()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // Inserted by SQL to get two contacts with one chat id without going through addContact. With
    // two candidates nobody is suppressed, since it is not clear who wrote.
    QVERIFY(f.exec("INSERT INTO campaign_contacts(name,chat_id) VALUES('X','u0twin'),('Y','u0twin')"));
    const int audits = f.scalar("SELECT COUNT(*) FROM campaign_audit").toInt();
    QVERIFY(!f.manager->contactBook().processIncomingPersonalMessage(1, "u0twin", "u0twin", "m1", "stop"));
    QVERIFY(!f.manager->contactBook().processIncomingPersonalMessage(1, "u0nobody", "u0nobody", "m1", "stop"));
    // Empty ids must match nobody either, and must not be taken as a search without conditions.
    QVERIFY(!f.manager->contactBook().processIncomingPersonalMessage(1, "", "", "m1", "stop"));
    QCOMPARE(f.scalar("SELECT SUM(suppressed) FROM campaign_contacts").toInt(), 0);
    // Messages that lead to no single contact leave no audit row; the count was taken after the
    // insert above.
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM campaign_audit").toInt(), audits);
}

void TestCampaignUnsubscribe::updatesThatAreNoMessage()
{
    CampaignFixture f;
    QVERIFY(f.open());
    f.manager->addContact("Ali", "", "b0ali", "", "");
    // The chat does belong to Ali, but the sender is a bot. Without this check the bot's own text
    // could unsubscribe the person it writes to.
    QVERIFY(!f.manager->processIncomingUpdate(botUpdate("b0ali", "b0bot", "stop", "1", "Bot")));
    QJsonObject query = botUpdate("b0ali", "u0ali", "stop");
    // Text, chat and sender would match; only the type of the update keeps it from counting.
    query.insert("type", "ReceiveQuery");
    QVERIFY(!f.manager->processIncomingUpdate(query));
    QVERIFY(!f.manager->processIncomingUpdate(QJsonObject{{"type", "NewMessage"}, {"chat_id", "b0ali"}}));
    // The chat id of the message stands in when the update names none.
    QJsonObject inner = botUpdate("b0ali", "u0ali", "stop");
    // Only the outer id is removed; the one inside new_message stays. The sender u0ali is not a
    // contact, so the match can come from that inner chat id alone.
    inner.remove("chat_id");
    QVERIFY(f.manager->processIncomingUpdate(inner));
}

// Runs on a QCoreApplication without a GUI; the engine's timers and the fake server need its event
// loop.
QTEST_GUILESS_MAIN(TestCampaignUnsubscribe)
#include "tst_campaignunsubscribe.moc"
