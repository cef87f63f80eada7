import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Changes the title and the description of the group being administered.
InboxDialog {
    id: dialog
    defaultButton: saveButton

    // The page's InboxGroupAdmin.
    property var groups: null

    maxWidth: 620

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            Layout.fillWidth: true
            text: "ویرایش اطلاعات گروه"
            font.bold: true
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            Layout.fillWidth: true
            text: "تغییرات مستقیماً روی پروفایل گروه اعمال می‌شوند."
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textMuted
            horizontalAlignment: Text.AlignLeft
        }
        AppTextField {
            objectName: "groupTitleField"
            Layout.fillWidth: true
            placeholderText: "نام گروه"
            text: dialog.groups ? dialog.groups.groupEditTitle : ""
            onTextEdited: dialog.groups.groupEditTitle = text
        }
        AppTextArea {
            objectName: "groupDescriptionField"
            Layout.fillWidth: true
            Layout.preferredHeight: 130
            placeholderText: "توضیحات گروه"
            wrapMode: TextEdit.Wrap
            text: dialog.groups ? dialog.groups.groupEditDescription : ""
            onTextChanged: if (dialog.visible) dialog.groups.groupEditDescription = text
        }
        DialogStatusLine {
            objectName: "groupEditStatus"
            text: dialog.groups ? dialog.groups.groupEditStatus : ""
        }
        RowLayout {
            Layout.fillWidth: true
            AppButton {
                text: "انصراف"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
            AppButton {
                id: saveButton
                objectName: "groupEditSave"
                text: "ذخیره تغییرات"
                enabled: dialog.groups !== null && dialog.groups.ready
                         && (dialog.groups.groupEditTitle.trim() !== "" || dialog.groups.groupEditDescription.trim() !== "")
                onClicked: dialog.groups.saveGroupInfo()
            }
        }
    }
}
