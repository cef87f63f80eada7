import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The undo-history report with the state of the scheduled reports and their recent runs.
GroupedDialogFrame {
    id: dialog
    defaultButton: closeButton

    // The pickers of the report's CSV and HTML files.
    property GroupedHistoryFilePicker reportCsvPicker: null
    property GroupedHistoryFilePicker reportHtmlPicker: null

    readonly property GroupedHistorySettings settings: reports.settings
    readonly property var runs: settings ? PresetUndo.parseArray(settings.presetUndoReportsRunHistoryJson) : []

    title: "داشبورد تاریخچه واردسازی"
    dialogIcon: "dashboard_management"

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        GroupedReportBody {
            frame: dialog
            csvPicker: dialog.reportCsvPicker
            htmlPicker: dialog.reportHtmlPicker
        }

        GroupedTextLine {
            objectName: "dashboardScheduleState"
            text: dialog.settings ? (dialog.settings.presetUndoReportsScheduleEnabled ? "گزارش خودکار: فعال، هر " + dialog.digits(dialog.settings.presetUndoReportsIntervalHours) + " ساعت"
                                                                                       : "گزارش خودکار: غیرفعال")
                                    + "  |  آخرین اجرا: " + (dialog.settings.presetUndoReportsLastRunAt !== "" ? dialog.settings.presetUndoReportsLastRunAt : "—") : ""
            color: Theme.textColor
        }

        Repeater {
            model: dialog.runs.slice(0, 5)

            delegate: GroupedTextLine {
                required property var modelData
                text: String(modelData.timestamp) + "  |  رکوردها: " + dialog.digits(modelData.records || 0)
                      + "  |  ورودی\u200cها: " + dialog.digits(modelData.entries || 0)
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
