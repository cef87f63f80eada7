import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A rounded note with an icon and a short wrapped text (information, warning, reward).
Rectangle {
    id: note

    property alias text: body.text
    property string iconName: "info"
    property int iconSize: 18
    property int boxHeight: 50
    property color textColor: Theme.textColor
    property int textSize: 10
    default property alias extra: extraColumn.data

    Layout.fillWidth: true
    Layout.preferredHeight: Math.max(boxHeight, content.implicitHeight + 2 * Theme.spacingSm)
    radius: Theme.radiusSm
    color: Theme.primaryLight
    border.width: 1
    border.color: Theme.primary

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: Theme.spacingSm
        spacing: Theme.spacingSm

        AppIcon {
            Layout.alignment: Qt.AlignTop
            iconName: note.iconName
            iconSize: note.iconSize
            fallbackText: ""
            visible: note.iconName !== ""
        }

        ColumnLayout {
            id: extraColumn
            Layout.fillWidth: true
            spacing: 2

            Label {
                id: body
                Layout.fillWidth: true
                visible: text !== ""
                font.family: Theme.fontFamily
                font.pixelSize: note.textSize
                color: note.textColor
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
        }
    }
}
