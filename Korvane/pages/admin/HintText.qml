import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A small wrapped line of secondary text: a card's description or a hint under a control.
Label {
    property bool small: false
    Layout.fillWidth: true
    font.family: Theme.fontFamily
    font.pixelSize: small ? 10 : Theme.fontSm
    color: Theme.textSecondary
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignLeft
}
