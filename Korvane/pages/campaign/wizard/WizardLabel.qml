import QtQuick
import QtQuick.Layouts
import Korvane

// A bold field caption of the wizard.
Text {
    Layout.fillWidth: true
    horizontalAlignment: Text.AlignLeft
    font.family: Theme.fontFamily
    font.bold: true
    color: Theme.textColor
}
