import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// One wrapping line of secondary text in a grouped-history dialog.
Label {
    Layout.fillWidth: true
    wrapMode: Text.Wrap
    color: Theme.textSecondary
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSm
}
