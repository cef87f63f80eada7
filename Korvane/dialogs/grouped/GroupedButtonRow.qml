import QtQuick
import QtQuick.Layouts
import Korvane

// The button row at the foot of a grouped-history dialog; buttons go to the reading end.
RowLayout {
    default property alias buttons: buttonFlow.data
    Layout.fillWidth: true
    spacing: Theme.spacingSm

    Item { Layout.fillWidth: true }

    Flow {
        id: buttonFlow
        Layout.fillWidth: true
        layoutDirection: Qt.RightToLeft
        spacing: Theme.spacingSm
    }
}
