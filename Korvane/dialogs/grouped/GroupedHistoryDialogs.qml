import QtQuick
import Korvane

// One instance of each dialog of the grouped member history. The window reaches them as
// external_<id>; the dialogs reach each other through `dialogs` (this object).
Item {
    id: holder

    property var appRoot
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
        appRoot: holder.appRoot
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
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetImportPreviewDialog {
        id: groupedMemberPresetImportPreviewDialog
        objectName: "groupedMemberPresetImportPreviewDialog"
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetImportResultDialog {
        id: groupedMemberPresetImportResultDialog
        objectName: "groupedMemberPresetImportResultDialog"
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetImportHistoryDialog {
        id: groupedMemberPresetImportHistoryDialog
        objectName: "groupedMemberPresetImportHistoryDialog"
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoPreviewDialog {
        id: groupedMemberPresetUndoPreviewDialog
        objectName: "groupedMemberPresetUndoPreviewDialog"
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryDetailsDialog {
        id: groupedMemberPresetUndoHistoryDetailsDialog
        objectName: "groupedMemberPresetUndoHistoryDetailsDialog"
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryIntegrityDialog {
        id: groupedMemberPresetUndoHistoryIntegrityDialog
        objectName: "groupedMemberPresetUndoHistoryIntegrityDialog"
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberDeleteUndoHistoryConfirmDialog {
        id: groupedMemberDeleteUndoHistoryConfirmDialog
        objectName: "groupedMemberDeleteUndoHistoryConfirmDialog"
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberClearUndoHistoryConfirmDialog {
        id: groupedMemberClearUndoHistoryConfirmDialog
        objectName: "groupedMemberClearUndoHistoryConfirmDialog"
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryBackupsDialog {
        id: groupedMemberPresetUndoHistoryBackupsDialog
        objectName: "groupedMemberPresetUndoHistoryBackupsDialog"
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryBackupRestoreConfirmDialog {
        id: groupedMemberPresetUndoHistoryBackupRestoreConfirmDialog
        objectName: "groupedMemberPresetUndoHistoryBackupRestoreConfirmDialog"
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryImportPreviewDialog {
        id: groupedMemberPresetUndoHistoryImportPreviewDialog
        objectName: "groupedMemberPresetUndoHistoryImportPreviewDialog"
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryAnalyticsDialog {
        id: groupedMemberPresetUndoHistoryAnalyticsDialog
        objectName: "groupedMemberPresetUndoHistoryAnalyticsDialog"
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryDashboardDialog {
        id: groupedMemberPresetUndoHistoryDashboardDialog
        objectName: "groupedMemberPresetUndoHistoryDashboardDialog"
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryScheduleDialog {
        id: groupedMemberPresetUndoHistoryScheduleDialog
        objectName: "groupedMemberPresetUndoHistoryScheduleDialog"
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }

    GroupedMemberPresetUndoHistoryReportComparisonDialog {
        id: groupedMemberPresetUndoHistoryReportComparisonDialog
        objectName: "groupedMemberPresetUndoHistoryReportComparisonDialog"
        appRoot: holder.appRoot
        selector: groupedMemberHistorySelectDialog
        dialogs: holder
    }
}
