import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Sets a member's title. It acts on the group the member list was loaded for, not on whatever
// the group field shows when OK is pressed.
AppDialog {
    id: dialog
    defaultButton: applyButton

    property string targetUserId: ""
    property string targetName: ""
    readonly property string titleText: titleField.text.trim()

    title: "تنظیم لقب برای " + targetName
    dialogIcon: "action_title"
    modal: true
    width: 440
    standardButtons: Dialog.NoButton
    closePolicy: Popup.CloseOnEscape
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    onOpened: titleField.forceActiveFocus()

    function applyTitle() {
        const text = titleText
        if (text === "")
            return
        const model = BotSession.memberModel
        BotSession.handler.setTitleById(model.chatId, targetUserId, text)
        model.refreshUser(targetUserId)
        titleField.text = ""
        close()
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingMd

        AppTextField {
            id: titleField
            objectName: "titleField"
            Layout.fillWidth: true
            placeholderText: "لقب جدید را وارد کنید"
            ownsEnter: true
            onAccepted: dialog.applyTitle()
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            Item { Layout.fillWidth: true }

            AppButton {
                objectName: "titleCancelButton"
                text: "انصراف"
                iconName: "action_remove"
                btnColor: Theme.muted
                onClicked: dialog.close()
            }

            AppButton {
                id: applyButton
                objectName: "titleOkButton"
                text: "تأیید"
                iconName: "action_check"
                enabled: dialog.titleText !== ""
                onClicked: dialog.applyTitle()
            }
        }
    }
}
