import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A read-only check of the undo history against the saved presets, record by record.
GroupedDialogFrame {
    id: dialog
    defaultButton: closeButton

    readonly property var history: PresetUndo.parseHistory(reports.settings.groupedHistoryPresetUndoHistoryJson)

    title: "بررسی سلامت تاریخچه"
    dialogIcon: "emoji_shield"

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        GroupedTextLine {
            visible: dialog.history.length === 0
            text: "تاریخچه\u200cای ثبت نشده است."
        }

        Repeater {
            model: dialog.opened ? dialog.history : []

            delegate: GroupedTextLine {
                required property var modelData
                readonly property var counts: dialog.selector.inspectUndoHistoryRecord(modelData)
                text: String(modelData.id) + "  |  قابل بازگردانی: " + dialog.digits(counts.eligible) + "  |  مفقود: "
                      + dialog.digits(counts.missing) + "  |  نام تکراری: " + dialog.digits(counts.ambiguous)
                      + "  |  تغییرکرده: " + dialog.digits(counts.modified)
                color: Theme.textColor
            }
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
