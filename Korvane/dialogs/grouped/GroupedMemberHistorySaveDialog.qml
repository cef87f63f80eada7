import QtQuick
import Korvane

// The save picker of the grouped member history: the events the selection dialog had filtered
// when the operator asked for the file, written once.
AppFileDialog {
    id: picker

    property string targetChatId: ""
    property var pendingEvents: []

    title: "ذخیره تاریخچه گروهی اعضا"
    fileMode: AppFileDialog.SaveFile
    nameFilters: ["CSV Files (*.csv)", "All Files (*)"]

    // Proposes a file in the downloads folder and shows the picker.
    function ask(chatId, events) {
        targetChatId = String(chatId)
        pendingEvents = events
        const path = String(Exporter.getDownloadsPath()) + "/grouped_member_history_" + targetChatId.substring(0, 12) + ".csv"
        selectedFile = "file://" + (path.startsWith("/") ? "" : "/") + path
        open()
    }

    // The picker's answer, apart from the dialog so that it can be driven without one.
    function saveTo(fileUrl) {
        const rows = pendingEvents
        pendingEvents = []
        if (targetChatId === "" || String(fileUrl) === "") {
            Toasts.warning("مسیری انتخاب نشد")
            return
        }
        if (!rows || rows.length === 0) {
            Toasts.info("رویدادی برای خروجی وجود ندارد")
            return
        }
        const path = Exporter.exportGroupedMemberHistoryToCsvAtPath(targetChatId, rows, String(fileUrl))
        if (path === "") {
            Toasts.error("خطا در ذخیره تاریخچه گروهی")
            return
        }
        Toasts.exportSaved(path, Clipboard.setText(path))
    }

    onAccepted: saveTo(selectedFile)
    onRejected: pendingEvents = []
}
