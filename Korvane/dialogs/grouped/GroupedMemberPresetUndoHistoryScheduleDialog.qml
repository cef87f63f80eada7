import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The scheduled undo-history reports: on or off, interval, report folder, last and next run
// and the run list. It writes only the schedule settings and the comparison pair.
GroupedDialogFrame {
    id: dialog
    defaultButton: closeButton

    readonly property GroupedHistorySettings settings: reports.settings
    // The comparison it opens on the newest pair, and the picker of the reports' folder.
    property GroupedMemberPresetUndoHistoryReportComparisonDialog comparison: null
    property GroupedHistoryFilePicker reportsFolderPicker: null
    readonly property var runs: settings ? PresetUndo.parseArray(settings.presetUndoReportsRunHistoryJson) : []
    readonly property string folderText: settings ? String(settings.presetUndoReportsFolder || "") : ""

    title: "گزارش\u200cهای زمان\u200cبندی\u200cشده تاریخچه"
    dialogIcon: "emoji_clock"

    function _reschedule() {
        reports.scheduleNextPresetUndoHistoryReport(true)
    }

    function setEnabled(on) {
        settings.presetUndoReportsScheduleEnabled = on
        if (on)
            _reschedule()
        else
            settings.presetUndoReportsNextRunAt = ""
    }

    function setIntervalHours(hours) {
        settings.presetUndoReportsIntervalHours = Math.max(1, Math.min(168, Math.round(Number(hours) || 24)))
        if (settings.presetUndoReportsScheduleEnabled)
            _reschedule()
    }

    function shownTime(text) {
        const t = Date.parse(String(text || ""))
        return isFinite(t) ? digits(new Date(t).toLocaleString(Qt.locale(), "yyyy/MM/dd HH:mm")) : "—"
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        AppSwitch {
            objectName: "scheduleSwitch"
            text: "ساخت خودکار گزارش CSV و HTML"
            checked: dialog.settings ? dialog.settings.presetUndoReportsScheduleEnabled === true : false
            onToggled: dialog.setEnabled(checked)
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            GroupedTextLine {
                Layout.fillWidth: false
                text: "فاصله (ساعت):"
                color: Theme.textColor
            }

            SpinBox {
                objectName: "scheduleIntervalSpin"
                from: 1
                to: 168
                value: dialog.settings ? Math.max(1, Math.min(168, Number(dialog.settings.presetUndoReportsIntervalHours) || 24)) : 24
                onValueModified: dialog.setIntervalHours(value)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            GroupedTextLine {
                objectName: "scheduleFolderText"
                text: "پوشه گزارش: " + (dialog.folderText !== "" ? dialog.folderText
                      : Exporter.getDownloadsPath() + "/Korvane-Reports")
                color: Theme.textColor
                elide: Text.ElideMiddle
                wrapMode: Text.NoWrap
            }

            AppButton {
                objectName: "scheduleFolderButton"
                Layout.fillWidth: false
                text: "انتخاب پوشه"
                iconName: "action_open"
                btnColor: Theme.surface
                onClicked: dialog.selector._openPicker(dialog.reportsFolderPicker)
            }
        }

        GroupedTextLine {
            objectName: "scheduleRunTimes"
            text: dialog.settings ? "آخرین اجرا: " + dialog.shownTime(dialog.settings.presetUndoReportsLastRunAt)
                                    + "  |  اجرای بعدی: " + dialog.shownTime(dialog.settings.presetUndoReportsNextRunAt) : ""
        }

        Repeater {
            model: dialog.runs

            delegate: RowLayout {
                id: runRow
                required property var modelData
                Layout.fillWidth: true

                GroupedTextLine {
                    text: dialog.shownTime(runRow.modelData.timestamp) + "  |  رکوردها: " + dialog.digits(runRow.modelData.records || 0)
                          + "  |  ورودی\u200cها: " + dialog.digits(runRow.modelData.entries || 0)
                }

                IconButton {
                    btnSize: 30
                    iconSize: 16
                    iconName: "action_open"
                    iconColor: Theme.primary
                    baseColor: Theme.primaryLight
                    tooltip: "نمایش در پوشه"
                    onClicked: Exporter.openInExplorer(String(runRow.modelData.csvPath || ""))
                }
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
            AppButton {
                objectName: "scheduleCompareButton"
                width: Math.max(160, implicitWidth)
                text: "مقایسه گزارش\u200cها"
                iconName: "action_swap"
                btnColor: Theme.surface
                onClicked: {
                    dialog.comparison.olderIndex = 1
                    dialog.comparison.newerIndex = 0
                    dialog.comparison.open()
                }
            }
        }
    }
}
