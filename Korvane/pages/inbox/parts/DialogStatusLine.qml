import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The progress, success or failure line inside an inbox dialog; hidden while empty.
Label {
    Layout.fillWidth: true
    visible: text !== ""
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignLeft
    color: Theme.textSecondary
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSm
}
