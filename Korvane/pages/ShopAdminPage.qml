import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the shop administration page until the page itself is built.
PagePlaceholder {
    id: page

    property bool active: false
    property int currentSection: 0
    property int attentionOrderCount: 0
}
