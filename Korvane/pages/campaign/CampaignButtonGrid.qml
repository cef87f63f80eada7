import QtQuick
import QtQuick.Layouts
import Korvane

// Buttons of a section in a grid whose column count follows its width.
GridLayout {
    property int wideWidth: 1040
    property int mediumWidth: 640
    property int wideColumns: 3
    Layout.fillWidth: true
    columns: width >= wideWidth ? wideColumns : (width >= mediumWidth ? 2 : 1)
    columnSpacing: Theme.spacingSm
    rowSpacing: Theme.spacingSm
}
