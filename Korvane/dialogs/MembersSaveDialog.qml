import QtQuick
import Korvane

// The save picker of the members CSV. The list is read again when the operator accepts, so
// that members synced while the picker was open are in the file.
AppFileDialog {
    id: picker

    property string targetChatId: ""

    title: "ذخیره فایل CSV اعضا"
    fileMode: AppFileDialog.SaveFile
    nameFilters: ["CSV Files (*.csv)", "All Files (*)"]

    // The picker's answer, apart from the dialog so that it can be driven without one.
    function saveTo(fileUrl) {
        const toast = Toasts
        if (targetChatId === "")
            return
        if (String(fileUrl) === "") {
            toast.warning("مسیری انتخاب نشد")
            return
        }
        const members = DB.getUsersWithRoles(targetChatId)
        if (members.length === 0) {
            toast.warning("لیستی برای خروجی نیست")
            return
        }
        const path = Exporter.exportMembersToCsvAtPath(targetChatId, members, String(fileUrl))
        if (path === "") {
            toast.error("خطا در ذخیره فایل")
            return
        }
        Toasts.exportSaved(path, Clipboard.setText(path))
    }

    onAccepted: saveTo(selectedFile)
}
