import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Deletes a message for everyone after a chosen delay. The bridge program holds the wait, so
// the schedule ends with it; closing the dialog does not cancel it.
InboxDialog {
    id: dialog
    defaultButton: scheduleButton

    // The page's MessageActions.
    property var actions: null
    readonly property var presets: [
        { label: "۱ دقیقه", seconds: 60 },
        { label: "۵ دقیقه", seconds: 300 },
        { label: "۱ ساعت", seconds: 3600 },
        { label: "۶ ساعت", seconds: 21600 },
        { label: "۱ روز", seconds: 86400 },
        { label: "۷ روز", seconds: 604800 },
        { label: "۳۰ روز", seconds: 2592000 }
    ]

    maxWidth: 560
    height: 300
    onAboutToShow: presetBox.currentIndex = 2

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            Layout.fillWidth: true
            text: "حذف خودکار پیام"
            font.bold: true
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            Layout.fillWidth: true
            text: "پیام پس از مدت انتخاب‌شده به‌صورت خودکار حذف می‌شود."
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
        AppComboBox {
            id: presetBox
            objectName: "autoDeletePresets"
            Layout.fillWidth: true
            model: dialog.presets.map(function(p) { return p.label })
            currentIndex: 2
            onActivated: index => dialog.actions.autoDeleteDelaySeconds = dialog.presets[index].seconds
        }
        Label {
            Layout.fillWidth: true
            text: "پیام: " + (dialog.actions ? dialog.actions.autoDeleteMessageId : "")
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
        DialogStatusLine {
            objectName: "autoDeleteStatus"
            text: dialog.actions ? dialog.actions.autoDeleteStatus : ""
        }
        RowLayout {
            Layout.fillWidth: true
            AppButton {
                objectName: "autoDeleteCancel"
                text: "انصراف"
                iconName: "close"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
            AppButton {
                id: scheduleButton
                objectName: "autoDeleteConfirm"
                text: "ثبت حذف خودکار"
                iconName: "auth_clock"
                enabled: dialog.actions !== null && dialog.actions.autoDeleteMessageId !== ""
                onClicked: dialog.actions.scheduleAutoDelete()
            }
        }
    }
}
