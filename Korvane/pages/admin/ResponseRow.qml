import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// One row of the auto-response or custom-command list: the keyword or command, an optional
// pill, the reply on one line and a delete button.
Rectangle {
    id: row

    property string heading: ""
    property bool monospace: false
    property string pillText: ""
    property color pillTextColor: Theme.primaryText
    property color pillColor: Theme.primaryLight
    property string reply: ""
    property bool deleteEnabled: true
    signal deleteRequested()

    height: 62
    radius: Theme.radiusSm
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            RowLayout {
                Layout.fillWidth: true
                spacing: 6

                Label {
                    Layout.fillWidth: true
                    text: row.heading
                    font.family: row.monospace ? Theme.logFontFamily : Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    font.bold: true
                    color: Theme.textColor
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }

                Rectangle {
                    objectName: "responsePill"
                    visible: row.pillText !== ""
                    Layout.preferredWidth: 50
                    Layout.preferredHeight: 16
                    radius: 8
                    color: row.pillColor

                    Label {
                        anchors.centerIn: parent
                        text: row.pillText
                        font.family: Theme.fontFamily
                        font.pixelSize: 9
                        font.bold: true
                        color: row.pillTextColor
                    }
                }
            }

            Label {
                Layout.fillWidth: true
                text: "↪ " + row.reply
                font.family: Theme.fontFamily
                font.pixelSize: 11
                color: Theme.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
                wrapMode: Text.NoWrap
                horizontalAlignment: Text.AlignLeft
            }
        }

        IconButton {
            iconName: "action_delete"
            fallbackText: ""
            fallbackColor: Theme.danger
            tooltip: "حذف"
            btnSize: 30
            iconSize: 16
            baseColor: Theme.dangerLight
            enabled: row.deleteEnabled
            onClicked: row.deleteRequested()
        }
    }
}
