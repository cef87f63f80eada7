/*
 * Tests giveaways and quizzes of the bot database through their whole life: creation with
 * defaults, joining or answering, expiry, drawing and cancelling. Each test builds its own
 * BotDatabase and moves that object's clock forward to reach the end of a giveaway or quiz instead
 * of waiting. Results are checked twice where it matters, in the JSON a call returns and in the
 * rows read directly with SQL. Draws are random, so the tests compare sets and sizes, or fix the
 * seed when the order counts.
 */
#include "database/botsupport.h"
#include "support/database/botdatabase.h"

#include <QJsonDocument>
#include <QSet>
#include <QtTest>

namespace {

// Text that is not a JSON array, broken text included, comes out as an empty array, so a size
// check on the result also catches a malformed list.
QJsonArray parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

QJsonArray parsed(const QJsonValue &text)
{
    return parsed(text.toString());
}

QJsonArray parsed(const QVariant &text)
{
    return parsed(text.toString());
}

// Keeps the order of the array, so it can check the order of joining as well as membership. A
// person without the key adds an empty string.
QStringList userIds(const QJsonArray &people, const char *key = "user_id")
{
    QStringList ids;
    for (const QJsonValue &person : people)
        ids.append(person.toObject().value(key).toString());
    return ids;
}

} // namespace

class TestBotDraws : public QObject
{
    Q_OBJECT

private slots:
    void uniformIndexIsUnbiased();
    void createGiveawayDefaults();
    void joining();
    void joinRefusals();
    void joinKeepsTheStoredFormat();
    void listStoredByAnOlderBuild();
    void drawing();
    void seededDrawsRepeat();
    void drawWithoutParticipantsCancels();
    void busyWriteLock();
    void quizAnswerForms_data();
    void quizAnswerForms();
    void quizFirstMode();
    void quizRandomModeAndDraw();
    void quizCreateDefaults();
    void quizWithoutAnswers();
};

void TestBotDraws::uniformIndexIsUnbiased()
{
    // Three buckets do not divide 2^64 evenly; a plain modulo would lean towards the first.
    QRandomGenerator generator(12345);
    // 300000 draws should put about 100000 in each bucket. The sum of squared deviations over the
    // expected count has two degrees of freedom, and 13.8 is about its 0.1 percent limit. The
    // fixed seed makes the outcome the same on every run.
    int counts[3] = {0, 0, 0};
    const int draws = 300000;
    for (int i = 0; i < draws; ++i)
        ++counts[BotSql::uniformIndex(generator, 3)];
    double chiSquare = 0;
    for (int count : counts)
        chiSquare += std::pow(count - draws / 3.0, 2) / (draws / 3.0);
    QVERIFY2(chiSquare < 13.8, qPrintable(QString::number(chiSquare)));
    QCOMPARE(BotSql::uniformIndex(generator, 1), quint64(0));
    for (int i = 0; i < 1000; ++i)
        QVERIFY(BotSql::uniformIndex(generator, 5) < 5);
}

void TestBotDraws::createGiveawayDefaults()
{
    BotDatabase bot;
    // Zero for the duration and the winner count asks for the defaults, which are 3600 seconds and
    // one winner.
    const int id = bot->createGiveaway("g", "Title", "Prize", 0, 0);
    QVERIFY(id > 0);
    const QJsonObject row = bot->getActiveGiveaway("g");
    QCOMPARE(row.value("id").toInt(), id);
    // An exact comparison, which needs the clock to stand still between the creation and this
    // line.
    QCOMPARE(row.value("ends_at").toInteger(), bot.now() + 3600);
    QCOMPARE(row.value("winner_count").toInt(), 1);
    QCOMPARE(row.value("participants").toString(), QString("[]"));
    QVERIFY(bot->getActiveGiveaway("other").isEmpty());
}

void TestBotDraws::joining()
{
    BotDatabase bot;
    const int id = bot->createGiveaway("g", "T", "P", 600, 1);
    QJsonObject first = bot->joinGiveaway(id, "u1", "Ali");
    QCOMPARE(first.value("success").toBool(), true);
    QCOMPARE(first.value("count").toInt(), 1);
    bot.clock().advanceSecs(5);
    QCOMPARE(bot->joinGiveaway(id, "u2", "Bita").value("count").toInt(), 2);
    // A second join is refused but still reports the current count, here 2, and adds nobody.
    const QJsonObject again = bot->joinGiveaway(id, "u1", "Ali");
    QCOMPARE(again.value("success").toBool(), false);
    QCOMPARE(again.value("reason").toString(), QString("already_joined"));
    QCOMPARE(again.value("count").toInt(), 2);
    // User ids are compared with their case, so "U1" is a new participant beside "u1".
    QCOMPARE(bot->joinGiveaway(id, "U1", "other case").value("count").toInt(), 3);

    // With the five seconds above, the clock is now 605 seconds past the creation of a 600 second
    // giveaway. Joining is refused, yet the giveaway is still listed as expired because nobody has
    // drawn it.
    bot.clock().advanceSecs(600);
    const QJsonObject late = bot->joinGiveaway(id, "u9", "Late");
    QCOMPARE(late.value("reason").toString(), QString("ended"));
    QCOMPARE(bot->getExpiredGiveaways().size(), 1);
}

void TestBotDraws::joinRefusals()
{
    BotDatabase bot;
    QCOMPARE(bot->joinGiveaway(0, "u", "n").value("reason").toString(), QString("invalid_request"));
    // No giveaway 1 exists either, but the blank user id is reported first: the arguments are
    // checked before the lookup.
    QCOMPARE(bot->joinGiveaway(1, " ", "n").value("reason").toString(), QString("invalid_request"));
    QCOMPARE(bot->joinGiveaway(99, "u", "n").value("reason").toString(), QString("not_found"));
    const int id = bot->createGiveaway("g", "T", "P", 600, 1);
    QVERIFY(bot->cancelGiveaway(id));
    // Cancelling works once; a giveaway that is no longer active gives false, and a join then
    // finds nothing.
    QVERIFY(!bot->cancelGiveaway(id));
    QCOMPARE(bot->joinGiveaway(id, "u", "n").value("reason").toString(), QString("not_found"));

    const int broken = bot->createGiveaway("g", "T", "P", 600, 1);
    // Valid JSON, but an object where a list belongs. Joining names the problem, and drawing
    // returns no winners and leaves the row active. A giveaway with an empty list is cancelled
    // instead, so the two cases must stay distinct.
    QVERIFY(bot.exec("UPDATE giveaways SET participants = '{\"x\": 1}' WHERE id = ?", {broken}));
    QCOMPARE(bot->joinGiveaway(broken, "u", "n").value("reason").toString(), QString("invalid_participants"));
    QVERIFY(bot->drawGiveaway(broken).isEmpty());
    QCOMPARE(bot.scalar("SELECT status FROM giveaways WHERE id = ?", {broken}).toString(), QString("active"));
}

void TestBotDraws::joinKeepsTheStoredFormat()
{
    BotDatabase bot;
    const int id = bot->createGiveaway("g", "T", "P", 600, 1);
    QVERIFY(bot->joinGiveaway(id, "u1", "Ali").value("success").toBool());
    bot.clock().advanceSecs(2);
    QVERIFY(bot->joinGiveaway(id, "u2", "Bita").value("success").toBool());
    // The row carries the participants as JSON text, not as an array, hence the parsing.
    const QJsonArray participants = parsed(bot->getActiveGiveaway("g").value("participants"));
    QCOMPARE(userIds(participants), (QStringList{"u1", "u2"}));
    QCOMPARE(participants.at(1).toObject().value("name").toString(), QString("Bita"));
    QCOMPARE(participants.at(1).toObject().value("joined_at").toInteger(), bot.now());

    // After the draw the row itself holds the whole list.
    bot.clock().advanceSecs(600);
    QCOMPARE(bot->drawGiveaway(id).size(), 1);
    const QJsonArray stored = parsed(bot.scalar("SELECT participants FROM giveaways WHERE id = ?", {id}));
    QCOMPARE(userIds(stored), (QStringList{"u1", "u2"}));
}

void TestBotDraws::listStoredByAnOlderBuild()
{
    BotDatabase bot;
    const int id = bot->createGiveaway("g", "T", "P", 600, 5);
    // The list is written straight into the row, with no call to joinGiveaway. Its members must
    // still count: "old2" is recognised as joined, and a newcomer is placed after them as the
    // third.
    QVERIFY(
        bot.exec("UPDATE giveaways SET participants = ? WHERE id = ?",
                 {R"([{"user_id":"old1","name":"A","joined_at":5},{"user_id":"old2","name":"B","joined_at":6}])", id}));
    QCOMPARE(bot->joinGiveaway(id, "old2", "B").value("reason").toString(), QString("already_joined"));
    QCOMPARE(bot->joinGiveaway(id, "new", "C").value("count").toInt(), 3);
    QCOMPARE(userIds(parsed(bot->getActiveGiveaway("g").value("participants"))), (QStringList{"old1", "old2", "new"}));
    bot.clock().advanceSecs(600);
    // Five winners were asked for and three people take part, so all three win.
    QCOMPARE(bot->drawGiveaway(id).size(), 3);
}

void TestBotDraws::drawing()
{
    BotDatabase bot;
    // Three winners are asked for but two people join. The draw must return both once rather than
    // repeat someone to fill the third place.
    const int id = bot->createGiveaway("g", "T", "P", 60, 3);
    QVERIFY(bot->joinGiveaway(id, "u1", "A").value("success").toBool());
    QVERIFY(bot->joinGiveaway(id, "u2", "B").value("success").toBool());
    bot.clock().advanceSecs(60);
    const QJsonArray winners = bot->drawGiveaway(id);
    QCOMPARE(winners.size(), 2);
    const QStringList ids = userIds(winners);
    // The order of winners is random, so the ids are compared as sets.
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()), (QSet<QString>{"u1", "u2"}));
    QCOMPARE(bot.scalar("SELECT status FROM giveaways WHERE id = ?", {id}).toString(), QString("drawn"));
    // The stored winners must equal the returned ones, order included, so that a later reader of
    // the row sees the same result.
    QCOMPARE(parsed(bot.scalar("SELECT winners FROM giveaways WHERE id = ?", {id})), winners);
    // The status is now "drawn", so a repeated draw yields nothing and cannot pick other winners.
    QVERIFY(bot->drawGiveaway(id).isEmpty());
    QVERIFY(bot->drawGiveaway(0).isEmpty());

    const int single = bot->createGiveaway("g", "T", "P", 60, 1);
    QVERIFY(bot->joinGiveaway(single, "only", "O").value("success").toBool());
    QCOMPARE(userIds(bot->drawGiveaway(single)), QStringList{"only"});
}

void TestBotDraws::seededDrawsRepeat()
{
    // Builds a fresh database for each call, with the same six joins, so the seed is the only
    // thing that differs. Six winners out of six make the result a complete ordering rather than a
    // selection.
    const auto drawOrder = [](quint64 seed) {
        BotDatabase bot;
        bot->setDrawSeed(seed);
        const int id = bot->createGiveaway("g", "T", "P", 60, 6);
        for (int i = 0; i < 6; ++i)
            bot->joinGiveaway(id, QString("u%1").arg(i), "n");
        bot.clock().advanceSecs(60);
        return userIds(bot->drawGiveaway(id));
    };
    const QStringList first = drawOrder(7);
    QCOMPARE(first.size(), 6);
    QCOMPARE(drawOrder(7), first);
    QSet<QString> orders;
    for (quint64 seed = 1; seed <= 20; ++seed)
        orders.insert(drawOrder(seed).join(','));
    // Six people can be ordered in 720 ways, so twenty seeds should rarely collide. More than ten
    // different orders shows that the seed really steers the draw, with room for chance repeats.
    QVERIFY(orders.size() > 10);
}

void TestBotDraws::drawWithoutParticipantsCancels()
{
    BotDatabase bot;
    const int id = bot->createGiveaway("g", "T", "P", 60, 1);
    bot.clock().advanceSecs(60);
    QVERIFY(bot->drawGiveaway(id).isEmpty());
    // Nobody to draw from ends the giveaway as "cancelled", not "drawn", so it does not stay
    // active and expired.
    QCOMPARE(bot.scalar("SELECT status FROM giveaways WHERE id = ?", {id}).toString(), QString("cancelled"));
}

// While another process holds the write lock, joins, answers and draws must fail without changing
// anything and must work again afterwards. The giveaway, the quiz and the user are created first
// because creating them needs the lock too.
void TestBotDraws::busyWriteLock()
{
    BotDatabase bot;
    const int giveaway = bot->createGiveaway("g", "T", "P", 60, 1);
    QVERIFY(bot->joinGiveaway(giveaway, "u1", "A").value("success").toBool());
    const int quiz = bot->createQuiz("g", "T", "Q?", "42", "", 10, 60, "random", 1);
    QVERIFY(bot->ensureUserExists("u1"));
    QVERIFY(bot.lockFromAnotherProcess());
    QCOMPARE(bot->joinGiveaway(giveaway, "u2", "B").value("reason").toString(), QString("database_busy"));
    QCOMPARE(bot->checkQuizAnswer("g", "u1", "A", "42").value("reason").toString(), QString("database_busy"));
    bot.clock().advanceSecs(60);
    // drawGiveaway returns just an array, so a busy database looks the same here as a draw without
    // winners. The status read after the release tells them apart: it is still "active", and the
    // draw then succeeds.
    QVERIFY(bot->drawGiveaway(giveaway).isEmpty());
    QCOMPARE(bot->drawQuizWinners(quiz).value("reason").toString(), QString("database_busy"));
    bot.releaseLock();
    QCOMPARE(bot.scalar("SELECT status FROM giveaways WHERE id = ?", {giveaway}).toString(), QString("active"));
    QCOMPARE(bot->drawGiveaway(giveaway).size(), 1);
}

void TestBotDraws::quizAnswerForms_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("correct");
    // The rows pair a stored answer with a reply that differs in form only: blanks, Arabic letter
    // variants, other digits, a zero-width non-joiner or case. For instance "۱۴۰۴" has to count as
    // "1404".
    QTest::newRow("blanks around") << "تهران"
                                   << "  تهران " << true;
    QTest::newRow("arabic kaf") << "کتاب"
                                << "كتاب" << true;
    QTest::newRow("arabic yeh") << "ایران"
                                << "ايران" << true;
    QTest::newRow("persian digits") << "1404"
                                    << "۱۴۰۴" << true;
    QTest::newRow("arabic-indic digits") << "25"
                                         << "٢٥" << true;
    QTest::newRow("non-joiner inside") << "میروم" << QString("می\u200Cروم") << true;
    QTest::newRow("doubled spaces and case") << "Hello World"
                                             << "hello   world" << true;
    // The counterpart to the rows above: folding the forms must not turn into a loose match, so
    // one extra letter is still wrong.
    QTest::newRow("one letter more") << "تهران"
                                     << "تهرانی" << false;
}

void TestBotDraws::quizAnswerForms()
{
    QFETCH(QString, stored);
    QFETCH(QString, reply);
    QFETCH(bool, correct);
    BotDatabase bot;
    // No mode is given, so the quiz runs in "first" mode, where a right reply decides it at once.
    QVERIFY(bot->createQuiz("g", "T", "Q", stored, "", 0, 60) > 0);
    const QJsonObject result = bot->checkQuizAnswer("g", "u", "Ali", reply);
    QCOMPARE(result.value("correct").toBool(), correct);
    if (!correct)
        QCOMPARE(result.value("reason").toString(), QString("wrong"));
}

void TestBotDraws::quizFirstMode()
{
    BotDatabase bot;
    const int id = bot->createQuiz("g", "T", "Q", "Answer", "Prize", 50, 60);
    // The first right reply settles the quiz inside this one call: 50 XP are credited and the
    // status turns to "answered". The next player, though right as well, therefore gets "no_quiz".
    const QJsonObject win = bot->checkQuizAnswer("g", "u1", "Ali", "answer");
    QCOMPARE(win.value("correct").toBool(), true);
    QCOMPARE(win.value("mode").toString(), QString("first"));
    QCOMPARE(win.value("winner").toString(), QString("Ali"));
    QCOMPARE(win.value("xp_reward").toInt(), 50);
    QCOMPARE(win.value("answer").toString(), QString("Answer"));
    QCOMPARE(win.value("quiz_id").toInt(), id);
    QCOMPARE(bot->getXp("g", "u1"), 50);
    QCOMPARE(bot.scalar("SELECT status FROM quizzes WHERE id = ?", {id}).toString(), QString("answered"));
    QCOMPARE(bot->checkQuizAnswer("g", "u2", "Bita", "answer").value("reason").toString(), QString("no_quiz"));

    const int late = bot->createQuiz("g", "T", "Q", "x", "", 50, 60);
    // Exactly at the end time, 60 seconds after creation, an answer is already too late. The quiz
    // stays in the expired list until expireQuiz closes it, which succeeds once and also rules out
    // a later cancel.
    bot.clock().advanceSecs(60);
    QCOMPARE(bot->checkQuizAnswer("g", "u2", "Bita", "x").value("reason").toString(), QString("expired"));
    QCOMPARE(bot->getExpiredQuizzes().size(), 1);
    QVERIFY(bot->expireQuiz(late));
    QVERIFY(!bot->expireQuiz(late));
    QVERIFY(!bot->cancelQuiz(late));
}

void TestBotDraws::quizRandomModeAndDraw()
{
    BotDatabase bot;
    // In random mode a right reply is recorded as pending, and XP waits for the draw. That is why
    // u1 still has 0 further down.
    const int id = bot->createQuiz("g", "T", "Q", "42", "", 20, 60, "random", 3);
    const QJsonObject one = bot->checkQuizAnswer("g", "u1", "A", "42");
    QCOMPARE(one.value("correct").toBool(), true);
    QCOMPARE(one.value("pending").toBool(), true);
    QCOMPARE(one.value("mode").toString(), QString("random"));
    QVERIFY(bot->checkQuizAnswer("g", "u2", "B", "۴۲").value("pending").toBool());
    const QJsonObject again = bot->checkQuizAnswer("g", "u1", "A", "42");
    // A repeated reply is refused with "already_answered" but still has correct set to true, so a
    // caller has to look at the reason before treating it as a new success.
    QCOMPARE(again.value("reason").toString(), QString("already_answered"));
    QCOMPARE(again.value("correct").toBool(), true);
    QCOMPARE(bot->getXp("g", "u1"), 0);
    QCOMPARE(bot->getQuizCorrectAnswers(id).size(), 2);

    bot.clock().advanceSecs(60);
    const QJsonObject draw = bot->drawQuizWinners(id);
    QCOMPARE(draw.value("success").toBool(), true);
    QCOMPARE(draw.value("total_correct").toInt(), 2);
    // Three winners were allowed and two people were right, so both win and get the full 20 XP
    // each; the reward is not split.
    QCOMPARE(draw.value("total_winners").toInt(), 2);
    QCOMPARE(draw.value("answer").toString(), QString("42"));
    QCOMPARE(bot->getXp("g", "u1"), 20);
    QCOMPARE(bot->getXp("g", "u2"), 20);
    // A finished quiz is no longer found, which keeps a second draw from crediting the XP again.
    QCOMPARE(bot->drawQuizWinners(id).value("reason").toString(), QString("not_found"));
    QCOMPARE(bot->drawQuizWinners(0).value("reason").toString(), QString("invalid_request"));
}

void TestBotDraws::quizCreateDefaults()
{
    BotDatabase bot;
    // Out-of-range values are corrected, not refused: a reward of -5 becomes 0 and a duration of 0
    // becomes 60 seconds. The five winners drop to one because "first" mode has a single winner.
    const int id = bot->createQuiz("g", "T", "Q", "A", "", -5, 0, "first", 5);
    const QJsonObject quiz = bot->getActiveQuiz("g");
    QCOMPARE(quiz.value("id").toInt(), id);
    QCOMPARE(quiz.value("winner_count").toInt(), 1);
    QCOMPARE(quiz.value("xp_reward").toInt(), 0);
    QCOMPARE(quiz.value("ends_at").toInteger(), bot.now() + 60);
    QCOMPARE(quiz.value("selection_mode").toString(), QString("first"));
    QVERIFY(bot->cancelQuiz(id));
    QVERIFY(bot->getActiveQuiz("g").isEmpty());
}

void TestBotDraws::quizWithoutAnswers()
{
    BotDatabase bot;
    const int id = bot->createQuiz("g", "T", "Q", "Stored", "", 10, 60);
    bot.clock().advanceSecs(60);
    // The draw fails with "no_answers" but still hands back the stored answer, so it can be
    // announced. It also closes the quiz as "expired".
    const QJsonObject result = bot->drawQuizWinners(id);
    QCOMPARE(result.value("success").toBool(), false);
    QCOMPARE(result.value("reason").toString(), QString("no_answers"));
    QCOMPARE(result.value("answer").toString(), QString("Stored"));
    QCOMPARE(bot.scalar("SELECT status FROM quizzes WHERE id = ?", {id}).toString(), QString("expired"));
}

QTEST_GUILESS_MAIN(TestBotDraws)
#include "tst_botdraws.moc"
