import QtQuick
import Korvane

// The save picker of one member's membership history. Its rows are the ones the history dialog
// showed when the operator asked for the file; they are written once.
AppFileDialog {
    id: picker

    property string targetChatId: ""
    property string targetUserId: ""
    property var pendingEvents: []

    title: "ذخیره تاریخچه عضویت عضو"
    fileMode: AppFileDialog.SaveFile
    nameFilters: ["CSV Files (*.csv)", "All Files (*)"]

    // Proposes the member's file in the downloads folder and shows the picker.
    function ask(chatId, userId, events) {
        targetChatId = String(chatId)
        targetUserId = String(userId)
        pendingEvents = events
        const path = String(Exporter.defaultMemberHistoryPath(targetChatId, targetUserId))
        selectedFile = "file://" + (path.startsWith("/") ? "" : "/") + path
        open()
    }

    // The picker's answer, apart from the dialog so that it can be driven without one.
    function saveTo(fileUrl) {
        const rows = pendingEvents
        pendingEvents = []
        if (targetUserId === "" || String(fileUrl) === "") {
            Toasts.warning("مسیری انتخاب نشد")
            return
        }
        if (!rows || rows.length === 0) {
            Toasts.info("رویدادی برای خروجی وجود ندارد")
            return
        }
        const path = Exporter.exportMemberHistoryToCsvAtPath(targetChatId, targetUserId, rows, String(fileUrl))
        if (path === "") {
            Toasts.error("خطا در ذخیره تاریخچه عضویت")
            return
        }
        Toasts.exportSaved(path, Clipboard.setText(path))
    }

    onAccepted: saveTo(selectedFile)
    onRejected: pendingEvents = []
}
