import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the file sending page: the members the window reaches, until the page itself is built.
PagePlaceholder {
    id: page

    property alias exported_fileChatIdField: fileChatIdField
    property alias exported_fileStatusLabel: fileStatusLabel
    property alias exported_filePathField: filePathField
    property alias exported_fileTypeCombo: fileTypeCombo

    TextField {
        id: fileChatIdField
        onTextChanged: if (page.appRoot) page.appRoot.saveSettingDebounced("lastFileChatId", text)
    }
    Label { id: fileStatusLabel }
    TextField { id: filePathField }
    ComboBox { id: fileTypeCombo }
}
