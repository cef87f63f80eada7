import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The pinned messages of the selected conversation inside the resource popup, each with
// unpin, edit, delete and readers.
ColumnLayout {
    id: view

    // The page's MessageActions.
    property MessageActions actions: null
    readonly property var rows: actions ? actions.remotePinnedMessages : []

    Layout.fillWidth: true
    spacing: Theme.spacingSm

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: "پیام‌های سنجاق‌شده"
            font.bold: true
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        AppButton {
            objectName: "pinnedRefresh"
            Layout.fillWidth: false
            text: "تازه‌سازی"
            iconName: "action_refresh"
            btnColor: Theme.surface
            onClicked: view.actions.openPinnedMessages()
        }
    }
    Repeater {
        model: view.rows
        delegate: Rectangle {
            id: pinned
            objectName: "pinnedRow"
            required property var modelData
            Layout.fillWidth: true
            Layout.preferredHeight: 78
            radius: Theme.radiusSm
            color: Theme.surface
            border.color: Theme.border

            RowLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingSm
                spacing: 4
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: pinned.modelData.sender_name || "فرستنده"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                        color: Theme.textSecondary
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        Layout.fillWidth: true
                        text: pinned.modelData.text || "پیام"
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        font.family: Theme.fontFamily
                        color: Theme.textColor
                        horizontalAlignment: Text.AlignLeft
                    }
                }
                AppButton {
                    objectName: "pinnedUnpin"
                    Layout.fillWidth: false
                    text: "برداشتن سنجاق"
                    btnColor: Theme.surface
                    onClicked: view.actions.performMessageAction("unpin", pinned.modelData.message_id, "")
                }
                AppButton {
                    objectName: "pinnedEdit"
                    Layout.fillWidth: false
                    text: "ویرایش"
                    btnColor: Theme.surface
                    onClicked: view.actions.openMessageEditor(pinned.modelData)
                }
                AppButton {
                    objectName: "pinnedDelete"
                    Layout.fillWidth: false
                    text: "حذف"
                    btnColor: Theme.surface
                    onClicked: view.actions.confirmMessageDelete(pinned.modelData, false)
                }
                AppButton {
                    objectName: "pinnedReaders"
                    Layout.fillWidth: false
                    text: "خوانندگان"
                    btnColor: Theme.surface
                    onClicked: view.actions.openReadParticipants(pinned.modelData.message_id)
                }
            }
        }
    }
}
