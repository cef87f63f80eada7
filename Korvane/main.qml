import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The program's one window. The start-up relies on backgroundTrayEnabled,
// restoreFromTray() and requestExitFromTray().
ApplicationWindow {
    id: root

    property bool backgroundTrayEnabled: false
    property bool exitRequested: false

    width: 1280
    height: 800
    minimumWidth: 960
    minimumHeight: 640
    title: "Velmora"
    visible: !(typeof StartupManager !== "undefined" && StartupManager.startHiddenForCurrentLaunch)

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    Material.theme: (typeof AppController !== "undefined" && AppController.darkMode)
                    ? Material.Dark : Material.Light
    color: typeof AppController !== "undefined" ? AppController.background : "#F3F6FB"

    function restoreFromTray() {
        root.show()
        root.raise()
        root.requestActivate()
    }

    function requestExitFromTray() {
        root.exitRequested = true
        Qt.quit()
    }

    onClosing: function(close) {
        if (!root.exitRequested && root.backgroundTrayEnabled
                && typeof StartupManager !== "undefined" && StartupManager.minimizeToTrayOnClose) {
            close.accepted = false
            root.hide()
        }
    }

    Label {
        anchors.centerIn: parent
        text: "Velmora"
        font.pixelSize: 28
        color: typeof AppController !== "undefined" ? AppController.textColor : "#0f172a"
    }
}
