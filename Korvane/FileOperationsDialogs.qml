import QtQuick
import Korvane
import "utils/FileUrls.js" as FileUrls

// The file pickers of the file and backup pages. A picker does no file work of its own: its
// accept handler makes one call and shows the outcome as a toast, asks for the restore's
// confirmation, or hands the chosen file to the file page.
Item {
    id: holder

    // The file page's calls, which take the chosen file and give its type.
    required property BotToolCalls calls
    required property FullBackupRestoreConfirmDialog restoreConfirm

    readonly property alias backupSave: fullBackupSaveDialog
    readonly property alias backupRestore: fullBackupRestoreDialog
    readonly property alias sendFile: sendFileDialog

    visible: false

    function _chosen(url) {
        return url !== undefined && url !== null && String(url) !== ""
    }

    // The database's own words of the last failure, which it reports as it fails.
    property string _lastDatabaseError: ""

    Connections {
        target: DB
        function onErrorOccurred(message) { holder._lastDatabaseError = String(message) }
    }

    // A full copy of the database into the chosen file; an existing file is never replaced. A
    // failure is shown with its reason (a full disk among them).
    function acceptFullBackup(url) {
        if (!_chosen(url))
            return
        _lastDatabaseError = ""
        if (DB.backupDatabase(String(url)))
            Toasts.success("پشتیبان کامل دیتابیس با موفقیت تهیه شد")
        else
            Toasts.error(_lastDatabaseError !== "" ? _lastDatabaseError : "تهیه پشتیبان کامل ناموفق بود")
    }

    // Nothing is restored before the operator confirms.
    function acceptFullRestore(url) {
        if (!_chosen(url))
            return
        restoreConfirm.selectedPath = String(url)
        restoreConfirm.open()
    }

    function acceptSendFile(url) {
        calls.filePath = FileUrls.localPath(url)
    }

    AppFileDialog {
        id: fullBackupSaveDialog
        objectName: "fullBackupSaveDialog"
        title: "ذخیره پشتیبان کامل دیتابیس"
        fileMode: AppFileDialog.SaveFile
        nameFilters: ["SQLite Database (*.db)", "All Files (*)"]
        // A backup never replaces a file: the time in the name keeps the proposals apart.
        proposedName: function() { return "nodrel-backup-" + Qt.formatDateTime(new Date(), "yyyyMMdd-HHmmss") + ".db" }
        onAccepted: holder.acceptFullBackup(selectedFile)
    }

    AppFileDialog {
        id: fullBackupRestoreDialog
        objectName: "fullBackupRestoreDialog"
        title: "انتخاب فایل پشتیبان کامل برای بازیابی"
        fileMode: AppFileDialog.OpenFile
        nameFilters: ["SQLite Database (*.db)", "All Files (*)"]
        onAccepted: holder.acceptFullRestore(selectedFile)
    }

    AppFileDialog {
        id: sendFileDialog
        objectName: "sendFileDialog"
        title: "انتخاب فایل برای ارسال"
        fileMode: AppFileDialog.OpenFile
        // The file page's type choice; "File" until that page is built.
        nameFilters: FileUrls.sendFileFilters(holder.calls.fileType)
        onAccepted: holder.acceptSendFile(selectedFile)
    }
}
