import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A heading inside a card: text colour, medium size, bold.
Label {
    Layout.fillWidth: true
    wrapMode: Text.Wrap
    color: Theme.textColor
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontMd
    font.bold: true
    horizontalAlignment: Text.AlignLeft
}
