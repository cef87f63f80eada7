import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The conversation header's "more": the chat actions in a dialog, each closing it first.
InboxDialog {
    id: dialog
    defaultButton: closeButton

    // The page's ChatActions.
    property var chat: null

    maxWidth: 380

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            Layout.fillWidth: true
            text: "عملیات گفتگو"
            font.bold: true
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        ChatActionButtons {
            chat: dialog.chat
            showSearch: false
            onActing: dialog.close()
        }
        AppButton {
            id: closeButton
            objectName: "chatActionsClose"
            text: "بستن"
            iconName: "action_close"
            btnColor: Theme.surface
            onClicked: dialog.close()
        }
    }
}
