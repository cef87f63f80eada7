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
    }
    // The operator login as the window reads it.
    QtObject {
        id: login
        property bool authenticated: true
        property bool mustChangePassword: false
        property bool passwordChangeRequested: false
    }
    // The program's own engine, never started: no client is set.
    BotEngine { id: engine }
    KeyboardShortcuts {
        id: shortcuts
        botEngine: engine
        onStartBotRequested: fakeWindow.calls.push("start")
        onQuitRequested: fakeWindow.calls.push("close")
    }

    Connections {
        target: Toasts
        function onShown() { testCase.toasts.push(Toasts.currentType + ":" + Toasts.currentMessage) }
    }

    SignalSpy { id: navigateSpy; target: shortcuts; signalName: "pageRequested" }

    TestCase {
        id: testCase
        name: "KeyboardShortcuts"
        when: windowShown

        // The notices shown during the case, as "type:message".
        property var toasts: []

        function init() {
            shortcuts.enabled = true
            shortcuts.botEngine = engine
            fakeWindow.calls = []
            testCase.toasts = []
            navigateSpy.clear()
            root.forceActiveFocus()
        }

        function test_navigation_data() {
            return [
                { tag: "dashboard", key: Qt.Key_D, page: Pages.Dashboard },
                { tag: "settings", key: Qt.Key_Comma, page: Pages.Settings },
            ]
        }

        function test_navigation(data) {
            keyClick(data.key, Qt.ControlModifier)
            compare(navigateSpy.count, 1)
            compare(navigateSpy.signalArguments[0][0], data.page)
        }

        // A stopped bot is started by the window, which checks the token first; stopping a
        // running one is a case of the bot pages, on the engine the fake service keeps running.
        function test_f5AsksTheWindowToStartAStoppedBot() {
            verify(!engine.running)
            keyClick(Qt.Key_F5)
            compare(fakeWindow.calls.join(","), "start")
            compare(testCase.toasts.length, 0)
            verify(!engine.running)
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
                return login.authenticated && !login.mustChangePassword && !login.passwordChangeRequested
            })
            login.authenticated = false
            keyClick(Qt.Key_D, Qt.ControlModifier)
            compare(navigateSpy.count, 0)
            login.authenticated = true
            keyClick(Qt.Key_D, Qt.ControlModifier)
            compare(navigateSpy.count, 1)
            login.passwordChangeRequested = true
            keyClick(Qt.Key_D, Qt.ControlModifier)
            compare(navigateSpy.count, 1)
            login.passwordChangeRequested = false
            login.authenticated = false
        }
    }
}
