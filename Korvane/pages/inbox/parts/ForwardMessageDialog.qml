import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Chooses the conversation a message, or the selected messages, go to, with the forward
// options.
InboxDialog {
    id: dialog
    defaultButton: forwardButton

    // The page's MessageSelection.
    property var selection: null
    readonly property bool several: selection !== null && selection.page.selectedForwardMessageIds.length > 1

    title: "انتقال پیام"
    dialogIcon: "action_forward"
    maxWidth: 620
    maxHeight: 380
    onAboutToShow: targetBox.currentIndex = 0

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            Layout.fillWidth: true
            text: "گفتگوی مقصد را انتخاب کنید."
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
        AppComboBox {
            id: targetBox
            objectName: "forwardTargets"
            Layout.fillWidth: true
            model: dialog.selection ? dialog.selection.forwardTargetLabels : []
        }
        AppCheckBox {
            objectName: "forwardHideAuthor"
            text: "مخفی‌کردن نویسنده اصلی"
            font.family: Theme.fontFamily
            checked: dialog.selection !== null && dialog.selection.forwardHideAuthor
            onToggled: dialog.selection.forwardHideAuthor = checked
        }
        AppCheckBox {
            objectName: "forwardIsMute"
            text: "انتقال به‌صورت بی‌صدا"
            font.family: Theme.fontFamily
            checked: dialog.selection !== null && dialog.selection.forwardIsMute
            onToggled: dialog.selection.forwardIsMute = checked
        }
        DialogStatusLine {
            objectName: "forwardStatus"
            text: dialog.selection ? dialog.selection.forwardMessageStatus : ""
        }
        RowLayout {
            Layout.fillWidth: true
            AppButton {
                objectName: "forwardCancel"
                text: "انصراف"
                iconName: "close"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
            AppButton {
                id: forwardButton
                objectName: "forwardConfirm"
                text: dialog.several ? "انتقال پیام‌ها" : "انتقال پیام"
                iconName: "action_send"
                enabled: dialog.selection !== null && dialog.selection.forwardTargetIds.length > 0
                         && dialog.selection.forwardMessageId !== ""
                onClicked: dialog.selection.confirmForward(targetBox.currentIndex)
            }
        }
    }
}
