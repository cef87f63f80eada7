import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the advanced moderation page: the members the window reaches, until the page itself is built.
PagePlaceholder {
    id: page

    property alias exported_advChatIdField: advChatIdField

    TextField { id: advChatIdField }
}
