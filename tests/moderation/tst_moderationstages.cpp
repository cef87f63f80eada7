/*
 * Sends single group messages through the whole bot and compares the texts, deletions, warnings,
 * XP and log lines that come out with expected values. A test builds a Fixture of its own, stores
 * the settings it needs, sends its messages one after the other and ends by checking that
 * deliveries were acknowledged. Fixture::send() waits for one message's acknowledgement, while
 * Fixture::fencedTexts() waits for the answer to a later owner's command, which makes the absence
 * of a text something that can be compared. Message ids count up from 1 in a fixture, so the
 * tables can name deleted messages as "1" or "3". Time moves only when a test advances the harness
 * clock.
 */
#include "moderationharness.h"

#include <QSignalSpy>

// The stages of the pipeline that sit between the claim and the commands, end to end: updates
// go through the fake Bot API server, BotEngine and CommandHandler, and what the bot sent,
// deleted and stored is read back (texts as the server received them, digits already Persian).

namespace {

// The level-up rows spell this id out in their expected log lines, so a change here has to be made
// there too.
const QString kGroup = QStringLiteral("g0stages");
// The digits in the id matter: sent texts have their digits turned into Persian ones, ids
// included, so the suspicious alert shows this id with a Persian 0 and 1. Log lines keep it as
// written.
const QString kMember = QStringLiteral("u0member1");
const QString kOwner = QStringLiteral("u0owner01");
const QString kSpeaker = QStringLiteral("u0speaker");
// The answer to /ping. fencedTexts() counts these to know when it may read, then removes them, so
// no test can find a pong in the list it returns.
const QString kPong = QStringLiteral("🏓 Pong!");
// The notice carries no warning count, unlike those for links, forwards and locks. It reads the
// same for the first warning as for a later one, and also when the warning could not be stored.
const QString kRepeatNotice = QStringLiteral("⚠️ ارسال پیام تکراری مجاز نیست!");

// Extra message fields for an attached file. The type decides which content lock applies, and it
// is not always the lock's name: "Image" breaks the lock "photo".
QJsonObject fileOf(const QString &type)
{
    return QJsonObject{{"file", QJsonObject{{"file_id", "f-" + type}, {"file_name", "x"}, {"type", type}}}};
}

} // namespace

// Qt Test calls a slot once for each row that its _data slot adds. The Fixture is a local of the
// test body and not a member, so rows start from a new database: the CREATE TRIGGER statements
// below could not run twice in the same one.
class TestModerationStages : public QObject
{
    Q_OBJECT

private slots:
    void suspiciousAlert_data();
    void suspiciousAlert();
    void duplicateWindow_data();
    void duplicateWindow();
    void repeatedMessageWarningsCountTowardsTheLimit();
    void mediaIsNoRepeat();
    void contentLocks_data();
    void contentLocks();
    void locksAtTheLimitRequestABan();
    void lockedMessageStillReachesCommands();
    void failedWarningRecord_data();
    void failedWarningRecord();
    void linkActions_data();
    void linkActions();
    void stageOrder_data();
    void stageOrder();
    void spokesperson_data();
    void spokesperson();
    void levelUpAnnouncement_data();
    void levelUpAnnouncement();
    void xpCooldownPerGroupIntoOneTotal();
    void quizAnswer_data();
    void quizAnswer();
    void firstAnswerClosesTheQuiz();

private:
    // A group with a recorded owner (exempt from every protection; the fences are the owner's)
    // and a member named Sara.
    struct Fixture
    {
        ModerationHarness h;
        // The id of the next message, shared by send() and the fence. A fence uses up an id as
        // well: after one message and one fence the next message is "3". The tables stay simple
        // because their messages are sent before the first fence.
        int next = 1;

        // The member is stored as a user with a name but gets no membership in the group. The
        // welcome row depends on that, since the member must still be new when the first message
        // arrives. The names Sara and Boss come back in expected alerts, announcements and log
        // lines.
        Fixture()
        {
            QVERIFY(h.base->ensureGroupExists(kGroup));
            QVERIFY(h.base->ensureUserExists(kMember, QStringLiteral("Sara")));
            QVERIFY(h.base->ensureUserExists(kOwner, QStringLiteral("Boss")));
            QVERIFY(h.base->updateGroupSetting(kGroup, QStringLiteral("owner_id"), kOwner));
        }

        // Writes straight to the stored group settings, so a test can store a value below what the
        // pipeline works with, such as a suspicious_count of 3 that acts as 10. The field is a
        // column name in Latin-1.
        void set(const char *field, const QVariant &value)
        {
            QVERIFY(h.base->updateGroupSetting(kGroup, QString::fromLatin1(field), value));
        }

        // Delivers one message and waits until the pipeline has answered it; the id it got.
        QString send(const QString &text, const QString &sender = kMember, const QJsonObject &extra = {},
                     const QString &chatId = kGroup)
        {
            // The id is taken before the wait, so the next message gets a new one even if this
            // wait runs out.
            const QString id = QString::number(next++);
            h.deliver(ModerationHarness::message(chatId, sender, id, text, extra));
            // Waiting for the acknowledgement keeps messages strictly one after the other. A
            // timeout after 10 seconds only prints a warning and the id is returned all the same;
            // the test's own comparisons then decide.
            if (!QTest::qWaitFor([&] { return h.answeredOnce(id); }, 10000))
                qWarning("message %s was not answered", qPrintable(id));
            return id;
        }

        // An owner's /ping after everything sent so far: once its answer is in, the texts of the
        // earlier messages have been sent too. Answers the texts without the fence's answers.
        QStringList fencedTexts()
        {
            // Counts afresh at each call, because the wait below has to see pongs that arrive in
            // the meantime.
            const auto pongs = [this] { return h.sentTexts(kGroup).count(kPong); };
            // Earlier fences have left their pongs in the list, so the wait is for one more than
            // before and not for the first. On a second call this is 1 and the wait ends at 2.
            const qsizetype before = pongs();
            // The owner sends it because a member's command could be stopped by the very stage
            // under test, as night mode would do. The owner gets no automatic responses either, so
            // the fence adds only its pong.
            send(QStringLiteral("/ping"), kOwner);
            // The marker text is in no expected list. An empty list would let a test that expects
            // silence pass although nothing had been waited for.
            if (!QTest::qWaitFor([&] { return pongs() > before; }, 10000))
                return {QStringLiteral("<no fence>")};
            // Read again after the pong, in the order of sending. The list covers the fixture's
            // whole life and not just the time since the last fence, so a second call returns the
            // earlier texts too.
            QStringList texts = h.sentTexts(kGroup);
            texts.removeAll(kPong);
            return texts;
        }

        // The reasons of one user's warnings, oldest first. The history comes with the newest row
        // first and holds the whole group, hence the backward walk and the comparison of user ids.
        QStringList warningReasons(const QString &userId = kMember)
        {
            QStringList reasons;
            const QJsonArray rows = h.base->getAllWarningHistory(kGroup);
            // The index is signed, so an empty history starts at -1 and the loop does not run.
            for (qsizetype i = rows.size() - 1; i >= 0; --i) {
                const QJsonObject row = rows.at(i).toObject();
                if (row.value("user_id").toString() == userId)
                    reasons.append(row.value("reason").toString());
            }
            return reasons;
        }
    };
};

// ---- suspicious activity ------------------------------------------------------------------

void TestModerationStages::suspiciousAlert_data()
{
    QTest::addColumn<bool>("owner");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("window");
    QTest::addColumn<QList<int>>("gaps"); // seconds before each message
    QTest::addColumn<QStringList>("alerts");
    // How many SUSPICIOUS log lines are expected. This is separate from the alerts because the log
    // line is written even where no alert is sent.
    QTest::addColumn<int>("logged");

    // Builds the alert as the server receives it, so both numbers must be passed in Persian
    // digits. They are the values the check worked with, which need not be the stored ones.
    const auto alert = [](const QString &messages, const QString &window) {
        return QStringLiteral("🚨 **هشدار فعالیت مشکوک**\n\n👤 کاربر: Sara\n📊 تعداد پیام: ") + messages +
               QStringLiteral(" در ") + window + QStringLiteral(" ثانیه\n🆔 u۰member۱");
    };
    // The messages come at 0, 1, 2, 3 and 4 s. All five lie within 10 s, so the fifth sets off the
    // alert.
    QTest::newRow("fifth message in the window")
        << true << 5 << 10 << QList<int>{0, 1, 1, 1, 1} << QStringList{alert("۵", "۱۰")} << 1;
    // The alert at the fifth message empties the window and the remaining four stay below five.
    // Without the emptying, messages six to nine would each raise an alert of their own.
    QTest::newRow("window cleared by the alert")
        << true << 5 << 10 << QList<int>(9, 0) << QStringList{alert("۵", "۱۰")} << 1;
    // The emptied window fills again with messages six to ten, so the alerts come at the fifth and
    // at the tenth.
    QTest::newRow("ten messages, two alerts")
        << true << 5 << 10 << QList<int>(10, 0) << QStringList{alert("۵", "۱۰"), alert("۵", "۱۰")} << 2;
    // The messages come at 0, 2, 4, 6, 8 and 10 s. A window of 5 s never holds more than three of
    // them: at 10 s these are the ones from 6, 8 and 10.
    QTest::newRow("older messages leave the window")
        << true << 5 << 5 << QList<int>{0, 2, 2, 2, 2, 2} << QStringList() << 0;
    // The messages come at 0, 1, 2, 3 and 5 s. At the fifth the first is exactly 5 s old and still
    // has to count, or only four would be left.
    QTest::newRow("a message exactly window old stays")
        << true << 5 << 5 << QList<int>{0, 1, 1, 1, 2} << QStringList{alert("۵", "۵")} << 1;
    // A stored count of 3 and window of 2 both act as 10, so nine messages in the same second are
    // not enough.
    QTest::newRow("stored values below the floor, nine") << true << 3 << 2 << QList<int>(9, 0) << QStringList() << 0;
    // The tenth message reaches the floor, and the alert names 10 messages in 10 seconds rather
    // than the stored 3 and 2.
    QTest::newRow("stored values below the floor, ten")
        << true << 3 << 2 << QList<int>(10, 0) << QStringList{alert("۱۰", "۱۰")} << 1;
    QTest::newRow("no owner: only the log line") << false << 5 << 10 << QList<int>(5, 0) << QStringList() << 1;
}

// Uses /ping as the member's text, so that a pong per message proves the suspicious stage lets
// messages through even when it raises the alert.
void TestModerationStages::suspiciousAlert()
{
    QFETCH(bool, owner);
    QFETCH(int, count);
    QFETCH(int, window);
    QFETCH(QList<int>, gaps);
    QFETCH(QStringList, alerts);
    QFETCH(int, logged);
    Fixture f;
    if (!owner)
        f.set("owner_id", QStringLiteral(""));
    f.set("suspicious_enabled", 1);
    f.set("suspicious_count", count);
    f.set("suspicious_window", window);
    // The member's own /ping shows that every message went on through the pipeline.
    for (const int gap : gaps) {
        // The clock moves before the message is sent, and send() returns only after the
        // acknowledgement or its timeout. The next step therefore does not change the time of a
        // message still under way.
        f.h.base.clock().advanceSecs(gap);
        f.send(QStringLiteral("/ping"));
    }
    // The member's pongs take the place of the owner's fence, which the row without an owner could
    // not rely on. An alert goes out before the pong of the same message, so with the last pong
    // the alerts are complete.
    QTRY_COMPARE(f.h.sentTexts(kGroup).count(kPong), gaps.size());
    QStringList sent = f.h.sentTexts(kGroup);
    sent.removeAll(kPong);
    QCOMPARE(sent, alerts);
    // QStringList(n, text) holds n copies, so a row that expects 0 lines compares with an empty
    // list.
    QCOMPARE(f.h.logTexts("SUSPICIOUS"), QStringList(logged, QStringLiteral("فعالیت مشکوک شناسایی شد.")));
    // This stage only reports. The messages stay, alert or not.
    QVERIFY(f.h.deletedIds(kGroup).isEmpty());
    f.h.verifyAcknowledgements();
}

// ---- repeated messages --------------------------------------------------------------------

void TestModerationStages::duplicateWindow_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("window");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("gaps"); // seconds before each message
    // The ids of the messages the repeat check removes. They match the positions in texts, counted
    // from 1.
    QTest::addColumn<QStringList>("deleted");

    // Unlike the suspicious window, this one is not emptied when it strikes, and a deleted copy
    // still counts. That is why the fourth message goes as well.
    QTest::newRow("third equal text and each further one") << 3 << 10 << QStringList{"hello", "hello", "hello", "hello"}
                                                           << QList<int>{0, 0, 0, 0} << QStringList{"3", "4"};
    // Texts are compared with surrounding white space removed, so all three are "hello".
    QTest::newRow("white space at the ends does not count")
        << 3 << 10 << QStringList{"hello", "  hello", "hello \n"} << QList<int>{0, 0, 0} << QStringList{"3"};
    // Only the first and the last text are equal, which makes two copies where three are needed.
    // The automatic response does ignore case: "HELLO" still has to be answered through its "e".
    QTest::newRow("letter case does") << 3 << 10 << QStringList{"hello", "Hello", "HELLO", "hello"}
                                      << QList<int>{0, 0, 0, 0} << QStringList();
    // The copies need not follow each other. Messages 1, 3 and 5 make three, while "bye" stays at
    // two.
    QTest::newRow("other texts between the copies") << 3 << 10 << QStringList{"hello", "bye", "hello", "bye", "hello"}
                                                    << QList<int>{0, 0, 0, 0, 0} << QStringList{"5"};
    // The copies come at 0, 6, 12 and 12 s. At the third the first is 12 s old and no longer
    // counts, which leaves two; the fourth makes three with those from 6 and 12 s.
    QTest::newRow("oldest copy leaves the window")
        << 3 << 10 << QStringList{"hello", "hello", "hello", "hello"} << QList<int>{0, 6, 6, 0} << QStringList{"4"};
    // The copies come at 0, 5 and 10 s. The first is exactly 10 s old at the third message and
    // still counts.
    QTest::newRow("a copy exactly window old stays")
        << 3 << 10 << QStringList{"hello", "hello", "hello"} << QList<int>{0, 5, 5} << QStringList{"3"};
    QTest::newRow("two copies are enough at a count of 2")
        << 2 << 10 << QStringList{"hello", "hello"} << QList<int>{0, 0} << QStringList{"2"};
    // The copies come at 0, 5 and 10 s. The second passes, so a stored count of 1 acts as 3; the
    // third is deleted, so a stored window of 2 must act as at least 10 s.
    QTest::newRow("stored values below the floor")
        << 1 << 2 << QStringList{"hello", "hello", "hello"} << QList<int>{0, 5, 5} << QStringList{"3"};
}

// Every text in the table needs an "e", in either case, because a message that passes is
// recognised by the automatic answer to it.
void TestModerationStages::duplicateWindow()
{
    QFETCH(int, count);
    QFETCH(int, window);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, gaps);
    QFETCH(QStringList, deleted);
    Fixture f;
    f.set("duplicate_enabled", 1);
    f.set("duplicate_count", count);
    f.set("duplicate_window", window);
    // An answer for every text shows which messages went on to the word commands.
    QVERIFY(f.h.base->addAutoResponse(kGroup, "e", "seen", false));
    // The expected texts, one per message in the order of sending: the automatic answer for a
    // message that passes, the notice for one that is deleted. This also proves that a deleted
    // copy gets no automatic answer.
    QStringList passed;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        f.h.base.clock().advanceSecs(gaps.at(i));
        const QString id = f.send(texts.at(i));
        if (!deleted.contains(id))
            passed.append(QStringLiteral("seen"));
        else
            passed.append(kRepeatNotice);
    }
    QCOMPARE(f.fencedTexts(), passed);
    QCOMPARE(f.h.deletedIds(kGroup), deleted);
    // One warning per deleted copy and none for the copies before it.
    QCOMPARE(f.warningReasons(), QStringList(deleted.size(), QStringLiteral("پیام تکراری")));
    QCOMPARE(f.h.logTexts("DUPLICATE"), QStringList(deleted.size(), QStringLiteral("پیام تکراری حذف شد.")));
    f.h.verifyAcknowledgements();
}

// Shows that warnings from different sources add up to one count, but that the stage which adds a
// warning decides whether the limit has a consequence.
void TestModerationStages::repeatedMessageWarningsCountTowardsTheLimit()
{
    Fixture f;
    f.set("duplicate_enabled", 1);
    f.set("antiforward_enabled", 1);
    f.set("warn_limit", 0); // acts as 3
    // Two manual warnings bring the member to one below the effective limit of 3.
    QCOMPARE(f.h.base->recordWarning(kGroup, kMember, "manual", kOwner), 1);
    QCOMPARE(f.h.base->recordWarning(kGroup, kMember, "manual", kOwner), 2);
    // duplicate_count is left at its default, under which the third equal text is the first to be
    // deleted. The loop therefore adds exactly one warning.
    for (int i = 0; i < 3; ++i)
        f.send(QStringLiteral("again"));
    // The third warning of the member, but the repeat check never asks for a ban.
    QCOMPARE(f.fencedTexts(), QStringList{kRepeatNotice});
    QCOMPARE(f.h.base->getWarnCount(kGroup, kMember), 3);
    QCOMPARE(f.h.server.requestCount("banChatMember"), 0);

    // The next forward finds four warnings, above the limit: ban request.
    QSignalSpy moderation(f.h.handler, &CommandHandler::memberModerationUpdated);
    // The text differs from "again", so the repeat check lets it through to the forward check.
    f.send(QStringLiteral("fwd"), kMember, {{"forwarded_from", QJsonObject{{"type_from", "Channel"}}}});
    // The signal comes once the ban request has been answered, later than the acknowledgement
    // send() waits for. The request and the final text are read only after it.
    QTRY_COMPARE(moderation.size(), 1);
    QCOMPARE(f.h.server.lastRequest("banChatMember").json, QJsonObject({{"chat_id", kGroup}, {"user_id", kMember}}));
    QCOMPARE(f.fencedTexts().last(),
             QStringLiteral("🚫 فوروارد مجاز نیست.\nدرخواست بن به دلیل رسیدن به حداکثر اخطار ارسال شد."));
    f.h.verifyAcknowledgements();
}

// Messages without text are never copies of each other. With a count of 2, the second of the three
// images would be deleted if empty texts were compared.
void TestModerationStages::mediaIsNoRepeat()
{
    Fixture f;
    f.set("duplicate_enabled", 1);
    f.set("duplicate_count", 2);
    for (int i = 0; i < 3; ++i)
        f.send(QString(), kMember, fileOf(QStringLiteral("Image")));
    // Only spaces: trimmed, nothing is left, so this is treated like the images before it.
    f.send(QStringLiteral("   "));
    QCOMPARE(f.fencedTexts(), QStringList());
    QVERIFY(f.h.deletedIds(kGroup).isEmpty());
    QCOMPARE(f.h.base->getWarnCount(kGroup, kMember), 0);
    f.h.verifyAcknowledgements();
}

// ---- content locks ------------------------------------------------------------------------

void TestModerationStages::contentLocks_data()
{
    QTest::addColumn<QStringList>("locks");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QString>("reason"); // empty: the message breaks no lock
    // The lock names as the notice shows them to the group, while reason holds the internal keys
    // stored with the warning.
    QTest::addColumn<QString>("labels");

    // For a message that breaks a single lock, the stored reason is the lock's own key, so the key
    // is passed once and fills both columns.
    const auto row = [](const char *name, const QString &lock, const QString &text, const QJsonObject &extra,
                        const QString &label) {
        QTest::newRow(name) << QStringList{lock} << text << extra << lock << label;
    };
    row("link", "link", "see https://example.com/x", {}, QStringLiteral("لینک"));
    // An address without a scheme counts as a link too.
    row("link: short address", "link", "t.me/news", {}, QStringLiteral("لینک"));
    // One English word within a Persian text is enough to break the lock; the two letters of "ok"
    // further down are not.
    row("english", "english", QStringLiteral("سلام hello"), {}, QStringLiteral("کلمات انگلیسی"));
    row("phone", "phone", QStringLiteral("شماره 09121234567"), {}, QStringLiteral("شماره موبایل"));
    row("hashtag", "hashtag", QStringLiteral("#خبر"), {}, QStringLiteral("هشتگ"));
    row("emoji", "emoji", QStringLiteral("خوب 😀"), {}, QStringLiteral("ایموجی"));
    row("mention", "mention", QStringLiteral("سلام @ali"), {}, QStringLiteral("منشن"));
    // Five digits in a row break the lock, while the row with three digits below passes.
    row("number", "number", QStringLiteral("کد 12345"), {}, QStringLiteral("عدد"));
    row("code", "code", QStringLiteral("`x = 1`"), {}, QStringLiteral("کد"));
    row("photo", "photo", QString(), fileOf("Image"), QStringLiteral("عکس"));
    row("video", "video", QString(), fileOf("Video"), QStringLiteral("ویدیو"));
    row("music", "music", QString(), fileOf("Music"), QStringLiteral("آهنگ"));
    row("voice", "voice", QString(), fileOf("Voice"), QStringLiteral("ویس"));
    row("gif", "gif", QString(), fileOf("Gif"), QStringLiteral("گیف"));
    row("file", "file", QString(), fileOf("File"), QStringLiteral("فایل"));
    row("sticker", "sticker", QString(), {{"sticker", QJsonObject{{"sticker_id", "s1"}}}}, QStringLiteral("استیکر"));
    row("poll", "poll", QString(), {{"poll", QJsonObject{{"question", "?"}}}}, QStringLiteral("نظرسنجی"));
    // The origin must have content. The row with an empty forwarded_from object below does not
    // count as a forward.
    row("forward", "forward", QStringLiteral("سلام"), {{"forwarded_from", QJsonObject{{"type_from", "User"}}}},
        QStringLiteral("فوروارد"));
    row("edit", "edit", QStringLiteral("سلام"), {{"is_edited", true}}, QStringLiteral("ویرایش"));
    // No message 77 is stored in this group; the field on the message alone makes it a reply.
    row("reply", "reply", QStringLiteral("سلام"), {{"reply_to_message_id", "77"}}, QStringLiteral("ریپلای"));

    // The locks are switched on in the order english, link, but reason and labels list the link
    // first. The order comes from the classifier and not from the setup.
    QTest::newRow("two locks: one deletion, one warning")
        << QStringList{"english", "link"} << "see https://example.com" << QJsonObject() << "link, english"
        << QStringLiteral("لینک, کلمات انگلیسی");
    QTest::newRow("english: two letters pass")
        << QStringList{"english"} << QStringLiteral("ok سلام") << QJsonObject() << QString() << QString();
    QTest::newRow("number: three digits pass")
        << QStringList{"number"} << QStringLiteral("123") << QJsonObject() << QString() << QString();
    QTest::newRow("photo lock, a video passes")
        << QStringList{"photo"} << QString() << fileOf("Video") << QString() << QString();
    QTest::newRow("forward lock, empty origin passes")
        << QStringList{"forward"} << QStringLiteral("سلام") << QJsonObject{{"forwarded_from", QJsonObject{}}}
        << QString() << QString();
    QTest::newRow("lock off") << QStringList() << "see https://example.com" << QJsonObject() << QString() << QString();
    // Two stored lock flags have no rule of the classifier: nothing breaks them.
    QTest::newRow("group link flag") << QStringList{"group_link"} << "see https://rubika.ir/joing/x" << QJsonObject()
                                     << QString() << QString();
    QTest::newRow("text flag") << QStringList{"text"} << QStringLiteral("سلام") << QJsonObject() << QString()
                               << QString();
}

// Sends one message under the given locks. A message that breaks them costs one deletion, one
// notice and one warning, however many locks it breaks.
void TestModerationStages::contentLocks()
{
    QFETCH(QStringList, locks);
    QFETCH(QString, text);
    QFETCH(QJsonObject, extra);
    QFETCH(QString, reason);
    QFETCH(QString, labels);
    Fixture f;
    for (const QString &lock : locks)
        QVERIFY(f.h.base->setLock(kGroup, lock, true));
    const QString id = f.send(text, kMember, extra);
    // The message is stored in both cases, also when it is deleted from the chat.
    QVERIFY(f.h.base->messageExists(kGroup, id));
    if (reason.isEmpty()) {
        QCOMPARE(f.fencedTexts(), QStringList());
        QVERIFY(f.h.deletedIds(kGroup).isEmpty());
        QCOMPARE(f.h.base->getWarnCount(kGroup, kMember), 0);
    } else {
        // The member starts without warnings and the default limit is 3, so the notice ends in
        // 1/3.
        QCOMPARE(f.fencedTexts(), QStringList{QStringLiteral("⚠️ ") + labels + QStringLiteral(" ممنوع.\n📊 ۱/۳")});
        QCOMPARE(f.h.deletedIds(kGroup), QStringList{id});
        QCOMPARE(f.warningReasons(), QStringList{reason});
        // Automatic warnings are stored under the moderator "bot", which tells them from those
        // given by a person.
        QCOMPARE(f.h.base->getAllWarningHistory(kGroup).first().toObject().value("moderator_id").toString(),
                 QStringLiteral("bot"));
    }
    QVERIFY(f.h.logTexts("BAN").isEmpty());
    QCOMPARE(f.h.server.requestCount("banChatMember"), 0);
    f.h.verifyAcknowledgements();
}

// With a limit of 2 and one manual warning, a message that breaks two locks adds a single warning
// and lands on 2/2, which turns the usual notice into a ban request.
void TestModerationStages::locksAtTheLimitRequestABan()
{
    Fixture f;
    f.set("warn_limit", 2);
    QVERIFY(f.h.base->setLock(kGroup, "link", true));
    QVERIFY(f.h.base->setLock(kGroup, "english", true));
    QCOMPARE(f.h.base->recordWarning(kGroup, kMember, "manual", kOwner), 1);
    // Set up before the message is sent, since a QSignalSpy records only signals emitted after its
    // creation.
    QSignalSpy moderation(f.h.handler, &CommandHandler::memberModerationUpdated);
    const QString id = f.send(QStringLiteral("see https://example.com"));
    QTRY_COMPARE(moderation.size(), 1);
    QCOMPARE(moderation.first(), QList<QVariant>({kGroup, kMember, true, "ban"}));
    // Two broken locks still make one request.
    QCOMPARE(f.h.server.requestCount("banChatMember"), 1);
    QCOMPARE(f.h.server.lastRequest("banChatMember").json, QJsonObject({{"chat_id", kGroup}, {"user_id", kMember}}));
    QCOMPARE(f.fencedTexts(),
             QStringList{QStringLiteral(
                 "🚫 درخواست بن ارسال شد.\n📋 لینک, کلمات انگلیسی\n⚠️ ۲/۲")});
    QCOMPARE(f.h.deletedIds(kGroup), QStringList{id});
    QCOMPARE(f.h.logTexts("BAN"), QStringList{QStringLiteral("درخواست مسدودسازی کاربر ارسال شد.")});
    // The confirmed automatic ban starts the member's warnings again.
    QCOMPARE(f.h.base->getMemberRole(kGroup, kMember), QStringLiteral("banned"));
    // The count had reached 2 and is back at 0. The reset belongs to the confirmed ban, so it can
    // be read only after the signal awaited above.
    QCOMPARE(f.h.base->getWarnCount(kGroup, kMember), 0);
    f.h.verifyAcknowledgements();
}

// A broken lock deletes and warns but does not stop the message, so one message draws both the
// notice and the automatic response, in this order.
void TestModerationStages::lockedMessageStillReachesCommands()
{
    Fixture f;
    QVERIFY(f.h.base->setLock(kGroup, "hashtag", true));
    QVERIFY(f.h.base->addAutoResponse(kGroup, "#help", QStringLiteral("راهنما"), true));
    const QString id = f.send(QStringLiteral("#help"));
    QCOMPARE(f.fencedTexts(),
             QStringList({QStringLiteral("⚠️ هشتگ ممنوع.\n📊 ۱/۳"), QStringLiteral("راهنما")}));
    QCOMPARE(f.h.deletedIds(kGroup), QStringList{id});
    // The owner is exempt from every lock (and gets no automatic responses).
    f.send(QStringLiteral("#help"), kOwner);
    // The list still holds the two texts from the first message, so a size of 2 means the owner's
    // message added none. Its own id would be "3", after the fence took "2".
    QCOMPARE(f.fencedTexts().size(), 2);
    QCOMPARE(f.h.deletedIds(kGroup), QStringList{id});
    f.h.verifyAcknowledgements();
}

// ---- failures and actions of the warning stages ------------------------------------------

void TestModerationStages::failedWarningRecord_data()
{
    // The settings column to switch on. A content lock is stored as such a column too, named lock_
    // and the key, so the same call serves all four rows.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("sent");
    // The one WARN log line expected in a row, whatever the number of texts.
    QTest::addColumn<QString>("warn");

    // "seen" is the group's answer to every text with an "e": it shows which messages went on.
    QTest::newRow("forward: kept, nothing said, stopped")
        << "antiforward_enabled" << QStringList{"fwd e"}
        << QJsonObject{{"forwarded_from", QJsonObject{{"type_from", "Channel"}}}} << QStringList() << QStringList()
        << QStringLiteral(
               "ثبت اخطار فوروارد به‌دلیل خطای دیتابیس انجام نشد.");
    // The address contains an "e", so the missing "seen" proves that the message did not go on.
    QTest::newRow("link: kept, nothing said, stopped")
        << "antilink_enabled" << QStringList{"see www.example.com"} << QJsonObject() << QStringList() << QStringList()
        << QStringLiteral("ثبت اخطار لینک به‌دلیل خطای دیتابیس انجام نشد.");
    // The lock stage deletes whether or not the warning is stored. Only the notice is left out, as
    // it would have to state a count.
    QTest::newRow("lock: deleted without a notice, goes on")
        << "lock_hashtag" << QStringList{"#e"} << QJsonObject() << QStringList{"1"} << QStringList{"seen"}
        << QStringLiteral("ثبت اخطار به‌دلیل خطای دیتابیس انجام نشد.");
    // The first two copies pass and are answered. The third is deleted, and its notice can still
    // be sent because it names no count.
    QTest::newRow("repeat: deleted with the notice, stopped")
        << "duplicate_enabled" << QStringList{"hello", "hello", "hello"} << QJsonObject() << QStringList{"3"}
        << QStringList({"seen", "seen", kRepeatNotice}) << QStringLiteral("ثبت اخطار پیام تکراری ناموفق بود.");
}

// Covers what each warning stage does when the warning cannot be stored. The trigger turns an
// insert into warnings_log into an error and undoes it, while the other tables go on working.
void TestModerationStages::failedWarningRecord()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, texts);
    QFETCH(QJsonObject, extra);
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, sent);
    QFETCH(QString, warn);
    Fixture f;
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid for the whole call.
    f.set(setting.toLatin1().constData(), 1);
    QVERIFY(f.h.base->addAutoResponse(kGroup, "e", "seen", false));
    // Every warning write of the database fails from here on.
    QVERIFY(f.h.base.exec("CREATE TRIGGER refuse_warnings BEFORE INSERT ON warnings_log "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    for (const QString &text : texts)
        f.send(text, kMember, extra);
    QCOMPARE(f.fencedTexts(), sent);
    QCOMPARE(f.h.deletedIds(kGroup), deleted);
    // Exactly one line: in the repeat row only the third text tries to record a warning.
    QCOMPARE(f.h.logTexts("WARN"), QStringList{warn});
    // The count must not run ahead of the refused log entry; a warning is stored completely or not
    // at all.
    QCOMPARE(f.h.base->getWarnCount(kGroup, kMember), 0);
    QCOMPARE(f.h.server.requestCount("banChatMember"), 0);
    f.h.verifyAcknowledgements();
}

void TestModerationStages::linkActions_data()
{
    QTest::addColumn<QString>("action");
    // True installs a trigger that refuses the mute, so the stage has to cope with a database
    // error after it has decided to mute.
    QTest::addColumn<bool>("muteFails");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("logged"); // ANTILINK, or WARN when the mute failed

    // Shared by the rows that end in a warning, which is also what an unknown action leads to.
    const QStringList warned{QStringLiteral("⚠️ ارسال لینک مجاز نیست!\n📊 اخطار: ۱/۳")};
    QTest::newRow("delete only: nothing said")
        << "delete_only" << false << QStringList() << 0 << "member" << QStringLiteral("لینک حذف شد (بدون اخطار).");
    // A mute replaces the warning: the count stays at 0 and the role changes instead.
    QTest::newRow("mute for ten minutes")
        << "mute" << false << QStringList{QStringLiteral("🔇 ارسال لینک مجاز نیست.\nشما به مدت ۱۰ دقیقه سکوت شدید.")}
        << 0 << "muted"
        << QStringLiteral("محدودیت سکوت ۱۰ دقیقه‌ای به‌دلیل لینک اعمال شد.");
    // The link is deleted all the same, but the failed mute is not replaced by a warning. The
    // member keeps the role and the group is told about the failure.
    QTest::newRow("mute that fails")
        << "mute" << true
        << QStringList{QStringLiteral(
               "⚠️ لینک حذف شد، اما اعمال سکوت به‌دلیل خطای داخلی انجام نشد.")}
        << 0 << "member"
        << QStringLiteral(
               "پیام لینک حذف شد، اما سکوت ۱۰ دقیقه‌ای به‌دلیل خطای دیتابیس ثبت نشد.");
    QTest::newRow("delete and warn") << "delete_warn" << false << warned << 1 << "member"
                                     << QStringLiteral("لینک غیرمجاز حذف شد.");
    // A stored action that the stage does not know falls back to deleting and warning, so the
    // protection stays in force.
    QTest::newRow("unknown action warns")
        << "kick" << false << warned << 1 << "member" << QStringLiteral("لینک غیرمجاز حذف شد.");
    QTest::newRow("empty action warns") << "" << false << warned << 1 << "member"
                                        << QStringLiteral("لینک غیرمجاز حذف شد.");
}

// The link is removed under every action; the rows differ in what happens to the member
// afterwards.
void TestModerationStages::linkActions()
{
    QFETCH(QString, action);
    QFETCH(bool, muteFails);
    QFETCH(QStringList, sent);
    QFETCH(int, warnings);
    QFETCH(QString, role);
    QFETCH(QString, logged);
    Fixture f;
    f.set("antilink_enabled", 1);
    f.set("antilink_action", action);
    f.set("antiflood_mute_duration", 45); // not used by the link stage
    if (muteFails)
        QVERIFY(f.h.base.exec("CREATE TRIGGER refuse_mutes BEFORE UPDATE OF muted_until ON group_members "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The member gets a row of their own before the message. The trigger above refuses updates of
    // muted_until and not inserts, so the mute has to meet an existing row to fail. It also gives
    // the role check a known starting value.
    QVERIFY(f.h.base->setMemberRole(kGroup, kMember, QStringLiteral("member")));
    // This stage takes an @ name for a link, whereas the content locks have a separate mention
    // lock for it.
    const QString id = f.send(QStringLiteral("join @somechannel"));
    QCOMPARE(f.fencedTexts(), sent);
    QCOMPARE(f.h.deletedIds(kGroup), QStringList{id});
    QCOMPARE(f.h.base->getWarnCount(kGroup, kMember), warnings);
    QCOMPARE(f.h.base->getMemberRole(kGroup, kMember), role);
    // Ten minutes are 600 s, not the 45 stored for the flood mute. The harness clock stands still
    // during this test, so the end time can be compared exactly.
    if (role == QLatin1String("muted"))
        QCOMPARE(f.h.base->getMutedUntil(kGroup, kMember), f.h.base.now() + 600);
    // A failed mute is logged under WARN; the other outcomes are logged under ANTILINK.
    QCOMPARE(f.h.logTexts(muteFails ? "WARN" : "ANTILINK"), QStringList{logged});
    f.h.verifyAcknowledgements();
}

// ---- order of the stages -----------------------------------------------------------------

void TestModerationStages::stageOrder_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QStringList>("locks");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("reasons");

    const QString night = QStringLiteral(
        "🌙 حالت شب فعال است.\nارسال پیام فقط از ساعت ۵:۰۰ امکان‌پذیر است.");
    const QStringList fiveHellos(5, QStringLiteral("hello"));
    // Five equal texts would set off both the suspicious alert and the repeat check, but only the
    // night notice appears, five times and without a warning. Start and end hour are both 5, and
    // the notice names the end hour.
    QTest::newRow("night mode stops before suspicious and repeats")
        << QVariantMap{{"night_mode_enabled", 1}, {"night_start_hour", 5}, {"night_end_hour", 5},
                       {"suspicious_enabled", 1}, {"suspicious_count", 5}, {"duplicate_enabled", 1}}
        << QStringList() << fiveHellos << QJsonObject() << QStringList(5, night)
        << QStringList({"1", "2", "3", "4", "5"}) << QStringList();
    // The first "hello" breaks the english lock, is warned and still goes on to its automatic
    // answer. The second is caught as a repeat; had it reached the locks as well, a second
    // "english" reason would follow.
    QTest::newRow("a repeat stops before the locks")
        << QVariantMap{{"duplicate_enabled", 1}, {"duplicate_count", 2}} << QStringList{"english"}
        << QStringList({"hello", "hello"}) << QJsonObject()
        << QStringList(
               {QStringLiteral("⚠️ کلمات انگلیسی ممنوع.\n📊 ۱/۳"), "seen", kRepeatNotice})
        << QStringList({"1", "2"}) << QStringList({"english", QStringLiteral("پیام تکراری")});
    // Both checks strike at the fifth message. The alert comes first and does not stop the
    // message, which is then deleted as a repeat and gets no "seen".
    QTest::newRow("the suspicious alert lets the repeat check act")
        << QVariantMap{{"suspicious_enabled", 1},
                       {"suspicious_count", 5},
                       {"duplicate_enabled", 1},
                       {"duplicate_count", 5}}
        << QStringList() << fiveHellos << QJsonObject()
        << QStringList(
               {"seen", "seen", "seen", "seen",
                QStringLiteral("🚨 **هشدار فعالیت مشکوک**\n\n👤 کاربر: Sara\n📊 تعداد پیام: ۵ در ۱۰ ثانیه\n🆔 u۰member۱"),
                kRepeatNotice})
        << QStringList{"5"} << QStringList{QStringLiteral("پیام تکراری")};
    // The first message is below the flood limit of 2 and gets the forward warning. The second
    // meets the flood notice and goes no further: it is neither deleted nor warned as a forward.
    QTest::newRow("flood stops before forward")
        << QVariantMap{{"antiflood_enabled", 1}, {"antiflood_max", 2}, {"antiforward_enabled", 1}} << QStringList()
        << QStringList({"a", "b"}) << QJsonObject{{"forwarded_from", QJsonObject{{"type_from", "User"}}}}
        << QStringList(
               {QStringLiteral(
                    "⚠️ ارسال پیام فوروارد شده مجاز نیست!\n📊 اخطار: ۱/۳"),
                QStringLiteral(
                    "⚠️ لطفاً آرامتر پیام دهید!\nدر صورت ادامه ارسال پیام‌های متعدد، به مدت ۱۰ دقیقه سکوت خواهید شد.")})
        << QStringList{"1"} << QStringList{QStringLiteral("فوروارد")};
    // A member becomes known only at a message that reaches the welcome stage.
    QTest::newRow("a link stops before the welcome")
        << QVariantMap{{"antilink_enabled", 1}, {"welcome_enabled", 1}, {"welcome_text", "Hi {name}"}} << QStringList()
        << QStringList({"www.example.com", "hi"}) << QJsonObject()
        << QStringList(
               {QStringLiteral("⚠️ ارسال لینک مجاز نیست!\n📊 اخطار: ۱/۳"), "Hi Sara"})
        << QStringList{"1"} << QStringList{QStringLiteral("لینک")};
}

// Several protections are on at once, and the order of the sent texts shows which stage acted
// first and which were never reached.
void TestModerationStages::stageOrder()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QStringList, locks);
    QFETCH(QStringList, texts);
    QFETCH(QJsonObject, extra);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, reasons);
    Fixture f;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        QVERIFY(f.h.base->updateGroupSetting(kGroup, it.key(), it.value()));
    for (const QString &lock : locks)
        QVERIFY(f.h.base->setLock(kGroup, lock, true));
    QVERIFY(f.h.base->addAutoResponse(kGroup, "e", "seen", false));
    for (const QString &text : texts)
        f.send(text, kMember, extra);
    // The fence works even in the night-mode row, because the owner is exempt from the stage that
    // stops the member.
    QCOMPARE(f.fencedTexts(), sent);
    QCOMPARE(f.h.deletedIds(kGroup), deleted);
    QCOMPARE(f.warningReasons(), reasons);
    f.h.verifyAcknowledgements();
}

// ---- spokesperson -------------------------------------------------------------------------

void TestModerationStages::spokesperson_data()
{
    // A number and not a flag, because only the value 1 switches the relay on: the row with 2
    // expects no relay.
    QTest::addColumn<int>("active");
    QTest::addColumn<QString>("speaker");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("exempt");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QJsonObject>("extra");
    // Whether the original is deleted and sent again by the bot; one value stands for the deletion
    // and the log line.
    QTest::addColumn<bool>("relayed");
    QTest::addColumn<QStringList>("texts");

    // Every text below gets the auto-response "answer": the relayed message goes on through the
    // pipeline like any other.
    QTest::newRow("spokesperson's text is relayed")
        << 1 << kSpeaker << kSpeaker << false << QStringLiteral("hello, meeting at 8") << QJsonObject() << true
        << QStringList({QStringLiteral("📢 hello, meeting at ۸"), QStringLiteral("answer")});
    // There is nothing to repeat in a sticker, so it is not deleted either. Deleting it would lose
    // the message.
    QTest::newRow("sticker without text is left alone")
        << 1 << kSpeaker << kSpeaker << false << QString() << QJsonObject{{"sticker", QJsonObject{{"sticker_id", "s"}}}}
        << false << QStringList();
    QTest::newRow("another member") << 1 << kSpeaker << kMember << false << QStringLiteral("hello") << QJsonObject()
                                    << false << QStringList{QStringLiteral("answer")};
    QTest::newRow("relay switched off") << 0 << kSpeaker << kSpeaker << false << QStringLiteral("hello")
                                        << QJsonObject() << false << QStringList{QStringLiteral("answer")};
    QTest::newRow("active flag other than 1") << 2 << kSpeaker << kSpeaker << false << QStringLiteral("hello")
                                              << QJsonObject() << false << QStringList{QStringLiteral("answer")};
    QTest::newRow("no spokesperson set") << 1 << QString() << kSpeaker << false << QStringLiteral("hello")
                                         << QJsonObject() << false << QStringList{QStringLiteral("answer")};
    // Exempt senders get no automatic responses, but their texts are relayed.
    QTest::newRow("an exempt spokesperson") << 1 << kSpeaker << kSpeaker << true << QStringLiteral("hello")
                                            << QJsonObject() << true << QStringList{QStringLiteral("📢 hello")};
}

// A relay deletes the spokesperson's message and sends its text again with the loudspeaker sign.
// The original then still runs on to the automatic responses, unless the sender is exempt.
void TestModerationStages::spokesperson()
{
    QFETCH(int, active);
    QFETCH(QString, speaker);
    QFETCH(QString, sender);
    QFETCH(bool, exempt);
    QFETCH(QString, text);
    QFETCH(QJsonObject, extra);
    QFETCH(bool, relayed);
    QFETCH(QStringList, texts);
    Fixture f;
    if (exempt)
        QVERIFY(f.h.base->setMemberRole(kGroup, sender, QStringLiteral("exempt")));
    f.set("spokesperson_active", active);
    f.set("spokesperson_id", speaker.isNull() ? QStringLiteral("") : speaker);
    // Matches texts that contain "hello", so the answer shows that a message went on also where
    // nothing is relayed.
    QVERIFY(f.h.base->addAutoResponse(kGroup, "hello", "answer", false));
    const QString id = f.send(text, sender, extra);
    QCOMPARE(f.fencedTexts(), texts);
    QCOMPARE(f.h.deletedIds(kGroup), relayed ? QStringList{id} : QStringList());
    QCOMPARE(f.h.logTexts("SPOKE"), relayed ? QStringList{QStringLiteral("پیام سخنگو منتقل شد.")} : QStringList());
    f.h.verifyAcknowledgements();
}

// ---- XP and levels ------------------------------------------------------------------------

void TestModerationStages::levelUpAnnouncement_data()
{
    QTest::addColumn<int>("startXp");
    QTest::addColumn<int>("perMessage");
    QTest::addColumn<bool>("exempt");
    QTest::addColumn<QString>("announcement"); // empty: none
    QTest::addColumn<QString>("logged");

    // Both numbers are given in Persian digits for the sent text. The log column beside it has the
    // level in Latin digits.
    const auto text = [](const QString &level, const QString &xp) {
        return QStringLiteral("🎉 **تبریک!**\n\n👤 Sara\n⭐ سطح جدید: **Level ") + level +
               QStringLiteral("**\n📈 XP فعلی: ") + xp;
    };
    // The expected thresholds fit 50 * n * (n - 1) XP for level n: 100 for level 2, 300 for level
    // 3 and 495000 for level 100.
    QTest::newRow("exactly 100 XP is level 2")
        << 95 << 5 << false << text("۲", "۱۰۰") << QStringLiteral("Sara → Level 2 در g0stages");
    QTest::newRow("300 XP is level 3") << 295 << 5 << false << text("۳", "۳۰۰")
                                       << QStringLiteral("Sara → Level 3 در g0stages");
    // 90 + 5 = 95, which is still below 100.
    QTest::newRow("short of the next level") << 90 << 5 << false << QString() << QString();
    // 0 + 300 passes level 2 and reaches level 3 in one step. Only the level reached is announced.
    QTest::newRow("two levels in one award")
        << 0 << 300 << false << text("۳", "۳۰۰") << QStringLiteral("Sara → Level 3 در g0stages");
    // The stored 0 acts as 5, so 95 becomes 100 and the member reaches level 2.
    QTest::newRow("stored award below 1 counts as 5")
        << 95 << 0 << false << text("۲", "۱۰۰") << QStringLiteral("Sara → Level 2 در g0stages");
    QTest::newRow("into level 100") << 494995 << 5 << false << text("۱۰۰", "۴۹۵۰۰۰")
                                    << QStringLiteral("Sara → Level 100 در g0stages");
    QTest::newRow("nothing above level 100") << 495000 << 5 << false << QString() << QString();
    QTest::newRow("an exempt member earns too")
        << 95 << 5 << true << text("۲", "۱۰۰") << QStringLiteral("Sara → Level 2 در g0stages");
}

// Starts the member just below or at a threshold, sends one message that earns XP and a second
// that must not.
void TestModerationStages::levelUpAnnouncement()
{
    QFETCH(int, startXp);
    QFETCH(int, perMessage);
    QFETCH(bool, exempt);
    QFETCH(QString, announcement);
    QFETCH(QString, logged);
    Fixture f;
    f.set("xp_per_message", perMessage);
    if (exempt)
        QVERIFY(f.h.base->setMemberRole(kGroup, kMember, QStringLiteral("exempt")));
    // XP is kept with the user and not with the group. The row exists already, since the fixture
    // stored the user; an UPDATE alone would not create it.
    QVERIFY(f.h.base.exec("UPDATE users SET xp = ? WHERE user_id = ?", {startXp, kMember}));
    // The owner's fences earn XP too: only Sara's announcements count here.
    const auto saraTexts = [&f] { return f.fencedTexts().filter(QStringLiteral("👤 Sara")); };
    f.send(QStringLiteral("سلام"));
    QCOMPARE(saraTexts(), announcement.isEmpty() ? QStringList() : QStringList{announcement});
    QCOMPARE(f.h.logTexts("LEVEL_UP").filter(QStringLiteral("Sara")),
             logged.isEmpty() ? QStringList() : QStringList{logged});
    // Follows the same floor as the pipeline: a stored award below 1 counts as 5.
    QCOMPARE(f.h.base->getXpInfo(kGroup, kMember).value("xp").toInt(), startXp + (perMessage > 0 ? perMessage : 5));

    // Within the cool-down the next message earns nothing and announces nothing.
    f.send(QStringLiteral("سلام دوباره"));
    // The list is cumulative, so an announcement for the second message would appear as an
    // additional entry. The clock has not moved, so the cool-down is still running.
    QCOMPARE(saraTexts(), announcement.isEmpty() ? QStringList() : QStringList{announcement});
    QCOMPARE(f.h.base->getXpInfo(kGroup, kMember).value("xp").toInt(), startXp + (perMessage > 0 ? perMessage : 5));
    f.h.verifyAcknowledgements();
}

// The cool-down is kept per group, but the XP earned goes into one total per user.
void TestModerationStages::xpCooldownPerGroupIntoOneTotal()
{
    Fixture f;
    const QString other = QStringLiteral("g0stages2");
    QVERIFY(f.h.base->ensureGroupExists(other));
    // A message every 10 seconds for 70 seconds earns at 0 s and at 60 s in this group.
    for (int i = 0; i < 8; ++i) {
        // Sent at 0, 10, 20 and so on up to 70 s. The clock moves at the end of a round, so the
        // first message is the one at 0 s.
        f.send(QStringLiteral("سلام"));
        if (i == 0)
            f.send(QStringLiteral("سلام"), kMember, {}, other);
        f.h.base.clock().advanceSecs(10);
    }
    // Two awards of 5 in this group and one of 5 in the other, where the cool-down of this group
    // did not apply: 15 in total.
    QCOMPARE(f.h.base->getXpInfo(kGroup, kMember).value("xp").toInt(), 15);
    f.h.verifyAcknowledgements();
}

// ---- quiz answers -------------------------------------------------------------------------

void TestModerationStages::quizAnswer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("reward");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("status");
    // The sender's XP afterwards: 5 for the message itself plus the reward, so 25 for a winner
    // with a reward of 20.
    QTest::addColumn<int>("xp");

    // "auto" is the group's auto-response to any text holding an "a": it shows which answers went
    // on to the word commands.
    const QString winner = QStringLiteral("🎉 **برنده مسابقه!**\n\n🏆 %1\n✅ جواب درست: **Tehran**\n");
    QTest::newRow("first mode, right answer")
        << "first" << 20 << kMember << "Tehran" << QStringList{winner.arg("Sara") + QStringLiteral("💎 +۲۰ XP")}
        << "answered" << 25;
    // Without a reward the line with the XP is left out of the announcement, and only the
    // message's own 5 XP remain.
    QTest::newRow("first mode, no reward")
        << "first" << 0 << kMember << "Tehran" << QStringList{winner.arg("Sara")} << "answered" << 5;
    // A wrong answer is an ordinary message and gets the automatic response. "Tehran" contains an
    // "a" as well, so the missing "auto" in the row above shows that a right answer stops there.
    QTest::newRow("first mode, wrong answer")
        << "first" << 20 << kMember << "Shiraz" << QStringList{"auto"} << "active" << 5;
    QTest::newRow("a slash text is no answer")
        << "first" << 20 << kMember << "/Tehran" << QStringList() << "active" << 5;
    // No name is stored for this user, so the id takes its place, with Persian digits in the sent
    // text.
    QTest::newRow("answerer without a first name")
        << "first" << 20 << "u0nameless1"
        << "Tehran" << QStringList{winner.arg(QStringLiteral("u۰nameless۱")) + QStringLiteral("💎 +۲۰ XP")} << "answered"
        << 25;
    QTest::newRow("the exempt owner answers too")
        << "first" << 20 << kOwner << "Tehran" << QStringList{winner.arg("Boss") + QStringLiteral("💎 +۲۰ XP")}
        << "answered" << 25;
    // The right answer is only noted for the draw: no announcement, no reward yet, and the quiz
    // stays active. The message is still used up, so no "auto" follows.
    QTest::newRow("random mode: silent, no command")
        << "random" << 20 << kMember << "Tehran" << QStringList() << "active" << 5;
    QTest::newRow("random mode, wrong answer")
        << "random" << 20 << kMember << "Shiraz" << QStringList{"auto"} << "active" << 5;
}

// Asks the same quiz in every row and compares what the answer changed: the sent texts, the
// signal, the log, the stored status and the sender's XP.
void TestModerationStages::quizAnswer()
{
    QFETCH(QString, mode);
    QFETCH(int, reward);
    QFETCH(QString, sender);
    QFETCH(QString, text);
    QFETCH(QStringList, texts);
    QFETCH(QString, status);
    QFETCH(int, xp);
    Fixture f;
    QVERIFY(f.h.base->addAutoResponse(kGroup, "a", "auto", false));
    const int quiz =
        f.h.base->createQuiz(kGroup, "Capital", "Capital of Iran?", "Tehran", QString(), reward, 300, mode, 1);
    QVERIFY(quiz > 0);
    QSignalSpy answered(f.h.handler, &CommandHandler::quizAnswered);
    f.send(text, sender);
    QCOMPARE(f.fencedTexts(), texts);
    const bool won = status == QLatin1String("answered");
    QCOMPARE(answered.size(), won ? 1 : 0);
    if (won) {
        QCOMPARE(answered.first(), QList<QVariant>({quiz, kGroup}));
        // The log uses the same fallback from name to id as the announcement, but keeps the digits
        // as they are.
        const QString name = sender == kMember  ? QStringLiteral("Sara")
                             : sender == kOwner ? QStringLiteral("Boss")
                                                : sender;
        QCOMPARE(f.h.logTexts("QUIZ_WINNER"), QStringList{name + QStringLiteral(" برنده مسابقه Capital شد")});
    } else {
        QVERIFY(f.h.logTexts("QUIZ_WINNER").isEmpty());
    }
    QCOMPARE(f.h.base.scalar("SELECT status FROM quizzes WHERE id = ?", {quiz}).toString(), status);
    if (mode == QLatin1String("random")) // the right answer waits for the draw at expiry
        QCOMPARE(f.h.base.scalar("SELECT COUNT(*) FROM quiz_correct_answers WHERE quiz_id = ?", {quiz}).toInt(),
                 text == QLatin1String("Tehran") ? 1 : 0);
    // For the owner the fence is a second message, but it falls within the cool-down because the
    // clock stands still, so it does not change the expected 25.
    QCOMPARE(f.h.base->getXpInfo(kGroup, sender).value("xp").toInt(), xp);
    f.h.verifyAcknowledgements();
}

// Two members give the right answer, one after the other. The second finds the quiz closed, so
// "Tehran" counts as an ordinary text and gets the automatic response.
void TestModerationStages::firstAnswerClosesTheQuiz()
{
    Fixture f;
    QVERIFY(f.h.base->ensureUserExists(QStringLiteral("u0second"), QStringLiteral("Reza")));
    QVERIFY(f.h.base->addAutoResponse(kGroup, "a", "auto", false));
    const int quiz =
        f.h.base->createQuiz(kGroup, "Capital", "Capital of Iran?", "Tehran", QString(), 20, 300, "first", 1);
    QSignalSpy answered(f.h.handler, &CommandHandler::quizAnswered);
    f.send(QStringLiteral("Tehran"));
    f.send(QStringLiteral("Tehran"), QStringLiteral("u0second"));
    QCOMPARE(f.fencedTexts(),
             QStringList({QStringLiteral("🎉 **برنده مسابقه!**\n\n🏆 Sara\n✅ جواب درست: **Tehran**\n💎 +۲۰ XP"),
                          QStringLiteral("auto")}));
    QCOMPARE(answered.size(), 1);
    QCOMPARE(f.h.base.scalar("SELECT winner_id FROM quizzes WHERE id = ?", {quiz}).toString(), kMember);
    // Only the message's own XP; the reward of 20 is paid once.
    QCOMPARE(f.h.base->getXpInfo(kGroup, QStringLiteral("u0second")).value("xp").toInt(), 5);
    f.h.verifyAcknowledgements();
}

// Runs the tests under a QCoreApplication, whose event loop the waits above depend on. The moc
// file has to be included at the end because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestModerationStages)
#include "tst_moderationstages.moc"
