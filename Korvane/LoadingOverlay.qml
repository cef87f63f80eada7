import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Covers its parent while a longer operation runs. Modal: darkens the parent and takes its
// primary-button presses; non-modal: only the card, everything else stays usable.
Item {
    id: overlay

    property bool loading: false
    property bool modal: true
    property bool compact: false
    property string message: "در حال بارگذاری..."
    property string detail: "لطفاً تا پایان عملیات منتظر بمانید"

    anchors.fill: parent
    visible: loading
    z: 9999

    Accessible.name: message + ". " + detail

    Rectangle {
        objectName: "scrim"
        anchors.fill: parent
        visible: overlay.modal
        color: Theme.overlayScrim
    }

    MouseArea {
        objectName: "inputCatcher"
        anchors.fill: parent
        enabled: overlay.modal
        acceptedButtons: Qt.LeftButton
        hoverEnabled: false
        onClicked: {}
    }

    Rectangle {
        id: card
        objectName: "loadingCard"
        anchors.centerIn: parent
        width: Math.min(overlay.width - 40, overlay.compact ? 340 : 360)
        height: overlay.compact ? 116 : 154
        opacity: overlay.modal ? 1.0 : 0.98
        radius: Theme.radiusXl
        color: Theme.card
        border.width: 1
        border.color: Theme.border

        Rectangle {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 4
            radius: 2
            color: Theme.primary
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingLg
            anchors.rightMargin: Theme.spacingLg + 4
            anchors.topMargin: overlay.compact ? Theme.spacingSm : Theme.spacingMd
            anchors.bottomMargin: overlay.compact ? Theme.spacingSm : Theme.spacingMd
            spacing: Theme.spacingSm

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingMd

                BusyIndicator {
                    objectName: "loadingBusy"
                    readonly property int edge: overlay.compact ? 30 : 42
                    implicitWidth: edge
                    implicitHeight: edge
                    Layout.preferredWidth: edge
                    Layout.preferredHeight: edge
                    running: overlay.visible
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3

                    Text {
                        objectName: "loadingMessage"
                        Layout.fillWidth: true
                        text: overlay.message
                        color: Theme.textColor
                        font.bold: true
                        font.pixelSize: Theme.fontMd
                        font.family: Theme.fontFamily
                        horizontalAlignment: Text.AlignRight
                        wrapMode: Text.Wrap
                    }

                    Text {
                        objectName: "loadingDetail"
                        Layout.fillWidth: true
                        text: overlay.detail
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontSm
                        font.family: Theme.fontFamily
                        horizontalAlignment: Text.AlignRight
                        wrapMode: Text.Wrap
                    }
                }
            }

            Rectangle {
                id: progressTrack
                objectName: "progressTrack"
                Layout.fillWidth: true
                Layout.preferredHeight: 4
                radius: 2
                color: Theme.surfaceMuted
                // The sweep is clipped to the track so that it never runs over the card's edges.
                clip: true

                Rectangle {
                    id: progressSweep
                    objectName: "progressSweep"
                    width: Math.max(34, progressTrack.width * 0.3)
                    height: progressTrack.height
                    radius: progressTrack.radius
                    color: Theme.primary
                    x: -width

                    NumberAnimation on x {
                        id: sweepAnimation
                        from: -progressSweep.width
                        to: progressTrack.width
                        duration: 1100
                        loops: Animation.Infinite
                        running: overlay.visible
                    }
                }
            }
        }
    }
}
