/*
 * Runs the polling engine end to end against a fake Bot API server, a database file and a scripted
 * command handler. An update goes from a getUpdates answer through the client into the engine, out
 * to the handler as newUpdate, and back as an acknowledgement with the token the engine added;
 * once the whole batch is settled, the offset moves in the database. The cases often wait for that
 * stored offset and then check deliveries, request bodies and log lines. The engine is given plain
 * pointers to the database and the client, so the order of set-up and tear-down matters.
 */
#include "base/clock.h"
#include "botapi/botengine.h"
#include "botapi/ririrovez.h"
#include "database/database.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/botapi/logcapture.h"
#include "support/database/databasefixtures.h"
#include "support/database/locktakenmidway.h"
#include "support/testenvironment.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

const QString kToken = QStringLiteral("engine-test-token-0123456789abcdef");
const QString kOtherToken = QStringLiteral("other-bot-token-9876543210fedcba");
const QString kChat = QStringLiteral("g0group");

// The engine's own texts, as the operator reads them in the bot log.
const QString kBatchSaved = QStringLiteral(
    "تمام پیام‌های batch تأیید شدند و Offset با موفقیت در دیتابیس ذخیره شد.");
const QString kBatchKept = QStringLiteral(
    "حداقل یک پیام تأیید نشد؛ Offset تغییر نکرد و پیام‌ها دوباره دریافت خواهند شد.");
const QString kAckFailed = QStringLiteral(
    "پردازش پیام تأیید نشد؛ Offset ثابت می‌ماند تا پیام دوباره دریافت شود.");
const QString kAckTimedOut =
    QStringLiteral("مهلت دریافت ACK پیام به پایان رسید؛ Offset ثابت می‌ماند.");
const QString kOffsetWriteFailed = QStringLiteral(
    "پردازش پیام‌ها تأیید شد اما ذخیره Offset ناموفق بود؛ Offset قبلی حفظ شد.");
const QString kNoSavedOffset =
    QStringLiteral("offset ذخیره‌شده‌ای وجود ندارد (اجرای اول)");
const QString kTokenChanged = QStringLiteral("هویت توکن ربات تغییر کرد؛ offset قبلی پاک شد.");
const QString kTokenEmptied = QStringLiteral("توکن ربات خالی شد؛ اجرای ربات متوقف شد.");
const QString kInvalidAccess = QStringLiteral(
    "روبیکا توکن را نامعتبر اعلام کرد (INVALID_ACCESS). ربات برای جلوگیری از تلاش‌های تکراری متوقف شد. توکن را در تنظیمات اصلاح کنید و دوباره getMe را آزمایش کنید.");
const QString kHttp401 = QStringLiteral(
    "احراز هویت درخواست getUpdates رد شد (HTTP 401). ربات برای جلوگیری از تلاش‌های تکراری متوقف شد. توکن را در تنظیمات بررسی کنید، سپس تست اتصال getMe را اجرا کنید.");

// Builds an update that the engine hands out: type and chat id at the top, the message nested
// below, and the message id as text. Cases that need a broken shape start from this one and
// overwrite or remove a single field, so that this field alone explains the result.
QJsonObject newMessage(const QString &messageId, const QString &chatId = kChat,
                       const QString &senderType = QStringLiteral("User"))
{
    return QJsonObject{{"type", "NewMessage"},
                       {"chat_id", chatId},
                       {"new_message", QJsonObject{{"message_id", messageId},
                                                   {"text", "سلام " + messageId},
                                                   {"sender_type", senderType},
                                                   {"sender_id", "u0sender"}}}};
}

// The form the engine must store under bot_token_fingerprint: SHA-256 of the trimmed UTF-8 token,
// in lower-case hex. Because of the trim, a token with spaces after it still belongs to the same
// bot.
QString fingerprintOf(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Answers each update the way a command handler does: one updateProcessingFinished per update,
// at once, late, with failure, never, or with a token that does not belong to the update.
class FakeCommandHandler : public QObject
{
    Q_OBJECT
public:
    // Later and TooLate lie on either side of the engine's acknowledgement time-out: 5000 and
    // 20000 ms before scaling, 50 and 200 ms at the factor 0.01. If that time-out is changed, it
    // has to stay between the two, or the cases built on them test something else.
    enum Mode { AtOnce, Later, TooLate, Fail, Never, WrongToken };

    // The modes for successive deliveries of one message id; the last one repeats.
    QHash<QString, QList<Mode>> scripts;
    Mode defaultMode = AtOnce;
    // When set, messages are claimed in the database the way the moderation bot does.
    Database *claimInto = nullptr;
    // Runs right before a late acknowledgement is given.
    std::function<void()> beforeLateAck;

    // Holds every delivery in order, redeliveries included, with the fields the engine added, so a
    // case can read the token from it.
    QList<QJsonObject> received;

    // Counts how often the engine handed the message out, whatever the answer was. An id that was
    // not handed out gives 0.
    int deliveries(const QString &messageId) const { return m_deliveries.value(messageId); }

    // The token is passed apart from the update, so that a wrong one can be sent for a real
    // message. It is public because stopDropsPendingWork sends an acknowledgement by hand after
    // the engine has stopped.
    void acknowledge(const QJsonObject &update, bool success, const QString &token)
    {
        emit updateProcessingFinished(update.value("chat_id").toString(),
                                      update.value("new_message").toObject().value("message_id").toString(), success,
                                      token);
    }

public slots:
    void onNewUpdate(const QJsonObject &update)
    {
        const QString messageId = update.value("new_message").toObject().value("message_id").toString();
        // The post-increment gives a zero-based attempt and counts the delivery before it is
        // answered, so modes that do not answer are counted too.
        const int attempt = m_deliveries[messageId]++;
        received.append(update);
        const QList<Mode> script = scripts.value(messageId, {defaultMode});
        // With the script {Fail, AtOnce}, attempt 0 takes Fail, attempt 1 takes AtOnce, and
        // attempt 2 is clamped to index 1 and takes AtOnce again. A script must hold at least one
        // mode, since an empty one would give the index -1.
        const Mode mode = script.at(qMin(attempt, int(script.size()) - 1));
        const QString token = update.value("_botengine_ack_token").toString();
        // The claim is stored before the acknowledgement goes out, so the row is there by the time
        // the engine can close the batch and move the offset.
        if (claimInto && mode == AtOnce)
            claimInto->recordMessage(update.value("chat_id").toString(), "u0sender", "text", messageId);
        switch (mode) {
        case AtOnce:
            acknowledge(update, true, token);
            break;
        case Fail:
            acknowledge(update, false, token);
            break;
        case WrongToken:
            // Token "1" becomes "11", which is not the token of any dispatch in the short case
            // that uses this mode.
            acknowledge(update, true, token + "1");
            break;
        case Later:
        case TooLate:
            // The lambda keeps its own copies of the update and the token. The handler is the
            // timer's context, so destroying the handler in cleanup also cancels an answer that is
            // still to come.
            QTimer::singleShot(TimeScale::scaled(mode == Later ? 5000 : 20000), this, [this, update, token] {
                if (beforeLateAck)
                    beforeLateAck();
                acknowledge(update, true, token);
            });
            break;
        case Never:
            break;
        }
    }

signals:
    void updateProcessingFinished(const QString &chatId, const QString &messageId, bool success,
                                  const QString &ackToken);

private:
    QHash<QString, int> m_deliveries;
};

struct LogLine
{
    QString level;
    QString text;
};

} // namespace

// QtTest runs init and cleanup around each data row, not just around each function, so every row
// starts with its own server, database, client, engine and handler. The test object itself lives
// on, and its plain members have to be reset by hand.
class TestBotEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void identityKey_data();
    void identityKey();
    void pollIntervalNeverBelowMinimum();
    void refusesToStart_data();
    void refusesToStart();

    void dispatchesEachMessageOnce();
    void slowHandlersLetTheEventLoopRun();
    void databaseClaimStopsRedelivery();
    void offsetSavedOnlyAfterFullAcknowledgement();
    void unacknowledgedUpdatesAreRedelivered_data();
    void unacknowledgedUpdatesAreRedelivered();
    void redeliveriesAreBounded_data();
    void redeliveriesAreBounded();
    void updatesWithoutIdentityAreFiltered_data();
    void updatesWithoutIdentityAreFiltered();
    void filteredUpdatesDoNotHoldOffset_data();
    void filteredUpdatesDoNotHoldOffset();
    void inlineCallbackIsRewritten();
    void emptyAnswer_data();
    void emptyAnswer();
    void idlePollsLogNoOffsetLine();
    void failedOffsetWriteKeepsOffset();
    void processedCacheIsBounded();
    void stopDropsPendingWork();
    void updatesWaitForAWorkersWriteLock_data();
    void updatesWaitForAWorkersWriteLock();
    void offsetHoldsTheLockFromItsLookToItsWrite();

    void backoffSequenceAndStop();
    void retryAfterFromServer_data();
    void retryAfterFromServer();
    void retryAfterText_data();
    void retryAfterText();
    void authorisationFailureStops_data();
    void authorisationFailureStops();
    void successResetsFailureRun();
    void watchdogCountsOneFailure();
    void resetOffsetAbandonsPollInFlight();
    void skipBacklog();
    void skipBacklogWithEmptyBacklog();

    void otherBotTokenClearsOffsetBeforeFirstPoll();
    void tokenChangesWhileRunning();
    void aTypedTokenIsOneChange();
    void reloadStateFromDatabase();
    void restoreKeepsTheLaterOffset();
    void newClientDuringBackoffKeepsPolling();

private:
    void startEngine();
    void wireEngine();
    // Reads the database and not the engine's memory, so it shows what was really saved. A missing
    // offset reads as an empty string.
    QString storedOffset() { return m_db->getBotState("last_offset_id"); }
    int count(const QString &level, const QString &text) const;
    QList<LogLine> linesOf(const QString &level) const;
    QList<QJsonObject> getUpdatesBodies() const;
    // Finds a timer of the engine by its object name, which reaches it without an accessor. The
    // engine must keep the names pollTimer and retryTimer: an unknown name gives null, and the
    // callers dereference the result at once.
    QTimer *timer(const char *name) { return m_engine->findChild<QTimer *>(name); }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<FakeBotApiServer> m_server;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<RiriroVez> m_api;
    std::unique_ptr<BotEngine> m_engine;
    std::unique_ptr<FakeCommandHandler> m_handler;
    QList<LogLine> m_log;
    // The retry timer's interval right after each failed poll.
    QList<int> m_retryIntervals;
    // Counts the statsUpdated signals, which cases take as the sign that a poll's answer has been
    // dealt with. The third number of that signal is kept in m_lastErrors.
    int m_answers = 0;
    int m_lastErrors = 0;
};

void TestBotEngine::initTestCase()
{
    applyKorvaneApplicationNames();
    // 25 s of watchdog become 250 ms; the full back-off run (about 600 s) becomes 6 s or less.
    TimeScale::setFactor(0.01);
}

void TestBotEngine::init()
{
    // Set again for each row, because backoffSequenceAndStop lowers the factor and it is shared by
    // the whole process.
    TimeScale::setFactor(0.01);
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    m_server = std::make_unique<FakeBotApiServer>();
    QVERIFY(m_server->start());
    // The override goes in before the client exists, so that even its first request goes to the
    // fake server.
    m_server->installBaseUrlOverride();
    m_db = std::make_unique<Database>();
    // The lock cases open this same path a second time to compete for the file's write lock, so
    // the file name must match theirs.
    QVERIFY(m_db->initStorage(m_env->root() + "/engine.db"));
    m_api = std::make_unique<RiriroVez>();
    m_api->setBotToken(kToken);
    m_engine = std::make_unique<BotEngine>();
    m_handler = std::make_unique<FakeCommandHandler>();
    wireEngine();
    // These members belong to the test object and would otherwise carry over from the previous
    // row.
    m_log.clear();
    m_retryIntervals.clear();
    m_answers = 0;
    m_lastErrors = 0;
}

// Kept apart from init because a case that replaces the engine needs the same connections again:
// the old ones end with the old engine. The handler is connected to newUpdate first, and Qt calls
// slots in the order of connection, so it has answered before a slot that a case adds later runs.
void TestBotEngine::wireEngine()
{
    connect(m_engine.get(), &BotEngine::newUpdate, m_handler.get(), &FakeCommandHandler::onNewUpdate);
    connect(m_handler.get(), &FakeCommandHandler::updateProcessingFinished, m_engine.get(),
            &BotEngine::acknowledgeMessage);
    connect(m_engine.get(), &BotEngine::logMessage, this, [this](const QString &level, const QString &text) {
        m_log.append({level, text});
    });
    connect(m_engine.get(), &BotEngine::logMessage, this, [this](const QString &level) {
        // The retry timer starts right after the ERROR line; read it once the line is out.
        if (level == "ERROR")
            QTimer::singleShot(0, m_engine.get(), [this] {
                // A failure that stops the engine leaves the timer inactive and adds nothing here.
                // A full run of 15 failures therefore gives 14 intervals.
                if (timer("retryTimer")->isActive())
                    m_retryIntervals.append(timer("retryTimer")->interval());
            });
    });
    connect(m_engine.get(), &BotEngine::statsUpdated, this, [this](int, int, int errors) {
        ++m_answers;
        m_lastErrors = errors;
    });
}

// Also runs when init gave up half-way, hence the check for a server; resetting an empty pointer
// does nothing.
void TestBotEngine::cleanup()
{
    if (m_server)
        m_server->releaseAllHeld();
    // The engine goes first, since it was given plain pointers to the client and the database and
    // should not outlive them. The environment goes last, because the database file lies under its
    // root.
    m_engine.reset();
    m_handler.reset();
    m_api.reset();
    m_db.reset();
    m_server.reset();
    m_env.reset();
    TimeScale::setFactor(0.01);
}

// A failed QVERIFY in here marks the test as failed but returns from this helper only; the calling
// test carries on. Cases may call it again after a stop, with the same database and client.
void TestBotEngine::startEngine()
{
    m_engine->setDb(m_db.get());
    m_engine->setApi(m_api.get());
    m_engine->start();
    QVERIFY(m_engine->isRunning());
}

// Compares the whole text, so it suits the engine's fixed messages. Lines with a delay, a counter
// or a key in them are read through linesOf and checked in parts.
int TestBotEngine::count(const QString &level, const QString &text) const
{
    int n = 0;
    for (const LogLine &line : m_log)
        if (line.level == level && line.text == text)
            ++n;
    return n;
}

QList<LogLine> TestBotEngine::linesOf(const QString &level) const
{
    QList<LogLine> lines;
    for (const LogLine &line : m_log)
        if (line.level == level)
            lines.append(line);
    return lines;
}

// One body per getUpdates request that reached the server. The cases read index 0 as the first
// poll and index 1 as the second, to see which offset each one asked from.
QList<QJsonObject> TestBotEngine::getUpdatesBodies() const
{
    QList<QJsonObject> bodies;
    for (const FakeBotApiRequest &request : m_server->requests("getUpdates"))
        bodies.append(request.json);
    return bodies;
}

// ---- identity and surface ----

void TestBotEngine::identityKey_data()
{
    QTest::addColumn<QString>("chatId");
    QTest::addColumn<QString>("messageId");
    QTest::addColumn<QString>("key");
    // The key is the length of the chat id, a colon, then both ids joined: g0abc has five
    // characters, so the key is 5:g0abc17.
    QTest::newRow("plain") << "g0abc"
                           << "17"
                           << "5:g0abc17";
    QTest::newRow("inline") << "g0abc"
                            << "inline:77:buy"
                            << "5:g0abcinline:77:buy";
    // g01 with 23 and g012 with 3 both join to g0123. The length in front, 3 against 4, is what
    // keeps the two messages apart; without it, one would be dropped as a duplicate of the other.
    QTest::newRow("split one way") << "g01"
                                   << "23"
                                   << "3:g0123";
    QTest::newRow("split the other way") << "g012"
                                         << "3"
                                         << "4:g0123";
}

void TestBotEngine::identityKey()
{
    QFETCH(QString, chatId);
    QFETCH(QString, messageId);
    QFETCH(QString, key);
    QCOMPARE(BotEngine::messageIdentityKey(chatId, messageId), key);
}

void TestBotEngine::pollIntervalNeverBelowMinimum()
{
    QSignalSpy changed(m_engine.get(), &BotEngine::pollIntervalMsChanged);
    QCOMPARE(m_engine->pollIntervalMs(), 2000);
    m_engine->setPollIntervalMs(100);
    QCOMPARE(m_engine->pollIntervalMs(), 500);
    // The request for 100 is raised to 500, and the timer gets the scaled value, 500 × 0.01 = 5
    // ms, while the property keeps the unscaled one.
    QCOMPARE(timer("pollTimer")->interval(), TimeScale::scaled(500));
    QCOMPARE(changed.count(), 1);
    // Setting the value already in force must not emit the change signal again, so the count stays
    // at 1.
    m_engine->setPollIntervalMs(500);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_engine->statusText(), QStringLiteral("متوقف"));
}

void TestBotEngine::refusesToStart_data()
{
    QTest::addColumn<bool>("withClient");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("skipBacklog");
    QTest::addColumn<QString>("message");
    QTest::newRow("no client") << false << kToken << false << "RiriroVez تنظیم نشده است.";
    QTest::newRow("blank token") << true << "   " << false << "توکن ربات تنظیم نشده است.";
    QTest::newRow("skip backlog, no client")
        << false << kToken << true << "RiriroVez تنظیم نشده است؛ شروع با Skip Backlog انجام نشد.";
    QTest::newRow("skip backlog, blank token")
        << true << "" << true << "توکن ربات تنظیم نشده است؛ شروع با Skip Backlog انجام نشد.";
}

void TestBotEngine::refusesToStart()
{
    QFETCH(bool, withClient);
    QFETCH(QString, token);
    QFETCH(bool, skipBacklog);
    QFETCH(QString, message);
    // The client has the token in every row, but without setApi the engine does not know the
    // client, so the rows without one must fail on the missing client and not on the token. No
    // database is attached either, so the refusal cannot depend on it.
    m_api->setBotToken(token);
    if (withClient)
        m_engine->setApi(m_api.get());
    if (skipBacklog)
        m_engine->skipBacklogAndStart();
    else
        m_engine->start();
    QVERIFY(!m_engine->isRunning());
    QCOMPARE(count("ERROR", message), 1);
    QCOMPARE(m_engine->statusText(), QStringLiteral("متوقف"));
}

// ---- dispatch and acknowledgement ----

void TestBotEngine::dispatchesEachMessageOnce()
{
    LogCapture capture;
    m_server->addUpdate(newMessage("1"));
    m_server->addUpdate(newMessage("2"));
    m_server->addUpdate(newMessage("1"));                               // same answer, again
    m_server->addUpdate(newMessage("3", kChat, QStringLiteral("Bot"))); // the bot's own
    m_server->addUpdate(newMessage("4", kChat, QStringLiteral("bot"))); // not the marker
    startEngine();
    QCOMPARE(m_engine->statusText(), QStringLiteral("در حال اجرا"));
    // The fake server's offset counts the entries it was given and not message ids: 1, 2, 1, 3, 4
    // are five entries, hence "5". The repeated message and the bot's own are settled without a
    // dispatch, or the batch could not close.
    QTRY_COMPARE(storedOffset(), QStringLiteral("5"));
    QCOMPARE(count("POLL", "دریافت 5 رویداد"), 1);
    QVERIFY(count("INFO", kBatchSaved) >= 1);
    QCOMPARE(m_handler->deliveries("1"), 1);
    QCOMPARE(m_handler->deliveries("2"), 1);
    QCOMPARE(m_handler->deliveries("3"), 0);
    QCOMPARE(m_handler->deliveries("4"), 1);
    QVERIFY(!capture.linesContaining("Duplicate message ignored (in-memory cache)").isEmpty());
    // Tokens count the dispatches of one engine, so the first message handed out carries "1".
    QCOMPARE(m_handler->received.first().value("_botengine_ack_token").toString(), "1");

    // The same message arrives in a later answer: the cache absorbs it.
    m_server->addUpdate(newMessage("2"));
    m_server->addUpdate(newMessage("5"));
    QTRY_COMPARE(storedOffset(), QStringLiteral("7"));
    QCOMPARE(m_handler->deliveries("2"), 1);
    QCOMPARE(m_handler->deliveries("5"), 1);
    // Each poll after the first carried the offset saved before it.
    const QList<QJsonObject> bodies = getUpdatesBodies();
    QVERIFY(!bodies.first().contains("offset_id"));
    QCOMPARE(bodies.first().value("limit").toInt(), 50);
    QCOMPARE(bodies.at(1).value("offset_id").toString(), "5");
}

// Handlers that each take longer than one turn's share of the answer: the rest of it is handed
// out in the next turns of the event loop, in order, once, with what the loop had waiting run in
// between, and the batch closes as usual.
void TestBotEngine::slowHandlersLetTheEventLoopRun()
{
    for (const char *id : {"1", "2", "3"})
        m_server->addUpdate(newMessage(QString::fromLatin1(id)));
    QStringList order;
    // Connected after the handler's slot, so each message is already acknowledged when the slow
    // part below starts. What is tested is the time an update takes, not a missing answer.
    connect(m_engine.get(), &BotEngine::newUpdate, this, [this, &order](const QJsonObject &update) {
        const QString id = update.value("new_message").toObject().value("message_id").toString();
        order << id;
        QElapsedTimer handling;
        handling.start();
        // Waits without running the event loop: processing events here would let the queued work
        // run inside the handler and hide the order being checked. The <= makes each update use
        // slightly more than a whole turn's share.
        while (handling.elapsed() <= BotEngine::kDispatchTurnMs) {
        }
        QTimer::singleShot(0, this, [&order, id] { order << QStringLiteral("loop after ") + id; });
    });
    startEngine();
    QTRY_COMPARE(storedOffset(), QStringLiteral("3"));
    // Waited for and not compared once, because the offset can be stored before the zero timer
    // queued by message 3 has run.
    QTRY_COMPARE(order, (QStringList{"1", "loop after 1", "2", "loop after 2", "3", "loop after 3"}));
    for (const char *id : {"1", "2", "3"})
        QCOMPARE(m_handler->deliveries(QString::fromLatin1(id)), 1);
    QVERIFY(count("INFO", kBatchSaved) >= 1);
}

void TestBotEngine::databaseClaimStopsRedelivery()
{
    LogCapture capture;
    m_handler->claimInto = m_db.get();
    m_server->addUpdate(newMessage("1"));
    startEngine();
    QTRY_COMPARE(storedOffset(), QStringLiteral("1"));
    // The reset forgets the offset and the cache: the service sends message 1 again and only
    // the stored claim stops it.
    m_engine->resetOffset();
    QCOMPARE(
        count(
            "INFO",
            "Offset در دیتابیس پاک شد؛ پاسخ‌های Poll قبلی بی‌اعتبار شدند و دریافت از ابتدا آغاز شد."),
        1);
    QVERIFY(m_engine->isRunning());
    // The offset comes back although nothing is handed out this time: an update recognised as a
    // duplicate counts as settled and does not hold the batch.
    QTRY_COMPARE(storedOffset(), QStringLiteral("1"));
    QTRY_VERIFY(!capture.linesContaining("Duplicate message ignored (database)").isEmpty());
    QCOMPARE(m_handler->deliveries("1"), 1);
}

void TestBotEngine::offsetSavedOnlyAfterFullAcknowledgement()
{
    m_handler->scripts["1"] = {FakeCommandHandler::Later};
    m_server->addUpdate(newMessage("1"));
    m_server->addUpdate(newMessage("2"));
    // Starts at -1 so that a late acknowledgement that did not run cannot pass for a count of
    // polls.
    int pollsAtAck = -1;
    QString offsetAtAck;
    // The lambda only takes down what it sees, and the comparisons follow in the test itself: a
    // failing QCOMPARE in here would leave the lambda and not the test.
    m_handler->beforeLateAck = [&] {
        pollsAtAck = m_server->requestCount("getUpdates");
        offsetAtAck = storedOffset();
    };
    startEngine();
    QTRY_COMPARE(m_handler->received.size(), 2);
    // Message 2 is done, message 1 still pending: no poll may go out.
    m_engine->pollNow();
    // Even a poll asked for by hand is refused while an acknowledgement is pending. It would ask
    // from the old offset and be sent both messages again.
    QVERIFY(!m_engine->isPolling());
    QTRY_COMPARE(storedOffset(), QStringLiteral("2"));
    QCOMPARE(pollsAtAck, 1);
    QCOMPARE(offsetAtAck, QString());
    QVERIFY(count("INFO", kBatchSaved) >= 1);
}

void TestBotEngine::unacknowledgedUpdatesAreRedelivered_data()
{
    QTest::addColumn<int>("firstMode");
    QTest::addColumn<QString>("warning");
    QTest::newRow("failed") << int(FakeCommandHandler::Fail) << kAckFailed;
    QTest::newRow("acknowledged after the time-out") << int(FakeCommandHandler::TooLate) << kAckTimedOut;
    QTest::newRow("never acknowledged") << int(FakeCommandHandler::Never) << kAckTimedOut;
    QTest::newRow("token of another dispatch") << int(FakeCommandHandler::WrongToken) << kAckTimedOut;
}

void TestBotEngine::unacknowledgedUpdatesAreRedelivered()
{
    QFETCH(int, firstMode);
    QFETCH(QString, warning);
    // The first delivery goes wrong in the way the row names and the second succeeds, so the
    // offset can move after exactly one redelivery.
    m_handler->scripts["1"] = {FakeCommandHandler::Mode(firstMode), FakeCommandHandler::AtOnce};
    m_server->addUpdate(newMessage("1"));
    m_server->addUpdate(newMessage("2"));
    startEngine();
    QTRY_COMPARE(storedOffset(), QStringLiteral("2"));
    QCOMPARE(m_handler->deliveries("1"), 2);
    // Message 2 was acknowledged in the first batch. It comes again with message 1, because the
    // offset stayed, and must be absorbed as already processed.
    QCOMPARE(m_handler->deliveries("2"), 1);
    QCOMPARE(count("WARNING", warning), 1);
    QCOMPARE(count("WARNING", kBatchKept), 1);
    // The failed batch kept the offset: the redelivering poll asked from the same place.
    const QList<QJsonObject> bodies = getUpdatesBodies();
    QVERIFY(bodies.size() >= 2);
    QVERIFY(!bodies.at(1).contains("offset_id"));
    // The second delivery carries a fresh token.
    QCOMPARE(m_handler->received.last().value("_botengine_ack_token").toString(), "3");
}

void TestBotEngine::redeliveriesAreBounded_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("handler always fails") << int(FakeCommandHandler::Fail);
    QTest::newRow("handler never answers") << int(FakeCommandHandler::Never);
}

void TestBotEngine::redeliveriesAreBounded()
{
    QFETCH(int, mode);
    m_handler->scripts["1"] = {FakeCommandHandler::Mode(mode)};
    m_server->addUpdate(newMessage("1"));
    m_server->addUpdate(newMessage("2"));
    startEngine();
    // The longer wait is for the handler that does not answer: each of its deliveries has to run
    // into the acknowledgement time-out before the next one can start.
    QTRY_COMPARE_WITH_TIMEOUT(storedOffset(), QStringLiteral("2"), 10000);
    QCOMPARE(m_handler->deliveries("1"), BotEngine::kMaxDeliveries);
    QCOMPARE(m_handler->deliveries("2"), 1);
    const QList<LogLine> errors = linesOf("ERROR");
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().text.contains(BotEngine::messageIdentityKey(kChat, "1")));
    // Each failed delivery keeps the offset except the last, at which the engine gives the message
    // up and lets the batch close. That makes one warning fewer than deliveries.
    QCOMPARE(count("WARNING", kBatchKept), BotEngine::kMaxDeliveries - 1);

    // The updates after it flow again, and the given-up message is not handed out again.
    m_server->addUpdate(newMessage("3"));
    m_server->addUpdate(newMessage("1"));
    // Entries 1, 2, 3 and 1 again make four, so the repeated message was passed over without
    // holding the offset.
    QTRY_COMPARE(storedOffset(), QStringLiteral("4"));
    QCOMPARE(m_handler->deliveries("3"), 1);
    QCOMPARE(m_handler->deliveries("1"), BotEngine::kMaxDeliveries);
}

// Each row lacks a usable chat id or message id in one way. A number does not count as a message
// id: 42 is treated like a missing one, since the id must be text.
void TestBotEngine::updatesWithoutIdentityAreFiltered_data()
{
    QTest::addColumn<QJsonObject>("update");
    QJsonObject numeric = newMessage("x");
    numeric["new_message"] = QJsonObject{{"message_id", 42}, {"text", "t"}};
    QJsonObject missing = newMessage("x");
    missing["new_message"] = QJsonObject{{"text", "t"}};
    QJsonObject emptyId = newMessage("");
    QJsonObject noChat = newMessage("9");
    noChat.remove("chat_id");
    QTest::newRow("numeric message id") << numeric;
    QTest::newRow("missing message id") << missing;
    QTest::newRow("empty message id") << emptyId;
    QTest::newRow("missing chat id") << noChat;
}

void TestBotEngine::updatesWithoutIdentityAreFiltered()
{
    QFETCH(QJsonObject, update);
    LogCapture capture;
    m_server->addUpdate(update);
    m_server->addUpdate(newMessage("2"));
    startEngine();
    // An update without identity could not be matched with any acknowledgement, so waiting for one
    // would hold the offset for good. It is filtered out, and the offset moves past both entries.
    QTRY_COMPARE(storedOffset(), QStringLiteral("2"));
    QCOMPARE(m_handler->received.size(), 1);
    QCOMPARE(m_handler->deliveries("2"), 1);
    QCOMPARE(count("WARNING", kBatchKept), 0);
    QVERIFY(!capture.linesContaining("Cannot acknowledge message without stable identity").isEmpty());
    QTRY_VERIFY(getUpdatesBodies().size() >= 2);
    QCOMPARE(getUpdatesBodies().at(1).value("offset_id").toString(), "2");
}

// Each row is one update and the number of dispatches it must lead to. In all of them the offset
// still has to reach 1, because an update that concerns nobody must not be asked for again and
// again.
void TestBotEngine::filteredUpdatesDoNotHoldOffset_data()
{
    QTest::addColumn<QJsonObject>("update");
    QTest::addColumn<int>("dispatched");
    QJsonObject emptyMessage = newMessage("1");
    emptyMessage["new_message"] = QJsonObject{};
    QJsonObject textMessage = newMessage("1");
    textMessage["new_message"] = "hello";
    const QJsonObject spacesButton{
        {"type", "ReceiveQuery"},
        {"chat_id", kChat},
        {"inline_message", QJsonObject{{"message_id", "77"}, {"aux_data", QJsonObject{{"button_id", "   "}}}}}};
    const QJsonObject numericInline{
        {"type", "ReceiveQuery"},
        {"chat_id", kChat},
        {"inline_message", QJsonObject{{"message_id", 77}, {"aux_data", QJsonObject{{"button_id", "b"}}}}}};
    QTest::newRow("other type") << QJsonObject{{"type", "UpdatedMessage"}, {"chat_id", kChat}} << 0;
    QTest::newRow("type in lower case") << QJsonObject{{"type", "newmessage"}} << 0;
    QTest::newRow("empty message") << emptyMessage << 0;
    QTest::newRow("message not an object") << textMessage << 0;
    QTest::newRow("bot sender") << newMessage("1", kChat, "Bot") << 0;
    QTest::newRow("button of spaces") << spacesButton << 0;
    QTest::newRow("inline message id not text") << numericInline << 0;
    // The one row that is handed out: an update nested under the key update is unwrapped and then
    // treated like a plain one.
    QTest::newRow("wrapped in update") << QJsonObject{{"update", newMessage("1")}} << 1;
}

void TestBotEngine::filteredUpdatesDoNotHoldOffset()
{
    QFETCH(QJsonObject, update);
    QFETCH(int, dispatched);
    QSignalSpy observed(m_engine.get(), &BotEngine::updateObserved);
    m_server->addUpdate(update);
    startEngine();
    QTRY_COMPARE(storedOffset(), QStringLiteral("1"));
    QCOMPARE(m_handler->received.size(), dispatched);
    // updateObserved must come for filtered updates too, so a listener can see traffic that is not
    // handed to the handler.
    QVERIFY(observed.count() >= 1);
    QCOMPARE(count("WARNING", kBatchKept), 0);
}

// A button press arrives without new_message, and here also without a chat id at the top. The
// engine must hand it out in the shape of an ordinary message, so that the handler and the
// acknowledgement work unchanged, and must keep the original inline_message beside it.
void TestBotEngine::inlineCallbackIsRewritten()
{
    const QJsonObject inlineMessage{
        {"message_id", "77"}, {"chat_id", kChat}, {"aux_data", QJsonObject{{"button_id", "  buy "}}}};
    m_server->addUpdate(
        QJsonObject{{"type", "ReceiveQuery"}, {"user_id", "u0buyer"}, {"inline_message", inlineMessage}});
    startEngine();
    QTRY_COMPARE(storedOffset(), QStringLiteral("1"));
    QCOMPARE(m_handler->received.size(), 1);
    const QJsonObject update = m_handler->received.first();
    QCOMPARE(update.value("chat_id").toString(), kChat);
    QCOMPARE(update.value("_botengine_inline_callback").toBool(), true);
    QCOMPARE(update.value("inline_message").toObject(), inlineMessage);
    const QJsonObject message = update.value("new_message").toObject();
    // Built from the inline message id 77 and the button id "  buy " with its spaces trimmed. A
    // button id of spaces alone trims to nothing, and such an update is filtered, as
    // filteredUpdatesDoNotHoldOffset shows.
    QCOMPARE(message.value("message_id").toString(), "inline:77:buy");
    QCOMPARE(message.value("sender_id").toString(), "u0buyer");
    QVERIFY(count("INFO", kBatchSaved) >= 1);
}

void TestBotEngine::emptyAnswer_data()
{
    QTest::addColumn<QString>("savedOffset");
    QTest::addColumn<int>("infoLines");
    // The answer gives back the offset it was asked with: the offset does not move.
    QTest::newRow("with next offset") << "3" << 0;
    QTest::newRow("without next offset") << "" << 0;
}

void TestBotEngine::emptyAnswer()
{
    QFETCH(QString, savedOffset);
    QFETCH(int, infoLines);
    m_db->setBotState("last_offset_id", savedOffset);
    // 60000 becomes 600 ms at the factor 0.01, which leaves time to stop the engine before a
    // second poll could add lines to the log.
    m_engine->setPollIntervalMs(60000); // one answer only
    startEngine();
    QTRY_VERIFY(m_answers >= 1);
    m_engine->stop();
    QCOMPARE(count("INFO", kBatchSaved), infoLines);
    // The line about a first run belongs to an empty saved offset only; with "3" stored it must
    // not appear.
    QCOMPARE(count("INFO", kNoSavedOffset), savedOffset.isEmpty() ? 1 : 0);
    QCOMPARE(storedOffset(), savedOffset);
}

void TestBotEngine::idlePollsLogNoOffsetLine()
{
    // The offset line comes once for each move of the offset, not for every idle poll after it.
    m_server->addUpdate(newMessage("1"));
    m_engine->setPollIntervalMs(500);
    startEngine();
    QTRY_COMPARE(storedOffset(), QStringLiteral("1"));
    // Counted from the save onwards, so the three answers waited for next are idle ones that ask
    // from the new offset. A line per poll would show up as a higher count than 1.
    const int answersAtSave = m_answers;
    QTRY_VERIFY(m_answers >= answersAtSave + 3);
    QCOMPARE(count("INFO", kBatchSaved), 1);
    m_server->addUpdate(newMessage("2"));
    QTRY_COMPARE(storedOffset(), QStringLiteral("2"));
    const int answersAtSecondSave = m_answers;
    QTRY_VERIFY(m_answers >= answersAtSecondSave + 3);
    QCOMPARE(count("INFO", kBatchSaved), 2);
    QCOMPARE(m_handler->received.size(), 2);
}

void TestBotEngine::failedOffsetWriteKeepsOffset()
{
    // The store refuses the offset key only; everything else of bot_state keeps working.
    QSqlQuery trigger(m_db->sqlDatabase());
    // The trigger aborts the insert for this one key, so the offset cannot be stored while other
    // state, such as the token fingerprint, still can.
    QVERIFY(trigger.exec("CREATE TRIGGER refuse_offset BEFORE INSERT ON bot_state "
                         "WHEN NEW.key = 'last_offset_id' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    m_server->addUpdate(newMessage("1"));
    startEngine();
    // Two errors mean that the batch closed twice: after the real delivery, and again when the
    // same message came back. The engine must not go on from an offset that it could not save.
    QTRY_VERIFY(count("ERROR", kOffsetWriteFailed) >= 2);
    // The same answer came again (no offset) and the cache absorbed it.
    const QList<QJsonObject> bodies = getUpdatesBodies();
    QVERIFY(!bodies.at(1).contains("offset_id"));
    QCOMPARE(m_handler->deliveries("1"), 1);
}

void TestBotEngine::processedCacheIsBounded()
{
    // One more than the cache holds, so storing the last key pushes out the first. Message 1 is
    // then unknown again and is delivered a second time, while the newest is still recognised.
    const int total = BotEngine::kProcessedCacheSize + 1;
    for (int i = 1; i <= total; ++i)
        m_server->addUpdate(newMessage(QString::number(i)));
    // An answer is limited to 50 updates, so filling the cache takes a run of polls. The shortest
    // interval allowed and the longer wait below make room for it.
    m_engine->setPollIntervalMs(500);
    startEngine();
    QTRY_COMPARE_WITH_TIMEOUT(storedOffset(), QString::number(total), 30000);
    QCOMPARE(m_handler->received.size(), total);
    // The oldest key left the cache; the newest did not.
    m_server->addUpdate(newMessage("1"));
    m_server->addUpdate(newMessage(QString::number(total)));
    QTRY_COMPARE(storedOffset(), QString::number(total + 2));
    QCOMPARE(m_handler->deliveries("1"), 2);
    QCOMPARE(m_handler->deliveries(QString::number(total)), 1);
}

void TestBotEngine::stopDropsPendingWork()
{
    m_handler->scripts["1"] = {FakeCommandHandler::Never};
    m_server->addUpdate(newMessage("1"));
    startEngine();
    QTRY_COMPARE(m_handler->received.size(), 1);
    QSignalSpy invalidated(m_engine.get(), &BotEngine::processingInvalidated);
    m_engine->stop();
    QCOMPARE(invalidated.count(), 1);
    QCOMPARE(count("INFO", "هسته ربات متوقف شد."), 1);
    // The acknowledgement that follows is correct in every part, token included, but comes after
    // the stop. It must neither log a line nor store an offset, so the log has to keep this
    // length.
    const int linesAtStop = int(m_log.size());
    m_handler->acknowledge(m_handler->received.first(), true,
                           m_handler->received.first().value("_botengine_ack_token").toString());
    bool timeoutPassed = false;
    // Nothing happening gives no signal to wait for. Twice the acknowledgement time-out is long
    // enough for a time-out timer that survived the stop to fire and log its warning.
    QTimer::singleShot(TimeScale::scaled(BotEngine::kAckTimeoutMs * 2), this, [&] { timeoutPassed = true; });
    QTRY_VERIFY(timeoutPassed);
    QCOMPARE(m_log.size(), linesAtStop);
    QCOMPARE(storedOffset(), QString());
}

void TestBotEngine::updatesWaitForAWorkersWriteLock_data()
{
    QTest::addColumn<bool>("programEnds");
    QTest::newRow("the worker's transaction ends") << false;
    QTest::newRow("the program ends while it runs") << true;
}

// Each update's handling writes (its claim, the moderation's rows). While a worker holds the
// write lock (a select-all of a large book, an approval) none is handed out: the window's
// thread would wait in SQLite's busy handler for the whole transaction. They wait, in order and
// unacknowledged, and go out once the lock is free; a program that ends meanwhile keeps the
// offset before them, so the next start is given them again.
void TestBotEngine::updatesWaitForAWorkersWriteLock()
{
    QFETCH(bool, programEnds);
    startEngine();
    QTRY_VERIFY(m_answers >= 1); // the start's own writes are done
    // Taken only after the start's own writes, which would otherwise run into this lock as well.
    auto holder = std::make_unique<WriteLockHolder>(m_env->root() + "/engine.db");
    QVERIFY(holder->isHolding());
    for (const char *id : {"1", "2", "3"})
        m_server->addUpdate(newMessage(QString::fromLatin1(id)));
    QTRY_COMPARE(count("POLL", "دریافت 3 رویداد"), 1);
    // Turns of the event loop pass with the answer held and nothing written.
    bool served = false;
    QTimer::singleShot(0, this, [&served] { served = true; });
    QTRY_VERIFY(served);
    // The poll is over and its answer is in, as the POLL line shows; what waits is the handing
    // out. The offset must not move either, since nothing has been acknowledged.
    QVERIFY(m_handler->received.isEmpty());
    QVERIFY(!m_engine->isPolling());
    QCOMPARE(storedOffset(), QString());
    QVERIFY(linesOf("ERROR").isEmpty());

    if (programEnds) {
        // The engine goes while the lock is still held, so it cannot hand anything out on its way
        // down. The handler stays and keeps its list, which would show a message delivered by
        // either engine.
        m_engine.reset();
        holder->release();
        m_engine = std::make_unique<BotEngine>();
        wireEngine();
        startEngine();
    } else {
        holder->release();
    }
    QTRY_COMPARE(storedOffset(), QStringLiteral("3"));
    QStringList order;
    for (const QJsonObject &update : std::as_const(m_handler->received))
        order.append(update.value("new_message").toObject().value("message_id").toString());
    // The same order is expected in both rows: each message once and in sequence, whether the
    // first engine went on or a second one fetched them again from the unchanged offset.
    QCOMPARE(order, (QStringList{"1", "2", "3"}));
    QVERIFY(linesOf("ERROR").isEmpty());
}

// A worker that takes the file's write lock after the turn found it free, before the offset is
// written: the offset's write holds the lock itself by then, so it is stored without an error.
void TestBotEngine::offsetHoldsTheLockFromItsLookToItsWrite()
{
    startEngine();
    QTRY_VERIFY(m_answers >= 1); // the start's own writes are done
    // The watch is set only now because the engine's start writes the token fingerprint to
    // bot_state too, and that write could set it off before the offset's.
    LockTakenMidway midway(m_env->root() + "/engine.db", "INSERT OR REPLACE INTO bot_state");
    QVERIFY(midway.watch(m_db->sqlDatabase()));
    m_server->addUpdate(newMessage("1"));
    QTRY_COMPARE(storedOffset(), QStringLiteral("1"));
    QVERIFY(midway.tried());
    QVERIFY(midway.commit());
    QCOMPARE(m_handler->received.size(), 1);
    QVERIFY(linesOf("ERROR").isEmpty());
}

// ---- poll failures ----

void TestBotEngine::backoffSequenceAndStop()
{
    // Failing answers come back at once, so the run can go faster than the other tests.
    TimeScale::setFactor(0.005);
    m_server->setReply("getUpdates", FakeBotApiReply::httpError(500));
    QList<int> delays;
    QStringList counters;
    connect(m_engine.get(), &BotEngine::logMessage, this, [&](const QString &level, const QString &text) {
        // Takes the delay and the counter from the end of a retry line. The final message, which
        // stops the engine, has neither, so it adds no entry and the lists hold 14 values for 15
        // failures.
        static const QRegularExpression re(" — تلاش مجدد در (\\d+) ثانیه.*\\((\\d+/15)\\)$");
        const auto match = re.match(text);
        if (level != "ERROR" || !match.hasMatch())
            return;
        delays.append(match.captured(1).toInt());
        counters.append(match.captured(2));
    });
    startEngine();
    QTRY_VERIFY_WITH_TIMEOUT(!m_engine->isRunning(), 20000);

    // The delay doubles from 2 s and is capped at 60 s, since 64 would be next after 32. The sum
    // is 62 + 9 × 60 = 602 s, about 3 s at the factor 0.005.
    const QList<int> expected{2, 4, 8, 16, 32, 60, 60, 60, 60, 60, 60, 60, 60, 60};
    QCOMPARE(delays, expected);
    QCOMPARE(counters.at(2), "3/15");
    QCOMPARE(counters.last(), "14/15");
    QCOMPARE(m_retryIntervals.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(m_retryIntervals.at(i), TimeScale::scaled(expected.at(i) * 1000));
    // The first poll and the 14 retries; the fifteenth failure stops the engine instead of arming
    // the timer again.
    QCOMPARE(m_server->requestCount("getUpdates"), 15);
    const QList<LogLine> errors = linesOf("ERROR");
    const QStringList last = errors.last().text.split('\n');
    QCOMPARE(last.size(), 7);
    QVERIFY(last.first().startsWith("❌ NETWORK_ERROR"));
    QCOMPARE(last.at(1), QStringLiteral("🔴 15 خطای پیدرپی. ربات متوقف شد."));
    QCOMPARE(last.last(), QStringLiteral("   • استفاده از VPN برای تست"));
    QVERIFY(!timer("retryTimer")->isActive());
    QVERIFY(!timer("pollTimer")->isActive());
    QCOMPARE(m_lastErrors, 15);
}

// The service's own value replaces the back-off even when it is shorter, within 1 to 300 s: 0
// becomes 1, 45 stays 45 and 900 becomes 300. Without a value, the first back-off step of 2 s
// applies.
void TestBotEngine::retryAfterFromServer_data()
{
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<int>("delay");
    QTest::newRow("zero") << QByteArray("0") << 1;
    QTest::newRow("shorter than the back-off") << QByteArray("1") << 1;
    QTest::newRow("longer than the back-off") << QByteArray("45") << 45;
    QTest::newRow("beyond the cap") << QByteArray("900") << 300;
    QTest::newRow("no value") << QByteArray() << 2;
}

void TestBotEngine::retryAfterFromServer()
{
    QFETCH(QByteArray, retryAfter);
    QFETCH(int, delay);
    m_server->setReply("getUpdates", FakeBotApiReply::tooManyRequests(retryAfter));
    startEngine();
    QTRY_VERIFY(!m_retryIntervals.isEmpty());
    m_engine->stop();
    // The reply is the same for each poll, so with a short delay a second failure may already be
    // logged. The first line is the one that belongs to the first interval.
    const LogLine first = linesOf("ERROR").first();
    QVERIFY(first.text.startsWith("خطا در getUpdates: NETWORK_ERROR: HTTP_STATUS_429"));
    QVERIFY(first.text.contains(" — تلاش مجدد در " + QString::number(delay) + " ثانیه"));
    QVERIFY(first.text.endsWith("(1/15)"));
    QCOMPARE(m_retryIntervals.first(), TimeScale::scaled(delay * 1000));
}

// The wait is read from the error text only if it belongs to a 429 and is a number that is not
// negative; otherwise the back-off's 2 s applies. The value ends at the next bar, so
// 12|DETAIL=slow down gives 12.
void TestBotEngine::retryAfterText_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("delay");
    QTest::newRow("not a number") << "NETWORK_ERROR: HTTP_STATUS_429|RETRY_AFTER=soon" << 2;
    QTest::newRow("negative") << "NETWORK_ERROR: HTTP_STATUS_429|RETRY_AFTER=-4" << 2;
    QTest::newRow("empty value") << "NETWORK_ERROR: HTTP_STATUS_429|RETRY_AFTER=" << 2;
    QTest::newRow("followed by detail") << "NETWORK_ERROR: HTTP_STATUS_429|RETRY_AFTER=12|DETAIL=slow down" << 12;
    QTest::newRow("not a 429") << "NETWORK_ERROR: HTTP_STATUS_503|RETRY_AFTER=12" << 2;
}

void TestBotEngine::retryAfterText()
{
    QFETCH(QString, error);
    QFETCH(int, delay);
    // The first poll is held at the server, so its request id is the current one.
    m_server->queueReply("getUpdates", FakeBotApiReply::ok().hold());
    startEngine();
    QVERIFY(m_engine->isPolling());
    // The id must be that of the poll in flight, poll-1-1 for the first poll of the first start.
    // This call then ends the poll as the client's own answer would.
    m_engine->onUpdatesReceived("poll-1-1", false, {}, {}, error);
    QVERIFY(!m_engine->isPolling());
    QCOMPARE(timer("retryTimer")->interval(), TimeScale::scaled(delay * 1000));
    QCOMPARE(m_lastErrors, 1);
}

// Both refusals must stop the engine at the first failure, without a retry: asking again with the
// same token would only be refused again. Each has its own message, which tells the operator what
// to correct.
void TestBotEngine::authorisationFailureStops_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("token refused") << 0 << kInvalidAccess;
    QTest::newRow("HTTP 401") << 1 << kHttp401;
}

void TestBotEngine::authorisationFailureStops()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    m_server->setReply("getUpdates",
                       kind == 0 ? FakeBotApiReply::serviceError("INVALID_ACCESS") : FakeBotApiReply::unauthorized());
    startEngine();
    QTRY_VERIFY(!m_engine->isRunning());
    QCOMPARE(count("ERROR", message), 1);
    QCOMPARE(linesOf("ERROR").size(), 1);
    QVERIFY(!timer("retryTimer")->isActive());
    QCOMPARE(m_lastErrors, 1);
    QCOMPARE(m_server->requestCount("getUpdates"), 1);
}

void TestBotEngine::successResetsFailureRun()
{
    // The queued replies are used up in order, one per poll. Failures 1 and 2 wait 2 and 4 s; the
    // empty but successful answer ends the run, so the next failure starts again at 2 s and 1/15.
    m_server->queueReply("getUpdates", FakeBotApiReply::httpError(500));
    m_server->queueReply("getUpdates", FakeBotApiReply::httpError(500));
    m_server->queueReply("getUpdates", FakeBotApiReply::ok({{"updates", QJsonArray()}}));
    m_server->queueReply("getUpdates", FakeBotApiReply::httpError(502));
    startEngine();
    QTRY_COMPARE(linesOf("ERROR").size(), 3);
    m_engine->stop();
    const QList<LogLine> errors = linesOf("ERROR");
    QVERIFY(errors.at(0).text.contains(" 2 ثانیه") && errors.at(0).text.endsWith("(1/15)"));
    QVERIFY(errors.at(1).text.contains(" 4 ثانیه") && errors.at(1).text.endsWith("(2/15)"));
    QVERIFY(errors.at(2).text.contains(" 2 ثانیه") && errors.at(2).text.endsWith("(1/15)"));
}

void TestBotEngine::watchdogCountsOneFailure()
{
    LogCapture capture;
    // Eight calls of another caller fill the client, so the poll waits in its queue; when it
    // is finally sent, the server holds it. Only the watchdog can end it.
    m_server->setReply("getMe", FakeBotApiReply::ok().hold());
    m_server->setReply("getUpdates", FakeBotApiReply::ok().hold());
    // These calls are held as well, so they do not free a slot by being answered, and the poll
    // gets neither a reply nor an error of its own.
    for (int i = 0; i < RiriroVez::maxInFlight; ++i)
        m_api->callApi("getMe");
    startEngine();
    QTRY_VERIFY(!linesOf("ERROR").isEmpty());
    m_engine->stop();
    const QList<LogLine> errors = linesOf("ERROR");
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().text.startsWith("خطا در getUpdates: POLL_WATCHDOG_TIMEOUT: "));
    QVERIFY(errors.first().text.endsWith("(1/15)"));
    QCOMPARE(m_lastErrors, 1);
    // The expiry is logged once, and for the first poll's id, so the one failure counted belongs
    // to this poll.
    QCOMPARE(capture.linesContaining("[BotEngine] Poll watchdog expired: poll-1-1").size(), 1);
}

void TestBotEngine::resetOffsetAbandonsPollInFlight()
{
    m_db->setBotState("last_offset_id", "1");
    m_server->addUpdate(newMessage("1"));
    m_server->addUpdate(newMessage("2"));
    m_server->queueReply("getUpdates", FakeBotApiReply::ok().hold());
    startEngine();
    QTRY_COMPARE(m_server->heldCount(), 1);
    // The held poll has no answer yet, and the reset must not wait for it: a new poll goes out
    // without an offset and is sent both messages, message 1 too, although the saved offset lay
    // past it.
    m_engine->resetOffset();
    QTRY_COMPARE(storedOffset(), QStringLiteral("2"));
    m_server->releaseAllHeld();
    const QList<QJsonObject> bodies = getUpdatesBodies();
    QCOMPARE(bodies.at(0).value("offset_id").toString(), "1");
    QVERIFY(!bodies.at(1).contains("offset_id"));
    QCOMPARE(m_handler->deliveries("1"), 1);
    // A poll given up by a reset is not a failed one, so it must not count towards the back-off.
    QCOMPARE(m_lastErrors, 0);
    QCOMPARE(linesOf("ERROR").size(), 0);
}

void TestBotEngine::skipBacklog()
{
    for (int i = 1; i <= 120; ++i)
        m_server->addUpdate(newMessage(QString::number(i)));
    m_engine->setDb(m_db.get());
    m_engine->setApi(m_api.get());
    m_engine->skipBacklogAndStart();
    QVERIFY(m_engine->isRunning());
    QCOMPARE(
        count(
            "INFO",
            "حالت Skip Backlog فعال شد. پیام‌های قدیمی نادیده گرفته می‌شوند."),
        1);
    QTRY_COMPARE(storedOffset(), QStringLiteral("120"));
    QCOMPARE(count("SKIP", "backlog نادیده گرفته شد و offset ذخیره شد."), 1);
    // Only the first answer is thrown away. It holds 50 of the 120 updates, so messages 51 to 120
    // are handed out, which makes 70.
    QCOMPARE(m_handler->received.size(), 70);
    QCOMPARE(m_handler->deliveries("50"), 0);
    QCOMPARE(m_handler->deliveries("51"), 1);
}

void TestBotEngine::skipBacklogWithEmptyBacklog()
{
    m_engine->setDb(m_db.get());
    m_engine->setApi(m_api.get());
    m_engine->skipBacklogAndStart();
    QTRY_VERIFY(m_answers >= 1);
    QCOMPARE(count("SKIP", "backlog خالی بود."), 1);
    // Later answers are ordinary ones.
    m_server->addUpdate(newMessage("1"));
    // The empty answer used up the skipping. If the mode stayed on until something came, this
    // first new message would be dropped as backlog.
    QTRY_COMPARE(m_handler->deliveries("1"), 1);
    QCOMPARE(count("SKIP", "backlog خالی بود."), 1);
}

// ---- token identity, state and client changes ----

void TestBotEngine::otherBotTokenClearsOffsetBeforeFirstPoll()
{
    m_db->setBotState("bot_token_fingerprint", fingerprintOf(kOtherToken));
    m_db->setBotState("last_offset_id", "7");
    startEngine();
    // Checked without waiting, since the change must be settled within the start itself. An offset
    // belongs to one bot, and a first poll with the other bot's 7 would ask from a place that
    // means nothing here.
    QCOMPARE(count("WARNING", kTokenChanged), 1);
    QCOMPARE(storedOffset(), QString());
    QCOMPARE(m_db->getBotState("bot_token_fingerprint"), fingerprintOf(kToken));
    QTRY_VERIFY(m_server->requestCount("getUpdates") >= 1);
    QVERIFY(!getUpdatesBodies().first().contains("offset_id"));
    QVERIFY(m_engine->isRunning());
}

void TestBotEngine::tokenChangesWhileRunning()
{
    startEngine();
    QCOMPARE(m_db->getBotState("bot_token_fingerprint"), fingerprintOf(kToken));
    QTRY_VERIFY(m_answers >= 1);

    // White space around the token is no other bot.
    m_api->setBotToken(kToken + "  ");
    QVERIFY(m_engine->isRunning());
    QCOMPARE(count("WARNING", kTokenChanged), 0);

    m_db->setBotState("last_offset_id", "9");
    m_api->setBotToken(kOtherToken);
    // While the engine runs, a new token takes effect within the setBotToken call: the engine has
    // stopped and the offset 9 is gone before the call returns.
    QVERIFY(!m_engine->isRunning());
    QCOMPARE(count("WARNING", kTokenChanged), 1);
    QCOMPARE(storedOffset(), QString());
    QCOMPARE(m_db->getBotState("bot_token_fingerprint"), fingerprintOf(kOtherToken));

    startEngine();
    m_api->setBotToken(QString());
    QVERIFY(!m_engine->isRunning());
    // An empty token stops the engine with a message of its own and is not reported as a change to
    // another bot.
    QCOMPARE(count("WARNING", kTokenEmptied), 1);
}

// The settings field sets the client's token at every key: a stopped engine takes the token the
// operator ends up with as one change, not each prefix of it as another bot.
void TestBotEngine::aTypedTokenIsOneChange()
{
    m_db->setBotState("bot_token_fingerprint", fingerprintOf(kToken));
    m_db->setBotState("last_offset_id", "7");
    m_engine->setDb(m_db.get());
    m_engine->setApi(m_api.get());
    for (int length = 1; length <= kOtherToken.size(); ++length)
        m_api->setBotToken(kOtherToken.left(length));
    // No event loop has run since the typing began, so nothing may have been settled yet. The
    // change is taken up later, once, with the last token in the field.
    QCOMPARE(count("WARNING", kTokenChanged), 0);
    QTRY_COMPARE(m_db->getBotState("bot_token_fingerprint"), fingerprintOf(kOtherToken));
    QCOMPARE(count("WARNING", kTokenChanged), 1);
    QCOMPARE(storedOffset(), QString());
    QVERIFY(!m_engine->isRunning());
}

void TestBotEngine::reloadStateFromDatabase()
{
    m_db->setBotState("last_offset_id", "4");
    startEngine();
    QTRY_VERIFY(m_answers >= 1);
    m_db->setBotState("last_offset_id", "6");
    QSignalSpy invalidated(m_engine.get(), &BotEngine::processingInvalidated);
    // The reload stops the engine and drops its pending work, because both rest on the state held
    // before. The caller has to start it again.
    QVERIFY(m_engine->reloadStateFromDatabase());
    QVERIFY(!m_engine->isRunning());
    QVERIFY(invalidated.count() >= 1);
    QCOMPARE(count("INFO", "وضعیت داخلی ربات از دیتابیس فعلی همگام‌سازی شد."),
             1);
    // Polls run every 20 ms here, so polls with the old offset may still reach the server
    // after the reload; the restarted engine must end up asking from the reloaded one.
    m_engine->start();
    QTRY_COMPARE(getUpdatesBodies().last().value("offset_id").toString(), QStringLiteral("6"));
    m_engine->stop();

    m_db->closeConnection();
    // With the database closed there is no state to take over, so the reload reports failure and
    // logs it.
    QVERIFY(!m_engine->reloadStateFromDatabase());
    QCOMPARE(count("ERROR", "بارگذاری مجدد وضعیت ربات انجام نشد؛ دیتابیس عملیاتی نیست."), 1);
}

// A full restore, as the backup page runs it, brings back a file whose offset is older than
// the updates the bot handled since: they are not handled again, and the ones after come.
void TestBotEngine::restoreKeepsTheLaterOffset()
{
    m_server->addUpdate(newMessage("1"));
    startEngine();
    QTRY_COMPARE(storedOffset(), QStringLiteral("1"));
    const QString backup = m_env->root() + "/backup.db";
    // This copy holds the offset 1, while the live file moves on to 3 before the copy is restored.
    QVERIFY(m_db->backupDatabase(backup));
    m_server->addUpdate(newMessage("2"));
    m_server->addUpdate(newMessage("3"));
    QTRY_COMPARE(storedOffset(), QStringLiteral("3"));

    m_engine->stop();
    QVERIFY(m_db->restoreDatabase(backup));
    QVERIFY(m_engine->reloadStateFromDatabase());
    // Of the restored 1 and the live 3, the later one is kept. Going back to 1 would make the
    // service send messages 2 and 3 again.
    QCOMPARE(storedOffset(), QStringLiteral("3"));
    m_engine->start();
    m_server->addUpdate(newMessage("4"));
    QTRY_COMPARE(storedOffset(), QStringLiteral("4"));
    for (const QString &id : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")})
        QCOMPARE(m_handler->deliveries(id), 1);
    // A backup whose offset is the later one keeps its own.
    m_engine->stop();
    const QString later = m_env->root() + "/later.db";
    QVERIFY(m_db->backupDatabase(later));
    // The other direction: the live offset is set back to 2 while the backup holds 4, so the
    // backup's value must win this time.
    QVERIFY(m_db->setBotState("last_offset_id", "2"));
    QVERIFY(m_db->restoreDatabase(later));
    QCOMPARE(storedOffset(), QStringLiteral("4"));
}

void TestBotEngine::newClientDuringBackoffKeepsPolling()
{
    // A long wait asked by the service keeps the engine in back-off while the client changes.
    m_server->queueReply("getUpdates", FakeBotApiReply::tooManyRequests("300"));
    startEngine();
    QTRY_VERIFY(timer("retryTimer")->isActive());
    RiriroVez second;
    second.setBotToken(kToken);
    m_engine->setApi(&second);
    // Taking over another client ends the back-off at once. Left running, the wait of 300 s would
    // last 3 s even at this scale.
    QVERIFY(!timer("retryTimer")->isActive());
    // Polling goes on through the new client, not just once.
    QTRY_VERIFY(m_server->requestCount("getUpdates") >= 4);
    m_engine->stop();
    // The second client is a local variable and is destroyed before cleanup deletes the engine, so
    // the engine has to let go of it here.
    m_engine->setApi(nullptr);
}

QTEST_GUILESS_MAIN(TestBotEngine)
#include "tst_botengine.moc"
