import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The placeholder where a list, table or chart has nothing to show.
Item {
    id: empty

    property string iconName: ""
    property string fallbackText: ""
    property string title: ""
    property string subtitle: ""

    implicitWidth: 300
    implicitHeight: 210
    // A layout that gives it less height than its panel needs would let the panel spill over
    // what stands above and below it.
    Layout.minimumHeight: panel.height

    Accessible.name: title !== "" && subtitle !== "" ? title + ". " + subtitle : title + subtitle

    Rectangle {
        id: panel
        objectName: "emptyPanel"
        anchors.centerIn: parent
        width: Math.min(empty.width - 2 * Theme.spacingLg, 430)
        height: column.implicitHeight + 2 * Theme.spacingLg
        radius: Theme.radiusLg
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        ColumnLayout {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: Theme.spacingLg
            anchors.rightMargin: Theme.spacingLg
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingSm

            Rectangle {
                objectName: "emptyDisc"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 68
                Layout.preferredHeight: 68
                radius: 34
                color: Theme.primarySoft
                border.width: 1
                border.color: Theme.focusRing

                AppIcon {
                    anchors.centerIn: parent
                    iconName: empty.iconName
                    fallbackText: empty.fallbackText
                    iconColor: Theme.primary
                    fallbackColor: Theme.primary
                    iconSize: 32
                }
            }

            Label {
                objectName: "emptyTitle"
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                visible: text !== ""
                text: empty.title
                font.pixelSize: Theme.fontLg
                font.bold: true
                font.family: Theme.fontFamily
                color: Theme.textColor
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Label {
                objectName: "emptySubtitle"
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                visible: text !== ""
                text: empty.subtitle
                font.pixelSize: Theme.fontSm
                font.family: Theme.fontFamily
                color: Theme.textSecondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }
}
