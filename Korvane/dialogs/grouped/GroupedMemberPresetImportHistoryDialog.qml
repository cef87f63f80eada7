import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The undo history of preset imports: each record with undo, details and delete, and the
// history's files, backups, checks and reports.
GroupedDialogFrame {
    id: dialog

    // The dialogs it opens, and the picker of an undo history's file to import.
    property GroupedMemberPresetUndoPreviewDialog undoPreview: null
    property GroupedMemberPresetUndoHistoryDetailsDialog details: null
    property GroupedMemberDeleteUndoHistoryConfirmDialog deleteConfirm: null
    property GroupedMemberPresetUndoHistoryBackupsDialog backups: null
    property GroupedMemberPresetUndoHistoryIntegrityDialog integrity: null
    property GroupedMemberPresetUndoHistoryAnalyticsDialog analytics: null
    property GroupedMemberPresetUndoHistoryDashboardDialog dashboard: null
    property GroupedMemberPresetUndoHistoryReportComparisonDialog comparison: null
    property GroupedMemberClearUndoHistoryConfirmDialog clearConfirm: null
    property GroupedHistoryFilePicker undoHistoryImportPicker: null

    readonly property var history: PresetUndo.parseHistory(reports.settings.groupedHistoryPresetUndoHistoryJson)

    title: "تاریخچه واردسازی الگوها"
    dialogIcon: "action_history"
    width: ApplicationWindow.window ? Math.min(760, ApplicationWindow.window.width * 0.92) : 760

    onOpened: if (selector) selector.activePresetUndoHistory()

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        GroupedTextLine {
            objectName: "importHistoryCount"
            text: "رکوردها: " + dialog.digits(dialog.history.length) + "  |  ورودی\u200cها: " + dialog.digits(PresetUndo.entryCount(dialog.history))
        }

        Repeater {
            model: dialog.history

            delegate: Rectangle {
                id: recordRow
                required property var modelData
                required property int index
                Layout.fillWidth: true
                implicitHeight: recordLayout.implicitHeight + 12
                radius: Theme.radiusMd
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                RowLayout {
                    id: recordLayout
                    anchors.fill: parent
                    anchors.margins: 6
                    spacing: Theme.spacingSm

                    GroupedTextLine {
                        text: new Date(recordRow.modelData.timestamp).toLocaleString(Qt.locale(), "yyyy/MM/dd HH:mm")
                              + "  |  اضافه: " + dialog.digits(recordRow.modelData.addedCount || 0)
                              + "  |  جایگزین: " + dialog.digits(recordRow.modelData.replacedCount || 0)
                              + "  |  ورودی\u200cها: " + dialog.digits(Array.isArray(recordRow.modelData.entries) ? recordRow.modelData.entries.length : 0)
                        color: Theme.textColor
                    }

                    IconButton {
                        objectName: "undoRecordButton_" + recordRow.index
                        btnSize: 30
                        iconSize: 16
                        iconName: "action_reset"
                        iconColor: Theme.primary
                        baseColor: Theme.primaryLight
                        tooltip: "بازگردانی"
                        onClicked: {
                            dialog.undoPreview.recordIndex = recordRow.index
                            dialog.undoPreview.open()
                        }
                    }
                    IconButton {
                        btnSize: 30
                        iconSize: 16
                        iconName: "action_info"
                        iconColor: Theme.primary
                        baseColor: Theme.primaryLight
                        tooltip: "جزئیات"
                        onClicked: {
                            dialog.details.recordIndex = recordRow.index
                            dialog.details.open()
                        }
                    }
                    IconButton {
                        objectName: "deleteRecordButton_" + recordRow.index
                        btnSize: 30
                        iconSize: 16
                        iconName: "action_delete"
                        iconColor: Theme.dangerText
                        baseColor: Theme.dangerLight
                        tooltip: "حذف رکورد"
                        onClicked: {
                            dialog.deleteConfirm.recordIndex = recordRow.index
                            dialog.deleteConfirm.open()
                        }
                    }
                }
            }
        }

        Flow {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppButton {
                objectName: "historyExportJsonButton"
                width: Math.max(130, implicitWidth)
                text: "خروجی JSON"
                iconName: "action_export"
                btnColor: Theme.surface
                onClicked: dialog.selector.exportPresetUndoHistory()
            }
            AppButton {
                objectName: "historyImportJsonButton"
                width: Math.max(130, implicitWidth)
                text: "ورود JSON"
                iconName: "action_import"
                btnColor: Theme.surface
                onClicked: dialog.selector._openPicker(dialog.undoHistoryImportPicker)
            }
            AppButton {
                width: Math.max(130, implicitWidth)
                text: "پشتیبان\u200cها"
                iconName: "action_archive"
                btnColor: Theme.surface
                onClicked: dialog.backups.open()
            }
            AppButton {
                width: Math.max(130, implicitWidth)
                text: "بررسی سلامت"
                iconName: "emoji_shield"
                btnColor: Theme.surface
                onClicked: dialog.integrity.open()
            }
            AppButton {
                width: Math.max(130, implicitWidth)
                text: "تحلیل"
                iconName: "emoji_chart"
                btnColor: Theme.surface
                onClicked: dialog.analytics.open()
            }
            AppButton {
                width: Math.max(130, implicitWidth)
                text: "داشبورد"
                iconName: "dashboard_management"
                btnColor: Theme.surface
                onClicked: dialog.dashboard.open()
            }
            AppButton {
                width: Math.max(150, implicitWidth)
                text: "مقایسه گزارش\u200cها"
                iconName: "action_swap"
                btnColor: Theme.surface
                onClicked: dialog.comparison.open()
            }
            AppButton {
                objectName: "historyClearButton"
                width: Math.max(150, implicitWidth)
                text: "پاک\u200cکردن تاریخچه"
                iconName: "action_delete"
                btnColor: Theme.dangerAction
                enabled: dialog.history.length > 0
                onClicked: dialog.clearConfirm.open()
            }
        }
    }
}
