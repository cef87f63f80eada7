import QtQuick
import QtQuick.Controls.Material
// The overlay the caption stands above, from the controls' templates: the module that chooses
// the style would have the loader resolve two modules more for this document.
import QtQuick.Templates as T
import QtQuick.Layouts
import Korvane
import "utils/StatusBadge.js" as StatusBadge

// The window's header: the frameless window's title bar and, once signed in, the toolbar with
// the bot's status badge and the theme switch. The toolbar is made at sign-in, on the services
// behind the login; the login's first frame draws the title bar alone.
Column {
    id: header

    required property Window targetWindow
    // Signed in with no password change due: the toolbar shows only then.
    required property bool signedIn
    // The services the toolbar reads (the bot session) exist.
    property bool servicesReady: true
    // The status text as the answer handlers and pages write it.
    required property string status

    spacing: 0

    // The caption's room in the column. The caption itself lies above the popups' overlay, so
    // that the window can still be closed, moved and minimised while a modal dialog or a work's
    // progress dims the rest of it, as with a system caption.
    Item {
        width: parent.width
        height: titleBar.implicitHeight

        WindowTitleBar {
            id: titleBar
            readonly property Item overlay: header.T.Overlay.overlay
            parent: overlay ? overlay.parent : header
            z: overlay ? overlay.z + 1 : 0
            x: 0
            y: 0
            width: header.width
            height: implicitHeight
            targetWindow: header.targetWindow
        }
    }

    Binding {
        target: toolbarLoader
        property: "active"
        when: header.signedIn && header.servicesReady
        value: true
        restoreMode: Binding.RestoreNone
    }

    // Made at sign-in and kept; hidden while signed out.
    Loader {
        id: toolbarLoader
        width: parent.width
        // Hidden, it takes no room in the column.
        visible: header.signedIn
        active: false
        sourceComponent: Component {
            Rectangle {
                id: toolbar
                objectName: "toolbar"
                // While the bot engine runs and its polls fail, the badge says the service cannot be
                // reached, as the engine card does, whatever the last call answered.
                readonly property bool serviceDown: !!BotSession.engine && BotSession.engine.serviceUnreachable
                height: 64
                color: Theme.card
                border.width: 1
                border.color: Theme.border

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 24
                    anchors.topMargin: 8
                    anchors.bottomMargin: 8
                    spacing: 16

                    Item { Layout.fillWidth: true }

                    Rectangle {
                        id: statusBadge
                        objectName: "statusBadge"
                        readonly property string role: toolbar.serviceDown ? "warning" : StatusBadge.role(statusLabel.text)
                        Layout.preferredHeight: 34
                        Layout.preferredWidth: statusText.implicitWidth + 24
                        radius: Theme.radiusPill
                        color: role === "danger" ? Theme.dangerAction
                             : role === "success" ? Theme.successAction
                             : role === "warning" ? Theme.warningAction : Theme.muted
                        Behavior on color { ColorAnimation { duration: Theme.animFast } }

                        // The status text as the answer handlers and pages write it; the badge shows it
                        // with the methods' Persian names.
                        Label {
                            id: statusLabel
                            objectName: "statusLabel"
                            visible: false
                            text: header.status
                        }
                        Label {
                            id: statusText
                            objectName: "statusText"
                            anchors.centerIn: parent
                            text: toolbar.serviceDown ? "سرویس در دسترس نیست" : StatusBadge.display(statusLabel.text)
                            color: "white"
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSm
                            font.bold: true
                            horizontalAlignment: Text.AlignHCenter
                        }
                    }

                    Button {
                        id: themeToggleButton
                        objectName: "themeToggleButton"
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 36
                        padding: 0
                        leftInset: 0
                        rightInset: 0
                        topInset: 0
                        bottomInset: 0
                        hoverEnabled: true
                        ToolTip.visible: hovered
                        ToolTip.text: Theme.darkMode ? "فعال‌کردن تم روشن" : "فعال‌کردن تم تاریک"
                        onClicked: Theme.toggleDarkMode()

                        contentItem: Item {
                            AppIcon {
                                anchors.centerIn: parent
                                iconName: Theme.darkMode ? "action_sun" : "action_moon"
                                iconSize: 21
                                iconColor: Theme.headerControlIcon
                            }
                        }

                        background: Rectangle {
                            radius: Theme.radiusMd
                            color: themeToggleButton.pressed ? Theme.headerControlPressed : themeToggleButton.hovered ? Theme.headerControlHover : Theme.headerControl
                            border.width: themeToggleButton.visualFocus ? 2 : 1
                            border.color: themeToggleButton.visualFocus ? Theme.focus : Theme.headerControlBorder
                            Behavior on color { ColorAnimation { duration: 150 } }
                        }
                    }
                }
            }
        }
    }
}
