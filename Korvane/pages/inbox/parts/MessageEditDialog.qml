import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Replaces the text of a message at the service; the stored message changes once the service
// confirms.
InboxDialog {
    id: dialog
    defaultButton: saveButton

    // The message, its text as edited so far and the last action's status, as the message
    // actions hold them; an edit of the text and the save go back to them.
    property string messageId: ""
    property string messageText: ""
    property string status: ""
    signal textEdited(string text)
    signal saveRequested(string text)

    title: "ویرایش پیام"
    dialogIcon: "action_edit"
    maxWidth: 620
    // As high as its content (well below the 360 pixels it may take), so that no empty block
    // stands beneath its buttons.
    bodyMinHeight: 0

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        AppTextField {
            objectName: "editTextField"
            Layout.fillWidth: true
            placeholderText: "متن جدید پیام"
            text: dialog.messageText
            onTextChanged: if (dialog.visible) dialog.textEdited(text)
        }
        DialogStatusLine {
            objectName: "editStatus"
            text: dialog.status
        }
        RowLayout {
            Layout.fillWidth: true
            AppButton {
                objectName: "editCancel"
                text: "انصراف"
                iconName: "close"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
            AppButton {
                id: saveButton
                objectName: "editSave"
                text: "ذخیره"
                iconName: "action_save"
                enabled: dialog.messageId !== "" && dialog.messageText.trim() !== ""
                onClicked: dialog.saveRequested(dialog.messageText.trim())
            }
        }
    }
}
