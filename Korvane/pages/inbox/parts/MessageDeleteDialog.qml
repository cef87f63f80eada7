import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Asks before a message is deleted, for this account only or for everyone. Storage changes
// only when the service confirms.
InboxDialog {
    id: dialog
    defaultButton: deleteLocalButton

    // The message's text and the last action's status, as the message actions hold them.
    property string messageText: ""
    property string status: ""
    // "delete_local" (this account only) or "delete" (for everyone); the message actions ask it.
    signal deleteChosen(string action)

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
            text: dialog.messageText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
        DialogStatusLine {
            objectName: "deleteStatus"
            text: dialog.status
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
                onClicked: dialog.deleteChosen("delete_local")
            }
            AppButton {
                objectName: "deleteForEveryone"
                text: "حذف برای همه"
                iconName: "action_delete"
                btnColor: Theme.danger
                onClicked: dialog.deleteChosen("delete")
            }
        }
    }
}
