import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Replaces the text of a message at the service; the stored message changes once the service
// confirms.
InboxDialog {
    id: dialog
    defaultButton: saveButton

    // The page's MessageActions.
    property var actions: null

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
            text: dialog.actions ? dialog.actions.pendingMessageText : ""
            onTextChanged: if (dialog.visible) dialog.actions.pendingMessageText = text
        }
        DialogStatusLine {
            objectName: "editStatus"
            text: dialog.actions ? dialog.actions.page.messageActionStatus : ""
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
                enabled: dialog.actions !== null && dialog.actions.pendingMessageId !== ""
                         && dialog.actions.pendingMessageText.trim() !== ""
                onClicked: dialog.actions.performMessageAction("edit", dialog.actions.pendingMessageId,
                                                               dialog.actions.pendingMessageText.trim())
            }
        }
    }
}
