import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the chat-id discovery page: the members the window reaches, until the page itself is built.
PagePlaceholder {
    id: page

    property alias exported_updatesResult: updatesResult

    Label { id: updatesResult }
}
