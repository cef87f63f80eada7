import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the backup and restore page: the members the window reaches, until the page itself is built.
PagePlaceholder {
    id: page

    property alias exported_backupChatIdField: backupChatIdField
    property alias exported_backupStatus: backupStatus
    property alias exported_backupTextArea: backupTextArea

    TextField {
        id: backupChatIdField
        onTextChanged: if (page.appRoot) page.appRoot.saveSettingDebounced("lastBackupChatId", text)
    }
    Label { id: backupStatus }
    TextArea { id: backupTextArea }
}
