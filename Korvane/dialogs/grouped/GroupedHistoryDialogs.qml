import QtQuick
import Korvane

// One instance of each dialog of the grouped member history. The members dialog set hands
// them out; each dialog gets the others it opens as typed properties, and the select dialog,
// which every other one reaches, asks this holder to open them.
Item {
    id: holder

    // The grouped history's settings and report clock, and the window's confirmation.
    required property PresetReportClock reports
    required property ConfirmDialog confirm
    // The file pickers of the presets' and the undo history's export and import, of the
    // reports, of the comparisons and of the reports folder; the select dialog opens them.
    readonly property alias presetExportPicker: groupedMemberPresetExportDialog
    readonly property alias presetImportPicker: groupedMemberPresetImportDialog
    readonly property alias undoHistoryExportPicker: groupedMemberPresetUndoHistoryExportDialog
    readonly property alias undoHistoryImportPicker: groupedMemberPresetUndoHistoryImportDialog
    readonly property alias reportCsvPicker: groupedMemberPresetUndoHistoryReportCsvDialog
    readonly property alias reportHtmlPicker: groupedMemberPresetUndoHistoryReportHtmlDialog
    readonly property alias comparisonCsvPicker: groupedMemberPresetUndoHistoryComparisonCsvDialog
    readonly property alias comparisonHtmlPicker: groupedMemberPresetUndoHistoryComparisonHtmlDialog
    readonly property alias reportsFolderPicker: presetUndoScheduledReportsFolderDialog
    visible: false

    // Closes whichever of them is open, as when the login overlay appears.
    function closeAll() {
        const all = [selector, presetName, importPreview, importResult, importHistory, undoPreview, details, integrity,
                     deleteConfirm, clearConfirm, backups, restoreConfirm, undoHistoryImportPreview, analytics, dashboard,
                     schedule, comparison, historySave, presetExportPicker, presetImportPicker, undoHistoryExportPicker,
                     undoHistoryImportPicker, reportCsvPicker, reportHtmlPicker, comparisonCsvPicker, comparisonHtmlPicker,
                     reportsFolderPicker]
        for (let i = 0; i < all.length; ++i)
            if (all[i].opened || all[i].visible)
                all[i].close()
    }

    // ---- What the pickers do on acceptance: one call, then a toast -----------------------------

    function _chosen(url) {
        return url !== undefined && url !== null && String(url) !== ""
    }

    function _stamp() {
        return Qt.formatDateTime(new Date(), "yyyyMMdd-HHmmss")
    }

    // An export's answer: the written path, or the empty text when nothing was written.
    function _exported(path, failure) {
        if (String(path) === "") {
            Toasts.error(failure)
            return false
        }
        Toasts.exportSaved(path, Clipboard.setText(String(path)))
        return true
    }

    // The data are read when the operator accepts, not when the picker opened.
    function acceptPresetExport(url) {
        if (!_chosen(url))
            return false
        return _exported(Exporter.exportMemberSelectionPresetsToJsonAtPath(selector.savedSelectionPresets(), String(url)),
                         "خروجی گرفتن از الگوها ناموفق بود")
    }

    function acceptUndoHistoryExport(url) {
        if (!_chosen(url))
            return false
        return _exported(Exporter.exportPresetUndoHistoryToJsonAtPath(selector.activePresetUndoHistory(), String(url)),
                         "خروجی گرفتن از تاریخچه ناموفق بود")
    }

    function acceptReport(url, html) {
        if (!_chosen(url))
            return false
        const report = selector.buildPresetUndoHistoryReport()
        return _exported(html ? Exporter.exportPresetUndoHistoryReportHtmlAtPath(report, String(url))
                              : Exporter.exportPresetUndoHistoryReportCsvAtPath(report, String(url)),
                         html ? "ساخت گزارش HTML ناموفق بود" : "ساخت گزارش CSV ناموفق بود")
    }

    // The pair of snapshots chosen at acceptance; a pair without a change writes no file.
    function acceptComparison(url, html) {
        const report = selector.buildPresetUndoHistoryComparisonExport(comparison.olderIndex, comparison.newerIndex)
        if (!report || !Array.isArray(report.records) || report.records.length === 0) {
            Toasts.info("تغییری برای خروجی گرفتن وجود ندارد")
            return false
        }
        const path = html ? Exporter.exportPresetUndoHistoryReportHtmlAtPath(report, String(url))
                          : Exporter.exportPresetUndoHistoryReportCsvAtPath(report, String(url))
        if (String(path) === "") {
            Toasts.error(html ? "ذخیره گزارش مقایسه HTML ناموفق بود" : "ذخیره گزارش مقایسه CSV ناموفق بود")
            return false
        }
        Toasts.success(html ? "گزارش مقایسه HTML ذخیره شد" : "گزارش مقایسه CSV ذخیره شد")
        return true
    }

    // Cancelling keeps the folder in use.
    function acceptReportsFolder(url) {
        if (!_chosen(url))
            return false
        reports.settings.presetUndoReportsFolder = String(url)
        return true
    }

    GroupedHistoryFilePicker {
        id: groupedMemberPresetExportDialog
        objectName: "groupedMemberPresetExportDialog"
        title: "خروجی گرفتن از الگوهای انتخاب اعضا"
        fileMode: AppFileDialog.SaveFile
        nameFilters: ["JSON Files (*.json)", "All Files (*)"]
        proposedName: function() { return "member-selection-presets-" + holder._stamp() + ".json" }
        onAccepted: holder.acceptPresetExport(selectedFile)
    }

    GroupedHistoryFilePicker {
        id: groupedMemberPresetImportDialog
        objectName: "groupedMemberPresetImportDialog"
        title: "واردکردن الگوهای انتخاب اعضا"
        fileMode: AppFileDialog.OpenFile
        nameFilters: ["JSON Files (*.json)", "All Files (*)"]
        onAccepted: if (holder._chosen(selectedFile)) holder.selector.importSavedSelectionPresets(String(selectedFile))
    }

    GroupedHistoryFilePicker {
        id: groupedMemberPresetUndoHistoryExportDialog
        objectName: "groupedMemberPresetUndoHistoryExportDialog"
        title: "خروجی گرفتن از تاریخچه بازگردانی"
        fileMode: AppFileDialog.SaveFile
        nameFilters: ["JSON Files (*.json)", "All Files (*)"]
        proposedName: function() { return "preset-undo-history-" + holder._stamp() + ".json" }
        onAccepted: holder.acceptUndoHistoryExport(selectedFile)
    }

    GroupedHistoryFilePicker {
        id: groupedMemberPresetUndoHistoryImportDialog
        objectName: "groupedMemberPresetUndoHistoryImportDialog"
        title: "واردکردن تاریخچه بازگردانی"
        fileMode: AppFileDialog.OpenFile
        nameFilters: ["JSON Files (*.json)", "All Files (*)"]
        onAccepted: if (holder._chosen(selectedFile)) holder.selector.preparePresetUndoHistoryImport(String(selectedFile))
    }

    GroupedHistoryFilePicker {
        id: groupedMemberPresetUndoHistoryReportCsvDialog
        objectName: "groupedMemberPresetUndoHistoryReportCsvDialog"
        title: "ذخیره گزارش مدیریتی تاریخچه (CSV)"
        fileMode: AppFileDialog.SaveFile
        nameFilters: ["CSV Files (*.csv)", "All Files (*)"]
        proposedFolder: function() { return Exporter.defaultReportsFolder() }
        proposedName: function() { return "preset-undo-history-report-" + holder._stamp() + ".csv" }
        onAccepted: holder.acceptReport(selectedFile, false)
    }

    GroupedHistoryFilePicker {
        id: groupedMemberPresetUndoHistoryReportHtmlDialog
        objectName: "groupedMemberPresetUndoHistoryReportHtmlDialog"
        title: "ذخیره گزارش مدیریتی تاریخچه (HTML)"
        fileMode: AppFileDialog.SaveFile
        nameFilters: ["HTML Files (*.html)", "All Files (*)"]
        proposedFolder: function() { return Exporter.defaultReportsFolder() }
        proposedName: function() { return "preset-undo-history-report-" + holder._stamp() + ".html" }
        onAccepted: holder.acceptReport(selectedFile, true)
    }

    GroupedHistoryFilePicker {
        id: groupedMemberPresetUndoHistoryComparisonCsvDialog
        objectName: "groupedMemberPresetUndoHistoryComparisonCsvDialog"
        title: "ذخیره گزارش مقایسه CSV"
        fileMode: AppFileDialog.SaveFile
        defaultSuffix: "csv"
        nameFilters: ["CSV files (*.csv)"]
        proposedFolder: function() { return Exporter.defaultReportsFolder() }
        proposedName: function() { return "preset-undo-history-comparison-" + holder._stamp() + ".csv" }
        onAccepted: holder.acceptComparison(selectedFile, false)
    }

    GroupedHistoryFilePicker {
        id: groupedMemberPresetUndoHistoryComparisonHtmlDialog
        objectName: "groupedMemberPresetUndoHistoryComparisonHtmlDialog"
        title: "ذخیره گزارش مقایسه HTML"
        fileMode: AppFileDialog.SaveFile
        defaultSuffix: "html"
        nameFilters: ["HTML files (*.html)"]
        proposedFolder: function() { return Exporter.defaultReportsFolder() }
        proposedName: function() { return "preset-undo-history-comparison-" + holder._stamp() + ".html" }
        onAccepted: holder.acceptComparison(selectedFile, true)
    }

    GroupedHistoryFilePicker {
        id: presetUndoScheduledReportsFolderDialog
        objectName: "presetUndoScheduledReportsFolderDialog"
        title: "انتخاب پوشه ذخیره گزارش‌های خودکار"
        fileMode: AppFileDialog.Folder
        startFolder: function() {
            const chosen = String(holder.reports.settings.presetUndoReportsFolder || "").trim()
            return chosen !== "" ? chosen : Exporter.defaultReportsFolder()
        }
        onAccepted: holder.acceptReportsFolder(selectedFolder)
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
        confirm: holder.confirm
        presetExportPicker: groupedMemberPresetExportDialog
        presetImportPicker: groupedMemberPresetImportDialog
        undoHistoryExportPicker: groupedMemberPresetUndoHistoryExportDialog
        savePicker: groupedMemberHistorySaveDialog
        onPresetNameRequested: groupedHistoryPresetNameDialog.open()
        onImportPreviewRequested: groupedMemberPresetImportPreviewDialog.open()
        onImportResultReady: function(outcome) {
            groupedMemberPresetImportResultDialog.outcome = outcome
            groupedMemberPresetImportResultDialog.open()
        }
        onUndoHistoryImportPreviewRequested: function(summary) {
            groupedMemberPresetUndoHistoryImportPreviewDialog.previewText = summary
            groupedMemberPresetUndoHistoryImportPreviewDialog.open()
        }
        onImportHistoryRequested: groupedMemberPresetImportHistoryDialog.open()
        onScheduleRequested: groupedMemberPresetUndoHistoryScheduleDialog.open()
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
    }

    GroupedMemberPresetImportPreviewDialog {
        id: groupedMemberPresetImportPreviewDialog
        objectName: "groupedMemberPresetImportPreviewDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
    }

    GroupedMemberPresetImportResultDialog {
        id: groupedMemberPresetImportResultDialog
        objectName: "groupedMemberPresetImportResultDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
    }

    GroupedMemberPresetImportHistoryDialog {
        id: groupedMemberPresetImportHistoryDialog
        objectName: "groupedMemberPresetImportHistoryDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        undoPreview: groupedMemberPresetUndoPreviewDialog
        details: groupedMemberPresetUndoHistoryDetailsDialog
        deleteConfirm: groupedMemberDeleteUndoHistoryConfirmDialog
        backups: groupedMemberPresetUndoHistoryBackupsDialog
        integrity: groupedMemberPresetUndoHistoryIntegrityDialog
        analytics: groupedMemberPresetUndoHistoryAnalyticsDialog
        dashboard: groupedMemberPresetUndoHistoryDashboardDialog
        comparison: groupedMemberPresetUndoHistoryReportComparisonDialog
        clearConfirm: groupedMemberClearUndoHistoryConfirmDialog
        undoHistoryImportPicker: groupedMemberPresetUndoHistoryImportDialog
    }

    GroupedMemberPresetUndoPreviewDialog {
        id: groupedMemberPresetUndoPreviewDialog
        objectName: "groupedMemberPresetUndoPreviewDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
    }

    GroupedMemberPresetUndoHistoryDetailsDialog {
        id: groupedMemberPresetUndoHistoryDetailsDialog
        objectName: "groupedMemberPresetUndoHistoryDetailsDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
    }

    GroupedMemberPresetUndoHistoryIntegrityDialog {
        id: groupedMemberPresetUndoHistoryIntegrityDialog
        objectName: "groupedMemberPresetUndoHistoryIntegrityDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
    }

    GroupedMemberDeleteUndoHistoryConfirmDialog {
        id: groupedMemberDeleteUndoHistoryConfirmDialog
        objectName: "groupedMemberDeleteUndoHistoryConfirmDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
    }

    GroupedMemberClearUndoHistoryConfirmDialog {
        id: groupedMemberClearUndoHistoryConfirmDialog
        objectName: "groupedMemberClearUndoHistoryConfirmDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
    }

    GroupedMemberPresetUndoHistoryBackupsDialog {
        id: groupedMemberPresetUndoHistoryBackupsDialog
        objectName: "groupedMemberPresetUndoHistoryBackupsDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        restoreConfirm: groupedMemberPresetUndoHistoryBackupRestoreConfirmDialog
    }

    GroupedMemberPresetUndoHistoryBackupRestoreConfirmDialog {
        id: groupedMemberPresetUndoHistoryBackupRestoreConfirmDialog
        objectName: "groupedMemberPresetUndoHistoryBackupRestoreConfirmDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
    }

    GroupedMemberPresetUndoHistoryImportPreviewDialog {
        id: groupedMemberPresetUndoHistoryImportPreviewDialog
        objectName: "groupedMemberPresetUndoHistoryImportPreviewDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
    }

    GroupedMemberPresetUndoHistoryAnalyticsDialog {
        id: groupedMemberPresetUndoHistoryAnalyticsDialog
        objectName: "groupedMemberPresetUndoHistoryAnalyticsDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        reportCsvPicker: groupedMemberPresetUndoHistoryReportCsvDialog
        reportHtmlPicker: groupedMemberPresetUndoHistoryReportHtmlDialog
    }

    GroupedMemberPresetUndoHistoryDashboardDialog {
        id: groupedMemberPresetUndoHistoryDashboardDialog
        objectName: "groupedMemberPresetUndoHistoryDashboardDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        reportCsvPicker: groupedMemberPresetUndoHistoryReportCsvDialog
        reportHtmlPicker: groupedMemberPresetUndoHistoryReportHtmlDialog
    }

    GroupedMemberPresetUndoHistoryScheduleDialog {
        id: groupedMemberPresetUndoHistoryScheduleDialog
        objectName: "groupedMemberPresetUndoHistoryScheduleDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        comparison: groupedMemberPresetUndoHistoryReportComparisonDialog
        reportsFolderPicker: presetUndoScheduledReportsFolderDialog
    }

    GroupedMemberPresetUndoHistoryReportComparisonDialog {
        id: groupedMemberPresetUndoHistoryReportComparisonDialog
        objectName: "groupedMemberPresetUndoHistoryReportComparisonDialog"
        reports: holder.reports
        selector: groupedMemberHistorySelectDialog
        csvPicker: groupedMemberPresetUndoHistoryComparisonCsvDialog
        htmlPicker: groupedMemberPresetUndoHistoryComparisonHtmlDialog
    }
}