import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the messages page: the members the window reaches, until the page itself is built.
PagePlaceholder {
    id: page

    property alias exported_sendChatIdField: sendChatIdField
    property alias exported_targetChatIdField: targetChatIdField

    TextField {
        id: sendChatIdField
        onTextChanged: if (page.appRoot) page.appRoot.saveSettingDebounced("lastSendChatId", text)
    }
    TextField { id: targetChatIdField }
}
