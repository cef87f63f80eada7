/*
 * Runs an account's listen() on background threads against an in-process fake service and checks
 * what comes out: delivered updates, log lines and hand-shake counts. A typical test starts a
 * Listening, waits for the fake's hand-shake count to rise by one, pushes frames, then polls a
 * recorder that other threads fill. The fake, one signed-in account and its three recorders are
 * built once in initTestCase and emptied by init() before each test. Tests that stop an account or
 * add listeners of their own to a stream sign in a fresh one, because a stopped account does not
 * listen again and added listeners stay.
 */
#include "fakesignin.h"
#include "fakeuseraccountservice.h"
#include "scaledtime.h"
#include "tirsana/account/account.h"
#include "tirsana/core/timescale.h"
#include "tirsana/security/threadstate.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

using namespace tirsana;
using namespace tirsana::account;
using Fake = FakeUserAccountService;

namespace {
const QString phone = QStringLiteral("989121234567");
// push() sends this as user_guid, and the delivered updates are expected to carry it.
const QString ownGuid = QStringLiteral("u0") + phone;
const QString chat = QStringLiteral("g0") + QString(32, 'a');
// Text that must never reach a log line.
const QString secret = QStringLiteral("secret-4711");

// Keeps every line with its level, e.g. "WARN account: ws read error: ...".
struct LevelRecorder : core::LevelLogger
{
    // Mutable so that the const readers can lock too; lines are added by the account's threads
    // while the test thread searches them.
    mutable QMutex mutex;
    QStringList lines;

    void add(const char *level, const QString &m)
    {
        QMutexLocker lock(&mutex);
        lines << QString::fromLatin1(level) + QLatin1Char(' ') + m;
    }
    void printf(const QString &m) override { add("PRINT", m); }
    void debugf(const QString &m) override { add("DEBUG", m); }
    void infof(const QString &m) override { add("INFO", m); }
    void warnf(const QString &m) override { add("WARN", m); }
    void errorf(const QString &m) override { add("ERROR", m); }

    // Case-sensitive substring search over whole lines, level included, so "WARN" also matches in
    // the message text. The result is a copy that stays valid after the lock is released.
    QStringList containing(const QString &part) const
    {
        QMutexLocker lock(&mutex);
        return lines.filter(part);
    }
    // Takes no lock itself: containing() does, and a QMutex locked twice by one thread would
    // deadlock.
    bool has(const QString &part) const { return !containing(part).isEmpty(); }
    void clear()
    {
        QMutexLocker lock(&mutex);
        lines.clear();
    }
};

// The updates one listener was given; shared with the listener, whose thread may outlive the test.
struct Recorder;
using RecorderPtr = std::shared_ptr<Recorder>;
struct Recorder
{
    mutable QMutex mutex;
    QList<QJsonObject> updates;

    // The closure holds a RecorderPtr by value, so the recorder lives as long as the listener
    // does. The update is recorded before "then" runs, so a listener that fails, throws or blocks
    // still counts as called, and changes made by "then" are missing from its own record.
    static Listener listener(const RecorderPtr &r, std::function<Error(Event &)> then = {})
    {
        return [r, then](const Context &, Event &update) -> Error {
            {
                // The inner block frees the mutex before "then" is called; a "then" that waits
                // would otherwise hold up count() and ids() in the test thread.
                QMutexLocker lock(&r->mutex);
                r->updates << update.toJsonObject();
            }
            // Without a "then" the listener reports success through an empty Error.
            return then ? then(update) : Error();
        };
    }
    int count() const
    {
        QMutexLocker lock(&mutex);
        return int(updates.size());
    }
    // In order of arrival; an update without a message_id gives an empty string, so the list is as
    // long as count().
    QStringList ids() const
    {
        QMutexLocker lock(&mutex);
        QStringList out;
        for (const QJsonObject &u : updates)
            out << u.value("message_id").toString();
        return out;
    }
    // The first match wins. An unknown id gives an empty object, so a following value() yields an
    // empty value and the comparison fails cleanly.
    QJsonObject byId(const QString &id) const
    {
        QMutexLocker lock(&mutex);
        for (const QJsonObject &u : updates) {
            if (u.value("message_id").toString() == id)
                return u;
        }
        return {};
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        updates.clear();
    }
};

// Every update of one kind.
class KindOf : public Matcher
{
public:
    explicit KindOf(QString kind) : m_kind(std::move(kind)) {}
    QString kind() const override { return m_kind; }
    bool match(const Context &, const Event &) const override { return true; }

private:
    QString m_kind;
};

// listen() on a thread of its own; cancelled and joined when it goes.
class Listening
{
public:
    // The thread starts in the constructor body, when all members exist: it writes m_result, which
    // is declared after m_thread and would not yet be built in the initialiser list.
    explicit Listening(std::shared_ptr<Account> account)
        : m_ctx(Context::withCancel(Context::background())), m_finished(std::make_shared<std::atomic<bool>>(false))
    {
        m_thread = std::thread(tirsana::security::releasingThreadState([this, account, finished = m_finished] {
            // Written without a lock. The readers result() and cancelAndJoin() look at it only
            // after join(), which orders the write before the read.
            m_result = account->listen(m_ctx);
            finished->store(true);
        }));
    }
    // Also covers a test that leaves early through a failed QVERIFY: destroying a std::thread that
    // is still joinable would terminate the program.
    ~Listening() { cancelAndJoin(); }
    bool finished() const { return m_finished->load(); }
    // The result of a listen() that ended by itself.
    Error result()
    {
        // Does not cancel, so it blocks for as long as listen() runs. Tests wait for finished()
        // first, which turns a hang into a failed check.
        join();
        return m_result;
    }
    // May be called more than once: the destructor repeats it after an explicit call, and join()
    // then finds nothing to do.
    Error cancelAndJoin()
    {
        m_ctx.cancel();
        join();
        return m_result;
    }

private:
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    Context m_ctx;
    std::shared_ptr<std::atomic<bool>> m_finished;
    std::thread m_thread;
    Error m_result;
};

// Entries of extra are inserted last and replace defaults of the same name. messageUpdate("2",
// {{"user_guid", "u0spoofed"}}) gives the three default fields plus user_guid.
QJsonObject messageUpdate(const QString &id, const QJsonObject &extra = {})
{
    QJsonObject u{{"message_id", id}, {"object_guid", chat}, {"type", "Text"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        u.insert(it.key(), it.value());
    return u;
}

QJsonObject push(const QJsonArray &messageUpdates)
{
    return {{"user_guid", ownGuid}, {"message_updates", messageUpdates}};
}

// The backoff of each "ws dial failed" line, in order.
QStringList dialBackoffs(const LevelRecorder &log)
{
    // Anchored to the end of the line: a line ending in "(backoff 2s)" gives "2s". A line without
    // that ending gives an empty string, so the list keeps one entry per failed dial.
    static const QRegularExpression backoff(QStringLiteral("\\(backoff ([^)]+)\\)$"));
    QStringList out;
    for (const QString &line : log.containing(QStringLiteral("account: ws dial failed: ")))
        out << backoff.match(line).captured(1);
    return out;
}
} // namespace

// The update stream against the fake service: hand-shake, keep-alive, decoding, listeners,
// reconnection after refused, dropped and silent connections, and stop.
class TestTirsanaUpdates : public QObject
{
    Q_OBJECT
private:
    // Declared before m_account, so the test's hold on the account is released before the fake is
    // destroyed.
    std::unique_ptr<Fake> m_fake;
    std::shared_ptr<LevelRecorder> m_log;
    std::shared_ptr<Account> m_account;
    RecorderPtr m_messages = std::make_shared<Recorder>();
    RecorderPtr m_chats = std::make_shared<Recorder>();
    RecorderPtr m_userGuids = std::make_shared<Recorder>();

    QTemporaryDir m_dir;
    int m_sessions = 0;

    // A new signed-in account of the same user, with a session of its own.
    std::shared_ptr<Account> signedIn(const std::shared_ptr<LevelRecorder> &log)
    {
        // The counter gives each sign-in its own path, s1, s2 and so on, so accounts of the same
        // phone do not share a session. A failed sign-in only warns here; callers must check the
        // returned pointer.
        auto made = signInToFake(*m_fake, m_dir.filePath(QStringLiteral("s%1").arg(++m_sessions)), phone, 30000,
                                 {withLogger(log)});
        if (!made.ok())
            qWarning() << errorText(made.error());
        return made.value();
    }

private slots:
    void initTestCase()
    {
        // 1 s of the stream is 10 ms here: the keep-alive ticks every 100 ms and the longest
        // backoff is 600 ms; network limits keep their floor, so a silent read fails after 2 s.
        TimeScale::setFactor(0.01);
        m_fake = std::make_unique<Fake>();
        QVERIFY(m_fake->isValid());
        m_fake->installInProcess();
        m_log = std::make_shared<LevelRecorder>();
        m_account = signedIn(m_log);
        QVERIFY(m_account);
        // Listener numbers start at 1 and rise by one. These three stay on the shared account for
        // all tests, so it is their recorders that init() empties.
        QCOMPARE(m_account->addMessageListener(Recorder::listener(m_messages)), 1);
        QCOMPARE(m_account->addListener(Recorder::listener(m_chats), std::make_shared<KindOf>("ChatUpdates")), 2);
        // Should receive nothing: it is there to show that a push's user_guid field is not
        // delivered as an update.
        QCOMPARE(m_account->addListener(Recorder::listener(m_userGuids), std::make_shared<KindOf>("UserGuid")), 3);
    }
    // Qt Test calls this before each test function and each data row, so settings left behind by a
    // test that failed halfway, such as a large refusal count or silence, do not reach the next
    // one.
    void init()
    {
        m_fake->clearRecords();
        m_fake->wsRefuseNext(0);
        m_fake->wsSetSilent(false);
        m_log->clear();
        m_messages->clear();
        m_chats->clear();
        m_userGuids->clear();
        m_account->setDebug(false);
    }
    void cleanupTestCase()
    {
        // Null when initTestCase ended before the sign-in.
        if (m_account)
            m_account->close();
    }

    // Words between underscores get an upper-case first letter and are joined. Empty words vanish:
    // "_chat_updates_" splits into "", "chat", "updates", "" and gives "ChatUpdates". A digit at
    // the start of a word does not pass the capital on to the next letter, and a leading "é" keeps
    // its case.
    void capitalizeKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("message updates") << "message_updates"
                                         << "MessageUpdates";
        QTest::newRow("double underscore") << "message__updates"
                                           << "MessageUpdates";
        QTest::newRow("edge underscores") << "_chat_updates_"
                                          << "ChatUpdates";
        QTest::newRow("digit stays") << "chat_9lives"
                                     << "Chat9lives";
        QTest::newRow("already upper") << "Show_notifications"
                                       << "ShowNotifications";
        QTest::newRow("non-ascii stays") << QString::fromUtf8("é_x") << QString::fromUtf8("éX");
    }
    void capitalizeKind()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        // Needs the qualified name, because inside the class the plain one finds this slot and not
        // the function under test.
        QCOMPARE(tirsana::account::capitalizeKind(name), kind);
    }

    void addListenerNeedsBoth()
    {
        // No sign-in is needed, as this account never listens.
        auto made = Account::create({});
        QVERIFY(made.ok());
        const Listener fn = Recorder::listener(std::make_shared<Recorder>());
        QCOMPARE(made.value()->addListener(fn, nullptr), -1);
        QCOMPARE(made.value()->addListener(Listener(), std::make_shared<KindOf>("MessageUpdates")), -1);
        // A chain built around a null is refused just like the empty function above.
        QCOMPARE(made.value()->addListener(fn, listenerChain(nullptr)), -1);
        // The three refused calls used up no number, so the first accepted listener still gets 1.
        QCOMPARE(made.value()->addMessageListener(fn), 1);
        QCOMPARE(made.value()->addListener(fn, std::make_shared<KindOf>("ChatUpdates")), 2);
    }

    void handshakeThenKeepAlives()
    {
        const int before = m_fake->wsHandshakes();
        const int badBefore = m_fake->wsBadHandshakes();
        Listening listening(m_account);
        QTRY_COMPARE(m_fake->wsHandshakes(), before + 1);
        QCOMPARE(m_fake->wsBadHandshakes(), badBefore);
        // value(0) gives an empty string when nothing was received, so the next check fails
        // instead of reading out of range.
        const QString first = m_fake->wsReceived().value(0);
        QVERIFY(first.endsWith('\n'));
        const QJsonObject hello = QJsonDocument::fromJson(first.toUtf8()).object();
        // Compares the whole object, so an additional field fails as well as a missing one. The
        // version is the string "6", not a number, and data is present though empty.
        QCOMPARE(hello, (QJsonObject{
                            {"method", "handShake"}, {"auth", m_account->auth()}, {"api_version", "6"}, {"data", ""}}));

        // Every tick: "{}" on the socket and one chat-changes request to the API.
        QTRY_VERIFY(m_fake->wsReceived().count(QStringLiteral("{}\n")) >= 3);
        QTRY_VERIFY(m_fake->requests("getChatsUpdates").size() >= 3);
        // The request asks for changes since 150 s before now, in real seconds despite the scaled
        // clock. The 5 s of tolerance cover the time between the request and this check: at second
        // 1000, values from 845 to 855 pass.
        const qint64 state = qint64(m_fake->requests("getChatsUpdates").constLast().input.value("state").toDouble());
        QVERIFY(qAbs(state - (QDateTime::currentSecsSinceEpoch() - 150)) <= 5);
        QVERIFY(m_log->has("INFO account: ws handshake OK, listening for updates..."));
        // Answered keep-alives keep the connection: no read error, no second hand-shake.
        QCOMPARE(m_fake->wsHandshakes(), before + 1);
        QVERIFY(!m_log->has("ws read error"));
    }

    void listenersGetDecodedUpdates()
    {
        const int before = m_fake->wsHandshakes();
        Listening listening(m_account);
        QTRY_COMPARE(m_fake->wsHandshakes(), before + 1);
        // message_updates mixes two objects with a number and a string, and only the objects may
        // arrive, hence the count of 2. The last two fields are not lists; they must not keep the
        // others from being delivered.
        const QJsonObject update{
            {"user_guid", ownGuid},
            {"message_updates",
             QJsonArray{
                 messageUpdate("1", {{"message", QJsonObject{{"text", "سلام"}, {"author_object_guid", "u0other"}}}}),
                 messageUpdate("2", {{"user_guid", "u0spoofed"}}), 7, "not an object"}},
            {"chat_updates", QJsonArray{QJsonObject{{"object_guid", chat}, {"action", "Typing"}}}},
            {"show_notifications", QJsonObject{{"message_id", "x"}}},
            {"status", "OK"}};
        QVERIFY(m_fake->wsPushUpdate(update) > 0);
        QTRY_COMPARE(m_messages->count(), 2);
        QTRY_COMPARE(m_chats->count(), 1);
        QStringList ids = m_messages->ids();
        // Sorted because this account is not sequential: each listener call is a task of its own,
        // so "2" may be recorded before "1".
        ids.sort();
        QCOMPARE(ids, (QStringList{"1", "2"}));
        const Event first = Event::fromJson(m_messages->byId("1"));
        QCOMPARE(first.text(), QStringLiteral("سلام"));
        QCOMPARE(first.authorGuid(), QStringLiteral("u0other"));
        QCOMPARE(first.objectGuid(), chat);
        // Every update carries the push's user_guid, replacing its own; user_guid itself is no kind.
        QCOMPARE(m_messages->byId("2").value("user_guid").toString(), ownGuid);
        QCOMPARE(m_messages->byId("1").value("user_guid").toString(), ownGuid);
        QCOMPARE(m_chats->updates.value(0).value("user_guid").toString(), ownGuid);
        QCOMPARE(m_userGuids->count(), 0);
    }

    // Each row fills one of the two payload columns; an empty rawFrame selects the encrypted path.
    // An empty "logged" means that the push must be dropped without any warning.
    void undecodablePushIsDropped_data()
    {
        QTest::addColumn<QByteArray>("plainText"); // encrypted with the account's key
        QTest::addColumn<QByteArray>("rawFrame");  // or sent as it stands
        QTest::addColumn<QString>("logged");
        QTest::newRow("not json") << (secret + " is not json").toUtf8() << QByteArray()
                                  << "WARN account: ws json decode failed: ";
        // Decrypts and parses well, but the top level is a list where an object is required.
        QTest::newRow("json list") << QJsonDocument(QJsonArray{secret}).toJson() << QByteArray()
                                   << "WARN account: ws json decode failed: not a JSON object";
        QTest::newRow("wrong key") << QByteArray() << QByteArray("{\"data_enc\":\"c2VjcmV0LTQ3MTEgc2VjcmV0LTQ3MTE=\"}")
                                   << "WARN account: ws decrypt failed (len=32): ";
        // Fails one stage earlier than the rows above: the frame itself cannot be parsed, so
        // decryption is never reached.
        QTest::newRow("frame not json") << QByteArray() << (secret + " frame").toUtf8()
                                        << "WARN account: ws decode error: transport: ws decode: ";
        QTest::newRow("no data_enc") << QByteArray() << ("{\"note\":\"" + secret + "\"}").toUtf8() << QString();
    }
    void undecodablePushIsDropped()
    {
        QFETCH(QByteArray, plainText);
        QFETCH(QByteArray, rawFrame);
        QFETCH(QString, logged);
        m_account->setDebug(true); // not even the debug lines may show the payload
        const int before = m_fake->wsHandshakes();
        Listening listening(m_account);
        QTRY_COMPARE(m_fake->wsHandshakes(), before + 1);
        if (rawFrame.isEmpty())
            QVERIFY(m_fake->wsPushEncrypted(plainText) > 0);
        else
            m_fake->wsPush(rawFrame);
        if (!logged.isEmpty())
            QTRY_VERIFY(m_log->has(logged));
        // The connection stays and goes on delivering.
        QVERIFY(m_fake->wsPushUpdate(push({messageUpdate("after")})) > 0);
        // Having "after" as the only id also proves that the bad push delivered nothing.
        QTRY_COMPARE(m_messages->ids(), QStringList{"after"});
        // An unchanged count shows that "after" came over the same connection and not over a new
        // one opened after an error.
        QCOMPARE(m_fake->wsHandshakes(), before + 1);
        if (logged.isEmpty())
            QVERIFY2(m_log->containing("WARN").isEmpty(), qPrintable(m_log->containing("WARN").join('\n')));
        QVERIFY2(!m_log->has(secret), qPrintable(m_log->containing(secret).join('\n')));
    }

    void pushOverSizeLimitIsRefused()
    {
        // Megabytes through TLS and the proxy on a loaded machine may take longer than a
        // read limit of 2 s; 12 s keeps the limit out of this test.
        const ScaledBy slower(0.1);
        const int before = m_fake->wsHandshakes();
        Listening listening(m_account);
        QTRY_COMPARE(m_fake->wsHandshakes(), before + 1);
        // Base64 makes four bytes of three: plain texts 1000 bytes below and above three
        // quarters of the limit give frames just inside and just outside it.
        const auto sized = [](const QString &id, qsizetype plainBytes) {
            const QByteArray shell =
                QJsonDocument(push({messageUpdate(id, {{"pad", ""}})})).toJson(QJsonDocument::Compact);
            return push({messageUpdate(id, {{"pad", QString(plainBytes - shell.size(), 'p')}})});
        };
        const qsizetype nearLimit = m_fake->wsPushUpdate(sized("near", transport::wsMaxMessageBytes * 3 / 4 - 1000));
        // 1000 plain bytes are about 1334 in Base64, so the frame ends roughly that far below the
        // limit. The 4000 leave room for the JSON around it while still proving that the frame is
        // close to the limit.
        QVERIFY(nearLimit <= transport::wsMaxMessageBytes && nearLimit > transport::wsMaxMessageBytes - 4000);
        QTRY_COMPARE_WITH_TIMEOUT(m_messages->ids(), QStringList{"near"}, 20000);

        const qsizetype over = m_fake->wsPushUpdate(sized("over", transport::wsMaxMessageBytes * 3 / 4 + 1000));
        QVERIFY(over > transport::wsMaxMessageBytes);
        // An oversized frame is not skipped like an undecodable one: it ends the connection with a
        // read error, and a new hand-shake follows.
        QTRY_VERIFY_WITH_TIMEOUT(m_log->has("WARN account: ws read error: "), 20000);
        QTRY_COMPARE(m_fake->wsHandshakes(), before + 2);
        QVERIFY(m_fake->wsPushUpdate(push({messageUpdate("after")})) > 0);
        // "over" is absent: it is neither delivered nor repeated on the new connection.
        QTRY_COMPARE(m_messages->ids(), (QStringList{"near", "after"}));
    }

    void reconnectsAfterDroppedSocket()
    {
        const int before = m_fake->wsHandshakes();
        Listening listening(m_account);
        QTRY_COMPARE(m_fake->wsHandshakes(), before + 1);
        // Drops the lines of the first connection, so those checked below belong to this
        // disconnect.
        m_log->clear();
        m_fake->wsDisconnectAll();
        QTRY_COMPARE(m_fake->wsHandshakes(), before + 2);
        QVERIFY(m_log->has("WARN account: ws read error: "));
        // The log names the unscaled wait; at a factor of 0.01 this 1 s takes 10 ms.
        QVERIFY(m_log->has("DEBUG account: ws reconnect in 1s"));

        // A connection that worked resets the backoff: its first failed redial waits 2 s.
        m_fake->wsRefuseNext(1);
        m_fake->wsDisconnectAll();
        QTRY_COMPARE(m_fake->wsHandshakes(), before + 3);
        // The 1 s step was spent on the wait before the redial, so the refused redial reports the
        // next one. In refusedDialsBackOffToAMinute the very first dial fails with no wait before
        // it and reports 1 s.
        QCOMPARE(dialBackoffs(*m_log).value(0), QStringLiteral("2s"));
        QVERIFY(m_fake->wsPushUpdate(push({messageUpdate("fresh")})) > 0);
        QTRY_COMPARE(m_messages->ids(), QStringList{"fresh"});
    }

    void reconnectsAfterSilentSocket()
    {
        const int before = m_fake->wsHandshakes();
        Listening listening(m_account);
        QTRY_COMPARE(m_fake->wsHandshakes(), before + 1);
        m_fake->wsSetSilent(true);
        // The wait is the scaled read limit, which has a floor, plus 10 s for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(m_log->has("WARN account: ws read error: transport: ws read: i/o timeout"),
                                 TimeScale::scaledLimit(transport::wsReadLimitMs) + 10000);
        // At least, not exactly: the fake still counts hand-shakes while silent, and a new
        // connection may time out as well before the silence is lifted.
        QTRY_VERIFY(m_fake->wsHandshakes() >= before + 2);
        m_fake->wsSetSilent(false);
        QVERIFY(m_fake->wsPushUpdate(push({messageUpdate("spoken")})) > 0);
        QTRY_COMPARE(m_messages->ids(), QStringList{"spoken"});
    }

    void refusedDialsBackOffToAMinute()
    {
        const int before = m_fake->wsHandshakes();
        // Eight refusals cover the six doubling steps and two at the cap. The waits add up to
        // 1+2+4+8+16+32+60+60 = 183 s, about 1.8 s when scaled, well within the 20 s allowed
        // below.
        m_fake->wsRefuseNext(8);
        Listening listening(m_account);
        QTRY_COMPARE_WITH_TIMEOUT(m_fake->wsHandshakes(), before + 1, 20000);
        // A dial that also timed out on a loaded machine only lengthens the same schedule.
        const QStringList waits = dialBackoffs(*m_log);
        QVERIFY(waits.size() >= 8);
        // Doubling would make the seventh wait 64 s, which is cut to one minute and written
        // "1m0s". The loop below adds that entry until the lengths match, twice for eight waits.
        QStringList schedule{"1s", "2s", "4s", "8s", "16s", "32s"};
        while (schedule.size() < waits.size())
            schedule << "1m0s";
        QCOMPARE(waits, schedule);
    }

    void stopEndsListen()
    {
        auto log = std::make_shared<LevelRecorder>();
        // Has an account of its own because stop() is final; the shared one would be lost to the
        // other tests.
        auto account = signedIn(log);
        QVERIFY(account);
        // While connected: the stop closes the socket and listen() ends without error.
        {
            const int before = m_fake->wsHandshakes();
            Listening listening(account);
            QTRY_COMPARE(m_fake->wsHandshakes(), before + 1);
            account->stop();
            QTRY_VERIFY(listening.finished());
            // An empty Error converts to false, so this checks that stop() counts as a normal end.
            // Cancelling the context instead returns a context error, as stopOrCancelDuringBackoff
            // shows.
            QVERIFY(!listening.result());
        }
        // A stopped account does not listen again.
        Listening again(account);
        QTRY_VERIFY(again.finished());
        QVERIFY(!again.result());
    }

    void stopOrCancelDuringBackoff()
    {
        // Enough refusals to keep both accounts below in their dial loop. Signing in still works,
        // as only socket dials are refused.
        m_fake->wsRefuseNext(1000);
        auto stopLog = std::make_shared<LevelRecorder>();
        auto stopped = signedIn(stopLog);
        QVERIFY(stopped);
        {
            Listening listening(stopped);
            // The failed dial in the log shows that listen() has entered its retry loop, so the
            // stop hits it there and not on an open connection.
            QTRY_VERIFY(stopLog->has("ws dial failed"));
            stopped->stop();
            QTRY_VERIFY(listening.finished());
            QVERIFY(!listening.result());
        }
        auto cancelLog = std::make_shared<LevelRecorder>();
        auto cancelled = signedIn(cancelLog);
        QVERIFY(cancelled);
        Listening listening(cancelled);
        QTRY_VERIFY(cancelLog->has("ws dial failed"));
        const Error ended = listening.cancelAndJoin();
        // Cancelling is reported to the caller, unlike stop() above, which ends the same loop
        // without an error.
        QVERIFY(isContextError(ended));
        m_fake->wsRefuseNext(0);
    }

    void listenerFailuresStayWithTheListener()
    {
        auto log = std::make_shared<LevelRecorder>();
        auto account = signedIn(log);
        QVERIFY(account);
        auto failing = std::make_shared<Recorder>(), throwing = std::make_shared<Recorder>(),
             stopping = std::make_shared<Recorder>(), marking = std::make_shared<Recorder>(),
             plain = std::make_shared<Recorder>();
        // Shared with the listeners rather than a local of the test, since their threads may
        // outlive it.
        auto marked = std::make_shared<QSemaphore>();
        account->addMessageListener(
            Recorder::listener(failing, [](Event &) { return makeError(QStringLiteral("boom")); }));
        // The exception must end in an ERROR line and leave both the other listeners and the
        // connection running.
        account->addMessageListener(
            Recorder::listener(throwing, [](Event &) -> Error { throw std::runtime_error("kaboom"); }));
        account->addMessageListener(Recorder::listener(stopping, [](Event &) { return errStopDispatch(); }));
        account->addMessageListener(Recorder::listener(marking, [marked](Event &e) {
            e.set(QStringLiteral("mark"), QStringLiteral("mine"));
            marked->release();
            return Error();
        }));
        // Reads its update only after the marking listener has set its mark.
        auto seen = std::make_shared<QJsonObject>();
        account->addMessageListener(Recorder::listener(plain, [marked, seen](Event &e) {
            // Limited to 5 s so that a marking listener that never runs fails the test instead of
            // blocking this thread for good.
            marked->tryAcquire(1, 5000);
            *seen = e.toJsonObject();
            return Error();
        }));
        const int before = m_fake->wsHandshakes();
        Listening listening(account);
        QTRY_COMPARE(m_fake->wsHandshakes(), before + 1);
        QVERIFY(m_fake->wsPushUpdate(push({messageUpdate("1")})) > 0);
        QTRY_VERIFY(log->has("INFO account: listener MessageUpdates: boom"));
        QTRY_VERIFY(log->has("ERROR account: listener MessageUpdates panic: kaboom"));
        QTRY_COMPARE(stopping->count(), 1);
        QTRY_COMPARE(marking->count(), 1);
        QTRY_VERIFY(!seen->isEmpty());
        // errStopDispatch is a control signal and not a failure, so it must not be logged like
        // "boom".
        QVERIFY(!log->has("stop dispatch"));
        // Each listener has its own top level: the mark stays with the one that set it.
        QVERIFY(!seen->contains("mark"));
    }

    void sixtyFifthWaitsForAPlace_data()
    {
        QTest::addColumn<bool>("sequential");
        QTest::addColumn<int>("listeners");
        QTest::addColumn<int>("pushes");
        // Concurrent: one task per listener of an update, at most 64 of them at once.
        QTest::newRow("listeners of one update") << false << 65 << 1;
        // Sequential: the listener runs in the message's task, at most 64 messages at once.
        QTest::newRow("messages in handling") << true << 1 << 65;
    }
    void sixtyFifthWaitsForAPlace()
    {
        QFETCH(bool, sequential);
        QFETCH(int, listeners);
        QFETCH(int, pushes);
        auto log = std::make_shared<LevelRecorder>();
        auto account = signedIn(log);
        QVERIFY(account);
        account->setSequential(sequential);
        // Starts with no permits, so each listener that enters stays inside and holds its place
        // until the test lets one go.
        auto gate = std::make_shared<QSemaphore>();
        auto entered = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < listeners; ++i) {
            account->addMessageListener([gate, entered](const Context &, Event &) -> Error {
                // Counted before the wait, so the number tells how many listeners have started,
                // not how many have finished.
                ++*entered;
                gate->tryAcquire(1, 20000);
                return {};
            });
        }
        struct OpenGate
        {
            std::shared_ptr<QSemaphore> gate;
            // Runs on an early return as well. 1000 permits are more than the 65 calls can take,
            // so none is left waiting for its 20 s to pass.
            ~OpenGate() { gate->release(1000); }
        } openAtEnd{gate};
        const int before = m_fake->wsHandshakes();
        Listening listening(account);
        QTRY_COMPARE(m_fake->wsHandshakes(), before + 1);
        for (int i = 0; i < pushes; ++i)
            QVERIFY(m_fake->wsPushUpdate(push({messageUpdate(QString::number(i))})) > 0);
        QTRY_COMPARE(entered->load(), 64);
        QCOMPARE(entered->load(), 64);
        // One permit lets one listener return; its freed place admits the last call, and the count
        // goes from 64 to 65.
        gate->release(1);
        QTRY_COMPARE(entered->load(), 65);
    }

    void sequentialListenersShareTheUpdate()
    {
        auto log = std::make_shared<LevelRecorder>();
        auto account = signedIn(log);
        QVERIFY(account);
        // In this mode the listeners of a message run one after another, in the order they were
        // added, on the same update object.
        account->setSequential(true);
        auto first = std::make_shared<Recorder>(), second = std::make_shared<Recorder>();
        account->addMessageListener(Recorder::listener(first, [](Event &e) -> Error {
            // For "stop" the chain ends here, so the second listener never sees that message.
            if (e.messageId() == QLatin1String("stop"))
                return errStopDispatch();
            e.set(QStringLiteral("seen_by_first"), true);
            // An ordinary error is logged but does not end the chain: the second listener still
            // gets "go", with the field set above.
            return makeError(QStringLiteral("noted"));
        }));
        account->addMessageListener(Recorder::listener(second));
        const int before = m_fake->wsHandshakes();
        Listening listening(account);
        QTRY_COMPARE(m_fake->wsHandshakes(), before + 1);
        QVERIFY(m_fake->wsPushUpdate(push({messageUpdate("stop"), messageUpdate("go")})) > 0);
        QTRY_COMPARE(second->ids(), QStringList{"go"});
        QCOMPARE(first->ids(), (QStringList{"stop", "go"}));
        QCOMPARE(second->byId("go").value("seen_by_first").toBool(), true);
        // Of the two errors returned by the first listener only "noted" is logged; the stop signal
        // leaves no line.
        QCOMPARE(log->containing("account: listener ").size(), 1);
        QVERIFY(log->has("INFO account: listener MessageUpdates: noted"));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTirsanaUpdates)
#include "tst_tirsanaupdates.moc"
