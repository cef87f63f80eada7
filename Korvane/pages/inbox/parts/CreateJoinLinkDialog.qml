import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A new join link of the group being administered: its title, expiry, usage limit and
// whether joining through it needs an administrator's approval.
InboxDialog {
    id: dialog
    defaultButton: createButton

    // The link as the operator sets it up; the page's InboxGroupSettings reads it through aliases.
    property string linkTitle: ""
    property int expirationSec: 0
    property int usageLimit: 0
    property bool requestNeeded: false
    // The last creation's status and whether the account is connected, as InboxGroupSettings
    // holds them; the creation asked for goes back to it.
    property string status: ""
    property bool connected: false
    signal createRequested()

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
            text: dialog.linkTitle
            onTextEdited: dialog.linkTitle = text
        }
        Caption { text: "انقضا (ثانیه)؛ صفر = بدون انقضا" }
        SpinBox {
            objectName: "joinLinkExpiry"
            Layout.fillWidth: true
            editable: true
            from: 0
            to: 2147483647
            value: dialog.expirationSec
            onValueModified: dialog.expirationSec = value
        }
        Caption { text: "محدودیت استفاده؛ صفر = بدون محدودیت" }
        SpinBox {
            objectName: "joinLinkUsageLimit"
            Layout.fillWidth: true
            editable: true
            from: 0
            to: 2147483647
            value: dialog.usageLimit
            onValueModified: dialog.usageLimit = value
        }
        AppCheckBox {
            objectName: "joinLinkRequestNeeded"
            Layout.fillWidth: true
            text: "ورود پس از تأیید مدیران نیاز داشته باشد"
            font.family: Theme.fontFamily
            checked: dialog.requestNeeded
            onToggled: dialog.requestNeeded = checked
        }
        DialogStatusLine {
            objectName: "joinLinkDialogStatus"
            text: dialog.status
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
                enabled: dialog.connected
                onClicked: dialog.createRequested()
            }
        }
    }
}
