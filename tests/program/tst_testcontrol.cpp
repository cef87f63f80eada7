// The program's test control channel: made only when its variable names a socket in a private
// folder of the user's, the socket the owner's alone, and its requests act as a person would:
// a click reaches only what is shown, enabled and not covered, and counts only when the control
// itself took the press; views scroll only with the wheel.
#include "program/testcontrol.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtTest>

namespace {

// Sets the variable for the lifetime of the object.
struct ControlVariable
{
    explicit ControlVariable(const QByteArray &value, bool set = true)
    {
        if (set)
            qputenv(TestControl::kVariable, value);
        else
            qunsetenv(TestControl::kVariable);
    }
    ~ControlVariable() { qunsetenv(TestControl::kVariable); }
};

// A channel on a socket in a fresh private folder.
struct Channel
{
    TestEnvironment env;
    QString socketPath = env.root() + QStringLiteral("/control.sock");
    ControlVariable variable{socketPath.toUtf8()};
    std::unique_ptr<TestControl> control = TestControl::fromEnvironment();
};

// A window of the given QML on a channel, and a client connected to it; ready() tells whether
// every step worked.
struct ChannelWindow
{
    Channel channel;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QLocalSocket socket;

    explicit ChannelWindow(const QByteArray &qml)
    {
        if (!channel.control)
            return;
        engine.loadData(qml);
        if (engine.rootObjects().size() != 1)
            return;
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        if (!window || !QTest::qWaitForWindowExposed(window)) {
            window = nullptr;
            return;
        }
        channel.control->attach(&engine, window);
        socket.connectToServer(channel.socketPath);
        socket.waitForConnected(5000);
    }
    bool ready() const { return window && socket.state() == QLocalSocket::ConnectedState; }
};

// Requests sent together, so that the window handles them one after the other with nothing
// between them (no frame, no layout), and their answer lines.
QList<QJsonObject> requests(QLocalSocket &socket, const QList<QJsonObject> &messages)
{
    for (const QJsonObject &message : messages)
        socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    QList<QJsonObject> answers;
    QElapsedTimer clock;
    clock.start();
    QByteArray line;
    while (answers.size() < messages.size() && clock.elapsed() < 20000) {
        if (!socket.bytesAvailable())
            QTest::qWait(5);
        line += socket.readLine();
        if (line.endsWith('\n')) {
            answers.append(QJsonDocument::fromJson(line).object());
            line.clear();
        }
    }
    while (answers.size() < messages.size())
        answers.append(QJsonObject());
    return answers;
}

// One request and its answer line.
QJsonObject request(QLocalSocket &socket, const QJsonObject &message)
{
    return requests(socket, {message}).first();
}

const char *const kWindow = R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 400; height: 300; visible: true
    property int presses: 0
    Button { objectName: "shown"; x: 10; y: 10; width: 100; height: 40; text: "shown"; onClicked: presses++ }
    Button { objectName: "hidden"; x: 10; y: 60; width: 100; height: 40; visible: false; onClicked: presses++ }
    Button { objectName: "disabled"; x: 10; y: 110; width: 100; height: 40; enabled: false; onClicked: presses++ }
    Button { objectName: "covered"; x: 200; y: 10; width: 100; height: 40; onClicked: presses++ }
    MouseArea { objectName: "cover"; x: 190; y: 0; width: 130; height: 60 }
    Button { objectName: "outside"; x: 500; y: 10; width: 100; height: 40; onClicked: presses++ }
    TextField { objectName: "field"; x: 10; y: 160; width: 200; height: 40 }
    // Notices over buttons, as the window's toasts are: one shown, one still fading in.
    Button { objectName: "underNotice"; x: 10; y: 220; width: 100; height: 40; onClicked: presses++ }
    Rectangle { x: 0; y: 210; width: 150; height: 60; z: 9999; MouseArea { anchors.fill: parent } }
    Button { objectName: "underFadingNotice"; x: 200; y: 220; width: 100; height: 40; onClicked: presses++ }
    Rectangle { x: 190; y: 210; width: 150; height: 60; z: 9999; opacity: 0.5; MouseArea { anchors.fill: parent } }
}
)";

// A row that opens its menu with the right button only, as the inbox's messages do, beside a
// button that takes the left one.
const char *const kButtonsWindow = R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 400; height: 200; visible: true
    property string chosen: ""
    Rectangle {
        objectName: "menuRow"; x: 10; y: 10; width: 200; height: 40
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.RightButton; onClicked: chosen = "menu" }
    }
    Button { objectName: "plain"; x: 10; y: 80; width: 100; height: 40; onClicked: chosen = "plain" }
}
)";

// A modal dialog above the page, as the program's dialogs stand (z 10000), with a drop-down
// list whose popup stands at the default z (behind the dialog) and one raised above it.
const char *const kDialogWindow = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 500; height: 500; visible: true
    property int presses: 0
    Button { objectName: "behind"; x: 200; y: 200; width: 100; height: 40; onClicked: presses++ }
    Dialog {
        objectName: "dialog"; modal: true; z: 10000; x: 50; y: 50; width: 400; height: 400
        closePolicy: Popup.NoAutoClose
        Column {
            ComboBox { objectName: "lowList"; width: 200; model: ["یک", "دو", "سه"] }
            ComboBox { objectName: "raisedList"; width: 200; model: ["یک", "دو", "سه"]; popup.z: 10001 }
        }
    }
}
)";

// A page longer than its window, with a drop-down list where the pointer would first rest,
// and a list that does not scroll with the wheel.
const char *const kLongPage = R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 300; height: 300; visible: true
    property int presses: 0
    Flickable {
        objectName: "page"; anchors.fill: parent; contentHeight: 2000
        ComboBox { objectName: "list"; y: 130; width: 300; height: 40; model: ["یک", "دو", "سه"] }
        Button { objectName: "far"; y: 1800; width: 100; height: 40; onClicked: presses++ }
    }
}
)";
const char *const kStuckPage = R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 300; height: 300; visible: true
    Flickable {
        anchors.fill: parent; contentHeight: 2000; interactive: false
        Button { objectName: "far"; y: 1800; width: 100; height: 40 }
    }
}
)";

// A long page behind a modal popup (the page's dialogs are modal), which fades out for a minute
// once closed, with its shade or without one, in a window of the given type.
const char *const kPageUnderPopup = R"(
import QtQuick
import QtQuick.Controls
%1 {
    width: 300; height: 300; visible: true
    property alias dimmed: popup.dim
    property int presses: 0
    Flickable {
        objectName: "page"; anchors.fill: parent; contentHeight: 2000
        Button { objectName: "near"; y: 10; width: 100; height: 40; onClicked: presses++ }
        Button { objectName: "far"; y: 1800; width: 100; height: 40 }
    }
    Popup {
        id: popup
        objectName: "popup"; modal: true; x: 200; y: 200; width: 80; height: 80
        closePolicy: Popup.NoAutoClose
        enter: null
        exit: Transition { NumberAnimation { property: "opacity"; to: 0; duration: 60000 } }
    }
}
)";

// A list of conversations filled from an array that the window replaces as news arrives, as the
// inbox's list is, scrolled down a little.
const char *const kRefilledList = R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 300; height: 400; visible: true
    property string chosen: ""
    property var rows: ["a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"]
    ListView {
        objectName: "list"
        anchors.fill: parent
        clip: true
        spacing: 4
        model: rows
        Component.onCompleted: contentY = 100
        delegate: Rectangle {
            required property var modelData
            objectName: "row_" + modelData
            width: ListView.view.width
            height: 68
            MouseArea { anchors.fill: parent; onClicked: chosen = parent.modelData }
        }
    }
}
)";

// A list whose added rows slide to their places from the top for a minute, over the others.
const char *const kSlidingList = R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 300; height: 400; visible: true
    property string chosen: ""
    function addRow() { rows.insert(3, {name: "new"}) }
    ListView {
        objectName: "list"
        anchors.fill: parent
        spacing: 4
        model: ListModel {
            id: rows
            ListElement { name: "a" }
            ListElement { name: "b" }
            ListElement { name: "c" }
            ListElement { name: "d" }
        }
        add: Transition { NumberAnimation { property: "y"; from: 0; duration: 60000 } }
        delegate: Rectangle {
            required property string name
            objectName: "row_" + name
            width: ListView.view.width
            height: 68
            MouseArea { anchors.fill: parent; onClicked: chosen = parent.name }
        }
    }
}
)";

// The permissions of a file mode such as 0750.
QFile::Permissions permissionsOf(int mode)
{
    const int owner = (mode >> 6) & 7, group = (mode >> 3) & 7, other = mode & 7;
    return QFile::Permissions::fromInt((owner << 12) | (owner << 8) | (group << 4) | other);
}

} // namespace

class TestTestControl : public QObject
{
    Q_OBJECT

private slots:
    void channelOnlyInAPrivateFolder_data();
    void channelOnlyInAPrivateFolder();
    void requestsActAsAPersonWould_data();
    void requestsActAsAPersonWould();
    void pressesTheButtonAsked_data();
    void pressesTheButtonAsked();
    void pressesReachOnlyWhatIsOnTop();
    void wheelBringsTheItemIntoSight();
    void waitsForAModalPopupToGo_data();
    void waitsForAModalPopupToGo();
    void clickReachesTheRowOfAListFilledAgain_data();
    void clickReachesTheRowOfAListFilledAgain();
    void clickWaitsForRowsSlidingOverEachOther();
    void oneClientAtATime();
    void grabAtRestWaitsForTransitions();
    void loadingCountsALoaderHiddenUntilWhole();
    void operatorsProgramHasNoChannel();
};

void TestTestControl::channelOnlyInAPrivateFolder_data()
{
    QTest::addColumn<QString>("path"); // below the test's folder; %1 is the folder
    QTest::addColumn<bool>("set");
    QTest::addColumn<int>("folderMode"); // the socket folder's permission bits, 0 to leave them
    QTest::addColumn<bool>("channel");

    QTest::newRow("variable unset") << "%1/private/control.sock" << false << 0700 << false;
    QTest::newRow("variable empty") << "" << true << 0700 << false;
    QTest::newRow("relative path") << "private/control.sock" << true << 0700 << false;
    QTest::newRow("folder missing") << "%1/missing/control.sock" << true << 0 << false;
    QTest::newRow("something at the path") << "%1/private/taken" << true << 0700 << false;
    QTest::newRow("group may write to the folder") << "%1/private/control.sock" << true << 0770 << false;
    QTest::newRow("others may write to the folder") << "%1/private/control.sock" << true << 0703 << false;
    QTest::newRow("private folder") << "%1/private/control.sock" << true << 0700 << true;
    QTest::newRow("readable by others, writable only by the owner")
        << "%1/private/control.sock" << true << 0755 << true;
}

void TestTestControl::channelOnlyInAPrivateFolder()
{
    QFETCH(QString, path);
    QFETCH(bool, set);
    QFETCH(int, folderMode);
    QFETCH(bool, channel);
    TestEnvironment env;
    const QString folder = env.root() + QStringLiteral("/private");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(env.writeFile(QStringLiteral("private/taken"), "x").size() > 0);
    if (folderMode)
        QVERIFY(QFile::setPermissions(folder, permissionsOf(folderMode)));
    const QString socketPath = path.contains(QLatin1String("%1")) ? path.arg(env.root()) : path;
    ControlVariable variable(socketPath.toUtf8(), set);
    const std::unique_ptr<TestControl> control = TestControl::fromEnvironment();
    QCOMPARE(bool(control), channel);
    const QString expected = folder + QStringLiteral("/control.sock");
    QCOMPARE(QFile::exists(expected), channel);
    if (channel) {
        // The socket is the owner's alone.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFile::permissions(expected) & others, QFile::Permissions());
    }
}

void TestTestControl::pressesTheButtonAsked_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("button"); // empty: the request names none
    QTest::addColumn<QString>("pressed");

    QTest::newRow("right button on the menu row") << "menuRow"
                                                  << "right"
                                                  << "menu";
    QTest::newRow("left button on the menu row") << "menuRow"
                                                 << ""
                                                 << "";
    QTest::newRow("right button on a plain button") << "plain"
                                                    << "right"
                                                    << "";
    QTest::newRow("left button on a plain button") << "plain"
                                                   << ""
                                                   << "plain";
}

void TestTestControl::pressesTheButtonAsked()
{
    QFETCH(QString, item);
    QFETCH(QString, button);
    QFETCH(QString, pressed);
    ChannelWindow shown(kButtonsWindow);
    QVERIFY(shown.ready());
    QJsonObject click{{"id", 1}, {"op", "click"}, {"item", QStringLiteral("return control.find(\"%1\")").arg(item)}};
    if (!button.isEmpty())
        click.insert(QStringLiteral("button"), button);
    const QJsonObject answer = request(shown.socket, click);
    // A press the control did not take is refused, never counted.
    QVERIFY2(answer.value("ok").toBool() == !pressed.isEmpty(), qPrintable(answer.value("error").toString()));
    QTRY_COMPARE(shown.window->property("chosen").toString(), pressed);
}

void TestTestControl::requestsActAsAPersonWould_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("clicked");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("shown") << "shown" << true << "";
    QTest::newRow("hidden") << "hidden" << false << "the item is hidden";
    QTest::newRow("disabled") << "disabled" << false << "the item is disabled";
    QTest::newRow("covered") << "covered" << false << "covered";
    QTest::newRow("outside the window") << "outside" << false << "outside the window";
    QTest::newRow("under a notice") << "underNotice" << false << "is covered by";
    QTest::newRow("under a notice still fading in") << "underFadingNotice" << false << "is covered for now by";
    QTest::newRow("no such item") << "nothing" << false << "the script named no item";
}

void TestTestControl::requestsActAsAPersonWould()
{
    QFETCH(QString, item);
    QFETCH(bool, clicked);
    QFETCH(QString, refusal);
    ChannelWindow shown(kWindow);
    QVERIFY(shown.ready());
    QLocalSocket &socket = shown.socket;
    QJsonObject answer = request(
        socket, {{"id", 1}, {"op", "click"}, {"item", QStringLiteral("return control.find(\"%1\")").arg(item)}});
    QCOMPARE(answer.value("id").toInt(), 1);
    QCOMPARE(answer.value("ok").toBool(), clicked);
    QVERIFY2(answer.value("error").toString().contains(refusal), qPrintable(answer.value("error").toString()));
    QTRY_COMPARE(shown.window->property("presses").toInt(), clicked ? 1 : 0);

    // Typing goes key by key into the field, replacing what it held.
    answer = request(socket, {{"id", 2}, {"op", "type"}, {"item", "return control.find(\"field\")"}, {"text", "سلام"}});
    QVERIFY(answer.value("ok").toBool());
    answer = request(socket, {{"id", 3}, {"op", "eval"}, {"js", "return control.find(\"field\").text"}});
    QCOMPARE(answer.value("value").toString(), QStringLiteral("سلام"));
    // A script's error is the answer's, and the warnings since the last request are handed over.
    answer = request(socket, {{"id", 4}, {"op", "eval"}, {"js", "return undefinedName.value"}});
    QVERIFY(!answer.value("ok").toBool());
    QVERIFY2(answer.value("error").toString().contains("ReferenceError"), qPrintable(answer.value("error").toString()));
    qWarning("a warning of the program");
    answer = request(socket, {{"id", 5}, {"op", "log"}});
    QVERIFY2(answer.value("value").toArray().contains(QStringLiteral("warning default: a warning of the program")),
             QJsonDocument(answer).toJson().constData());
    answer = request(socket, {{"id", 6}, {"op", "log"}});
    QCOMPARE(answer.value("value").toArray().size(), 0);
    answer = request(socket, {{"id", 7}, {"op", "frames"}, {"count", 2}});
    QVERIFY(answer.value("ok").toBool());
    answer = request(socket, {{"id", 8}, {"op", "nonsense"}});
    QVERIFY(!answer.value("ok").toBool());
}

void TestTestControl::pressesReachOnlyWhatIsOnTop()
{
    ChannelWindow shown(kDialogWindow);
    QVERIFY(shown.ready());
    QLocalSocket &socket = shown.socket;
    const auto click = [&socket](const QString &script) {
        return request(socket, {{"id", 1}, {"op", "click"}, {"item", script}});
    };
    QVERIFY(request(socket, {{"id", 1}, {"op", "eval"}, {"js", "control.find(\"dialog\").open(); return true"}})
                .value("ok")
                .toBool());
    QTRY_VERIFY(request(socket, {{"id", 1}, {"op", "eval"}, {"js", "return control.find(\"dialog\").opened"}})
                    .value("value")
                    .toBool());
    // Behind the dialog's shade.
    QJsonObject answer = click("return control.find(\"behind\")");
    QVERIFY(!answer.value("ok").toBool());
    QVERIFY2(answer.value("error").toString().contains("covered by"), qPrintable(answer.value("error").toString()));
    QCOMPARE(shown.window->property("presses").toInt(), 0);

    // A list that opens behind its dialog: its rows cannot be pressed; one above it can.
    for (const auto &[list, reachable] : {std::pair{"lowList", false}, std::pair{"raisedList", true}}) {
        const QString combo = QStringLiteral("control.find(\"%1\")").arg(QLatin1String(list));
        answer = click(QStringLiteral("return ") + combo);
        QVERIFY2(answer.value("ok").toBool(), qPrintable(answer.value("error").toString()));
        QTRY_VERIFY(
            request(socket, {{"id", 1}, {"op", "eval"}, {"js", QStringLiteral("return %1.popup.opened").arg(combo)}})
                .value("value")
                .toBool());
        answer = click(QStringLiteral("return %1.popup.contentItem.itemAtIndex(2)").arg(combo));
        QCOMPARE(answer.value("ok").toBool(), reachable);
        if (!reachable)
            QVERIFY2(answer.value("error").toString().contains("dialog"), qPrintable(answer.value("error").toString()));
        QTRY_COMPARE(
            request(socket, {{"id", 1}, {"op", "eval"}, {"js", QStringLiteral("return %1.currentIndex").arg(combo)}})
                .value("value")
                .toInt(),
            reachable ? 2 : 0);
        request(socket,
                {{"id", 1}, {"op", "eval"}, {"js", QStringLiteral("%1.popup.close(); return true").arg(combo)}});
        QTRY_VERIFY(
            !request(socket, {{"id", 1}, {"op", "eval"}, {"js", QStringLiteral("return %1.popup.visible").arg(combo)}})
                 .value("value")
                 .toBool());
    }
}

void TestTestControl::wheelBringsTheItemIntoSight()
{
    {
        ChannelWindow shown(kLongPage);
        QVERIFY(shown.ready());
        QLocalSocket &socket = shown.socket;
        const QJsonObject reveal{{"id", 1}, {"op", "reveal"}, {"item", "return control.find(\"far\")"}};
        // Notch by notch, each turn of the page's own view, until the button is whole in sight.
        int notches = 0;
        QJsonObject answer = request(socket, reveal);
        while (answer.value("ok").toBool() && !answer.value("value").toObject().value("inView").toBool() &&
               notches < 400) {
            ++notches;
            QVERIFY2(answer.value("value").toObject().value("turned").toString().contains("page"),
                     QJsonDocument(answer).toJson().constData());
            QTest::qWait(20);
            answer = request(socket, reveal);
        }
        QVERIFY2(answer.value("ok").toBool(), qPrintable(answer.value("error").toString()));
        QVERIFY(answer.value("value").toObject().value("inView").toBool());
        QVERIFY(notches > 0);
        // The drop-down list the pointer passed over kept its choice.
        QCOMPARE(shown.window->findChild<QObject *>("list")->property("currentIndex").toInt(), 0);
        const QJsonObject clicked =
            request(socket, {{"id", 1}, {"op", "click"}, {"item", "return control.find(\"far\")"}});
        QVERIFY2(clicked.value("ok").toBool(), qPrintable(clicked.value("error").toString()));
        QTRY_COMPARE(shown.window->property("presses").toInt(), 1);
    }
    // A view whose extent has not yet followed its content, or an item placed outside it for a
    // moment (before its start, or beside a view that scrolls only down): the item is out of reach
    // for now, and a person waits for the view, or the item, to follow.
    struct Late
    {
        const char *what;
        const char *placed;   // the button's place in the view's content
        const char *followed; // what then follows: "object property value"
    };
    for (const Late &late :
         {Late{"past the end", "y: 400", "short contentHeight 500"}, Late{"before the start", "y: -100", "far y 100"},
          Late{"beside", "x: -150", "far x 100"}}) {
        ChannelWindow shown(QStringLiteral(R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 300; height: 200; visible: true
    Flickable {
        objectName: "short"; anchors.fill: parent; contentHeight: 250
        Button { objectName: "far"; %1; width: 100; height: 40 }
    }
}
)")
                                .arg(QLatin1String(late.placed))
                                .toUtf8());
        QVERIFY2(shown.ready(), late.what);
        const QJsonObject reveal{{"id", 1}, {"op", "reveal"}, {"item", "return control.find(\"far\")"}};
        const auto turnUntilDone = [&] {
            QJsonObject answer;
            QElapsedTimer clock;
            clock.start();
            do
                answer = request(shown.socket, reveal);
            while (answer.value("ok").toBool() && !answer.value("value").toObject().value("inView").toBool() &&
                   clock.elapsed() < 20000);
            return answer;
        };
        QJsonObject answer = turnUntilDone();
        QVERIFY2(!answer.value("ok").toBool(), late.what);
        QVERIFY2(answer.value("error").toString().contains(" for now outside what it holds"),
                 qPrintable(QStringLiteral("%1: %2").arg(late.what, answer.value("error").toString())));
        const QStringList followed = QString::fromLatin1(late.followed).split(u' ');
        shown.window->findChild<QObject *>(followed.at(0))
            ->setProperty(followed.at(1).toLatin1().constData(), followed.at(2).toInt());
        answer = turnUntilDone();
        QVERIFY2(answer.value("ok").toBool(),
                 qPrintable(QStringLiteral("%1: %2").arg(late.what, answer.value("error").toString())));
        QVERIFY2(answer.value("value").toObject().value("inView").toBool(), late.what);
    }
    // A view that ignores the wheel keeps what lies below out of reach.
    ChannelWindow stuck(kStuckPage);
    QVERIFY(stuck.ready());
    const QJsonObject answer =
        request(stuck.socket, {{"id", 1}, {"op", "reveal"}, {"item", "return control.find(\"far\")"}});
    QVERIFY(!answer.value("ok").toBool());
    QVERIFY2(answer.value("error").toString().contains("does not scroll with the wheel"),
             qPrintable(answer.value("error").toString()));
}

void TestTestControl::waitsForAModalPopupToGo_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("dimmed");
    QTest::newRow("with its shade") << "Window" << true;
    QTest::newRow("without a shade") << "Window" << false;
    QTest::newRow("in an application window") << "ApplicationWindow" << false;
}

void TestTestControl::waitsForAModalPopupToGo()
{
    // A modal popup takes every wheel turned and every press made outside it, before any item
    // sees them, until it has faded out: the operator is told so, and waits for one on its way
    // out.
    QFETCH(QString, window);
    QFETCH(bool, dimmed);
    ChannelWindow shown(QString::fromLatin1(kPageUnderPopup).arg(window).toUtf8());
    QVERIFY(shown.ready());
    shown.window->setProperty("dimmed", dimmed);
    QObject *popup = shown.window->findChild<QObject *>("popup");
    QObject *page = shown.window->findChild<QObject *>("page");
    QVERIFY(popup && page);
    const QJsonObject reveal{{"id", 1}, {"op", "reveal"}, {"item", "return control.find(\"far\")"}};

    QMetaObject::invokeMethod(popup, "open");
    QTRY_VERIFY(popup->property("opened").toBool());
    QJsonObject answer = request(shown.socket, reveal);
    QVERIFY2(!answer.value("ok").toBool(), QJsonDocument(answer).toJson().constData());
    QString error = answer.value("error").toString();
    QVERIFY2(error.contains("is held by the modal popup Popup \"popup\""), qPrintable(error));

    QMetaObject::invokeMethod(popup, "close");
    QVERIFY(!popup->property("opened").toBool() && popup->property("visible").toBool());
    answer = request(shown.socket, reveal);
    QVERIFY2(!answer.value("ok").toBool(), QJsonDocument(answer).toJson().constData());
    error = answer.value("error").toString();
    QVERIFY2(error.contains("is held for now by the modal popup"), qPrintable(error));
    QCOMPARE(page->property("contentY").toReal(), 0.0);
    // A press on the page meanwhile is taken by the popup's shade, or by the window's overlay
    // where it has none; the button is not pressed.
    answer = request(shown.socket, {{"id", 1}, {"op", "click"}, {"item", "return control.find(\"near\")"}});
    QVERIFY2(!answer.value("ok").toBool(), QJsonDocument(answer).toJson().constData());
    error = answer.value("error").toString();
    QVERIFY2(error.contains("was taken for now by"), qPrintable(error));
    QCOMPARE(shown.window->property("presses").toInt(), 0);
}

void TestTestControl::clickReachesTheRowOfAListFilledAgain_data()
{
    QTest::addColumn<QString>("rows");
    QTest::newRow("the same rows again") << R"(["a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"])";
    QTest::newRow("the row moved to the top") << R"(["d", "a", "b", "c", "e", "f", "g", "h", "i", "j", "k", "l"])";
    QTest::newRow("a row moved above it") << R"(["k", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "l"])";
    QTest::newRow("rows removed above it") << R"(["c", "d", "e", "f", "g", "h", "i", "j", "k", "l"])";
}

void TestTestControl::clickReachesTheRowOfAListFilledAgain()
{
    // The list is filled again from a new array just before the click, with no frame between
    // them: the click reaches the row named as the list now stands.
    QFETCH(QString, rows);
    ChannelWindow shown(kRefilledList);
    QVERIFY(shown.ready());
    const QList<QJsonObject> answers =
        requests(shown.socket, {{{"id", 1}, {"op", "eval"}, {"js", QStringLiteral("rows = %1; return true").arg(rows)}},
                                {{"id", 2}, {"op", "click"}, {"item", "return control.find(\"row_d\")"}}});
    QVERIFY2(answers.at(1).value("ok").toBool(), QJsonDocument(answers.at(1)).toJson().constData());
    QTRY_COMPARE(shown.window->property("chosen").toString(), QStringLiteral("d"));
}

void TestTestControl::clickWaitsForRowsSlidingOverEachOther()
{
    // A row added to a list slides over the others to its place: the row beneath it is covered
    // only for now, and the press goes nowhere meanwhile.
    ChannelWindow shown(kSlidingList);
    QVERIFY(shown.ready());
    QVERIFY(request(shown.socket, {{"id", 1}, {"op", "eval"}, {"js", "addRow(); return true"}}).value("ok").toBool());
    QVERIFY(request(shown.socket, {{"id", 2}, {"op", "frames"}, {"count", 1}}).value("ok").toBool());
    const QJsonObject answer =
        request(shown.socket, {{"id", 3}, {"op", "click"}, {"item", "return control.find(\"row_a\")"}});
    QVERIFY2(!answer.value("ok").toBool(), QJsonDocument(answer).toJson().constData());
    QVERIFY2(
        answer.value("error").toString().contains("covered for now by QQuickMouseArea in QQuickRectangle \"row_new\""),
        qPrintable(answer.value("error").toString()));
    QCOMPARE(shown.window->property("chosen").toString(), QString());
}

void TestTestControl::oneClientAtATime()
{
    Channel channel;
    QVERIFY(channel.control);
    QLocalSocket first;
    first.connectToServer(channel.socketPath);
    QVERIFY(first.waitForConnected(5000));
    QCOMPARE(request(first, {{"id", 1}, {"op", "log"}}).value("ok").toBool(), true);
    QLocalSocket second;
    second.connectToServer(channel.socketPath);
    QTRY_COMPARE(second.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(request(first, {{"id", 2}, {"op", "log"}}).value("ok").toBool(), true);
}

void TestTestControl::grabAtRestWaitsForTransitions()
{
    // A colour that changes over half a second, as the buttons do when the theme switches.
    ChannelWindow shown(R"(
import QtQuick
Window {
    width: 100; height: 100; visible: true; color: "white"
    Rectangle {
        objectName: "fill"; anchors.fill: parent; color: "white"
        Behavior on color { ColorAnimation { duration: 500 } }
    }
}
)");
    QVERIFY(shown.ready());
    QLocalSocket &socket = shown.socket;

    const QString midway = shown.channel.env.root() + QStringLiteral("/midway.png");
    const QString atRest = shown.channel.env.root() + QStringLiteral("/at-rest.png");
    QJsonObject answer =
        request(socket, {{"id", 1}, {"op", "eval"}, {"js", "control.find(\"fill\").color = \"black\"; return true"}});
    QVERIFY(answer.value("ok").toBool());
    answer = request(socket, {{"id", 2}, {"op", "grab"}, {"path", midway}});
    QCOMPARE(answer.value("value").toArray(), (QJsonArray{100, 100}));
    answer = request(socket, {{"id", 3}, {"op", "grab"}, {"path", atRest}, {"atRest", true}});
    QCOMPARE(answer.value("value").toArray(), (QJsonArray{100, 100, true}));
    // The plain picture caught the change under way; the one at rest shows where it ended.
    QVERIFY(QImage(midway).pixelColor(50, 50) != QColor(Qt::black));
    QCOMPARE(QImage(atRest).pixelColor(50, 50), QColor(Qt::black));
}

// A walk waits for what loads before it reads the window. A loader hidden until its item is whole
// is loading all the same; one under a hidden item is not in sight and is not waited for.
void TestTestControl::loadingCountsALoaderHiddenUntilWhole()
{
    ChannelWindow shown(R"(
import QtQuick
Window {
    width: 100; height: 100; visible: true
    Component { id: part; Rectangle { width: 10; height: 10 } }
    Loader {
        objectName: "host"; asynchronous: true; active: false; sourceComponent: part
        visible: status === Loader.Ready
    }
    Item {
        objectName: "hiddenPage"; visible: false
        Loader { objectName: "inHiddenPage"; asynchronous: true; active: false; sourceComponent: part }
    }
}
)");
    QVERIFY(shown.ready());
    QLocalSocket &socket = shown.socket;
    QJsonObject answer = request(socket, {{"id", 1},
                                          {"op", "eval"},
                                          {"js", "control.find(\"inHiddenPage\").active = true; "
                                                 "const before = control.loading(null); "
                                                 "control.find(\"host\").active = true; "
                                                 "return [before, control.loading(null)]"}});
    QCOMPARE(answer.value("value").toArray(), (QJsonArray{0, 1}));
    QTRY_COMPARE(
        request(socket, {{"id", 2}, {"op", "eval"}, {"js", "return control.loading(null)"}}).value("value").toInt(), 0);
}

// The program an operator runs ignores the variable: with a channel, any process of the same
// user could drive its window past the login and read what it shows.
void TestTestControl::operatorsProgramHasNoChannel()
{
    TestEnvironment env;
    const QString folder = env.root() + QStringLiteral("/private");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, permissionsOf(0700)));
    const QString socketPath = folder + QStringLiteral("/control.sock");
    QProcess program;
    program.setEnvironment(env.processEnvironment() +
                           QStringList{QStringLiteral("KORVANE_TEST_CONTROL=") + socketPath});
    program.setWorkingDirectory(env.root());
    QString log;
    connect(&program, &QProcess::readyReadStandardError, &program,
            [&] { log += QString::fromUtf8(program.readAllStandardError()); });
    program.start(QStringLiteral(KORVANE_BINARY_DIR "/appKorvane"), {});
    // The window is drawn: a channel would be listening by now.
    QTRY_VERIFY2_WITH_TIMEOUT(log.contains(QStringLiteral("[main] First frame startupMs=")), qPrintable(log), 120000);
    QVERIFY(!QFile::exists(socketPath));
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    QVERIFY(!socket.waitForConnected(1000));
    program.kill();
    program.waitForFinished();
}

QTEST_MAIN(TestTestControl)
#include "tst_testcontrol.moc"
