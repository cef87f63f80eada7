/*
 * Pins down the behaviour of the library's error values, log routing and contexts, mostly by
 * comparing exact texts and shared instances. A slot ending in _data fills a table, and Qt Test
 * then calls the slot of the same name once per row, which reads its columns through QFETCH. The
 * error slots build or fetch an Error, wrap it where needed and question the helpers about the
 * chain. The logging slot sends messages to recording loggers, and the context slot ends contexts
 * by cancel and by a zero timeout.
 */
#include "tirsana/core/context.h"
#include "tirsana/core/errors/errors.h"
#include "tirsana/core/logging.h"
#include "tirsana/transport/transporterror.h"

#include <QtTest>

using namespace tirsana;
using namespace tirsana::errors;

namespace {
// Implements printf alone, so logf has no level method to pick and must send every level here.
struct PlainLogger : core::Logger
{
    QStringList lines;
    void printf(const QString &m) override { lines << m; }
};
// Tags each line with the method that received it; a "print:" line would show that logf had passed
// over the level methods.
struct Levelled : core::LevelLogger
{
    QStringList lines;
    void printf(const QString &m) override { lines << "print:" + m; }
    void debugf(const QString &m) override { lines << "debug:" + m; }
    void infof(const QString &m) override { lines << "info:" + m; }
    void warnf(const QString &m) override { lines << "warn:" + m; }
    void errorf(const QString &m) override { lines << "error:" + m; }
};
} // namespace

class TestTirsanaErrors : public QObject
{
    Q_OBJECT
private slots:
    // Zero, 13 and -1 fall outside the named kinds and must read "unknown"; 13 sits just past 12,
    // the highest number given a name here.
    void kindText_data()
    {
        QTest::addColumn<qint64>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "unknown";
        QTest::newRow("thirteen") << qint64(13) << "unknown";
        QTest::newRow("negative") << qint64(-1) << "unknown";
        QTest::newRow("network") << qint64(1) << "network";
        QTest::newRow("not implemented") << qint64(10) << "not-implemented";
        QTest::newRow("stop dispatch") << qint64(12) << "stop-dispatch";
    }
    void kindText()
    {
        QFETCH(qint64, kind);
        QFETCH(QString, text);
        QCOMPARE(kindString(Kind(kind)), text);
    }

    void textForms()
    {
        // Wrapped wins over status; status over the bare message.
        const Error cause = makeError(QStringLiteral("boom"));
        const TypedError both(Kind::Api, QStringLiteral("X"), QStringLiteral("decode response"), cause);
        // Status X is dropped because there is a cause: the text is the prefix with the kind, the
        // message, then the cause's own text.
        QCOMPARE(both.text(), QStringLiteral("tirsana[api]: decode response: boom"));
        // Without a cause the status stands before the message; with neither, as in the config
        // error below, the message follows the prefix directly.
        QCOMPARE(errInvalidAuth()->text(), QStringLiteral("tirsana[auth]: InvalidAuth: invalid auth key"));
        QCOMPARE(errorText(newError(Kind::Config, QStringLiteral("transport is nil"))),
                 QStringLiteral("tirsana[config]: transport is nil"));
        QCOMPARE(both.cause(), cause);
    }

    void sharedStatusErrors_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("msg");
        QTest::newRow("InvalidAuth") << "InvalidAuth"
                                     << "auth"
                                     << "invalid auth key";
        QTest::newRow("NotRegistered") << "NotRegistered"
                                       << "auth"
                                       << "user not registered";
        QTest::newRow("CodeIsUsed") << "CodeIsUsed"
                                    << "auth"
                                    << "verification code already used";
        QTest::newRow("CodeIsExpired") << "CodeIsExpired"
                                       << "auth"
                                       << "verification code expired";
        QTest::newRow("TooRequests") << "TooRequests"
                                     << "api"
                                     << "too many requests";
        QTest::newRow("ServerError") << "ServerError"
                                     << "api"
                                     << "server error";
        QTest::newRow("UrlNotFound") << "UrlNotFound"
                                     << "api"
                                     << "url not found";
        QTest::newRow("InvalidInput") << "InvalidInput"
                                      << "validation"
                                      << "invalid input";
        QTest::newRow("NoConnection") << "NoConnection"
                                      << "network"
                                      << "no connection";
        QTest::newRow("NotSupportedApiVersion") << "NotSupportedApiVersion"
                                                << "api"
                                                << "unsupported API version";
    }
    void sharedStatusErrors()
    {
        QFETCH(QString, status);
        QFETCH(QString, kind);
        QFETCH(QString, msg);
        const Error e = statusError(status);
        QVERIFY(e);
        QCOMPARE(e, statusError(status)); // the very same instance
        auto typed = asTyped(e);
        QCOMPARE(kindString(typed->kind), kind);
        QCOMPARE(typed->status, status);
        QCOMPARE(typed->msg, msg);
        // An unknown status gives a null Error instead of a general one, so callers must test the
        // result before using it.
        QVERIFY(!statusError(QStringLiteral("SomethingElse")));
    }

    void chainSearch()
    {
        const Error inner = errNotRegistered();
        const Error outer = wrap(Kind::Auth, QStringLiteral("verify session"), inner);
        QVERIFY(isError(outer, inner));
        // The wrapper was given no status of its own, so statusOf has to go down the chain to the
        // inner error to find one.
        QCOMPARE(statusOf(outer), QStringLiteral("NotRegistered"));
        QVERIFY(!isError(outer, errInvalidAuth()));
        // %w is replaced by the text of the wrapped error, giving "storage: auth field:
        // tirsana[auth]: NotRegistered: user not registered".
        QCOMPARE(wrapError(QStringLiteral("storage: auth field: %w"), inner)->text(),
                 QStringLiteral("storage: auth field: ") + inner->text());
    }

    // For transport errors the expected verdict follows the last constructor argument, true for
    // 503 and false for 400. Of the status errors, errNoConnection counts as a connection failure
    // and errServerError does not; a passed deadline counts too.
    void connectionFailures_data()
    {
        QTest::addColumn<Error>("error");
        QTest::addColumn<bool>("connection");
        QTest::newRow("refused") << Error(std::make_shared<transport::TransportError>("refused", 0, true)) << true;
        QTest::newRow("gateway") << Error(std::make_shared<transport::TransportError>("http 503", 503, true)) << true;
        QTest::newRow("http 400") << Error(std::make_shared<transport::TransportError>("http 400", 400, false))
                                  << false;
        QTest::newRow("no connection status") << errNoConnection() << true;
        QTest::newRow("deadline") << contextDeadlineExceeded() << true;
        QTest::newRow("invalid auth") << errInvalidAuth() << false;
        QTest::newRow("server error status") << errServerError() << false;
    }
    void connectionFailures()
    {
        QFETCH(Error, error);
        QFETCH(bool, connection);
        QCOMPARE(isConnectionFailure(error), connection);
        // Wrapping must not change the verdict: the search has to reach the inner error and ignore
        // that the outer kind is Api.
        QCOMPARE(isConnectionFailure(wrap(Kind::Api, QStringLiteral("outer"), error)), connection);
    }

    void logLevels()
    {
        // A null logger is allowed and the message is dropped; reaching the next line is the whole
        // check.
        core::logf(nullptr, 3, QStringLiteral("nothing happens"));
        PlainLogger plain;
        core::logf(&plain, 2, QStringLiteral("a"));
        core::logf(&plain, 7, QStringLiteral("a"));
        QCOMPARE(plain.lines, QStringList({"a", "a"}));
        Levelled levelled;
        // Level 9 has no method of its own and goes to errorf like 3, so levels above the highest
        // are not lost.
        for (int level : {0, 1, 2, 3, 9})
            core::logf(&levelled, level, QString::number(level));
        QCOMPARE(levelled.lines, QStringList({"debug:0", "info:1", "warn:2", "error:3", "error:9"}));
        QCOMPARE(core::StderrLogger::formatLine(QStringLiteral("2026/01/02 03:04:05"), QStringLiteral("account: x")),
                 QStringLiteral("2026/01/02 03:04:05 [tirsana-account] account: x"));
    }

    void contextEnds()
    {
        Context parent = Context::background();
        Context child = Context::withCancel(parent);
        int fired = 0;
        child.onDone([&fired] { ++fired; });
        QVERIFY(!child.done());
        // Cancelling the parent must have ended the child by the time cancel returns, because the
        // checks follow without waiting.
        parent.cancel();
        QVERIFY(child.done());
        QCOMPARE(child.err(), contextCanceled());
        QCOMPARE(fired, 1);
        // A timeout of zero has already run out on return and reports the deadline error, not the
        // cancel error.
        Context expired = Context::withTimeout(Context::background(), 0);
        QVERIFY(expired.done());
        QCOMPARE(expired.err(), contextDeadlineExceeded());
        // A child of an ended context is born ended and takes over the parent's reason.
        QCOMPARE(Context::withCancel(expired).err(), contextDeadlineExceeded());
        Completion c;
        QCOMPARE(c.wait(expired), Completion::Outcome::ContextEnded);
        Completion done;
        done.complete();
        // complete() was called before the wait, as no other thread is there to end it.
        QCOMPARE(done.wait(Context::background()), Completion::Outcome::Completed);
    }
};

QTEST_GUILESS_MAIN(TestTirsanaErrors)
#include "tst_tirsanaerrors.moc"
