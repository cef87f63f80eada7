import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A result or status text on a bordered box that grows with the text. The window writes its
// text and colour.
Label {
    id: box

    property int minimumHeight: 76
    property bool monospace: false

    Layout.fillWidth: true
    Layout.minimumHeight: minimumHeight
    padding: Theme.spacingMd
    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
    color: Theme.textSecondary
    font.family: monospace ? Theme.logFontFamily : Theme.fontFamily
    font.pixelSize: Theme.fontSm
    horizontalAlignment: Text.AlignLeft
    verticalAlignment: Text.AlignTop
    textFormat: Text.PlainText

    background: Rectangle {
        radius: Theme.radiusMd
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
    }
}
