import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A spin box under its label; two of them share a row.
ColumnLayout {
    id: column

    property alias label: caption.text
    property alias spin: box
    property bool boldLabel: true
    property alias from: box.from
    property alias to: box.to
    property alias value: box.value
    property alias stepSize: box.stepSize
    property alias editable: box.editable

    Layout.fillWidth: true
    spacing: Theme.spacingXs

    Label {
        id: caption
        Layout.fillWidth: true
        font.family: Theme.fontFamily
        font.pixelSize: column.boldLabel ? Theme.fontSm : 10
        font.bold: column.boldLabel
        color: column.boldLabel ? Theme.textColor : Theme.textSecondary
        horizontalAlignment: Text.AlignLeft
    }

    SpinBox {
        id: box
        Layout.fillWidth: true
        editable: true
        Accessible.name: caption.text
    }
}
