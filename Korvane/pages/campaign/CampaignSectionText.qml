import QtQuick
import QtQuick.Layouts
import Korvane

// A wrapping line of a section, aligned to the start of the line.
Text {
    Layout.fillWidth: true
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignLeft
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontMd
    color: Theme.textSecondary
}
