import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The common list of the resource popup: one row per contact, member, administrator or banned
// member, with its name, its second line and the buttons of the view that shows it.
ColumnLayout {
    id: list

    property var rows: []
    // The buttons of one row: a component whose `row` property the list sets.
    property Component rowButtons: null

    Layout.fillWidth: true
    spacing: 4

    Repeater {
        model: list.rows
        delegate: Rectangle {
            id: entry
            objectName: "remoteRow"
            required property var modelData
            Layout.fillWidth: true
            Layout.preferredHeight: 58
            radius: Theme.radiusSm
            color: Theme.surface
            border.color: Theme.border

            RowLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingSm
                spacing: Theme.spacingSm
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        objectName: "remoteRowTitle"
                        Layout.fillWidth: true
                        text: entry.modelData.title
                        font.bold: true
                        font.family: Theme.fontFamily
                        color: Theme.textColor
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "remoteRowSubtitle"
                        Layout.fillWidth: true
                        text: entry.modelData.subtitle ? entry.modelData.subtitle : entry.modelData.guid
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                        color: Theme.textSecondary
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                    }
                }
                Loader {
                    active: list.rowButtons !== null
                    sourceComponent: list.rowButtons
                    onLoaded: item.row = entry.modelData
                }
            }
        }
    }
}
