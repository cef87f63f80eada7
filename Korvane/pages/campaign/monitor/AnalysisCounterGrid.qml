import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "MonitorFormat.js" as MonitorFormat

// The counter tiles of an analysis panel: 4, 2 or 1 columns by the grid's width, each tile a
// caption and a value, the value above the caption when `valueFirst`.
GridLayout {
    id: counterGrid

    // [{ caption, value (text), colour }]
    property var tiles: []
    property int tileHeight: 66
    property color tileColor: Theme.surfaceMuted
    property int tileMargin: 8
    property bool valueFirst: false
    property int valuePixelSize: Theme.fontLg
    property int captionPixelSize: Theme.fontSm

    columns: MonitorFormat.columnsFor(width, [[1040, 4], [640, 2]], 1)
    rowSpacing: 8
    columnSpacing: 8

    Repeater {
        model: counterGrid.tiles
        Rectangle {
            id: counterTile
            required property var modelData
            required property int index
            objectName: "counterTile" + index
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.preferredHeight: counterGrid.tileHeight
            radius: Theme.radiusMd
            color: counterGrid.tileColor
            border.width: 1
            border.color: Theme.border
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: counterGrid.tileMargin
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: counterTile.modelData.caption
                    font.family: Theme.fontFamily
                    font.pixelSize: counterGrid.captionPixelSize
                    color: Theme.textSecondary
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    visible: !counterGrid.valueFirst
                }
                Label {
                    objectName: "counterValue"
                    Layout.fillWidth: true
                    text: counterTile.modelData.value
                    font.family: Theme.fontFamily
                    font.pixelSize: counterGrid.valuePixelSize
                    font.bold: true
                    color: counterTile.modelData.colour
                    horizontalAlignment: Text.AlignLeft
                }
                Label {
                    Layout.fillWidth: true
                    text: counterTile.modelData.caption
                    font.family: Theme.fontFamily
                    font.pixelSize: counterGrid.captionPixelSize
                    color: Theme.textSecondary
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    visible: counterGrid.valueFirst
                }
                Item { Layout.fillHeight: true }
            }
        }
    }
}
