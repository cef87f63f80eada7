import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The progress of a running members export, with the rows written and the rows in all in
// Persian digits and a Cancel button. It opens once an export has run for a moment (a short
// one finishes without it) and closes when the export ends; Escape cancels as the button does,
// and nothing else dismisses it.
Popup {
    id: popup

    readonly property bool running: Exporter.membersExportRunning
    readonly property int written: Exporter.membersExportWritten
    readonly property int total: Exporter.membersExportTotal
    // How long an export runs before its progress is shown.
    property int showAfterMs: 400

    function counterText() {
        if (total <= 0)
            return "در حال شمارش اعضا..."
        return PersianDigits.toPersianDigits(written) + " از " + PersianDigits.toPersianDigits(total) + " عضو"
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: parent
    width: Math.min(Math.max((parent ? parent.width : 480) - 40, 320), 520)
    height: column.implicitHeight + 48
    padding: 0

    onRunningChanged: {
        if (running) {
            cancelButton.enabled = true
            showTimer.restart()
        } else {
            showTimer.stop()
            close()
        }
    }

    Timer {
        id: showTimer
        interval: popup.showAfterMs
        onTriggered: if (popup.running) popup.open()
    }

    background: Rectangle {
        radius: Theme.radiusLg
        color: Theme.card
        border.color: Theme.border
    }

    contentItem: Item {
        EscapeCancels { button: cancelButton; open: popup.visible }

        ColumnLayout {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 24
            spacing: 12

            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontLg
                font.bold: true
                color: Theme.textColor
                text: "در حال ذخیره فایل CSV اعضا"
            }
            ProgressBar {
                objectName: "membersExportBar"
                Layout.fillWidth: true
                from: 0
                to: Math.max(1, popup.total)
                value: popup.written
                indeterminate: popup.total <= 0
            }
            Text {
                objectName: "membersExportCounter"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.bold: true
                color: Theme.primary
                text: popup.counterText()
            }
            AppButton {
                id: cancelButton
                objectName: "membersExportCancel"
                Layout.fillWidth: true
                text: "لغو"
                iconName: "action_close"
                btnColor: Theme.surfaceMuted
                labelColor: Theme.textColor
                onClicked: {
                    enabled = false
                    Exporter.cancelMembersExport()
                }
            }
        }
    }
}
