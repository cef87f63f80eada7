import QtQuick
import Korvane

// The save picker of the grouped membership history: the events of the chosen members as the
// grouped history showed them when the operator asked for the file; they are written once.
AppFileDialog {
    id: picker

    property var appRoot
    property string targetChatId: ""
    property var pendingEvents: []

    title: "ذخیره تاریخچه عضویت گروهی"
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
            toast.info("برای اعضای این فهرست رویدادی در بازه انتخابی وجود ندارد")
            return
        }
        const path = Exporter.exportGroupedMemberHistoryToCsvAtPath(targetChatId, rows,
                                                                                         String(fileUrl))
        if (path === "") {
            toast.error("خطا در ذخیره تاریخچه عضویت گروهی")
            return
        }
        appRoot.showExportSuccess(path)
    }

    onAccepted: saveTo(selectedFile)
    onRejected: pendingEvents = []
}
