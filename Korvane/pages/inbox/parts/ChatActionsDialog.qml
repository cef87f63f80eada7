import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The conversation header's "more": the chat actions in a dialog, each closing it first.
InboxDialog {
    id: dialog
    defaultButton: closeButton

    // The selected conversation's flags and the action asked for, as ChatActionButtons has them.
    property bool pinned: false
    property bool archived: false
    property bool muted: false
    signal actionChosen(string action)

    maxWidth: 380
    title: "عملیات گفتگو"
    dialogIcon: "action_more"

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        ChatActionButtons {
            pinned: dialog.pinned
            archived: dialog.archived
            muted: dialog.muted
            showSearch: false
            onActing: dialog.close()
            onActionChosen: action => dialog.actionChosen(action)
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
