import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the bot engine and its log page: the members the window reaches, until the page itself is built.
PagePlaceholder {
    id: page

    property alias exported_logArea: logArea
    property alias exported_statsLabel: statsLabel

    TextArea { id: logArea }
    Label { id: statsLabel }
}
