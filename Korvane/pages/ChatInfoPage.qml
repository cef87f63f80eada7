import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the chat information page: the members the window reaches, until the page itself is built.
PagePlaceholder {
    id: page

    property alias exported_infoChatIdField: infoChatIdField
    property alias exported_chatInfoResult: chatInfoResult

    TextField { id: infoChatIdField }
    Label { id: chatInfoResult }
}
