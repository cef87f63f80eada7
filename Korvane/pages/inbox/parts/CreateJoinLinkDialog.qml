import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A new join link of the group being administered: its title, expiry, usage limit and
// whether joining through it needs an administrator's approval.
InboxDialog {
    id: dialog
    defaultButton: createButton

    // The page's InboxGroupSettings.
    property var settings: null

    maxWidth: 560

    component Caption: Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
        color: Theme.textSecondary
        horizontalAlignment: Text.AlignLeft
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            Layout.fillWidth: true
            text: "ایجاد لینک ورود جدید"
            font.bold: true
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        AppTextField {
            objectName: "joinLinkTitleField"
            Layout.fillWidth: true
            placeholderText: "عنوان لینک (اختیاری)"
            text: dialog.settings ? dialog.settings.joinLinkTitle : ""
            onTextEdited: dialog.settings.joinLinkTitle = text
        }
        Caption { text: "انقضا (ثانیه)؛ صفر = بدون انقضا" }
        SpinBox {
            objectName: "joinLinkExpiry"
            Layout.fillWidth: true
            editable: true
            from: 0
            to: 2147483647
            value: dialog.settings ? dialog.settings.joinLinkExpirationSec : 0
            onValueModified: dialog.settings.joinLinkExpirationSec = value
        }
        Caption { text: "محدودیت استفاده؛ صفر = بدون محدودیت" }
        SpinBox {
            objectName: "joinLinkUsageLimit"
            Layout.fillWidth: true
            editable: true
            from: 0
            to: 2147483647
            value: dialog.settings ? dialog.settings.joinLinkUsageLimit : 0
            onValueModified: dialog.settings.joinLinkUsageLimit = value
        }
        AppCheckBox {
            objectName: "joinLinkRequestNeeded"
            Layout.fillWidth: true
            text: "ورود پس از تأیید مدیران نیاز داشته باشد"
            font.family: Theme.fontFamily
            checked: dialog.settings ? dialog.settings.joinLinkRequestNeeded : false
            onToggled: dialog.settings.joinLinkRequestNeeded = checked
        }
        DialogStatusLine {
            objectName: "joinLinkDialogStatus"
            text: dialog.settings ? dialog.settings.joinLinkStatus : ""
        }
        RowLayout {
            Layout.fillWidth: true
            AppButton {
                text: "انصراف"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
            AppButton {
                id: createButton
                objectName: "joinLinkCreate"
                text: "ایجاد لینک"
                enabled: dialog.settings !== null && dialog.settings.connected
                onClicked: dialog.settings.createJoinLink()
            }
        }
    }
}
