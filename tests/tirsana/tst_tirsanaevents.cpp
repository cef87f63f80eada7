/*
 * Checks how an Event made from JSON is searched, converted and printed back. The lookups take a
 * list of key names and descend into nested objects and lists, and the tables fix which match wins
 * when there are several. Later slots check that a nested event shares its data with the outer one
 * and that the named accessors follow stricter rules than the plain lookups.
 */
#include "tirsana/events/event.h"

#include <QJsonDocument>
#include <QtTest>

using namespace tirsana::events;

namespace {
// Text that is not a JSON object gives an empty event without complaint, so a typo in a literal
// shows as missing values.
Event parse(const char *json)
{
    return Event::fromJson(QJsonDocument::fromJson(json).object());
}
} // namespace

class TestTirsanaEvents : public QObject
{
    Q_OBJECT
private slots:
    void findText_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("text");
        // Key a comes first in the list but is found one level down; b is on the object itself and
        // wins, so all keys are tried on a level before going deeper.
        QTest::newRow("own key wins over nested") << R"({"b": 1, "x": {"a": 2}})" << QStringList{"a", "b"} << "1";
        // A null under an own key ends the search with empty text, while a null inside a nested
        // object, as in the row "nested null skips on", lets it go on to the next member.
        QTest::newRow("null ends the object") << R"({"a": null, "x": {"a": "y"}})" << QStringList{"a"} << "";
        QTest::newRow("first list element")
            << R"({"list": [{"z": 1}, {"a": "first"}, {"a": "second"}]})" << QStringList{"a"} << "first";
        QTest::newRow("nested null skips on") << R"({"p": {"a": null}, "q": {"a": "y"}})" << QStringList{"a"} << "y";
        QTest::newRow("fraction") << R"({"v": 0.1})" << QStringList{"v"} << "0.1";
        QTest::newRow("whole number") << R"({"v": 2.0})" << QStringList{"v"} << "2";
        // 1e21 does not fit a qint64, whose limit is near 9.2e18, and must still print without an
        // exponent.
        QTest::newRow("big whole number") << R"({"v": 1e21})" << QStringList{"v"} << "1000000000000000000000";
        QTest::newRow("true") << R"({"v": true})" << QStringList{"v"} << "";
        QTest::newRow("missing") << R"({"v": 1})" << QStringList{"w"} << "";
    }
    void findText()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, keys);
        QFETCH(QString, text);
        QCOMPARE(parse(json.toUtf8().constData()).anyStr(keys), text);
    }

    void toInt_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("value");
        QTest::newRow("text") << R"({"v": "42"})" << qint64(42);
        QTest::newRow("signed text") << R"({"v": "-7"})" << qint64(-7);
        // Text has to be a whole number to count, whereas real numbers lose their fraction towards
        // zero: 4.9 gives 4 and -4.9 gives -4, where rounding down would give -5.
        QTest::newRow("fraction text") << R"({"v": "4.2"})" << qint64(0);
        QTest::newRow("leading blank") << R"({"v": " 42"})" << qint64(0);
        QTest::newRow("4.9") << R"({"v": 4.9})" << qint64(4);
        QTest::newRow("-4.9") << R"({"v": -4.9})" << qint64(-4);
        QTest::newRow("object") << R"({"v": {"w": 1}})" << qint64(0);
    }
    void toInt()
    {
        QFETCH(QString, json);
        QFETCH(qint64, value);
        QCOMPARE(parse(json.toUtf8().constData()).toInt({"v"}), value);
    }

    void nestedEventsShareData()
    {
        Event e = parse(R"({"m": {"k": 1}})");
        auto inner = e.eventOf({"m"});
        QVERIFY(inner);
        QCOMPARE(inner->raw(), e.map({"m"}));
        // Written through the inner event and read through the outer one; a copy would leave the
        // outer unchanged.
        inner->set("added", QStringLiteral("yes"));
        QCOMPARE(e.anyStr({"added"}), QStringLiteral("yes"));
    }

    void listsAreWrapped()
    {
        Event e = parse(R"({"m": [{"k": 1}, [{"k": 2}]]})");
        const Value found = e.find({"m"});
        const List *list = found.list();
        QVERIFY(list);
        QCOMPARE(list->size(), size_t(2));
        QVERIFY((*list)[0].event());
        const List *second = (*list)[1].list();
        QVERIFY(second && (*second)[0].event());
        QCOMPARE((*(*second)[0].event())->toInt({"k"}), qint64(2));
    }

    void namedAccessors()
    {
        // messageId takes text only; the same number is turned into text by anyStr.
        QCOMPARE(parse(R"({"message_id": 123})").messageId(), QString());
        QCOMPARE(parse(R"({"message_id": 123})").anyStr({"message_id"}), QStringLiteral("123"));
        QCOMPARE(parse(R"({"object_guid": "o", "group_guid": "g"})").objectGuid(), QStringLiteral("g"));
        QCOMPARE(parse(R"({"text": "loose", "x": {"y": 1}})").text(), QString());
        Event msg = parse(R"({"update": {"message": {"text": "سلام", "author_object_guid": "u0a"}}})");
        QCOMPARE(msg.text(), QStringLiteral("سلام"));
        QCOMPARE(msg.authorGuid(), QStringLiteral("u0a"));
        QCOMPARE(parse(R"({"author_type": "User"})").type(), QStringLiteral("User"));
    }

    void jsonForms()
    {
        QCOMPARE(Event().toString(), QStringLiteral("{}"));
        Event e = parse(R"({"a": [1, {"b": "x"}]})");
        QCOMPARE(e.json(QStringLiteral("\t")),
                 QStringLiteral("{\n\t\"a\": [\n\t\t1,\n\t\t{\n\t\t\t\"b\": \"x\"\n\t\t}\n\t]\n}"));
        const auto [value, present] = e.get("a");
        QVERIFY(present && value.list());
        QVERIFY(!e.get("zz").second);
    }
};

QTEST_GUILESS_MAIN(TestTirsanaEvents)
#include "tst_tirsanaevents.moc"
