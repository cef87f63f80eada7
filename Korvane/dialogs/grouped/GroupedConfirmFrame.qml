import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A question of the grouped-history dialogs with a cancel and a confirm button.
GroupedDialogFrame {
    id: dialog
    defaultButton: confirmButton

    property string message: ""
    property string confirmText: "تأیید"
    signal confirmed()

    dialogIcon: "action_warn"
    dialogAccent: Theme.danger
    width: 460

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingMd

        GroupedTextLine {
            objectName: "confirmMessageText"
            text: dialog.message
            color: Theme.textColor
        }

        GroupedButtonRow {
            AppButton {
                width: Math.max(110, implicitWidth)
                text: "انصراف"
                btnColor: Theme.muted
                onClicked: dialog.close()
            }
            AppButton {
                id: confirmButton
                objectName: "groupedConfirmButton"
                width: Math.max(130, implicitWidth)
                text: dialog.confirmText
                btnColor: Theme.dangerAction
                onClicked: {
                    dialog.close()
                    dialog.confirmed()
                }
            }
        }
    }
}
