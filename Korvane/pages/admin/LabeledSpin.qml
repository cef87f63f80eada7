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
    // The width that shows the box's widest value whole between its buttons.
    readonly property real fitWidth: Math.ceil(widest.advanceWidth) + box.leftPadding + box.rightPadding + Theme.spacingSm

    TextMetrics {
        id: widest
        font: box.font
        text: box.textFromValue(box.to, box.locale) // qmllint disable type
    }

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
