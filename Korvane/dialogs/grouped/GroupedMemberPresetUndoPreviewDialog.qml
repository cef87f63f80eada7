import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// What undoing one recorded import would do: only the restorable entries are applied.
GroupedDialogFrame {
    id: dialog
    defaultButton: restoreButton

    property int recordIndex: -1
    readonly property var history: PresetUndo.parseHistory(reports.settings.groupedHistoryPresetUndoHistoryJson)
    readonly property var inspection: selector && history[recordIndex] ? selector.inspectUndoHistoryRecord(history[recordIndex])
                                                                       : { eligible: 0, missing: 0, ambiguous: 0, modified: 0, rows: [] }

    title: "پیش\u200cنمایش بازگردانی"
    dialogIcon: "action_reset"

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        GroupedTextLine {
            objectName: "undoPreviewCounts"
            text: "قابل بازگردانی: " + dialog.digits(dialog.inspection.eligible) + "  |  مفقود: " + dialog.digits(dialog.inspection.missing)
                  + "  |  نام تکراری: " + dialog.digits(dialog.inspection.ambiguous) + "  |  تغییرکرده: " + dialog.digits(dialog.inspection.modified)
        }

        GroupedRecordRows { rows: dialog.inspection.rows }

        GroupedButtonRow {
            AppButton {
                width: Math.max(110, implicitWidth)
                text: "انصراف"
                btnColor: Theme.muted
                onClicked: dialog.close()
            }
            AppButton {
                id: restoreButton
                objectName: "undoConfirmButton"
                width: Math.max(130, implicitWidth)
                text: "بازگردانی"
                iconName: "action_reset"
                enabled: dialog.inspection.eligible > 0
                onClicked: {
                    const index = dialog.recordIndex
                    dialog.close()
                    dialog.selector.undoRecordAt(index)
                }
            }
        }
    }
}
