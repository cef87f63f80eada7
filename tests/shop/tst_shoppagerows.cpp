/*
 * Checks how PageRowsModel takes over a freshly loaded page: it keeps its rows and reports only
 * the changed ones when the same keys come in the same order, and resets otherwise. The first
 * tests feed it small hand-made arrays and watch its signals through spies. The last one loads
 * real order pages from the shop, changes one order in between and expects a single row to be
 * reported.
 */
#include "checkoutflow.h"
#include "shop/pagerowsmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace CheckoutFlow;

namespace {

// Two fields are enough: the id is the key that identifies a row, and the status is the content
// that may change under the same key.
QJsonObject order(int id, const QString &status)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("status"), status}};
}

QJsonArray rows(std::initializer_list<QJsonObject> list)
{
    QJsonArray array;
    for (const QJsonObject &row : list)
        array.append(row);
    return array;
}

// One dataChanged signal may cover a range of rows, so each range is spread out into single row
// numbers. The test then does not depend on whether neighbouring rows are reported together or one
// by one.
QList<int> changedRows(const QSignalSpy &spy)
{
    QList<int> changed;
    for (const QList<QVariant> &signal : spy) {
        const QModelIndex first = signal.at(0).toModelIndex();
        const QModelIndex last = signal.at(1).toModelIndex();
        for (int row = first.row(); row <= last.row(); ++row)
            changed.append(row);
    }
    return changed;
}

} // namespace

class TestShopPageRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }

    void reload_data();
    void reload();
    void rowsAndKeys();
    void ordersPageAfterAStep();
};

// A reset is expected whenever the list of keys differs in length, content or order. With equal
// keys only the rows whose content differs are listed, such as 0 and 2 when the first and last
// order moved on.
void TestShopPageRows::reload_data()
{
    QTest::addColumn<QJsonArray>("before");
    QTest::addColumn<QJsonArray>("after");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QList<int>>("changed");

    const QJsonArray page = rows({order(3, "paid"), order(2, "paid"), order(1, "shipped")});
    QTest::newRow("same page, one order moved on")
        << page << rows({order(3, "paid"), order(2, "processing"), order(1, "shipped")}) << false << QList<int>{1};
    QTest::newRow("same page, two orders moved on")
        << page << rows({order(3, "processing"), order(2, "paid"), order(1, "completed")}) << false << QList<int>{0, 2};
    QTest::newRow("same page as it was") << page << page << false << QList<int>{};
    QTest::newRow("next page") << page << rows({order(6, "paid"), order(5, "paid"), order(4, "paid")}) << true
                               << QList<int>{};
    QTest::newRow("a new order on top") << page
                                        << rows({order(4, "paid"), order(3, "paid"), order(2, "paid"),
                                                 order(1, "shipped")})
                                        << true << QList<int>{};
    QTest::newRow("same orders in another order")
        << page << rows({order(1, "shipped"), order(2, "paid"), order(3, "paid")}) << true << QList<int>{};
    // Without a key the model cannot tell whether both rows are the same order, so it has to reset
    // even though the number of rows is equal.
    QTest::newRow("rows without their key") << rows({QJsonObject{{"status", "paid"}}})
                                            << rows({QJsonObject{{"status", "shipped"}}}) << true << QList<int>{};
    QTest::newRow("first page") << QJsonArray() << page << true << QList<int>{};
    QTest::newRow("emptied by a filter") << page << QJsonArray() << true << QList<int>{};
    // Going from empty to empty is no change at all, so even the reset is left out.
    QTest::newRow("empty stays empty") << QJsonArray() << QJsonArray() << false << QList<int>{};
}

void TestShopPageRows::reload()
{
    QFETCH(QJsonArray, before);
    QFETCH(QJsonArray, after);
    QFETCH(bool, reset);
    QFETCH(QList<int>, changed);

    Shop::PageRowsModel model;
    // The tester listens to the model and checks its signals and indexes for consistency during
    // every change, in addition to the comparisons below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The first page is loaded before the spies are connected, so they count only what the second
    // call causes.
    model.setRows(before);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy counts(&model, &Shop::PageRowsModel::countChanged);

    model.setRows(after);

    QCOMPARE(resets.size(), reset ? 1 : 0);
    QCOMPARE(changedRows(changes), changed);
    // The count is announced only when it really differs. Moving to the next page of three rows
    // resets the model but sends no countChanged.
    QCOMPARE(counts.size(), before.size() != after.size() ? 1 : 0);
    QCOMPARE(model.rowCount(), after.size());
    for (int i = 0; i < after.size(); ++i)
        QCOMPARE(model.data(model.index(i), Shop::PageRowsModel::RowRole).toJsonObject(), after[i].toObject());
}

void TestShopPageRows::rowsAndKeys()
{
    Shop::PageRowsModel model;
    QSignalSpy keyChanges(&model, &Shop::PageRowsModel::keyFieldChanged);
    model.setKeyField(QStringLiteral("receiptId"));
    // Setting the same key field again must stay silent, hence one signal for two calls.
    model.setKeyField(QStringLiteral("receiptId"));
    QCOMPARE(keyChanges.size(), 1);

    const QJsonObject receipt{{QStringLiteral("receiptId"), 41}, {QStringLiteral("orderId"), 7}};
    // An entry that is not an object still takes up a row, which keeps row numbers equal to array
    // positions, but it reads as an empty object.
    model.setRows(QJsonArray{receipt, QStringLiteral("not a row")});
    QCOMPARE(model.count(), 2);
    QCOMPARE(model.roleNames().value(Shop::PageRowsModel::RowRole), QByteArray("row"));
    QCOMPARE(model.roleNames().value(Shop::PageRowsModel::KeyRole), QByteArray("rowKey"));
    QCOMPARE(model.data(model.index(0), Shop::PageRowsModel::KeyRole).toInt(), 41);
    QCOMPARE(model.rowAt(0), receipt);
    QCOMPARE(model.rowAt(1), QJsonObject());
    // Rows outside the range, above or below, give an empty object, so a caller may ask with an
    // index that is no longer valid.
    QCOMPARE(model.rowAt(2), QJsonObject());
    QCOMPARE(model.rowAt(-1), QJsonObject());
    QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());

    model.clear();
    QCOMPARE(model.count(), 0);
}

// The operator ticks a step of one order among several: the reload of the same page changes
// that order's row only.
void TestShopPageRows::ordersPageAfterAStep()
{
    ShopFixture shop;
    QList<qint64> orders;
    for (int i = 0; i < 3; ++i) {
        const qint64 product = shop.addSellable(QStringLiteral("CUP%1").arg(i), 5);
        orders.append(paidOrder(shop, QStringLiteral("u0buyer%1").arg(i), {{product, 1}}));
        QVERIFY(orders.last() > 0);
        // The orders are all moved to the same state before the first load, so the only difference
        // between the two loads is the step ticked below.
        QVERIFY(shop->updateOrderFulfillment(int(orders.last()), "processing")["ok"].toBool());
    }
    Shop::PageRowsModel model;
    const QJsonObject first = shop->ordersPage(QString(), 0, 0, 50);
    QVERIFY(first["ok"].toBool());
    model.setRows(first["items"].toArray());
    QCOMPARE(model.count(), 3);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(shop->setOrderFulfillmentStep(int(orders[1]), "received", true)["ok"].toBool());
    // The arguments are the same as for the first load, so the same three orders come back and the
    // model can match them by key.
    model.setRows(shop->ordersPage(QString(), 0, 0, 50)["items"].toArray());

    QCOMPARE(resets.size(), 0);
    const QList<int> changed = changedRows(changes);
    QCOMPARE(changed.size(), 1);
    // The row number is taken from the signal because the page's sort order is not assumed here.
    // No key field was set, so this also relies on the model using "id" by default.
    QCOMPARE(model.data(model.index(changed.first()), Shop::PageRowsModel::KeyRole).toLongLong(), orders[1]);
}

QTEST_GUILESS_MAIN(TestShopPageRows)
#include "tst_shoppagerows.moc"
