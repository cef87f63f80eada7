import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// An explanation line of a page: secondary colour, small size, wrapping.
Label {
    Layout.fillWidth: true
    wrapMode: Text.Wrap
    color: Theme.textSecondary
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSm
    horizontalAlignment: Text.AlignLeft
}
