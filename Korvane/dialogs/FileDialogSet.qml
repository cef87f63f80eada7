import QtQuick
import Korvane

// The file pickers of the file and backup pages and the full restore's confirmation.
// Made by the window when the page is first shown.
Item {
    id: set
    required property BotToolCalls calls
    required property BackupActions backup
    readonly property alias restoreConfirm: fullBackupRestoreConfirmDialog
    readonly property alias files: fileOperationsDialogs
    FullBackupRestoreConfirmDialog {
        id: fullBackupRestoreConfirmDialog
        objectName: "fullBackupRestoreConfirmDialog"
        onRestoreConfirmed: path => set.backup.restoreFullBackup(path)
    }
    FileOperationsDialogs {
        id: fileOperationsDialogs
        objectName: "fileOperationsDialogs"
        calls: set.calls
        restoreConfirm: fullBackupRestoreConfirmDialog
    }

    function closeAll() {
        fullBackupRestoreConfirmDialog.close()
    }
}
