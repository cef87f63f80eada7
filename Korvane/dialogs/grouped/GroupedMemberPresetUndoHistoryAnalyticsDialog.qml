import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The undo-history report with a line per record.
GroupedDialogFrame {
    id: dialog
    defaultButton: closeButton

    // The pickers of the report's CSV and HTML files.
    property GroupedHistoryFilePicker reportCsvPicker: null
    property GroupedHistoryFilePicker reportHtmlPicker: null

    title: "تحلیل تاریخچه واردسازی"
    dialogIcon: "emoji_chart"

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        GroupedReportBody {
            id: body
            frame: dialog
            csvPicker: dialog.reportCsvPicker
            htmlPicker: dialog.reportHtmlPicker
        }

        Repeater {
            model: body.report.records

            delegate: GroupedTextLine {
                required property var modelData
                text: String(modelData.id) + "  |  اضافه: " + dialog.digits(modelData.addedCount) + "  |  جایگزین: "
                      + dialog.digits(modelData.replacedCount) + "  |  ورودی\u200cها: " + dialog.digits(modelData.entries.length)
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
