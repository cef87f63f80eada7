// The bookkeeping of the bot engine's dispatches on its own: which acknowledgement settles a
// dispatch, how often a failing update comes again, and when a poll answer's batch may close.
#include "botapi/updatedeliveries.h"

#include <QtTest>

using Settled = UpdateDeliveries::Settled;
// QTest keeps the cells of a data table by metatype, so the settled column below needs Settled to
// have one.
Q_DECLARE_METATYPE(Settled)

class TestUpdateDeliveries : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs the private slots in the order they stand here and calls a slot's _data companion
    // first, so acknowledgement() runs once for each of its rows.
    void acknowledgement_data();
    void acknowledgement();
    void failingUpdateIsGivenUpAfterItsLastDelivery();
    void batchClosesOnlyWhenEverythingIsSettled();
    void handledKeysAreForgottenOldestFirst();
};

// The handled and batchFailed columns tell the two settling outcomes apart: a success marks the
// key and leaves the batch good, a failure does the opposite. The two stale rows expect neither to
// change.
void TestUpdateDeliveries::acknowledgement_data()
{
    QTest::addColumn<QString>("ackKey");
    QTest::addColumn<int>("tokenShift");
    QTest::addColumn<bool>("success");
    QTest::addColumn<Settled>("settled");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<bool>("batchFailed");
    QTest::newRow("handled") << "k" << 0 << true << Settled::Handled << true << false;
    QTest::newRow("failed") << "k" << 0 << false << Settled::Retry << false << true;
    QTest::newRow("token of another dispatch") << "k" << 1 << true << Settled::Stale << false << false;
    QTest::newRow("key never dispatched") << "other" << 0 << true << Settled::Stale << false << false;
}

void TestUpdateDeliveries::acknowledgement()
{
    QFETCH(QString, ackKey);
    QFETCH(int, tokenShift);
    QFETCH(bool, success);
    QFETCH(Settled, settled);
    QFETCH(bool, handled);
    QFETCH(bool, batchFailed);
    // With five deliveries allowed, the one failure of the "failed" row is below the limit and
    // gives Retry, not GivenUp.
    UpdateDeliveries deliveries(5, 100);
    deliveries.openBatch(QStringLiteral("next"));
    const quint64 token = deliveries.dispatch(QStringLiteral("k"));
    QVERIFY(deliveries.waiting(QStringLiteral("k")));
    // A shift of 1 turns the token into one that no dispatch here returned, so the right key with
    // a wrong token must be stale.
    QCOMPARE(deliveries.acknowledge(ackKey, QString::number(token + tokenShift), success), settled);
    QCOMPARE(deliveries.handled(QStringLiteral("k")), handled);
    // Handled and Retry both end the wait; a stale acknowledgement must leave the real dispatch
    // waiting.
    QCOMPARE(deliveries.waiting(QStringLiteral("k")), settled == Settled::Stale);
    QCOMPARE(deliveries.batchFailed(), batchFailed);
    // A second acknowledgement of a settled dispatch settles nothing.
    if (settled != Settled::Stale)
        QCOMPARE(deliveries.acknowledge(QStringLiteral("k"), QString::number(token), success), Settled::Stale);
}

// Time-outs and failed acknowledgements count towards one limit. With a limit of 3, the first
// delivery times out (Retry), the second is refused (Retry) and the third times out (GivenUp).
void TestUpdateDeliveries::failingUpdateIsGivenUpAfterItsLastDelivery()
{
    UpdateDeliveries deliveries(3, 100);
    const QString key = QStringLiteral("k");
    QCOMPARE(deliveries.timedOut(key, deliveries.dispatch(key)), Settled::Retry);
    QCOMPARE(deliveries.acknowledge(key, QString::number(deliveries.dispatch(key)), false), Settled::Retry);
    QVERIFY(!deliveries.handled(key));
    QCOMPARE(deliveries.timedOut(key, deliveries.dispatch(key)), Settled::GivenUp);
    QCOMPARE(deliveries.lastGivenUpDeliveries(), 3);
    // A key that was given up answers as handled, just as a successful one does.
    QVERIFY(deliveries.handled(key));
    // A time-out of a dispatch already settled is stale.
    const quint64 token = deliveries.dispatch(QStringLiteral("j"));
    QCOMPARE(deliveries.acknowledge(QStringLiteral("j"), QString::number(token), true), Settled::Handled);
    QCOMPARE(deliveries.timedOut(QStringLiteral("j"), token), Settled::Stale);
}

void TestUpdateDeliveries::batchClosesOnlyWhenEverythingIsSettled()
{
    UpdateDeliveries deliveries(5, 100);
    // Nothing is waiting yet, but without an open batch there is nothing to settle either.
    QVERIFY(!deliveries.batchSettled());
    deliveries.openBatch(QStringLiteral("42"));
    const quint64 token = deliveries.dispatch(QStringLiteral("k"));
    // Once dispatching is off, the unanswered "k" is what still keeps the batch from being
    // settled.
    deliveries.setDispatching(false);
    QVERIFY(!deliveries.batchSettled());
    QCOMPARE(deliveries.acknowledge(QStringLiteral("k"), QString::number(token), true), Settled::Handled);
    QVERIFY(deliveries.batchSettled());
    QCOMPARE(deliveries.batchNextOffset(), QStringLiteral("42"));
    deliveries.closeBatch();
    QVERIFY(!deliveries.batchOpen());
    QVERIFY(deliveries.batchNextOffset().isEmpty());

    // Dropped work leaves nothing waiting, and what was handled stays known until the caches go.
    deliveries.openBatch(QStringLiteral("43"));
    deliveries.dispatch(QStringLiteral("m"));
    deliveries.dropBatch();
    QVERIFY(!deliveries.anyWaiting());
    QVERIFY(!deliveries.batchOpen());
    // "k" was handled in the earlier batch, so its key has outlived both closeBatch() and
    // dropBatch().
    QVERIFY(deliveries.handled(QStringLiteral("k")));
    deliveries.dropCaches();
    QVERIFY(!deliveries.handled(QStringLiteral("k")));
}

void TestUpdateDeliveries::handledKeysAreForgottenOldestFirst()
{
    // Two handled keys are remembered, so the third, "c", pushes out "a", the oldest.
    UpdateDeliveries deliveries(5, 2);
    for (const char *key : {"a", "b", "c"}) {
        const QString k = QLatin1String(key);
        QCOMPARE(deliveries.acknowledge(k, QString::number(deliveries.dispatch(k)), true), Settled::Handled);
    }
    QVERIFY(!deliveries.handled(QStringLiteral("a")));
    QVERIFY(deliveries.handled(QStringLiteral("b")));
    QVERIFY(deliveries.handled(QStringLiteral("c")));
}

QTEST_GUILESS_MAIN(TestUpdateDeliveries)
#include "tst_updatedeliveries.moc"
