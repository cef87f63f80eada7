import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Asks before a message whose first delivery is uncertain goes out again: the service may
// already have it, and a second send would show it twice.
InboxDialog {
    id: dialog
    defaultButton: resendButton

    // The operator's answer that the message goes out again; the message actions send it.
    signal retryConfirmed()

    maxWidth: 520
    background: Rectangle {
        color: Theme.card
        radius: Theme.radiusLg
        border.width: 1
        border.color: Theme.warning
    }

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
                color: Theme.warningLight
                AppIcon {
                    anchors.centerIn: parent
                    iconName: "action_warn"
                    iconColor: Theme.warning
                    iconSize: 22
                }
            }
            Label {
                Layout.fillWidth: true
                text: "وضعیت ارسال نامشخص"
                font.bold: true
                font.family: Theme.fontFamily
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }
        }
        Label {
            Layout.fillWidth: true
            text: "ممکن است این پیام قبلاً به روبیکا ارسال شده باشد. ارسال مجدد می‌تواند باعث ایجاد پیام تکراری شود. فقط در صورت اطمینان ادامه دهید."
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
        RowLayout {
            Layout.fillWidth: true
            AppButton {
                objectName: "unknownCancel"
                text: "انصراف"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
            AppButton {
                id: resendButton
                objectName: "unknownResend"
                text: "ارسال مجدد"
                btnColor: Theme.warning
                onClicked: dialog.retryConfirmed()
            }
        }
    }
}
