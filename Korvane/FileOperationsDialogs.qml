import QtQuick
import Korvane
import "utils/FileUrls.js" as FileUrls

// The file and folder pickers of the classic pages, made once by the window. A picker does no
// file work of its own: its accept handler makes one call and shows the outcome as a toast.
Item {
    id: holder

    property var appRoot

    property alias exported_fullBackupSaveDialog: fullBackupSaveDialog
    property alias exported_fullBackupRestoreDialog: fullBackupRestoreDialog
    property alias exported_sendFileDialog: sendFileDialog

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
        appRoot.external_fullBackupRestoreConfirmDialog.selectedPath = String(url)
        appRoot.external_fullBackupRestoreConfirmDialog.open()
    }

    function acceptSendFile(url) {
        appRoot.exported_filePathField.text = FileUrls.localPath(url)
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
        nameFilters: FileUrls.sendFileFilters(holder.appRoot && holder.appRoot.exported_fileTypeCombo
                                              ? holder.appRoot.exported_fileTypeCombo.currentText : "File")
        onAccepted: holder.acceptSendFile(selectedFile)
    }
}
