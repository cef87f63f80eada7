#include "../shop/checkoutflow.h"
#include "base/keyedrowmodel.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace CheckoutFlow;

// The pages' lists as list models: a new copy of a list changes only the rows that differ, so
// that a message whose status changes or an order whose step is ticked repaints one delegate, an
// older page of history is inserted above the rows shown, and a conversation that rises to the
// top moves there; a list that shares no row with the one shown (another conversation, the next
// page of orders) replaces it.
class TestKeyedRowModel : public QObject
{
    Q_OBJECT

    // The inbox's messages. "a=1 b c=2": rows named a, b, c with the texts 1, "" and 2; "-=x" is a
    // row without a name.
    static QVariantList messages(const QString &text)
    {
        QVariantList rows;
        for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString key = token.section(QLatin1Char('='), 0, 0);
            QVariantMap row{{QStringLiteral("text"), token.section(QLatin1Char('='), 1)}};
            if (key != QLatin1String("-"))
                row.insert(QStringLiteral("message_id"), key);
            rows.append(row);
        }
        return rows;
    }

    // A page of the shop's orders as the service answers it: numeric ids under "id".
    static QVariantList orders(const QList<QPair<int, QString>> &list)
    {
        QJsonArray array;
        for (const auto &order : list)
            array.append(QJsonObject{{QStringLiteral("id"), order.first}, {QStringLiteral("status"), order.second}});
        return array.toVariantList();
    }

    static QStringList keysOf(const KeyedRowModel &model)
    {
        QStringList keys;
        for (int i = 0; i < model.rowCount(); ++i)
            keys.append(model.index(i).data(KeyedRowModel::KeyRole).toString());
        return keys;
    }

    static QStringList changedKeys(const KeyedRowModel &model, const QSignalSpy &spy)
    {
        QStringList changed;
        for (const QList<QVariant> &args : spy) {
            const QModelIndex first = args.at(0).value<QModelIndex>();
            const QModelIndex last = args.at(1).value<QModelIndex>();
            for (int i = first.row(); i <= last.row(); ++i)
                changed.append(model.index(i).data(KeyedRowModel::KeyRole).toString());
        }
        return changed;
    }

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }

    void changesOnlyWhatDiffers_data()
    {
        QTest::addColumn<QString>("keyField");
        QTest::addColumn<QVariantList>("before");
        QTest::addColumn<QVariantList>("after");
        QTest::addColumn<int>("resets");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("moved");
        QTest::addColumn<QStringList>("repainted");

        const auto inbox = [](const char *name, const QString &before, const QString &after, int resets, int inserted,
                              int removed, int moved, const QStringList &repainted) {
            QTest::newRow(name) << QStringLiteral("message_id") << messages(before) << messages(after) << resets
                                << inserted << removed << moved << repainted;
        };
        inbox("a status changes", "a=sent b=sending c=sent", "a=sent b=sent c=sent", 0, 0, 0, 0, {"b"});
        inbox("the same list again", "a=1 b=2", "a=1 b=2", 0, 0, 0, 0, {});
        inbox("an older page above", "c d", "a b c d", 0, 2, 0, 0, {});
        inbox("a new message below", "a b", "a b c", 0, 1, 0, 0, {});
        inbox("a local row settles", "a b local-1=sending", "a b m3=sent", 0, 1, 1, 0, {});
        inbox("a conversation rises", "a b c=old", "c=new a b", 0, 0, 0, 1, {"c"});
        inbox("a conversation hidden, another changed", "a b c d", "a c=2 d", 0, 0, 1, 0, {"c"});
        inbox("another conversation", "a b", "x y z", 1, 0, 0, 0, {});
        inbox("emptied", "a b", "", 1, 0, 0, 0, {});
        inbox("first rows", "", "a b", 1, 0, 0, 0, {});
        // A row without a name, or with the name of a row before it, is listed anew each time.
        inbox("a row without a name", "a -=x", "a -=x", 0, 1, 1, 0, {});
        inbox("a name twice", "a=1 b", "a=1 a=2 b", 0, 1, 0, 0, {});

        const auto shop = [](const char *name, const QVariantList &before, const QVariantList &after, int resets,
                             int inserted, int moved, const QStringList &repainted) {
            QTest::newRow(name) << QStringLiteral("id") << before << after << resets << inserted << 0 << moved
                                << repainted;
        };
        const QVariantList page = orders({{3, "paid"}, {2, "paid"}, {1, "shipped"}});
        shop("same page, one order moved on", page, orders({{3, "paid"}, {2, "processing"}, {1, "shipped"}}), 0, 0, 0,
             {"2"});
        shop("same page, two orders moved on", page, orders({{3, "processing"}, {2, "paid"}, {1, "completed"}}), 0, 0,
             0, {"3", "1"});
        shop("same page as it was", page, page, 0, 0, 0, {});
        shop("next page", page, orders({{6, "paid"}, {5, "paid"}, {4, "paid"}}), 1, 0, 0, {});
        shop("a new order on top", page, orders({{4, "paid"}, {3, "paid"}, {2, "paid"}, {1, "shipped"}}), 0, 1, 0, {});
        shop("same orders in another order", page, orders({{1, "shipped"}, {2, "paid"}, {3, "paid"}}), 0, 0, 2, {});
        shop("rows without their key", {QVariantMap{{"status", "paid"}}}, {QVariantMap{{"status", "shipped"}}}, 1, 0, 0,
             {});
        shop("first page", {}, page, 1, 0, 0, {});
        shop("emptied by a filter", page, {}, 1, 0, 0, {});
        shop("empty stays empty", {}, {}, 0, 0, 0, {});
    }

    void changesOnlyWhatDiffers()
    {
        QFETCH(QString, keyField);
        QFETCH(QVariantList, before);
        QFETCH(QVariantList, after);
        QFETCH(int, resets);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, moved);
        QFETCH(QStringList, repainted);

        KeyedRowModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setKeyField(keyField);
        model.setRows(before);

        QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
        QSignalSpy insertSpy(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removeSpy(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moveSpy(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changeSpy(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy countSpy(&model, &KeyedRowModel::countChanged);
        const int countBefore = model.count();

        model.setRows(after);

        // Whatever the steps, the list is the one given, in its order, as a delegate reads it.
        QCOMPARE(model.count(), after.size());
        QCOMPARE(model.rowCount(), after.size());
        for (int i = 0; i < after.size(); ++i) {
            QCOMPARE(model.rowAt(i), after.at(i).toMap());
            QCOMPARE(model.index(i).data(KeyedRowModel::RowRole).toMap(), after.at(i).toMap());
        }
        QCOMPARE(countSpy.size(), countBefore == model.count() ? 0 : 1);

        QCOMPARE(resetSpy.size(), resets);
        const auto rowsIn = [](const QSignalSpy &spy) {
            int total = 0;
            for (const QList<QVariant> &args : spy)
                total += args.at(2).toInt() - args.at(1).toInt() + 1;
            return total;
        };
        QCOMPARE(rowsIn(insertSpy), inserted);
        QCOMPARE(rowsIn(removeSpy), removed);
        QCOMPARE(moveSpy.size(), moved);
        QCOMPARE(changedKeys(model, changeSpy), repainted);
    }

    // The roles a delegate takes, the lookups the pages make, a list named by another field, and
    // what a page answer may hold besides rows.
    void rolesAndLookups()
    {
        KeyedRowModel model;
        model.setKeyField(QStringLiteral("message_id"));
        model.setRows(messages("a=1 b=2"));
        const QHash<int, QByteArray> roles = model.roleNames();
        QCOMPARE(roles.value(KeyedRowModel::RowRole), QByteArray("row"));
        QCOMPARE(roles.value(KeyedRowModel::KeyRole), QByteArray("key"));
        QCOMPARE(model.index(1).data(KeyedRowModel::RowRole).toMap().value("text"), QVariant("2"));
        QCOMPARE(model.indexOfKey(QStringLiteral("b")), 1);
        QCOMPARE(model.indexOfKey(QStringLiteral("z")), -1);
        QCOMPARE(model.indexOfKey(QString()), -1);
        QVERIFY(model.rowAt(2).isEmpty());
        QVERIFY(model.rowAt(-1).isEmpty());
        QVERIFY(!model.index(0).data(Qt::DisplayRole).isValid());

        // Named by a field the rows lack, no row matches: the same rows are listed anew.
        QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
        model.setKeyField(QStringLiteral("chat_id"));
        QCOMPARE(resetSpy.size(), 1);
        QCOMPARE(keysOf(model), (QStringList{QString(), QString()}));
        QCOMPARE(model.count(), 2);

        // Numbers name rows as their text does.
        model.setRows({QVariantMap{{"chat_id", 7}}, QVariantMap{{"chat_id", QStringLiteral("u8")}}});
        QCOMPARE(keysOf(model), (QStringList{"7", "u8"}));

        // The receipts' list: named once however often it is named, a value that is not a row
        // kept as a row without fields.
        QSignalSpy keyChanges(&model, &KeyedRowModel::keyFieldChanged);
        model.setKeyField(QStringLiteral("receiptId"));
        model.setKeyField(QStringLiteral("receiptId"));
        QCOMPARE(keyChanges.size(), 1);
        const QJsonObject receipt{{QStringLiteral("receiptId"), 41}, {QStringLiteral("orderId"), 7}};
        model.setRows(QJsonArray{receipt, QStringLiteral("not a row")}.toVariantList());
        QCOMPARE(model.count(), 2);
        QCOMPARE(model.index(0).data(KeyedRowModel::KeyRole).toInt(), 41);
        QCOMPARE(model.rowAt(0), receipt.toVariantMap());
        QCOMPARE(model.rowAt(1), QVariantMap());
        QCOMPARE(model.rowAt(2), QVariantMap());
        QCOMPARE(model.rowAt(-1), QVariantMap());

        QSignalSpy counts(&model, &KeyedRowModel::countChanged);
        model.clear();
        QCOMPARE(model.count(), 0);
        QCOMPARE(counts.size(), 1);
    }

    // The operator ticks a step of one order among several on the shop's orders page: the
    // reload of the same page changes that order's row only.
    void ordersPageAfterAStep()
    {
        ShopFixture shop;
        QList<qint64> placed;
        for (int i = 0; i < 3; ++i) {
            const qint64 product = shop.addSellable(QStringLiteral("CUP%1").arg(i), 5);
            placed.append(paidOrder(shop, QStringLiteral("u0buyer%1").arg(i), {{product, 1}}));
            QVERIFY(placed.last() > 0);
            QVERIFY(shop->updateOrderFulfillment(int(placed.last()), "processing")["ok"].toBool());
        }
        KeyedRowModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setKeyField(QStringLiteral("id"));
        const QJsonObject first = shop->ordersPage(QString(), 0, 0, 50);
        QVERIFY(first["ok"].toBool());
        model.setRows(first["items"].toArray().toVariantList());
        QCOMPARE(model.count(), 3);

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(shop->setOrderFulfillmentStep(int(placed[1]), "received", true)["ok"].toBool());
        model.setRows(shop->ordersPage(QString(), 0, 0, 50)["items"].toArray().toVariantList());

        QCOMPARE(resets.size(), 0);
        QCOMPARE(changedKeys(model, changes), QStringList{QString::number(placed[1])});
    }
};

QTEST_GUILESS_MAIN(TestKeyedRowModel)
#include "tst_keyedrowmodel.moc"
