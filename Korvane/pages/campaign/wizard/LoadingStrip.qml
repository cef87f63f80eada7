import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A muted strip with a busy indicator and a running bar while a list loads; no room otherwise.
Rectangle {
    id: strip

    property bool shown: false
    property int stripHeight: 54
    property string text: ""

    visible: shown
    Layout.fillWidth: true
    Layout.preferredHeight: shown ? stripHeight : 0
    implicitHeight: shown ? stripHeight : 0
    radius: Theme.radiusMd
    color: Theme.surfaceMuted
    border.color: Theme.border

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        BusyIndicator {
            Layout.preferredWidth: 26
            Layout.preferredHeight: 26
            running: strip.shown
        }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            text: strip.text
        }
    }

    ProgressBar {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        indeterminate: true
        visible: strip.shown
    }
}
