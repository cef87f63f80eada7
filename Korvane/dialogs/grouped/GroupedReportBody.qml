import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The shared body of the undo-history analytics and dashboard dialogs: the report summary and
// the report and JSON exports.
ColumnLayout {
    id: body

    required property GroupedDialogFrame frame
    // The pickers of the report's CSV and HTML files.
    property GroupedHistoryFilePicker csvPicker: null
    property GroupedHistoryFilePicker htmlPicker: null
    readonly property var report: frame.opened && frame.selector ? frame.selector.buildPresetUndoHistoryReport()
                                                                 : { summary: {}, records: [] }
    readonly property var summary: report.summary
    readonly property bool hasHistory: report.records.length > 0

    Layout.fillWidth: true
    spacing: Theme.spacingSm

    function value(key) {
        return frame.digits(summary[key] === undefined ? 0 : summary[key])
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 3
        columnSpacing: Theme.spacingSm
        rowSpacing: Theme.spacingSm

        Repeater {
            model: [{ key: "records", title: "رکوردها" }, { key: "entries", title: "ورودی\u200cها" },
                    { key: "added", title: "اضافه\u200cشده" }, { key: "replaced", title: "جایگزین\u200cشده" },
                    { key: "eligible", title: "قابل بازگردانی" }, { key: "missing", title: "مفقود" },
                    { key: "ambiguous", title: "نام تکراری" }, { key: "modified", title: "تغییرکرده" },
                    { key: "uniquePresetNames", title: "نام\u200cهای یکتا" }, { key: "averageEntries", title: "میانگین ورودی" },
                    { key: "recentRecords", title: "رکوردهای ۳۰ روز" }, { key: "recentEntries", title: "ورودی\u200cهای ۳۰ روز" }]

            delegate: Rectangle {
                id: tile
                required property var modelData
                objectName: "reportTile_" + modelData.key
                Layout.fillWidth: true
                implicitHeight: 54
                radius: Theme.radiusMd
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                Column {
                    anchors.centerIn: parent

                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tile.modelData.title
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                    }
                    Label {
                        objectName: "reportValue"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: body.value(tile.modelData.key)
                        color: Theme.textColor
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMd
                        font.bold: true
                    }
                }
            }
        }
    }

    Flow {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        AppButton {
            objectName: "reportCsvButton"
            width: Math.max(130, implicitWidth)
            text: "گزارش CSV"
            iconName: "action_export"
            btnColor: Theme.successAction
            enabled: body.hasHistory
            onClicked: {
                body.frame.close()
                body.frame.selector._openPicker(body.csvPicker)
            }
        }
        AppButton {
            objectName: "reportHtmlButton"
            width: Math.max(130, implicitWidth)
            text: "گزارش HTML"
            iconName: "action_export"
            btnColor: Theme.successAction
            enabled: body.hasHistory
            onClicked: {
                body.frame.close()
                body.frame.selector._openPicker(body.htmlPicker)
            }
        }
        AppButton {
            objectName: "reportJsonButton"
            width: Math.max(130, implicitWidth)
            text: "خروجی JSON"
            iconName: "action_export"
            btnColor: Theme.surface
            onClicked: body.frame.selector.exportPresetUndoHistory()
        }
    }
}
