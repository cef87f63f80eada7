import QtQuick
import QtQuick.Layouts
import Korvane

// A one-pixel line between the parts of a card.
Rectangle {
    Layout.fillWidth: true
    Layout.preferredHeight: 1
    color: Theme.border
}
