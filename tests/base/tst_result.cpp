#include "base/result.h"
#include "database/result.h"
#include "tirsana/core/errors/errors.h"

#include <QtTest>
#include <type_traits>

// The one result type as its two kinds of callers use it: the database's reads, whose failure
// is a text, and the client library's operations, whose failure is a chain of error objects.
// A failure must never read as success, and a text must never turn into a result unasked.
class TestResult : public QObject
{
    Q_OBJECT

private slots:
    void databaseFailuresAreNeverSuccess_data();
    void databaseFailuresAreNeverSuccess();
    void errorObjectsFailAndChain();
    void conversions();
};

void TestResult::databaseFailuresAreNeverSuccess_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the database's text") << QStringLiteral("database is locked")
                                         << QStringLiteral("database is locked");
    QTest::newRow("no text at all") << QString() << QStringLiteral("unknown database error");
}

void TestResult::databaseFailuresAreNeverSuccess()
{
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    const Result<QStringList> read = Result<QStringList>::failed(reason);
    QVERIFY(!read.ok());
    QCOMPARE(read.error(), expected);
    QVERIFY(read.value().isEmpty());
    const Result<QStringList> none{QStringList()};
    QVERIFY(none.ok());
    QVERIFY(none.error().isEmpty());
}

void TestResult::errorObjectsFailAndChain()
{
    const tirsana::Error cause = tirsana::makeError(QStringLiteral("connection reset"));
    const tirsana::Result<qint64> failed = tirsana::wrapError(QStringLiteral("send: %w"), cause);
    QVERIFY(!failed.ok());
    QCOMPARE(tirsana::errorText(failed.error()), QStringLiteral("send: connection reset"));
    QVERIFY(tirsana::isError(failed.error(), cause));
    QCOMPARE(failed.value(), 0);

    tirsana::Result<qint64> sent = qint64(42);
    QVERIFY(sent.ok());
    QCOMPARE(sent.value(), 42);
    // A caller may fill a result in place, as the transport does.
    sent.error() = cause;
    QVERIFY(!sent.ok());
    QVERIFY(tirsana::Result<QString>().ok());
}

void TestResult::conversions()
{
    // An error object is a failure by conversion; a text is neither a failure nor a value of
    // another type, so that returning a message where a result is due does not compile.
    static_assert(std::is_convertible_v<tirsana::Error, tirsana::Result<QString>>);
    static_assert(!std::is_convertible_v<QString, Result<qint64>>);
    static_assert(!std::is_convertible_v<QString, Result<QStringList>>);
    static_assert(std::is_same_v<Result<int>, BasicResult<int, QString>>);
    static_assert(std::is_same_v<tirsana::Result<int>, BasicResult<int, tirsana::Error>>);
    // A result of a text holds the text as its value.
    const Result<QString> name{QStringLiteral("group")};
    QVERIFY(name.ok());
    QCOMPARE(name.value(), QStringLiteral("group"));
}

QTEST_GUILESS_MAIN(TestResult)
#include "tst_result.moc"
