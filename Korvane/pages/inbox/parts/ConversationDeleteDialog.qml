import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Asks before a conversation is hidden from this account's inbox; its stored messages stay.
InboxDialog {
    id: dialog
    defaultButton: removeButton

    // The page's state, which names the conversation asked about.
    required property InboxPageState page
    // The operator's confirmation; the chat actions ask the service.
    signal removalConfirmed()

    maxWidth: 500

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            Rectangle {
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                radius: 22
                color: Theme.dangerLight
                AppIcon {
                    anchors.centerIn: parent
                    iconName: "action_delete"
                    iconColor: Theme.danger
                    iconSize: 22
                }
            }
            Label {
                Layout.fillWidth: true
                text: "حذف گفتگو"
                font.bold: true
                font.family: Theme.fontFamily
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }
        }
        Label {
            objectName: "removalText"
            Layout.fillWidth: true
            text: "گفتگوی «" + dialog.page.pendingConversationRemovalTitle
                  + "» از صندوق ورودی این حساب مخفی می‌شود. پیام‌های ذخیره‌شده برای همگام‌سازی محلی حفظ می‌شوند."
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignRight
            AppButton {
                objectName: "removalCancel"
                text: "انصراف"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
            AppButton {
                id: removeButton
                objectName: "removalConfirm"
                text: "حذف گفتگو"
                btnColor: Theme.danger
                enabled: dialog.page.pendingConversationRemovalId !== ""
                onClicked: dialog.removalConfirmed()
            }
        }
    }
}
