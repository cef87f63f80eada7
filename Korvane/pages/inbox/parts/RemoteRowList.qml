import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The common list of the resource popup: one row per contact, member, administrator or banned
// member, with its name, its second line and the buttons of the view that shows it. The rows are
// named by their guids: a list that grows page by page (the contact book as its walk brings it)
// adds the new rows and keeps the ones shown.
ColumnLayout {
    id: list

    property var rows: []
    readonly property KeyedRowModel shownRows: KeyedRowModel { keyField: "guid" }
    onRowsChanged: shownRows.setRows(rows)
    Component.onCompleted: shownRows.setRows(rows)
    // The buttons of one row: a component whose `row` property the list sets.
    property Component rowButtons: null

    Layout.fillWidth: true
    spacing: 4

    Repeater {
        objectName: "remoteRows"
        model: list.shownRows
        delegate: Rectangle {
            id: entry
            objectName: "remoteRow"
            required property var row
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
                        text: entry.row.title
                        font.bold: true
                        font.family: Theme.fontFamily
                        color: Theme.textColor
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "remoteRowSubtitle"
                        Layout.fillWidth: true
                        text: entry.row.subtitle ? entry.row.subtitle : entry.row.guid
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
                    onLoaded: item.row = Qt.binding(function() { return entry.row })
                }
            }
        }
    }
}
