import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Changes the title and the description of the group being administered.
InboxDialog {
    id: dialog
    defaultButton: saveButton

    // The group's title and description as edited so far, the last save's status and whether a
    // group is open to save to, as the page's InboxGroupAdmin holds them; the edits and the save
    // go back to it.
    property string groupTitle: ""
    property string groupDescription: ""
    property string status: ""
    property bool ready: false
    signal titleEdited(string text)
    signal descriptionEdited(string text)
    signal saveRequested()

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
            text: dialog.groupTitle
            onTextEdited: dialog.titleEdited(text)
        }
        AppTextArea {
            objectName: "groupDescriptionField"
            Layout.fillWidth: true
            Layout.preferredHeight: 130
            placeholderText: "توضیحات گروه"
            wrapMode: TextEdit.Wrap
            text: dialog.groupDescription
            onTextChanged: if (dialog.visible) dialog.descriptionEdited(text)
        }
        DialogStatusLine {
            objectName: "groupEditStatus"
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
                id: saveButton
                objectName: "groupEditSave"
                text: "ذخیره تغییرات"
                enabled: dialog.ready && (dialog.groupTitle.trim() !== "" || dialog.groupDescription.trim() !== "")
                onClicked: dialog.saveRequested()
            }
        }
    }
}
