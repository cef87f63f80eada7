import QtQuick
import QtQuick.Layouts
import Korvane

// The bar over the message list in selection mode: how many messages are selected, forward
// them, delete them for everyone, or leave selection mode.
Rectangle {
    id: bar

    property MessageSelection selection: null
    property InboxPageState page: null
    readonly property int count: selection ? selection.selectedMessageCount() : 0

    Layout.fillWidth: true
    implicitHeight: 52
    visible: selection !== null && selection.page.messageSelectMode
    color: Theme.surface
    border.color: Theme.border
    radius: Theme.radiusSm

    RowLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingSm
        spacing: Theme.spacingSm

        Text {
            objectName: "selectionCount"
            Layout.fillWidth: true
            text: (bar.page ? bar.page.faNumber(bar.count) : String(bar.count)) + " پیام انتخاب شده"
            color: Theme.textColor
            font.family: Theme.fontFamily
            horizontalAlignment: Text.AlignRight
        }
        AppButton {
            objectName: "selectionForward"
            Layout.fillWidth: false
            text: "انتقال"
            iconName: "action_forward"
            enabled: bar.count > 0
            onClicked: bar.selection.openForwardForSelection()
        }
        AppButton {
            objectName: "selectionDelete"
            Layout.fillWidth: false
            text: "حذف"
            iconName: "action_delete"
            btnColor: Theme.danger
            enabled: bar.count > 0
            onClicked: bar.selection.deleteSelection()
        }
        AppButton {
            objectName: "selectionCancel"
            Layout.fillWidth: false
            text: "انصراف"
            iconName: "action_close"
            btnColor: Theme.surface
            onClicked: bar.selection.clearSelection()
        }
    }
}
