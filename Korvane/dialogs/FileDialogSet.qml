import QtQuick
import Korvane

// The file pickers of the file and backup pages and the full restore's confirmation.
// Made by the window when the page is first shown.
Item {
    id: set
    // The window; what the dialogs use of it.
    property var appRoot: null
    readonly property alias restoreConfirm: fullBackupRestoreConfirmDialog
    readonly property alias files: fileOperationsDialogs
    FullBackupRestoreConfirmDialog {
        id: fullBackupRestoreConfirmDialog
        objectName: "fullBackupRestoreConfirmDialog"
        onRestoreConfirmed: path => set.appRoot.restoreFullBackup(path)
    }
    FileOperationsDialogs { id: fileOperationsDialogs; objectName: "fileOperationsDialogs"; appRoot: set.appRoot }
}
