import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Asks before a member of the group is banned or unbanned.
InboxDialog {
    id: dialog
    defaultButton: confirmButton

    // The action asked about ("ban" or another) and the member's name, as the group
    // administration holds them.
    property string action: ""
    property string memberTitle: ""
    readonly property bool ban: action === "ban"
    // The operator's confirmation; the group administration runs the action.
    signal confirmed()

    maxWidth: 480

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            objectName: "groupConfirmHeading"
            Layout.fillWidth: true
            text: dialog.ban ? "تأیید مسدودسازی عضو" : "تأیید رفع مسدودیت عضو"
            font.bold: true
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            Layout.fillWidth: true
            text: dialog.ban ? "این عملیات دسترسی عضو به گروه را مسدود می‌کند."
                             : "این عملیات امکان دسترسی دوباره عضو را فراهم می‌کند."
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            objectName: "groupConfirmMember"
            Layout.fillWidth: true
            text: "عضو: " + dialog.memberTitle
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        RowLayout {
            Layout.fillWidth: true
            AppButton {
                text: "انصراف"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
            AppButton {
                id: confirmButton
                objectName: "groupConfirmAccept"
                text: "تأیید"
                btnColor: dialog.ban ? Theme.danger : Theme.primary
                onClicked: dialog.confirmed()
            }
        }
    }
}
