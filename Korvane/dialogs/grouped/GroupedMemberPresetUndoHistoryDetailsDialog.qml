import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The entries of one recorded import with their restore state.
GroupedDialogFrame {
    id: dialog
    defaultButton: closeButton

    property int recordIndex: -1
    readonly property var history: PresetUndo.parseHistory(reports.settings.groupedHistoryPresetUndoHistoryJson)
    readonly property var record: history[recordIndex] || null

    title: "جزئیات رکورد واردسازی"
    dialogSubtitle: record ? String(record.id) : ""
    dialogIcon: "action_info"

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        GroupedRecordRows {
            objectName: "detailsRows"
            rows: dialog.record && dialog.selector ? dialog.selector.inspectUndoHistoryRecord(dialog.record).rows : []
        }

        GroupedButtonRow {
            AppButton {
                id: closeButton
                width: Math.max(110, implicitWidth)
                text: "بستن"
                btnColor: Theme.muted
                onClicked: dialog.close()
            }
        }
    }
}
