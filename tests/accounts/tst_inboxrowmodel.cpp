#include "accounts/inboxrowmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

// The inbox's lists as list models: a new copy of a list changes only the rows that differ, so
// that a message whose status changes repaints one delegate, an older page of history is
// inserted above the rows shown, and a conversation that rises to the top moves there; a list
// that shares no row with the one shown replaces it.
class TestInboxRowModel : public QObject
{
    Q_OBJECT

    // "a=1 b c=2": rows named a, b, c with the texts 1, "" and 2; "-=x" is a row without a name.
    static QVariantList rowsFrom(const QString &text)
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

    static QStringList keysOf(const InboxRowModel &model)
    {
        QStringList keys;
        for (int i = 0; i < model.rowCount(); ++i)
            keys.append(model.index(i).data(InboxRowModel::KeyRole).toString());
        return keys;
    }

private slots:
    void changesOnlyWhatDiffers_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("resets");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("moved");
        QTest::addColumn<QStringList>("repainted");

        QTest::newRow("a status changes") << "a=sent b=sending c=sent"
                                          << "a=sent b=sent c=sent" << 0 << 0 << 0 << 0 << QStringList{"b"};
        QTest::newRow("the same list again") << "a=1 b=2"
                                             << "a=1 b=2" << 0 << 0 << 0 << 0 << QStringList{};
        QTest::newRow("an older page above") << "c d"
                                             << "a b c d" << 0 << 2 << 0 << 0 << QStringList{};
        QTest::newRow("a new message below") << "a b"
                                             << "a b c" << 0 << 1 << 0 << 0 << QStringList{};
        QTest::newRow("a local row settles") << "a b local-1=sending"
                                             << "a b m3=sent" << 0 << 1 << 1 << 0 << QStringList{};
        QTest::newRow("a conversation rises") << "a b c=old"
                                              << "c=new a b" << 0 << 0 << 0 << 1 << QStringList{"c"};
        QTest::newRow("a conversation hidden, another changed") << "a b c d"
                                                                << "a c=2 d" << 0 << 0 << 1 << 0 << QStringList{"c"};
        QTest::newRow("another conversation") << "a b"
                                              << "x y z" << 1 << 0 << 0 << 0 << QStringList{};
        QTest::newRow("emptied") << "a b"
                                 << "" << 1 << 0 << 0 << 0 << QStringList{};
        QTest::newRow("first rows") << ""
                                    << "a b" << 1 << 0 << 0 << 0 << QStringList{};
        // A row without a name, or with the name of a row before it, is listed anew each time.
        QTest::newRow("a row without a name") << "a -=x"
                                              << "a -=x" << 0 << 1 << 1 << 0 << QStringList{};
        QTest::newRow("a name twice") << "a=1 b"
                                      << "a=1 a=2 b" << 0 << 1 << 0 << 0 << QStringList{};
    }

    void changesOnlyWhatDiffers()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, resets);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, moved);
        QFETCH(QStringList, repainted);

        InboxRowModel model;
        model.setKeyField(QStringLiteral("message_id"));
        model.setRows(rowsFrom(before));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
        QSignalSpy insertSpy(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removeSpy(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moveSpy(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changeSpy(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy countSpy(&model, &InboxRowModel::countChanged);
        const int countBefore = model.count();

        const QVariantList rows = rowsFrom(after);
        model.setRows(rows);

        // Whatever the steps, the list is the one given, in its order.
        QCOMPARE(model.count(), rows.size());
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(model.rowAt(i), rows.at(i).toMap());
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
        QStringList changed;
        for (const QList<QVariant> &args : changeSpy) {
            const QModelIndex first = args.at(0).value<QModelIndex>();
            const QModelIndex last = args.at(1).value<QModelIndex>();
            for (int i = first.row(); i <= last.row(); ++i)
                changed.append(model.index(i).data(InboxRowModel::KeyRole).toString());
        }
        QCOMPARE(changed, repainted);
    }

    // The roles a delegate takes, the lookups the page makes, and a list named by another field.
    void rolesAndLookups()
    {
        InboxRowModel model;
        model.setKeyField(QStringLiteral("message_id"));
        model.setRows(rowsFrom("a=1 b=2"));
        const QHash<int, QByteArray> roles = model.roleNames();
        QCOMPARE(roles.value(InboxRowModel::RowRole), QByteArray("row"));
        QCOMPARE(roles.value(InboxRowModel::KeyRole), QByteArray("key"));
        QCOMPARE(model.index(1).data(InboxRowModel::RowRole).toMap().value("text"), QVariant("2"));
        QCOMPARE(model.indexOfKey(QStringLiteral("b")), 1);
        QCOMPARE(model.indexOfKey(QStringLiteral("z")), -1);
        QCOMPARE(model.indexOfKey(QString()), -1);
        QVERIFY(model.rowAt(2).isEmpty());
        QVERIFY(model.rowAt(-1).isEmpty());

        // Named by a field the rows lack, no row matches: the same rows are listed anew.
        QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
        model.setKeyField(QStringLiteral("chat_id"));
        QCOMPARE(resetSpy.size(), 1);
        QCOMPARE(keysOf(model), (QStringList{QString(), QString()}));
        QCOMPARE(model.count(), 2);

        // Numbers name rows as their text does.
        model.setRows({QVariantMap{{"chat_id", 7}}, QVariantMap{{"chat_id", QStringLiteral("u8")}}});
        QCOMPARE(keysOf(model), (QStringList{"7", "u8"}));
    }
};

QTEST_GUILESS_MAIN(TestInboxRowModel)
#include "tst_inboxrowmodel.moc"
