import QtQuick
import Korvane

// The save picker of the members CSV. The list is read again when the operator accepts, so
// that members synced while the picker was open are in the file. The exporter reads and writes
// the rows on a worker; an export that runs for more than a moment shows its progress with a
// Cancel button (MembersExportProgress, beside it in the dialog set), and a cancelled one leaves
// no file.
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
        if (Exporter.membersExportRunning) {
            toast.warning("ذخیره فایل اعضا در حال انجام است")
            return
        }
        if (!Exporter.startMembersExport(DB, targetChatId, String(fileUrl)))
            toast.error("خطا در ذخیره فایل")
    }

    onAccepted: saveTo(selectedFile)

    Connections {
        target: Exporter

        function onMembersExportFinished(result) {
            if (result.ok)
                Toasts.exportSaved(result.path, Clipboard.setText(result.path))
            else if (result.cancelled)
                Toasts.info("ذخیره فایل اعضا لغو شد؛ فایلی نوشته نشد")
            else if (result.empty)
                Toasts.warning("لیستی برای خروجی نیست")
            else
                Toasts.error("خطا در ذخیره فایل")
        }
    }
}
