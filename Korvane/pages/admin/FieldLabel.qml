import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The bold caption above a field.
Label {
    Layout.fillWidth: true
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSm
    font.bold: true
    color: Theme.textColor
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignLeft
}
