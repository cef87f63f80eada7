import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A bold label at the start of a row and a switch at its end.
RowLayout {
    id: row

    property alias text: label.text
    property alias control: toggle
    property bool boldLabel: true
    // The operator changed the switch (a change made by the code does not count).
    signal toggled()

    Layout.fillWidth: true
    spacing: Theme.spacingSm

    Label {
        id: label
        Layout.fillWidth: true
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
        font.bold: row.boldLabel
        color: Theme.textColor
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }

    AppSwitch {
        id: toggle
        Accessible.name: label.text
        onToggled: row.toggled()
    }
}
