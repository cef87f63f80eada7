import QtQuick
import Korvane

// The save picker of one member's membership history. Its rows are the ones the history dialog
// showed when the operator asked for the file; they are written once.
AppFileDialog {
    id: picker

    property var appRoot
    property string targetChatId: ""
    property string targetUserId: ""
    property var pendingEvents: []

    title: "ذخیره تاریخچه عضویت عضو"
    fileMode: AppFileDialog.SaveFile
    nameFilters: ["CSV Files (*.csv)", "All Files (*)"]

    // The picker's answer, apart from the dialog so that it can be driven without one.
    function saveTo(fileUrl) {
        const toast = Toasts
        if (targetChatId === "" || targetUserId === "" || String(fileUrl) === "") {
            pendingEvents = []
            toast.warning("مسیری انتخاب نشد")
            return
        }
        const rows = pendingEvents
        pendingEvents = []
        if (!rows || rows.length === 0) {
            toast.info("تاریخچه‌ای برای خروجی وجود ندارد؛ دوباره تاریخچه را باز کنید")
            return
        }
        const path = Exporter.exportMemberHistoryToCsvAtPath(targetChatId, targetUserId, rows,
                                                                                  String(fileUrl))
        if (path === "") {
            toast.error("خطا در ذخیره تاریخچه عضویت عضو")
            return
        }
        appRoot.showExportSuccess(path)
    }

    onAccepted: saveTo(selectedFile)
    onRejected: pendingEvents = []
}
