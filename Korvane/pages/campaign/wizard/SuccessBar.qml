import QtQuick
import QtQuick.Layouts
import Korvane

// A thin track filled by a success percentage (0 to 100, clamped).
Rectangle {
    id: track

    property real rate: 0
    readonly property real fraction: Math.max(0, Math.min(1, rate / 100))

    implicitHeight: 6
    Layout.preferredHeight: 6
    radius: 3
    color: Theme.surfaceMuted

    Rectangle {
        objectName: "successFill"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height
        width: parent.width * track.fraction
        radius: 3
        color: Theme.success
    }
}
