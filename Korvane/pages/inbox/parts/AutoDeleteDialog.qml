import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Deletes a message for everyone after a chosen delay. The bridge program holds the wait, so
// the schedule ends with it; closing the dialog does not cancel it.
InboxDialog {
    id: dialog
    defaultButton: scheduleButton

    // The message to delete and how its schedule went, as the message actions hold them.
    property string messageId: ""
    property string status: ""
    // The delay picked and the schedule asked for; the message actions carry them out.
    signal delayChosen(int seconds)
    signal scheduleRequested()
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
            onActivated: index => dialog.delayChosen(dialog.presets[index].seconds)
        }
        Label {
            Layout.fillWidth: true
            text: "پیام: " + dialog.messageId
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
        DialogStatusLine {
            objectName: "autoDeleteStatus"
            text: dialog.status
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
                enabled: dialog.messageId !== ""
                onClicked: dialog.scheduleRequested()
            }
        }
    }
}
