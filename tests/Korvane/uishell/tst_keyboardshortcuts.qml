import QtQuick
import QtTest
import Korvane

Item {
    id: root
    width: 400
    height: 300
    focus: true

    QtObject {
        id: fakeWindow
        property var calls: []
        function close() { calls.push("close") }
        function requestBotStart(skipBacklog) { calls.push("start:" + skipBacklog) }
    }
    QtObject {
        id: engine
        property bool running: false
        function stop() { fakeWindow.calls.push("stop"); running = false }
    }
    QtObject {
        id: fakeToast
        property var messages: []
        function warning(msg) { messages.push(msg) }
    }

    KeyboardShortcuts {
        id: shortcuts
        appRoot: fakeWindow
        botEngine: engine
        toastHost: fakeToast
    }

    SignalSpy { id: navigateSpy; target: shortcuts; signalName: "navigateToTab" }

    TestCase {
        name: "KeyboardShortcuts"
        when: windowShown

        function init() {
            shortcuts.enabled = true
            shortcuts.botEngine = engine
            fakeWindow.calls = []
            fakeToast.messages = []
            engine.running = false
            navigateSpy.clear()
            root.forceActiveFocus()
        }

        function test_navigation_data() {
            return [
                { tag: "dashboard", key: Qt.Key_D, index: 1 },
                { tag: "settings", key: Qt.Key_Comma, index: 0 },
            ]
        }

        function test_navigation(data) {
            keyClick(data.key, Qt.ControlModifier)
            compare(navigateSpy.count, 1)
            compare(navigateSpy.signalArguments[0][0], data.index)
        }

        function test_f5StopsThenStarts() {
            engine.running = true
            keyClick(Qt.Key_F5)
            compare(fakeWindow.calls.join(","), "stop")
            compare(fakeToast.messages.join(","), "ربات متوقف شد")
            keyClick(Qt.Key_F5)
            compare(fakeWindow.calls.join(","), "stop,start:false")
            compare(fakeToast.messages.length, 1)
        }

        function test_f5WithoutEngineDoesNothing() {
            shortcuts.botEngine = null
            keyClick(Qt.Key_F5)
            compare(fakeWindow.calls.length, 0)
        }

        // Which keys stand for Quit is the platform's (the offscreen platform has none), so the
        // shortcut is triggered directly.
        function test_quit() {
            findChild(shortcuts, "quitShortcut").activated()
            compare(fakeWindow.calls.join(","), "close")
        }

        function test_nothingWhileDisabled() {
            shortcuts.enabled = false
            keyClick(Qt.Key_D, Qt.ControlModifier)
            keyClick(Qt.Key_Comma, Qt.ControlModifier)
            keyClick(Qt.Key_F5)
            keyClick(Qt.Key_Q, Qt.ControlModifier)
            compare(navigateSpy.count, 0)
            compare(fakeWindow.calls.length, 0)
        }

        function test_enabledFollowsTheSignInState() {
            shortcuts.enabled = Qt.binding(function() {
                return appAuth.authenticated && !appAuth.mustChangePassword && !appAuth.passwordChangeRequested
            })
            appAuth.authenticated = false
            keyClick(Qt.Key_D, Qt.ControlModifier)
            compare(navigateSpy.count, 0)
            appAuth.authenticated = true
            keyClick(Qt.Key_D, Qt.ControlModifier)
            compare(navigateSpy.count, 1)
            appAuth.passwordChangeRequested = true
            keyClick(Qt.Key_D, Qt.ControlModifier)
            compare(navigateSpy.count, 1)
            appAuth.passwordChangeRequested = false
            appAuth.authenticated = false
        }
    }
}
