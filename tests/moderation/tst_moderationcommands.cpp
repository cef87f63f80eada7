/*
 * Checks what the bot answers to slash commands and bare Persian words, what it stores, and which
 * commandHandled signals it emits. Each test body builds a fresh Fixture, which seeds one group
 * and three users, then talks to the bot through send(). That call delivers the text under test
 * followed by a /ping, so the pong marks the point where the first message has been dealt with and
 * silence can be asserted without waiting for a timeout. Message ids and the list of sent texts
 * keep growing within a Fixture, so later sends depend on the earlier ones in the same test.
 */
#include "moderationharness.h"

#include <QSignalSpy>

// The command vocabulary end to end: updates go through the fake Bot API server, BotEngine and
// the pipeline, and the answers are read back as the server received them (digits outside
// backquotes already turned Persian by the client).

namespace {

// The ids mix letters with digits so that tests can see where digits are converted: u0member1
// stays as it is inside backquotes but goes out as u۰member۱ in plain text.
const QString kGroup = QStringLiteral("g0commands");
const QString kMember = QStringLiteral("u0member1");
const QString kOther = QStringLiteral("u0other22");
// send() recognises its fence by comparing with this exact text, so a change to the bot's pong
// wording makes the sends in this program time out until this constant follows.
const QString kPong = QStringLiteral("🏓 Pong!");

// Picks the role a message is sent under. Fixture::senderId() maps the value to a user id, and
// send() grants the exempt role when it is asked for.
enum class Sender { Member, Exempt, Owner };

} // namespace

// Lets QVariant carry a Sender, which addColumn and QFETCH need. The macro has to stand at global
// scope, hence after the namespace is closed.
Q_DECLARE_METATYPE(Sender)

class TestModerationCommands : public QObject
{
    Q_OBJECT

private slots:
    void slashReplies_data();
    void slashReplies();
    void slashStoresSenderFields_data();
    void slashStoresSenderFields();
    void levelCard_data();
    void levelCard();
    void giveawayAndQuizCards();
    void timeInLocalClock();
    void customCommandNeverShadowsBuiltIn();
    void wordReplies_data();
    void wordReplies();
    void wordsActOnRepliedMember();
    void checkinDatabaseFailureIsNotCooldown();
    void typedWithOrWithoutNonJoiner_data();
    void typedWithOrWithoutNonJoiner();

private:
    // Per-test world with the harness, a spy on the handler and a message counter. Tests create it
    // on the stack, so database rows, the clock and sent texts do not leak from one data row to
    // the next.
    struct Fixture
    {
        ModerationHarness h;
        // Must be declared after h, since members are initialised in declaration order and this
        // one reads h.handler. Argument 0 of a recorded signal is the command name and argument 2
        // its result.
        QSignalSpy handled{h.handler, &CommandHandler::commandHandled};
        // Next message id. One send() uses two ids, the text's and the fence's, so the first text
        // in a test has id 1, the second 3 and the third 5.
        int next = 1;

        // QVERIFY expands to a plain return on failure, which a constructor permits. It ends only
        // the constructor, so the test body still runs after the failure has been recorded.
        Fixture()
        {
            QVERIFY(h.base->ensureGroupExists(kGroup));
            QVERIFY(h.base->ensureUserExists(kMember, QStringLiteral("Sara")));
            QVERIFY(h.base->ensureUserExists(kOther, QStringLiteral("Reza")));
            QVERIFY(h.base->ensureUserExists(QStringLiteral("u0owner01"), QStringLiteral("Boss")));
            // Ownership is a group setting, not a member role, which is why it is seeded here
            // while the exempt role is granted in send().
            QVERIFY(h.base->updateGroupSetting(kGroup, QStringLiteral("owner_id"), QStringLiteral("u0owner01")));
        }

        // Owner always means the user seeded as owner, even after a test has transferred the group
        // to someone else.
        static QString senderId(Sender sender)
        {
            switch (sender) {
            case Sender::Exempt:
                return kOther;
            case Sender::Owner:
                return QStringLiteral("u0owner01");
            default:
                return kMember;
            }
        }

        // Sends the text, then a /ping as a fence; answers the texts the first message earned.
        QStringList send(const QString &text, Sender sender = Sender::Member, const QJsonObject &extra = {})
        {
            // Granted on demand, so kOther is an ordinary member until the first exempt send.
            // Repeating it on later sends sets the same role again.
            if (sender == Sender::Exempt)
                h.base->setMemberRole(kGroup, kOther, QStringLiteral("exempt"));
            // Sent texts accumulate over the Fixture's life. Remembering the count lets the result
            // be cut down to what this call produced.
            const int before = h.sentTexts(kGroup).size();
            const QString id = QString::number(next++);
            h.deliver(ModerationHarness::message(kGroup, senderId(sender), id, text, extra));
            // The fence comes from the same sender as the text and is recorded like any other
            // message, so it also raises that sender's message count.
            h.deliver(ModerationHarness::message(kGroup, senderId(sender), QString::number(next++), "/ping"));
            // A /ping under test earns a pong of its own before the fence's.
            const int pongsOwed = text == QLatin1String("/ping") ? 2 : 1;
            // The pong has to be the last text and the owed number must have arrived. With one
            // pong owed, a /ping under test would satisfy the wait with its own answer, and the
            // fence's pong would then spill into the next call.
            const auto fenced = [&] {
                const QStringList texts = h.sentTexts(kGroup);
                return texts.size() > before && texts.last() == kPong && texts.mid(before).count(kPong) >= pongsOwed;
            };
            // qWaitFor keeps the event loop running while it polls. QVERIFY cannot be used here
            // because the function returns a value, so a timeout yields a marker text that matches
            // no expected reply and fails the caller's comparison.
            if (!QTest::qWaitFor(fenced, 10000))
                return {QStringLiteral("<no fence>")};
            QStringList texts = h.sentTexts(kGroup).mid(before);
            // Drops the fence's pong. For /ping itself one pong remains, which is the reply being
            // tested.
            texts.removeLast();
            return texts;
        }
    };
};

// Column conventions: an empty reply means no message is sent, and an empty command together with
// an empty result means no commandHandled signal. The rules column holds the group's rules text,
// except that "off" disables the check-in instead.
void TestModerationCommands::slashReplies_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Sender>("sender");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("result");

    const QString greeting = QStringLiteral(
        "سلام 👋\nمن ربات مدیریت گروه هستم.\n\n🔹 دستورات من:\n/help — راهنمای کامل\n/rules — قوانین گروه\n"
        "/stats — آمار شما\n/setname <نام> — تنظیم نام نمایشی\n/setusername <نام> — تنظیم نام کاربری\n\n"
        "ℹ️ تنظیمات مدیریتی (قفل، اخطار، سکوت) از طریق داشبورد برنامه انجام می‌شود.");
    const QString noRules = QStringLiteral(
        "📜 قوانینی برای این گروه ثبت نشده است.\nمدیر گروه می‌تواند از داشبورد قوانین را تنظیم کند.");
    const QString unknownStart =
        QStringLiteral("❓ دستور `/start@korvanebot` شناخته نشد.\nبرای دیدن لیست دستورات `/help` را بزنید.");
    const QString unknownEmpty = QStringLiteral("❓ دستور `/` شناخته نشد.\nبرای دیدن لیست دستورات `/help` را بزنید.");
    const QString unknownFoo = QStringLiteral("❓ دستور `/foo` شناخته نشد.\nبرای دیدن لیست دستورات `/help` را بزنید.");

    QTest::newRow("start") << "/start" << Sender::Member << "" << greeting << "start"
                           << "ok";
    // The bot name after the at sign is not split off, so the whole word counts as the command
    // name and is unknown. The exempt sender makes the hint visible.
    QTest::newRow("start with bot name, exempt")
        << "/start@korvanebot" << Sender::Exempt << "" << unknownStart << "start@korvanebot"
        << "unknown";
    // An ordinary member gets no hint for an unknown command, yet the signal is still emitted with
    // the result "unknown".
    QTest::newRow("unknown, member: silent") << "/foo" << Sender::Member << ""
                                             << ""
                                             << "foo"
                                             << "unknown";
    QTest::newRow("unknown, exempt") << "/foo" << Sender::Exempt << "" << unknownFoo << "foo"
                                     << "unknown";
    // The name is lowercased and cut at the space, so "/FOO bar" is reported and quoted back as
    // foo.
    QTest::newRow("unknown, owner") << "/FOO bar" << Sender::Owner << "" << unknownFoo << "foo"
                                    << "unknown";
    // Here the command name is empty but a signal is emitted, so slashReplies() cannot tell "no
    // signal" from the command column alone.
    QTest::newRow("lone slash, exempt") << "/" << Sender::Exempt << "" << unknownEmpty << ""
                                        << "unknown";
    QTest::newRow("rules empty") << "/rules" << Sender::Member << "" << noRules << "rules"
                                 << "ok";
    // Rules made up of blanks count as no rules, while the next row shows that real rules keep
    // their surrounding blanks and line break.
    QTest::newRow("rules of blanks") << "/rules" << Sender::Member << "   " << noRules << "rules"
                                     << "ok";
    QTest::newRow("rules kept as stored") << "/rules" << Sender::Member << " ۱. ادب \n"
                                          << QStringLiteral("📜 **قوانین گروه:**\n\n ۱. ادب \n") << "rules"
                                          << "ok";
    QTest::newRow("ping") << "/ping" << Sender::Member << "" << kPong << "ping"
                          << "ok";
    // Also shows that an alias is reported under its main name: /myid arrives as "id", just as /me
    // arrives as "stats" and /ver as "version".
    QTest::newRow("ids, digits kept inside backquotes")
        << "/myid" << Sender::Member << ""
        << QStringLiteral(
               "🆔 **شناسه‌های شما**\n\n👤 شناسه شما: `u0member1`\n💬 شناسه این چت: `g0commands`")
        << "id"
        << "ok";
    // The count of 1 is the /me message itself: it is recorded before the answer is built, and the
    // fence is not yet counted.
    QTest::newRow("stats of the sender")
        << "/me" << Sender::Member << ""
        << QStringLiteral(
               "📊 **آمار شما**\n\n👤 نام: Sara\n🏷️ نام کاربری: تنظیم نشده\n🎖️ لقب: —\n🎯 اصل: —\n"
               "📝 تعداد پیام‌ها: ۱\n⚠️ تعداد اخطارها: ۰")
        << "stats"
        << "ok";
    // The blanks after the command are trimmed, leaving an empty argument. Input refused like this
    // gets a reply but emits no commandHandled signal.
    QTest::newRow("setname empty") << "/setname    " << Sender::Member << ""
                                   << QStringLiteral("❗ لطفاً نام خود را وارد کنید.\nمثال: `/setname علی`") << ""
                                   << "";
    // One character over the limit of 50. slashStoresSenderFields_data() has the row with exactly
    // 50, so the two together pin the boundary.
    QTest::newRow("setname 51") << "/setname " + QString(51, 'n') << Sender::Member << ""
                                << QStringLiteral(
                                       "❗ نام نمی‌تواند بیشتر از ۵۰ کاراکتر باشد.")
                                << ""
                                << "";
    // A single leading at sign is accepted and removed. With two, "@ali_2024" is left over and
    // fails the character check.
    QTest::newRow("setusername two at signs")
        << "/setusername @@ali_2024" << Sender::Member << ""
        << QStringLiteral(
               "❗ نام کاربری نامعتبر است.\nفقط حروف انگلیسی، اعداد و _ (خط زیر) مجاز است.\nحداقل ۳ و حداکثر ۳۲ کاراکتر.\nمثال: `ali_2024`")
        << ""
        << "";
    QTest::newRow("setusername two characters")
        << "/username ab" << Sender::Member << ""
        << QStringLiteral(
               "❗ نام کاربری نامعتبر است.\nفقط حروف انگلیسی، اعداد و _ (خط زیر) مجاز است.\nحداقل ۳ و حداکثر ۳۲ کاراکتر.\nمثال: `ali_2024`")
        << ""
        << "";
    QTest::newRow("setbio empty")
        << "/bio" << Sender::Member << ""
        << QStringLiteral(
               "❗ لطفاً بیوگرافی خود را وارد کنید.\nمثال: `/setbio من یک برنامه‌نویس هستم`")
        << ""
        << "";
    // One over the limit of 200, the counterpart of the accepted bio in
    // slashStoresSenderFields_data().
    QTest::newRow("setbio 201")
        << "/setbio " + QString(201, 'b') << Sender::Member << ""
        << QStringLiteral("❗ بیوگرافی نمی‌تواند بیشتر از ۲۰۰ کاراکتر باشد.")
        << ""
        << "";
    // "off" is not a rules text here: slashReplies() reads it as a request to switch
    // checkin_enabled to 0 for the group.
    QTest::newRow("checkin off") << "/d" << Sender::Member << "off"
                                 << QStringLiteral(
                                        "❌ چک‌این روزانه در این گروه غیرفعال است.")
                                 << ""
                                 << "";
    QTest::newRow("no giveaway") << "/g" << Sender::Member << ""
                                 << QStringLiteral("❌ هیچ قرعه‌کشی فعالی وجود ندارد.") << ""
                                 << "";
    QTest::newRow("join without giveaway")
        << "/enter" << Sender::Member << ""
        << QStringLiteral("❌ هیچ قرعه‌کشی فعالی وجود ندارد.") << ""
        << "";
    QTest::newRow("no quiz") << "/q" << Sender::Member << "" << QStringLiteral("❌ هیچ مسابقه فعالی وجود ندارد.") << ""
                             << "";
    QTest::newRow("version")
        << "/ver" << Sender::Member << ""
        << QStringLiteral(
               "🤖 **ربات مدیریت گروه**\n📦 نسخه: ۱.۰.۰\n👨‍💻 توسعه‌دهنده: شما\n🛠️ ساخته شده با Qt و C++")
        << "version"
        << "ok";
}

// Runs one row in a fresh Fixture and checks both the texts the group received and the signals the
// handler emitted, since a command may be silent and still be reported.
void TestModerationCommands::slashReplies()
{
    QFETCH(QString, text);
    QFETCH(Sender, sender);
    QFETCH(QString, rules);
    QFETCH(QString, reply);
    QFETCH(QString, command);
    QFETCH(QString, result);
    Fixture f;
    if (rules == QLatin1String("off"))
        QVERIFY(f.h.base->updateGroupSetting(kGroup, QStringLiteral("checkin_enabled"), 0));
    else
        QVERIFY(f.h.base->updateGroupSetting(kGroup, QStringLiteral("rules"), rules));
    const QStringList replies = f.send(text, sender);
    // An empty reply column becomes an empty list, which asserts that nothing was sent and not
    // that an empty text was sent.
    QCOMPARE(replies, reply.isEmpty() ? QStringList() : QStringList{reply});
    // The fence's own "ping" comes last; what the command emitted comes before it.
    QList<QStringList> emitted;
    for (const QList<QVariant> &args : f.handled)
        if (args.at(0).toString() != QLatin1String("ping") || command == QLatin1String("ping"))
            emitted.append({args.at(0).toString(), args.at(2).toString()});
    // For the ping row the name cannot separate the two signals, so both were collected. The
    // fence's is the later one and is dropped.
    if (command == QLatin1String("ping"))
        emitted.removeLast();
    // Both columns have to be empty to expect no signal. The lone slash has an empty command but
    // the result "unknown" and goes to the other branch.
    if (command.isEmpty() && result.isEmpty())
        QCOMPARE(emitted, QList<QStringList>());
    else
        QCOMPARE(emitted, (QList<QStringList>{{command, result}}));
    f.h.verifyAcknowledgements();
}

void TestModerationCommands::slashStoresSenderFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("result");

    const QString fifty(50, QLatin1Char('n'));
    QTest::newRow("name of 50") << "/setname " + fifty << "first_name" << fifty
                                << QStringLiteral("✅ نام شما با موفقیت تنظیم شد:\n👤 ") + fifty +
                                       QStringLiteral("\n\nبرای دیدن آمارتان `/stats` را بزنید.")
                                << "ok: " + fifty;
    // Digits are converted in the outgoing text only: the reply shows Ali_۲۰۲۴, while the database
    // and the signal's result keep Ali_2024. Letter case is kept as well.
    QTest::newRow("username without its one at sign")
        << "/setusername @Ali_2024"
        << "username"
        << "Ali_2024"
        << QStringLiteral(
               "✅ نام کاربری شما تنظیم شد:\n🏷️ @Ali_۲۰۲۴\n\nبرای دیدن آمارتان `/stats` را بزنید.")
        << "ok: Ali_2024";
    const QString bio(200, QLatin1Char('b'));
    QTest::newRow("bio of 200") << "/setbio " + bio << "bio" << bio << QStringLiteral("✅ بیوگرافی شما ذخیره شد.")
                                << "ok";
}

// Compares the reply, the stored column and the signal's result for one accepted value.
void TestModerationCommands::slashStoresSenderFields()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QFETCH(QString, stored);
    QFETCH(QString, reply);
    QFETCH(QString, result);
    Fixture f;
    QCOMPARE(f.send(text), QStringList{reply});
    QCOMPARE(f.h.base->getUser(kMember).value(field).toString(), stored);
    // The first recorded signal belongs to the command, because the fence's ping is delivered
    // after it.
    QCOMPARE(f.handled.first().at(2).toString(), result);
    f.h.verifyAcknowledgements();
}

void TestModerationCommands::levelCard_data()
{
    QTest::addColumn<int>("xp");
    QTest::addColumn<QString>("reply");
    // Level 2 starts at 100 XP and level 3 at 300: 290 XP is 95 % of the way.
    QTest::newRow("95 percent draws nine cells")
        << 290
        << QStringLiteral(
               "📊 **سطح شما**\n\n👤 Sara\n⭐ سطح: **Level ۲**\n💎 XP: ۲۹۰\n📈 تا Level ۳: **۱۰ XP**\n\n[█████████░] ۹۵%");
    // At level 100 the progress no longer follows a threshold: nothing is missing, the bar is
    // full, and the next level is still named as 101.
    QTest::newRow("highest level names 101 with a full bar")
        << 600000
        << QStringLiteral(
               "📊 **سطح شما**\n\n👤 Sara\n⭐ سطح: **Level ۱۰۰**\n💎 XP: ۶۰۰۰۰۰\n📈 تا Level ۱۰۱: **۰ XP**\n\n[██████████] ۱۰۰%");
}

void TestModerationCommands::levelCard()
{
    QFETCH(int, xp);
    QFETCH(QString, reply);
    Fixture f;
    // Sets the XP directly in the users row that the Fixture created, so the card can be tested at
    // an exact value without earning it message by message.
    QVERIFY(f.h.base.exec(QStringLiteral("UPDATE users SET xp = ? WHERE user_id = ?"), {xp, kMember}));
    // A message earns its XP before it is answered. Left on, the usual 5 XP would turn 290 into
    // 295 and the card would show 97 % with 5 XP to go.
    QVERIFY(f.h.base->updateGroupSetting(kGroup, QStringLiteral("xp_enabled"), 0));
    QCOMPARE(f.send("/rank"), QStringList{reply});
    f.h.verifyAcknowledgements();
}

void TestModerationCommands::timeInLocalClock()
{
    Fixture f;
    // 2026-03-21 07:05:09 UTC; the test runs with TZ=UTC.
    f.h.base.clock().setMs(1774076709000LL);
    QCOMPARE(f.send("/clock"), QStringList{QStringLiteral("🕐 ساعت: ۰۷:۰۵:۰۹\n📅 تاریخ: ۲۰۲۶/۰۳/۲۱")});
    QCOMPARE(f.handled.first().at(0).toString(), QStringLiteral("time"));
    f.h.verifyAcknowledgements();
}

// Walks one giveaway and one quiz through their slash and word forms, which produce different
// cards. The steps share one database and clock, so their order matters.
void TestModerationCommands::giveawayAndQuizCards()
{
    Fixture f;
    // The duration is given in seconds; 45 * 60 is what the card shows as 45 minutes.
    const int giveaway = f.h.base->createGiveaway(kGroup, QStringLiteral("جشن"), QStringLiteral("کتاب"), 45 * 60, 1);
    QVERIFY(giveaway > 0);
    QSignalSpy joined(f.h.handler, &CommandHandler::giveawayJoined);
    QCOMPARE(
        f.send("/giveaway"),
        QStringList{QStringLiteral(
            "🎁 **قرعه‌کشی فعال**\n\n📌 جشن\n🎁 جایزه: کتاب\n⏱ زمان باقیمانده: ۴۵ دقیقه\n"
            "👥 شرکت‌کنندگان: ۰ نفر\n\n💡 برای شرکت: `/join` یا «شرکت»")});
    QCOMPARE(
        f.send("/join"),
        QStringList{QStringLiteral(
            "✅ **شرکت کردید!**\n\n🎁 جشن\n👥 تعداد شرکت‌کنندگان: ۱ نفر\n\n🍀 موفق باشید!")});
    QCOMPARE(f.h.logTexts(QStringLiteral("GIVEAWAY_JOIN")),
             QStringList{QStringLiteral("یک شرکت‌کننده به قرعه‌کشی اضافه شد.")});
    // Checked before the repeated joins below, so it covers the successful one: one signal,
    // carrying the giveaway id and the group.
    QCOMPARE(joined.size(), 1);
    QCOMPARE(joined.first(), (QList<QVariant>{giveaway, kGroup}));
    // The slash form and the word form both recognise the earlier entry but use different wording,
    // so each has its own expected text.
    QCOMPARE(f.send("/join"),
             QStringList{
                 QStringLiteral("⚠️ شما قبلاً در این قرعه‌کشی شرکت کرده‌اید!")});
    QCOMPARE(f.send(QStringLiteral("شرکت")),
             QStringList{QStringLiteral("⚠️ شما قبلاً شرکت کرده‌اید!")});
    // Moving the clock back two hours stretches the remaining 45 minutes to 2 hours and 45
    // minutes, which brings out the form with hours. The participant count is now 1.
    f.h.base.clock().advanceSecs(-2 * 3600);
    QCOMPARE(
        f.send(QStringLiteral("قرعهکشی")),
        QStringList{QStringLiteral(
            "🎁 **قرعه‌کشی فعال**\n\n📌 جشن\n🎁 جایزه: کتاب\n⏱ زمان باقیمانده: ۲ ساعت و ۴۵ دقیقه\n"
            "👥 شرکت‌کنندگان: ۱ نفر\n\n💡 برای شرکت: «شرکت»")});
    f.h.base.clock().advanceSecs(2 * 3600);

    // The answer "zzz" occurs in none of the texts sent afterwards, so no message here can solve
    // the quiz. Of the two numbers, 20 is the XP and 90 the duration in seconds.
    QVERIFY(f.h.base->createQuiz(kGroup, QStringLiteral("هوش"), QStringLiteral("۲+۲؟"), QStringLiteral("zzz"),
                                 QStringLiteral("جایزه"), 20, 90) > 0);
    QCOMPARE(f.send("/quiz"),
             QStringList{QStringLiteral("🎯 **مسابقه فعال**\n\n📌 هوش\n❓ ۲+۲؟\n🎁 جایزه: جایزه\n💎 +۲۰ XP\n"
                                        "⏱ باقیمانده: ۱ دقیقه و ۳۰ ثانیه\n\n💡 جواب رو به صورت پیام معمولی بفرستید.")});
    // Leaves 90 - 31 = 59 seconds. The word card counts whole minutes, so it shows 0 while the
    // quiz is still active; the slash card above also has seconds, the prize and the XP.
    f.h.base.clock().advanceSecs(31);
    QCOMPARE(f.send(QStringLiteral("مسابقه")),
             QStringList{QStringLiteral("🎯 **مسابقه فعال**\n\n📌 هوش\n❓ ۲+۲؟\n⏱ باقیمانده: ۰ دقیقه\n\n"
                                        "💡 جواب رو به صورت پیام معمولی بفرستید.")});
    f.h.verifyAcknowledgements();
}

// A stored custom command named like a built-in one is ignored in favour of the built-in, while a
// free name is answered with the stored text.
void TestModerationCommands::customCommandNeverShadowsBuiltIn()
{
    Fixture f;
    QVERIFY(f.h.base->addCustomCommand(kGroup, QStringLiteral("rules"), QStringLiteral("custom rules"), false));
    QVERIFY(f.h.base->addCustomCommand(kGroup, QStringLiteral("shop"), QStringLiteral("our shop"), false));
    QVERIFY(f.send("/rules").first().startsWith(QStringLiteral("📜 قوانینی برای این گروه")));
    QCOMPARE(f.send("/shop"), QStringList{QStringLiteral("our shop")});
    // The last signal is the fence's ping, so the one before it belongs to /shop. Its result is
    // "custom", not "ok".
    QCOMPARE(f.handled.at(f.handled.size() - 2).at(2).toString(), QStringLiteral("custom"));
    // "/ HELP x": the space after the slash is trimmed away and the argument ignored.
    const QStringList help = f.send("/ HELP x");
    QCOMPARE(help.size(), 1);
    QVERIFY(help.first().startsWith(
        QStringLiteral("📋 **راهنمای ربات**\n\n👤 **دستورات کاربران:**\n`/start` — شروع کار با ربات\n")));
    QVERIFY(help.first().contains(QStringLiteral("`/setname <نام>` — تنظیم نام نمایشی\n  مثال: `/setname علی`\n")));
    QVERIFY(
        help.first().contains(QStringLiteral("\n\n🇮🇷 **دستورات فارسی (بدون /):**\n`آمارم` یا `مقام` — همان /stats\n")));
    QVERIFY(help.first().endsWith(QStringLiteral(
        "`مسابقه` — نمایش مسابقه فعال\n\n🛡️ **مدیریت گروه:**\nتنظیمات (قفل، اخطار، سکوت، بن، لقب) از طریق **داشبورد برنامه** انجام می‌شود، نه از داخل گروه.")));
    // A text with a space before the slash is a word, not a command.
    QCOMPARE(f.send(" /help"), QStringList());
    f.h.verifyAcknowledgements();
}

// Words typed without a slash. An empty reply means the text is treated as ordinary talk and the
// bot stays silent.
void TestModerationCommands::wordReplies_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Sender>("sender");
    QTest::addColumn<QString>("reply");

    QTest::newRow("my statistics")
        << QStringLiteral("آمارم") << Sender::Member
        << QStringLiteral(
               "📊 **آمار شما**\n\n📝 پیام‌ها: ۱\n⚠️ اخطارها: ۰\n🏷️ لقب: —");
    QTest::newRow("rules none") << QStringLiteral("قوانین") << Sender::Member << QStringLiteral("📜 قوانینی ثبت نشده.");
    // This word has to be the whole message; with another word after it the rules are not shown.
    QTest::newRow("rules followed by more words") << QStringLiteral("قوانین گروه") << Sender::Member << "";
    QTest::newRow("my title") << QStringLiteral("لقبم") << Sender::Member
                              << QStringLiteral("🏷️ لقب شما: ثبت نشده");
    QTest::newRow("my second title") << QStringLiteral("اصلم") << Sender::Member
                                     << QStringLiteral("🎖️ اصل شما: ثبت نشده");
    // The card mixes two styles for missing values: title and second title are left blank, a
    // missing bio becomes a dash.
    QTest::newRow("bio card")
        << QStringLiteral("بیو") << Sender::Member
        << QStringLiteral(
               "👤 **بیوگرافی شما**\n\nنام: Sara\n🏷️ لقب: \n🎖️ اصل: \n📝 بیو: —");
    // The message itself earns its 5 XP before the word is answered.
    QTest::newRow("level")
        << QStringLiteral("لول") << Sender::Member
        << QStringLiteral(
               "📊 **سطح شما**\n\n👤 Sara\n⭐ Level: **۱**\n💎 XP: ۵\n📈 تا Level بعدی: ۹۵ XP\n\n[░░░░░░░░░░] ۵%");
    QTest::newRow("statistics needs a reply")
        << QStringLiteral("آمار") << Sender::Member << QStringLiteral("❗ روی پیام کاربر ریپلای کنید.");
    // The role is checked before the reply: a member without a reply is told about the permission,
    // and the exempt sender in the next row is told to reply.
    QTest::newRow("warning count, member")
        << QStringLiteral("تعداد اخطار") << Sender::Member << QStringLiteral("⛔ فقط ویژه.");
    QTest::newRow("warning count, exempt, no reply")
        << QStringLiteral("تعداد اخطار") << Sender::Exempt << QStringLiteral("❗ روی پیام کاربر ریپلای کنید.");
    QTest::newRow("ownership, exempt") << QStringLiteral("انتقال مالکیت") << Sender::Exempt
                                       << QStringLiteral("⛔ فقط مالک.");
    QTest::newRow("spokesperson off, exempt")
        << QStringLiteral("سخنگو خاموش") << Sender::Exempt << QStringLiteral("⛔ فقط مالک.");
    // Switching the spokesperson off needs no replied message, unlike switching it on, which takes
    // the member from the reply.
    QTest::newRow("spokesperson off, owner")
        << QStringLiteral("سخنگو خاموش") << Sender::Owner << QStringLiteral("✅ سخنگو غیرفعال شد.");
    QTest::newRow("set title word alone") << QStringLiteral("تنظیم لقب") << Sender::Exempt << "";
    // Typed with the Arabic letter ye instead of the Persian one. The two are not treated as
    // equal, so the word is not recognised.
    QTest::newRow("arabic ye") << QStringLiteral("بيو") << Sender::Member << "";
    QTest::newRow("checkin with a space") << QStringLiteral("چک این") << Sender::Member << "";
    QTest::newRow("quiz none") << QStringLiteral("مسابقه") << Sender::Member
                               << QStringLiteral("❌ مسابقه فعالی وجود ندارد.");
}

void TestModerationCommands::wordReplies()
{
    QFETCH(QString, text);
    QFETCH(Sender, sender);
    QFETCH(QString, reply);
    Fixture f;
    QCOMPARE(f.send(text, sender), reply.isEmpty() ? QStringList() : QStringList{reply});
    f.h.verifyAcknowledgements();
}

// Moderation words that take their target from the replied message. Changes made by one step stay
// in place for the following ones.
void TestModerationCommands::wordsActOnRepliedMember()
{
    Fixture f;
    // The member's own message gives the others something to reply to.
    QCOMPARE(f.send(QStringLiteral("سلام")), QStringList());
    // Id 1 is the greeting just sent, the first message of this Fixture, so the target of these
    // replies is kMember.
    const QJsonObject replyToMember{{"reply_to_message_id", "1"}};
    // The count of 3 is made of the greeting, its fence and this request, all sent by kMember.
    QCOMPARE(
        f.send(QStringLiteral("آمار"), Sender::Member, replyToMember),
        QStringList{QStringLiteral(
            "📊 **آمار کاربر**\n\n👤 نام: Sara\n📝 پیام‌ها: ۳\n⚠️ اخطارها: ۰")});
    // Blanks around the title are trimmed before it is stored and quoted back.
    QCOMPARE(f.send(QStringLiteral("تنظیم لقب   قهرمان  "), Sender::Exempt, replyToMember),
             QStringList{QStringLiteral("✅ لقب تنظیم شد: قهرمان")});
    QCOMPARE(f.h.base->getUser(kMember).value("title").toString(), QStringLiteral("قهرمان"));
    QCOMPARE(f.send(QStringLiteral("تنظیم اصل تهران"), Sender::Owner, replyToMember),
             QStringList{QStringLiteral("✅ اصل تنظیم شد: تهران")});
    QCOMPARE(f.send(QStringLiteral("حذف اصل"), Sender::Exempt, replyToMember),
             QStringList{QStringLiteral("✅ اصل حذف شد.")});
    QCOMPARE(f.h.base->getUser(kMember).value("second_title").toString(), QString());
    QCOMPARE(f.send(QStringLiteral("تعداد اخطار"), Sender::Exempt, replyToMember),
             QStringList{QStringLiteral("⚠️ تعداد اخطار کاربر: ۰")});
    // Ids outside backquotes reach the wire with Persian digits too.
    QCOMPARE(f.send(QStringLiteral("سخنگو روشن"), Sender::Owner, replyToMember),
             QStringList{QStringLiteral("✅ سخنگو فعال شد: u۰member۱")});
    QCOMPARE(f.h.base->getGroup(kGroup).value("spokesperson_active").toInt(), 1);
    // The stored id keeps its ASCII digits; only the text sent to the group was converted.
    QCOMPARE(f.h.base->getGroup(kGroup).value("spokesperson_id").toString(), kMember);
    // A message the bot never recorded has no sender to act on.
    QCOMPARE(f.send(QStringLiteral("حذف لقب"), Sender::Exempt, QJsonObject{{"reply_to_message_id", "999"}}),
             QStringList{QStringLiteral("❗ روی پیام کاربر ریپلای کنید.")});
    // Has to stay the last owner action: afterwards kMember owns the group and Sender::Owner still
    // sends as the former owner.
    QCOMPARE(f.send(QStringLiteral("انتقال مالکیت"), Sender::Owner, replyToMember),
             QStringList{QStringLiteral("✅ مالکیت گروه به u۰member۱ منتقل شد.")});
    QCOMPARE(f.h.base->getGroup(kGroup).value("owner_id").toString(), kMember);
    f.h.verifyAcknowledgements();
}

// A failed write must be told apart from a check-in that comes too early. The test therefore first
// proves the cooldown reply and then gets past it before making the write fail.
void TestModerationCommands::checkinDatabaseFailureIsNotCooldown()
{
    Fixture f;
    const QString joined = QStringLiteral("چک\u200Cاین");
    QVERIFY(f.send(joined).first().startsWith(QStringLiteral("✅ **چک‌این موفق!**\n💎 +")));
    // Leaves 12 minutes of the 24 hours, so the refusal shows 0 hours and 12 minutes.
    f.h.base.clock().advanceSecs(24 * 3600 - 12 * 60);
    QCOMPARE(
        f.send(QStringLiteral("چکاین")),
        QStringList{QStringLiteral(
            "⏳ قبلاً چک‌این کرده‌اید!\n⏱ باقیمانده: ۰ساعت و ۱۲دقیقه")});
    // Now 24 hours and 48 minutes after the successful check-in, so the cooldown is over and can
    // no longer explain a refusal.
    f.h.base.clock().advanceSecs(3600);
    // The check-in's own write fails; the message itself is still recorded.
    QVERIFY(f.h.base.exec(QStringLiteral("CREATE TRIGGER refuse_checkin BEFORE UPDATE OF last_checkin ON users "
                                         "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    const QStringList replies = f.send("/checkin");
    QCOMPARE(replies.size(), 1);
    QVERIFY2(
        replies.first().startsWith(QStringLiteral("❌ چک‌این به دلیل خطای پایگاه داده")),
        qPrintable(replies.first()));
    f.h.verifyAcknowledgements();
}

// What members type and what the operator stored match whether either carries the non-joiner.
void TestModerationCommands::typedWithOrWithoutNonJoiner_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    const QString joined = QStringLiteral("می\u200Cخواهم");
    const QString plain = QStringLiteral("میخواهم");
    QTest::newRow("stored joined, typed plain") << joined << plain;
    QTest::newRow("stored plain, typed joined") << plain << joined;
    // The pair without a non-joiner on either side is left out, since it needs no normalising to
    // match.
    QTest::newRow("both joined") << joined << joined;
}

// Covers two lookups with the same pair of spellings: the automatic response to plain text and the
// custom command behind a slash.
void TestModerationCommands::typedWithOrWithoutNonJoiner()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    Fixture f;
    QVERIFY(f.h.base->addAutoResponse(kGroup, stored, QStringLiteral("auto"), true));
    QCOMPARE(f.send(typed), QStringList{QStringLiteral("auto")});
    // Added after the plain text was checked, so the first reply can only come from the automatic
    // response. With the slash, the custom command answers alone.
    QVERIFY(f.h.base->addCustomCommand(kGroup, stored, QStringLiteral("custom"), false));
    QCOMPARE(f.send(QStringLiteral("/") + typed), QStringList{QStringLiteral("custom")});
    f.h.verifyAcknowledgements();
}
QTEST_GUILESS_MAIN(TestModerationCommands)
#include "tst_moderationcommands.moc"
