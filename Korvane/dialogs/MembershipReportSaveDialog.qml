import QtQuick
import Korvane

// The save picker of the membership report. Its rows are the ones the members page read when
// the operator asked for the report; they are written once.
AppFileDialog {
    id: picker

    property string targetChatId: ""
    property var pendingEvents: []

    title: "ذخیره گزارش تاریخچه عضویت"
    fileMode: AppFileDialog.SaveFile
    nameFilters: ["CSV Files (*.csv)", "All Files (*)"]

    // The picker's answer, apart from the dialog so that it can be driven without one.
    function saveTo(fileUrl) {
        const toast = Toasts
        if (targetChatId === "" || String(fileUrl) === "") {
            pendingEvents = []
            toast.warning("مسیری انتخاب نشد")
            return
        }
        const rows = pendingEvents
        pendingEvents = []
        if (!rows || rows.length === 0) {
            toast.info("تاریخچه‌ای برای خروجی وجود ندارد؛ دوباره گزارش را باز کنید")
            return
        }
        const path = Exporter.exportMembershipReportToCsvAtPath(targetChatId, rows,
                                                                                      String(fileUrl))
        if (path === "") {
            toast.error("خطا در ذخیره گزارش تاریخچه عضویت")
            return
        }
        Toasts.exportSaved(path, Clipboard.setText(path))
    }

    onAccepted: saveTo(selectedFile)
    onRejected: pendingEvents = []
}
