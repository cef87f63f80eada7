// RiriroVez as the window's documents use it: created in QML, called with script objects and
// arrays, answering through its signals.
#include "botapi/ririrovez.h"
#include "support/botapi/fakebotapiserver.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <memory>

// Creates a RiriroVez in a real QML engine and lets the document itself make three calls on
// completion. Their script objects and arrays must reach the fake server as the matching JSON, and
// the answers must come back through signal handlers into properties that the test reads.
class TestRiriroVezQml : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests; the import of Korvane in the document fails unless the type is
    // registered first.
    void initTestCase() { qmlRegisterType<RiriroVez>("Korvane", 1, 0, "RiriroVez"); }

    void createdAndCalledFromQml()
    {
        FakeBotApiServer server;
        QVERIFY(server.start());
        server.installBaseUrlOverride();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQml
import Korvane 1.0
RiriroVez {
    property string answered: ""
    property string chatTitle: ""
    botToken: "qml-token"
    onApiResponse: function(method, success, data, raw, error) {
        answered += method + ":" + success + ";"
    }
    onChatInfoReceived: function(success, chat, error) { chatTitle = chat.title }
    Component.onCompleted: {
        callApi("getChat", { chat_id: "g1", nested: { n: 5 } })
        sendPoll("g1", "q", ["a", "b"])
        setCommands([{ command: "start", description: "go" }])
    }
}
)",
                          QUrl());
        // Declared after the engine, so the object is destroyed before it.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("botToken").toString(), QStringLiteral("qml-token"));
        // The handler ends each entry with a semicolon, so three of them mean three answers, in
        // whatever order they came.
        QTRY_COMPARE(object->property("answered").toString().count(QLatin1Char(';')), 3);
        QCOMPARE(object->property("chatTitle").toString(), QStringLiteral("Fake group"));
        QCOMPARE(server.lastRequest(QStringLiteral("getChat")).json,
                 QJsonObject({{"chat_id", "g1"}, {"nested", QJsonObject{{"n", 5}}}}));
        QCOMPARE(server.lastRequest(QStringLiteral("sendPoll")).json.value(QStringLiteral("options")),
                 QJsonValue(QJsonArray{"a", "b"}));
        // The list given to setCommands travels under the name bot_commands.
        QCOMPARE(server.lastRequest(QStringLiteral("setCommands")).json.value(QStringLiteral("bot_commands")),
                 QJsonValue(QJsonArray{QJsonObject{{"command", "start"}, {"description", "go"}}}));
        QCOMPARE(server.lastRequest().token, QStringLiteral("qml-token"));
    }
};

QTEST_GUILESS_MAIN(TestRiriroVezQml)
#include "tst_ririrovezqml.moc"
