import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Asks before a message is deleted, for this account only or for everyone. Storage changes
// only when the service confirms.
InboxDialog {
    id: dialog
    defaultButton: deleteLocalButton

    // The page's MessageActions.
    property var actions: null

    maxWidth: 520
    height: 230

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            Layout.fillWidth: true
            text: "حذف پیام"
            font.bold: true
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            Layout.fillWidth: true
            text: "آیا از حذف این پیام مطمئن هستید؟"
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            objectName: "deleteMessageText"
            Layout.fillWidth: true
            text: dialog.actions ? dialog.actions.pendingMessageText : ""
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
        DialogStatusLine {
            objectName: "deleteStatus"
            text: dialog.actions ? dialog.actions.page.messageActionStatus : ""
        }
        RowLayout {
            Layout.fillWidth: true
            AppButton {
                objectName: "deleteCancel"
                text: "انصراف"
                iconName: "close"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
            AppButton {
                id: deleteLocalButton
                objectName: "deleteLocal"
                text: "حذف محلی"
                iconName: "action_delete"
                btnColor: Theme.surface
                onClicked: dialog.actions.performMessageAction("delete_local", dialog.actions.pendingMessageId, "")
            }
            AppButton {
                objectName: "deleteForEveryone"
                text: "حذف برای همه"
                iconName: "action_delete"
                btnColor: Theme.danger
                onClicked: dialog.actions.performMessageAction("delete", dialog.actions.pendingMessageId, "")
            }
        }
    }
}
