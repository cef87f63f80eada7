import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The checked undo-history file before anything is stored.
GroupedDialogFrame {
    id: dialog
    defaultButton: addButton

    property string previewText: ""

    title: "پیش\u200cنمایش ورود تاریخچه"
    dialogIcon: "action_import"
    width: 520

    onRejected: if (selector) selector.pendingHistoryImport = null

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingMd

        GroupedTextLine {
            objectName: "historyImportPreviewText"
            text: dialog.previewText
            color: Theme.textColor
        }

        GroupedButtonRow {
            AppButton {
                width: Math.max(110, implicitWidth)
                text: "انصراف"
                btnColor: Theme.muted
                onClicked: dialog.reject()
            }
            AppButton {
                id: addButton
                objectName: "historyImportConfirmButton"
                width: Math.max(130, implicitWidth)
                text: "تأیید و افزودن"
                iconName: "action_check"
                onClicked: {
                    dialog.close()
                    dialog.selector.confirmPresetUndoHistoryImport()
                }
            }
        }
    }
}
