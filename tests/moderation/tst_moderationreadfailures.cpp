#include "moderationharness.h"

#include <QSignalSpy>

// The pipeline when the database fails under it: a table dropped while the bot runs, and the
// write lock held by another process. No message gets past a check that could not be made,
// no protection is skipped without a word, and every delivery has its one answer.

namespace {

const QString kGroup = QStringLiteral("g0readfail");
const QString kMember = QStringLiteral("u0member");
const QString kOwner = QStringLiteral("u0owner");
const QString kChannel = QStringLiteral("c0required");
// The group's automatic answer to every text with "e": it shows that a message went on.
const QString kSeen = QStringLiteral("seen");
const QString kPong = QStringLiteral("🏓 Pong!");

// What is configured for the member's message.
enum class Setup { ForceJoin, Muted, Forward };

FakeBotApiReply notAMember()
{
    return FakeBotApiReply::ok({{"member", QJsonObject{{"user_id", kMember}, {"status", "Left"}}}});
}

void configure(ModerationHarness &h, Setup setup)
{
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->updateGroupSetting(kGroup, "owner_id", kOwner));
    QVERIFY(h.base->addAutoResponse(kGroup, "e", kSeen, false));
    switch (setup) {
    case Setup::ForceJoin:
        QVERIFY(h.base->setForceJoinEnabled(kGroup, true));
        QVERIFY(h.base->addRequiredChannel(kGroup, kChannel, "News"));
        h.server.setReply("getChatMember", notAMember());
        break;
    case Setup::Muted:
        QVERIFY(h.base->muteUser(kGroup, kMember, 0));
        break;
    case Setup::Forward:
        QVERIFY(h.base->updateGroupSetting(kGroup, "antiforward_enabled", 1));
        break;
    }
}

// The member's message; a forward in every case (only the forward protection looks at it).
QJsonObject memberMessage(const QString &messageId, const QString &token = QString())
{
    QJsonObject update = ModerationHarness::message(kGroup, kMember, messageId, "hello",
                                                    {{"forwarded_from", QJsonObject{{"type_from", "Channel"}}}});
    if (!token.isEmpty())
        update.insert("_botengine_ack_token", token);
    return update;
}

// Membership checks of the force-join check (member syncs ask about the group instead).
int channelChecks(const ModerationHarness &h)
{
    const QList<FakeBotApiRequest> requests = h.server.requests(QStringLiteral("getChatMember"));
    return int(std::count_if(requests.cbegin(), requests.cend(), [](const FakeBotApiRequest &request) {
        return request.json.value("chat_id").toString() == kChannel;
    }));
}

int answersFor(const ModerationHarness &h, const QString &messageId, bool success)
{
    return int(std::count_if(h.acknowledged.cbegin(), h.acknowledged.cend(),
                             [&](const auto &ack) { return ack.first == messageId && ack.second == success; }));
}

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestModerationReadFailures : public QObject
{
    Q_OBJECT

private slots:
    void tableDroppedUnderTheBot_data();
    void tableDroppedUnderTheBot();
    void writeLockHeldByAnotherProcess_data();
    void writeLockHeldByAnotherProcess();
    void warningCountThatCannotBeReadIsNotAnnounced();
};

void TestModerationReadFailures::tableDroppedUnderTheBot_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("read");
    QTest::newRow("required channels gone, force-join on") << Setup::ForceJoin << "required_channels"
                                                           << "required channels";
    QTest::newRow("members gone, member muted") << Setup::Muted << "group_members"
                                                << "member standing";
    QTest::newRow("groups gone, forward protection on") << Setup::Forward << "groups"
                                                        << "group settings";
    QTest::newRow("groups gone, force-join on") << Setup::ForceJoin << "groups"
                                                << "group settings";
    QTest::newRow("messages gone") << Setup::Forward << "messages"
                                   << "message claim check";
}

void TestModerationReadFailures::tableDroppedUnderTheBot()
{
    QFETCH(Setup, setup);
    QFETCH(QString, table);
    QFETCH(QString, read);
    ModerationHarness h;
    configure(h, setup);

    // The bot runs: the owner's command is answered.
    h.deliver(ModerationHarness::message(kGroup, kOwner, "1", "/ping"));
    QTRY_COMPARE(answersFor(h, "1", true), 1);
    QTRY_COMPARE(h.sentTexts(kGroup), QStringList{kPong});

    QVERIFY(h.base.exec(QStringLiteral("DROP TABLE %1").arg(table)));
    h.deliver(memberMessage("2"));
    // Never acknowledged as done: delivered again until the engine gives it up.
    QTRY_VERIFY_WITH_TIMEOUT(answersFor(h, "2", false) == BotEngine::kMaxDeliveries, 20000);
    QCOMPARE(answersFor(h, "2", true), 0);
    h.verifyAcknowledgements();

    // Nothing was let through, deleted, answered or checked on what could not be read.
    QCOMPARE(h.sentTexts(kGroup), QStringList{kPong});
    QVERIFY(h.deletedIds(kGroup).isEmpty());
    QCOMPARE(channelChecks(h), 0);
    if (table != QLatin1String("messages"))
        QVERIFY(!h.base->messageExists(kGroup, "2"));
    QCOMPARE(h.base->getWarnCount(kGroup, kMember), 0);
    const QStringList errors = h.logTexts("ERROR");
    QCOMPARE(errors.size(), BotEngine::kMaxDeliveries);
    for (const QString &line : errors)
        QVERIFY2(line.contains("(" + read + ")"), qPrintable(line));
    QVERIFY2(errors.first().contains("no such table"), qPrintable(errors.first()));
}

void TestModerationReadFailures::writeLockHeldByAnotherProcess_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("sentAfter");
    // The membership answer is handled in its turn with the bot's answers: it waits for the
    // lock instead of failing the claim (no error).
    QTest::newRow("force-join")
        << Setup::ForceJoin << QString()
        << QStringList{QStringLiteral(
               "⚠️ برای ارسال پیام در این گروه، ابتدا در کانال‌های زیر عضو شوید:\n\n📌 News\n\n"
               "✅ پس از عضویت، دوباره پیام دهید.")};
    QTest::newRow("muted member") << Setup::Muted << QStringLiteral("پیام به دلیل خطا در ثبت دیتابیس پردازش نشد.")
                                  << QStringList();
    QTest::newRow("forward protection")
        << Setup::Forward << QStringLiteral("پیام به دلیل خطا در ثبت دیتابیس پردازش نشد.")
        << QStringList{QStringLiteral(
               "⚠️ ارسال پیام فوروارد شده مجاز نیست!\n📊 اخطار: ۱/۳")};
}

void TestModerationReadFailures::writeLockHeldByAnotherProcess()
{
    QFETCH(Setup, setup);
    QFETCH(QString, error);
    QFETCH(QStringList, sentAfter);
    ModerationHarness h;
    configure(h, setup);
    QSignalSpy finished(h.handler, &CommandHandler::updateProcessingFinished);

    QVERIFY(h.base.lockFromAnotherProcess());
    h.handler->onNewUpdate(memberMessage("1", "10"));
    if (error.isEmpty()) {
        // The membership answer waits while another process holds the write lock; once the
        // lock is free the message meets its check.
        QTRY_COMPARE(h.handler->answersWaiting(), 1);
        QCOMPARE(finished.size(), 0);
        QVERIFY(!h.base->messageExists(kGroup, "1"));
        h.base.releaseLock();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first(), QList<QVariant>({kGroup, "1", true, "10"}));
        QVERIFY(h.base->messageExists(kGroup, "1"));
        QTRY_COMPARE(h.deletedIds(kGroup), QStringList{"1"});
        QTRY_COMPARE(h.sentTexts(kGroup), sentAfter);
        QCOMPARE(h.logTexts("ERROR"), QStringList());
        return;
    }
    // While another process holds the write lock the message cannot be claimed: it is left
    // as it is, for the engine to deliver again.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first(), QList<QVariant>({kGroup, "1", false, "10"}));
    QCOMPARE(h.logTexts("ERROR"), QStringList{error});
    QVERIFY(h.deletedIds(kGroup).isEmpty());
    QCOMPARE(h.base->getWarnCount(kGroup, kMember), 0);
    h.base.releaseLock();
    QVERIFY(!h.base->messageExists(kGroup, "1"));

    // Delivered again once the lock is gone, the message meets its check.
    h.handler->onNewUpdate(memberMessage("1", "11"));
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(finished.last(), QList<QVariant>({kGroup, "1", true, "11"}));
    QVERIFY(h.base->messageExists(kGroup, "1"));
    QTRY_COMPARE(h.deletedIds(kGroup), QStringList{"1"});
    QTRY_COMPARE(h.sentTexts(kGroup), sentAfter);
    QCOMPARE(h.base->getWarnCount(kGroup, kMember), setup == Setup::Forward ? 1 : 0);
    QCOMPARE(h.logTexts("ERROR").size(), 1);
}

void TestModerationReadFailures::warningCountThatCannotBeReadIsNotAnnounced()
{
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->updateGroupSetting(kGroup, "owner_id", kOwner));
    QCOMPARE(h.base->recordWarning(kGroup, kMember, "manual", "admin"), 1);
    QVERIFY(h.base->recordMessage(kGroup, kMember, "text", "5"));
    QSignalSpy finished(h.handler, &CommandHandler::updateProcessingFinished);
    QJsonObject ask =
        ModerationHarness::message(kGroup, kOwner, "6", QStringLiteral("تعداد اخطار"), {{"reply_to_message_id", "5"}});
    h.handler->onNewUpdate(ask);
    QTRY_COMPARE(h.sentTexts(kGroup), QStringList{QStringLiteral("⚠️ تعداد اخطار کاربر: ۱")});

    QVERIFY(h.base.exec("DROP TABLE group_warning_counts"));
    ask =
        ModerationHarness::message(kGroup, kOwner, "7", QStringLiteral("تعداد اخطار"), {{"reply_to_message_id", "5"}});
    h.handler->onNewUpdate(ask);
    QTRY_VERIFY(!h.logTexts("ERROR").isEmpty());
    QVERIFY(h.logTexts("ERROR").first().contains("(warning count)"));
    QCOMPARE(h.sentTexts(kGroup).size(), 1);
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.last().at(2).toBool(), true);
}

QTEST_GUILESS_MAIN(TestModerationReadFailures)
#include "tst_moderationreadfailures.moc"
