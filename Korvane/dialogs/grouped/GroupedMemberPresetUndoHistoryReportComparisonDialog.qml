import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Chooses two snapshots of the scheduled reports and exports their differences.
GroupedDialogFrame {
    id: dialog
    defaultButton: closeButton

    readonly property var snapshots: PresetUndo.parseArray(reports.settings.presetUndoReportsComparisonSnapshotsJson)
    readonly property var labels: snapshots.map(function(s, i) { return digits(i + 1) + " — " + String(s.timestamp || "") })
    // The pair of stored report snapshots compared (0 is the newest).
    property int olderIndex: 1
    property int newerIndex: 0
    // The pickers of the comparison's CSV and HTML files.
    property GroupedHistoryFilePicker csvPicker: null
    property GroupedHistoryFilePicker htmlPicker: null
    readonly property bool valid: PresetUndo.comparisonValid(snapshots, olderIndex, newerIndex)
    readonly property var comparison: valid ? PresetUndo.compareSnapshots(snapshots, olderIndex, newerIndex) : null

    title: "مقایسه گزارش\u200cهای زمان\u200cبندی\u200cشده"
    dialogIcon: "action_swap"

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        GroupedTextLine {
            visible: dialog.snapshots.length < 2
            text: "برای مقایسه دست\u200cکم دو گزارش خودکار لازم است."
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            GroupedTextLine { Layout.fillWidth: false; text: "قدیمی\u200cتر:" }
            AppComboBox {
                objectName: "compareOlderCombo"
                Layout.fillWidth: true
                model: dialog.labels
                currentIndex: dialog.olderIndex
                onActivated: function(index) { dialog.olderIndex = index }
            }
            GroupedTextLine { Layout.fillWidth: false; text: "جدیدتر:" }
            AppComboBox {
                objectName: "compareNewerCombo"
                Layout.fillWidth: true
                model: dialog.labels
                currentIndex: dialog.newerIndex
                onActivated: function(index) { dialog.newerIndex = index }
            }
        }

        GroupedTextLine {
            objectName: "comparisonSummary"
            text: dialog.comparison ? "تغییرها: " + dialog.digits(dialog.comparison.records.length) : "این دو گزارش قابل مقایسه نیستند."
        }

        GroupedRecordRows {
            rows: dialog.comparison ? dialog.comparison.records.map(function(r) { return r.entries[0] }) : []
        }

        GroupedButtonRow {
            AppButton {
                id: closeButton
                width: Math.max(110, implicitWidth)
                text: "بستن"
                btnColor: Theme.muted
                onClicked: dialog.close()
            }
            AppButton {
                objectName: "comparisonCsvButton"
                width: Math.max(120, implicitWidth)
                text: "خروجی CSV"
                iconName: "action_export"
                btnColor: Theme.successAction
                enabled: dialog.valid
                onClicked: dialog.selector._openPicker(dialog.csvPicker)
            }
            AppButton {
                objectName: "comparisonHtmlButton"
                width: Math.max(120, implicitWidth)
                text: "خروجی HTML"
                iconName: "action_export"
                btnColor: Theme.successAction
                enabled: dialog.valid
                onClicked: dialog.selector._openPicker(dialog.htmlPicker)
            }
        }
    }
}
