import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The checked presets file before anything is saved: what it adds and what it replaces.
GroupedDialogFrame {
    id: dialog
    defaultButton: saveButton

    readonly property var pending: selector ? selector.pendingPresetImport : null

    title: "پیش\u200cنمایش واردکردن الگوها"
    dialogIcon: "action_import"

    onRejected: if (selector) selector.pendingPresetImport = null

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        GroupedTextLine {
            objectName: "presetImportPreviewText"
            text: dialog.pending ? "الگوهای فایل: " + dialog.digits(dialog.pending.presets.length)
                                   + "  |  جدید: " + dialog.digits(dialog.pending.added)
                                   + "  |  جایگزینی هم\u200cنام: " + dialog.digits(dialog.pending.replaced)
                                   + (dialog.pending.unchanged > 0 ? "  |  بدون تغییر: " + dialog.digits(dialog.pending.unchanged) : "")
                                   + "  |  شناسه\u200cهای تکراری حذف\u200cشده: " + dialog.digits(dialog.pending.duplicate_ids_removed) : ""
        }

        Repeater {
            model: dialog.pending ? dialog.pending.presets : []

            delegate: GroupedTextLine {
                required property var modelData
                text: "• " + String(modelData.name) + " (" + dialog.digits(Array.isArray(modelData.user_ids) ? modelData.user_ids.length : 0) + " عضو)"
            }
        }

        GroupedButtonRow {
            AppButton {
                objectName: "presetImportCancelButton"
                width: Math.max(110, implicitWidth)
                text: "انصراف"
                btnColor: Theme.muted
                onClicked: dialog.reject()
            }
            AppButton {
                id: saveButton
                objectName: "presetImportConfirmButton"
                width: Math.max(130, implicitWidth)
                text: "تأیید و ذخیره"
                iconName: "action_check"
                enabled: dialog.pending !== null
                onClicked: {
                    dialog.close()
                    dialog.selector.confirmPresetImport()
                }
            }
        }
    }
}
