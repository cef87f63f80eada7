import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Makes a member an administrator, or changes an administrator, with a chosen set of
// permissions. Closed by Escape only, so that a stray press does not lose the choice.
AppDialog {
    id: dialog
    defaultButton: saveButton

    // What the page's InboxGroupAdmin holds of the admin being set up: the mode ("new", "edit",
    // "saving"), the admin's name and the permission keys chosen; a box ticked and the save go
    // back to it.
    property string mode: ""
    property string adminTitle: ""
    property var chosenKeys: []
    readonly property bool saving: mode === "saving"
    readonly property int count: chosenKeys.length
    signal permissionToggled(string key, bool on)
    signal saveRequested()

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    standardButtons: Dialog.NoButton
    width: Math.min((parent ? parent.width : 700) - 70, 660)
    height: Math.min((parent ? parent.height : 700) - 100, 620)

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            objectName: "permissionHeading"
            Layout.fillWidth: true
            text: dialog.mode === "new" ? "افزودن مدیر گروه" : "ویرایش دسترسی مدیر"
            font.bold: true
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            Layout.fillWidth: true
            text: dialog.adminTitle
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            Layout.fillWidth: true
            text: "دسترسی‌های لازم را با حداقل سطح موردنیاز انتخاب کنید."
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textMuted
            horizontalAlignment: Text.AlignLeft
        }
        Repeater {
            model: InboxGroupRules.adminPermissionOptions
            delegate: RowLayout {
                id: option
                required property var modelData
                Layout.fillWidth: true
                Layout.preferredHeight: 62
                AppCheckBox {
                    objectName: "permission_" + option.modelData.key
                    checked: dialog.chosenKeys.indexOf(option.modelData.key) >= 0
                    enabled: !dialog.saving
                    onToggled: dialog.permissionToggled(option.modelData.key, checked)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: option.modelData.title
                        font.bold: true
                        font.family: Theme.fontFamily
                        color: Theme.textColor
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        Layout.fillWidth: true
                        text: option.modelData.description
                        font.pixelSize: Theme.fontXs
                        font.family: Theme.fontFamily
                        color: Theme.textSecondary
                        horizontalAlignment: Text.AlignLeft
                    }
                }
            }
        }
        Label {
            objectName: "permissionCount"
            Layout.fillWidth: true
            text: dialog.count > 0 ? "تعداد دسترسی انتخاب‌شده: " + PersianDigits.toPersianDigits(dialog.count)
                                   : "هیچ دسترسی‌ای انتخاب نشده است."
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
        RowLayout {
            Layout.fillWidth: true
            AppButton {
                text: "انصراف"
                btnColor: Theme.surface
                enabled: !dialog.saving
                onClicked: dialog.close()
            }
            AppButton {
                id: saveButton
                objectName: "permissionSave"
                text: dialog.saving ? "در حال ثبت..." : "ثبت دسترسی‌ها"
                enabled: !dialog.saving
                onClicked: dialog.saveRequested()
            }
        }
    }
}
