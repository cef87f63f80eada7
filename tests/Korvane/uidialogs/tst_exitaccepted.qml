import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

// Accepting the exit quits the application, so it is the last thing this document does.
Item {
    id: root
    width: 800
    height: 600

    QtObject {
        id: fakeWindow
        property bool allowClose: false
        property var steps: []
        function close() { steps.push("close:" + allowClose) }
    }

    QtObject {
        id: engine
        property bool running: true
        function stop() { fakeWindow.steps.push("stop"); running = false }
    }

    // What the window does on the confirmation: the engine stops before it lets itself close.
    ExitConfirmDialog {
        id: exitConfirm
        engineRunning: engine.running
        onExitConfirmed: {
            if (engine.running)
                engine.stop()
            fakeWindow.allowClose = true
            fakeWindow.close()
        }
    }

    TestCase {
        name: "ExitAccepted"
        when: windowShown

        function test_yesStopsTheEngineThenClosesAndQuits() {
            exitConfirm.open()
            tryCompare(exitConfirm, "opened", true)
            wait(0)
            const box = findChild(exitConfirm.footer, "dialogButtonBox")
            mouseClick(box.standardButton(Dialog.Yes))
            compare(fakeWindow.steps.join(","), "stop,close:true")
            verify(fakeWindow.allowClose)
        }
    }
}
