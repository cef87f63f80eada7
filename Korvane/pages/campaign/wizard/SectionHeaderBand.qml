import QtQuick
import QtQuick.Layouts
import Korvane

// The header band of a report card: an icon tile and the section's title.
Rectangle {
    id: band

    property string iconName: ""
    property string title: ""

    Layout.fillWidth: true
    Layout.preferredHeight: 50
    implicitHeight: 50
    radius: Theme.radiusMd
    color: Theme.primaryLight
    border.color: Theme.border

    RowLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        Rectangle {
            Layout.preferredWidth: 34
            Layout.preferredHeight: 34
            radius: 10
            color: Theme.primary

            AppIcon {
                anchors.centerIn: parent
                iconName: band.iconName
                iconSize: 21
                iconColor: Theme.textOnPrimary
            }
        }

        Text {
            objectName: "sectionHeaderTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            text: band.title
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontLg
            font.bold: true
            color: Theme.textColor
            elide: Text.ElideRight
        }
    }
}
