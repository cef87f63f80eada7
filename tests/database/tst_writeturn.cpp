#include "database/writeturn.h"

#include <QtTest>

// Writes of the window's thread held back while a worker holds the write lock keep the order
// they came in, including one that found the lock taken only when it began.
class TestWriteTurn : public QObject
{
    Q_OBJECT

private slots:
    void heldWritesRunInOrderOnceTheLockIsFree();
    void aWriteRefusedAtItsBeginStaysBeforeTheLaterOnes();
};

void TestWriteTurn::heldWritesRunInOrderOnceTheLockIsFree()
{
    bool held = true;
    WriteQueue queue([&held] { return held; });
    QStringList done;
    queue.inTurn([&done] { done << QStringLiteral("a"); });
    queue.inTurn([&done] { done << QStringLiteral("b"); });
    QCOMPARE(done, QStringList());
    QCOMPARE(queue.waiting(), 2);
    held = false;
    QTRY_COMPARE(done, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Nothing waits: the next one runs at once.
    queue.inTurn([&done] { done << QStringLiteral("c"); });
    QCOMPARE(done.size(), 3);
}

void TestWriteTurn::aWriteRefusedAtItsBeginStaysBeforeTheLaterOnes()
{
    bool held = true;
    WriteQueue queue([&held] { return held; });
    QStringList done;
    int tries = 0;
    // The first write finds the lock free at the queue's look, then taken when it begins: a
    // worker was quicker. It goes back, and the lock is held again until the worker ends.
    std::function<void()> first;
    first = [&] {
        if (++tries == 1) {
            held = true;
            queue.again(first);
            QTimer::singleShot(0, [&held] { held = false; });
            return;
        }
        done << QStringLiteral("a");
    };
    queue.inTurn(first);
    queue.inTurn([&done] { done << QStringLiteral("b"); });
    queue.inTurn([&done] { done << QStringLiteral("c"); });
    held = false;
    QTRY_COMPARE(done.size(), 3);
    QCOMPARE(done, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QCOMPARE(tries, 2);
}

QTEST_GUILESS_MAIN(TestWriteTurn)
#include "tst_writeturn.moc"
