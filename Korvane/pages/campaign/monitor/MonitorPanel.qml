import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The frame of a live-monitor panel: a rounded card whose column starts with the title and an
// icon; what the panel shows goes under that header.
Rectangle {
    id: panelFrame

    property string title: ""
    property string iconName: ""
    property color iconColor: Theme.monitorCyan
    property int contentSpacing: 8
    default property alias content: body.data

    radius: 18
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        id: body
        anchors.fill: parent
        anchors.margins: 12
        spacing: panelFrame.contentSpacing

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: panelFrame.title
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.bold: true
                color: Theme.textColor
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            AppIcon {
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                iconName: panelFrame.iconName
                iconSize: 20
                iconColor: panelFrame.iconColor
            }
        }
    }
}
