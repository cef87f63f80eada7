import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Chooses the conversation a message, or the selected messages, go to, with the forward
// options.
InboxDialog {
    id: dialog
    defaultButton: forwardButton

    // The chats the messages may go to, whether more than one message goes, whether one may go
    // now and the last forward's status, as the page's MessageSelection holds them; it reads the
    // choices through aliases and forwards to the chat of the list's index asked for.
    property var targetLabels: []
    property bool several: false
    property bool canForward: false
    property string status: ""
    property bool hideAuthor: false
    property bool mute: false
    signal forwardRequested(int targetIndex)

    title: "انتقال پیام"
    dialogIcon: "action_forward"
    maxWidth: 620
    maxHeight: 380
    onAboutToShow: targetBox.currentIndex = 0

    ColumnLayout {
        Layout.fillWidth: true
        // As tall as the body: the buttons stand at the dialog's foot, the room left above them.
        Layout.minimumHeight: dialog.bodyRoom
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
            model: dialog.targetLabels
        }
        AppCheckBox {
            objectName: "forwardHideAuthor"
            text: "مخفی‌کردن نویسنده اصلی"
            font.family: Theme.fontFamily
            checked: dialog.hideAuthor
            onToggled: dialog.hideAuthor = checked
        }
        AppCheckBox {
            objectName: "forwardIsMute"
            text: "انتقال به‌صورت بی‌صدا"
            font.family: Theme.fontFamily
            checked: dialog.mute
            onToggled: dialog.mute = checked
        }
        DialogStatusLine {
            objectName: "forwardStatus"
            text: dialog.status
        }
        Item { Layout.fillHeight: true }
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
                enabled: dialog.canForward
                onClicked: dialog.forwardRequested(targetBox.currentIndex)
            }
        }
    }
}
