/*
 * Calls the handler's operations for typed ids directly and compares the requests at the fake
 * server with the database, the audit log and the log lines. A Fixture supplies the harness, one
 * managed group with one member, and spies on the two signals that report answers. A ban takes
 * effect in the database only when the service has answered, so those tests wait for
 * memberModerationUpdated before they read. Mutes and titles are in the database when the call
 * returns, and only their chat texts are waited for. Where nothing may be sent, a fence text shows
 * that earlier requests would have arrived by then.
 */
#include "moderationharness.h"
#include "support/database/locktakenmidway.h"

#include <QSignalSpy>

// The operations the pages call with typed ids, against the fake Bot API server: what reaches
// the server, what the database and the audit log hold afterwards, and what is refused.

namespace {

const QString kGroup = QStringLiteral("g0managed1");
const QString kMember = QStringLiteral("u0member1");
// A chat of its own, so that the fence text does not count among the texts sent to the managed
// group.
const QString kFenceChat = QStringLiteral("g0fencechat");

} // namespace

class TestModerationById : public QObject
{
    Q_OBJECT

private slots:
    void banAndUnbanReachTheServerAndSetTheRole();
    void failedBanAnswerLeavesTheRole();
    void refusedTargets_data();
    void refusedTargets();
    void warningsUpToTheLimitRequestABan();
    void banAnswerHoldsTheLockFromItsLookToItsWrites_data();
    void banAnswerHoldsTheLockFromItsLookToItsWrites();
    void muteUnmuteAndTitles();
    void deleteRecentIsBounded();

private:
    struct Fixture
    {
        // Must stay the first member: the spies below are built from its handler and client
        // pointers.
        ModerationHarness h;
        QSignalSpy updated{h.handler, &CommandHandler::memberModerationUpdated};
        QSignalSpy tracked{h.api, &RiriroVez::apiResponseTracked};

        Fixture()
        {
            QVERIFY(h.base->ensureGroupExists(kGroup));
            QVERIFY(h.base->ensureUserExists(kMember, QStringLiteral("Sara")));
            // Sets a known starting role, to which the failed ban and the lifted mute are compared
            // later.
            QVERIFY(h.base->setMemberRole(kGroup, kMember, QStringLiteral("member")));
        }

        // The client sends in call order: once a later text has reached the server, every
        // request made before it has too.
        void fence()
        {
            // Good for one use per fixture, because the wait expects exactly one text in the fence
            // chat.
            h.api->sendTextMessage(kFenceChat, QStringLiteral("fence"));
            QTRY_COMPARE_WITH_TIMEOUT(h.sentTexts(kFenceChat).size(), 1, 10000);
        }

        // The database returns the newest entry first. Prepending turns the list round, so that
        // tests can write the expected entries in the order of their calls, each as "action:
        // details".
        QStringList auditDetails()
        {
            QStringList details;
            for (const QJsonValue &row : h.base->getAuditLogs(kGroup))
                details.prepend(row.toObject().value("action").toString() + ": " +
                                row.toObject().value("details").toString());
            return details;
        }
    };
};

void TestModerationById::banAndUnbanReachTheServerAndSetTheRole()
{
    Fixture f;
    // The blanks around the id are deliberate: the request below must carry the trimmed id.
    f.h.handler->banUserById(kGroup, QStringLiteral("  u0member1 "), QString());
    QTRY_COMPARE(f.updated.size(), 1);
    const QList<FakeBotApiRequest> bans = f.h.server.requests(QStringLiteral("banChatMember"));
    QCOMPARE(bans.size(), 1);
    // Compares the whole body, so an additional field in the request would fail the test too.
    QCOMPARE(bans.first().json, (QJsonObject{{"chat_id", kGroup}, {"user_id", kMember}}));
    QCOMPARE(f.tracked.size(), 1);
    QVERIFY(f.tracked.first().at(0).toString().startsWith(QStringLiteral("moderation-ban-")));
    // The prefix "moderation-ban-" has 15 characters, which leaves 36 for the rest of the request
    // id.
    QCOMPARE(f.tracked.first().at(0).toString().size(), 15 + 36);
    QCOMPARE(f.updated.first(), (QList<QVariant>{kGroup, kMember, true, QStringLiteral("ban")}));
    QCOMPARE(f.h.base->getMemberRole(kGroup, kMember), QStringLiteral("banned"));
    // The ban is in the membership history as the member's removal.
    QCOMPARE(f.h.base->getRubikaStatus(kGroup, kMember), QStringLiteral("Kicked"));
    const QJsonArray history = f.h.base->getMembershipStatusHistory(kGroup, kMember);
    QVERIFY(!history.isEmpty());
    // The newest entry of the history comes first.
    QCOMPARE(history.first().toObject().value("current_status").toString(), QStringLiteral("Kicked"));

    f.h.handler->unbanUserById(kGroup, kMember, QStringLiteral("Sara"));
    // The spy goes on counting from the ban, so the answer to the unban is the second signal.
    QTRY_COMPARE(f.updated.size(), 2);
    QVERIFY(f.tracked.last().at(0).toString().startsWith(QStringLiteral("moderation-unban-")));
    QCOMPARE(f.updated.last(), (QList<QVariant>{kGroup, kMember, true, QStringLiteral("unban")}));
    // Only the end of the ban is required here; which role the member gets back is left open.
    QVERIFY(f.h.base->getMemberRole(kGroup, kMember) != QStringLiteral("banned"));
    QCOMPARE(f.auditDetails(),
             (QStringList{QStringLiteral("ban: بن دستی از پنل"), QStringLiteral("unban: آنبن دستی از پنل")}));
}

void TestModerationById::failedBanAnswerLeavesTheRole()
{
    Fixture f;
    // The server still receives the request but answers it with an error of the service, so the
    // failure takes the same path through the client as a real refusal.
    f.h.server.setReply(QStringLiteral("banChatMember"),
                        FakeBotApiReply::serviceError(QStringLiteral("INVALID_ACCESS")));
    f.h.handler->banUserById(kGroup, kMember, QStringLiteral("Sara"));
    QTRY_COMPARE(f.updated.size(), 1);
    QCOMPARE(f.updated.first(), (QList<QVariant>{kGroup, kMember, false, QStringLiteral("ban")}));
    QCOMPARE(f.h.base->getMemberRole(kGroup, kMember), QStringLiteral("member"));
    // A ban enters the audit log only after a successful answer, so the failed one leaves no
    // entry.
    QCOMPARE(f.auditDetails(), QStringList());
}

void TestModerationById::refusedTargets_data()
{
    QTest::addColumn<QString>("chatId");
    QTest::addColumn<QString>("userId");
    QTest::newRow("five characters") << "g0abc" << kMember;
    QTest::newRow("upper-case prefix") << "G0managed1" << kMember;
    QTest::newRow("private chat") << "b0private1" << kMember;
    // Well formed, but the fixture does not create this group, so the refusal has to come from the
    // look into the database.
    QTest::newRow("group the bot does not manage") << "g0unknown1" << kMember;
    QTest::newRow("group id as user") << kGroup << "g0managed1";
    // Nothing is left of this id once it is trimmed.
    QTest::newRow("empty user") << kGroup << "  ";
    // Trimming removes blanks at the ends only, so the one inside remains and makes the id
    // invalid.
    QTest::newRow("user id with a space inside") << kGroup << "u0 member";
}

// Sends one bad pair of ids through nine operations. Refusals give no signal to wait for, so the
// fence comes after the last call and only then are the zero counts worth anything.
void TestModerationById::refusedTargets()
{
    QFETCH(QString, chatId);
    QFETCH(QString, userId);
    Fixture f;
    CommandHandler &handler = *f.h.handler;
    handler.banUserById(chatId, userId, QString());
    handler.unbanUserById(chatId, userId, QString());
    handler.warnUserById(chatId, userId);
    handler.resetWarnById(chatId, userId);
    handler.muteUserById(chatId, userId);
    handler.unmuteUserById(chatId, userId);
    handler.setTitleById(chatId, userId, QStringLiteral("x"));
    handler.removeTitleById(chatId, userId);
    handler.transferOwnership(chatId, userId);
    f.fence();
    QCOMPARE(f.h.server.requests(QStringLiteral("banChatMember")).size(), 0);
    QCOMPARE(f.h.server.requests(QStringLiteral("unbanChatMember")).size(), 0);
    // The one text is the fence itself, so none of the operations wrote to a chat.
    QCOMPARE(f.h.server.requests(QStringLiteral("sendMessage")).size(), 1);
    QCOMPARE(f.h.base->getAuditLogs(chatId.trimmed()).size(), 0);
    // The rows with a bad user id name the real group, so its audit log must have stayed empty as
    // well.
    QCOMPARE(f.h.base->getAuditLogs(kGroup).size(), 0);
    QCOMPARE(f.h.base->getWarnCount(chatId, userId), 0);
    // Of the nine calls only the manual warning logs at this level when it refuses, and it uses
    // the same text whether the chat or the user id is at fault.
    QCOMPARE(f.h.logTexts(QStringLiteral("WARN")),
             QStringList{QStringLiteral("اخطار دستی فقط در گروه یا کانال قابل اجراست.")});
}

void TestModerationById::warningsUpToTheLimitRequestABan()
{
    Fixture f;
    // A stored limit of 0 does not mean a ban at the first warning: the texts expected below count
    // towards 3.
    QVERIFY(f.h.base->updateGroupSetting(kGroup, QStringLiteral("warn_limit"), 0));
    for (int i = 0; i < 3; ++i)
        f.h.handler->warnUserById(kGroup, kMember);
    // One signal for three warnings: the first two only count, and the third sends the ban
    // request.
    QTRY_COMPARE(f.updated.size(), 1);
    QCOMPARE(f.h.server.requests(QStringLiteral("banChatMember")).size(), 1);
    QCOMPARE(f.updated.first().at(2).toBool(), true);
    // The automatic ban resets the counter once it is answered.
    QCOMPARE(f.h.base->getWarnCount(kGroup, kMember), 0);
    QTRY_COMPARE(f.h.sentTexts(kGroup).size(), 3);
    // The third text announces the ban request in place of a warning 3/3. Digits in chat texts are
    // Persian, while the audit entries below keep Latin ones.
    QCOMPARE(f.h.sentTexts(kGroup).mid(0, 3),
             (QStringList{QStringLiteral("⚠️ اخطار به Sara — ۱/۳"),
                          QStringLiteral("⚠️ اخطار به Sara — ۲/۳"),
                          QStringLiteral("🚫 درخواست بن برای کاربر Sara به دلیل رسیدن به حد اخطار ارسال شد.")}));
    // Three warnings make four entries: the third warning logs that the limit is reached, and the
    // automatic ban adds its own entry after that.
    QCOMPARE(f.auditDetails(), (QStringList{QStringLiteral("warn: اخطار 1/3"), QStringLiteral("warn: اخطار 2/3"),
                                            QStringLiteral("warn: رسید به حد اخطار (3/3) → بن"),
                                            QStringLiteral("ban: بن خودکار پس از رسیدن به حد اخطار")}));
}

// Bans asked for by hand and bans set off by warnings start in different places, so the answer to
// either is put through the same collision.
void TestModerationById::banAnswerHoldsTheLockFromItsLookToItsWrites_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::newRow("ban from the panel") << false;
    QTest::newRow("ban at the warning limit") << true;
}

// A worker that takes the file's write lock after the answers' turn found it free, before the
// ban's removal is written to the membership history: the answer holds the lock itself by then,
// so the member's role, status and history all follow the service's answer.
void TestModerationById::banAnswerHoldsTheLockFromItsLookToItsWrites()
{
    QFETCH(bool, automatic);
    Fixture f;
    // The statement text picks the moment at which the other worker steps in. The watch has to be
    // in place before the ban is requested, or that moment could pass unnoticed.
    LockTakenMidway midway(f.h.base.path(), "SELECT rubika_status FROM group_members");
    QVERIFY(midway.watch(f.h.base->sqlDatabase()));
    if (automatic) {
        QVERIFY(f.h.base->updateGroupSetting(kGroup, QStringLiteral("warn_limit"), 0));
        for (int i = 0; i < 3; ++i)
            f.h.handler->warnUserById(kGroup, kMember);
    } else {
        f.h.handler->banUserById(kGroup, kMember, QStringLiteral("Sara"));
    }
    QTRY_COMPARE(f.updated.size(), 1);
    // Shows that the other worker really made its attempt. Without this check the test would also
    // pass if the watched statement had never run and no collision had taken place.
    QVERIFY(midway.tried());
    QVERIFY(midway.commit());
    // Role, status and history are written separately, so all three are read: an answer that lost
    // the lock part of the way could leave them contradicting each other.
    QCOMPARE(f.h.base->getMemberRole(kGroup, kMember), QStringLiteral("banned"));
    QCOMPARE(f.h.base->getRubikaStatus(kGroup, kMember), QStringLiteral("Kicked"));
    const QJsonArray history = f.h.base->getMembershipStatusHistory(kGroup, kMember);
    QVERIFY(!history.isEmpty());
    QCOMPARE(history.first().toObject().value("current_status").toString(), QStringLiteral("Kicked"));
}

void TestModerationById::muteUnmuteAndTitles()
{
    Fixture f;
    // The member is not muted yet, so this call changes nothing and leaves only the WARN line. It
    // has no place among the chat texts and audit entries compared at the end.
    f.h.handler->unmuteUserById(kGroup, kMember);
    QCOMPARE(f.h.logTexts(QStringLiteral("WARN")),
             QStringList{
                 QStringLiteral("برداشتن سکوت به‌دلیل خطای دیتابیس انجام نشد.")});
    f.h.handler->muteUserById(kGroup, kMember);
    // Read without waiting: the mute is kept in the bot's own database and needs no answer from
    // the service.
    QCOMPARE(f.h.base->getMemberRole(kGroup, kMember), QStringLiteral("muted"));
    f.h.handler->unmuteUserById(kGroup, kMember);
    QCOMPARE(f.h.base->getMemberRole(kGroup, kMember), QStringLiteral("member"));
    // The fixture does not know this user, so the title must be stored for a user without an
    // earlier row.
    f.h.handler->setTitleById(kGroup, QStringLiteral("u0newcomer"), QStringLiteral("مهمان"));
    QCOMPARE(f.h.base->getUser(QStringLiteral("u0newcomer")).value("title").toString(), QStringLiteral("مهمان"));
    f.h.handler->removeTitleById(kGroup, QStringLiteral("u0newcomer"));
    QCOMPARE(f.h.base->getUser(QStringLiteral("u0newcomer")).value("title").toString(), QString());
    f.h.handler->resetWarnById(kGroup, kMember);
    // Five texts for the five calls that took effect: mute, unmute, set title, remove title and
    // reset warnings.
    QTRY_COMPARE(f.h.sentTexts(kGroup).size(), 5);
    // The newcomer has no stored name, so the texts show the id instead, and the 0 in it turns
    // Persian like the other digits of a chat text.
    QCOMPARE(f.h.sentTexts(kGroup),
             (QStringList{QStringLiteral("🔇 کاربر Sara ساکت شد."), QStringLiteral("🔊 سکوت Sara برداشته شد."),
                          QStringLiteral("🏷 لقب u۰newcomer به «مهمان» تنظیم شد."),
                          QStringLiteral("🏷 لقب u۰newcomer حذف شد."),
                          QStringLiteral("✅ اخطارهای Sara پاک شد.")}));
    QCOMPARE(f.auditDetails(),
             (QStringList{QStringLiteral("mute: سکوت بدون محدودیت زمانی"), QStringLiteral("unmute: حذف سکوت"),
                          QStringLiteral("set_title: لقب جدید: مهمان"), QStringLiteral("remove_title: حذف لقب"),
                          QStringLiteral("reset_warn: پاک کردن اخطارها")}));
}

void TestModerationById::deleteRecentIsBounded()
{
    Fixture f;
    // Two messages more than the bound: the first round below deletes two, which still leaves a
    // full bound of messages for the second. With the bound of 100 that is 102 messages, with ids
    // 1 to 102.
    for (int i = 1; i <= CommandHandler::kMaxRecentDeletions + 2; ++i)
        QVERIFY(f.h.base->recordMessage(kGroup, kMember, QStringLiteral("text"), QString::number(i)));
    // A negative count would read as "every message" to the database.
    f.h.handler->deleteRecentById(kGroup, -1);
    f.h.handler->deleteRecentById(kGroup, 0);
    f.h.handler->deleteRecentById(QStringLiteral("g0unknown1"), 5);
    // The three calls before must send nothing, so the fence is what makes the empty lists below
    // conclusive.
    f.fence();
    QCOMPARE(f.h.server.requests(QStringLiteral("deleteMessage")).size(), 0);
    QCOMPARE(f.h.sentTexts(kGroup), QStringList());

    f.h.handler->deleteRecentById(kGroup, 2);
    QTRY_COMPARE(f.h.sentTexts(kGroup).size(), 1);
    // Deletion starts at the newest message: with 102 recorded, ids 102 and 101 go, in that order.
    QCOMPARE(f.h.deletedIds(kGroup), (QStringList{QString::number(CommandHandler::kMaxRecentDeletions + 2),
                                                  QString::number(CommandHandler::kMaxRecentDeletions + 1)}));
    QCOMPARE(f.h.sentTexts(kGroup).first(), QStringLiteral("🧹 ۲ پیام حذف شد."));

    // Far more than is recorded or allowed, so the bound decides how many are deleted.
    f.h.handler->deleteRecentById(kGroup, 100000);
    QTRY_COMPARE(f.h.sentTexts(kGroup).size(), 2);
    // The list covers both rounds: 2 from the first and 100 from the second make 102.
    QCOMPARE(f.h.deletedIds(kGroup).size(), 2 + CommandHandler::kMaxRecentDeletions);
    // The text reports the number after the bound was applied, not the 100000 that was asked for.
    QCOMPARE(f.h.sentTexts(kGroup).last(), QStringLiteral("🧹 ۱۰۰ پیام حذف شد."));
}

QTEST_GUILESS_MAIN(TestModerationById)
#include "tst_moderationbyid.moc"
