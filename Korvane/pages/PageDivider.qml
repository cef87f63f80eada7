import QtQuick
import QtQuick.Layouts
import Korvane

// A one-pixel separator between the sections of a card.
Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: Theme.border
}
