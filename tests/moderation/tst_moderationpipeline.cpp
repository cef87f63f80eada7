/*
 * Drives the bot's message handling from delivered update to stored result against a fake Bot API
 * server and a test database, both owned by a ModerationHarness that each test needing them builds
 * afresh. Messages enter either through the harness's deliver(), which goes by way of the engine
 * and its redelivery, or straight through onNewUpdate() with a hand-set ack token when a test
 * needs to tell two deliveries apart. Results are read back from the requests the server received,
 * the database rows, the log lines and the true or false answer given for the message. Settings go
 * into the database before the first message, and server answers are prepared before the update
 * that asks for them. Sends and deletes finish later than the handling itself, so most tests wait
 * for them with the QTRY macros before comparing.
 */
#include "moderationharness.h"
#include "support/botapi/logcapture.h"
#include "support/database/locktakenmidway.h"

#include <QSignalSpy>

namespace {

const QString kGroup = QStringLiteral("g0moderated");
const QString kMember = QStringLiteral("u0member");
const QString kChannel = QStringLiteral("c0channel1");

// A getChatMember answer of the service for one member status.
FakeBotApiReply memberAnswer(const QString &status)
{
    // The status sits inside a "member" object, not at the top level of the result. The user_id is
    // kMember whoever was asked about, and the write-lock test still expects a second member to
    // pass on such an answer, so the verdict has to come from the status.
    return FakeBotApiReply::ok({{"member", QJsonObject{{"user_id", kMember}, {"status", status}}}});
}

} // namespace

// Lets a prepared server answer travel through QVariant, which QTest::addColumn and QFETCH need
// for the force-join verdict rows. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(FakeBotApiReply)

class TestModerationPipeline : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order they are declared. A slot ending in _data is not
    // a test itself: it fills the rows for the slot of the same name, which then runs once for
    // each row.
    void linkPattern_data();
    void linkPattern();
    void forwardWarnsAndEmptyOriginIsNoForward();
    void floodWarnsThenMutes();
    void linkAtWarningLimitRequestsBan();
    void nightModeBoundaries_data();
    void nightModeBoundaries();
    void forceJoinVerdicts_data();
    void forceJoinVerdicts();
    void forceJoinTimeOutLeavesMessageAndIsCapped();
    void forceJoinTransportFailureKeepsTokenOutOfLogs();
    void forceJoinRedeliveryAnswersTheEarlierDelivery();
    void forceJoinCancellationAnswersFalse();
    void forceJoinAnswersWaitForAWorkersWriteLock();
    void forceJoinClaimHoldsTheLockFromItsLookToItsWrite_data();
    void forceJoinClaimHoldsTheLockFromItsLookToItsWrite();
    void welcomeTextOnFirstMessage();
    void checkinStreakGrowsDayByDay();
    void secondDeliveryRunsNoStage();
    void unboundDatabaseAnswersFalse();
    void mutedMemberMessagesAreDeleted();
};

// The rows pin both edges of the pattern. Four letters after an at sign make a link and three do
// not, and a dot alone is not enough, so "1.5" and "e.g" stay allowed while "example.ir" is caught
// inside Persian text. A looser pattern would cost members warnings for ordinary numbers and
// abbreviations.
void TestModerationPipeline::linkPattern_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("link");
    QTest::newRow("https address") << "see https://x.y/z" << true;
    QTest::newRow("www") << "www.something" << true;
    QTest::newRow("domain with more letters after the ending") << "shop.community" << true;
    QTest::newRow("ir domain") << "سایت example.ir را ببینید" << true;
    QTest::newRow("at sign and four letters") << "@abcd" << true;
    QTest::newRow("at sign and three letters") << "@abc" << false;
    QTest::newRow("decimal number") << "1.5" << false;
    QTest::newRow("abbreviation") << "e.g" << false;
    // Scheme and host name are case-insensitive: capitals make no link harmless.
    QTest::newRow("https in capitals") << "see HTTPS://X.Y/z" << true;
    QTest::newRow("www in capitals") << "WWW.SOMETHING" << true;
    QTest::newRow("domain in capitals") << "EXAMPLE.IR" << true;
    QTest::newRow("abbreviation in capitals") << "E.G" << false;
}

void TestModerationPipeline::linkPattern()
{
    QFETCH(QString, text);
    QFETCH(bool, link);
    // The check is a static function of the text alone, so these rows need neither database nor
    // server.
    QCOMPARE(CommandHandler::containsLink(text), link);
}

// The two messages differ only in what forwarded_from holds. The empty object of message 1 has to
// count as no forward, and the origin type in message 2 has to count as one. If the mere presence
// of the key were tested, both messages would be deleted and the count would end at 2 instead of
// 1.
void TestModerationPipeline::forwardWarnsAndEmptyOriginIsNoForward()
{
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->updateGroupSetting(kGroup, "antiforward_enabled", 1));
    h.deliver(ModerationHarness::message(kGroup, kMember, "1", "fwd", {{"forwarded_from", QJsonObject{}}}));
    h.deliver(ModerationHarness::message(kGroup, kMember, "2", "fwd",
                                         {{"forwarded_from", QJsonObject{{"type_from", "Channel"}}}}));
    QTRY_VERIFY(h.answeredOnce("2"));
    // The notice shows warning 1 of 3 although no warn_limit was set, so a new group's limit of
    // three is checked here along with the text.
    QTRY_COMPARE(h.sentTexts(kGroup),
                 QStringList{QStringLiteral(
                     "⚠️ ارسال پیام فوروارد شده مجاز نیست!\n📊 اخطار: ۱/۳")});
    QCOMPARE(h.deletedIds(kGroup), QStringList{"2"});
    QCOMPARE(h.base->getWarnCount(kGroup, kMember), 1);
    h.verifyAcknowledgements();
}

// Ten quick messages bring exactly two notices, one warning and one mute, not one for every
// message over the limit. The mute has to fall on the tenth: had it come at the eighth, messages 9
// and 10 would have been deleted as message 11 is later, and the deleted list would not be just
// "11".
void TestModerationPipeline::floodWarnsThenMutes()
{
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->updateGroupSetting(kGroup, "antiflood_enabled", 1));
    for (int i = 1; i <= 10; ++i)
        h.deliver(ModerationHarness::message(kGroup, kMember, QString::number(i), "msg " + QString::number(i)));
    QTRY_VERIFY(h.answeredOnce("10"));
    QTRY_COMPARE(
        h.sentTexts(kGroup),
        QStringList({
            QStringLiteral(
                "⚠️ لطفاً آرامتر پیام دهید!\nدر صورت ادامه ارسال پیام‌های متعدد، به مدت ۱۰ دقیقه سکوت خواهید شد."),
            QStringLiteral(
                "🔇 به دلیل ادامه ارسال پیام‌های متعدد، شما به مدت ۱۰ دقیقه سکوت شدید.\nپس از این مدت می‌توانید دوباره پیام دهید."),
        }));
    QCOMPARE(h.base->getMemberRole(kGroup, kMember), QStringLiteral("muted"));
    // 600 seconds are the ten minutes that both notices promise. Changing the length of the mute
    // means changing the texts as well.
    QCOMPARE(h.base->getMutedUntil(kGroup, kMember), h.base.now() + 600);
    QVERIFY(h.deletedIds(kGroup).isEmpty()); // the flood stage deletes nothing

    // Muted now: the next message is deleted.
    h.deliver(ModerationHarness::message(kGroup, kMember, "11", "still here"));
    QTRY_COMPARE(h.deletedIds(kGroup), QStringList{"11"});
    h.verifyAcknowledgements();
}

// Walks one member up to the limit of 3: the first link gives warning 1, a manual warning makes it
// 2, and the second link reaches 3, which asks for a ban instead of posting another warning. Both
// link messages are deleted. The ban takes effect in the database only after the service has
// answered, hence the wait for memberModerationUpdated before roles and counts are read.
void TestModerationPipeline::linkAtWarningLimitRequestsBan()
{
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->updateGroupSetting(kGroup, "antilink_enabled", 1));
    QVERIFY(h.base->updateGroupSetting(kGroup, "warn_limit", 3));
    // The stored name is what the audit entry shows as its target further down, so the user has to
    // exist under that name before the ban.
    QVERIFY(h.base->ensureUserExists(kMember, "Sara"));
    QSignalSpy tracked(h.api, &RiriroVez::apiResponseTracked);
    QSignalSpy moderation(h.handler, &CommandHandler::memberModerationUpdated);

    h.deliver(ModerationHarness::message(kGroup, kMember, "1", "see WWW.Example.COM/offer"));
    QTRY_COMPARE(h.sentTexts(kGroup).size(), 1);
    QCOMPARE(h.sentTexts(kGroup).last(),
             QStringLiteral("⚠️ ارسال لینک مجاز نیست!\n📊 اخطار: ۱/۳"));
    // recordWarning returns the new total. The 2 shows that manual and automatic warnings share
    // one counter for the member.
    QCOMPARE(h.base->recordWarning(kGroup, kMember, "manual", "admin"), 2);

    h.deliver(ModerationHarness::message(kGroup, kMember, "2", "join @channelname"));
    QTRY_COMPARE(moderation.size(), 1);
    QCOMPARE(h.sentTexts(kGroup).last(),
             QStringLiteral("🚫 ارسال لینک مجاز نیست.\nدرخواست بن به دلیل رسیدن به حداکثر اخطار ارسال شد."));
    QCOMPARE(h.deletedIds(kGroup), QStringList({"1", "2"}));
    const FakeBotApiRequest ban = h.server.lastRequest("banChatMember");
    // The whole body is compared, so a field added to the ban request would fail here too.
    QCOMPARE(ban.json, QJsonObject({{"chat_id", kGroup}, {"user_id", kMember}}));
    // The ban is looked up by its method name, the second signal argument, rather than by
    // position, since answers come back in no fixed order. The first argument is the tracking id
    // that ties an answer to its request.
    const auto banAnswer = std::find_if(tracked.cbegin(), tracked.cend(), [](const QList<QVariant> &args) {
        return args.at(1).toString() == QLatin1String("banChatMember");
    });
    QVERIFY(banAnswer != tracked.cend());
    QVERIFY(banAnswer->at(0).toString().startsWith("moderation-ban-"));
    // 36 characters is the length of a UUID written with hyphens and without braces. Together with
    // the prefix check this pins the form of the tracking id without fixing its value.
    QCOMPARE(banAnswer->at(0).toString().size(), QString("moderation-ban-").size() + 36);

    // The service took the ban: the member is banned, the automatic ban audited and the
    // warnings start again.
    QCOMPARE(moderation.first(), QList<QVariant>({kGroup, kMember, true, "ban"}));
    QCOMPARE(h.base->getMemberRole(kGroup, kMember), QStringLiteral("banned"));
    // The counter goes back to zero with the ban. Were it left at 3, a member let back in would be
    // banned again at the first offence.
    QCOMPARE(h.base->getWarnCount(kGroup, kMember), 0);
    const QJsonObject audit = h.base->getAuditLogs(kGroup).first().toObject();
    QCOMPARE(audit.value("action").toString(), QStringLiteral("ban"));
    QCOMPARE(audit.value("target_name").toString(), QStringLiteral("Sara"));
    QCOMPARE(audit.value("details").toString(), QStringLiteral("بن خودکار پس از رسیدن به حد اخطار"));
    h.verifyAcknowledgements();
}

// The start hour belongs to the night and the end hour does not. With 22 to 6 the range wraps over
// midnight: 22:00, 23:30 and 05:59 are blocked and 06:00 is open. With 0 to 8 it does not wrap:
// 07:59 is blocked and 08:00 is open. Equal hours mean the whole day, so 5 to 5 still blocks at
// 14:00, where a plain "start <= hour < end" would block nothing.
void TestModerationPipeline::nightModeBoundaries_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QTime>("at");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("across midnight, late") << 22 << 6 << QTime(23, 30) << true;
    QTest::newRow("across midnight, last minute") << 22 << 6 << QTime(5, 59) << true;
    QTest::newRow("across midnight, end hour") << 22 << 6 << QTime(6, 0) << false;
    QTest::newRow("across midnight, start hour") << 22 << 6 << QTime(22, 0) << true;
    QTest::newRow("same day, before end") << 0 << 8 << QTime(7, 59) << true;
    QTest::newRow("same day, end hour") << 0 << 8 << QTime(8, 0) << false;
    QTest::newRow("equal hours") << 5 << 5 << QTime(14, 0) << true;
}

void TestModerationPipeline::nightModeBoundaries()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QTime, at);
    QFETCH(bool, blocked);
    ModerationHarness h;
    // The clock is set before the message is delivered, so the result does not depend on when the
    // tests run. A QDateTime made from a date and a time is in local time, so the hours in the
    // rows are local hours.
    h.base.clock().setMs(QDateTime(QDate(2026, 3, 10), at).toMSecsSinceEpoch());
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->updateGroupSetting(kGroup, "night_mode_enabled", 1));
    QVERIFY(h.base->updateGroupSetting(kGroup, "night_start_hour", start));
    QVERIFY(h.base->updateGroupSetting(kGroup, "night_end_hour", end));
    // The automatic response makes the open case visible. Either way exactly one text is sent: the
    // night notice when blocked, "answer" when the message got through to the later stages.
    QVERIFY(h.base->addAutoResponse(kGroup, "hello", "answer", true));
    h.deliver(ModerationHarness::message(kGroup, kMember, "1", "hello"));
    QTRY_VERIFY(h.answeredOnce("1"));
    QTRY_COMPARE(h.sentTexts(kGroup).size(), 1);
    if (blocked) {
        // The hour is written without a leading zero, so an end of 6 gives a single digit before
        // the minutes, and it passes through normalizeDigits before it is compared.
        const QString endText = RiriroVez::normalizeDigits(QString::number(end));
        QCOMPARE(h.sentTexts(kGroup).first(), QStringLiteral("🌙 حالت شب فعال است.\nارسال پیام فقط از ساعت ") + endText +
                                                  QStringLiteral(":۰۰ امکان‌پذیر است."));
        QCOMPARE(h.deletedIds(kGroup), QStringList{"1"});
    } else {
        QCOMPARE(h.sentTexts(kGroup).first(), QStringLiteral("answer"));
        QVERIFY(h.deletedIds(kGroup).isEmpty());
    }
    h.verifyAcknowledgements();
}

// Each row is an answer that did arrive, and only the statuses "Member" and "Admin" let the
// message through. An accepted request without a member object and a refusal by the service, with
// or without an HTTP error code, both count as not joined. This differs from a gateway error or a
// time-out, which decide nothing and leave the message for a later delivery.
void TestModerationPipeline::forceJoinVerdicts_data()
{
    QTest::addColumn<FakeBotApiReply>("answer");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("member") << memberAnswer("Member") << false;
    QTest::newRow("admin") << memberAnswer("Admin") << false;
    QTest::newRow("OK but left") << memberAnswer("Left") << true;
    QTest::newRow("OK but kicked") << memberAnswer("kicked") << true;
    QTest::newRow("OK without member") << FakeBotApiReply::ok({}) << true;
    QTest::newRow("refused by the service") << FakeBotApiReply::serviceError("INVALID_INPUT") << true;
    QTest::newRow("refused with an HTTP error")
        << FakeBotApiReply::json(QJsonObject{{"status", "INVALID_INPUT"}}, 400) << true;
}

void TestModerationPipeline::forceJoinVerdicts()
{
    QFETCH(FakeBotApiReply, answer);
    QFETCH(bool, blocked);
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->setForceJoinEnabled(kGroup, true));
    QVERIFY(h.base->addRequiredChannel(kGroup, kChannel, "Daily News"));
    // This second channel always answers "Member", so in the blocked rows the notice has to list
    // only Daily News and the log has to count one missing channel. A check that blamed every
    // required channel would show up in both.
    QVERIFY(h.base->addRequiredChannel(kGroup, "c0channel2", QString()));
    h.server.setHandler("getChatMember", [answer](const FakeBotApiRequest &request) {
        return request.json.value("chat_id").toString() == kChannel ? answer : memberAnswer("Member");
    });
    h.deliver(ModerationHarness::message(kGroup, kMember, "1", "hello"));
    QTRY_VERIFY(h.answeredOnce("1"));
    QCOMPARE(h.acknowledged.first().second, true);
    // There is one check for each of the two channels. The count is a lower bound because
    // getChatMember also serves member syncs, which ask about the group.
    QCOMPARE(h.server.requestCount("getChatMember") >= 2, true);
    const FakeBotApiRequest check = h.server.requests("getChatMember").first();
    QCOMPARE(check.token, ModerationHarness::kToken);
    QCOMPARE(check.headers.value("content-type"), QByteArray("application/json"));
    // A blocked message is stored as well, which is how a further delivery of it is recognised. It
    // also counts towards the member's statistics, as the message_count of 1 below shows.
    QVERIFY(h.base->messageExists(kGroup, "1"));
    if (blocked) {
        QTRY_COMPARE(h.deletedIds(kGroup), QStringList{"1"});
        QTRY_COMPARE(
            h.sentTexts(kGroup),
            QStringList{QStringLiteral(
                "⚠️ برای ارسال پیام در این گروه، ابتدا در کانال‌های زیر عضو شوید:\n\n📌 Daily News\n\n✅ پس از عضویت، دوباره پیام دهید.")});
        QCOMPARE(h.logTexts("FORCE_JOIN"), QStringList{"پیام بلاک شد برای: u0member (عضو 1 کانال نیست)"});
        QCOMPARE(h.base->getUserStats(kGroup, kMember).value("message_count").toInt(), 1);
    } else {
        QVERIFY(h.deletedIds(kGroup).isEmpty());
        QVERIFY(h.logTexts("FORCE_JOIN").isEmpty());
        // Passed: processed once by the pipeline (XP once).
        QCOMPARE(h.base->getXpInfo(kGroup, kMember).value("xp").toInt(), 5);
    }
    h.verifyAcknowledgements();
}

// A check that gets no answer says nothing about membership, so the message is answered false,
// neither stored nor deleted, and comes again from the engine. That repeats until the delivery
// limit is reached, after which the next message has its turn.
void TestModerationPipeline::forceJoinTimeOutLeavesMessageAndIsCapped()
{
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->setForceJoinEnabled(kGroup, true));
    // Without a title the channel appears under its id in the warning below. The transport failure
    // test covers the other case, where the title "News" is shown.
    QVERIFY(h.base->addRequiredChannel(kGroup, kChannel, QString()));
    h.server.setReply("getChatMember", memberAnswer("Member").hold());
    h.deliver(ModerationHarness::message(kGroup, kMember, "1", "hello"));
    QTRY_VERIFY(h.answeredOnce("1"));
    QCOMPARE(h.acknowledged.first(), qMakePair(QString("1"), false));
    QCOMPARE(
        h.logTexts("WARNING").first(),
        QStringLiteral(
            "بررسی عضویت کامل نشد؛ پیام حذف نمی‌شود و پس از دریافت مجدد بررسی خواهد شد: "
            "c0channel1: مهلت بررسی عضویت به پایان رسید (۱۲ ثانیه)"));
    // The message must stay unclaimed. A stored id would make the next delivery look like a
    // repeat, and the message would be answered as handled without its membership having been
    // checked.
    QVERIFY(!h.base->messageExists(kGroup, "1"));
    QVERIFY(h.deletedIds(kGroup).isEmpty());

    // A channel that never answers does not hold the bot forever: the engine gives the message
    // up after its last delivery and goes on with the next one.
    QTRY_VERIFY_WITH_TIMEOUT(h.acknowledged.size() >= BotEngine::kMaxDeliveries, 20000);
    // Only requests that come from now on get this answer. Those held for message 1 stay held, so
    // message 2 can be stored only if the engine has really given message 1 up.
    h.server.setReply("getChatMember", memberAnswer("Member"));
    h.deliver(ModerationHarness::message(kGroup, kMember, "2", "next"));
    QTRY_VERIFY_WITH_TIMEOUT(h.base->messageExists(kGroup, "2"), 20000);
    // The wait above accepts this many answers or more. Counting again after message 2 went
    // through shows that message 1 was delivered exactly that often and did not come back.
    QCOMPARE(std::count_if(h.acknowledged.cbegin(), h.acknowledged.cend(),
                           [](const auto &ack) { return ack.first == QLatin1String("1"); }),
             qsizetype(BotEngine::kMaxDeliveries));
    h.server.releaseAllHeld();
    h.verifyAcknowledgements();
}

// A 502 is treated like a time-out: the message is answered false and kept. A network error's text
// can carry the request's address, and with it the bot token, so both Qt's log output and the
// bot's own log lines are searched for it.
void TestModerationPipeline::forceJoinTransportFailureKeepsTokenOutOfLogs()
{
    // Created before the harness, so that lines logged while the harness starts up are captured,
    // and destroyed after it.
    LogCapture capture;
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->setForceJoinEnabled(kGroup, true));
    QVERIFY(h.base->addRequiredChannel(kGroup, kChannel, "News"));
    h.server.setReply("getChatMember", FakeBotApiReply::httpError(502));
    h.deliver(ModerationHarness::message(kGroup, kMember, "1", "hello"));
    QTRY_VERIFY(h.answeredOnce("1"));
    QCOMPARE(h.acknowledged.first().second, false);
    QVERIFY(!capture.linesContaining("[ForceJoin] Membership transport failed:").isEmpty());
    for (const QString &line : capture.lines())
        QVERIFY2(!line.contains(ModerationHarness::kToken), qPrintable(line));
    for (const auto &line : h.logs)
        QVERIFY2(!line.text.contains(ModerationHarness::kToken), qPrintable(line.text));
    QVERIFY(h.logTexts("WARNING").first().contains("News: "));
    // Message 1 was answered false and would be delivered again and again while the server keeps
    // failing. Stopping the engine first keeps new deliveries from arriving while the
    // acknowledgements are compared.
    h.engine->stop();
    h.verifyAcknowledgements();
}

// The same message arrives twice, under tokens 41 and 42, while its membership check is still
// open. The earlier delivery is answered false at once, the running check is kept without asking
// the server again, and its outcome goes to token 42. Each token thus gets exactly one answer, and
// the XP of 5 shows that the message was processed once.
void TestModerationPipeline::forceJoinRedeliveryAnswersTheEarlierDelivery()
{
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->setForceJoinEnabled(kGroup, true));
    QVERIFY(h.base->addRequiredChannel(kGroup, kChannel, "News"));
    h.server.setReply("getChatMember", memberAnswer("Member").hold());
    QJsonObject first = ModerationHarness::message(kGroup, kMember, "7", "hello");
    first.insert("_botengine_ack_token", "41");
    QJsonObject second = first;
    second.insert("_botengine_ack_token", "42");
    QSignalSpy finished(h.handler, &CommandHandler::updateProcessingFinished);
    h.handler->onNewUpdate(first);
    // The second delivery has to arrive while the check is open, so the test waits until the
    // server really holds the first request.
    QTRY_COMPARE(h.server.heldCount(), 1);
    h.handler->onNewUpdate(second);
    QCOMPARE(h.server.requestCount("getChatMember"), 1); // nothing new posted
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first(), QList<QVariant>({kGroup, "7", false, "41"}));
    h.server.releaseAllHeld();
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(finished.last(), QList<QVariant>({kGroup, "7", true, "42"}));
    QCOMPARE(h.base->getXpInfo(kGroup, kMember).value("xp").toInt(), 5);
}

// Cancelling answers the message false straight away, once for all three channels. The answers
// held back say "Left", so a cancelled check that still listened to them would delete the message
// and post a notice. The empty lists at the end rule that out.
void TestModerationPipeline::forceJoinCancellationAnswersFalse()
{
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->setForceJoinEnabled(kGroup, true));
    QVERIFY(h.base->addRequiredChannel(kGroup, kChannel, "One"));
    QVERIFY(h.base->addRequiredChannel(kGroup, "c0channel2", "Two"));
    QVERIFY(h.base->addRequiredChannel(kGroup, "c0channel3", "Three"));
    h.server.setReply("getChatMember", memberAnswer("Left").hold());
    QJsonObject update = ModerationHarness::message(kGroup, kMember, "9", "hello");
    update.insert("_botengine_ack_token", "5");
    QSignalSpy finished(h.handler, &CommandHandler::updateProcessingFinished);
    h.handler->onNewUpdate(update);
    // Three requests held at the same time show that the channels are asked in parallel, not one
    // after the other.
    QTRY_COMPARE(h.server.heldCount(), 3);
    h.handler->cancelPendingForceJoinChecks();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first(), QList<QVariant>({kGroup, "9", false, "5"}));
    h.server.releaseAllHeld();
    // A later message's check, held too, runs into its time limit: by then the answers released
    // for the cancelled check have had their time to come, and its own time limits (started
    // earlier) have passed, so anything they could still do has been done.
    QJsonObject later = ModerationHarness::message(kGroup, kMember, "10", "hello again");
    later.insert("_botengine_ack_token", "6");
    h.handler->onNewUpdate(later);
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(finished.last(), QList<QVariant>({kGroup, "10", false, "6"}));
    QVERIFY(h.logTexts("WARNING").last().contains(QStringLiteral("مهلت بررسی عضویت به پایان رسید")));
    QCOMPARE(finished.first(), QList<QVariant>({kGroup, "9", false, "5"}));
    QVERIFY(h.deletedIds(kGroup).isEmpty());
    QVERIFY(h.sentTexts(kGroup).isEmpty());
}

// Both placeholders are filled with the member's name, and a member without a stored name gets a
// general wording instead. Four messages from three members give three welcomes, because the
// second message of u0member brings none.
void TestModerationPipeline::welcomeTextOnFirstMessage()
{
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->updateGroupSetting(kGroup, "welcome_enabled", 1));
    QVERIFY(h.base->updateGroupSetting(kGroup, "welcome_text", "Welcome {name} / {user}"));
    QVERIFY(h.base->ensureUserExists(kMember, "Sara"));
    h.deliver(ModerationHarness::message(kGroup, kMember, "1", "hi"));
    h.deliver(ModerationHarness::message(kGroup, kMember, "2", "hi again"));
    h.deliver(ModerationHarness::message(kGroup, "u0nameless", "3", "hey"));
    // A name is the member's own text: placeholders in it are not filled in again.
    QVERIFY(h.base->ensureUserExists("u0braces", "{user} {name}"));
    h.deliver(ModerationHarness::message(kGroup, "u0braces", "4", "hello"));
    QTRY_VERIFY(h.answeredOnce("4"));
    // The three members' welcomes are posted from one poll's batch, several calls in flight at
    // once: the service receives them in any order, each once.
    const auto sentSorted = [&h] {
        QStringList texts = h.sentTexts(kGroup);
        texts.sort();
        return texts;
    };
    QStringList welcomes{"Welcome Sara / Sara", QStringLiteral("Welcome کاربر جدید / کاربر جدید"),
                         "Welcome {user} {name} / {user} {name}"};
    welcomes.sort();
    QTRY_COMPARE(sentSorted(), welcomes);
    QCOMPARE(h.logTexts("WELCOME").first(), QStringLiteral("پیام خوش‌آمد برای: Sara"));
    h.verifyAcknowledgements();
}

// The clock moves by hand. Thirty minutes after the first check-in 23 hours and 30 minutes remain,
// so the second try is refused. A further 86400 seconds make 24.5 hours since the first, which is
// past the wait and close enough to continue the streak at 2. Three more days break it, and it
// starts again at 1.
void TestModerationPipeline::checkinStreakGrowsDayByDay()
{
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->ensureUserExists(kMember, "Sara"));
    h.deliver(ModerationHarness::message(kGroup, kMember, "1", "/checkin"));
    QTRY_COMPARE(h.sentTexts(kGroup).size(), 1);
    // The checks stop at the plus sign, so the size of the reward is not fixed by this test.
    QVERIFY(
        h.sentTexts(kGroup).last().startsWith(QStringLiteral("✅ **چک‌این موفق!**\n\n👤 Sara\n💎 +")));
    QVERIFY(h.sentTexts(kGroup).last().contains(QStringLiteral("\n🔥 روز پشت سر هم: ۱\n")));

    h.base.clock().advanceSecs(30 * 60);
    h.deliver(ModerationHarness::message(kGroup, kMember, "2", "/checkin"));
    QTRY_COMPARE(h.sentTexts(kGroup).size(), 2);
    QCOMPARE(
        h.sentTexts(kGroup).last(),
        QStringLiteral(
            "⏳ **قبلاً چک‌این کرده‌اید!**\n\n⏱ زمان باقیمانده: ۲۳ ساعت و ۳۰ دقیقه\n💡 هر ۲۴ ساعت یکبار می‌توانید چک‌این کنید."));

    h.base.clock().advanceSecs(86400);
    // The Persian word is accepted without a slash and answered in a shorter form, with the streak
    // at the very end and no name. "/checkin" and "/daily" share the longer form.
    h.deliver(ModerationHarness::message(kGroup, kMember, "3", QStringLiteral("چکاین")));
    QTRY_COMPARE(h.sentTexts(kGroup).size(), 3);
    QVERIFY(h.sentTexts(kGroup).last().startsWith(QStringLiteral("✅ **چک‌این موفق!**\n💎 +")));
    QVERIFY(h.sentTexts(kGroup).last().endsWith(QStringLiteral("\n🔥 streak: ۲")));

    // More than two days later the streak starts again.
    h.base.clock().advanceSecs(3 * 86400);
    h.deliver(ModerationHarness::message(kGroup, kMember, "4", "/daily"));
    QTRY_COMPARE(h.sentTexts(kGroup).size(), 4);
    QVERIFY(h.sentTexts(kGroup).last().contains(QStringLiteral("\n🔥 روز پشت سر هم: ۱\n")));
    h.verifyAcknowledgements();
}

// The first delivery claims the message id, and the second finds it taken. The second is still
// answered true, so that the engine stops delivering it, but it sends nothing and gives no XP: one
// text and 5 XP after two deliveries.
void TestModerationPipeline::secondDeliveryRunsNoStage()
{
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->addAutoResponse(kGroup, "hello", "answer", true));
    QJsonObject update = ModerationHarness::message(kGroup, kMember, "1", "hello");
    update.insert("_botengine_ack_token", "1");
    QSignalSpy finished(h.handler, &CommandHandler::updateProcessingFinished);
    h.handler->onNewUpdate(update);
    update.insert("_botengine_ack_token", "2");
    h.handler->onNewUpdate(update);
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.at(0).at(2).toBool(), true);
    QCOMPARE(finished.at(1).at(2).toBool(), true);
    QTRY_COMPARE(h.sentTexts(kGroup).size(), 1);
    QCOMPARE(h.base->getXpInfo(kGroup, kMember).value("xp").toInt(), 5);

    // Updates without chat id or message object are never acknowledged.
    h.handler->onNewUpdate(QJsonObject{{"type", "NewMessage"}, {"new_message", QJsonObject{{"message_id", "3"}}}});
    h.handler->onNewUpdate(QJsonObject{{"type", "NewMessage"}, {"chat_id", kGroup}});
    QCOMPARE(finished.size(), 2);
}

// With no database bound nothing can be stored, so the message is answered false under its own
// token and not silently dropped. An answer of true would lose it, since the engine would not
// bring it again.
void TestModerationPipeline::unboundDatabaseAnswersFalse()
{
    ModerationHarness h;
    h.handler->setDb(nullptr);
    QJsonObject update = ModerationHarness::message(kGroup, kMember, "1", "hello");
    update.insert("_botengine_ack_token", "3");
    QSignalSpy finished(h.handler, &CommandHandler::updateProcessingFinished);
    h.handler->onNewUpdate(update);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first(), QList<QVariant>({kGroup, "1", false, "3"}));
    QVERIFY(!h.base->messageExists(kGroup, "1"));
}

void TestModerationPipeline::mutedMemberMessagesAreDeleted()
{
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->muteUser(kGroup, kMember, 60));
    h.deliver(ModerationHarness::message(kGroup, kMember, "1", "one"));
    QTRY_VERIFY(h.answeredOnce("1"));
    QTRY_COMPARE(h.deletedIds(kGroup), QStringList{"1"});
    // Exactly at the end of the mute the role is lifted and the message goes through.
    h.base.clock().advanceSecs(60);
    h.deliver(ModerationHarness::message(kGroup, kMember, "2", "two"));
    QTRY_VERIFY(h.answeredOnce("2"));
    QCOMPARE(h.base->getMemberRole(kGroup, kMember), QStringLiteral("member"));
    QCOMPARE(h.logTexts("AUTO_UNMUTE").size(), 1);
    // Still only message 1: the second message was let through, and lifting the mute did not
    // delete anything further.
    QCOMPARE(h.deletedIds(kGroup), QStringList{"1"});
    h.verifyAcknowledgements();
}

// The membership answers that come while a worker holds the write lock (an approval, a
// select-all) wait for it with the bot's other answers, in the order they came, instead of
// holding the window's thread in SQLite's busy handler (which gives up at once here); once the
// lock is free each message is decided: the one of a member who left blocked with its notice,
// the other passed on to the pipeline.
void TestModerationPipeline::forceJoinAnswersWaitForAWorkersWriteLock()
{
    const QString other = QStringLiteral("u0member2");
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->setForceJoinEnabled(kGroup, true));
    QVERIFY(h.base->addRequiredChannel(kGroup, kChannel, "News"));
    // The verdict depends on the user asked about, so one held answer leads to a block and the
    // other to a pass, and both go through the same queue.
    h.server.setHandler("getChatMember", [](const FakeBotApiRequest &request) {
        return memberAnswer(request.json.value("user_id").toString() == kMember ? "Left" : "Member").hold();
    });
    QJsonObject left = ModerationHarness::message(kGroup, kMember, "1", "hello");
    left.insert("_botengine_ack_token", "41");
    QJsonObject member = ModerationHarness::message(kGroup, other, "2", "hi");
    member.insert("_botengine_ack_token", "42");
    QSignalSpy finished(h.handler, &CommandHandler::updateProcessingFinished);
    h.handler->onNewUpdate(left);
    h.handler->onNewUpdate(member);
    QTRY_COMPARE(h.server.heldCount(), 2);
    // Taken only once both requests are held. The updates are then past their own database work,
    // and the lock meets nothing but the answers.
    QVERIFY(h.base.lockFromAnotherProcess());
    // Held answers go out in the order their requests came.
    QStringList order;
    for (const FakeBotApiRequest &request : h.server.requests("getChatMember"))
        order.append(request.json.value("user_id").toString() == kMember ? "1" : "2");
    // Answers are released one at a time, with a wait for the queue to grow from 1 to 2. Releasing
    // both together could let them arrive in either order, and the comparison of decided with
    // order would prove nothing.
    h.server.releaseHeld(1);
    QTRY_COMPARE(h.handler->answersWaiting(), 1);
    h.server.releaseHeld(1);
    QTRY_COMPARE(h.handler->answersWaiting(), 2);
    QCOMPARE(finished.size(), 0);
    QVERIFY(!h.base->messageExists(kGroup, "1"));
    QVERIFY(!h.base->messageExists(kGroup, "2"));
    h.base.releaseLock();
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(h.handler->answersWaiting(), 0);
    QStringList decided;
    for (const QList<QVariant> &answer : std::as_const(finished))
        decided.append(answer.at(1).toString());
    QCOMPARE(decided, order);
    // Both answers are true. A blocked message counts as handled just like one passed on, since
    // delivering it again would only repeat the block.
    for (const QList<QVariant> &answer : std::as_const(finished))
        QVERIFY2(answer.at(2).toBool(), qPrintable(answer.at(1).toString()));
    QVERIFY(h.base->messageExists(kGroup, "1"));
    QVERIFY(h.base->messageExists(kGroup, "2"));
    QTRY_COMPARE(h.deletedIds(kGroup), QStringList{"1"});
    QCOMPARE(h.logTexts("FORCE_JOIN"), QStringList{"پیام بلاک شد برای: u0member (عضو 1 کانال نیست)"});
    QCOMPARE(h.base->getXpInfo(kGroup, other).value("xp").toInt(), 5);
    QCOMPARE(h.logTexts("ERROR"), QStringList());
}

// Each row names the statement at which the other connection goes for the write lock: the read of
// the group before the notice, or the insert that claims the message. Together they cover the
// stretch between finding the lock free and writing.
void TestModerationPipeline::forceJoinClaimHoldsTheLockFromItsLookToItsWrite_data()
{
    QTest::addColumn<QByteArray>("statement");
    QTest::newRow("taken at the notice's read") << QByteArray("SELECT * FROM groups WHERE chat_id");
    QTest::newRow("taken at the claim") << QByteArray("INSERT OR IGNORE INTO messages");
}

// A worker that takes the file's write lock after the answers' turn found it free, before the
// blocked message is claimed: the answer holds the lock itself by then, so the message is
// claimed, deleted and answered as handled.
void TestModerationPipeline::forceJoinClaimHoldsTheLockFromItsLookToItsWrite()
{
    QFETCH(QByteArray, statement);
    ModerationHarness h;
    QVERIFY(h.base->ensureGroupExists(kGroup));
    QVERIFY(h.base->setForceJoinEnabled(kGroup, true));
    QVERIFY(h.base->addRequiredChannel(kGroup, kChannel, "News"));
    h.server.setHandler("getChatMember", [](const FakeBotApiRequest &) { return memberAnswer("Left").hold(); });
    QJsonObject left = ModerationHarness::message(kGroup, kMember, "1", "hello");
    left.insert("_botengine_ack_token", "41");
    QSignalSpy finished(h.handler, &CommandHandler::updateProcessingFinished);
    h.handler->onNewUpdate(left);
    QTRY_COMPARE(h.server.heldCount(), 1);
    LockTakenMidway midway(h.base.path(), statement);
    // The watch has to be in place before the answer is released, because the statement it waits
    // for runs while that answer is handled.
    QVERIFY(midway.watch(h.base->sqlDatabase()));
    h.server.releaseHeld(1);
    QTRY_COMPARE(finished.size(), 1);
    // Makes sure the competing attempt took place. Without it the test would also pass if the
    // watched statement were reworded and no longer matched.
    QVERIFY(midway.tried());
    QVERIFY(midway.commit());
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("1"));
    QCOMPARE(finished.first().at(2).toBool(), true);
    QVERIFY(h.base->messageExists(kGroup, "1"));
    QTRY_COMPARE(h.deletedIds(kGroup), QStringList{"1"});
    QCOMPARE(h.logTexts("ERROR"), QStringList());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// after the class because a Q_OBJECT class declared in a source file has no header for moc to work
// from.
QTEST_GUILESS_MAIN(TestModerationPipeline)
#include "tst_moderationpipeline.moc"
