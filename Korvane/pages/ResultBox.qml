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
    // Raw answers in the fixed-width face; a Persian text (a refusal, a hint) in the interface's,
    // whose letters join.
    font.family: monospace && !/[\u0600-\u06FF]/.test(text) ? Theme.logFontFamily : Theme.fontFamily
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
