import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Asks the name under which the select dialog saves the current selection.
GroupedDialogFrame {
    id: dialog
    defaultButton: saveButton


    title: "ذخیره الگوی انتخاب"
    dialogIcon: "action_save"
    width: 440

    onOpened: {
        nameField.text = selector ? selector.chosenPreset : ""
        nameField.forceActiveFocus()
    }

    function accept() {
        if (nameField.text.trim() === "")
            return
        const name = nameField.text
        close()
        selector.saveCurrentPreset(name)
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingMd

        AppTextField {
            id: nameField
            objectName: "groupedHistoryPresetNameField"
            Layout.fillWidth: true
            maximumLength: 100
            placeholderText: "نام الگو"
            ownsEnter: true
            onAccepted: dialog.accept()
        }

        GroupedButtonRow {
            AppButton {
                objectName: "presetNameCancelButton"
                width: Math.max(110, implicitWidth)
                text: "انصراف"
                btnColor: Theme.muted
                onClicked: dialog.close()
            }
            AppButton {
                id: saveButton
                objectName: "presetNameOkButton"
                width: Math.max(110, implicitWidth)
                text: "ذخیره"
                iconName: "action_save"
                enabled: nameField.text.trim() !== ""
                onClicked: dialog.accept()
            }
        }
    }
}
