import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The share link of a message as the service gave it, to copy or open.
InboxDialog {
    id: dialog
    defaultButton: copyButton

    // The link and what became of its copy, as the message actions hold them.
    property string url: ""
    property string status: ""
    signal copyRequested()

    // This one is bounded by the window, not the page.
    width: Math.min((Overlay.overlay ? Overlay.overlay.width : 600) - 40, 560)
    padding: Theme.spacingMd - Theme.focusRingOutset

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            Layout.fillWidth: true
            text: "لینک اشتراک‌گذاری پیام"
            font.bold: true
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        AppTextField {
            objectName: "shareUrlField"
            Layout.fillWidth: true
            readOnly: true
            placeholderText: "لینک پیام"
            text: dialog.url
        }
        DialogStatusLine {
            objectName: "shareStatus"
            text: dialog.status
        }
        RowLayout {
            Layout.fillWidth: true
            AppButton {
                id: copyButton
                objectName: "shareCopy"
                text: "کپی لینک"
                iconName: "action_copy"
                enabled: dialog.url !== ""
                onClicked: dialog.copyRequested()
            }
            AppButton {
                objectName: "shareOpen"
                text: "باز کردن"
                iconName: "action_link"
                enabled: dialog.url !== ""
                onClicked: Qt.openUrlExternally(dialog.url)
            }
            AppButton {
                objectName: "shareClose"
                text: "بستن"
                iconName: "close"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
        }
    }
}
