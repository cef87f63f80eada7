import QtQuick
import Korvane

// One instance of each dialog of the grouped member history. The members dialog set hands
// them out; the dialogs reach each other through `dialogs` (this object).
Item {
    id: holder

    // The grouped history's settings and report clock, and the window's confirmation.
    required property PresetReportClock reports
    required property ConfirmDialog confirm
    // The pair of stored report snapshots the comparison shows (0 is the newest).
    property int presetUndoCompareOlderIndex: 1
    property int presetUndoCompareNewerIndex: 0
    // The file pickers of the presets' and the undo history's export and import, of the
    // reports and of the reports folder are not made yet: their buttons say that no picker
    // is there.
    readonly property AppFileDialog presetExportPicker: null
    readonly property AppFileDialog presetImportPicker: null
    readonly property AppFileDialog undoHistoryExportPicker: null
    readonly property AppFileDialog undoHistoryImportPicker: null
    readonly property AppFileDialog reportCsvPicker: null
    readonly property AppFileDialog reportHtmlPicker: null
    readonly property AppFileDialog comparisonCsvPicker: null
    readonly property AppFileDialog comparisonHtmlPicker: null
    readonly property AppFileDialog reportsFolderPicker: null
    visible: false

    // Closes whichever of them is open, as when the login overlay appears.
    function closeAll() {
        const all = [selector, presetName, importPreview, importResult, importHistory, undoPreview, details, integrity,
                     deleteConfirm, clearConfirm, backups, restoreConfirm, undoHistoryImportPreview, analytics, dashboard,
                     schedule, comparison, historySave]
        for (let i = 0; i < all.length; ++i)
            if (all[i].opened || all[i].visible)
                all[i].close()
    }

    readonly property alias selector: groupedMemberHistorySelectDialog
    readonly property alias presetName: groupedHistoryPresetNameDialog
    readonly property alias importPreview: groupedMemberPresetImportPreviewDialog
    readonly property alias importResult: groupedMemberPresetImportResultDialog
    readonly property alias importHistory: groupedMemberPresetImportHistoryDialog
    readonly property alias undoPreview: groupedMemberPresetUndoPreviewDialog
    readonly property alias details: groupedMemberPresetUndoHistoryDetailsDialog
    readonly property alias integrity: groupedMemberPresetUndoHistoryIntegrityDialog
    readonly property alias deleteConfirm: groupedMemberDeleteUndoHistoryConfirmDialog
    readonly property alias clearConfirm: groupedMemberClearUndoHistoryConfirmDialog
    readonly property alias backups: groupedMemberPresetUndoHistoryBackupsDialog
    readonly property alias restoreConfirm: groupedMemberPresetUndoHistoryBackupRestoreConfirmDialog
    readonly property alias undoHistoryImportPreview: groupedMemberPresetUndoHistoryImportPreviewDialog
    readonly property alias analytics: groupedMemberPresetUndoHistoryAnalyticsDialog
    readonly property alias dashboard: groupedMemberPresetUndoHistoryDashboardDialog
    readonly property alias schedule: groupedMemberPresetUndoHistoryScheduleDialog
    readonly property alias comparison: groupedMemberPresetUndoHistoryReportComparisonDialog
    readonly property alias historySave: groupedMemberHistorySaveDialog

    GroupedMemberHistorySelectDialog {
        id: groupedMemberHistorySelectDialog
        objectName: "groupedMemberHistorySelectDialog"
        reports: holder.reports
        dialogs: holder
        savePicker: groupedMemberHistorySaveDialog
    }

    GroupedMemberHistorySaveDialog {
        id: groupedMemberHistorySaveDialog
        objectName: "groupedMemberHistorySaveDialog"
    }

    GroupedHistoryPresetNameDialog {
        id: groupedHistoryPresetNameDialog
        objectName: "groupedHistoryPresetNameDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetImportPreviewDialog {
        id: groupedMemberPresetImportPreviewDialog
        objectName: "groupedMemberPresetImportPreviewDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetImportResultDialog {
        id: groupedMemberPresetImportResultDialog
        objectName: "groupedMemberPresetImportResultDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetImportHistoryDialog {
        id: groupedMemberPresetImportHistoryDialog
        objectName: "groupedMemberPresetImportHistoryDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoPreviewDialog {
        id: groupedMemberPresetUndoPreviewDialog
        objectName: "groupedMemberPresetUndoPreviewDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryDetailsDialog {
        id: groupedMemberPresetUndoHistoryDetailsDialog
        objectName: "groupedMemberPresetUndoHistoryDetailsDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryIntegrityDialog {
        id: groupedMemberPresetUndoHistoryIntegrityDialog
        objectName: "groupedMemberPresetUndoHistoryIntegrityDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberDeleteUndoHistoryConfirmDialog {
        id: groupedMemberDeleteUndoHistoryConfirmDialog
        objectName: "groupedMemberDeleteUndoHistoryConfirmDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberClearUndoHistoryConfirmDialog {
        id: groupedMemberClearUndoHistoryConfirmDialog
        objectName: "groupedMemberClearUndoHistoryConfirmDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryBackupsDialog {
        id: groupedMemberPresetUndoHistoryBackupsDialog
        objectName: "groupedMemberPresetUndoHistoryBackupsDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryBackupRestoreConfirmDialog {
        id: groupedMemberPresetUndoHistoryBackupRestoreConfirmDialog
        objectName: "groupedMemberPresetUndoHistoryBackupRestoreConfirmDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryImportPreviewDialog {
        id: groupedMemberPresetUndoHistoryImportPreviewDialog
        objectName: "groupedMemberPresetUndoHistoryImportPreviewDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryAnalyticsDialog {
        id: groupedMemberPresetUndoHistoryAnalyticsDialog
        objectName: "groupedMemberPresetUndoHistoryAnalyticsDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryDashboardDialog {
        id: groupedMemberPresetUndoHistoryDashboardDialog
        objectName: "groupedMemberPresetUndoHistoryDashboardDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryScheduleDialog {
        id: groupedMemberPresetUndoHistoryScheduleDialog
        objectName: "groupedMemberPresetUndoHistoryScheduleDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryReportComparisonDialog {
        id: groupedMemberPresetUndoHistoryReportComparisonDialog
        objectName: "groupedMemberPresetUndoHistoryReportComparisonDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }
}
